import { describe, expect, it } from 'vitest';
import {
  dominantSide,
  elementOutlineOf,
  isUnrotated,
  outlinePoint,
  placeSibling,
  resolveAttachment,
  resolveRotatedAttachment,
  rotateAbout,
  rotatedBounds,
  signedOutlineDistance,
  unrotateAbout,
  type ElementOutline
} from './outlines';
import { shapeOutline } from './shapes';

const box = { x: 0, y: 0, width: 100, height: 50 };
const rect: ElementOutline = { kind: 'rect' };

describe('outline points', () => {
  it.each([
    ['ellipse top middle', { kind: 'ellipse' }, 'top', 0.5, { x: 50, y: 0 }],
    ['ellipse top start', { kind: 'ellipse' }, 'top', 0, { x: 0, y: 25 }],
    ['ellipse right middle', { kind: 'ellipse' }, 'right', 0.5, { x: 100, y: 25 }],
    ['rounded corner on its arc', { kind: 'rect', cornerRadius: 10 }, 'top', 0, { x: 0, y: 10 }],
    ['rounded side away from corners', { kind: 'rect', cornerRadius: 10 }, 'left', 0.5, { x: 0, y: 25 }],
    ['diamond left quarter', { kind: 'diamond' }, 'top', 0.25, { x: 25, y: 12.5 }],
    ['triangle left side middle', { kind: 'triangle' }, 'left', 0.5, { x: 25, y: 25 }],
    ['inverted triangle bottom apex', { kind: 'triangle', inverted: true }, 'bottom', 0.5, { x: 50, y: 50 }],
    ['hexagon left point', shapeOutline('hexagon'), 'left', 0.5, { x: 0, y: 25 }],
    ['hexagon top edge', shapeOutline('hexagon'), 'top', 0.5, { x: 50, y: 0 }],
    ['t clamped', rect, 'bottom', 3, { x: 100, y: 50 }]
  ] as const)('%s', (_name, outline, side, t, point) => {
    const p = outlinePoint(outline as ElementOutline, box, side, t);
    expect(p.x).toBeCloseTo(point.x, 6);
    expect(p.y).toBeCloseTo(point.y, 6);
  });
});

describe('signed distances', () => {
  it.each([
    ['rect outside', rect, { x: 120, y: 25 }, 20],
    ['rect inside', rect, { x: 50, y: 20 }, -20],
    ['rounded corner', { kind: 'rect', cornerRadius: 10 }, { x: -10, y: -10 }, Math.hypot(20, 20) - 10],
    ['ellipse centre', { kind: 'ellipse' }, { x: 50, y: 25 }, -25],
    ['ellipse on the outline', { kind: 'ellipse' }, { x: 100, y: 25 }, 0],
    ['diamond inside', { kind: 'diamond' }, { x: 50, y: 25 }, -Math.abs((25 * 50) / Math.hypot(50, 25))],
    ['polygon outside', shapeOutline('hexagon'), { x: 50, y: -5 }, 5]
  ] as const)('%s', (_name, outline, point, distance) => {
    expect(signedOutlineDistance(outline as ElementOutline, box, point)).toBeCloseTo(distance, 6);
  });
});

