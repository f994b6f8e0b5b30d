import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

/** Answers of a command given back one by one, in the order the test chooses. */
function deferred() {
  const pending: { resolve: (value?: unknown) => void; reject: (reason: unknown) => void }[] = [];
  return {
    call: () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
    pending
  };
}

async function setup(table: Record<string, Handler> = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport(table);
  bridge.setTransport(fake);
  const mod = await import('./favorites.svelte');
  const ui = await import('../ui/toasts.svelte');
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  return { store: mod.createFavoritesStore(), fake, toasts, sent };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('favoritesStore', () => {
  it('loading an empty workspace id empties the list without any command', async () => {
    const { store, fake } = await setup({ list_favorites: () => ['a'] });
    // Before any workspace is loaded: nothing held, and a star clicked sends nothing.
    expect(store.ids).toEqual([]);
    await store.toggle('a');
    expect(fake.calls).toHaveLength(0);
    await store.load('w1');
    await store.load('');
    expect(store.ids).toEqual([]);
    expect(fake.calls).toHaveLength(1);
    await store.toggle('a');
    await store.reorder(['a']);
    expect(fake.calls).toHaveLength(1);
  });

  it('a failed add leaves the star off and shows its text', async () => {
    const { store, toasts } = await setup({
      list_favorites: () => ['a'],
      add_favorite: () => {
        throw 'objet introuvable';
      }
    });
    await store.load('w1');
    await store.toggle('b');
    expect(store.has('b')).toBe(false);
    expect(store.ids).toEqual(['a']);
    expect(toasts()).toEqual(['error: objet introuvable']);
  });

  it('a failed load shows "info" and keeps the list', async () => {
    let fail = false;
    const { store, toasts } = await setup({
      list_favorites: () => {
        if (fail) throw 'app.db verrouillée';
        return ['a'];
      }
    });
    await store.load('w1');
    fail = true;
    await store.load('w1');
    expect(store.ids).toEqual(['a']);
    expect(toasts()).toEqual(['info: app.db verrouillée']);
  });

  it('two quick toggles: a failed add after a stored one undoes only its own change', async () => {
    const adds = deferred();
    const { store } = await setup({ list_favorites: () => ['a'], add_favorite: adds.call });
    await store.load('w1');
    const first = store.toggle('b');
    const second = store.toggle('c');
    expect(store.ids).toEqual(['a', 'b', 'c']);
    await settle();
    adds.pending[1].resolve();
    await second;
    adds.pending[0].reject('refusé');
    await first;
    expect(store.ids).toEqual(['a', 'c']);
  });

  it('a failed removal puts the favorite back at its place, keeping a later stored change', async () => {
    const calls = deferred();
    const { store } = await setup({ list_favorites: () => ['a', 'b', 'c'], remove_favorite: calls.call, add_favorite: calls.call });
    await store.load('w1');
    const removal = store.toggle('b');
    const addition = store.toggle('d');
    expect(store.ids).toEqual(['a', 'c', 'd']);
    await settle();
    calls.pending[1].resolve();
    await addition;
    calls.pending[0].reject('refusé');
    await removal;
    expect(store.ids).toEqual(['a', 'b', 'c', 'd']);
  });

  it('reordering some ids keeps the others after them, in their order, and sends the full list', async () => {
    const { store, sent } = await setup({ list_favorites: () => ['a', 'b', 'c', 'd'], reorder_favorites: () => null });
    await store.load('w1');
    await store.reorder(['c', 'a']);
    expect(store.ids).toEqual(['c', 'a', 'b', 'd']);
    expect(sent('reorder_favorites')[0].payload).toEqual({ workspaceId: 'w1', objectIds: ['c', 'a', 'b', 'd'] });
  });

  it('a failed reorder restores the order only while the list is still the one it wrote', async () => {
    const calls = deferred();
    const { store, toasts } = await setup({ list_favorites: () => ['a', 'b', 'c'], reorder_favorites: calls.call, add_favorite: () => null });
    await store.load('w1');
    const alone = store.reorder(['c']);
    await settle();
    calls.pending[0].reject('refusé');
    await alone;
    expect(store.ids).toEqual(['a', 'b', 'c']);
    const overtaken = store.reorder(['b']);
    await store.toggle('d');
    calls.pending[1].reject(new TypeError('Failed to fetch'));
    await overtaken;
    expect(store.ids).toEqual(['b', 'a', 'c', 'd']);
    expect(toasts()).toEqual(['error: refusé', 'error: Impossible de réordonner les favoris.']);
  });

  it('toggling the first favourite takes it off', async () => {
    const { store, sent } = await setup({ list_favorites: () => ['a', 'b'], remove_favorite: () => null });
    await store.load('w1');
    await store.toggle('a');
    expect(store.ids).toEqual(['b']);
    expect(sent('remove_favorite')).toHaveLength(1);
  });

  it('a failed reorder overtaken by another of the same length, first id alike, or by a removal, keeps the later list', async () => {
    const calls = deferred();
    const { store } = await setup({ list_favorites: () => ['a', 'b', 'c'], reorder_favorites: calls.call, remove_favorite: () => null });
    await store.load('w1');
    const first = store.reorder(['c']);
    const second = store.reorder(['c', 'b']);
    expect(store.ids).toEqual(['c', 'b', 'a']);
    await settle();
    calls.pending[1].resolve();
    await second;
    calls.pending[0].reject('refusé');
    await first;
    expect(store.ids).toEqual(['c', 'b', 'a']);

    const third = store.reorder(['b']);
    await store.toggle('a');
    expect(store.ids).toEqual(['b', 'c']);
    calls.pending[2].reject('refusé');
    await third;
    expect(store.ids).toEqual(['b', 'c']);
  });

  it('a refusal that answers after a switch leaves the other workspace’s list alone, and a removal refused after the id came back adds it once', async () => {
    const calls = deferred();
    const { store } = await setup({
      list_favorites: ({ workspaceId }) => (workspaceId === 'w1' ? ['a', 'b'] : ['x', 'c']),
      add_favorite: calls.call,
      remove_favorite: calls.call
    });
    await store.load('w1');
    const added = store.toggle('c');
    await store.load('w2');
    await settle();
    calls.pending[0].reject('refusé');
    await added;
    expect(store.ids).toEqual(['x', 'c']);

    await store.load('w1');
    const removal = store.toggle('b');
    const back = store.toggle('b');
    expect(store.ids).toEqual(['a', 'b']);
    await settle();
    calls.pending[2].resolve();
    await back;
    calls.pending[1].reject('refusé');
    await removal;
    expect(store.ids).toEqual(['a', 'b']);
  });

  it('a reorder refused after a switch leaves the other workspace’s list alone, even one holding the same ids', async () => {
    // A workspace folder copied keeps its objects' ids: only the workspace tells the lists apart.
    const calls = deferred();
    const { store } = await setup({
      list_favorites: ({ workspaceId }) => (workspaceId === 'w1' ? ['a', 'b'] : ['b', 'a']),
      reorder_favorites: calls.call
    });
    await store.load('w1');
    const reordered = store.reorder(['b']);
    await store.load('w2');
    await settle();
    calls.pending[0].reject('refusé');
    await reordered;
    expect([store.workspaceId, store.ids]).toEqual(['w2', ['b', 'a']]);
  });

  // The sidebar says "no star" only once the list held is the open workspace's.
  it('the list counts as read only once the open workspace’s own read answered', async () => {
    const reads = deferred();
    const { store } = await setup({ list_favorites: reads.call });
    const seen = [store.read];
    const readA = store.load('A');
    seen.push(store.read);
    await settle();
    reads.pending[0].resolve([]);
    await readA;
    seen.push(store.read);
    const readB = store.load('B');
    seen.push(store.read);
    await settle();
    reads.pending[1].reject('app.db verrouillée');
    await readB;
    seen.push(store.read);
    await store.load('');
    seen.push(store.read);
    // Before any load, A being read, A read, B being read, B's read failed, no workspace.
    expect(seen).toEqual([false, false, true, false, false, false]);
  });

  it('switching from A to B while A is being read never shows A’s answer', async () => {
    const reads = deferred();
    const { store } = await setup({ list_favorites: reads.call });
    const readA = store.load('A');
    const readB = store.load('B');
    await settle();
    reads.pending[1].resolve(['b1']);
    await readB;
    reads.pending[0].resolve(['a1']);
    await readA;
    expect(store.ids).toEqual(['b1']);
    expect(store.workspaceId).toBe('B');
  });

  it('the first read of a workspace switched to is shown even after a toggle made meanwhile', async () => {
    const reads = deferred();
    const { store } = await setup({ list_favorites: reads.call, add_favorite: () => null });
    const readA = store.load('A');
    await settle();
    reads.pending[0].resolve(['a1']);
    await readA;
    const readB = store.load('B');
    await store.toggle('x');
    await settle();
    reads.pending[1].resolve(['b1', 'x']);
    await readB;
    expect(store.ids).toEqual(['b1', 'x']);
  });

  it('a command that fails without a text of its own shows the store’s own words', async () => {
    const unreachable = () => {
      throw new TypeError('Failed to fetch');
    };
    const { store, toasts } = await setup({ list_favorites: unreachable, add_favorite: unreachable });
    await store.load('w1');
    await store.toggle('a');
    expect(toasts()).toEqual(['info: Impossible de lire les favoris.', 'error: Impossible de modifier les favoris.']);
  });

  it('a read sent before a toggle and a reorder answers without undoing either', async () => {
    const reads = deferred();
    const { store } = await setup({ list_favorites: reads.call, add_favorite: () => null, reorder_favorites: () => null });
    const first = store.load('w1');
    await settle();
    reads.pending[0].resolve(['a']);
    await first;
    const reading = store.load('w1');
    await store.toggle('b');
    await store.reorder(['b']);
    await settle();
    reads.pending[1].resolve(['a']);
    await reading;
    expect(store.ids).toEqual(['b', 'a']);
  });

  it('a read sent before a toggle does not undo the toggle when it answers', async () => {
    const reads = deferred();
    const { store } = await setup({ list_favorites: reads.call, add_favorite: () => null });
    const first = store.load('w1');
    await settle();
    reads.pending[0].resolve([]);
    await first;
    const reading = store.load('w1');
    await store.toggle('a');
    await settle();
    reads.pending[1].resolve([]);
    await reading;
    expect(store.ids).toEqual(['a']);
  });
});
