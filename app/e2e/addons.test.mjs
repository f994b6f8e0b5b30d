// The editor's add-ons in headless Chromium against ombrel-loopback on the
// real commands: a number typed in front of an H2 numbers every H2; a
// folded section stays folded after a reload and prints unfolded; a table
// of contents inserted from the slash menu scrolls to a heading; an embed
// of a video address is framed at once, one of an unknown site asks first
// and "Toujours charger …" holds after a reload (outside hosts answered by
// the test's routes); a name typed without a trigger is offered, accepted
// with Tab and taken back with Backspace, while in a table cell Tab goes to
// the next cell with the name still offered; a word added from the spelling
// menu is left alone by the spell checker at once.
// Usage: node addons.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as Y from 'yjs';
import { assertServerPortFree, pageCommands, startNotesWorkspace, storedDocument, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `addons-${name}.png`) });
};

const serverPort = await assertServerPortFree('addons');

// The page's text as the editor stores it.
function planText() {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const blocks = [];
  const block = (name, text, attrs = {}) => {
    const element = new Y.XmlElement(name);
    for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value);
    blocks.push([element, text]);
  };
  block('heading', 'Projet Atlas', { level: 1 });
  block('paragraph', 'Une page de plan.');
  block('heading', 'Contexte', { level: 2 });
  block('paragraph', 'Le contexte du projet.');
  block('heading', 'Objectifs', { level: 2 });
  block('paragraph', 'Premier objectif caché.');
  block('heading', 'Détail', { level: 3 });
  block('paragraph', 'Un détail.');
  block('heading', 'Suite', { level: 2 });
  block('paragraph', 'La suite.');
  for (let i = 1; i <= 30; i++) block('paragraph', `Ligne ${i} de la suite, assez longue pour que la page défile.`);
  fragment.insert(0, blocks.map(([element]) => element));
  blocks.forEach(([element, text]) => {
    const t = new Y.XmlText();
    element.insert(0, [t]);
    t.insert(0, text);
  });
  return Array.from(Y.encodeStateAsUpdate(doc));
}

const VIDEO = 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s';
const VIDEO_FRAME = 'https://www.youtube.com/embed/dQw4w9WgXcQ?start=90';
const SITE = 'https://docs.exemple.org/guide';

// What the host's open dialog answers: an HTML page that says it is a PDF.
const disguised = join(mkdtempSync(join(tmpdir(), 'ombrel-e2e-addons-file-')), 'rapport.pdf');
writeFileSync(disguised, '<body><p>Rapport déguisé</p><script>parent.document.body.dataset.pwned = "1"; document.body.append("script lancé")</script></body>');
process.env.OMBREL_LOOPBACK_OPEN_FILE = disguised;

const errors = [];
const routes = async ({ page, browser }) => {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => void dialog.dismiss());
  await browser.route('https://www.youtube.com/**', (route) =>
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<body style="margin:0;background:#1d1d1f;color:#fff;font:20px sans-serif;display:grid;place-items:center;height:100vh">Lecteur vidéo</body>' }));
  await browser.route('https://docs.exemple.org/**', (route) =>
    route.fulfill({ contentType: 'text/html; charset=utf-8', body: '<body style="font:18px sans-serif;padding:24px">Guide de docs.exemple.org</body>' }));
};

