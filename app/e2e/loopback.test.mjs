// Headless Chromium (Debian's /usr/bin/chromium) drives the page served by
// ombrel-loopback: the page asks the native side whether to show the
// onboarding and shows it, real commands answer through the same bridge
// (preferences, the workspace list and opening, the local secret, stored
// assets through the asset route, favorites and members), and the
// host's token, cookie and Origin checks hold.
// Usage: node loopback.test.mjs <ombrel-loopback executable> [screenshot.png]
import assert from 'node:assert/strict';
import { withLoopbackPage } from './loopback_page.mjs';

const [program, screenshot] = process.argv.slice(2);
await withLoopbackPage(program, 'loopback', async ({ page, origin, browser }) => {
  assert.equal(page.url(), origin + '/', 'the token redirects to the page');
  // A fresh install: should_show_onboarding answers true and the page shows the onboarding.
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  if (screenshot) await page.screenshot({ path: screenshot });

  // The same bridge from the page: a refusal comes back as the rejection text.
  const refused = await page.evaluate(async () => {
    const r = await fetch('/ipc/save_preferences', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"prefs":{}}' });
    return [r.status, await r.json()];
  });
  assert.deepEqual(refused, [400, 'invalid args `prefs` for command `save_preferences`: missing field `profile`']);
  const saved = await page.evaluate(async () => {
    const r = await fetch('/ipc/save_preferences', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ prefs: { profile: { name: 'Chromie', email: '' }, onboarding_completed: true } }) });
    return [r.status, await r.json()];
  });
  assert.deepEqual(saved, [200, null]);
  // The host does not update itself: the page's update check finds nothing,
  // with no failed request in the browser's console.
  const checked = await page.evaluate(async () => {
    const r = await fetch('/ipc/plugin:updater|check', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return [r.status, await r.json()];
  });
  assert.deepEqual(checked, [200, null]);
  // Once the onboarding is done, the page goes straight to the workspace.
  await page.reload();
  await page.locator('.layout').waitFor({ timeout: 30000 });
  assert.equal(await page.getByText('Bienvenue dans Ombrel').count(), 0);
  const prefs = await page.evaluate(async () => (await fetch('/ipc/get_preferences', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' })).json());
  assert.equal(prefs.profile.name, 'Chromie');

  // The workspace list and the opening, through the same bridge.
  const workspaces = await page.evaluate(async () => {
    const call = async (name, args = {}) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    };
    const created = await call('create_local_workspace', { name: 'Équipe e2e' });
    const opened = await call('open_workspace', { workspaceId: created[1].id, name: created[1].name });
    const listed = await call('app_list_workspaces');
    const secrets = [await call('local_sync_secret'), await call('local_sync_secret')];
    const refused = await call('open_workspace', { workspaceId: '../x', name: 'x' });
    return { created, opened, listed, secrets, refused };
  });
  assert.equal(workspaces.created[0], 200);
  assert.equal(workspaces.created[1].name, 'Équipe e2e');
  assert.equal(workspaces.created[1].server_url, null);
  assert.equal(workspaces.created[1].last_opened, null);
  assert.deepEqual(workspaces.opened, [200, null]);
  assert.equal(workspaces.listed[0], 200);
  const row = workspaces.listed[1].find((w) => w.id === workspaces.created[1].id);
  assert.ok(row, 'the created workspace is listed');
  assert.equal(typeof row.last_opened, 'number');
  assert.ok(row.last_opened > 1_600_000_000, 'last_opened in seconds');
  assert.deepEqual(workspaces.secrets[0], workspaces.secrets[1]);
  assert.equal(workspaces.secrets[0][0], 200);
  assert.match(workspaces.secrets[0][1], /^[0-9a-f]{64}$/);
  assert.deepEqual(workspaces.refused, [400, 'identifiant de workspace invalide : ../x']);

  // The object model in the opened workspace: a Type, an object placed in
  // the tree, a value, a view query with a literal clause, and a refusal.
  const model = await page.evaluate(async () => {
    const call = async (name, args = {}) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    };
    const type = await call('create_object_type', { name: ' Livres ' });
    const definition = { id: 'e2e-auteur', object_type_id: type[1].id, owner_object_id: null, name: 'Auteur', value_kind: 'text',
      container_kind: 'single', is_required: false, is_shown_in_header: true, default_value: null, select_options: null,
      allowed_object_type_ids: null, position: 0 };
    const defined = await call('upsert_property_definition', { definition, changedBy: 'e2e' });
    const parent = await call('create_object', { object: { object_type_id: 'page', name: 'Étagère' } });
    await call('place_object_in_tree', { objectId: parent[1].id, parentEntryId: null, position: null });
    const placed = await call('create_object', { object: { object_type_id: type[1].id, name: 'Dune', created_by: 'e2e',
      placement: { parent_entry_id: parent[1].id, position: null } } });
    const unplaced = await call('create_object', { object: [type[1].id, 'Hypérion', null, null, null, null] });
    const tree = await call('list_tree_entries');
    const value = await call('set_property_value', { objectId: placed[1].id, propertyDefinitionId: definition.id, value: '"Herbert"', changedBy: 'e2e' });
    const query = await call('query_objects_for_view', { filters: { object_type_ids: [type[1].id],
      properties: [{ property_definition_id: definition.id, value: { kind: 'literal', value: '"Herbert"' } }] }, hostObjectId: null });
    const refused = await call('update_object', { id: placed[1].id, update: { object_type_id: 'task' }, changedBy: null });
    return { type, defined, placed, unplaced, parent, tree, value, query, refused };
  });
  assert.equal(model.type[0], 200);
  assert.equal(model.type[1].name, 'Livres');
  assert.equal(model.defined[0], 200);
  assert.equal(model.defined[1].name, 'Auteur');
  assert.equal(model.placed[0], 200);
  assert.equal(model.placed[1].created_by, 'e2e');
  assert.equal(model.unplaced[0], 200);
  assert.equal(model.tree[0], 200);
  assert.deepEqual(model.tree[1].map((e) => [e.name, e.parent_entry_id === null ? null : 'parent', e.object_type_id]),
    [['Étagère', null, 'page'], ['Dune', 'parent', model.type[1].id]]);
  assert.deepEqual(model.value, [200, null]);
  assert.equal(model.query[0], 200);
  assert.deepEqual(model.query[1].map((o) => o.name), ['Dune']);
  assert.deepEqual(model.refused, [400, 'Un objet ne peut pas devenir un whiteboard ou une tâche.']);

  // Stored assets: a PNG sent as a raw body, drawn by an <img> through the
  // host's asset route, one range of it; favorites and the members list.
  const home = await page.evaluate(async ({ workspaceId, objectId }) => {
    const call = async (name, args = {}) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    };
    const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    const r = await fetch('/ipc/insert_asset_raw', { method: 'POST', body: png,
      headers: { 'content-type': 'application/octet-stream', 'x-workspace-id': workspaceId, 'x-mime-type': 'Image/PNG' } });
    const inserted = [r.status, await r.json()];
    const address = '/ombrel-asset/' + encodeURIComponent(workspaceId + '/' + inserted[1]);
    const drawn = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve(null);
      img.src = address;
      document.body.append(img);
    });
    const ranged = await fetch(address, { headers: { range: 'bytes=1-3' } });
    const range = [ranged.status, ranged.headers.get('content-range'), ranged.headers.get('content-type'),
      ranged.headers.get('access-control-allow-origin'), Array.from(new Uint8Array(await ranged.arrayBuffer()))];
    const missing = (await fetch('/ombrel-asset/' + encodeURIComponent(workspaceId + '/absent'))).status;
    const favorite = await call('add_favorite', { workspaceId, objectId });
    const gone = await call('add_favorite', { workspaceId, objectId: 'absent' });
    const favorites = await call('list_favorites', { workspaceId });
    const members = await call('get_members', { workspaceId, username: 'Chromie', displayName: 'Chromie', email: '' });
    return { inserted, drawn, range, missing, favorite, gone, favorites, members };
  }, { workspaceId: workspaces.created[1].id, objectId: model.placed[1].id });
  assert.equal(home.inserted[0], 200, JSON.stringify(home.inserted));
  assert.deepEqual(home.drawn, [1, 1]);
  assert.deepEqual(home.range, [206, 'bytes 1-3/70', 'image/png', '*', [80, 78, 71]]);
  assert.equal(home.missing, 404);
  assert.deepEqual(home.favorite, [200, null]);
  assert.deepEqual(home.gone, [200, null]);
  assert.deepEqual(home.favorites, [200, [model.placed[1].id]]);
  assert.equal(home.members[0], 200);
  assert.equal(home.members[1].owner, 'chromie');
  assert.deepEqual(home.members[1].members.map((m) => [m.username, m.role]), [['chromie', 'owner']]);

  // A raw-body command answered from its task: headless runs have no save
  // dialog, so the save counts as cancelled; an empty image is refused.
  const raw = await page.evaluate(async () => {
    const send = async (bytes) => {
      const r = await fetch('/ipc/save_png_file', { method: 'POST', body: bytes,
        headers: { 'content-type': 'application/octet-stream', 'x-file-name': encodeURIComponent('Tableau été.png') } });
      return [r.status, await r.json()];
    };
    return [await send(new Uint8Array([137, 80, 78, 71])), await send(new Uint8Array([]))];
  });
  assert.deepEqual(raw, [[200, null], [400, 'Image vide : rien à enregistrer.']]);

  // The cookie is HttpOnly: the page cannot read it.
  assert.equal(await page.evaluate(() => document.cookie), '');
  // A page of another origin cannot call commands: no cookie, wrong Origin.
  const other = await browser.newPage();
  const blocked = await other.request.post(origin + '/ipc/get_preferences', { data: '{}', headers: { origin: 'http://evil.example' } });
  assert.equal(blocked.status(), 403);
  const anonymous = await fetch(origin + '/');
  assert.equal(anonymous.status, 403);
  console.log('loopback: page, commands and access checks pass');
});
