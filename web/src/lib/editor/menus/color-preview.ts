// A colour shown on a range while it is being picked, without touching the
// document: a decoration driven by a plugin meta, sent in transactions kept
// out of the undo history. Peers see nothing and no undo step is made.
import { Extension, type Editor } from '@tiptap/core';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { safeCssColor } from '$lib/editor/marks/css';

export type PreviewMark = 'textColor' | 'highlight';
export type ColorPreviewValue = { from: number; to: number; mark: PreviewMark; color: string } | null;

export const colorPreviewKey = new PluginKey<ColorPreviewValue>('colorPreview');

/** The preview after a transaction: a meta replaces it; edits map it inwards and an emptied one goes. */
export function nextPreview(value: ColorPreviewValue, tr: Transaction): ColorPreviewValue {
  const meta = tr.getMeta(colorPreviewKey) as ColorPreviewValue | undefined;
  if (meta !== undefined) return meta;
  if (!value || !tr.docChanged) return value;
  const from = tr.mapping.map(value.from, 1);
  const to = tr.mapping.map(value.to, -1);
  return from < to ? { ...value, from, to } : null;
}

export const ColorPreview = Extension.create({
  name: 'colorPreview',
  addProseMirrorPlugins() {
    return [
      new Plugin<ColorPreviewValue>({
        key: colorPreviewKey,
        state: { init: () => null, apply: (tr, value) => nextPreview(value, tr) },
        props: {
          decorations(state) {
            const value = colorPreviewKey.getState(state);
            const color = safeCssColor(value?.color);
            if (!value || color === null) return null;
            const kind = value.mark === 'textColor' ? 'color-preview-text' : 'color-preview-highlight';
            return DecorationSet.create(state.doc, [Decoration.inline(value.from, value.to, { class: `color-preview ${kind}`, style: `--preview-color: ${color}` })]);
          }
        }
      })
    ];
  }
});

export function setColorPreview(editor: Editor | null | undefined, value: ColorPreviewValue): void {
  if (!editor || editor.isDestroyed) return;
  editor.view.dispatch(editor.state.tr.setMeta(colorPreviewKey, value).setMeta('addToHistory', false));
}
