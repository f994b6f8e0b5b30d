// Columns: a column list lays blocks side by side, each column's share of the
// width stored as a fraction. An emptied column goes, a list left with one
// column dissolves (for local edits only: a peer's document is left alone).

import { Node, type Editor } from '@tiptap/core';
import { Fragment, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { NodeView, ViewMutationRecord } from '@tiptap/pm/view';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { positiveNumber } from '../marks/css';

export const MIN_COLUMN_WIDTH = 40;
export const BORDER_GRAB_DISTANCE = 10;
export const columnCountChoices = [2, 3, 4, 5] as const;

function columnWidthHtml(width: unknown): Record<string, string> {
  const safe = positiveNumber(width);
  return safe === null ? {} : { 'data-width': String(safe), style: `flex-grow: ${safe * 100}` };
}

export const Column = Node.create({
  name: 'column',
  content: 'block+',
  isolating: true,
  addAttributes: () => ({
    width: { default: null, rendered: false, parseHTML: (el: HTMLElement) => positiveNumber(el.getAttribute('data-width')) }
  }),
  parseHTML: () => [{ tag: 'div[data-column]' }],
  renderHTML: ({ node }) => ['div', { 'data-column': '', class: 'column', ...columnWidthHtml(node.attrs.width) }, 0],
  addKeyboardShortcuts() {
    return { Backspace: () => removeEmptyColumn(this.editor) };
  }
});

export function makeColumn(schema: Schema, content: Fragment | PmNode | readonly PmNode[]): PmNode | null {
  const type = schema.nodes.column;
  if (!type) return null;
  const fragment = Fragment.from(content as PmNode[]);
  return type.validContent(fragment) ? type.create(null, fragment) : null;
}

export function makeColumnList(schema: Schema, contents: readonly (Fragment | PmNode | readonly PmNode[])[]): PmNode | null {
  const type = schema.nodes.columnList;
  if (!type) return null;
  const columns: PmNode[] = [];
  for (const content of contents) {
    const column = makeColumn(schema, content);
    if (!column) return null;
    columns.push(column);
  }
  return type.create(null, columns);
}

export function emptyColumnList(schema: Schema, count: number): PmNode {
  const list = makeColumnList(schema, Array.from({ length: count }, () => schema.nodes.paragraph.create()));
  if (!list) throw new Error('A paragraph always fits in a column.');
  return list;
}

export function insertColumns(state: EditorState, count: number): Transaction {
  const tr = state.tr.replaceSelectionWith(emptyColumnList(state.schema, count));
  // The selection lands at the end of what was inserted: inside the list's last column.
  const $head = tr.selection.$from;
  for (let depth = $head.depth; depth > 0; depth--) {
    if ($head.node(depth).type.name === 'columnList') {
      tr.setSelection(TextSelection.create(tr.doc, $head.before(depth) + 3));
      break;
    }
  }
  return tr.scrollIntoView();
}

/** Inserts a column holding the content at the index; every width goes back to an equal share. */
export function insertColumnAt(tr: Transaction, listPos: number, index: number, content: Fragment | PmNode | readonly PmNode[]): number | null {
  const list = tr.doc.nodeAt(listPos);
  if (!list || list.type.name !== 'columnList') return null;
  const column = makeColumn(tr.doc.type.schema, content);
  if (!column) return null;
  const at = Math.max(0, Math.min(list.childCount, index));
  let pos = listPos + 1;
  for (let i = 0; i < at; i++) pos += list.child(i).nodeSize;
  tr.insert(pos, column);
  const updated = tr.doc.nodeAt(listPos)!;
  updated.forEach((child, offset) => {
    if (child.attrs.width !== null) tr.setNodeMarkup(listPos + 1 + offset, undefined, { ...child.attrs, width: null });
  });
  return pos;
}

/** Widens a range covering a task list's or a column's whole content to the container. */
export function widenRangeToContainers(doc: PmNode, from: number, to: number): { from: number; to: number } {
  const widen = (name: string) => {
    const $from = doc.resolve(from);
    for (let depth = $from.depth; depth > 0; depth--) {
      const node = $from.node(depth);
      if (node.type.name === name && $from.start(depth) === from && $from.end(depth) === to) {
        from = $from.before(depth);
        to = $from.after(depth);
        return;
      }
    }
  };
  widen('taskList');
  widen('column');
  return { from, to };
}

/** Backspace in the only, empty block of a column deletes the column. */
export function removeEmptyColumn(editor: Editor): boolean {
  const { state } = editor;
  const { selection } = state;
  const { $from } = selection;
  if (!selection.empty || !$from.parent.isTextblock || $from.parent.content.size !== 0 || $from.depth < 2) return false;
  const column = $from.node(-1);
  if (column.type.name !== 'column' || column.childCount !== 1) return false;
  const start = $from.before(-1);
  const tr = state.tr.delete(start, start + column.nodeSize);
  tr.setSelection(Selection.near(tr.doc.resolve(Math.min(start, tr.doc.content.size)), -1));
  editor.view.dispatch(tr.scrollIntoView());
  return true;
}

export const columnNormalizeKey = new PluginKey('columnNormalize');

/** Dissolves the column lists of the changed ranges that hold fewer than two columns. */
export function normalizeColumnLists(transactions: readonly Transaction[], state: EditorState): Transaction | null {
  const ranges: [number, number][] = [];
  transactions.forEach((tr, index) => {
    if (!tr.docChanged || tr.getMeta(ySyncPluginKey)) return;
    tr.mapping.maps.forEach((map, step) => {
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        let from = newStart;
        let to = newEnd;
        const rest = tr.mapping.slice(step + 1);
        from = rest.map(from, -1);
        to = rest.map(to, 1);
        for (const later of transactions.slice(index + 1)) {
          from = later.mapping.map(from, -1);
          to = later.mapping.map(to, 1);
        }
        ranges.push([from, to]);
      });
    });
  });
  if (ranges.length === 0) return null;
  const size = state.doc.content.size;
  const found = new Map<number, PmNode>();
  for (const [a, b] of ranges) {
    const from = Math.max(0, Math.min(a, size));
    const to = Math.max(from, Math.min(b, size));
    state.doc.nodesBetween(from, to, (node, pos) => {
      if (node.type.name === 'columnList' && node.childCount < 2) found.set(pos, node);
      return !node.isTextblock;
    });
  }
  if (found.size === 0) return null;
  const tr = state.tr;
  for (const pos of [...found.keys()].sort((x, y) => y - x)) {
    const node = tr.doc.nodeAt(pos);
    if (node !== found.get(pos)) continue;
    if (node.childCount === 0) tr.delete(pos, pos + node.nodeSize);
    else tr.replaceWith(pos, pos + node.nodeSize, node.child(0).content);
  }
  return tr.docChanged ? tr : null;
}

