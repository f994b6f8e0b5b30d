import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

// Runs side by side keep their caches apart too (see svelte.config.js).
const outDir = process.env.OMBREL_KIT_OUT_DIR;

export default defineConfig({
  plugins: [sveltekit()],
  ...(outDir ? { cacheDir: `${outDir}/vite` } : {}),
  // Preload lists only for the screens' own modules (what the first screen
  // waits for: without them its imports arrive one level after the other);
  // each lazy part fetches its imports as it is read, from the local
  // program, and the first load does not carry every part's list.
  build: {
    target: 'es2022',
    modulePreload: { resolveDependencies: (file, deps) => (/(^|\/)nodes\//.test(file) ? deps : []) }
  },
  test: {
    // The first import of each file compiles the Svelte modules; while the
    // C++ suites run beside it on a small machine that alone took over 30 s.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.ts'], exclude: ['src/**/*.dom.test.ts'], environment: 'node' } },
      // Components mounted in a DOM: the browser build of Svelte, in a
      // time zone far from UTC so that a date read through UTC shows.
      {
        extends: true,
        resolve: { conditions: ['browser'] },
        test: { name: 'dom', include: ['src/**/*.dom.test.ts'], environment: 'happy-dom', env: { TZ: 'Pacific/Pago_Pago' } }
      }
    ]
  }
});
