// Tables of the editor: the table nodes with style attributes on the cells,
// the commands that read and change a set of cells, and the width freeze
// that fixes every column's width when a border is grabbed.
//
// The schema's part is here, in the page's first load; the editing part
// (cell selections, column resizing, the table commands and keys: the kit's
// table and prosemirror-tables) is table-editing.ts, fetched once a
// document holds a table or with the preload after the first screen. An
// editor built before it arrived gets its plugins when its document first
// holds a table, where the table's own would have stood; the commands and
// keys stand in place from the start and answer once it is there. A
// document that holds a table at its opening waits for it (see the editor
// session), so nothing of a table's first use is lost.

import { callOrReturn, Extension, getExtensionField, mergeAttributes, Node, type CommandProps, type Editor, type RawCommands } from '@tiptap/core';
import type {} from '@tiptap/extension-table';
import { TableCell } from '@tiptap/extension-table/cell';
import { TableHeader } from '@tiptap/extension-table/header';
import { TableRow as KitTableRow } from '@tiptap/extension-table/row';
import { Fragment, type DOMOutputSpec, type Node as PmNode, type NodeType, type ResolvedPos, type Schema, type Slice } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { CellSelection } from '@tiptap/pm/tables';
import type { EditorView } from '@tiptap/pm/view';
import * as Y from 'yjs';
import { clampListLevel } from '../blocks/model';
import { safeCssColor } from '../marks/css';
import { laterPart } from '../later-part';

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

export type TableOptions = {
  HTMLAttributes: Record<string, unknown>;
  resizable: boolean;
  renderWrapper: boolean;
  handleWidth: number;
  cellMinWidth: number;
  lastColumnResizable: boolean;
  allowTableNodeSelection: boolean;
};

/** What an extension of the table sees of itself: the editing part reads the kit's table through it. */
export type TableContext = { name: string; options: TableOptions; storage: unknown; editor: Editor; type: NodeType };

/** The table commands, each standing in place from the start and answering once the editing part is there. */
export const tableCommandNames = [
  'insertTable', 'addColumnBefore', 'addColumnAfter', 'deleteColumn', 'addRowBefore', 'addRowAfter', 'deleteRow', 'deleteTable',
  'mergeCells', 'splitCell', 'toggleHeaderColumn', 'toggleHeaderRow', 'toggleHeaderCell', 'mergeOrSplit', 'setCellAttribute',
  'goToNextCell', 'goToPreviousCell', 'fixTables', 'setCellSelection'
] as const;
export type TableCommandName = (typeof tableCommandNames)[number];
const tableKeys = ['Tab', 'Shift-Tab', 'Backspace', 'Mod-Backspace', 'Delete', 'Mod-Delete'] as const;

/** The editing part of tables (table-editing.ts), once it has arrived. */
export type TableEditing = {
  /** The table's plugins, in their order: column resizing, cell selections, the table's drawing. */
  plugins(context: TableContext): Plugin[];
  command(context: TableContext, name: TableCommandName): (...args: unknown[]) => (props: CommandProps) => boolean;
  shortcut(context: TableContext, key: string): boolean;
  freezeOnGrab(view: EditorView, event: MouseEvent): boolean;
  pressInCell(view: EditorView, event: MouseEvent): boolean;
  cellKeys(view: EditorView, event: KeyboardEvent): boolean;
  leaveCellSelection(view: EditorView, event: Event): void;
};

let editing: TableEditing | null = null;
/** Editors built without the editing part: they get its plugins once it is there and they hold a table. */
const waiting = new Set<Editor>();
const tableEditingPlace = new PluginKey('tableEditingPlace');

export const tableEditing = (): TableEditing | null => editing;

/**
 * Called by the editing part when it is evaluated: a waiting editor whose
 * document holds a table gets its plugins now, the others when a table
 * comes in. Giving an editor plugins rebuilds its plugins' views (the
 * binding to the shared document draws it again): done once, when a table
 * needs them, never to an editor that has none.
 */
export function provideTableEditing(part: TableEditing): void {
  editing = part;
  for (const editor of [...waiting]) if (editor.isDestroyed || holdsTable(editor.state.doc)) attachTableEditing(editor);
}

const editingPart = laterPart(() => editing !== null);
/** How the editing part is fetched (the schema's module names it, so that this one imports nothing above it). */
export const setTableEditingLoader = editingPart.setLoader;
/** Fetches the editing part once; resolves when it is there (or has failed, said on the console). */
export const loadTableEditing = editingPart.load;

/** Runs `then` at once when the editing part is there, else once it has arrived. */
export function withTableEditing(then: () => void): void {
  if (editing) then();
  else void loadTableEditing().then(then);
}

function holdsTable(content: PmNode | Fragment): boolean {
  let found = false;
  content.descendants((node) => {
    if (found) return false;
    if (node.type.spec.tableRole === 'table') found = true;
    return !found;
  });
  return found;
}

/** Whether a stored fragment holds a table, read without a schema. */
export function fragmentHoldsTable(fragment: Y.XmlFragment): boolean {
  const elements = fragment.createTreeWalker((item) => item instanceof Y.XmlElement && item.nodeName === 'table');
  return !elements.next().done;
}

const bringsTable = (transaction: Transaction): boolean =>
  transaction.steps.some((step) => {
    const slice = (step as { slice?: Slice }).slice;
    return slice !== undefined && holdsTable(slice.content);
  });

