// Texts a user must read whole, at 1,280 px in headless Chromium against
// ombrel-loopback on the real commands: the names and values of the side
// panel's properties, the choices of « Créer une tâche », the age and the
// buttons of a row to sort, the names of a Type's objects beside many
// properties; and a view opened from the sidebar says what its
// empty panel is for.
// Usage: node room.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { animationsDone, assertServerPortFree, pageCommands, recordPageErrors, startTeamProject, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `room-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('room');

// What each element shows of its text, and the room between it and the next
// one of its row: the drawn text's width beside the element's inner width (a
// select's chosen option beside the room left by its arrow), and the gap
// from the end of the text to the next element's start.
const ROOM_OF = (elements) => {
  const SELECT_ARROW = 20;
  const measure = document.createElement('canvas').getContext('2d');
  const inner = (element) => {
    const style = getComputedStyle(element);
    return element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  };
  const textBox = (element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return range.getBoundingClientRect();
  };
  return elements.map(([element, next]) => {
    let text, shown, room, end;
    if (element instanceof HTMLSelectElement) {
      text = element.selectedOptions[0]?.textContent ?? '';
      measure.font = getComputedStyle(element).font;
      shown = measure.measureText(text).width;
      room = inner(element) - SELECT_ARROW;
      end = element.getBoundingClientRect().right;
    } else {
      text = element.textContent.trim();
      const box = textBox(element);
      shown = Math.max(box.width, element.scrollWidth - (element.clientWidth - inner(element)));
      room = inner(element);
      end = box.right;
    }
    const gap = next ? next.getBoundingClientRect().left - end : null;
    return { text, shown: Math.round(shown), room: Math.round(room), gap: gap === null ? null : Math.round(gap) };
  });
};
// At least this much air between a text and what follows it on its row.
const LEAST_GAP = 6;
const assertRoomy = (rows, what) => {
  for (const row of rows) {
    assert.ok(row.shown <= row.room + 0.5, `${what}: « ${row.text} » is cut (${row.shown} px of text in ${row.room} px)`);
    if (row.gap !== null) assert.ok(row.gap >= LEAST_GAP, `${what}: « ${row.text} » touches what follows it (${row.gap} px)`);
  }
};

