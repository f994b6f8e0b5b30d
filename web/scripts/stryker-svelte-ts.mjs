// Loaded into the mutation run (scripts/mutate-page): Stryker 9.6 parses a
// component's template expressions as JavaScript, so a cast or a `!` in one
// of a `lang="ts"` component stops the whole run. Svelte reads them as
// TypeScript when a script of the component is; the hooks below make
// Stryker's parser do the same (the 10.x line does, but needs Node 22), and
// read an object literal given as a prop (`prop={{ a: 1 }}`) as the object
// rather than as a block, which stopped the run too. They also switch a
// static mutant on before the imports when the run names its test files
// (--tests), which Stryker 9.6 does not.
import { register } from 'node:module';

register('./stryker-svelte-ts-hooks.mjs', import.meta.url);
