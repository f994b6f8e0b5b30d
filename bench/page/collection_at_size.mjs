#!/usr/bin/env node
// collection_at_size: a Type of 10,000 objects with 5 values each (made
// through the commands, in batches), shown by a table view inside a page, in
// Debian's Chromium (headless) through ombrel-loopback, beside a plain
// 10,000-row table of the same values in the same run (a static page of the
// same origin). Measured on both: opening (until the rows are drawn), the
// frames a second of a scroll driven one step per frame, a sort and a filter
// (until the new first row is drawn), and on the page alone: a tab switch
// there and back, and the longest gap between animation frames while the
// page is left alone (the metadata poll runs meanwhile). Then 10,000 tasks
// in one workstream, assigned to the owner (--tasks, 0 for none): the
// Overview board, its list and « Mes tâches » scrolled the same way, and the
// switch to « Liste » made once scrolled down. The longest task (Long Tasks
// API) is printed beside each figure, and beside each scroll its longest gap
// between frames and the elements put in per frame. Exits 1 when a goal does
// not hold: no gap over 200 ms left alone; open, sort and filter within 2×
// the plain table; each scroll at least 0.8× the plain table's frames with
// no gap over 200 ms; a tab switch under 300 ms.
//
//   node bench/page/collection_at_size.mjs <ombrel-loopback> [--objects 10000] [--tasks 10000] [--idle 70] [--profile 1]
//
// Printed with the filter: the requests it waited for; --profile 1 adds a
// CPU profile of a scroll and of a filter (the functions with the most self time).
//
// Needs app/e2e's npm dependencies and /usr/bin/chromium; OMBREL_SERVER_PORT
// chooses the embedded server's port (3001 by default).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg } from './common.mjs';
import { createLivreType, livreName, livreValues, plainLivreTableOpening } from './livres.mjs';
import { makeTasks } from './tasks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = (file) => import(pathToFileURL(path.resolve(here, '../../app/e2e', file)).href);
const { profiled } = await import('./pages/build.mjs');
const { insertTypeTableView, killLiveHosts, launchChromium, pageCommands, startLoopbackHost, startNotesWorkspace, tabsForNextLoad } = await e2e('loopback_page.mjs');

const program = process.argv[2];
if (!program || program.startsWith('--')) {
  console.error('usage : node bench/page/collection_at_size.mjs <ombrel-loopback> [--objects 10000] [--tasks 10000] [--idle 70] [--profile 1]');
  process.exit(2);
}
const count = arg('--objects', 10000);
const taskCount = arg('--tasks', 10000);
const idleSeconds = arg('--idle', 70);
const profile = arg('--profile', 0) === 1;
const BATCH = 250;
const GOALS = { ratio: 2, scroll: 0.8, tabSwitch: 300, gap: 200 };

const work = mkdtempSync(path.join(tmpdir(), 'ombrel-collection-bench-'));
const dataDir = path.join(work, 'data');
mkdirSync(dataDir);
let host;
let browser;
const deadline = setTimeout(() => {
  console.error('collection_at_size : délai dépassé');
  killLiveHosts();
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}, 1_800_000);

const nameOf = (i) => livreName(i, count);
const valuesOf = livreValues;

// In the page: a recorder of long tasks, read and emptied by `longest()`.
const recordLongTasks = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: false });
};
const longestTask = (page) => page.evaluate(() => Math.max(0, ...(window.__longTasks ?? []).splice(0)));

