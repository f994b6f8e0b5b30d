// The board's menus and media as two people of a shared workspace meet them
// in headless Chromium against ombrel-loopback, on the real commands: a
// reader right-clicking the empty board gets no menu, and on a frame gets
// "Cadrer" and "Présenter à partir d’ici"; the editor walks an image's menu
// with the keys into the quality submenu and changes the quality; a WebM
// recorded in the page (no duration in its header) shows a control bar
// without "NaN"; a frame and a selection exported through the export dialog
// save PNGs of their sizes and colours (the save dialog answers into
// OMBREL_LOOPBACK_SAVE_DIR).
// Usage: node whiteboard_checks.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { animationsDone, boardNodes, dropOnBoard, nextFrames, pageCommands, pngPixels, recordedWebm, storedElements, twoColourPicture } from './loopback_page.mjs';
import { createOnServer, inviteAndJoin, sidebar, startFresh, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name, options = {}) => {
  if (shots) await page.screenshot({ path: join(shots, `whiteboard-checks-${name}.png`), animations: 'disabled', ...options });
};

// The loopback hosts' save dialogs choose this folder.
const saveDir = mkdtempSync(join(tmpdir(), 'ombrel-e2e-checks-saved-'));
process.env.OMBREL_LOOPBACK_SAVE_DIR = saveDir;
process.once('exit', () => rmSync(saveDir, { recursive: true, force: true }));

