// The board's selection commands in headless Chromium against ombrel-loopback,
// with the keyboard a user would press: a note duplicated with Ctrl+D lands
// 16 units off and one undo takes it back; the two notes grouped move as one;
// locked they do not move; a note copied with Ctrl+C pastes with Ctrl+V at
// the pointer and with Ctrl+Shift+V in place; a frame drawn around the selection is renamed in its title
// field; the frame, drawn behind what it encloses, comes to the front; two
// notes are aligned and mirrored from the keyboard; the frame's content is
// arranged from its context menu; the menu pastes the page's own copy; and a
// note given a link in the style pill opens it on Ctrl+click.
// Usage: node whiteboard_commands.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, startNotesWorkspace, waitUntil, withLoopbackPage, nextFrames as frame } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `commands-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard commands');

const errors = [];
const record = async ({ page, browser, origin }) => {
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) errors.push(message.text());
  });
  // The loopback host has no system clipboard image: a menu paste of a copy without text asks for one first.
  const expected = ['/ipc/plugin%3Aclipboard-manager%7Cread_image'];
  page.on('response', (response) => {
    if (response.status() >= 400 && !expected.some((url) => response.url().includes(url))) errors.push(`${response.status()} ${response.url()}`);
  });
};

const treeRow = (page, name) => page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: name }) }).first();
const canvas = (page) => page.locator('.wb-canvas');
const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const toast = (page, text) => page.locator('.toast-message', { hasText: text }).first();

// The board as the canvas library holds it, in drawing order.
const boardNodes = (page) =>
  page.evaluate(() => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected);
    if (!stage) return [];
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true });
      const title = node.findOne('Text');
      return {
        id: node.id(),
        type: node.getAttr('wbType'),
        z: node.getAttr('wbZ'),
        index: node.zIndex(),
        draggable: node.draggable(),
        x: node.x(),
        y: node.y(),
        text: title ? title.text() : null,
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height }
      };
    });
  });
const count = (page, n) =>
  page.waitForFunction((n) => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === n), n, { timeout: 10000 });
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const close = (a, b, what, tolerance = 1) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);
const notesOf = async (page) => (await boardNodes(page)).filter((n) => n.type === 'note').sort((a, b) => a.x - b.x || a.y - b.y);
const dragBy = async (page, from, dx, dy) => {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + (dx * i) / 8, from.y + (dy * i) / 8);
  await page.mouse.up();
  await frame(page);
};

