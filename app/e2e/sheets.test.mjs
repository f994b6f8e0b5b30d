// More of the main screens, as a user goes through them in headless Chromium
// against ombrel-loopback on the real commands: an object's Type changed
// from the toolbar through its confirmation, a template saved and applied,
// a long sheet scrolled and found where it was after a tab switch and after
// it was built again over a slow connection, a type deleted by sending its
// objects to the trash, an object dragged onto "Organiser", and the sidebar
// of a workspace where the user is a viewer (on an ombrel-server started
// here).
// Usage: node sheets.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as Y from 'yjs';
import { assertServerPortFree, pageCommands, startWorkspaceServer, steady, storedText, tabsForNextLoad, trackCommands, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `sheets-${name}.png`) });
};

// The page's documents join the program's own server on its port (the
// test's OMBREL_SERVER_PORT, else 3001).
const serverPort = await assertServerPortFree('sheets');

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
const activeTab = (page, name) => tabStrip(page).getByRole('tab', { name, selected: true });
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const visibleSheet = (page) => page.locator('.kept-sheet-host:visible');
const toast = (page, text) => page.locator('.toast-message', { hasText: text });

// A text of `count` paragraphs, built as an editor builds it.
function longText(count) {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const paragraphs = [];
  for (let i = 0; i < count; i++) paragraphs.push(new Y.XmlElement('paragraph'));
  fragment.insert(0, paragraphs);
  paragraphs.forEach((paragraph, i) => {
    const text = new Y.XmlText();
    paragraph.insert(0, [text]);
    text.insert(0, `Paragraphe ${i + 1} : une ligne de texte assez longue pour occuper la largeur de la feuille.`);
  });
  return Array.from(Y.encodeStateAsUpdate(doc));
}


