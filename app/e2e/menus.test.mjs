// The editor's menus as a user goes through them in headless Chromium
// against ombrel-loopback on the real commands: blocks dragged by their
// handle (beside a paragraph into two columns, refused as a fifth column,
// a task among tasks), the text bar over a selected word (bold, a link to a
// bare host, a colour previewed live and cancelled, Ctrl+Z), the cell bar
// over selected cells, a table row dragged by its handle and the + strips,
// and the block menu (a heading, a callout recoloured live then Escape,
// duplicate and delete); then a colour flyout closed by a press outside, the
// block menu closed with its page gone to the background, keys typed right
// after a new page's title, the slash menu narrowed below its highlight,
// Escape out of the frame picker, and a pasted relative link that opens its
// page.
// Usage: node menus.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import * as Y from 'yjs';
import { assertServerPortFree, nextFrames, pageCommands, scanContrast, settlesTo, startNotesWorkspace, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `menus-${name}.png`) });
};

const serverPort = await assertServerPortFree('menus');

const errors = [];
const record = async ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
};

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
// Where an element stands once it stays there from one frame to the next:
// a flyout that grows (its free picker opened) is placed again a frame
// later, and a press aimed at where it was would land on the page under it.
async function restingBox(locator) {
  let box = await locator.boundingBox();
  for (let i = 0; i < 50; i += 1) {
    await nextFrames(locator.page());
    const now = await locator.boundingBox();
    if (now && box && ['x', 'y', 'width', 'height'].every((side) => Math.abs(now[side] - box[side]) < 0.5)) return now;
    box = now;
  }
  throw new Error('an element that never stands still');
}

// The page's text, built as the editor stores it.
function pageText() {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const texts = [];
  const element = (name, attrs = {}, children = []) => {
    const node = new Y.XmlElement(name);
    for (const [key, value] of Object.entries(attrs)) node.setAttribute(key, value);
    node.insert(0, children);
    return node;
  };
  const text = (value) => {
    const node = new Y.XmlText();
    texts.push([node, value]);
    return node;
  };
  const paragraph = (value) => element('paragraph', {}, [text(value)]);
  const cell = (name, value) => element(name, { colspan: 1, rowspan: 1 }, [paragraph(value)]);
  const task = (value, ...sub) => element('taskItem', { checked: false }, [paragraph(value), ...(sub.length ? [element('taskList', {}, sub)] : [])]);
  fragment.insert(0, [
    paragraph('Premier bloc'),
    paragraph('Deuxième bloc'),
    paragraph('Troisième bloc'),
    element('columnList', {}, [1, 2, 3, 4].map((n) => element('column', {}, [paragraph(`Colonne ${n}`)]))),
    paragraph('Un mot gras, un site et une couleur.'),
    element('taskList', {}, [task('Tâche A', task('Tâche A1')), task('Tâche B')]),
    element('table', {}, [
      element('tableRow', {}, [cell('tableHeader', 'Nom'), cell('tableHeader', 'Valeur')]),
      element('tableRow', {}, [cell('tableCell', 'Ligne 1'), cell('tableCell', 'un')]),
      element('tableRow', {}, [cell('tableCell', 'Ligne 2'), cell('tableCell', 'deux')]),
      element('tableRow', {}, [cell('tableCell', 'Ligne 3'), cell('tableCell', 'trois')])
    ]),
    element('callout', { color: '#60a6eb' }, [paragraph('Note importante')]),
    paragraph('Dernier bloc'),
    paragraph(`Palette ${[...Array(10).keys()].map((i) => `t${i}`).join(' ')} ${[...Array(9).keys()].map((i) => `h${i + 1}`).join(' ')}`)
  ]);
  for (const [node, value] of texts) node.insert(0, value);
  return Array.from(Y.encodeStateAsUpdate(doc));
}

await withLoopbackPage(program, 'menus', async ({ page }) => {
  try {
    await steps(page);
  } catch (error) {
    await shot(page, 'failure');
    throw error;
  }
}, { deadlineMs: 230000, beforeGoto: record });

