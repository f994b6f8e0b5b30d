// The editor laid over a table element while its cells are edited: a table
// editor bound to the table's shared document, with the metrics of the canvas
// drawing so the edited table covers the drawn one. A first click selects a
// cell, a second places the caret; Escape leaves the text for the cell, then
// the cell for the board.

import { Editor } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { CellSelection } from '@tiptap/pm/tables';
import type * as Y from 'yjs';
import { safeCssColor } from '$lib/editor/marks/css';
import { cellAtCoords, textSelectionCell } from '$lib/editor/extensions/table-cell-steps';
import { isTableCell } from '$lib/editor/nodes/table';
import { TABLE_CELL, type TableTextTheme } from '../render/table';
import { createOverlayElement, placeOverlayBox, type OverlayBox } from './dom';
import { overlayTableExtensions } from './extensions';
import { collaborationUndoManager, handleUndoKeys, OverlayEditor } from './overlay-editor';

export const FALLBACK_ACCENT = '#4a90d9';
/** Document position of the first cell, and of the text inside it. */
const FIRST_CELL = 2;
const FIRST_CELL_TEXT = 4;

export type TableEditorOverlayOptions = {
  layer: HTMLElement;
  fragment: Y.XmlFragment;
  theme: TableTextTheme;
  accent?: string | null;
  onExit(): void;
};

export class TableEditorOverlay extends OverlayEditor {
  readonly element: HTMLDivElement;
  readonly editor: Editor;
  /** The board has just cell-selected a cell under the pointer: the next press may be its double click's second. */
  private openedOnCell = false;

  constructor(options: TableEditorOverlayOptions) {
    super(options.onExit, true);
    const element = createOverlayElement('div', 'wb-rich-edit wb-table-edit');
    const css = element.style;
    css.setProperty('--wb-table-font-size', `${TABLE_CELL.fontSize}px`);
    css.setProperty('--wb-table-line-height', String(TABLE_CELL.lineHeight));
    css.setProperty('--wb-table-pad-x', `${TABLE_CELL.padX}px`);
    css.setProperty('--wb-table-pad-y', `${TABLE_CELL.padY}px`);
    css.setProperty('--wb-link-color', safeCssColor(options.theme.linkColor) ?? '');
    css.setProperty('--accent', safeCssColor(options.accent) ?? FALLBACK_ACCENT);
    css.fontFamily = options.theme.fontFamily;
    css.color = safeCssColor(options.theme.color) ?? '';
    this.element = element;
    options.layer.append(element);
    this.editor = new Editor({
      element,
      injectCSS: false,
      extensions: [...overlayTableExtensions(), Collaboration.configure({ fragment: options.fragment })],
      editorProps: {
        attributes: { spellcheck: 'false' },
        handleKeyDown: (_view, event) => this.handleKeyDown(event),
        handleScrollToSelection: () => true
      }
    });
    element.addEventListener('mousedown', this.secondPress, true);
    this.listen();
  }

  /**
   * A double click on a cell of a selected table: its first click opened this
   * editor on the cell, and its second press lands here, where a press on the
   * selected cell would place the caret. The cell stays selected, so that
   * Escape leaves the table and the next key is the board's.
   */
  private readonly secondPress = (event: MouseEvent): void => {
    const doubled = this.openedOnCell && event.detail >= 2 && this.editor.state.selection instanceof CellSelection;
    this.openedOnCell = false;
    if (!doubled) return;
    event.preventDefault();
    event.stopPropagation();
  };

  get undoManager(): Y.UndoManager {
    return collaborationUndoManager(this.editor, 'TableEditorOverlay');
  }

  place(box: OverlayBox, scale = 1): void {
    if (this.destroyed) return;
    placeOverlayBox(this.element, box, { x: 0, y: 0, width: 0 });
    this.element.style.width = 'max-content';
    if (scale !== 1 && Number.isFinite(scale) && scale > 0) this.element.style.transform += ` scale(${scale})`;
  }

  /** Cell-selects the cell under a client point, else the first cell. */
  selectCellAt(point: { x: number; y: number } | null = null): void {
    if (this.destroyed) return;
    const view = this.editor.view;
    const doc = view.state.doc;
    let cell = point ? cellAtCoords(view, point.x, point.y) : null;
    if (cell === null && isTableCell(doc.nodeAt(FIRST_CELL))) cell = FIRST_CELL;
    this.editor.commands.focus(null, { scrollIntoView: false });
    if (cell !== null) view.dispatch(view.state.tr.setSelection(CellSelection.create(view.state.doc, cell)));
    this.openedOnCell = point !== null && cell !== null;
  }

  /** The caret in the text of the first cell. */
  focus(): void {
    if (this.destroyed) return;
    const size = this.editor.state.doc.content.size;
    this.editor.commands.focus(Math.min(FIRST_CELL_TEXT, size), { scrollIntoView: false });
  }

  /** The keys now, where the focus commands give them on the next frame. */
  takeKeys(): void {
    if (!this.destroyed && !this.focused) this.editor.view.focus();
  }

  handleKeyDown(event: KeyboardEvent): boolean {
    if (this.destroyed) return false;
    if (event.key === 'Escape') {
      // Text in a cell: the cell selection takes the key and selects the cell.
      if (textSelectionCell(this.editor.state) !== null) return false;
      event.preventDefault();
      this.exit();
      return true;
    }
    return handleUndoKeys(this.editor, event);
  }
}
