#!/usr/bin/env node
// editor_bench: typing into a document of 5,000 numbered items and 100
// tables, in our editor and in an editor of the plain kit holding the same
// document, in Debian's Chromium (headless). Prints Chromium's long tasks
// while typing, the keystroke costs and their ratio, where the time of the
// long tasks goes (script, style and layout, paint; from a Chromium trace of
// a second typing pass), and the editor code's share of the packed page
// (Brotli) when web/build exists (npm run build).
//
// The two editors alternate round after round, so that a busy machine slows
// both alike; each round's figures are printed, then the medians.
//
//   node bench/page/editor_bench.mjs [--items N] [--tables T] [--keys K] [--rounds R] [--contain 1] [--shortcuts 0]
//                                    [--only schema|host] [--pages 50] [--hostKeys 300] [--paragraphs 10000]
//
// The host's cases (bench/page/pages/host.*, built on its own into a
// temporary folder): the page's rich-text host with every extension of its
// session, against an editor of the plain kit, in the same run:
//  - typing into a document of about 50 pages (--pages), caret in the
//    middle: Chromium's Event Timing of each key, from the event to the next
//    frame; goals: 95 % of keys under 16 ms, none above 50 ms, and the share
//    of keys at 16 ms or more within 1.5× of the plain kit's (the p95 too);
//  - opening a document of 10,000 paragraphs (--paragraphs) from the cached
//    state of a workspace held on a server, to the first paint; goals: under
//    1 s, within 2× of yjs applying that state plus a plain-kit editor
//    binding it.
// --only host runs those alone, --only schema the schema's cases alone.
//
// The typed text holds "-->" every 14 keys (two text shortcuts firing);
// --shortcuts 0 types the same text without it.
//
// --contain 1 adds `content-visibility: auto` to the editors' top-level
// blocks (both editors): what the page's style sheet would save on layout
// and paint of blocks out of view.
import { brotliCompressSync, constants } from 'node:zlib';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { arg, harnessInChromium, keyQuantile, median, web } from './common.mjs';
import { pagesInChromium } from './pages/build.mjs';

const items = arg('--items', 5000);
const tables = arg('--tables', 100);
const keys = arg('--keys', 200);
const rounds = arg('--rounds', 3);
const contain = arg('--contain', 0) === 1;
const shortcuts = arg('--shortcuts', 1) !== 0;

const containment = '.ProseMirror > * { content-visibility: auto; contain-intrinsic-size: auto 24px; }';

const onlyAt = process.argv.indexOf('--only');
const only = onlyAt > 0 ? process.argv[onlyAt + 1] : 'all';
const pages = arg('--pages', 50);
const hostKeys = arg('--hostKeys', 300);
const paragraphs = arg('--paragraphs', 10000);
let failed = false;

const brotliSize = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const text = (shortcuts ? 'abc def-->ghi ' : 'abc defxyzghi ').repeat(Math.ceil(keys / 14)).slice(0, keys);

const scriptEvents = new Set(['FunctionCall', 'EventDispatch', 'EvaluateScript', 'TimerFire', 'FireAnimationFrame', 'RunMicrotasks', 'V8.Execute']);
const layoutEvents = new Set(['Layout', 'UpdateLayoutTree']);
const paintEvents = new Set(['PrePaint', 'Paint', 'Layerize', 'Commit', 'UpdateLayer', 'CompositeLayers']);