describe('attachment', () => {
  const square = { x: 0, y: 0, width: 100, height: 100 };
  it.each([
    ['10 px from the right midpoint at scale 1', { x: 110, y: 50 }, 1, { mode: 'handle', side: 'right', t: 0.5 }],
    ['5 board units from it at scale 2', { x: 105, y: 50 }, 2, { mode: 'handle', side: 'right', t: 0.5 }],
    ['13 px from any midpoint, 5 outside', { x: 105, y: 12 }, 1, { mode: 'edge', side: 'right', t: 0.12 }],
    ['at scale 2 the same 5 outside is an edge', { x: 105, y: 20 }, 2, { mode: 'edge', side: 'right', t: 0.2 }],
    ['20 px outside', { x: 120, y: 20 }, 1, null],
    ['20 px outside at scale 0 counts as 1', { x: 120, y: 20 }, 0, null]
  ] as const)('%s', (_name, point, scale, expected) => {
    const found = resolveAttachment(rect, square, point, null, { scale });
    if (expected === null) expect(found).toBeNull();
    else expect(found).toMatchObject(expected);
  });

  it('attaches a deep pointer to the side facing the reference, unless inside is refused', () => {
    expect(resolveAttachment(rect, box, { x: 50, y: 25 }, { x: 50, y: 400 }, { allowInside: true })).toEqual({
      mode: 'inside', side: 'bottom', t: 0.5, point: { x: 50, y: 50 }
    });
    const wide = { x: 0, y: 0, width: 400, height: 400 };
    expect(resolveAttachment(rect, wide, { x: 200, y: 150 }, { x: -50, y: 200 }, {})).toMatchObject({ mode: 'inside', side: 'left' });
    expect(resolveAttachment(rect, wide, { x: 200, y: 150 }, { x: -50, y: 200 }, { allowInside: false })).toBeNull();
  });

  it('resolves against a rotated element in its own frame', () => {
    const frame = { pivot: { x: 0, y: 0 }, rotation: 90 };
    // The local bottom midpoint (50, 50) is drawn at (-50, 50).
    const found = resolveRotatedAttachment(rect, box, frame, { x: -53, y: 50 }, null, {});
    expect(found).toMatchObject({ mode: 'handle', side: 'bottom', t: 0.5 });
    expect(found!.point.x).toBeCloseTo(-50);
    expect(found!.point.y).toBeCloseTo(50);
  });
});

describe('rotation frames', () => {
  it.each([
    [undefined, true],
    [{ pivot: { x: 0, y: 0 }, rotation: 360 }, true],
    [{ pivot: { x: 0, y: 0 }, rotation: -720 }, true],
    [{ pivot: { x: 0, y: 0 }, rotation: 1e-12 }, true],
    [{ pivot: { x: 0, y: 0 }, rotation: 45 }, false]
  ])('%j unrotated is %s', (frame, unrotated) => expect(isUnrotated(frame)).toBe(unrotated));

  it('turns points and boxes about the pivot', () => {
    const frame = { pivot: { x: 10, y: 10 }, rotation: 90 };
    const p = rotateAbout({ x: 20, y: 10 }, frame);
    expect(p.x).toBeCloseTo(10);
    expect(p.y).toBeCloseTo(20);
    const back = unrotateAbout(p, frame);
    expect(back.x).toBeCloseTo(20);
    const bounds = rotatedBounds({ x: 10, y: 10, width: 20, height: 10 }, frame);
    expect([bounds.x, bounds.y, bounds.width, bounds.height].map((v) => Math.round(v))).toEqual([0, 10, 10, 20]);
    expect(dominantSide({ x: -3, y: 2 })).toBe('left');
    expect(dominantSide({ x: 2, y: 2 })).toBe('bottom');
  });

  it('gives notes and cards their rounded outlines', () => {
    expect(elementOutlineOf({ type: 'note' })).toEqual({ kind: 'rect', cornerRadius: 4 });
    expect(elementOutlineOf({ type: 'card' })).toEqual({ kind: 'rect', cornerRadius: 10 });
    expect(elementOutlineOf({ type: 'image' })).toEqual({ kind: 'rect' });
    expect(elementOutlineOf({ type: 'shape', shape: 'ellipse' })).toEqual({ kind: 'ellipse' });
  });
});

describe('sibling placement', () => {
  const note = { x: 0, y: 0, width: 100, height: 100 };
  it('goes 72 beyond the side when free', () => {
    expect(placeSibling(note, 'right', [])).toEqual({ x: 172, y: 0, width: 100, height: 100 });
    expect(placeSibling(note, 'top', [])).toEqual({ x: 0, y: -172, width: 100, height: 100 });
  });

  it.each([
    ['an obstacle lower down: moves up', { x: 172, y: 30, width: 100, height: 100 }, -94],
    ['an obstacle higher up: moves down', { x: 172, y: -30, width: 100, height: 100 }, 94]
  ])('%s', (_name, obstacle, y) => {
    expect(placeSibling(note, 'right', [obstacle])).toEqual({ x: 172, y, width: 100, height: 100 });
  });

  it('keeps the first place when nothing is free', () => {
    // A margin wider than the clearance leaves every shifted place overlapping.
    const obstacle = [{ x: 172, y: 30, width: 100, height: 100 }];
    expect(placeSibling(note, 'right', obstacle, 30)).toEqual({ x: 172, y: 0, width: 100, height: 100 });
  });
});
