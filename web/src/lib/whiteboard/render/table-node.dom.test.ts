import Konva from 'konva';
import { beforeAll, describe, expect, it } from 'vitest';
import type { CellStyle } from '$lib/editor/nodes/table';
import type { TableModel, TableModelCell } from '$lib/editor/schema/small';
import { NODE_NAMES } from './element-base';
import { buildElementNode } from './element-nodes';
import { canvasCalls, installFakeCanvas } from './testing/fake-canvas';

beforeAll(() => installFakeCanvas());

const plain: CellStyle = { backgroundColor: null, textColor: null, fontSize: null, bold: null, italic: false, strike: false, textAlign: null };
const cell = (text: string, header = false): TableModelCell => ({ header, colspan: 1, style: plain, blocks: [{ kind: 'paragraph', runs: [{ text }] }] });
const model: TableModel = { columnWidths: [100, 80], rows: [[cell('Nom', true), cell('Âge', true)], [cell('Ada'), cell('36')]] };

function drawn(context: Record<string, unknown>, fields: Record<string, unknown> = {}) {
  const group = buildElementNode({ id: 't1', type: 'table', table: model, ...fields }, context);
  const stage = new Konva.Stage({ container: document.createElement('div'), width: 400, height: 400 });
  const layer = new Konva.Layer();
  stage.add(layer);
  layer.add(group);
  layer.draw();
  return { node: group.findOne(`.${NODE_NAMES.table}`) as Konva.Shape, calls: canvasCalls(layer.getCanvas()._canvas as HTMLCanvasElement) };
}

describe('table node', () => {
  it('is sized by its layout and scaled as a whole', () => {
    const { node } = drawn({}, { scale: 2 });
    expect([node.width(), node.scaleX(), node.scaleY()]).toEqual([180, 2, 2]);
    expect(node.height()).toBeGreaterThan(0);
  });

  it.each([
    ['t1', []],
    ['other', ['Nom', 'Âge', 'Ada', '36']]
  ])('with the editor open on %s paints the cell texts %o, and always the grid', (editingTableId, texts) => {
    const { calls } = drawn({ editingTableId });
    expect(calls.filter((c) => c.op === 'fillText').map((c) => c.args[0])).toEqual(texts);
    expect(calls.some((c) => c.op === 'stroke')).toBe(true);
  });
});
