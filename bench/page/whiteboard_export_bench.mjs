#!/usr/bin/env node
// whiteboard_export_bench: exporting a board of 5,000 notes and shapes as a
// PNG at scale 1 in Debian's Chromium (headless) through the controller's
// whole export (settling, target, visibilities, drawing, encoding), against
// the canvas library's own drawing of the same layer at the same size and
// the same PNG encoding; goal: within 1.5 times. Best of the rounds,
// alternated.
//
// Then a document holding ten frame nodes of one board of 610 elements (ten
// frames of 30 notes, shapes and texts, 300 elements outside them), opened
// from the content cache in the page's rich-text host, against the same text
// without its frames, rounds alternated: the long tasks of each opening
// (until its frames are drawn, and half a second more), the time until the
// ten frames are drawn; goal: no long task over 50 ms, best of the rounds.
// Exits 1 when a goal does not hold.
//
//   node bench/page/whiteboard_export_bench.mjs [--elements 5000] [--rounds 5] [--only export|frames]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own pages
// (bench/page/pages/board-export.*, frame-document.*) into a temporary
// folder it removes.
import { arg } from './common.mjs';
import { pagesInChromium, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const elements = arg('--elements', 5000);
const rounds = arg('--rounds', 5);
const onlyAt = process.argv.indexOf('--only');
const only = onlyAt > 0 ? process.argv[onlyAt + 1] : null;
const LONG_TASK_MS = 50;

let closeAll = null;
const deadline = setTimeout(() => {
  console.error('whiteboard_export_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 600000);
const { server, browser, close } = await pagesInChromium('board-export', ['board-export', 'frame-document'], { fonts: true });
closeAll = close;
let failed = false;

try {
  if (only !== 'frames') {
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
  }
  if (only !== 'export') {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (error) => console.error('page:', error.message));
    page.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warning') console.error('page console:', message.text());
    });
    await page.goto(`${server.origin}/frame-document.html`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 120000 });
    await watchLongTasks(page);
    const best = { frames: null, text: null };
    const better = (a, b) => !a || b.long.longest < a.long.longest || (b.long.longest === a.long.longest && b.drawnMs < a.drawnMs);
    for (let r = 0; r < rounds; r++) {
      for (const kind of ['text', 'frames']) {
        await takeLongTasks(page);
        const run = await page.evaluate((k) => window.frameBench.open(k), kind);
        const long = await takeLongTasks(page);
        const round = { ...run, long };
        const drawn = kind === 'frames' ? `, ${run.drawn} frames drawn in ${run.drawnMs.toFixed(0)} ms` : '';
        console.log(
          `frame document round ${r + 1} ${kind.padEnd(6)}: text shown in ${run.ms.toFixed(0)} ms${drawn}; ` +
            `long tasks ${long.count} (over ${LONG_TASK_MS} ms: ${long.over50}), longest ${long.longest.toFixed(0)} ms`
        );
        if (kind === 'frames' && run.drawn !== 10) failed = true;
        if (better(best[kind], round)) best[kind] = round;
      }
    }
    const boardSize = await page.evaluate(() => window.frameBench.elements);
    const { frames, text } = best;
    console.log(
      `document with ten frame nodes of a board of ${boardSize} elements (best of ${rounds}): frames drawn in ${frames.drawnMs.toFixed(0)} ms ` +
        `(text shown in ${frames.ms.toFixed(0)} ms); long tasks ${frames.long.count}, over ${LONG_TASK_MS} ms ${frames.long.over50}, longest ${frames.long.longest.toFixed(0)} ms`
    );
    console.log(
      `the same text without its frames: shown in ${text.ms.toFixed(0)} ms; long tasks ${text.long.count}, over ${LONG_TASK_MS} ms ${text.long.over50}, ` +
        `longest ${text.long.longest.toFixed(0)} ms; drawn-in time ${(frames.drawnMs / text.ms).toFixed(2)} × the text's`
    );
    const holds = frames.long.over50 === 0 && frames.drawn === 10;
    console.log(`goal no long task over ${LONG_TASK_MS} ms: ${holds ? 'holds' : 'NOT held'}`);
    if (!holds) failed = true;
    await page.close();
  }
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
