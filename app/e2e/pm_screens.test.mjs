// The project space's boards, list and task panel in headless Chromium
// against ombrel-loopback on the real commands: the Overview's lanes, the
// list sorted by deadline both ways, a dimmed row after a change in a
// filtered list, a card dragged to another lane's column (moved, then given
// that status), two tasks quick-created in a row, the panel's title,
// checklist (two lines toggled quickly, both there after a reload),
// description and "Archiver"; then the user made a plain member assigned to
// a task, for whom the done column refuses the card. The triage queue: two
// captures, one sorted into a workstream with a date, the other rejected and
// restored from the archive; "Mes tâches" as a board; a milestone created;
// "Ce qui traîne" pinned on the home screen. Screenshots of the
// board, the list, the panel and the triage form, light and dark; the archive,
// the milestones and the stragglers.
// Usage: node pm_screens.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertServerPortFree, launchChromium, pageCommands, startLoopbackHost, startTeamProject, suiteDeadline, trackCommands, waitUntil } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `pm-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('pm_screens');

const work = mkdtempSync(join(tmpdir(), 'ombrel-e2e-pm-screens-'));
const dataDir = join(work, 'data');
mkdirSync(dataDir);
const deadline = suiteDeadline('pm_screens', 230000);

const errors = [];
let host;
let browser;
try {
  host = await startLoopbackHost(program, dataDir, { XDG_CONFIG_HOME: join(work, 'config') });
  browser = await launchChromium(join(work, 'profile'), { viewport: { width: 1400, height: 860 } });
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => void dialog.dismiss());
  await page.goto(host.entry);

  const { call } = pageCommands(page);
  const ok = async (name, args) => {
    const [status, value] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(value)}`);
    return value;
  };
  const taskOf = async (title) => (await ok('pm_get_state')).tasks.find((t) => t.title === title);
  const sidebar = page.locator('aside.sidebar');
  const main = page.locator('.project-main');
  const panel = page.locator('.task-panel');
  const lane = (name) => main.locator('.lane', { has: page.locator('.lane-name', { hasText: name }) });
  const card = (title) => main.locator('.task-card', { hasText: title });
  const column = (where, label) => where.locator('.column', { has: page.locator('.col-chip', { hasText: label }) });
  const darkShots = async (name) => {
    await shot(page, name);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await shot(page, `${name}-dark`);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme !== 'dark', null, { timeout: 10000 });
  };

  // ---- A team workspace through the onboarding, with validation on.
  await startTeamProject(page, 'Camille');
  const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');

  // Two workstreams and their tasks, written through the commands; the page reads them on reload.
  const moteur = await ok('pm_create_workstream', { name: 'Moteur', createdBy: 'camille' });
  const interfaceWs = await ok('pm_create_workstream', { name: 'Interface', createdBy: 'camille' });
  const seed = [
    ['Indexer les pages', moteur.id, '2030-03-01'],
    ['Réparer la synchro', moteur.id, '2030-01-15'],
    ['Maquette du tableau', interfaceWs.id, '2030-02-10'],
    ['Rapport sans date', null, null]
  ];
  for (const [title, workstreamId, due] of seed) {
    await ok('pm_create_task', { new: { title, type_id: null, workstream_id: workstreamId, deadline: due, author: 'camille' } });
  }
  const state = await ok('pm_get_state');
  const types = state.task_types;
  const bug = types.find((t) => t.name === 'Bug');
  await ok('pm_update_task', { id: (await taskOf('Réparer la synchro')).id, update: { type_id: bug.id }, actor: null });
  await ok('pm_update_task', { id: (await taskOf('Indexer les pages')).id, update: { type_id: bug.id }, actor: null });
  // From its first drawing on the reload, the sidebar's tree stays where it
  // is: the space switch above it is drawn with it, not pushed in later.
  await page.addInitScript(() => {
    const tops = (window.treeTops = []);
    let framesAfter = 0;
    const watch = () => {
      const row = document.querySelector('aside.sidebar .row');
      const top = row ? Math.round(row.getBoundingClientRect().top) : null;
      if (top !== null && top !== tops.at(-1)) tops.push(top);
      const both = top !== null && document.querySelector('aside.sidebar .space-switch');
      if (!both || framesAfter++ < 30) requestAnimationFrame(watch);
      else window.treeWatched = true;
    };
    requestAnimationFrame(watch);
  });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await page.waitForFunction(() => window.treeWatched === true, null, { timeout: 30000 });
  assert.equal((await page.evaluate(() => window.treeTops)).length, 1, 'the tree does not move once drawn');

  // ---- The Overview: a lane per workstream.
  await sidebar.getByRole('tab', { name: 'Projet' }).click();
  await main.locator('.pm-view-title', { hasText: 'Overview' }).waitFor({ timeout: 15000 });
  assert.deepEqual(await main.locator('.lane .lane-name').allInnerTexts(), ['Moteur', 'Interface']);
  assert.deepEqual(await main.locator('.lane .lane-count').allInnerTexts(), ['2 tâches', '1 tâche']);
  await card('Indexer les pages').waitFor();
  await darkShots('overview');

  // A card dragged onto another lane's "En cours" column is moved, then given that status.
  const inProgress = state.task_statuses.find((s) => s.category === 'in_progress');
  await card('Maquette du tableau').dragTo(column(lane('Moteur'), inProgress.label));
  await waitUntil('the card is moved and restatused', async () => {
    const moved = await taskOf('Maquette du tableau');
    return moved.workstream_id === moteur.id && moved.status === inProgress.id;
  });
  await column(lane('Moteur'), inProgress.label).locator('.task-card', { hasText: 'Maquette du tableau' }).waitFor({ timeout: 15000 });
  assert.deepEqual(await main.locator('.lane .lane-count').allInnerTexts(), ['3 tâches', '0 tâches']);

  // Two tasks quick-created in a row in Interface's first column.
  await lane('Interface').locator('.add-card-btn').click();
  const quick = lane('Interface').locator('.quick-create');
  await quick.getByPlaceholder('Titre de la tâche').fill('Premier écran');
  await quick.locator('.date-button').click();
  await page.getByRole('button', { name: 'Mois suivant' }).click();
  const now = new Date();
  const next = new Date(now.getFullYear(), now.getMonth() + 1, 12);
  const day = `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-12`;
  await page.locator(`button[data-day="${day}"]`).click();
  await quick.getByRole('button', { name: 'Ajouter' }).click();
  await card('Premier écran').waitFor({ timeout: 15000 });
  assert.equal(await quick.getByPlaceholder('Titre de la tâche').inputValue(), '');
  await quick.getByPlaceholder('Titre de la tâche').fill('Second écran');
  await quick.getByPlaceholder('Titre de la tâche').press('Enter');
  await card('Second écran').waitFor({ timeout: 15000 });
  for (const title of ['Premier écran', 'Second écran']) {
    const made = await taskOf(title);
    assert.equal(made.workstream_id, interfaceWs.id, title);
    assert.equal(made.deadline, day, title);
  }

  // ---- "Liste": sorted by deadline, then the other way.
  await main.getByRole('group', { name: 'Rendu' }).getByRole('button', { name: 'Liste' }).click();
  const titles = () => main.locator('tbody tr[data-task-id] .task-title .text').allInnerTexts();
  const deadlineHeading = main.locator('th.sortable', { hasText: 'Deadline' });
  await deadlineHeading.click();
  // Undated tasks never reach a workstream; the two quick-created ones share a day, so they keep their order both ways.
  const ascending = await titles();
  assert.deepEqual(ascending.slice(0, 2).sort(), ['Premier écran', 'Second écran']);
  assert.deepEqual(ascending.slice(2), ['Réparer la synchro', 'Maquette du tableau', 'Indexer les pages']);
  await deadlineHeading.click();
  const descending = await titles();
  assert.deepEqual(descending.slice(0, 3), ['Indexer les pages', 'Maquette du tableau', 'Réparer la synchro']);
  assert.deepEqual(descending.slice(3), ascending.slice(0, 2));
  await darkShots('list');

  // A filtered list: the bug whose type changes stays, dimmed, until the filter changes.
  await main.locator('select[title="Filtrer par type"]').selectOption(bug.id);
  assert.deepEqual((await titles()).sort(), ['Indexer les pages', 'Réparer la synchro']);
  const row = main.locator('tbody tr', { hasText: 'Réparer la synchro' });
  await row.getByRole('button', { name: 'Modifier le type' }).click();
  await page.getByRole('menuitemradio', { name: 'Tâche', exact: true }).click();
  await main.locator('tr.row-filtered-out', { hasText: 'Réparer la synchro' }).waitFor({ timeout: 15000 });
  await main.locator('.clear-filters').click();
  await main.locator('tr.row-filtered-out').waitFor({ state: 'detached', timeout: 15000 });

  // ---- The panel: title, two checklist lines toggled quickly, a description, "Archiver".
  await row.locator('.task-title .text').click();
  await panel.waitFor({ timeout: 15000 });
  // The narrowed list keeps its last columns in view, left of the panel.
  const panelBox = await panel.boundingBox();
  for (const cell of [row.locator('.pm-assignee, .pm-assignee-none').first(), row.locator('.cell-actions .kebab')]) {
    const box = await cell.boundingBox();
    assert.ok(box && panelBox && box.x + box.width <= panelBox.x, 'a last column is not under the panel');
  }
  assert.ok(await main.locator('.pm-table-scroll').evaluate((s) => s.scrollWidth <= s.clientWidth), 'the list fits beside the panel');
  const title = panel.getByPlaceholder('Titre');
  await title.fill('Réparer la synchronisation');
  await title.press('Enter');
  await waitUntil('the title is stored', async () => Boolean(await taskOf('Réparer la synchronisation')));
  const addLine = panel.getByPlaceholder('Ajouter un critère');
  for (const text of ['Les deux postes voient la même chose', 'Aucune perte hors ligne']) {
    await addLine.fill(text);
    await addLine.press('Enter');
  }
  await panel.locator('.check-line').nth(1).waitFor({ timeout: 15000 });
  await waitUntil('both lines are stored', async () => JSON.parse((await taskOf('Réparer la synchronisation')).checklist).length === 2);
  const boxes = panel.locator('.check-line input[type="checkbox"]');
  await boxes.nth(0).click();
  await boxes.nth(1).click();
  await panel.locator('.rte-host .ProseMirror, .ProseMirror').first().click();
  await page.keyboard.type('Le serveur garde la dernière version.');
  await waitUntil('both toggles are stored', async () =>
    JSON.parse((await taskOf('Réparer la synchronisation')).checklist).every((item) => item.done));
  const repaired = await taskOf('Réparer la synchronisation');
  await waitUntil('the description is stored', async () => (await call('has_content', { targetId: repaired.id }))[1]);
  await darkShots('panel');

  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar.getByRole('tab', { name: 'Projet' }).click().catch(() => {});
  await main.locator('.pm-view-title', { hasText: 'Overview' }).waitFor({ timeout: 15000 });
  await main.getByRole('group', { name: 'Rendu' }).getByRole('button', { name: 'Liste' }).click();
  await main.locator('tbody tr', { hasText: 'Réparer la synchronisation' }).locator('.task-title .text').click();
  await panel.waitFor({ timeout: 15000 });
  assert.deepEqual(await panel.locator('.check-line input[type="checkbox"]').evaluateAll((all) => all.map((b) => b.checked)), [true, true]);
  await panel.getByRole('button', { name: 'Archiver' }).click();
  await panel.waitFor({ state: 'detached', timeout: 15000 });
  assert.ok((await taskOf('Réparer la synchronisation')).archived_at !== null, 'archived');

  // Quick access: Enter on a task opens its panel, on its workstream's board.
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Accès rapide' });
  await palette.waitFor({ timeout: 15000 });
  await palette.getByRole('combobox').fill('Maquette du tableau');
  await palette.getByRole('option', { name: /Maquette du tableau/ }).first().waitFor({ timeout: 15000 });
  await page.keyboard.press('Enter');
  await panel.getByPlaceholder('Titre').and(page.locator('[value="Maquette du tableau"]')).waitFor({ timeout: 15000 }).catch(async () => {
    assert.equal(await panel.getByPlaceholder('Titre').inputValue(), 'Maquette du tableau');
  });
  assert.equal(await main.locator('.pm-view-title').innerText(), 'Moteur');
  await panel.getByRole('button', { name: 'Fermer' }).click();
  await sidebar.getByRole('button', { name: 'Overview' }).click();

  // ---- The triage queue: two captures, one sorted into Moteur with a date
  // (it leaves the queue), the other rejected, then restored from the archive.
  await sidebar.getByRole('button', { name: /^À trier/ }).click();
  await main.locator('.pm-view-title', { hasText: 'À trier' }).waitFor({ timeout: 15000 });
  const capture = main.getByPlaceholder('Capturer un bug, une idée…');
  const queued = (title) => main.locator('tbody tr[data-task-id]', { hasText: title });
  await capture.fill('Plantage à l’ouverture');
  await capture.press('Enter');
  await queued('Plantage à l’ouverture').waitFor({ timeout: 15000 });
  await capture.fill('Idée de thème');
  await main.getByRole('button', { name: 'Capturer' }).click();
  await queued('Idée de thème').waitFor({ timeout: 15000 });
  await queued('Plantage à l’ouverture').getByRole('button', { name: 'Trier' }).click();
  const triageForm = main.locator('.triage-form');
  await triageForm.locator('select').selectOption({ label: 'Moteur' });
  await triageForm.getByRole('button', { name: 'Pour quand ?' }).click();
  await page.getByRole('button', { name: 'Mois suivant' }).click();
  await page.locator(`button[data-day="${day}"]`).click();
  await darkShots('triage-form');
  await triageForm.getByRole('button', { name: 'Trier' }).click();
  await queued('Plantage à l’ouverture').waitFor({ state: 'detached', timeout: 15000 });
  const sortedTask = await taskOf('Plantage à l’ouverture');
  assert.deepEqual([sortedTask.workstream_id, sortedTask.deadline], [moteur.id, day]);
  await queued('Idée de thème').getByRole('button', { name: 'Rejeter' }).click();
  await queued('Idée de thème').waitFor({ state: 'detached', timeout: 15000 });
  await sidebar.getByRole('button', { name: /^Archive/ }).click();
  const archivedRow = main.locator('table[data-section="tasks"] tr', { hasText: 'Idée de thème' });
  await archivedRow.waitFor({ timeout: 15000 });
  assert.equal(await archivedRow.locator('.cell-ws').innerText(), 'à trier');
  await shot(page, 'archive');
  await archivedRow.getByRole('button', { name: 'Restaurer' }).click();
  await archivedRow.waitFor({ state: 'detached', timeout: 15000 });
  await sidebar.getByRole('button', { name: /^À trier/ }).click();
  await queued('Idée de thème').waitFor({ timeout: 15000 });
  assert.equal((await taskOf('Idée de thème')).archived_at, null);

  // ---- "Mes tâches" switches between the board and the list.
  await sidebar.getByRole('button', { name: /^Mes tâches/ }).click();
  await main.locator('.pm-view-title', { hasText: 'Mes tâches' }).waitFor({ timeout: 15000 });
  await main.getByRole('group', { name: 'Rendu' }).getByRole('button', { name: 'Board' }).click();
  await main.getByRole('group', { name: "Filtre d'état" }).getByRole('button', { name: 'Toutes' }).click();
  await shot(page, 'mine');
  await main.getByRole('group', { name: 'Rendu' }).getByRole('button', { name: 'Liste' }).click();

  // ---- A milestone created from its view; "Ce qui traîne" pinned on the home screen.
  await sidebar.getByRole('button', { name: /^Milestones/ }).click();
  // Typed at once after the click, as a fast typist does: the keys go to the
  // new milestone's name, never to the button (whose space closed the form).
  await main.getByRole('button', { name: 'Milestone', exact: true }).click();
  await page.keyboard.type('Démo verticale', { delay: 30 });
  assert.equal(await main.getByPlaceholder('Le livrable (« Démo verticale zone 1 »)').inputValue(), 'Démo verticale');
  await main.locator('.create .date-button').click();
  await page.getByRole('button', { name: 'Mois suivant' }).click();
  await page.locator(`button[data-day="${day}"]`).click();
  await main.getByRole('button', { name: 'Créer' }).click();
  await main.locator('.milestone', { hasText: 'Démo verticale' }).waitFor({ timeout: 15000 });
  assert.equal(await main.locator('.milestone .figures').innerText(), '0/0 · 0 %');
  await shot(page, 'milestones');
  await sidebar.getByRole('button', { name: /^Ce qui traîne/ }).click();
  await main.locator('.pm-view-title', { hasText: 'Ce qui traîne' }).waitFor({ timeout: 15000 });
  await main.getByRole('button', { name: 'Épingler sur l’accueil' }).click();
  await main.getByRole('button', { name: 'Épinglé sur l’accueil' }).waitFor({ timeout: 5000 });
  await shot(page, 'stragglers');
  await sidebar.getByRole('button', { name: 'Overview' }).click();

  // ---- A plain member assigned to a task: the done column refuses the card.
  // The page writes its member name as the author of what it creates.
  const me = (await taskOf('Premier écran')).author;
  assert.ok(me, 'the member name of the page');
  await ok('add_member', { workspaceId, username: 'ana', displayName: 'Ana', email: 'ana@exemple.org' });
  await ok('update_member_role', { workspaceId, username: 'ana', role: 'owner' });
  await ok('update_member_role', { workspaceId, username: me, role: 'member' });
  const mine = await taskOf('Indexer les pages');
  await ok('pm_update_task', { id: mine.id, update: { assignee: me }, actor: null });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar.getByRole('tab', { name: 'Projet' }).click().catch(() => {});
  await main.locator('.pm-view-title', { hasText: 'Overview' }).waitFor({ timeout: 15000 });
  await card('Indexer les pages').locator('.task-title .text').click();
  await panel.getByText('Tu es assigné à cette tâche — un tiers doit la valider.').waitFor({ timeout: 15000 });
  await panel.getByRole('button', { name: 'Fermer' }).click();
  const done = state.task_statuses.find((s) => s.category === 'done');
  const doneColumn = column(lane('Moteur'), done.label);
  // The drag as the browser sends it, with one data transfer from start to drop.
  const transfer = await page.evaluateHandle(() => new DataTransfer());
  const commands = trackCommands(page);
  await card('Indexer les pages').dispatchEvent('dragstart', { dataTransfer: transfer });
  await doneColumn.dispatchEvent('dragover', { dataTransfer: transfer });
  await doneColumn.and(page.locator('.drop-forbidden')).waitFor({ timeout: 5000 });
  await shot(page, 'drop-forbidden');
  await doneColumn.dispatchEvent('drop', { dataTransfer: transfer });
  await card('Indexer les pages').dispatchEvent('dragend', { dataTransfer: transfer });
  // The drop handled, and whatever it asked of the program answered.
  await commands.idle();
  assert.equal((await taskOf('Indexer les pages')).status, mine.status, 'the done column refused the card');

  assert.deepEqual(errors, []);
  console.log('pm_screens: boards, list and panel pass');
} finally {
  clearTimeout(deadline);
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
}
