// The board's menus and overlays in headless Chromium against ombrel-loopback,
// on the real commands and the program's own content room: right-clicking an
// unselected note selects it and "Dupliquer" copies it; the keys walk the
// menu, and Delete typed with the menu open deletes; the search bar finds,
// steps and closes; a board opened from the quick-access palette with a
// query shows it in its search bar; a presentation started from a frame
// steps with the arrows, follows a note moved from another window, and ends
// with Escape; the frames tab presents from the frame chosen there, over an
// overlay a wheel turn does not pass to the board; "Média" in the dock's menu
// opens the file chooser and the picture lands on the board; the export
// dialog (outside the canvas) saves a PNG
// whose "Afficher" reaches the file manager's stand-in; and the link panel
// links a note to a page and opens it. Light and dark screenshots.
// Usage: node whiteboard_menus.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { animationsDone, assertServerPortFree, boardNodes, nextFrames as frame, pageCommands, recordPageErrors, startNotesWorkspace, steady, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `menus-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('whiteboard menus');
// The loopback host's save dialog chooses this folder.
const saveDir = mkdtempSync(join(tmpdir(), 'ombrel-e2e-menus-saved-'));
process.env.OMBREL_LOOPBACK_SAVE_DIR = saveDir;
// What the host's open dialog answers: the picture "Média" is given, written before it is asked for.
const openDir = mkdtempSync(join(tmpdir(), 'ombrel-e2e-menus-opened-'));
const openedFile = join(openDir, 'vert.png');
process.env.OMBREL_LOOPBACK_OPEN_FILE = openedFile;

const errors = [];
const record = ({ page }) => recordPageErrors(page, errors, { failedRequests: true });

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const canvas = (page) => page.locator('.wb-canvas');
const dock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const menu = (page) => page.locator('.wb-ctx').first();
const searchBar = (page) => page.getByRole('search');
const notes = async (page) => (await boardNodes(page)).filter((n) => n.type === 'note').sort((a, b) => a.client.x - b.client.x || a.client.y - b.client.y);
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
const waitFor = (what, check, timeout = 10000) =>
  waitUntil(what, check, timeout).catch((error) => {
    throw new Error(`${error.message} ${JSON.stringify(errors)}`);
  });
const noteCount = (page, n) => waitFor(`${n} notes`, async () => (await notes(page)).length === n);
const optionsMenu = async (page, entry) => {
  await page.getByRole('button', { name: 'Options du whiteboard' }).click();
  await page.getByRole('menuitem', { name: entry }).click();
};
const highlighted = (page) => menu(page).locator('.item.active .label').innerText();

