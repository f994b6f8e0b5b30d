// Tables of the editor: the kit's table nodes with style attributes on the
// cells, the commands that read and change a set of cells, and the width
// freeze that fixes every column's width when a border is grabbed.

import { Extension, type Editor } from '@tiptap/core';
import { Table, TableCell, TableHeader, TableRow as KitTableRow } from '@tiptap/extension-table';
import { Fragment, type Node as PmNode, type ResolvedPos, type Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { CellSelection, columnResizing, columnResizingPluginKey, TableMap } from '@tiptap/pm/tables';
import type { EditorView } from '@tiptap/pm/view';
import { clampListLevel } from '../blocks/model';
import { safeCssColor } from '../marks/css';

export type FontSize = 'small' | 'large' | 'xlarge';
export type TextAlign = 'left' | 'center' | 'right';
export type CellStyle = {
  backgroundColor: string | null;
  textColor: string | null;
  fontSize: FontSize | null;
  bold: boolean | null;
  italic: boolean;
  strike: boolean;
  textAlign: TextAlign | null;
};
export type CellBlockType = 'paragraph' | 'bullet' | 'numbered' | 'task';
export type Mixed = 'mixed';
export type CellFormattingState = {
  backgroundColor: string | null | Mixed;
  textColor: string | null | Mixed;
  fontSize: FontSize | null | Mixed;
  bold: boolean | Mixed;
  italic: boolean | Mixed;
  strike: boolean | Mixed;
  textAlign: TextAlign | null | Mixed;
  blockType: CellBlockType | Mixed;
};
export type CellAt = { pos: number; node: PmNode };

const fontSizes: Record<FontSize, number> = { small: 0.85, large: 1.25, xlarge: 1.6 };
const alignments: readonly TextAlign[] = ['left', 'center', 'right'];

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T | null {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : null;
}

/** The normalised style of a cell's attributes. */
export function cellStyle(attrs: Readonly<Record<string, unknown>>): CellStyle {
  return {
    backgroundColor: safeCssColor(attrs.backgroundColor),
    textColor: safeCssColor(attrs.textColor),
    fontSize: oneOf(attrs.fontSize, Object.keys(fontSizes) as FontSize[]),
    bold: attrs.bold === true ? true : attrs.bold === false ? false : null,
    italic: attrs.italic === true,
    strike: attrs.strike === true,
    textAlign: oneOf(attrs.textAlign, alignments)
  };
}

/** The data attributes and style of a cell; free texts pass their checks first. */
export function cellStyleHtml(attrs: Readonly<Record<string, unknown>>): Record<string, string> {
  const style = cellStyle(attrs);
  const html: Record<string, string> = {};
  const declarations: string[] = [];
  if (style.backgroundColor) {
    html['data-cell-bg'] = style.backgroundColor;
    declarations.push(`background-color:color-mix(in srgb, ${style.backgroundColor} 28%, transparent)`);
  }
  if (style.textColor) {
    html['data-cell-color'] = style.textColor;
    declarations.push(`color:${style.textColor}`);
  }
  if (style.fontSize) {
    html['data-cell-size'] = style.fontSize;
    declarations.push(`font-size:${fontSizes[style.fontSize]}em`);
  }
  // Weight, slant, strike and alignment are drawn by the stylesheet from the
  // data attributes: as inline styles the schema's marks would read them back
  // onto the cell's text (a bold cell's words becoming bold words) and the
  // kit's own alignment attribute would take the alignment.
  if (style.bold !== null) html['data-cell-bold'] = style.bold ? '' : 'false';
  if (style.italic) html['data-cell-italic'] = '';
  if (style.strike) html['data-cell-strike'] = '';
  if (style.textAlign) html['data-cell-align'] = style.textAlign;
  if (declarations.length > 0) html.style = declarations.join(';');
  return html;
}

const cellStyleAttributes = {
  backgroundColor: { default: null, rendered: false, parseHTML: (el: HTMLElement) => safeCssColor(el.getAttribute('data-cell-bg')) },
  textColor: { default: null, rendered: false, parseHTML: (el: HTMLElement) => safeCssColor(el.getAttribute('data-cell-color')) },
  fontSize: { default: null, rendered: false, parseHTML: (el: HTMLElement) => oneOf(el.getAttribute('data-cell-size'), Object.keys(fontSizes) as FontSize[]) },
  bold: {
    default: null,
    rendered: false,
    parseHTML: (el: HTMLElement) => {
      const value = el.getAttribute('data-cell-bold');
      return value === null ? null : value !== 'false';
    }
  },
  italic: { default: false, rendered: false, parseHTML: (el: HTMLElement) => el.hasAttribute('data-cell-italic') },
  strike: { default: false, rendered: false, parseHTML: (el: HTMLElement) => el.hasAttribute('data-cell-strike') },
  textAlign: { default: null, rendered: false, parseHTML: (el: HTMLElement) => oneOf(el.getAttribute('data-cell-align'), alignments) }
};

function withCellStyle(output: unknown, attrs: Readonly<Record<string, unknown>>): unknown {
  if (!Array.isArray(output)) return output;
  const [tag, htmlAttrs, ...rest] = output as [string, Record<string, string>, ...unknown[]];
  const extra = cellStyleHtml(attrs);
  const merged = { ...htmlAttrs, ...extra };
  if (htmlAttrs?.style && extra.style) merged.style = `${htmlAttrs.style};${extra.style}`;
  return [tag, merged, ...rest];
}

export const StyledTableCell = TableCell.extend({
  addAttributes() {
    return { ...this.parent?.(), ...cellStyleAttributes };
  },
  renderHTML(props) {
    return withCellStyle(this.parent?.(props), props.node.attrs) as never;
  }
});

export const StyledTableHeader = TableHeader.extend({
  addAttributes() {
    return { ...this.parent?.(), ...cellStyleAttributes };
  },
  renderHTML(props) {
    return withCellStyle(this.parent?.(props), props.node.attrs) as never;
  }
});

/** The kit's table whose column resizing (and stored widths) also holds in a read-only editor. */
export const ResizableTable = Table.extend({
  addProseMirrorPlugins() {
    const plugins = this.parent?.() ?? [];
    if (this.options.resizable && !this.editor.isEditable) {
      plugins.unshift(
        columnResizing({
          handleWidth: this.options.handleWidth,
          cellMinWidth: this.options.cellMinWidth,
          defaultCellMinWidth: this.options.cellMinWidth,
          View: null,
          lastColumnResizable: this.options.lastColumnResizable
        })
      );
    }
    return plugins;
  }
}).configure({ resizable: true });

/**
 * The kit's row, with the table's wrappers read too: the parser walks through
 * the row groups and drops the column group (the widths live on the cells).
 * Without these rules an editor that checks its content refuses every table
 * it is given as HTML, since those wrappers match no other rule.
 */
export const TableRow = KitTableRow.extend({
  parseHTML() {
    return [
      ...(this.parent?.() ?? []),
      { tag: 'tbody', skip: true },
      { tag: 'thead', skip: true },
      { tag: 'tfoot', skip: true },
      { tag: 'colgroup', ignore: true }
    ];
  }
});

export function isTableCell(node: PmNode | null | undefined): boolean {
  return node?.type.name === 'tableCell' || node?.type.name === 'tableHeader';
}

export function enclosingCellPosition($pos: ResolvedPos): number | null {
  for (let depth = $pos.depth; depth > 0; depth--) if (isTableCell($pos.node(depth))) return $pos.before(depth);
  return null;
}

export function selectedCells(state: EditorState): CellAt[] | null {
  if (!(state.selection instanceof CellSelection)) return null;
  const cells: CellAt[] = [];
  state.selection.forEachCell((node, pos) => cells.push({ pos, node }));
  return cells;
}

export function allCells(doc: PmNode): CellAt[] {
  const cells: CellAt[] = [];
  doc.descendants((node, pos) => {
    if (isTableCell(node)) {
      cells.push({ pos, node });
      return false;
    }
    return true;
  });
  return cells;
}

const kindOfNode: Record<string, CellBlockType> = { bulletItem: 'bullet', numberedItem: 'numbered', taskList: 'task' };

export function cellBlockType(cell: PmNode): CellBlockType {
  const kinds = new Set<CellBlockType>();
  cell.forEach((child) => {
    const kind = kindOfNode[child.type.name] ?? (child.isTextblock ? 'paragraph' : null);
    if (kind) kinds.add(kind);
  });
  return kinds.size === 1 ? [...kinds][0] : 'paragraph';
}

function effectiveBold(cell: PmNode): boolean {
  const bold = cellStyle(cell.attrs).bold;
  return bold ?? cell.type.name === 'tableHeader';
}

export function cellFormattingState(cells: readonly CellAt[]): CellFormattingState | null {
  if (cells.length === 0) return null;
  const common = <T,>(read: (cell: PmNode) => T): T | Mixed => {
    const first = read(cells[0].node);
    return cells.every((c) => read(c.node) === first) ? first : 'mixed';
  };
  return {
    backgroundColor: common((c) => cellStyle(c.attrs).backgroundColor),
    textColor: common((c) => cellStyle(c.attrs).textColor),
    fontSize: common((c) => cellStyle(c.attrs).fontSize),
    bold: common(effectiveBold),
    italic: common((c) => cellStyle(c.attrs).italic),
    strike: common((c) => cellStyle(c.attrs).strike),
    textAlign: common((c) => cellStyle(c.attrs).textAlign),
    blockType: common(cellBlockType)
  };
}

const markOfAttribute: Record<string, string> = { bold: 'bold', italic: 'italic', strike: 'strike', textColor: 'textColor' };

/** Sets the patch on each cell; a cell's setting replaces the inline marks of the same kind. */
export function applyCellStyle(tr: Transaction, cells: readonly CellAt[], patch: Partial<CellStyle>): Transaction {
  for (const { pos } of cells) {
    const node = tr.doc.nodeAt(pos);
    if (node) tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...patch });
  }
  for (const key of Object.keys(patch)) {
    const markType = markOfAttribute[key] ? tr.doc.type.schema.marks[markOfAttribute[key]] : undefined;
    if (!markType) continue;
    for (const { pos } of cells) {
      const node = tr.doc.nodeAt(pos);
      if (node) tr.removeMark(pos + 1, pos + node.nodeSize - 1, markType);
    }
  }
  return tr;
}

