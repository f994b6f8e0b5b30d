#!/usr/bin/env node
// whiteboard_drag_bench: dragging 500 selected elements across a board of
// 5,000 in Debian's Chromium (headless), through the controller's drag steps
// with snapping, guides and the live writes a peer replica receives, against
// 500 plain canvas rectangles moved the same way on a bare stage (no
// snapping, no writes). Reports the work of each frame (the drag step and
// the drawing it needs): median, 95th percentile and worst, and how many
// writes the peer received. Goal: the 95th percentile of the controller's
// frames under 16 ms. Exits 1 when the goal does not hold.
//
//   node bench/page/whiteboard_drag_bench.mjs [--elements 5000] [--dragged 500] [--seconds 10]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-drag.*) into a temporary folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const dragged = arg('--dragged', 500);
const seconds = arg('--seconds', 10);

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_drag_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 600000);
const { server, browser, close } = await pagesInChromium('board-drag', ['board-drag']);
closeAll = close;
const fmt = (n) => n.toFixed(1);
const frames = (s) => `${s.frames} frames, median ${fmt(s.median)} ms, p95 ${fmt(s.p95)} ms, worst ${fmt(s.max)} ms`;
let failed = false;

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-drag.html?elements=${elements}&dragged=${dragged}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 120000 });
  const ms = seconds * 1000;
  const bare = await page.evaluate((ms) => window.bench.bare(ms), ms);
  console.log(`bare stage, ${dragged} rectangles moved for ${seconds} s: ${frames(bare)}`);
  await watchLongTasks(page);
  const drag = await page.evaluate((ms) => window.bench.controller(ms), ms);
  const long = await takeLongTasks(page);
  const held = drag.p95 < 16;
  if (!held || !drag.peerSawMove) failed = true;
  console.log(
    `controller, ${dragged} of ${elements} elements dragged for ${seconds} s with snapping and live writes: ${frames(drag)}; ` +
      `the peer received ${drag.writes} writes (${fmt(drag.writes / seconds)} a second); long tasks ${long.count}, longest ${fmt(long.longest)} ms; ` +
      `median ${fmt(drag.median / Math.max(bare.median, 0.01))}× the bare stage's — goal p95 under 16 ms: ${held ? 'holds' : 'NOT held'}`
  );
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
