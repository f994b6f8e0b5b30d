// The mutants Stryker would make of the files named (paths from web/), one
// JSON line each, for the sampled runs of scripts/mutate-page. Loaded with
// ./stryker-svelte-ts.mjs so that components are read as in the run itself.
import { Instrumenter } from '@stryker-mutator/instrumenter';
import fs from 'node:fs';

const quiet = () => {};
const logger = {
  debug: quiet, info: quiet, warn: quiet, trace: quiet, fatal: console.error, error: console.error,
  isDebugEnabled: () => false, isTraceEnabled: () => false, isInfoEnabled: () => false,
  isWarnEnabled: () => false, isErrorEnabled: () => true, isFatalEnabled: () => true
};
const options = { plugins: null, excludedMutations: [], ignorers: [], noHeader: false };
const instrumenter = new Instrumenter(logger);
for (const name of process.argv.slice(2)) {
  const result = await instrumenter.instrument([{ name, mutate: true, content: fs.readFileSync(name, 'utf8') }], options);
  for (const mutant of result.mutants) {
    if (mutant.status === 'Ignored') continue;
    const { start, end } = mutant.location;
    process.stdout.write(JSON.stringify({ file: name, start, end, mutator: mutant.mutatorName, replacement: mutant.replacement }) + '\n');
  }
}
