// A document holding object cards, a board frame, an image and a video, in
// headless Chromium against ombrel-loopback, on the real commands: a
// "Contacts" object shown as a card (its header property only) and through
// its type's view template "Fiche", whose hostile markup runs nothing and
// stays nowhere, and whose editable field writes back to the object while
// the typing goes on across the echo of its own save; a card of an object
// the workspace does not hold says "Objet introuvable"; a WebM recorded in
// the page and stored as an asset plays from it; the frame and the image are
// drawn, in the light and the dark theme (screenshots).
// Usage: node document_nodes.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  animationsDone,
  assertServerPortFree,
  boardNodes,
  dropOnBoard,
  nextFrames,
  pageCommands,
  pasteHtml,
  recordedWebm,
  recordPageErrors,
  startNotesWorkspace,
  twoColourPicture,
  withLoopbackPage
} from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `document-nodes-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('document nodes');

// Chromium may report an inline handler it refused while the template's
// markup is parsed; that line alone is set aside, and the test still checks
// that nothing ran.
const REFUSED_HANDLER = 'Executing inline event handler violates the following Content Security Policy directive';
const errors = [];
const MISSING_ID = '00000000-0000-4000-8000-0000000000aa';

// Each payload would leave its name in window.__ranTemplate.
const TEMPLATE = [
  '## Fiche contact',
  '',
  'Téléphone : {Téléphone}',
  '',
  'Entreprise : {prop:Entreprise}',
  '',
  'Note : {Note editable=true}',
  '',
  '<img src=x onerror="window.__ranTemplate = \'img\'">',
  '',
  "<script>window.__ranTemplate = 'script'</script>",
  '',
  "[Lien piégé](javascript:window.__ranTemplate='lien')"
].join('\n');

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const canvas = (page) => page.locator('.wb-canvas');
const cards = (page) => page.locator('.ProseMirror .object-inline-view-wrapper');

await withLoopbackPage(
  program,
  'document-nodes',
  async ({ page }) => {
    recordPageErrors(page, errors, { failedRequests: true });
    await page.setViewportSize({ width: 1280, height: 1000 });
    await startNotesWorkspace(page, 'Camille');
    const { ok, waitUntil } = pageCommands(page);
    const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');

    // ---- A type "Contacts" with three properties (one in the header), an object of it and its view template "Fiche".
    const contacts = await ok('create_object_type', { name: 'Contacts' });
    const definition = (name, position, header) => ({
      id: randomUUID(), object_type_id: contacts.id, owner_object_id: null, name, value_kind: 'text', container_kind: 'single',
      is_required: false, is_shown_in_header: header, default_value: null, select_options: [], allowed_object_type_ids: null, position
    });
    const phone = definition('Téléphone', 0, true);
    const company = definition('Entreprise', 1, false);
    const note = definition('Note', 2, false);
    for (const made of [phone, company, note]) await ok('upsert_property_definition', { definition: made });
    const camille = await ok('create_object', { object: { object_type_id: contacts.id, name: 'Camille Martin' } });
    for (const [property, value] of [[phone, '01 23 45 67 89'], [company, 'Ombrel'], [note, 'Appeler']]) {
      await ok('set_property_value', { objectId: camille.id, propertyDefinitionId: property.id, value: JSON.stringify(value), changedBy: null });
    }
    const view = await ok('create_object_type_view', { objectTypeId: contacts.id, name: 'Fiche', viewKind: 'template', config: '{}' });
    await ok('update_object_type_view_config', { id: view.id, config: JSON.stringify({ template: TEMPLATE }) });
    const storedNote = async () =>
      JSON.parse((await ok('list_property_values', { objectId: camille.id })).find((v) => v.property_definition_id === note.id)?.value ?? 'null');

    // ---- The page and the board; a picture and a recorded WebM stored as assets.
    const welcome = (await ok('list_all_objects')).find((object) => object.name === 'Bienvenue');
    const sheet = await ok('create_object', { object: { object_type_id: welcome.object_type_id, name: 'Fiche projet' } });
    await ok('place_object_in_tree', { objectId: sheet.id, parentEntryId: null, position: null });
    const board = await ok('create_whiteboard', { name: 'Plan', parentEntryId: null, createdBy: null });
    const store = (make, mimeType) =>
      page.evaluate(
        async ([make, mimeType, workspaceId]) => {
          const [file] = await (0, eval)(make)();
          const r = await fetch('/ipc/insert_asset_raw', {
            method: 'POST', body: file, headers: { 'content-type': 'application/octet-stream', 'x-workspace-id': workspaceId, 'x-mime-type': mimeType }
          });
          return r.json();
        },
        [make.toString(), mimeType, workspaceId]
      );
    const picture = await store(twoColourPicture, 'image/png');
    const clip = await store(recordedWebm, 'video/webm');
    assert.equal(typeof clip, 'string', `the WebM is stored: ${JSON.stringify(clip)}`);

    // ---- A frame on the board around a dropped picture.
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await treeRow(page, 'Plan').click();
    await canvas(page).locator('canvas').first().waitFor({ timeout: 30000 });
    const dock = page.getByRole('toolbar', { name: 'Outils whiteboard' });
    await dock.waitFor({ timeout: 30000 });
    await nextFrames(page);
    const box = await canvas(page).boundingBox();
    await dropOnBoard(page, { x: Math.round(box.x + 500), y: Math.round(box.y + 350) }, twoColourPicture);
    await waitUntil('the picture on the board', async () => (await boardNodes(page)).some((n) => n.type === 'image'), 30000);
    await dock.getByRole('button', { name: /^Frame/ }).dragTo(canvas(page), { targetPosition: { x: 500, y: 350 } });
    const frame = await waitUntil('the frame on the board', async () => (await boardNodes(page)).find((n) => n.type === 'frame'), 10000);

    // ---- The document: two cards of the contact, one of a missing object, the frame, the image and the video.
    await treeRow(page, 'Fiche projet').click();
    const prose = page.locator('.ProseMirror').first();
    await prose.waitFor({ timeout: 30000 });
    await prose.click();
    const pasted = [
      `<div data-objectcardview="${camille.id}" data-displaymode="card"></div>`,
      `<div data-objectcardview="${camille.id}" data-template="${view.id}" data-displaymode="card"></div>`,
      `<div data-objectcardview="${MISSING_ID}" data-displaymode="card"></div>`,
      `<div data-frame-whiteboard="${board.id}" data-frame-id="${frame.id}" data-frame-name="Frame 1"></div>`,
      `<p><img data-asset-id="${picture}" width="200"></p>`,
      `<video data-asset-id="${clip}" width="320"></video>`
    ].join('');
    await pasteHtml(prose, pasted);

    // The card: its header property only.
    const card = cards(page).nth(0);
    await card.locator('.oiv-props').waitFor({ timeout: 15000 });
    assert.deepEqual(await card.locator('.oiv-prop-name').allInnerTexts(), ['Téléphone']);
    assert.deepEqual(await card.locator('.oiv-prop-value').allInnerTexts(), ['01 23 45 67 89']);
    assert.equal(await card.locator('.oiv-slug').innerText(), 'Camille Martin');
    assert.ok(!(await card.innerText()).includes('Ombrel'), 'no property outside the header on a card');

    // The template: drawn with the values, nothing of its hostile markup kept or run.
    const templated = cards(page).nth(1);
    const drawn = templated.locator('.ovr-template');
    await drawn.locator('h2', { hasText: 'Fiche contact' }).waitFor({ timeout: 15000 });
    assert.equal(await templated.locator('.oiv-view').innerText(), '· Fiche');
    const text = await drawn.innerText();
    for (const expected of ['Téléphone : 01 23 45 67 89', 'Entreprise : Ombrel', 'Lien piégé']) assert.ok(text.includes(expected), `the template shows "${expected}": ${text}`);
    const field = drawn.locator('input.ovr-input');
    assert.equal(await field.inputValue(), 'Appeler');
    const link = drawn.locator('a', { hasText: 'Lien piégé' });
    if ((await link.count()) > 0) await link.click();
    // Time-based: proves that nothing of the template runs after the click.
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__ranTemplate), undefined, 'no payload of the template ran');
    const kept = await drawn.evaluate((root) => ({
      scripts: root.querySelectorAll('script').length,
      risky: [...root.querySelectorAll('*')].flatMap((el) => [...el.attributes]).filter((a) => /^on/i.test(a.name) || /javascript:/i.test(a.value)).map((a) => `${a.name}=${a.value}`),
      anywhere: [...document.querySelectorAll('script')].filter((s) => s.textContent.includes('__ranTemplate')).length,
      // The sanitiser leaves the picture bare: nothing loads from it.
      sources: [...root.querySelectorAll('img')].filter((img) => img.hasAttribute('src')).length
    }));
    assert.deepEqual(kept, { scripts: 0, risky: [], anywhere: 0, sources: 0 }, 'none of the payloads stays in the page');

    // The missing object, once every object is loaded.
    await cards(page).nth(2).locator('.oiv-missing', { hasText: 'Objet introuvable' }).waitFor({ timeout: 15000 });
    assert.equal(await cards(page).nth(2).locator('.oiv-loading').count(), 0);

    // ---- Typing in the template's field: saved to the object, and the typing goes on across the redraw its save brings.
    // The drawn field is marked: the one drawn again by the save carries no mark.
    await field.evaluate((input) => (input.dataset.before = 'redraw'));
    await field.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' lundi');
    // The caret in the middle of the word, where the next letter must land.
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    await waitUntil('the typed note saved', async () => (await storedNote()) === 'Appeler lundi');
    await waitUntil('the template drawn again by the save', () => field.evaluate((input) => input.dataset.before === undefined));
    assert.equal(await field.evaluate((input) => document.activeElement === input), true, 'the field keeps the focus across the redraw');
    await page.keyboard.type('X');
    assert.equal(await field.inputValue(), 'Appeler lXundi', 'the caret stayed where it was');
    await waitUntil('the next letter saved', async () => (await storedNote()) === 'Appeler lXundi');

    // ---- The frame, the image and the video.
    const frameEmbed = page.locator('.frame-embed');
    await frameEmbed.locator('.fe-stage canvas').first().waitFor({ timeout: 20000 });
    assert.equal(await frameEmbed.locator('.fe-title').innerText(), 'Frame 1 — Plan');
    await page.waitForFunction(() => document.querySelector('.ProseMirror .image-resize-wrapper img')?.getAttribute('src')?.startsWith('data:image/png'), null, { timeout: 15000 });
    const video = page.locator('.ProseMirror .video-resize-wrapper video');
    await page.waitForFunction(() => document.querySelector('.ProseMirror .video-resize-wrapper video')?.getAttribute('src')?.includes('/ombrel-asset/'), null, { timeout: 20000 });
    assert.equal(await page.locator('.video-missing').isVisible(), false, 'a stored video shows no missing box');
    await video.evaluate((element) => {
      element.muted = true;
      return element.play();
    });
    await waitUntil('the video playing from its asset', () => video.evaluate((element) => element.currentTime > 0.5 && !element.error), 20000);
    await video.evaluate((element) => {
      element.pause();
      element.currentTime = 0.2;
    });

    // ---- Screenshots: the top of the page with the cards, then the frame with the image and the video; light, then dark.
    // The page's sticky bar covers the top of its scrolling area: what is shown starts under it.
    const scrollTo = async (locator) => {
      await locator.evaluate((element) => {
        let scroller = element.parentElement;
        while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
        const bar = document.querySelector('.sheet-actions')?.getBoundingClientRect().bottom ?? 0;
        if (scroller) scroller.scrollTop += element.getBoundingClientRect().top - bar - 12;
      });
      await nextFrames(page);
      await animationsDone(page);
    };
    // The pointer away from the text: no block handle in the pictures.
    await page.mouse.move(120, 700);
    for (const theme of ['light', 'dark']) {
      if (theme === 'dark') await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      await scrollTo(page.locator('.object-sheet').first());
      await shot(page, `${theme}-cards`);
      await scrollTo(frameEmbed);
      await shot(page, `${theme}-media`);
    }
  },
  { deadlineMs: 200000 }
);

const kept = errors.filter((error) => !error.startsWith(REFUSED_HANDLER));
assert.deepEqual(kept, [], `no page error: ${kept.join(' | ')}`);
console.log(`document nodes: ok (${errors.length - kept.length} refused inline handler line(s) set aside)`);