function singleCellOf(state: EditorState): CellAt | null {
  const { $from, $to } = state.selection;
  const from = enclosingCellPosition($from);
  if (from === null || from !== enclosingCellPosition($to)) return null;
  const node = state.doc.nodeAt(from);
  return node ? { pos: from, node } : null;
}

export type SelectionCellFormat = { bold: boolean; italic: boolean; strike: boolean; textColor: string | null };

export function selectionCellFormat(state: EditorState): SelectionCellFormat | null {
  if (!(state.selection instanceof TextSelection) || state.selection.empty) return null;
  const cell = singleCellOf(state);
  if (!cell) return null;
  const style = cellStyle(cell.node.attrs);
  return { bold: effectiveBold(cell.node), italic: style.italic, strike: style.strike, textColor: style.textColor };
}

export type CellFormatKey = 'bold' | 'italic' | 'strike' | 'textColor';

/**
 * Moves a cell-wide setting onto the text around the selection, so that
 * toggling it on the selection leaves the rest of the cell as it looked.
 */
export function splitCellFormatForSelection(state: EditorState, key: CellFormatKey): Transaction | null {
  const cell = singleCellOf(state);
  const markType = state.schema.marks[markOfAttribute[key]];
  if (!cell || !markType) return null;
  const style = cellStyle(cell.node.attrs);
  const on = key === 'bold' ? effectiveBold(cell.node) : key === 'textColor' ? style.textColor !== null : style[key];
  if (!on) return null;
  const header = cell.node.type.name === 'tableHeader';
  const reset = key === 'textColor' ? null : key === 'bold' ? (header ? false : null) : false;
  const mark = key === 'textColor' ? markType.create({ color: style.textColor }) : markType.create();
  const { from, to } = state.selection;
  const start = cell.pos + 1;
  const end = cell.pos + cell.node.nodeSize - 1;
  const tr = state.tr.setNodeMarkup(cell.pos, undefined, { ...cell.node.attrs, [key]: reset });
  if (from > start) tr.addMark(start, from, mark);
  if (to < end) tr.addMark(to, end, mark);
  tr.removeMark(from, to, markType);
  return tr;
}

