// Module hooks of scripts/stryker-svelte-ts.mjs: the template expressions of a
// component take TypeScript when one of its scripts is `lang="ts"`.
const PARSER = '/@stryker-mutator/instrumenter/dist/src/parsers/svelte-parser.js';
const TEMPLATE_FORMAT = /(\/\/ Template script is always JS\s*return \{[^}]*?format: )AstFormat\.JS,/;

export async function load(url, context, nextLoad) {
  const loaded = await nextLoad(url, context);
  if (!url.endsWith(PARSER)) return loaded;
  const source = String(loaded.source);
  if (!TEMPLATE_FORMAT.test(source)) throw new Error(`stryker-svelte-ts: ${url} no longer has the template format this hook replaces`);
  const patched = source.replace(
    TEMPLATE_FORMAT,
    "$1[...scriptMap.values()].some((script) => script.attributes.lang === 'ts') ? AstFormat.TS : AstFormat.JS,"
  );
  return { ...loaded, source: patched };
}
