// An undo history of the editor's own steps, for an editor that holds no
// shared document (a shared one undoes through its document instead).
import { Extension } from '@tiptap/core';
import { history, redo, undo } from '@tiptap/pm/history';

export const LocalUndo = Extension.create({
  name: 'localUndo',
  addProseMirrorPlugins() {
    return [history()];
  },
  addKeyboardShortcuts() {
    const run = (command: typeof undo) => () => command(this.editor.state, this.editor.view.dispatch);
    return { 'Mod-z': run(undo), 'Shift-Mod-z': run(redo), 'Mod-y': run(redo) };
  }
});
