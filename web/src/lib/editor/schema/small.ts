// The small schemas of whiteboard text and whiteboard tables, the table model
// read without an editor, the table operations done on the stored fragment,
// and a block list printed as HTML for the clipboard.

import { getSchema, type AnyExtension, type JSONContent } from '@tiptap/core';
import { TaskItem } from '@tiptap/extension-list/task-item';
import { TaskList } from '@tiptap/extension-list/task-list';
import { StarterKit } from '@tiptap/starter-kit';
import { DOMSerializer, Node as PmNode, type Schema } from '@tiptap/pm/model';
import { EditorState, type Transaction } from '@tiptap/pm/state';
import { addColumn, addRow, TableMap } from '@tiptap/pm/tables';
import { prosemirrorJSONToYXmlFragment, updateYFragment, yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { sanitizeLinkAddress } from '../blocks/links';
import { blocksFromFragment, isTextRun, plainTextFromBlocks, simpleMarks, type RichTextBlock, type RichTextRun } from '../blocks/model';
import { TextShortcuts } from '../extensions/text-shortcuts';
import { Highlight, TextColor } from '../marks/colors';
import { SafeLink } from '../marks/link';
import { BulletItem, NumberedItem } from '../nodes/list-items';
import {
  cellFormattingState,
  cellStyle,
  ResizableTable,
  StyledTableCell,
  StyledTableHeader,
  TableRow,
  TableWidthFreeze,
  type CellFormattingState,
  type CellStyle
} from '../nodes/table';
import { buildFragment } from './fragment-reading';
// The board's tables and links are edited from their first drawing: their editing parts come with the board.
import '../marks/link-editing';
import '../nodes/table-editing';

export const DEFAULT_COLUMN_WIDTH = 160;
export const MIN_EDGE_COLUMN_WIDTH = 40;
export const DEFAULT_TABLE_SIZE = { rows: 3, columns: 3 } as const;

export function basicRichTextExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: false, blockquote: false, codeBlock: false, horizontalRule: false, bulletList: false, orderedList: false,
      listItem: false, code: false, link: false, undoRedo: false, dropcursor: false, gapcursor: false, trailingNode: false
    }),
    BulletItem,
    TaskList,
    TaskItem.configure({ nested: false }),
    SafeLink,
    TextShortcuts
  ];
}

export function tableRichTextExtensions(): AnyExtension[] {
  return [
    ...basicRichTextExtensions(),
    NumberedItem,
    TextColor,
    Highlight,
    ResizableTable,
    TableWidthFreeze,
    TableRow,
    StyledTableHeader,
    StyledTableCell
  ];
}

let basic: Schema | null = null;
let table: Schema | null = null;

export function basicSchema(): Schema {
  basic ??= getSchema(basicRichTextExtensions());
  return basic;
}

export function tableSchema(): Schema {
  table ??= getSchema(tableRichTextExtensions());
  return table;
}

export type TableModelCell = { header: boolean; colspan: number; style: CellStyle; blocks: RichTextBlock[] };
export type TableModel = { columnWidths: number[]; rows: TableModelCell[][] };

function spanOf(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number.parseInt(value, 10) : NaN;
  return Number.isFinite(n) && n >= 1 ? Math.round(n) : 1;
}

function firstTable(fragment: Y.XmlFragment): Y.XmlElement | null {
  for (const child of fragment.toArray()) if (child instanceof Y.XmlElement && child.nodeName === 'table') return child;
  return null;
}

function cellsOfRow(row: Y.XmlElement): Y.XmlElement[] {
  return row.toArray().filter((c): c is Y.XmlElement => c instanceof Y.XmlElement && (c.nodeName === 'tableCell' || c.nodeName === 'tableHeader'));
}

function rowsOf(tableElement: Y.XmlElement): Y.XmlElement[] {
  return tableElement.toArray().filter((c): c is Y.XmlElement => c instanceof Y.XmlElement && c.nodeName === 'tableRow');
}

export function tableModelFromFragment(fragment: Y.XmlFragment): TableModel {
  const element = firstTable(fragment);
  if (!element) return { columnWidths: [], rows: [] };
  const widths: (number | undefined)[] = [];
  const rows: TableModelCell[][] = [];
  for (const row of rowsOf(element)) {
    const cells: TableModelCell[] = [];
    let column = 0;
    for (const cell of cellsOfRow(row)) {
      const attrs = cell.getAttributes() as Record<string, unknown>;
      const colspan = spanOf(attrs.colspan);
      if (Array.isArray(attrs.colwidth)) {
        for (let i = 0; i < colspan; i++) {
          const w = attrs.colwidth[i];
          if (typeof w === 'number' && Number.isFinite(w) && w > 0 && widths[column + i] === undefined) widths[column + i] = w;
        }
      }
      cells.push({ header: cell.nodeName === 'tableHeader', colspan, style: cellStyle(attrs), blocks: blocksFromFragment(cell) });
      column += colspan;
    }
    while (widths.length < column) widths.push(undefined);
    rows.push(cells);
  }
  return { columnWidths: widths.map((w) => w ?? DEFAULT_COLUMN_WIDTH), rows };
}

