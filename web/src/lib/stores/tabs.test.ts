import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

class MemoryStorage {
  items = new Map<string, string>();
  writes = 0;
  failing = false;
  getItem(key: string) {
    if (this.failing) throw new Error('SecurityError');
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failing) throw new Error('QuotaExceededError');
    this.writes += 1;
    this.items.set(key, value);
  }
  removeItem(key: string) {
    if (this.failing) throw new Error('SecurityError');
    this.items.delete(key);
  }
}

let storage: MemoryStorage;
async function tabs() {
  vi.resetModules();
  return import('./tabs');
}

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('parseSavedTabs', () => {
  it('keeps first occurrences of valid tabs and an active id among them', async () => {
    const { parseSavedTabs } = await tabs();
    const text = JSON.stringify({
      tabs: [
        { id: 'a', kind: 'object' },
        { id: 'a', kind: 'whiteboard' },
        { id: 't', kind: 'task' },
        'junk',
        null,
        { id: '', kind: 'object' },
        { id: 'w', kind: 'whiteboard', extra: 1 }
      ],
      activeId: 't'
    });
    expect(parseSavedTabs(text)).toEqual({
      tabs: [
        { id: 'a', kind: 'object' },
        { id: 'w', kind: 'whiteboard' }
      ],
      activeId: null
    });
    expect(parseSavedTabs(JSON.stringify({ tabs: [{ id: 'w', kind: 'whiteboard' }], activeId: 'w' }))!.activeId).toBe('w');
  });

  it.each(['not json', '[]', '12', 'null', '{"tabs":"x"}', '{}'])('rejects %j', async (text) => {
    const { parseSavedTabs } = await tabs();
    expect(parseSavedTabs(text)).toBeNull();
  });
});

describe('snapshot and filtering', () => {
  it('keeps only id and kind; active only for a tab surface among the tabs', async () => {
    const { snapshotTabs, keepLiveTabs } = await tabs();
    const open = [
      { id: 'a', kind: 'object' as const, title: 'A' },
      { id: 'b', kind: 'whiteboard' as const, title: 'B' }
    ];
    expect(snapshotTabs(open, { kind: 'object', id: 'a' })).toEqual({
      tabs: [
        { id: 'a', kind: 'object' },
        { id: 'b', kind: 'whiteboard' }
      ],
      activeId: 'a'
    });
    expect(snapshotTabs(open, { kind: 'trash' }).activeId).toBeNull();
    expect(snapshotTabs(open, { kind: 'object', id: 'z' }).activeId).toBeNull();
    expect(snapshotTabs(open, null).activeId).toBeNull();
    const saved = snapshotTabs(open, { kind: 'whiteboard', id: 'b' });
    expect(keepLiveTabs(saved, (id) => id === 'a')).toEqual({ tabs: [{ id: 'a', kind: 'object' }], activeId: null });
    expect(keepLiveTabs(saved, () => true).activeId).toBe('b');
  });
});

