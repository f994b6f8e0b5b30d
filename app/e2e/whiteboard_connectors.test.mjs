// Connectors, mind maps and votes on the whiteboard screen in headless
// Chromium against ombrel-loopback, with the mouse and keys: an arrow drawn
// with the connector tool between two shapes, one dropped on empty board and
// given a note from the drop picker, one drawn from a shape's handle, an
// elbow bent by its segment handle and labelled, the label made bold from the
// pill while it is typed; a mind map made with its tool, grown with Tab and
// Ctrl+Enter and folded, its text-only root shown so in the pill; a vote cast
// on a note.
// Usage: node whiteboard_connectors.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { animationsDone, assertServerPortFree, startNotesWorkspace, waitUntil, withLoopbackPage, nextFrames as frame, recordPageErrors } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `connectors-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard connectors');

const errors = [];
const record = ({ page }) => recordPageErrors(page, errors);

const canvas = (page) => page.locator('.wb-canvas');
const treeRow = (page, name) => page.locator('aside.sidebar .row', { has: page.locator('.name', { hasText: name }) }).first();

// Elements and overlay handles as the canvas library draws them, with their box on the page.
const elements = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true, skipStroke: true });
      return {
        id: node.id(),
        type: node.getAttr('wbType'),
        visible: node.isVisible() && node.getLayer() !== null,
        label: node.findOne('.wb-connector-label')?.getText?.()?.text?.() ?? null,
        client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height }
      };
    });
  });
const handles = (page, name) =>
  page.evaluate((name) => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const origin = stage.container().getBoundingClientRect();
    return stage.find(`.${name}`).map((node) => {
      const p = node.getAbsolutePosition();
      return { x: p.x + origin.left, y: p.y + origin.top, end: node.getAttr('wbEnd') ?? null, side: node.getAttr('wbSide') ?? null };
    });
  }, name);
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
// The text editor a new element opens on its own, a frame after it is made.
const textEditorOpen = (page) => page.locator('.wb-editor-layer [contenteditable="true"]').waitFor({ timeout: 5000 });
// The element of `id` alone in the selection.
const selected = (page, id) =>
  page.waitForFunction((id) => {
    const nodes = window.Konva.stages.find((s) => s.container().isConnected).findOne('Transformer')?.nodes() ?? [];
    return nodes.length === 1 && nodes[0].id() === id;
  }, id, { timeout: 5000 });
const ofType = async (page, type) => (await elements(page)).filter((e) => e.type === type);

// Time-based: the canvas library pairs a press on a shape with the release before it on that
// shape (a drag's end included) when they are less than 400 ms apart, so a double click
// right after one would be read one click early.
const outsideDoubleClickWindow = (page) => page.waitForTimeout(450);