async function steps(page) {
  await page.setViewportSize({ width: 1280, height: 900 });
  await startNotesWorkspace(page, 'Camille');

  const { call } = pageCommands(page);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };
  const object = await ok('create_object', { object: { object_type_id: 'page', name: 'Menus' } });
  await ok('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null });
  await ok('insert_content_update', { targetId: object.id, updateBytes: pageText() });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Menus').click();
  const editor = page.locator('.kept-sheet-host:visible .ProseMirror');
  await editor.getByText('Dernier bloc').waitFor({ timeout: 20000 });

  const block = (text) => editor.locator(':scope > p', { hasText: text }).first();
  const topLevel = () => editor.evaluate((root) =>
    [...root.children].map((el) => (el.querySelector('.column-list') ? `[${[...el.querySelectorAll('.column')].map((c) => c.textContent.trim()).join(' | ')}]` : el.textContent.trim())));
  const handle = page.locator('.drag-handle-wrapper');

  // Presses the handle of the element under `source` and releases at (x, y).
  async function dragByHandle(source, x, y) {
    await source.hover();
    await handle.waitFor({ state: 'visible', timeout: 5000 });
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 12, box.y + box.height / 2 + 4, { steps: 3 });
    await page.mouse.move(x, y, { steps: 12 });
    await page.mouse.up();
  }

  // ---- A paragraph dropped on the left band of another: two columns, the dragged one first.
  const target = await block('Premier bloc').boundingBox();
  await dragByHandle(block('Troisième bloc'), target.x + target.width * 0.08, target.y + target.height / 2);
  await page.waitForFunction(() => document.querySelector('.kept-sheet-host:not([hidden]) .ProseMirror > .column-list-block') !== null, null, { timeout: 5000 });
  const afterBeside = await topLevel();
  assert.equal(afterBeside[0], '[Troisième bloc | Premier bloc]', `two columns, the dragged block first: ${afterBeside}`);
  assert.equal(afterBeside[1], 'Deuxième bloc');
  assert.equal(await page.locator('.column-drop-line, .column-drop-ghost').count(), 0, 'line and copy are gone');
  await shot(page, 'columns');

  // ---- Into a row of four columns: refused as a fifth column (a move between blocks at most).
  const fourColumns = editor.locator('.column-list-block').nth(1);
  const first = await fourColumns.locator('.column').first().boundingBox();
  await dragByHandle(block('Deuxième bloc'), first.x + 4, first.y + first.height / 2);
  assert.equal(await fourColumns.locator('.column').count(), 4, 'a row of four takes no fifth column');

  // ---- A task dropped below the first line of an item with sub-items becomes its first sub-item.
  const taskB = editor.locator('ul[data-type="taskList"] > li', { hasText: 'Tâche B' }).locator('p').first();
  const taskA = await editor.locator('ul[data-type="taskList"] > li', { hasText: 'Tâche A' }).locator('p').first().boundingBox();
  await dragByHandle(taskB, taskA.x + 40, taskA.y + taskA.height * 0.9);
  const tasks = await editor.evaluate((root) => [...root.querySelectorAll('ul[data-type="taskList"] > li')].map((li) => {
    const parent = li.parentElement.closest('ul[data-type="taskList"] > li');
    return `${li.querySelector('p').textContent}${parent ? ' < ' + parent.querySelector('p').textContent : ''}`;
  }));
  assert.deepEqual(tasks, ['Tâche A', 'Tâche B < Tâche A', 'Tâche A1 < Tâche A'], `task order: ${tasks}`);

  // ---- The text bar: a link to a bare host, bold, a colour previewed and cancelled, Ctrl+Z.
  const sentence = block('Un mot gras');
  const selectWordIn = async (paragraph, word) => {
    await paragraph.evaluate((p, word) => {
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      let text = walker.nextNode();
      while (text && !text.textContent.includes(word)) text = walker.nextNode();
      const at = text.textContent.indexOf(word);
      const range = document.createRange();
      range.setStart(text, at);
      range.setEnd(text, at + word.length);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }, word);
    // Once the editor has read the selection of the page as its own.
    await waitUntil(`« ${word} » selected in the editor`, () => paragraph.evaluate((p, word) => {
      const { state } = p.closest('.ProseMirror').editor;
      return state.doc.textBetween(state.selection.from, state.selection.to) === word;
    }, word), 5000);
  };
  const selectWord = (word) => selectWordIn(sentence, word);
  await sentence.click();
  const bar = page.locator('.bubble-menu.visible');
  await selectWord('site');
  await bar.waitFor({ timeout: 5000 });
  await bar.getByRole('button', { name: 'Ajouter un lien' }).click();
  await page.locator('.link-input').fill('example.org');
  await page.keyboard.press('Enter');
  await sentence.locator('a[href="https://example.org/"]', { hasText: 'site' }).waitFor({ timeout: 5000 });
  // The shared document's undo joins changes made within half a second into
  // one step; the link and the bold below are meant as two.
  // Time-based: that half-second window is the program's own.
  await page.waitForTimeout(700);

  await selectWord('gras');
  await bar.waitFor({ timeout: 5000 });
  const wordBox = await sentence.evaluate((p) => {
    const range = getSelection().getRangeAt(0).getBoundingClientRect();
    return { top: range.top, left: range.left, right: range.right };
  });
  const barBox = await bar.boundingBox();
  assert.ok(barBox.y + barBox.height <= wordBox.top, 'the bar stands above the word');
  await shot(page, 'text-bar');
  await bar.getByRole('button', { name: 'Gras (Ctrl+B)' }).click();
  await sentence.locator('strong', { hasText: 'gras' }).waitFor({ timeout: 5000 });
  assert.equal(await bar.getByRole('button', { name: 'Gras (Ctrl+B)' }).getAttribute('aria-pressed'), 'true');

  await selectWord('couleur');
  await bar.waitFor({ timeout: 5000 });
  await bar.getByRole('button', { name: 'Couleur du texte' }).click();
  const flyout = page.locator('.text-color-flyout');
  await flyout.getByRole('button', { name: 'Couleur libre' }).click();
  const pad = flyout.locator('.cp-pad');
  const padBox = await restingBox(pad);
  await page.mouse.move(padBox.x + padBox.width * 0.9, padBox.y + padBox.height * 0.1);
  await page.mouse.down();
  await page.mouse.move(padBox.x + padBox.width * 0.8, padBox.y + padBox.height * 0.2, { steps: 4 });
  await page.mouse.up();
  await sentence.locator('.color-preview-text', { hasText: 'couleur' }).waitFor({ timeout: 5000 });
  const previewed = await sentence.locator('.color-preview-text').evaluate((el) => getComputedStyle(el).color);
  await shot(page, 'colour-preview');
  await flyout.getByRole('button', { name: 'Annuler' }).click();
  assert.equal(await sentence.locator('.color-preview').count(), 0, 'the preview is gone');
  assert.equal(await sentence.locator('[data-text-color]').count(), 0, 'no colour was written');
  assert.notEqual(previewed, await sentence.evaluate((p) => getComputedStyle(p).color), 'the preview coloured the word');
  await editor.focus();
  await page.keyboard.press('Control+z');
  await sentence.locator('strong').waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await sentence.locator('a[href="https://example.org/"]').count(), 1, 'Ctrl+Z undid the bold only: the preview left no step');

  // ---- The cell bar over selected cells: a background and an alignment.
  const cellOf = (text) => editor.locator('td, th', { hasText: text }).first();
  const from = await cellOf('Ligne 1').boundingBox();
  const to = await cellOf('deux').boundingBox();
  await page.mouse.move(from.x + 10, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(to.x + 10, to.y + to.height / 2, { steps: 8 });
  await page.mouse.up();
  const cellBar = page.locator('.cell-style-bar.visible');
  await cellBar.waitFor({ timeout: 5000 });
  assert.equal(await page.locator('.bubble-menu.visible').count(), 0, 'the cell bar, not the text bar');
  await page.locator('.table-selection-overlay').waitFor({ timeout: 5000 });
  await shot(page, 'cell-bar');
  await cellBar.getByRole('button', { name: 'Couleur de fond' }).click();
  await page.locator('.csb-flyout .swatch[aria-label="#60eb67"]').click();
  await cellBar.getByRole('button', { name: 'Centrer' }).click();
  const styled = await editor.evaluate((root) => [...root.querySelectorAll('td')].slice(0, 4).map((td) => [td.textContent, td.getAttribute('data-background-color') ?? td.style.backgroundColor, getComputedStyle(td).textAlign]));
  for (const [text, background, align] of styled) {
    assert.ok(background && background !== '', `${text} has a background (${background})`);
    assert.ok(String(align).includes('center'), `${text} is centred (${align})`);
  }

  // ---- A table row dragged by its handle, then a row and a column added.
  const rowTexts = () => editor.evaluate((root) => [...root.querySelectorAll('table tr')].map((tr) => tr.cells[0].textContent));
  await cellOf('Ligne 3').hover();
  const rowHandle = page.locator('.table-row-handle');
  await rowHandle.waitFor({ timeout: 5000 });
  const rowBox = await rowHandle.boundingBox();
  const firstBody = await cellOf('Ligne 1').boundingBox();
  await page.mouse.move(rowBox.x + rowBox.width / 2, rowBox.y + rowBox.height / 2);
  await page.mouse.down();
  await page.mouse.move(rowBox.x + rowBox.width / 2, firstBody.y + 6, { steps: 10 });
  await page.locator('.table-row-drop-line').waitFor({ timeout: 5000 });
  await page.mouse.up();
  await settlesTo(rowTexts, ['Nom', 'Ligne 3', 'Ligne 1', 'Ligne 2']);
  await cellOf('Ligne 2').hover();
  await page.locator('.table-add-row').click();
  await cellOf('Ligne 2').hover();
  await page.locator('.table-add-col').click();
  assert.equal((await rowTexts()).length, 5, 'a row added');
  assert.equal(await editor.locator('table tr').first().locator('th, td').count(), 3, 'a column added');

  // ---- The block menu: a paragraph into a heading.
  const openMenu = async (source) => {
    await source.hover();
    await handle.waitFor({ state: 'visible', timeout: 5000 });
    await handle.click();
    await page.locator('.block-menu').waitFor({ timeout: 5000 });
  };
  await openMenu(block('Dernier bloc'));
  await page.locator('.block-menu').getByText('Transformer en').click();
  await page.locator('.block-menu-transform-panel').getByText('Titre 1').click();
  await editor.locator('h1', { hasText: 'Dernier bloc' }).waitFor({ timeout: 5000 });

  // ---- A callout recoloured live, then Escape: its colour back.
  const callout = editor.locator('.callout-block', { hasText: 'Note importante' });
  const ownColor = await callout.evaluate((el) => getComputedStyle(el).getPropertyValue('--callout-color').trim());
  await openMenu(callout.locator('p').first());
  await page.locator('.block-menu').getByText('Couleurs', { exact: true }).click();
  const submenu = page.locator('.block-menu-submenu-panel');
  await submenu.getByText('Personnalisée').click();
  await submenu.locator('.cp-hex').fill('#ff3300');
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.kept-sheet-host:not([hidden]) .ProseMirror .callout-block')).getPropertyValue('--callout-color').trim() === '#ff3300', null, { timeout: 5000 });
  await shot(page, 'callout-preview');
  for (let i = 0; i < 3 && (await page.locator('.block-menu').count()) > 0; i++) await page.keyboard.press('Escape');
  assert.equal(await page.locator('.block-menu').count(), 0, 'Escape closed the menu');
  assert.equal(await callout.evaluate((el) => getComputedStyle(el).getPropertyValue('--callout-color').trim()), ownColor, 'the callout has its own colour back');

  // ---- Duplicate, then delete.
  const sentences = () => editor.locator(':scope > p', { hasText: 'Un mot' }).count();
  await openMenu(block('Un mot'));
  await page.locator('.block-menu').getByText('Dupliquer').click();
  assert.equal(await sentences(), 2, 'duplicated');
  await openMenu(block('Un mot'));
  await page.locator('.block-menu').getByText('Supprimer').click();
  assert.equal(await sentences(), 1, 'deleted');

  // ---- The dark theme, with the block menu open.
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  await openMenu(callout.locator('p').first());
  await shot(page, 'block-menu-dark');
  await page.keyboard.press('Escape');
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));

  await palettes(page, { palette: block('Palette'), selectWordIn, bar });
  await pagesAndKeys(page, { editor, sentence, selectWord, bar, openMenu });

  assert.deepEqual(errors, [], 'no page error');
}

