// What the text bubble shows for a selection: the active formats, which bar
// (the text bar or the cell bar), where it stands, and the link address a
// typed text becomes. Pure reads of the editor state and of rectangles.
import type { Editor } from '@tiptap/core';
import type { EditorState } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { sanitizeLinkAddress } from '$lib/editor/blocks/links';
import { safeCssColor } from '$lib/editor/marks/css';
import { cellFormattingState, selectedCells, selectionCellFormat } from '$lib/editor/nodes/table';

export type Formats = { bold: boolean; italic: boolean; strike: boolean; code: boolean; link: boolean };
export type SelectionLook = { fmt: Formats; textColor: string | null; highlight: string | null };
export type SelectionRange = { from: number; to: number };
export type BarChoice = 'none' | 'text' | 'cell';

export const BAR_LIFT = 46;
export const CELL_BAR_SIDE_MARGIN = 180;
const EDGE = 8;

/** The formats and colours of the selection; a single cell's style counts for bold, italic, strike and text colour. */
export function selectionLook(editor: Editor): SelectionLook {
  const cell = selectionCellFormat(editor.state);
  return {
    fmt: {
      bold: editor.isActive('bold') || cell?.bold === true,
      italic: editor.isActive('italic') || cell?.italic === true,
      strike: editor.isActive('strike') || cell?.strike === true,
      code: editor.isActive('code'),
      link: editor.isActive('link')
    },
    textColor: safeCssColor(editor.getAttributes('textColor').color) ?? cell?.textColor ?? null,
    highlight: safeCssColor(editor.getAttributes('highlight').color)
  };
}

export const isCellSelection = (state: EditorState): boolean => state.selection instanceof CellSelection;

/**
 * Which bar a selection shows, and the dismissed range afterwards: an empty
 * selection or any new one forgets the dismissal, the dismissed one shows nothing.
 */
export function chooseBar(
  state: EditorState,
  editable: boolean,
  dismissed: SelectionRange | null,
  cellsMarkedOnScreen: boolean
): { bar: BarChoice; dismissed: SelectionRange | null } {
  if (!editable) return { bar: 'none', dismissed };
  const { from, to, empty } = state.selection;
  const cells = isCellSelection(state);
  if (empty && !cells) return { bar: 'none', dismissed: null };
  if (dismissed && dismissed.from === from && dismissed.to === to) return { bar: 'none', dismissed };
  if (cells) {
    const common = cellFormattingState(selectedCells(state) ?? []);
    return { bar: common && cellsMarkedOnScreen ? 'cell' : 'none', dismissed: null };
  }
  return { bar: 'text', dismissed: null };
}

/** The text bar's centre: between the selection's ends, 46 px above the higher one. */
export function textBarPosition(start: { left: number; top: number }, end: { right: number; top: number }): { x: number; y: number } {
  return { x: (start.left + end.right) / 2, y: Math.min(start.top, end.top) - BAR_LIFT };
}

/** The cell bar's centre: over the cells, 180 px inside the window's sides and 8 px below its top. */
export function cellBarPosition(cells: { left: number; right: number; top: number }, viewWidth: number): { x: number; y: number } {
  const middle = (cells.left + cells.right) / 2;
  const x = Math.max(CELL_BAR_SIDE_MARGIN, Math.min(viewWidth - CELL_BAR_SIDE_MARGIN, middle));
  return { x, y: Math.max(EDGE, cells.top - BAR_LIFT) };
}

/** The colour flyout: at the button's left, above it with 12 px when it fits, else 6 px below. */
export function colorFlyoutPosition(
  button: { left: number; top: number; bottom: number },
  size: { width: number; height: number } | null,
  view: { width: number; height: number }
): { left: number; top: number } {
  const width = size?.width ?? 240;
  const height = size?.height ?? 0;
  const left = Math.max(EDGE, Math.min(button.left, view.width - width - EDGE));
  const above = button.top - 12 - height;
  if (above >= EDGE) return { left, top: above };
  return { left, top: Math.max(EDGE, Math.min(button.bottom + 6, view.height - height - EDGE)) };
}

/** The link a typed address becomes: "https://" in front of a bare host, and only addresses a link may hold. */
export function typedLinkAddress(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  return sanitizeLinkAddress(/^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`);
}