await withLoopbackPage(program, 'sheets', async ({ page, origin }) => {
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
  const createObject = (name, typeId = 'page') => ok('create_object', { object: { object_type_id: typeId, name } });
  const createPlaced = async (name, typeId = 'page') => {
    const object = await createObject(name, typeId);
    await ok('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null });
    return object.id;
  };
  const textDefinition = (typeId, name) => ok('upsert_property_definition', {
    definition: {
      id: randomUUID(), object_type_id: typeId, owner_object_id: null, name, value_kind: 'text', container_kind: 'single',
      is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
    }
  });
  const valuesOf = async (objectId) => new Map((await ok('list_property_values', { objectId })).map((v) => [v.property_definition_id, JSON.parse(v.value)]));
  const reloadOpened = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
  };
  const openFromTree = async (name) => {
    await treeRow(page, name).click();
    await activeTab(page, name).waitFor({ timeout: 15000 });
  };
  const objectMenu = async (item) => {
    await page.locator('.surface-toolbar').getByRole('button', { name: "Plus d'options" }).click();
    await page.getByRole('menuitem', { name: item }).click();
  };

  // ---- The Type changed from the toolbar: Livre → Film, "Auteur" carried.
  const livre = await ok('create_object_type', { name: 'Livre' });
  const film = await ok('create_object_type', { name: 'Film' });
  const auteurLivre = await textDefinition(livre.id, 'Auteur');
  const auteurFilm = await textDefinition(film.id, 'Auteur');
  const dune = await createPlaced('Dune', livre.id);
  await ok('set_property_value', { objectId: dune, propertyDefinitionId: auteurLivre.id, value: JSON.stringify('Frank Herbert') });
  await reloadOpened();
  await openFromTree('Dune');
  await objectMenu('Changer de Type');
  const picker = page.getByRole('dialog', { name: 'Changer de Type' });
  await picker.getByRole('menuitem', { name: 'Film' }).waitFor({ timeout: 10000 });
  assert.equal(await picker.getByRole('menuitem', { name: 'Livre' }).count(), 0);
  await shot(page, 'change-type-picker');
  await picker.getByRole('menuitem', { name: 'Film' }).click();
  const retype = page.getByRole('alertdialog', { name: 'Changer le Type pour « Film » ?' });
  await retype.getByText('Reprises : Auteur — même nom, même nature.').waitFor({ timeout: 10000 });
  await shot(page, 'change-type-confirm');
  await retype.getByRole('button', { name: 'Changer de Type' }).click();
  await toast(page, 'Type changé pour « Film » — 1 valeur reprise').waitFor({ timeout: 10000 });
  await retype.waitFor({ state: 'detached', timeout: 10000 });
  const retyped = await ok('get_object', { id: dune });
  assert.equal(retyped.object_type_id, film.id);
  assert.equal((await valuesOf(dune)).get(auteurFilm.id), 'Frank Herbert');
  await shot(page, 'change-type-done');

  // ---- A template saved from the toolbar, applied to another Film: its
  // properties and its text, which the open sheet then shows.
  const sheetText = () => visibleSheet(page).locator('.rte-host .ProseMirror');
  await sheetText().click();
  await page.keyboard.type('Le désert et ses vers.');
  await waitUntil('the text is stored', async () => (await storedText(page, dune)).includes('Le désert et ses vers.'));
  await objectMenu('Enregistrer comme modèle');
  await toast(page, '« Modèle — Dune » enregistré comme modèle.').waitFor({ timeout: 10000 });
  const alien = await createPlaced('Alien', film.id);
  await reloadOpened();
  await openFromTree('Alien');
  await objectMenu('Appliquer un modèle…');
  const templates = page.getByRole('dialog', { name: 'Appliquer un modèle' });
  await templates.getByRole('menuitem', { name: 'Modèle — Dune' }).waitFor({ timeout: 10000 });
  await shot(page, 'template-picker');
  await templates.getByRole('menuitem', { name: 'Modèle — Dune' }).click();
  await toast(page, 'Modèle appliqué : 1 propriété, le texte ajoutés.').waitFor({ timeout: 10000 });
  assert.equal((await valuesOf(alien)).get(auteurFilm.id), 'Frank Herbert');
  await sheetText().getByText('Le désert et ses vers.').waitFor({ timeout: 15000 });
  await visibleSheet(page).getByText('Propriétés').click();
  await visibleSheet(page).getByText('Frank Herbert').waitFor({ timeout: 10000 });
  await shot(page, 'template-applied');

  // ---- A type deleted by sending its objects to the trash; they are there,
  // in the trash screen left open during the deletion too.
  const serie = await ok('create_object_type', { name: 'Série' });
  const twinPeaks = await createPlaced('Twin Peaks', serie.id);
  const dark = (await createObject('Dark', serie.id)).id;
  await reloadOpened();
  const typeItem = (name) => sidebar(page).locator('.type-item', { has: page.locator('.type-name', { hasText: name }) });
  await sidebar(page).locator('.trash-btn').click();
  await page.locator('.trash-screen').waitFor({ timeout: 15000 });
  await typeItem('Série').hover();
  await typeItem('Série').getByRole('button', { name: 'Options du Type' }).click();
  await page.getByRole('menuitem', { name: 'Supprimer' }).click();
  const deletion = page.getByRole('alertdialog');
  await deletion.waitFor({ timeout: 10000 });
  await deletion.getByRole('radio', { name: 'Mettre à la corbeille' }).check();
  await shot(page, 'type-deletion-trash');
  await deletion.getByRole('button', { name: 'Supprimer' }).click();
  await deletion.waitFor({ state: 'detached', timeout: 15000 });
  await typeItem('Série').waitFor({ state: 'detached', timeout: 15000 });
  await treeRow(page, 'Twin Peaks').waitFor({ state: 'detached', timeout: 15000 });
  const trashed = (await ok('list_trash_entries')).map((entry) => entry.original_entry_id ?? entry.object_id);
  assert.ok(trashed.includes(twinPeaks) && trashed.includes(dark), `trash: ${JSON.stringify(trashed)}`);
  assert.equal((await ok('list_all_objects')).some((o) => o.id === twinPeaks || o.id === dark), false);
  const trashShows = async () => {
    for (const name of ['Twin Peaks', 'Dark']) await page.locator('.trash-screen .item', { hasText: name }).waitFor({ timeout: 15000 });
  };
  await trashShows();
  await shot(page, 'trash-open-during-type-deletion');
  await sidebar(page).locator('.trash-btn').click();
  await page.locator('.trash-screen').waitFor({ state: 'detached', timeout: 15000 });
  await sidebar(page).locator('.trash-btn').click();
  await trashShows();
  await shot(page, 'trash-after-type-deletion');
  await sidebar(page).locator('.trash-btn').click();
  await page.locator('.trash-screen').waitFor({ state: 'detached', timeout: 15000 });

  // ---- An object outside the tree dragged from its type's list onto
  // "Organiser" lands at the tree's root.
  const fondation = (await createObject('Fondation', livre.id)).id;
  await reloadOpened();
  await typeItem('Livre').locator('.type-item-btn').click();
  const listed = page.locator('.type-screen .object-name', { hasText: 'Fondation' });
  await listed.waitFor({ timeout: 15000 });
  const organiser = sidebar(page).getByRole('region', { name: 'Organiser' });
  const zone = await organiser.boundingBox();
  const held = await listed.boundingBox();
  await page.mouse.move(held.x + 20, held.y + held.height / 2);
  await page.mouse.down();
  await page.mouse.move(held.x + 40, held.y + held.height / 2 + 10, { steps: 4 });
  await page.mouse.move(zone.x + 30, zone.y + zone.height - 4, { steps: 10 });
  // Chromium sends the drag over the last point with the next move.
  await page.mouse.move(zone.x + 32, zone.y + zone.height - 4);
  await shot(page, 'organiser-dragging');
  await page.mouse.up();
  await treeRow(page, 'Fondation').waitFor({ timeout: 15000 });
  const placed = (await ok('list_tree_entries')).find((entry) => (entry.object_id ?? entry.id) === fondation);
  assert.equal(placed?.parent_entry_id ?? null, null, JSON.stringify(placed));
  await shot(page, 'organiser-drop');

  // ---- A long sheet: scrolled, found where it was after a tab switch, and
  // again after it was built anew over a slow connection.
  const longue = await createPlaced('Longue');
  await ok('insert_content_update', { targetId: longue, updateBytes: longText(400) });
  const others = [];
  for (let i = 1; i <= 9; i++) others.push(await createPlaced(`Autre ${i}`));
  const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');
  await tabsForNextLoad(page, workspaceId, { tabs: [longue, ...others].map((id) => ({ id, kind: 'object' })), activeId: longue });
  await reloadOpened();
  const tabNamed = (name) => tabStrip(page).getByRole('tab').filter({ has: page.locator('.tab-label', { hasText: new RegExp(`^${name}$`) }) });
  const showTab = async (name) => {
    await tabNamed(name).click();
    await tabNamed(name).and(page.locator('[aria-selected="true"]')).waitFor({ timeout: 15000 });
    await visibleSheet(page).locator('textarea.title-input').waitFor({ timeout: 15000 });
  };
  await activeTab(page, 'Longue').waitFor({ timeout: 15000 });
  await visibleSheet(page).getByText('Paragraphe 400 :').waitFor({ state: 'attached', timeout: 20000 });
  const sheetBox = await visibleSheet(page).boundingBox();
  await page.mouse.move(sheetBox.x + sheetBox.width / 2, sheetBox.y + sheetBox.height / 2);
  for (let i = 0; i < 12; i++) await page.mouse.wheel(0, 500);
  await page.waitForFunction(() => document.querySelector('.kept-sheet-host')?.scrollTop >= 4000, null, { timeout: 10000 });
  const scrolled = await steady(page, () => visibleSheet(page).evaluate((host) => host.scrollTop));
  // The paragraph at the top of the view, to find again.
  const topParagraph = () => visibleSheet(page).evaluate((host) => {
    const top = host.getBoundingClientRect().top + 80;
    const found = [...host.querySelectorAll('.ProseMirror p')].find((p) => p.getBoundingClientRect().bottom > top);
    return found?.textContent.split(' :')[0] ?? '';
  });
  const seen = await topParagraph();
  assert.match(seen, /^Paragraphe \d+$/);
  assert.notEqual(seen, 'Paragraphe 1');
  await shot(page, 'long-sheet-scrolled');
  await showTab('Autre 1');
  await showTab('Longue');
  assert.ok(Math.abs((await visibleSheet(page).evaluate((host) => host.scrollTop)) - scrolled) <= 2, 'kept sheet position');
  assert.equal(await topParagraph(), seen);
  // Eight other sheets built after it: the long one's sheet is dropped.
  for (let i = 1; i <= 9; i++) await showTab(`Autre ${i}`);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.kept-sheet-host').length), 1);
  // Its text comes back slowly: every message of the server is late.
  await page.routeWebSocket(/\/sync\//, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => server.send(message));
    server.onMessage((message) => setTimeout(() => ws.send(message), 700));
  });
  await tabNamed('Longue').click();
  await activeTab(page, 'Longue').waitFor({ timeout: 15000 });
  const early = await visibleSheet(page).evaluate((host) => ({ top: host.scrollTop, height: host.scrollHeight }));
  // The sheet is on screen before its text: too short yet for the position.
  assert.ok(early.height < scrolled, `slow text: ${JSON.stringify(early)}`);
  await visibleSheet(page).getByText('Paragraphe 400 :').waitFor({ state: 'attached', timeout: 20000 });
  const sheetTop = () => visibleSheet(page).evaluate((host) => host.scrollTop);
  await waitUntil('the position given back', async () => Math.abs((await sheetTop()) - scrolled) <= 2, 10000).catch(() => null);
  const late = await steady(page, sheetTop);
  assert.ok(Math.abs(late - scrolled) <= 2, `rebuilt sheet position: ${late} for ${scrolled} (at first ${JSON.stringify(early)})`);
  assert.equal(await topParagraph(), seen);
  await shot(page, 'long-sheet-restored');
  await page.unrouteAll();

  // ---- A viewer's sidebar: a workspace on a server of its own, joined with
  // an invitation as a viewer, shows no control that creates, renames or
  // deletes.
  const remote = await startWorkspaceServer(serverProgram, origin);
  try {
    const post = async (path, body, headers = {}) => {
      const answer = await fetch(`http://${remote.address}${path}`, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) });
      const text = await answer.text();
      assert.ok(answer.ok, `${path}: ${answer.status} ${text}`);
      return text === '' ? null : JSON.parse(text);
    };
    const ownerToken = randomBytes(24).toString('hex');
    const shared = randomUUID();
    await post(`/workspace/${shared}/create`, {
      owner: { id: 'p-alice', username: 'alice', display_name: 'Alice', email: 'alice@example.org', color: '#3366ff' }, token: ownerToken
    }, { 'x-ombrel-create-secret': remote.createSecret });
    const { secret } = await post(`/workspace/${shared}/invitations?pv=12`, { label: 'Camille', role: 'viewer', lifetime_seconds: 3600, max_uses: 1 },
      { authorization: `Bearer ${ownerToken}` });
    await ok('join_remote_workspace', { name: 'Lecture', serverUrl: `ws://${remote.address}`, workspaceId: shared, invite: secret });
    await reloadOpened();
    await page.locator('.selector .trigger').click();
    await page.locator('.selector .item-main', { hasText: 'Lecture' }).click();
    await page.locator(`.layout[data-workspace-id="${shared}"]`).waitFor({ timeout: 30000 });
    await page.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Organiser').waitFor({ timeout: 15000 });
    await shot(page, 'viewer-sidebar');
    const bar = sidebar(page);
    for (const title of ['Nouvelle page', 'Nouveau whiteboard', 'Nouveau Type']) assert.equal(await bar.locator(`[title="${title}"]`).count(), 0, title);
    assert.equal(await bar.getByRole('button', { name: /Nouvelle|Nouveau|Renommer|Supprimer|Options du Type/ }).count(), 0);
    const commands = trackCommands(page);
    await page.keyboard.press('Control+n');
    // The key handled and whatever it asked of the program answered.
    await commands.idle();
    assert.equal(await bar.locator('.row').count(), 0);
    await page.locator('.selector .trigger').click();
    await page.locator('.selector .item-main', { hasText: 'Mon espace' }).click();
    await page.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });
  } finally {
    await remote.stop();
  }

  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  console.log('sheets: retyping, template, type deletion by trash, Organiser drop, scroll memory and the viewer’s sidebar pass');
}, { deadlineMs: 140000, beforeGoto: record });
