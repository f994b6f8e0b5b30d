// A session whose cache never answers and whose provider never connects:
// readiness and the migration debounce on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { setContentCacheAccess } from '$lib/content/cache';
import WebSocket from 'ws';
import { configureContentSync, resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { boardElements, boardMeta } from './document';
import { MIGRATION_DEBOUNCE_MS, READY_TIMEOUT_MS, openWhiteboardSession, setWhiteboardSessionHost, type WhiteboardSession } from './session';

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

  it('a read-only session never migrates', async () => {
    session = openWhiteboardSession('w1', 'b1', { readonly: true });
    olderClientAdds(session.doc, 'a', { type: 'note', text: 'x' });
    session.provider.emit('sync', [true]);
    await vi.advanceTimersByTimeAsync(MIGRATION_DEBOUNCE_MS * 2);
    expect(boardMeta(session.doc).size).toBe(0);
    expect(boardElements(session.doc).get('a')!.get('text')).toBe('x');
  });
});
