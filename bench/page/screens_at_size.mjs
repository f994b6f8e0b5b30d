#!/usr/bin/env node
// screens_at_size: the screens where a user waited at size, on the data of
// the benches at size (bench/page/at_size.mjs: 100,000 objects, a Type of
// 10,000, 5,000 history events on one object, 14,000 tasks in one
// workstream with 2,000 in a milestone and 2,000 to triage), in Debian's
// Chromium (headless) through ombrel-loopback. Each figure beside a plain
// page of the same cells (static HTML drawn by the browser alone) in the same
// run, with the longest task (Long Tasks API) and the elements drawn:
//
//   - the first view: the workspace opened fresh (the program started on a
//     copy of the data, the browser on a copy of its profile) and the Type
//     "Livre" of 10,000 objects opened from the sidebar at once (as soon as
//     it shows, and on another fresh opening as soon as the index rebuilds
//     are sent, which is after the workspace's first full read), until its
//     rows are drawn with their values, beside
//     a plain table of the same names and values opened in the same run
//     (from the click, and from the navigation with the program's start); the
//     commands sent meanwhile, each with its time from request to answer
//     (the time it waited behind the rebuilds included), and the longest
//     answer beside the rebuilds since the navigation, once per round;
//   - the first seconds after opening: the longest command answer other
//     than the index rebuilds (the rebuilds run at every opening of a
//     workspace whose index is not built yet, as here);
//   - the sidebar's tree of 1,000 roots: the rows it draws, and its box
//     scrolled to the end until rows show in it, beside a plain list of
//     1,000 rows shown;
//   - expanding the milestone of 2,000 tasks, until its cards are drawn;
//   - the triage queue of 2,000 tasks, until its rows are drawn;
//   - the history panel of the object of 5,000 events, until its entries are
//     drawn (once the index rebuilds of the reopened workspace answered),
//     then the longest task over 12 s left open (a silent reload runs every
//     10 s);
//   - typing "note 123" in quick access over 100,000 objects: each key from
//     its input to the painted list, against a plain input filtering the
//     same 100,000 names.
//
// Exits 1 when a goal does not hold: the first view within 1.5× its plain
// table (medians of the rounds); no command answer over 1 s after the
// opening beside the rebuilds; the tree drawing at most 100 rows; each list drawn within 2× its plain page with
// no task over 200 ms; no task over 100 ms at the history's reload; every key
// painted within 50 ms.
//
//   node bench/page/screens_at_size.mjs <ombrel-loopback> [--pages 90000] [--data <folder>] [--profile 1] [--rounds 1] [--only first-view]
//
// --only first-view measures the first view alone. --rounds R makes R fresh
// openings for the first view, and opens the milestone and the history R times each, folded or
// put away in between, each time beside its plain page: the figures are the
// medians (a busy machine makes one opening say little).
//
// --profile 1 adds, for the milestone, the queue, the history and the keys, the functions
// of most self time under Chromium's profiler (which makes them slower).
// With --data the data folder is kept there and taken from there next time.
// Needs app/e2e's npm dependencies and /usr/bin/chromium; OMBREL_SERVER_PORT
// chooses the embedded server's port (3001 by default).
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg, median } from './common.mjs';
import { atSizeData } from './at_size.mjs';
import { plainLivreTableOpening } from './livres.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { killLiveHosts, launchChromium, startLoopbackHost, tabsForNextLoad } = await import(pathToFileURL(path.resolve(here, '../../app/e2e/loopback_page.mjs')).href);
const { profiled } = await import('./pages/build.mjs');

