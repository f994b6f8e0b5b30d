// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { floatingPosition } from './floating';
import { startHeightDrag } from './height-drag';
import { cellBarPosition, cellFlyoutPosition, colorFlyoutPosition, placeAbove, placeBelow, placeBeside, placeMenu, placePanel, placementStyle, textBarPosition } from './placement';

const view = { width: 800, height: 600 };
const button = (top: number, left: number, w = 80, h = 24) => ({ top, bottom: top + h, left, right: left + w });

describe('placement beside an anchor', () => {
  it.each([
    ['below when there is room', button(100, 100), { width: 200, height: 150 }, 'left', { top: 128, left: 100 }],
    ['above a button at the bottom with more room above', button(550, 100), { width: 200, height: 150 }, 'left', { top: 396, left: 100 }],
    ['a popover taller than the window is pinned 8 px from the top', button(300, 100), { width: 200, height: 900 }, 'left', { top: 8, left: 100 }],
    ['align right ends at the button’s right edge', button(100, 700, 90), { width: 200, height: 100 }, 'right', { top: 128, left: 590 }],
    ['align left at the right edge is pushed back 8 px inside', button(100, 700, 90), { width: 200, height: 100 }, 'left', { top: 128, left: 592 }],
    // The flip's edges: it goes above only with too little room below and more above.
    ['below while it fits, even with more room above', button(400, 100), { width: 200, height: 150 }, 'left', { top: 428, left: 100 }],
    ['below, pushed up inside, when above has even less room', button(250, 100), { width: 200, height: 400 }, 'left', { top: 192, left: 100 }],
    ['below, kept 8 px inside, when it fits to the pixel with its gap', button(422, 100), { width: 200, height: 150 }, 'left', { top: 442, left: 100 }],
    ['above when the gap no longer fits below', button(426, 100), { width: 200, height: 150 }, 'left', { top: 272, left: 100 }],
    ['below, kept inside, with as little room above as below', button(288, 100), { width: 200, height: 300 }, 'left', { top: 292, left: 100 }]
  ] as const)('%s', (_label, anchor, size, align, expected) => {
    expect(placeBelow(anchor, size, view, align)).toEqual(expected);
  });

  // A surface of 100 × 100 needs 104 px above its anchor with the gap; a short window of 150 px leaves little room either side.
  const short = { width: 800, height: 150 };
  it.each([
    ['above with room there', button(300, 10), view, { top: 196, left: 10 }],
    ['below with too little room above and more below', button(50, 10), view, { top: 78, left: 10 }],
    ['above when it fits to the pixel with its gap, kept 8 px inside', button(104, 10), view, { top: 8, left: 10 }],
    ['below when the gap no longer fits above', button(100, 10), view, { top: 128, left: 10 }],
    ['above, kept inside, with too little room above but less below', button(70, 10), short, { top: 8, left: 10 }],
    ['above, kept inside, with as little room above as below', button(63, 10), short, { top: 8, left: 10 }],
    ['pushed back 8 px inside the right edge', button(300, 750), view, { top: 196, left: 692 }]
  ])('"top" goes %s', (_label, anchor, within, expected) => {
    expect(placeAbove(anchor, { width: 100, height: 100 }, within)).toEqual(expected);
  });

  // A surface 200 wide needs 204 px on the right of its anchor with the gap.
  it.each([
    ['right with room there', button(100, 100), { top: 100, left: 184 }],
    ['left with too little room on the right and more on the left', button(100, 650, 100), { top: 100, left: 446 }],
    ['right when it fits to the pixel with its gap, kept 8 px inside', button(100, 516), { top: 100, left: 592 }],
    ['left when the gap no longer fits on the right', button(100, 520), { top: 100, left: 316 }],
    ['right, kept inside, with too little room on the right but less on the left', button(100, 100, 550), { top: 100, left: 592 }],
    ['right, kept inside, with as little room on the left as on the right', button(100, 150, 500), { top: 100, left: 592 }]
  ])('"right" goes %s', (_label, anchor, expected) => {
    expect(placeBeside(anchor, { width: 200, height: 50 }, view)).toEqual(expected);
  });

  it.each([
    ['below', 'below', 'top:128px;left:100px'],
    ['top', 'top', 'top:86px;left:100px'],
    ['right', 'right', 'top:100px;left:184px']
  ] as const)('every placement reads as a style: %s', (_label, side, style) => {
    expect(placementStyle(button(100, 100), { width: 10, height: 10 }, view, side)).toBe(style);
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

  it.each([
    ['near the right edge is pulled back into the window', 700, { top: 124, left: 492, translate: false }],
    ['with room on the right stays at its rectangle', 40, { top: 124, left: 40, translate: false }]
  ] as const)('a layer 300 px wide opened %s', (_label, left, expected) => {
    expect(floatingPosition(button(100, left), 200, 600, 'below', 300, 800)).toEqual(expected);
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

describe('menu and panel placement', () => {
  const view = { width: 1000, height: 800 };
  it.each([
    ['left of the handle, centred', { left: 300, right: 320, top: 400, bottom: 420 }, { width: 220, height: 100 }, { top: 360, left: 76 }],
    ['right when the left lacks room', { left: 100, right: 120, top: 400, bottom: 420 }, { width: 220, height: 100 }, { top: 360, left: 124 }],
    ['clamped to 8 px', { left: 300, right: 320, top: 5, bottom: 25 }, { width: 220, height: 100 }, { top: 8, left: 76 }],
    ['left when it fits to the pixel with its gap, kept 8 px inside', { left: 224, right: 244, top: 400, bottom: 420 }, { width: 220, height: 100 }, { top: 360, left: 8 }],
    ['right when the gap no longer fits on the left', { left: 220, right: 240, top: 400, bottom: 420 }, { width: 220, height: 100 }, { top: 360, left: 244 }],
    ['left, kept inside, when the right has even less room', { left: 100, right: 980, top: 400, bottom: 420 }, { width: 220, height: 100 }, { top: 360, left: 8 }],
    ['left, kept inside, when the right has as little room', { left: 100, right: 900, top: 400, bottom: 420 }, { width: 220, height: 100 }, { top: 360, left: 8 }],
    ['before measuring: at the anchor', { left: 300, right: 320, top: 400, bottom: 420 }, null, { top: 400, left: 300 }]
  ])('menu %s', (_n, anchor, size, at) => {
    expect(placeMenu(anchor, size, view)).toEqual(at);
  });
  it.each([
    ['right of the item', { left: 100, right: 316, top: 200, bottom: 228 }, { width: 240, height: 300 }, { top: 200, left: 320 }],
    ['left when the right lacks room', { left: 600, right: 816, top: 200, bottom: 228 }, { width: 240, height: 300 }, { top: 200, left: 356 }],
    ['kept inside the bottom', { left: 100, right: 316, top: 700, bottom: 728 }, { width: 240, height: 300 }, { top: 492, left: 320 }],
    ['before measuring', { left: 100, right: 316, top: 200, bottom: 228 }, null, { top: 200, left: 320 }]
  ])('panel %s', (_n, item, size, at) => {
    expect(placePanel(item, size, view)).toEqual(at);
  });
});

describe('bars and their flyouts', () => {
  it.each([
    [{ left: 100, top: 300 }, { right: 300, top: 320 }, { x: 200, y: 254 }],
    [{ left: 100, top: 340 }, { right: 50, top: 320 }, { x: 75, y: 274 }]
  ])('text bar over %j … %j', (start, end, at) => {
    expect(textBarPosition(start, end)).toEqual(at);
  });

  it.each([
    [{ left: 0, right: 100, top: 20 }, 1000, { x: 180, y: 8 }],
    [{ left: 900, right: 1000, top: 300 }, 1000, { x: 820, y: 254 }],
    [{ left: 300, right: 500, top: 300 }, 1000, { x: 400, y: 254 }]
  ])('cell bar over %j in a %i px window', (cells, width, at) => {
    expect(cellBarPosition(cells, width)).toEqual(at);
  });

  it.each([
    [{ left: 100, top: 400, bottom: 426 }, { width: 240, height: 200 }, { left: 100, top: 188 }],
    [{ left: 100, top: 100, bottom: 126 }, { width: 240, height: 200 }, { left: 100, top: 132 }],
    [{ left: 900, top: 100, bottom: 126 }, null, { left: 752, top: 88 }],
    [{ left: 100, top: 100, bottom: 700 }, { width: 240, height: 200 }, { left: 100, top: 592 }],
    [{ left: 100, top: 220, bottom: 246 }, { width: 240, height: 200 }, { left: 100, top: 8 }]
  ])('colour flyout for %j of %j', (button, size, at) => {
    expect(colorFlyoutPosition(button, size, { width: 1000, height: 800 })).toEqual(at);
  });

  it.each([
    [{ left: 100, top: 300, bottom: 326 }, 1200, { left: 100, top: 290, above: true }],
    [{ left: 100, top: 100, bottom: 126 }, 1200, { left: 100, top: 132, above: false }],
    [{ left: 2, top: 100, bottom: 126 }, 1200, { left: 8, top: 132, above: false }],
    [{ left: 1100, top: 100, bottom: 126 }, 1200, { left: 940, top: 132, above: false }]
  ])('a flyout for %j in a %i px window opens at %j', (button, width, at) => {
    expect(cellFlyoutPosition(button, width)).toEqual(at);
  });
});
