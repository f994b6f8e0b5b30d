// The object sheet's properties, tags, history and outline, as a user goes
// through them in headless Chromium against ombrel-loopback on the real
// commands: a property added through the draft row and given a value, a
// type's property hidden from the header; a tag created, recoloured and
// detached; the outline widened, followed and folded; markup shown as text
// in the history lines; a past point opened from the history panel and
// restored whole, a milestone's text restored after a first refusal.
// Usage: node properties.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as Y from 'yjs';
import { animationsDone, assertServerPortFree, pageCommands, settlesTo, trackCommands, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `properties-${name}.png`) });
};

const serverPort = await assertServerPortFree('properties');

const errors = [];
const dialogs = [];
const record = async ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
};

const sidebar = (page) => page.locator('aside.sidebar');
const tabStrip = (page) => page.getByRole('tablist', { name: 'Onglets ouverts' });
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const sheet = (page) => page.locator('.kept-sheet-host:visible');

// A text with a few headings, built as the editor builds it.
function outlinedText() {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const blocks = [];
  const parts = [['heading', 1, 'Introduction'], ['heading', 2, 'Contexte'], ['heading', 2, 'Objectifs'], ['heading', 1, 'Conclusion']];
  const texts = [];
  for (const [, level, title] of parts) {
    const heading = new Y.XmlElement('heading');
    heading.setAttribute('level', level);
    blocks.push(heading);
    texts.push([heading, title]);
    for (let i = 0; i < 8; i++) {
      const paragraph = new Y.XmlElement('paragraph');
      blocks.push(paragraph);
      texts.push([paragraph, `${title} — paragraphe ${i + 1}, une ligne assez longue pour occuper la feuille.`]);
    }
  }
  fragment.insert(0, blocks);
  for (const [block, text] of texts) {
    const node = new Y.XmlText();
    block.insert(0, [node]);
    node.insert(0, text);
  }
  return Array.from(Y.encodeStateAsUpdate(doc));
}

await withLoopbackPage(program, 'properties', async ({ page }) => {
  try {
    await steps(page);
  } catch (error) {
    await shot(page, 'failure');
    throw error;
  }
}, { deadlineMs: 120000, beforeGoto: record });

