import { describe, expect, it } from 'vitest';
import {
  arrangeInGrid,
  colorSortKey,
  elementColor,
  isTransparentColor,
  parseCssColor,
  readingOrder,
  readingOrderExcept,
  readingOrderIndexes,
  stepInList
} from './reading-order';
import type { WhiteboardElement } from './document';

const at = (x: number, y: number, width = 10, height = 10) => ({ x, y, width, height });

describe('reading order', () => {
  it.each([
    ['tops 20 apart share a row, read left to right', [at(100, 0), at(0, 20)], ['a', 'b'], ['b', 'a']],
    ['tops 30 apart are two rows', [at(100, 0), at(0, 30)], ['a', 'b'], ['a', 'b']],
    ['a row is anchored on its first element', [at(50, 0), at(0, 20), at(-50, 40)], ['a', 'b', 'c'], ['b', 'a', 'c']],
    ['equal places fall back on the id', [at(0, 0), at(0, 0)], ['z', 'm'], ['m', 'z']],
    ['the tolerance edge is inside the row', [at(100, 0), at(0, 24)], ['a', 'b'], ['b', 'a']]
  ])('%s', (_name, rects, ids, expected) => {
    expect(readingOrder(rects.map((rect, i) => ({ id: ids[i], rect })))).toEqual(expected);
  });

  it('uses the tie comparison it is given', () => {
    expect(readingOrderIndexes([at(0, 0), at(0, 0), at(0, 0)], 24, (a, b) => b - a)).toEqual([2, 1, 0]);
  });

  it('keeps an unreadable rectangle last instead of scrambling the others', () => {
    const items = [
      { id: 'bad', rect: at(NaN, NaN) },
      { id: 'b', rect: at(50, 100) },
      { id: 'a', rect: at(0, 0) }
    ];
    expect(readingOrder(items)).toEqual(['a', 'b', 'bad']);
  });

  it('leaves hidden elements out and prefers the lookup rectangle', () => {
    const elements: WhiteboardElement[] = [
      { id: 'note', type: 'note', x: 0, y: 0, width: 100, height: 100 },
      { id: 'wire', type: 'connector', x1: 300, y1: 5, x2: 200, y2: 40 },
      { id: 'hidden', type: 'shape', x: -100, y: 0, width: 10, height: 10 },
      { id: 'moved', type: 'shape', x: 0, y: 0, width: 10, height: 10 }
    ];
    const lookup = (e: WhiteboardElement) => (e.id === 'moved' ? at(500, 0) : null);
    expect(readingOrderExcept(elements, new Set(['hidden']), lookup)).toEqual(['note', 'wire', 'moved']);
  });
});

describe('stepInList', () => {
  it.each([
    [['a', 'b'], 'b', 1, null],
    [['a', 'b'], 'a', -1, null],
    [['a', 'b'], null, -1, 'b'],
    [['a', 'b'], null, 1, 'a'],
    [['a', 'b'], 'gone', 1, 'a'],
    [['a', 'b', 'c'], 'b', 1, 'c'],
    [['a', 'b', 'c'], 'b', -1, 'a'],
    [[], 'a', 1, null]
  ] as const)('%j from %s by %i gives %s', (ids, current, step, expected) => {
    expect(stepInList(ids, current, step)).toBe(expected);
  });
});

describe('arrangeInGrid', () => {
  const unit = (id: string, rect: ReturnType<typeof at>, color?: string) => ({ ids: [id], rect, color });
  const placed = (units: ReturnType<typeof unit>[], moves: ReturnType<typeof arrangeInGrid>) =>
    Object.fromEntries(
      moves.map((m) => {
        const rect = units.find((u) => u.ids[0] === m.ids[0])!.rect;
        return [m.ids[0], [rect.x + m.dx, rect.y + m.dy]];
      })
    );

  it('gives no move for no unit', () => {
    expect(arrangeInGrid([], { x: 0, y: 0 })).toEqual([]);
  });

  it('lays five units out in three columns and two rows, columns and rows sized by their largest', () => {
    const units = [
      unit('a', at(0, 0, 100, 50)),
      unit('b', at(200, 0, 40, 80)),
      unit('c', at(400, 0, 60, 30)),
      unit('d', at(0, 300, 120, 20)),
      unit('e', at(200, 300, 10, 10))
    ];
    expect(placed(units, arrangeInGrid(units, { x: 10, y: 20 }))).toEqual({
      a: [10, 20],
      b: [10 + 120 + 24, 20],
      c: [10 + 120 + 24 + 40 + 24, 20],
      d: [10, 20 + 80 + 24],
      e: [154, 124]
    });
  });

  it.each([
    [0, 1],
    [2.7, 2],
    [10, 3]
  ])('columns %d give %d columns over three units', (columns, expected) => {
    const units = [unit('a', at(0, 0)), unit('b', at(100, 0)), unit('c', at(200, 0))];
    const moves = arrangeInGrid(units, { x: 0, y: 0 }, { columns, gap: 0 });
    const lefts = new Set(Object.values(placed(units, moves)).map(([x]) => x));
    expect(lefts.size).toBe(expected);
  });

  it('sorts by colour key, units without one last, ties in reading order', () => {
    const units = [
      unit('red', at(0, 0), '#ff0000'),
      unit('none', at(20, 0)),
      unit('grey', at(40, 0), '#808080'),
      unit('red2', at(60, 0), '#ff0000'),
      unit('auto', at(80, 0), 'auto')
    ];
    const moves = arrangeInGrid(units, { x: 0, y: 0 }, { sortByColor: true, columns: 5 });
    expect(moves.map((m) => m.ids[0])).toEqual(['grey', 'red', 'red2', 'none', 'auto']);
  });
});

