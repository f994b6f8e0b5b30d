// Object screens in headless Chromium against ombrel-loopback, light and
// dark, on the real commands: a type's saved view chosen on an object's
// sheet draws the object through its template, and what is typed there is
// saved; the built-in type "Page" shows its schema read-only in the side
// panel; the trash's "↩ Restaurer" and "Vider la corbeille" keep their text
// legible on their fills; and every visible text of the sidebar, a sheet,
// the palette, the trash and the settings reaches its contrast in the dark
// theme (4.5:1, 3:1 for large text, placeholders and key caps), and so do
// a type's screen with its schema and the home.
// Usage: node objects.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, nextFrames, pageCommands, recordPageErrors, startNotesWorkspace, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `objects-${name}.png`), animations: 'disabled' });
};

const serverPort = await assertServerPortFree('objects');

const errors = [];
const record = async ({ page }) => recordPageErrors(page, errors, { failedRequests: true });

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const sheet = (page) => page.locator('.sheet-wrapper .object-sheet');
const toast = (page, text) => page.locator('.toast', { has: page.locator('.toast-message', { hasText: text }) });

async function theme(page, scheme) {
  await page.emulateMedia({ colorScheme: scheme });
  await page.waitForFunction((dark) => (document.documentElement.dataset.theme === 'dark') === dark, scheme === 'dark', { timeout: 10000 });
}

async function bothThemes(page, name) {
  await shot(page, name);
  await theme(page, 'dark');
  await shot(page, `${name}-dark`);
  await theme(page, 'light');
}

// Runs in the page: the contrast of every visible text under the roots,
// against the background composed from its ancestors' fills. Answers the
// texts below their least ratio, and how many texts were measured.
function scanContrast({ roots, only = null }) {
  const parse = (text) => {
    let m = text.match(/^rgba?\(([^)]+)\)$/);
    if (m) {
      const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
    }
    m = text.match(/^color\(srgb ([^)]+)\)$/);
    if (m) {
      const parts = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return { r: parts[0] * 255, g: parts[1] * 255, b: parts[2] * 255, a: parts.length > 3 ? parts[3] : 1 };
    }
    return null;
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1
  });
  const luminance = ({ r, g, b }) => {
    const [R, G, B] = [r, g, b].map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * R + 0.7152 * G + 0.0722 * B;
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const canvas = parse(getComputedStyle(document.documentElement).backgroundColor);
  const page = canvas && canvas.a > 0 ? over(canvas, { r: 255, g: 255, b: 255, a: 1 }) : { r: 255, g: 255, b: 255, a: 1 };
  /** The fill behind an element, and the opacity its text is drawn with; null over a picture. */
  const behind = (element) => {
    const layers = [];
    let opacity = 1;
    let reachedOpaque = false;
    for (let at = element; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (!reachedOpaque) opacity *= Number(style.opacity);
      if (style.backgroundImage !== 'none' && !style.backgroundImage.startsWith('linear-gradient(transparent')) return null;
      const fill = parse(style.backgroundColor);
      if (fill && fill.a > 0) {
        layers.push(fill);
        if (fill.a >= 1) {
          reachedOpaque = true;
          break;
        }
      }
    }
    let colour = page;
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return { colour, opacity };
  };
  const width = innerWidth;
  const height = innerHeight;
  const shown = (element) => {
    if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < height && box.left < width;
  };
  const failures = [];
  let measured = 0;
  const measure = (element, colourText, least, what) => {
    const place = behind(element);
    const text = parse(colourText);
    if (!place || !text || text.a === 0) return;
    const drawn = over({ ...text, a: text.a * place.opacity }, place.colour);
    const value = ratio(drawn, place.colour);
    measured++;
    if (value + 0.005 < least) {
      const name = `${element.tagName.toLowerCase()}${element.className && typeof element.className === 'string' ? '.' + element.className.trim().split(/\s+/).join('.') : ''}`;
      failures.push({ what: what.slice(0, 60), where: name, ratio: Math.round(value * 100) / 100, least, colour: colourText, on: `rgb(${Math.round(place.colour.r)}, ${Math.round(place.colour.g)}, ${Math.round(place.colour.b)})` });
    }
  };
  const seen = new Set();
  for (const selector of roots) {
    for (const root of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!element || seen.has(element) || node.textContent.trim() === '') continue;
        seen.add(element);
        if (only && !element.matches(only)) continue;
        if (element.closest('svg, style, script')) continue;
        // Inactive controls are left out of the contrast rule.
        if (element.closest(':disabled, [aria-disabled="true"]')) continue;
        if (!shown(element)) continue;
        const style = getComputedStyle(element);
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const placeholderLike = !!element.closest('kbd, .empty-block-hint');
        measure(element, style.color, large || placeholderLike ? 3 : 4.5, node.textContent.trim());
      }
      for (const field of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
        if (field.value !== '' || field.placeholder.trim() === '' || field.disabled || !shown(field)) continue;
        measure(field, getComputedStyle(field, '::placeholder').color, 3, `placeholder « ${field.placeholder} »`);
      }
    }
  }
  return { failures, measured };
}

