// The whiteboard screen in headless Chromium against ombrel-loopback, on the
// real commands and the program's own content room: a board made by the
// command opens from the sidebar with its header, tool dock, zoom control
// and panel bubble; a note is made with the dock's tool and another dragged
// from the dock lands where it is dropped; a shape picked in the grid is
// remembered after a reload; the style pill sits above a selected shape and
// below one near the top and changes its fill and contour; two elements are
// aligned; in a note's text editor the pill shows the marks at the caret and
// links the selected text; the shape tool's defaults offer no link; the zoom
// menu goes to 50 %, 100 % and "Tout voir"; the header renames the board; and
// a default rectangle is a dark sheet with a light outline in the dark theme.
// Usage: node whiteboard_screen.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { animationsDone, assertServerPortFree, boardHits, nextFrames as frame, pageCommands, recordPageErrors, startNotesWorkspace, steady, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `whiteboard-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('whiteboard');

const errors = [];
const record = ({ page }) => recordPageErrors(page, errors, { failedRequests: true });

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const canvas = (page) => page.locator('.wb-canvas');
const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const zoom = (page) => page.getByRole('toolbar', { name: 'Zoom' });

// The board as the canvas library holds it: one group per element, named by its id.
const boardNodes = (page) =>
  page.evaluate(() => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected);
    if (!stage) return null;
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true });
      const fills = node.find((n) => typeof n.fill === 'function' && typeof n.fill() === 'string').map((n) => n.fill());
      const strokes = node.find((n) => typeof n.stroke === 'function' && typeof n.stroke() === 'string').map((n) => n.stroke());
      const origin = stage.container().getBoundingClientRect();
      return { id: node.id(), type: node.getAttr('wbType'), x: node.x(), y: node.y(), client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height }, fills, strokes };
    });
  });