const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const menu = (page) => page.locator('.wb-ctx:not(.wb-ctx-sub)');
const submenu = (page) => page.locator('.wb-ctx-sub');
const highlighted = (box) => box.locator('.item.active .label').innerText();
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const byType = async (page, type) => (await boardNodes(page)).filter((n) => n.type === type);
const pngSize = (bytes) => {
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

await withTwoPeople('whiteboard_checks', { program, serverProgram, deadlineMs: 220000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;
  const { waitUntil } = pageCommands(a);

  // ---- Alice makes a board with a frame in a workspace on the server, and invites Bertrand as a reader.
  await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier partagé');
  const revue = await alice.call('create_whiteboard', { name: 'Revue', parentEntryId: null, createdBy: null });
  const revueId = revue.object_id ?? revue.id;
  await sidebar(a).getByText('Revue').click();
  await dock(a).waitFor({ timeout: 30000 });
  await nextFrames(a);
  const box = await a.locator('.wb-canvas').boundingBox();
  await dock(a).getByRole('button', { name: /^Frame/ }).dragTo(a.locator('.wb-canvas'), { targetPosition: { x: 300, y: 300 } });
  await waitUntil('a frame on the board', async () => (await byType(a, 'frame')).length === 1);
  await a.keyboard.press('Escape');
  // Her program holds the frame and has sent it to the server.
  await waitUntil('the frame stored and sent', async () =>
    (await storedElements(a, revueId)).some((element) => element.type === 'frame') &&
    (await alice.call('list_content_targets', { workspaceId: atelier })).some((row) => row.id === revueId && row.synced_at !== null && !row.dirty), 30000);
  await inviteAndJoin(alice, 'Atelier partagé', atelier, bertrand, 'Bertrand', 'Lecteur');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });

  // ---- On his read-only board, the empty canvas opens no menu; the frame offers to frame it and to present from it.
  await sidebar(b).getByText('Revue').click();
  await b.locator('.wb-canvas canvas').first().waitFor({ timeout: 30000 });
  await pageCommands(b).waitUntil('the frame on the reader’s board', async () => (await byType(b, 'frame')).length === 1, 30000);
  await nextFrames(b);
  const bb = await b.locator('.wb-canvas').boundingBox();
  await b.mouse.click(bb.x + bb.width - 80, bb.y + bb.height - 120, { button: 'right' });
  // Time-based: proves that no menu opens.
  await b.waitForTimeout(400);
  assert.equal(await menu(b).count(), 0, 'no menu on the empty board of a reader');
  const [readerFrame] = await byType(b, 'frame');
  // The frame by its title, else its margin, else its middle.
  const present = menu(b).getByRole('menuitem', { name: 'Présenter à partir d’ici' });
  for (const [dx, dy] of [[10, 6], [10, -8], [8, readerFrame.client.height / 2], [readerFrame.client.width / 2, readerFrame.client.height / 2]]) {
    await b.mouse.click(readerFrame.client.x + dx, readerFrame.client.y + dy, { button: 'right' });
    if (await present.isVisible().catch(() => false)) break;
    await b.keyboard.press('Escape');
  }
  await present.waitFor({ timeout: 5000 });
  const readerItems = await menu(b).locator('[role="menuitem"] .label').allInnerTexts();
  assert.ok(readerItems.includes('Cadrer'), `the frame's menu offers "Cadrer": ${readerItems}`);
  for (const editing of ['Supprimer', 'Dupliquer', 'Couper', 'Coller', 'Verrouiller']) assert.ok(!readerItems.includes(editing), `no "${editing}" for a reader`);
  await shot(b, 'reader-frame-menu');
  await b.keyboard.press('Escape');

  // ---- Alice's pointer over her board, on the reader's: the arrow's corner where her pointer is on the board, the name readable.
  const viewOf = (page) =>
    page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const origin = stage.container().getBoundingClientRect();
      return { left: origin.left, top: origin.top, x: stage.x(), y: stage.y(), scale: stage.scaleX() };
    });
  const aliceAt = { x: Math.round(box.x + 520), y: Math.round(box.y + 210) };
  await a.mouse.move(aliceAt.x - 30, aliceAt.y - 10);
  await a.mouse.move(aliceAt.x, aliceAt.y, { steps: 4 });
  const [va, vb] = [await viewOf(a), await viewOf(b)];
  const onBoard = { x: (aliceAt.x - va.left - va.x) / va.scale, y: (aliceAt.y - va.top - va.y) / va.scale };
  const expected = { x: vb.left + vb.x + onBoard.x * vb.scale, y: vb.top + vb.y + onBoard.y * vb.scale };
  const drawn = await pageCommands(b).waitUntil('Alice’s cursor at her pointer on the reader’s board', async () => {
    const seen = await b.evaluate(() =>
      [...document.querySelectorAll('.wb-cursors-layer .wb-cursor')].map((cursor) => {
        const label = cursor.querySelector('.wb-cursor-label');
        const style = getComputedStyle(label);
        const at = cursor.getBoundingClientRect();
        return { x: at.left, y: at.top, name: label.textContent, ink: style.color, background: style.backgroundColor, position: getComputedStyle(cursor).position };
      })
    );
    return seen.length === 1 && Math.abs(seen[0].x - expected.x) <= 1 && Math.abs(seen[0].y - expected.y) <= 1 ? seen[0] : null;
  }, 15000);
  assert.equal(drawn.name, 'Alice');
  assert.equal(drawn.position, 'absolute', 'the screen lays the cursor out');
  const channels = (text) => text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  const luminance = (rgb) => {
    const [r, g, bl] = rgb.map((c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [light, dark] = [luminance(channels(drawn.ink)), luminance(channels(drawn.background))].sort((x, y) => y - x);
  assert.ok((light + 0.05) / (dark + 0.05) >= 4.5, `the name reads on its label: ${JSON.stringify(drawn)}`);
  await shot(b, 'peer-cursor');

  // ---- An image dropped on Alice's board: its menu walked with the keys into the quality submenu.
  const drop = { x: Math.round(box.x + 800), y: Math.round(box.y + 250) };
  await dropOnBoard(a, drop, twoColourPicture);
  await a.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-image').some((n) => n.image()?.naturalWidth > 0)), null, { timeout: 30000 });
  await nextFrames(a);
  const [image] = await byType(a, 'image');
  const walkToQuality = async () => {
    await a.mouse.click(centre(image.client).x, centre(image.client).y, { button: 'right' });
    await menu(a).waitFor({ timeout: 5000 });
    for (let step = 0; step < 30; step++) {
      await a.keyboard.press('ArrowDown');
      if ((await highlighted(menu(a))) === 'Qualité de l’image') break;
    }
    assert.equal(await highlighted(menu(a)), 'Qualité de l’image');
    await a.keyboard.press('ArrowRight');
    await submenu(a).waitFor({ timeout: 5000 });
    return submenu(a).locator('[role="menuitem"] .label').allInnerTexts();
  };
  const before = await walkToQuality();
  const current = before.find((label) => label.endsWith(' ✓'));
  assert.ok(current, `one quality is marked: ${before}`);
  assert.equal(await highlighted(submenu(a)), current, 'the submenu opens on the current quality');
  await shot(a, 'quality-submenu');
  await a.keyboard.press('ArrowDown');
  const chosen = await highlighted(submenu(a));
  assert.notEqual(chosen, current);
  await a.keyboard.press('Enter');
  await menu(a).waitFor({ state: 'detached', timeout: 5000 });
  // Read back from the document: the menu opened again marks the chosen quality.
  const after = await walkToQuality();
  assert.ok(after.includes(`${chosen} ✓`), `"${chosen}" is now the image's quality: ${after}`);
  await a.keyboard.press('Escape');
  await a.keyboard.press('Escape');
  await menu(a).waitFor({ state: 'detached', timeout: 5000 });

  // ---- A recorded WebM dropped on the board: its control bar shows no "NaN".
  await dropOnBoard(a, { x: Math.round(box.x + 800), y: Math.round(box.y + 560) }, recordedWebm);
  await waitUntil('the video on the board', async () => (await byType(a, 'video')).length === 1, 30000);
  await nextFrames(a);
  const [video] = await byType(a, 'video');
  const bar = a.locator('.wb-video-controls');
  await a.mouse.move(centre(video.client).x, centre(video.client).y);
  await bar.waitFor({ state: 'visible', timeout: 15000 });
  await animationsDone(a);
  const barText = async () =>
    bar.evaluate((element) =>
      [element.innerText, ...[...element.querySelectorAll('*')].flatMap((node) => [...node.attributes].map((attribute) => `${attribute.name}=${attribute.value}`))].join(' | ')
    );
  const barShot = async (name) => {
    const barBox = await bar.boundingBox();
    await shot(a, name, { clip: { x: video.client.x - 20, y: video.client.y - 20, width: Math.max(video.client.width, barBox.width) + 40, height: barBox.y + barBox.height - video.client.y + 40 } });
  };
  const shown = await barText();
  assert.ok(!/NaN|Infinity/.test(shown), `the bar shows no NaN: ${shown}`);
  await barShot('video-bar');
  await bar.getByRole('button', { name: 'Lecture' }).click();
  await bar.getByRole('button', { name: 'Pause' }).waitFor({ timeout: 5000 });
  await a.waitForFunction(() => document.querySelector('.wb-video-controls .wvc-time')?.textContent?.trim() !== '-0:00', null, { timeout: 5000 });
  const playing = await barText();
  assert.ok(!/NaN|Infinity/.test(playing), `nor while playing: ${playing}`);
  await barShot('video-bar-playing');
  await bar.getByRole('button', { name: 'Lecture' }).waitFor({ timeout: 10000 });
  const ended = await barText();
  assert.ok(!/NaN|Infinity/.test(ended), `nor at its end: ${ended}`);
  console.log(`whiteboard checks: video bar ${[shown, playing, ended].map((text) => text.split(' | ')[0].replace(/\s+/g, ' ')).join(' / ')}`);
  await a.mouse.move(box.x + 100, box.y + 100);

  // ---- The frame and the selection exported at 1× through the export dialog.
  const exportFrom = async (point, item, title, expected) => {
    await a.mouse.click(point.x, point.y, { button: 'right' });
    await menu(a).waitFor({ timeout: 5000 });
    await menu(a).getByRole('menuitem', { name: item }).click();
    const dialog = a.getByRole('alertdialog', { name: title });
    await dialog.waitFor({ timeout: 5000 });
    await dialog.getByRole('radio', { name: '1×' }).check();
    await shot(a, `export-${expected.replace(/\W+/g, '-')}`);
    await dialog.getByRole('button', { name: 'Exporter' }).click();
    await a.locator('.toast', { hasText: 'Image exportée' }).first().waitFor({ timeout: 15000 });
    const name = await waitUntil(`the saved ${expected}`, async () => readdirSync(saveDir).find((file) => file === expected));
    const bytes = readFileSync(join(saveDir, name));
    return [...pngSize(bytes), bytes];
  };
  const scale = await a.evaluate(() => window.Konva.stages.find((s) => s.container().isConnected).scaleX());
  const [frame] = await byType(a, 'frame');
  const frameMenuPoint = { x: frame.client.x + 10, y: frame.client.y + 6 };
  await a.mouse.click(frameMenuPoint.x, frameMenuPoint.y);
  const [frameWidth, frameHeight, frameBytes] = await exportFrom(frameMenuPoint, 'Exporter la frame en PNG…', 'Exporter la frame en PNG', 'Revue - Frame 1.png');
  // A frame is exported to the outer edge of its border, with no margin (its title above stays out).
  const body = await a.evaluate((id) => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const rect = stage.find('.wb-element').find((n) => n.id() === id).findOne('Rect');
    return [rect.width() + rect.strokeWidth(), rect.height() + rect.strokeWidth()];
  }, frame.id);
  assert.deepEqual([frameWidth, frameHeight], body.map(Math.ceil), `the frame's image has the frame's size (${body})`);
  await a.mouse.click(centre(image.client).x, centre(image.client).y);
  const [selectionWidth, selectionHeight, selectionBytes] = await exportFrom(centre(image.client), 'Exporter la sélection en PNG…', 'Exporter la sélection en PNG', 'Revue - sélection.png');
  // The 320 × 160 picture and 24 units of margin a side.
  assert.deepEqual([selectionWidth, selectionHeight], [Math.round(image.client.width / scale) + 48, Math.round(image.client.height / scale) + 48]);
  // Decoded by the browser: the margin has the board's colour, the picture its two halves.
  const pixels = async (bytes, points) => (await pngPixels(a, bytes, points)).pixels;
  assert.deepEqual(await pixels(selectionBytes, [[4, 4], [24 + 40, 104], [selectionWidth - 24 - 40, 104]]), [[255, 255, 255], [255, 0, 0], [0, 0, 255]]);
  // The empty frame: its inside shows its own light grey fill, and nothing of the picture beside it.
  const [inside] = await pixels(frameBytes, [[Math.floor(frameWidth / 2), Math.floor(frameHeight / 2)]]);
  assert.ok(inside.every((channel) => channel === inside[0] && channel >= 240), `the frame's inside: ${inside}`);
  const selection = [selectionWidth, selectionHeight];
  console.log(`whiteboard checks: frame ${frameWidth}×${frameHeight}, selection ${selection.join('×')}`);
});
console.log('whiteboard checks: ok');