type Line = { content: Fragment; level: number; checked: boolean };

function cellLines(cell: PmNode): (Line | PmNode)[] {
  const out: (Line | PmNode)[] = [];
  cell.forEach((child) => {
    if (child.type.name === 'taskList') {
      child.forEach((item) => {
        item.descendants((node) => {
          if (!node.isTextblock) return true;
          out.push({ content: node.content, level: 0, checked: item.attrs.checked === true });
          return false;
        });
      });
    } else if (child.isTextblock) {
      const listItem = child.type.name === 'bulletItem' || child.type.name === 'numberedItem';
      out.push({ content: child.content, level: listItem ? clampListLevel(child.attrs.level) : 0, checked: false });
    } else {
      out.push(child);
    }
  });
  return out;
}

function cellContentOf(schema: Schema, cell: PmNode, kind: CellBlockType): Fragment | null {
  const { paragraph, bulletItem, numberedItem, taskList, taskItem } = schema.nodes;
  if ((kind === 'bullet' && !bulletItem) || (kind === 'numbered' && !numberedItem) || (kind === 'task' && (!taskList || !taskItem))) return null;
  const nodes: PmNode[] = [];
  let items: PmNode[] = [];
  const closeTasks = () => {
    if (items.length > 0) nodes.push(taskList.create(null, items));
    items = [];
  };
  for (const line of cellLines(cell)) {
    if (!('content' in line && 'level' in line)) {
      closeTasks();
      nodes.push(line as PmNode);
      continue;
    }
    if (kind === 'task') items.push(taskItem.create({ checked: line.checked }, paragraph.create(null, line.content)));
    else if (kind === 'bullet') nodes.push(bulletItem.create({ level: line.level }, line.content));
    else if (kind === 'numbered') nodes.push(numberedItem.create({ level: line.level }, line.content));
    else nodes.push(paragraph.create(null, line.content));
  }
  closeTasks();
  if (nodes.length === 0) nodes.push(paragraph.create());
  return Fragment.from(nodes);
}