// Every swatch of the text colour and highlight menus, named in French, and
// the text it colours readable in both themes and printed: letters at 4.5:1
// on the sheet, the text at 3:1 at least over a highlight.
async function palettes(page, { palette, selectWordIn, bar }) {
  const flyout = page.locator('.text-color-flyout');
  const names = {
    'Couleur du texte': ['Encre', 'Gris', 'Brun', 'Orange', 'Jaune', 'Vert', 'Bleu', 'Violet', 'Rose', 'Rouge'],
    'Surligner le texte': ['Aucun surlignage', 'Gris', 'Brun', 'Orange', 'Jaune', 'Vert', 'Bleu', 'Violet', 'Rose', 'Rouge']
  };
  const paint = async (menu, word, swatch) => {
    await selectWordIn(palette, word);
    await bar.waitFor({ timeout: 5000 });
    await bar.getByRole('button', { name: menu }).click();
    await flyout.waitFor({ timeout: 5000 });
    const labels = await flyout.locator('.swatch:not(.swatch-custom)').evaluateAll((all) => all.map((b) => b.getAttribute('aria-label')));
    assert.deepEqual(labels, names[menu], `${menu}: the swatches' names`);
    await flyout.getByRole('button', { name: swatch, exact: true }).click();
    await page.waitForFunction(() => document.querySelector('.text-color-flyout') === null, null, { timeout: 5000 });
  };
  for (let i = 0; i < 10; i++) await paint('Couleur du texte', `t${i}`, names['Couleur du texte'][i]);
  for (let i = 1; i < 10; i++) await paint('Surligner le texte', `h${i}`, names['Surligner le texte'][i]);
  await palette.locator('[data-highlight]', { hasText: 'h9' }).waitFor({ timeout: 5000 });
  // Printed from the dark theme, the sheets are white: the light shades.
  for (const theme of ['light', 'dark', 'dark printed']) {
    await page.emulateMedia({ media: theme === 'dark printed' ? 'print' : 'screen' });
    await page.evaluate((theme) => (theme.startsWith('dark') ? document.documentElement.setAttribute('data-theme', 'dark') : document.documentElement.removeAttribute('data-theme')), theme);
    await palette.scrollIntoViewIfNeeded();
    const { failures, measured } = await page.evaluate(scanContrast, { roots: ['.kept-sheet-host:not([hidden]) .ProseMirror'], only: '[data-text-color], [data-highlight]' });
    assert.equal(measured, 19, `${theme}: every coloured word measured (${measured})`);
    assert.deepEqual(failures, [], `${theme}: coloured words too pale`);
    await shot(page, `palettes-${theme}`);
  }
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
}