try {
  await withLoopbackPage(program, 'whiteboard-menus', async ({ page, browser, entry }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await startNotesWorkspace(page, 'Camille');
    const { call } = pageCommands(page);
    const [created] = await call('create_whiteboard', { name: 'Atelier', parentEntryId: null, createdBy: null });
    assert.equal(created, 200);
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await treeRow(page, 'Atelier').click();
    await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
    await dock(page).waitFor({ timeout: 30000 });
    await frame(page);
    const cb = await canvas(page).boundingBox();

    // ---- Two notes with their texts.
    const addNote = async (x, y, text, count) => {
      await dock(page).getByRole('button', { name: /^Note \(N\)/ }).click();
      await page.mouse.click(cb.x + x, cb.y + y);
      await noteCount(page, count);
      await page.locator('.wb-editor-layer [contenteditable="true"]').waitFor({ timeout: 10000 });
      await page.keyboard.type(text);
      await page.keyboard.press('Escape');
      await frame(page);
    };
    await addNote(320, 330, 'Budget du plan', 1);
    await addNote(760, 330, 'Plan budget 2025', 2);
    await page.keyboard.press('Escape');

    // ---- Right-clicking the unselected first note selects it; "Dupliquer" copies it.
    let [first] = await notes(page);
    await page.mouse.click(centre(first.client).x, centre(first.client).y, { button: 'right' });
    await menu(page).waitFor({ timeout: 5000 });
    assert.equal(await page.locator('.wb-pill').count(), 1, 'the right-clicked note is selected (its style pill shows)');
    const labels = await menu(page).locator('[role="menuitem"] .label').allInnerTexts();
    for (const wanted of ['Annuler', 'Dupliquer', 'Copier', 'Coller', 'Verrouiller', 'Supprimer']) assert.ok(labels.includes(wanted), `the menu lists ${wanted}`);
    const box = await menu(page).boundingBox();
    assert.ok(box.x >= 8 && box.y >= 8 && box.x + box.width <= 1272 && box.y + box.height <= 792, 'the menu stays inside the window');
    await shot(page, 'context-menu');
    await menu(page).getByRole('menuitem', { name: 'Dupliquer' }).click();
    await noteCount(page, 3);
    assert.equal(await page.locator('.wb-ctx').count(), 0);

    // ---- The keys walk the menu; Delete typed with it open deletes the selection (the copy).
    const copy = (await notes(page)).find((n) => n.id !== first.id && Math.abs(n.client.x - first.client.x) < 60);
    await page.mouse.click(centre(copy.client).x, centre(copy.client).y, { button: 'right' });
    await menu(page).waitFor({ timeout: 5000 });
    await page.keyboard.press('ArrowDown');
    assert.equal(await highlighted(page), 'Annuler');
    await page.keyboard.press('ArrowUp');
    assert.equal(await highlighted(page), 'Supprimer', 'ArrowUp wraps to the last item');
    await page.keyboard.press('Delete');
    await noteCount(page, 2);
    assert.equal(await page.locator('.wb-ctx').count(), 0, 'the key closed the menu');

    // ---- The search bar finds, steps and closes.
    await optionsMenu(page, 'Rechercher');
    await searchBar(page).waitFor({ timeout: 5000 });
    await searchBar(page).getByRole('textbox').fill('budget PLAN');
    await page.keyboard.press('Enter');
    const count = searchBar(page).locator('.sb-count');
    await waitFor('the first of two hits', async () => (await count.innerText()) === '1 / 2');
    await page.keyboard.press('Enter');
    await waitFor('the second hit', async () => (await count.innerText()) === '2 / 2');
    await shot(page, 'search');
    await searchBar(page).getByRole('textbox').fill('introuvable');
    await page.keyboard.press('Enter');
    await waitFor('no hit', async () => (await count.innerText()) === 'Aucun résultat');
    await page.keyboard.press('Escape');
    await waitFor('the bar closed', async () => (await page.getByRole('search').count()) === 0);

    // ---- Two frames, one around each note, then a presentation from the second one.
    const around = async (note) => {
      await page.mouse.click(centre(note.client).x, centre(note.client).y);
      await page.keyboard.press('Control+Shift+F');
      await waitFor('a frame', async () => (await boardNodes(page)).some((n) => n.type === 'frame' && n.client.x < note.client.x && n.client.x + n.client.width > note.client.x + note.client.width));
      if (await page.locator('.wb-editor-layer input, .wb-frame-name-input').count()) await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
    };
    let [a, b] = await notes(page);
    await around(a);
    await around(b);
    const frames = (await boardNodes(page)).filter((n) => n.type === 'frame').sort((p, q) => p.client.x - q.client.x);
    assert.equal(frames.length, 2);
    // The frame by its title, else its margin beside the note.
    const presentItem = menu(page).getByRole('menuitem', { name: 'Présenter à partir d’ici' });
    for (const [dx, dy] of [[10, 6], [10, -8], [8, frames[1].client.height / 2]]) {
      await page.mouse.click(frames[1].client.x + dx, frames[1].client.y + dy, { button: 'right' });
      if (await presentItem.isVisible().catch(() => false)) break;
      await page.keyboard.press('Escape');
    }
    await shot(page, 'frame-menu-try');
    await presentItem.waitFor({ timeout: 5000 });
    await shot(page, 'frame-menu');
    await menu(page).getByRole('menuitem', { name: 'Présenter à partir d’ici' }).click();
    const show = page.getByRole('dialog', { name: 'Présentation' });
    await show.waitFor({ timeout: 10000 });
    const indicator = show.locator('.wp-indicator');
    await waitFor('the second slide', async () => (await indicator.innerText()).startsWith('2 / 2'));
    await page.keyboard.press('ArrowLeft');
    await waitFor('the first slide', async () => (await indicator.innerText()).startsWith('1 / 2'));
    // Another window of the same workspace moves the note of that slide: the slide follows.
    const shownX = (id) => page.evaluate((id) => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected && s.container().closest('.wb-present'));
      return stage?.find('.wb-element').find((n) => n.id() === id)?.x() ?? null;
    }, id);
    await waitFor('the slide drawing the note', async () => (await shownX(a.id)) !== null);
    const before = await steady(page, () => shownX(a.id));
    const other = await browser.newPage();
    await other.setViewportSize({ width: 1280, height: 800 });
    await other.goto(entry);
    await other.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await treeRow(other, 'Atelier').click();
    await canvas(other).locator('canvas').first().waitFor({ timeout: 30000 });
    await frame(other);
    const [theirs] = await notes(other);
    const grip = centre(theirs.client);
    await other.mouse.move(grip.x, grip.y);
    await other.mouse.down();
    for (let i = 1; i <= 6; i++) await other.mouse.move(grip.x + i * 5, grip.y, { steps: 2 });
    await other.mouse.up();
    await waitFor('the note moved in the other window', async () => (await notes(other))[0].client.x > theirs.client.x + 20);
    await waitFor('the moved note on the slide', async () => (await shownX(a.id)) > before + 20, 15000);
    await other.close();
    assert.ok((await show.locator('.wp-band').count()) === 4, 'four bands around the slide');
    await animationsDone(page);
    await shot(page, 'presentation');
    await page.keyboard.press('ArrowRight');
    await waitFor('the second slide again', async () => (await indicator.innerText()).startsWith('2 / 2'));
    await page.keyboard.press('Escape');
    await waitFor('the talk ended', async () => (await page.getByRole('dialog', { name: 'Présentation' }).count()) === 0);
    await dock(page).waitFor({ timeout: 5000 });

    // ---- The frames tab presents from the frame chosen there; the overlay lies outside the canvas, so a wheel over it leaves the board's view.
    const boardView = () => page.evaluate(() => {
      const stage = window.Konva.stages.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
      return { x: stage.x(), y: stage.y(), scale: stage.scaleX() };
    });
    await optionsMenu(page, 'Panneau des frames');
    const framesTab = page.locator('section.wb-frames');
    await framesTab.waitFor({ timeout: 10000 });
    await framesTab.locator('li.fp-row').nth(1).waitFor({ timeout: 10000 });
    await framesTab.locator('li.fp-row').nth(1).hover();
    await shot(page, 'frames-tab');
    const viewBefore = await boardView();
    await framesTab.locator('li.fp-row').nth(1).getByRole('button', { name: /^Présenter à partir de / }).click();
    await show.waitFor({ timeout: 10000 });
    await waitFor('the chosen slide', async () => (await show.locator('.wp-indicator').innerText()).startsWith('2 / 2'));
    assert.equal(await page.locator('.wb-canvas .wb-present').count(), 0, 'the presentation is not inside the canvas');
    await page.mouse.move(640, 400);
    for (let i = 0; i < 3; i++) await page.mouse.wheel(0, 240);
    await frame(page);
    await page.keyboard.press('Escape');
    await waitFor('the talk from the tab ended', async () => (await page.getByRole('dialog', { name: 'Présentation' }).count()) === 0);
    assert.deepEqual(await boardView(), viewBefore, 'a wheel over the presentation left the board where it was');
    await optionsMenu(page, 'Panneau des frames');
    await framesTab.waitFor({ state: 'detached', timeout: 10000 });


    // ---- The export dialog saves a PNG; "Afficher" reaches the file manager's stand-in.
    await optionsMenu(page, 'Exporter en PNG…');
    const dialog = page.getByRole('alertdialog', { name: 'Exporter le tableau en PNG' });
    await dialog.waitFor({ timeout: 5000 });
    assert.equal(await page.locator('.wb-canvas [role="alertdialog"]').count(), 0, 'the export dialog is not inside the canvas');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('label')?.textContent?.trim()), 'Fond');
    await dialog.getByRole('radio', { name: '1×' }).check();
    await shot(page, 'export-dialog');
    await dialog.getByRole('button', { name: 'Exporter' }).click();
    const toast = page.locator('.toast', { hasText: 'Image exportée' });
    await toast.waitFor({ timeout: 15000 });
    const saved = await waitFor('the saved file', async () => readdirSync(saveDir).find((name) => name.endsWith('.png')));
    assert.equal(saved, 'Atelier.png');
    const png = readFileSync(join(saveDir, saved));
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    // At 1×, one board unit is one pixel: both frames side by side with the export margin.
    const scale = await page.evaluate(() => window.Konva.stages.find((s) => s.container().isConnected).scaleX());
    const spanX = (frames[1].client.x + frames[1].client.width - frames[0].client.x) / scale;
    assert.ok(Math.abs(width - (spanX + 48)) < 8, `the image is as wide as the frames and margins (${width} px for ${spanX} units)`);
    assert.ok(height > 100 && height < width, `the image keeps the board's proportions (${width}×${height})`);
    const revealed = page.waitForResponse((response) => response.url().includes('reveal_item_in_dir'));
    await toast.getByRole('button', { name: 'Afficher' }).click();
    assert.equal((await revealed).status(), 200);

    // ---- "Média" in the dock's menu opens the program's own dialog, filtered to images and videos; the chosen picture lands on the board.
    {
      const picture = await page.evaluate(() => {
        const c = document.createElement('canvas');
        c.width = 120;
        c.height = 80;
        const g = c.getContext('2d');
        g.fillStyle = '#22c55e';
        g.fillRect(0, 0, 120, 80);
        return c.toDataURL('image/png').split(',')[1];
      });
      writeFileSync(openedFile, Buffer.from(picture, 'base64'));
      const imagesBefore = (await boardNodes(page)).filter((n) => n.type === 'image').length;
      let chooserOpened = false;
      page.once('filechooser', () => (chooserOpened = true));
      await dock(page).getByRole('button', { name: "Plus d'éléments" }).click();
      const picked = page.waitForRequest((request) => new URL(request.url()).pathname === '/ipc/pick_and_insert_asset', { timeout: 10000 });
      await page.getByRole('menuitem', { name: 'Média' }).click();
      assert.equal(JSON.parse((await picked).postData() ?? '{}').kind, 'media', 'one dialog for images and videos');
      await waitFor('the chosen picture on the board', async () => (await boardNodes(page)).filter((n) => n.type === 'image').length === imagesBefore + 1, 30000);
      assert.equal(chooserOpened, false, 'the web view\'s own chooser never opens');
      await shot(page, 'media-chosen');
      await page.keyboard.press('Escape');
    }

    // ---- The link panel links a note to a page and opens it.
    [a] = await notes(page);
    await page.mouse.click(centre(a.client).x, centre(a.client).y);
    await page.locator('.wb-pill').getByRole('button', { name: 'Lien' }).click();
    const panel = page.getByRole('dialog', { name: 'Lien de l’élément' });
    await panel.waitFor({ timeout: 5000 });
    const input = panel.getByRole('textbox');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('wb-link-input')), true);
    await input.fill('javascript:alert(1)');
    await panel.locator('.wb-link-empty', { hasText: 'Aucun objet trouvé' }).waitFor({ timeout: 5000 });
    await input.fill('');
    const firstTarget = panel.getByRole('option').first();
    await firstTarget.waitFor({ timeout: 10000 });
    const title = await firstTarget.locator('.wb-link-title').innerText();
    assert.equal(await input.getAttribute('aria-activedescendant'), 'wb-link-row-0');
    await shot(page, 'link-panel');
    await page.keyboard.press('Enter');
    await waitFor('the panel closed', async () => (await page.getByRole('dialog', { name: 'Lien de l’élément' }).count()) === 0);
    await page.locator('.wb-pill').getByRole('button', { name: 'Lien' }).click();
    await panel.locator('.wb-link-current .wb-link-label', { hasText: title }).waitFor({ timeout: 5000 });
    await panel.getByRole('button', { name: 'Ouvrir le lien' }).click();
    await page.getByRole('tab', { name: title, selected: true }).waitFor({ timeout: 15000 });

    // ---- A board opened from the palette with a query shows it in its search bar and frames its hit.
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Accès rapide' });
    await palette.waitFor({ timeout: 10000 });
    await palette.getByRole('combobox').fill('Atelier');
    const row = palette.getByRole('option', { name: /Atelier/ }).first();
    await row.waitFor({ timeout: 15000 });
    while (!(await palette.locator('[role="option"][aria-selected="true"]').innerText()).includes('Atelier')) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await searchBar(page).waitFor({ timeout: 20000 });
    assert.equal(await searchBar(page).getByRole('textbox').inputValue(), 'Atelier');
    await waitFor('the board-name count', async () => (await searchBar(page).locator('.sb-count').innerText()) === 'Le nom du tableau correspond');
    await shot(page, 'palette-search');

    // ---- The dark theme.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await page.keyboard.press('Escape');
    [a] = await notes(page);
    await page.mouse.click(centre(a.client).x, centre(a.client).y, { button: 'right' });
    await menu(page).waitFor({ timeout: 5000 });
    await shot(page, 'context-menu-dark');
    await page.keyboard.press('Escape');
    await optionsMenu(page, 'Rechercher');
    await searchBar(page).getByRole('textbox').fill('plan');
    await page.keyboard.press('Enter');
    await shot(page, 'search-dark');
    await page.keyboard.press('Escape');
    await optionsMenu(page, 'Exporter en PNG…');
    await shot(page, 'export-dialog-dark');
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
  }, { beforeGoto: record, deadlineMs: 180000 });
} finally {
  rmSync(saveDir, { recursive: true, force: true });
  rmSync(openDir, { recursive: true, force: true });
}
console.log('whiteboard menus: ok');