/** Rewrites every line of each cell as a block of the kind. */
export function setCellsBlockType(tr: Transaction, cells: readonly CellAt[], kind: CellBlockType): Transaction {
  const ordered = [...cells].sort((a, b) => b.pos - a.pos);
  for (const { pos } of ordered) {
    const node = tr.doc.nodeAt(pos);
    if (!node) continue;
    const content = cellContentOf(tr.doc.type.schema, node, kind);
    if (!content) return tr;
    tr.replaceWith(pos + 1, pos + node.nodeSize - 1, content);
  }
  return tr;
}

export function toggleCellsBlockType(tr: Transaction, cells: readonly CellAt[], kind: CellBlockType): Transaction {
  const current = cellFormattingState(cells.map((c) => ({ pos: c.pos, node: tr.doc.nodeAt(c.pos) ?? c.node })))?.blockType;
  return setCellsBlockType(tr, cells, current === kind ? 'paragraph' : kind);
}

/**
 * Rendered widths of a table's columns: the first row where a cell starts in
 * a column gives it, a spanning cell only in the last row. Null unless every
 * column got a width above 0.
 */
export function measuredColumnWidths(
  table: PmNode,
  cellWidth: (offsetInTable: number) => number | null
): number[] | null {
  const map = TableMap.get(table);
  const widths: (number | undefined)[] = new Array(map.width).fill(undefined);
  let remaining = map.width;
  for (let row = 0; row < map.height && remaining > 0; row++) {
    const seen = new Set<number>();
    for (let col = 0; col < map.width; col++) {
      const offset = map.map[row * map.width + col];
      if (seen.has(offset)) continue;
      seen.add(offset);
      const rect = map.findCell(offset);
      if (rect.top !== row || rect.left !== col) continue;
      const span = rect.right - rect.left;
      if (span !== 1 && row !== map.height - 1) continue;
      const width = cellWidth(offset);
      if (width === null) continue;
      for (let c = rect.left; c < rect.right; c++) {
        if (widths[c] === undefined) {
          widths[c] = width / span;
          remaining--;
        }
      }
    }
  }
  return widths.every((w) => w !== undefined && w > 0) ? (widths as number[]) : null;
}

