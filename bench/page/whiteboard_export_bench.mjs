#!/usr/bin/env node
// whiteboard_export_bench: exporting a board of 5,000 notes and shapes as a
// PNG at scale 1 in Debian's Chromium (headless) through the controller's
// whole export (settling, target, visibilities, drawing, encoding), against
// the canvas library's own drawing of the same layer at the same size and
// the same PNG encoding; goal: within 1.5 times. Best of the rounds,
// alternated; exits 1 when the goal does not hold.
//
//   node bench/page/whiteboard_export_bench.mjs [--elements 5000] [--rounds 5]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/board-export.*) into a temporary folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const rounds = arg('--rounds', 5);

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_export_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 600000);
const { server, browser, close } = await pagesInChromium('board-export', ['board-export']);
closeAll = close;
let failed = false;

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/board-export.html?elements=${elements}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 120000 });
  let exported = Infinity;
  let baseline = Infinity;
  let bytes = 0;
  for (let r = 0; r < rounds; r++) {
    const own = await page.evaluate(() => window.bench.baselineOnce());
    baseline = Math.min(baseline, own.ms);
    const run = await page.evaluate(() => window.bench.exportOnce());
    exported = Math.min(exported, run.ms);
    bytes = run.bytes;
  }
  const ratio = exported / baseline;
  console.log(`export of ${await page.evaluate(() => window.bench.count())} elements at scale 1: ${exported.toFixed(1)} ms (${bytes} bytes)`);
  console.log(`the library's drawing of the same layer and the same encoding: ${baseline.toFixed(1)} ms`);
  console.log(`ratio ${ratio.toFixed(2)} — goal within 1.5: ${ratio <= 1.5 ? 'holds' : 'NOT held'}`);
  if (ratio > 1.5 || bytes === 0) failed = true;
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
