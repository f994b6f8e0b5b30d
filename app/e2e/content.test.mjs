// Stored and cached content through the loopback host, against the yjs
// peer: updates made with yjs go in from Chromium (one with
// insert_content_update once its page is made, the others raw with cache_content_update), come
// back with read_preview_state and read_cached_content, and yjs applying the
// returned bytes shows the same text; the object is then found by a word of
// that text once reindexed.
// Usage: node content.test.mjs <ombrel-loopback executable>
import assert from 'node:assert/strict';
import { withLoopbackPage } from './loopback_page.mjs';
import * as Y from 'yjs';

const [program] = process.argv.slice(2);
// The document as the editor writes it: paragraphs in the fragment "default".
const doc = new Y.Doc();
doc.clientID = 7;
const fragment = doc.getXmlFragment('default');
const paragraph = (text) => {
  const p = new Y.XmlElement('paragraph');
  const t = new Y.XmlText();
  t.insert(0, text);
  p.insert(0, [t]);
  return p;
};
fragment.insert(0, [paragraph('Bonjour')]);
const first = Y.encodeStateAsUpdate(doc);
const later = [];
doc.on('update', (update) => later.push(update));
fragment.get(0).get(0).insert(7, ' monde');
fragment.insert(1, [paragraph('un colibri passe')]);
assert.equal(later.length, 2);
const textOf = (d) => d.getXmlFragment('default').toArray().map((p) => p.toArray().map((t) => t.toString()).join('')).join('\n');
const expected = textOf(doc);
assert.equal(expected, 'Bonjour monde\nun colibri passe');

// The reply: 0 nothing, 1 empty, 2 then the merged update.
const contentOfReply = (bytes) => {
  assert.equal(bytes[0], 2, 'a content reply');
  const copy = new Y.Doc();
  Y.applyUpdate(copy, Uint8Array.from(bytes.slice(1)));
  return textOf(copy);
};

await withLoopbackPage(program, 'content', async ({ page }) => {
  await page.waitForLoadState('load');

  const result = await page.evaluate(async ({ first, later }) => {
    const call = async (name, args = {}) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, await r.json()];
    };
    const bytes = async (name, args) => {
      const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return [r.status, Array.from(new Uint8Array(await r.arrayBuffer()))];
    };
    const cache = async (workspaceId, targetId, update, unsynced) => {
      const r = await fetch('/ipc/cache_content_update', { method: 'POST', body: new Uint8Array(update),
        headers: { 'content-type': 'application/octet-stream', 'x-workspace-id': workspaceId, 'x-target-id': targetId,
          'x-local-unsynced': unsynced } });
      return [r.status, await r.json()];
    };
    const out = {};
    // A workspace held on a server (no server is reached here), opened.
    out.added = await call('app_add_workspace', { id: 'e2e-distant', name: 'Distant', serverUrl: 'http://127.0.0.1:9', authToken: 'jeton' });
    out.opened = await call('open_workspace', { workspaceId: 'e2e-distant', name: 'Distant' });
    out.missing = await bytes('read_preview_state', { targetId: 'e2e-note' });
    // Content follows its object: the page is made first.
    out.created = await call('create_object', { object: { object_type_id: 'page', name: 'Note e2e' } });
    const noteId = out.created[1].id;
    out.noteId = noteId;
    out.queuedByCreation = await call('count_unsent_changes', { workspaceId: 'e2e-distant' });
    out.refused = await call('insert_content_update', { targetId: 'e2e-note', updateBytes: first });
    out.inserted = await call('insert_content_update', { targetId: noteId, updateBytes: first });
    out.cached = [await cache('e2e-distant', noteId, later[0], '1'), await cache('e2e-distant', noteId, later[1], ' 1 ')];
    out.unknown = await cache('e2e-distant', 'absent', later[0], '0');
    out.preview = await bytes('read_preview_state', { targetId: noteId });
    out.cachedContent = await bytes('read_cached_content', { workspaceId: 'e2e-distant', targetId: noteId });
    out.unsent = await call('count_unsent_changes', { workspaceId: 'e2e-distant' });
    out.reindexed = await call('reindex_object', { objectId: noteId });
    out.found = await call('quick_access_search', { query: 'colibri', filters: null });
    out.targets = await call('list_content_targets', { workspaceId: 'e2e-distant' });
    // Another workspace open: the cached one is read from its own file.
    const local = await call('create_local_workspace', { name: 'Local e2e' });
    await call('open_workspace', { workspaceId: local[1].id, name: local[1].name });
    out.closedRead = await bytes('read_cached_content', { workspaceId: 'e2e-distant', targetId: noteId });
    out.localRefused = await call('read_cached_content', { workspaceId: local[1].id, targetId: noteId });
    out.synced = await call('mark_content_synced', { workspaceId: 'e2e-distant', targetId: noteId });
    out.unsentAfter = await call('count_unsent_changes', { workspaceId: 'e2e-distant' });
    return out;
  }, { first: Array.from(first), later: later.map((u) => Array.from(u)) });

  assert.equal(result.added[0], 200, JSON.stringify(result.added));
  assert.deepEqual(result.opened, [200, null]);
  assert.deepEqual(result.missing, [200, [0]]);
  assert.equal(result.created[0], 200, JSON.stringify(result.created));
  assert.deepEqual(result.refused, [400, 'Objet inconnu : e2e-note']);
  assert.deepEqual(result.inserted, [200, null]);
  assert.deepEqual(result.cached, [[200, true], [200, true]]);
  assert.deepEqual(result.unknown, [200, false]);
  assert.equal(result.preview[0], 200);
  assert.equal(contentOfReply(result.preview[1]), expected);
  assert.equal(result.cachedContent[0], 200);
  assert.equal(contentOfReply(result.cachedContent[1]), expected);
  assert.equal(result.queuedByCreation[0], 200);
  const queued = result.queuedByCreation[1];
  assert.deepEqual(result.unsent, [200, queued + 1]);
  assert.deepEqual(result.reindexed, [200, null]);
  assert.equal(result.found[0], 200);
  // The excerpt arrives as escaped HTML with the matched word in bold.
  assert.ok(result.found[1].some((hit) => hit.object_id === result.noteId && hit.excerpt.includes('<b>colibri</b>')),
    JSON.stringify(result.found[1]));
  assert.equal(result.targets[0], 200);
  const target = result.targets[1].find((t) => t.id === result.noteId);
  assert.deepEqual([target.kind, target.dirty, target.synced_at], ['object', true, null]);
  assert.equal(result.closedRead[0], 200);
  assert.equal(contentOfReply(result.closedRead[1]), expected);
  assert.deepEqual(result.localRefused, [400, 'Workspace local : son contenu est déjà écrit par le serveur embarqué.']);
  assert.deepEqual(result.synced, [200, null]);
  // The target is clean again; what is left is the creation and the reference report of reindex_object.
  assert.deepEqual(result.unsentAfter, [200, queued + 1]);
  console.log('loopback content: yjs updates in and out, cache and search pass');
});
