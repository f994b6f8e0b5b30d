import { Editor, type JSONContent } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { buttonByText, click, settle } from '$lib/ui/testing/dom';
import { iconPicker } from '$lib/ui/icon-picker/LazyIconPicker.svelte';
import { richTextExtensions } from '../schema/rich-text';

const callout = (attrs: Record<string, unknown>): JSONContent => ({
  type: 'callout',
  attrs,
  content: [{ type: 'paragraph', content: [{ type: 'text', text: 'c' }] }]
});

let editors: Editor[] = [];
afterEach(() => {
  for (const e of editors) e.destroy();
  editors = [];
  localStorage.clear();
  document.body.replaceChildren();
});

function editorWith(content: JSONContent[]): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: richTextExtensions(), content: { type: 'doc', content } });
  editors.push(editor);
  return editor;
}

describe('callout icon picker', () => {
  it('an icon picked shows on the callout, even one whose icon was removed; "Supprimer" removes it again', async () => {
    await iconPicker.load();
    const editor = editorWith([callout({ type: 'info', iconRemoved: true })]);
    const block = editor.view.dom.querySelector<HTMLElement>('.callout-block')!;
    const button = block.querySelector<HTMLButtonElement>('button.callout-emoji-btn')!;
    expect(block.classList.contains('has-icon')).toBe(false);
    await click(button);
    const cell = document.querySelector<HTMLButtonElement>('button.cell')!;
    const emoji = cell.textContent!.trim();
    await click(cell);
    expect(editor.state.doc.firstChild!.attrs).toMatchObject({ icon: emoji, iconRemoved: false });
    expect(block.classList.contains('has-icon')).toBe(true);
    expect(button.textContent).toBe(emoji);
    expect(document.querySelector('button.cell')).toBeNull();
    await click(button);
    await click(buttonByText('Supprimer'));
    await settle();
    expect(editor.state.doc.firstChild!.attrs).toMatchObject({ icon: '', iconRemoved: true });
    expect(block.classList.contains('has-icon')).toBe(false);
    expect(document.querySelector('button.cell')).toBeNull();
  });
});
