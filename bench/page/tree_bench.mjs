#!/usr/bin/env node
// tree_bench: the sidebar's tree in Debian's Chromium (headless): 10,000
// entries, 200 folders holding the others, every folder expanded. Two
// figures:
//  - drawing: the tree drawn and laid out (the rows in view of every shown
//    row), against a plain list of every shown row as static markup in the
//    same page and run; the two alternate round after round and the medians
//    are compared (the goal: within 2×), with the rows drawn;
//  - dragging: a pointer drag from a row down and up across the rows in
//    view, the wheel scrolling the tree on the way, released outside the
//    tree, with Chromium's long tasks recorded (the goal: none above 50 ms).
// Exits 1 when a goal does not hold.
//
//   node bench/page/tree_bench.mjs [--entries 10000] [--folders 200] [--rounds 3] [--steps 15] [--profile 1]
//
// Needs web/'s npm dependencies and /usr/bin/chromium; builds its own page
// (bench/page/pages/tree.*) into a temporary folder it removes.
import { arg, median } from './common.mjs';
import { pagesInChromium, profiled, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const entries = arg('--entries', 10000);
const folders = arg('--folders', 200);
const rounds = arg('--rounds', 3);
const steps = arg('--steps', 15);
// --profile 1: an unminified build, and where the time of one more drag goes.
const profile = arg('--profile', 0) === 1;

// A run that hangs stops by itself, its browser and temporary folder gone.
let closeAll = null;
const deadline = setTimeout(() => {
  console.error('tree_bench: délai dépassé');
  void Promise.resolve(closeAll?.()).finally(() => process.exit(2));
}, 900000);
const { server, browser, close } = await pagesInChromium('tree', ['tree'], { minify: !profile });
closeAll = close;
let failed = false;
const fmt = (n, digits = 1) => n.toFixed(digits);

try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/tree.html?entries=${entries}&folders=${folders}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate(() => window.bench.draw()); // warm-up, and the markup copied
  const rows = await page.evaluate(() => window.bench.rows());
  const shown = await page.evaluate(() => window.bench.shown());
  const times = { tree: [], markup: [] };
  for (let r = 0; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ['markup', 'tree'] : ['tree', 'markup']) {
      times[kind].push(await page.evaluate((kind) => (kind === 'tree' ? window.bench.draw() : window.bench.drawStatic()), kind));
    }
  }
  const tree = median(times.tree);
  const markup = median(times.markup);
  const ratio = tree / markup;
  console.log(
    `drawing: ${rows} of ${shown} shown rows drawn; tree ${fmt(tree)} ms, every shown row as a plain list ${fmt(markup)} ms (medians of ${rounds}); ` +
      `ratio ${ratio.toFixed(2)} — goal within 2×: ${ratio <= 2 ? 'holds' : 'NOT held'}`
  );
  if (ratio > 2) failed = true;

  // Dragging across the live tree.
  await page.evaluate(() => window.bench.draw());
  await page.waitForTimeout(300);
  const drag = async () => {
    const row = page.locator('[role="treeitem"]').nth(1);
    const box = await row.boundingBox();
    const x = box.x + 60;
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.down();
    const bottom = 880;
    const top = box.y + 4;
    for (let pass = 0; pass < 2; pass++) {
      for (let i = 1; i <= steps; i++) await page.mouse.move(x, top + ((bottom - top) * i) / steps);
      await page.mouse.wheel(0, 3000);
      for (let i = steps - 1; i >= 0; i--) await page.mouse.move(x, top + ((bottom - top) * i) / steps);
    }
    const dragging = await page.evaluate(() => window.bench.dragging());
    // Released outside the tree: nothing is moved.
    await page.mouse.move(700, 200, { steps: 4 });
    await page.mouse.up();
    return dragging;
  };
  await watchLongTasks(page);
  const dragging = await drag();
  const long = await takeLongTasks(page);
  console.log(
    `dragging: ${4 * steps} pointer moves across ${rows} rows (drag ${dragging ? 'under way' : 'NOT started'}); ` +
      `long tasks ${long.count}, longest ${fmt(long.longest)} ms, above 50 ms ${long.over50} — goal none above 50 ms: ${long.over50 === 0 && dragging ? 'holds' : 'NOT held'}`
  );
  if (long.over50 > 0 || !dragging) failed = true;
  if (profile) {
    await page.evaluate(() => window.bench.draw());
    console.log(`profile of one more drag (self time):\n  ${(await profiled(page, drag)).join('\n  ')}`);
  }
  await page.close();
} finally {
  await close();
  clearTimeout(deadline);
}
if (failed) process.exitCode = 1;
