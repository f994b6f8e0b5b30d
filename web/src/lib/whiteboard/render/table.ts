// Tables on the canvas: the grid laid out from the column widths and the
// cells' rich texts, painted with the theme's colours read from the page's
// CSS.

import type { TableModel } from '$lib/editor/schema/small';
import type { CellStyle } from '$lib/editor/nodes/table';
import { safeCssColor } from '$lib/editor/marks/css';
import { accentInkColor, DEFAULT_FONT_FAMILY, inkColor, mutedInkColor, paperColor } from './appearance';
import { paintRichText, TASK_BOX_STYLE, type PaintContext } from './rich-text';
import { layoutRichText, measureText, type LayoutStyle, type Measure, type TextLayout } from './text-layout';

export const TABLE_CELL = { fontSize: 15, lineHeight: 1.4, padX: 10, padY: 7, backgroundOpacity: 0.28, headerOpacity: 0.1, gridWidth: 1 } as const;
export const CELL_FONT_SCALES = { small: 0.85, large: 1.25, xlarge: 1.6 } as const;
export const EMPTY_ROW_HEIGHT = TABLE_CELL.fontSize * TABLE_CELL.lineHeight + 2 * TABLE_CELL.padY;

export type TableTextTheme = { fontFamily: string; color: string; linkColor: string };
export type TableColors = { paper: string; grid: string; header: string; text: string };

export type TableCellLayout = {
  row: number;
  cell: number;
  x: number;
  y: number;
  width: number;
  height: number;
  header: boolean;
  style: CellStyle;
  text: LayoutStyle;
  layout: TextLayout;
};

export type TableLayout = { width: number; height: number; columnEdges: number[]; rowEdges: number[]; cells: TableCellLayout[] };

export function cellTextStyle(style: CellStyle, header: boolean, theme: TableTextTheme): LayoutStyle {
  const scale = style.fontSize ? (CELL_FONT_SCALES[style.fontSize] ?? 1) : 1;
  const bold = style.bold === true || (style.bold === null && header);
  const text: LayoutStyle = {
    fontSize: TABLE_CELL.fontSize * scale,
    fontFamily: theme.fontFamily,
    fontWeight: bold ? 'bold' : 'normal',
    fontStyle: style.italic ? 'italic' : 'normal',
    align: style.textAlign ?? 'left',
    lineHeight: TABLE_CELL.lineHeight,
    color: style.textColor ?? theme.color,
    linkColor: theme.linkColor
  };
  if (style.strike) text.strike = true;
  return text;
}

const finiteWidth = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export function layoutTable(table: TableModel, options: { theme: TableTextTheme; measure?: Measure }): TableLayout {
  const measure = options.measure ?? measureText;
  const columnEdges = [0];
  for (const width of table.columnWidths) columnEdges.push(columnEdges[columnEdges.length - 1] + finiteWidth(width));
  const last = columnEdges.length - 1;
  const rowEdges = [0];
  const cells: TableCellLayout[] = [];
  table.rows.forEach((row, rowIndex) => {
    const top = rowEdges[rowEdges.length - 1];
    let column = 0;
    let rowHeight = 0;
    const placed: TableCellLayout[] = [];
    row.forEach((cell, cellIndex) => {
      const span = Math.max(1, Number.isFinite(cell.colspan) ? Math.floor(cell.colspan) : 1);
      const left = columnEdges[Math.min(column, last)];
      const right = columnEdges[Math.min(column + span, last)];
      column += span;
      const text = cellTextStyle(cell.style, cell.header, options.theme);
      const layout = layoutRichText(cell.blocks, { width: Math.max(1, right - left - 2 * TABLE_CELL.padX), style: text, measure });
      rowHeight = Math.max(rowHeight, Math.max(layout.height, text.fontSize * TABLE_CELL.lineHeight) + 2 * TABLE_CELL.padY);
      placed.push({ row: rowIndex, cell: cellIndex, x: left, y: top, width: right - left, height: 0, header: cell.header, style: cell.style, text, layout });
    });
    if (placed.length === 0) rowHeight = EMPTY_ROW_HEIGHT;
    for (const cell of placed) cell.height = rowHeight;
    cells.push(...placed);
    rowEdges.push(top + rowHeight);
  });
  return { width: columnEdges[last], height: rowEdges[rowEdges.length - 1], columnEdges, rowEdges, cells };
}

