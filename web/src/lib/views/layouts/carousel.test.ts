import { describe, expect, it } from 'vitest';
import { GALLERY_GAP, autoScrollStep, galleryCardEstimate, galleryColumns, pageLength, pageTarget, revealTarget, scrollFlags, thumbnailMode, wheelTarget, type Extent } from './carousel';

describe('card thumbnails', () => {
  it.each([
    [false, 'cover', 'none'],
    [false, '', 'none'],
    [true, 'cover', 'image'],
    [true, '', 'preview']
  ] as const)('shown %s with image property "%s" → %s', (show, property, mode) => {
    expect(thumbnailMode(show, property)).toBe(mode);
  });
});

describe('gallery columns', () => {
  // As the grid's auto-fill lays them: n cards of the least width fit with the n − 1 gaps between them.
  const fitting = (n: number, min: number) => n * min + (n - 1) * GALLERY_GAP;
  it.each([
    [fitting(3, 200), 200, 3],
    [fitting(3, 200) - 1, 200, 2],
    [fitting(3, 200) + 1, 200, 3],
    [fitting(1, 200), 200, 1],
    [fitting(5, 160), 160, 5],
    [fitting(5, 160) - 1, 160, 4],
    [100, 200, 1],
    [0, 200, 1]
  ])('%i px wide with cards of %i px: %i per row', (width, min, columns) => {
    expect(galleryColumns(width, min)).toBe(columns);
  });
});

describe('gallery card estimate', () => {
  it.each([
    // A thumbnail of 280 × 200 proportions at the least width, 6 px under it, then the 32 px name line.
    [200, true, 143 + 6 + 32],
    [140, true, 100 + 6 + 32],
    [200, false, 32]
  ])('cards of %i px, thumbnail %s: %i px', (min, thumbnail, height) => {
    expect(galleryCardEstimate(min, thumbnail)).toBe(height);
  });
});

const row = (scrollLeft: number, scrollWidth = 1000, clientWidth = 400) => ({ scrollLeft, scrollWidth, clientWidth });

describe('carousel scroll state', () => {
  it.each([
    [row(0, 400, 400), false, false],
    [row(0), false, true],
    [row(1), false, true],
    [row(2), true, true],
    [row(599), true, false],
    [row(598), true, true]
  ])('%o', (metrics, back, forward) => {
    expect(scrollFlags(metrics)).toEqual({ back, forward });
  });
});

describe('carousel wheel', () => {
  const wheel = (deltaY: number, extra: Partial<{ deltaX: number; deltaMode: number; ctrlKey: boolean; shiftKey: boolean }> = {}) => ({
    deltaX: 0, deltaMode: 0, ctrlKey: false, shiftKey: false, deltaY, ...extra
  });
  it.each([
    ['pixels, small: instant', wheel(30), row(100), 100, { target: 130, smooth: false }],
    ['pixels, large: smooth', wheel(60), row(100), 100, { target: 160, smooth: true }],
    ['pixels, at the threshold: smooth', wheel(50), row(100), 100, { target: 150, smooth: true }],
    ['backward at the end', wheel(-30), row(600), 600, { target: 570, smooth: false }],
    ['lines: ×16, smooth', wheel(3, { deltaMode: 1 }), row(100), 100, { target: 148, smooth: true }],
    ['pages: × visible width', wheel(1, { deltaMode: 2 }), row(0), 0, { target: 400, smooth: true }],
    ['from the pending target, clamped', wheel(120), row(100), 550, { target: 600, smooth: true }],
    ['at the end: the page scrolls', wheel(30), row(600), 600, null],
    ['backward at the start: the page scrolls', wheel(-30), row(0), 0, null],
    ['Shift held', wheel(30, { shiftKey: true }), row(100), 100, null],
    ['Control held', wheel(30, { ctrlKey: true }), row(100), 100, null],
    ['horizontal gesture', wheel(30, { deltaX: 30 }), row(100), 100, null],
    ['no vertical delta', wheel(0), row(100), 100, null]
  ])('%s', (_label, input, metrics, from, expected) => {
    expect(wheelTarget(input, metrics, from)).toEqual(expected);
  });
});

