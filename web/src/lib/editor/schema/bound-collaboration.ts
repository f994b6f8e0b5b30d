// The binding of the editor to its shared document, writing to the document
// only when the text changed. The binding's own view writes the whole editor
// document into the shared one on every view update, selection moves and
// plugin notes included; in a long page that walk over every block ran two
// or three times per keystroke for one real change. An edit inside one
// block is written into that block alone: the whole walk lists and matches
// every block of the shared document, which in the desktop window's engine
// cost several milliseconds a keystroke on a page of 3,000 paragraphs.

import { Collaboration } from '@tiptap/extension-collaboration';
import type { Fragment as PmFragment, Node as PmNode } from '@tiptap/pm/model';
import type { Plugin } from '@tiptap/pm/state';
import { getRelativeSelection, updateYFragment, ySyncPluginKey, type ProsemirrorBinding } from '@tiptap/y-tiptap';
import * as Y from 'yjs';

// The binding's parts this file uses (some of them kept private by its types).
type Binding = {
  readonly doc: Y.Doc;
  readonly type: Y.XmlFragment;
  readonly mapping: ProsemirrorBinding['mapping'];
  readonly invalidContentError: Error | null;
  readonly view: { state: Parameters<typeof getRelativeSelection>[1] } | null;
  hasSharedContent: boolean;
  beforeTransactionSelection: ProsemirrorBinding['beforeTransactionSelection'];
  mux: (run: () => void) => void;
  createDocumentContent: () => PmFragment;
  _prosemirrorChanged: (doc: PmNode) => void;
};
type SyncState = { snapshot?: unknown; prevSnapshot?: unknown; binding?: Binding };

/**
 * The index of the one top-level block `next` changed from `before`, when
 * every other block is the same node and that one kept its kind; else null.
 */
export function onlyChangedBlock(before: PmNode, next: PmNode): number | null {
  if (before.childCount !== next.childCount || before === next) return null;
  let changed = -1;
  for (let i = 0; i < next.childCount; i++) {
    if (before.child(i) === next.child(i)) continue;
    if (changed >= 0) return null;
    changed = i;
  }
  return changed >= 0 && before.child(changed).type === next.child(changed).type ? changed : null;
}

/**
 * Writes `doc` into the shared document when it differs from `before`, which
 * the shared document holds, by one block: into that block alone, as the
 * whole walk would have. False when it does not apply (the whole walk is then
 * left to run).
 */
function writeOneBlock(binding: Binding, before: PmNode, doc: PmNode): boolean {
  const index = onlyChangedBlock(before, doc);
  if (index === null || binding.type.length !== doc.childCount) return false;
  const shared = binding.type.get(index);
  // The shared block must be the one last written from (or read into) that block.
  if (!(shared instanceof Y.XmlElement) || binding.mapping.get(shared) !== before.child(index)) return false;
  const view = binding.view;
  binding.doc.transact(() => {
    binding.mapping.set(binding.type, doc);
    updateYFragment(binding.doc, shared, doc.child(index), binding as unknown as Parameters<typeof updateYFragment>[3]);
    binding.hasSharedContent = true;
    if (view) binding.beforeTransactionSelection = getRelativeSelection(binding as unknown as ProsemirrorBinding, view.state);
  }, ySyncPluginKey);
  return true;
}

/**
 * A shared document emptied of every block (the first words undone, a peer
 * deleting all) is an empty page, as a new one is: the binding took it for
 * content the schema cannot show and turned the page read-only for good,
 * redo included. The empty page's one paragraph is not written back while
 * the shared document holds nothing: that write, at the next caret move,
 * would be a change of its own and wipe the redo.
 */
function keepEmptiedDocumentEditable(binding: Binding, emptyPage: PmNode | null) {
  const read = binding.createDocumentContent.bind(binding);
  binding.createDocumentContent = () => {
    if (binding.type.length === 0) binding.hasSharedContent = false;
    return read();
  };
  const write = binding._prosemirrorChanged.bind(binding);
  binding._prosemirrorChanged = (doc: PmNode) => {
    if (binding.type.length === 0 && emptyPage !== null && doc.eq(emptyPage)) return;
    write(doc);
  };
}

/** The sync plugin's view, told to skip an update whose document the shared one already holds. */
export function writeOnDocumentChange(plugin: Plugin): Plugin {
  const view = plugin.spec.view;
  if (plugin.spec.key !== ySyncPluginKey || !view) return plugin;
  plugin.spec.view = (editorView) => {
    const inner = view(editorView);
    // The document last written to the shared one (or read from it) while the binding was free.
    let written: PmNode | null = null;
    const binding = (ySyncPluginKey.getState(editorView.state) as SyncState | undefined)?.binding;
    if (binding) {
      keepEmptiedDocumentEditable(binding, editorView.state.doc.type.createAndFill());
      const wholeWalk = binding._prosemirrorChanged.bind(binding);
      // `written` is null while a version is shown and until the next update
      // after it: the shared document is then not known to hold it.
      binding._prosemirrorChanged = (doc: PmNode) => {
        if (written && binding.invalidContentError === null && writeOneBlock(binding, written, doc)) return;
        wholeWalk(doc);
      };
    }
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