const program = process.argv[2];
if (!program || program.startsWith('--')) {
  console.error('usage : node bench/page/screens_at_size.mjs <ombrel-loopback> [--pages 90000] [--data <dossier>]');
  process.exit(2);
}
const pages = arg('--pages', 90000);
const profile = arg('--profile', 0) === 1;
const rounds = Math.max(1, arg('--rounds', 1));
const profiles = [];
// `run` as it is, or under the profiler with its functions of most self time kept for the figures.
const measured = async (page, label, run) => {
  if (!profile) return run();
  let answer;
  profiles.push([label, await profiled(page, async () => (answer = await run()), 12)]);
  return answer;
};
const kept = process.argv.includes('--data') ? process.argv[process.argv.indexOf('--data') + 1] : null;
const onlyFirstView = process.argv.includes('--only') && process.argv[process.argv.indexOf('--only') + 1] === 'first-view';
const QUERY = 'note 123';
const LIVRES = 10000;
const GOALS = { firstView: 1.5, answer: 1000, ratio: 2, task: 200, reloadTask: 100, key: 50, treeRows: 100 };

const work = mkdtempSync(path.join(tmpdir(), 'ombrel-screens-bench-'));
let host;
let browser;
const deadline = setTimeout(() => {
  console.error('screens_at_size : délai dépassé');
  killLiveHosts();
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}, 3_600_000);

// In the page: every long task from now on, read and emptied by `longest()`.
const recordLongTasks = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: false });
};
const longestTask = (page) =>
  page.evaluate(async () => {
    await new Promise((resolve) => setTimeout(resolve, 200)); // the long tasks are told after they end
    return Math.max(0, ...(window.__longTasks ?? []).splice(0));
  });

