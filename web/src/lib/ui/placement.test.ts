// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { floatingPosition } from './floating';
import { startHeightDrag } from './height-drag';
import { placeAbove, placeBelow, placeBeside, placementStyle } from './placement';

const view = { width: 800, height: 600 };
const button = (top: number, left: number, w = 80, h = 24) => ({ top, bottom: top + h, left, right: left + w });

describe('placement beside an anchor', () => {
  it.each([
    ['below when there is room', button(100, 100), { width: 200, height: 150 }, 'left', { top: 128, left: 100 }],
    ['above a button at the bottom with more room above', button(550, 100), { width: 200, height: 150 }, 'left', { top: 396, left: 100 }],
    ['a popover taller than the window is pinned 8 px from the top', button(300, 100), { width: 200, height: 900 }, 'left', { top: 8, left: 100 }],
    ['align right ends at the button’s right edge', button(100, 700, 90), { width: 200, height: 100 }, 'right', { top: 128, left: 590 }],
    ['align left at the right edge is pushed back 8 px inside', button(100, 700, 90), { width: 200, height: 100 }, 'left', { top: 128, left: 592 }]
  ] as const)('%s', (_label, anchor, size, align, expected) => {
    expect(placeBelow(anchor, size, view, align)).toEqual(expected);
  });

  it('"top" prefers above, and goes below only with too little room above and more below', () => {
    expect(placeAbove(button(300, 10), { width: 100, height: 100 }, view)).toEqual({ top: 196, left: 10 });
    expect(placeAbove(button(50, 10), { width: 100, height: 100 }, view)).toEqual({ top: 78, left: 10 });
  });

  it('"right" goes left only with too little room on the right and more on the left', () => {
    expect(placeBeside(button(100, 100), { width: 200, height: 50 }, view)).toEqual({ top: 100, left: 184 });
    expect(placeBeside(button(100, 650, 100), { width: 200, height: 50 }, view)).toEqual({ top: 100, left: 446 });
  });

  it('every placement reads as a style', () => {
    expect(placementStyle(button(100, 100), { width: 10, height: 10 }, view)).toBe('top:128px;left:100px');
  });
});

describe('floating layers', () => {
  it.each([
    ['below a rectangle with room', button(100, 40), 200, 'below', { top: 124, left: 40, translate: false }],
    ['above a button near the bottom', button(560, 40), 200, 'below', { top: 560, left: 40, translate: true }],
    ['below when there is no room above either', button(150, 40, 80, 440), 200, 'below', { top: 590, left: 40, translate: false }],
    ['flip: above when there is room', button(300, 40), 200, 'flip', { top: 100, left: 40, translate: false }],
    ['flip: below without room above', button(100, 40), 200, 'flip', { top: 124, left: 40, translate: false }]
  ] as const)('%s', (_label, rect, height, placement, expected) => {
    expect(floatingPosition(rect, height, 600, placement)).toEqual(expected);
  });
});

describe('height drag', () => {
  it('follows the pointer in whole pixels, never below the minimum, and commits once', () => {
    const applied: number[] = [];
    const committed: number[] = [];
    const handle = document.createElement('div');
    document.body.append(handle);
    const down = new MouseEvent('mousedown', { clientY: 300, cancelable: true, bubbles: true });
    Object.defineProperty(down, 'target', { value: handle });
    startHeightDrag(down, { startHeight: 200, minimum: 120, apply: (h) => applied.push(h), onCommit: (h) => committed.push(h) });
    expect(down.defaultPrevented).toBe(true);
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 340.6 }));
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 100 }));
    document.dispatchEvent(new MouseEvent('mouseup', { clientY: 150.4 }));
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 500 }));
    expect(applied).toEqual([241, 120]);
    expect(committed).toEqual([120]);
  });
});