const viewport = (page) =>
  page.evaluate(() => {
    const stage = window.Konva.stages.find((s) => s.container().isConnected);
    return { x: stage.x(), y: stage.y(), scale: stage.scaleX() };
  });
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const close = (a, b, what, tolerance = 2) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} ≠ ${b}`);

await withLoopbackPage(program, 'whiteboard', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await startNotesWorkspace(page, 'Camille');

  const { call } = pageCommands(page);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };
  const openBoard = async (name) => {
    await treeRow(page, name).click();
    await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
    await dock(page).waitFor({ timeout: 30000 });
    await frame(page);
  };

  // ---- A board made by the command opens from the sidebar.
  await ok('create_whiteboard', { name: 'Atelier', parentEntryId: null, createdBy: null });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Atelier').waitFor({ timeout: 30000 });
  await openBoard('Atelier');
  assert.equal(await canvas(page).getAttribute('aria-label'), 'Tableau blanc « Atelier »');
  assert.equal(await page.locator('.wb-name-input').inputValue(), 'Atelier');
  await page.locator('.wb-empty-hint', { hasText: 'Double-cliquez pour écrire, N pour une note' }).waitFor({ timeout: 10000 });
  assert.equal(await zoom(page).locator('.wb-zoom-percent').innerText(), '100 %');
  assert.deepEqual(await boardNodes(page), []);
  // The dock sits at the bottom, clear of the zoom control.
  const dockBox = await dock(page).boundingBox();
  const zoomBox = await zoom(page).boundingBox();
  assert.ok(dockBox.x + dockBox.width <= zoomBox.x - 12, 'the dock keeps clear of the zoom control');
  await shot(page, 'empty');
  // Tab on an empty board lets the focus go on through the page: keyboard users are never held there.
  await canvas(page).focus();
  await page.keyboard.press('Tab');
  assert.equal(await canvas(page).evaluate((host) => document.activeElement === host), false, 'Tab leaves an empty board');

  // ---- The note tool: a click makes a note centred there, then the tool is select again.
  await dock(page).getByRole('button', { name: /^Note \(N\)/ }).click();
  assert.equal(await dock(page).getByRole('button', { name: /^Note \(N\)/ }).getAttribute('aria-pressed'), 'true');
  const canvasBox = await canvas(page).boundingBox();
  await page.mouse.click(canvasBox.x + 300, canvasBox.y + 300);
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === 1), null, { timeout: 10000 });
  let nodes = await boardNodes(page);
  assert.equal(nodes[0].type, 'note');
  close(centre(nodes[0].client).x, canvasBox.x + 300, 'the note is centred on the click (x)', 3);
  close(centre(nodes[0].client).y, canvasBox.y + 300, 'the note is centred on the click (y)', 3);
  assert.equal(await dock(page).getByRole('button', { name: /^Sélection/ }).getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('.wb-empty-hint').count(), 0, 'the hint leaves with the first element');

  // ---- A note dragged from the dock lands at the drop point.
  const drop = { x: canvasBox.x + 700, y: canvasBox.y + 260 };
  await dock(page).getByRole('button', { name: /^Note \(N\)/ }).dragTo(canvas(page), { targetPosition: { x: 700, y: 260 } });
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === 2), null, { timeout: 10000 });
  nodes = await boardNodes(page);
  const dropped = nodes.find((n) => n.id !== nodes[0].id);
  close(centre(dropped.client).x, drop.x, 'the dropped note is centred on the drop point (x)', 3);
  close(centre(dropped.client).y, drop.y, 'the dropped note is centred on the drop point (y)', 3);
  await shot(page, 'notes');

  // ---- The shape grid: a hexagon picked there is the dock's shape, also after a reload.
  await dock(page).getByRole('button', { name: 'Toutes les formes' }).click();
  const grid = page.getByRole('group', { name: 'Formes', exact: true });
  await grid.waitFor({ timeout: 5000 });
  await shot(page, 'shape-grid');
  // Escape closes the grid and leaves the selection alone.
  await page.keyboard.press('Escape');
  await grid.waitFor({ state: 'detached', timeout: 5000 });
  await dock(page).getByRole('button', { name: 'Toutes les formes' }).click();
  await grid.getByRole('button', { name: 'Hexagone' }).click();
  await grid.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await dock(page).getByRole('button', { name: /^Forme : Hexagone/ }).getAttribute('aria-pressed'), 'true');
  await page.mouse.click(canvasBox.x + 500, canvasBox.y + 520);
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === 3), null, { timeout: 10000 });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Atelier').waitFor({ timeout: 30000 });
  await openBoard('Atelier');
  await dock(page).getByRole('button', { name: /^Forme : Hexagone/ }).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === 3), null, { timeout: 15000 });

  // ---- The zoom menu: 50 %, 100 % and "Tout voir".
  const level = zoom(page).locator('.wb-zoom-percent');
  for (const [item, text] of [['50 %', '50 %'], ['100 %', '100 %']]) {
    await level.click();
    await page.getByRole('dialog', { name: 'Niveau de zoom' }).getByRole('menuitem', { name: item }).click();
    await page.waitForFunction((t) => document.querySelector('.wb-zoom-percent')?.textContent?.trim() === t, text, { timeout: 10000 });
  }
  await level.click();
  assert.equal(await level.getAttribute('aria-expanded'), 'true');
  await shot(page, 'zoom-menu');
  assert.equal(await page.getByRole('menuitem', { name: 'Zoomer sur la sélection' }).isDisabled(), true, 'nothing selected');
  await page.getByRole('menuitem', { name: 'Tout voir' }).click();
  // The board's move to the whole view, come to rest.
  await steady(page, () => boardNodes(page));
  {
    nodes = await boardNodes(page);
    const cb = await canvas(page).boundingBox();
    for (const node of nodes) {
      assert.ok(node.client.x >= cb.x && node.client.x + node.client.width <= cb.x + cb.width, `"Tout voir" shows ${node.id} (x)`);
      assert.ok(node.client.y >= cb.y && node.client.y + node.client.height <= cb.y + cb.height, `"Tout voir" shows ${node.id} (y)`);
    }
  }

  // ---- The style pill over a selected shape: fill and contour.
  await zoom(page).locator('.wb-zoom-percent').click();
  await page.getByRole('dialog', { name: 'Niveau de zoom' }).getByRole('menuitem', { name: '100 %' }).click();
  await frame(page);
  const pillBar = page.getByRole('toolbar', { name: 'Style' });
  const hexagon = () => boardNodes(page).then((list) => list.find((n) => n.type === 'shape'));
  {
    const shape = await hexagon();
    await page.mouse.click(centre(shape.client).x, centre(shape.client).y);
    await pillBar.waitFor({ timeout: 10000 });
    await animationsDone(page);
    const box = await steady(page, () => pillBar.boundingBox());
    assert.ok(box.y + box.height <= shape.client.y - 10 + 1, `the pill sits above the shape (${box.y + box.height} vs ${shape.client.y})`);
    assert.deepEqual(await pillBar.getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label'))).then((l) => l.slice(0, 4)), [
      'Forme', 'Remplissage', 'Contour', 'Style dessiné à la main'
    ]);
    assert.equal(await pillBar.getByRole('button', { name: 'Forme', exact: true }).getAttribute('title'), 'Forme : Hexagone');
    await pillBar.getByRole('button', { name: 'Remplissage', exact: true }).click();
    const fillPop = page.getByRole('dialog', { name: 'Remplissage' });
    await fillPop.waitFor({ timeout: 5000 });
    assert.equal(await pillBar.getByRole('button', { name: 'Remplissage', exact: true }).getAttribute('aria-expanded'), 'true');
    await shot(page, 'fill-popover');
    await fillPop.getByRole('button', { name: '#3b82f6', exact: true }).click();
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-element').some((n) => n.getAttr('wbType') === 'shape' && n.find((c) => typeof c.fill === 'function' && c.fill() === '#3b82f6').length > 0)), null, { timeout: 10000 });
    await fillPop.getByRole('button', { name: 'Transparent', exact: true }).click();
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-element').some((n) => n.find((c) => typeof c.fill === 'function' && c.fill() === '#3b82f680').length > 0)), null, { timeout: 10000 });
    // Escape closes the popover and keeps the selection.
    await page.keyboard.press('Escape');
    await fillPop.waitFor({ state: 'detached', timeout: 5000 });
    await pillBar.waitFor({ timeout: 5000 });
    await pillBar.getByRole('button', { name: 'Contour', exact: true }).click();
    await page.getByRole('dialog', { name: 'Contour' }).getByRole('button', { name: '#ef4444', exact: true }).click();
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.find('.wb-element').some((n) => n.find((c) => typeof c.stroke === 'function' && c.stroke() === '#ef4444').length > 0)), null, { timeout: 10000 });
    await page.getByRole('dialog', { name: 'Contour' }).getByRole('button', { name: 'Tirets' }).click();
    await shot(page, 'pill-contour');
    await page.keyboard.press('Escape');
  }
  // Near the top of the canvas the pill goes below the shape, and its popovers below it.
  {
    const shape = await hexagon();
    const cb = await canvas(page).boundingBox();
    await page.mouse.move(cb.x + 600, cb.y + 400);
    await page.mouse.wheel(0, shape.client.y - cb.y - 20);
    await page.waitForFunction((y) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const node = stage.find('.wb-element').find((n) => n.getAttr('wbType') === 'shape');
      return node.getClientRect().y < y;
    }, 60, { timeout: 5000 });
    const { moved, box } = await steady(page, async () => ({ moved: await hexagon(), box: await pillBar.boundingBox() }));
    assert.ok(box.y >= moved.client.y + moved.client.height + 9, `the pill sits below the shape near the top (${box.y} vs ${moved.client.y + moved.client.height})`);
    await pillBar.getByRole('button', { name: 'Contour', exact: true }).click();
    const pop = await page.getByRole('dialog', { name: 'Contour' }).boundingBox();
    assert.ok(pop.y > box.y + box.height, 'its popover opens below it');
    await shot(page, 'pill-below');
    await page.keyboard.press('Escape');
    // Over the pill the wheel still moves the board.
    await page.mouse.move(box.x + 10, box.y + box.height / 2);
    await page.mouse.wheel(0, -(shape.client.y - cb.y - 20));
    await waitUntil('the board moved back', async () => (await hexagon()).client.y > moved.client.y + 10, 5000);
    await steady(page, () => boardNodes(page));
  }
  // Two notes aligned by their tops.
  {
    const notes = (await boardNodes(page)).filter((n) => n.type === 'note');
    await page.mouse.click(centre(notes[0].client).x, centre(notes[0].client).y);
    await page.keyboard.down('Shift');
    await page.mouse.click(centre(notes[1].client).x, centre(notes[1].client).y);
    await page.keyboard.up('Shift');
    await shot(page, 'two-notes');
    await pillBar.getByRole('button', { name: 'Alignement et répartition', exact: true }).click();
    const arrange = page.getByRole('dialog', { name: 'Alignement et répartition' });
    assert.equal(await arrange.getByRole('button', { name: 'Répartir horizontalement' }).isDisabled(), true, 'two elements do not distribute');
    await arrange.getByRole('button', { name: 'Aligner en haut' }).click();
    await page.waitForFunction(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const ys = stage.find('.wb-element').filter((n) => n.getAttr('wbType') === 'note').map((n) => n.y());
      return ys.length === 2 && Math.abs(ys[0] - ys[1]) < 0.01;
    }, null, { timeout: 10000 });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
  }
  // A written note struck through from the pill: the trigger lights once the text is struck.
  {
    const note = (await boardNodes(page)).find((n) => n.type === 'note');
    await page.mouse.dblclick(centre(note.client).x, centre(note.client).y);
    await page.locator('.wb-rich-edit').waitFor({ timeout: 5000 });
    await page.keyboard.type('Relire');
    await page.keyboard.press('Escape');
    await page.locator('.wb-rich-edit').waitFor({ state: 'detached', timeout: 5000 });
    await page.keyboard.press('Escape');
    // The note drawn again with its text before the click that selects it.
    await boardHits(page, note.id, centre(note.client));
    await page.mouse.click(centre(note.client).x, centre(note.client).y);
    const strike = pillBar.getByRole('button', { name: 'Barré (Ctrl+Maj+S)', exact: true });
    assert.equal(await strike.getAttribute('aria-pressed'), 'false');
    await strike.click();
    await page.waitForFunction(() => document.querySelector('.wb-pill [aria-label="Barré (Ctrl+Maj+S)"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 5000 });
    await shot(page, 'pill-strike');
    await page.keyboard.press('Escape');
  }
  // In the note's text editor the pill shows the marks at the caret, and links the selected text.
  {
    const note = (await boardNodes(page)).find((n) => n.type === 'note');
    await page.mouse.dblclick(centre(note.client).x, centre(note.client).y);
    await page.locator('.wb-rich-edit').waitFor({ timeout: 5000 });
    await page.keyboard.press('Control+a');
    const bold = pillBar.getByRole('button', { name: 'Gras (Ctrl+B)', exact: true });
    assert.equal(await bold.getAttribute('aria-pressed'), 'false');
    await bold.click();
    await page.waitForFunction(() => document.querySelector('.wb-pill [aria-label="Gras (Ctrl+B)"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 5000 });
    await page.locator('.wb-rich-edit strong').waitFor({ timeout: 5000 });
    const link = pillBar.getByRole('button', { name: 'Lien', exact: true });
    assert.equal(await link.getAttribute('title'), 'Lien sur le texte sélectionné');
    await link.click();
    const textPanel = page.getByRole('dialog', { name: 'Lien du texte sélectionné' });
    await textPanel.waitFor({ timeout: 5000 });
    await textPanel.getByRole('textbox').fill('exemple.fr');
    await shot(page, 'text-link-panel');
    await page.keyboard.press('Enter');
    await textPanel.waitFor({ state: 'detached', timeout: 5000 });
    await page.locator('.wb-rich-edit a[href="https://exemple.fr/"]').waitFor({ timeout: 5000 });
    await page.waitForFunction(() => document.querySelector('.wb-pill [aria-label="Lien"]')?.getAttribute('title') === 'Lien du texte (modifier ou retirer)', null, { timeout: 5000 });
    assert.equal(await link.getAttribute('aria-pressed'), 'true');
    // The editor takes the focus back on the next frame, which a loaded machine may draw late.
    await page.waitForFunction(() => !!document.activeElement?.closest('.wb-rich-edit'), null, { timeout: 5000 }).catch(() => {});
    assert.equal(await page.evaluate(() => !!document.activeElement?.closest('.wb-rich-edit')), true, 'the editor has the focus back');
    await page.keyboard.press('Escape');
    await page.locator('.wb-rich-edit').waitFor({ state: 'detached', timeout: 5000 });
    await page.keyboard.press('Escape');
  }
  // A table's pill holds the cell style bar: bold goes to every cell and the bar shows it.
  {
    await dock(page).getByRole('button', { name: "Plus d'éléments" }).click();
    await page.locator('.more-item', { hasText: 'Tableau' }).click();
    const cb = await canvas(page).boundingBox();
    await page.mouse.click(cb.x + 300, cb.y + 480);
    await page.waitForFunction(() => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').some((n) => n.getAttr('wbType') === 'table')), null, { timeout: 10000 });
    // The new table opens its cells' editor; Escape leaves it (after putting away a shown text bar).
    for (let i = 0; i < 3 && (await page.locator('.wb-table-edit').count()) > 0; i++) {
      await page.keyboard.press('Escape');
      await frame(page);
    }
    assert.equal(await page.locator('.wb-table-edit').count(), 0);
    // Left, the table stays selected: its pill holds the cell style bar.
    const cells = pillBar.getByRole('toolbar', { name: 'Style des cases' });
    await cells.waitFor({ timeout: 5000 });
    await cells.getByRole('button', { name: 'Gras', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('.wb-pill [aria-label="Gras"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 5000 });
    await shot(page, 'pill-table');
    await page.keyboard.press('Escape');
  }
  // The shape tool's defaults in the pill, with nothing selected: no "Lien", there is nothing to link.
  {
    await dock(page).getByRole('button', { name: /^Forme : Hexagone/ }).click();
    await pillBar.getByRole('button', { name: 'Remplissage', exact: true }).waitFor({ timeout: 5000 });
    assert.equal(await pillBar.getByRole('button', { name: 'Lien', exact: true }).count(), 0);
    await dock(page).getByRole('button', { name: /^Sélection/ }).click();
  }
  // With the pen and nothing selected, the pill above the dock shows the pen's modes; the eraser its size and mode.
  {
    await dock(page).getByRole('button', { name: /^Stylo/ }).click();
    await pillBar.getByRole('group', { name: 'Stylo, surligneur ou gomme' }).waitFor({ timeout: 5000 });
    const pillBox = await pillBar.boundingBox();
    const dockNow = await dock(page).boundingBox();
    assert.ok(pillBox.y + pillBox.height <= dockNow.y, 'the pill sits above the dock');
    await pillBar.getByRole('button', { name: /^Gomme/ }).click();
    await pillBar.getByRole('group', { name: 'Taille de la gomme' }).waitFor({ timeout: 5000 });
    assert.equal(await pillBar.getByRole('button', { name: 'Couleur', exact: true }).count(), 0);
    await pillBar.getByRole('button', { name: 'Gomme grande', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Gomme grande"]')?.getAttribute('aria-pressed') === 'true', null, { timeout: 5000 });
    assert.equal(await dock(page).getByRole('button', { name: /^Stylo/ }).getAttribute('aria-pressed'), 'true', 'the pen button stays lit for the eraser');
    await shot(page, 'pill-eraser');
    await dock(page).getByRole('button', { name: /^Sélection/ }).click();
  }

  // ---- The header renames the board.
  const nameField = page.locator('.wb-name-input');
  await nameField.fill('Atelier du lundi');
  await nameField.press('Enter');
  await treeRow(page, 'Atelier du lundi').waitFor({ timeout: 15000 });
  assert.equal(await canvas(page).getAttribute('aria-label'), 'Tableau blanc « Atelier du lundi »');
  // Escape puts the stored name back.
  await nameField.fill('Brouillon');
  await nameField.press('Escape');
  assert.equal(await nameField.inputValue(), 'Atelier du lundi');

  // ---- The options menu lists its entries; the panel bubble opens the side panel.
  await page.getByRole('button', { name: 'Options du whiteboard' }).click();
  const options = page.getByRole('dialog', { name: 'Options du whiteboard' });
  await options.getByRole('menuitem', { name: 'Molette : zoomer' }).waitFor({ timeout: 5000 });
  await shot(page, 'options-menu');
  await options.getByRole('menuitem', { name: 'Molette : zoomer' }).click();
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();

  // ---- Dark theme: a rectangle made with the tool's defaults is a sheet of the dark board, outlined in light ink.
  {
    const before = new Set((await boardNodes(page)).map((n) => n.id));
    const cb = await canvas(page).boundingBox();
    // A click on empty board gives it the keys; R picks the rectangle, a second click makes one.
    await page.mouse.click(cb.x + 860, cb.y + 200);
    await page.keyboard.press('r');
    await page.mouse.click(cb.x + 860, cb.y + 200);
    await page.waitForFunction((n) => window.Konva.stages.some((s) => s.container().isConnected && s.find('.wb-element').length === n), before.size + 1, { timeout: 10000 });
    const made = (await boardNodes(page)).find((n) => !before.has(n.id));
    assert.equal(made.type, 'shape');
    // The shape tool took the last fill and contour chosen; its first defaults are chosen again from the pill: white, automatic ink, solid.
    await boardHits(page, made.id, centre(made.client));
    await page.mouse.click(centre(made.client).x, centre(made.client).y);
    await pillBar.getByRole('button', { name: 'Remplissage', exact: true }).click();
    await page.getByRole('dialog', { name: 'Remplissage' }).getByRole('button', { name: 'Remplir', exact: true }).click();
    await page.getByRole('dialog', { name: 'Remplissage' }).getByRole('button', { name: '#ffffff', exact: true }).click();
    await page.waitForFunction((id) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      return stage.find('.wb-element').find((n) => n.id() === id)?.findOne('.wb-shape-body')?.fill() === '#ffffff';
    }, made.id, { timeout: 10000 });
    await page.keyboard.press('Escape');
    await pillBar.getByRole('button', { name: 'Contour', exact: true }).click();
    await page.getByRole('dialog', { name: 'Contour' }).getByRole('button', { name: 'Automatique', exact: true }).click();
    await page.getByRole('dialog', { name: 'Contour' }).getByRole('button', { name: 'Trait plein', exact: true }).click();
    await page.waitForFunction((id) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const body = stage.find('.wb-element').find((n) => n.id() === id)?.findOne('.wb-shape-body');
      return body?.stroke() === '#000000' && !body.dash()?.length;
    }, made.id, { timeout: 10000 });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await shot(page, 'light-rectangle');
  }
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await frame(page);
  {
    const rect = await page.waitForFunction(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected);
      const body = stage?.find('.wb-shape-body').find((n) => n.getParent()?.getAttr('wbType') === 'shape' && n.fill() === '#0d0d0d');
      return body ? { stroke: body.stroke() } : null;
    }, null, { timeout: 10000 }).then((handle) => handle.jsonValue());
    assert.equal(rect.stroke, '#ffffff', 'dark: the rectangle keeps a light outline');
    assert.equal((await boardNodes(page)).some((n) => n.type === 'shape' && n.fills.includes('#ffffff')), false, 'no white block in the dark theme');
  }
  await shot(page, 'dark');
  await page.emulateMedia({ colorScheme: 'light' });

  assert.deepEqual(errors, []);
  console.log('whiteboard screen: opening, dock tools and drop, shape grid memory, zoom menu, renaming and options pass');
}, { deadlineMs: 170000, beforeGoto: record });
