import { describe, expect, it, vi } from 'vitest';
import { shapeCatalogue } from '../geometry/shapes';
import {
  clearSketchCache,
  hatchSegments,
  isVisibleFill,
  pathNumber,
  seededRandom,
  SketchPen,
  sketchCacheSize,
  sketchPaths,
  strokeAttrs,
  type SketchOptions
} from './sketch';

const options = (over: Partial<SketchOptions> = {}): SketchOptions => ({
  kind: 'rect',
  width: 120,
  height: 80,
  cornerRadius: 0,
  flipX: false,
  flipY: false,
  seed: 12345,
  sketch: true,
  filled: true,
  fillStyle: 'solid',
  strokeWidth: 2,
  strokeStyle: 'solid',
  ...over
});

describe('seeded randomness', () => {
  it('is Mulberry32', () => {
    const rand = seededRandom(1);
    expect(rand()).toBeCloseTo(0.6270739405881613, 15);
    const values = Array.from({ length: 100 }, seededRandom(7));
    expect(values.every((v) => v >= 0 && v < 1)).toBe(true);
    expect(Array.from({ length: 100 }, seededRandom(7))).toEqual(values);
  });

  it.each([
    [1.2, '1.2'],
    [3, '3'],
    [-0.001, '0'],
    [0.125, '0.13'],
    [-0.125, '-0.12'],
    [10.004, '10']
  ])('writes %s as %s', (value, text) => {
    expect(pathNumber(value)).toBe(text);
  });
});

describe('sketch paths', () => {
  it('are identical over two builds and two fresh module states', async () => {
    const every = shapeCatalogue().map((shape) => options({ kind: shape.kind, fillStyle: 'cross' }));
    const first = every.map((o) => sketchPaths(o));
    clearSketchCache();
    expect(every.map((o) => sketchPaths(o))).toEqual(first);
    vi.resetModules();
    const fresh = await import('./sketch');
    expect(every.map((o) => fresh.sketchPaths(o))).toEqual(first);
  });

  it('change with the seed', () => {
    expect(sketchPaths(options({ seed: 1 }))[0].d).not.toBe(sketchPaths(options({ seed: 2 }))[0].d);
  });

  it('draw the fill, then two passes of the outline, then two of the details', () => {
    const roles = sketchPaths(options({ kind: 'cylinder' })).map((p) => p.role);
    expect(roles).toEqual(['fill', 'line', 'line', 'line', 'line']);
  });

  it.each([
    [{ strokeStyle: 'none' }, ['fill']],
    [{ strokeStyle: 'none', filled: false }, []],
    [{ strokeWidth: 0 }, ['fill']],
    [{ sketch: false, fillStyle: 'hachure' }, ['hatch']],
    [{ sketch: false }, []]
  ])('with %j give roles %j', (over, roles) => {
    expect(sketchPaths(options(over as Partial<SketchOptions>)).map((p) => p.role)).toEqual(roles);
  });

  it('hatch straight single lines when not sketched', () => {
    const [hatch] = sketchPaths(options({ sketch: false, fillStyle: 'hachure', strokeWidth: 4 }));
    expect(hatch.strokeWidth).toBe(2);
    expect(hatch.d).toMatch(/^(M-?[\d.]+ -?[\d.]+ L-?[\d.]+ -?[\d.]+ ?)+$/);
  });

  it('carry the dash on sketched dashed lines', () => {
    const lines = sketchPaths(options({ strokeStyle: 'dashed', strokeWidth: 2 })).filter((p) => p.role === 'line');
    expect(lines.every((p) => JSON.stringify(p.dash) === '[5,4]' && p.strokeWidth === 2)).toBe(true);
  });

  it('keep the 400 most recently used', () => {
    clearSketchCache();
    const kept = sketchPaths(options({ seed: 0 }));
    const dropped = sketchPaths(options({ seed: 1 }));
    for (let seed = 2; seed < 400; seed++) sketchPaths(options({ seed }));
    expect(sketchPaths(options({ seed: 0 }))).toBe(kept);
    sketchPaths(options({ seed: 400 }));
    expect(sketchCacheSize()).toBe(400);
    expect(sketchPaths(options({ seed: 0 }))).toBe(kept);
    const rebuilt = sketchPaths(options({ seed: 1 }));
    expect(rebuilt).not.toBe(dropped);
    expect(rebuilt).toEqual(dropped);
  });
});

