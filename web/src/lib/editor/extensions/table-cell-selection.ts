// Two-step selection in tables: a first click selects the whole cell (whole-cell
// styles apply to it), a second one places the caret. Enter goes from the
// selected cell into its text, Escape back from the text to the cell, and a
// press anywhere outside the table and its tool bars ends the cell selection.

import { Extension } from '@tiptap/core';
import type { Node as PmNode, ResolvedPos } from '@tiptap/pm/model';
import { Plugin, PluginKey, Selection, TextSelection, type EditorState } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import type { EditorView } from '@tiptap/pm/view';
import { CellFormatKeys, enclosingCellPosition, isTableCell } from '../nodes/table';

/** Page parts whose press keeps a cell selection. */
export const KEEP_CELL_SELECTION =
  '.selectedCell, .cell-style-bar, .cell-style-flyout, .bubble-menu, .text-color-flyout, .table-handle, .table-add-btn, .table-ctx-menu, .column-resize-handle, [data-rich-editor-companion]';

export const tableCellPointerSelectionKey = new PluginKey('tableCellPointerSelection');
export const tableCellClickSelectionKey = new PluginKey('tableCellClickSelection');

const hasModifier = (event: MouseEvent | KeyboardEvent): boolean => event.shiftKey || event.ctrlKey || event.metaKey || event.altKey;

/** The cell position under a client point, or null. */
export function cellAtCoords(view: EditorView, clientX: number, clientY: number): number | null {
  try {
    const found = view.posAtCoords({ left: clientX, top: clientY });
    if (!found) return null;
    const doc = view.state.doc;
    const pos = found.inside >= 0 ? found.inside : found.pos;
    if (isTableCell(doc.nodeAt(pos))) return pos;
    return enclosingCellPosition(doc.resolve(pos));
  } catch {
    return null;
  }
}

/** The one cell a text selection lies in (both ends), or null. */
export function textSelectionCell(state: EditorState): number | null {
  const selection = state.selection;
  if (selection instanceof CellSelection) return null;
  const from = enclosingCellPosition(selection.$from);
  return from !== null && from === enclosingCellPosition(selection.$to) ? from : null;
}

/** The position of a cell selection's only cell, or null when it spans several or is no cell selection. */
function singleSelectedCell(state: EditorState): number | null {
  const selection = state.selection;
  if (!(selection instanceof CellSelection)) return null;
  return selection.$anchorCell.pos === selection.$headCell.pos ? selection.$anchorCell.pos : null;
}

function pressInCell(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || hasModifier(event) || !view.editable) return false;
  const target = event.target as Element | null;
  if (target?.closest?.('input, label')) return false;
  const cell = cellAtCoords(view, event.clientX, event.clientY);
  if (cell === null) return false;
  const state = view.state;
  // The second click: the browser places the caret.
  if (view.hasFocus() && (textSelectionCell(state) === cell || singleSelectedCell(state) === cell)) return false;
  event.preventDefault();
  view.dispatch(state.tr.setSelection(CellSelection.create(state.doc, cell)));
  view.focus();
  return true;
}

/** The table around a position: its start and end, or null. */
function tableAround($pos: ResolvedPos): { start: number; end: number } | null {
  for (let depth = $pos.depth; depth > 0; depth--) {
    if ($pos.node(depth).type.spec.tableRole === 'table') return { start: $pos.before(depth), end: $pos.after(depth) };
  }
  return null;
}

/** The first text position from `pos` in direction `dir` that lies in no table cell. */
function textOutsideCells(doc: PmNode, pos: number, dir: 1 | -1): Selection | null {
  let at = pos;
  for (let guard = 0; guard < 10_000; guard++) {
    const found = Selection.findFrom(doc.resolve(at), dir, true);
    if (!found) return null;
    if (enclosingCellPosition(found.$from) === null) return found;
    const table = tableAround(found.$from);
    if (!table) return null;
    at = dir > 0 ? table.end : table.start;
  }
  return null;
}

function leaveCellSelection(view: EditorView, event: Event): void {
  const state = view.state;
  const selection = state.selection;
  if (!(selection instanceof CellSelection)) return;
  const target = event.target as Element | null;
  if (target?.closest?.(KEEP_CELL_SELECTION)) return;
  const cellElement = target?.closest?.('td, th');
  if (cellElement && view.dom.contains(cellElement)) return;
  const table = tableAround(selection.$anchorCell);
  if (!table) return;
  const next = textOutsideCells(state.doc, table.end, 1) ?? textOutsideCells(state.doc, table.start, -1);
  if (next) view.dispatch(state.tr.setSelection(next));
}

function cellKeys(view: EditorView, event: KeyboardEvent): boolean {
  const state = view.state;
  if (event.key === 'Enter' && !hasModifier(event)) {
    const cell = singleSelectedCell(state);
    if (cell === null) return false;
    const node = state.doc.nodeAt(cell);
    if (!node) return false;
    const end = Selection.findFrom(state.doc.resolve(cell + node.nodeSize - 1), -1, true);
    if (!end) return false;
    view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, end.head)));
    return true;
  }
  if (event.key === 'Escape') {
    const cell = textSelectionCell(state);
    if (cell === null) return false;
    event.preventDefault();
    view.dispatch(state.tr.setSelection(CellSelection.create(state.doc, cell)));
    return true;
  }
  return false;
}

export const TableCellPointerSelection = Extension.create({
  name: 'tableCellPointerSelection',
  priority: 10,
  addProseMirrorPlugins() {
    return [new Plugin({ key: tableCellPointerSelectionKey, props: { handleDOMEvents: { mousedown: pressInCell } } })];
  }
});

/** The two-step selection, for a schema that has the cell format keys already (the page's). */
export const TableCellTwoStepSelection = Extension.create({
  name: 'tableCellClickSelection',
  priority: 200,
  addExtensions() {
    return [TableCellPointerSelection];
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: tableCellClickSelectionKey,
        props: { handleKeyDown: cellKeys },
        view(view) {
          const press = (event: Event) => leaveCellSelection(view, event);
          const doc = view.dom.ownerDocument;
          doc.addEventListener('mousedown', press, true);
          return { destroy: () => doc.removeEventListener('mousedown', press, true) };
        }
      })
    ];
  }
});

/** The two-step selection with the cell format keys, for a schema without them. */
export const TableCellClickSelection = TableCellTwoStepSelection.extend({
  addExtensions() {
    return [TableCellPointerSelection, CellFormatKeys];
  }
});
