// Exports and view templates as a user goes through them in headless
// Chromium against ombrel-loopback on the real commands, the save dialogs
// answered into a folder of the test (OMBREL_LOOPBACK_SAVE_DIR): a page with
// numbered headings, a resized table, a callout, an image and its
// properties exported as markdown from the share menu, then printed to PDF;
// a type's view template edited with a property field made editable, saved
// and reopened; the type's objects exported as CSV and JSON.
// Usage: node exports.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as Y from 'yjs';
import { assertServerPortFree, pageCommands, startNotesWorkspace, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `exports-${name}.png`) });
};

const serverPort = await assertServerPortFree('exports');

// Where the host's save dialogs put what they are given.
const saved = mkdtempSync(join(tmpdir(), 'ombrel-e2e-exports-saved-'));
process.env.OMBREL_LOOPBACK_SAVE_DIR = saved;
process.once('exit', () => rmSync(saved, { recursive: true, force: true }));

const errors = [];
const record = async ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
};

const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const sheet = (page) => page.locator('.kept-sheet-host:visible');

// A 1 × 1 red PNG.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

// The page's text, built as the editor stores it.
function pageText(assetId) {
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
  const cell = (name, value, width) => element(name, { colspan: 1, rowspan: 1, colwidth: [width] }, [paragraph(value)]);
  fragment.insert(0, [
    element('heading', { level: 1, numbered: true }, [text('Objectifs')]),
    paragraph('Un plan en trois temps.'),
    element('heading', { level: 2, numbered: true }, [text('Détails')]),
    element('table', {}, [
      element('tableRow', {}, [cell('tableHeader', 'Étape', 150), cell('tableHeader', 'Durée', 90)]),
      element('tableRow', {}, [cell('tableCell', 'Cadrage', 150), cell('tableCell', '2 jours', 90)])
    ]),
    element('callout', { color: '#eb6060', icon: 'reicon:alert-triangle' }, [paragraph('Attention aux délais')]),
    element('paragraph', {}, [element('image', { assetId, alt: 'Logo' })])
  ]);
  for (const [node, value] of texts) node.insert(0, value);
  return Array.from(Y.encodeStateAsUpdate(doc));
}

const waitForFile = async (name) => {
  const path = join(saved, name);
  await waitUntil(`${name} saved`, () => existsSync(path), 10000).catch(() => null);
  assert.ok(existsSync(path), `${name} saved`);
  return readFileSync(path, 'utf8');
};

await withLoopbackPage(program, 'exports', async ({ page }) => {
  try {
    await steps(page);
  } catch (error) {
    await shot(page, 'failure');
    throw error;
  }
}, { deadlineMs: 150000, beforeGoto: record });

