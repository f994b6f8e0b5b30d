import { describe, expect, it } from 'vitest';
import {
  expandGroups,
  isMarqueeClick,
  marqueeHits,
  marqueeSelection,
  outlineKey,
  pickedSelection,
  rectFromPoints,
  selectionUnits,
  type MarqueeCandidate
} from './marquee';

const box = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const candidate = (id: string, rect: MarqueeCandidate['rect'], more: Partial<MarqueeCandidate> = {}): MarqueeCandidate => ({
  id,
  type: 'note',
  locked: false,
  hidden: false,
  rect,
  ...more
});

describe('the marquee rectangle', () => {
  it('spans two points whatever the drag direction', () => {
    expect(rectFromPoints({ x: 10, y: 40 }, { x: -5, y: 20 })).toEqual(box(-5, 20, 15, 20));
  });

  it.each([
    [box(0, 0, 2, 2), true],
    [box(0, 0, 2.9, 2.9), true],
    [box(0, 0, 3, 1), false],
    [box(0, 0, 1, 10), false]
  ])('%o is a click: %s', (rect, click) => {
    expect(isMarqueeClick(rect)).toBe(click);
  });
});

describe('what a marquee catches', () => {
  const marquee = box(0, 0, 100, 100);
  it.each<[string, MarqueeCandidate, boolean]>([
    ['a note partly inside', candidate('n', box(80, 80, 50, 50)), true],
    ['a frame partly inside', candidate('f', box(50, 50, 100, 100), { type: 'frame' }), false],
    ['a frame wholly inside', candidate('f', box(10, 10, 50, 50), { type: 'frame' }), true],
    ['a frame exactly on the marquee', candidate('f', box(0, 0, 100, 100), { type: 'frame' }), true],
    ['a locked note inside', candidate('l', box(10, 10, 10, 10), { locked: true }), false],
    ['a note folded in a mind map', candidate('h', box(10, 10, 10, 10), { hidden: true }), false],
    ['a note only touching the edge', candidate('t', box(100, 20, 30, 30)), false],
    ['a connector whose route bounds overlap', candidate('c', box(90, -20, 40, 40), { type: 'connector' }), true],
    ['an element without a rectangle', candidate('x', null), false],
    ['an element with a non-finite rectangle', candidate('nan', box(NaN, 0, 10, 10)), false]
  ])('%s: %s', (_label, item, caught) => {
    expect(marqueeHits(marquee, [item])).toEqual(caught ? [item.id] : []);
  });

  it('selects nothing for a 2 × 2 marquee, and keeps an additive selection as it was', () => {
    const current = new Set(['a']);
    expect(marqueeSelection(current, box(0, 0, 2, 2), new Set(['b']), false)).toBeNull();
    expect(marqueeSelection(current, box(0, 0, 2, 2), new Set(['b']), true)).toBeNull();
    expect(marqueeSelection(current, box(0, 0, 20, 20), new Set(['b']), true)).toEqual(new Set(['a', 'b']));
    expect(marqueeSelection(current, box(0, 0, 20, 20), new Set(['b']), false)).toEqual(new Set(['b']));
  });

  it('keys outlines by the sorted ids', () => {
    expect(outlineKey(['c', 'a', 'b'])).toBe('a,b,c');
  });
});

describe('groups and Shift', () => {
  const members = [
    { id: 'a1', groupId: 'A' },
    { id: 'a2', groupId: 'A' },
    { id: 'b1', groupId: 'B' },
    { id: 'b2', groupId: 'B' },
    { id: 'solo', groupId: null }
  ];

  it.each([
    [['a1'], null, ['a1', 'a2']],
    [['a1', 'solo'], null, ['a1', 'a2', 'solo']],
    [['a1'], 'A', ['a1']],
    [['a1', 'b1'], 'A', ['a1', 'b1', 'b2']]
  ])('%o with focus %s widens to %o', (ids, focused, expected) => {
    expect([...expandGroups(ids, members, focused)].sort()).toEqual(expected);
  });

  it.each([
    ['replaces without Shift', ['x'], ['a1', 'a2'], false, ['a1', 'a2']],
    ['adds a group not wholly selected', ['x', 'a1'], ['a1', 'a2'], true, ['x', 'a1', 'a2']],
    ['removes a wholly selected group', ['x', 'a1', 'a2'], ['a1', 'a2'], true, ['x']],
    ['removes one member in a focused group', ['a1', 'a2'], ['a2'], true, ['a1']]
  ])('%s', (_label, current, picked, additive, expected) => {
    expect([...pickedSelection(new Set(current), new Set(picked), additive)].sort()).toEqual([...expected].sort());
  });
});

describe('selection units', () => {
  const elements: Record<string, { id: string; type: string; locked?: boolean; groupId?: string }> = {
    n: { id: 'n', type: 'note' },
    g1: { id: 'g1', type: 'shape', groupId: 'G' },
    g2: { id: 'g2', type: 'shape', groupId: 'G' },
    l: { id: 'l', type: 'note', locked: true },
    c: { id: 'c', type: 'connector' },
    m: { id: 'm', type: 'note' }
  };
  const rects: Record<string, ReturnType<typeof box> | null> = { n: box(0, 0, 10, 10), g1: box(100, 0, 10, 10), g2: box(120, 30, 10, 10), l: box(0, 0, 5, 5), c: box(0, 0, 1, 1), m: null };

  it('puts singles first in selection order, then groups with the union of their members, leaving out locked, connectors and boxless ones', () => {
    const units = selectionUnits(['g1', 'n', 'l', 'c', 'm', 'g2'], (id) => elements[id] ?? null, (id) => rects[id] ?? null);
    expect(units).toEqual([
      { ids: ['n'], rect: box(0, 0, 10, 10) },
      { ids: ['g1', 'g2'], rect: box(100, 0, 30, 40) }
    ]);
  });
});
