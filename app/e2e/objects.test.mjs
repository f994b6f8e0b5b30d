// Object screens in headless Chromium against ombrel-loopback, light and
// dark, on the real commands: a type's saved view chosen on an object's
// sheet draws the object through its template, and what is typed there is
// saved; the built-in type "Page" shows its schema read-only in the side
// panel; the trash's "↩ Restaurer" and "Vider la corbeille" keep their text
// legible on their fills; and every visible text of the sidebar, a sheet,
// the palette, the trash and the settings reaches its contrast in the dark
// theme (4.5:1, 3:1 for large text, placeholders and key caps), and so do
// a type's screen with its schema and the home.
// Usage: node objects.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, legibleInDark, nextFrames, pageCommands, recordPageErrors, scanContrast, startNotesWorkspace, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `objects-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('objects');

const errors = [];
const record = async ({ page }) => recordPageErrors(page, errors, { failedRequests: true });

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const sheet = (page) => page.locator('.sheet-wrapper .object-sheet');
const toast = (page, text) => page.locator('.toast', { has: page.locator('.toast-message', { hasText: text }) });

async function theme(page, scheme) {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction((dark) => (document.documentElement.dataset.theme === 'dark') === dark, scheme === 'dark', { timeout: 10000 });
}

async function bothThemes(page, name) {
  await shot(page, name);
  await theme(page, 'dark');
  await shot(page, `${name}-dark`);
  await theme(page, 'light');
}

