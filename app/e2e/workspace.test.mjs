// Headless Chromium (Debian's /usr/bin/chromium) goes through the first
// start of the page served by ombrel-loopback: the onboarding creates and
// opens "Mon espace" on the native side; a reload then reopens it silently,
// with the tabs remembered for it; the user reorders, closes and finds
// them again, folds the sidebar and peeks at it.
// Usage: node workspace.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pageCommands, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });

const LOAD_FAILED = 'Erreur lors du chargement du workspace.';
const tabOf = (page) => page.getByRole('tablist', { name: 'Onglets ouverts' }).getByRole('tab');

const errors = [];
// Every command the page sends, with its arguments and its answer's status.
const commands = [];
const record = async ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('response', async (response) => {
    const url = new URL(response.url());
    if (!url.pathname.startsWith('/ipc/')) return;
    commands.push({ name: decodeURIComponent(url.pathname.slice(5)), body: response.request().postData(), status: response.status() });
  });
};

await withLoopbackPage(program, 'ws', async ({ page }) => {
  // The onboarding, as a user goes through it.
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill('Chromie');
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();

  const opened = page.locator('.layout:not([data-workspace-id=""])');
  await opened.waitFor({ timeout: 30000 });
  const workspaceId = await opened.getAttribute('data-workspace-id');
  assert.equal(await page.getByText(LOAD_FAILED).count(), 0);

  const { call } = pageCommands(page);

  // The native side holds the opening: the row of "Mon espace", stamped.
  const [listed, workspaces] = await call('app_list_workspaces');
  assert.equal(listed, 200);
  assert.deepEqual(workspaces.map((w) => w.name), ['Mon espace']);
  assert.equal(workspaces[0].id, workspaceId);
  assert.equal(typeof workspaces[0].last_opened, 'number');
  const created = commands.filter((c) => c.name === 'create_local_workspace');
  assert.deepEqual(created.map((c) => [JSON.parse(c.body), c.status]), [[{ name: 'Mon espace' }, 200]]);
  const openings = commands.filter((c) => c.name === 'open_workspace');
  assert.deepEqual(openings.map((c) => [JSON.parse(c.body), c.status]), [[{ workspaceId, name: 'Mon espace' }, 200]]);
  const [, prefs] = await call('get_preferences');
  assert.equal(prefs.onboarding_completed, true);
  assert.equal(prefs.profile.name, 'Chromie');

  // Three pages in the tree, and tabs remembered for the workspace: theirs
  // and one of an object deleted since.
  const ids = [];
  for (const name of ['Alpha', 'Beta', 'Gamma']) {
    const [status, object] = await call('create_object', { object: { object_type_id: 'page', name } });
    assert.equal(status, 200);
    assert.equal((await call('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null }))[0], 200);
    ids.push(object.id);
  }
  const saved = { tabs: [{ id: ids[0], kind: 'object' }, { id: 'deleted-since', kind: 'object' }, { id: ids[1], kind: 'object' }, { id: ids[2], kind: 'object' }], activeId: ids[1] };
  await page.addInitScript(([key, value]) => {
    if (sessionStorage.getItem('tabs-seeded')) return;
    sessionStorage.setItem('tabs-seeded', '1');
    localStorage.setItem(key, value);
  }, ['ombrel.tabs.' + workspaceId, JSON.stringify(saved)]);

  // A reload reopens the workspace by itself, silently, with its tabs.
  const tabs = tabOf(page);
  commands.length = 0;
  await page.reload();
  await page.locator(`.layout[data-workspace-id="${workspaceId}"]`).waitFor({ timeout: 30000 });
  await tabs.nth(2).waitFor({ timeout: 30000 });
  assert.equal(await page.getByText('Bienvenue dans Ombrel').count(), 0);
  assert.deepEqual(await tabs.locator('.tab-label').allTextContents(), ['Alpha', 'Beta', 'Gamma']);
  assert.equal(await tabs.and(page.locator('[aria-selected="true"]')).locator('.tab-label').textContent(), 'Beta');
  const reopenings = commands.filter((c) => c.name === 'open_workspace');
  assert.deepEqual(reopenings.map((c) => [JSON.parse(c.body), c.status]), [[{ workspaceId, name: 'Mon espace' }, 200]]);
  assert.equal(commands.some((c) => c.name === 'create_local_workspace'), false);
  // The restored strip is remembered again, without the deleted object.
  await page.waitForFunction(([key, expected]) => localStorage.getItem(key) === expected,
    ['ombrel.tabs.' + workspaceId, JSON.stringify({ tabs: [{ id: ids[0], kind: 'object' }, { id: ids[1], kind: 'object' }, { id: ids[2], kind: 'object' }], activeId: ids[1] })],
    { timeout: 10000 });
  // The metadata poll runs for the open workspace.
  await page.waitForResponse((r) => r.url().endsWith('/ipc/peer_metadata_revision'), { timeout: 10000 });
  assert.equal(await page.getByText(LOAD_FAILED).count(), 0);

  // The user drags the first tab after the last, then closes the active one.
  const labels = () => tabs.locator('.tab-label').allTextContents();
  const selected = () => tabs.and(page.locator('[aria-selected="true"]')).locator('.tab-label').allTextContents();
  await tabs.nth(0).dragTo(page.locator('.tabs-filler'));
  await page.waitForFunction(() => document.querySelector('[role="tab"] .tab-label')?.textContent === 'Beta', null, { timeout: 10000 });
  assert.deepEqual(await labels(), ['Beta', 'Gamma', 'Alpha']);
  assert.deepEqual(await selected(), ['Beta']);
  await tabs.nth(0).locator('.close-btn').click();
  assert.deepEqual(await labels(), ['Gamma', 'Alpha']);
  assert.deepEqual(await selected(), ['Gamma']);

  // Ctrl+J shows the home: no tab is selected, the home button is.
  await page.keyboard.press('Control+j');
  await page.locator('button.home-btn.active').waitFor({ timeout: 10000 });
  assert.deepEqual(await selected(), []);

  // Ctrl+Tab folds the sidebar away; the left strip shows it over the page.
  await page.keyboard.press('Control+Tab');
  await page.locator('.sidebar-hotzone').waitFor({ timeout: 10000 });
  assert.equal(await page.locator('aside.sidebar').count(), 0);
  await page.mouse.move(300, 400);
  await page.mouse.move(6, 400, { steps: 4 });
  await page.locator('.sidebar-peek aside.sidebar').waitFor({ timeout: 10000 });
  await page.locator('.sidebar-peek aside.sidebar').evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  if (shots) await page.screenshot({ path: join(shots, 'workspace-peek.png') });
  await page.mouse.move(700, 400, { steps: 4 });
  await page.locator('.sidebar-peek').waitFor({ state: 'detached', timeout: 10000 });
  await page.keyboard.press('Control+Tab');
  await page.locator('aside.sidebar').waitFor({ timeout: 10000 });

  // A reload finds the strip as the user left it.
  await page.waitForFunction(([key, expected]) => localStorage.getItem(key) === expected,
    ['ombrel.tabs.' + workspaceId, JSON.stringify({ tabs: [{ id: ids[2], kind: 'object' }, { id: ids[0], kind: 'object' }], activeId: ids[2] })],
    { timeout: 10000 });
  await page.reload();
  await tabs.nth(1).waitFor({ timeout: 30000 });
  assert.deepEqual(await labels(), ['Gamma', 'Alpha']);
  assert.deepEqual(await selected(), ['Gamma']);

  // Both themes, and the page as it prints: the chrome stays off paper.
  if (shots) {
    await page.emulateMedia({ colorScheme: 'light' });
    await page.screenshot({ path: join(shots, 'workspace-light.png') });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await page.screenshot({ path: join(shots, 'workspace-dark.png') });
    await page.emulateMedia({ colorScheme: 'light' });
    const pdf = join(shots, 'workspace-print.pdf');
    await page.pdf({ path: pdf, format: 'A4' });
    execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', pdf, join(shots, 'workspace-print')]);
  }
  assert.deepEqual(errors, []);
  console.log('loopback: onboarding, opening, silent reopening and the tab strip pass');
}, { deadlineMs: 100000, beforeGoto: record });