// In the page: runs `act` (a click, say) then resolves with the ms until the first frame where `drawn` holds.
const timeUntil = (page, act, drawn, arg) =>
  page.evaluate(
    async ([act, drawn, arg]) => {
      const doAct = (0, eval)(act);
      const isDrawn = (0, eval)(drawn);
      const start = performance.now();
      await doAct(arg);
      return await new Promise((resolve, reject) => {
        const limit = start + 60_000;
        const frame = () => {
          if (isDrawn(arg)) resolve(performance.now() - start);
          else if (performance.now() > limit) reject(new Error('jamais dessiné'));
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    },
    [act.toString(), drawn.toString(), arg]
  );

// In the page: scrolls `selector`'s box one step a frame for `ms`; answers
// the frames a second, the longest gap between two frames, and the elements
// put in the box per frame (rows scrolled in, and any redrawn that were drawn already).
const scrollFrames = (page, selector, ms = 3000) =>
  page.evaluate(
    ([selector, ms]) =>
      new Promise((resolve) => {
        const box = selector === 'document' ? document.scrollingElement : document.querySelector(selector);
        box.scrollTop = 0;
        let added = 0;
        const observer = new MutationObserver((records) => {
          for (const record of records) for (const node of record.addedNodes) if (node.nodeType === 1) added += 1 + node.querySelectorAll('*').length;
        });
        observer.observe(box, { childList: true, subtree: true });
        let frames = 0;
        let longest = 0;
        const start = performance.now();
        let last = start;
        const step = (now) => {
          frames++;
          longest = Math.max(longest, now - last);
          last = now;
          box.scrollTop += 90;
          if (now - start < ms) requestAnimationFrame(step);
          else {
            observer.disconnect();
            resolve({ rate: (frames * 1000) / (now - start), gap: longest, added: added / frames });
          }
        };
        requestAnimationFrame(step);
      }),
    [selector, ms]
  );

// In the page: the longest gap between two animation frames over `ms`.
const longestGap = (page, ms) =>
  page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        let last = performance.now();
        let longest = 0;
        const end = last + ms;
        const frame = (now) => {
          longest = Math.max(longest, now - last);
          last = now;
          if (now < end) requestAnimationFrame(frame);
          else resolve(longest);
        };
        requestAnimationFrame(frame);
      }),
    ms
  );

// The project space's figures (see where it is called); the page is left on the notes.
async function projectAtSize(page, ok) {
  const made = Date.now();
  await ok('pm_enable_module');
  // The username the profile made at the start (« Camille ») is given.
  const owner = 'camille';
  const stream = await ok('pm_create_workstream', { name: 'Moteur', createdBy: owner });
  await makeTasks(page, { count: taskCount, streamId: stream.id, owner, batch: BATCH });
  const madeSeconds = (Date.now() - made) / 1000;
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 60_000 });
  await page.locator('aside.sidebar').getByRole('tab', { name: 'Projet' }).click();
  const main = page.locator('.project-main');
  await main.locator('.task-card').first().waitFor({ timeout: 120_000 });
  await page.waitForTimeout(500);
  const view = '.project-main .pm-view';
  const board = await scrollFrames(page, view);
  await page.evaluate(recordLongTasks);
  const toList = await timeUntil(
    page,
    async () => [...document.querySelectorAll('.project-main button')].find((button) => button.textContent.trim() === 'Liste').click(),
    () => document.querySelector('.project-main .pm-list-table tbody tr[data-task-id]') !== null
  );
  await page.waitForTimeout(300);
  const toListTask = await longestTask(page);
  const list = await scrollFrames(page, view);
  await page.locator('aside.sidebar').getByText('Mes tâches', { exact: true }).first().click();
  await main.locator('.scoped-view .pm-list-table tbody tr[data-task-id]').first().waitFor({ timeout: 60_000 });
  await page.waitForTimeout(500);
  const mine = await scrollFrames(page, '.project-main .scoped-view');
  await page.locator('aside.sidebar').getByRole('tab', { name: 'Contenu' }).click();
  return { madeSeconds, board, toList, toListTask, list, mine };
}

