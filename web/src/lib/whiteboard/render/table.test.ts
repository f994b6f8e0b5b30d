import { describe, expect, it } from 'vitest';
import type { CellStyle } from '$lib/editor/nodes/table';
import type { TableModel, TableModelCell } from '$lib/editor/schema/small';
import { cellTextStyle, EMPTY_ROW_HEIGHT, layoutTable, paintTable, tableScaleOf } from './table';
import { createRecordingContext } from './testing/recording-context';

const plain: CellStyle = { backgroundColor: null, textColor: null, fontSize: null, bold: null, italic: false, strike: false, textAlign: null };
const theme = { fontFamily: 'Test', color: '#222222', linkColor: '#0000ff' };
const measure = (text: string) => text.length * 10;
const cell = (text: string, over: Partial<TableModelCell> = {}, style: Partial<CellStyle> = {}): TableModelCell => ({
  header: false,
  colspan: 1,
  style: { ...plain, ...style },
  blocks: text ? [{ kind: 'paragraph', runs: [{ text }] }] : [],
  ...over
});
const colors = { paper: '#fefefe', grid: '#cccccc', header: '#666666', text: '#111111' };

describe('layoutTable', () => {
  it('gives 0 × 0 for an empty model', () => {
    expect(layoutTable({ columnWidths: [], rows: [] }, { theme, measure })).toMatchObject({ width: 0, height: 0, cells: [] });
  });

  it('ends a cell spanning past the last column at the right edge and sizes rows by their tallest cell', () => {
    const model: TableModel = { columnWidths: [100, 60], rows: [[cell('a', { colspan: 3 })], [cell('aaaaaaaaaaaaaaa'), cell('b')], []] };
    const layout = layoutTable(model, { theme, measure });
    expect(layout.columnEdges).toEqual([0, 100, 160]);
    expect(layout.cells[0]).toMatchObject({ x: 0, width: 160 });
    const wrapped = layout.cells[1];
    expect(wrapped.layout.lines.length).toBe(2);
    expect(wrapped.height).toBe(2 * 15 * 1.4 + 14);
    expect(layout.cells[2].height).toBe(wrapped.height);
    expect(layout.rowEdges).toEqual([0, 35, 35 + wrapped.height, 35 + wrapped.height + EMPTY_ROW_HEIGHT]);
  });

  it.each([
    [{ bold: null }, true, 'bold'],
    [{ bold: false }, true, 'normal'],
    [{ bold: true }, false, 'bold'],
    [{ bold: null }, false, 'normal']
  ])('weighs a cell %j (header %s) %s', (style, header, weight) => {
    expect(cellTextStyle({ ...plain, ...style }, header, theme).fontWeight).toBe(weight);
  });

  it('scales, colours and strikes the cell text', () => {
    expect(cellTextStyle({ ...plain, fontSize: 'xlarge', textColor: '#ff0000', strike: true, textAlign: 'right' }, false, theme)).toMatchObject({
      fontSize: 24,
      color: '#ff0000',
      strike: true,
      align: 'right',
      lineHeight: 1.4
    });
  });

  it.each([[2, 2], [0, 1], [-1, 1], [NaN, 1], ['2', 1]])('reads scale %s as %s', (scale, read) => {
    expect(tableScaleOf({ scale })).toBe(read);
  });
});

describe('paintTable', () => {
  const model: TableModel = { columnWidths: [100, 100], rows: [[cell('h', { header: true }, { bold: false }), cell('r', {}, { backgroundColor: '#ff0000' })], [cell('x'), cell('y')]] };
  const layout = layoutTable(model, { theme, measure });

  it('shades a header at 10 %, a coloured cell at 28 %, over the paper', () => {
    const context = createRecordingContext();
    paintTable(context, layout, colors, null, false);
    const fills = context.ops('fillRect').map((c) => [c.fillStyle, c.globalAlpha]);
    expect(fills).toEqual([
      ['#fefefe', 1],
      ['#666666', 0.1],
      ['#ff0000', 0.28]
    ]);
    expect(context.ops('fillText').map((c) => [c.args[0], c.font])).toEqual([
      ['h', '15px Test'],
      ['r', '15px Test'],
      ['x', '15px Test'],
      ['y', '15px Test']
    ]);
    expect(context.ops('clip')).toHaveLength(4);
  });

  it('draws the grid but no text while the table is edited', () => {
    const context = createRecordingContext();
    paintTable(context, layout, colors, null, true);
    expect(context.ops('fillText')).toHaveLength(0);
    expect(context.ops('stroke')[0].strokeStyle).toBe('#cccccc');
  });

  it('leaves a peer background that is no colour unpainted', () => {
    const bad = layoutTable({ columnWidths: [100], rows: [[cell('a', {}, { backgroundColor: 'red;background:url(x)' })]] }, { theme, measure });
    const context = createRecordingContext();
    paintTable(context, bad, colors, null, false);
    expect(context.ops('fillRect')).toHaveLength(1);
  });
});