const errors = [];
await withLoopbackPage(program, 'room', async ({ page }) => {
  recordPageErrors(page, errors);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startTeamProject(page, 'Camille');
  const { call } = pageCommands(page);
  const ok = async (name, args) => {
    const [status, value] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(value)}`);
    return value;
  };
  const livre = await ok('create_object_type', { name: 'Livre' });
  const kinds = [['Date de publication', 'date'], ['Nombre de pages', 'number'], ["Maison d'édition", 'text'], ['Lu', 'checkbox']];
  const definitions = [];
  for (const [position, [name, kind]] of kinds.entries()) {
    definitions.push(await ok('upsert_property_definition', {
      definition: {
        id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name, value_kind: kind, container_kind: 'single',
        is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position
      }
    }));
  }
  const dune = await ok('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await ok('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: definitions[1].id, value: JSON.stringify(412) });
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: definitions[2].id, value: JSON.stringify('Robert Laffont') });
  await ok('create_object_type_view', { objectTypeId: livre.id, name: 'Lecture', viewKind: 'template', config: '{}' });
  await ok('pm_create_task', { new: { title: 'Plantage à l’ouverture', type_id: null, workstream_id: null, deadline: null, author: 'Camille' } });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  const sidebar = page.locator('aside.sidebar');
  const panel = page.locator('aside.side-panel');

  // ---- The side panel's properties: every name and value read whole, apart.
  await sidebar.getByText('Dune', { exact: true }).first().click();
  await page.getByRole('button', { name: 'Informations sur le document' }).click();
  const table = panel.locator('.properties-table');
  await table.getByText('Robert Laffont').waitFor({ timeout: 15000 });
  await animationsDone(page);
  await shot(page, 'panel-properties');
  const properties = await table.evaluate((box, roomOf) => {
    const cells = [...box.querySelectorAll('.property-name')].map((name) => [name.querySelector('.inline-text') ?? name, name.nextElementSibling]);
    const values = [...box.querySelectorAll('.property-value')].map((value) => [value.querySelector('.inline-text') ?? value, null]);
    return eval(roomOf)([...cells, ...values]);
  }, `(${ROOM_OF})`);
  assert.ok(properties.some((row) => row.text === 'Date de publication'), JSON.stringify(properties));
  assertRoomy(properties, 'the panel\'s properties');

  // ---- A view chosen in the sidebar: its empty template says what goes there.
  const typeItem = sidebar.locator('.type-item', { has: page.locator('.type-name', { hasText: 'Livre' }) });
  await typeItem.hover();
  await typeItem.getByRole('button', { name: 'Développer les vues' }).click();
  await typeItem.locator('.view-item', { hasText: 'Lecture' }).click();
  const editor = panel.locator('.view-editor');
  await editor.locator('.tiptap-container .ProseMirror[contenteditable="true"]').waitFor({ timeout: 15000 });
  const hint = editor.locator('.template-hint');
  await hint.waitFor({ timeout: 15000 });
  assert.match(await hint.innerText(), /«\s+Propriété\s+»/);
  await shot(page, 'view-template-empty');
  await editor.locator('.ProseMirror').click();
  await page.keyboard.type('Lu en ');
  await hint.waitFor({ state: 'hidden', timeout: 15000 });
  await editor.getByRole('button', { name: 'Annuler' }).click();

  // ---- The row to sort: its age read whole, apart from « Trier ».
  await sidebar.getByRole('tab', { name: 'Projet' }).click();
  await sidebar.getByRole('button', { name: /^À trier/ }).click();
  const row = page.locator('tbody tr[data-task-id]', { hasText: 'Plantage à l’ouverture' });
  await row.waitFor({ timeout: 15000 });
  const ageRoom = () => row.evaluate((tr, roomOf) => {
    const cell = [...tr.querySelectorAll('td')].find((td) => td.textContent.trim() === "aujourd'hui");
    return eval(roomOf)([[cell, tr.querySelector('.cell-actions button')]]);
  }, `(${ROOM_OF})`);
  await shot(page, 'triage');
  const age = await ageRoom();
  assert.equal(age[0]?.text, "aujourd'hui");
  assertRoomy(age, 'the row to sort');
  // With the task's panel open beside the list too.
  await row.locator('.cell-title').click();
  await page.locator('aside.side-panel').waitFor({ timeout: 15000 });
  await animationsDone(page);
  await shot(page, 'triage-panel');
  assertRoomy(await ageRoom(), 'the row to sort beside the task');
  await page.keyboard.press('Escape');

  // ---- « Créer une tâche »: the type and the workstream read whole.
  await sidebar.getByRole('button', { name: 'Créer une tâche' }).click();
  const dialog = page.getByRole('dialog', { name: 'Créer une tâche' });
  await dialog.waitFor({ timeout: 15000 });
  await animationsDone(page);
  await shot(page, 'create-task');
  const choices = await dialog.evaluate((box, roomOf) => eval(roomOf)([...box.querySelectorAll('.pair select')].map((select) => [select, null])), `(${ROOM_OF})`);
  assert.ok(choices.some((choice) => choice.text === 'À trier (pas encore de chantier)'), JSON.stringify(choices));
  assertRoomy(choices, '« Créer une tâche »');
  await dialog.getByRole('button', { name: 'Annuler' }).click();

  // ---- The Type's page with more properties than its width holds: every
  // object's name read whole in its column, « Nom » apart from the next heading.
  for (const [offset, name] of ['Traducteur', 'Collection', 'Format', 'Langue', 'Cote'].entries()) {
    await ok('upsert_property_definition', {
      definition: {
        id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name, value_kind: 'text', container_kind: 'single',
        is_required: false, is_shown_in_header: false, default_value: null, select_options: [], allowed_object_type_ids: null,
        position: kinds.length + offset
      }
    });
  }
  await ok('create_object', { object: { object_type_id: livre.id, name: 'Vingt mille lieues sous les mers' } });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await sidebar.getByRole('tab', { name: 'Contenu' }).click();
  await typeItem.locator('.type-name', { hasText: 'Livre' }).click();
  const objectGrid = page.locator('.object-grid');
  await objectGrid.getByText('Vingt mille lieues sous les mers').waitFor({ timeout: 15000 });
  await animationsDone(page);
  await shot(page, 'type-objects');
  const names = await objectGrid.evaluate((grid, roomOf) => {
    const heading = grid.querySelector('.list-header > span');
    const rows = [...grid.querySelectorAll('.list-row')].map((row) => [row.querySelector('.object-name'), row.querySelector('.object-value')]);
    return eval(roomOf)([[heading, heading.nextElementSibling], ...rows]);
  }, `(${ROOM_OF})`);
  assert.ok(names.some((row) => row.text === 'Dune'), JSON.stringify(names));
  assertRoomy(names, 'the Type\'s objects');

  assert.deepEqual(errors, []);
  console.log('room: the panel\'s properties, the empty view template, the row to sort and « Créer une tâche » pass');
});
