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
  plugins: [
    // The sheets' rich-text host goes through SheetHost.svelte, which gives
    // the sheet page its stand-in (a text that arrives in pieces), the
    // properties page its own (a text with headings) and the other pages
    // the real editor.
    {
      name: 'sheet-body',
      enforce: 'pre',
      resolveId(source, importer) {
        if (source.endsWith('/editor/RichTextEditor.svelte') && importer?.includes('/screens/sheet/')) return `${here}SheetHost.svelte`;
        return null;
      }
    },
    svelte({ configFile: false })
  ],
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
        picker_bench: `${here}picker-bench.html`,
        layouts: `${here}layouts.html`,
        layouts_bench: `${here}layouts-bench.html`,
        shell: `${here}shell.html`,
        sheet: `${here}sheet.html`,
        rte: `${here}rte.html`,
        sidebar: `${here}sidebar.html`,
        settings: `${here}settings.html`,
        toolbar: `${here}toolbar.html`,
        quick_access: `${here}quick-access.html`,
        quick_access_bench: `${here}quick-access-bench.html`,
        props: `${here}props.html`,
        workspaces: `${here}workspaces.html`,
        tasks_bench: `${here}tasks-bench.html`,
        home_bench: `${here}home-bench.html`
      }
    }
  }
});