describe('colours', () => {
  it.each([
    ['#abc', { r: 170, g: 187, b: 204, a: 1 }],
    [' #FF000080 ', { r: 255, g: 0, b: 0, a: 128 / 255 }],
    ['rgb(10, 20, 30)', { r: 10, g: 20, b: 30, a: 1 }],
    ['rgba(10 20 30 / 50%)', { r: 10, g: 20, b: 30, a: 0.5 }],
    ['rgba(10,20,30,0.25)', { r: 10, g: 20, b: 30, a: 0.25 }],
    ['RGB(1 2 3)', { r: 1, g: 2, b: 3, a: 1 }]
  ])('parses %s', (text, colour) => {
    const parsed = parseCssColor(text)!;
    expect(parsed.r).toBe(colour.r);
    expect(parsed.g).toBe(colour.g);
    expect(parsed.b).toBe(colour.b);
    expect(parsed.a).toBeCloseTo(colour.a, 9);
  });

  it.each(['red', '#abcd', '#12345', 'rgb(1, 2)', 'hsl(0 100% 50%)', '', 'rgb(1, 2, 3) x'])('refuses %s', (text) => {
    expect(parseCssColor(text)).toBeNull();
  });

  it.each([
    ['#808080', 0.5 * 0.999 + (128 / 255 - 0.5) * 0.999],
    ['#ff0000', 1 + 0 + 0.5 * 0.999],
    ['#00ff00', 1 + 120 + 0.5 * 0.999],
    ['#0000ff', 1 + 240 + 0.5 * 0.999],
    ['#ff00ff', 1 + 300 + 0.5 * 0.999]
  ])('the key of %s', (text, key) => {
    expect(colorSortKey(text)).toBeCloseTo(key, 9);
  });

  it('puts greys below every colour and sorts greys dark to light', () => {
    expect(colorSortKey('#808080')!).toBeLessThan(1);
    expect(colorSortKey('#000000')!).toBeLessThan(colorSortKey('#ffffff')!);
    expect(colorSortKey('#ffffff')!).toBeLessThan(colorSortKey('#ff0000')!);
  });

  it.each(['transparent', 'rgba(1, 2, 3, 0)', '#ff000000', 'none', undefined, 'bleu'])('has no key for %s', (text) => {
    expect(colorSortKey(text)).toBeNull();
  });

  it.each([
    ['', true],
    [' Transparent ', true],
    ['none', true],
    ['rgba(0 0 0 / 0%)', true],
    ['#fff', false],
    ['auto', false]
  ])('isTransparentColor(%j) is %s', (text, expected) => {
    expect(isTransparentColor(text)).toBe(expected);
  });

  it.each([
    [{ type: 'note', color: '#ffeb3b' }, '#ffeb3b'],
    [{ type: 'shape', fill: '#00f', stroke: '#f00' }, '#00f'],
    [{ type: 'shape', fill: 'transparent', stroke: '#f00' }, '#f00'],
    [{ type: 'shape', stroke: '#f00' }, '#f00'],
    [{ type: 'text', fill: '#123' }, '#123'],
    [{ type: 'draw', stroke: '#456' }, '#456'],
    [{ type: 'connector', stroke: '#789' }, '#789'],
    [{ type: 'frame', fill: '#abc' }, '#abc'],
    [{ type: 'image', fill: '#abc' }, undefined],
    [{ type: 'note', color: 42 }, undefined]
  ])('elementColor of %j', (element, expected) => {
    expect(elementColor(element)).toBe(expected);
  });
});
