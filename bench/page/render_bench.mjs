#!/usr/bin/env node
// render_bench: the board's element drawing in Debian's Chromium (headless).
// Two figures, each against the same strings drawn by the canvas library's
// own text nodes (made and drawn on a layer) in the same page and run:
//  - first build: 5,000 mixed elements (notes with lists, tasks and links,
//    texts, shapes with labels, plain, hatched and hand-drawn, connectors with
//    labels, strokes, tables, cards) built by the page's node builders and
//    drawn; every round uses ids not seen before, with the text measure and
//    sketch caches emptied, so that nothing is reused from an earlier round;
//  - re-layout: the texts of 3,000 notes laid out again and drawn, the text
//    measure cache warm.
// The two runs of a pair alternate round after round, after one warm-up each,
// and the medians are compared; the goal is within 3× for both. Exits 1 when
// a goal does not hold.
//
//   node bench/page/render_bench.mjs [--elements 5000] [--notes 3000] [--rounds 5] [--detail 1] [--profile 1]
//
// --detail 1 adds the first build of each kind alone; --profile 1 builds the
// page unminified and prints where the time of one more round of each goes.
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/render.*) into a temporary folder it removes.
import { arg, median } from './common.mjs';
import { pagesInChromium, profiled } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const notes = arg('--notes', 3000);
const rounds = arg('--rounds', 5);
const detail = arg('--detail', 0) === 1;
const profile = arg('--profile', 0) === 1;
const GOAL = 3;

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('render_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 900000);
const { server, browser, close } = await pagesInChromium('render', ['render'], { minify: !profile });
closeAll = close;
let failed = false;
const fmt = (n, digits = 1) => n.toFixed(digits);

// Alternating rounds of two page calls after a warm-up of each; the medians.
async function paired(page, ours, theirs) {
  const times = { ours: [], theirs: [] };
  let round = 0;
  const call = (name) => page.evaluate(([name, round]) => window.bench[name](round), [name, round++]);
  await call(ours);
  await call(theirs);
  for (let r = 0; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ['theirs', 'ours'] : ['ours', 'theirs']) times[kind].push(await call(kind === 'ours' ? ours : theirs));
  }
  return { ours: median(times.ours), theirs: median(times.theirs), first: times.ours[0] };
}

const verdict = (label, ours, theirs, what) => {
  const ratio = ours / theirs;
  console.log(`${label}: ${what} ${fmt(ours)} ms, same strings as the library's text nodes ${fmt(theirs)} ms (medians of ${rounds}); ratio ${ratio.toFixed(2)} — goal within ${GOAL}×: ${ratio <= GOAL ? 'holds' : 'NOT held'}`);
  if (!(ratio <= GOAL)) failed = true;
};

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  page.on('requestfailed', (r) => console.error('failed:', r.url()));
  page.on('response', (r) => r.status() >= 400 && console.error('status', r.status(), r.url()));
  await page.goto(`${server.origin}/render.html?elements=${elements}&notes=${notes}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');

  const board = await paired(page, 'build', 'drawBoardStrings');
  const counts = await page.evaluate(() => window.bench.counts());
  verdict('first build', board.ours, board.theirs, `${counts.nodes} elements built and drawn`);
  console.log(`  (${counts.boardStrings} strings in the comparison)`);

  if (detail) {
    const kinds = await page.evaluate(() => window.bench.kinds());
    for (const kind of kinds) {
      const times = [];
      for (let r = 0; r < rounds; r++) times.push(await page.evaluate(([r, kind]) => window.bench.build(1000 + r, kind), [r, kind]));
      const n = (await page.evaluate(() => window.bench.counts())).nodes;
      console.log(`  ${kind}: ${n} built and drawn in ${fmt(median(times))} ms (median)`);
    }
  }

  await page.evaluate(() => window.bench.warmMeasure());
  const texts = await paired(page, 'relayout', 'drawNoteStrings');
  verdict('re-layout', texts.ours, texts.theirs, `${counts.notes} note texts laid out again (warm cache) and drawn`);
  const layout = [];
  for (let r = 0; r < rounds; r++) layout.push(await page.evaluate(() => window.bench.layoutOnly()));
  console.log(`  (the layouts alone: ${fmt(median(layout))} ms)`);

  if (profile) {
    const once = (name, round) => () => page.evaluate(([name, round]) => window.bench[name](round), [name, round]);
    console.log(`profile of one more first build (self time):\n  ${(await profiled(page, once('build', 9999), 25)).join('\n  ')}`);
    console.log(`profile of the same strings as text nodes (self time):\n  ${(await profiled(page, once('drawBoardStrings', 0), 12)).join('\n  ')}`);
    await page.evaluate(() => window.bench.warmMeasure());
    console.log(`profile of one more re-layout (self time):\n  ${(await profiled(page, once('relayout', 0), 20)).join('\n  ')}`);
  }
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
