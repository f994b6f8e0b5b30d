// A type's screen, the home, the history panel and a board's frames tab in
// headless Chromium against ombrel-loopback, on the real commands: a Type
// renamed, a property added with "+ Ajouter une propriété", a nature changed
// through the confirmation row, an object made with "+ Nouvel objet" (it
// opens with its title focused) and a row renamed from its right-click menu;
// the home customised (a section added, dragged beside "Favoris", the row
// resized, the section removed and brought back with "Annuler", the default
// restored); a milestone marked, a point opened and a line reverted; a
// frame drawn on a board listed in its frames tab, whose rename field
// opens, cancels and commits from the keyboard, the board taking the
// committed name. Screenshots of the type screen, the
// home while customising and the history panel, light and dark.
// Usage: node type_home_history.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, pageCommands, startNotesWorkspace, withLoopbackPage, recordPageErrors } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `type-home-history-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('type_home_history');

const errors = [];
const prompts = [];
const record = async ({ page }) => {
  recordPageErrors(page, errors, { failedRequests: true });
  page.on('dialog', (dialog) => {
    prompts.push(dialog.message());
    void dialog.dismiss();
  });
};

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const typeItem = (page, name) => sidebar(page).locator('.type-item', { has: page.locator('.type-name', { hasText: name }) });
const typeScreen = (page) => page.locator('.type-screen');
const home = (page) => page.locator('.home');
const cell = (page, title) => home(page).locator('.cell', { has: page.locator(`.title-input[value="${title}"], h2.title:text-is("${title}")`) });
const panel = (page) => page.locator('.right-panel');
const toast = (page, text) => page.locator('.toast', { has: page.locator('.toast-message', { hasText: text }) });
const center = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

async function darkShots(page, name) {
  await shot(page, name);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await shot(page, `${name}-dark`);
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.dataset.theme !== 'dark', null, { timeout: 10000 });
}