function contextOf(editor: Editor): TableContext | null {
  const extension = editor.extensionManager.extensions.find((candidate) => candidate.name === 'table');
  const type = editor.schema.nodes.table;
  if (!extension || !type) return null;
  return { name: extension.name, options: extension.options as TableOptions, storage: extension.storage, editor, type };
}

function attachTableEditing(editor: Editor): void {
  if (!waiting.delete(editor) || editor.isDestroyed || !editing) return;
  const context = contextOf(editor);
  const place = tableEditingPlace.get(editor.state);
  if (!context || !place) return;
  const plugins = editing.plugins(context);
  if (plugins.length === 0) return;
  editor.registerPlugin(plugins[0], (_first, list) => {
    const at = list.indexOf(place) + 1;
    return [...list.slice(0, at), ...plugins, ...list.slice(at)];
  });
}

function columnGroup(node: PmNode, cellMinWidth: number) {
  let totalWidth = 0;
  let fixedWidth = true;
  const cols: DOMOutputSpec[] = [];
  const row = node.firstChild;
  if (!row) return {};
  for (let i = 0; i < row.childCount; i += 1) {
    const { colspan, colwidth } = row.child(i).attrs as { colspan: number; colwidth: number[] | null };
    for (let j = 0; j < colspan; j += 1) {
      const width = colwidth?.[j];
      totalWidth += width || cellMinWidth;
      if (!width) fixedWidth = false;
      cols.push(['col', { style: width ? `width: ${Math.max(width, cellMinWidth)}px` : `min-width: ${cellMinWidth}px` }]);
    }
  }
  return {
    colgroup: ['colgroup', {}, ...cols] as DOMOutputSpec,
    tableWidth: fixedWidth ? `${totalWidth}px` : '',
    tableMinWidth: fixedWidth ? '' : `${totalWidth}px`
  };
}

/**
 * The table: the kit's schema and drawing (its column group holds the stored
 * widths, in a read-only editor too), with its editing from the editing part.
 */
export const ResizableTable = Node.create<TableOptions>({
  name: 'table',
  addOptions() {
    return {
      HTMLAttributes: {},
      resizable: true,
      renderWrapper: false,
      handleWidth: 5,
      cellMinWidth: 25,
      lastColumnResizable: true,
      allowTableNodeSelection: false
    };
  },
  content: 'tableRow+',
  tableRole: 'table',
  isolating: true,
  group: 'block',
  parseHTML() {
    return [{ tag: 'table' }];
  },
  renderHTML({ node, HTMLAttributes }) {
    const { colgroup, tableWidth, tableMinWidth } = columnGroup(node, this.options.cellMinWidth);
    const style = HTMLAttributes.style ? HTMLAttributes.style : tableWidth ? `width: ${tableWidth}` : `min-width: ${tableMinWidth}`;
    const table = ['table', mergeAttributes(this.options.HTMLAttributes, HTMLAttributes, { style }), colgroup, ['tbody', 0]] as DOMOutputSpec;
    return this.options.renderWrapper ? ['div', { class: 'tableWrapper' }, table] : table;
  },
  addCommands() {
    const commands: Record<string, (...args: unknown[]) => (props: CommandProps) => boolean> = {};
    for (const name of tableCommandNames) commands[name] = (...args) => (props) => editing?.command(this, name)(...args)(props) ?? false;
    return commands as Partial<RawCommands>;
  },
  addKeyboardShortcuts() {
    return Object.fromEntries(tableKeys.map((key) => [key, () => editing?.shortcut(this, key) ?? false]));
  },
  addProseMirrorPlugins() {
    if (!editing) waiting.add(this.editor);
    return [new Plugin({ key: tableEditingPlace }), ...(editing ? editing.plugins(this) : [])];
  },
  onCreate() {
    if (!editing && holdsTable(this.editor.state.doc)) void loadTableEditing();
  },
  onTransaction({ transaction }) {
    if (!waiting.has(this.editor) || !transaction.docChanged || !bringsTable(transaction)) return;
    const editor = this.editor;
    // Out of the transaction that brought the table, before any later input.
    if (editing) queueMicrotask(() => attachTableEditing(editor));
    else void loadTableEditing();
  },
  onDestroy() {
    waiting.delete(this.editor);
  },
  extendNodeSchema(extension) {
    const context = { name: extension.name, options: extension.options, storage: extension.storage };
    return { tableRole: callOrReturn(getExtensionField(extension, 'tableRole', context)) };
  }
});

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

/** Whether a selection is a cell selection, read from its shape: the class comes with the editing part. */
export function isCellSelection(selection: EditorState['selection']): selection is CellSelection {
  return typeof (selection as Partial<CellSelection>).forEachCell === 'function' && '$anchorCell' in selection;
}

export function selectedCells(state: EditorState): CellAt[] | null {
  if (!isCellSelection(state.selection)) return null;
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

export const tableWidthFreezeKey = new PluginKey('tableWidthFreeze');

export const TableWidthFreeze = Extension.create({
  name: 'tableWidthFreeze',
  priority: 101,
  addProseMirrorPlugins() {
    return [
      new Plugin({ key: tableWidthFreezeKey, props: { handleDOMEvents: { mousedown: (view, event) => editing?.freezeOnGrab(view, event) ?? false } } })
    ];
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
