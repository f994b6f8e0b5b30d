// A shared board on the screen with its own session, its copy on this
// machine, when the page has just learnt that its user reads only: a drag
// the board still took is not kept anywhere. The user is told why, once,
// and the board is built anew from what the copy holds.
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { contentPurge } from '$lib/content/purge.svelte';
import { configureContentSync, resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { settle } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { inputOf } from '$lib/whiteboard/controller/input';
import { NodeWebSocket, waitFor } from '$lib/whiteboard/controller/testing/ws-server';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import { cachedSessions } from '$lib/whiteboard/model/sessions';
import { boardScreenWorld } from '../testing/board-screen';

const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
const world = boardScreenWorld();

// Its server cannot be reached: the board is the copy's.
class Unreachable extends NodeWebSocket {
  constructor(_url: string, protocols?: string | string[]) {
    super('ws://127.0.0.1:1/', protocols);
  }
}

afterEach(() => {
  remoteWorkspaceSync.forget('ws-1');
  resetContentSyncConfig();
  setContentWebSocket(null);
});

const copy = () => {
  const doc = new Y.Doc();
  insertElement(doc, { id: 's', type: 'shape', shape: 'rect', x: 300, y: 0, width: 120, height: 80 }, 'seed');
  return Uint8Array.from([2, ...Y.encodeStateAsUpdate(doc)]);
};

describe('a shared board whose user has just been found a reader', () => {
  it('undoes a drag it still took, from what the copy holds, and says why once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const controllerOf = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const kept: unknown[] = [];
    setContentWebSocket(Unreachable as unknown as typeof globalThis.WebSocket);
    const first = await world.open(
      null,
      async () => {
        await configureContentSync('ws-1');
        remoteWorkspaceSync.setMyRole('ws-1', 'editor');
      },
      {
        app_list_workspaces: () => [{ id: 'ws-1', name: 'Atelier', db_path: '', server_url: 'ws://127.0.0.1:1/', auth_token: 't', last_opened: 1, position: 0 }],
        local_server_status: () => ({ url: 'ws://127.0.0.1:1', state: 'listening', error: '' }),
        local_sync_secret: () => '',
        read_cached_content: copy,
        cache_content_update: (payload) => (kept.push(payload), true),
        mark_content_synced: () => null
      }
    );
    await waitFor(() => controllerOf.mock.contexts.length > 0, 'le tableau');
    const controller = controllerOf.mock.contexts[0] as WhiteboardController;
    await waitFor(() => boardElements(controller.doc).has('s'), 'la copie');
    expect(controller.readonly).toBe(false);
    const epoch = contentPurge.epoch('ws-1');

    // The role a round just told; the page builds the board anew a moment later.
    remoteWorkspaceSync.setMyRole('ws-1', 'viewer');
    // Dragged as Konva tells it, in three steps.
    const input = inputOf(controller)!;
    const node = controller.nodes.get('s')!;
    input.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false } } as never);
    for (let i = 0; i < 3; i++) {
      node.position({ x: node.x() + 40, y: node.y() });
      input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    }
    input.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    for (let i = 0; i < 4; i++) await settle();
    await new Promise((resolve) => setTimeout(resolve, 10));
    await settle();

    expect(kept).toEqual([]);
    expect(toastStore.toasts.filter((toast) => toast.message === READ_ONLY)).toHaveLength(1);
    // The session holding the drag is let go and the page's key for the board moves on.
    expect(contentPurge.epoch('ws-1')).toBe(epoch + 1);
    expect(cachedSessions().map((held) => held.key)).not.toContain('ws-1:w:rw');

    // Raised again to editor, the board the page builds in place of that
    // screen is the copy's, not the refused drag's.
    first.destroy();
    remoteWorkspaceSync.setMyRole('ws-1', 'editor');
    controllerOf.mockClear();
    await world.open(null, () => {}, {
      app_list_workspaces: () => [{ id: 'ws-1', name: 'Atelier', db_path: '', server_url: 'ws://127.0.0.1:1/', auth_token: 't', last_opened: 1, position: 0 }],
      read_cached_content: copy,
      cache_content_update: () => true,
      mark_content_synced: () => null
    });
    await waitFor(() => controllerOf.mock.contexts.length > 0, 'le tableau refait');
    const rebuilt = controllerOf.mock.contexts[0] as WhiteboardController;
    await waitFor(() => boardElements(rebuilt.doc).has('s'), 'la copie refaite');
    expect(boardElements(rebuilt.doc).get('s')!.get('x')).toBe(300);
  });
});