await withLoopbackPage(program, 'objects', async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const { ok, waitUntil } = pageCommands(page);
  const reloadOpened = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
  };

  // ---- A type "Livre" with a saved view, an object in the tree, two pages.
  const livre = await ok('create_object_type', { name: 'Livre' });
  const auteur = {
    id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
    is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
  };
  await ok('upsert_property_definition', { definition: auteur });
  const view = await ok('create_object_type_view', { objectTypeId: livre.id, name: 'Carte', viewKind: 'template', config: '{}' });
  await ok('update_object_type_view_config', { id: view.id, config: JSON.stringify({ template: '# Fiche\n\nAuteur : {Auteur editable=true}' }) });
  const dune = await ok('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await ok('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: auteur.id, value: JSON.stringify('Herbert'), changedBy: null });
  const welcome = (await ok('list_all_objects')).find((object) => object.name === 'Bienvenue');
  for (const name of ['Brouillon', 'Vide']) {
    const made = await ok('create_object', { object: { object_type_id: welcome.object_type_id, name } });
    await ok('place_object_in_tree', { objectId: made.id, parentEntryId: null, position: null });
  }
  await reloadOpened();

  // ---- The saved view on Dune's sheet: the template with the object's value, in place of the text.
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('textarea.title-input').waitFor({ timeout: 15000 });
  await sheet(page).locator('.live-body .rte-host').waitFor({ timeout: 15000 });
  await sheet(page).locator('select.view-select').selectOption({ label: 'Carte' });
  const host = sheet(page).locator('.live-body .view-host');
  await host.locator('h1', { hasText: 'Fiche' }).waitFor({ timeout: 15000 });
  const field = host.locator('input.ovr-input');
  assert.equal(await field.inputValue(), 'Herbert');
  assert.equal(await sheet(page).locator('.live-body .rte-host').count(), 0, 'the view takes the place of the text');
  await bothThemes(page, 'sheet-view');
  await field.fill('Frank Herbert');
  const stored = async () =>
    JSON.parse((await ok('list_property_values', { objectId: dune.id })).find((value) => value.property_definition_id === auteur.id)?.value ?? 'null');
  await waitUntil('the typed value is saved', async () => (await stored()) === 'Frank Herbert');
  await sheet(page).locator('select.view-select').selectOption({ label: 'Vue par défaut' });
  await sheet(page).locator('.live-body .rte-host').waitFor({ timeout: 15000 });
  assert.equal(await host.count(), 0);

  // ---- The built-in type "Page": its schema panel offers no edit.
  await treeRow(page, 'Bienvenue').click();
  await sheet(page).locator('.breadcrumb-type', { hasText: 'Page' }).click();
  const typeScreen = page.locator('.type-screen');
  await typeScreen.waitFor({ timeout: 15000 });
  assert.equal(await typeScreen.locator('input.type-name').getAttribute('readonly'), '');
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  const schema = page.locator('.right-panel .schema-panel');
  await schema.waitFor({ timeout: 15000 });
  for (const label of ['Nom du Type', 'Pluriel du Type']) {
    const input = schema.getByLabel(label, { exact: true });
    assert.equal(await input.getAttribute('readonly'), '', `${label} is read-only`);
    await input.click();
    await page.keyboard.type('x');
    await page.keyboard.press('Enter');
  }
  assert.equal(await schema.getByLabel('Reprendre les propriétés de…').count(), 0);
  for (const arrow of await schema.locator('.prop-row .arrow').all()) assert.equal(await arrow.isDisabled(), true);
  assert.equal(await toast(page, 'Impossible').count(), 0, 'nothing was tried');
  assert.ok((await ok('list_object_types')).some((type) => type.id === 'page' && type.name === 'Page'));
  await bothThemes(page, 'page-type-schema');
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();

  // ---- The trash: its accent and danger fills keep their text legible.
  await treeRow(page, 'Brouillon').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Mettre à la corbeille' }).click();
  await sidebar(page).locator('.trash-btn').click();
  const trash = page.locator('.trash-screen');
  await trash.locator('.item', { hasText: 'Brouillon' }).waitFor({ timeout: 15000 });
  await theme(page, 'dark');
  await trash.locator('.btn-empty').hover();
  // The hover fill is the danger colour, once its transition is over.
  await page.waitForFunction(() => {
    const probe = document.createElement('div');
    probe.style.background = 'var(--danger)';
    document.body.append(probe);
    const danger = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return getComputedStyle(document.querySelector('.trash-screen .btn-empty')).backgroundColor === danger;
  }, null, { timeout: 5000 });
  await shot(page, 'trash-empty-hover-dark');
  assert.deepEqual((await page.evaluate(scanContrast, { roots: ['.trash-screen .list-header'], only: '.btn-empty' })).failures, [], '"Vider la corbeille" on hover');
  await trash.locator('.item-info', { hasText: 'Brouillon' }).click();
  await trash.locator('.btn-restore').waitFor({ timeout: 15000 });
  await page.mouse.move(5, 400);
  const restoreScan = await page.evaluate(scanContrast, { roots: ['.trash-screen .item-header'], only: '.btn-restore' });
  assert.equal(restoreScan.measured, 1);
  assert.deepEqual(restoreScan.failures, [], '"↩ Restaurer"');
  await theme(page, 'light');
  await bothThemes(page, 'trash-item');
  await trash.locator('.btn-back').click();
  await trash.locator('.item', { hasText: 'Brouillon' }).waitFor({ timeout: 15000 });

  // ---- Every visible text, in the dark: the sidebar and the trash.
  await theme(page, 'dark');
  await legibleInDark(page, 'la corbeille', ['.trash-screen'], 4);
  await legibleInDark(page, 'la sidebar', ['aside.sidebar'], 10);

  // A sheet, its properties open, the empty text's hint shown under the caret.
  await treeRow(page, 'Vide').click();
  await sheet(page).locator('.live-body .ProseMirror').waitFor({ timeout: 15000 });
  // Enter in the title moves the caret into the text.
  await sheet(page).locator('textarea.title-input').click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await sheet(page).locator('.empty-block-hint').first().waitFor({ timeout: 15000 });
  await shot(page, 'sheet-empty-dark');
  await legibleInDark(page, 'une fiche', ['.sheet-wrapper', '.surface-toolbar', '.titlebar'], 5);
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('.properties-toggle').waitFor({ timeout: 15000 });
  if ((await sheet(page).locator('.properties-toggle').getAttribute('aria-expanded')) !== 'true') await sheet(page).locator('.properties-toggle').click();
  await sheet(page).locator('.stamp-row').first().waitFor({ timeout: 15000 });
  await shot(page, 'sheet-properties-dark');
  await legibleInDark(page, 'une fiche et ses propriétés', ['.sheet-wrapper'], 5);

  // A type's screen with its schema in the side panel, then the home.
  await sidebar(page).locator('.type-item', { hasText: 'Livre' }).locator('.type-item-btn').first().click();
  await page.locator('.type-screen .object-grid .list-row').first().waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await page.locator('.right-panel .schema-panel').waitFor({ timeout: 15000 });
  await shot(page, 'type-screen-dark');
  await legibleInDark(page, "l'écran d'un Type et son schéma", ['.type-screen', '.right-panel'], 10);
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();
  await page.getByRole('button', { name: 'Accueil', exact: true }).click();
  await page.locator('.home .home-header').waitFor({ timeout: 15000 });
  await page.locator('.home .sections .cell').first().waitFor({ timeout: 15000 });
  await shot(page, 'home-dark');
  await legibleInDark(page, "l'accueil", ['.home'], 3);
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('textarea.title-input').waitFor({ timeout: 15000 });

  // The palette, with its results and its footer of key caps.
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Accès rapide' });
  await palette.waitFor({ timeout: 15000 });
  await palette.getByRole('option').first().waitFor({ timeout: 15000 });
  await shot(page, 'palette-dark');
  await legibleInDark(page, 'la palette (vide)', ['[role="dialog"][aria-label="Accès rapide"]'], 5);
  await page.keyboard.type('Du');
  await palette.getByRole('option', { name: /Dune/ }).first().waitFor({ timeout: 15000 });
  await legibleInDark(page, 'la palette', ['[role="dialog"][aria-label="Accès rapide"]'], 5);
  // Escape in steps: the query first, then the palette.
  await page.keyboard.press('Escape');
  await waitUntil('the query is cleared', async () => (await palette.getByRole('combobox').inputValue()) === '');
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached', timeout: 10000 });

  // The settings, tab by tab.
  await sidebar(page).locator('button.profile-btn').click();
  const settings = page.getByRole('dialog', { name: 'Paramètres' });
  await settings.waitFor({ timeout: 15000 });
  const tabs = await settings.locator('.settings-nav button.nav-item').all();
  assert.ok(tabs.length >= 2, 'the settings have tabs');
  for (const [index, tab] of tabs.entries()) {
    const label = (await tab.innerText()).trim();
    await tab.click();
    await settings.locator('.settings-header h3', { hasText: label }).waitFor({ timeout: 10000 });
    await nextFrames(page);
    await shot(page, `settings-${index}-dark`);
    await legibleInDark(page, `les paramètres, onglet ${label}`, ['.settings-dialog'], 3);
  }
  await page.keyboard.press('Escape');
  await theme(page, 'light');

  assert.deepEqual(errors, []);
  console.log('objects: saved view on a sheet, built-in schema panel, trash fills and the dark contrast scan pass');
}, { deadlineMs: 240000, beforeGoto: record });
assert.ok(serverPort > 0);
