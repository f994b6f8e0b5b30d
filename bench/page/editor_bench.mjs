#!/usr/bin/env node
// editor_bench: typing into a document of 5,000 numbered items and 100
// tables, in our editor and in an editor of the plain kit holding the same
// document, in Debian's Chromium (headless). Prints Chromium's long tasks
// while typing, the keystroke costs and their ratio, and the editor code's
// share of the packed page (Brotli) when web/build exists (npm run build).
//
//   node bench/page/editor_bench.mjs [--items N] [--tables T] [--keys K] [--rounds R]
import { brotliCompressSync, constants } from 'node:zlib';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { arg, harnessInChromium, median, web } from './common.mjs';

const items = arg('--items', 5000);
const tables = arg('--tables', 100);
const keys = arg('--keys', 200);
const rounds = arg('--rounds', 3);

const { dist, server, browser, close } = await harnessInChromium('editor');

const brotliSize = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const text = 'abc def-->ghi '.repeat(Math.ceil(keys / 14)).slice(0, keys);

try {
  const results = {};
  for (const kind of ['plain', 'ours']) {
    const medians = [];
    const p95s = [];
    let longest = 0;
    let longCount = 0;
    let mountMs = 0;
    for (let round = 0; round < rounds; round++) {
      const page = await browser.newPage();
      await page.goto(`${server.origin}/bench.html`);
      await page.waitForFunction(() => document.body.dataset.ready === 'true');
      mountMs = await page.evaluate(({ kind, items, tables }) => window.bench.mount(kind, items, tables), { kind, items, tables });
      await page.evaluate(() => window.bench.caretInMiddle());
      await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
      await page.evaluate(() => (window.bench.longTasks.length = 0));
      // Real key presses for Chromium's own long-task timing, then the per-keystroke cost in the page.
      await page.keyboard.type(text);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      const long = await page.evaluate(() => [...window.bench.longTasks]);
      longCount += long.length;
      longest = Math.max(longest, ...long, 0);
      const times = await page.evaluate((t) => window.bench.typeTimed(t), text);
      medians.push(median(times));
      p95s.push(p95(times));
      await page.close();
    }
    results[kind] = { median: Math.min(...medians), p95: Math.min(...p95s), longest, longCount, mountMs };
    console.log(
      `${kind.padEnd(5)}: keystroke median ${results[kind].median.toFixed(3)} ms, p95 ${results[kind].p95.toFixed(3)} ms; ` +
        `long tasks while typing ${longCount} (longest ${longest.toFixed(1)} ms); loading the document ${mountMs.toFixed(0)} ms`
    );
  }
  console.log(`keystroke ratio ours/plain (median): ${(results.ours.median / results.plain.median).toFixed(2)}`);
  // What mounting the editor adds to a page: the built chunk holding the editor and its libraries.
  const assets = path.join(dist, 'assets');
  const chunk = readdirSync(assets).filter((f) => f.endsWith('.js')).map((f) => readFileSync(path.join(assets, f))).find((b) => b.includes('numberedListNumbering'));
  if (chunk) console.log(`editor chunk (schema, extensions, ProseMirror, TipTap, yjs binding): ${(chunk.length / 1024).toFixed(0)} KiB, Brotli ${(brotliSize(chunk) / 1024).toFixed(1)} KiB`);
} finally {
  await close();
}

// The editor's share of the packed page: the Brotli size of the built chunks
// that hold editor code, against the whole build.
const buildDir = path.join(web, 'build');
try {
  statSync(buildDir);
  const files = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(p);
      else files.push(p);
    }
  };
  walk(buildDir);
  const brotli = brotliSize;
  let total = 0;
  let editor = 0;
  for (const file of files) {
    const bytes = readFileSync(file);
    const size = brotli(bytes);
    total += size;
    if (file.endsWith('.js') && /ProseMirror|numberedListNumbering|textShortcutTable|data-no-text-shortcuts/.test(bytes.toString('latin1'))) editor += size;
  }
  console.log(`packed page (Brotli): ${(total / 1024).toFixed(1)} KiB; chunks holding editor code: ${(editor / 1024).toFixed(1)} KiB (${((100 * editor) / total).toFixed(1)} %)`);
} catch {
  console.log('packed page: web/build is missing (npm run build in web/ first)');
}