async function legibleInDark(page, what, roots, least = 10) {
  const { failures, measured } = await page.evaluate(scanContrast, { roots });
  assert.ok(measured >= least, `${what}: ${measured} textes mesurés seulement`);
  assert.deepEqual(failures, [], `${what}: textes trop pâles en sombre`);
  return measured;
}

await withLoopbackPage(program, 'objects', async ({ page }) => {
  await page.setViewportSize({ width: 1400, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const { ok, waitUntil } = pageCommands(page);
  const reloadOpened = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
  };

  // ---- A type "Livre" with a saved view, an object in the tree, two pages.
  const livre = await ok('create_object_type', { name: 'Livre' });
  const auteur = {
    id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
    is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
  };
  await ok('upsert_property_definition', { definition: auteur });
  const view = await ok('create_object_type_view', { objectTypeId: livre.id, name: 'Carte', viewKind: 'template', config: '{}' });
  await ok('update_object_type_view_config', { id: view.id, config: JSON.stringify({ template: '# Fiche\n\nAuteur : {Auteur editable=true}' }) });
  const dune = await ok('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await ok('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await ok('set_property_value', { objectId: dune.id, propertyDefinitionId: auteur.id, value: JSON.stringify('Herbert'), changedBy: null });
  const welcome = (await ok('list_all_objects')).find((object) => object.name === 'Bienvenue');
  for (const name of ['Brouillon', 'Vide']) {
    const made = await ok('create_object', { object: { object_type_id: welcome.object_type_id, name } });
    await ok('place_object_in_tree', { objectId: made.id, parentEntryId: null, position: null });
  }
  await reloadOpened();

  // ---- The saved view on Dune's sheet: the template with the object's value, in place of the text.
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('textarea.title-input').waitFor({ timeout: 15000 });
  await sheet(page).locator('.live-body .rte-host').waitFor({ timeout: 15000 });
  await sheet(page).locator('select.view-select').selectOption({ label: 'Carte' });
  const host = sheet(page).locator('.live-body .view-host');
  await host.locator('h1', { hasText: 'Fiche' }).waitFor({ timeout: 15000 });
  const field = host.locator('input.ovr-input');
  assert.equal(await field.inputValue(), 'Herbert');
  assert.equal(await sheet(page).locator('.live-body .rte-host').count(), 0, 'the view takes the place of the text');
  await bothThemes(page, 'sheet-view');
  await field.fill('Frank Herbert');
  const stored = async () =>
    JSON.parse((await ok('list_property_values', { objectId: dune.id })).find((value) => value.property_definition_id === auteur.id)?.value ?? 'null');
  await waitUntil('the typed value is saved', async () => (await stored()) === 'Frank Herbert');
  await sheet(page).locator('select.view-select').selectOption({ label: 'Vue par défaut' });
  await sheet(page).locator('.live-body .rte-host').waitFor({ timeout: 15000 });
  assert.equal(await host.count(), 0);

  // ---- The built-in type "Page": its schema panel offers no edit.
  await treeRow(page, 'Bienvenue').click();
  await sheet(page).locator('.breadcrumb-type', { hasText: 'Page' }).click();
  const typeScreen = page.locator('.type-screen');
  await typeScreen.waitFor({ timeout: 15000 });
  assert.equal(await typeScreen.locator('input.type-name').getAttribute('readonly'), '');
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  const schema = page.locator('.right-panel .schema-panel');
  await schema.waitFor({ timeout: 15000 });
  for (const label of ['Nom du Type', 'Pluriel du Type']) {
    const input = schema.getByLabel(label, { exact: true });
    assert.equal(await input.getAttribute('readonly'), '', `${label} is read-only`);
    await input.click();
    await page.keyboard.type('x');
    await page.keyboard.press('Enter');
  }
  assert.equal(await schema.getByLabel('Reprendre les propriétés de…').count(), 0);
  for (const arrow of await schema.locator('.prop-row .arrow').all()) assert.equal(await arrow.isDisabled(), true);
  assert.equal(await toast(page, 'Impossible').count(), 0, 'nothing was tried');
  assert.ok((await ok('list_object_types')).some((type) => type.id === 'page' && type.name === 'Page'));
  await bothThemes(page, 'page-type-schema');
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();

  // ---- The trash: its accent and danger fills keep their text legible.
  await treeRow(page, 'Brouillon').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Mettre à la corbeille' }).click();
  await sidebar(page).locator('.trash-btn').click();
  const trash = page.locator('.trash-screen');
  await trash.locator('.item', { hasText: 'Brouillon' }).waitFor({ timeout: 15000 });
  await theme(page, 'dark');
  await trash.locator('.btn-empty').hover();
  // The hover fill is the danger colour, once its transition is over.
  await page.waitForFunction(() => {
    const probe = document.createElement('div');
    probe.style.background = 'var(--danger)';
    document.body.append(probe);
    const danger = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return getComputedStyle(document.querySelector('.trash-screen .btn-empty')).backgroundColor === danger;
  }, null, { timeout: 5000 });
  await shot(page, 'trash-empty-hover-dark');
  assert.deepEqual((await page.evaluate(scanContrast, { roots: ['.trash-screen .list-header'], only: '.btn-empty' })).failures, [], '"Vider la corbeille" on hover');
  await trash.locator('.item-info', { hasText: 'Brouillon' }).click();
  await trash.locator('.btn-restore').waitFor({ timeout: 15000 });
  await page.mouse.move(5, 400);
  const restoreScan = await page.evaluate(scanContrast, { roots: ['.trash-screen .item-header'], only: '.btn-restore' });
  assert.equal(restoreScan.measured, 1);
  assert.deepEqual(restoreScan.failures, [], '"↩ Restaurer"');
  await theme(page, 'light');
  await bothThemes(page, 'trash-item');
  await trash.locator('.btn-back').click();
  await trash.locator('.item', { hasText: 'Brouillon' }).waitFor({ timeout: 15000 });

  // ---- Every visible text, in the dark: the sidebar and the trash.
  await theme(page, 'dark');
  await legibleInDark(page, 'la corbeille', ['.trash-screen'], 4);
  await legibleInDark(page, 'la sidebar', ['aside.sidebar'], 10);

  // A sheet, its properties open, the empty text's hint shown under the caret.
  await treeRow(page, 'Vide').click();
  await sheet(page).locator('.live-body .ProseMirror').waitFor({ timeout: 15000 });
  // Enter in the title moves the caret into the text.
  await sheet(page).locator('textarea.title-input').click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await sheet(page).locator('.empty-block-hint').first().waitFor({ timeout: 15000 });
  await shot(page, 'sheet-empty-dark');
  await legibleInDark(page, 'une fiche', ['.sheet-wrapper', '.surface-toolbar', '.titlebar'], 5);
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('.properties-toggle').waitFor({ timeout: 15000 });
  if ((await sheet(page).locator('.properties-toggle').getAttribute('aria-expanded')) !== 'true') await sheet(page).locator('.properties-toggle').click();
  await sheet(page).locator('.stamp-row').first().waitFor({ timeout: 15000 });
  await shot(page, 'sheet-properties-dark');
  await legibleInDark(page, 'une fiche et ses propriétés', ['.sheet-wrapper'], 5);

  // A type's screen with its schema in the side panel, then the home.
  await sidebar(page).locator('.type-item', { hasText: 'Livre' }).locator('.type-item-btn').first().click();
  await page.locator('.type-screen .object-grid .list-row').first().waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Afficher le panneau latéral' }).click();
  await page.locator('.right-panel .schema-panel').waitFor({ timeout: 15000 });
  await shot(page, 'type-screen-dark');
  await legibleInDark(page, "l'écran d'un Type et son schéma", ['.type-screen', '.right-panel'], 10);
  await page.getByRole('button', { name: 'Masquer le panneau latéral' }).click();
  await page.getByRole('button', { name: 'Accueil', exact: true }).click();
  await page.locator('.home .home-header').waitFor({ timeout: 15000 });
  await page.locator('.home .sections .cell').first().waitFor({ timeout: 15000 });
  await shot(page, 'home-dark');
  await legibleInDark(page, "l'accueil", ['.home'], 3);
  await treeRow(page, 'Dune').click();
  await sheet(page).locator('textarea.title-input').waitFor({ timeout: 15000 });

  // The palette, with its results and its footer of key caps.
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Accès rapide' });
  await palette.waitFor({ timeout: 15000 });
  await palette.getByRole('option').first().waitFor({ timeout: 15000 });
  await shot(page, 'palette-dark');
  await legibleInDark(page, 'la palette (vide)', ['[role="dialog"][aria-label="Accès rapide"]'], 5);
  await page.keyboard.type('Du');
  await palette.getByRole('option', { name: /Dune/ }).first().waitFor({ timeout: 15000 });
  await legibleInDark(page, 'la palette', ['[role="dialog"][aria-label="Accès rapide"]'], 5);
  // Escape in steps: the query first, then the palette.
  await page.keyboard.press('Escape');
  await waitUntil('the query is cleared', async () => (await palette.getByRole('combobox').inputValue()) === '');
  await page.keyboard.press('Escape');
  await palette.waitFor({ state: 'detached', timeout: 10000 });

  // The settings, tab by tab.
  await sidebar(page).locator('button.profile-btn').click();
  const settings = page.getByRole('dialog', { name: 'Paramètres' });
  await settings.waitFor({ timeout: 15000 });
  const tabs = await settings.locator('.settings-nav button.nav-item').all();
  assert.ok(tabs.length >= 2, 'the settings have tabs');
  for (const [index, tab] of tabs.entries()) {
    const label = (await tab.innerText()).trim();
    await tab.click();
    await settings.locator('.settings-header h3', { hasText: label }).waitFor({ timeout: 10000 });
    await nextFrames(page);
    await shot(page, `settings-${index}-dark`);
    await legibleInDark(page, `les paramètres, onglet ${label}`, ['.settings-dialog'], 3);
  }
  await page.keyboard.press('Escape');
  await theme(page, 'light');

  assert.deepEqual(errors, []);
  console.log('objects: saved view on a sheet, built-in schema panel, trash fills and the dark contrast scan pass');
}, { deadlineMs: 240000, beforeGoto: record });
assert.ok(serverPort > 0);
