import { describe, expect, it } from 'vitest';
import {
  flattenPath,
  isShapeKind,
  pathToSvg,
  shapeCatalogue,
  shapeDefinition,
  shapeDetailPath,
  shapeGroups,
  shapeIconPath,
  shapeLabel,
  shapeOutline,
  shapePath,
  shapeTextInset,
  sketchSeed,
  tracePath,
  type Path
} from './shapes';

describe('shape catalogue', () => {
  it('falls back to the rectangle for an unknown kind', () => {
    expect(isShapeKind('blob')).toBe(false);
    expect(isShapeKind('hexagon')).toBe(true);
    expect(shapeDefinition('blob').kind).toBe('rect');
    expect(shapeLabel('blob')).toBe('Rectangle');
    expect(shapeLabel('star')).toBe('Étoile');
  });

  it('groups the twenty kinds in three menus', () => {
    const groups = shapeGroups();
    expect(groups.map((g) => [g.label, g.kinds.length])).toEqual([
      ['Formes de base', 11],
      ['Schémas', 5],
      ['Flèches', 4]
    ]);
    expect(groups[2].kinds).toEqual(['arrowRight', 'arrowLeft', 'arrowBoth', 'chevron']);
    expect(shapeCatalogue()).toHaveLength(20);
  });

  it('builds the pentagon and star by rule', () => {
    const points = (kind: string) => flattenPath(shapePath(kind, 1, 1)).map((p) => [+p.x.toFixed(4), +p.y.toFixed(4)]);
    expect(points('pentagon')).toEqual([[0.5, 0], [1, 0.382], [0.809, 1], [0.191, 1], [0, 0.382]]);
    expect(points('star')).toEqual([
      [0.5, 0], [0.6391, 0.3515], [1, 0.382], [0.725, 0.6297], [0.809, 1],
      [0.5, 0.8015], [0.191, 1], [0.275, 0.6297], [0, 0.382], [0.3609, 0.3515]
    ]);
  });
});

describe('shape paths', () => {
  it.each([
    ['rect radius 30 on 100×40 clamps to 20', 'rect', 100, 40, { cornerRadius: 30 }, 'M20 0 L80 0 C91.05 0 100 8.95 100 20 L100 20 C100 31.05 91.05 40 80 40 L20 40 C8.95 40 0 31.05 0 20 L0 20 C0 8.95 8.95 0 20 0 Z'],
    ['rect radius 0 is a plain polygon', 'rect', 100, 40, { cornerRadius: 0 }, 'M0 0 L100 0 L100 40 L0 40 Z'],
    ['pill 100×40 has radius 20', 'pill', 100, 40, {}, 'M20 0 L80 0 C91.05 0 100 8.95 100 20 L100 20 C100 31.05 91.05 40 80 40 L20 40 C8.95 40 0 31.05 0 20 L0 20 C0 8.95 8.95 0 20 0 Z'],
    ['flipped triangle has its apex at the bottom', 'triangle', 10, 10, { flipY: true }, 'M5 10 L10 0 L0 0 Z'],
    ['flipped chevron mirrors on x', 'chevron', 10, 10, { flipX: true }, 'M10 0 L3 0 L0 5 L3 10 L10 10 L7 5 Z']
  ])('%s', (_name, kind, w, h, options, svg) => {
    expect(pathToSvg(shapePath(kind, w, h, options))).toBe(svg);
  });

  it('writes numbers in their shortest form with two decimals', () => {
    const path: Path = [['M', 0, -0.001], ['L', 10.5, 1 / 3], ['C', 1.005, 2, 3, 4, 5, 6], ['Z']];
    expect(pathToSvg(path)).toBe('M0 0 L10.5 0.33 C1 2 3 4 5 6 Z');
  });

  it('gives the cylinder its rim and the others none', () => {
    expect(shapeDetailPath('cylinder', 100, 100)[0]).toEqual(['M', 0, 12]);
    expect(shapeDetailPath('rect', 100, 100)).toEqual([]);
  });

  it('replays a path on a drawing context', () => {
    const calls: string[] = [];
    const context = {
      moveTo: (x: number, y: number) => calls.push(`m${x},${y}`),
      lineTo: (x: number, y: number) => calls.push(`l${x},${y}`),
      bezierCurveTo: (...n: number[]) => calls.push(`c${n.join(',')}`),
      closePath: () => calls.push('z')
    };
    tracePath(context, [['M', 0, 0], ['L', 1, 0], ['C', 1, 1, 2, 2, 3, 3], ['Z']]);
    expect(calls).toEqual(['m0,0', 'l1,0', 'c1,1,2,2,3,3', 'z']);
  });

  it('makes 24×24 icons centred on their aspect', () => {
    expect(shapeIconPath('diamond')).toBe('M12 3.5 L20.5 12 L12 20.5 L3.5 12 Z');
    expect(shapeIconPath('cylinder')).toMatch(/^M4.78 5.54 C.* Z M4.78 5.54 C4.78 6.67 8.01 7.58 12 7.58 C15.99 7.58 19.23 6.67 19.23 5.54$/);
  });
});