async function steps(page) {
  await page.setViewportSize({ width: 1280, height: 800 });
  await startNotesWorkspace(page, 'Camille');
  const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');

  const { call } = pageCommands(page);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };

  // ---- A type with two properties, one object whose page holds every kind of block.
  const contact = await ok('create_object_type', { name: 'Contacts' });
  const definition = (name, position) => ({
    id: randomUUID(), object_type_id: contact.id, owner_object_id: null, name, value_kind: 'text', container_kind: 'single',
    is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position
  });
  const phone = definition('Téléphone', 0);
  const company = definition('Entreprise', 1);
  await ok('upsert_property_definition', { definition: phone });
  await ok('upsert_property_definition', { definition: company });
  const plan = await ok('create_object', { object: { object_type_id: contact.id, name: 'Plan projet' } });
  await ok('place_object_in_tree', { objectId: plan.id, parentEntryId: null, position: null });
  await ok('set_property_value', { objectId: plan.id, propertyDefinitionId: phone.id, value: JSON.stringify('01 | 02'), changedBy: null });
  const assetId = await page.evaluate(async ([bytes, workspace]) => {
    const r = await fetch('/ipc/insert_asset_raw', {
      method: 'POST', body: new Uint8Array(bytes), headers: { 'content-type': 'application/octet-stream', 'x-workspace-id': workspace, 'x-mime-type': 'image/png' }
    });
    return r.json();
  }, [Array.from(png), workspaceId]);
  await ok('insert_content_update', { targetId: plan.id, updateBytes: pageText(assetId) });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Plan projet').click();
  await sheet(page).getByText('Attention aux délais').waitFor({ timeout: 20000 });

  // ---- Markdown from the share menu.
  await page.getByRole('button', { name: 'Partager' }).click();
  await shot(page, 'share-menu');
  await page.getByText('Exporter en Markdown…').click();
  await page.getByText('Document exporté en Markdown.').waitFor({ timeout: 15000 });
  const markdown = await waitForFile('Plan projet.md');
  for (const expected of [
    '| Propriété | Valeur |\n| --- | --- |\n| Téléphone | 01 \\| 02 |\n| Entreprise |  |\n\n',
    '# 1\\. Objectifs\n\nUn plan en trois temps.\n\n## 1.1 Détails',
    ':::table{colwidths="150,90"}\n| Étape | Durée |\n| --- | --- |\n| Cadrage | 2 jours |\n:::',
    ':::callout{color="#eb6060" icon="reicon:alert-triangle"}\nAttention aux délais\n:::',
    '![Logo](data:image/png;base64,'
  ]) {
    assert.ok(markdown.includes(expected), `the markdown holds ${JSON.stringify(expected)}:\n${markdown}`);
  }

  // ---- Printed: the page's print style, as Chromium's PDF (first page as PNG).
  // Headless Chromium has no print dialog to answer: the page's print call
  // is recorded with the title it runs under, then Chromium prints the page.
  const titleBefore = await page.title();
  await page.evaluate(() => {
    window.print = () => {
      window.__printedUnder = document.title;
      window.dispatchEvent(new Event('afterprint'));
    };
  });
  await page.getByRole('button', { name: 'Partager' }).click();
  await page.getByText('Exporter en PDF…').click();
  // The export's module loads on first use: the print call comes once it is there.
  await page.waitForFunction(() => window.__printedUnder !== undefined, null, { timeout: 15000 });
  assert.equal(await page.evaluate(() => window.__printedUnder), 'Plan projet', 'printed under the page name');
  assert.equal(await page.title(), titleBefore, 'the title comes back after printing');
  const pdf = join(saved, 'Plan projet.pdf');
  writeFileSync(pdf, await page.pdf({ format: 'A4' }));
  if (shots) execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', pdf, join(shots, 'exports-printed')]);

  // ---- The type's view template: a property field made editable, saved, reopened.
  const view = await ok('create_object_type_view', { objectTypeId: contact.id, name: 'Carte', viewKind: 'template', config: '{}' });
  await ok('update_object_type_view_config', { id: view.id, config: JSON.stringify({ template: 'Fiche de contact', layout: 'compact' }) });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  const typeRow = sidebar(page).locator('.type-item', { hasText: 'Contacts' }).first();
  await typeRow.hover();
  await typeRow.getByRole('button', { name: 'Développer les vues' }).click();
  await sidebar(page).locator('.view-btn', { hasText: 'Carte' }).click();
  const editorPanel = page.locator('.view-editor');
  await editorPanel.getByText('Fiche de contact').waitFor({ timeout: 15000 });
  assert.equal(await editorPanel.locator('.save').isDisabled(), true, 'nothing to save before an edit');
  await editorPanel.locator('.ProseMirror').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' — tél. ');
  await page.keyboard.type('/pro');
  const menu = page.locator('.suggestion-menu');
  await menu.getByRole('menuitem', { name: 'Propriété' }).waitFor({ timeout: 10000 });
  assert.equal((await menu.getByRole('menuitem').first().textContent()).trim(), 'Propriété', '"Propriété" comes first');
  await page.keyboard.press('Enter');
  await page.locator('.prop-picker-menu').waitFor({ timeout: 5000 });
  await page.keyboard.press('Enter');
  const chip = editorPanel.locator('.property-block-chip');
  await chip.waitFor({ timeout: 5000 });
  assert.equal(await chip.locator('.prop-chip-label').textContent(), '{Téléphone}');
  await chip.locator('.prop-chip-editable input').check();
  await editorPanel.locator('.dirty').waitFor({ timeout: 5000 });
  await shot(page, 'template-editor');
  await editorPanel.getByRole('button', { name: 'Sauvegarder' }).click();
  await editorPanel.locator('.dirty').waitFor({ state: 'detached', timeout: 10000 });
  const stored = JSON.parse((await ok('get_object_type_view', { id: view.id })).config);
  assert.equal(stored.template, `Fiche de contact — tél. {prop:${phone.id} editable=true}`);
  assert.equal(stored.layout, 'compact', 'the configuration keeps its other members');
  await editorPanel.getByRole('button', { name: 'Fermer' }).click();
  await editorPanel.waitFor({ state: 'detached', timeout: 5000 });
  await sidebar(page).locator('.view-btn', { hasText: 'Carte' }).click();
  await editorPanel.locator('.property-block-chip').waitFor({ timeout: 15000 });
  assert.equal(await editorPanel.locator('.prop-chip-editable input').isChecked(), true, 'reopened ticked');
  await shot(page, 'template-reopened');
  await editorPanel.getByRole('button', { name: 'Fermer' }).click();

  // ---- The type's objects as CSV and JSON, from its screen.
  await sidebar(page).locator('.type-item-btn', { hasText: 'Contacts' }).click();
  for (const [format, label] of [['csv', 'CSV'], ['json', 'JSON']]) {
    await page.getByRole('button', { name: 'Exporter…' }).click();
    await page.getByRole('menuitem', { name: `Exporter en ${label}…` }).click();
    await page.getByText(`Base exportée en ${label}.`).waitFor({ timeout: 15000 });
    const contents = await waitForFile(`Contacts.${format}`);
    assert.ok(contents.includes('Plan projet'), `${format} holds the object`);
    assert.ok(contents.includes('01 | 02'), `${format} holds its value`);
  }
  await shot(page, 'type-exported');

  // ---- The dark theme over the share menu.
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
  await treeRow(page, 'Plan projet').click();
  await page.getByRole('button', { name: 'Partager' }).click();
  await shot(page, 'share-menu-dark');
  await page.keyboard.press('Escape');

  assert.deepEqual(errors, [], 'no page error');
}
