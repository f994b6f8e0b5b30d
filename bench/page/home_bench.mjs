#!/usr/bin/env node
// home_bench: the home and a type's screen in Debian's Chromium (headless),
// with Chromium's long tasks recorded. The home holds four rows of four
// sections over 10,000 objects: its render and a section dragged by its grip
// across the rows, each held to no long task above 50 ms. The type screen of
// 5,000 objects and 10 properties renders against the baseline of the same
// grid as static spans (same sort, same collator), in the same run.
//
//   node bench/page/home_bench.mjs [--objects N] [--grid G] [--rounds R]
import { arg, harnessInChromium, median } from './common.mjs';

const count = arg('--objects', 10000);
const gridCount = arg('--grid', 5000);
const rounds = arg('--rounds', 5);

const { server, browser, close } = await harnessInChromium('home');
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(`${server.origin}/home-bench.html`);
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
  await page.evaluate(([n, g]) => window.bench.prepare(n, g), [count, gridCount]);
  await longest();

  // The home, rendered again each round; its long tasks over all rounds,
  // apart from those of taking the previous one down.
  const homeTimes = [];
  let homeLong = { longest: 0, count: 0 };
  let leaveLong = { longest: 0, count: 0 };
  const worst = (a, b) => ({ longest: Math.max(a.longest, b.longest), count: a.count + b.count });
  for (let round = -1; round < rounds; round++) {
    await page.evaluate(() => window.bench.clear());
    const left = await longest();
    const ms = await page.evaluate(() => window.bench.mountHome());
    const drawn = await longest();
    if (round < 0) continue;
    homeTimes.push(ms);
    homeLong = worst(homeLong, drawn);
    leaveLong = worst(leaveLong, left);
  }

  // A section dragged by its grip from the first row to below the last (a row of its own), in small steps.
  await page.getByRole('button', { name: 'Personnaliser l’accueil' }).click();
  await page.waitForTimeout(300);
  await longest();
  const grip = await page.locator('[data-section-id="s0-0"] .grip').boundingBox();
  const target = await page.locator('[data-section-id="s3-2"]').boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  const steps = 40;
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    await page.mouse.move(grip.x + (target.x + target.width - 20 - grip.x) * t, grip.y + (target.y + target.height / 2 - grip.y) * t);
  }
  await page.mouse.up();
  const dragLong = await longest();
  const moved = await page.evaluate(() => document.querySelector('[data-section-id="s0-0"]') !== null && document.querySelector('[data-row-id="r0"] [data-section-id="s0-0"]') === null);

  // The type screen and its static baseline in turn; the screen's long tasks apart from the baseline's.
  const times = { screen: [], baseline: [] };
  let typeLong = { longest: 0, count: 0 };
  for (let round = -1; round < rounds; round++) {
    await longest();
    const screen = await page.evaluate(() => window.bench.mountTypeScreen());
    const drawn = await longest();
    const baseline = await page.evaluate(() => window.bench.baseline());
    if (round >= 0) {
      times.screen.push(screen);
      times.baseline.push(baseline);
      typeLong = { longest: Math.max(typeLong.longest, drawn.longest), count: typeLong.count + drawn.count };
    }
  }

  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  const screen = median(times.screen);
  const baseline = median(times.baseline);
  console.log(`home_bench: ${count} objets à l'accueil, ${gridCount} dans la grille du Type, ${rounds} tours (médianes)`);
  console.log(`  accueil, 4 rangées de 4 sections : ${fmt(median(homeTimes))}, tâche longue la plus longue ${homeLong.longest.toFixed(0)} ms (${homeLong.count} au-dessus de 50 ms)`);
  console.log(`  quitter l'accueil : tâche longue la plus longue ${leaveLong.longest.toFixed(0)} ms (${leaveLong.count} au-dessus de 50 ms)`);
  console.log(`  glisser d'une section sur ${steps} pas : tâche longue la plus longue ${dragLong.longest.toFixed(0)} ms (${dragLong.count} au-dessus de 50 ms), posée : ${moved ? 'oui' : 'non'}`);
  console.log(`  écran du Type : ${fmt(screen)} (${(screen / baseline).toFixed(2)}× la référence), tâche longue la plus longue ${typeLong.longest.toFixed(0)} ms`);
  console.log(`  référence (tri au même collateur + ${gridCount} lignes en balises statiques) : ${fmt(baseline)}`);
  const failures = [];
  if (homeLong.longest > 50) failures.push("tâche longue de plus de 50 ms au rendu de l'accueil");
  if (dragLong.longest > 50) failures.push('tâche longue de plus de 50 ms pendant le glisser');
  if (!moved) failures.push("la section glissée n'est pas posée");
  if (screen > 2 * baseline) failures.push("écran du Type au-delà de 2× la référence");
  if (failures.length) {
    console.log(`  objectifs manqués : ${failures.join(' ; ')}`);
    process.exitCode = 1;
  }
} finally {
  await close();
}
