#!/usr/bin/env node
// addons_bench: the editor add-ons in Debian's Chromium (headless), on a
// document of about 50 pages (bench/page/pages/addons.*):
//  - typing with the add-ons (numbered headings, ten folds, a 500-word
//    dictionary, autocomplete over 10,000 names, a table of contents) against
//    the same editor without them, in the same run, the two alternating
//    round after round: Chromium's Event Timing of each key, from the event
//    to the next frame; goals: 95 % of keys under 16 ms, and the share of
//    keys at 16 ms or more within 1.5× of the editor without the add-ons;
//  - one ranking of the 10,000 names (the autocomplete's lookup); goal:
//    within the 200 ms the autocomplete waits before it looks.
// The typed text pauses 250 ms after every third word, so that lookups run
// and their menu follows the next keys.
//
//   node bench/page/addons_bench.mjs [--pages 50] [--rounds 3] [--words 45]
import { arg, keyQuantile, median } from './common.mjs';
import { pagesInChromium } from './pages/build.mjs';

const pages = arg('--pages', 50);
const rounds = arg('--rounds', 3);
const wordCount = arg('--words', 45);
const words = 'projet plan avance technique retards partie échanges réguliers selon prévu'.split(' ');
const typedWords = Array.from({ length: wordCount }, (_, i) => words[(i * 7) % words.length]);
const keys = typedWords.join(' ').length + 1;


let failed = false;
const { server, browser, close } = await pagesInChromium('addons', ['addons']);
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/addons.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  const typing = { ours: [], plain: [] };
  for (let r = 0; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ['plain', 'ours'] : ['ours', 'plain']) {
      const loadMs = await page.evaluate(({ kind, pages }) => window.bench.typingEditor(kind, pages), { kind, pages });
      await page.waitForTimeout(300);
      await page.evaluate(() => window.bench.startKeys());
      for (let i = 0; i < typedWords.length; i++) {
        await page.keyboard.type(typedWords[i] + ' ');
        if (i % 3 === 2) await page.waitForTimeout(250);
      }
      await page.waitForTimeout(300);
      const { slow, blocks } = await page.evaluate(() => window.bench.keyFigures());
      const res = { share16: slow.length / keys, p95: keyQuantile(slow, keys, 0.95), worst: Math.max(0, ...slow) };
      typing[kind].push(res);
      console.log(
        `typing round ${r + 1} ${kind.padEnd(5)}: ${blocks} blocks, ${keys} keys; keys at 16 ms or more ${(100 * res.share16).toFixed(1)} %, ` +
          `p95 ${res.p95} ms, longest ${res.worst} ms; loading ${loadMs.toFixed(0)} ms`
      );
    }
  }
  const m = (kind, pick) => median(typing[kind].map(pick));
  const share = { ours: m('ours', (x) => x.share16), plain: m('plain', (x) => x.share16) };
  const p95 = { ours: m('ours', (x) => x.p95), plain: m('plain', (x) => x.p95) };
  const ratio = share.plain > 0 ? share.ours / share.plain : share.ours > 0 ? Infinity : 1;
  const holds = share.ours <= 0.05 && ratio <= 1.5;
  console.log(
    `typing (medians of ${rounds}): keys at 16 ms or more: with the add-ons ${(100 * share.ours).toFixed(1)} %, without ${(100 * share.plain).toFixed(1)} % ` +
      `(ratio ${Number.isFinite(ratio) ? ratio.toFixed(2) : '∞'}); p95 ${p95.ours} ms against ${p95.plain} ms — ` +
      `goal 95 % under 16 ms and within 1.5× of the editor without them: ${holds ? 'holds' : 'NOT held'}`
  );
  if (!holds) failed = true;

  for (const typed of ['projet', 'reunion equipe', 'te']) {
    const { ms, found } = await page.evaluate((typed) => window.bench.ranking(typed, 5), typed);
    const within = ms <= 200;
    console.log(`ranking of 10,000 names for "${typed}": ${ms.toFixed(1)} ms (best of 5), ${found} offered — goal within 200 ms: ${within ? 'holds' : 'NOT held'}`);
    if (!within) failed = true;
  }
} finally {
  await close();
}
if (failed) process.exitCode = 1;
