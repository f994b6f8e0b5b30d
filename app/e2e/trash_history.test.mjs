// Headless Chromium (Debian's /usr/bin/chromium) calls the trash and
// history commands from the page served by ombrel-loopback, in a workspace
// it creates and opens: a placed object goes to the trash, is listed there,
// comes back under its id and is listed in the tree again; after a rename
// its history holds the name event.
// Usage: node trash_history.test.mjs <ombrel-loopback executable>
import assert from 'node:assert/strict';
import { withLoopbackPage } from './loopback_page.mjs';

const [program] = process.argv.slice(2);
await withLoopbackPage(program, 'trash', async ({ page }) => {

  const r = await page.evaluate(async () => {
    const call = async (name, args = {}) => {
      const res = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [res.status, await res.json()];
    };
    const created = await call('create_local_workspace', { name: 'Corbeille e2e' });
    await call('open_workspace', { workspaceId: created[1].id, name: created[1].name });
    const object = await call('create_object', { object: { object_type_id: 'page', name: 'Brouillon', placement: {} } });
    const id = object[1].id;
    const deleted = await call('delete_object', { id, deletedBy: 'alice' });
    const treeAfterDelete = await call('list_tree_entries');
    const trash = await call('list_trash_entries');
    const restored = await call('restore_trash_entry', { trashId: trash[1][0]?.id, changedBy: 'alice' });
    const tree = await call('list_tree_entries');
    const trashAfter = await call('list_trash_entries');
    const renamed = await call('rename_object', { id, name: 'Version finale', changedBy: 'alice' });
    const history = await call('list_object_history_events', { objectId: id });
    return { id, object, deleted, treeAfterDelete, trash, restored, tree, trashAfter, renamed, history };
  });
  assert.equal(r.object[0], 200);
  assert.deepEqual(r.deleted, [200, null]);
  assert.equal(r.treeAfterDelete[1].some((e) => e.id === r.id), false, 'gone from the tree');
  assert.equal(r.trash[0], 200);
  assert.equal(r.trash[1].length, 1);
  assert.deepEqual(Object.keys(r.trash[1][0]),
    ['id', 'original_entry_id', 'name', 'entry_kind', 'content_state', 'deleted_at', 'deleted_by']);
  assert.equal(r.trash[1][0].original_entry_id, r.id);
  assert.equal(r.trash[1][0].name, 'Brouillon');
  assert.equal(r.trash[1][0].deleted_by, 'alice');
  assert.deepEqual(r.restored, [200, r.id]);
  assert.equal(r.tree[1].some((e) => e.id === r.id), true, 'back in the tree');
  assert.deepEqual(r.trashAfter, [200, []]);
  assert.deepEqual(r.renamed, [200, null]);
  assert.equal(r.history[0], 200);
  const nameEvent = r.history[1].find((e) => e.event_kind === 'name');
  assert.ok(nameEvent, 'the rename is in the history');
  assert.equal(JSON.parse(nameEvent.next_value), 'Version finale');
  assert.equal(nameEvent.changed_by, 'alice');
  assert.equal(r.history[1].some((e) => e.is_baseline), false);
  console.log('loopback: trash and history commands pass');
});
