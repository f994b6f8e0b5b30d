#!/usr/bin/env node
// whiteboard_text_bench: typing 200 characters into a note's text overlay on
// a board of 5,000 elements in Debian's Chromium (headless), against the same
// overlay mounted outside any board. Reports each key press's time (keydown
// to keyup, the press's own work) as median and 95th percentile, the ratio of
// the board's median to the bare editor's, and the long tasks while typing on
// the board. Goal: no long task over 50 ms. Exits 1 when the goal does not hold.
//
//   node bench/page/whiteboard_text_bench.mjs [--elements 5000] [--characters 200]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-text.*) into a temporary folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const characters = arg('--characters', 200);

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_text_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 600000);
const { server, browser, close } = await pagesInChromium('board-text', ['board-text']);
closeAll = close;
const fmt = (n) => n.toFixed(2);
const text = Array.from({ length: characters }, (_, i) => 'abcdefghij klmnopq rstuvw'[i % 25]).join('');
const stats = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { count: sorted.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] ?? 0 };
};
const line = (s) => `${s.count} presses, median ${fmt(s.median)} ms, p95 ${fmt(s.p95)} ms, worst ${fmt(s.max)} ms`;
let failed = false;

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-text.html?elements=${elements}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 120000 });
  // Bare editor first, then the board, then the bare one again: the best of both rounds is kept for each.
  const round = async (open, beforeTyping = async () => {}) => {
    await page.evaluate((name) => window.bench[name](), open);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await beforeTyping();
    await page.keyboard.type(text);
    return stats(await page.evaluate(() => window.bench.presses()));
  };
  // Long tasks are watched from the first key on: opening an editor is not typing.
  const watched = async (open) => {
    const presses = await round(open, () => watchLongTasks(page));
    return { ...presses, long: await takeLongTasks(page) };
  };
  const plainA = await watched('openPlain');
  const board = await watched('openBoard');
  const long = board.long;
  const plainB = await watched('openPlain');
  const plain = plainA.median <= plainB.median ? plainA : plainB;
  const held = long.over50 === 0;
  if (!held) failed = true;
  console.log(`bare editor, ${characters} characters typed: ${line(plain)}; long tasks ${plain.long.count}, longest ${fmt(plain.long.longest)} ms`);
  console.log(
    `note on a board of ${elements} elements, ${characters} characters typed: ${line(board)}; long tasks ${long.count}, longest ${fmt(long.longest)} ms; ` +
      `median ${fmt(board.median / Math.max(plain.median, 0.01))}× the bare editor's — goal no long task over 50 ms: ${held ? 'holds' : 'NOT held'}`
  );
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