export function tableScaleOf(element: Record<string, unknown>): number {
  const scale = element.scale;
  return typeof scale === 'number' && Number.isFinite(scale) && scale > 0 ? scale : 1;
}

const noTable: TableModel = { columnWidths: [], rows: [] };

function isTableModel(value: unknown): value is TableModel {
  const model = value as TableModel | null;
  return !!model && typeof model === 'object' && Array.isArray(model.columnWidths) && Array.isArray(model.rows);
}

export function layoutTableElement(element: Record<string, unknown>, measure: Measure = measureText): TableLayout {
  return layoutTable(isTableModel(element.table) ? element.table : noTable, { theme: tableTextTheme(), measure });
}

let themeCache: { theme: string | null; colors: TableColors } | null = null;

function defaultTableColors(): TableColors {
  return { paper: paperColor(), grid: mutedInkColor(), header: mutedInkColor(), text: inkColor() };
}

/** The table colours of the page's theme, read once per theme through a hidden span. */
export function tableThemeColors(): TableColors {
  const doc = globalThis.document;
  if (!doc?.body || typeof globalThis.getComputedStyle !== 'function') return defaultTableColors();
  const theme = doc.documentElement.getAttribute('data-theme');
  if (themeCache && themeCache.theme === theme) return themeCache.colors;
  const defaults = defaultTableColors();
  const span = doc.createElement('span');
  span.hidden = true;
  doc.body.appendChild(span);
  const rootStyle = globalThis.getComputedStyle(doc.documentElement);
  const read = (variable: string, fallback: string): string => {
    // An undefined variable would compute to the inherited colour, not to no colour.
    if (rootStyle.getPropertyValue(variable).trim() === '') return fallback;
    span.style.color = '';
    span.style.color = `var(${variable})`;
    if (span.style.color === '') return fallback;
    const computed = globalThis.getComputedStyle(span).color;
    return safeCssColor(computed) ?? fallback;
  };
  const colors: TableColors = {
    paper: read('--surface-sheet', defaults.paper),
    grid: read('--border-default', defaults.grid),
    header: read('--text-muted', defaults.header),
    text: read('--text-body', defaults.text)
  };
  span.remove();
  themeCache = { theme, colors };
  return colors;
}

export function tableTextTheme(): TableTextTheme {
  return { fontFamily: DEFAULT_FONT_FAMILY, color: tableThemeColors().text, linkColor: accentInkColor() };
}

export type TablePaintContext = PaintContext & {
  save(): void;
  restore(): void;
  rect(x: number, y: number, w: number, h: number): void;
  clip(): void;
  translate(x: number, y: number): void;
};

export function paintTable(context: TablePaintContext, layout: TableLayout, colors: TableColors, accent: string | null | undefined, editing: boolean): void {
  const alpha = context.globalAlpha;
  context.fillStyle = colors.paper;
  context.fillRect(0, 0, layout.width, layout.height);
  for (const cell of layout.cells) {
    const background = cell.style.backgroundColor ? safeCssColor(cell.style.backgroundColor) : null;
    if (!background && !cell.header) continue;
    context.globalAlpha = alpha * (background ? TABLE_CELL.backgroundOpacity : TABLE_CELL.headerOpacity);
    context.fillStyle = background ?? colors.header;
    context.fillRect(cell.x, cell.y, cell.width, cell.height);
  }
  context.globalAlpha = alpha;
  context.beginPath();
  context.rect(0, 0, layout.width, layout.height);
  for (const cell of layout.cells) {
    if (cell.x > 0) {
      context.moveTo(cell.x, cell.y);
      context.lineTo(cell.x, cell.y + cell.height);
    }
    if (cell.y > 0) {
      context.moveTo(cell.x, cell.y);
      context.lineTo(cell.x + cell.width, cell.y);
    }
  }
  context.strokeStyle = colors.grid;
  context.lineWidth = TABLE_CELL.gridWidth;
  context.stroke();
  if (editing) return;
  for (const cell of layout.cells) {
    context.save();
    context.beginPath();
    context.rect(cell.x, cell.y, cell.width, cell.height);
    context.clip();
    context.translate(cell.x + TABLE_CELL.padX, cell.y + TABLE_CELL.padY);
    paintRichText(context, { layout: cell.layout, offsetY: 0 }, cell.text, accent ?? TASK_BOX_STYLE.fallbackAccent);
    context.restore();
  }
}
