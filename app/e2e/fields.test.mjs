// Fields and rich text drawn by the design, not by the browser, in headless
// Chromium against ombrel-loopback, light and dark: the type schema panel's
// name, plural and "Reprendre les propriétés de…" take their border and fill
// from the tokens; the view template editor's bullets sit inside the panel
// and nested lists are indented; a saved view drawn on an object's sheet
// shows its task item with a check box, and its headings and paragraphs
// with the spacing of the page's rich text; and no text field, select or
// text area of the panels and dialogs a user meets in the first hour keeps
// the browser's own frame or dark grey fill.
// Usage: node fields.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  assertServerPortFree,
  browserDrawnFields,
  nextFrames,
  pageCommands,
  recordPageErrors,
  startNotesWorkspace,
  withLoopbackPage
} from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `fields-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('fields');

const errors = [];
const record = async ({ page }) => recordPageErrors(page, errors, { failedRequests: true });

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const sheet = (page) => page.locator('.sheet-wrapper .object-sheet');

async function theme(page, scheme) {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction((dark) => (document.documentElement.dataset.theme === 'dark') === dark, scheme === 'dark', { timeout: 10000 });
  await nextFrames(page);
}

// A token's value in the current theme, as the browser computes a colour.
const tokenColour = (page, token) =>
  page.evaluate((token) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${token})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, token);

// Under each root, no field in the browser's look, in both themes; a picture of each.
const checked = [];
async function designedFields(page, what, roots, least = 1) {
  for (const scheme of ['light', 'dark']) {
    await theme(page, scheme);
    await shot(page, `${what.replace(/[^a-z0-9]+/gi, '-')}-${scheme}`);
    const { found, looked } = await page.evaluate(browserDrawnFields, roots);
    assert.ok(looked >= least, `${what}: ${looked} champs vus seulement`);
    assert.deepEqual(found, [], `${what} (${scheme}) : champs dessinés par le navigateur`);
    if (scheme === 'light') checked.push(`${what} (${looked})`);
  }
  await theme(page, 'light');
}

// The border, fill and text colour of a control, as computed.
const drawnAs = (locator) =>
  locator.evaluate((field) => {
    const style = getComputedStyle(field);
    return { border: `${style.borderTopStyle} ${style.borderTopWidth} ${style.borderTopColor}`, fill: style.backgroundColor, text: style.color };
  });

await withLoopbackPage(program, 'fields', async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const { ok } = pageCommands(page);
  const definition = (typeId, name, kind, position, options = []) => ({
    id: randomUUID(), object_type_id: typeId, owner_object_id: null, name, value_kind: kind, container_kind: 'single',
    is_required: false, is_shown_in_header: true, default_value: null, select_options: options, allowed_object_type_ids: null, position
  });

  // ---- Two types, "Livre" with a saved view whose template has a heading,
  // paragraphs, nested bullets, task items and two editable fields.
  const livre = await ok('create_object_type', { name: 'Livre' });
  const film = await ok('create_object_type', { name: 'Film' });
  const auteur = definition(livre.id, 'Auteur', 'text', 0);
  const etat = definition(livre.id, 'État', 'single_select', 1, ['À lire', 'Lu']);
  for (const made of [auteur, etat, definition(film.id, 'Réalisateur', 'text', 0)]) await ok('upsert_property_definition', { definition: made });
  const template = [
    '# Fiche',
    '',
    'Auteur : {Auteur editable=true}',
    '',
    'État : {État editable=true}',
    '',
    '## À faire',
    '',
    '- [ ] Lire le premier chapitre',
    '- [x] Trouver le livre',
    '',
    'Thèmes :',
    '',
    '- Écologie',
    '  - Désert',
    '  - Eau',
    '- Pouvoir'
  ].join('\n');
  const view = await ok('create_object_type_view', { objectTypeId: livre.id, name: 'Carte', viewKind: 'template', config: '{}' });
  await ok('update_object_type_view_config', { id: view.id, config: JSON.stringify({ template }) });
  const dune = await ok('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await ok('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await ok('create_object', { object: { object_type_id: film.id, name: 'Solaris' } });
  const reading = await ok('create_object', { object: { object_type_id: 'page', name: 'Lectures' } });
  await ok('place_object_in_tree', { objectId: reading.id, parentEntryId: null, position: null });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Dune').waitFor({ timeout: 30000 });

  // ---- The saved view on Dune's sheet: task boxes, the page's heading and paragraph spacing.
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('.live-body .rte-host').waitFor({ timeout: 15000 });
  await sheet(page).locator('select.view-select').selectOption({ label: 'Carte' });
  const host = sheet(page).locator('.live-body .view-host');
  await host.locator('h1', { hasText: 'Fiche' }).waitFor({ timeout: 15000 });
  const tasks = host.locator('ul[data-type="taskList"] > li');
  assert.equal(await tasks.count(), 2);
  const task = await tasks.first().evaluate((item) => {
    const box = item.querySelector('input[type="checkbox"]');
    const style = box && getComputedStyle(box);
    return {
      marker: getComputedStyle(item).listStyleType,
      box: box && { checked: box.checked, disabled: box.disabled, size: `${style.width} ${style.height}`, border: `${style.borderTopStyle} ${style.borderTopColor}`, appearance: style.appearance },
      checkedBox: item.nextElementSibling?.querySelector('input[type="checkbox"]')?.checked ?? null,
      label: box?.getAttribute('aria-label') ?? null
    };
  });
  assert.deepEqual(task, {
    marker: 'none',
    box: { checked: false, disabled: true, size: '16px 16px', border: `solid ${await tokenColour(page, '--text-muted')}`, appearance: 'none' },
    checkedBox: true,
    label: 'Tâche : Lire le premier chapitre'
  }, 'a task item shows its check box, drawn by the page, and no bullet');
  const spacing = await host.evaluate((root) => {
    const margins = (element) => {
      const style = getComputedStyle(element);
      return `${style.marginTop} ${style.marginBottom}`;
    };
    return { h1: margins(root.querySelector('h1')), h2: margins(root.querySelector('h2')), p: margins(root.querySelector('p')), h1Size: getComputedStyle(root.querySelector('h1')).fontSize };
  });
  assert.deepEqual(spacing, { h1: '16px 8px', h2: '12.8px 6.4px', p: '9.6px 9.6px', h1Size: '36px' }, "the page's rich-text spacing");
  await designedFields(page, 'la vue enregistrée sur la fiche', ['.sheet-wrapper'], 3);

  // ---- Livre's screen and its schema in the side panel.
  await sheet(page).locator('.breadcrumb-type', { hasText: 'Livre' }).click();
  await page.locator('.type-screen').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  const schema = page.locator('.right-panel .schema-panel');
  await schema.waitFor({ timeout: 15000 });
  for (const scheme of ['light', 'dark']) {
    await theme(page, scheme);
    const expected = { border: `solid 1px ${await tokenColour(page, '--border-input')}`, fill: await tokenColour(page, '--surface-sheet'), text: await tokenColour(page, '--text-body') };
    for (const label of ['Nom du Type', 'Pluriel du Type', 'Reprendre les propriétés de…']) {
      assert.deepEqual(await drawnAs(schema.getByLabel(label, { exact: true })), expected, `${label} (${scheme})`);
    }
  }
  await schema.getByLabel('Reprendre les propriétés de…').selectOption({ label: 'Film' });
  await schema.locator('.copy-list li').first().waitFor({ timeout: 10000 });
  await designedFields(page, "l'écran d'un Type et son schéma", ['.type-screen', '.right-panel'], 4);
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();

  // ---- The view template editor: bullets inside the panel, nested lists indented.
  const typeRow = sidebar(page).locator('.type-item', { hasText: 'Livre' }).first();
  await typeRow.hover();
  await typeRow.getByRole('button', { name: 'Développer les vues' }).click();
  await sidebar(page).locator('.view-btn', { hasText: 'Carte' }).click();
  const editorPanel = page.locator('.view-editor');
  await editorPanel.locator('.ProseMirror li > p', { hasText: /^Désert$/ }).waitFor({ timeout: 15000 });
  const lists = await editorPanel.evaluate((panel) => {
    const body = panel.querySelector('.panel-body').getBoundingClientRect();
    const items = [...panel.querySelectorAll('.ProseMirror ul:not([data-type="taskList"]) > li')];
    const left = (text) => items.find((item) => item.firstElementChild?.textContent.trim() === text).getBoundingClientRect().left;
    return {
      // A marker hangs left of its item by about its own width (1.1em here):
      // the item must start that far inside the panel's body.
      inset: Math.round(Math.min(...items.map((item) => item.getBoundingClientRect().left)) - body.left),
      markerRoom: Math.ceil(1.1 * parseFloat(getComputedStyle(items[0]).fontSize)),
      nestedIndent: Math.round(left('Désert') - left('Écologie'))
    };
  });
  assert.ok(lists.inset >= lists.markerRoom, `the bullets sit inside the panel's body: items ${lists.inset}px in`);
  assert.equal(lists.nestedIndent, 24, 'a nested list is indented by 1.5rem');
  await designedFields(page, "l'éditeur de modèle", ['.right-panel'], 0);
  await editorPanel.getByRole('button', { name: 'Fermer' }).click();
  await editorPanel.waitFor({ state: 'detached', timeout: 5000 });

  // ---- The other panels and dialogs of a first hour, each as a user opens it.
  // The type screen's inline rename of an object.
  await page.locator('.type-screen .list-row .row-menu-button').first().click({ force: true });
  await page.getByRole('menuitem', { name: "Renommer l'objet" }).click();
  await page.locator('.type-screen input.object-name-input').waitFor({ timeout: 5000 });
  await designedFields(page, "le renommage d'un objet", ['body'], 1);
  await page.keyboard.press('Escape');
  // A property's definition, with its options.
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await schema.locator('.prop-name', { hasText: 'État' }).click();
  const popover = page.locator('.definition');
  await popover.waitFor({ timeout: 10000 });
  await designedFields(page, "la définition d'une propriété", ['body'], 1);
  await page.keyboard.press('Escape');
  await popover.waitFor({ state: 'detached', timeout: 5000 });
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();
  // Deleting a type: the target type of the conversion.
  const filmRow = sidebar(page).locator('.type-item', { hasText: 'Film' }).first();
  await filmRow.hover();
  await filmRow.getByRole('button', { name: 'Options du Type' }).click();
  await page.getByRole('menuitem', { name: 'Supprimer' }).click();
  const deletion = page.getByRole('alertdialog');
  await deletion.waitFor({ timeout: 10000 });
  await deletion.locator('input[type="radio"][value="convert"]').check();
  await designedFields(page, "la suppression d'un Type", ['[role="alertdialog"]'], 1);
  await deletion.getByRole('button', { name: 'Annuler' }).click();
  await deletion.waitFor({ state: 'detached', timeout: 10000 });
  // A sheet's tags.
  await treeRow(page, 'Dune').click();
  await sheet(page).getByRole('button', { name: '+ Tag' }).click();
  await page.getByLabel('Rechercher ou créer un tag').waitFor({ timeout: 5000 });
  await designedFields(page, "l'ajout d'un tag", ['body'], 1);
  await page.keyboard.press('Escape');
  // A table view in a page and its settings: the source's types, the number shown.
  await treeRow(page, 'Lectures').click();
  const text = page.locator('.kept-sheet-host:visible .rte-host .ProseMirror');
  await text.locator('p').first().click();
  await page.keyboard.type('/vue');
  await page.locator('.suggestion-menu').getByText('Vue Table', { exact: true }).click();
  const collection = text.locator('.dbview-block .collection-frame');
  await collection.locator('.title-line .count').waitFor({ timeout: 10000 });
  await collection.getByRole('button', { name: 'Réglages de la vue' }).click();
  const settingsPanel = page.locator('[data-view-settings]');
  await settingsPanel.locator('[data-row="source"]').waitFor({ timeout: 5000 });
  await designedFields(page, "les réglages d'une vue", ['[data-view-settings]'], 2);
  await settingsPanel.locator('[data-row="source"]').click();
  await settingsPanel.getByRole('radio', { name: /^Type/ }).click();
  await settingsPanel.getByLabel('Rechercher un type').waitFor({ timeout: 5000 });
  await designedFields(page, "la source d'une vue", ['[data-view-settings]'], 1);
  while ((await settingsPanel.getAttribute('data-page')) !== 'root') await settingsPanel.locator('button.back').click();
  await settingsPanel.locator('[data-row="limit"]').click();
  await designedFields(page, "le nombre d'objets d'une vue", ['[data-view-settings]'], 1);
  await page.keyboard.press('Escape');
  await settingsPanel.waitFor({ state: 'detached', timeout: 5000 });
  // The settings, tab by tab, and the workspace's own.
  await sidebar(page).locator('button.profile-btn').click();
  const settings = page.getByRole('dialog', { name: 'Paramètres' });
  await settings.waitFor({ timeout: 15000 });
  for (const tab of await settings.locator('.settings-nav button.nav-item').all()) {
    const label = (await tab.innerText()).trim();
    await tab.click();
    await settings.locator('.settings-header h3', { hasText: label }).waitFor({ timeout: 10000 });
    await designedFields(page, `les paramètres, onglet ${label}`, ['.settings-dialog'], 0);
  }
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached', timeout: 10000 });
  await page.locator('.selector .trigger').click();
  await page.locator('.selector .dropdown').getByRole('button', { name: 'Paramètres de Mon espace' }).click();
  const workspaceSettings = page.getByRole('dialog', { name: 'Paramètres de Mon espace' });
  await workspaceSettings.getByRole('heading', { name: 'Partage', exact: true }).waitFor({ timeout: 10000 });
  await designedFields(page, "les paramètres de l'espace", ['[role="dialog"]'], 1);
  await page.keyboard.press('Escape');
  await workspaceSettings.waitFor({ state: 'detached', timeout: 10000 });

  assert.deepEqual(errors, []);
  console.log(`fields: designed fields in ${checked.join(', ')}; task boxes and spacing of a saved view; template lists inside the panel`);
}, { deadlineMs: 240000, beforeGoto: record });
assert.ok(serverPort > 0);