await withLoopbackPage(program, 'type-home-history', async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 860 });
  await startNotesWorkspace(page, 'Camille');

  const { ok, waitUntil } = pageCommands(page);
  const reloadOpened = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
  };
  const definition = (typeId, name, kind, container, position) => ({
    id: randomUUID(), object_type_id: typeId, owner_object_id: null, name, value_kind: kind, container_kind: container,
    is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position
  });
  const definitionsOf = async (typeId) => (await ok('list_all_property_definitions')).filter((d) => d.object_type_id === typeId);
  const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');

  // ---- A type with two properties and two objects.
  const livre = await ok('create_object_type', { name: 'Livre' });
  const auteurs = definition(livre.id, 'Autrices et auteurs, dans l’ordre de la couverture', 'text', 'list', 0);
  const pages = definition(livre.id, 'Pages', 'number', 'single', 1);
  await ok('upsert_property_definition', { definition: auteurs });
  await ok('upsert_property_definition', { definition: pages });
  const dune = await ok('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await ok('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await ok('create_object', { object: { object_type_id: livre.id, name: 'Anathem' } });
  await reloadOpened();
  await typeItem(page, 'Livre').locator('.type-item-btn').first().click();
  await typeScreen(page).waitFor({ timeout: 15000 });
  const grid = typeScreen(page).locator('.object-grid');
  await grid.locator('.list-row').nth(1).waitFor({ timeout: 15000 });
  assert.deepEqual(await grid.locator('button.object-name').allTextContents(), ['Anathem', 'Dune'], 'the grid sorts by name');
  // A long property name keeps to the header's one line, cut, and is told whole on hover.
  const headers = await grid.locator('.list-header > *').evaluateAll((cells) =>
    cells.map((cell) => {
      const text = document.createRange();
      text.selectNodeContents(cell);
      const lines = new Set([...text.getClientRects()].map((line) => Math.round(line.top))).size;
      return { lines, spills: cell.scrollHeight > cell.clientHeight, title: cell.getAttribute('title') };
    })
  );
  assert.deepEqual(
    headers.slice(0, 3),
    [
      { lines: 1, spills: false, title: null },
      { lines: 1, spills: false, title: auteurs.name },
      { lines: 1, spills: false, title: 'Pages' }
    ]
  );
  await darkShots(page, 'type-screen');

  // ---- The Type renamed from its name field.
  const typeName = typeScreen(page).locator('input.type-name');
  await typeName.fill('Roman');
  await typeName.press('Enter');
  await waitUntil('the Type is renamed', async () => (await ok('list_object_types')).some((t) => t.id === livre.id && t.name === 'Roman'));
  await typeItem(page, 'Roman').waitFor({ timeout: 10000 });
  assert.equal(await typeName.inputValue(), 'Roman');

  // ---- "+ Ajouter une propriété": the draft's editor names it, closing creates it.
  await typeScreen(page).getByRole('button', { name: '+ Ajouter une propriété' }).click();
  const editor = page.getByRole('dialog', { name: 'Définition de la propriété' });
  await editor.waitFor({ timeout: 10000 });
  assert.equal(await typeScreen(page).locator('tr.is-draft').count(), 1);
  await page.keyboard.type('Éditeur');
  await editor.getByRole('button', { name: 'Créer' }).click();
  await editor.waitFor({ state: 'detached', timeout: 10000 });
  await waitUntil('the property is created', async () => (await definitionsOf(livre.id)).some((d) => d.name === 'Éditeur'));
  await typeScreen(page).getByRole('heading', { name: 'Propriétés (3)' }).waitFor({ timeout: 10000 });

  // ---- A nature changed through the confirmation row, saved only once confirmed.
  const pagesRow = typeScreen(page).locator(`tr[data-definition-id="${pages.id}"]`);
  await pagesRow.getByRole('button', { name: 'Changer la nature de la propriété' }).click();
  await page.getByRole('menu').getByRole('menuitemradio', { name: 'Texte', exact: true }).click();
  const confirmRow = typeScreen(page).locator('tr.confirm-row');
  await confirmRow.getByText('Changer la nature de « Pages »').waitFor({ timeout: 10000 });
  assert.equal((await definitionsOf(livre.id)).find((d) => d.id === pages.id).value_kind, 'number', 'nothing saved before the confirmation');
  await confirmRow.getByRole('button', { name: 'Modifier' }).click();
  await waitUntil('the nature is changed', async () => (await definitionsOf(livre.id)).find((d) => d.id === pages.id).value_kind === 'text');
  await confirmRow.waitFor({ state: 'detached', timeout: 5000 });
  // A list's nature offers neither checkbox nor multiple choice.
  await typeScreen(page).locator(`tr[data-definition-id="${auteurs.id}"]`).getByRole('button', { name: 'Changer la nature de la propriété' }).click();
  const kinds = page.getByRole('menu');
  assert.equal(await kinds.getByRole('menuitemradio', { name: 'Case à cocher' }).isDisabled(), true);
  assert.equal(await kinds.getByRole('menuitemradio', { name: 'Choix multiple' }).isDisabled(), true);
  await page.keyboard.press('Escape');
  await kinds.waitFor({ state: 'detached', timeout: 5000 });

  // ---- A row renamed from its right-click menu, in the grid.
  await grid.locator('button.object-name', { hasText: 'Anathem' }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: "Renommer l'objet" }).click();
  const rename = grid.locator('input.object-name-input');
  await rename.waitFor({ timeout: 5000 });
  assert.equal(await rename.evaluate((input) => input === document.activeElement), true, 'the rename field has the focus');
  await rename.fill('Anathem (poche)');
  await rename.press('Enter');
  await grid.locator('button.object-name', { hasText: 'Anathem (poche)' }).waitFor({ timeout: 10000 });
  assert.ok(await typeScreen(page).isVisible(), 'renaming stays on the type screen');

  // ---- "+ Nouvel objet": the new object opens with its title focused.
  await typeScreen(page).getByRole('button', { name: '+ Nouvel objet' }).click();
  await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 15000 });
  const title = page.locator('.title-input:focus');
  assert.equal(await title.inputValue(), '', 'the new title waits empty');
  await title.fill('Solaris');
  await title.press('Enter');
  await waitUntil('the new object is named', async () => (await ok('list_objects_by_type', { objectTypeId: livre.id })).some((o) => o.name === 'Solaris'));

  // ---- The home customised.
  await page.getByRole('button', { name: 'Accueil', exact: true }).click();
  await home(page).getByRole('button', { name: 'Personnaliser l’accueil' }).click();
  await home(page).getByRole('button', { name: '+ Ajouter une section' }).click();
  const newTitle = home(page).locator('.title-input').last();
  await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 5000 });
  await page.keyboard.type('Lectures');
  await page.keyboard.press('Enter');
  assert.equal(await newTitle.inputValue(), 'Lectures');
  const storedLayout = async () => {
    const text = await ok('get_home_layout', { workspaceId });
    return text === null ? null : JSON.parse(text);
  };
  const rowsOf = (layout) => layout?.rows.map((row) => row.sections.map((section) => section.title)) ?? null;
  // Dragged by its grip to the right edge of "Favoris".
  const favoris = home(page).locator('[data-section-id="default-favorites"]');
  const lectures = home(page).locator('.cell', { has: page.locator('.title-input') }).last();
  const grip = center(await lectures.locator('.grip').boundingBox());
  const target = await favoris.boundingBox();
  await page.mouse.move(grip.x, grip.y);
  await page.mouse.down();
  await page.mouse.move(grip.x + 10, grip.y - 10, { steps: 3 });
  await page.mouse.move(target.x + target.width - 12, target.y + target.height / 2, { steps: 12 });
  await page.locator('.column-drop-ghost').waitFor({ timeout: 5000 });
  await page.locator('.column-drop-line').waitFor({ timeout: 5000 });
  await darkShots(page, 'home-dragging');
  await page.mouse.up();
  await page.locator('.column-drop-ghost').waitFor({ state: 'detached', timeout: 5000 });
  const firstRowTitles = () =>
    home(page).locator('.row').first().locator('.title-input').evaluateAll((inputs) => inputs.map((input) => input.value));
  await waitUntil('"Lectures" sits beside "Favoris"', async () => JSON.stringify(await firstRowTitles()) === JSON.stringify(['Favoris', 'Lectures']));
  await waitUntil('the move is written', async () => JSON.stringify(rowsOf(await storedLayout())?.[0]) === JSON.stringify(['Favoris', 'Lectures']));
  // The row resized by its handle: the shares are written.
  const handle = center(await home(page).locator('.row').first().locator('.resize-handle').boundingBox());
  await page.mouse.move(handle.x, handle.y);
  await page.mouse.down();
  await page.mouse.move(handle.x + 150, handle.y, { steps: 8 });
  await page.mouse.up();
  const widths = await waitUntil('the widths are written', async () => (await storedLayout())?.rows[0].widths);
  assert.equal(widths.length, 2);
  assert.ok(widths[0] > 0.55 && Math.abs(widths[0] + widths[1] - 1) < 0.0002, `widths ${widths}`);
  await darkShots(page, 'home-customising');
  // Removed, then brought back with "Annuler".
  await home(page).locator('.row').first().locator('.cell').nth(1).getByRole('button', { name: 'Retirer la section' }).click();
  await toast(page, 'Section « Lectures » retirée').waitFor({ timeout: 5000 });
  assert.deepEqual(await firstRowTitles(), ['Favoris']);
  await toast(page, 'Section « Lectures » retirée').locator('.toast-action', { hasText: 'Annuler' }).click();
  await waitUntil('"Lectures" is back beside "Favoris"', async () => JSON.stringify(await firstRowTitles()) === JSON.stringify(['Favoris', 'Lectures']));
  // The default restored: null is written.
  await home(page).getByRole('button', { name: 'Terminer' }).click();
  await home(page).locator('button.page-menu').click();
  await page.getByRole('menuitem', { name: 'Rétablir l’accueil par défaut' }).click();
  const restore = page.getByRole('alertdialog', { name: 'Rétablir l’accueil par défaut ?' });
  await restore.getByRole('button', { name: 'Rétablir' }).click();
  await waitUntil('the default is stored as null', async () => (await storedLayout()) === null);
  assert.deepEqual(await home(page).locator('h2.title').allTextContents(), ['Favoris', 'Récents']);

  // ---- History: a value change, a milestone, a point opened, the line reverted.
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: pages.id, value: JSON.stringify('412'), changedBy: null });
  await treeRow(page, 'Dune').click();
  await page.locator('.kept-sheet-host .title-input').first().waitFor({ timeout: 15000 });
  if (!(await panel(page).isVisible())) await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await panel(page).getByRole('tab', { name: 'Historique des versions' }).click();
  await panel(page).getByRole('button', { name: 'Marquer cette version' }).click();
  await panel(page).getByPlaceholder('Nom du jalon…').fill('Premier jet');
  await panel(page).getByRole('button', { name: 'Créer le jalon' }).click();
  await toast(page, 'Jalon « Premier jet » créé.').waitFor({ timeout: 15000 });
  await panel(page).locator('.line-btn', { hasText: 'Premier jet' }).first().waitFor({ timeout: 15000 });
  const valueLine = panel(page).locator('.line-row', { has: page.locator('.line-text', { hasText: 'Pages' }) }).first();
  await valueLine.waitFor({ timeout: 15000 });
  await darkShots(page, 'history-panel');
  // A point opened: the preview banner shows, then the present comes back.
  await valueLine.locator('.line-btn').click();
  await page.locator('.banner-text').first().waitFor({ timeout: 15000 });
  assert.equal(await valueLine.locator('.line-btn.previewing').count(), 1);
  const back = page.getByRole('button', { name: 'Retour à la version actuelle' });
  if (await back.isVisible()) await back.click();
  await page.locator('.banner-text').waitFor({ state: 'detached', timeout: 10000 });
  // The line reverted (after its inline confirmation when it asks for one).
  await valueLine.hover();
  await valueLine.locator('button.restore-btn').click();
  const lineConfirm = panel(page).locator('.line-confirm');
  if (await lineConfirm.isVisible().catch(() => false)) await lineConfirm.getByRole('button', { name: 'Rétablir' }).click();
  await toast(page, 'Rétabli — la restauration apparaît dans l’historique.').waitFor({ timeout: 15000 });
  await waitUntil('the value is reverted', async () => !(await ok('list_property_values', { objectId: dune.id })).some((v) => v.property_definition_id === pages.id && JSON.parse(v.value) === '412'));
  await panel(page).locator('.kind-badge', { hasText: 'Contexte' }).first().waitFor({ timeout: 15000 });

  // ---- Values written before their property became a box to tick read in
  // its lines as they were stored, not as unticked boxes.
  const note = definition(livre.id, 'Note', 'number', 'single', 3);
  await ok('upsert_property_definition', { definition: note });
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: note.id, value: JSON.stringify(7), changedBy: null });
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: note.id, value: JSON.stringify(9), changedBy: null });
  await ok('upsert_property_definition', { definition: { ...note, value_kind: 'checkbox' } });
  await reloadOpened();
  await treeRow(page, 'Dune').click();
  await page.locator('.kept-sheet-host .title-input').first().waitFor({ timeout: 15000 });
  if (!(await panel(page).isVisible())) await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await panel(page).getByRole('tab', { name: 'Historique des versions' }).click();
  await panel(page).locator('.line-text').first().waitFor({ timeout: 15000 });
  for (const fold of await panel(page).getByRole('button', { name: 'Déplier' }).all()) await fold.click();
  const noteLines = async () => (await panel(page).locator('.line-text', { hasText: /^Note :/ }).allInnerTexts()).map((line) => line.trim());
  await waitUntil('the lines of Note are listed', async () => (await noteLines()).length >= 2);
  const shown = await noteLines();
  assert.ok(shown.includes('Note : 7 → 9'), JSON.stringify(shown));
  assert.ok(shown.every((line) => !line.includes('Non')), JSON.stringify(shown));
  await shot(page, 'history-lines-before-a-kind-change');

  // ---- A frame renamed from the board's frames tab.
  await ok('create_whiteboard', { name: 'Atelier', parentEntryId: null, createdBy: null });
  await reloadOpened();
  await treeRow(page, 'Atelier').click();
  const canvas = page.locator('.wb-canvas');
  await canvas.locator('canvas').first().waitFor({ timeout: 30000 });
  const dock = page.getByRole('toolbar', { name: 'Outils whiteboard' });
  await dock.getByRole('button', { name: /^Frame/ }).click();
  const board = await canvas.boundingBox();
  await page.mouse.move(board.x + 200, board.y + 150);
  await page.mouse.down();
  await page.mouse.move(board.x + 420, board.y + 300, { steps: 8 });
  await page.mouse.move(board.x + 520, board.y + 380, { steps: 4 });
  await page.mouse.up();
  if (!(await panel(page).isVisible())) await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await panel(page).getByRole('tab', { name: /^Frames/ }).click();
  const frames = panel(page).locator('section.wb-frames');
  const item = frames.locator('li.fp-row button.fp-item').first();
  await item.waitFor({ timeout: 15000 });
  assert.equal(await frames.locator('.fp-count').innerText(), '1');
  assert.equal(await frames.locator('button.fp-present').isDisabled(), false);
  const before = (await item.locator('.fp-name').innerText()).trim();
  // Escape gives the item back, named as before, with the focus.
  await item.dblclick();
  const field = frames.locator('input.fp-edit');
  await field.waitFor({ timeout: 5000 });
  assert.equal(await field.inputValue(), before === 'Sans nom' ? '' : before);
  await field.fill('Brouillon');
  await field.press('Escape');
  await field.waitFor({ state: 'detached', timeout: 5000 });
  await waitUntil('the focus is back on the frame item', () => item.evaluate((button) => button === document.activeElement));
  // F2 renames; Enter ends the field and gives the focus back to the item.
  await page.keyboard.press('F2');
  await field.waitFor({ timeout: 5000 });
  assert.equal(await field.evaluate((input) => input === document.activeElement), true);
  await field.fill('Idées');
  await field.press('Enter');
  await field.waitFor({ state: 'detached', timeout: 5000 });
  await waitUntil('the focus is back on the frame item', () => item.evaluate((button) => button === document.activeElement));
  // The board took the name: the list shows it, Escape's text never reached it.
  await item.locator('.fp-name', { hasText: 'Idées' }).waitFor({ timeout: 10000 });
  await shot(page, 'frames-tab');

  assert.deepEqual(prompts, []);
  assert.deepEqual(errors, []);
  console.log('type_home_history: type screen, home, history panel and frames tab pass');
}, { deadlineMs: 240000, beforeGoto: record });
assert.ok(serverPort > 0);