export function tablePlainText(model: TableModel): string {
  return model.rows
    .flatMap((row) => row.map((cell) => plainTextFromBlocks(cell.blocks)))
    .filter((text) => text.trim() !== '')
    .join('\n');
}

export function emptyTableDocument(rows: number = DEFAULT_TABLE_SIZE.rows, columns: number = DEFAULT_TABLE_SIZE.columns, width: number = DEFAULT_COLUMN_WIDTH): JSONContent {
  return {
    type: 'doc',
    content: [
      {
        type: 'table',
        content: Array.from({ length: rows }, (_, r) => ({
          type: 'tableRow',
          content: Array.from({ length: columns }, () => ({
            type: r === 0 ? 'tableHeader' : 'tableCell',
            attrs: { colspan: 1, rowspan: 1, colwidth: [width] },
            content: [{ type: 'paragraph' }]
          }))
        }))
      }
    ]
  };
}

export function tableJsonFromFragment(fragment: Y.XmlFragment): JSONContent {
  return yXmlFragmentToProsemirrorJSON(fragment) as JSONContent;
}

export function isValidTableJson(value: unknown): boolean {
  try {
    const node = PmNode.fromJSON(tableSchema(), value);
    node.check();
    return node.firstChild?.type.name === 'table';
  } catch {
    return false;
  }
}

export function writeTableJson(fragment: Y.XmlFragment, value: unknown): void {
  const json = isValidTableJson(value) ? value : emptyTableDocument();
  const write = () => {
    if (fragment.length > 0) fragment.delete(0, fragment.length);
    prosemirrorJSONToYXmlFragment(tableSchema(), json, fragment);
  };
  if (fragment.doc) fragment.doc.transact(write);
  else write();
}

/** Applies a transform to the stored table through a state of the table schema; true when it changed something. */
export function transformTableFragment(fragment: Y.XmlFragment, transform: (tr: Transaction) => void, origin: unknown): boolean {
  const ydoc = fragment.doc;
  if (!ydoc) return false;
  const { doc, problems } = buildFragment(fragment, tableSchema());
  if (problems.length > 0) return false;
  const state = EditorState.create({ schema: tableSchema(), doc });
  const tr = state.tr;
  transform(tr);
  if (!tr.docChanged) return false;
  ydoc.transact(() => {
    updateYFragment(ydoc, fragment, tr.doc, { mapping: new Map(), isOMark: new Map() } as never);
  }, origin);
  return true;
}

export function appendTableLine(fragment: Y.XmlFragment, line: 'row' | 'column', origin: unknown): boolean {
  return transformTableFragment(
    fragment,
    (tr) => {
      const tableNode = tr.doc.firstChild;
      if (!tableNode || tableNode.type.name !== 'table') return;
      const map = TableMap.get(tableNode);
      if (map.width === 0 || map.height === 0) return;
      const rect = { map, tableStart: 1, table: tableNode, left: 0, top: 0, right: map.width, bottom: map.height };
      if (line === 'row') addRow(tr, rect, map.height);
      else addColumn(tr, rect, map.width);
    },
    origin
  );
}

export function tableFormattingState(fragment: Y.XmlFragment): CellFormattingState | null {
  const { doc } = buildFragment(fragment, tableSchema());
  const cells: { pos: number; node: PmNode }[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'tableCell' || node.type.name === 'tableHeader') {
      cells.push({ pos, node });
      return false;
    }
    return true;
  });
  return cellFormattingState(cells);
}

export type TableEdge = 'first' | 'last';

export function resizeEdgeWidths(widths: readonly number[], edge: TableEdge, delta: number): number[] {
  const copy = [...widths];
  if (copy.length === 0 || !Number.isFinite(delta)) return copy;
  const i = edge === 'first' ? 0 : copy.length - 1;
  copy[i] = Math.max(MIN_EDGE_COLUMN_WIDTH, Math.round(copy[i] + delta));
  return copy;
}

export function resizeTableModelEdge(model: TableModel, edge: TableEdge, delta: number): TableModel {
  return { ...model, columnWidths: resizeEdgeWidths(model.columnWidths, edge, delta) };
}

