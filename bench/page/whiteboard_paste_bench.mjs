#!/usr/bin/env node
// whiteboard_paste_bench: pasting a copy of 1,000 elements (notes, named
// frames, arrows between notes) on a board in Debian's Chromium (headless)
// through the controller's whole paste (cloning, stacking, frame names, the
// undo step, the selection, bringing it into view), against inserting the
// same records with insertElement in one transaction on a board of its own,
// each board drawn by its controller; goal: within 3 times. Then one
// arrangement by colour of 1,000 notes, which must be one undo step, beside
// one transaction that writes every note's position (reported, no goal).
// Best of the rounds; exits 1 when a goal does not hold.
//
//   node bench/page/whiteboard_paste_bench.mjs [--elements 1000] [--notes 1000] [--rounds 5]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-paste.*) into a temporary folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium } from './pages/build.mjs';

const elements = arg('--elements', 1000);
const notes = arg('--notes', 1000);
const rounds = arg('--rounds', 5);

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_paste_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 600000);
const { server, browser, close } = await pagesInChromium('board-paste', ['board-paste']);
closeAll = close;
const fmt = (n) => n.toFixed(1);
let failed = false;

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-paste.html?elements=${elements}&notes=${notes}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 120000 });
  const copied = await page.evaluate(() => window.bench.records());
  let paste = null;
  let insert = Infinity;
  let arrange = null;
  let moves = Infinity;
  for (let r = 0; r < rounds; r++) {
    // Alternated, so that neither side always runs on a warmer page.
    insert = Math.min(insert, (await page.evaluate(() => window.bench.insert())).ms);
    const run = await page.evaluate(() => window.bench.paste());
    if (!paste || run.ms < paste.ms) paste = run;
    const grid = await page.evaluate(() => window.bench.arrange());
    if (!arrange || grid.ms < arrange.ms) arrange = { ...grid, oneStep: grid.oneStep && (arrange?.oneStep ?? true) };
    moves = Math.min(moves, grid.rawMs);
  }
  const ratio = paste.ms / insert;
  console.log(`paste of ${copied} copied elements: ${fmt(paste.ms)} ms (${paste.added} added, ${paste.selected} selected)`);
  console.log(`insertElement of the same records in one transaction: ${fmt(insert)} ms`);
  console.log(`ratio ${ratio.toFixed(2)} — goal within 3: ${ratio <= 3 ? 'holds' : 'NOT held'}`);
  if (ratio > 3 || paste.added !== copied || paste.selected !== copied) failed = true;
  console.log(
    `arrangement by colour of ${notes} notes: ${fmt(arrange.ms)} ms, against ${fmt(moves)} ms for writing every note's position in one transaction ` +
      `(ratio ${(arrange.ms / moves).toFixed(2)}); moved: ${arrange.moved}; one undo step: ${arrange.oneStep ? 'yes' : 'NO'}`
  );
  if (!arrange.oneStep || !arrange.moved) failed = true;
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
