// A board of 2,000 shapes in headless Chromium against ombrel-loopback, in
// full view ("Tout voir"), where each shape is a few pixels wide, as a user
// works it with the mouse and keys: every shape drawn inside the canvas; a
// shape clicked is selected alone and, dragged, moves by the pointer's
// travel at its own size, its neighbours staying; Ctrl+Z puts it back and
// Ctrl+Shift+Z moves it again; a box drawn over nine shapes selects those
// nine, and the nine dragged by the one in the frame's corner all move, at
// their size; Shift and a click on the shape below and right of the one
// selected adds it, and so does a Shift+click on the right half of the one
// right of it, making nothing; Ctrl+wheel zooms in with the shape under the pointer kept
// there; the board's file holds the 2,000 shapes, the one moved where it was
// left.
// Usage: node board_at_size.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as Y from 'yjs';
import { assertServerPortFree, nextFrames, pageCommands, recordPageErrors, startNotesWorkspace, steady, storedElements, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `board-at-size-${name}.png`), animations: 'disabled' });
};
await assertServerPortFree('board_at_size');

// 50 columns of 40 rectangles, 100 × 60, 150 and 100 apart.
const COLS = 50;
const ROWS = 40;
const at = (i) => ({ x: (i % COLS) * 150, y: Math.floor(i / COLS) * 100 });
function boardState() {
  const doc = new Y.Doc();
  const elements = doc.getMap('elements');
  doc.transact(() => {
    for (let i = 0; i < COLS * ROWS; i++) {
      const element = new Y.Map();
      for (const [key, value] of Object.entries({ id: `s-${i}`, type: 'shape', shape: 'rect', ...at(i), width: 100, height: 60, z: i })) element.set(key, value);
      element.set('text', new Y.XmlFragment());
      elements.set(`s-${i}`, element);
    }
  });
  return Array.from(Y.encodeStateAsUpdate(doc));
}

const errors = [];
await withLoopbackPage(program, 'board-at-size', ({ page }) => checks(page), {
  beforeGoto: ({ page }) => recordPageErrors(page, errors),
  failureShot: (page) => shot(page, 'failure'),
  deadlineMs: 150000
});

