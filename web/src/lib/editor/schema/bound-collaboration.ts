// The binding of the editor to its shared document, writing to the document
// only when the text changed. The binding's own view writes the whole editor
// document into the shared one on every view update, selection moves and
// plugin notes included; in a long page that walk over every block ran two
// or three times per keystroke for one real change.

import { Collaboration } from '@tiptap/extension-collaboration';
import type { Node as PmNode } from '@tiptap/pm/model';
import type { Plugin } from '@tiptap/pm/state';
import { ySyncPluginKey } from '@tiptap/y-tiptap';

type SyncState = { snapshot?: unknown; prevSnapshot?: unknown; binding?: { mux: (run: () => void) => void } };

/** The sync plugin's view, told to skip an update whose document the shared one already holds. */
export function writeOnDocumentChange(plugin: Plugin): Plugin {
  const view = plugin.spec.view;
  if (plugin.spec.key !== ySyncPluginKey || !view) return plugin;
  plugin.spec.view = (editorView) => {
    const inner = view(editorView);
    // The document last written to the shared one (or read from it) while the binding was free.
    let written: PmNode | null = null;
    return {
      ...inner,
      update: (current, previous) => {
        if (current.state.doc === written) return;
        inner.update?.(current, previous);
        const state = ySyncPluginKey.getState(current.state) as SyncState | undefined;
        written = null;
        // A version shown over the text, or an update made while the binding
        // itself renders the shared document, leaves the next update to write.
        if (!state?.binding || state.snapshot != null || state.prevSnapshot != null) return;
        let free = false;
        state.binding.mux(() => (free = true));
        if (free) written = current.state.doc;
      }
    };
  };
  return plugin;
}

export const BoundCollaboration = Collaboration.extend({
  addProseMirrorPlugins() {
    return (this.parent?.() ?? []).map(writeOnDocumentChange);
  }
});
