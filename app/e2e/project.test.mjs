// A team's first day in the project space, in headless Chromium against
// ombrel-loopback on the real commands: the onboarding through "Projet
// d'équipe" and "Développement" makes "Mon espace" with its three pages and
// opens "Bienvenue"; in the project space, whose toolbar carries none of the
// hidden page's actions, a workstream, a task with that
// workstream and a deadline, a second workstream in a category and a drag of
// the first into it; the module switched off and on; a task type added; the
// theme and the body font changed in "Paramètres"; the start with the session
// switched on (its entry lands in the test's own config folder) and off
// again; the icon library opened from a type's icon; last, the system turned
// dark, whose colours the theme's dark block gives.
// Usage: node project.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertServerPortFree, launchChromium, pageCommands, startLoopbackHost, suiteDeadline, waitUntil } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  // Transitions run to their end: a shot shows the screen as it settles.
  if (shots) await page.screenshot({ path: join(shots, `project-${name}.png`), animations: 'disabled' });
};

// The page's documents join the program's own server on its port (the
// test's OMBREL_SERVER_PORT, else 3001).
const serverPort = await assertServerPortFree('project');

const work = mkdtempSync(join(tmpdir(), 'ombrel-e2e-project-'));
const dataDir = join(work, 'data');
const configHome = join(work, 'config');
mkdirSync(dataDir);
const autostartDir = join(configHome, 'autostart');
const deadline = suiteDeadline('project', 170000);

// A theme of the user's own, with a light and a dark block.
const SEPIA = `:root {
  --surface-chrome: #f4ecd8;
  --surface-sheet: #fbf6ea;
  --accent: #8a5a2b;
}
[data-theme="dark"] {
  --surface-chrome: #2b2418;
  --surface-sheet: #1f1a12;
  --accent: #d9a066;
}
`;

const errors = [];
const dialogs = [];
const sidebar = (page) => page.locator('aside.sidebar');
const tabStrip = (page) => page.getByRole('tablist', { name: 'Onglets ouverts' });

