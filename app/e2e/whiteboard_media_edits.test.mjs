// Media edited on a whiteboard in headless Chromium against ombrel-loopback,
// on the real commands and the asset scheme: two pictures and a recorded WebM
// dropped at once make a grid around the drop point, taken away and brought
// back as one undo step; a picture replaced through the style pill keeps its
// width and centre and takes the new file's aspect; a flipped picture cropped
// to its left half keeps the file's right half and stays flipped; that crop
// copied as PNG comes back from the empty board's "Coller" as a picture
// centred on the menu's point; and the whole board exported at 1× sends
// save_png_file a PNG of every element's bounds and the margin, on white.
// Usage: node whiteboard_media_edits.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  assertServerPortFree,
  boardHits,
  boardNodes,
  boardPictures,
  dropOnBoard,
  nextFrames,
  pageCommands,
  pngPixels,
  recordPageErrors,
  recordedWebm,
  startNotesWorkspace,
  trackCommands,
  twoColourPicture,
  withLoopbackPage
} from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `whiteboard-media-edits-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard media edits');

// What the host's open dialog answers: the replacing picture, written before it is asked for.
const openDir = mkdtempSync(join(tmpdir(), 'ombrel-e2e-media-opened-'));
const openedFile = join(openDir, 'bandeau-jaune.png');
process.env.OMBREL_LOOPBACK_OPEN_FILE = openedFile;

const BOARD = 'Médias retouchés';
const MARGIN = 24;
const errors = [];
const close = (a, b, what, tolerance = 2) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const near = (colour, expected, what, tolerance = 0) =>
  assert.ok(colour.every((channel, i) => Math.abs(channel - expected[i]) <= tolerance), `${what}: ${colour} ≠ ${expected}`);

// For `dropOnBoard`: a 100 × 100 green PNG.
const greenSquare = async () => {
  const picture = document.createElement('canvas');
  picture.width = 100;
  picture.height = 100;
  const context = picture.getContext('2d');
  context.fillStyle = '#00a000';
  context.fillRect(0, 0, 100, 100);
  const blob = await new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
  return [new File([blob], 'carré-vert.png', { type: 'image/png' })];
};

await withLoopbackPage(
  program,
  'whiteboard-media-edits',
  async ({ page, origin }) => {
    recordPageErrors(page, errors, { failedRequests: true });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.setViewportSize({ width: 1280, height: 800 });
    await startNotesWorkspace(page, 'Camille');
    const { ok, waitUntil } = pageCommands(page);
    const commands = trackCommands(page);
    await ok('create_whiteboard', { name: BOARD, parentEntryId: null, createdBy: null });
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: BOARD }) }).first().click();
    const canvas = page.locator('.wb-canvas');
    await canvas.locator('canvas').first().waitFor({ timeout: 30000 });
    await page.getByRole('toolbar', { name: 'Outils whiteboard' }).waitFor({ timeout: 30000 });
    await nextFrames(page);
    const box = await canvas.boundingBox();
    const scale = await page.evaluate(() => window.Konva.stages.find((s) => s.container().isConnected).scaleX());
    const media = async () => (await boardNodes(page)).filter((n) => n.type === 'image' || n.type === 'video');
    const byId = async (id) => (await boardNodes(page)).find((n) => n.id === id);
    const pictureOf = async (id) => (await boardPictures(page)).find((p) => p.id === id);
    // Right of the video and under the pasted picture: nothing of the run ever lies there.
    const emptyPoint = { x: box.x + box.width - 280, y: box.y + box.height - 240 };

    // ---- Two pictures and a recorded WebM dropped at once: a grid around the drop point, one undo step.
    const drop = { x: Math.round(box.x + 380), y: Math.round(box.y + box.height / 2) };
    await dropOnBoard(page, drop, [twoColourPicture, greenSquare, recordedWebm]);
    const loaded = async () => {
      const pictures = await boardPictures(page);
      return pictures.length === 3 && pictures.every((p) => p.natural.width > 0) ? pictures : null;
    };
    const dropped = await waitUntil('the three media on the board', loaded, 30000);
    await nextFrames(page);
    const nodes = await media();
    const [two, square, video] = dropped.map((p) => nodes.find((n) => n.id === p.id));
    assert.deepEqual(
      dropped.map((p) => [p.type, p.natural.width, p.natural.height]),
      [['image', 200, 100], ['image', 100, 100], ['video', 160, 90]],
      'the files in the order they were dropped'
    );
    // Each fitted into a 320 cell, two by two: the pictures side by side, the video under the first.
    close(two.client.width, 320 * scale, 'the wide picture is 320 wide');
    close(two.client.height, 160 * scale, 'and keeps its aspect');
    close(square.client.width, 320 * scale, 'the square is 320 wide');
    close(square.client.height, 320 * scale, 'and as high');
    close(video.client.width, 320 * scale, 'the video is 320 wide');
    close(video.client.height, 180 * scale, 'and keeps its aspect');
    close(centre(two.client).y, centre(square.client).y, 'the two pictures share a row');
    close(centre(two.client).x, centre(video.client).x, 'the video is in the first column');
    assert.ok(square.client.x >= two.client.x + two.client.width, 'the square stands right of the wide picture');
    assert.ok(video.client.y >= square.client.y + square.client.height, 'the video stands under the first row');
    const left = Math.min(...nodes.map((n) => n.client.x));
    const top = Math.min(...nodes.map((n) => n.client.y));
    const right = Math.max(...nodes.map((n) => n.client.x + n.client.width));
    const bottom = Math.max(...nodes.map((n) => n.client.y + n.client.height));
    close((left + right) / 2, drop.x, 'the grid is centred on the drop point (x)', 3);
    close((top + bottom) / 2, drop.y, 'the grid is centred on the drop point (y)', 3);
    await shot(page, 'dropped');
    await page.mouse.click(emptyPoint.x, emptyPoint.y);
    await page.keyboard.press('Control+z');
    await waitUntil('the drop undone at once', async () => (await media()).length === 0, 10000);
    await page.keyboard.press('Control+Shift+z');
    await waitUntil('the three back at once', async () => (await loaded())?.map((p) => p.id).join() === dropped.map((p) => p.id).join(), 15000);
    await nextFrames(page);
    assert.deepEqual((await media()).map((n) => n.client), nodes.map((n) => n.client), 'where they were');

    // ---- The square replaced from the style pill by a 300 × 100 file: its width and centre, the new aspect.
    const replacement = await page.evaluate(async () => {
      const picture = document.createElement('canvas');
      picture.width = 300;
      picture.height = 100;
      const context = picture.getContext('2d');
      context.fillStyle = '#ffc800';
      context.fillRect(0, 0, 300, 100);
      const blob = await new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
      return [...new Uint8Array(await blob.arrayBuffer())];
    });
    writeFileSync(openedFile, Buffer.from(replacement));
    await page.mouse.click(centre(square.client).x, centre(square.client).y);
    const replace = page.getByRole('button', { name: 'Remplacer l’image' });
    await replace.waitFor({ timeout: 10000 });
    let chooserOpened = false;
    page.once('filechooser', () => (chooserOpened = true));
    const picked = page.waitForRequest((request) => new URL(request.url()).pathname === '/ipc/pick_and_insert_asset', { timeout: 10000 });
    await replace.click();
    assert.equal(JSON.parse((await picked).postData() ?? '{}').kind, 'image', 'the program\'s dialog offers pictures');
    await waitUntil('the new file shown', async () => (await pictureOf(square.id))?.natural.width === 300, 15000);
    assert.equal(chooserOpened, false, 'the web view\'s own chooser never opens');
    await nextFrames(page);
    const replaced = await byId(square.id);
    close(replaced.client.width, square.client.width, 'the replaced picture keeps its width');
    close(replaced.client.height, (square.client.width * 100) / 300, 'and takes the new aspect');
    close(centre(replaced.client).x, centre(square.client).x, 'and its centre (x)');
    close(centre(replaced.client).y, centre(square.client).y, 'and its centre (y)');
    await shot(page, 'replaced');

    // ---- The wide picture flipped, then cropped to its left half: the file's right half, still flipped.
    await page.mouse.click(centre(two.client).x, centre(two.client).y);
    await page.keyboard.press('Shift+H');
    await waitUntil('the picture flipped', async () => (await pictureOf(two.id))?.mirrored, 5000);
    // The canvas library tells a double click by the time between its two
    // presses as it handles them: on a loaded machine, work that the first
    // press sets off can part them, so the double click is made again.
    const cropOpen = () => page.waitForFunction(() => window.Konva.stages.some((s) => s.findOne('.wb-image-crop')), null, { timeout: 4000 });
    // Right after the flip the board may not yet hit the picture at its middle: a double click
    // sent then falls on the empty board and opens a new text over it instead.
    await boardHits(page, two.id, centre(two.client));
    for (let attempt = 1; ; attempt++) {
      await page.mouse.dblclick(centre(two.client).x, centre(two.client).y);
      if (await cropOpen().then(() => true, () => false)) break;
      assert.ok(attempt < 3, 'a double click on the picture opens its crop editor');
    }
    const handle = await page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const rect = stage.findOne('.wb-image-crop').findOne('.middle-right').getClientRect();
      const origin = stage.container().getBoundingClientRect();
      return { x: origin.left + rect.x + rect.width / 2, y: origin.top + rect.y + rect.height / 2 };
    });
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    for (let step = 1; step <= 8; step++) await page.mouse.move(handle.x - (two.client.width / 2) * (step / 8), handle.y);
    await page.mouse.up();
    // A press on the empty board commits the crop.
    await page.mouse.click(emptyPoint.x, emptyPoint.y);
    await page.waitForFunction(() => !window.Konva.stages.some((s) => s.findOne('.wb-image-crop')), null, { timeout: 10000 });
    await nextFrames(page);
    const cropped = await byId(two.id);
    const croppedPicture = await pictureOf(two.id);
    close(cropped.client.width, two.client.width / 2, 'the cropped picture is half as wide', 3);
    close(cropped.client.x, two.client.x, 'its left edge stays in place', 3);
    close(cropped.client.height, two.client.height, 'and its height', 1);
    assert.ok(croppedPicture.crop, 'the picture shows part of its file');
    close(croppedPicture.crop.x, 100, 'the part kept starts in the file’s middle', 1);
    close(croppedPicture.crop.width, 100, 'and is the file’s right half', 1);
    assert.ok(croppedPicture.mirrored, 'the cropped picture stays flipped');
    await shot(page, 'cropped');

    // ---- The crop copied as PNG, pasted from the empty board's menu: a picture centred on the menu's point.
    await page.mouse.click(centre(cropped.client).x, centre(cropped.client).y);
    await page.keyboard.press('Control+Shift+C');
    await page.locator('.toast', { hasText: 'Image copiée' }).first().waitFor({ timeout: 15000 });
    const menuPoint = { x: Math.round(box.x + box.width - 240), y: Math.round(box.y + 220) };
    await page.mouse.click(emptyPoint.x, emptyPoint.y);
    await page.mouse.click(menuPoint.x, menuPoint.y, { button: 'right' });
    const menu = page.locator('.wb-ctx:not(.wb-ctx-sub)');
    await menu.waitFor({ timeout: 5000 });
    await menu.getByRole('menuitem', { name: 'Coller' }).click();
    const before = new Set(dropped.map((p) => p.id));
    const pastedPicture = await waitUntil(
      'the pasted picture',
      async () => (await boardPictures(page)).find((p) => !before.has(p.id) && p.natural.width > 0),
      15000
    );
    await nextFrames(page);
    const pasted = await byId(pastedPicture.id);
    assert.equal(pasted.type, 'image', 'the clipboard comes back as a picture');
    // The 160 × 160 crop and the copy's margin, at scale 2.
    assert.deepEqual([pastedPicture.natural.width, pastedPicture.natural.height], [(160 + 2 * MARGIN) * 2, (160 + 2 * MARGIN) * 2]);
    close(centre(pasted.client).x, menuPoint.x, 'centred on the menu’s point (x)', 3);
    close(centre(pasted.client).y, menuPoint.y, 'centred on the menu’s point (y)', 3);
    assert.equal(await page.locator('.toast', { hasText: 'Rien à coller' }).count(), 0, 'the paste found the image');
    await shot(page, 'pasted');

    // ---- The board exported at 1× on its paper: save_png_file gets every element's bounds and the margin.
    const sent = [];
    await page.route('**/ipc/save_png_file', async (route) => {
      const request = route.request();
      sent.push({ body: request.postDataBuffer(), name: request.headers()['x-file-name'] });
      await route.continue();
    });
    // Nothing selected, by the keyboard: a click of the empty board here would pair, in the canvas
    // library, with the one before the paste menu (whose release the menu took) into a double
    // click opening a new text, whenever the paste took less than its window.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => (window.Konva.stages.find((s) => s.container().isConnected).findOne('Transformer')?.nodes().length ?? 0) === 0, null, { timeout: 5000 });
    await page.mouse.click(emptyPoint.x, emptyPoint.y, { button: 'right' });
    await menu.waitFor({ timeout: 5000 });
    await menu.getByRole('menuitem', { name: 'Exporter le tableau en PNG…' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Exporter le tableau en PNG' });
    await dialog.waitFor({ timeout: 5000 });
    assert.ok(await dialog.getByRole('checkbox', { name: 'Fond' }).isChecked(), 'the paper is drawn');
    await dialog.getByRole('radio', { name: '1×' }).check();
    await shot(page, 'export-dialog');
    await dialog.getByRole('button', { name: 'Exporter' }).click();
    await waitUntil('the PNG sent to save_png_file', async () => sent.length === 1, 15000);
    await dialog.waitFor({ state: 'detached', timeout: 5000 });
    const [{ body, name }] = sent;
    assert.equal(name, encodeURIComponent(`${BOARD}.png`), 'the name is the board’s, percent-encoded');
    assert.equal(body.subarray(1, 4).toString('latin1'), 'PNG');
    // Every element's box on the board (stroke and shadow included), as the export reads it.
    const elements = await page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      return stage.find('.wb-element').map((node) => ({ id: node.id(), ...node.getClientRect({ relativeTo: node.getLayer() }) }));
    });
    assert.equal(elements.length, 4, 'two pictures, the video and the pasted picture');
    const union = {
      x: Math.min(...elements.map((e) => e.x)),
      y: Math.min(...elements.map((e) => e.y)),
      right: Math.max(...elements.map((e) => e.x + e.width)),
      bottom: Math.max(...elements.map((e) => e.y + e.height))
    };
    const expected = [Math.ceil(union.right - union.x + 2 * MARGIN - 1e-9), Math.ceil(union.bottom - union.y + 2 * MARGIN - 1e-9)];
    // Each element's middle in the picture's pixels, and a point just inside its top-left corner.
    const at = (id, fx = 0.5, fy = 0.5) => {
      const e = elements.find((element) => element.id === id);
      return [Math.floor(e.x - union.x + MARGIN + e.width * fx), Math.floor(e.y - union.y + MARGIN + e.height * fy)];
    };
    const squareBox = elements.find((e) => e.id === square.id);
    const decoded = await pngPixels(page, body, [
      [2, 2],
      [expected[0] - 3, expected[1] - 3],
      at(two.id),
      at(square.id),
      at(pastedPicture.id),
      at(video.id, 0.1, 0.1),
      // Between the cropped picture and the replaced one: the board's paper.
      [Math.floor(squareBox.x - union.x + MARGIN - 8), at(square.id)[1]]
    ]);
    assert.deepEqual([decoded.width, decoded.height], expected, `the board's bounds and ${MARGIN} a side`);
    const [corner, farCorner, flipped, yellow, copy, recording, gap] = decoded.pixels;
    near(corner, [255, 255, 255], 'the margin is white paper');
    near(farCorner, [255, 255, 255], 'on every side');
    near(flipped, [0, 0, 255], 'the cropped picture shows the file’s blue half');
    near(yellow, [255, 200, 0], 'the replaced picture shows the new file');
    near(copy, [0, 0, 255], 'the pasted picture shows what was copied');
    near(recording, [32, 48, 64], 'the video shows its first picture', 24);
    near(gap, [255, 255, 255], 'the paper between elements');
    console.log(`whiteboard media edits: board ${decoded.width}×${decoded.height}`);
    // The loopback host has no save dialog: the save counts as cancelled and says nothing.
    await commands.idle();
    assert.equal(await page.locator('.toast', { hasText: 'L’export de l’image a échoué' }).count(), 0);

    // ---- Ctrl+Shift+V with a picture copied elsewhere after a board copy: the browser's plain-text
    // paste brings nothing, and the clipboard's picture comes before the page's last board copy.
    const wide = await byId(two.id);
    await page.mouse.click(centre(wide.client).x, centre(wide.client).y);
    await page.waitForFunction((id) => window.Konva.stages.find((s) => s.container().isConnected).findOne('Transformer')?.nodes().map((n) => n.id()).join() === id, two.id, { timeout: 5000 });
    await page.keyboard.press('Control+c');
    await page.locator('.toast-message', { hasText: /^\s*Copié\s*$/ }).first().waitFor({ timeout: 5000 });
    await page.evaluate(async () => {
      const picture = Object.assign(document.createElement('canvas'), { width: 30, height: 20 });
      const context = picture.getContext('2d');
      context.fillStyle = '#c00000';
      context.fillRect(0, 0, 30, 20);
      const png = await new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
    });
    await page.keyboard.press('Escape');
    const present = new Set((await boardNodes(page)).map((n) => n.id));
    await page.mouse.move(emptyPoint.x, emptyPoint.y);
    await page.keyboard.press('Control+Shift+v');
    const arrived = await waitUntil(
      'the picture pasted by Ctrl+Shift+V',
      async () => {
        const fresh = (await boardPictures(page)).filter((p) => !present.has(p.id));
        return fresh.length > 0 && fresh.every((p) => p.natural.width > 0) ? fresh : null;
      },
      15000
    );
    await nextFrames(page);
    assert.deepEqual(arrived.map((p) => [p.type, p.natural.width, p.natural.height]), [['image', 30, 20]], 'the clipboard’s picture, not the board copy');
    assert.equal((await boardNodes(page)).length, present.size + 1, 'one element pasted');
    await shot(page, 'pasted-plain');
  },
  { deadlineMs: 200000 }
).finally(() => rmSync(openDir, { recursive: true, force: true }));

assert.deepEqual(errors, [], `no page error: ${errors.join(' | ')}`);
console.log('whiteboard media edits: ok');