/** New widths of the two columns beside a dragged border. */
export function dragColumnWidths(left: number, right: number, travel: number): [number, number] {
  const total = left + right;
  const smallest = Math.min(MIN_COLUMN_WIDTH, total / 2);
  const newLeft = Math.min(total - smallest, Math.max(smallest, left + travel));
  return [newLeft, total - newLeft];
}

/** Stored fractions of measured widths, rounded to 4 decimals; equal shares when the sum is not positive. */
export function committedFractions(widths: readonly number[]): number[] {
  const sum = widths.reduce((a, b) => a + b, 0);
  const round = (n: number) => Math.round(n * 10000) / 10000;
  if (!(sum > 0)) return widths.map(() => round(1 / widths.length));
  return widths.map((w) => round(w / sum));
}

/** Whether a drag moved any width by half a pixel or more. */
export function widthsMoved(before: readonly number[], after: readonly number[]): boolean {
  return before.some((w, i) => Math.abs(w - after[i]) >= 0.5);
}

class ColumnListView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private bar: HTMLElement;
  private hovered = -1;
  private drag: { startX: number; widths: number[]; current: number[]; index: number } | null = null;

  constructor(
    private node: PmNode,
    private editor: Editor,
    private getPos: () => number | undefined
  ) {
    const doc = editor.view.dom.ownerDocument;
    this.dom = doc.createElement('div');
    this.dom.className = 'column-list-block';
    this.contentDOM = doc.createElement('div');
    this.contentDOM.className = 'column-list';
    this.contentDOM.setAttribute('data-column-list', '');
    this.bar = doc.createElement('div');
    this.bar.className = 'column-resize-bar';
    this.bar.contentEditable = 'false';
    this.bar.style.display = 'none';
    this.dom.append(this.contentDOM, this.bar);
    this.dom.addEventListener('mousemove', this.onHover);
    this.dom.addEventListener('mouseleave', this.onLeave);
    this.dom.addEventListener('mousedown', this.onDown);
  }

  private columns(): HTMLElement[] {
    return [...this.contentDOM.children].filter((c): c is HTMLElement => c instanceof HTMLElement && c.hasAttribute('data-column'));
  }

  private leftPadding(el: HTMLElement): number {
    return Number.parseFloat(getComputedStyle(el).paddingLeft) || 0;
  }

  private borders(): number[] {
    return this.columns()
      .slice(1)
      .map((c) => c.getBoundingClientRect().left + this.leftPadding(c) / 2);
  }

  private showBar(index: number): void {
    const x = this.borders()[index];
    const outer = this.dom.getBoundingClientRect();
    const list = this.contentDOM.getBoundingClientRect();
    Object.assign(this.bar.style, {
      display: 'block',
      position: 'absolute',
      left: `${x - outer.left}px`,
      top: `${list.top - outer.top}px`,
      height: `${list.height}px`
    });
  }

  private onHover = (event: MouseEvent) => {
    if (this.drag) return;
    const taken = (event as MouseEvent & { columnListTaken?: boolean }).columnListTaken;
    const list = this.contentDOM.getBoundingClientRect();
    const index = this.borders().findIndex((x) => Math.abs(event.clientX - x) <= BORDER_GRAB_DISTANCE);
    if (!this.editor.isEditable || taken || event.clientY < list.top || event.clientY > list.bottom || index < 0) {
      this.endHover();
      return;
    }
    (event as MouseEvent & { columnListTaken?: boolean }).columnListTaken = true;
    this.hovered = index;
    this.showBar(index);
    this.dom.classList.add('is-resize-hover');
  };

  private endHover(): void {
    this.hovered = -1;
    this.bar.style.display = 'none';
    this.dom.classList.remove('is-resize-hover');
  }

  private onLeave = () => {
    if (!this.drag) this.endHover();
  };

  private onDown = (event: MouseEvent) => {
    if (event.button !== 0 || this.hovered < 0 || !this.editor.isEditable) return;
    event.preventDefault();
    event.stopPropagation();
    const widths = this.columns().map((c) => c.getBoundingClientRect().width - this.leftPadding(c));
    this.drag = { startX: event.clientX, widths, current: [...widths], index: this.hovered };
    this.dom.classList.add('is-resizing');
    this.dom.ownerDocument.body.classList.add('is-column-resizing');
    widths.forEach((w, i) => this.dom.style.setProperty(`--column-grow-${i + 1}`, String(w)));
    const win = this.dom.ownerDocument.defaultView!;
    win.addEventListener('mousemove', this.onDrag);
    win.addEventListener('mouseup', this.onUp);
  };

  private onDrag = (event: MouseEvent) => {
    if (!this.drag) return;
    const { index, widths, startX } = this.drag;
    const [left, right] = dragColumnWidths(widths[index], widths[index + 1], event.clientX - startX);
    this.drag.current[index] = left;
    this.drag.current[index + 1] = right;
    this.dom.style.setProperty(`--column-grow-${index + 1}`, String(left));
    this.dom.style.setProperty(`--column-grow-${index + 2}`, String(right));
    this.showBar(index);
  };

  private stopListening(): void {
    const win = this.dom.ownerDocument.defaultView;
    win?.removeEventListener('mousemove', this.onDrag);
    win?.removeEventListener('mouseup', this.onUp);
    this.dom.classList.remove('is-resizing');
    this.dom.ownerDocument.body.classList.remove('is-column-resizing');
  }

  private onUp = () => {
    const drag = this.drag;
    this.drag = null;
    this.stopListening();
    for (const name of [...this.dom.style].filter((n) => n.startsWith('--column-grow-'))) this.dom.style.removeProperty(name);
    this.endHover();
    if (!drag || !widthsMoved(drag.widths, drag.current)) return;
    const pos = this.getPos();
    if (pos === undefined) return;
    const fractions = committedFractions(drag.current);
    const tr = this.editor.state.tr;
    this.node.forEach((child, offset, i) => {
      tr.setNodeMarkup(pos + 1 + offset, undefined, { ...child.attrs, width: fractions[i] ?? null });
    });
    this.editor.view.dispatch(tr);
  };

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    return true;
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    return mutation.type !== 'selection' && !this.contentDOM.contains(mutation.target);
  }

  stopEvent(event: Event): boolean {
    if (this.bar.contains(event.target as globalThis.Node)) return true;
    return event.type === 'mousedown' && (this.hovered >= 0 || this.drag !== null);
  }

  destroy(): void {
    this.stopListening();
    this.dom.removeEventListener('mousemove', this.onHover);
    this.dom.removeEventListener('mouseleave', this.onLeave);
    this.dom.removeEventListener('mousedown', this.onDown);
  }
}

export const ColumnList = Node.create({
  name: 'columnList',
  group: 'block',
  content: 'column+',
  isolating: true,
  parseHTML: () => [{ tag: 'div[data-column-list]' }],
  renderHTML: () => ['div', { 'data-column-list': '', class: 'column-list' }, 0],
  addNodeView() {
    return ({ node, editor, getPos }) => new ColumnListView(node, editor, getPos as () => number | undefined);
  },
  addProseMirrorPlugins() {
    return [new Plugin({ key: columnNormalizeKey, appendTransaction: (transactions, _old, state) => normalizeColumnLists(transactions, state) })];
  }
});

/** Which blocks get a drag handle: top-level blocks, blocks directly in a column, task items. */
export const dragHandleRules = {
  edgeDetection: 'none' as const,
  rules: [
    {
      id: 'blocksOfDocOrColumnOrTaskList',
      evaluate: ({ parent }: { parent: PmNode | null }) =>
        parent === null || ['doc', 'column', 'taskList'].includes(parent.type.name) ? 0 : 1000
    }
  ]
};
