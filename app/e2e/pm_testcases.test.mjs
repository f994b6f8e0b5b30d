// Test cases, milestones and the workstream pulse in headless Chromium
// against ombrel-loopback on the real commands. On a workstream's board: a
// test case with two steps created, marked failed ("à signaler"), a bug
// reported from it ("Bug — …", its title open in edit and renamed at
// once), an existing task linked through "#0" ("2 BUG"). Milestones: a task
// attached from its panel, the milestone closed (its counts stay once that
// task is finished), another one cut (its confirmation, Escape, then "Couper
// et clôturer"), the carets "Voir les tâches" / "Replier". A page marked as
// the workstream's reference shows its pulse, which opens the board.
// Screenshots of the test case with its bugs and of the milestones, light
// and dark.
// Usage: node pm_testcases.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertServerPortFree, launchChromium, legibleInDark, pageCommands, startLoopbackHost, startTeamProject, suiteDeadline } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `pm-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('pm_testcases');

const work = mkdtempSync(join(tmpdir(), 'ombrel-e2e-pm-testcases-'));
const dataDir = join(work, 'data');
mkdirSync(dataDir);
const deadline = suiteDeadline('pm_testcases', 230000);

const errors = [];
let host;
let browser;
try {
  host = await startLoopbackHost(program, dataDir, { XDG_CONFIG_HOME: join(work, 'config') });
  browser = await launchChromium(join(work, 'profile'), { viewport: { width: 1400, height: 900 } });
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => void dialog.dismiss());
  await page.goto(host.entry);

  const { ok, waitUntil } = pageCommands(page);
  const pmState = () => ok('pm_get_state');
  const taskOf = async (title) => (await pmState()).tasks.find((t) => t.title === title);
  const sidebar = page.locator('aside.sidebar');
  const main = page.locator('.project-main');
  const panel = page.locator('.task-panel');
  const reload = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  };
  const darkShots = async (name) => {
    await shot(page, name);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await shot(page, `${name}-dark`);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme !== 'dark', null, { timeout: 10000 });
  };
  const pickDay = async (day) => {
    await page.getByRole('button', { name: 'Mois suivant' }).click();
    await page.locator(`button[data-day="${day}"]`).click();
  };
  const now = new Date();
  const nextMonth = (n) => {
    const d = new Date(now.getFullYear(), now.getMonth() + 1, n);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(n).padStart(2, '0')}`;
  };

  // ---- A team workspace through the onboarding.
  await startTeamProject(page, 'Camille');

  // A workstream with three tasks and the page that is its reference.
  const moteur = await ok('pm_create_workstream', { name: 'Moteur', createdBy: 'camille' });
  for (const [title, due] of [['Réglage du recul', '2030-03-01'], ['Écran de chargement', '2030-02-10'], ['Sons des armes', '2030-04-01']]) {
    await ok('pm_create_task', { new: { title, type_id: null, workstream_id: moteur.id, deadline: due, author: 'camille' } });
  }
  const reference = await ok('create_object', { object: { object_type_id: 'page', name: 'Cahier du moteur' } });
  await ok('place_object_in_tree', { objectId: reference.id, parentEntryId: null, position: null });
  await ok('pm_create_link', { workstreamId: moteur.id, targetId: reference.id, isSpec: true });
  await reload();

  // ---- The workstream's board: its test cases start folded, with none.
  await sidebar.getByRole('tab', { name: 'Projet' }).click();
  await main.locator('.lane-header', { hasText: 'Moteur' }).click();
  await main.locator('.pm-view-title', { hasText: 'Moteur' }).waitFor({ timeout: 15000 });
  const head = main.locator('.test-cases .section-head');
  assert.equal(await head.getAttribute('aria-expanded'), 'false');
  await head.click();
  await main.getByText('Aucun cas de test.', { exact: false }).waitFor();

  // A test case with two steps (a blank third one is left out).
  await main.locator('.add-case').click();
  const form = main.locator('.case-form');
  await form.getByPlaceholder('Intitulé (« Au tir : dégâts et recul »)').fill('Au tir : dégâts et recul');
  await form.getByRole('button', { name: 'Ajouter une étape' }).click();
  const steps = form.getByPlaceholder('Étape (« tirer sur un mannequin à 5 m »)');
  await steps.nth(0).fill('tirer sur un mannequin à 5 m');
  await steps.nth(0).press('Enter');
  await steps.nth(1).fill('lire les dégâts affichés');
  await steps.nth(1).press('Enter');
  await form.getByPlaceholder(/Ce qui devrait se passer/).fill('dégâts = 25, recul = 0.3');
  await form.getByRole('group', { name: 'Sévérité' }).getByRole('button', { name: 'Critique' }).click();
  await form.getByRole('button', { name: 'Ajouter', exact: true }).click();
  const item = main.locator('.case', { hasText: 'Au tir : dégâts et recul' });
  await item.waitFor({ timeout: 15000 });
  await form.getByRole('button', { name: 'Fermer' }).click();
  const stored = await waitUntil('the test case is stored', async () => (await pmState()).test_cases[0]);
  assert.deepEqual(JSON.parse(stored.steps).map((s) => s.text), ['tirer sur un mannequin à 5 m', 'lire les dégâts affichés']);
  assert.equal(stored.severity, 'blocker');

  // Failed: "à signaler" until a bug is linked.
  const results = item.getByRole('group', { name: 'Dernier résultat' });
  assert.deepEqual(await results.getByRole('button').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label'))), ['Passé', 'Échoué', 'Non exécuté']);
  await results.getByRole('button', { name: 'Échoué' }).click();
  await item.locator('.flag', { hasText: 'à signaler' }).waitFor({ timeout: 15000 });
  assert.equal((await pmState()).test_cases[0].last_result, 'failed');

  // "Signaler un bug": the new task's title opens in edit, renamed at once.
  await item.locator('.main').click();
  await item.getByRole('button', { name: 'Signaler un bug' }).click();
  const titleEdit = item.locator('input.title-edit');
  await titleEdit.waitFor({ timeout: 15000 });
  assert.equal(await titleEdit.inputValue(), 'Bug — Au tir : dégâts et recul');
  assert.ok(await titleEdit.evaluate((input) => input === document.activeElement), 'the title has the focus');
  await page.keyboard.type('Recul doublé au tir');
  await page.keyboard.press('Enter');
  const reported = await waitUntil('the reported bug is renamed', () => taskOf('Recul doublé au tir'));
  const bugType = (await pmState()).task_types.find((t) => t.name.trim().toLowerCase() === 'bug');
  assert.equal(reported.type_id, bugType?.id ?? null);
  assert.equal(reported.workstream_id, moteur.id);
  await item.locator('.flag', { hasText: '1 BUG' }).waitFor({ timeout: 15000 });

  // An existing task linked through "#0".
  await item.getByRole('button', { name: 'Relier un bug existant' }).click();
  const search = item.getByPlaceholder('Rechercher par #num ou titre…');
  await search.fill('#0');
  const candidates = item.locator('.candidate');
  assert.ok((await candidates.count()) <= 8);
  assert.ok(!(await candidates.allInnerTexts()).some((text) => text.includes('Recul doublé au tir')), 'a linked task is not offered');
  await candidates.filter({ hasText: 'Écran de chargement' }).click();
  await item.locator('.flag', { hasText: '2 BUG' }).waitFor({ timeout: 15000 });
  assert.equal((await pmState()).test_case_bugs.length, 2);
  assert.deepEqual(await item.locator('tbody tr .task-title .text').allInnerTexts(), ['Recul doublé au tir', 'Écran de chargement']);
  await item.scrollIntoViewIfNeeded();
  await darkShots('test-case');

  // ---- Milestones: two created from their view.
  await sidebar.getByRole('button', { name: /^Milestones/ }).click();
  await main.locator('.pm-view-title', { hasText: 'Milestones' }).waitFor({ timeout: 15000 });
  for (const [name, day] of [['Démo verticale', nextMonth(10)], ['Alpha jouable', nextMonth(20)]]) {
    await main.getByRole('button', { name: 'Milestone', exact: true }).click();
    await main.getByPlaceholder('Le livrable (« Démo verticale zone 1 »)').fill(name);
    await main.locator('.create .date-button').click();
    await pickDay(day);
    await main.getByRole('button', { name: 'Créer' }).click();
    await main.locator('.milestone', { hasText: name }).waitFor({ timeout: 15000 });
  }
  const milestone = (name) => main.locator('.milestone', { hasText: name });

  // A task attached to each from its panel.
  const attach = async (title, name) => {
    await sidebar.getByRole('button', { name: 'Overview' }).click();
    await main.locator('.task-card', { hasText: title }).locator('.task-title .text').click();
    await panel.waitFor({ timeout: 15000 });
    const select = panel.locator('.prop', { has: page.locator('.prop-label', { hasText: 'Milestone' }) }).locator('select');
    await select.selectOption({ label: name });
    await waitUntil(`${title} carries ${name}`, async () => (await taskOf(title)).milestone_id !== null);
    await panel.getByRole('button', { name: 'Fermer' }).click();
  };
  await attach('Réglage du recul', 'Démo verticale');
  await attach('Sons des armes', 'Alpha jouable');
  await sidebar.getByRole('button', { name: /^Milestones/ }).click();
  assert.equal(await milestone('Démo verticale').locator('.figures').innerText(), '0/1 · 0 %');

  // The carets fold and unfold the attached tasks.
  const caret = milestone('Démo verticale').getByRole('button', { name: 'Voir les tâches' });
  await caret.click();
  await milestone('Démo verticale').locator('.task-card', { hasText: 'Réglage du recul' }).waitFor({ timeout: 15000 });
  await milestone('Démo verticale').getByRole('button', { name: 'Replier' }).click();
  await milestone('Démo verticale').locator('.task-card').waitFor({ state: 'detached', timeout: 5000 });

  // Closed, its counts stay when its task is finished afterwards.
  await milestone('Démo verticale').getByRole('button', { name: 'Clôturer' }).click();
  await milestone('Démo verticale').locator('.badge', { hasText: 'Clôturée' }).waitFor({ timeout: 15000 });
  assert.deepEqual(await milestone('Démo verticale').locator('.actions button').allInnerTexts(), ['Archiver']);
  const done = (await pmState()).task_statuses.find((s) => s.category === 'done');
  const recul = await taskOf('Réglage du recul');
  await ok('pm_set_task_status', { id: recul.id, status: done.id, actor: recul.author });
  await reload();
  await sidebar.getByRole('tab', { name: 'Projet' }).click().catch(() => {});
  await sidebar.getByRole('button', { name: /^Milestones/ }).click();
  await milestone('Démo verticale').waitFor({ timeout: 15000 });
  assert.equal(await milestone('Démo verticale').locator('.figures').innerText(), '0/1 · 0 %');

  // The other one cut: its confirmation in the singular, Escape closes it, then confirmed.
  await milestone('Alpha jouable').getByRole('button', { name: 'Couper le scope' }).click();
  const cut = page.getByRole('alertdialog', { name: 'Couper le scope de « Alpha jouable » ?' });
  await cut.waitFor({ timeout: 5000 });
  await cut.getByText('La tâche non faite retourne au chantier (sans milestone).', { exact: false }).waitFor();
  await page.keyboard.press('Escape');
  await cut.waitFor({ state: 'detached', timeout: 5000 });
  await milestone('Alpha jouable').getByRole('button', { name: 'Couper le scope' }).click();
  await cut.getByRole('button', { name: 'Couper et clôturer' }).click();
  await milestone('Alpha jouable').locator('.badge', { hasText: 'Clôturée' }).waitFor({ timeout: 15000 });
  assert.equal((await taskOf('Sons des armes')).milestone_id, null);
  await darkShots('milestones-closed');

  // ---- The reference page's pulse opens the workstream's board.
  await sidebar.getByRole('tab', { name: 'Contenu' }).click();
  await sidebar.locator('.row', { has: page.locator('.name', { hasText: 'Cahier du moteur' }) }).first().click();
  const pulse = page.locator('.pulse', { hasText: 'Moteur' });
  await pulse.waitFor({ timeout: 20000 });
  // Three live tasks plus the reported bug; the finished one counts as done.
  assert.equal(await pulse.locator('.pulse-total').innerText(), '1/4');
  await shot(page, 'pulse');
  await pulse.locator('.pulse-title').click();
  await main.locator('.pm-view-title', { hasText: 'Moteur' }).waitFor({ timeout: 15000 });
  await main.locator('.case', { hasText: 'Au tir : dégâts et recul' }).waitFor({ timeout: 15000 });

  // ---- Quick access finds a task captured just now, without a reload.
  await sidebar.getByRole('tab', { name: 'Projet' }).click();
  await sidebar.getByRole('button', { name: /^À trier/ }).click();
  await main.locator('.capture input').fill('Vibration de la manette');
  await main.locator('.capture input').press('Enter');
  await main.locator('tr[data-task-id]', { hasText: 'Vibration de la manette' }).waitFor({ timeout: 15000 });
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Accès rapide' });
  await palette.waitFor({ timeout: 15000 });
  await page.keyboard.type('Vibration');
  await palette.locator('[role="option"]', { has: page.locator('.name', { hasText: 'Vibration de la manette' }) }).waitFor({ timeout: 15000 });
  await shot(page, 'palette-new-task');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached', timeout: 5000 });

  // ---- In the dark, every text of a board reads: its badges on the raised
  // fill (a minor case not run yet, an object's type, a dormant workstream).
  const fiche = await ok('create_object_type', { name: 'Fiche' });
  const arme = await ok('create_object', { object: { object_type_id: fiche.id, name: 'Fusil' } });
  await ok('pm_create_link', { workstreamId: moteur.id, targetId: arme.id, isSpec: false });
  const minor = await ok('pm_create_test_case', {
    workstreamId: moteur.id, title: 'Rechargement', expected: '', prerequisites: '[]', steps: '[]', severity: 'minor', disciplines: '[]'
  });
  await ok('pm_link_bug', { testCaseId: minor.id, taskId: (await taskOf('Sons des armes')).id, createdBy: 'camille' });
  await ok('pm_create_workstream', { name: 'Son', createdBy: 'camille' });
  await reload();
  await sidebar.getByRole('tab', { name: 'Projet' }).click().catch(() => {});
  await sidebar.getByRole('button', { name: 'Overview' }).click();
  await main.locator('.lane-header', { hasText: 'Moteur' }).click();
  await main.locator('.case', { hasText: 'Rechargement' }).waitFor({ timeout: 15000 });
  await main.locator('.linked-items .badge', { hasText: 'Objet' }).first().waitFor({ timeout: 15000 });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await legibleInDark(page, "le tableau d'un chantier", ['.project-main'], 10);
  await main.locator('.case', { hasText: 'Rechargement' }).locator('.main').scrollIntoViewIfNeeded();
  await legibleInDark(page, 'ses cas de test', ['.project-main .test-cases'], 3);
  await main.locator('.task-card', { hasText: 'Sons des armes' }).locator('.task-title .text').click();
  await panel.locator('.result').first().waitFor({ timeout: 15000 });
  await legibleInDark(page, "le panneau d'une tâche", ['.task-panel'], 5);
  await shot(page, 'board-contrast-dark');
  await sidebar.getByRole('button', { name: 'Overview' }).click();
  await main.locator('.lane-header', { hasText: 'Son' }).click();
  await main.locator('.ws-state', { hasText: 'Dormant' }).waitFor({ timeout: 15000 });
  await legibleInDark(page, 'un chantier dormant', ['.project-main .pm-view-header', '.project-main header'], 2);
  await page.emulateMedia({ colorScheme: 'light' });

  assert.deepEqual(errors, []);
  console.log('pm_testcases: test cases, milestones and pulse pass');
} finally {
  clearTimeout(deadline);
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
}