/** Stores the measured width of every column a cell spans that has none stored. */
export function freezeColumnWidths(tr: Transaction, tablePos: number, widths: readonly number[]): boolean {
  const table = tr.doc.nodeAt(tablePos);
  if (!table) return false;
  const map = TableMap.get(table);
  let changed = false;
  const seen = new Set<number>();
  for (const offset of map.map) {
    if (seen.has(offset)) continue;
    seen.add(offset);
    const cell = table.nodeAt(offset);
    if (!cell) continue;
    const rect = map.findCell(offset);
    const stored: (number | null)[] = Array.isArray(cell.attrs.colwidth) ? [...cell.attrs.colwidth] : [];
    let gained = false;
    for (let i = 0; i < rect.right - rect.left; i++) {
      if (!(typeof stored[i] === 'number' && (stored[i] as number) > 0)) {
        stored[i] = Math.max(1, Math.round(widths[rect.left + i]));
        gained = true;
      }
    }
    if (gained) {
      tr.setNodeMarkup(tablePos + 1 + offset, undefined, { ...cell.attrs, colwidth: stored.slice(0, rect.right - rect.left) });
      changed = true;
    }
  }
  return changed;
}

function freezeOnGrab(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || !view.editable) return false;
  const resize = columnResizingPluginKey.getState(view.state);
  if (!resize || resize.activeHandle < 0 || resize.dragging) return false;
  const $cell = view.state.doc.resolve(resize.activeHandle);
  let depth = $cell.depth;
  while (depth > 0 && $cell.node(depth).type.name !== 'table') depth--;
  if ($cell.node(depth).type.name !== 'table') return false;
  const table = $cell.node(depth);
  const tablePos = depth === 0 ? -1 : $cell.before(depth);
  const widths = measuredColumnWidths(table, (offset) => {
    const dom = view.nodeDOM(tablePos + 1 + offset);
    return dom instanceof HTMLElement ? dom.getBoundingClientRect().width : null;
  });
  if (!widths) return false;
  const tr = view.state.tr;
  if (freezeColumnWidths(tr, tablePos, widths)) view.dispatch(tr);
  return false;
}

export const tableWidthFreezeKey = new PluginKey('tableWidthFreeze');

export const TableWidthFreeze = Extension.create({
  name: 'tableWidthFreeze',
  priority: 101,
  addProseMirrorPlugins() {
    return [new Plugin({ key: tableWidthFreezeKey, props: { handleDOMEvents: { mousedown: freezeOnGrab } } })];
  }
});

function runSplit(editor: Editor, key: CellFormatKey): boolean {
  const tr = splitCellFormatForSelection(editor.state, key);
  if (!tr) return false;
  editor.view.dispatch(tr);
  return true;
}

/** Toggling bold, italic or strike inside a formatted cell first moves the cell's setting onto the text. */
export const CellFormatKeys = Extension.create({
  name: 'cellFormatKeys',
  priority: 110,
  addKeyboardShortcuts() {
    return {
      'Mod-b': () => runSplit(this.editor, 'bold'),
      'Mod-i': () => runSplit(this.editor, 'italic'),
      'Mod-Shift-s': () => runSplit(this.editor, 'strike')
    };
  }
});
