// Moving, resizing, turning and drawing on the whiteboard screen in headless
// Chromium against ombrel-loopback, with the mouse and keys as a user works:
// shapes and a frame drawn with their tools, a shape dragged beside two
// others onto their spacing with the magenta guides and gap labels, a shape
// resized by its side bar, one turned with Shift in 15° steps, arrow nudges
// to the grid, a drag cancelled by Escape, a pen stroke cut in two by the
// eraser; each gesture undone in one step; a frame and a stroke released
// over the style pill end there; Ctrl+Plus zooms the board.
// Usage: node whiteboard_moves.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, startNotesWorkspace, withLoopbackPage, nextFrames as frame, recordPageErrors } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `moves-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard moves');

const errors = [];
const record = ({ page }) => recordPageErrors(page, errors);

const canvas = (page) => page.locator('.wb-canvas');
const treeRow = (page, name) => page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: name }) }).first();

// Elements as the canvas library draws them, in board units, with their box on the page.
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
        pieces: node.getChildren().length,
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height }
      };
    });
  });
// The magenta marks on the overlay: lines and gap labels.
const guides = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const marks = stage.getLayers()[1].getChildren((n) => (n.getClassName() === 'Line' && n.stroke() === '#e5407a') || n.hasName('wb-guide-label'));
    return { lines: marks.filter((n) => n.getClassName() === 'Line').length, labels: marks.filter((n) => n.getClassName() === 'Text').map((n) => n.text()) };
  });
// Gesture previews left on the overlay: the frame tool's dashed grey box, the pen's filled outline.
const previews = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const overlay = stage.getLayers()[1];
    return {
      frame: overlay.find('Rect').filter((n) => n.stroke() === '#9aa0a6' && (n.dash() ?? []).length > 0).length,
      pen: overlay.getChildren((n) => n.getClassName() === 'Line' && n.closed() && !!n.fill()).length
    };
  });
const byId = async (page, id) => (await elements(page)).find((e) => e.id === id);
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const close = (a, b, what, tolerance = 0.01) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);

/** Presses at `from`, moves in steps to `to` and releases unless told not to. */
async function dragMouse(page, from, to, { steps = 12, release = true } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  if (release) await page.mouse.up();
}

