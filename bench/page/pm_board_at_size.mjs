#!/usr/bin/env node
// pm_board_at_size: the project space's Overview board over 10,000 tasks in
// 20 workstreams (made through the commands, in batches), opened in Debian's
// Chromium (headless) through ombrel-loopback: the time from a click on the
// "Projet" tab until the cards are drawn, the longest task (Long Tasks API)
// and the cards drawn. Given a second program (--baseline, another build of
// ombrel-loopback), both open the same data folder in turn, in the same run,
// and the ratio is printed. Exits 1 when the Overview takes more than 1 s.
//
//   node bench/page/pm_board_at_size.mjs <ombrel-loopback> [--baseline <ombrel-loopback>] [--tasks 10000] [--workstreams 20] [--rounds 3]
//
// Needs app/e2e's npm dependencies and /usr/bin/chromium; OMBREL_SERVER_PORT
// chooses the embedded server's port (3001 by default).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg, median } from './common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { createTasks, killLiveHosts, launchChromium, pageCommands, startLoopbackHost, startNotesWorkspace } = await import(
  pathToFileURL(path.resolve(here, '../../app/e2e/loopback_page.mjs')).href
);

const program = process.argv[2];
const baselineAt = process.argv.indexOf('--baseline');
const baseline = baselineAt > 0 ? process.argv[baselineAt + 1] : null;
if (!program || program.startsWith('--') || (baselineAt > 0 && !baseline)) {
  console.error('usage : node bench/page/pm_board_at_size.mjs <ombrel-loopback> [--baseline <ombrel-loopback>] [--tasks 10000] [--workstreams 20] [--rounds 3]');
  process.exit(2);
}
const count = arg('--tasks', 10000);
const workstreamCount = arg('--workstreams', 20);
const rounds = arg('--rounds', 3);
const BATCH = 250;
const GOAL_MS = 1000;

const work = mkdtempSync(path.join(tmpdir(), 'ombrel-pm-board-bench-'));
const dataDir = path.join(work, 'data');
mkdirSync(dataDir);
const deadline = setTimeout(() => {
  console.error('pm_board_at_size : délai dépassé');
  killLiveHosts();
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}, 1_800_000);

// Starts `exe` on the data folder with a browser on its entry; `body(page)` runs, then both end.
async function withProgram(exe, body) {
  const host = await startLoopbackHost(exe, dataDir);
  const browser = await launchChromium(path.join(work, 'profile'));
  try {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(host.entry);
    return await body(page);
  } finally {
    await browser.close();
    await host.stop();
  }
}

// Opens the Overview from the notes: the ms until the first frame with cards, the longest task, the cards drawn.
async function openOverview(page) {
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 60_000 });
  await page.locator('aside.sidebar').getByRole('tab', { name: 'Contenu' }).click();
  await page.waitForTimeout(500);
  const [ms, longest] = await page.evaluate(async () => {
    const tasks = [];
    new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: false });
    const tab = [...document.querySelectorAll('aside.sidebar [role="tab"]')].find((t) => t.textContent?.trim() === 'Projet');
    const start = performance.now();
    tab.click();
    const ms = await new Promise((resolve, reject) => {
      const frame = () => {
        if (document.querySelector('.project-main .task-card')) resolve(performance.now() - start);
        else if (performance.now() - start > 120_000) reject(new Error('jamais dessiné'));
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    // The long tasks are told after they end.
    await new Promise((resolve) => setTimeout(resolve, 200));
    return [ms, Math.max(0, ...tasks)];
  });
  const cards = await page.locator('.project-main .task-card').count();
  return { ms, longest, cards };
}

try {
  // ---- The data, made once through the first program.
  const made = Date.now();
  await withProgram(program, async (page) => {
    await startNotesWorkspace(page, 'Camille');
    const { ok } = pageCommands(page);
    await ok('pm_enable_module');
    const streams = [];
    for (let i = 0; i < workstreamCount; i++) streams.push((await ok('pm_create_workstream', { name: `Chantier ${i}`, createdBy: 'camille' })).id);
    for (let from = 0; from < count; from += BATCH) {
      const batch = Array.from({ length: Math.min(BATCH, count - from) }, (_, k) => [`Tâche ${from + k}`, streams[(from + k) % streams.length]]);
      await createTasks(page, batch);
    }
  });
  const madeSeconds = (Date.now() - made) / 1000;

  // ---- Each program in turn, a round at a time, on the same data.
  const programs = baseline ? [['branche', program], ['référence', baseline]] : [['branche', program]];
  const results = Object.fromEntries(programs.map(([name]) => [name, []]));
  for (let round = 0; round < rounds; round++) {
    for (const [name, exe] of programs) results[name].push(await withProgram(exe, openOverview));
  }

  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  const summary = (runs) => ({ ms: median(runs.map((r) => r.ms)), longest: median(runs.map((r) => r.longest)), cards: runs[0].cards });
  console.log(`pm_board_at_size : ${count} tâches en ${workstreamCount} chantiers (faites en ${madeSeconds.toFixed(0)} s), ${rounds} tours (médianes)`);
  console.log(`  charge : ${load}`);
  const figures = Object.fromEntries(programs.map(([name]) => [name, summary(results[name])]));
  for (const [name, exe] of programs) {
    const f = figures[name];
    console.log(`  ${name} (${exe}) : ouverture de l'Overview ${f.ms.toFixed(0)} ms, plus longue tâche ${f.longest.toFixed(0)} ms, ${f.cards} cartes dessinées`);
  }
  if (baseline) console.log(`  rapport branche / référence : ${(figures['branche'].ms / figures['référence'].ms).toFixed(3)}`);
  if (figures['branche'].ms > GOAL_MS) {
    console.log(`  objectif manqué : ouverture au-delà de ${GOAL_MS} ms`);
    process.exitCode = 1;
  }
} finally {
  clearTimeout(deadline);
  rmSync(work, { recursive: true, force: true });
}
