import { describe, expect, it } from 'vitest';
import {
  autoScrollVelocity,
  clampZoom,
  creationRectFromDrag,
  easeOutCubic,
  fitViewportToRect,
  inflateRectByFraction,
  interpolateViewport,
  isInsideLargerRect,
  isWithinClickThreshold,
  lockToMajorAxis,
  mirrorAnchor,
  mirrorPlacement,
  mirrorPoints,
  nextZoomStep,
  normalizeWheelDelta,
  panToReveal,
  pointsBounds,
  rectContainsRect,
  rectsTouch,
  repeatDuplicateOffset,
  revealOrFitViewport,
  rotateCursor,
  screenToWorld,
  unionRect,
  visibleWorldRect,
  wheelZoomFactor,
  zoomAroundPoint
} from './viewport';

const view = { width: 800, height: 600 };
const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });

describe('zoom', () => {
  it.each([
    [NaN, 1],
    [Infinity, 1],
    [20, 8],
    [0.01, 0.1],
    [2.5, 2.5]
  ])('clampZoom(%d) is %d', (scale, expected) => {
    expect(clampZoom(scale)).toBe(expected);
  });

  it.each([
    [1, 1, 1.5],
    [1.0005, 1, 1.5],
    [8, 1, 8],
    [7.995, 1, 8],
    [0.1, -1, 0.1],
    [0.3, -1, 0.25],
    [1, -1, 0.75],
    [0.9995, -1, 0.75],
    [3, 1, 4],
    [3, -1, 2]
  ])('nextZoomStep(%d, %d) is %d', (scale, direction, expected) => {
    expect(nextZoomStep(scale, direction)).toBe(expected);
  });

  it.each([
    [0, 1],
    [-1000, 1.65],
    [1000, 0.6],
    [50, Math.exp(-0.27)]
  ])('wheelZoomFactor(%d) is %d', (delta, expected) => {
    expect(wheelZoomFactor(delta)).toBeCloseTo(expected, 12);
  });

  it('keeps the board point under the pointer when zooming around it', () => {
    const viewport = { x: 37, y: -12, scale: 1.3 };
    const pointer = { x: 420, y: 250 };
    const before = screenToWorld(viewport, pointer);
    const zoomed = zoomAroundPoint(viewport, pointer, 3.7);
    expect(zoomed.scale).toBe(3.7);
    const after = screenToWorld(zoomed, pointer);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
    expect(zoomAroundPoint(viewport, pointer, 50).scale).toBe(8);
  });
});

