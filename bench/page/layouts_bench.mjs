#!/usr/bin/env node
// layouts_bench: a list, board, table and gallery of 10,000 objects drawn
// against static markup of the same rows, then scrolled end to end, in
// Debian's Chromium (headless), with Chromium's long tasks recorded.
//
//   node bench/page/layouts_bench.mjs [--objects N] [--rounds R] [--only list,board,table,gallery]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, '../../web');
const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const count = arg('--objects', 10000);
const rounds = arg('--rounds', 3);
const onlyAt = process.argv.indexOf('--only');
const chosen = onlyAt > 0 ? process.argv[onlyAt + 1].split(',') : ['list', 'board', 'table', 'gallery'];

const { chromium } = await import(pathToFileURL(path.join(web, 'node_modules/playwright-core/index.mjs')).href);
const { build } = await import(pathToFileURL(path.join(web, 'node_modules/vite/dist/node/index.js')).href);
const { serveFolder } = await import(pathToFileURL(path.join(web, 'harness/serve.mjs')).href);

const work = mkdtempSync(path.join(tmpdir(), 'ombrel-layouts-bench-'));
const dist = path.join(work, 'dist');
await build({ configFile: path.join(web, 'harness/vite.config.ts'), logLevel: 'error', build: { outDir: dist } });
const server = await serveFolder(dist);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${server.origin}/layouts-bench.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate((n) => window.bench.prepare(n), count);
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
  });
  const longest = async () => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const tasks = await page.evaluate(() => window.longTasks.splice(0));
    return { longest: tasks.length ? Math.max(...tasks) : 0, over: tasks.filter((t) => t > 50).length };
  };
  console.log(`objets : ${count}`);
  for (const layout of chosen) {
    const times = { view: [], plain: [] };
    for (let round = -1; round < rounds; round++) {
      for (const kind of round % 2 === 0 ? ['plain', 'view'] : ['view', 'plain']) {
        const ms = await page.evaluate(([layout, kind]) => (kind === 'view' ? window.bench.draw(layout) : window.bench.drawStatic(layout)), [layout, kind]);
        if (round >= 0) times[kind].push(ms);
      }
    }
    await page.evaluate((layout) => window.bench.draw(layout), layout);
    const items = await page.evaluate(() => window.bench.items());
    await longest();
    // End to end: every scrolling element of the layout, by wheel steps.
    const scrollers = await page.locator('#bench [data-view-scroll]').count();
    for (let s = 0; s < scrollers; s++) {
      await page.locator('#bench [data-view-scroll]').nth(s).scrollIntoViewIfNeeded();
      const box = await page.locator('#bench [data-view-scroll]').nth(s).boundingBox();
      if (!box) continue;
      await page.mouse.move(box.x + Math.min(box.width / 2, 100), box.y + Math.min(box.height / 2, 300));
      const steps = layout === 'board' ? 60 : 150;
      for (let i = 0; i < steps; i++) await page.mouse.wheel(0, 4000);
    }
    const atEnd = await page.evaluate(() =>
      [...document.querySelectorAll('#bench [data-view-scroll]')].every((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 2)
    );
    const scrolling = await longest();
    const view = median(times.view);
    const plain = median(times.plain);
    console.log(
      `${layout} : ${items} éléments ; premier rendu ${view.toFixed(0)} ms, balisage statique ${plain.toFixed(0)} ms, rapport ${(view / plain).toFixed(2)} ; ` +
        `défilement jusqu'au bout ${atEnd ? 'atteint' : 'NON atteint'}, tâche la plus longue ${scrolling.longest.toFixed(0)} ms (${scrolling.over} au-dessus de 50 ms)`
    );
    await page.evaluate(() => window.bench.clear());
  }
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
