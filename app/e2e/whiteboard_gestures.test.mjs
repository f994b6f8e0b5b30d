// Gestures on the whiteboard screen in headless Chromium against
// ombrel-loopback, with the mouse and keys as a user works: a rectangle's
// side dragged past the opposite edge (a right click on the way ending
// nothing) gives the mirrored box, upright; Escape
// from a selected table cell leaves the table, and the next tool key reaches
// the board; a right click in the middle of a drag drops nothing and opens no
// menu; Space held while a rectangle is drawn pans the view; a Ctrl+wheel zoom
// in the middle of a drag keeps the element under the pointer. Each gesture is
// undone in one step.
// Usage: node whiteboard_gestures.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, startNotesWorkspace, withLoopbackPage, nextFrames as frame, recordPageErrors, settlesTo, storedElements } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `gestures-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard gestures');

const errors = [];
const record = ({ page }) => recordPageErrors(page, errors);

const canvas = (page) => page.locator('.wb-canvas');
const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const treeRow = (page, name) => page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: name }) }).first();
const tableEditor = (page) => page.locator('.wb-editor-layer .wb-table-edit .ProseMirror');

// The elements as the canvas library draws them: place and turn in board units, box on the page; and the view.
const elements = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true, skipStroke: true });
      return {
        id: node.id(),
        type: node.getAttr('wbType'),
        x: node.x(),
        y: node.y(),
        rotation: node.rotation(),
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height }
      };
    });
  });
const view = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const origin = stage.container().getBoundingClientRect();
    return { x: stage.x() + origin.left, y: stage.y() + origin.top, scale: stage.scaleX() };
  });
const byId = async (page, id) => (await elements(page)).find((e) => e.id === id);
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const close = (a, b, what, tolerance = 0.5) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);