describe('fit and reveal', () => {
  it('fits a rectangle into the padded view, centred', () => {
    const fit = fitViewportToRect(rect(100, 100, 400, 100), view, { padding: 0 })!;
    expect(fit.scale).toBe(2);
    expect(fit.x).toBe(400 - 300 * 2);
    expect(fit.y).toBe(300 - 150 * 2);
  });

  it.each([
    ['default cap', undefined, 8],
    ['given cap', 2, 2]
  ])('treats an empty rectangle as 1 by 1 (%s)', (_name, maxScale, expected) => {
    const fit = fitViewportToRect(rect(10, 20, 0, 0), view, { padding: 40, maxScale })!;
    expect(fit.scale).toBe(expected);
    expect(fit.x).toBe(400 - 10 * expected);
    expect(fit.y).toBe(300 - 20 * expected);
  });

  it.each([
    [{ width: 0, height: 600 }, rect(0, 0, 10, 10)],
    [{ width: 800, height: -1 }, rect(0, 0, 10, 10)],
    [view, rect(NaN, 0, 10, 10)]
  ])('gives no fit for view %j and rectangle %j', (size, r) => {
    expect(fitViewportToRect(r, size, { padding: 0 })).toBeNull();
  });

  it('gives the visible board rectangle', () => {
    expect(visibleWorldRect({ x: -100, y: 50, scale: 2 }, view)).toEqual(rect(50, -25, 400, 300));
  });

  it('grows a rectangle by a fraction of its size on each side', () => {
    expect(inflateRectByFraction(rect(0, 0, 100, 50), 0.1)).toEqual(rect(-10, -5, 120, 60));
  });

  it.each([
    ['already inside the margins', rect(100, 100, 50, 50), null],
    ['past the right edge', rect(780, 100, 50, 50), { x: -(830 - 760), y: 0, scale: 1 }],
    ['above the top', rect(100, -30, 50, 50), { x: 0, y: 70, scale: 1 }],
    ['wider than the view: left edge at the margin', rect(300, 100, 2000, 50), { x: -260, y: 0, scale: 1 }]
  ])('panToReveal: %s', (_name, r, expected) => {
    expect(panToReveal({ x: 0, y: 0, scale: 1 }, view, r, 40)).toEqual(expected);
  });

  it('pans when the rectangle fits at the current scale and fits it otherwise', () => {
    const viewport = { x: 0, y: 0, scale: 1 };
    expect(revealOrFitViewport(viewport, view, rect(100, 100, 50, 50), { padding: 40 })).toBeNull();
    expect(revealOrFitViewport(viewport, view, rect(900, 100, 50, 50), { padding: 40 })).toEqual({ x: -(950 - 760), y: 0, scale: 1 });
    expect(revealOrFitViewport(viewport, view, rect(0, 0, 1600, 100), { padding: 0 })!.scale).toBe(0.5);
    expect(revealOrFitViewport({ x: 0, y: 0, scale: 0.2 }, view, rect(0, 0, 10, 10), { padding: 40, minScale: 0.5, maxScale: 1 })!.scale).toBe(1);
    expect(revealOrFitViewport(viewport, { width: 0, height: 0 }, rect(0, 0, 1, 1), { padding: 0 })).toBeNull();
  });

  it('interpolates the scale geometrically and the centre point linearly', () => {
    const from = { x: 0, y: 0, scale: 1 };
    const to = zoomAroundPoint({ x: -1000, y: -500, scale: 1 }, { x: 400, y: 300 }, 4);
    const half = interpolateViewport(from, to, 0.5, view);
    expect(half.scale).toBeCloseTo(2, 12);
    const centre = screenToWorld(half, { x: 400, y: 300 });
    expect(centre.x).toBeCloseTo((400 + 1400) / 2, 9);
    expect(centre.y).toBeCloseTo((300 + 800) / 2, 9);
    expect(interpolateViewport(from, to, -1, view)).toEqual(from);
    expect(interpolateViewport(from, to, 1, view)).toEqual(to);
  });

  it.each([
    [-1, 0],
    [0, 0],
    [0.5, 0.875],
    [1, 1],
    [2, 1]
  ])('easeOutCubic(%d) is %d', (t, expected) => {
    expect(easeOutCubic(t)).toBeCloseTo(expected, 12);
  });
});

describe('auto-scroll and wheel', () => {
  it.each([
    [{ x: 400, y: 300 }, view, { x: 0, y: 0 }],
    [{ x: 16, y: 300 }, view, { x: -450, y: 0 }],
    [{ x: -100, y: 300 }, view, { x: -900, y: 0 }],
    [{ x: 400, y: 600 - 8 }, view, { x: 0, y: 675 }],
    [{ x: 10, y: 10 }, { width: 64, height: 600 }, { x: 0, y: -900 * (22 / 32) }]
  ])('velocity at %j in %j', (pointer, size, expected) => {
    const v = autoScrollVelocity(pointer, size);
    expect(v.x).toBeCloseTo(expected.x, 9);
    expect(v.y).toBeCloseTo(expected.y, 9);
  });

  it.each([
    [0, { x: 3, y: -2 }],
    [1, { x: 48, y: -32 }],
    [2, { x: 1500, y: -1000 }]
  ])('wheel delta in mode %d', (deltaMode, expected) => {
    expect(normalizeWheelDelta({ deltaX: 3, deltaY: -2, deltaMode }, 500)).toEqual(expected);
  });
});

