// The steps of the two-step selection in tables (see table-cell-selection.ts),
// with the editing part of tables: they make and read cell selections.

import type { Node as PmNode, ResolvedPos } from '@tiptap/pm/model';
import { Selection, TextSelection, type EditorState } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import type { EditorView } from '@tiptap/pm/view';
import { enclosingCellPosition, isTableCell } from '../nodes/table';
import { KEEP_CELL_SELECTION } from './table-cell-selection';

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

export function pressInCell(view: EditorView, event: MouseEvent): boolean {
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

export function leaveCellSelection(view: EditorView, event: Event): void {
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

export function cellKeys(view: EditorView, event: KeyboardEvent): boolean {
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

