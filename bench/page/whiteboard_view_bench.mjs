#!/usr/bin/env node
// whiteboard_view_bench: the board view in Debian's Chromium (headless): a
// board of 5,000 elements (texts, shapes, notes, strokes and 1,000
// connectors between them) drawn by the page's controller.
//  - first build: the controller made on the board, until its layer is drawn,
//    against a bare canvas stage of the same shapes built and drawn;
//  - pan and zoom: the view moved every frame for 20 s (a slow pan, the scale
//    between 0.25 and 2), Chromium's long tasks recorded (goal: none over
//    50 ms), frame times against the bare stage moved the same way;
//  - the same while a peer moves 100 elements a second.
// Exits 1 when a goal does not hold.
//
//   node bench/page/whiteboard_view_bench.mjs [--elements 5000] [--connectors 1000] [--seconds 20] [--moves 100] [--profile 1]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-view.*) into a temporary folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium, profiled, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const connectors = arg('--connectors', 1000);
const seconds = arg('--seconds', 20);
const moves = arg('--moves', 100);
// --profile 1: an unminified build, and where the time of 3 more seconds of motion goes.
const profile = arg('--profile', 0) === 1;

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

try {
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
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