let host;
let browser;
try {
  host = await startLoopbackHost(program, dataDir, { XDG_CONFIG_HOME: configHome });
  browser = await launchChromium(join(work, 'profile'), { viewport: { width: 1280, height: 800 } });
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  await page.goto(host.entry);

  const { call } = pageCommands(page);
  const pmState = async () => {
    const [status, state] = await call('pm_get_state');
    assert.equal(status, 200, 'pm_get_state');
    return state;
  };

  // ---- The onboarding, as a team's member goes through it.
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill('Camille');
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Projet d'équipe/ }).click();
  await page.getByText('Quel niveau de suivi ?').waitFor({ timeout: 15000 });
  await shot(page, 'onboarding-preset');
  await page.getByRole('button', { name: /Développement/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });

  // "Mon espace" holds the team's three pages, and "Bienvenue" is open.
  for (const name of ['Bienvenue', 'Cahier des charges', 'Notes de réunion']) {
    await sidebar(page).getByText(name, { exact: true }).first().waitFor({ timeout: 30000 });
  }
  await tabStrip(page).getByRole('tab', { name: 'Bienvenue', selected: true }).waitFor({ timeout: 30000 });
  await page.locator('.kept-sheet-host:visible .rte-host .ProseMirror').getByText('Voici votre espace de travail', { exact: false })
    .waitFor({ timeout: 30000 });
  const [, workspaces] = await call('app_list_workspaces');
  assert.deepEqual(workspaces.map((w) => w.name), ['Mon espace']);
  const [, objects] = await call('list_all_objects');
  assert.deepEqual(objects.map((o) => o.name).sort(), ['Bienvenue', 'Cahier des charges', 'Notes de réunion']);
  // The "Développement" level: validation, milestones and test cases on.
  for (const key of ['pm.enabled', 'pm.validation', 'pm.milestones', 'pm.test_cases']) {
    assert.deepEqual(await call('get_workspace_setting', { key }), [200, 'true'], key);
  }
  await shot(page, 'welcome');

  // ---- The project space.
  await sidebar(page).getByRole('tab', { name: 'Projet' }).click();
  await sidebar(page).getByRole('button', { name: 'Créer une tâche' }).waitFor({ timeout: 15000 });
  await sidebar(page).getByText('Aucun chantier. Clique sur +').waitFor();
  const navButtons = sidebar(page).getByRole('navigation', { name: 'Vues du projet' }).getByRole('button');
  assert.deepEqual(await navButtons.allInnerTexts(), ['Overview', 'Mes tâches', 'Bugs', 'À trier', 'Milestones', 'Ce qui traîne', 'Archive']);
  for (const button of await navButtons.all()) assert.equal(await button.locator('.ui-icon svg').count(), 1, await button.innerText());
  // "Bienvenue" stays the active page behind the space: its actions stay off the toolbar.
  const toolbar = page.locator('.surface-toolbar');
  assert.deepEqual(await toolbar.getByRole('button').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label') ?? b.textContent.trim())), [
    'Masquer la barre latérale',
    'Afficher le panneau latéral'
  ]);
  await shot(page, 'project-space');

  // A first workstream, through "+".
  const newWorkstream = async (text) => {
    await sidebar(page).getByRole('button', { name: 'Nouveau chantier' }).click();
    const field = sidebar(page).locator('input.pm-create-input');
    await field.waitFor();
    await field.fill(text);
    await field.press('Enter');
  };
  await newWorkstream('Serveur');
  await sidebar(page).locator('[data-pm-ws]', { hasText: 'Serveur' }).waitFor({ timeout: 15000 });

  // A task with that workstream and a deadline.
  await sidebar(page).getByRole('button', { name: 'Créer une tâche' }).click();
  const taskDialog = page.getByRole('dialog', { name: 'Créer une tâche' });
  await taskDialog.waitFor({ timeout: 15000 });
  await taskDialog.getByPlaceholder('Que faut-il faire ?').fill('Brancher la sauvegarde');
  assert.equal(await taskDialog.locator('select.type-select option:checked').innerText(), 'Tâche');
  await taskDialog.locator('select.workstream-select').selectOption({ label: 'Serveur' });
  const create = taskDialog.getByRole('button', { name: 'Créer', exact: true });
  assert.ok(await create.isDisabled(), 'a workstream without a deadline cannot be created');
  await taskDialog.getByRole('button', { name: 'Deadline' }).click();
  await page.getByRole('button', { name: 'Mois suivant' }).click();
  const now = new Date();
  const nextMonth = new Date(now.getFullYear(), now.getMonth() + 1, 15);
  const day = `${nextMonth.getFullYear()}-${String(nextMonth.getMonth() + 1).padStart(2, '0')}-15`;
  await page.locator(`button[data-day="${day}"]`).click();
  await taskDialog.locator('.rte-host .ProseMirror, .ProseMirror').first().click();
  await page.keyboard.type('Tous les soirs, vers le disque partagé.');
  await shot(page, 'task-dialog');
  assert.deepEqual(await taskDialog.locator('select.assignee-select option').allInnerTexts(), ['Personne', 'Camille']);
  assert.ok(await create.isEnabled());
  await create.click();
  await taskDialog.waitFor({ state: 'detached', timeout: 15000 });
  const afterTask = await pmState();
  const serveur = afterTask.workstreams.find((w) => w.name === 'Serveur');
  const task = afterTask.tasks.find((t) => t.title === 'Brancher la sauvegarde');
  assert.ok(task, 'the task is stored');
  assert.equal(task.workstream_id, serveur.id);
  assert.equal(task.deadline, day);
  assert.equal(afterTask.task_types.find((t) => t.id === task.type_id)?.name, 'Tâche');
  await waitUntil('the description is stored', async () => (await call('has_content', { targetId: task.id }))[1]);

  // A second workstream, in a category, as the field's text allows; then the
  // first one dragged into that category.
  await newWorkstream('Interface|Maquettes');
  const category = sidebar(page).locator('[data-pm-category]', { hasText: 'Interface' });
  await category.waitFor({ timeout: 15000 });
  const source = sidebar(page).locator('[data-pm-ws]', { hasText: 'Serveur' });
  const from = await source.boundingBox();
  const to = await category.boundingBox();
  await page.mouse.move(from.x + 40, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 40, from.y + from.height / 2 + 10, { steps: 3 });
  await page.mouse.move(to.x + 40, to.y + to.height * 0.75, { steps: 8 });
  await shot(page, 'drag');
  await page.mouse.up();
  await waitUntil('the workstream joins the category', async () => {
    const state = await pmState();
    return state.workstreams.find((w) => w.name === 'Serveur')?.category === 'Interface';
  });
  await category.locator('.category-count', { hasText: '2' }).waitFor({ timeout: 15000 });
  await shot(page, 'categories');

  // ---- The module off and on, from "Modules".
  await sidebar(page).getByRole('button', { name: 'Modules' }).click();
  const modules = page.getByRole('dialog', { name: 'Modules du workspace' });
  await modules.waitFor({ timeout: 15000 });
  assert.equal(await modules.getByText('Les réglages du module sont réservés au propriétaire du workspace.').count(), 0,
    'the local owner without an e-mail is the owner');
  await shot(page, 'modules');
  // The owner made the workspace without an e-mail: the member linked to the
  // local profile is theirs, so the switches are theirs too.
  assert.equal((await call('get_preferences'))[1].profile.email, '');
  const moduleSwitch = modules.locator('button.module-switch');
  assert.equal(await moduleSwitch.getAttribute('aria-checked'), 'true');
  assert.ok(await moduleSwitch.isEnabled());
  await moduleSwitch.click();
  await modules.getByRole('switch', { name: 'Activer la gestion de projet' }).waitFor({ timeout: 15000 });
  await sidebar(page).getByRole('tab', { name: 'Projet' }).waitFor({ state: 'detached', timeout: 15000 });
  await modules.getByRole('switch', { name: 'Activer la gestion de projet' }).click();
  await modules.getByRole('switch', { name: 'Désactiver la gestion de projet' }).waitFor({ timeout: 15000 });
  for (const name of ['Validation par un tiers', 'Milestones', 'Cas de test']) {
    assert.equal(await modules.getByRole('switch', { name }).getAttribute('aria-checked'), 'true', name);
  }

  // ---- A task type, through "Gérer les types et disciplines…".
  await modules.getByRole('button', { name: 'Gérer les types et disciplines…' }).click();
  const labels = page.getByRole('dialog', { name: 'Types et disciplines' });
  await labels.waitFor({ timeout: 15000 });
  const addType = labels.getByLabel('Ajouter un type de tâche');
  await addType.fill('Recherche');
  await addType.press('Enter');
  await labels.getByLabel('Nom de Recherche').waitFor({ timeout: 15000 }).catch(() => {});
  await waitUntil('the task type is stored', async () => (await pmState()).task_types.some((t) => t.name === 'Recherche'));
  await shot(page, 'labels');
  await page.keyboard.press('Escape');
  await labels.waitFor({ state: 'detached', timeout: 15000 });

  // ---- "Paramètres", from the profile button.
  await sidebar(page).locator('button.profile-btn').click();
  const settingsDialog = page.getByRole('dialog', { name: 'Paramètres' });
  await settingsDialog.waitFor({ timeout: 15000 });
  await shot(page, 'settings-profile');

  // The theme: a sheet of the user's own in the themes folder, read each
  // time the tab is shown, becomes the page's theme when its card is chosen.
  mkdirSync(join(dataDir, 'themes'), { recursive: true });
  writeFileSync(join(dataDir, 'themes', 'sepia.css'), SEPIA);
  const themeTab = settingsDialog.getByRole('button', { name: 'Thème', exact: true });
  await themeTab.click();
  const sepia = settingsDialog.locator('.theme-card', { hasText: 'sepia' });
  await sepia.waitFor({ timeout: 15000 });
  assert.deepEqual(await settingsDialog.locator('.theme-card .theme-label').allInnerTexts(), ['default', 'sepia']);
  assert.equal(await sepia.locator('.preview-editor').evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(251, 246, 234)');
  await sepia.click();
  await settingsDialog.locator('.theme-card.current', { hasText: 'sepia' }).waitFor({ timeout: 15000 });
  await waitUntil('the theme is stored', async () => (await call('get_preferences'))[1].theme === 'sepia');
  const sheetColour = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--surface-sheet').trim());
  await waitUntil('the page wears the theme', async () => (await sheetColour()) === '#fbf6ea');
  await shot(page, 'settings-theme');

  // The body font.
  await settingsDialog.getByRole('button', { name: 'Éditeur', exact: true }).click();
  await settingsDialog.getByLabel('Police du corps de texte').selectOption('serif');
  await settingsDialog.getByRole('button', { name: 'Enregistrer' }).click();
  await settingsDialog.getByText('Enregistré ✓').waitFor({ timeout: 15000 });
  const [, prefs] = await call('get_preferences');
  assert.equal(prefs.editor.body_font_family, 'serif');
  assert.equal(prefs.editor.heading_font_family, 'serif');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--font-body').trim()), "'Lora', serif");
  await shot(page, 'settings-editor');

  // The start with the session.
  await settingsDialog.getByRole('button', { name: 'Notifications', exact: true }).click();
  const autostart = settingsDialog.getByRole('switch', { name: 'Lancer Ombrel au démarrage' });
  await waitUntil('the start-up switch is enabled', () => autostart.isEnabled());
  assert.equal(await autostart.getAttribute('aria-checked'), 'false');
  assert.ok(!existsSync(autostartDir) || readdirSync(autostartDir).length === 0);
  await autostart.click();
  await waitUntil('the switch is on', async () => (await autostart.getAttribute('aria-checked')) === 'true');
  const entries = readdirSync(autostartDir);
  assert.equal(entries.length, 1);
  assert.match(entries[0], /\.desktop$/);
  const entry = readFileSync(join(autostartDir, entries[0]), 'utf8');
  assert.ok(entry.includes(program), entry);
  await shot(page, 'settings-notifications');
  await autostart.click();
  await waitUntil('the switch is off', async () => (await autostart.getAttribute('aria-checked')) === 'false');
  assert.deepEqual(readdirSync(autostartDir), []);
  await page.keyboard.press('Escape');
  await settingsDialog.waitFor({ state: 'detached', timeout: 15000 });

  // ---- The icon library, from a new type's icon.
  await sidebar(page).getByRole('tab', { name: 'Contenu' }).click();
  await sidebar(page).getByRole('button', { name: 'Nouveau Type' }).click();
  await page.getByRole('button', { name: "Choisir l'icône et la couleur du Type" }).click();
  const picker = page.getByRole('dialog', { name: 'Choisir une icône' });
  await picker.getByRole('tab', { name: 'Icônes' }).click();
  await picker.locator('.section-title', { hasText: 'Interface' }).waitFor({ timeout: 15000 });
  assert.equal(await picker.getByRole('group', { name: 'Catégories' }).getByRole('button').count(), 23);
  await shot(page, 'icons');
  await picker.getByLabel('Filtrer…').fill('tasks');
  await picker.getByRole('button', { name: 'tasks', exact: true }).click();
  await page.locator('.type-icon-button.has-icon').waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');
  await picker.waitFor({ state: 'detached', timeout: 15000 });

  // ---- Dark, as the system asks: the page wears the theme's dark block, and
  // the theme cards preview it.
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await sidebar(page).getByRole('tab', { name: 'Projet' }).click();
  await sidebar(page).locator('[data-pm-category]', { hasText: 'Interface' }).waitFor({ timeout: 15000 });
  assert.equal(await page.locator('.surface-toolbar').getByRole('button', { name: 'Partager' }).count(), 0);
  await shot(page, 'project-dark');
  await sidebar(page).locator('button.profile-btn').click();
  await settingsDialog.waitFor({ timeout: 15000 });
  await themeTab.click();
  await waitUntil('the card previews the dark block', async () =>
    (await sepia.locator('.preview-editor').evaluate((e) => getComputedStyle(e).backgroundColor)) === 'rgb(31, 26, 18)');
  await shot(page, 'settings-theme-dark');
  assert.deepEqual(errors, []);
  assert.deepEqual(dialogs, []);
  assert.equal(await sheetColour(), '#1f1a12', "the theme's dark block holds in the dark");
  console.log('project: onboarding, tasks, workstreams, modules, labels, settings and icons pass');
} finally {
  await browser?.close();
  await host?.stop();
  clearTimeout(deadline);
  rmSync(work, { recursive: true, force: true });
}