describe('flattening and outlines', () => {
  it('flattens an ellipse into 48 points without the closing duplicate', () => {
    const points = flattenPath(shapePath('ellipse', 100, 50));
    expect(points).toHaveLength(48);
    expect(points[0]).toEqual({ x: 50, y: 0 });
  });

  it('merges repeated points', () => {
    expect(flattenPath([['M', 0, 0], ['L', 0, 1e-10], ['L', 1, 0], ['L', 0, 0], ['Z']])).toEqual([{ x: 0, y: 0 }, { x: 1, y: 0 }]);
  });

  it.each([
    ['rect', {}, { kind: 'rect', cornerRadius: undefined }],
    ['rect', { cornerRadius: 6 }, { kind: 'rect', cornerRadius: 6 }],
    ['pill', {}, { kind: 'rect', cornerRadius: Infinity }],
    ['ellipse', {}, { kind: 'ellipse' }],
    ['diamond', {}, { kind: 'diamond' }],
    ['triangle', {}, { kind: 'triangle' }],
    ['triangle', { flipY: true }, { kind: 'triangle', inverted: true }]
  ])('outline of %s %j', (kind, options, outline) => {
    expect(shapeOutline(kind, options)).toEqual(outline);
  });

  it('gives the hexagon a six-point polygon, cached per mirroring', () => {
    const outline = shapeOutline('hexagon');
    expect(outline.kind === 'polygon' && outline.points).toEqual([
      { x: 0.25, y: 0 }, { x: 0.75, y: 0 }, { x: 1, y: 0.5 }, { x: 0.75, y: 1 }, { x: 0.25, y: 1 }, { x: 0, y: 0.5 }
    ]);
    expect(shapeOutline('hexagon')).toEqual(outline);
    const mirrored = shapeOutline('rightTriangle', { flipX: true });
    expect(mirrored.kind === 'polygon' && mirrored.points[0]).toEqual({ x: 1, y: 0 });
  });

  it('mirrors text insets', () => {
    expect(shapeTextInset('arrowRight', { flipX: true })).toEqual({ left: 0.3, top: 0.28, right: 0, bottom: 0.28 });
    expect(shapeTextInset('triangle', { flipY: true })).toEqual({ left: 0.25, top: 0, right: 0.25, bottom: 0.5 });
  });
});

describe('sketch seed', () => {
  it.each([
    ['', 2166136261 % 2147483646 + 1],
    ['a', 0xe40c292c % 2147483646 + 1]
  ])('of %j', (id, seed) => {
    expect(sketchSeed(id)).toBe(seed);
  });

  it('stays within 1..2147483646', () => {
    for (const id of ['note-1', 'éléphant', '𝄞']) {
      const seed = sketchSeed(id);
      expect(seed).toBeGreaterThanOrEqual(1);
      expect(seed).toBeLessThanOrEqual(2147483646);
    }
  });
});
