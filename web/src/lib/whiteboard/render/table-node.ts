// The scene shape of a table element: one shape painting paper, shading,
// grid and cell texts from the table's layout, scaled as a whole. While the
// table's cell editor is open the texts are left to the editor overlay.

import Konva from 'konva';
import { safeCssColor } from '$lib/editor/marks/css';
import { NODE_NAMES } from './element-base';
import { TASK_BOX_STYLE } from './rich-text';
import { layoutTableElement, paintTable, tableScaleOf, tableThemeColors, type TablePaintContext } from './table';

export function buildTableNode(table: Record<string, unknown>, context: { accentColor?: string | null } = {}, editing = false): Konva.Shape {
  const layout = layoutTableElement(table);
  const scale = tableScaleOf(table);
  const accent = safeCssColor(context.accentColor) ?? TASK_BOX_STYLE.fallbackAccent;
  return new Konva.Shape({
    name: NODE_NAMES.table,
    x: 0,
    y: 0,
    width: layout.width,
    height: layout.height,
    scaleX: scale,
    scaleY: scale,
    sceneFunc(canvas) {
      paintTable(canvas as unknown as TablePaintContext, layout, tableThemeColors(), accent, editing);
    },
    hitFunc(canvas, shape) {
      canvas.beginPath();
      canvas.rect(0, 0, shape.width(), shape.height());
      canvas.closePath();
      canvas.fillStrokeShape(shape);
    }
  });
}
