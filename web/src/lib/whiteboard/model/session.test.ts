// A session whose cache never answers and whose provider never connects:
// readiness and the migration debounce on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { CachedContent } from '$lib/api/commands/content';
import { setContentCacheAccess } from '$lib/content/cache';
import { setLocalServerDown } from '$lib/content/local-server.svelte';
import WebSocket from 'ws';
import { configureContentSync, resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { boardElements, boardMeta, insertElement } from './document';
import { CONNECT_HOLD_MS, MIGRATION_DEBOUNCE_MS, READY_TIMEOUT_MS, openWhiteboardSession, setWhiteboardSessionHost, type WhiteboardSession } from './session';

let session: WhiteboardSession | null = null;

beforeEach(async () => {
  setTransport(
    tableTransport({
      local_sync_secret: () => 's',
      local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
      get_profile: () => ({ id: 'p-1' }),
      app_list_workspaces: () => [{ id: 'w1', name: 'A', db_path: '', server_url: 'ws://127.0.0.1:9/', auth_token: 't', last_opened: 0, position: 0 }],
      read_cached_content: () => new Promise(() => {}),
      cache_content_update: () => null,
      mark_content_synced: () => null
    })
  );
  setContentWebSocket(WebSocket as unknown as typeof globalThis.WebSocket);
  await configureContentSync('w1');
  setContentCacheAccess({ isRemote: () => true });
  setWhiteboardSessionHost({ isRemote: () => false, storeLegacyImage: async () => ({ asset: 'stored' }) });
  vi.useFakeTimers();
});

afterEach(async () => {
  vi.useRealTimers();
  await session?.destroy();
  session = null;
  setWhiteboardSessionHost();
  resetContentSyncConfig();
  setContentWebSocket(null);
  setTransport(null);
});

/** An element as an older client writes it, arriving from a peer. */
function olderClientAdds(doc: Y.Doc, id: string, fields: Record<string, unknown>): void {
  doc.transact(() => {
    const map = new Y.Map<unknown>();
    for (const [key, value] of Object.entries({ id, ...fields })) map.set(key, value);
    boardElements(doc).set(id, map);
  }, 'peer');
}

describe('a session not yet loaded', () => {
  it('is ready after 3 s even though nothing loaded', async () => {
    session = openWhiteboardSession('w1', 'b1');
    let ready = false;
    void session.whenReady.then(() => (ready = true));
    await vi.advanceTimersByTimeAsync(READY_TIMEOUT_MS - 1);
    expect(ready).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(ready).toBe(true);
    expect(session.loaded).toBe(false);
    expect(session.provider.shouldConnect).toBe(false);
  });

  // A board never downloaded, in a copy that cannot reach its server: the
  // screen is told at once that nothing is there, not after the wait.
  it.each([
    ['unreachable when it opens, is ready at once', [true], true],
    ['found unreachable while it waits, is ready then', [false, true], true],
    ['reached, waits for its content', [false, false], false]
  ])('with nothing on this device, its server %s', async (_when, reachability, readyAtOnce) => {
    setTransport(
      tableTransport({
        local_sync_secret: () => 's',
        local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
        get_profile: () => ({ id: 'p-1' }),
        read_cached_content: () => [0],
        cache_content_update: () => null
      })
    );
    const states = [...reachability];
    let unreachable = states.shift()!;
    setWhiteboardSessionHost({ isRemote: () => true, unreachable: () => unreachable });
    session = openWhiteboardSession('w1', 'b1');
    let ready = false;
    void session.whenReady.then(() => (ready = true));
    await vi.advanceTimersByTimeAsync(0);
    for (const next of states) {
      expect(ready).toBe(false);
      unreachable = next;
      session.foundUnreachable();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect([ready, session.loaded]).toEqual([readyAtOnce, false]);
  });

  it('with its server unreachable but its cache not read yet, waits for what the cache holds', async () => {
    setWhiteboardSessionHost({ isRemote: () => true, unreachable: () => true });
    session = openWhiteboardSession('w1', 'b1');
    let ready = false;
    void session.whenReady.then(() => (ready = true));
    session.foundUnreachable();
    await vi.advanceTimersByTimeAsync(READY_TIMEOUT_MS - 1);
    expect(ready).toBe(false);
  });

  it('migrates once synced, then 500 ms after the last old-style element arrives', async () => {
    session = openWhiteboardSession('w1', 'b1');
    const { doc, provider } = session;
    olderClientAdds(doc, 'early', { type: 'note', text: 'avant' });
    await vi.advanceTimersByTimeAsync(MIGRATION_DEBOUNCE_MS * 2);
    expect(boardMeta(doc).get('schemaVersion')).toBeUndefined();
    provider.emit('sync', [true]);
    await vi.advanceTimersByTimeAsync(0);
    expect(session.loaded).toBe(true);
    expect(boardMeta(doc).get('schemaVersion')).toBe(3);
    expect(boardElements(doc).get('early')!.get('text')).toBeInstanceOf(Y.XmlFragment);

    olderClientAdds(doc, 'a', { type: 'shape', text: 'un' });
    await vi.advanceTimersByTimeAsync(MIGRATION_DEBOUNCE_MS - 1);
    olderClientAdds(doc, 'b', { type: 'image', src: '0f8fad5b-d9cb-469f-a165-70867728950e' });
    await vi.advanceTimersByTimeAsync(MIGRATION_DEBOUNCE_MS - 1);
    expect(typeof boardElements(doc).get('a')!.get('text')).toBe('string');
    await vi.advanceTimersByTimeAsync(1);
    expect(boardElements(doc).get('a')!.get('text')).toBeInstanceOf(Y.XmlFragment);
    expect(boardElements(doc).get('b')!.get('asset')).toBe('0f8fad5b-d9cb-469f-a165-70867728950e');
  });

  it('once synced, reads which elements a peer added from the map, not from the history of each key', async () => {
    session = openWhiteboardSession('w1', 'b1');
    const { doc, provider } = session;
    provider.emit('sync', [true]);
    await vi.advanceTimersByTimeAsync(0);
    const listed = vi.spyOn(Y.YEvent.prototype, 'changes', 'get');
    doc.transact(() => {
      for (let i = 0; i < 600; i++) insertElement(doc, { id: `n${i}`, type: 'shape', shape: 'rect', x: i, y: 0, width: 10, height: 10 }, 'peer');
    }, 'peer');
    olderClientAdds(doc, 'old', { type: 'note', text: 'ancien' });
    expect(listed).not.toHaveBeenCalled();
    listed.mockRestore();
    // An old-style one among them is still found.
    await vi.advanceTimersByTimeAsync(MIGRATION_DEBOUNCE_MS);
    expect(boardElements(doc).get('old')!.get('text')).toBeInstanceOf(Y.XmlFragment);
  });

  it('a read-only session never migrates', async () => {
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    olderClientAdds(session.doc, 'a', { type: 'note', text: 'x' });
    session.provider.emit('sync', [true]);
    await vi.advanceTimersByTimeAsync(MIGRATION_DEBOUNCE_MS * 2);
    expect(boardMeta(session.doc).size).toBe(0);
    expect(boardElements(session.doc).get('a')!.get('text')).toBe('x');
  });
});

describe('a local board while the program\'s own server is down', () => {
  const storedBoard = () => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'Idée' }, 'seed');
    insertElement(doc, { id: 's', type: 'shape', shape: 'rect', x: 300, y: 0, width: 120, height: 80 }, 'seed');
    return Y.encodeStateAsUpdate(doc);
  };
  const ids = (doc: Y.Doc) => [...boardElements(doc).keys()].sort();
  // The workspace is local here: no cache of its own, its room on the program's server.
  const localBoard = (host: Parameters<typeof setWhiteboardSessionHost>[0]) => {
    setContentCacheAccess({ isRemote: () => false });
    setWhiteboardSessionHost({ isRemote: () => false, ...host });
  };

  it('is loaded with what the workspace stores, read once', async () => {
    const asked: string[] = [];
    localBoard({ readStoredContent: async (nodeId) => (asked.push(nodeId), { status: 'content', state: storedBoard() }) });
    setLocalServerDown(true, 3001);
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    let loaded = false;
    void session.whenLoaded.then(() => (loaded = ids(session!.doc).length === 2));
    await vi.advanceTimersByTimeAsync(0);
    expect(loaded).toBe(true);
    expect(asked).toEqual(['b1']);
    expect(boardElements(session.doc).get('n')!.get('x')).toBe(0);
  });

  it('is live once its room has synced, not when what is stored loaded it', async () => {
    localBoard({ readStoredContent: async () => ({ status: 'content', state: storedBoard() }) });
    setLocalServerDown(true, 3001);
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    let live = false;
    void session.whenLive.then(() => (live = true));
    await vi.advanceTimersByTimeAsync(READY_TIMEOUT_MS);
    expect(session.loaded).toBe(true);
    expect([live, session.live]).toEqual([false, false]);
    session.provider.emit('sync', [true]);
    await vi.advanceTimersByTimeAsync(0);
    expect([live, session.live]).toEqual([true, true]);
  });

  it('joins its room once what it was asked to wait for has settled, or after a second at most', async () => {
    localBoard({});
    setLocalServerDown(false);
    session = openWhiteboardSession('w1', 'b1');
    let release = () => {};
    session.holdConnection(new Promise<void>((resolve) => (release = resolve)));
    await vi.advanceTimersByTimeAsync(0);
    expect(session.loaded).toBe(true);
    expect(session.provider.shouldConnect).toBe(false);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(session.provider.shouldConnect).toBe(true);
    await session.destroy();
    session = openWhiteboardSession('w1', 'b2');
    session.holdConnection(new Promise(() => {}));
    await vi.advanceTimersByTimeAsync(CONNECT_HOLD_MS - 1);
    expect(session.provider.shouldConnect).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(session.provider.shouldConnect).toBe(true);
  });

  it('found down after it opened, gets what is stored then, once', async () => {
    const read = vi.fn(async (): Promise<CachedContent> => ({ status: 'content', state: storedBoard() }));
    localBoard({ readStoredContent: read });
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(session.loaded).toBe(true);
    expect(ids(session.doc)).toEqual([]);
    setLocalServerDown(true, 3001);
    setLocalServerDown(true, 3001);
    await vi.advanceTimersByTimeAsync(0);
    expect(ids(session.doc)).toEqual(['n', 's']);
    expect(read).toHaveBeenCalledOnce();
  });

  it.each<[string, boolean, boolean]>([
    ['a remote board reads its own cache', true, true],
    ['a local board whose server serves waits for its room', false, false]
  ])('%s, not the stored content', async (_name, remote, down) => {
    const read = vi.fn(async (): Promise<CachedContent> => ({ status: 'empty' }));
    setContentCacheAccess({ isRemote: () => remote });
    setWhiteboardSessionHost({ isRemote: () => remote, readStoredContent: read });
    if (down) setLocalServerDown(true, 3001);
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    await vi.advanceTimersByTimeAsync(0);
    // Found down later too, for the remote board.
    if (down) setLocalServerDown(false);
    if (down) setLocalServerDown(true, 3001);
    await vi.advanceTimersByTimeAsync(0);
    expect(read).not.toHaveBeenCalled();
  });

  it('a stored content that cannot be read leaves the board empty but loaded, and says why', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    localBoard({ readStoredContent: async () => Promise.reject(new Error('disque illisible')) });
    setLocalServerDown(true, 3001);
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(session.loaded).toBe(true);
    expect(ids(session.doc)).toEqual([]);
    expect(String(logged.mock.calls[0][0])).toContain('b1');
    logged.mockRestore();
  });
});