describe('rectangles', () => {
  it('unites rectangles, leaving out those that hold a number that is not finite', () => {
    expect(unionRect([])).toBeNull();
    expect(unionRect([rect(0, 0, 10, 10), rect(20, -5, 5, 5)])).toEqual(rect(0, -5, 25, 15));
    expect(unionRect([rect(0, 0, 10, 10), rect(NaN, 0, 5, 5), rect(0, 0, Infinity, 5), rect(30, 30, 1, 1)])).toEqual(rect(0, 0, 31, 31));
    expect(unionRect([rect(NaN, NaN, NaN, NaN)])).toBeNull();
  });

  it.each([
    [[5], null],
    [[], null],
    [[1, 2, 5, -3, 9], rect(1, -3, 4, 5)],
    [[1, 2, NaN, 7, 4, 6, Infinity, 0], rect(1, 2, 3, 4)],
    [[NaN, NaN], null]
  ])('pointsBounds(%j)', (points, expected) => {
    expect(pointsBounds(points)).toEqual(expected);
  });

  it.each([
    [rect(0, 0, 10, 10), rect(10, 10, 5, 5), true],
    [rect(0, 0, 10, 10), rect(10.1, 0, 5, 5), false],
    [rect(0, 0, 10, 10), rect(2, 2, 1, 1), true]
  ])('rectsTouch %j %j', (a, b, expected) => {
    expect(rectsTouch(a, b)).toBe(expected);
  });

  it('tests containment with edges included', () => {
    expect(rectContainsRect(rect(0, 0, 10, 10), rect(0, 0, 10, 10))).toBe(true);
    expect(rectContainsRect(rect(0, 0, 10, 10), rect(1, 1, 10, 1))).toBe(false);
  });

  it.each([
    ['smaller with its centre inside', rect(90, 90, 20, 20), rect(0, 0, 100, 100), true],
    ['as large', rect(0, 0, 100, 100), rect(0, 0, 100, 100), false],
    ['centre outside', rect(95, 95, 20, 20), rect(0, 0, 100, 100), false]
  ])('isInsideLargerRect: %s', (_name, a, b, expected) => {
    expect(isInsideLargerRect(a, b)).toBe(expected);
  });
});