await withLoopbackPage(program, 'addons', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const sidebar = page.locator('aside.sidebar');

  const { call } = pageCommands(page);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };
  const createPlaced = async (name) => {
    const object = await ok('create_object', { object: { object_type_id: 'page', name } });
    await ok('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null });
    return object.id;
  };
  const plan = await createPlaced('Plan');
  await ok('insert_content_update', { targetId: plan, updateBytes: planText() });
  await createPlaced("Réunion d'équipe");

  const editor = page.locator('.kept-sheet-host:visible .rte-host .ProseMirror');
  const heading = (text) => editor.locator('h1, h2, h3', { hasText: text }).first();
  const paragraph = (text) => editor.locator('p', { hasText: text }).first();
  const openPlan = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar.locator('.row', { has: page.locator('.name', { hasText: 'Plan' }) }).first().click();
    await heading('Contexte').waitFor({ timeout: 20000 });
  };
  const labels = () => editor.locator('.heading-number').allTextContents();
  const endOf = async (locator) => {
    await locator.click();
    await page.keyboard.press('End');
  };
  const slash = async (title) => {
    await page.keyboard.type('/' + title.slice(0, 4));
    const menu = page.locator('.suggestion-menu');
    await menu.getByText(title, { exact: true }).waitFor({ timeout: 10000 });
    await menu.getByText(title, { exact: true }).click();
  };
  await openPlan();

  // ---- Numbering: "1. " typed at the start of an H2 numbers every H2.
  await heading('Contexte').click();
  await page.keyboard.press('Home');
  await page.keyboard.type('1. ');
  await page.waitForFunction(() => document.querySelectorAll('.kept-sheet-host:not([hidden]) .ProseMirror .heading-number').length === 3, null, { timeout: 10000 });
  assert.deepEqual(await labels(), ['1. ', '2. ', '3. ']);
  assert.equal((await heading('Contexte').textContent()).trim(), '1. Contexte', 'the typed number is gone, the drawn one stays');
  assert.equal(await editor.locator('h2[data-numbered]').count(), 3, 'every H2 is numbered');
  await shot(page, 'numbered');

  // ---- Fold: the section of "Objectifs" hidden, still folded after a reload.
  await heading('Objectifs').hover();
  await heading('Objectifs').locator('button.heading-fold').click();
  await paragraph('Premier objectif caché.').waitFor({ state: 'hidden', timeout: 5000 });
  assert.equal(await paragraph('Un détail.').isVisible(), false, 'the H3 under it is folded too');
  assert.equal(await paragraph('La suite.').isVisible(), true);
  // The numbering is stored before the reload (the fold lives in the page's storage, written at once).
  await waitUntil('the numbered headings stored', async () => (await storedDocument(page, plan)).xml.split('numbered="true"').length - 1 === 3);
  await openPlan();
  await paragraph('Premier objectif caché.').waitFor({ state: 'hidden', timeout: 10000 });
  assert.equal(await heading('Objectifs').locator('button.heading-fold').getAttribute('aria-expanded'), 'false');
  assert.deepEqual(await labels(), ['1. ', '2. ', '3. '], 'the numbers came back with the document');
  await shot(page, 'folded');

  // ---- Print: every block, no fold button.
  await page.emulateMedia({ media: 'print' });
  assert.equal(await paragraph('Premier objectif caché.').isVisible(), true, 'printed unfolded');
  assert.equal(await editor.locator('button.heading-fold').first().isVisible(), false, 'no button on paper');
  await page.emulateMedia({ media: 'screen' });

  // ---- Table of contents from the slash menu; an entry scrolls to its heading.
  await endOf(paragraph('Une page de plan.'));
  await page.keyboard.press('Enter');
  await slash('Sommaire');
  const toc = editor.locator('.toc-block');
  await toc.waitFor({ timeout: 10000 });
  const rows = (await toc.locator('.toc-row').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
  assert.deepEqual(rows, ['Projet Atlas', '1. Contexte', '2. Objectifs', 'Détail', '3. Suite']);
  await shot(page, 'toc');
  await toc.locator('.toc-link', { hasText: 'Suite' }).click();
  await page.waitForFunction(() => {
    const target = [...document.querySelectorAll('.kept-sheet-host:not([hidden]) .ProseMirror h2')].find((h) => h.textContent.includes('Suite'));
    const top = target?.getBoundingClientRect().top ?? -1;
    return top >= 0 && top < 200;
  }, null, { timeout: 5000 });

  // ---- Embed: a video address framed at once.
  await endOf(paragraph('La suite.'));
  await page.keyboard.press('Enter');
  await slash('Contenu intégré');
  const flyout = page.locator('.embed-flyout');
  await flyout.waitFor({ timeout: 5000 });
  await flyout.locator('input').fill(VIDEO);
  await flyout.locator('input').press('Enter');
  const videoFrame = editor.locator(`iframe[src="${VIDEO_FRAME}"]`);
  await videoFrame.waitFor({ timeout: 3000 });
  await videoFrame.scrollIntoViewIfNeeded();
  await page.frameLocator(`iframe[src="${VIDEO_FRAME}"]`).getByText('Lecteur vidéo').waitFor({ timeout: 10000 });
  await shot(page, 'embed-video');
  // Its grip drags the height live, never below 160 px, and writes it on release.
  const videoBox = editor.locator('.embed-box', { has: page.locator(`iframe[src="${VIDEO_FRAME}"]`) });
  await videoBox.hover();
  const grip = await videoBox.locator('.embed-grip').boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2, grip.y - 400, { steps: 5 });
  assert.equal(Math.round((await videoBox.boundingBox()).height), 160, 'live, at its least');
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector('.kept-sheet-host:not([hidden]) .embed-box')?.style.height === '160px', null, { timeout: 5000 });

  // ---- An unknown site: consent first; "Toujours charger" holds after a reload.
  await endOf(paragraph('Ligne 1 de la suite'));
  await page.keyboard.press('Enter');
  await slash('Contenu intégré');
  await flyout.waitFor({ timeout: 5000 });
  await flyout.locator('input').fill(SITE);
  await flyout.getByRole('button', { name: 'Embed link' }).click();
  const consent = editor.locator('.embed-panel', { hasText: 'Contenu externe' });
  await consent.waitFor({ timeout: 5000 });
  assert.equal(await consent.locator('.embed-host').textContent(), 'docs.exemple.org');
  await consent.scrollIntoViewIfNeeded();
  await shot(page, 'embed-consent');
  await consent.getByRole('button', { name: 'Toujours charger docs.exemple.org' }).click();
  const siteFrame = editor.locator(`iframe[src="${SITE}"]`);
  await siteFrame.waitFor({ timeout: 20000 });
  await waitUntil('the embed stored', async () => (await storedDocument(page, plan)).xml.includes(SITE));
  await openPlan();
  await editor.locator(`iframe[src="${SITE}"]`).waitFor({ timeout: 20000 });
  assert.equal(await editor.locator('.embed-panel', { hasText: 'Contenu externe' }).count(), 0, 'approved for good');

  // ---- Mention autocomplete: offered after a pause, Tab accepts, Backspace takes it back.
  await endOf(paragraph('Le contexte du projet.'));
  await page.keyboard.press('Enter');
  const chips = editor.locator('.objectref-wrapper');
  const before = await chips.count();
  await page.keyboard.type('reunion equipe');
  const offer = page.locator('.mention-candidate-menu');
  await offer.waitFor({ timeout: 5000 });
  assert.match(await offer.textContent(), /Réunion d'équipe/);
  await shot(page, 'autocomplete');
  await page.keyboard.press('Tab');
  await page.waitForFunction((n) => document.querySelectorAll('.kept-sheet-host:not([hidden]) .ProseMirror .objectref-wrapper').length === n + 1, before, { timeout: 5000 });
  assert.match(await chips.nth(before).textContent(), /Réunion d'équipe/);
  await page.keyboard.press('Backspace');
  await paragraph('reunion equipe').waitFor({ timeout: 5000 });
  assert.equal(await chips.count(), before, 'the chip taken back');

  // ---- In a table cell, Tab goes to the next cell even with a name offered.
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/tabl');
  await page.locator('.suggestion-menu').first().waitFor({ timeout: 10000 });
  await page.keyboard.press('Enter');
  const table = editor.locator('table').first();
  await table.waitFor({ timeout: 10000 });
  const cells = table.locator('td, th');
  await cells.first().click();
  await page.keyboard.type('Col reunion');
  await editor.locator('.mention-ghost').waitFor({ timeout: 5000 });
  assert.equal(await editor.locator('.mention-ghost').textContent(), " d'équipe");
  await shot(page, 'autocomplete-in-cell');
  await page.keyboard.press('Tab');
  await offer.waitFor({ state: 'hidden', timeout: 5000 });
  assert.equal(await editor.locator('.mention-ghost').count(), 0);
  assert.equal((await cells.first().textContent()).trim(), 'Col reunion');
  assert.equal(await table.locator('.objectref-wrapper').count(), 0, 'no chip in the table');
  await page.keyboard.type('Col B');
  assert.equal((await cells.nth(1).textContent()).trim(), 'Col B', 'the caret went to the next cell');

  // ---- A word added from the spelling menu loses its underline at once. The
  // native menu's choice reaches the page through the host's event stream,
  // which the test serves from here on.
  const pushed = [];
  await page.route('**/events', (route) =>
    route.fulfill({
      status: 200,
      headers: { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' },
      body: 'retry: 150\n\n' + pushed.splice(0).map((event) => `data: ${JSON.stringify(event)}\n\n`).join('')
    }));
  await openPlan();
  await endOf(paragraph('La suite.'));
  await page.keyboard.press('Enter');
  await page.keyboard.type('Le module Zorglubix tourne.');
  const word = paragraph('Le module Zorglubix tourne.');
  await word.waitFor({ timeout: 5000 });
  assert.equal(await word.locator('.dictionary-word').count(), 0);
  const box = await word.evaluate((p) => {
    const text = p.firstChild;
    const range = document.createRange();
    const at = text.textContent.indexOf('Zorglubix');
    range.setStart(text, at + 3);
    range.setEnd(text, at + 4);
    const r = range.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.click(box.x, box.y, { button: 'right' });
  pushed.push({ event: 'spellcheck-menu-action', payload: 'add-word' });
  await word.locator('.dictionary-word[spellcheck="false"]', { hasText: 'Zorglubix' }).waitFor({ timeout: 10000 });
  await page.locator('.toast-message', { hasText: '« Zorglubix » ajouté au dictionnaire.' }).waitFor({ timeout: 5000 });

  // ---- An HTML page named ".pdf", chosen in the Upload tab (the host's
  // open dialog answers with it): a stored PDF is framed without a sandbox
  // of the frame's own, so such a file must never be stored as one. The
  // upload check refuses it, the flyout says why, and nothing is framed.
  await endOf(paragraph('Ligne 2 de la suite'));
  await page.keyboard.press('Enter');
  await slash('Contenu intégré');
  await flyout.waitFor({ timeout: 5000 });
  await flyout.getByRole('tab', { name: 'Upload' }).click();
  await flyout.getByText('HTML, PDF, Markdown, image…').waitFor({ timeout: 5000 });
  await flyout.getByRole('button', { name: 'Choose a file' }).click();
  await flyout.locator('.embed-error', { hasText: 'Type de fichier non pris en charge.' }).waitFor({ timeout: 15000 });
  await shot(page, 'embed-upload-refused');
  assert.equal(await editor.locator('.embed-label', { hasText: 'rapport.pdf' }).count(), 0);
  assert.equal(await page.evaluate(() => document.body.dataset.pwned ?? null), null);
  await page.keyboard.press('Escape');
  await flyout.waitFor({ state: 'detached', timeout: 5000 });

  // ---- The same screens in the dark theme.
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await heading('Contexte').scrollIntoViewIfNeeded();
  await shot(page, 'dark-numbered');
  await toc.scrollIntoViewIfNeeded();
  await shot(page, 'dark-toc');
  await videoFrame.scrollIntoViewIfNeeded();
  await shot(page, 'dark-embed');

  assert.deepEqual(errors, [], 'no page error');
  console.log('addons: numbering, folds, contents, embeds, autocomplete and the dictionary pass in Chromium');
}, { beforeGoto: routes, deadlineMs: 150000 });
rmSync(join(disguised, '..'), { recursive: true, force: true });
