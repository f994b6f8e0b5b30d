// A collection view inside a page, in headless Chromium against
// ombrel-loopback on the real commands: a user inserts a table view through
// "/", shows the objects of a type in it, creates one more with the table's
// "+", and finds both the view and the new object after a reload.
// Usage: node page_views.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, startNotesWorkspace, storedDocument, waitUntil, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `page-views-${name}.png`) });
};
await assertServerPortFree('page_views');

const errors = [];
const record = async ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
};

await withLoopbackPage(program, 'page-views', async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 860 });
  await startNotesWorkspace(page, 'Camille');
  const sidebar = page.locator('aside.sidebar');

  const ok = async (name, args = {}) => {
    const [status, answer] = await page.evaluate(async ([name, args]) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    }, [name, args]);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };
  const livre = await ok('create_object_type', { name: 'Livre' });
  for (const name of ['Dune', 'Solaris']) await ok('create_object', { object: { object_type_id: livre.id, name } });
  const reading = await ok('create_object', { object: { object_type_id: 'page', name: 'Lectures' } });
  await ok('place_object_in_tree', { objectId: reading.id, parentEntryId: null, position: null });

  const editor = page.locator('.kept-sheet-host:visible .rte-host .ProseMirror');
  const view = editor.locator('.dbview-block .collection-frame');
  const rowNames = async () =>
    (await view.locator('tbody tr[data-object-id]').allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim().split(' ')[0]);
  const openReading = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await sidebar.locator('.row', { has: page.locator('.name', { hasText: 'Lectures' }) }).first().click();
    await editor.waitFor({ timeout: 20000 });
  };
  await openReading();

  // ---- "/vue" offers the views; "Vue Table" puts a free table view in the page.
  // On the first line, as a user does (a click at the middle of the tall empty editor scrolls the sheet).
  await editor.locator('p').first().click();
  await page.keyboard.type('/vue');
  const menu = page.locator('.suggestion-menu');
  await menu.getByText('Vue Table', { exact: true }).waitFor({ timeout: 10000 });
  await shot(page, 'slash');
  await menu.getByText('Vue Table', { exact: true }).click();
  await view.waitFor({ timeout: 10000 });
  assert.equal(await view.getAttribute('data-block'), 'table');

  // ---- Its settings: the source becomes the type "Livre".
  await view.locator('.title-line .count').waitFor({ timeout: 10000 });
  await view.getByRole('button', { name: 'Réglages de la vue' }).click();
  const panel = page.locator('[data-view-settings]');
  await panel.locator('[data-row="source"]').click();
  await panel.getByRole('radio', { name: /^Type/ }).click();
  await panel.locator(`[data-type-row="${livre.id}"] input`).check();
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached', timeout: 5000 });
  await view.locator('tbody tr[data-object-id]').nth(1).waitFor({ timeout: 10000 });
  assert.deepEqual((await rowNames()).sort(), ['Dune', 'Solaris']);
  await shot(page, 'table');

  // ---- The table's "+" creates a book in the view; its name is typed in place.
  await view.locator('tbody tr[data-object-id]').first().hover();
  const add = page.getByRole('button', { name: 'Ajouter un objet' });
  await add.waitFor({ timeout: 5000 });
  await shot(page, 'add-handle');
  await add.click();
  await view.locator('tbody tr[data-object-id]').nth(2).waitFor({ timeout: 10000 });
  const name = view.locator('tbody input:focus');
  await name.waitFor({ timeout: 5000 });
  await name.fill('Ubik');
  await name.press('Enter');
  await page.waitForFunction(async (typeId) => {
    const r = await fetch('/ipc/list_all_objects', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return (await r.json()).some((o) => o.object_type_id === typeId && o.name === 'Ubik');
  }, livre.id, { timeout: 10000 });
  await shot(page, 'created');

  // ---- After a reload the page holds the view, and the view the new book.
  await waitUntil('the view and its source stored', async () => (await storedDocument(page, reading.id)).xml.includes(livre.id));
  await openReading();
  await view.locator('tbody tr[data-object-id]').nth(2).waitFor({ timeout: 20000 });
  assert.deepEqual((await rowNames()).sort(), ['Dune', 'Solaris', 'Ubik']);
  await shot(page, 'reloaded');

  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await shot(page, 'dark');

  assert.deepEqual(errors, [], 'no page error');
  console.log('page_views: a view inserted through "/", shown, added to and reloaded passes in Chromium');
}, { beforeGoto: record, deadlineMs: 120000 });