/** Resizes the stored table's first or last column; answers the change actually applied. */
export function resizeTableEdge(fragment: Y.XmlFragment, edge: TableEdge, delta: number, origin: unknown): number {
  const model = tableModelFromFragment(fragment);
  const widths = resizeEdgeWidths(model.columnWidths, edge, delta);
  if (widths.length === 0) return 0;
  const index = edge === 'first' ? 0 : widths.length - 1;
  const applied = widths[index] - model.columnWidths[index];
  if (applied === 0) return 0;
  const element = firstTable(fragment)!;
  const write = () => {
    for (const row of rowsOf(element)) {
      let column = 0;
      for (const cell of cellsOfRow(row)) {
        const span = spanOf(cell.getAttribute('colspan'));
        if (index >= column && index < column + span) cell.setAttribute('colwidth', widths.slice(column, column + span) as never);
        column += span;
      }
    }
  };
  if (fragment.doc) fragment.doc.transact(write, origin);
  else write();
  return applied;
}

// A minimal document for the serialiser: only what it calls, printed by hand
// so that no browser parsing is involved and every name and value is escaped.
const namePattern = /^[A-Za-z][A-Za-z0-9-]*$/;
const voidElements = new Set(['br', 'hr', 'img', 'input', 'wbr']);

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

class MiniNode {
  childNodes: MiniNode[] = [];
  attributes: [string, string][] = [];
  constructor(
    readonly nodeType: number,
    readonly nodeName: string,
    readonly text = ''
  ) {}
  appendChild(child: MiniNode): MiniNode {
    this.childNodes.push(child);
    return child;
  }
  setAttribute(name: string, value: unknown): void {
    const at = this.attributes.findIndex(([n]) => n === name);
    if (at >= 0) this.attributes[at] = [name, String(value)];
    else this.attributes.push([name, String(value)]);
  }
  setAttributeNS(_ns: string | null, name: string, value: unknown): void {
    this.setAttribute(name, value);
  }
  print(): string {
    if (this.nodeType === 3) return escapeHtml(this.text);
    const inner = this.childNodes.map((c) => c.print()).join('');
    if (this.nodeType === 11) return inner;
    const tag = namePattern.test(this.nodeName) ? this.nodeName.toLowerCase() : 'span';
    const attrs = this.attributes
      .filter(([name]) => namePattern.test(name))
      .map(([name, value]) => ` ${name}="${escapeHtml(value)}"`)
      .join('');
    return voidElements.has(tag) ? `<${tag}${attrs}>` : `<${tag}${attrs}>${inner}</${tag}>`;
  }
}

const miniDocument = {
  createElement: (name: string) => new MiniNode(1, name),
  createElementNS: (_ns: string, name: string) => new MiniNode(1, name),
  createTextNode: (text: string) => new MiniNode(3, '#text', text),
  createDocumentFragment: () => new MiniNode(11, '#document-fragment')
};

function inlineNodes(schema: Schema, runs: readonly RichTextRun[]): PmNode[] {
  const nodes: PmNode[] = [];
  for (const run of runs) {
    if (!isTextRun(run)) {
      nodes.push(schema.nodes.hardBreak.create());
      continue;
    }
    if (run.text === '') continue;
    const marks = simpleMarks.filter((m) => run.marks?.[m] === true).map((m) => schema.marks[m].create());
    const href = sanitizeLinkAddress(run.marks?.link);
    if (href !== null) marks.push(schema.marks.link.create({ href }));
    nodes.push(schema.text(run.text, marks));
  }
  return nodes;
}

/** The HTML text of a block list; a refused link address is written as plain text. */
export function blocksToHtml(blocks: readonly RichTextBlock[]): string {
  if (blocks.length === 0) return '';
  const schema = basicSchema();
  const { paragraph, bulletItem, taskList, taskItem } = schema.nodes;
  const content: PmNode[] = [];
  let items: { checked: boolean; lines: PmNode[] }[] | null = null;
  const closeTasks = () => {
    if (items) content.push(taskList.create(null, items.map((i) => taskItem.create({ checked: i.checked }, i.lines))));
    items = null;
  };
  for (const block of blocks) {
    const inline = inlineNodes(schema, block.runs);
    if (block.kind === 'task') {
      items ??= [];
      const line = paragraph.create(null, inline);
      const open = items[items.length - 1];
      if (block.continued === true && open) open.lines.push(line);
      else items.push({ checked: block.checked === true, lines: [line] });
      continue;
    }
    closeTasks();
    if (block.kind === 'bullet') content.push(bulletItem.create({ level: block.level }, inline));
    else content.push(paragraph.create(null, inline));
  }
  closeTasks();
  const doc = schema.topNodeType.create(null, content);
  const fragment = DOMSerializer.fromSchema(schema).serializeFragment(doc.content, { document: miniDocument as unknown as Document });
  return (fragment as unknown as MiniNode).print();
}
