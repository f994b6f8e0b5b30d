import { describe, expect, it } from 'vitest';
import { applyReadBack, changedInOrder, compareReadBack, copyInSlices, reuse, reuseList, sameData, sameItems, SLICE_MS, type Slicing } from './reuse';

describe('sameData', () => {
  it.each([
    ['equal texts', 'a', 'a', true],
    ['numbers against their text', 1, '1', false],
    ['null against absent', null, undefined, false],
    ['records with the same fields in another order', { a: 1, b: [1, 'x'] }, { b: [1, 'x'], a: 1 }, true],
    ['a field more', { a: 1 }, { a: 1, b: null }, false],
    ['a field less', { a: 1, b: null }, { a: 1 }, false],
    ['a field of the same name elsewhere', { a: 1, b: 2 }, { a: 1, c: 2 }, false],
    ['lists in another order', [1, 2], [2, 1], false],
    ['different numbers', 1, 2, false],
    ['different texts', 'a', 'b', false],
    ['null against an empty record', null, {}, false],
    ['a number against an empty record', 1, {}, false],
    ['a list against a record of its indexes', [1], { 0: 1 }, false],
    ['nested records', { t: { name: 'Dune', tags: ['x'] } }, { t: { name: 'Dune', tags: ['x'] } }, true],
    ['a nested change', { t: { name: 'Dune', tags: ['x'] } }, { t: { name: 'Dune', tags: ['y'] } }, false]
  ])('%s', (_case, a, b, same) => {
    expect(sameData(a, b)).toBe(same);
    expect(sameData(b, a)).toBe(same);
  });
});

describe('sameItems', () => {
  const one = { id: 'a' };
  const two = { id: 'b' };
  it.each<[string, unknown[], unknown[], boolean]>([
    ['the same members in the same order', [one, two], [one, two], true],
    ['a list that begins the other', [one], [one, two], false],
    ['the same members in another order', [one, two], [two, one], false],
    ['an equal member that is another one', [one], [{ id: 'a' }], false],
    ['two empty lists', [], [], true]
  ])('%s', (_case, a, b, same) => {
    expect(sameItems(a, b)).toBe(same);
    expect(sameItems(b, a)).toBe(same);
  });
});

describe('reuse', () => {
  it('keeps the held value when the fresh one holds the same data, else takes the fresh one', () => {
    const held = { id: 'a', name: 'Dune' };
    expect(reuse(held, { id: 'a', name: 'Dune' })).toBe(held);
    const renamed = { id: 'a', name: 'Ubik' };
    expect(reuse(held, renamed)).toBe(renamed);
    expect(reuse(undefined, renamed)).toBe(renamed);
  });

  it('keeps the held list when nothing changed, and each unchanged member by its key otherwise', () => {
    const a = { id: 'a', n: 1 };
    const b = { id: 'b', n: 2 };
    const held = [a, b];
    expect(reuseList(held, [{ id: 'a', n: 1 }, { id: 'b', n: 2 }], (item) => item.id)).toBe(held);
    const c = { id: 'c', n: 3 };
    const next = reuseList(held, [{ id: 'b', n: 2 }, c, { id: 'a', n: 9 }], (item) => item.id);
    expect(next).not.toBe(held);
    expect(next[0]).toBe(b);
    expect(next[1]).toBe(c);
    expect(next[2]).toEqual({ id: 'a', n: 9 });
  });
});