async function steps(page) {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill('Camille');
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });

  const { call } = pageCommands(page);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };
  const reloadOpened = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
  };
  const valuesOf = async (objectId) => new Map((await ok('list_property_values', { objectId })).map((v) => [v.property_definition_id, JSON.parse(v.value)]));

  const livre = await ok('create_object_type', { name: 'Livre' });
  await ok('upsert_property_definition', {
    definition: {
      id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
      is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
    }
  });
  const dune = await ok('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await ok('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await ok('insert_content_update', { targetId: dune.id, updateBytes: outlinedText() });
  await reloadOpened();
  await treeRow(page, 'Dune').click();
  await tabStrip(page).getByRole('tab', { name: 'Dune', selected: true }).waitFor({ timeout: 15000 });
  await sheet(page).getByText('Introduction', { exact: true }).first().waitFor({ timeout: 20000 });

  // ---- A property through the draft row, given a value.
  // Added while the table still slides open: the focused name field scrolls
  // the clipped table, and the editor stays open all the same.
  await sheet(page).getByRole('button', { name: 'Propriétés' }).click();
  await sheet(page).getByRole('button', { name: '+ Ajouter une propriété' }).click();
  const editor = page.getByRole('dialog', { name: 'Définition de la propriété' });
  await editor.waitFor({ timeout: 10000 });
  // The table's slide over.
  await animationsDone(page);
  assert.equal(await editor.count(), 1, 'the draft editor stays open while the table slides');
  await page.keyboard.type('Éditeur');
  await shot(page, 'draft-editor');
  await editor.getByRole('button', { name: 'Créer' }).click();
  await editor.waitFor({ state: 'detached', timeout: 10000 });
  const definitionNamed = async (name) => (await ok('list_property_definitions_for_object', { objectId: dune.id })).find((d) => d.name === name);
  await page.waitForFunction(() => document.querySelector('.kept-sheet-host .property-row:not(.stamp-row):not(.add-row)') !== null, null, { timeout: 10000 });
  const row = sheet(page).locator('.property-row:not(.stamp-row):not(.add-row)', { hasText: 'Éditeur' });
  await row.locator('.property-value').click();
  await page.keyboard.type('<img src=x onerror=alert(1)>');
  await page.keyboard.press('Enter');
  const made = await definitionNamed('Éditeur');
  assert.ok(made, 'the object holds the new property');
  const valueIs = (expected) => settlesTo(async () => (await valuesOf(dune.id)).get(made.id), expected);
  await valueIs('<img src=x onerror=alert(1)>');
  await row.locator('.property-value').click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Chilton');
  await page.keyboard.press('Enter');
  await valueIs('Chilton');
  await shot(page, 'value-set');

  // Escape in the name of the definition popover of the object's own
  // property, of the type's and of a new one closes it, drops the name and
  // throws or logs nothing.
  for (const property of ['Éditeur', 'Auteur', null]) {
    const thrownBefore = errors.length;
    const logged = [];
    const onConsole = (message) => message.type() === 'error' && logged.push(message.text());
    page.on('console', onConsole);
    await sheet(page).getByRole('button', { name: property ? `Modifier la propriété ${property}` : '+ Ajouter une propriété' }).click();
    await editor.waitFor({ timeout: 10000 });
    await editor.getByLabel('Renommer la propriété').click();
    await page.keyboard.type(' bis');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached', timeout: 10000 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    page.off('console', onConsole);
    assert.deepEqual({ thrown: errors.slice(thrownBefore), logged }, { thrown: [], logged: [] }, `Escape out of the popover of ${property ?? 'a new property'}`);
    if (property) assert.ok(await definitionNamed(property), `Escape dropped the name typed over ${property}`);
  }

  // A type's property hidden from the header: counted under the table.
  const auteurRow = sheet(page).locator('.property-row:not(.stamp-row):not(.add-row)', { hasText: 'Auteur' });
  await auteurRow.getByRole('button', { name: 'Options de la propriété' }).click();
  await page.getByRole('menuitem', { name: 'Masquer' }).click();
  await auteurRow.waitFor({ state: 'detached', timeout: 10000 });
  assert.equal((await definitionNamed('Auteur')).is_shown_in_header, false);
  await sheet(page).locator('.hidden-count').click();
  await shot(page, 'hidden-property');
  await sheet(page).getByText('1 propriété masquée').waitFor({ timeout: 5000 });
  await page.locator('.right-panel').getByRole('heading', { name: 'Propriétés' }).waitFor({ timeout: 5000 });
  // The side panel lists it, and shows it in the header again.
  const panelAuteur = page.locator('.right-panel .property-row:not(.stamp-row):not(.add-row)', { hasText: 'Auteur' });
  await panelAuteur.getByRole('button', { name: 'Options de la propriété' }).click();
  await page.getByRole('menuitem', { name: "Afficher dans l'en-tête" }).click();
  await auteurRow.waitFor({ timeout: 10000 });
  await sheet(page).getByText('1 propriété masquée').waitFor({ state: 'detached', timeout: 5000 });
  assert.equal((await definitionNamed('Auteur')).is_shown_in_header, true);
  await shot(page, 'shown-again');

  // ---- On the Type's screen, a property added and one removed: the sheet
  // kept open in its tab follows, its own property kept.
  const sheetRows = () => sheet(page).locator('.property-row:not(.stamp-row):not(.add-row) .property-name').allInnerTexts();
  assert.deepEqual((await sheetRows()).map((name) => name.split('\n')[0].trim()).sort(), ['Auteur', 'Éditeur']);
  await page.locator('aside.sidebar .type-item', { has: page.locator('.type-name', { hasText: 'Livre' }) }).locator('.type-item-btn').click();
  const typeScreen = page.locator('.type-screen');
  await typeScreen.getByRole('button', { name: '+ Ajouter une propriété' }).click();
  await editor.waitFor({ timeout: 10000 });
  await page.keyboard.type('Année');
  await editor.getByRole('button', { name: 'Créer' }).click();
  await editor.waitFor({ state: 'detached', timeout: 10000 });
  await typeScreen.getByRole('button', { name: 'Modifier la propriété Auteur' }).click();
  await editor.waitFor({ timeout: 10000 });
  await editor.getByRole('button', { name: 'Supprimer' }).click();
  await editor.getByRole('button', { name: 'Supprimer' }).last().click();
  await waitUntil('Auteur is gone from the Type', async () => !(await definitionNamed('Auteur')) && !!(await definitionNamed('Année')));
  await tabStrip(page).getByRole('tab', { name: 'Dune' }).click();
  await tabStrip(page).getByRole('tab', { name: 'Dune', selected: true }).waitFor({ timeout: 15000 });
  await settlesTo(async () => (await sheetRows()).map((name) => name.split('\n')[0].trim()).sort(), ['Année', 'Éditeur'], 'the kept sheet shows the Type\'s properties as they now are');
  await shot(page, 'kept-sheet-follows-type');

  // ---- A tag created, recoloured and detached.
  await sheet(page).getByRole('button', { name: '+ Tag' }).click();
  const adding = page.getByRole('dialog', { name: 'Ajouter un tag' });
  await adding.getByRole('textbox', { name: 'Rechercher ou créer un tag' }).fill('Idée');
  await adding.getByText('Créer le tag « Idée »').click();
  const chip = sheet(page).locator('.tag-chip', { hasText: 'Idée' });
  await chip.waitFor({ timeout: 10000 });
  const swatchButton = chip.getByRole('button', { name: 'Changer la couleur de Idée' });
  const palette = page.getByRole('dialog', { name: 'Couleurs' });
  // Escape closes the palette and gives the focus back to its button.
  await swatchButton.click();
  await palette.waitFor({ timeout: 10000 });
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await swatchButton.evaluate((button) => button === document.activeElement), true);
  await swatchButton.click();
  await palette.waitFor({ timeout: 10000 });
  await shot(page, 'tag-palette');
  const swatch = palette.locator('.swatch:not(.current)').first();
  const chosen = await swatch.getAttribute('aria-label');
  await swatch.click();
  await page.waitForFunction(async (color) => {
    const r = await fetch('/ipc/list_tags', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return (await r.json()).some((t) => t.name === 'Idée' && t.color === color);
  }, chosen, { timeout: 10000 });
  await chip.getByRole('button', { name: 'Retirer Idée' }).click();
  await chip.waitFor({ state: 'detached', timeout: 10000 });

  // ---- The outline: widened on hover, followed to a heading, folded.
  const outline = sheet(page).getByRole('navigation', { name: 'Plan du texte' });
  await outline.waitFor({ timeout: 10000 });
  const narrow = (await outline.boundingBox()).width;
  await outline.hover();
  await outline.locator('.is-expanded, :scope.is-expanded').or(page.locator('nav.outline.is-expanded')).first().waitFor({ timeout: 5000 });
  // The rail widens through a transition that starts with the class.
  await animationsDone(page);
  assert.ok((await outline.boundingBox()).width > narrow, 'the outline widens');
  await shot(page, 'outline-expanded');
  await outline.getByRole('button', { name: 'Conclusion' }).click();
  await page.waitForFunction(() => {
    const host = document.querySelector('.kept-sheet-host');
    const heading = [...(host?.querySelectorAll('.ProseMirror h1') ?? [])].find((h) => h.textContent === 'Conclusion');
    if (!host || !heading) return false;
    const top = heading.getBoundingClientRect().top - host.getBoundingClientRect().top;
    return top >= -5 && top < host.clientHeight / 2;
  }, null, { timeout: 10000 });
  await outline.hover();
  assert.equal(await outline.getByRole('button', { name: 'Contexte' }).count(), 1);
  await outline.getByRole('button', { name: 'Replier la section' }).first().click();
  await outline.getByRole('button', { name: 'Contexte' }).waitFor({ state: 'detached', timeout: 5000 });
  await outline.getByRole('button', { name: 'Déplier la section' }).click();
  await outline.getByRole('button', { name: 'Contexte' }).waitFor({ timeout: 5000 });

  // ---- History: the lines show the markup as text; a past point opened.
  await page.getByRole('tab', { name: 'Historique des versions' }).click();
  const lines = page.locator('.line-text');
  await page.locator('.right-panel').getByRole('button', { name: 'Déplier' }).first().click();
  await page.getByText('<img src=x onerror=alert(1)>', { exact: false }).first().waitFor({ timeout: 15000 });
  assert.equal(await page.locator('.line-text img').count(), 0);
  await shot(page, 'history-lines');
  await lines.first().waitFor();
  // The older of the two value lines: the point where the value was the markup.
  await page.locator('.line-btn').filter({ hasText: 'Éditeur' }).last().click();
  const banner = page.locator('.banner-text').first();
  await banner.waitFor({ timeout: 15000 });
  await sheet(page).locator('.property-row', { hasText: 'Éditeur' }).getByText('<img src=x onerror=alert(1)>').waitFor({ timeout: 10000 });
  assert.equal(await sheet(page).locator('.properties-panel img').count(), 0);
  await page.getByRole('button', { name: 'Tout restaurer' }).first().click();
  const confirm = page.getByRole('alertdialog', { name: /^Tout restaurer à l’état du / });
  await confirm.waitFor({ timeout: 10000 });
  await shot(page, 'banner-confirm');
  await confirm.getByRole('button', { name: 'Tout restaurer' }).click();
  await valueIs('<img src=x onerror=alert(1)>');
  await confirm.waitFor({ state: 'detached', timeout: 10000 });
  const back = page.getByRole('button', { name: 'Retour à la version actuelle' });
  if (await back.isVisible()) await back.click();
  await page.locator('.banner-text').waitFor({ state: 'detached', timeout: 10000 });

  // ---- A milestone kept, the text changed, then the milestone's text
  // restored: declined first, then accepted.
  await page.getByRole('button', { name: 'Marquer cette version' }).click();
  await page.getByPlaceholder('Nom du jalon…').fill('Premier jet');
  await page.getByRole('button', { name: 'Créer le jalon' }).click();
  const milestone = page.locator('.line-btn', { hasText: 'Premier jet' }).first();
  await milestone.waitFor({ timeout: 15000 });
  const last = sheet(page).locator('.ProseMirror p', { hasText: 'Conclusion — paragraphe 8' });
  await last.click();
  await page.keyboard.press('End');
  await page.keyboard.type(' Ajout tardif.');
  await sheet(page).locator('.ProseMirror', { hasText: 'Ajout tardif.' }).waitFor({ timeout: 5000 });
  await milestone.click();
  const restoreText = page.getByRole('button', { name: 'Restaurer ce texte' });
  await restoreText.waitFor({ timeout: 15000 });
  const asked = [];
  const isMessage = (url) => decodeURIComponent(new URL(url).pathname).endsWith('plugin:dialog|message');
  await page.route(isMessage, (route) => {
    asked.push(route.request().postDataJSON());
    return asked.length === 1 ? route.fulfill({ status: 200, contentType: 'application/json', body: 'false' }) : route.continue();
  });
  const commands = trackCommands(page);
  await restoreText.click();
  await waitUntil('the message dialog is asked', () => asked.length > 0, 5000).catch(() => null);
  assert.equal(asked.length, 1, 'the message dialog is asked');
  assert.equal(asked[0].title, 'Restaurer ce texte');
  // The "no" handled, and whatever it led to answered.
  await commands.idle();
  assert.equal(await page.locator('.toast-message', { hasText: 'Version restaurée.' }).count(), 0);
  await restoreText.click();
  await page.locator('.toast-message', { hasText: 'Version restaurée.' }).waitFor({ timeout: 15000 });
  assert.equal(asked.length, 2);
  await page.unrouteAll();
  if (await back.isVisible()) await back.click();
  await sheet(page).locator('.ProseMirror p', { hasText: 'Conclusion — paragraphe 8' }).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => !document.querySelector('.kept-sheet-host .ProseMirror')?.textContent.includes('Ajout tardif.'), null, { timeout: 15000 });
  await shot(page, 'text-restored');

  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  console.log('properties: draft row, hidden property, tag, outline, history lines and both restorations pass');
}
