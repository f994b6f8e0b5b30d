// A board in headless Chromium against ombrel-loopback, as a user works it
// with the mouse, the wheel and the keyboard: the board page (board-page/,
// built here with the page's own tools and served at the host's origin, so
// that its commands and its room are the host's) opens a whiteboard made by
// the real command and draws it with the controller on the whole window.
// Ctrl and the wheel zoom about the pointer (the board point under it stays
// put), the wheel alone pans, a drag on empty canvas selects two elements, a
// transformer anchor resizes a note (its stored width follows) and Delete
// removes the selection from the document; a marquee held at the window's
// edge scrolls the board.
// Usage: node board.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { steady, withLoopbackPage, nextFrames as frame } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `board-${name}.png`), animations: 'disabled' });
};
const here = fileURLToPath(new URL('.', import.meta.url));
const web = join(here, '..', '..', 'web');
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
const errors = [];

async function prepare({ page, origin, work, browser }) {
  // A page fulfilled by the test has no address of its own, so Chromium
  // counts it as public and refuses its websocket to the program's server
  // on this machine, which the page served by the host may open.
  await browser.grantPermissions(['local-network-access'], { origin });
  const { build } = await import(pathToFileURL(join(web, 'node_modules/vite/dist/node/index.js')).href);
  const { svelte } = await import(pathToFileURL(join(web, 'node_modules/@sveltejs/vite-plugin-svelte/src/index.js')).href);
  const dist = join(work, 'dist');
  await build({
    configFile: false,
    root: join(here, 'board-page'),
    base: '/e2e-board/',
    logLevel: 'warn',
    plugins: [svelte({ configFile: false })],
    resolve: { alias: { $lib: join(web, 'src', 'lib') } },
    build: { outDir: dist, emptyOutDir: true, target: 'es2022' },
  });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.route(origin + '/e2e-board/**', (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname.slice('/e2e-board/'.length));
    const file = normalize(join(dist, path === '' ? 'index.html' : path));
    if (!file.startsWith(dist + sep)) return route.fulfill({ status: 404 });
    try {
      return route.fulfill({ status: 200, contentType: types[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    } catch {
      return route.fulfill({ status: 404 });
    }
  });
}

const viewport = (page) => page.evaluate(() => window.board.controller.getViewport());
const element = (page, id) => page.evaluate((key) => window.board.element(key), id);
const selection = (page) => page.evaluate(() => window.board.controller.getSelection().sort());
// Board point → window pixel, through the current view.
const toScreen = (v, x, y) => ({ x: v.x + x * v.scale, y: v.y + y * v.scale });
const close = (a, b, what, tolerance = 0.5) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);
// A drag as the hand makes it: pressed, moved in steps, released.
async function drag(page, from, to, steps = 12) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

await withLoopbackPage(program, 'board', async ({ page, origin }) => {
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(origin + '/e2e-board/index.html');
  await page.waitForFunction(() => document.body.dataset.ready === 'true' || document.body.dataset.failed, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => document.body.dataset.failed ?? null), null, 'the board opens');
  assert.equal(await page.locator('#board canvas').count() > 0, true, 'the stage is drawn');
  await page.waitForFunction(() => window.board.synced(), null, { timeout: 10000 });
  assert.deepEqual(await viewport(page), { x: 0, y: 0, scale: 1 });
  // The page itself is never zoomed or scrolled by the board's wheel.
  await page.evaluate(() => {
    window.wheelsLeft = [];
    window.addEventListener('wheel', (event) => window.wheelsLeft.push(event.defaultPrevented));
  });
  const box = await page.evaluate(() => window.board.controller.getContentBounds());
  assert.ok(box && box.width > 0, 'the seeded elements are drawn');

  // Ctrl and the wheel zoom about the pointer: the board point under it stays there.
  const pointer = { x: 500, y: 300 };
  await page.mouse.move(pointer.x, pointer.y);
  for (const [deltaY, grows] of [[-200, true], [300, false], [400, false]]) {
    const before = await viewport(page);
    const under = { x: (pointer.x - before.x) / before.scale, y: (pointer.y - before.y) / before.scale };
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, deltaY);
    await page.keyboard.up('Control');
    await page.waitForFunction((s) => window.board.controller.getViewport().scale !== s, before.scale, { timeout: 5000 });
    const after = await viewport(page);
    assert.equal(after.scale > before.scale, grows, `Ctrl + wheel ${deltaY} zooms ${grows ? 'in' : 'out'}`);
    const still = toScreen(after, under.x, under.y);
    close(still.x, pointer.x, 'the point under the pointer (x)');
    close(still.y, pointer.y, 'the point under the pointer (y)');
  }
  assert.ok((await viewport(page)).scale < 1, 'zoomed out');
  assert.deepEqual(await page.evaluate(() => window.wheelsLeft), [true, true, true], 'the board keeps its wheel from the page');
  await frame(page);
  await shot(page, 'zoomed-out');

  // The wheel alone pans by its deltas, the scale unchanged.
  {
    const before = await viewport(page);
    await page.mouse.wheel(120, 80);
    await page.waitForFunction((x) => window.board.controller.getViewport().x !== x, before.x, { timeout: 5000 });
    const after = await viewport(page);
    assert.equal(after.scale, before.scale, 'a pan keeps the scale');
    close(after.x, before.x - 120, 'pan x');
    close(after.y, before.y - 80, 'pan y');
  }

  // Back to 100 %, the board at the window's origin, for the pointer work.
  await page.evaluate(() => window.board.controller.setViewport({ x: 0, y: 0, scale: 1 }));
  await frame(page);
  let v = await viewport(page);
  assert.deepEqual(v, { x: 0, y: 0, scale: 1 });

  // A drag on empty canvas over the two shapes selects both; the marquee
  // catches what it overlaps, so it stays below the connector and off the note.
  const link = await page.evaluate(() => {
    const { controller } = window.board;
    const points = controller.connectorPoints(window.board.element('link'));
    return Math.max(...points.filter((_, i) => i % 2 === 1));
  });
  assert.ok(link < 175, 'the connector runs above the marquee');
  await drag(page, toScreen(v, 620, 450), toScreen(v, 440, 180));
  await frame(page);
  assert.deepEqual(await selection(page), ['ellipse', 'rect'], 'the marquee selects the two shapes');
  assert.equal(await page.evaluate(() => window.board.controller.transformer.nodes().length), 2, 'the transformer frames both');
  await shot(page, 'marquee-selection');

  // A click on the note selects it alone; its lower-right anchor resizes it.
  const note = await element(page, 'note');
  await page.mouse.click(toScreen(v, note.x + 100, note.y + 20).x, toScreen(v, note.x + 100, note.y + 20).y);
  await frame(page);
  assert.deepEqual(await selection(page), ['note'], 'a click selects the note');
  const anchor = await page.evaluate(() => {
    // An anchor's position is its centre (it is offset by half its size).
    return window.board.controller.transformer.findOne('.bottom-right').getAbsolutePosition();
  });
  close(anchor.x, toScreen(v, note.x + note.width, 0).x, 'the anchor sits on the note corner (x)', 2);
  close(anchor.y, toScreen(v, 0, note.y + note.height).y, 'the anchor sits on the note corner (y)', 2);
  await shot(page, 'note-transformer');
  await drag(page, anchor, { x: anchor.x + 80, y: anchor.y + 50 });
  await frame(page);
  const resized = await element(page, 'note');
  close(resized.width, note.width + 80, 'the stored width of the resized note', 2);
  close(resized.x, note.x, 'the note keeps its left edge', 1);
  await shot(page, 'note-resized');

  // Delete takes the selection out of the document (the attached connector too).
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => window.board.element('note') === null, null, { timeout: 5000 });
  assert.equal(await element(page, 'note'), null, 'the note left the document');
  assert.equal(await element(page, 'link'), null, 'its connector went with it');
  assert.notEqual(await element(page, 'rect'), null, 'the other elements stay');
  assert.deepEqual(await selection(page), []);
  await shot(page, 'after-delete');
  // The host's room holds the board as it is now.
  assert.deepEqual(await page.evaluate(() => window.board.stored()), ['ellipse', 'rect']);

  // A marquee brought to the window's edge and held there scrolls the
  // board, and stops with the button.
  {
    await page.mouse.move(700, 600);
    await page.mouse.down();
    await page.mouse.move(3, 300, { steps: 6 });
    const held = await viewport(page);
    await page.waitForFunction((x) => window.board.controller.getViewport().x > x + 50, held.x, { timeout: 5000 });
    await page.mouse.up();
    const released = await viewport(page);
    // Come to rest, it is where the release left it.
    assert.deepEqual(await steady(page, () => viewport(page)), released, 'the scroll stops on release');
    assert.equal(released.scale, held.scale);
  }

  assert.deepEqual(errors, []);
  console.log('loopback: board zoom, pan, marquee, resize, delete and edge scroll pass');
}, { deadlineMs: 150000, beforeGoto: prepare });
