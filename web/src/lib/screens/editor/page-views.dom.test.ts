import type { Editor } from '@tiptap/core';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import RichTextEditor from './RichTextEditor.svelte';
import { collectionViewBlock } from '$lib/views/layouts/LazyCollectionViewBlock.svelte';

// The view arrives as after the page's preload (its first fetch has tests of its own).
beforeAll(async () => {
  await collectionViewBlock.load();
});

// Every controller the page's views build, with a watched `destroy`.
const controllers = vi.hoisted(() => [] as { destroy: Mock }[]);
vi.mock('$lib/views/controller.svelte', async (importOriginal) => {
  const actual = await importOriginal<typeof import('$lib/views/controller.svelte')>();
  return {
    ...actual,
    collectionViewController: (...args: Parameters<typeof actual.collectionViewController>) => {
      const controller = actual.collectionViewController(...args);
      const destroy = controller.destroy;
      const watched = vi.fn(() => destroy());
      controller.destroy = watched;
      controllers.push(controller as unknown as { destroy: Mock });
      return controller;
    }
  };
});

/** A room that never opens: the document holds what the test writes into it. */
class SilentSocket {
  binaryType = 'arraybuffer';
  readyState = 0;
  onopen: unknown = null;
  onclose: unknown = null;
  onerror: unknown = null;
  onmessage: unknown = null;
  send() {}
  close() {}
}

const rawObject = (id: string, name: string, type: string) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
const rawType = (id: string, name: string) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null
});
const books = [rawObject('b1', 'Dune', 'book'), rawObject('b2', 'Ubik', 'book')];
let current: Editor | null = null;

beforeEach(async () => {
  workspaceStore.reset();
  controllers.length = 0;
  setTransport(
    tableTransport({
      get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' }),
      local_sync_secret: () => 's',
      local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
      list_all_objects: () => [rawObject('n1', 'Lectures', 'page'), ...books],
      list_object_types: () => [rawType('book', 'Livre')],
      list_all_property_definitions: () => [],
      list_property_values: () => [],
      query_objects_for_view: () => books,
      list_tree_entries: () => [],
      get_members: () => ({ owner: 'ana', members: [] }),
      reindex_object: () => null
    })
  );
  setContentWebSocket(SilentSocket as unknown as typeof WebSocket);
  await objectTypeStore.load();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  current = null;
  setContentWebSocket(null);
  resetContentSyncConfig();
  setTransport(null);
  vi.restoreAllMocks();
});

async function openPage(extra: Record<string, unknown> = {}) {
  const host = render(RichTextEditor, { nodeId: 'n1', workspaceId: 'w1', onEditorChange: (editor: Editor | null) => (current = editor), ...extra });
  for (let i = 0; i < 50 && !current; i++) await settle();
  // The stored view arrives with the document, as from the room.
  const doc = current!.extensionManager.extensions.find((extension) => extension.name === 'collaboration')?.options.document as Y.Doc;
  doc.transact(() => {
    const view = new Y.XmlElement('collectionView');
    for (const [key, value] of Object.entries({ objectTypeId: 'book', viewType: 'table', filters: '{"objectTypeIds":["book"]}' })) view.setAttribute(key, value);
    doc.getXmlFragment('default').insert(0, [view]);
  }, 'peer');
  for (let i = 0; i < 5; i++) await settle();
  return host;
}

const frame = () => document.querySelector('.rte-host .ProseMirror .dbview-block[data-collectionview="book"] .collection-frame');

describe('a collection view in a page', () => {
  it('mounts its view with the type objects in a table, and destroys its controller when the editor goes', async () => {
    const host = await openPage();
    expect(frame()).not.toBeNull();
    expect(frame()!.getAttribute('data-block')).toBe('table');
    expect([...frame()!.querySelectorAll('tr[data-object-id]')].map((row) => row.getAttribute('data-object-id'))).toEqual(['b1', 'b2']);
    // An editable page offers the view's own actions.
    expect(frame()!.querySelector('button[aria-label="Réglages de la vue"]')).not.toBeNull();
    expect(controllers).toHaveLength(1);
    expect(controllers[0].destroy).not.toHaveBeenCalled();

    host.destroy();
    await settle();
    expect(current).toBeNull();
    expect(controllers[0].destroy).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.collection-frame')).toBeNull();
  });

  it.each([
    { case: 'a page the host shows read-only', extra: { editable: false }, readOnlyWorkspace: false },
    { case: 'a page of a read-only workspace', extra: {}, readOnlyWorkspace: true }
  ])('$case shows its view read-only, and follows the editor becoming editable', async ({ extra, readOnlyWorkspace }) => {
    let readOnly = readOnlyWorkspace;
    vi.spyOn(remoteWorkspaceSync, 'isReadOnly').mockImplementation(() => readOnly);
    vi.spyOn(remoteWorkspaceSync, 'activeReadOnly', 'get').mockImplementation(() => readOnly);
    await openPage(extra);
    expect(current!.isEditable).toBe(false);
    expect(frame()!.querySelectorAll('tr[data-object-id]')).toHaveLength(2);
    expect(frame()!.querySelector('button[aria-label="Réglages de la vue"]')).toBeNull();

    // The session makes the editor editable (the workspace became writable, the content ready).
    readOnly = false;
    current!.setEditable(true);
    for (let i = 0; i < 3; i++) await settle();
    expect(frame()!.querySelector('button[aria-label="Réglages de la vue"]')).not.toBeNull();
    // Not remounted by the change.
    expect(controllers).toHaveLength(1);
  });
});