// In the page: runs `act` then resolves with the ms until the first frame where `drawn` holds.
const timeUntil = (page, act, drawn) =>
  page.evaluate(
    async ([act, drawn]) => {
      const start = performance.now();
      (0, eval)(act)();
      const isDrawn = (0, eval)(drawn);
      return await new Promise((resolve, reject) => {
        const frame = () => {
          if (isDrawn()) resolve(performance.now() - start);
          else if (performance.now() - start > 60_000) reject(new Error('jamais dessiné'));
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    },
    [act.toString(), drawn.toString()]
  );

// The medians of `rounds` runs of `run` (each answering {ms, task[, drawn]}), one figure at a time; `tasks` holds each run's longest task.
async function medianOf(run) {
  const runs = [];
  for (let r = 0; r < rounds; r++) runs.push(await run(r));
  return { ...Object.fromEntries(Object.keys(runs[0]).map((name) => [name, median(runs.map((one) => one[name]))])), tasks: runs.map((one) => one.task) };
}
const eachTask = (figures) => figures.tasks.map((task) => task.toFixed(0)).join(', ');

const elements = (page, selector) => page.evaluate((selector) => document.querySelectorAll(selector).length, selector);

// A plain page holding `html` hidden; showing it is timed until `selector` is drawn.
async function plainOpening(html, selector) {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.setContent(`<!doctype html><html lang="fr"><head><meta charset="utf-8"><style>
body { margin: 0; font: 13px sans-serif; } .box { height: 100vh; overflow: auto; } .hidden { display: none; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(230px, 1fr)); gap: 6px; }
.card { border: 1px solid #ddd; border-radius: 6px; padding: 8px; height: 72px; }
table { border-collapse: collapse; width: 100%; } td { border-bottom: 1px solid #ddd; padding: 6px 8px; }
li { padding: 8px; list-style: none; border-bottom: 1px solid #eee; }
</style></head><body><div class="box"><div id="shown" class="hidden">${html}</div></div></body></html>`);
  await page.evaluate(recordLongTasks);
  const ms = await timeUntil(
    page,
    () => document.getElementById('shown').classList.remove('hidden'),
    `() => document.querySelector('#shown ${selector}')?.getBoundingClientRect().height > 0`
  );
  const task = await longestTask(page);
  const drawn = await elements(page, selector);
  await page.close();
  return { ms, task, drawn };
}

// Each key of `query` typed into `selector`: the ms from its input to the next painted frame.
const keystrokes = (page, selector, query) =>
  page.evaluate(
    async ([selector, query]) => {
      const input = document.querySelector(selector);
      const times = [];
      for (let i = 1; i <= query.length; i++) {
        const start = performance.now();
        input.value = query.slice(0, i);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        times.push(performance.now() - start);
        await new Promise((resolve) => setTimeout(resolve, 120)); // a typist's pace
      }
      return times;
    },
    [selector, query]
  );

const plainNames = (count) => `<!doctype html><html lang="fr"><head><meta charset="utf-8"></head><body>
<input id="q"><ul id="out"></ul><script>
const names = Array.from({ length: ${count} }, (_, i) => 'Note ' + i);
const words = names.map((n) => n.toLowerCase().split(/[^\\p{L}\\p{N}]+/u));
document.getElementById('q').addEventListener('input', (e) => {
  const typed = e.target.value.toLowerCase().split(/[^\\p{L}\\p{N}]+/u).filter(Boolean);
  const found = [];
  for (let i = 0; i < names.length && found.length < 30; i++) {
    let j = 0;
    for (const w of words[i]) if (j < typed.length && w.startsWith(typed[j])) j++;
    if (j === typed.length) found.push(names[i]);
  }
  document.getElementById('out').innerHTML = found.map((n) => '<li>' + n + '</li>').join('');
});
</script></body></html>`;

// Every command `page` gets answered, with the ms from its request to its
// answer (the page's own timing buffer fills up within the first seconds).
const answersOf = (page) => {
  const answered = [];
  page.on('requestfinished', (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/ipc/')) return;
    const timing = request.timing();
    answered.push({ name: decodeURIComponent(url.pathname.slice(5)), ms: timing.responseEnd, at: timing.startTime });
  });
  return answered;
};
const rebuilding = (a) => a.name === 'build_search_index' || a.name === 'rebuild_reference_index';

// One fresh opening: the program started on a copy of the data, the browser
// on a copy of its profile, the Type "Livre" opened from the sidebar as soon
// as it shows, until its rows are drawn with their values (the heading
// counting them all); then, in the same browser, the plain table of the same
// cells, from its navigation until its rows are drawn. Answers {ms, plain,
// clicked, sinceLoad, task, drawn, commands, rebuilds, slowest}.
async function firstViewRound(dataDir, profileDir, round, behindRebuilds) {
  const roundDir = path.join(work, `first-view-${round}-${behindRebuilds}`);
  cpSync(dataDir, path.join(roundDir, 'data'), { recursive: true });
  cpSync(profileDir, path.join(roundDir, 'profile'), { recursive: true });
  host = await startLoopbackHost(program, path.join(roundDir, 'data'));
  browser = await launchChromium(path.join(roundDir, 'profile'));
  try {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    const answered = answersOf(page);
    // The rebuilds are sent once the workspace's first full read is done.
    const rebuildsSent = page.waitForRequest((request) => request.url().endsWith('/ipc/build_search_index'), { timeout: 120_000 });
    await page.goto(host.entry);
    await page.locator('aside.sidebar .type-item-btn', { hasText: 'Livre' }).waitFor({ timeout: 120_000 });
    if (behindRebuilds) await rebuildsSent;
    await page.evaluate(recordLongTasks);
    const opened = await page.evaluate(
      (count) =>
        new Promise((resolve, reject) => {
          const start = performance.now();
          [...document.querySelectorAll('aside.sidebar .type-item-btn')].find((button) => button.textContent.trim() === 'Livre').click();
          const drawn = () =>
            document.querySelector('.object-grid .list-row .object-value')?.textContent.trim() &&
            document.querySelector('.objects-head .section-title')?.textContent.includes(`(${count})`);
          const frame = () => {
            const now = performance.now();
            if (drawn()) resolve({ ms: now - start, sinceLoad: now, at: performance.timeOrigin + start });
            else if (now - start > 120_000) reject(new Error('jamais dessiné'));
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        }),
      LIVRES
    );
    const task = await longestTask(page);
    const drawn = await elements(page, '.object-grid .list-row');
    // The commands sent from the click until the rows showed.
    const end = opened.at + opened.ms;
    const commands = answered.filter((a) => a.at >= opened.at - 1 && a.at <= end).map((a) => `${a.name} ${a.ms.toFixed(0)} ms`);
    // The rebuilds answer once done (or not within the round); then the
    // longest answer from the navigation on beside them, and when it was
    // asked (ms after the first command).
    const rebuildsDone = Date.now() + 20_000;
    while (answered.filter(rebuilding).length < 2 && Date.now() < rebuildsDone) await page.waitForTimeout(200);
    const first = Math.min(...answered.map((a) => a.at));
    const slowest = answered.filter((a) => !rebuilding(a)).reduce((a, b) => (b.ms > a.ms ? b : a), { name: '-', ms: 0, at: first });
    const rebuilds = answered.filter(rebuilding).map((a) => `${a.name} ${(a.ms / 1000).toFixed(1)} s, demandée à ${(a.at - first).toFixed(0)} ms`);

    const plain = await plainLivreTableOpening(browser, page, new URL(host.entry).origin, LIVRES);
    return { ms: opened.ms, clicked: opened.at - first, plain, sinceLoad: opened.sinceLoad, task, drawn, commands, rebuilds, slowest: `${slowest.name} ${slowest.ms.toFixed(0)} ms, demandée à ${(slowest.at - first).toFixed(0)} ms` };
  } finally {
    await browser.close();
    await host.stop();
    browser = host = undefined;
    rmSync(roundDir, { recursive: true, force: true });
  }
}

try {
  // ---- The data, made once (or taken from --data).
  const dataDir = path.join(work, 'data');
  const profileDir = path.join(work, 'profile');
  let data;
  if (kept && existsSync(path.join(kept, 'made.json'))) {
    cpSync(path.join(kept, 'data'), dataDir, { recursive: true });
    cpSync(path.join(kept, 'profile'), profileDir, { recursive: true });
    data = JSON.parse(readFileSync(path.join(kept, 'made.json'), 'utf8'));
  } else {
    mkdirSync(dataDir);
    data = await atSizeData(program, dataDir, profileDir, { pages });
    if (kept) {
      mkdirSync(kept, { recursive: true });
      cpSync(dataDir, path.join(kept, 'data'), { recursive: true });
      cpSync(profileDir, path.join(kept, 'profile'), { recursive: true });
      writeFileSync(path.join(kept, 'made.json'), JSON.stringify(data));
    }
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();

  // ---- The first view, each round on a fresh opening.
  const firstViews = [];
  const behindViews = [];
  for (let r = 0; r < rounds; r++) {
    firstViews.push(await firstViewRound(dataDir, profileDir, r, false));
    behindViews.push(await firstViewRound(dataDir, profileDir, r, true));
  }
  console.log(`screens_at_size : première vue, le Type « Livre » de ${LIVRES} objets ouvert dès l'ouverture d'un espace de ${pages + 10000 + 16000} objets`);
  console.log(`  charge : ${load}`);
  const missed = [];
  // Clicked as the rebuilds start, the time before the click is the bench's own wait: only the time from the click counts.
  for (const [label, views, fromClickOnly] of [['cliqué dès que la barre latérale le montre', firstViews, false], ['cliqué au départ des reconstructions', behindViews, true]]) {
    console.log(`  ${label} :`);
    views.forEach((one, r) => {
      console.log(
        `    tour ${r + 1} : ${one.ms.toFixed(0)} ms depuis le clic (${one.sinceLoad.toFixed(0)} ms depuis le chargement, plus longue tâche ${one.task.toFixed(0)} ms, ${one.drawn} lignes dessinées) ; table simple ${one.plain.toFixed(0)} ms ; rapport ${(one.ms / one.plain).toFixed(2)}×`
      );
      console.log(`      clic à ${one.clicked.toFixed(0)} ms après la première commande ; commandes envoyées jusqu'au dessin : ${one.commands.join(', ') || 'aucune'}`);
      console.log(`      reconstructions : ${one.rebuilds.join(', ') || 'encore en cours'} ; réponse la plus longue hors reconstructions : ${one.slowest}`);
    });
    const ms = median(views.map((one) => one.ms));
    const plain = median(views.map((one) => one.plain));
    // From the navigation on, the program's own start counts too.
    const sinceLoad = median(views.map((one) => one.sinceLoad));
    const ratio = (fromClickOnly ? ms : Math.max(ms, sinceLoad)) / plain;
    console.log(
      `    médianes : ${ms.toFixed(0)} ms depuis le clic, ${sinceLoad.toFixed(0)} ms depuis le chargement ; table simple ${plain.toFixed(0)} ms ; ` +
        `rapports ${(ms / plain).toFixed(2)}× et ${(sinceLoad / plain).toFixed(2)}× (objectif ≤ ${GOALS.firstView}×)`
    );
    if (!(ratio <= GOALS.firstView)) missed.push(`première vue (${label}) à ${ratio.toFixed(2)}× la table simple`);
  }
  console.log(`  charge à la fin : ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
  if (!onlyFirstView) await otherScreens(data, dataDir, profileDir, load, missed);
  if (missed.length > 0) {
    console.log(`  objectifs manqués : ${missed.join(' ; ')}`);
    process.exitCode = 1;
  }
} finally {
  clearTimeout(deadline);
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
}

// The other screens, on one opening of the data.
async function otherScreens(data, dataDir, profileDir, load, missed) {
  host = await startLoopbackHost(program, dataDir);
  browser = await launchChromium(profileDir);
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });

  const answered = answersOf(page);

  // ---- Opening: the commands answered while the index rebuilds run.
  const opened = Date.now();
  await page.goto(host.entry);
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 120_000 });
  await page.waitForTimeout(8000);
  const others = answered.filter((a) => !rebuilding(a) && a.at >= opened).sort((a, b) => b.ms - a.ms);
  const slowest = others[0] ?? { name: '-', ms: 0 };

  // ---- The sidebar's tree of 1,000 roots: the rows drawn, and scrolled to its end.
  const treeRows = await elements(page, 'aside.sidebar [role="treeitem"]');
  await page.evaluate(recordLongTasks);
  const treeEndMs = await timeUntil(
    page,
    () => {
      const box = document.querySelector('aside.sidebar .scroll');
      box.scrollTop = box.scrollHeight;
    },
    () => {
      const box = document.querySelector('aside.sidebar .scroll').getBoundingClientRect();
      return [...document.querySelectorAll('aside.sidebar [role="treeitem"]')].some((row) => {
        const rect = row.getBoundingClientRect();
        return rect.height > 0 && rect.top >= box.top && rect.bottom <= box.bottom;
      });
    }
  );
  const treeTask = await longestTask(page);
  const treePlain = await plainOpening(`<ul>${Array.from({ length: 1000 }, (_, i) => `<li>Page ${i}</li>`).join('')}</ul>`, 'li');
  await page.evaluate(() => (document.querySelector('aside.sidebar .scroll').scrollTop = 0));

  // ---- The milestone of 2,000 tasks, expanded.
  await page.locator('aside.sidebar').getByRole('tab', { name: 'Projet' }).click();
  await page.locator('.pm-nav-btn', { hasText: 'Milestones' }).click();
  await page.locator('[data-milestone-id] .caret').first().waitFor({ timeout: 60_000 });
  const caret = '[data-milestone-id] .caret';
  const milestoneRun = await medianOf(async (round) => {
    if (round > 0) {
      await page.locator(caret).first().click();
      await page.locator('[data-milestone-id] .task-card').first().waitFor({ state: 'detached', timeout: 30_000 });
      await page.waitForTimeout(500);
    }
    await page.evaluate(recordLongTasks);
    const open = () => timeUntil(page, () => document.querySelector('[data-milestone-id] .caret').click(), () => !!document.querySelector('[data-milestone-id] .task-card'));
    const ms = round === 0 ? await measured(page, 'milestone', open) : await open();
    return { ms, task: await longestTask(page), drawn: await elements(page, '[data-milestone-id] .task-card') };
  });
  const { ms: milestoneMs, task: milestoneTask, drawn: milestoneCards } = milestoneRun;
  const milestonePlain = await medianOf(() =>
    plainOpening(`<div class="grid">${Array.from({ length: 2000 }, (_, i) => `<div class="card"><div>Tâche ${i}</div><div>Chantier</div></div>`).join('')}</div>`, '.card')
  );

  // ---- The triage queue of 2,000 tasks.
  await page.evaluate(recordLongTasks);
  const triageMs = await measured(page, 'À trier', () =>
    timeUntil(
      page,
      () => [...document.querySelectorAll('.pm-nav-btn')].find((b) => b.textContent.includes('À trier')).click(),
      () => !!document.querySelector('.triage-view tbody tr[data-task-id]')
    )
  );
  const triageTask = await longestTask(page);
  const triageRows = await elements(page, '.triage-view tbody tr[data-task-id]');
  const triagePlain = await plainOpening(
    `<table><tbody>${Array.from({ length: 2000 }, (_, i) => `<tr><td>Bug</td><td>Idée ${i}</td><td>aujourd'hui</td><td><button>Trier</button><button>Rejeter</button></td></tr>`).join('')}</tbody></table>`,
    'tr'
  );

  // ---- The history panel of the object of 5,000 events.
  await tabsForNextLoad(page, data.workspaceId, { tabs: [{ id: data.historyObject, kind: 'object' }], activeId: data.historyObject });
  const rebuildsBefore = answered.filter(rebuilding).length;
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 120_000 });
  // The reopened workspace rebuilds its indexes again: the panel is timed
  // once both answered, lest its reads wait behind them (that wait is the
  // first seconds' figure above, not the panel's).
  const rebuildsDone = Date.now() + 30_000;
  while (answered.filter(rebuilding).length < rebuildsBefore + 2 && Date.now() < rebuildsDone) await page.waitForTimeout(200);
  await page.locator('aside.sidebar').getByRole('tab', { name: 'Contenu' }).click();
  const panelButton = page.getByRole('button', { name: 'Afficher le panneau latéral' });
  if (await panelButton.count()) await panelButton.first().click();
  const historyTab = page.getByRole('tab', { name: 'Historique des versions' });
  await historyTab.waitFor({ timeout: 60_000 });
  let historyAsked = 0;
  const historyRun = await medianOf(async (round) => {
    // The panel may open on the history (the tab chosen last time): another tab first.
    await page.getByRole('tab', { name: 'Objets cités' }).click();
    await page.locator('ul.timeline').waitFor({ state: 'detached', timeout: 30_000 });
    if (round > 0) await page.waitForTimeout(500);
    await page.evaluate(recordLongTasks);
    historyAsked = Date.now();
    const open = () =>
      timeUntil(
        page,
        () => document.querySelector('[role="tab"][aria-label="Historique des versions"]').click(),
        () => !!document.querySelector('ul.timeline li.entry')
      );
    const ms = round === 0 ? await measured(page, 'historique', open) : await open();
    return { ms, task: await longestTask(page) };
  });
  const { ms: historyMs, task: historyTask } = historyRun;
  // What the panel waited for: its three reads.
  const historyReads = answered
    .filter((a) => a.at >= historyAsked && ['list_versions', 'list_object_history_events', 'list_restorable_object_events'].includes(a.name))
    .map((a) => `${a.name} ${a.ms.toFixed(0)} ms`);
  const historyEntries = await elements(page, 'ul.timeline li.entry');
  await page.evaluate(recordLongTasks);
  await page.waitForTimeout(12_000);
  const reloadTask = await longestTask(page);
  const historyPlain = await medianOf(() => plainOpening(`<ul>${Array.from({ length: 5000 }, (_, i) => `<li><div>Note : ${i % 10}</div><div>${i} · Camille</div></li>`).join('')}</ul>`, 'li'));

  // ---- Quick access over 100,000 objects, each key of the query.
  await page.keyboard.press('Control+k');
  await page.locator('input.search-input').waitFor({ timeout: 30_000 });
  await page.evaluate(recordLongTasks);
  const keys = await measured(page, 'accès rapide', () => keystrokes(page, 'input.search-input', QUERY));
  const keysTask = await longestTask(page);
  const plain = await browser.newPage();
  await plain.setContent(plainNames(100_000));
  const plainKeys = await keystrokes(plain, '#q', QUERY);
  await plain.close();

  // ---- Figures. The rebuilds answer once done, the last by now or never within the run.
  const rebuilds = answered.filter(rebuilding);
  const row = (label, ms, task, base, drawn) =>
    `  ${label} : ${ms.toFixed(0)} ms (plus longue tâche ${task.toFixed(0)} ms), page simple ${base.ms.toFixed(0)} ms (${base.task.toFixed(0)} ms), rapport ${(ms / base.ms).toFixed(2)}×, ${drawn} dessinés (page simple ${base.drawn})`;
  console.log(`screens_at_size : ${pages + 10000 + 16000} objets (faits en ${data.seconds.toFixed(0)} s par le générateur)`);
  console.log(`  charge : ${load}`);
  console.log(`  ouverture : réponse la plus longue hors reconstructions ${slowest.ms.toFixed(0)} ms (${slowest.name}) ; reconstructions ${rebuilds.map((r) => `${r.name} ${(r.ms / 1000).toFixed(1)} s`).join(', ') || 'encore en cours à la fin'}`);
  console.log(`  arbre de la barre latérale (1 000 racines) : ${treeRows} lignes dessinées ; défilé jusqu'au bout ${treeEndMs.toFixed(0)} ms (plus longue tâche ${treeTask.toFixed(0)} ms), page simple de 1 000 lignes ${treePlain.ms.toFixed(0)} ms (${treePlain.task.toFixed(0)} ms)`);
  console.log(row('milestone de 2 000 tâches dépliée', milestoneMs, milestoneTask, milestonePlain, milestoneCards));
  console.log(row('file « À trier » de 2 000 tâches', triageMs, triageTask, triagePlain, triageRows));
  console.log(row('historique de 5 000 événements', historyMs, historyTask, historyPlain, historyEntries));
  console.log(`  lectures de l'historique : ${historyReads.join(', ')}`);
  if (rounds > 1) {
    console.log(`  plus longue tâche de chaque tour, milestone : ${eachTask(milestoneRun)} ms ; sa page simple : ${eachTask(milestonePlain)} ms`);
    console.log(`  plus longue tâche de chaque tour, historique : ${eachTask(historyRun)} ms ; sa page simple : ${eachTask(historyPlain)} ms`);
  }
  console.log(`  historique laissé ouvert 12 s (un rechargement silencieux) : plus longue tâche ${reloadTask.toFixed(0)} ms`);
  console.log(`  accès rapide, « ${QUERY} » touche par touche : ${keys.map((t) => t.toFixed(0)).join(', ')} ms (plus longue tâche ${keysTask.toFixed(0)} ms) ; saisie simple sur 100 000 noms : ${plainKeys.map((t) => t.toFixed(0)).join(', ')} ms ; rapport des pires ${(Math.max(...keys) / Math.max(...plainKeys)).toFixed(2)}×`);

  for (const [label, top] of profiles) console.log(`  profil, ${label} :\n    ${top.join('\n    ')}`);

  if (slowest.ms > GOALS.answer) missed.push(`réponse de ${slowest.name} en ${slowest.ms.toFixed(0)} ms`);
  for (const [label, ms, base, task] of [['milestone', milestoneMs, milestonePlain, milestoneTask], ['À trier', triageMs, triagePlain, triageTask], ['historique', historyMs, historyPlain, historyTask]]) {
    if (ms > GOALS.ratio * base.ms) missed.push(`${label} au-delà de ${GOALS.ratio}× la page simple`);
    if (task > GOALS.task) missed.push(`${label} : tâche de ${task.toFixed(0)} ms`);
  }
  if (treeRows > GOALS.treeRows) missed.push(`arbre : ${treeRows} lignes dessinées`);
  if (reloadTask > GOALS.reloadTask) missed.push(`rechargement de l'historique : tâche de ${reloadTask.toFixed(0)} ms`);
  if (Math.max(...keys) > GOALS.key) missed.push(`accès rapide : touche peinte en ${Math.max(...keys).toFixed(0)} ms`);
}
