import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  build: { target: 'es2022' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // The first import of each file compiles the Svelte modules; while the
    // C++ suites run beside it on a small machine that alone took over 30 s.
    testTimeout: 180_000,
    hookTimeout: 180_000
  }
});
