// The component harness: a second entry of its own, never part of the page
// build. Its pages mount editors and components over a fake transport so
// that Chromium can drive them (see run.mjs).
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: here,
  base: './',
  logLevel: 'warn',
  plugins: [svelte({ configFile: false })],
  resolve: { alias: { $lib: fileURLToPath(new URL('../src/lib', import.meta.url)) } },
  build: {
    target: 'es2022',
    emptyOutDir: true,
    rollupOptions: {
      input: {
        editor: `${here}editor.html`,
        bench: `${here}bench.html`,
        whiteboard: `${here}whiteboard.html`,
        fields: `${here}fields.html`,
        fields_bench: `${here}fields-bench.html`,
        wbpreview: `${here}wbpreview.html`,
        views: `${here}views.html`,
        previews: `${here}previews.html`,
        menus: `${here}menus.html`,
        picker_bench: `${here}picker-bench.html`
      }
    }
  }
});
