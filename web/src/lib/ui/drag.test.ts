// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { currentObjectDrag, endPointerObjectDrag, gapLine, gapLineBox, isOverViewDropTarget, nearestSlot, OBJECT_DRAG_TYPE, outermostItems, startObjectDrag, startPointerObjectDrag, type Rect } from './drag';

const rect = (left: number, top: number, w = 100, h = 40): Rect => ({ left, top, right: left + w, bottom: top + h });

describe('drag state', () => {
  it('records a native drag with its data, cleared by any dragstart or dragend', () => {
    const data = new Map<string, string>();
    const event = { dataTransfer: { setData: (t: string, v: string) => data.set(t, v) } } as unknown as DragEvent;
    startObjectDrag(event, 'o1');
    expect(data.get(OBJECT_DRAG_TYPE)).toBe('o1');
    expect(currentObjectDrag()).toEqual({ id: 'o1', kind: 'native' });
    window.dispatchEvent(new Event('dragend'));
    expect(currentObjectDrag()).toBeNull();
  });

  it('a pointer drag is cleared only by its own end', () => {
    startPointerObjectDrag('o2');
    window.dispatchEvent(new Event('dragend'));
    expect(currentObjectDrag()).toEqual({ id: 'o2', kind: 'pointer' });
    endPointerObjectDrag();
    expect(currentObjectDrag()).toBeNull();
  });

  it('the end of a pointer drag leaves a native drag alone', () => {
    startObjectDrag({ dataTransfer: null } as unknown as DragEvent, 'o3');
    endPointerObjectDrag();
    expect(currentObjectDrag()).toEqual({ id: 'o3', kind: 'native' });
    window.dispatchEvent(new Event('dragend'));
  });

  it('tells a drop inside an embedded view’s drop zone from one elsewhere', () => {
    const zone = document.createElement('div');
    zone.setAttribute('data-view-drop-target', '');
    zone.innerHTML = '<p><span>x</span></p>';
    const outside = document.createElement('p');
    document.body.append(zone, outside);
    const over = (target: EventTarget) => {
      const event = new Event('drop');
      Object.defineProperty(event, 'target', { value: target });
      return isOverViewDropTarget(event);
    };
    expect([over(zone.querySelector('span')!), over(zone), over(outside), over(window)]).toEqual([true, true, false, false]);
    zone.remove();
    outside.remove();
  });
});

describe('nearest slot', () => {
  const column = [rect(0, 0), rect(0, 50), rect(0, 100)];
  const grid = [rect(0, 0), rect(120, 0), rect(240, 0), rect(0, 60)];
  it.each([
    ['no items, no slot', [], 10, 10, 'vertical', null],
    ['vertical: above the middle is before', column, 500, 55, 'vertical', { index: 1, position: 'before' }],
    ['vertical: below the middle is after', column, 500, 85, 'vertical', { index: 1, position: 'after' }],
    ['vertical: past the end is after the last', column, 0, 400, 'vertical', { index: 2, position: 'after' }],
    ['grid: the nearest card of the row, by x', grid, 200, 10, 'grid', { index: 1, position: 'after' }],
    ['grid: left of a card’s middle is before', grid, 250, 10, 'grid', { index: 2, position: 'before' }],
    ['grid: a gap between rows takes the first nearest', grid, 10, 45, 'grid', { index: 0, position: 'before' }],
    ['grid: midway between two rows, the card of the upper one', grid, 60, 50, 'grid', { index: 0, position: 'after' }],
    ['vertical: in a gap, the nearer item', column, 0, 48, 'vertical', { index: 1, position: 'before' }],
    ['vertical: the middle is after', column, 0, 70, 'vertical', { index: 1, position: 'after' }],
    ['grid: the middle is after', grid, 170, 10, 'grid', { index: 1, position: 'after' }]
  ] as const)('%s', (_label, items, x, y, layout, expected) => {
    expect(nearestSlot(items, x, y, layout)).toEqual(expected);
  });
});

describe('gap line', () => {
  const grid = [rect(0, 0), rect(120, 0), rect(240, 0), rect(0, 60)];
  it.each([
    ['between two cards of a row, midway', { index: 0, position: 'after' }, { x: 110, top: 0, bottom: 40 }],
    ['before a card with one on its left, midway', { index: 1, position: 'before' }, { x: 110, top: 0, bottom: 40 }],
    ['after the last card of a row, half a gap to its right', { index: 2, position: 'after' }, { x: 350, top: 0, bottom: 40 }],
    ['before the first card of a row, half a gap to its left', { index: 3, position: 'before' }, { x: -10, top: 60, bottom: 100 }]
  ] as const)('%s', (_label, slot, expected) => {
    expect(gapLine(grid, slot, 20)).toEqual(expected);
  });

  it('between two cards of either row, midway whatever the gap; no line for a slot past the items', () => {
    const rows = [rect(0, 0), rect(120, 0), rect(0, 60), rect(120, 60)];
    expect([
      gapLine(rows, { index: 0, position: 'after' }, 30),
      gapLine(rows, { index: 3, position: 'before' }, 30),
      gapLine(rows, { index: 3, position: 'after' }, 30),
      gapLine(rows, { index: 9, position: 'after' }, 30)
    ]).toEqual([{ x: 110, top: 0, bottom: 40 }, { x: 110, top: 60, bottom: 100 }, { x: 235, top: 60, bottom: 100 }, null]);
  });

  it.each([
    ['within, clipped to the layout element', { x: 110, top: 0, bottom: 40 }, { left: 120, top: 10, height: 20 }],
    ['on its left edge', { x: 0, top: 40, bottom: 80 }, { left: 10, top: 30, height: 40 }],
    ['on its right edge', { x: 400, top: 40, bottom: 80 }, { left: 410, top: 30, height: 40 }],
    ['left of it', { x: -10, top: 60, bottom: 100 }, null],
    ['right of it', { x: 401, top: 60, bottom: 100 }, null],
    ['above it', { x: 110, top: 0, bottom: 10 }, null],
    ['ending at its top', { x: 110, top: 0, bottom: 20 }, null]
  ])('a line %s is drawn relative to the zone, and not at all outside', (_label, line, expected) => {
    expect(gapLineBox(line, rect(0, 20, 400, 300), rect(-10, 10, 420, 320))).toEqual(expected);
  });
});

it('nested items inside an item are not slots', () => {
  const layout = document.createElement('div');
  layout.innerHTML = '<div data-object-id="a"><span data-object-id="inner"></span></div><div data-object-id="b"></div>';
  expect(outermostItems(layout).map((el) => el.dataset.objectId)).toEqual(['a', 'b']);
});