describe('the pen', () => {
  // A source that always answers 1 moves every jittered point by its full offset.
  const pen = new SketchPen(() => 1, 1);
  const start = (text: string) => text.split(' ').slice(0, 2).map((n) => Number(n.replace('M', '')));

  it.each([
    [10, false, 1],
    [10, true, 0.5],
    [600, false, 0.8],
    [600, true, 0.4],
    [300, false, 2 * (1.233334 - 0.0016668 * 300)]
  ])('moves the start of a segment of length %s (second pass %s) by %s', (length, second, moved) => {
    const [x, y] = start(pen.roughSegment({ x: 0, y: 0 }, { x: length, y: 0 }, second));
    expect(x).toBeCloseTo(moved, 2);
    expect(y).toBeCloseTo(moved, 2);
  });

  it('draws straight lines without roughness', () => {
    expect(new SketchPen(() => 0.3, 0).line({ x: 1, y: 2 }, { x: 3.456, y: 4 }, true)).toBe('M1 2 L3.46 4');
  });

  it('doubles a line when asked', () => {
    expect(pen.line({ x: 0, y: 0 }, { x: 50, y: 0 }, true).match(/M/g)).toHaveLength(2);
  });

  it('closes a subpath only when it is not closed already', () => {
    const open = pen.path([['M', 0, 0], ['L', 50, 0], ['L', 50, 50], ['Z']], false);
    const closed = pen.path([['M', 0, 0], ['L', 50, 0], ['L', 0, 0], ['Z']], false);
    expect(open.match(/M/g)).toHaveLength(3);
    expect(closed.match(/M/g)).toHaveLength(2);
  });
});

describe('hatching', () => {
  const square = [
    { x: 0, y: 0 },
    { x: 100, y: 0 },
    { x: 100, y: 100 },
    { x: 0, y: 100 }
  ];

  it.each([-41, 49])('gives parallel segments inside the polygon at %s degrees', (angle) => {
    const segments = hatchSegments(square, 10, angle);
    expect(segments.length).toBeGreaterThan(10);
    for (const [p, q] of segments) {
      expect((Math.atan2(q.y - p.y, q.x - p.x) * 180) / Math.PI).toBeCloseTo(angle, 6);
      for (const point of [p, q]) {
        expect(point.x).toBeGreaterThanOrEqual(-1e-9);
        expect(point.x).toBeLessThanOrEqual(100 + 1e-9);
      }
    }
  });

  it('draws the 49-degree family after the -41-degree family for "cross"', () => {
    const single = sketchPaths(options({ sketch: false, fillStyle: 'hachure' }))[0].d;
    const cross = sketchPaths(options({ sketch: false, fillStyle: 'cross' }))[0].d;
    expect(cross.startsWith(single + ' ')).toBe(true);
  });

  it.each([
    [square.slice(0, 2), 10],
    [square, 0],
    [square, -1]
  ])('gives nothing for %j with gap %s', (polygon, gap) => {
    expect(hatchSegments(polygon, gap, -41)).toEqual([]);
  });
});

describe('fills and strokes', () => {
  it.each([
    [undefined, false],
    ['', false],
    ['transparent', false],
    ['none', false],
    ['#ff000000', false],
    ['#FF0000AA', true],
    ['#AbCdEf00', false],
    ['#ff0000', true]
  ])('isVisibleFill(%s) is %s', (colour, visible) => {
    expect(isVisibleFill(colour)).toBe(visible);
  });

  it.each([
    ['none', { strokeWidth: 0 }],
    ['dashed', { stroke: '#111', strokeWidth: 2, dash: [5, 4] }],
    ['solid', { stroke: '#111', strokeWidth: 2 }],
    [undefined, { stroke: '#111', strokeWidth: 2 }]
  ])('strokeAttrs(%s)', (style, attrs) => {
    expect(strokeAttrs(style, '#111', 2)).toEqual(attrs);
  });
});
