// What the text bubble shows for a selection: the active formats, which bar
// (the text bar or the cell bar) and the link address a typed text
// becomes. Pure reads of the editor state.
import type { Editor } from '@tiptap/core';
import { NodeSelection, type EditorState } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { sanitizeLinkAddress } from '$lib/editor/blocks/links';
import { safeCssColor } from '$lib/editor/marks/css';
import { cellFormattingState, selectedCells, selectionCellFormat } from '$lib/editor/nodes/table';

export type Formats = { bold: boolean; italic: boolean; strike: boolean; code: boolean; link: boolean };
export type SelectionLook = { fmt: Formats; textColor: string | null; highlight: string | null };
export type SelectionRange = { from: number; to: number };
export type BarChoice = 'none' | 'text' | 'cell';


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
  // A view, a rule or any block picked whole that holds no text: the text bar's marks have nothing to act on.
  const picked = state.selection instanceof NodeSelection ? state.selection.node : null;
  if (picked?.isBlock && picked.isAtom) return { bar: 'none', dismissed: null };
  if (dismissed && dismissed.from === from && dismissed.to === to) return { bar: 'none', dismissed };
  if (cells) {
    const common = cellFormattingState(selectedCells(state) ?? []);
    return { bar: common && cellsMarkedOnScreen ? 'cell' : 'none', dismissed: null };
  }
  return { bar: 'text', dismissed: null };
}

/** The link a typed address becomes: "https://" in front of a bare host, and only addresses a link may hold. */
export function typedLinkAddress(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  return sanitizeLinkAddress(/^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`);
}
