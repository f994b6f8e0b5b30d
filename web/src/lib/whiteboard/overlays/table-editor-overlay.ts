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
    this.listen();
  }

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
  }

  /**
   * The press that opened the editor is still held (the window's toolkit
   * raises a double click with the second press): its release lands on this
   * editor, where the page would turn the cell selection into a caret. That
   * release is kept from it, and a caret it left all the same gives way to the
   * cell again once the release is through.
   */
  keepCellThroughRelease(point: { x: number; y: number } | null): void {
    const win = this.element.ownerDocument.defaultView;
    if (this.destroyed || !win) return;
    const released = (event: Event) => {
      win.removeEventListener('mouseup', released, true);
      win.removeEventListener('pointercancel', released, true);
      if (event.type === 'mouseup') event.preventDefault();
      setTimeout(() => {
        if (!this.destroyed && this.editor.state.selection.empty) this.selectCellAt(point);
      }, 0);
    };
    win.addEventListener('mouseup', released, true);
    win.addEventListener('pointercancel', released, true);
  }

  /** The caret in the text of the first cell. */
  focus(): void {
    if (this.destroyed) return;
    const size = this.editor.state.doc.content.size;
    this.editor.commands.focus(Math.min(FIRST_CELL_TEXT, size), { scrollIntoView: false });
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
