// Media and cards on a whiteboard in headless Chromium against
// ombrel-loopback, on the real asset commands: a PNG file dropped on the
// board is stored and drawn where it fell; its crop editor keeps the left
// half, in place on the board; a page dragged from the sidebar becomes a card
// showing its title; and Ctrl+Shift+C puts the selection on the clipboard as
// a PNG, read back and decoded from the page's own clipboard.
// Usage: node whiteboard_media.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { animationsDone, assertServerPortFree, dropOnBoard, pasteHtml, recordPageErrors, startNotesWorkspace, twoColourPicture, withLoopbackPage, nextFrames as frame } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `whiteboard-media-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard media');

const errors = [];
const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const canvas = (page) => page.locator('.wb-canvas');
const close = (a, b, what, tolerance = 2) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);

// The board's element nodes in client pixels, with what an image shows and a card's texts.
const boardNodes = (page) =>
  page.evaluate(() => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected);
    if (!stage) return [];
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true, skipStroke: true });
      const picture = node.findOne('.wb-image');
      const image = picture?.image();
      return {
        id: node.id(),
        type: node.getAttr('wbType'),
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height },
        loaded: !!image && (image.naturalWidth ?? image.width) > 0,
        crop: picture ? picture.crop() : null,
        texts: node.find('Text').map((t) => t.text())
      };
    });
  });

