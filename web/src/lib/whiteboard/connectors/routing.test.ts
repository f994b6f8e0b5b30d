import { describe, expect, it } from 'vitest';
import { bendHandles, isCleanRoute, offsetPoint, polylineMidpoint, routeConnector, sideMidpoint, type RouteEnd } from './routing';

const A = { x: 0, y: 0, width: 100, height: 100 };
const B = { x: 300, y: 50, width: 100, height: 100 };
const Blevel = { x: 300, y: 0, width: 100, height: 100 };
const linked = (fields: Record<string, unknown> = {}) => ({ type: 'connector', from: 'a', to: 'b', x1: 0, y1: 0, x2: 0, y2: 0, ...fields });
const pairs = (points: number[]) => points.reduce<number[][]>((out, v, i) => (i % 2 ? (out[out.length - 1].push(v), out) : [...out, [v]]), []);

describe('elbow routes', () => {
  it.each([
    ['an S through the middle x', B, 'right>left:hvh', [[108, 50], [200, 50], [200, 100], [292, 100]]],
    ['level ends merging the middle points', Blevel, 'right>left:hh', [[108, 50], [200, 50], [292, 50]]]
  ])('side by side: %s', (_name, target, signature, points) => {
    for (const fields of [{ fromAnchor: 'right', toAnchor: 'left' }, {}]) {
      const route = routeConnector(linked(fields), A, target);
      expect(route.signature).toBe(signature);
      expect(pairs(route.points)).toEqual(points);
      expect(route.bent).toBe(false);
    }
  });

  it('routes ends facing away around the start box through the grid', () => {
    const route = routeConnector(linked({ fromAnchor: 'left', toAnchor: 'left' }), A, B);
    const points = pairs(route.points);
    expect(points[0]).toEqual([-8, 50]);
    expect(points[1][0]).toBeLessThan(-8);
    expect(points[points.length - 1]).toEqual([292, 100]);
    expect(route.signature.startsWith('left>left:h')).toBe(true);
    expect(route.signature.endsWith('h')).toBe(true);
    const start: RouteEnd = { point: { x: -8, y: 50 }, axis: 'left', bounds: A };
    const end: RouteEnd = { point: { x: 292, y: 100 }, axis: 'left', bounds: B };
    expect(isCleanRoute(points.map(([x, y]) => ({ x, y })), start, end)).toBe(true);
    // Every segment is axis-parallel.
    for (let i = 1; i < points.length; i++) expect(points[i][0] === points[i - 1][0] || points[i][1] === points[i - 1][1]).toBe(true);
  });

  it('stops the exit walk short of a box just ahead and goes through the narrow gap', () => {
    // The second box starts 15 past the first: the exit stops halfway (111.5), and the route passes
    // between the two boxes kept 1 apart from them.
    const route = routeConnector(linked({ fromAnchor: 'right', toAnchor: 'right' }), A, { x: 115, y: 0, width: 100, height: 100 });
    expect(route.signature).toBe('right>right:hvhvh');
    expect(pairs(route.points)).toEqual([[108, 50], [114, 50], [114, -1], [235, -1], [235, 50], [223, 50]]);
  });

  it('leaves by the side facing a free point', () => {
    const route = routeConnector({ type: 'connector', from: 'a', to: null, x2: 50, y2: 300 }, A, null);
    expect(pairs(route.points)[0]).toEqual([50, 108]);
    expect(route.signature.startsWith('bottom>-:')).toBe(true);
    expect(pairs(route.points).at(-1)).toEqual([50, 300]);
    const leftward = routeConnector({ type: 'connector', from: 'a', x2: -300, y2: 60 }, A, null);
    expect(pairs(leftward.points)[0]).toEqual([-8, 50]);
  });

  it('keeps bends while the signature holds and drops them when it changes', () => {
    const bent = linked({ fromAnchor: 'right', toAnchor: 'left', bends: [30], bendsSig: 'right>left:hvh' });
    const applied = routeConnector(bent, A, B);
    expect(applied.bent).toBe(true);
    expect(pairs(applied.points)).toEqual([[108, 50], [230, 50], [230, 100], [292, 100]]);
    const moved = routeConnector(bent, A, Blevel);
    expect(moved.bent).toBe(false);
    expect(moved.signature).toBe('right>left:hh');
    expect(routeConnector(bent, A, B).bent).toBe(true);
    expect(routeConnector({ ...bent, route: 'curve' }, A, B).bent).toBe(false);
  });

  it('replaces a bent route that would cross an end box', () => {
    const route = routeConnector(linked({ fromAnchor: 'right', toAnchor: 'left', bends: [-150], bendsSig: 'right>left:hvh' }), A, B);
    expect(route.bent).toBe(false);
    expect(pairs(route.points)).toEqual([[108, 50], [200, 50], [200, 100], [292, 100]]);
  });

  it('draws a straight connector between overlapping boxes as one segment between the stubs', () => {
    const route = routeConnector(linked({ route: 'straight' }), A, { x: 50, y: 50, width: 100, height: 100 });
    expect(route).toEqual({ points: [50, 108, 100, 42], signature: '', bent: false });
  });

  it('routes from a rotated element by its turned stub', () => {
    // Turned a quarter about its corner, the box's right side faces down.
    const frame = { pivot: { x: 0, y: 0 }, rotation: 90 };
    const route = routeConnector(linked({ fromAnchor: 'right' }), A, null, null, null, { from: frame });
    const [x, y] = route.points;
    expect(x).toBeCloseTo(-50);
    expect(y).toBeCloseTo(108);
    expect(route.signature.startsWith('bottom>')).toBe(true);
  });
});

describe('route helpers', () => {
  it('gives a handle per inner segment', () => {
    expect(bendHandles([108, 50, 200, 50, 200, 100, 292, 100])).toEqual([{ bendIndex: 0, axis: 'v', mid: { x: 200, y: 75 }, length: 50 }]);
    expect(bendHandles([0, 0, 10, 0])).toEqual([]);
  });

  it.each([
    [[], { x: 0, y: 0 }],
    [[5, 5], { x: 5, y: 5 }],
    [[0, 0, 10, 0, 10, 10], { x: 10, y: 0 }],
    [[0, 0, 30, 0, 30, 10], { x: 20, y: 0 }]
  ])('midpoint of %j', (points, mid) => expect(polylineMidpoint(points)).toEqual(mid));

  it('finds side middles and stub points', () => {
    expect(sideMidpoint(A, 'left')).toEqual({ x: 0, y: 50 });
    expect(offsetPoint({ x: 0, y: 50 }, 'left', 8)).toEqual({ x: -8, y: 50 });
  });
});
