#!/usr/bin/env node
// stragglers_bench: "Ce qui traîne" over 2,000 late tasks in Debian's
// Chromium (headless), with Chromium's long tasks recorded: its first
// render, a sort by deadline, one task renamed (the table sorts again at
// every change), and a scroll from end to end. The baseline, in the same
// run, is sorting the same tasks with the same collator and drawing the
// visible rows as static markup.
//
//   node bench/page/stragglers_bench.mjs [--tasks N] [--workstreams W] [--rounds R]
import { arg, harnessInChromium, median } from './common.mjs';

const count = arg('--tasks', 2000);
const workstreams = arg('--workstreams', 20);
const rounds = arg('--rounds', 7);

const { server, browser, close } = await harnessInChromium('stragglers');
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${server.origin}/tasks-bench.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
  });
  const longest = async () => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const tasks = await page.evaluate(() => window.longTasks.splice(0));
    return { longest: tasks.length ? Math.max(...tasks) : 0, count: tasks.length };
  };
  await page.evaluate(([n, w]) => window.bench.prepare(n, w, true), [count, workstreams]);
  await longest();

  const times = { mount: [], sort: [], rename: [], baseline: [] };
  const long = { mount: 0, sort: 0, rename: 0 };
  for (let round = -2; round < rounds; round++) {
    const mount = await page.evaluate(() => window.bench.mountStragglers());
    const mountLong = await longest();
    const sort = await page.evaluate(() => window.bench.resort('Deadline'));
    const sortLong = await longest();
    const rename = await page.evaluate((r) => window.bench.rename('t7', `Renommée ${r}`), round);
    const renameLong = await longest();
    const rows = await page.evaluate(() => window.bench.drawnRows());
    const baseline = await page.evaluate((rows) => window.bench.baseline(rows), rows);
    if (round < 0) continue;
    times.mount.push(mount);
    times.sort.push(sort);
    times.rename.push(rename);
    times.baseline.push(baseline);
    long.mount = Math.max(long.mount, mountLong.longest);
    long.sort = Math.max(long.sort, sortLong.longest);
    long.rename = Math.max(long.rename, renameLong.longest);
  }
  await longest();

  // A scroll from the top to the bottom, by wheel steps of three notches.
  await page.evaluate(() => window.bench.mountStragglers());
  await longest();
  const drawn = await page.evaluate(() => window.bench.drawnRows());
  const box = await page.locator('.pm-view').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  let steps = 0;
  for (;;) {
    await page.mouse.wheel(0, 360);
    steps += 1;
    const atEnd = await page.evaluate(() => {
      const view = document.querySelector('.pm-view');
      return view.scrollTop + view.clientHeight >= view.scrollHeight - 2;
    });
    if (atEnd || steps > 2000) break;
  }
  await page.waitForTimeout(200);
  const scrolling = await longest();

  const baseline = median(times.baseline);
  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  const line = (label, key) =>
    `  ${label} : ${fmt(median(times[key]))} (${(median(times[key]) / baseline).toFixed(2)}× la référence), tâche longue la plus longue ${long[key].toFixed(0)} ms`;
  console.log(`stragglers_bench: ${count} tâches en retard, ${workstreams} chantiers, ${rounds} tours (médianes)`);
  console.log(line('premier rendu', 'mount') + `, lignes dessinées : ${drawn}`);
  console.log(line('tri par deadline', 'sort'));
  console.log(line('une tâche renommée', 'rename'));
  console.log(`  référence (tri au même collateur + ${drawn} lignes en balisage statique) : ${fmt(baseline)}`);
  console.log(`  défilement de bout en bout : ${steps} pas, tâche longue la plus longue ${scrolling.longest.toFixed(0)} ms (${scrolling.count} au-dessus de 50 ms)`);
} finally {
  await close();
}