describe('storage', () => {
  it('writes a burst of ten changes once, 300 ms after the first, with the last state', async () => {
    const { scheduleTabsSave, readSavedTabs } = await tabs();
    for (let i = 0; i < 10; i++) {
      scheduleTabsSave('w1', { tabs: [{ id: `o${i}`, kind: 'object' }], activeId: null });
      vi.advanceTimersByTime(20);
    }
    expect(storage.writes).toBe(0);
    vi.advanceTimersByTime(100);
    expect(storage.writes).toBe(1);
    expect(storage.items.get('ombrel.tabs.w1')).toBe('{"tabs":[{"id":"o9","kind":"object"}],"activeId":null}');
    expect(readSavedTabs('w1')).toEqual({ tabs: [{ id: 'o9', kind: 'object' }], activeId: null });
    vi.advanceTimersByTime(1000);
    expect(storage.writes).toBe(1);
  });

  it('flushes at once, and a pending save of a cleared workspace is dropped', async () => {
    const { scheduleTabsSave, flushTabsSave, clearSavedTabs } = await tabs();
    scheduleTabsSave('w1', { tabs: [], activeId: null });
    flushTabsSave();
    expect(storage.writes).toBe(1);
    scheduleTabsSave('w1', { tabs: [{ id: 'x', kind: 'object' }], activeId: null });
    clearSavedTabs('w1');
    vi.advanceTimersByTime(300);
    expect(storage.items.has('ombrel.tabs.w1')).toBe(false);
    expect(storage.writes).toBe(1);
    // After a flush the next change still waits for its own delay.
    scheduleTabsSave('w1', { tabs: [], activeId: null });
    vi.advanceTimersByTime(299);
    expect(storage.writes).toBe(1);
    vi.advanceTimersByTime(1);
    expect(storage.writes).toBe(2);
    // Clearing another workspace keeps this one's pending save.
    scheduleTabsSave('w1', { tabs: [{ id: 'y', kind: 'object' }], activeId: null });
    clearSavedTabs('w2');
    vi.advanceTimersByTime(300);
    expect(storage.items.get('ombrel.tabs.w1')).toBe('{"tabs":[{"id":"y","kind":"object"}],"activeId":null}');
  });

  it('a change just after a burst was written waits its whole delay: at most one write per 300 ms', async () => {
    const { scheduleTabsSave } = await tabs();
    for (let i = 0; i < 3; i++) {
      scheduleTabsSave('w1', { tabs: [], activeId: null });
      vi.advanceTimersByTime(100);
    }
    expect(storage.writes).toBe(1);
    vi.advanceTimersByTime(50);
    scheduleTabsSave('w1', { tabs: [{ id: 'x', kind: 'object' }], activeId: null });
    vi.advanceTimersByTime(299);
    expect(storage.writes).toBe(1);
    vi.advanceTimersByTime(1);
    expect(storage.writes).toBe(2);
  });

  it('a later save of another workspace replaces the pending one', async () => {
    const { scheduleTabsSave } = await tabs();
    scheduleTabsSave('w1', { tabs: [], activeId: null });
    scheduleTabsSave('w2', { tabs: [], activeId: null });
    vi.advanceTimersByTime(300);
    expect([...storage.items.keys()]).toEqual(['ombrel.tabs.w2']);
  });

  it('logs storage failures and goes on', async () => {
    const { scheduleTabsSave, flushTabsSave, readSavedTabs, clearSavedTabs } = await tabs();
    expect(readSavedTabs('w1')).toBeNull();
    storage.items.set('ombrel.tabs.w1', '');
    expect(readSavedTabs('w1')).toBeNull();
    storage.failing = true;
    expect(readSavedTabs('w1')).toBeNull();
    scheduleTabsSave('w1', { tabs: [], activeId: null });
    flushTabsSave();
    clearSavedTabs('w1');
    const lines = vi.mocked(console.error).mock.calls.map((call) => call[0]);
    expect(lines).toEqual(['[onglets] liste mémorisée illisible', '[onglets] liste non mémorisée', '[onglets] liste non effacée']);
  });
});

describe('reordering', () => {
  const list = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
  it.each([
    [2, 2, null],
    [2, 3, null],
    [2, 0, ['c', 'a', 'b', 'd']],
    [2, 99, ['a', 'b', 'd', 'c']],
    [0, -5, null],
    [0, 2, ['b', 'a', 'c', 'd']]
  ])('moves index %i to target %i', async (index, target, expected) => {
    const { moveItemById } = await tabs();
    const moved = moveItemById(list, list[index].id, target);
    if (expected === null) expect(moved).toBe(list);
    else expect(moved.map((x) => x.id)).toEqual(expected);
  });

  it('returns the same list for an unknown id; drop index splits at the middle', async () => {
    const { moveItemById, tabDropIndex } = await tabs();
    expect(moveItemById(list, 'z', 0)).toBe(list);
    expect(moveItemById(list, 'z', 2)).toBe(list);
    expect(tabDropIndex(3, 149.9, { left: 100, width: 100 })).toBe(3);
    expect(tabDropIndex(3, 150, { left: 100, width: 100 })).toBe(4);
  });
});
