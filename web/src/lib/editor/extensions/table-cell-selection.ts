// Two-step selection in tables: a first click selects the whole cell (whole-cell
// styles apply to it), a second one places the caret. Enter goes from the
// selected cell into its text, Escape back from the text to the cell, and a
// press anywhere outside the table and its tool bars ends the cell selection.
// The plugins stand in their place from the start; their steps make cell
// selections, which come with the editing part of tables (table-cell-steps.ts):
// before it arrives no document of the editor holds a table.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { CellFormatKeys, tableEditing } from '../nodes/table';

/** Page parts whose press keeps a cell selection. */
export const KEEP_CELL_SELECTION =
  '.selectedCell, .cell-style-bar, .cell-style-flyout, .bubble-menu, .text-color-flyout, .table-handle, .table-add-btn, .table-ctx-menu, .column-resize-handle, [data-rich-editor-companion]';

export const tableCellPointerSelectionKey = new PluginKey('tableCellPointerSelection');
export const tableCellClickSelectionKey = new PluginKey('tableCellClickSelection');

export const TableCellPointerSelection = Extension.create({
  name: 'tableCellPointerSelection',
  priority: 10,
  addProseMirrorPlugins() {
    return [new Plugin({ key: tableCellPointerSelectionKey, props: { handleDOMEvents: { mousedown: (view, event) => tableEditing()?.pressInCell(view, event) ?? false } } })];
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
        props: { handleKeyDown: (view, event) => tableEditing()?.cellKeys(view, event) ?? false },
        view(view) {
          const press = (event: Event) => tableEditing()?.leaveCellSelection(view, event);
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