// A double click at `point` until `check` holds. On a loaded machine the page can get the
// two clicks more than that window apart and read them as two single clicks, which leave a
// connector's handle as it was; the double click is then given again.
async function doubleClickUntil(page, point, what, check) {
  for (let attempt = 1; ; attempt++) {
    await outsideDoubleClickWindow(page);
    await page.mouse.dblclick(point.x, point.y);
    try {
      return await waitUntil(what, check, 4000);
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

async function dragMouse(page, from, to, { steps = 12 } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

await withLoopbackPage(program, 'whiteboard-connectors', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await startNotesWorkspace(page, 'Camille');
  const [status] = await page.evaluate(async () => {
    const r = await fetch('/ipc/create_whiteboard', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Liens', parentEntryId: null, createdBy: null }) });
    return [r.status];
  });
  assert.equal(status, 200);
  await page.reload();
  await treeRow(page, 'Liens').waitFor({ timeout: 30000 });
  await treeRow(page, 'Liens').click();
  await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
  await frame(page);
  const cb = await canvas(page).boundingBox();
  const at = (x, y) => ({ x: cb.x + x, y: cb.y + y });
  const count = async (n, what) => {
    try {
      await page.waitForFunction((n) => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === n), n, { timeout: 10000 });
    } catch (error) {
      await shot(page, `failed-${what}`);
      throw new Error(`${what}: ${(await elements(page)).length} elements, not ${n}`);
    }
  };

  // ---- Two rectangles, then an arrow drawn between them with the connector tool.
  await page.mouse.click(cb.x + 20, cb.y + 20);
  for (const [i, [x, y]] of [[250, 200], [650, 420]].entries()) {
    await page.keyboard.press('r');
    await page.mouse.click(cb.x + x, cb.y + y);
    await count(i + 1, 'shapes');
    // Time-based: two clicks of the stage within the canvas library's double-click window (400 ms) would open a new text.
    await page.waitForTimeout(450);
  }
  await page.keyboard.press('Escape');
  await page.keyboard.press('a');
  await dragMouse(page, at(250, 200), at(650, 420));
  await count(3, 'connector tool');
  const [arrow] = await ofType(page, 'connector');
  const [first, second] = await ofType(page, 'shape');
  // An elbow from the side of the first shape its press was nearest to (the top) into the second's side facing it (the left).
  assert.ok(Math.abs(arrow.client.x - centre(first.client).x) <= 3, `the arrow leaves the first shape's top (${arrow.client.x})`);
  assert.ok(arrow.client.y < first.client.y, 'the arrow leaves upwards');
  assert.ok(Math.abs(arrow.client.x + arrow.client.width - second.client.x) <= 10, `the arrow reaches the second shape's left (${arrow.client.x + arrow.client.width})`);
  await shot(page, 'arrow');

  // ---- Its segment handle bends the elbow; a double click on the arrow edits its label.
  const bends = await handles(page, 'wb-bend-handle');
  assert.ok(bends.length >= 1, 'the selected elbow shows segment handles');
  assert.equal((await handles(page, 'wb-endpoint-handle')).length, 2);
  const before = (await ofType(page, 'connector'))[0].client;
  const bend = bends[0];
  await dragMouse(page, bend, { x: bend.x, y: bend.y - 60 });
  const after = await waitUntil('the bend moved the route', async () => {
    const route = (await ofType(page, 'connector'))[0].client;
    return JSON.stringify(route) !== JSON.stringify(before) && route;
  }, 5000);
  assert.notDeepEqual(after, before, 'the bend moved the route');
  await shot(page, 'bent');
  const bentHandle = (await handles(page, 'wb-bend-handle'))[0];
  // A bent connector's handle straightens it first; the next double click opens the label.
  await doubleClickUntil(page, bentHandle, 'the double click straightened the connector', () =>
    page.evaluate((h) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const link = stage.find('.wb-element').find((n) => n.getAttr('wbType') === 'connector');
      return link && Math.abs(link.getClientRect({ skipStroke: true, skipShadow: true }).height - h) > 1;
    }, after.height));
  // The straightened route's handles are built after its redraw: wait for them.
  await page.waitForFunction(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    return stage.find('.wb-bend-handle').length > 0;
  }, null, { timeout: 5000 });
  const plain = (await handles(page, 'wb-bend-handle'))[0];
  const labelInput = page.locator('.wb-connector-label-edit');
  await doubleClickUntil(page, plain, 'the label editor opened', () => labelInput.isVisible());
  assert.equal(await labelInput.getAttribute('placeholder'), 'Étiquette');
  await page.keyboard.type('  dépend de  ');
  await shot(page, 'label-editor');
  await page.keyboard.press('Enter');
  await labelInput.waitFor({ state: 'detached', timeout: 5000 });
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-connector-label').some((n) => n.getText?.().text() === 'dépend de')), null, { timeout: 5000 });
  await shot(page, 'labelled');

  // ---- The pill's label group: a fresh label is S in sans-serif; a press on the pill keeps a label being typed.
  const pill = page.getByRole('toolbar', { name: 'Style' });
  await pill.waitFor({ timeout: 5000 });
  assert.equal((await pill.getByRole('button', { name: 'Taille de l’étiquette' }).innerText()).trim(), 'S');
  assert.equal(await pill.getByRole('button', { name: 'Police de l’étiquette' }).evaluate((b) => b.style.fontFamily), 'sans-serif');
  const labelled = (await handles(page, 'wb-bend-handle'))[0];
  await doubleClickUntil(page, labelled, 'the label editor opened again', () => labelInput.isVisible());
  await page.keyboard.press('End');
  await page.keyboard.type(' A');
  await pill.getByRole('button', { name: 'Gras (Ctrl+B)' }).click();
  await page.waitForFunction(() => document.querySelector('.wb-pill [aria-label="Gras (Ctrl+B)"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 5000 });
  assert.equal(await labelInput.count(), 1, 'the label is still being typed after a press on the pill');
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('wb-connector-label-edit')), true, 'and keeps the focus');
  await page.keyboard.type('B');
  await shot(page, 'label-bold-while-typing');
  await page.keyboard.press('Enter');
  await labelInput.waitFor({ state: 'detached', timeout: 5000 });
  await page.waitForFunction(
    () => window.Konva.stages.some((s) => s.find('.wb-connector-label').some((n) => n.getText?.().text() === 'dépend de AB' && n.getText().fontStyle().includes('bold'))),
    null,
    { timeout: 5000 }
  );

  // ---- A connector dropped on empty board offers the picker; "Note" makes a linked note there.
  await page.keyboard.press('Escape');
  await page.keyboard.press('a');
  await dragMouse(page, at(250, 200), at(260, 560));
  const picker = page.getByRole('toolbar', { name: 'Relier à une nouvelle forme' });
  await picker.waitFor({ timeout: 5000 });
  await shot(page, 'drop-picker');
  await picker.getByRole('button', { name: 'Note', exact: true }).click();
  await picker.waitFor({ state: 'detached', timeout: 5000 });
  await count(5, 'drop picker note');
  const [note] = await ofType(page, 'note');
  assert.ok(Math.abs(centre(note.client).x - (cb.x + 260)) <= 4 && Math.abs(centre(note.client).y - (cb.y + 560)) <= 4, 'the note is centred on the drop point');
  // The note's editor opens on its own; Escape leaves it with the note selected.
  await textEditorOpen(page);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');

  // ---- A drag from a shape's right connect handle onto the other shape links them.
  await page.mouse.click(centre(second.client).x, centre(second.client).y);
  await selected(page, second.id);
  const connect = await waitUntil('the connect handles', async () => (await handles(page, 'wb-connect-handle')).find((h) => h.side === 'bottom'), 5000).catch(() => null);
  assert.ok(connect, 'one selected shape shows its connect handles');
  await shot(page, 'connect-handles');
  await dragMouse(page, connect, centre(note.client), { steps: 16 });
  await count(6, 'connect handle');
  assert.equal((await ofType(page, 'connector')).length, 3);
  await page.keyboard.press('Escape');

  // ---- A vote on the note: its icon shows under the pointer and a click casts it.
  await page.mouse.move(centre(note.client).x, centre(note.client).y);
  await page.waitForFunction(() => window.Konva.stages.find((s) => s.container().isConnected).find('.wb-vote-icon').some((n) => n.isVisible()), null, { timeout: 5000 }).catch(() => null);
  const vote = await page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    const icon = stage.find('.wb-vote-icon').find((n) => n.isVisible());
    if (!icon) return null;
    const box = icon.getClientRect();
    const origin = stage.container().getBoundingClientRect();
    return { x: origin.left + box.x + box.width / 2, y: origin.top + box.y + box.height / 2 };
  });
  assert.ok(vote, 'the hovered note shows its vote icon');
  await page.mouse.click(vote.x, vote.y);
  await page.waitForFunction(() => document.querySelector('.wb-sr-only[aria-live]')?.textContent?.includes('Vote ajouté, 1 vote'), null, { timeout: 5000 });
  await shot(page, 'vote');

  // ---- A mind map: the tool makes a root and three children; Tab adds a child, Ctrl+Enter a sibling; Ctrl+. folds.
  await page.mouse.click(cb.x + 1000, cb.y + 60);
  await page.getByRole('button', { name: "Plus d'éléments" }).click();
  await page.getByRole('menuitem', { name: 'Carte mentale' }).click();
  await page.mouse.click(cb.x + 850, cb.y + 650);
  await count(13, 'new mind map');
  // The new root is the selection.
  const rootId = await page.evaluate(() => window.Konva.stages.find((s) => s.container().isConnected).findOne('Transformer').nodes()[0]?.id());
  assert.ok(rootId, 'the new root is selected');
  await shot(page, 'mindmap');
  await page.keyboard.press('Tab');
  await count(15, 'mind-map child');
  await textEditorOpen(page);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+Enter');
  await count(17, 'mind-map sibling');
  await textEditorOpen(page);
  await page.keyboard.press('Escape');
  await shot(page, 'mindmap-grown');
  // The root has children: selected, Ctrl+. folds them away.
  const root = (await ofType(page, 'shape')).find((s) => s.id === rootId);
  await page.keyboard.press('Escape');
  await page.mouse.click(centre(root.client).x, centre(root.client).y);
  await selected(page, rootId);
  await page.keyboard.press('Control+.');
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-element').filter((n) => !n.isVisible()).length >= 8), null, { timeout: 5000 });
  await shot(page, 'mindmap-folded');
  await page.keyboard.press('Control+.');
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').every((n) => n.isVisible() || n.getLayer() === null)), null, { timeout: 5000 });
  // The root is a text-only node: the pill's "Forme" says so and its grid offers "Texte seul", chosen.
  {
    const shapeTrigger = page.getByRole('toolbar', { name: 'Style' }).getByRole('button', { name: 'Forme', exact: true });
    await shapeTrigger.waitFor({ timeout: 5000 });
    assert.equal(await shapeTrigger.getAttribute('title'), 'Forme : texte seul');
    await shapeTrigger.click();
    const plainChoice = page.locator('.wb-pill .shape-plain');
    await plainChoice.waitFor({ timeout: 5000 });
    assert.equal(await plainChoice.getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('.wb-pill .shape-cell[aria-pressed="true"]').count(), 0);
    await shot(page, 'mindmap-text-only');
    await page.keyboard.press('Escape');
    await plainChoice.waitFor({ state: 'detached', timeout: 5000 });
  }

  // ---- A first-level node dragged across the root takes its branch to the left, laid out again there.
  await page.keyboard.press('Escape');
  const rootNow = (await ofType(page, 'shape')).find((s) => s.id === rootId);
  const child = (await ofType(page, 'shape'))
    .filter((s) => s.id !== rootId && s.client.x > rootNow.client.x + rootNow.client.width)
    .sort((a, b) => a.client.y - b.client.y)[0];
  await dragMouse(page, centre(child.client), { x: rootNow.client.x - 150, y: centre(child.client).y }, { steps: 16 });
  await page.waitForFunction(
    ([id, left]) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const node = stage.find('.wb-element').find((n) => n.id() === id);
      const box = node?.getClientRect({ skipStroke: true, skipShadow: true });
      return box && Math.abs(box.x + box.width - (left - 56)) <= 2;
    },
    [child.id, rootNow.client.x - (await canvas(page).boundingBox()).x],
    { timeout: 5000 }
  );
  await shot(page, 'mindmap-flipped');

  // ---- Undo takes the steps back one by one: the flip, the unfold, the fold, the sibling.
  await page.keyboard.press('Escape');
  for (let i = 0; i < 4; i++) await page.keyboard.press('Control+z');
  await count(15, 'undone sibling');

  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  await animationsDone(page);
  await shot(page, 'dark');

  assert.deepEqual(errors, []);
  console.log('whiteboard connectors: tool arrow, bend and label, drop picker note, connect handle, vote, mind map grown and folded, undo pass');
}, { deadlineMs: 170000, beforeGoto: record });
