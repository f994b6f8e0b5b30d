#!/usr/bin/env node
// whiteboard_view_bench: the board view in Debian's Chromium (headless): a
// board of 5,000 elements (texts, shapes, notes, strokes and 1,000
// connectors between them) drawn by the page's controller.
//  - first build: the controller made on the board, until its layer is drawn,
//    against a bare canvas stage of the same shapes built and drawn;
//  - pan and zoom: the view moved every frame for 20 s (a slow pan, the scale
//    between 0.25 and 2), Chromium's long tasks recorded (goal: none over
//    50 ms), frame times against the bare stage moved the same way;
//  - the same while a peer moves 100 elements a second;
//  - in full view ("Tout voir"), a board of 2,000 elements (400 of them
//    connectors) panned by wheel steps, zoomed by Ctrl+wheel steps, dragged
//    whole by pointer events, and taken out of the page and put back as a
//    tab switch does, each beside a bare 2D canvas drawing the same shapes in
//    the same round; --rounds rounds, medians (goals: pan and zoom frames at
//    least 0.8× the bare canvas's with no gap over 50 ms; the drag's p95 gap,
//    its drop (its release until the frame after the one that shows it) and
//    the tab switch within 2× the bare canvas's).
// Exits 1 when a goal does not hold.
//
//   node bench/page/whiteboard_view_bench.mjs [--elements 5000] [--connectors 1000] [--seconds 20] [--moves 100] [--profile 1]
//     [--full-elements 2000] [--full-connectors 400] [--full-seconds 5] [--rounds 3] [--only-full 1]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-view.*) into a temporary folder it removes.
import { execFileSync } from 'node:child_process';
import { arg } from './common.mjs';
import { pagesInChromium, profiled, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const connectors = arg('--connectors', 1000);
const seconds = arg('--seconds', 20);
const moves = arg('--moves', 100);
// --profile 1: an unminified build, and where the time of 3 more seconds of motion goes.
const profile = arg('--profile', 0) === 1;
const fullElements = arg('--full-elements', 2000);
const fullConnectors = arg('--full-connectors', 400);
const fullSeconds = arg('--full-seconds', 5);
const rounds = arg('--rounds', 3);
const onlyFull = arg('--only-full', 0) === 1;

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_view_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 900000);
const { server, browser, close } = await pagesInChromium('board-view', ['board-view'], { minify: !profile });
closeAll = close;
let failed = false;
const fmt = (n, digits = 1) => n.toFixed(digits);
const frames = (s) => `${s.frames} frames, median ${fmt(s.median)} ms, p95 ${fmt(s.p95)} ms, longest ${fmt(s.max)} ms`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// The full view's measures, round by round, bare canvas and controller in turn.
async function fullView() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-view.html?elements=${fullElements}&connectors=${fullConnectors}&columns=45`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate(() => window.bench.build());
  const ms = fullSeconds * 1000;
  const runs = { pan: [], zoom: [], drag: [], tab: [] };
  for (let r = 0; r < rounds; r++) {
    for (const [name, method] of [['pan', 'fullPan'], ['zoom', 'fullZoom'], ['drag', 'fullDrag']]) {
      const bare = await page.evaluate(([method, ms]) => window.bench[method]('bare', ms), [method, ms]);
      const board = await page.evaluate(([method, ms]) => window.bench[method]('controller', ms), [method, ms]);
      runs[name].push({ bare, board });
    }
    const bareTab = await page.evaluate(() => window.bench.fullTab('bare', 5));
    const boardTab = await page.evaluate(() => window.bench.fullTab('controller', 5));
    runs.tab.push({ bare: median(bareTab), board: median(boardTab) });
  }
  if (profile) {
    for (const method of ['fullPan', 'fullZoom', 'fullDrag']) {
      const run = () => page.evaluate((method) => window.bench[method]('controller', 3000), method);
      console.log(`profile of ${method}, 3 s (self time):\n  ${(await profiled(page, run, 20)).join('\n  ')}`);
    }
  }
  await page.close();
  const perSecond = (s) => 1000 / Math.max(s.median, 0.01);
  console.log(`full view ("Tout voir"), ${fullElements} elements (${fullConnectors} connectors), ${rounds} rounds of ${fullSeconds} s, medians; load ${execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).trim()}`);
  for (const name of ['pan', 'zoom']) {
    const fps = median(runs[name].map((x) => perSecond(x.board)));
    const bareFps = median(runs[name].map((x) => perSecond(x.bare)));
    const gap = median(runs[name].map((x) => x.board.max));
    const bareGap = median(runs[name].map((x) => x.bare.max));
    const held = fps >= 0.8 * bareFps && gap <= 50;
    if (!held) failed = true;
    console.log(
      `  ${name}: ${fmt(fps)} frames/s, longest gap ${fmt(gap)} ms (bare canvas ${fmt(bareFps)} frames/s, ${fmt(bareGap)} ms): ${fmt(fps / bareFps, 2)}× — goal 0.8× and no gap over 50 ms: ${held ? 'holds' : 'NOT held'}` +
        ` [${runs[name].map((x) => `${fmt(perSecond(x.board))}/${fmt(perSecond(x.bare))} max ${fmt(x.board.max)}/${fmt(x.bare.max)}`).join(' ; ')}]`
    );
  }
  const dragP95 = median(runs.drag.map((x) => x.board.p95));
  const bareDragP95 = median(runs.drag.map((x) => x.bare.p95));
  const dragHeld = dragP95 <= 2 * bareDragP95;
  if (!dragHeld) failed = true;
  console.log(
    `  drag of all: gaps p95 ${fmt(dragP95)} ms, longest ${fmt(median(runs.drag.map((x) => x.board.max)))} ms (bare canvas p95 ${fmt(bareDragP95)} ms, longest ${fmt(median(runs.drag.map((x) => x.bare.max)))} ms): ` +
      `${fmt(dragP95 / bareDragP95, 2)}× — goal 2×: ${dragHeld ? 'holds' : 'NOT held'} [${runs.drag.map((x) => `${fmt(x.board.p95)}/${fmt(x.bare.p95)}`).join(' ; ')}]`
  );
  const drop = median(runs.drag.map((x) => x.board.drop));
  const bareDrop = median(runs.drag.map((x) => x.bare.drop));
  const dropHeld = drop <= 2 * bareDrop;
  if (!dropHeld) failed = true;
  console.log(`  its drop: ${fmt(drop)} ms (bare canvas ${fmt(bareDrop)} ms): ${fmt(drop / bareDrop, 2)}× — goal 2×: ${dropHeld ? 'holds' : 'NOT held'} [${runs.drag.map((x) => `${fmt(x.board.drop)}/${fmt(x.bare.drop)}`).join(' ; ')}]`);
  const tab = median(runs.tab.map((x) => x.board));
  const bareTab = median(runs.tab.map((x) => x.bare));
  const tabHeld = tab <= 2 * bareTab;
  if (!tabHeld) failed = true;
  console.log(`  tab switch: ${fmt(tab)} ms (bare canvas ${fmt(bareTab)} ms): ${fmt(tab / bareTab, 2)}× — goal 2×: ${tabHeld ? 'holds' : 'NOT held'} [${runs.tab.map((x) => `${fmt(x.board)}/${fmt(x.bare)}`).join(' ; ')}]`);
}

// The board of 5,000 elements, whose view mostly culls.
async function wideView() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-view.html?elements=${elements}&connectors=${connectors}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  const bareBuild = await page.evaluate(() => window.bench.buildBare());
  const build = await page.evaluate(() => window.bench.build());
  const nodes = await page.evaluate(() => window.bench.nodes());
  console.log(`first build: ${nodes} nodes in ${fmt(build)} ms; bare stage of the same shapes ${fmt(bareBuild)} ms`);

  const ms = seconds * 1000;
  const bare = await page.evaluate((ms) => window.bench.run('bare', ms, 0), ms);
  console.log(`bare stage, pan and zoom ${seconds} s: ${frames(bare)}`);
  for (const peerMoves of [0, moves]) {
    await watchLongTasks(page);
    const view = await page.evaluate(([ms, peerMoves]) => window.bench.run('controller', ms, peerMoves), [ms, peerMoves]);
    const long = await takeLongTasks(page);
    const culled = await page.evaluate(() => window.bench.culled());
    const what = peerMoves ? `while a peer moves ${peerMoves} elements a second` : 'alone';
    console.log(
      `controller, pan and zoom ${seconds} s ${what}: ${frames(view)}; ${culled} nodes culled at the end; ` +
        `long tasks ${long.count}, longest ${fmt(long.longest)} ms, above 50 ms ${long.over50} — goal none above 50 ms: ${long.over50 === 0 ? 'holds' : 'NOT held'}`
    );
    if (long.over50 > 0) failed = true;
  }
  if (profile) {
    const run = () => page.evaluate(() => window.bench.run('controller', 3000, 0));
    console.log(`profile of 3 s more (self time):\n  ${(await profiled(page, run, 25)).join('\n  ')}`);
  }
  await page.close();
}

try {
  if (!onlyFull) await wideView();
  await fullView();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
