import { describe, expect, it } from 'vitest';
import { movedItem, reorderSlotAt, reorderTarget } from './list-reorder';

// Three rows of 20 px with a 4 px gap: 0-20, 24-44, 48-68.
const rows = [
  { top: 0, bottom: 20 },
  { top: 24, bottom: 44 },
  { top: 48, bottom: 68 }
];

describe('list reordering', () => {
  it.each([
    { y: -10, slot: { index: 0, position: 'before' } },
    { y: 0, slot: { index: 0, position: 'before' } },
    { y: 5, slot: { index: 0, position: 'before' } },
    { y: 10, slot: { index: 0, position: 'after' } },
    { y: 15, slot: { index: 0, position: 'after' } },
    { y: 22, slot: { index: 0, position: 'after' } },
    { y: 40, slot: { index: 1, position: 'after' } },
    { y: 90, slot: { index: 2, position: 'after' } }
  ])('pointer at $y → $slot', ({ y, slot }) => {
    expect(reorderSlotAt(rows, y)).toEqual(slot);
  });

  it('an empty list has no slot', () => {
    expect(reorderSlotAt([], 10)).toBeNull();
  });

  it.each([
    { from: 0, slot: { index: 2, position: 'after' as const }, to: 2 },
    { from: 2, slot: { index: 0, position: 'before' as const }, to: 0 },
    { from: 0, slot: { index: 1, position: 'before' as const }, to: null },
    { from: 1, slot: { index: 0, position: 'after' as const }, to: null },
    { from: 1, slot: { index: 1, position: 'after' as const }, to: null },
    { from: 0, slot: { index: 1, position: 'after' as const }, to: 1 }
  ])('from $from to $slot lands at $to', ({ from, slot, to }) => {
    expect(reorderTarget(from, slot)).toBe(to);
  });

  it('moves one item', () => {
    expect(movedItem(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a']);
    expect(movedItem(['a', 'b', 'c'], 2, 0)).toEqual(['c', 'a', 'b']);
  });
});
