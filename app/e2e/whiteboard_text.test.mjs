// Text on the whiteboard in headless Chromium against ombrel-loopback, on the
// real commands and the program's own content room: the dock's text tool and
// a double click on empty canvas make texts typed into; a note's text is edited, an address typed
// into it becomes a link once the word is left, a task is typed (its box white, ticked in the
// accent colour, as the canvas draws it), and all are still there
// after a reload; a table made from the dock's "more" menu gets a cell
// typed into, a cell made bold and the last column widened by its side
// handle; the board search marks its hits; the editors are seen in the light
// and dark themes; on a page slowed as on a loaded machine, keys typed at once
// after the click that makes a note, a text or a table, or after a double click
// on a cell, all land in the new editor, none as a board shortcut.
// Usage: node whiteboard_text.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, startNotesWorkspace, storedElements, waitUntil, withLoopbackPage, nextFrames as frame, recordPageErrors } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `whiteboard-text-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard-text');

const errors = [];
const record = ({ page }) => recordPageErrors(page, errors, { failedRequests: true });

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const canvas = (page) => page.locator('.wb-canvas');
const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const richEditor = (page) => page.locator('.wb-editor-layer .wb-rich-edit:not(.wb-table-edit) .ProseMirror');
const tableEditor = (page) => page.locator('.wb-editor-layer .wb-table-edit .ProseMirror');

// Each element as drawn: its kind, its drawn text and its place on the page.
const boardNodes = (page) =>
  page.evaluate(() => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected);
    if (!stage) return [];
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true });
      const text = node.findOne('.wb-element-text');
      return {
        id: node.id(),
        type: node.getAttr('wbType'),
        text: text ? String(text.getAttr('richPlainText') ?? '') : null,
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height }
      };
    });
  });
const waitForNodes = (page, count) =>
  page.waitForFunction((n) => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === n), count, { timeout: 10000 });