await withLoopbackPage(program, 'whiteboard-commands', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  // The shell's opener, as the desktop window has it: the addresses the page asks it to open.
  const opened = [];
  await page.route(/\/ipc\/plugin(%3A|:)opener(%7C|\|)open_url/, async (route) => {
    opened.push(JSON.parse(route.request().postData() ?? '{}').url);
    await route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
  });
  await startNotesWorkspace(page, 'Camille');
  const [status, answer] = await page.evaluate(async () => {
    const r = await fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Commandes', parentEntryId: null, createdBy: null }) });
    return [r.status, await r.json()];
  });
  assert.equal(status, 200, JSON.stringify(answer));
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Commandes').click();
  await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
  await dock(page).waitFor({ timeout: 30000 });
  await frame(page);
  const cb = await canvas(page).boundingBox();

  // ---- A note, then Ctrl+D: the copy sits 16 units right and below, selected; one undo removes it.
  await dock(page).getByRole('button', { name: /^Note \(N\)/ }).click();
  await page.mouse.click(cb.x + 320, cb.y + 300);
  await count(page, 1);
  await shot(page, 'note');
  // A new note opens its text: Escape leaves the text with the note selected.
  if (await page.locator('.wb-editor-layer [contenteditable="true"]').count()) await page.keyboard.press('Escape');
  await page.keyboard.press('Control+d');
  await count(page, 2);
  let [a, b] = await notesOf(page);
  close(b.x - a.x, 16, 'the copy is 16 units to the right');
  close(b.y - a.y, 16, 'the copy is 16 units below');
  await page.keyboard.press('Control+z');
  await count(page, 1);
  await page.keyboard.press('Control+y');
  await count(page, 2);
  // Moved 200 to the right, the copy duplicates again by that step.
  [a, b] = await notesOf(page);
  await dragBy(page, centre({ ...b.client, width: b.client.width / 2 }), 200, 0);
  await page.keyboard.press('Control+d');
  await count(page, 3);
  const three = await notesOf(page);
  close(three[2].x - three[1].x, three[1].x - three[0].x, 'the third copy repeats the moved step', 1);
  await page.keyboard.press('Delete');
  await count(page, 2);
  await shot(page, 'duplicated');

  // ---- Grouped, the two notes move as one.
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Control+g');
  [a, b] = await notesOf(page);
  await page.mouse.click(cb.x + 40, cb.y + 700);
  await dragBy(page, centre(a.client), 0, 120);
  let [a2, b2] = await notesOf(page);
  close(a2.y - a.y, 120, 'the grabbed note moved');
  close(b2.y - b.y, 120, 'the other member moved with it');
  await shot(page, 'group-moved');

  // ---- Locked, they stay where they are; unlocked and ungrouped again.
  await page.keyboard.press('Control+Shift+l');
  await toast(page, 'Verrouillé').waitFor({ timeout: 5000 });
  assert.ok((await notesOf(page)).every((n) => !n.draggable), 'locked notes cannot be dragged');
  await dragBy(page, centre(a2.client), 150, 0);
  [a, b] = await notesOf(page);
  close(a.x, a2.x, 'a locked note stays');
  await page.mouse.click(centre(a.client).x, centre(a.client).y);
  await page.keyboard.press('Control+Shift+l');
  await toast(page, 'Déverrouillé').waitFor({ timeout: 5000 });
  await page.keyboard.press('Control+Shift+g');
  assert.ok((await notesOf(page)).every((n) => n.draggable), 'unlocked notes can be dragged');

  // ---- Ctrl+C on one note and Ctrl+V at the pointer.
  await page.mouse.click(cb.x + 40, cb.y + 700);
  [a, b] = await notesOf(page);
  await page.mouse.click(centre(a.client).x, centre(a.client).y);
  await page.keyboard.press('Control+c');
  await toast(page, 'Copié').waitFor({ timeout: 5000 });
  const target = { x: cb.x + 800, y: cb.y + 250 };
  await page.mouse.move(target.x, target.y);
  await page.keyboard.press('Control+v');
  await count(page, 3);
  await toast(page, '1 élément collé').waitFor({ timeout: 5000 });
  const pasted = (await notesOf(page)).find((n) => n.id !== a.id && n.id !== b.id);
  close(centre(pasted.client).x, target.x, 'the paste is centred on the pointer (x)', 3);
  close(centre(pasted.client).y, target.y, 'the paste is centred on the pointer (y)', 3);
  await shot(page, 'pasted');

  // ---- Ctrl+Shift+V is the browser's plain-text paste, whose event brings no HTML: the note comes back where it was
  // copied, not as a text at the pointer; undone at once.
  await page.mouse.move(cb.x + 600, cb.y + 500);
  await page.keyboard.press('Control+Shift+v');
  await count(page, 4);
  await toast(page, '1 élément collé').waitFor({ timeout: 5000 });
  const inPlace = (await notesOf(page)).filter((n) => ![a.id, b.id, pasted.id].includes(n.id));
  assert.equal(inPlace.length, 1, 'Ctrl+Shift+V pastes the note as a note');
  close(inPlace[0].x, a.x, 'pasted in place (x)');
  close(inPlace[0].y, a.y, 'pasted in place (y)');
  await shot(page, 'pasted-in-place');
  await page.keyboard.press('Control+z');
  await count(page, 3);

  // ---- A frame around all three, behind them, renamed in its title field.
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Control+Shift+f');
  await count(page, 4);
  let nodes = await boardNodes(page);
  const made = nodes.find((n) => n.type === 'frame');
  assert.equal(made.text, 'Frame 1');
  assert.ok(nodes.filter((n) => n.type === 'note').every((n) => n.index > made.index), 'the new frame is drawn behind the notes');
  await page.keyboard.press('F2');
  const field = page.locator('.wb-editor-layer input.wb-frame-name-editor');
  await field.waitFor({ timeout: 5000 });
  assert.equal(await field.inputValue(), 'Frame 1');
  await field.fill('Idées');
  await shot(page, 'frame-name');
  await field.press('Enter');
  await field.waitFor({ state: 'detached', timeout: 5000 });
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-element').some((n) => n.getAttr('wbType') === 'frame' && n.findOne('Text')?.text() === 'Idées')), null, { timeout: 10000 });
  await shot(page, 'frame-renamed');

  // ---- Bring to front: the frame now covers the notes; one undo puts it back.
  await page.keyboard.press('Control+PageUp');
  await page.waitForFunction(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const all = stage.find('.wb-element');
    const f = all.find((n) => n.getAttr('wbType') === 'frame');
    return all.every((n) => n === f || n.zIndex() < f.zIndex());
  }, null, { timeout: 10000 });
  nodes = await boardNodes(page);
  const top = nodes.find((n) => n.type === 'frame');
  assert.ok(nodes.every((n) => n === top || n.z < top.z), 'the frame holds the highest z');
  await shot(page, 'frame-front');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const all = stage.find('.wb-element');
    const f = all.find((n) => n.getAttr('wbType') === 'frame');
    return all.every((n) => n === f || n.zIndex() > f.zIndex());
  }, null, { timeout: 10000 });

  // ---- Two notes aligned by their tops with Alt+W, then mirrored with Shift+H.
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  {
    const [left, , right] = await notesOf(page);
    await page.mouse.click(centre(left.client).x, centre(left.client).y);
    await page.keyboard.down('Shift');
    await page.mouse.click(centre(right.client).x, centre(right.client).y);
    await page.keyboard.up('Shift');
    await page.keyboard.press('Alt+w');
    await page.waitForFunction(([l, r]) => {
      const nodes = window.Konva.stages.find((s) => s.container().isConnected).find('.wb-element');
      const y = (id) => nodes.find((n) => n.id() === id).y();
      return Math.abs(y(l) - y(r)) < 0.01;
    }, [left.id, right.id], { timeout: 10000 });
    await page.keyboard.press('Shift+h');
    await page.waitForFunction(([l, x]) => {
      const nodes = window.Konva.stages.find((s) => s.container().isConnected).find('.wb-element');
      return Math.abs(nodes.find((n) => n.id() === l).x() - x) < 0.5;
    }, [left.id, right.x], { timeout: 10000 });
    await shot(page, 'aligned-flipped');
    await page.keyboard.press('Escape');
  }

  // ---- The frame's content arranged in a grid from its context menu.
  {
    const box = (await boardNodes(page)).find((n) => n.type === 'frame').client;
    await shot(page, 'before-arrange');
    await page.mouse.click(box.x + 12, box.y + 6, { button: 'right' });
    await shot(page, 'frame-menu');
    await page.getByRole('menuitem', { name: /Ranger le contenu en grille/ }).click();
    await page.waitForFunction(() => {
      const nodes = window.Konva.stages.find((s) => s.container().isConnected).find('.wb-element');
      const frame = nodes.find((n) => n.getAttr('wbType') === 'frame');
      const notes = nodes.filter((n) => n.getAttr('wbType') === 'note').sort((a, b) => a.y() - b.y() || a.x() - b.x());
      return Math.abs(notes[0].x() - frame.x() - 32) < 0.5 && Math.abs(notes[0].y() - frame.y() - 32) < 0.5 && Math.abs(notes[1].y() - notes[0].y()) < 0.5;
    }, null, { timeout: 10000 });
    await shot(page, 'arranged');
  }

  // ---- The menu's paste: the page's own copy, at the point of the right click.
  {
    const before = (await boardNodes(page)).length;
    const at = { x: cb.x + 900, y: cb.y + 620 };
    await page.mouse.click(at.x, at.y, { button: 'right' });
    await page.getByRole('menuitem', { name: /Coller/ }).click();
    await count(page, before + 1);
    const known = new Set((await boardNodes(page)).map((n) => n.id));
    const fresh = (await notesOf(page)).find((n) => centre(n.client).x > at.x - 5 && centre(n.client).x < at.x + 5);
    assert.ok(fresh && known.has(fresh.id), 'the menu paste lands at the right click');
    close(centre(fresh.client).y, at.y, 'the menu paste is centred on the right click (y)', 3);
  }

  // ---- A note given a link in the style pill opens it on Ctrl+click, through the shell's opener.
  {
    await page.keyboard.press('Escape');
    const [linked] = await notesOf(page);
    await page.mouse.click(centre(linked.client).x, centre(linked.client).y);
    const pill = page.getByRole('toolbar', { name: 'Style' });
    await pill.getByRole('button', { name: 'Lien', exact: true }).click();
    const panel = page.getByRole('dialog', { name: 'Lien de l’élément' });
    await panel.getByRole('textbox').fill('https://exemple.fr/atelier');
    await panel.getByRole('textbox').press('Enter');
    await page.keyboard.press('Escape');
    await page.keyboard.down('Control');
    await page.mouse.click(centre(linked.client).x, centre(linked.client).y);
    await page.keyboard.up('Control');
    await waitUntil('the link opened', () => opened.length > 0, 5000).catch(() => null);
    assert.deepEqual(opened, ['https://exemple.fr/atelier']);
    await shot(page, 'linked');
  }

  // ---- Dark theme.
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await frame(page);
  await shot(page, 'dark');

  assert.deepEqual(errors, []);
  console.log('whiteboard commands: duplicate, group and move, lock, copy and paste, frame around and rename, bring to front, align and flip, arrange from the menu, menu paste, Ctrl+click on a link pass');
}, { deadlineMs: 170000, beforeGoto: record });
