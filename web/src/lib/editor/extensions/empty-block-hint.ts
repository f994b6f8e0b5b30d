// One hint at a time on an empty line, telling how to insert a block: in the
// first paragraph of an empty document (always shown), else in the empty
// paragraph holding the cursor (shown while the editor has the focus, by the
// page's styles). Never in a table cell, never in a read-only editor.

import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';

export const emptyBlockHintKey = new PluginKey('emptyBlockHint');

export type HintPlace = { pos: number; documentEmpty: boolean };

const isEmptyParagraph = (node: PmNode) => node.type.name === 'paragraph' && node.content.size === 0;

/** Where the hint goes (the paragraph's position), or null. */
export function hintPlace(state: EditorState): HintPlace | null {
  const { doc, selection } = state;
  // Stops at the first written block: usually the first, so a long page costs nothing here.
  let allEmpty = doc.childCount > 0;
  for (let i = 0; i < doc.childCount && allEmpty; i++) allEmpty = isEmptyParagraph(doc.child(i));
  if (allEmpty) return { pos: 0, documentEmpty: true };
  if (!selection.empty) return null;
  const { $from } = selection;
  if (!isEmptyParagraph($from.parent)) return null;
  for (let depth = $from.depth - 1; depth > 0; depth--) {
    const name = $from.node(depth).type.name;
    if (name === 'tableCell' || name === 'tableHeader') return null;
  }
  return { pos: $from.before(), documentEmpty: false };
}

export function hintElement(documentEmpty: boolean): HTMLElement {
  const hint = document.createElement('span');
  hint.className = documentEmpty ? 'empty-block-hint is-document-empty' : 'empty-block-hint';
  hint.contentEditable = 'false';
  const key = document.createElement('kbd');
  key.textContent = '/';
  hint.append('Appuyez sur ', key, ' pour insérer un bloc…');
  return hint;
}

export const EmptyBlockHint = Extension.create({
  name: 'emptyBlockHint',
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        key: emptyBlockHintKey,
        props: {
          decorations(state) {
            if (!editor.isEditable) return null;
            const place = hintPlace(state);
            if (!place) return null;
            const key = place.documentEmpty ? 'empty-block-hint-document' : 'empty-block-hint';
            const widget = Decoration.widget(place.pos + 1, () => hintElement(place.documentEmpty), { key, side: -1, ignoreSelection: true });
            return DecorationSet.create(state.doc, [widget]);
          }
        }
      })
    ];
  }
});
