// Headless Chromium (Debian's /usr/bin/chromium) goes through the first
// start of the page served by ombrel-loopback: the onboarding creates and
// opens "Mon espace" on the native side; a reload then reopens it silently,
// with the tabs remembered for it.
// Usage: node workspace.test.mjs <ombrel-loopback executable> [screenshot.png]
import assert from 'node:assert/strict';
import { withLoopbackPage } from './loopback_page.mjs';

const [program, screenshot] = process.argv.slice(2);

const LOAD_FAILED = 'Erreur lors du chargement du workspace.';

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

  const opened = page.locator('main.workspace:not([data-workspace-id=""])');
  await opened.waitFor({ timeout: 30000 });
  const workspaceId = await opened.getAttribute('data-workspace-id');
  assert.equal(await page.getByText(LOAD_FAILED).count(), 0);

  const call = (name, args = {}) => page.evaluate(async ([name, args]) => {
    const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
    return [r.status, await r.json()];
  }, [name, args]);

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

  // Two pages in the tree, and tabs remembered for the workspace: theirs
  // and one of an object deleted since.
  const ids = [];
  for (const name of ['Alpha', 'Beta']) {
    const [status, object] = await call('create_object', { object: { object_type_id: 'page', name } });
    assert.equal(status, 200);
    assert.equal((await call('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null }))[0], 200);
    ids.push(object.id);
  }
  const saved = { tabs: [{ id: ids[0], kind: 'object' }, { id: 'deleted-since', kind: 'object' }, { id: ids[1], kind: 'object' }], activeId: ids[1] };
  await page.addInitScript(([key, value]) => {
    if (sessionStorage.getItem('tabs-seeded')) return;
    sessionStorage.setItem('tabs-seeded', '1');
    localStorage.setItem(key, value);
  }, ['ombrel.tabs.' + workspaceId, JSON.stringify(saved)]);

  // A reload reopens the workspace by itself, silently, with its tabs.
  commands.length = 0;
  await page.reload();
  await page.locator(`main.workspace[data-workspace-id="${workspaceId}"]`).waitFor({ timeout: 30000 });
  await page.locator('.tabs .tab').nth(1).waitFor({ timeout: 30000 });
  assert.equal(await page.getByText('Bienvenue dans Ombrel').count(), 0);
  assert.deepEqual(await page.locator('.tabs .tab').allTextContents(), ['Alpha', 'Beta']);
  assert.equal(await page.locator('.tabs .tab.active').textContent(), 'Beta');
  const reopenings = commands.filter((c) => c.name === 'open_workspace');
  assert.deepEqual(reopenings.map((c) => [JSON.parse(c.body), c.status]), [[{ workspaceId, name: 'Mon espace' }, 200]]);
  assert.equal(commands.some((c) => c.name === 'create_local_workspace'), false);
  // The restored strip is remembered again, without the deleted object.
  await page.waitForFunction(([key, expected]) => localStorage.getItem(key) === expected,
    ['ombrel.tabs.' + workspaceId, JSON.stringify({ tabs: [{ id: ids[0], kind: 'object' }, { id: ids[1], kind: 'object' }], activeId: ids[1] })],
    { timeout: 10000 });
  // The metadata poll runs for the open workspace.
  await page.waitForResponse((r) => r.url().endsWith('/ipc/peer_metadata_revision'), { timeout: 10000 });
  assert.equal(await page.getByText(LOAD_FAILED).count(), 0);
  assert.deepEqual(errors, []);
  if (screenshot) await page.screenshot({ path: screenshot });
  console.log('loopback: onboarding, opening and silent reopening pass');
}, { deadlineMs: 100000, beforeGoto: record });
