// Mutation runs of the page (scripts/mutate-page). Never part of the test
// suite: a run takes minutes to hours. Everything it writes goes to
// .mutation/, which git ignores.
import { fileURLToPath } from 'node:url';

if (process.argv.some((arg) => arg.startsWith('--ignoreStatic'))) {
  throw new Error('stryker.config.mjs: --ignoreStatic counts as surviving the mutants a suite builds on before its tests; run without it');
}

/** @type {import('@stryker-mutator/api/core').PartialStrykerOptions} */
export default {
  testRunner: 'vitest',
  // The test runners load the hooks too (scripts/stryker-svelte-ts-hooks.mjs):
  // their suites run in a forked worker, where a test may set its time zone.
  testRunnerNodeArgs: ['--import', fileURLToPath(new URL('./scripts/stryker-svelte-ts.mjs', import.meta.url))],
  vitest: { configFile: 'vite.config.ts', related: true },
  // A mutant that does not type-check is no test's business.
  checkers: ['typescript'],
  tsconfigFile: 'tsconfig.mutation.json',
  typescriptChecker: { prioritizePerformanceOverAccuracy: true },
  coverageAnalysis: 'perTest',
  // A mutant hit both while a suite loads or in a hook before its tests
  // (a list built in `beforeAll`) and by some tests would, with ignoreStatic,
  // run only those tests with the mutant switched on once they start: what
  // the suite built before is the original's, and the mutant survives tests
  // that kill it. Every such mutant runs its suites from the import on.
  ignoreStatic: false,
  // The script names the files (--mutate); this is the whole scope.
  mutate: [
    'src/lib/{api,stores,views,ui,screens,whiteboard/controller,content,editor}/**/*.ts',
    '!src/lib/**/*.test.ts',
    '!src/lib/**/testing/**'
  ],
  ignorePatterns: ['/build', '/harness', '/static/fonts', '/.svelte-kit-*', '/.mutation/*', '!/.mutation/svelte-exports.d.ts'],
  tempDirName: '.mutation/tmp',
  incremental: true,
  incrementalFile: '.mutation/incremental.json',
  appendPlugins: ['./scripts/stryker-live-reporter.mjs'],
  reporters: ['clear-text', 'progress', 'html', 'json', 'live'],
  htmlReporter: { fileName: '.mutation/report/index.html' },
  jsonReporter: { fileName: '.mutation/report/mutation.json' },
  clearTextReporter: { allowColor: false, logTests: false, reportScoreTable: true },
  // The suites compile Svelte modules at their first import: slow at start.
  timeoutMS: 30_000,
  dryRunTimeoutMinutes: 30,
  timeoutFactor: 2,
  cleanTempDir: 'always'
};
