#!/usr/bin/env node
// task_list_bench: the Overview's task list over 10,000 tasks in Debian's
// Chromium (headless), with Chromium's long tasks recorded: its first
// render and one re-sort against the baseline of sorting the same tasks
// with the same collator and drawing the visible rows as static markup, in
// the same run; a scroll from end to end; and the Overview board over the
// same tasks.
//
//   node bench/page/task_list_bench.mjs [--tasks N] [--workstreams W] [--rounds R]
import { arg, harnessInChromium, median } from './common.mjs';

const count = arg('--tasks', 10000);
const workstreams = arg('--workstreams', 20);
const rounds = arg('--rounds', 9);

const { server, browser, close } = await harnessInChromium('task-list');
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
  await page.evaluate(([n, w]) => window.bench.prepare(n, w), [count, workstreams]);
  await longest();

  // The list and its baseline in turn, after two warm-up rounds.
  const times = { list: [], resort: [], baseline: [] };
  for (let round = -2; round < rounds; round++) {
    const list = await page.evaluate(() => window.bench.mountOverview('list'));
    const resort = await page.evaluate(() => window.bench.resort('Titre'));
    const rows = await page.evaluate(() => window.bench.drawnRows());
    const baseline = await page.evaluate((rows) => window.bench.baseline(rows), rows);
    if (round >= 0) {
      times.list.push(list);
      times.resort.push(resort);
      times.baseline.push(baseline);
    }
  }
  await longest();

  // A scroll from the top to the bottom of the list, by wheel steps.
  await page.evaluate(() => window.bench.mountOverview('list'));
  await longest();
  const drawn = await page.evaluate(() => window.bench.drawnRows());
  const scroller = page.locator('.pm-view');
  const box = await scroller.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  let steps = 0;
  // Three notches of a mouse wheel at a time: a quick flick, not a jump.
  for (;;) {
    await page.mouse.wheel(0, 360);
    steps += 1;
    const atEnd = await page.evaluate(() => {
      const view = document.querySelector('.pm-view');
      return view.scrollTop + view.clientHeight >= view.scrollHeight - 2;
    });
    if (atEnd || steps > 4000) break;
  }
  await page.waitForTimeout(200);
  const scrolling = await longest();
  const drawnAtEnd = await page.evaluate(() => window.bench.drawnRows());

  // The Overview board over the same tasks, drawn by the lanes and cards in view: one round.
  const board = [await page.evaluate(() => window.bench.mountOverview('board'))];
  const boardLong = await longest();
  const cards = await page.locator('.task-card').count();

  const list = median(times.list);
  const resort = median(times.resort);
  const baseline = median(times.baseline);
  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  console.log(`task_list_bench: ${count} tâches, ${workstreams} chantiers, ${rounds} tours (médianes)`);
  console.log(`  liste, premier rendu : ${fmt(list)} (${(list / baseline).toFixed(2)}× la référence), lignes dessinées : ${drawn}`);
  console.log(`  liste, un nouveau tri : ${fmt(resort)} (${(resort / baseline).toFixed(2)}× la référence)`);
  console.log(`  référence (tri au même collateur + ${drawn} lignes en balisage statique) : ${fmt(baseline)}`);
  console.log(`  défilement de bout en bout : ${steps} pas, tâche longue la plus longue ${scrolling.longest.toFixed(0)} ms (${scrolling.count} au-dessus de 50 ms), lignes dessinées à la fin : ${drawnAtEnd}`);
  console.log(`  board de l'Overview : ${fmt(median(board))}, ${cards} cartes, tâche longue la plus longue ${boardLong.longest.toFixed(0)} ms`);
  const failures = [];
  if (list > 3 * baseline) failures.push('premier rendu au-delà de 3× la référence');
  if (resort > 3 * baseline) failures.push('nouveau tri au-delà de 3× la référence');
  if (scrolling.longest > 50) failures.push('tâche longue de plus de 50 ms au défilement');
  if (failures.length) {
    console.log(`  objectifs manqués : ${failures.join(' ; ')}`);
    process.exitCode = 1;
  }
} finally {
  await close();
}
