import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  build: { target: 'es2022' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // The first import of each file compiles the Svelte modules; on a busy
    // build machine that alone can take seconds.
    testTimeout: 30_000,
    hookTimeout: 30_000
  }
});