await withLoopbackPage(program, 'whiteboard-text', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await startNotesWorkspace(page, 'Camille');
  const [status, board] = await page.evaluate(async () => {
    const r = await fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Remue-méninges', parentEntryId: null, createdBy: null }) });
    return [r.status, await r.json()];
  });
  assert.equal(status, 200);
  const boardId = board.object_id ?? board.id;
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Remue-méninges').waitFor({ timeout: 30000 });
  const openBoard = async (name = 'Remue-méninges') => {
    await treeRow(page, name).click();
    await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
    await dock(page).waitFor({ timeout: 30000 });
    await frame(page);
  };
  await openBoard();
  const box = await canvas(page).boundingBox();

  // ---- The text tool: a click opens a new text, typed at once; Escape leaves it on the board.
  await dock(page).getByRole('button', { name: /^Texte \(T\)/ }).click();
  await page.mouse.click(box.x + 200, box.y + 160);
  await richEditor(page).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => document.activeElement?.closest('.wb-rich-edit') !== null, null, { timeout: 5000 });
  await page.keyboard.type('Bonjour le tableau');
  await page.keyboard.press('Escape');
  await richEditor(page).waitFor({ state: 'detached', timeout: 5000 });
  await waitForNodes(page, 1);
  let nodes = await boardNodes(page);
  assert.deepEqual(nodes.map((n) => [n.type, n.text]), [['text', 'Bonjour le tableau']]);
  assert.equal(await dock(page).getByRole('button', { name: /^Sélection/ }).getAttribute('aria-pressed'), 'true');

  // A text tool click left without typing leaves nothing.
  await dock(page).getByRole('button', { name: /^Texte \(T\)/ }).click();
  await page.mouse.click(box.x + 600, box.y + 500);
  await richEditor(page).waitFor({ timeout: 10000 });
  // Escape once the caret is in the text, as a person sees it there: pressed
  // before, it reached the board, which had nothing of its own to close.
  await page.waitForFunction(() => document.activeElement?.closest('.wb-rich-edit') !== null, null, { timeout: 5000 });
  await page.keyboard.press('Escape');
  await richEditor(page).waitFor({ state: 'detached', timeout: 5000 });
  await frame(page);
  assert.equal((await boardNodes(page)).length, 1, 'an empty new text leaves no element');

  // ---- A double click on empty canvas opens a new text there too.
  await page.mouse.dblclick(box.x + 200, box.y + 420);
  await richEditor(page).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => document.activeElement?.closest('.wb-rich-edit') !== null, null, { timeout: 5000 });
  await page.keyboard.type('Double');
  await page.keyboard.press('Escape');
  await richEditor(page).waitFor({ state: 'detached', timeout: 5000 });
  await waitForNodes(page, 2);
  assert.deepEqual((await boardNodes(page)).map((n) => n.text).sort(), ['Bonjour le tableau', 'Double']);

  // ---- A note: its text typed, an address in it linked once the word is left.
  await dock(page).getByRole('button', { name: /^Note \(N\)/ }).click();
  await page.mouse.click(box.x + 520, box.y + 260);
  await waitForNodes(page, 3);
  nodes = await boardNodes(page);
  const note = nodes.find((n) => n.type === 'note');
  // A double click on the note edits its text (a new note may already have its editor open).
  if ((await richEditor(page).count()) === 0) await page.mouse.dblclick(note.client.x + note.client.width / 2, note.client.y + note.client.height / 2);
  await richEditor(page).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => document.activeElement?.closest('.wb-rich-edit') !== null, null, { timeout: 5000 });
  await page.keyboard.type('Voir https://exemple.fr/plan');
  assert.equal(await richEditor(page).locator('a').count(), 0, 'no link while the caret is in the address');
  await page.keyboard.type(' demain');
  await richEditor(page).locator('a[href="https://exemple.fr/plan"]').waitFor({ timeout: 5000 });
  // "[ ] " at the start of a line makes a task.
  await page.keyboard.press('Enter');
  await page.keyboard.type('[ ] Appeler Léa');
  await richEditor(page).locator('ul[data-type="taskList"] li', { hasText: 'Appeler Léa' }).waitFor({ timeout: 5000 });
  // The task box looks as the canvas draws it: open it is white, ticked it takes the board's accent colour.
  const taskBox = richEditor(page).locator('ul[data-type="taskList"] li', { hasText: 'Appeler Léa' }).locator('input[type="checkbox"]');
  const boxColours = () =>
    taskBox.evaluate((box) => {
      const probe = document.createElement('div');
      probe.style.color = getComputedStyle(document.querySelector('.wb-canvas')).getPropertyValue('--accent').trim() || '#4a90d9';
      document.body.append(probe);
      const accent = getComputedStyle(probe).color;
      probe.remove();
      return { background: getComputedStyle(box).backgroundColor, accent };
    });
  assert.equal((await boxColours()).background, 'rgb(255, 255, 255)', 'an open task box is white while editing');
  await taskBox.click();
  await richEditor(page).locator('ul[data-type="taskList"] li[data-checked="true"]').waitFor({ timeout: 5000 });
  const ticked = await boxColours();
  assert.equal(ticked.background, ticked.accent, 'a ticked task box takes the accent colour while editing');
  await shot(page, 'task-ticked');
  await taskBox.click();
  await richEditor(page).locator('ul[data-type="taskList"] li[data-checked="false"]').waitFor({ timeout: 5000 });
  await richEditor(page).locator('li', { hasText: 'Appeler Léa' }).locator('p').click();
  await shot(page, 'note-editing');
  await page.keyboard.press('Escape');
  await richEditor(page).waitFor({ state: 'detached', timeout: 5000 });
  await frame(page);
  nodes = await boardNodes(page);
  assert.equal(nodes.find((n) => n.type === 'note').text, 'Voir https://exemple.fr/plan demain\nAppeler Léa');

  // ---- The note's text and its link are kept after a reload.
  await waitUntil('the note stored', async () => {
    const note = (await storedElements(page, boardId)).find((element) => element.type === 'note');
    return typeof note?.text === 'string' && note.text.includes('Appeler Léa') && note.text.includes('https://exemple.fr/plan');
  });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await openBoard();
  await waitForNodes(page, 3);
  nodes = await boardNodes(page);
  const kept = nodes.find((n) => n.type === 'note');
  assert.equal(kept.text, 'Voir https://exemple.fr/plan demain\nAppeler Léa');
  assert.deepEqual(nodes.filter((n) => n.type === 'text').map((n) => n.text).sort(), ['Bonjour le tableau', 'Double']);
  await page.mouse.dblclick(kept.client.x + kept.client.width / 2, kept.client.y + kept.client.height / 2);
  await richEditor(page).locator('a[href="https://exemple.fr/plan"]').waitFor({ timeout: 10000 });
  await richEditor(page).locator('ul[data-type="taskList"] li', { hasText: 'Appeler Léa' }).waitFor({ timeout: 5000 });
  await page.keyboard.press('Escape');
  await richEditor(page).waitFor({ state: 'detached', timeout: 5000 });

  // ---- A table from the dock's "more" menu: the caret waits in its first cell.
  await dock(page).getByRole('button', { name: "Plus d'éléments" }).click();
  await page.getByRole('menuitem', { name: 'Tableau' }).click();
  await page.mouse.click(box.x + 420, box.y + 560);
  await tableEditor(page).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => document.activeElement?.closest('.wb-table-edit') !== null, null, { timeout: 5000 });
  await page.keyboard.type('Étape');
  await tableEditor(page).locator('th', { hasText: 'Étape' }).waitFor({ timeout: 5000 });
  // Tab goes on to the next cells; a cell selected (Escape from its text) takes bold as a whole.
  for (let i = 0; i < 3; i++) await page.keyboard.press('Tab');
  await page.keyboard.type('Maquette');
  await page.keyboard.press('Escape');
  await tableEditor(page).locator('.selectedCell').waitFor({ timeout: 5000 });
  await page.keyboard.press('Control+b');
  await tableEditor(page).locator('td strong', { hasText: 'Maquette' }).waitFor({ timeout: 5000 });
  await shot(page, 'table-editing');
  // Escape from the selected cell, its bar shown over it, leaves the table.
  await page.locator('.wb-table-companions .cell-style-bar.visible').waitFor({ timeout: 5000 });
  await page.keyboard.press('Escape');
  await tableEditor(page).waitFor({ state: 'detached', timeout: 5000 });
  await waitForNodes(page, 4);

  // ---- The table's right side handle widens its last column; the text keeps its size.
  const tableNode = async () => (await boardNodes(page)).find((n) => n.type === 'table');
  const before = await tableNode();
  const anchor = await page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const handle = stage.findOne('Transformer')?.findOne('.middle-right');
    if (!handle || !handle.isVisible()) return null;
    const origin = stage.container().getBoundingClientRect();
    // The handle is drawn about its own centre.
    const centre = handle.getClientRect();
    return { x: centre.x + centre.width / 2 + origin.left, y: centre.y + centre.height / 2 + origin.top };
  });
  assert.ok(anchor, 'the selected table shows its side handle');
  await page.mouse.move(anchor.x, anchor.y);
  await page.mouse.down();
  await page.mouse.move(anchor.x + 30, anchor.y, { steps: 4 });
  await page.mouse.move(anchor.x + 60, anchor.y, { steps: 4 });
  await page.mouse.up();
  await frame(page);
  await page.waitForFunction(
    (width) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const table = stage.find('.wb-element').find((n) => n.getAttr('wbType') === 'table');
      return table && Math.abs(table.getClientRect({ skipShadow: true }).width - width - 60) < 4;
    },
    before.client.width,
    { timeout: 5000 }
  );
  const after = await tableNode();
  assert.ok(Math.abs(after.client.x - before.client.x) < 2, 'the table keeps its left edge');
  await shot(page, 'table-resized');

  // ---- The + under the selected table adds a row once the pointer comes near.
  const addRow = page.locator('.wb-table-add-row');
  await addRow.waitFor({ timeout: 5000 });
  await page.mouse.move(after.client.x + after.client.width / 2, after.client.y + after.client.height + 14);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.wb-table-add-row')).opacity === '1', null, { timeout: 5000 });
  assert.equal(await addRow.getAttribute('aria-label'), 'Ajouter une ligne');
  await shot(page, 'table-add-buttons');
  await addRow.click();
  await page.waitForFunction(
    (height) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const table = stage.find('.wb-element').find((n) => n.getAttr('wbType') === 'table');
      return table && table.getClientRect({ skipShadow: true }).height > height + 10;
    },
    after.client.height,
    { timeout: 5000 }
  );

  // ---- The board search marks its hits.
  await page.mouse.click(box.x + 1000, box.y + 120);
  await page.keyboard.press('Control+f');
  const search = page.getByRole('textbox', { name: /^Rechercher dans le tableau/ });
  await search.waitFor({ timeout: 5000 });
  await search.fill('exemple');
  await page.waitForFunction(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    return (stage.findOne('.wb-search-highlight')?.getChildren().length ?? 0) >= 2;
  }, null, { timeout: 5000 });
  await shot(page, 'search');
  await search.press('Escape');
  await page.waitForFunction(() => !window.Konva.stages.find((s) => s.container().isConnected).findOne('.wb-search-highlight'), null, { timeout: 5000 });

  // ---- Dark theme, with the note being edited.
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await frame(page);
  nodes = await boardNodes(page);
  const darkNote = nodes.find((n) => n.type === 'note');
  await page.mouse.dblclick(darkNote.client.x + darkNote.client.width / 2, darkNote.client.y + darkNote.client.height / 2);
  await richEditor(page).waitFor({ timeout: 10000 });
  await frame(page);
  await shot(page, 'dark');
  await page.keyboard.press('Escape');
  await page.emulateMedia({ colorScheme: 'light' });

  // ---- Keys typed at once after the click that makes a note, a text or a table, or opens a
  // cell, on a page slowed six times as on a loaded machine (its next frame comes late): every
  // key lands in the new editor, in order, once, and none is a board shortcut meanwhile.
  const fresh = await page.evaluate(async () => {
    const r = await fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Vite', parentEntryId: null, createdBy: null }) });
    return r.status;
  });
  assert.equal(fresh, 200);
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await openBoard('Vite');
  const vite = await canvas(page).boundingBox();
  const slowed = await page.context().newCDPSession(page);
  await slowed.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  const pressedTool = () => dock(page).locator('button[aria-pressed="true"]').getAttribute('aria-label');
  // What the keys left once they stopped arriving: the open editor's text, the tool, the elements.
  const landed = async () => {
    let last = null;
    for (let same = 0; same < 5; ) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const now = JSON.stringify([await page.locator('.wb-editor-layer .ProseMirror').textContent({ timeout: 500 }).catch(() => null), await pressedTool(), (await boardNodes(page)).length]);
      same = now === last ? same + 1 : 0;
      last = now;
    }
    return JSON.parse(last);
  };
  // Out of the editor (a table's text, then its cell), then out of the selection.
  const leave = async () => {
    for (let i = 0; i < 3 && (await page.locator('.wb-editor-layer .ProseMirror').count()) > 0; i++) {
      await page.keyboard.press('Escape');
      await frame(page);
    }
    await page.keyboard.press('Escape');
    await frame(page);
  };
  const tableTool = async () => {
    await dock(page).getByRole('button', { name: "Plus d'éléments" }).click();
    await page.getByRole('menuitem', { name: 'Tableau' }).click();
  };
  const roads = [
    ['the note key', () => page.keyboard.press('n'), 'Bonjour'],
    ['the dock\'s note', () => dock(page).getByRole('button', { name: /^Note \(N\)/ }).click(), 'Bonjour'],
    ['the text key', () => page.keyboard.press('t'), 'Bonjour'],
    ['the dock\'s table', tableTool, 'Tableau']
  ];
  let spot = 0;
  for (const delay of [0, 30]) {
    for (const [road, pick, text] of roads) {
      const at = { x: vite.x + 140 + 260 * (spot % 4), y: vite.y + 120 + 220 * Math.floor(spot / 4) };
      spot += 1;
      const before = (await boardNodes(page)).length;
      await pick();
      await page.mouse.click(at.x, at.y);
      await page.keyboard.type(text, { delay });
      assert.deepEqual(await landed(), [text, 'Sélection (V)', before + 1], `${road}, then "${text}" typed ${delay} ms apart at once`);
      await leave();
    }
    // A double click on the last table's first cell, then keys at once: the cell takes them all.
    const table = (await boardNodes(page)).filter((n) => n.type === 'table').at(-1);
    await page.mouse.click(table.client.x + table.client.width - 20, table.client.y + table.client.height - 10);
    await new Promise((resolve) => setTimeout(resolve, 700));
    await page.mouse.dblclick(table.client.x + 30, table.client.y + 14);
    await page.keyboard.type('Cellule', { delay });
    const [, tool] = await landed();
    assert.deepEqual([await tableEditor(page).locator('th').first().textContent(), tool], ['Cellule', 'Sélection (V)'], `a double-clicked cell, then keys ${delay} ms apart at once`);
    await leave();
  }
  await slowed.send('Emulation.setCPUThrottlingRate', { rate: 1 });

  assert.deepEqual(errors, []);
  console.log('whiteboard text: text tool, note editing with a link kept after a reload, a table cell typed and bold, its last column widened, search marks');
}, { deadlineMs: 170000, beforeGoto: record });
