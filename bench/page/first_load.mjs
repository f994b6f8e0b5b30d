#!/usr/bin/env node
// first_load: the JavaScript of the page's first load, read from the built
// page without a browser. The client's Vite manifest names, for every chunk,
// the chunks it imports statically; the first load is the closure of those
// imports from the entries index.html starts (SvelteKit's start and app) and
// the route's nodes (the layout and the page; the error page's node is left
// out, it loads only on an error). Printed: the files, largest first, and
// their uncompressed total against the goal of 1 MB (exit 1 above it).
//
//   node bench/page/first_load.mjs [web dir, web/ by default] [--all]
//
// Reads <web>/.svelte-kit/output/client/.vite/manifest.json (written by the
// page build) and the sizes of the files in <web>/build.
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(process.argv.slice(2).find((a) => !a.startsWith('--')) ?? path.join(here, '../../web'));
const showAll = process.argv.includes('--all');
const JS_GOAL = 1_000_000;

const outDir = process.env.OMBREL_KIT_OUT_DIR ?? '.svelte-kit';
const manifest = JSON.parse(readFileSync(path.join(web, outDir, 'output/client/.vite/manifest.json'), 'utf8'));
const isErrorNode = (key) => /client-optimized\/nodes\/1\.js$/.test(key);
const entries = Object.keys(manifest).filter((key) => manifest[key].isEntry && !isErrorNode(key));

const reached = new Set();
const visit = (key) => {
  if (reached.has(key)) return;
  reached.add(key);
  for (const next of manifest[key].imports ?? []) visit(next);
};
entries.forEach(visit);

const files = [...reached].map((key) => ({ file: manifest[key].file, bytes: statSync(path.join(web, 'build', manifest[key].file)).size, source: key }));
files.sort((a, b) => b.bytes - a.bytes);
const total = files.reduce((sum, file) => sum + file.bytes, 0);
console.log(`first_load : ${files.length} fichiers JavaScript importés statiquement depuis ${entries.length} entrées`);
for (const file of showAll ? files : files.slice(0, 10)) console.log(`  ${(file.bytes / 1e3).toFixed(1).padStart(8)} ko ${file.file}  (${file.source.replace(/^.*node_modules\//, '')})`);
console.log(`  total : ${(total / 1e6).toFixed(3)} Mo non compressés (objectif ≤ ${JS_GOAL / 1e6} Mo)`);
process.exitCode = total > JS_GOAL ? 1 : 0;
