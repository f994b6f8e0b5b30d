import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The toast module of the current test (fresh after each module reset).
let ui: typeof import('../ui/toasts.svelte');

async function setup(table: Record<string, (payload: any) => unknown>) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport(table);
  bridge.setTransport(fake);
  const recent = await import('./recent.svelte');
  const client = await import('../api/command');
  ui = await import('../ui/toasts.svelte');
  return { fake, store: recent.createRecentObjects(), client };
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('recentObjects', () => {
  it('keeps the 50 most recent; reopening the first changes and sends nothing', async () => {
    const { store, fake } = await setup({ list_recent_objects: () => [], record_recent_object: () => null });
    await store.load('w1');
    for (let i = 0; i < 51; i++) store.recordOpening(`o${i}`);
    expect(store.ids).toHaveLength(50);
    expect(store.ids[0]).toBe('o50');
    expect(store.ids).not.toContain('o0');
    const sent = fake.calls.length;
    store.recordOpening('o50');
    expect(fake.calls.length).toBe(sent);
    store.recordOpening('o10');
    expect(store.ids[0]).toBe('o10');
    expect(store.ids.filter((id) => id === 'o10')).toHaveLength(1);
    expect(fake.calls.at(-1)).toEqual({ command: 'record_recent_object', payload: { workspaceId: 'w1', objectId: 'o10' } });
  });

  it('does nothing without a current workspace or id', async () => {
    const { store, fake } = await setup({});
    store.recordOpening('o1');
    await store.load('');
    store.recordOpening('o1');
    store.recordOpening('');
    expect(fake.calls).toHaveLength(0);
    expect(store.ids).toEqual([]);
  });

  it('drops a read that answers after a local opening', async () => {
    let answer!: (ids: string[]) => void;
    const { store } = await setup({
      list_recent_objects: () => new Promise((resolve) => (answer = resolve)),
      record_recent_object: () => null
    });
    const loading = store.load('w1');
    await Promise.resolve();
    store.recordOpening('fresh');
    answer(['old1', 'old2']);
    await loading;
    expect(store.ids).toEqual(['fresh']);
  });

  it('drops a read for a workspace already left and empties on a switch', async () => {
    const answers: Record<string, (ids: string[]) => void> = {};
    const { store } = await setup({
      list_recent_objects: ({ workspaceId }) => new Promise((resolve) => (answers[workspaceId] = resolve))
    });
    const first = store.load('w1');
    const second = store.load('w2');
    await Promise.resolve();
    await Promise.resolve();
    answers.w1(['a']);
    await first;
    expect(store.ids).toEqual([]);
    answers.w2(['b']);
    await second;
    expect(store.ids).toEqual(['b']);
  });

  it('a switch empties the list at once, while a read of the same workspace keeps it until it answers', async () => {
    const answers: ((ids: string[]) => void)[] = [];
    const { store } = await setup({ list_recent_objects: () => new Promise((resolve) => answers.push(resolve)) });
    const first = store.load('w1');
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0](['a']);
    await first;
    const again = store.load('w1');
    expect(store.ids).toEqual(['a']);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1](['a', 'b']);
    await again;
    const other = store.load('w2');
    expect(store.ids).toEqual([]);
    await vi.waitFor(() => expect(answers).toHaveLength(3));
    answers[2](['c']);
    await other;
    expect(store.ids).toEqual(['c']);
  });

  it('reports a failed read as info and logs a failed record', async () => {
    const { store, client } = await setup({
      list_recent_objects: () => {
        throw 'Aucun workspace ouvert (ouvrir un workspace d\'abord)';
      },
      record_recent_object: () => {
        throw 'erreur SQLite : locked';
      }
    });
    await store.load('w1');
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([["Aucun workspace ouvert (ouvrir un workspace d'abord)", 'info']]);
    store.recordOpening('o1');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(vi.mocked(console.error).mock.calls.some((call) => call[0] === '[recentObjects] record failed' && call[1] === 'o1')).toBe(true);
  });

  it('a read that fails without a text of its own shows the store’s own words', async () => {
    const { store } = await setup({
      list_recent_objects: () => {
        throw new TypeError('Failed to fetch');
      }
    });
    await store.load('w1');
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([['Impossible de lire les objets récents.', 'info']]);
  });
});
