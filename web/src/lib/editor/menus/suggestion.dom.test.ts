import { afterEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { cleanup, settle } from '$lib/ui/testing/dom';
import { richTextExtensions } from '../schema/rich-text';
import { slashCommands } from './page-suggestions';
import { loadSuggestions } from './suggestion';

const host = {
  insertImageFromFile: vi.fn(),
  insertVideoFromFile: vi.fn(),
  openFramePicker: vi.fn(),
  openObjectPicker: vi.fn(),
  openTypePicker: vi.fn(),
  openWorkstreamPicker: vi.fn(),
  openObjectViewPicker: vi.fn()
};

afterEach(() => cleanup());

describe('a suggestion before its part has arrived', () => {
  it('a "/" typed then opens the slash menu once the part is there, and Enter runs its row', async () => {
    const element = document.createElement('div');
    document.body.append(element);
    const editor = new Editor({ element, extensions: [...richTextExtensions(), slashCommands(host)] });
    for (const ch of '/code') editor.view.dispatch(editor.state.tr.insertText(ch));
    await settle();
    expect(document.querySelector('.suggestion-menu')).toBeNull();

    await loadSuggestions();
    await settle();
    expect([...document.querySelectorAll('.suggestion-menu .item')].map((row) => row.querySelector('.label')?.textContent ?? row.textContent?.trim())).toEqual(['Bloc de code']);
    const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
    expect(editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, enter))).toBe(true);
    await settle();
    expect(editor.getJSON().content?.[0]).toMatchObject({ type: 'codeBlock' });
    editor.destroy();
  });
});
