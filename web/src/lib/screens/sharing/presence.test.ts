import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PresenceView } from '$lib/api/commands/remote';
import { systemClock } from '$lib/stores/clock';
import { createPresenceStore, PRESENCE_INTERVAL_MS } from './presence.svelte';
import { memberColor, memberInitial, memberName, presenceLabel, presenceVisible, sortedMembers } from './presence';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const member = (name: string, extra: Partial<PresenceView['members'][number]> = {}) => ({ profile_id: name, name, color: '#e11d48', is_self: false, ...extra });

function world(answer: (workspaceId: string) => Promise<PresenceView | null>) {
  const sent: string[] = [];
  let revoked = false;
  const store = createPresenceStore({
    heartbeat: (id) => {
      sent.push(id);
      return answer(id);
    },
    isRevoked: () => revoked,
    clock: systemClock
  });
  return { store, sent, revoke: () => (revoked = true) };
}

describe('presenceStore', () => {
  it('beats at once and every 15 s; stopping drops late answers and clears', async () => {
    let release!: (view: PresenceView) => void;
    const { store, sent } = world(() => new Promise((resolve) => (release = resolve)));
    const stop = store.start('ws');
    expect(sent).toEqual(['ws']);
    release({ online: 2, members: [member('A')] });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.online).toBe(2);
    await vi.advanceTimersByTimeAsync(PRESENCE_INTERVAL_MS);
    expect(sent).toEqual(['ws', 'ws']);
    stop();
    expect([store.online, store.members]).toEqual([null, []]);
    release({ online: 5, members: [] });
    await vi.advanceTimersByTimeAsync(PRESENCE_INTERVAL_MS * 3);
    expect([store.online, sent.length]).toEqual([null, 2]);
  });

  it('clears on a failed beat until the next good one', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let fail = false;
    const { store } = world(async () => {
      if (fail) throw 'hors ligne';
      return { online: 3, members: [] };
    });
    store.start('ws');
    await vi.advanceTimersByTimeAsync(0);
    expect(store.online).toBe(3);
    fail = true;
    await vi.advanceTimersByTimeAsync(PRESENCE_INTERVAL_MS);
    expect(store.online).toBeNull();
    fail = false;
    await vi.advanceTimersByTimeAsync(PRESENCE_INTERVAL_MS);
    expect(store.online).toBe(3);
  });

  it('sends nothing while the access is revoked, and forgets what it had', async () => {
    const { store, sent, revoke } = world(async () => ({ online: 2, members: [] }));
    store.start('ws');
    await vi.advanceTimersByTimeAsync(0);
    revoke();
    await vi.advanceTimersByTimeAsync(PRESENCE_INTERVAL_MS * 2);
    expect([sent.length, store.online]).toEqual([1, null]);
  });

  it('reads an answer without members or count as unknown and empty', async () => {
    const { store } = world(async () => ({}) as PresenceView);
    store.start('ws');
    await vi.advanceTimersByTimeAsync(0);
    expect([store.online, store.members]).toEqual([null, []]);
  });
});

describe('drawing members', () => {
  it.each([
    [1, '1 membre connecté'],
    [2, '2 membres connectés'],
    [0, '0 membres connectés']
  ])('label for %i', (online, label) => expect(presenceLabel(online)).toBe(label));

  it.each([
    [null, true, false],
    [1, false, false],
    [2, false, true],
    [1, true, true]
  ])('online %s, remote %s → visible %s', (online, remote, visible) => expect(presenceVisible(online, remote)).toBe(visible));

  it.each([[null], [undefined], [42], [{ toString: () => 'x' }]])('a server name that is no text (%o) reads "Membre"', (name) => {
    expect(memberName({ name: name as never })).toBe('Membre');
    expect(memberInitial({ name: name as never })).toBe('M');
  });

  it('puts the user first, names blanks "Membre" and refuses a crafted colour', () => {
    const list = sortedMembers([member('b'), member('  ', { is_self: true }), member('c')]);
    expect(list.map(memberName)).toEqual(['Membre', 'b', 'c']);
    expect(memberInitial({ name: 'élodie' })).toBe('É');
    expect(memberColor({ color: 'red;background:url(https://x/)' })).toBe('var(--icon-default)');
    expect(memberColor({ color: '' })).toBe('var(--icon-default)');
    expect(memberColor({ color: ' #2563eb ' })).toBe('#2563eb');
  });
});
