// A click in the empty space under the last block gives a place to type: the
// empty last paragraph, or a new one after a table, an image or a view.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

export const clickBelowKey = new PluginKey('clickBelow');

function lastBlockBottom(view: EditorView): number | null {
  const last = view.state.doc.lastChild;
  if (!last) return null;
  const dom = view.nodeDOM(view.state.doc.content.size - last.nodeSize);
  return dom instanceof Element ? dom.getBoundingClientRect().bottom : null;
}

export function handleClickBelow(view: EditorView, event: MouseEvent): boolean {
  if (!view.editable || event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  if (event.target !== view.dom) return false;
  const bottom = lastBlockBottom(view);
  if (bottom === null || event.clientY <= bottom) return false;
  const { state } = view;
  const last = state.doc.lastChild!;
  const end = state.doc.content.size;
  let tr = state.tr;
  if (last.type.name === 'paragraph' && last.content.size === 0) {
    tr = tr.setSelection(TextSelection.create(tr.doc, end - 1));
  } else {
    tr = tr.insert(end, state.schema.nodes.paragraph.create());
    tr = tr.setSelection(TextSelection.create(tr.doc, end + 1));
  }
  view.dispatch(tr.scrollIntoView());
  view.focus();
  event.preventDefault();
  return true;
}

export const ClickBelow = Extension.create({
  name: 'clickBelow',
  addProseMirrorPlugins() {
    return [new Plugin({ key: clickBelowKey, props: { handleDOMEvents: { mousedown: handleClickBelow } } })];
  }
});
