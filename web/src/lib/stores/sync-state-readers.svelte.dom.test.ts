import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport } from '../api/bridge';
import { systemClock } from './clock';
import { createRemoteWorkspaceSync } from './sync-state.svelte';
import { stopWatching, watch } from './testing/watch.svelte';

// Statuses, roles and what waits are read by every sync badge and read-only
// guard of the page, and a round runs every second: what is set again to
// what it is wakes none of them.
describe('the readers of the sync state', () => {
  afterEach(() => {
    stopWatching();
    setTransport(null);
  });

  const create = () =>
    createRemoteWorkspaceSync({
      isRemote: () => true,
      identity: () => ({ username: 'ana', displayName: 'Ana', email: 'ana@x.fr' }),
      activeId: () => 'w1',
      refresh: async () => {},
      purge: { afterRole: async () => false, forget: () => {} },
      downloader: { onSynced: async () => {} },
      storage: () => undefined,
      clock: systemClock,
      toast: () => {}
    });
  it('of a status are woken by a status that changes, not by one set again to what it is', () => {
    const sync = create();
    const seen = watch(() => sync.status('w1'));
    const setAll = () => {
      sync.setRemoteStatus('w1', 'connected');
      sync.setRemoteStatus('w2', 'offline');
      sync.markOutdated('w3', 'server_outdated');
      sync.markRevoked('w4');
    };
    setAll();
    flushSync();
    expect(seen).toEqual([undefined, 'connected']);
    for (let round = 0; round < 2; round++) {
      setAll();
      flushSync();
    }
    expect(seen).toEqual([undefined, 'connected']);
    sync.setRemoteStatus('w2', 'pending');
    flushSync();
    expect(seen).toEqual([undefined, 'connected', 'connected']);
  });

  it('of what waits are not woken by a round leaving the same count, nor is anything by forgetting a workspace never seen', async () => {
    setTransport(tableTransport({ sync_workspace_metadata: () => ({
      synced: true, changed: false, role: 'editor', applied_entity_count: 0, blocked: null, required: null, unsent: 2, waiting: 'server'
    }) }));
    const sync = create();
    sync.setMyRole('w1', 'editor');
    const waiting = watch(() => sync.unsent('w1')?.count);
    const statuses = watch(() => sync.status('w1'));
    const roles = watch(() => sync.myRole('w1'));
    await sync.sync('w1');
    flushSync();
    expect([waiting, statuses.at(-1)]).toEqual([[undefined, 2], 'pending']);
    await sync.sync('w1');
    flushSync();
    expect(waiting).toEqual([undefined, 2]);
    const woken = [waiting.length, statuses.length, roles.length];
    sync.forget('w9');
    flushSync();
    expect([waiting.length, statuses.length, roles.length]).toEqual(woken);
  });
});