await withLoopbackPage(
  program,
  'whiteboard-media',
  async ({ page, origin }) => {
    recordPageErrors(page, errors, { failedRequests: true });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.setViewportSize({ width: 1280, height: 800 });
    await startNotesWorkspace(page, 'Camille');

    const ok = async (name, args = {}) => {
      const [status, answer] = await page.evaluate(
        async ([name, args]) => {
          const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          return [r.status, await r.json()];
        },
        [name, args]
      );
      assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
      return answer;
    };
    const board = await ok('create_whiteboard', { name: 'Médias', parentEntryId: null, createdBy: null });
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await treeRow(page, 'Médias').click();
    await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
    await page.getByRole('toolbar', { name: 'Outils whiteboard' }).waitFor({ timeout: 30000 });
    await frame(page);
    const box = await canvas(page).boundingBox();

    // ---- A PNG file dropped on the board: stored, then drawn 320 × 160 around the drop point.
    const drop = { x: Math.round(box.x + 420), y: Math.round(box.y + 330) };
    await dropOnBoard(page, drop, twoColourPicture);
    await page.waitForFunction(
      () => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-image').some((n) => n.image()?.naturalWidth === 200)),
      null,
      { timeout: 30000 }
    );
    let image = (await boardNodes(page)).find((n) => n.type === 'image');
    close(image.client.width, 320, 'the dropped image is 320 wide');
    close(image.client.height, 160, 'and keeps its aspect');
    close(image.client.x + image.client.width / 2, drop.x, 'centred on the drop point (x)', 3);
    close(image.client.y + image.client.height / 2, drop.y, 'centred on the drop point (y)', 3);
    await shot(page, 'dropped');

    // ---- The crop editor: the right handle dragged to the middle keeps the red half, where it was.
    await page.mouse.click(drop.x, drop.y);
    await page.mouse.dblclick(drop.x, drop.y);
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.findOne('.wb-image-crop')), null, { timeout: 10000 });
    const handle = await page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const anchor = stage.findOne('.wb-image-crop').findOne('.middle-right');
      const rect = anchor.getClientRect();
      const origin = stage.container().getBoundingClientRect();
      return { x: origin.left + rect.x + rect.width / 2, y: origin.top + rect.y + rect.height / 2 };
    });
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    for (let step = 1; step <= 8; step++) await page.mouse.move(handle.x - (160 * step) / 8, handle.y);
    await shot(page, 'cropping');
    await page.mouse.up();
    // A press on the empty board commits the crop.
    await page.mouse.click(box.x + 1000, box.y + 650);
    await page.waitForFunction(() => !window.Konva.stages.some((s) => s.findOne('.wb-image-crop')), null, { timeout: 10000 });
    await frame(page);
    image = (await boardNodes(page)).find((n) => n.type === 'image');
    close(image.client.width, 160, 'the cropped image keeps half its width', 3);
    close(image.client.x, drop.x - 160, 'its left edge stays in place', 3);
    close(image.crop.width, 100, 'the picture shows its left half', 1);
    await shot(page, 'cropped');

    // ---- A page dragged from the sidebar becomes a card with its title.
    const row = await treeRow(page, 'Bienvenue').boundingBox();
    const cardPoint = { x: box.x + 800, y: box.y + 250 };
    await page.mouse.move(row.x + 40, row.y + row.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 12; step++) {
      await page.mouse.move(row.x + 40 + ((cardPoint.x - row.x - 40) * step) / 12, row.y + row.height / 2 + ((cardPoint.y - row.y - row.height / 2) * step) / 12);
    }
    await page.mouse.up();
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').some((n) => n.getAttr('wbType') === 'card')), null, {
      timeout: 10000
    });
    await page.waitForFunction(
      () => window.Konva.stages.some((s) => s.find('.wb-element').some((n) => n.getAttr('wbType') === 'card' && n.find('Text').some((t) => t.text() === 'Bienvenue'))),
      null,
      { timeout: 15000 }
    );
    const card = (await boardNodes(page)).find((n) => n.type === 'card');
    close(card.client.width, 240, 'a card is 240 wide', 3);
    close(card.client.x + card.client.width / 2, cardPoint.x, 'the card is centred on the drop point', 3);
    await shot(page, 'card');

    // ---- Copy as image: the cropped picture alone on the clipboard, as a PNG.
    await page.mouse.click(image.client.x + image.client.width / 2, image.client.y + image.client.height / 2);
    await page.keyboard.press('Control+Shift+C');
    await page.locator('.toast', { hasText: 'Image copiée' }).first().waitFor({ timeout: 15000 });
    const copied = await page.evaluate(async () => {
      const items = await navigator.clipboard.read();
      const item = items.find((entry) => entry.types.includes('image/png'));
      if (!item) return null;
      const bitmap = await createImageBitmap(await item.getType('image/png'));
      const surface = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = surface.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      const pixel = (x, y) => [...context.getImageData(x, y, 1, 1).data];
      return { width: bitmap.width, height: bitmap.height, middle: pixel(Math.floor(bitmap.width / 2), Math.floor(bitmap.height / 2)), corner: pixel(2, 2) };
    });
    assert.ok(copied, 'the clipboard holds a PNG');
    // The 160 × 160 kept part and 24 of margin a side, at scale 2.
    assert.deepEqual([copied.width, copied.height], [(160 + 48) * 2, (160 + 48) * 2]);
    assert.deepEqual(copied.middle.slice(0, 3), [255, 0, 0], 'the kept half is the red one');
    assert.deepEqual(copied.corner.slice(0, 3), [255, 255, 255], 'the margin has the board colour');
    await shot(page, 'copied');

    // ---- A frame around the cropped picture, then a document showing it with a card in two modes, an image and a missing video.
    const framePoint = { x: Math.round(image.client.x + image.client.width / 2 - box.x), y: Math.round(image.client.y + image.client.height / 2 - box.y) };
    await page.getByRole('toolbar', { name: 'Outils whiteboard' }).getByRole('button', { name: /^Frame/ }).dragTo(canvas(page), { targetPosition: framePoint });
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-element').some((n) => n.getAttr('wbType') === 'frame')), null, { timeout: 10000 });
    const frameNode = await page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const node = stage.find('.wb-element').find((n) => n.getAttr('wbType') === 'frame');
      return { id: node.id(), name: 'Frame 1' };
    });
    const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');
    const welcome = (await ok('list_all_objects')).find((object) => object.name === 'Bienvenue');
    const asset = await page.evaluate(async (workspaceId) => {
      const picture = document.createElement('canvas');
      picture.width = 120;
      picture.height = 60;
      const context = picture.getContext('2d');
      context.fillStyle = '#10a050';
      context.fillRect(0, 0, 120, 60);
      const png = await new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
      const r = await fetch('/ipc/insert_asset_raw', { method: 'POST', body: png, headers: { 'content-type': 'application/octet-stream', 'x-workspace-id': workspaceId, 'x-mime-type': 'image/png' } });
      return r.json();
    }, workspaceId);
    await treeRow(page, 'Notes de réunion').click();
    const prose = page.locator('.ProseMirror').first();
    await prose.waitFor({ timeout: 30000 });
    await prose.click();
    await page.keyboard.press('Control+End');
    const pasted = [
      `<div data-frame-whiteboard="${board.id}" data-frame-id="${frameNode.id}" data-frame-name="${frameNode.name}"></div>`,
      `<div data-objectcardview="${welcome.id}" data-displaymode="banner"></div>`,
      `<div data-objectcardview="${welcome.id}" data-displaymode="row"></div>`,
      `<p><img data-asset-id="${asset}" width="160" data-bg-color="url(https://traceur.exemple/x.png)"></p>`,
      '<video data-asset-id="00000000-0000-4000-8000-000000000000"></video>'
    ].join('');
    await pasteHtml(prose, pasted);
    await page.locator('.frame-embed .fe-stage canvas').first().waitFor({ timeout: 20000 });
    assert.equal(await page.locator('.fe-title').first().innerText(), `${frameNode.name} — Médias`);
    await page.locator('.oiv-banner-name', { hasText: 'Bienvenue' }).waitFor({ timeout: 15000 });
    await page.locator('.oiv-row-name', { hasText: 'Bienvenue' }).waitFor({ timeout: 15000 });
    await page.waitForFunction(() => document.querySelector('.image-resize-wrapper img')?.getAttribute('src')?.startsWith('data:image/png'), null, { timeout: 15000 });
    assert.equal(await page.locator('.image-resize-wrapper img').first().evaluate((img) => img.style.backgroundColor), '', 'a url() colour gives no background');
    await page.locator('.video-missing', { hasText: 'Vidéo introuvable' }).waitFor({ state: 'visible', timeout: 15000 });
    await frame(page);
    await page.locator('.fe-header').first().evaluate((header) => header.scrollIntoView({ block: 'start' }));
    await frame(page);
    await animationsDone(page);
    await shot(page, 'document');
    await page.locator('.fe-open').first().click();
    await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });

    // ---- The dark theme.
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await animationsDone(page);
    await shot(page, 'dark');
  },
  { deadlineMs: 150000 }
);

assert.deepEqual(errors, [], `no page error: ${errors.join(' | ')}`);
console.log('whiteboard media: ok');
