import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // Test runs that go side by side each generate into a folder of their
    // own: SvelteKit rewrites its generated files at every start, and a run
    // reading one while another rewrites it would read half a file.
    outDir: process.env.OMBREL_KIT_OUT_DIR ?? '.svelte-kit',
    // A single-page client: every address falls back to index.html, which the
    // native side serves for any path that names no stored file.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', precompress: false, strict: true }),
    paths: { relative: false },
    router: { type: 'pathname' },
    version: { pollInterval: 0 }
  }
};

export default config;