describe('drawing and dragging', () => {
  const defaults = { clickThreshold: 6, defaultSize: { width: 120, height: 80 } };
  it.each([
    ['a click gives the default size centred', { x: 3, y: 2 }, {}, rect(-60, -40, 120, 80)],
    ['a square click', { x: 3, y: 2 }, { square: true }, rect(-50, -50, 100, 100)],
    ['a plain drag', { x: -30, y: 10 }, {}, rect(-30, 0, 30, 10)],
    ['a square drag keeps each sign', { x: -30, y: 10 }, { square: true }, rect(-30, 0, 30, 30)],
    ['a drag from the centre', { x: -30, y: 10 }, { fromCenter: true }, rect(-30, -10, 60, 20)],
    ['a square drag from the centre', { x: -30, y: 10 }, { fromCenter: true, square: true }, rect(-30, -30, 60, 60)]
  ])('creationRectFromDrag: %s', (_name, current, flags, expected) => {
    expect(creationRectFromDrag({ x: 0, y: 0 }, current, { ...defaults, ...flags })).toEqual(expected);
  });

  it('counts the click threshold strictly', () => {
    expect(isWithinClickThreshold({ x: 0, y: 0 }, { x: 5.9, y: -5.9 }, 6)).toBe(true);
    expect(isWithinClickThreshold({ x: 0, y: 0 }, { x: 6, y: 0 }, 6)).toBe(false);
  });

  it.each([
    [5, 3, { dx: 5, dy: 0, fixedAxis: 'y' }],
    [-4, 4, { dx: -4, dy: 0, fixedAxis: 'y' }],
    [1, -7, { dx: 0, dy: -7, fixedAxis: 'x' }]
  ])('lockToMajorAxis(%d, %d)', (dx, dy, expected) => {
    expect(lockToMajorAxis(dx, dy)).toEqual(expected);
  });

  describe('repeatDuplicateOffset', () => {
    const positions: Record<string, { x: number; y: number } | null> = {
      s1: null,
      c1: null,
      s2: { x: 10, y: 10 },
      c2: { x: 45, y: -5 }
    };
    const lookup = (id: string) => positions[id];
    const last = { sourceIds: ['s1', 's2'], cloneIds: ['c1', 'c2'] };
    it.each([
      ['the selection is the last copy', last, ['c2', 'c1'], { x: 35, y: -15 }],
      ['a copy missing from the selection', last, ['c2'], null],
      ['something else selected too', last, ['c1', 'c2', 's2'], null],
      ['no previous duplication', null, ['c1'], null],
      ['no known position', { sourceIds: ['s1'], cloneIds: ['c1'] }, ['c1'], null]
    ])('%s', (_name, previous, selected, expected) => {
      expect(repeatDuplicateOffset(previous, new Set(selected), lookup)).toEqual(expected);
    });
  });

  it.each([
    ['top', 0.2, 'horizontal', { side: 'top', t: 0.8 }],
    ['left', 0.2, 'horizontal', { side: 'right', t: 0.2 }],
    ['right', 0.3, 'vertical', { side: 'right', t: 0.7 }],
    ['bottom', 0.3, 'vertical', { side: 'top', t: 0.3 }]
  ] as const)('mirrorAnchor(%s, %d, %s)', (side, t, axis, expected) => {
    const m = mirrorAnchor(side, t, axis);
    expect(m.side).toBe(expected.side);
    expect(m.t).toBeCloseTo(expected.t, 12);
  });

  it.each([
    [[0, 0, 10, 5, 4, 9], 'horizontal', [10, 0, 0, 5, 6, 9]],
    [[0, 0, 10, 5, 4, 9], 'vertical', [0, 9, 10, 4, 4, 0]]
  ] as const)('mirrorPoints %j %s', (points, axis, expected) => {
    expect(mirrorPoints(points, axis)).toEqual(expected);
  });

  it.each([0, 30, -75, 180])('mirrorPlacement at %d° puts the centre at its mirror with the rotation negated', (rotation) => {
    const localCenter = { x: 50, y: 20 };
    const placement = { x: 120, y: 40, rotation, localCenter };
    const centreOf = (p: { x: number; y: number; rotation: number }) => {
      const t = (p.rotation * Math.PI) / 180;
      return { x: p.x + localCenter.x * Math.cos(t) - localCenter.y * Math.sin(t), y: p.y + localCenter.x * Math.sin(t) + localCenter.y * Math.cos(t) };
    };
    const before = centreOf(placement);
    const mirrored = mirrorPlacement(placement, 300, 'horizontal');
    expect(Object.is(mirrored.rotation, -0)).toBe(false);
    expect(mirrored.rotation).toBe(rotation === 0 ? 0 : -rotation);
    const after = centreOf(mirrored);
    expect(after.x).toBeCloseTo(600 - before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });
});

describe('rotateCursor', () => {
  const turn = (cursor: string) => /rotate\((\d+) 16 16\)/.exec(decodeURIComponent(cursor))![1];
  it.each([
    [-45, '0'],
    [0, '45'],
    [-47, '0'],
    [-48, '355'],
    [313, '0'],
    [137.4, '180']
  ])('turns the icon for %d° by %s°', (angle, expected) => {
    expect(turn(rotateCursor(angle))).toBe(expected);
  });

  it('is one cached cursor per 5° with its hot spot at the centre and a fallback', () => {
    const cursor = rotateCursor(10);
    expect(rotateCursor(11)).toBe(cursor);
    expect(cursor.startsWith('url("data:image/svg+xml,')).toBe(true);
    expect(cursor.endsWith('") 16 16, crosshair')).toBe(true);
    const svg = decodeURIComponent(cursor);
    expect(svg).toContain('viewBox="0 0 32 32"');
    expect(svg).toContain('M11 11 A10 10 0 0 1 21 21');
    expect(svg.indexOf('stroke="white"')).toBeLessThan(svg.indexOf('stroke="black"'));
  });
});
