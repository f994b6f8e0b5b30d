#!/usr/bin/env node
// whiteboard_connect_bench: the end of a selected connector dragged across a
// board of 5,000 elements in Debian's Chromium (headless), through the
// controller's end drag (the target search under the pointer, its highlight,
// the provisional route and the handles), against the same path with the
// target search answering nothing, in the same run. Reports the work of each
// frame: median, 95th percentile and worst. Goal: the 95th percentile under
// 16 ms. Exits 1 when the goal does not hold.
//
//   node bench/page/whiteboard_connect_bench.mjs [--elements 5000] [--seconds 8]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-connect.*) into a temporary folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const seconds = arg('--seconds', 8);

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_connect_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 600000);
const { server, browser, close } = await pagesInChromium('board-connect', ['board-connect']);
closeAll = close;
const fmt = (n) => n.toFixed(2);
const frames = (s) => `${s.frames} frames, median ${fmt(s.median)} ms, p95 ${fmt(s.p95)} ms, worst ${fmt(s.max)} ms`;
let failed = false;

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-connect.html?elements=${elements}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 120000 });
  const ms = seconds * 1000;
  const plain = await page.evaluate((ms) => window.bench.run(ms, false), ms);
  console.log(`end drag without target search, ${seconds} s: ${frames(plain)}`);
  await watchLongTasks(page);
  const drag = await page.evaluate((ms) => window.bench.run(ms, true), ms);
  const long = await takeLongTasks(page);
  const held = drag.p95 < 16;
  if (!held || drag.attached === 0) failed = true;
  console.log(
    `end drag with target search over ${elements} elements, ${seconds} s: ${frames(drag)}; attached in ${drag.attached} frames; ` +
      `long tasks ${long.count}, longest ${fmt(long.longest)} ms; median ${fmt(drag.median / Math.max(plain.median, 0.01))}× the search-less drag's — ` +
      `goal p95 under 16 ms: ${held ? 'holds' : 'NOT held'}`
  );
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