async function checks(page) {
  await page.setViewportSize({ width: 1400, height: 900 });
  const { ok } = pageCommands(page);
  await startNotesWorkspace(page, 'Anne');
  const board = await ok('create_whiteboard', { name: 'Grand', parentEntryId: null, createdBy: null });
  await ok('insert_content_update', { targetId: board.id, updateBytes: boardState() });
  await page.reload();
  await page.locator('aside.sidebar').getByText('Grand', { exact: true }).first().click();
  await page.locator('.wb-canvas').waitFor({ timeout: 30000 });
  await page.locator('.wb-zoom-percent').click();
  await page.getByRole('menuitem', { name: 'Tout voir' }).click();

  // The board on screen: its scale, its selection, and a shape's rectangle
  // in the page's pixels with its place on the board.
  const view = () =>
    page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
      return { drawn: stage.find('.wb-element').length, scale: stage.scaleX(), selected: stage.findOne('Transformer')?.nodes().map((n) => n.id()).sort() ?? [] };
    });
  const shape = (id) =>
    page.evaluate((id) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
      const node = stage.find('.wb-element').find((n) => n.id() === id);
      const box = node.getClientRect({ skipShadow: true });
      const origin = stage.container().getBoundingClientRect();
      return { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height, board: { x: node.x(), y: node.y() } };
    }, id);
  const centre = (rect) => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });
  const drag = async (from, dx, dy) => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step++) await page.mouse.move(from.x + (dx * step) / 10, from.y + (dy * step) / 10);
    await page.mouse.up();
    await nextFrames(page);
  };

  const full = await steady(page, view, 20000);
  assert.equal(full.drawn, COLS * ROWS, 'every shape drawn');
  const canvas = await page.locator('.wb-canvas').boundingBox();
  const outside = await page.evaluate((cb) => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').filter((n) => {
      const b = n.getClientRect();
      return b.x + origin.left < cb.x - 1 || b.y + origin.top < cb.y - 1 || b.x + origin.left + b.width > cb.x + cb.width + 1 || b.y + origin.top + b.height > cb.y + cb.height + 1;
    }).length;
  }, canvas);
  assert.equal(outside, 0, '"Tout voir" shows every shape');
  await shot(page, 'full');

  // One shape, a few pixels on screen: clicked, then dragged by its middle.
  const before = await shape('s-1234');
  assert.ok(before.width < 20, `a shape is small in full view (${before.width} px)`);
  await page.mouse.click(centre(before).x, centre(before).y);
  await nextFrames(page);
  assert.deepEqual((await view()).selected, ['s-1234']);
  await drag(centre(before), 60, 30);
  const moved = await shape('s-1234');
  // Within a few pixels on screen: the move may snap onto a neighbour's line.
  const travel = { x: 60 / full.scale, y: 30 / full.scale };
  const near = 8 / full.scale;
  assert.ok(Math.abs(moved.board.x - (before.board.x + travel.x)) < near, `moved across by the pointer's travel (${moved.board.x - before.board.x} for ${travel.x})`);
  assert.ok(Math.abs(moved.board.y - (before.board.y + travel.y)) < near, `moved down by the pointer's travel (${moved.board.y - before.board.y} for ${travel.y})`);
  assert.deepEqual([Math.round(moved.width), Math.round(moved.height)], [Math.round(before.width), Math.round(before.height)], 'its size kept');
  assert.deepEqual([(await shape('s-1233')).board, (await shape('s-1235')).board], [at(1233), at(1235)], 'its neighbours stay');
  assert.deepEqual((await view()).selected, ['s-1234'], 'the selection follows it');
  await shot(page, 'dragged');

  await page.keyboard.press('Control+z');
  await waitUntil('the drag undone', async () => JSON.stringify((await shape('s-1234')).board) === JSON.stringify(at(1234)), 5000);
  await page.keyboard.press('Control+Shift+z');
  await waitUntil('the drag redone', async () => JSON.stringify((await shape('s-1234')).board) === JSON.stringify(moved.board), 5000);

  // A box over the shapes of rows 10 to 12, columns 10 to 12.
  await page.keyboard.press('Escape');
  const first = await shape('s-510');
  const last = await shape('s-612');
  await drag({ x: first.x - 3, y: first.y - 3 }, last.x + last.width - first.x + 6, last.y + last.height - first.y + 6);
  const nine = ['s-510', 's-511', 's-512', 's-560', 's-561', 's-562', 's-610', 's-611', 's-612'];
  assert.deepEqual((await view()).selected, nine);
  // The nine dragged by the middle of the one in the frame's corner: all nine move, none resized.
  await drag(centre(await shape('s-510')), 45, 30);
  for (const id of nine) {
    const now = await shape(id);
    const was = at(Number(id.slice(2)));
    assert.ok(Math.abs(now.board.x - was.x - 45 / full.scale) < near && Math.abs(now.board.y - was.y - 30 / full.scale) < near, `${id} moved with the others (${now.board.x - was.x}, ${now.board.y - was.y})`);
    assert.deepEqual([Math.round(now.width), Math.round(now.height)], [Math.round(before.width), Math.round(before.height)], `${id} keeps its size`);
  }
  await page.keyboard.press('Control+z');
  await waitUntil('the nine put back', async () => JSON.stringify((await shape('s-510')).board) === JSON.stringify(at(510)), 5000);

  // Shift and a click on the shape just below and right of the one selected adds it.
  await page.keyboard.press('Escape');
  const alone = await shape('s-900');
  await page.mouse.click(centre(alone).x, centre(alone).y);
  await nextFrames(page);
  const diagonal = await shape('s-951');
  await page.keyboard.down('Shift');
  await page.mouse.click(centre(diagonal).x, centre(diagonal).y);
  await page.keyboard.up('Shift');
  await nextFrames(page);
  assert.deepEqual((await view()).selected, ['s-900', 's-951'], 'the neighbour joins the selection');
  // Shift and a click on the shape right of the one selected, on its right half, add it: nothing is made there.
  await page.keyboard.press('Escape');
  // Apart from the click before by more than a double click's span, as a user's next click.
  await page.waitForTimeout(700);
  const left = await shape('s-1000');
  await page.mouse.click(centre(left).x, centre(left).y);
  await nextFrames(page);
  assert.deepEqual((await view()).selected, ['s-1000']);
  const right = await shape('s-1001');
  await page.keyboard.down('Shift');
  await page.mouse.click(right.x + right.width * 0.75, centre(right).y);
  await page.keyboard.up('Shift');
  await nextFrames(page);
  assert.deepEqual([(await view()).selected, (await view()).drawn], [['s-1000', 's-1001'], COLS * ROWS], 'the neighbour added, no shape made');

  // Ctrl+wheel at a shape: the board comes closer around the pointer.
  await page.keyboard.press('Escape');
  const aimed = centre(await shape('s-777'));
  await page.mouse.move(aimed.x, aimed.y);
  await page.keyboard.down('Control');
  for (let turn = 0; turn < 5; turn++) {
    await page.mouse.wheel(0, -100);
    await nextFrames(page);
  }
  await page.keyboard.up('Control');
  const closer = await steady(page, view, 20000);
  assert.ok(closer.scale > full.scale * 4, `zoomed in (${full.scale} to ${closer.scale})`);
  const under = centre(await shape('s-777'));
  assert.ok(Math.hypot(under.x - aimed.x, under.y - aimed.y) < 8, `the shape stays under the pointer (${under.x - aimed.x}, ${under.y - aimed.y})`);
  await shot(page, 'zoomed');

  const stored = await waitUntil('the board kept with the move', async () => {
    const all = await storedElements(page, board.id);
    const kept = all.find((element) => element.id === 's-1234');
    return kept && Math.abs(kept.x - moved.board.x) < 0.01 && Math.abs(kept.y - moved.board.y) < 0.01 ? all : null;
  }, 15000);
  assert.equal(stored.length, COLS * ROWS);
  assert.deepEqual(stored.filter((element) => element.id !== 's-1234' && (element.x !== at(Number(element.id.slice(2))).x || element.y !== at(Number(element.id.slice(2))).y)).map((element) => element.id), [], 'no other shape moved');
  assert.deepEqual(errors, []);
  console.log(`board_at_size: 2,000 shapes at ${Math.round(full.scale * 100)} %, a shape selected, dragged, undone, redone; nine boxed; zoomed to ${Math.round(closer.scale * 100)} %`);
}