await withLoopbackPage(program, 'whiteboard-moves', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await startNotesWorkspace(page, 'Camille');
  const [status] = await page.evaluate(async () => {
    const r = await fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Mouvements', parentEntryId: null, createdBy: null }) });
    return [r.status];
  });
  assert.equal(status, 200);
  await page.reload();
  await treeRow(page, 'Mouvements').waitFor({ timeout: 30000 });
  await treeRow(page, 'Mouvements').click();
  await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
  await frame(page);
  const cb = await canvas(page).boundingBox();
  const at = (x, y) => ({ x: cb.x + x, y: cb.y + y });
  const count = async (n) => {
    try {
      await page.waitForFunction((n) => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === n), n, { timeout: 10000 });
    } catch (error) {
      await shot(page, `failed-at-${n}`);
      console.error('focus:', await page.evaluate(() => document.activeElement?.outerHTML?.slice(0, 200)));
      throw error;
    }
  };

  // ---- Three rectangles by clicks (each 120 × 80, centred), a frame by a drag.
  await page.mouse.click(cb.x + 20, cb.y + 20);
  for (const [i, [x, y]] of [[300, 200], [520, 200], [800, 420]].entries()) {
    await page.keyboard.press('r');
    await page.mouse.click(cb.x + x, cb.y + y);
    await count(i + 1);
    // Time-based: two clicks of the stage within the canvas library's double-click window (400 ms) would open a new text.
    await page.waitForTimeout(450);
  }
  const [a, b, c] = await elements(page);
  for (const shape of [a, b, c]) {
    assert.equal(shape.type, 'shape');
    close(shape.client.width, 120, 'a click makes a 120-wide shape', 1);
  }
  await page.keyboard.press('f');
  await dragMouse(page, at(150, 480), at(450, 700));
  await count(4);
  const drawnFrame = (await elements(page)).find((e) => e.type === 'frame');
  assert.ok(drawnFrame, 'the frame tool drew a frame');
  close(drawnFrame.client.width, 300, 'the frame spans the drag', 12);
  await page.keyboard.press('Escape');
  await shot(page, 'drawn');

  // ---- The third shape dragged beside the second: it takes their spacing and row, guides and gap labels showing.
  const gap = b.x - (a.x + 120);
  const target = { x: b.x + 120 + gap, y: a.y };
  const grab = centre(c.client);
  const wanted = { x: grab.x + (target.x - c.x) + 3, y: grab.y + (target.y - c.y) - 4 };
  await dragMouse(page, grab, wanted, { release: false });
  await frame(page);
  const shown = await guides(page);
  assert.ok(shown.lines >= 3, `guides are drawn (${shown.lines})`);
  assert.deepEqual(shown.labels, [String(Math.round(gap)), String(Math.round(gap))]);
  await shot(page, 'guides');
  await page.mouse.up();
  await frame(page);
  let moved = await byId(page, c.id);
  close(moved.x, target.x, 'the shape keeps the spacing');
  close(moved.y, target.y, 'the shape joins the row');
  assert.equal((await guides(page)).lines, 0, 'the guides go with the drop');
  await page.keyboard.press('Control+z');
  await frame(page);
  moved = await byId(page, c.id);
  assert.deepEqual([moved.x, moved.y], [c.x, c.y], 'one undo puts the drag back');

  // ---- Escape in the middle of a drag puts the shape back and writes nothing.
  await dragMouse(page, centre(c.client), { x: centre(c.client).x - 200, y: centre(c.client).y + 60 }, { release: false });
  await page.keyboard.press('Escape');
  await page.mouse.up();
  await frame(page);
  moved = await byId(page, c.id);
  assert.deepEqual([moved.x, moved.y], [c.x, c.y], 'Escape cancels the drag');

  // ---- The first shape resized by its right side bar: the edge lands on the grid; one undo.
  await page.mouse.click(centre(a.client).x, centre(a.client).y);
  await frame(page);
  const edge = { x: a.client.x + a.client.width, y: centre(a.client).y };
  await dragMouse(page, edge, { x: edge.x + 57, y: edge.y });
  await frame(page);
  let resized = await byId(page, a.id);
  close(resized.x, a.x, 'the left edge stays');
  const right = resized.x + resized.client.width;
  assert.ok(resized.client.width > 160 && resized.client.width < 190, `wider (${resized.client.width})`);
  close(right % 10 === 0 ? 0 : Math.min(right % 10, 10 - (right % 10)), 0, 'the right edge is on the grid', 0.6);
  await shot(page, 'resized');
  await page.keyboard.press('Control+z');
  await frame(page);
  resized = await byId(page, a.id);
  close(resized.client.width, 120, 'one undo restores the size', 1);

  // ---- The second shape turned with Shift from its top-right rotate zone: a multiple of 15°; one undo.
  await page.mouse.click(centre(b.client).x, centre(b.client).y);
  await frame(page);
  const mid = centre(b.client);
  const corner = { x: b.client.x + b.client.width, y: b.client.y };
  const dir = { x: corner.x - mid.x, y: corner.y - mid.y };
  const len = Math.hypot(dir.x, dir.y);
  const zone = { x: corner.x + (dir.x / len) * 14, y: corner.y + (dir.y / len) * 14 };
  await page.mouse.move(zone.x, zone.y);
  const cursor = await page.evaluate(() => document.querySelector('.wb-canvas .konvajs-content')?.parentElement?.style.cursor ?? '');
  assert.match(cursor, /url\(|crosshair/, 'the zone shows the rotate cursor');
  await page.mouse.down();
  await page.keyboard.down('Shift');
  const start = Math.atan2(zone.y - mid.y, zone.x - mid.x);
  for (let k = 1; k <= 10; k++) {
    const angle = start + ((40 * k) / 10) * (Math.PI / 180);
    await page.mouse.move(mid.x + len * 1.3 * Math.cos(angle), mid.y + len * 1.3 * Math.sin(angle));
  }
  await frame(page);
  await shot(page, 'rotating');
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await frame(page);
  const turned = await byId(page, b.id);
  assert.equal(turned.rotation, 45, 'Shift turns in 15° steps (40° of movement gives 45°)');
  await page.keyboard.press('Control+z');
  await frame(page);
  assert.equal((await byId(page, b.id)).rotation, 0, 'one undo straightens it');

  // ---- Arrow nudges: to the next grid lines, then one undo step once the keys rest.
  await page.mouse.click(centre(a.client).x, centre(a.client).y);
  for (let k = 0; k < 3; k++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowDown');
  await frame(page);
  let nudged = await byId(page, a.id);
  close(nudged.x, (Math.floor(a.x / 10 + 1e-6) + 3) * 10, 'three grid steps to the right');
  close(nudged.y, a.y + 1, 'Shift moves by one');
  // Time-based: the nudge becomes one undo step once the keys have rested 500 ms.
  await page.waitForTimeout(700);
  await page.keyboard.press('Control+z');
  await frame(page);
  nudged = await byId(page, a.id);
  assert.deepEqual([nudged.x, nudged.y], [a.x, a.y], 'one undo takes back the whole nudge');
  await page.keyboard.press('Escape');

  // ---- A pen stroke, cut in two by the eraser; one undo restores it whole.
  await page.keyboard.press('p');
  await dragMouse(page, at(600, 650), at(1000, 660), { steps: 30 });
  await count(5);
  assert.equal((await elements(page)).filter((e) => e.type === 'draw').length, 1, 'one stroke');
  await page.keyboard.press('e');
  await dragMouse(page, at(800, 600), at(800, 720), { steps: 10 });
  await count(6);
  const pieces = (await elements(page)).filter((e) => e.type === 'draw');
  assert.equal(pieces.length, 2, 'the eraser cut the stroke in two');
  await shot(page, 'erased');
  await page.keyboard.press('Control+z');
  await count(5);
  await page.keyboard.press('v');

  // ---- A frame, then a stroke, dragged from the board onto the style pill and released there: the gesture ends
  // at the release, so nothing follows the pointer afterwards, no preview stays drawn and a click elsewhere makes
  // at most the one element of the gesture.
  const pill = page.locator('.wb-pill');
  for (const [key, type] of [['f', 'frame'], ['p', 'draw']]) {
    await page.keyboard.press(key);
    await pill.waitFor({ timeout: 5000 });
    const made = async () => (await elements(page)).filter((e) => e.type === type).length;
    const before = await made();
    await dragMouse(page, at(620, 120), centre(await pill.boundingBox()), { steps: 16 });
    await page.mouse.move(at(700, 160).x, at(700, 160).y, { steps: 6 });
    await frame(page);
    await shot(page, `released-on-pill-${type}`);
    assert.deepEqual(await previews(page), { frame: 0, pen: 0 }, `a ${type} released over the pill leaves no preview following the pointer`);
    await page.mouse.click(at(1000, 120).x, at(1000, 120).y);
    await frame(page);
    assert.deepEqual(await previews(page), { frame: 0, pen: 0 }, `a click after a ${type} released over the pill leaves no preview`);
    assert.ok((await made()) - before <= 1, `at most one ${type} (${before} → ${await made()})`);
    await page.keyboard.press('Escape');
    await page.keyboard.press('v');
    // Time-based: the click above and the next gesture's press must not pair into a double click (400 ms).
    await page.waitForTimeout(450);
  }
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  await frame(page);
  assert.deepEqual(await previews(page), { frame: 0, pen: 0 }, 'no preview left in the dark theme');
  await shot(page, 'released-on-pill-dark');
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
  await frame(page);

  // ---- Ctrl+Plus zooms the board, and the page never sees it.
  await page.evaluate(() => {
    window.__zoomKeyPrevented = null;
    document.addEventListener('keydown', (e) => {
      if (e.code === 'Equal') window.__zoomKeyPrevented = e.defaultPrevented;
    });
  });
  await page.keyboard.press('Control+Equal');
  await page.waitForFunction(() => document.querySelector('.wb-zoom-percent')?.textContent?.trim() !== '100 %', null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.__zoomKeyPrevented), true, 'the page zoom is kept out');
  await shot(page, 'zoomed');

  assert.deepEqual(errors, []);
  console.log('whiteboard moves: shapes and frame drawn, drag with guides, cancel, resize, Shift rotation, nudges, pen and eraser, undo steps and board zoom pass');
}, { deadlineMs: 170000, beforeGoto: record });