// The tasks of the page's main thread in a trace: how many last over 50 ms
// on the clock (what Chromium's long-task timing sees, slowed by a busy
// machine) and how many take over 50 ms of the thread's own CPU time; the
// latter are split into script (event handlers included, forced layout taken
// out), style and layout, paint, and the rest (the browser's own editing and
// input work), in CPU time.
function longTaskSplit(traceEvents) {
  const main = traceEvents.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return null;
  const events = traceEvents
    .filter((e) => e.ph === 'X' && e.pid === main.pid && e.tid === main.tid)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const cpu = (e) => e.tdur ?? e.dur;
  const split = { wallCount: 0, wallLongest: 0, count: 0, longest: 0, total: 0, script: 0, layout: 0, paint: 0, other: 0, all: { cpu: 0, script: 0, layout: 0, paint: 0 } };
  let task = null;
  let scriptEnd = -1;
  const close = () => {
    if (!task) return;
    if (task.dur >= 50000) {
      split.wallCount++;
      split.wallLongest = Math.max(split.wallLongest, task.dur / 1000);
    }
    const { parts } = task;
    const script = parts.script - parts.layoutInScript;
    split.all.cpu += task.cpu / 1000;
    split.all.script += script / 1000;
    split.all.layout += parts.layout / 1000;
    split.all.paint += parts.paint / 1000;
    if (task.cpu < 50000) return;
    split.count++;
    split.longest = Math.max(split.longest, task.cpu / 1000);
    split.total += task.cpu / 1000;
    split.script += script / 1000;
    split.layout += parts.layout / 1000;
    split.paint += parts.paint / 1000;
    split.other += Math.max(0, task.cpu - script - parts.layout - parts.paint) / 1000;
  };
  for (const e of events) {
    if (e.name === 'ThreadControllerImpl::RunTask' && (!task || e.ts >= task.ts + task.dur)) {
      close();
      task = { ts: e.ts, dur: e.dur, cpu: cpu(e), parts: { script: 0, layoutInScript: 0, layout: 0, paint: 0 } };
      scriptEnd = -1;
      continue;
    }
    if (!task || e.ts >= task.ts + task.dur) continue;
    const inScript = e.ts < scriptEnd;
    if (scriptEvents.has(e.name) && !inScript) {
      task.parts.script += cpu(e);
      scriptEnd = e.ts + e.dur;
    } else if (layoutEvents.has(e.name)) {
      task.parts.layout += cpu(e);
      if (inScript) task.parts.layoutInScript += cpu(e);
    } else if (paintEvents.has(e.name) && !inScript) {
      task.parts.paint += cpu(e);
    }
  }
  close();
  return split;
}

