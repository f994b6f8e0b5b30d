import { describe, expect, it } from 'vitest';
import { placementAt, placementLine, horizontalLine, type RowGeometry, type RowModel, type Placement } from './row-drag';

// Three rows 100 px high with 20 px gaps: a single cell, a row of two, a row of four.
const model: RowModel[] = [
  { id: 'r1', cells: [{ id: 'a' }] },
  { id: 'r2', cells: [{ id: 'b' }, { id: 'c' }] },
  { id: 'r3', cells: [{ id: 'd' }, { id: 'e' }, { id: 'f' }, { id: 'g' }] }
];
const geometry: RowGeometry = {
  stacked: false,
  rows: [
    { rowId: 'r1', top: 0, bottom: 100, cells: [{ cellId: 'a', left: 0, right: 400 }] },
    { rowId: 'r2', top: 120, bottom: 220, cells: [{ cellId: 'b', left: 0, right: 190 }, { cellId: 'c', left: 210, right: 400 }] },
    {
      rowId: 'r3',
      top: 240,
      bottom: 340,
      cells: [
        { cellId: 'd', left: 0, right: 90 },
        { cellId: 'e', left: 100, right: 190 },
        { cellId: 'f', left: 200, right: 290 },
        { cellId: 'g', left: 300, right: 390 }
      ]
    }
  ]
};
const inRow = (rowId: string, index: number): Placement => ({ kind: 'inRow', rowId, index });
const newRow = (beforeRowId: string | null): Placement => ({ kind: 'newRow', beforeRowId });

describe('placement at a point', () => {
  it.each([
    // dragged, x, y, placement
    ['outside', 50, 50, inRow('r1', 0)], // left 22 % of a lone cell
    ['outside', 88, 50, inRow('r1', 0)], // the band's edge (22 % of 400)
    ['outside', 90, 20, newRow('r1')], // middle band, upper half
    ['outside', 200, 80, newRow('r2')], // middle band, lower half
    ['outside', 350, 50, inRow('r1', 1)], // right band
    ['outside', 200, 110, newRow('r2')], // in the gap between rows
    ['outside', 200, 500, newRow(null)], // below everything
    ['outside', 200, -10, newRow('r1')], // above everything
    ['outside', 200, 150, inRow('r2', 1)], // the gap between two cells
    ['outside', 20, 150, inRow('r2', 0)],
    ['outside', 380, 150, inRow('r2', 2)],
    ['outside', 100, 150, newRow('r2')], // middle band of b
    ['outside', 20, 260, newRow('r3')], // a row of four takes no fifth, upper half
    ['outside', 380, 330, newRow(null)], // …lower half of the last row
    ['outside', 405, 150, newRow('r2')], // right of the last cell: no beside
    ['d', 380, 260, inRow('r3', 4)], // a cell of the full row moves within it
    ['d', 195, 260, inRow('r3', 2)],
    ['a', 100, 200, newRow('r3')], // the middle band of b, lower half
    ['b', 350, 50, inRow('r1', 1)],
    // The edges of the bands and rows belong to them.
    ['outside', 200, 50, newRow('r2')], // middle band, at the row's middle
    ['outside', 200, 0, newRow('r1')], // a row's top edge
    ['outside', 20, 220, inRow('r2', 0)], // a row's bottom edge
    ['outside', 0, 150, inRow('r2', 0)], // the first cell's left edge
    ['outside', -5, 150, newRow('r2')], // left of the first cell: no beside
    ['outside', 400, 150, inRow('r2', 2)], // the last cell's right edge
    ['outside', 312, 50, inRow('r1', 1)] // the right band's edge
  ])('dragging %s to (%i, %i)', (dragged, x, y, placement) => {
    expect(placementAt(geometry, model, dragged, x, y)).toEqual(placement);
  });

  it.each([
    ['a', 50, 50, 'its own lone row'],
    ['a', 200, 20, 'just before its own lone row'],
    ['a', 200, 110, 'just after its own lone row'],
    ['b', 20, 150, 'its own index'],
    ['b', 200, 150, 'the index after it'],
    ['e', 95, 260, 'just before itself'],
    ['e', 195, 260, 'just after itself']
  ])('%s at (%i, %i) stays where it is (%s)', (dragged, x, y) => {
    expect(placementAt(geometry, model, dragged, x, y)).toBeNull();
  });

  it('takes nothing without rows; stacked rows and rows without cells take no placement beside', () => {
    expect(placementAt({ rows: [], stacked: false }, model, 'x', 0, 0)).toBeNull();
    expect(placementAt({ ...geometry, stacked: true }, model, 'x', 20, 150)).toEqual(newRow('r2'));
    const bare: RowGeometry = { stacked: false, rows: [{ ...geometry.rows[0], cells: [] }, geometry.rows[1]] };
    expect(placementAt(bare, model, 'x', 20, 80)).toEqual(newRow('r2'));
    // a row of the geometry the model does not know takes nothing beside
    expect(placementAt(geometry, model.slice(1), 'x', 20, 20)).toEqual(newRow('r1'));
  });

  it('a five-cell row (made by the insertion menu) takes between-row drops only', () => {
    const five: RowModel[] = [{ id: 'r', cells: ['p', 'q', 's', 't', 'u'].map((id) => ({ id })) }];
    const boxes: RowGeometry = {
      stacked: false,
      rows: [{ rowId: 'r', top: 0, bottom: 100, cells: five[0].cells.map((c, i) => ({ cellId: c.id, left: i * 80, right: i * 80 + 70 })) }]
    };
    expect(placementAt(boxes, five, 'outside', 75, 20)).toEqual(newRow('r'));
    expect(placementAt(boxes, five, 'outside', 75, 80)).toEqual(newRow(null));
    // a cell of the five may move within it: four others remain, which is not fewer than four
    expect(placementAt(boxes, five, 'p', 235, 20)).toEqual(newRow('r'));
  });
});

describe('line of a placement', () => {
  const container = { left: 0, top: 0, right: 400, bottom: 340 };
  it.each([
    [newRow(null), { left: 0, top: 351, width: 400, height: 2 }],
    [newRow('r1'), { left: 0, top: -13, width: 400, height: 2 }],
    [newRow('r2'), { left: 0, top: 109, width: 400, height: 2 }],
    [newRow('nope'), null],
    [inRow('r2', 0), { left: -13, top: 120, width: 2, height: 100 }],
    [inRow('r2', -1), { left: -13, top: 120, width: 2, height: 100 }],
    [inRow('r2', 1), { left: 199, top: 120, width: 2, height: 100 }],
    [inRow('r2', 2), { left: 411, top: 120, width: 2, height: 100 }],
    [inRow('r2', 9), { left: 411, top: 120, width: 2, height: 100 }],
    [inRow('nope', 0), null]
  ])('%j is drawn at %j', (placement, line) => {
    expect(placementLine(placement, geometry, container, 24)).toEqual(line);
  });

  it('draws nothing without rows or for a row without cells', () => {
    expect(placementLine(newRow(null), { rows: [], stacked: false }, container, 24)).toBeNull();
    expect(placementLine(inRow('r1', 0), { stacked: false, rows: [{ ...geometry.rows[0], cells: [] }] }, container, 24)).toBeNull();
  });

  it('a horizontal line is 2 px high, centred on y', () => {
    expect(horizontalLine(10, 110, 50)).toEqual({ left: 10, top: 49, width: 100, height: 2 });
  });
});