try {
  host = await startLoopbackHost(program, dataDir);
  browser = await launchChromium(path.join(work, 'profile'));
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(host.entry);
  await startNotesWorkspace(page, 'Camille');
  const { ok } = pageCommands(page);
  const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');

  // ---- The data: a type of five properties, then its objects and their values, in batches.
  const made = Date.now();
  const { livre, definitions } = await createLivreType(ok);
  for (let from = 0; from < count; from += BATCH) {
    const batch = Array.from({ length: Math.min(BATCH, count - from) }, (_, k) => ({ name: nameOf(from + k), values: valuesOf(from + k) }));
    await page.evaluate(
      async ([typeId, definitions, batch]) => {
        const call = async (name, args) => {
          const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          if (r.status !== 200) throw new Error(`${name}: ${r.status} ${await r.text()}`);
          return r.json();
        };
        await Promise.all(
          batch.map(async ({ name, values }) => {
            const object = await call('create_object', { object: { object_type_id: typeId, name } });
            const stored = Object.entries(values).map(([key, value]) => ({ object_id: object.id, property_definition_id: definitions[key], value: JSON.stringify(value) }));
            await call('replace_property_values', { objectId: object.id, values: stored, changedBy: null });
          })
        );
      },
      [livre.id, definitions, batch]
    );
  }
  const madeSeconds = (Date.now() - made) / 1000;
  const reading = await ok('create_object', { object: { object_type_id: 'page', name: 'Lectures' } });
  await ok('place_object_in_tree', { objectId: reading.id, parentEntryId: null, position: null });
  const other = await ok('create_object', { object: { object_type_id: 'page', name: 'Autre page' } });
  await ok('place_object_in_tree', { objectId: other.id, parentEntryId: null, position: null });

  // ---- The table view of the type in the page "Lectures", put there as a user does.
  const sheet = '.kept-sheet-host:not([hidden])';
  const editor = page.locator(`${sheet} .rte-host .ProseMirror`);
  const view = editor.locator('.dbview-block .collection-frame');
  await tabsForNextLoad(page, workspaceId, { tabs: [{ id: reading.id, kind: 'object' }], activeId: reading.id });
  await page.reload();
  await editor.waitFor({ timeout: 30_000 });
  await insertTypeTableView(page, editor, livre.id);
  const panel = page.locator('[data-view-settings]');
  await view.locator('tbody tr[data-object-id]').first().waitFor({ timeout: 120_000 });
  await page.waitForTimeout(1500); // the document and the tab list are saved after their own delays

  // ---- Open: "Lectures" chosen in the sidebar from the other page, until its rows are drawn.
  await tabsForNextLoad(page, workspaceId, { tabs: [{ id: other.id, kind: 'object' }], activeId: other.id });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30_000 });
  await page.locator(`${sheet} .rte-host .ProseMirror`).waitFor({ timeout: 30_000 });
  await page.evaluate(recordLongTasks);
  const appOpen = await timeUntil(
    page,
    async () => [...document.querySelectorAll('aside.sidebar .row')].find((row) => row.querySelector('.name')?.textContent?.trim() === 'Lectures').click(),
    () => document.querySelectorAll('.kept-sheet-host:not([hidden]) .dbview-block tbody tr[data-object-id]').length > 0 && !document.querySelector('.kept-sheet-host:not([hidden]) .dbview-block .message')
  );
  const appOpenTask = await longestTask(page);
  const drawnRows = await page.locator(`${sheet} .dbview-block tbody tr[data-object-id]`).count();

  // ---- Scroll: the sheet, one step a frame.
  await page.waitForTimeout(500);
  const appScroll = await scrollFrames(page, sheet);
  const appScrollTask = await longestTask(page);
  // Where a scroll's frames go, under Chromium's profiler.
  const scrollProfile = profile ? await profiled(page, () => scrollFrames(page, sheet), 24) : [];
  await page.evaluate((sheet) => (document.querySelector(sheet).scrollTop = 0), sheet);

  // ---- Sort: by "Année", until the first row is another one.
  const firstRow = () => page.evaluate((sheet) => document.querySelector(`${sheet} .dbview-block tbody tr[data-object-id]`)?.dataset.objectId, sheet);
  await view.getByRole('button', { name: 'Réglages de la vue' }).click();
  await panel.locator('[data-row="sort"]').click();
  const before = await firstRow();
  await page.evaluate(recordLongTasks);
  const appSort = await timeUntil(
    page,
    async () => [...document.querySelectorAll('[data-view-settings] [role="radio"]')].find((choice) => choice.textContent.trim().startsWith('Année')).click(),
    ([key, sheet, before]) => document.querySelector(`${sheet} .dbview-block tbody tr[data-object-id]`)?.dataset.objectId !== before,
    [definitions.year, sheet, before]
  ).catch((error) => (console.error(`tri : ${error.message}`), NaN));
  const appSortTask = await longestTask(page);
  await page.keyboard.press('Escape');

  // ---- Filter: "Lu" checked, until the first row is another one.
  await view.getByRole('button', { name: 'Réglages de la vue' }).click();
  await panel.locator('[data-row="filters"]').click();
  const countText = () => page.evaluate((sheet) => document.querySelector(`${sheet} .dbview-block .title-line .count`)?.textContent, sheet);
  const beforeFilter = await countText();
  // A clause on "Lu" filters at once (to "Coché"): its addition is timed, the
  // choice made in the page as the user's change reaches it (a driver's round
  // trip would count in the time), until the count shown is another one.
  const filterBy = (selector, value, before) =>
    timeUntil(
      page,
      async ([selector, , , value]) => {
        const select = document.querySelector(selector);
        select.value = value;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      },
      ([, sheet, before]) => document.querySelector(`${sheet} .dbview-block .title-line .count`)?.textContent !== before,
      [selector, sheet, before, value]
    );
  await page.evaluate(() => performance.clearResourceTimings());
  const appFilter = await filterBy('[data-view-settings] select[aria-label="Ajouter un filtre de propriété"]', definitions.read, beforeFilter);
  await panel.locator(`[data-clause="${definitions.read}"] select`).waitFor({ timeout: 10_000 });
  const countTextAfter = await countText();
  // The requests the filter waited for, and how long each took.
  const filterCommands = await page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .map((entry) => `${decodeURIComponent(entry.name.split('/').pop())} ${entry.duration.toFixed(0)} ms (${(entry.encodedBodySize / 1024).toFixed(0)} KiB)`)
  );
  const appFilterTask = await longestTask(page);
  // Where a filter's time goes: the clause turned to "Décoché", under Chromium's profiler.
  const filterProfile = profile ? await profiled(page, () => filterBy(`[data-view-settings] [data-clause="${definitions.read}"] select`, 'false', countTextAfter), 24) : [];
  await page.keyboard.press('Escape');

  // ---- Tab switch: "Autre page" opened in a second tab, then back and forth.
  await tabsForNextLoad(page, workspaceId, { tabs: [{ id: reading.id, kind: 'object' }, { id: other.id, kind: 'object' }], activeId: reading.id });
  await page.reload();
  await view.locator('tbody tr[data-object-id]').first().waitFor({ timeout: 60_000 });
  const switches = [];
  for (let r = 0; r < 3; r++) {
    for (const name of ['Autre page', 'Lectures']) {
      switches.push(
        await timeUntil(
          page,
          async (name) => [...document.querySelectorAll('[role="tab"]')].find((tab) => tab.querySelector('.tab-label')?.textContent?.trim() === name).click(),
          (name) =>
            [...document.querySelectorAll('[role="tab"][aria-selected="true"] .tab-label')].some((label) => label.textContent?.trim() === name) &&
            (name !== 'Lectures' || document.querySelectorAll('.kept-sheet-host:not([hidden]) .dbview-block tbody tr[data-object-id]').length > 0),
          name
        )
      );
    }
  }

  // ---- Left alone, on the page with the view: the longest gap between frames.
  await page.evaluate(recordLongTasks);
  const idleGap = await longestGap(page, idleSeconds * 1000);
  const idleTask = await longestTask(page);

  // ---- The project space at size: tasks in one workstream, all assigned to
  // the owner, scrolled on the Overview board, on its list (the switch to
  // « Liste » made while scrolled down, with its longest task) and on
  // « Mes tâches », each one step a frame as the table was.
  const project = taskCount > 0 ? await projectAtSize(page, ok) : null;

  // ---- The plain table, same origin, the same runs.
  const plainOpen = await plainLivreTableOpening(browser, page, new URL(host.entry).origin, count);
  await page.evaluate(recordLongTasks);
  const plainScroll = await scrollFrames(page, '.box');
  const plainScrollTask = await longestTask(page);
  const plainSort = await timeUntil(
    page,
    async () => {
      const body = document.querySelector('tbody');
      const sorted = [...body.rows].sort((a, b) => Number(a.cells[2].textContent) - Number(b.cells[2].textContent));
      body.append(...sorted);
    },
    () => true
  );
  const plainSortTask = await longestTask(page);
  const plainFilter = await timeUntil(
    page,
    async () => {
      for (const row of [...document.querySelector('tbody').rows]) if (row.cells[3].textContent !== 'Oui') row.remove();
    },
    () => true
  );
  const plainFilterTask = await longestTask(page);

  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  const ratio = (a, b) => (a / b).toFixed(2);
  const ms = (x) => `${Number.isNaN(x) ? '—' : x.toFixed(0)} ms`;
  console.log(`collection_at_size : un Type de ${count} objets à 5 valeurs (faits en ${madeSeconds.toFixed(0)} s), sa vue table dans une page, à côté d'une table simple de ${count} lignes`);
  console.log(`  charge : ${load}`);
  console.log(`  ouverture : ${ms(appOpen)} (plus longue tâche ${ms(appOpenTask)}, ${drawnRows} lignes dessinées) ; table simple ${ms(plainOpen)} ; rapport ${ratio(appOpen, plainOpen)}× (objectif ≤ ${GOALS.ratio}×)`);
  console.log(
    `  défilement : ${appScroll.rate.toFixed(1)} images/s, plus long écart ${ms(appScroll.gap)} (plus longue tâche ${ms(appScrollTask)}, ${appScroll.added.toFixed(0)} éléments posés par image) ; ` +
      `table simple ${plainScroll.rate.toFixed(1)}, ${ms(plainScroll.gap)} (${ms(plainScrollTask)}) ; rapport ${ratio(appScroll.rate, plainScroll.rate)}× (objectif ≥ ${GOALS.scroll}×, écart ≤ ${GOALS.gap} ms)`
  );
  if (profile) console.log(`    profil d'un défilement :\n      ${scrollProfile.join('\n      ')}`);
  if (project) {
    const scrollLine = (label, figure) =>
      `  ${label} : ${figure.rate.toFixed(1)} images/s, plus long écart ${ms(figure.gap)} (${figure.added.toFixed(0)} éléments posés par image) ; rapport ${ratio(figure.rate, plainScroll.rate)}× la table simple`;
    console.log(`  projet : ${taskCount} tâches dans un chantier (faites en ${project.madeSeconds.toFixed(0)} s)`);
    console.log(scrollLine("défilement de l'Overview", project.board));
    console.log(`  passage à « Liste » après le défilement : ${ms(project.toList)} (plus longue tâche ${ms(project.toListTask)})`);
    console.log(scrollLine('défilement de sa liste', project.list));
    console.log(scrollLine('défilement de « Mes tâches »', project.mine));
  }
  console.log(`  tri : ${ms(appSort)} (plus longue tâche ${ms(appSortTask)}) ; table simple ${ms(plainSort)} (${ms(plainSortTask)}) ; rapport ${ratio(appSort, plainSort)}× (objectif ≤ ${GOALS.ratio}×)`);
  console.log(`  filtre : ${ms(appFilter)} (plus longue tâche ${ms(appFilterTask)}) ; table simple ${ms(plainFilter)} (${ms(plainFilterTask)}) ; rapport ${ratio(appFilter, plainFilter)}× (objectif ≤ ${GOALS.ratio}×)`);
  console.log(`    commandes attendues : ${filterCommands.join(', ') || 'aucune'}`);
  if (profile) console.log(`    profil d'un filtre :\n      ${filterProfile.join('\n      ')}`);
  console.log(`  changement d'onglet : ${switches.map((x) => x.toFixed(0)).join(', ')} ms (objectif < ${GOALS.tabSwitch} ms)`);
  console.log(`  laissée seule ${idleSeconds} s : plus long écart entre deux images ${ms(idleGap)} (plus longue tâche ${ms(idleTask)}) (objectif ≤ ${GOALS.gap} ms)`);
  const missed = [];
  if (!(appOpen <= GOALS.ratio * plainOpen)) missed.push('ouverture');
  const scrolledWell = (figure) => figure.rate >= GOALS.scroll * plainScroll.rate && figure.gap <= GOALS.gap;
  if (!scrolledWell(appScroll)) missed.push('défilement');
  if (project && !scrolledWell(project.board)) missed.push("défilement de l'Overview");
  if (project && !scrolledWell(project.list)) missed.push("défilement de la liste de l'Overview");
  if (project && !scrolledWell(project.mine)) missed.push('défilement de « Mes tâches »');
  if (!(appSort <= GOALS.ratio * plainSort)) missed.push('tri');
  if (!(appFilter <= GOALS.ratio * plainFilter)) missed.push('filtre');
  if (!(Math.max(...switches) < GOALS.tabSwitch)) missed.push("changement d'onglet");
  if (!(idleGap <= GOALS.gap)) missed.push('laissée seule');
  if (missed.length) console.log(`  objectif manqué : ${missed.join(', ')}`);
  process.exitCode = missed.length ? 1 : 0;
} finally {
  clearTimeout(deadline);
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
}
