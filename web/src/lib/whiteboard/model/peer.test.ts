// Two sessions of one board against the y-websocket Node server on
// 127.0.0.1 (a free port, every wait bounded): they converge, and each one's
// history undoes only its own edits.

import { isDeepStrictEqual } from 'node:util';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getYDoc } from '@y/websocket-server/utils';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { setContentCacheAccess } from '$lib/content/cache';
import { configureContentSync, resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import * as Y from 'yjs';
import { boardElements, boardMeta, elementSnapshot, insertElement, updateElement } from './document';
import { openWhiteboardSession, setWhiteboardSessionHost } from './session';
import { acquireWhiteboardSession, evictWorkspaceSessions, releaseWhiteboardSession } from './sessions';
import { NodeWebSocket, startBoardServer, waitFor, WebSocketServer, type BoardServer } from '../controller/testing/ws-server';

let server: BoardServer;
let cached: Uint8Array | null = null;
const cacheWrites: Uint8Array[] = [];
const marks: string[] = [];

beforeAll(async () => {
  server = await startBoardServer();
  const port = server.port;
  setTransport(
    tableTransport({
      local_sync_secret: () => 'secret-local',
      local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
      get_profile: () => ({ id: 'p-1' }),
      app_list_workspaces: () => [{ id: 'w1', name: 'A', db_path: '', server_url: `ws://127.0.0.1:${port}/`, auth_token: 'jeton', last_opened: 0, position: 0 }],
      read_cached_content: () => (cached ? [2, ...cached] : [0]),
      cache_content_update: (body) => {
        cacheWrites.push(body as Uint8Array);
        return null;
      },
      mark_content_synced: () => null
    })
  );
  setContentWebSocket(NodeWebSocket as unknown as typeof globalThis.WebSocket);
  await configureContentSync('w1');
  // The workspace registry of the page is empty here: the workspace is held on a server.
  setContentCacheAccess({ isRemote: () => true, isReadOnly: () => false });
  setWhiteboardSessionHost({ isRemote: () => true, markOutdated: (ws, why) => marks.push(`${ws}:${why}`), markRevoked: (ws) => marks.push(`${ws}:revoked`) });
});

afterAll(async () => {
  setWhiteboardSessionHost();
  setContentWebSocket(null);
  resetContentSyncConfig();
  setTransport(null);
  await server.close();
});

describe('two sessions of one board', () => {
  it('converge through the server and each undoes only its own edits', async () => {
    const a = acquireWhiteboardSession('w1', 'board-1', false);
    const b = acquireWhiteboardSession('w1', 'board-1', false);
    try {
      expect(b.key).not.toBe(a.key);
      expect(a.session.loaded).toBe(false);
      await Promise.all([a.session.whenLoaded, b.session.whenLoaded]);
      // The first writable session that syncs a new board brings it to the latest schema.
      await waitFor(() => boardMeta(a.session.doc).get('schemaVersion') === 3 && boardMeta(b.session.doc).get('schemaVersion') === 3, 'schéma');

      insertElement(a.session.doc, { id: 'n', type: 'note', x: 0, y: 0, text: 'de A' });
      insertElement(b.session.doc, { id: 's', type: 'shape', x: 0, y: 0 });
      await waitFor(() => a.session.elements.has('s') && b.session.elements.has('n'), 'échange des éléments');
      a.history.undoManager.stopCapturing();
      updateElement(a.session.doc, 's', { x: 40 });
      b.history.undoManager.stopCapturing();
      updateElement(b.session.doc, 'n', { y: 70 });
      await waitFor(() => b.session.elements.get('s')!.get('x') === 40 && a.session.elements.get('n')!.get('y') === 70, 'déplacements');

      expect(a.history.undo()).toBe(true);
      await waitFor(() => b.session.elements.get('s')!.get('x') === 0, 'annulation de A chez B');
      expect(a.session.elements.get('n')!.get('y')).toBe(70);
      expect(b.history.undo()).toBe(true);
      await waitFor(() => a.session.elements.get('n')!.get('y') === 0, 'annulation de B chez A');
      expect(elementSnapshot(b.session.elements.get('n')!).text).toBe('de A');

      // Both undos reach the server after the views saw them: it holds the board once it holds what they hold.
      const room = getYDoc('sync/w1/board-1');
      const same = () => isDeepStrictEqual(room.getMap('elements').toJSON(), a.session.elements.toJSON());
      await waitFor(() => room.getMap('elements').size === 2 && same(), 'le serveur a le tableau');
      expect(room.getMap('elements').toJSON()).toEqual(a.session.elements.toJSON());
    } finally {
      releaseWhiteboardSession(b);
      releaseWhiteboardSession(a);
      evictWorkspaceSessions('w1');
    }
  });
});

describe('one session', () => {
  it('shows cached content before connecting and hands its last edits to the cache when destroyed', async () => {
    const seed = new Y.Doc();
    insertElement(seed, { id: 'c', type: 'note', text: 'en cache' });
    cached = Y.encodeStateAsUpdate(seed);
    const session = openWhiteboardSession('w1', 'board-cache');
    try {
      await session.whenLoaded;
      expect(session.loaded).toBe(true);
      expect(elementSnapshot(session.elements.get('c')!).text).toBe('en cache');
      await waitFor(() => session.provider.synced, 'synchronisé');
      cacheWrites.length = 0;
      insertElement(session.doc, { id: 'last', type: 'shape' });
    } finally {
      cached = null;
      await session.destroy();
    }
    const replay = new Y.Doc();
    for (const update of cacheWrites) Y.applyUpdate(replay, update);
    expect(boardElements(replay).has('last')).toBe(true);
  });

  it('converts an old-style element a peer adds once synced; a read-only session stays invisible', async () => {
    const writer = openWhiteboardSession('w1', 'board-legacy');
    const reader = openWhiteboardSession('w1', 'board-legacy', { readonly: true });
    try {
      expect(reader.provider.awareness.getLocalState()).toBeNull();
      await Promise.all([writer.whenLoaded, reader.whenLoaded]);
      await waitFor(() => boardMeta(writer.doc).get('schemaVersion') === 3, 'schéma');
      // An older client writes its text as a plain string.
      const old = new Y.Doc();
      Y.applyUpdate(old, Y.encodeStateAsUpdate(reader.doc));
      old.transact(() => {
        const map = new Y.Map<unknown>();
        map.set('id', 'o');
        map.set('type', 'note');
        map.set('text', 'ancien');
        boardElements(old).set('o', map);
      });
      Y.applyUpdate(reader.doc, Y.encodeStateAsUpdate(old, Y.encodeStateVector(reader.doc)));
      await waitFor(() => writer.elements.get('o')?.get('text') instanceof Y.XmlFragment, 'conversion par la session en écriture');
      expect(elementSnapshot(writer.elements.get('o')!).text).toBe('ancien');
    } finally {
      await reader.destroy();
      await writer.destroy();
    }
  });

  it.each([
    [4002, 'w1:client_outdated'],
    [4003, 'w1:revoked']
  ])('a close %i from the server marks the workspace', async (code, mark) => {
    const refusing = new WebSocketServer({ port: 0, host: '127.0.0.1' });
    refusing.on('connection', (socket) => socket.close(code, 'refus'));
    await new Promise((resolve) => refusing.once('listening', resolve));
    const refusingPort = (refusing.address() as AddressInfo).port;
    setTransport(
      tableTransport({
        local_sync_secret: () => 'secret-local',
        local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
        get_profile: () => ({ id: 'p-1' }),
        app_list_workspaces: () => [{ id: 'w1', name: 'A', db_path: '', server_url: `ws://127.0.0.1:${refusingPort}/`, auth_token: 'jeton', last_opened: 0, position: 0 }],
        read_cached_content: () => [0]
      })
    );
    await configureContentSync('w1');
    marks.length = 0;
    const session = openWhiteboardSession('w1', 'board-refused');
    try {
      await waitFor(() => marks.length > 0, 'marque');
      expect(marks).toEqual([mark]);
      expect(session.provider.shouldConnect).toBe(false);
      expect(session.loaded).toBe(false);
    } finally {
      await session.destroy();
      refusing.close();
    }
  });
});