// The colour flyout left by a press outside, a menu left on a page gone to
// the background, keys typed right after a title's Enter, the slash menu
// narrowed below its highlight, Escape out of a picker, a relative link.
async function pagesAndKeys(page, { editor, sentence, selectWord, bar, openMenu }) {
  const visibleBody = page.locator('.kept-sheet-host:visible .ProseMirror');
  const title = page.locator('.kept-sheet-host:visible textarea.title-input');
  const flyout = page.locator('.text-color-flyout');

  // ---- A press outside closes the colour flyout; a later colour goes to the new selection.
  await selectWord('couleur');
  await bar.waitFor({ timeout: 5000 });
  await bar.getByRole('button', { name: 'Couleur du texte' }).click();
  await flyout.waitFor({ timeout: 5000 });
  const lastHeading = editor.locator('h1', { hasText: 'Dernier bloc' });
  // In view first: a press below the window's edge reaches nothing but the page.
  await lastHeading.scrollIntoViewIfNeeded();
  const elsewhere = await restingBox(lastHeading);
  await page.mouse.click(elsewhere.x + elsewhere.width - 20, elsewhere.y + elsewhere.height / 2);
  await page.waitForFunction(() => document.querySelector('.text-color-flyout') === null, null, { timeout: 5000 });
  await selectWord('mot');
  await bar.waitFor({ timeout: 5000 });
  await bar.getByRole('button', { name: 'Couleur du texte' }).click();
  await flyout.locator('.swatch:not(.swatch-custom):not(.active)').nth(2).click();
  await sentence.locator('[data-text-color]', { hasText: 'mot' }).waitFor({ timeout: 5000 });
  assert.equal(await sentence.locator('[data-text-color]', { hasText: 'couleur' }).count(), 0, 'the old selection kept its colour');

  // ---- The block menu closes when its page goes to the background (Ctrl+N opens a new page).
  await openMenu(lastHeading);
  await page.keyboard.press('Control+n');
  await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 15000 });
  assert.equal(await page.locator('.block-menu').count(), 0, 'the block menu of the hidden page is closed');

  // ---- Keys typed at a typist's pace right after Enter go to the text.
  await page.keyboard.type('Compte rendu été', { delay: 60 });
  await page.keyboard.press('Enter');
  await page.keyboard.type('Les faits', { delay: 60 });
  await visibleBody.getByText('Les faits').waitFor({ timeout: 5000 });
  assert.equal(await title.inputValue(), 'Compte rendu été', 'the title holds only the title');
  assert.equal((await visibleBody.innerText()).trim(), 'Les faits', 'the text holds every key typed after Enter');
  await shot(page, 'title-then-text');

  // ---- "/", ArrowUp (the last row), then "Titre": a row stays highlighted and Enter picks it.
  await page.keyboard.press('Enter');
  await page.keyboard.type('/');
  const slash = page.locator('.suggestion-menu');
  await slash.waitFor({ timeout: 5000 });
  await page.keyboard.press('ArrowUp');
  await page.keyboard.type('Titre', { delay: 30 });
  await page.waitForFunction(() => document.querySelectorAll('.suggestion-menu .item').length === 6, null, { timeout: 5000 });
  assert.equal(await slash.locator('.item.active').count(), 1, 'one row is highlighted');
  await page.keyboard.press('Enter');
  await visibleBody.locator('h1, h2, h3, h4, h5, h6').first().waitFor({ timeout: 5000 });
  await page.keyboard.type('Section');
  await visibleBody.locator('h1, h2, h3, h4, h5, h6', { hasText: 'Section' }).waitFor({ timeout: 5000 });

  // ---- Escape in the frame picker gives the keys back to the text.
  await page.keyboard.press('Enter');
  await page.keyboard.type('/Frame');
  await page.waitForFunction(() => document.querySelectorAll('.suggestion-menu .item').length >= 1, null, { timeout: 5000 });
  await page.keyboard.press('Enter');
  await page.locator('input.wbp-search').waitFor({ timeout: 5000 });
  await page.waitForFunction(() => document.activeElement?.classList.contains('wbp-search'), null, { timeout: 5000 });
  await page.keyboard.press('Escape');
  await page.locator('input.wbp-search').waitFor({ state: 'detached', timeout: 5000 });
  await page.keyboard.type('après le sélecteur');
  await visibleBody.getByText('après le sélecteur').waitFor({ timeout: 5000 });

  // ---- A pasted relative link to a markdown file stays a link, and its click opens that page.
  await page.keyboard.press('Enter');
  await visibleBody.evaluate((root) => {
    const data = new DataTransfer();
    data.setData('text/html', '<p><a href="docs/Menus.md">vers Menus</a></p>');
    data.setData('text/plain', 'vers Menus');
    root.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  const link = visibleBody.locator('a[href="docs/Menus.md"]', { hasText: 'vers Menus' });
  await link.waitFor({ timeout: 5000 });
  await link.click();
  await page.waitForFunction(() => document.querySelector('.kept-sheet-host:not([hidden]) textarea.title-input')?.value === 'Menus', null, { timeout: 10000 });
  await editor.getByText('Dernier bloc').waitFor({ timeout: 10000 });
}