await withLoopbackPage(program, 'whiteboard-gestures', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await startNotesWorkspace(page, 'Camille');
  const [status, board] = await page.evaluate(async () => {
    const r = await fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Gestes', parentEntryId: null, createdBy: null }) });
    return [r.status, await r.json()];
  });
  assert.equal(status, 200);
  const boardId = board.object_id ?? board.id;
  await page.reload();
  await treeRow(page, 'Gestes').waitFor({ timeout: 30000 });
  await treeRow(page, 'Gestes').click();
  await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
  await frame(page);
  const cb = await canvas(page).boundingBox();
  const at = (x, y) => ({ x: cb.x + x, y: cb.y + y });
  const count = (n) =>
    page.waitForFunction((n) => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === n), n, { timeout: 10000 });

  // ---- A rectangle (120 × 80) whose right side is dragged 40 past its left edge: 40 wide on the left, upright.
  await page.mouse.click(at(20, 20).x, at(20, 20).y);
  await page.keyboard.press('r');
  await page.mouse.click(at(400, 300).x, at(400, 300).y);
  await count(1);
  const [shape] = await elements(page);
  close(shape.client.width, 120, 'a click makes a 120-wide rectangle', 1);
  await page.mouse.click(centre(shape.client).x, centre(shape.client).y);
  await frame(page);
  const side = { x: shape.client.x + shape.client.width, y: centre(shape.client).y };
  await page.mouse.move(side.x, side.y);
  await page.mouse.down();
  await page.mouse.move(side.x - 60, side.y, { steps: 8 });
  // A right click on the way ends nothing: the side goes on following the pointer.
  await page.mouse.down({ button: 'right' });
  await page.mouse.up({ button: 'right' });
  assert.equal(await page.locator('.wb-ctx').count(), 0, 'no context menu during the resize');
  await page.mouse.move(shape.client.x - 40, side.y, { steps: 8 });
  await page.mouse.up();
  await frame(page);
  let flipped = await byId(page, shape.id);
  await shot(page, 'past-the-edge');
  assert.equal(flipped.rotation, 0, 'no half turn');
  close(flipped.client.width, 40, 'the mirrored box is 40 wide', 1);
  close(flipped.client.height, 80, 'and keeps its height', 1);
  close(flipped.client.x, shape.client.x - 40, 'it lies left of the old left edge', 1);
  await settlesTo(
    async () => {
      const stored = (await storedElements(page, boardId)).find((e) => e.id === shape.id);
      return stored ? [Math.round(stored.width), Math.round(stored.height), Math.round(stored.rotation ?? 0)] : null;
    },
    [40, 80, 0],
    'the stored box has positive sizes and no turn'
  );
  await page.keyboard.press('Control+z');
  await frame(page);
  flipped = await byId(page, shape.id);
  close(flipped.client.width, 120, 'one undo gives the box back', 1);
  close(flipped.client.x, shape.client.x, 'in its place', 1);
  await page.keyboard.press('Escape');

  // ---- A table: the caret in its first cell; Escape selects the cell, Escape again leaves the table, and "r" is the board's.
  await dock(page).getByRole('button', { name: "Plus d'éléments" }).click();
  await page.getByRole('menuitem', { name: 'Tableau' }).click();
  await page.mouse.click(at(300, 600).x, at(300, 600).y);
  await tableEditor(page).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => document.activeElement?.closest('.wb-table-edit') !== null, null, { timeout: 5000 });
  await page.keyboard.type('Étape');
  await page.keyboard.press('Escape');
  await tableEditor(page).locator('.selectedCell').waitFor({ timeout: 5000 });
  await page.locator('.wb-table-companions .cell-style-bar.visible').waitFor({ timeout: 5000 });
  await shot(page, 'cell-selected');
  await page.keyboard.press('Escape');
  await tableEditor(page).waitFor({ state: 'detached', timeout: 5000 });
  await page.keyboard.press('r');
  await page.waitForFunction(() => /^Forme : Rectangle/.test(document.querySelector('[aria-label="Outils whiteboard"] button[aria-pressed="true"]')?.getAttribute('aria-label') ?? ''), null, { timeout: 5000 });
  await page.keyboard.press('v');
  await page.keyboard.press('Escape');
  await count(2);

  // ---- A drag with a right click in the middle: no menu opens, the shape goes on following, one undo puts it back.
  const rest = await byId(page, shape.id);
  const grab = centre(rest.client);
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  await page.mouse.move(grab.x + 100, grab.y + 20, { steps: 10 });
  await page.mouse.down({ button: 'right' });
  await page.mouse.up({ button: 'right' });
  await frame(page);
  assert.equal(await page.locator('.wb-ctx').count(), 0, 'no context menu during the drag');
  await page.mouse.move(grab.x + 200, grab.y + 60, { steps: 10 });
  await frame(page);
  let dragged = await byId(page, shape.id);
  close(dragged.x, rest.x + 200, 'the shape still follows the pointer after the right click', 10.5);
  await page.mouse.up();
  await frame(page);
  dragged = await byId(page, shape.id);
  close(dragged.x, rest.x + 200, 'dropped where the primary button was released', 10.5);
  assert.equal(await page.locator('.wb-ctx').count(), 0, 'no context menu after the drop');
  await page.keyboard.press('Control+z');
  await frame(page);
  dragged = await byId(page, shape.id);
  assert.deepEqual([dragged.x, dragged.y], [rest.x, rest.y], 'one undo puts the drag back');

  // ---- Space held while a rectangle is drawn: the view pans under the pointer and the drawing goes on.
  await page.keyboard.press('r');
  const before = await view(page);
  const start = at(700, 150);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x + 60, start.y + 40, { steps: 6 });
  await page.keyboard.down('Space');
  await page.mouse.move(start.x + 160, start.y + 90, { steps: 10 });
  await page.keyboard.up('Space');
  await page.mouse.move(start.x + 200, start.y + 130, { steps: 6 });
  await page.mouse.up();
  await count(3);
  const panned = await view(page);
  close(panned.x - before.x, 100, 'the view moved with the pointer while Space was held', 1);
  close(panned.y - before.y, 50, 'both ways', 1);
  const drawn = (await elements(page)).find((e) => e.type === 'shape' && e.id !== shape.id);
  // Begun at the press's board point, ended at the release's: 100 × 80 after the pan.
  close(drawn.x, (start.x - before.x) / before.scale, 'the rectangle starts where it was pressed on the board', 10.5);
  close(drawn.client.width, 100, 'and spans to the release', 10.5);
  close(drawn.client.height, 80, 'both ways', 10.5);
  await shot(page, 'space-pan-drawing');
  await page.keyboard.press('Control+z');
  await count(2);
  await page.keyboard.press('v');

  // ---- Ctrl+wheel in the middle of a drag: the grabbed point of the shape stays under the pointer to the drop.
  const still = await byId(page, shape.id);
  const hold = { x: still.client.x + 30, y: still.client.y + 20 };
  const inside = { x: (hold.x - panned.x) / panned.scale - still.x, y: (hold.y - panned.y) / panned.scale - still.y };
  await page.mouse.move(hold.x, hold.y);
  await page.mouse.down();
  await page.mouse.move(hold.x + 80, hold.y + 40, { steps: 10 });
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -200);
  await page.waitForFunction((s) => window.Konva.stages.some((stage) => stage.container().isConnected && stage.scaleX() !== s), panned.scale, { timeout: 5000 });
  const end = { x: hold.x + 180, y: hold.y + 100 };
  await page.mouse.move(end.x, end.y, { steps: 10 });
  await frame(page);
  const zoomed = await view(page);
  let moved = await byId(page, shape.id);
  const under = { x: (end.x - zoomed.x) / zoomed.scale, y: (end.y - zoomed.y) / zoomed.scale };
  close(moved.x + inside.x, under.x, 'the grabbed point stays under the pointer across the zoom', 0.5);
  close(moved.y + inside.y, under.y, 'both ways', 0.5);
  await page.mouse.up();
  await page.keyboard.up('Control');
  await frame(page);
  moved = await byId(page, shape.id);
  close(moved.x + inside.x, under.x, 'and is dropped there', 0.5);
  await shot(page, 'zoom-during-drag');
  await page.keyboard.press('Control+z');
  await frame(page);
  moved = await byId(page, shape.id);
  assert.deepEqual([moved.x, moved.y], [still.x, still.y], 'one undo puts the drag back');

  assert.deepEqual(errors, []);
  console.log('whiteboard gestures: a side past the opposite edge, Escape out of a table, a right click during a drag, Space while drawing and a zoom during a drag pass');
}, { deadlineMs: 170000, beforeGoto: record });