describe('a read back compared in slices', () => {
  /** A clock that moves on by `step` ms at each reading, and the tasks it was let go for. */
  function steppedClock(step: number): Slicing & { turns: number } {
    let now = 0;
    const clock = {
      turns: 0,
      now: () => (now += step),
      nextTask: async () => {
        clock.turns += 1;
      }
    };
    return clock;
  }
  const entries = (count: number, name = (i: number) => `n${i}`) =>
    Array.from({ length: count }, (_, i) => [`k${i}`, { name: name(i) }] as const);

  it('lets the page run between slices of a long comparison, and never for a short one', async () => {
    const slow = steppedClock(SLICE_MS);
    await compareReadBack(new Map(), entries(2048), slow);
    expect(slow.turns).toBeGreaterThanOrEqual(4);
    const quick = steppedClock(0);
    await compareReadBack(new Map(), entries(2048), quick);
    expect(quick.turns).toBe(0);
  });

  it('lets the page run once a slice has lasted SLICE_MS to the millisecond, at the entry the clock is read; a clock standing still never', async () => {
    // The clock reads 0 at the start, then SLICE_MS ever after; `produced` counts the entries handed out so far.
    let produced = 0;
    let readings = 0;
    const turnsAt: number[] = [];
    const slicing: Slicing = { now: () => (readings++ === 0 ? 0 : SLICE_MS), nextTask: async () => void turnsAt.push(produced) };
    const counted = function* <T>(items: Iterable<T>) {
      for (const item of items) {
        produced += 1;
        yield item;
      }
    };
    await compareReadBack(new Map(), counted(entries(1024)), slicing);
    expect(turnsAt).toEqual([256]);
    const map = new Map(entries(4096));
    const walk = map[Symbol.iterator].bind(map);
    Object.defineProperty(map, Symbol.iterator, { value: () => counted(walk()) });
    [produced, readings, turnsAt.length] = [0, 0, 0];
    await copyInSlices(map, slicing);
    expect(turnsAt).toEqual([1024]);
    const still: Slicing = { now: () => 5000, nextTask: async () => void turnsAt.push(-1) };
    turnsAt.length = 0;
    await compareReadBack(new Map(), entries(2048), still);
    await copyInSlices(new Map(entries(4096)), still);
    expect(turnsAt).toEqual([]);
  });

  it('copies a large map in slices, letting the page run between them, the same entries in the same order', async () => {
    const map = new Map(entries(4096));
    const slow = steppedClock(SLICE_MS);
    const copy = await copyInSlices(map, slow);
    expect(slow.turns).toBeGreaterThanOrEqual(3);
    expect(copy).not.toBe(map);
    expect([...copy]).toEqual([...map]);
    expect([...copy.values()].every((value, i) => value === map.get(`k${i}`))).toBe(true);
  });

  it('tells the entries that changed when the read holds the held keys in their order, else nothing', async () => {
    const held = new Map(entries(3));
    const read = await compareReadBack(held, entries(3, (i) => (i === 1 ? 'changed' : `n${i}`)), steppedClock(0));
    expect(changedInOrder(held, read)?.map((entry) => entry.key)).toEqual(['k1']);
    // Changed again since it was compared: the held record stays.
    expect(changedInOrder(new Map([...held, ['k1', { name: 'local' }]]), read)).toEqual([]);
    expect(changedInOrder(new Map([...held].reverse()), read)).toBeNull();
    expect(changedInOrder(new Map(entries(2)), read)).toBeNull();
  });

  it('answers the held value for what reads back the same, the fresh one for the rest, and changes nothing', async () => {
    const held = new Map(entries(3).map(([key, value]) => [key, value]));
    const before = new Map(held);
    const read = await compareReadBack(held, entries(4, (i) => (i === 1 ? 'changed' : `n${i}`)), steppedClock(0));
    expect(read.map((entry) => entry.next === entry.held)).toEqual([true, false, true, false]);
    expect(read[0].next).toBe(held.get('k0'));
    expect(held).toEqual(before);
  });

  it('sets what changed, unless it changed again meanwhile or the key is refused; asks about every key', async () => {
    const map = new Map(entries(3).map(([key, value]) => [key, value]));
    const read = await compareReadBack(map, entries(4, (i) => `fresh${i}`), steppedClock(0));
    const newer = { name: 'typed meanwhile' };
    map.set('k1', newer);
    const asked: string[] = [];
    applyReadBack(map, read, (key) => {
      asked.push(key);
      return key !== 'k2';
    });
    expect(asked).toEqual(['k0', 'k1', 'k2', 'k3']);
    expect([...map.values()].map((value) => value.name)).toEqual(['fresh0', 'typed meanwhile', 'n2', 'fresh3']);
    expect(map.get('k1')).toBe(newer);
  });
});