async function round(kind) {
  const page = await browser.newPage();
  try {
    await page.goto(`${server.origin}/bench.html`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    const mountMs = await page.evaluate(({ kind, items, tables }) => window.bench.mount(kind, items, tables), { kind, items, tables });
    if (contain) await page.addStyleTag({ content: containment });
    await page.evaluate(() => window.bench.caretInMiddle());
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    await page.evaluate(() => (window.bench.longTasks.length = 0));
    // Real key presses for Chromium's own long-task timing, untraced.
    await page.keyboard.type(text);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    const long = await page.evaluate(() => [...window.bench.longTasks]);
    // The same typing traced, for where the long tasks' time goes.
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel'] });
    await page.keyboard.type(text);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    const split = longTaskSplit(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
    // Then the cost of each keystroke measured in the page.
    const times = await page.evaluate((t) => window.bench.typeTimed(t), text);
    return { mountMs, longCount: long.length, longest: Math.max(0, ...long), median: median(times), p95: p95(times), split };
  } finally {
    await page.close();
  }
}

const fmt = (n, digits = 1) => n.toFixed(digits);
const splitLine = (s) =>
  s
    ? `traced: ${s.wallCount} tasks over 50 ms (longest ${fmt(s.wallLongest)}), ${s.count} over 50 ms of CPU (longest ${fmt(s.longest)}), ` +
      `of their ${fmt(s.total, 0)} ms of CPU: script ${fmt(s.script, 0)}, style and layout ${fmt(s.layout, 0)}, paint ${fmt(s.paint, 0)}, other ${fmt(s.other, 0)}`
    : 'traced: no main thread found';
const perKey = (s) =>
  s ? `main thread CPU per key ${fmt(s.all.cpu / keys, 2)} ms (script ${fmt(s.all.script / keys, 2)}, style and layout ${fmt(s.all.layout / keys, 2)}, paint ${fmt(s.all.paint / keys, 2)})` : '';

let dist, server, browser, close;
if (only !== 'host') {
({ dist, server, browser, close } = await harnessInChromium('editor'));
try {
  console.log(`${items} numbered items, ${tables} tables, ${keys} keys, ${rounds} rounds${shortcuts ? '' : ', no text shortcuts typed'}${contain ? ', top-level blocks with content-visibility' : ''}`);
  const results = { plain: [], ours: [] };
  for (let r = 0; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ['plain', 'ours'] : ['ours', 'plain']) {
      const res = await round(kind);
      results[kind].push(res);
      console.log(
        `round ${r + 1} ${kind.padEnd(5)}: keystroke median ${fmt(res.median, 2)} ms, p95 ${fmt(res.p95, 2)} ms; ` +
          `long tasks ${res.longCount} (longest ${fmt(res.longest)} ms); ${splitLine(res.split)}; ${perKey(res.split)}; loading ${fmt(res.mountMs, 0)} ms`
      );
    }
  }
  const summary = {};
  for (const kind of ['plain', 'ours']) {
    const rs = results[kind];
    const m = (pick) => median(rs.map(pick));
    summary[kind] = { median: m((x) => x.median) };
    console.log(
      `${kind.padEnd(5)} (medians of rounds): keystroke median ${fmt(m((x) => x.median), 2)} ms, p95 ${fmt(m((x) => x.p95), 2)} ms; ` +
        `long tasks ${m((x) => x.longCount)} (longest ${fmt(m((x) => x.longest))} ms); ` +
        `traced: ${m((x) => x.split?.count ?? 0)} tasks over 50 ms of CPU (longest ${fmt(m((x) => x.split?.longest ?? 0))} ms), their CPU time: script ${fmt(m((x) => x.split?.script ?? 0), 0)}, style and layout ${fmt(m((x) => x.split?.layout ?? 0), 0)}, ` +
        `paint ${fmt(m((x) => x.split?.paint ?? 0), 0)}, other ${fmt(m((x) => x.split?.other ?? 0), 0)} ms; ` +
        `main thread CPU per key ${fmt(m((x) => (x.split?.all.cpu ?? 0) / keys), 2)} ms (script ${fmt(m((x) => (x.split?.all.script ?? 0) / keys), 2)}, ` +
        `style and layout ${fmt(m((x) => (x.split?.all.layout ?? 0) / keys), 2)}, paint ${fmt(m((x) => (x.split?.all.paint ?? 0) / keys), 2)})`
    );
  }
  console.log(`keystroke ratio ours/plain (median): ${(summary.ours.median / summary.plain.median).toFixed(2)}`);
  // What mounting the editor adds to a page: the built chunk holding the editor and its libraries.
  const assets = path.join(dist, 'assets');
  const chunk = readdirSync(assets).filter((f) => f.endsWith('.js')).map((f) => readFileSync(path.join(assets, f))).find((b) => b.includes('numberedListNumbering'));
  if (chunk) console.log(`editor chunk (schema, extensions, ProseMirror, TipTap, yjs binding): ${(chunk.length / 1024).toFixed(0)} KiB, Brotli ${(brotliSize(chunk) / 1024).toFixed(1)} KiB`);
} finally {
  await close();
}
}

// ---- the host's cases --------------------------------------------------------
if (only !== 'schema') {
  const { server, browser, close } = await pagesInChromium('editor-host', ['host']);
  const typed = 'abc def ghi '.repeat(Math.ceil(hostKeys / 12)).slice(0, hostKeys);
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    page.on('pageerror', (error) => console.error('page:', error.message));
    await page.goto(`${server.origin}/host.html`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    const typing = { ours: [], plain: [] };
    for (let r = 0; r < rounds; r++) {
      for (const kind of r % 2 === 0 ? ['plain', 'ours'] : ['ours', 'plain']) {
        const loadMs = await page.evaluate(({ kind, pages }) => window.bench.typingEditor(kind, pages), { kind, pages });
        await page.waitForTimeout(300);
        await page.evaluate(() => window.bench.startKeys());
        await page.keyboard.type(typed);
        await page.waitForTimeout(300);
        const { slow, longTasks, blocks } = await page.evaluate(() => window.bench.keyFigures());
        const res = {
          share16: slow.length / hostKeys,
          p95: keyQuantile(slow, hostKeys, 0.95),
          worst: Math.max(0, ...slow),
          over50: slow.filter((d) => d > 50).length,
          longest: Math.max(0, ...longTasks)
        };
        typing[kind].push(res);
        console.log(
          `host typing round ${r + 1} ${kind.padEnd(5)}: ${blocks} blocks, ${hostKeys} keys; keys at 16 ms or more ${(100 * res.share16).toFixed(1)} %, ` +
            `p95 ${res.p95} ms, longest ${res.worst} ms, above 50 ms ${res.over50}; longest long task ${fmt(res.longest)} ms; loading ${fmt(loadMs, 0)} ms`
        );
      }
    }
    const m = (kind, pick) => median(typing[kind].map(pick));
    const share = { ours: m('ours', (x) => x.share16), plain: m('plain', (x) => x.share16) };
    const p95s = { ours: m('ours', (x) => x.p95), plain: m('plain', (x) => x.p95) };
    const over50 = m('ours', (x) => x.over50);
    const shareRatio = share.plain > 0 ? share.ours / share.plain : share.ours > 0 ? Infinity : 1;
    const p95Ratio = p95s.plain > 0 ? p95s.ours / p95s.plain : p95s.ours > 0 ? Infinity : 1;
    const typingHolds = share.ours <= 0.05 && over50 === 0 && shareRatio <= 1.5;
    console.log(
      `host typing (medians of ${rounds}): keys at 16 ms or more: ours ${(100 * share.ours).toFixed(1)} %, plain ${(100 * share.plain).toFixed(1)} % (ratio ${shareRatio.toFixed(2)}); ` +
        `p95 ours ${p95s.ours} ms, plain ${p95s.plain} ms (ratio ${p95Ratio.toFixed(2)}); ours above 50 ms ${over50} (plain ${m('plain', (x) => x.over50)}) — ` +
        `goal 95 % under 16 ms, none above 50 ms, within 1.5× of the plain kit: ${typingHolds ? 'holds' : 'NOT held'}`
    );
    if (!typingHolds) failed = true;

    const bytes = await page.evaluate((n) => window.bench.prepareCached(n), paragraphs);
    const opening = { ours: [], plain: [] };
    for (let r = -1; r < rounds; r++) {
      for (const kind of r % 2 === 0 ? ['plain', 'ours'] : ['ours', 'plain']) {
        const res = await page.evaluate(({ kind, n }) => window.bench.openCached(kind, n), { kind, n: paragraphs });
        if (r < 0) continue; // the first round warms both up
        opening[kind].push(res.ms);
        console.log(`host opening round ${r + 1} ${kind.padEnd(5)}: ${res.blocks} paragraphs shown, first paint after ${fmt(res.ms, 0)} ms`);
      }
    }
    await page.close();
    const ours = median(opening.ours);
    const plain = median(opening.plain);
    const ratio = ours / plain;
    const openHolds = ours < 1000 && ratio <= 2;
    console.log(
      `host opening of ${paragraphs} paragraphs from a ${(bytes / 1024).toFixed(0)} KiB cached state (medians of ${rounds}): ours ${fmt(ours, 0)} ms, ` +
        `yjs applying it plus a plain-kit editor binding it ${fmt(plain, 0)} ms; ratio ${ratio.toFixed(2)} — goal under 1 s and within 2×: ${openHolds ? 'holds' : 'NOT held'}`
    );
    if (!openHolds) failed = true;
  } finally {
    await close();
  }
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
  // As the page is packed (each file Brotli, quality 11); the fonts and the
  // icon catalogue (a chunk loaded on demand) are counted apart.
  let total = 0;
  let apart = 0;
  let editor = 0;
  for (const file of files) {
    const bytes = readFileSync(file);
    const size = brotliSize(bytes);
    const code = bytes.toString('utf8');
    total += size;
    if (file.startsWith(path.join(buildDir, 'fonts') + path.sep) || (file.endsWith('.js') && code.includes('Favoris & réactions'))) apart += size;
    // ProseMirror's model (with TipTap beside it) and yjs each leave a message of their own in their chunk.
    if (file.endsWith('.js') && /Invalid content for node|Yjs was already imported/.test(code)) editor += size;
  }
  const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
  console.log(
    `packed page (Brotli, web/build of ${statSync(path.join(buildDir, 'index.html')).mtime.toISOString()}): ${kib(total)}, ${kib(total - apart)} without the fonts and the icon catalogue; ` +
      `chunks holding editor code (ProseMirror, TipTap, yjs): ${kib(editor)} (${((100 * editor) / (total - apart)).toFixed(1)} % of the latter)`
  );
} catch {
  console.log('packed page: web/build is missing (npm run build in web/ first)');
}
if (failed) process.exitCode = 1;
