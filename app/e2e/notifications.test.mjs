// Headless Chromium (Debian's /usr/bin/chromium) runs the page's real stores
// against ombrel-loopback: the project module is switched on from the store
// with its settings, which read back from the workspace; a notification
// taken while the page is hidden goes to the shell's notification service
// (faked here: its three commands are answered by the test).
// Usage: node notifications.test.mjs <ombrel-loopback executable>
import { readFileSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import { withLoopbackPage } from './loopback_page.mjs';

const [program] = process.argv.slice(2);
const here = fileURLToPath(new URL('.', import.meta.url));
const web = join(here, '..', '..', 'web');

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
const errors = [];
// The shell's notification service: permission granted, notifications recorded.
const shown = [];
const asked = [];

// Before the first navigation: the stores page built into the test's folder
// with the page's own tools and served at the host's origin (so that its
// calls carry the host's cookie), and the fake notification service.
async function prepare({ page, origin, work }) {
  const { build } = await import(pathToFileURL(join(web, 'node_modules/vite/dist/node/index.js')).href);
  const { svelte } = await import(pathToFileURL(join(web, 'node_modules/@sveltejs/vite-plugin-svelte/src/index.js')).href);
  const dist = join(work, 'dist');
  await build({
    configFile: false,
    root: join(here, 'stores-page'),
    base: '/e2e-stores/',
    logLevel: 'warn',
    plugins: [svelte({ configFile: false })],
    resolve: { alias: { $lib: join(web, 'src', 'lib') } },
    build: { outDir: dist, emptyOutDir: true, target: 'es2022' },
  });
  page.on('pageerror', (error) => errors.push(error.message));
  await page.route(origin + '/e2e-stores/**', (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname.slice('/e2e-stores/'.length));
    const file = normalize(join(dist, path === '' ? 'index.html' : path));
    if (!file.startsWith(dist + sep)) return route.fulfill({ status: 404 });
    try {
      return route.fulfill({ status: 200, contentType: types[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    } catch {
      return route.fulfill({ status: 404 });
    }
  });
  await page.route(/\/ipc\/plugin(:|%3A)notification/, (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice('/ipc/'.length));
    asked.push(command);
    const answers = { 'plugin:notification|is_permission_granted': true, 'plugin:notification|request_permission': 'granted' };
    if (command === 'plugin:notification|notify') {
      shown.push(JSON.parse(route.request().postData()));
      return route.fulfill({ status: 200, contentType: 'application/json', body: 'null' });
    }
    if (command in answers) return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answers[command]) });
    return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(`Command ${command} not found`) });
  });
}

await withLoopbackPage(program, 'notify', async ({ page, origin }) => {
  await page.goto(origin + '/e2e-stores/index.html');
  await page.locator('body[data-ready="true"]').waitFor({ state: 'attached', timeout: 30000 });

  const module = await page.evaluate(async () => {
    const { stores } = window;
    const call = async (name, args = {}) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    };
    await call('save_preferences', { prefs: { profile: { name: 'Chromie', username: 'chromie', email: '' }, onboarding_completed: true } });
    await stores.preferencesStore.load();
    const created = await stores.workspaceRegistry.createWorkspace('Projet e2e');
    await stores.switchToWorkspace(created.id);
    const ready = stores.activeWorkspace.id === created.id;
    const before = stores.pmStore.enabled;
    await stores.pmStore.activateWithSettings({ validation: false, milestones: true, testCases: false });
    const settings = {};
    for (const key of ['pm.enabled', 'pm.validation', 'pm.milestones', 'pm.test_cases']) settings[key] = (await call('get_workspace_setting', { key }))[1];
    // A fresh load reads the same settings back.
    stores.pmStore.reset();
    await stores.pmStore.load();
    const store = { enabled: stores.pmStore.enabled, validation: stores.pmStore.validationEnabled,
      milestones: stores.pmStore.milestonesEnabled, testCases: stores.pmStore.testCasesEnabled };
    return { ready, before, settings, store, username: stores.memberStore.usernameIn(created.id) };
  });
  assert.equal(module.ready, true, 'the workspace is open and ready');
  assert.equal(module.before, false);
  assert.deepEqual(module.settings, { 'pm.enabled': 'true', 'pm.validation': 'false', 'pm.milestones': 'true', 'pm.test_cases': 'false' });
  assert.deepEqual(module.store, { enabled: true, validation: false, milestones: true, testCases: false });
  assert.notEqual(module.username, '');

  // Hidden and without focus, an assignment becomes one system notification.
  const delivered = await page.evaluate(async (username) => {
    const { stores } = window;
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.hasFocus = () => false;
    await stores.pmStore.createNotification({ kind: 'assignment', target: username, actor: 'bob', taskId: null, nodeId: null,
      context: 'Écrire <la> page' });
    await stores.pmStore.load();
    const again = await fetch('/ipc/pm_take_notifications', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ username }) });
    return { toasts: document.querySelectorAll('.toast').length, left: await again.json() };
  }, module.username);
  assert.deepEqual(shown, [{ title: 'Ombrel', body: 'bob vous a assigné « Écrire <la> page »' }]);
  assert.ok(asked.includes('plugin:notification|notify'));
  assert.deepEqual(delivered.left, [], 'taken from the native side');
  assert.deepEqual(errors, []);
  console.log('loopback: project module settings and system notifications pass');
}, { deadlineMs: 150000, beforeGoto: prepare });
