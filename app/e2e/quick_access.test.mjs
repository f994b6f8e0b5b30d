// The quick-access palette in headless Chromium against ombrel-loopback on
// the real commands: Ctrl+K opens one palette (a second press keeps it);
// typing finds by title with bold ranges; a page whose text holds a script
// tag shows it as characters in its content excerpt; the arrows wrap; Enter
// on a task goes to the project space, on a whiteboard opens it; at 800 px
// the preview toggle is gone; the type chip and a date preset filter;
// "Créer une nouvelle page" creates and opens a page; a right click offers
// "Ranger dans la sidebar" and places the object; a row dragged onto the
// sidebar tree is placed there; "oeuf" finds "Œuf", "œufs" finds "oeufs";
// of seventy content hits only the rows in view are drawn, and the arrows
// and the wheel reach every one.
// Usage: node quick_access.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import * as Y from 'yjs';
import { animationsDone, assertServerPortFree, nextFrames, pageCommands, startTeamProject, trackCommands, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `quick-access-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('quick_access');

// The text of a page, as the editor writes it: paragraphs in "default".
const SCRIPT_TEXT = 'Le colibri note <script>alert(1)</script> ici';
const textUpdate = (text) => {
  const doc = new Y.Doc();
  const p = new Y.XmlElement('paragraph');
  const t = new Y.XmlText();
  t.insert(0, text);
  p.insert(0, [t]);
  doc.getXmlFragment('default').insert(0, [p]);
  return Array.from(Y.encodeStateAsUpdate(doc));
};
const contentUpdate = textUpdate(SCRIPT_TEXT);

const errors = [];
const dialogs = [];
const sidebar = (page) => page.locator('aside.sidebar');
const tabStrip = (page) => page.getByRole('tablist', { name: 'Onglets ouverts' });
const palette = (page) => page.getByRole('dialog', { name: 'Accès rapide' });
const searchBox = (page) => palette(page).getByRole('combobox');
const options = (page) => palette(page).getByRole('option');
const option = (page, text) => options(page).filter({ hasText: text }).first();

await withLoopbackPage(program, 'quick-access', async ({ page }) => {
  const commands = trackCommands(page);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startTeamProject(page, 'Camille');
  await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });

  const { call } = pageCommands(page);
  const ok = async (name, args) => {
    const [status, value] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(value)}`);
    return value;
  };
  const createPage = async (name, placed = true) => {
    const object = await ok('create_object', { object: { object_type_id: 'page', name } });
    if (placed) await ok('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null });
    return object.id;
  };
  const treeIds = async () => (await ok('list_tree_entries', {})).map((e) => e.id);

  // ---- What there is to find.
  await createPage('Compte rendu de réunion');
  await createPage('Budget annuel');
  const notes = await createPage('Carnet technique');
  await ok('insert_content_update', { targetId: notes, updateBytes: contentUpdate });
  await ok('reindex_object', { objectId: notes });
  await ok('create_whiteboard', { name: 'Tableau des idées', parentEntryId: null, createdBy: null });
  await ok('pm_create_task', { new: { title: 'Réparer la sonnette', type_id: null, workstream_id: null, deadline: null, author: 'Camille' } });
  const livre = await ok('create_object_type', { name: 'Livre' });
  const auteur = await ok('upsert_property_definition', {
    definition: {
      id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
      is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
    }
  });
  for (const [name, author] of [['Livre Dune', 'Frank Herbert'], ['Livre Fondation', 'Isaac Asimov']]) {
    const book = await ok('create_object', { object: { object_type_id: livre.id, name } });
    await ok('set_property_value', { objectId: book.id, propertyDefinitionId: auteur.id, value: JSON.stringify(author) });
  }
  const loose = await createPage('Feuille volante', false);
  const dragged = await createPage('Brouillon déplacé', false);
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar(page).getByText('Budget annuel', { exact: true }).waitFor({ timeout: 30000 });

  // ---- Ctrl+K opens the palette, the input focused; a second press keeps one.
  await sidebar(page).getByText('Budget annuel', { exact: true }).click();
  await tabStrip(page).getByRole('tab', { name: 'Budget annuel', selected: true }).waitFor({ timeout: 15000 });
  await page.keyboard.press('Control+k');
  await palette(page).waitFor({ timeout: 15000 });
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
  await page.keyboard.press('Control+k');
  await nextFrames(page);
  assert.equal(await page.getByRole('dialog', { name: 'Accès rapide' }).count(), 1, 'one palette');
  assert.equal(await searchBox(page).getAttribute('aria-expanded'), 'true');
  assert.equal(await searchBox(page).getAttribute('aria-controls'), 'quick-access-results');
  assert.equal(await palette(page).locator('#quick-access-results[role="listbox"]').count(), 1);

  // ---- By title, with the typed part bold.
  await page.keyboard.type('réu');
  const meeting = option(page, 'Compte rendu de réunion');
  await meeting.waitFor({ timeout: 15000 });
  assert.equal(await meeting.locator('.name strong').first().innerText(), 'réu');
  assert.equal(await option(page, 'Budget annuel').count(), 0);
  // The preview follows the selection.
  await palette(page).getByRole('complementary', { name: 'Aperçu' }).waitFor({ timeout: 15000 }).catch(() => {});
  // Its content asked of the program and drawn.
  await commands.idle();
  await animationsDone(page);
  await shot(page, 'palette-preview');
  // The preview, scaled to its width, scrolls down only.
  const sideways = await palette(page).locator('.object-preview').evaluate((box) => box.scrollWidth - box.clientWidth);
  assert.equal(sideways, 0, `the preview scrolls ${sideways} px sideways`);

  // ---- The arrows go round: from the last row, ArrowDown comes back to the first.
  const selectedText = () => palette(page).locator('[role="option"][aria-selected="true"]').innerText();
  const count = await options(page).count();
  assert.ok(count >= 2, `several rows for "réu" (${count})`);
  const first = await selectedText();
  for (let i = 0; i < count; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal(await selectedText(), first, 'ArrowDown wraps');
  await page.keyboard.press('ArrowUp');
  assert.equal(await palette(page).locator('[role="option"]').last().getAttribute('aria-selected'), 'true', 'ArrowUp wraps');

  // ---- In content: the excerpt shows the script tag as characters.
  await searchBox(page).fill('colibri');
  const hit = option(page, 'Carnet technique');
  await hit.locator('.detail').waitFor({ timeout: 15000 });
  const detail = await hit.locator('.detail').innerText();
  assert.ok(detail.includes('<script>'), `excerpt as text: ${detail}`);
  assert.equal(await hit.locator('.detail b').first().innerText(), 'colibri');
  assert.equal(await palette(page).locator('script').count(), 0);

  // ---- The type chip: only pages, then cleared by its named button.
  await searchBox(page).fill('');
  await palette(page).getByRole('button', { name: 'Type', exact: true }).click();
  await page.getByRole('menuitemcheckbox', { name: /Whiteboard/ }).click();
  await palette(page).getByRole('button', { name: /^Type : / }).waitFor({ timeout: 15000 });
  await shot(page, 'filter-menu');
  await page.keyboard.press('Escape');
  await searchBox(page).fill('Tableau');
  await option(page, 'Tableau des idées').waitFor({ timeout: 15000 });
  assert.equal(await option(page, 'Budget annuel').count(), 0, 'the type chip keeps whiteboards only');
  await palette(page).getByRole('button', { name: /^Retirer le filtre Type/ }).click();
  await searchBox(page).fill('Budget');
  await option(page, 'Budget annuel').waitFor({ timeout: 15000 });

  // ---- A date preset: everything here changed today, so "Aujourd'hui" keeps it.
  await palette(page).getByRole('button', { name: 'Date de modification', exact: true }).click();
  await page.getByRole('menuitemcheckbox', { name: "Aujourd'hui" }).click();
  await palette(page).getByRole('button', { name: /^Date de modification : Aujourd'hui/ }).waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');
  await option(page, 'Budget annuel').waitFor({ timeout: 15000 });
  await palette(page).getByRole('button', { name: /^Retirer le filtre Date/ }).click();

  // ---- A property clause: "Auteur" is "Frank Herbert".
  await searchBox(page).fill('livre');
  await option(page, 'Livre Fondation').waitFor({ timeout: 15000 });
  await palette(page).getByRole('button', { name: '+ Propriété' }).click();
  await page.getByRole('button', { name: /Auteur/ }).click();
  const literal = page.getByPlaceholder('Valeur exacte…');
  await literal.fill('Frank Herbert');
  await literal.press('Enter');
  await option(page, 'Livre Fondation').waitFor({ state: 'detached', timeout: 15000 });
  await option(page, 'Livre Dune').waitFor({ timeout: 15000 });
  await shot(page, 'property-clause');
  await page.keyboard.press('Escape');
  await palette(page).getByRole('button', { name: /^Retirer le filtre / }).click();
  await option(page, 'Livre Fondation').waitFor({ timeout: 15000 });

  // ---- Right click: "Ranger dans la sidebar" places a loose object.
  await searchBox(page).fill('Feuille');
  await option(page, 'Feuille volante').click({ button: 'right' });
  const place = page.getByRole('menuitem', { name: 'Ranger dans la sidebar' });
  await place.waitFor({ timeout: 15000 });
  await place.hover();
  const root = page.getByRole('menuitem', { name: 'Racine', exact: true });
  await root.waitFor({ timeout: 15000 });
  await shot(page, 'placement-menu');
  await root.click();
  await sidebar(page).getByText('Feuille volante', { exact: true }).waitFor({ timeout: 15000 });
  assert.ok((await treeIds()).includes(loose));
  assert.equal(await palette(page).count(), 1, 'the palette stays after placing');

  // ---- A row dragged onto the sidebar tree is placed there.
  await searchBox(page).fill('Brouillon');
  // The palette lets the pointer through once the drag has started, so the
  // pointer is moved by hand rather than by a checked drop.
  const row = await option(page, 'Brouillon déplacé').boundingBox();
  const tree = await sidebar(page).getByText('Bienvenue', { exact: true }).first().boundingBox();
  await page.mouse.move(row.x + 40, row.y + row.height / 2);
  await page.mouse.down();
  await page.mouse.move(row.x + 60, row.y + row.height / 2 + 10, { steps: 4 });
  await page.waitForFunction(() => document.querySelector('.overlay.dragging') !== null, null, { timeout: 15000 });
  await page.mouse.move(tree.x + 20, tree.y + tree.height / 2, { steps: 10 });
  await page.mouse.up();
  await sidebar(page).getByText('Brouillon déplacé', { exact: true }).waitFor({ timeout: 15000 });
  assert.ok((await treeIds()).includes(dragged));
  // A drag out ends the palette's turn.
  await palette(page).waitFor({ state: 'detached', timeout: 15000 });

  // ---- Enter on a whiteboard opens it.
  await page.keyboard.press('Control+k');
  await searchBox(page).fill('Tableau');
  await option(page, 'Tableau des idées').waitFor({ timeout: 15000 });
  while ((await selectedText()).includes('Tableau des idées') === false) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await palette(page).waitFor({ state: 'detached', timeout: 15000 });
  await tabStrip(page).getByRole('tab', { name: 'Tableau des idées', selected: true }).waitFor({ timeout: 15000 });

  // ---- Enter on a task goes to the project space.
  await page.keyboard.press('Control+k');
  await searchBox(page).fill('sonnette');
  await option(page, 'Réparer la sonnette').waitFor({ timeout: 15000 });
  await page.keyboard.press('Enter');
  await palette(page).waitFor({ state: 'detached', timeout: 15000 });
  await sidebar(page).getByRole('tab', { name: 'Projet', selected: true }).waitFor({ timeout: 15000 });

  // ---- "Créer une nouvelle page" creates and opens it.
  await page.keyboard.press('Control+k');
  await searchBox(page).fill('nouvelle page');
  await option(page, 'Créer une nouvelle page').waitFor({ timeout: 15000 });
  while ((await selectedText()).includes('Créer une nouvelle page') === false) await page.keyboard.press('ArrowDown');
  const before = (await ok('list_all_objects', {})).length;
  await page.keyboard.press('Enter');
  await palette(page).waitFor({ state: 'detached', timeout: 15000 });
  await tabStrip(page).getByRole('tab', { name: 'Nouvelle page', selected: true }).waitFor({ timeout: 15000 });
  const after = await ok('list_all_objects', {});
  assert.equal(after.length, before + 1);
  assert.ok(after.some((o) => o.name === 'Nouvelle page'));

  // ---- At 800 px: no preview toggle. Escape closes, the focus goes back.
  await page.setViewportSize({ width: 800, height: 700 });
  await page.keyboard.press('Control+k');
  await palette(page).waitFor({ timeout: 15000 });
  assert.equal(await palette(page).getByRole('button', { name: /aperçu/ }).count(), 0);
  // The content hits of an earlier query are gone with the palette that showed them.
  assert.equal(await option(page, 'Feuille volante').count(), 0, 'no hit of an earlier query');
  await shot(page, 'narrow');
  // Escape in steps: the kept query first, then the palette.
  assert.equal(await searchBox(page).inputValue(), 'nouvelle page');
  await page.keyboard.press('Escape');
  assert.equal(await searchBox(page).inputValue(), '');
  await page.keyboard.press('Escape');
  await palette(page).waitFor({ state: 'detached', timeout: 15000 });

  // ---- Folded letters find their plain forms both ways, in names and in texts.
  await createPage('Œuf mollet');
  const recipes = await createPage('Recettes du dimanche');
  await ok('insert_content_update', { targetId: recipes, updateBytes: textUpdate('Des oeufs durs et du pain') });
  await ok('reindex_object', { objectId: recipes });
  // Made behind the page's back: a reload shows them.
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar(page).getByText('Œuf mollet', { exact: true }).waitFor({ timeout: 30000 });
  for (const [query, found] of [['oeuf', 'Œuf mollet'], ['œufs', 'Recettes du dimanche']]) {
    await page.keyboard.press('Control+k');
    await palette(page).waitFor({ timeout: 15000 });
    await searchBox(page).fill(query);
    await option(page, found).waitFor({ timeout: 15000 });
    await shot(page, `folded-${query}`);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await palette(page).waitFor({ state: 'detached', timeout: 15000 });
  }

  // ---- Seventy content hits: only the rows in view and a margin are drawn;
  // the arrows go through every hit, each drawn, in view and named by the
  // field when selected; the list scrolled to its end shows its last rows
  // down to its bottom; Enter opens the hit the arrows reached.
  const HITS = 70;
  for (let i = 0; i < HITS; i += 1) {
    const id = await createPage(`Relevé ${String(i).padStart(2, '0')}`, false);
    await ok('insert_content_update', { targetId: id, updateBytes: textUpdate(`Un héron cendré au bord de l'étang, le ${i}`) });
    await ok('reindex_object', { objectId: id });
  }
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar(page).getByText('Budget annuel', { exact: true }).waitFor({ timeout: 30000 });
  await page.keyboard.press('Control+k');
  await palette(page).waitFor({ timeout: 15000 });
  await searchBox(page).fill('heron');
  await options(page).filter({ hasText: 'Relevé' }).first().locator('.detail').waitFor({ timeout: 15000 });
  await commands.idle();
  await nextFrames(page);
  const listState = () =>
    page.evaluate(() => {
      const box = document.querySelector('#quick-access-results').parentElement.getBoundingClientRect();
      const drawn = [...document.querySelectorAll('#quick-access-results [role="option"]')];
      const selected = drawn.find((row) => row.getAttribute('aria-selected') === 'true');
      const at = selected?.getBoundingClientRect();
      const named = document.getElementById(document.querySelector('input.search-input').getAttribute('aria-activedescendant') ?? '');
      return {
        drawn: drawn.length,
        name: selected?.querySelector('.name')?.textContent.trim(),
        inView: !!at && at.top >= box.top - 1 && at.bottom <= box.bottom + 1,
        named: !!selected && named === selected,
        at: at && [Math.round(at.top), Math.round(at.bottom), Math.round(box.top), Math.round(box.bottom)]
      };
    });
  // Far fewer than the hits, more than the 460 px show.
  const BOUND = 24;
  const reached = new Set();
  let most = 0;
  for (let i = 0; i < HITS + 3; i += 1) {
    // The list follows the key within a few frames; a loaded machine may
    // draw it a frame or two later than an idle one.
    let state = await listState();
    for (let frame = 0; frame < 30 && !(state.inView && state.named); frame += 1) {
      await nextFrames(page);
      state = await listState();
    }
    most = Math.max(most, state.drawn);
    assert.ok(state.inView && state.named, `row ${i} in view and named by the field: ${JSON.stringify(state)}`);
    if (state.name?.startsWith('Relevé')) reached.add(state.name);
    await page.keyboard.press('ArrowDown');
    await nextFrames(page);
  }
  assert.equal(reached.size, HITS, 'every hit reached by the arrows');
  assert.ok(most <= BOUND, `${most} rows drawn at most`);
  await shot(page, 'many-hits');
  // Scrolled to its end by the wheel: its last row ends at the list's bottom.
  await palette(page).locator('#quick-access-results').hover();
  for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => {
    const column = document.querySelector('#quick-access-results').parentElement;
    return column.scrollTop + column.clientHeight >= column.scrollHeight - 1;
  });
  await nextFrames(page);
  await nextFrames(page);
  const end = await page.evaluate(() => {
    const column = document.querySelector('#quick-access-results').parentElement;
    const box = column.getBoundingClientRect();
    const rows = [...document.querySelectorAll('#quick-access-results [role="option"]')];
    const under = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest('[role="option"]');
    return { gap: box.bottom - rows.at(-1).getBoundingClientRect().bottom, middle: !!under, drawn: rows.length };
  });
  assert.ok(end.gap >= 0 && end.gap < 16, `the last row at the list's bottom (${end.gap} px above it)`);
  assert.ok(end.middle && end.drawn <= BOUND + 1, `rows drawn where the list shows (${end.drawn})`);
  // Enter opens the hit the arrows reach: the last one, from the top.
  await searchBox(page).focus();
  await searchBox(page).fill('heron ');
  await nextFrames(page);
  await page.keyboard.press('ArrowUp');
  await nextFrames(page);
  await nextFrames(page);
  const last = await listState();
  assert.ok(last.inView && last.named && last.name?.startsWith('Relevé'), `the last hit selected in view: ${JSON.stringify(last)}`);
  await page.keyboard.press('Enter');
  await tabStrip(page).getByRole('tab', { name: last.name, selected: true }).waitFor({ timeout: 15000 });

  await commands.idle();
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
}, { deadlineMs: 120000, beforeGoto: ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
} });
console.log('quick_access: ok');
