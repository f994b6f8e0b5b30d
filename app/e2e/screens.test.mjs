// The main screens, as a user goes through them in headless Chromium against
// ombrel-loopback on the real commands: Ctrl+N and the new page's title, the
// keys typed at once after « Nouveau whiteboard » and « Nouveau Type », an
// object whose name looks like markup, the back and forward arrows across
// objects and the trash, the kept sheets of ten tabs; the tree's row button,
// rename and drag, the favourites, the toolbar's menu, the side panel, the
// trash with a stored text holding unsafe addresses; a tag's colour picked
// twice with the first answer late; the types' order, views and deletion.
// Usage: node screens.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as Y from 'yjs';
import { assertServerPortFree, holdFirstAnswer, pageCommands, settlesTo, tabsForNextLoad, trackCommands, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `screens-${name}.png`) });
};

// The page's documents join the program's own server on its port (the
// test's OMBREL_SERVER_PORT, else 3001).
const serverPort = await assertServerPortFree('screens');

const MARKUP_NAME = '<img src=x onerror=alert(1)>';
const errors = [];
// Every browser dialog: the view's deletion asks through one (accepted);
// any other one is a fault.
const dialogs = [];
const confirmations = [];
const record = async ({ page }) => {
  // Kept sheets live out of the document while their tab is not shown: note
  // every sheet host the page inserts, so that the live ones can be counted.
  await page.addInitScript(() => {
    window.sheetHosts = new Set();
    new MutationObserver((changes) => {
      for (const change of changes) for (const node of change.addedNodes) {
        if (node instanceof HTMLElement && node.classList.contains('kept-sheet-host')) window.sheetHosts.add(node);
      }
    }).observe(document, { childList: true, subtree: true });
  });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => {
    if (dialog.type() === 'confirm' && dialog.message().startsWith('Supprimer la vue')) {
      confirmations.push(dialog.message());
      void dialog.accept();
      return;
    }
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
};

const sidebar = (page) => page.locator('aside.sidebar');
const tabStrip = (page) => page.getByRole('tablist', { name: 'Onglets ouverts' });
const titleField = (page) => page.locator('.kept-sheet-host:visible textarea.title-input');
const activeTab = (page, name) => tabStrip(page).getByRole('tab', { name, selected: true });
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();

await withLoopbackPage(program, 'screens', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  // The onboarding, as a user goes through it.
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill('Camille');
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });

  const { call } = pageCommands(page);
  const createPlaced = async (name, parentEntryId = null) => {
    const [status, object] = await call('create_object', { object: { object_type_id: 'page', name } });
    assert.equal(status, 200, `create ${name}`);
    assert.equal((await call('place_object_in_tree', { objectId: object.id, parentEntryId, position: null }))[0], 200);
    return object.id;
  };
  const reloadOpened = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
  };

  // ---- Ctrl+N: a new page, its empty title focused; Enter renames it and
  // moves into the text.
  await page.locator('.kept-sheet-host:visible .rte-host .ProseMirror').click();
  await page.keyboard.press('Control+n');
  await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 15000 });
  assert.equal(await titleField(page).inputValue(), '');
  await page.keyboard.type('Page du raccourci');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.closest('.ProseMirror') != null, null, { timeout: 15000 });
  await activeTab(page, 'Page du raccourci').waitFor({ timeout: 15000 });
  await sidebar(page).getByText('Page du raccourci', { exact: true }).waitFor({ timeout: 15000 });

  // ---- Keys typed at once after « Nouveau whiteboard » and « Nouveau Type »,
  // with no wait for the new screen, all go to its name field: none is lost
  // while the board or the Type is being made and its screen mounted.
  for (const [button, field, typed] of [
    ['Nouveau whiteboard', 'input.wb-name-input', 'Tableau rapide'],
    ['Nouveau Type', 'input.type-name', 'Recettes rapides']
  ]) {
    await sidebar(page).locator(`[title="${button}"]`).click();
    await page.keyboard.type(typed);
    await settlesTo(() => page.evaluate((field) => document.activeElement?.matches(field) ?? false, field), true);
    await settlesTo(() => page.locator(field).inputValue(), typed);
    await page.keyboard.press('Enter');
    await sidebar(page).getByText(typed, { exact: true }).waitFor({ timeout: 15000 });
  }

  // ---- The Type's screen beside the side panel, at this window's width:
  // its name field still shows the whole name, the buttons make room.
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await page.locator('.side-panel').waitFor({ timeout: 10000 });
  await page.waitForFunction(() => !document.querySelector('.side-panel')?.getAnimations({ subtree: true }).length, null, { timeout: 10000 });
  const nameField = page.locator('input.type-name');
  assert.equal(await nameField.inputValue(), 'Recettes rapides');
  const { shown, needed } = await nameField.evaluate((input) => ({ shown: input.clientWidth, needed: input.scrollWidth }));
  assert.ok(needed <= shown, `the Type's name is cut beside the side panel: ${shown}px shown of ${needed}px`);
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();

  // ---- Names that look like markup stay characters; no dialog fires.
  for (const name of [MARKUP_NAME, 'Alpha', 'Beta', 'Éphémère']) await createPlaced(name);
  await reloadOpened();
  await sidebar(page).getByText(MARKUP_NAME, { exact: true }).click({ timeout: 30000 });
  await activeTab(page, MARKUP_NAME).waitFor({ timeout: 15000 });
  assert.equal(await titleField(page).inputValue(), MARKUP_NAME);
  assert.equal(await page.locator('aside.sidebar img[src="x"], [role="tablist"] img[src="x"]').count(), 0);
  // Time-based: proves that no dialog fires while the names are on screen.
  await page.waitForTimeout(300);
  assert.deepEqual(dialogs, []);

  // ---- The arrows: Alpha, Éphémère, the trash, Beta; Éphémère goes to the
  // trash, and the way back skips it.
  const back = page.getByRole('button', { name: 'Page précédente' });
  const forward = page.getByRole('button', { name: 'Page suivante' });
  await sidebar(page).getByText('Alpha', { exact: true }).click();
  await activeTab(page, 'Alpha').waitFor({ timeout: 15000 });
  await sidebar(page).getByText('Éphémère', { exact: true }).click();
  await activeTab(page, 'Éphémère').waitFor({ timeout: 15000 });
  await sidebar(page).locator('.trash-btn').click();
  await page.locator('.trash-screen').waitFor({ timeout: 15000 });
  await sidebar(page).getByText('Beta', { exact: true }).click();
  await activeTab(page, 'Beta').waitFor({ timeout: 15000 });
  // Éphémère goes to the trash from its row's menu.
  await treeRow(page, 'Éphémère').hover();
  await treeRow(page, 'Éphémère').getByRole('button', { name: "Plus d'options" }).click();
  await page.getByRole('menuitem', { name: 'Mettre à la corbeille' }).click();
  await sidebar(page).getByText('Éphémère', { exact: true }).waitFor({ state: 'detached', timeout: 15000 });
  await back.click();
  await page.locator('.trash-screen').waitFor({ timeout: 15000 });
  await back.click();
  await activeTab(page, 'Alpha').waitFor({ timeout: 15000 });
  await forward.click();
  await page.locator('.trash-screen').waitFor({ timeout: 15000 });
  await forward.click();
  await activeTab(page, 'Beta').waitFor({ timeout: 15000 });
  assert.equal(await forward.isDisabled(), true);

  // ---- Ten object tabs keep only eight sheets.
  const many = [];
  for (let i = 1; i <= 10; i++) many.push(await createPlaced(`Onglet ${i}`));
  const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');
  await tabsForNextLoad(page, workspaceId, { tabs: many.map((id) => ({ id, kind: 'object' })), activeId: many[0] });
  await reloadOpened();
  for (let i = 1; i <= 10; i++) {
    const tab = tabStrip(page).getByRole('tab').filter({ has: page.locator('.tab-label', { hasText: new RegExp(`^Onglet ${i}$`) }) });
    await tab.click();
    await tab.and(page.locator('[aria-selected="true"]')).waitFor({ timeout: 15000 });
    await titleField(page).waitFor({ timeout: 15000 });
  }
  assert.ok(await tabStrip(page).getByRole('tab').count() >= 10);
  // One sheet in the document; of the hosts built, eight still hold a sheet
  // (an evicted host is emptied and dropped).
  assert.equal(await page.locator('.kept-sheet-host').count(), 1);
  assert.equal(await page.evaluate(() => [...window.sheetHosts].filter((host) => host.childElementCount > 0).length), 8);
  await shot(page, 'sheet');

  // ---- The tree: a page made inside a folder from the row button, renamed,
  // then dragged into another folder before a sibling.
  const folderA = await createPlaced('Dossier A');
  await createPlaced('Sœur', folderA);
  const folderB = await createPlaced('Dossier B');
  await createPlaced('Voisine', folderB);
  await tabsForNextLoad(page, workspaceId, null);
  await reloadOpened();
  await treeRow(page, 'Dossier A').hover();
  await treeRow(page, 'Dossier A').getByRole('button', { name: 'Nouvelle page dedans' }).click();
  await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 15000 });
  await page.keyboard.type('Note neuve');
  await page.keyboard.press('Enter');
  await treeRow(page, 'Note neuve').waitFor({ timeout: 15000 });
  await treeRow(page, 'Note neuve').hover();
  await treeRow(page, 'Note neuve').getByRole('button', { name: "Plus d'options" }).click();
  await page.getByRole('menuitem', { name: 'Renommer' }).click();
  const renameField = sidebar(page).locator('.rename-input');
  await renameField.fill('Note rangée');
  await renameField.press('Enter');
  await treeRow(page, 'Note rangée').waitFor({ timeout: 15000 });
  const expand = async (name) => {
    const chevron = treeRow(page, name).getByRole('button', { name: 'Déplier' });
    if (await chevron.count()) await chevron.click();
  };
  await expand('Dossier B');
  await treeRow(page, 'Voisine').waitFor({ timeout: 15000 });
  const from = await treeRow(page, 'Note rangée').boundingBox();
  const to = await treeRow(page, 'Voisine').boundingBox();
  await page.mouse.move(from.x + 40, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 60, from.y + from.height / 2 + 10, { steps: 5 });
  await page.mouse.move(to.x + 60, to.y + 3, { steps: 10 });
  await shot(page, 'tree-drag');
  await page.mouse.up();
  const childrenNames = async (parent) => {
    const [, entries] = await call('list_tree_entries');
    const [, objects] = await call('list_all_objects');
    const nameOf = new Map(objects.map((o) => [o.id, o.name]));
    return entries.filter((e) => e.parent_entry_id === parent).sort((x, y) => x.position - y.position).map((e) => nameOf.get(e.object_id ?? e.id) ?? e.name);
  };
  await settlesTo(() => childrenNames(folderB), ['Note rangée', 'Voisine'], 'moved before Voisine');
  assert.deepEqual(await childrenNames(folderA), ['Sœur']);
  await reloadOpened();
  await expand('Dossier B');
  const rowsB = await sidebar(page).locator('.row .name').allTextContents();
  assert.ok(rowsB.indexOf('Note rangée') >= 0 && rowsB.indexOf('Note rangée') + 1 === rowsB.indexOf('Voisine'), `order after reload: ${rowsB}`);

  // ---- Favourites: two starred from the toolbar, reordered by drag.
  for (const name of ['Alpha', 'Beta']) {
    await sidebar(page).getByText(name, { exact: true }).first().click();
    await activeTab(page, name).waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Ajouter aux favoris' }).click();
    await page.getByRole('button', { name: 'Retirer des favoris' }).waitFor({ timeout: 10000 });
  }
  const favourites = sidebar(page).locator('.favorite');
  const favouriteNames = async () => (await favourites.allTextContents()).map((text) => text.trim());
  await favourites.nth(1).waitFor({ timeout: 10000 });
  assert.deepEqual(await favouriteNames(), ['Alpha', 'Beta']);
  await favourites.nth(1).scrollIntoViewIfNeeded();
  const commands = trackCommands(page);
  const second = await favourites.nth(1).boundingBox();
  const first = await favourites.nth(0).boundingBox();
  await page.mouse.move(second.x + 60, second.y + second.height / 2);
  await page.mouse.down();
  await page.mouse.move(second.x + 60, second.y + second.height / 2 - 8, { steps: 4 });
  await page.mouse.move(first.x + 60, first.y + 3, { steps: 10 });
  await page.mouse.up();
  await page.waitForFunction(() => [...document.querySelectorAll('aside.sidebar .favorite')].map((e) => e.textContent.trim()).join('|') === 'Beta|Alpha', null, { timeout: 10000 });
  // The new order stored before the reload.
  await commands.idle();
  await reloadOpened();
  await favourites.nth(1).waitFor({ timeout: 15000 });
  assert.deepEqual(await favouriteNames(), ['Beta', 'Alpha']);
  await expand('Dossier B');

  // ---- The toolbar's menu.
  await sidebar(page).getByText('Voisine', { exact: true }).click();
  await activeTab(page, 'Voisine').waitFor({ timeout: 15000 });
  await shot(page, 'sheet-breadcrumb');
  await page.locator('.surface-toolbar').getByRole('button', { name: "Plus d'options" }).click();
  await page.getByRole('menuitem', { name: 'Mettre à la corbeille' }).waitFor({ timeout: 10000 });
  await shot(page, 'toolbar-menu');
  await page.keyboard.press('Escape');
  await page.getByRole('menuitem', { name: 'Mettre à la corbeille' }).waitFor({ state: 'detached', timeout: 10000 });

  // ---- The side panel: opened, tabs switched, widened by its grip.
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  const panel = page.locator('.side-panel');
  await panel.waitFor({ timeout: 10000 });
  const panelTabs = page.getByRole('tablist', { name: 'Vues du panneau' }).getByRole('tab');
  assert.ok(await panelTabs.count() >= 2);
  await panelTabs.nth(1).click();
  await panelTabs.nth(1).and(page.locator('[aria-selected="true"]')).waitFor({ timeout: 10000 });
  await panelTabs.nth(0).click();
  await panelTabs.nth(0).and(page.locator('[aria-selected="true"]')).waitFor({ timeout: 10000 });
  const before = (await panel.boundingBox()).width;
  const grip = await page.getByRole('separator', { name: 'Redimensionner le panneau' }).or(page.locator('.resize-handle')).first().boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x - 100, grip.y + grip.height / 2, { steps: 8 });
  await page.mouse.up();
  const after = (await panel.boundingBox()).width;
  assert.ok(after > before + 50, `panel widened: ${before} → ${after}`);
  await shot(page, 'side-panel');
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();

  // ---- The trash: a stored text with an image and a link on javascript:
  // addresses, shown harmless, then restored.
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  // Built in place, as an editor does (formatted text goes into a text
  // already in the document); the image is an inline node of the paragraph.
  const paragraph = new Y.XmlElement('paragraph');
  fragment.insert(0, [paragraph]);
  const text = new Y.XmlText();
  const image = new Y.XmlElement('image');
  paragraph.insert(0, [text, image]);
  image.setAttribute('src', 'javascript:alert(3)');
  image.setAttribute('title', 'image piégée');
  text.insert(0, 'Avant ');
  text.insert(6, 'le lien piégé', { link: { href: 'javascript:alert(2)' } });
  // And a task line under it.
  const tasks = new Y.XmlElement('taskList');
  const task = new Y.XmlElement('taskItem');
  const taskLine = new Y.XmlElement('paragraph');
  const taskText = new Y.XmlText();
  fragment.insert(1, [tasks]);
  tasks.insert(0, [task]);
  task.setAttribute('checked', false);
  task.insert(0, [taskLine]);
  taskLine.insert(0, [taskText]);
  taskText.insert(0, 'Appeler l’imprimeur');
  const trapped = await createPlaced('Piège');
  const [inserted] = await call('insert_content_update', { targetId: trapped, updateBytes: Array.from(Y.encodeStateAsUpdate(doc)) });
  assert.equal(inserted, 200);
  await reloadOpened();
  await treeRow(page, 'Piège').hover();
  await treeRow(page, 'Piège').getByRole('button', { name: "Plus d'options" }).click();
  await page.getByRole('menuitem', { name: 'Mettre à la corbeille' }).click();
  await treeRow(page, 'Piège').waitFor({ state: 'detached', timeout: 15000 });
  await sidebar(page).locator('.trash-btn').click();
  await page.locator('.trash-screen .item', { hasText: 'Piège' }).click({ timeout: 15000 });
  const content = page.locator('.trash-screen .item-content');
  await content.getByText('le lien piégé').waitFor({ timeout: 15000 });
  assert.equal(await content.locator('a').count(), 1);
  assert.equal(await content.locator('[href^="javascript" i], [src^="javascript" i]').count(), 0);
  // The task line reads as one, as in the page: its box beside its text, and no list marker.
  const taskShown = await content.locator('li', { hasText: 'Appeler l’imprimeur' }).evaluate((item) => {
    const box = item.querySelector('input[type="checkbox"]').getBoundingClientRect();
    const line = item.querySelector('p').getBoundingClientRect();
    const middle = (rect) => (rect.top + rect.bottom) / 2;
    return { marker: getComputedStyle(item).listStyleType, besideText: box.right <= line.left && Math.abs(middle(box) - middle(line)) < line.height / 2 };
  });
  assert.deepEqual(taskShown, { marker: 'none', besideText: true }, 'the task line in the trash');
  const address = page.url();
  await content.getByText('le lien piégé').click();
  // Time-based: proves that the click leads nowhere over half a second.
  await page.waitForTimeout(500);
  assert.equal(page.url(), address);
  assert.deepEqual(dialogs, []);
  await shot(page, 'trash-item');
  await page.locator('.trash-screen .btn-restore').click();
  await treeRow(page, 'Piège').waitFor({ timeout: 15000 });
  const [, trashLeft] = await call('list_trash_entries');
  assert.equal(trashLeft.some((e) => e.original_entry_id === trapped), false);

  // ---- A tag's colour picked twice quickly, the first answer late: the
  // late answer does not put the first colour back over the second, which
  // is the one stored.
  const tagged = await createPlaced('Étiquetée');
  const [, urgent] = await call('create_tag', { name: 'urgent', color: null });
  assert.equal((await call('attach_tag', { objectId: tagged, tagId: urgent.id }))[0], 200);
  await reloadOpened();
  await treeRow(page, 'Étiquetée').click();
  const sheet = page.locator('.kept-sheet-host:visible');
  const colourButton = sheet.getByRole('button', { name: 'Changer la couleur de urgent' });
  await colourButton.waitFor({ timeout: 15000 });
  const pickColour = async (colour) => {
    await colourButton.click();
    await page.getByRole('dialog', { name: 'Couleurs' }).getByRole('button', { name: colour, exact: true }).click();
  };
  const shownColour = () =>
    sheet
      .locator('.tag-chip', { has: page.getByRole('button', { name: 'Changer la couleur de urgent' }) })
      .evaluate((chip) => chip.style.getPropertyValue('--tag-color'));
  const storedColour = async () => (await call('list_tags'))[1].find((tag) => tag.id === urgent.id)?.color;
  const heldColour = await holdFirstAnswer(page, 'set_tag_color');
  await pickColour('#d97d7d');
  await heldColour.sent;
  await pickColour('#7cc47f');
  heldColour.release();
  await settlesTo(storedColour, '#7cc47f', 'the second colour is stored');
  await commands.idle();
  await settlesTo(shownColour, '#7cc47f', 'the second colour shows once every answer came');
  assert.equal(await shownColour(), '#7cc47f', 'the late answer leaves the second colour on the chip');
  await heldColour.stop();

  // ---- Types: two reordered by drag keep their order after a reload.
  const [, livre] = await call('create_object_type', { name: 'Livre' });
  const [, film] = await call('create_object_type', { name: 'Film' });
  assert.equal((await call('create_object', { object: { object_type_id: livre.id, name: 'Dune' } }))[0], 200);
  await reloadOpened();
  const typeNames = () => sidebar(page).locator('.type-name').allTextContents();
  const typeItem = (name) => sidebar(page).locator('.type-item', { has: page.locator('.type-name', { hasText: name }) });
  await typeItem('Film').waitFor({ timeout: 15000 });
  const namesBefore = await typeNames();
  assert.ok(namesBefore.indexOf('Livre') < namesBefore.indexOf('Film'), `types: ${namesBefore}`);
  await typeItem('Film').scrollIntoViewIfNeeded();
  const filmBox = await typeItem('Film').boundingBox();
  const livreBox = await typeItem('Livre').boundingBox();
  await page.mouse.move(filmBox.x + 60, filmBox.y + filmBox.height / 2);
  await page.mouse.down();
  await page.mouse.move(filmBox.x + 60, filmBox.y + filmBox.height / 2 - 8, { steps: 4 });
  await page.mouse.move(livreBox.x + 60, livreBox.y + 3, { steps: 10 });
  await page.mouse.up();
  await page.waitForFunction(() => {
    const names = [...document.querySelectorAll('aside.sidebar .type-name')].map((e) => e.textContent);
    return names.indexOf('Film') >= 0 && names.indexOf('Film') < names.indexOf('Livre');
  }, null, { timeout: 10000 });
  // The new order stored before the reload.
  await commands.idle();
  await reloadOpened();
  await typeItem('Film').waitFor({ timeout: 15000 });
  assert.deepEqual((await typeNames()).filter((name) => name === 'Livre' || name === 'Film'), ['Film', 'Livre']);

  // ---- A view created, renamed and deleted.
  await typeItem('Livre').hover();
  await typeItem('Livre').getByRole('button', { name: 'Options du Type' }).click();
  await page.getByRole('menuitem', { name: 'Nouvelle vue' }).click();
  const newView = typeItem('Livre').getByPlaceholder('nom de la vue');
  await newView.fill('Lecture');
  await newView.press('Enter');
  const viewItem = (name) => typeItem('Livre').locator('.view-item', { has: page.locator('.view-name', { hasText: name }) });
  await viewItem('Lecture').waitFor({ timeout: 15000 });
  await shot(page, 'sidebar-type-expanded');
  // Opened from the home, which shows no side panel, the view's editor and
  // the Type's schema still come on screen, beside their Type.
  for (const [open, shown] of [
    [() => viewItem('Lecture').locator('.view-btn').click(), 'aside.side-panel .view-editor'],
    [async () => {
      await typeItem('Livre').hover();
      await typeItem('Livre').getByRole('button', { name: 'Options du Type' }).click();
      await page.getByRole('menuitem', { name: 'Modifier le schéma' }).click();
    }, 'aside.side-panel .schema-panel']
  ]) {
    await page.getByRole('button', { name: 'Accueil', exact: true }).click();
    await page.getByRole('button', { name: 'Personnaliser l’accueil' }).waitFor({ timeout: 15000 });
    await open();
    await page.locator(shown).waitFor({ timeout: 15000 });
    await page.locator('.type-screen').waitFor({ timeout: 15000 });
  }
  await shot(page, 'schema-from-home');

  // ---- Two quick renames, the first one's answer late: the second name
  // shows from the moment it is asked, the late answer does not put the
  // first back, and the second is the one stored.
  const typeNameField = page.locator('.type-screen').getByLabel('Nom du Type');
  const renameCases = [
    {
      what: 'the Type page\'s name', command: 'update_object_type', original: 'Livre',
      rename: async (name) => {
        await typeNameField.fill(name);
        await typeNameField.press('Enter');
      },
      shown: () => typeNameField.inputValue(),
      stored: async () => (await call('list_object_types'))[1].find((type) => type.id === livre.id)?.name
    },
    {
      what: 'a Type renamed in the sidebar', command: 'update_object_type', original: 'Livre',
      rename: async (name) => {
        const row = sidebar(page).locator('.type-item', { has: page.locator('.type-name', { hasText: /^Livre/ }) });
        await row.hover();
        await row.getByRole('button', { name: 'Options du Type' }).click();
        await page.getByRole('menuitem', { name: 'Renommer' }).click();
        await sidebar(page).locator('.type-rename-input').fill(name);
        await sidebar(page).locator('.type-rename-input').press('Enter');
      },
      shown: async () => (await sidebar(page).locator('.type-name').allInnerTexts()).find((name) => name.startsWith('Livre')),
      stored: async () => (await call('list_object_types'))[1].find((type) => type.id === livre.id)?.name
    },
    {
      what: 'a view renamed in the sidebar', command: 'rename_object_type_view', original: 'Lecture',
      rename: async (name) => {
        const row = typeItem('Livre').locator('.view-item', { has: page.locator('.view-name', { hasText: /^Lecture/ }) });
        await row.hover();
        await row.getByRole('button', { name: 'Options de la vue' }).click();
        await page.getByRole('menuitem', { name: 'Renommer' }).click();
        await typeItem('Livre').locator('.view-rename-input').fill(name);
        await typeItem('Livre').locator('.view-rename-input').press('Enter');
      },
      shown: async () => (await typeItem('Livre').locator('.view-name').allInnerTexts()).find((name) => name.startsWith('Lecture')),
      stored: async () => (await call('list_object_type_views', { objectTypeId: livre.id }))[1].map((view) => view.name).find((name) => name.startsWith('Lecture'))
    }
  ];
  for (const { what, command, original, rename, shown, stored } of renameCases) {
    const held = await holdFirstAnswer(page, command);
    await rename(`${original} A`);
    await held.sent;
    await rename(`${original} B`);
    await settlesTo(shown, `${original} B`, `${what}: the second name shows while the first is unanswered`);
    held.release();
    await settlesTo(stored, `${original} B`, `${what}: the second name is stored`);
    await commands.idle();
    assert.equal(await shown(), `${original} B`, `${what}: the late answer leaves the second name on screen`);
    await held.stop();
    await rename(original);
    await settlesTo(stored, original, `${what}: named back`);
  }
  await viewItem('Lecture').hover();
  await viewItem('Lecture').getByRole('button', { name: 'Options de la vue' }).click();
  await page.getByRole('menuitem', { name: 'Renommer' }).click();
  const viewRename = typeItem('Livre').locator('.view-rename-input');
  await viewRename.fill('À lire');
  await viewRename.press('Enter');
  await viewItem('À lire').waitFor({ timeout: 15000 });
  await viewItem('À lire').hover();
  await viewItem('À lire').getByRole('button', { name: 'Options de la vue' }).click();
  await page.getByRole('menuitem', { name: 'Supprimer' }).click();
  await viewItem('À lire').waitFor({ state: 'detached', timeout: 15000 });
  assert.deepEqual(confirmations, ['Supprimer la vue « À lire » ?']);

  // ---- A type deleted by conversion, and "Annuler" brings it back.
  await typeItem('Livre').hover();
  await typeItem('Livre').getByRole('button', { name: 'Options du Type' }).click();
  await page.getByRole('menuitem', { name: 'Supprimer' }).click();
  const deletion = page.getByRole('alertdialog');
  await deletion.waitFor({ timeout: 10000 });
  await deletion.getByLabel('Type cible').selectOption({ label: 'Film' });
  await deletion.locator('.delete-choice-hint').waitFor({ timeout: 10000 });
  await shot(page, 'type-deletion');
  await deletion.getByRole('button', { name: 'Supprimer' }).click();
  await deletion.waitFor({ state: 'detached', timeout: 15000 });
  await typeItem('Livre').waitFor({ state: 'detached', timeout: 15000 });
  const [, afterConversion] = await call('list_all_objects');
  assert.equal(afterConversion.find((o) => o.name === 'Dune')?.object_type_id, film.id);
  await page.getByRole('button', { name: 'Annuler' }).click({ timeout: 10000 });
  await typeItem('Livre').waitFor({ timeout: 15000 });
  const [, afterUndo] = await call('list_all_objects');
  assert.equal(afterUndo.find((o) => o.name === 'Dune')?.object_type_id, livre.id);

  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  console.log('screens: Ctrl+N, markup names, arrows, kept sheets, tree, favourites, toolbar menu, side panel, trash, types, views and type deletion pass');
}, { deadlineMs: 140000, beforeGoto: record });
