// Module hooks of scripts/stryker-svelte-ts.mjs: the template expressions of a
// component take TypeScript when one of its scripts is `lang="ts"`, a module
// script may export the template's snippets, an
// expression that is an object literal (`prop={{ a: 1 }}`) is read as one,
// a static mutant is active from the import on when the run names its test
// files, the suites of a mutant run in a process of their own, and a line
// range of a component mutates what it names.
const PARSER = '/@stryker-mutator/instrumenter/dist/src/parsers/svelte-parser.js';
const TEMPLATE_FORMAT = /(\/\/ Template script is always JS\s*return \{[^}]*?format: )AstFormat\.JS,/;
// Stryker parses each template expression as a whole program, where a
// leading `{` opens a block: `{ a: 1, b: 2 }` then stops the run. Within
// parentheses it is the object; the parse starts one character earlier so
// that every position still falls where it is in the component, and the
// printed expression keeps its parentheses, which Svelte reads the same.
const TEMPLATE_PARSE =
  /const scriptText = text\.slice\(start, end\);\s*const parsed = await context\.parse\(scriptText, fileName, format\);\s*return \{\s*ast: \{\s*\.\.\.parsed,\s*offset: positionConverter\.positionFromOffset\(start\),/;
const OBJECT_AWARE_PARSE = `const objectLiteral = isExpression && /^\\{/.test(text.slice(start, end));
        const scriptText = objectLiteral ? \`(\${text.slice(start, end)})\` : text.slice(start, end);
        const parsed = await context.parse(scriptText, fileName, format);
        return {
            ast: {
                ...parsed,
                offset: positionConverter.positionFromOffset(objectLiteral ? start - 1 : start),`;

// A mutant in code run at import (a module's constants, what a suite builds
// while it is collected) must be active before the import. With --testFiles,
// Stryker 9.6 hands such a mutant the named files as its test filter, and a
// filter alone makes it switch the mutant on only once the tests start: the
// imported code never ran mutated, and the mutant counted as surviving.
const PLANNER = '/@stryker-mutator/core/dist/src/mutants/mutant-test-planner.js';
const ACTIVATION = "mutantActivation: testFilter ? 'runtime' : 'static',";

// Stryker's vitest runner runs the suites in a worker thread, where a test
// that sets process.env.TZ keeps the zone the process started in: a suite
// that checks a date in two zones then fails before any mutant. A forked
// worker takes the zone set, as in an ordinary vitest run.
const RUNNER = '/@stryker-mutator/vitest-runner/dist/src/vitest-test-runner.js';
const THREADS = "pool: 'threads',";

// A line range (FILE:FROM-TO, or a sampled mutant's exact place) is compared
// with each node's place, which in a component counts from the start of its
// script or expression: no mutant of a component fell in a range. The place
// is moved by the part's offset first, as the mutants' own are. A sampled run
// (OMBREL_MUTATE_EXACT=1) takes only the nodes a range spans exactly, not
// every node nested inside a sampled one.
const TRANSFORMER = '/@stryker-mutator/instrumenter/dist/src/transformers/babel-transformer.js';
const IN_RANGE = 'mutateDescription.some((range) => locationIncluded(range, path.node.loc))';
const OVERLAPS = 'mutateDescription.every((range) => !locationOverlaps(range, path.node.loc))';
const IN_FILE = `function inFile(loc) {
        const at = (p) => ({ line: p.line + (offset?.line ?? 0), column: p.column + (p.line === 1 ? offset?.column ?? 0 : 0) });
        return { start: at(loc.start), end: at(loc.end) };
    }
    function spans(range, loc) {
        return range.start.line === loc.start.line && range.start.column === loc.start.column &&
            range.end.line === loc.end.line && range.end.column === loc.end.column;
    }
    function shouldMutate(path) {`;

// A component's module script may export the snippets its template defines
// (`export { row }`), names Babel finds undeclared in the script alone: the
// parse stopped the run. Babel records that error and goes on when told to
// recover, and prints the export back as it stands.
const TS_PARSER = '/@stryker-mutator/instrumenter/dist/src/parsers/ts-parser.js';
const TS_OPTIONS = 'parserOpts: {\n            ranges: true,\n        },';
const RECOVERING = "parserOpts: {\n            ranges: true,\n            errorRecovery: fileName.endsWith('.svelte'),\n        },";

export async function load(url, context, nextLoad) {
  const loaded = await nextLoad(url, context);
  if (url.endsWith(TS_PARSER)) {
    const source = String(loaded.source);
    if (!source.includes(TS_OPTIONS)) throw new Error(`stryker-svelte-ts: ${url} no longer sets the parser options as this hook expects`);
    return { ...loaded, source: source.replace(TS_OPTIONS, RECOVERING) };
  }
  if (url.endsWith(TRANSFORMER)) {
    const source = String(loaded.source);
    if (!source.includes(IN_RANGE) || !source.includes(OVERLAPS) || !source.includes('function shouldMutate(path) {'))
      throw new Error(`stryker-svelte-ts: ${url} no longer compares ranges as this hook expects`);
    const test = process.env.OMBREL_MUTATE_EXACT === '1' ? 'spans' : 'locationIncluded';
    return {
      ...loaded,
      source: source
        .replace(IN_RANGE, `mutateDescription.some((range) => ${test}(range, inFile(path.node.loc)))`)
        .replace(OVERLAPS, 'mutateDescription.every((range) => !locationOverlaps(range, inFile(path.node.loc)))')
        .replace('function shouldMutate(path) {', IN_FILE)
    };
  }
  if (url.endsWith(RUNNER)) {
    const source = String(loaded.source);
    if (!source.includes(THREADS)) throw new Error(`stryker-svelte-ts: ${url} no longer chooses the pool as this hook expects`);
    return { ...loaded, source: source.replace(THREADS, "pool: 'forks',") };
  }
  if (url.endsWith(PLANNER)) {
    const source = String(loaded.source);
    if (!source.includes(ACTIVATION)) throw new Error(`stryker-svelte-ts: ${url} no longer chooses the activation as this hook expects`);
    return { ...loaded, source: source.replace(ACTIVATION, "mutantActivation: testFilter && isStatic === false ? 'runtime' : 'static',") };
  }
  if (!url.endsWith(PARSER)) return loaded;
  const source = String(loaded.source);
  if (!TEMPLATE_FORMAT.test(source)) throw new Error(`stryker-svelte-ts: ${url} no longer has the template format this hook replaces`);
  if (!TEMPLATE_PARSE.test(source)) throw new Error(`stryker-svelte-ts: ${url} no longer parses template expressions as this hook expects`);
  const patched = source
    .replace(TEMPLATE_FORMAT, "$1[...scriptMap.values()].some((script) => script.attributes.lang === 'ts') ? AstFormat.TS : AstFormat.JS,")
    .replace(TEMPLATE_PARSE, OBJECT_AWARE_PARSE);
  return { ...loaded, source: patched };
}