describe('carousel pages', () => {
  // Cards of 160 px with 8 px gaps.
  const cards: Extent[] = Array.from({ length: 6 }, (_, i) => ({ start: i * 168, end: i * 168 + 160 }));
  it('brings the card cut at the end to the start margin', () => {
    // Visible 0..400: card 2 (336..496) is cut.
    expect(pageTarget('forward', cards, row(0), 0)).toBe(336 - 28);
  });
  it('moves one page when no card is cut', () => {
    const fitting: Extent[] = [{ start: 0, end: 100 }];
    expect(pageTarget('forward', fitting, row(0), 0)).toBe(pageLength(400));
    expect(pageLength(400)).toBe(344);
    expect(pageLength(80)).toBe(40);
  });
  it('goes back so that the card cut at the start becomes the last visible', () => {
    // Visible 500..900: card 3 (504..664) starts before 528.
    expect(pageTarget('backward', cards, row(500), 500)).toBe(664 + 28 - 400);
  });
  // A card ends past the end margin (372 of 0..400) by more than the tolerance to be cut.
  it.each([
    ['ending 1 px inside the tolerance: not cut', [{ start: 0, end: 160 }, { start: 168, end: 373 }, { start: 381, end: 541 }], 381 - 28],
    ['ending at the margin: not cut', [{ start: 0, end: 160 }, { start: 168, end: 372 }, { start: 380, end: 540 }], 380 - 28],
    ['ending 18 px past the margin: cut', [{ start: 0, end: 160 }, { start: 168, end: 390 }], 168 - 28]
  ])('forward, a card %s', (_label, items, target) => {
    expect(pageTarget('forward', items, row(0, 3000), 0)).toBe(target);
  });
  it.each([
    ['starting 1 px inside the tolerance: not cut', [{ start: 300, end: 450 }, { start: 527, end: 700 }], 450 + 28 - 400],
    ['starting at the margin: not cut', [{ start: 300, end: 450 }, { start: 528, end: 700 }], 450 + 28 - 400]
  ])('backward from 500, a card %s', (_label, items, target) => {
    expect(pageTarget('backward', items, row(500, 3000), 500)).toBe(target);
  });
  // A cut card that is already where the button would bring it (to the tolerance): a whole page instead.
  it.each([
    ['forward, the wide card at the start margin', 'forward', [{ start: 128, end: 1500 }], 100 + 344],
    ['forward, 1 px from it', 'forward', [{ start: 129, end: 1500 }], 100 + 344],
    ['backward, the wide card at the end margin', 'backward', [{ start: 0, end: 872 }], 500 - 344],
    ['backward, 1 px from it', 'backward', [{ start: 0, end: 873 }], 500 - 344]
  ] as const)('%s', (_label, direction, items, target) => {
    const from = direction === 'forward' ? 100 : 500;
    expect(pageTarget(direction, items, row(from, 3000), from)).toBe(target);
  });
  it('clamps at both ends', () => {
    expect(pageTarget('backward', cards, row(20), 20)).toBe(0);
    expect(pageTarget('forward', cards, row(590), 590)).toBe(600);
  });
});

describe('carousel reveal', () => {
  it.each([
    ['already between the margins', { start: 100, end: 260 }, row(0), null],
    ['cut at the end: aligned to the end margin', { start: 300, end: 460 }, row(0), 460 + 28 - 400],
    ['before the start margin: aligned to the start margin', { start: 200, end: 360 }, row(190), 172],
    ['wider than the space: aligned to the start', { start: 100, end: 600 }, row(0), 72],
    ['a move of half a pixel or less', { start: 28.4, end: 100 }, row(0.1), null],
    ['a move of half a pixel exactly', { start: 28.5, end: 100 }, row(1), null],
    ['a move of less than half a pixel far along the row', { start: 217.6, end: 300 }, row(190), null],
    ['between the margins far along the row', { start: 300, end: 400 }, row(200), null],
    ['cut by the end margin only', { start: 300, end: 380 }, row(0), 380 + 28 - 400],
    ['wider than the space by less than the margins', { start: 50, end: 430 }, row(0), 22]
  ])('%s', (_label, item, metrics, expected) => {
    expect(revealTarget(item, metrics)).toBe(expected);
  });
});

describe('carousel auto-scroll while dragging', () => {
  it.each([
    [0, 400, -14],
    [24, 400, -7],
    [47, 400, -1],
    [48, 400, 0],
    [200, 400, 0],
    [376, 400, 7],
    [400, 400, 14],
    [30, 60, -6],
    // A row narrower than both zones: the nearer edge wins.
    [30, 40, 12]
  ])('at %i of %i → %i', (x, width, step) => {
    expect(autoScrollStep(x, width)).toBe(step);
  });
});
