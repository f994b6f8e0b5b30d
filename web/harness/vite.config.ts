// The component harness: a second entry of its own, never part of the page
// build. Its pages mount editors and components over a fake transport so
// that Chromium can drive them (see run.mjs).
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: here,
  plugins: [svelte()],
  base: './',
  logLevel: 'warn',
  resolve: { alias: { $lib: fileURLToPath(new URL('../src/lib', import.meta.url)) } },
  build: { target: 'es2022', emptyOutDir: true, rollupOptions: { input: { editor: `${here}editor.html`, bench: `${here}bench.html`, whiteboard: `${here}whiteboard.html`, views: `${here}views.html` } } }
});
