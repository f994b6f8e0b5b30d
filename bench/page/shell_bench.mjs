#!/usr/bin/env node
// shell_bench: the page's shell in Debian's Chromium (headless), over a fake
// workspace whose rooms never answer. Two figures:
//  - switching: the whole page with 20 open tabs; each tab is clicked in
//    turn, then the home button, with Chromium's long tasks recorded (the
//    goal: none above 50 ms);
//  - strip: the title bar with 100 open tabs drawn and laid out, against the
//    same strip as static markup (the bar's own drawing, copied) in the same
//    page and run (the goal: within 2×).
// The two strip drawings alternate round after round; the medians are
// printed with their ratio. Exits 1 when a goal does not hold.
//
//   node bench/page/shell_bench.mjs [--tabs 20] [--strip 100] [--rounds 7] [--passes 3]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/shell.*) into a temporary folder it removes.
import { arg, median } from './common.mjs';
import { pagesInChromium, profiled, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const tabCount = arg('--tabs', 20);
const stripCount = arg('--strip', 100);
const rounds = arg('--rounds', 7);
const passes = arg('--passes', 3);
// --profile 1: an unminified build, and where the time of one more pass and of the strip goes.
const profile = arg('--profile', 0) === 1;

// A run that hangs stops by itself, its browser and temporary folder gone.
let closeAll = null;
const deadline = setTimeout(() => {
  console.error('shell_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 300000);
const { server, browser, close } = await pagesInChromium('shell', ['shell'], { minify: !profile });
closeAll = close;
let failed = false;
const fmt = (n, digits = 1) => n.toFixed(digits);

try {
  // Switching through the tabs and the home.
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/shell.html?mode=switch&tabs=${tabCount}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.waitForSelector('[role="tab"]');
  await page.waitForTimeout(500);
  await watchLongTasks(page);
  const ids = await page.evaluate(() => window.bench.tabIds());
  const perPass = [];
  const switchAll = async (times) => {
    for (const id of [...ids, 'home']) {
      const target = id === 'home' ? page.locator('.home-btn') : page.locator(`[role="tab"][data-tab-id="${id}"]`);
      await target.scrollIntoViewIfNeeded();
      const start = Date.now();
      await target.click();
      // Two frames after the click: the switched surface has been drawn.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      times.push(Date.now() - start);
    }
  };
  for (let pass = 0; pass < passes; pass++) {
    const times = [];
    await switchAll(times);
    const long = await takeLongTasks(page);
    perPass.push({ ...long, median: median(times) });
    console.log(
      `switching pass ${pass + 1}: ${ids.length} tabs and the home, click to second frame median ${times.length ? median(times) : 0} ms; ` +
        `long tasks ${long.count}, longest ${fmt(long.longest)} ms, above 50 ms ${long.over50}`
    );
  }
  if (profile) console.log(`profile of one more pass (self time):\n  ${(await profiled(page, () => switchAll([]), 30)).join('\n  ')}`);
  const shown = await page.evaluate(() => document.querySelectorAll('[role="tab"][aria-selected="true"]').length);
  const unknown = await page.evaluate(() => window.bench.unknown());
  if (unknown.length) console.log(`commands the fake does not answer: ${unknown.join(', ')}`);
  await page.close();
  const worst = Math.max(...perPass.map((p) => p.longest));
  const over = perPass.reduce((sum, p) => sum + p.over50, 0);
  console.log(`switching: longest long task ${fmt(worst)} ms over ${passes} passes, ${over} above 50 ms (home selected, tabs selected: ${shown}) — goal none above 50 ms: ${over === 0 ? 'holds' : 'NOT held'}`);
  if (over > 0) failed = true;

  // The strip of many tabs against static markup.
  const strip = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  strip.on('pageerror', (error) => console.error('page:', error.message));
  await strip.goto(`${server.origin}/shell.html?mode=strip&tabs=${stripCount}`);
  await strip.waitForFunction(() => document.body.dataset.ready === 'true');
  await strip.evaluate(() => window.bench.drawBar()); // warm-up, and the markup copied
  const drawn = await strip.evaluate(() => window.bench.tabCount());
  const times = { bar: [], markup: [] };
  for (let r = 0; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ['markup', 'bar'] : ['bar', 'markup']) {
      times[kind].push(await strip.evaluate((kind) => (kind === 'bar' ? window.bench.drawBar() : window.bench.drawStatic()), kind));
    }
  }
  if (profile) {
    const rows = await profiled(strip, () => strip.evaluate(() => { for (let i = 0; i < 5; i++) window.bench.drawBar(); }));
    console.log(`profile of 5 strip drawings (self time):\n  ${rows.join('\n  ')}`);
  }
  await strip.close();
  const bar = median(times.bar);
  const markup = median(times.markup);
  const ratio = bar / markup;
  console.log(
    `strip: ${drawn} tabs; title bar ${fmt(bar)} ms, same strip as static markup ${fmt(markup)} ms (medians of ${rounds}); ` +
      `ratio ${ratio.toFixed(2)} — goal within 2×: ${ratio <= 2 ? 'holds' : 'NOT held'}`
  );
  if (ratio > 2) failed = true;
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
