// A read-only editor must not change the document, whatever asks it to: node
// views, check boxes, drops and pastes all dispatch transactions of their own.
// Changes that come from the shared document (a collaborator's typing, a
// reload) carry the binding's meta and always pass, so the page keeps
// following the shared state.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { ySyncPluginKey } from '@tiptap/y-tiptap';

export const readOnlyGuardKey = new PluginKey('ombrelReadOnlyGuard');

export function guardPasses(tr: Transaction, editable: boolean): boolean {
  return !tr.docChanged || editable || Boolean(tr.getMeta(ySyncPluginKey));
}

export type ReadOnlyGuardOptions = {
  /** While true the editor is held read-only whatever its editable state (an editor being mounted). */
  held: () => boolean;
};

export const ReadOnlyGuard = Extension.create<ReadOnlyGuardOptions>({
  name: 'readOnlyGuard',
  // Ahead of every other plugin, whatever the list's order.
  priority: 10_000,
  addOptions: () => ({ held: () => false }),
  addProseMirrorPlugins() {
    const editor = this.editor;
    const held = this.options.held;
    return [new Plugin({ key: readOnlyGuardKey, filterTransaction: (tr) => guardPasses(tr, editor.isEditable && !held()) })];
  }
});
