import { afterEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { cleanup, settle } from '$lib/ui/testing/dom';
import { richTextExtensions } from '../schema/rich-text';
import { slashCommands } from './page-suggestions';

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

describe('a suggestion typed at once on a freshly opened page', () => {
  it('"/code" and Enter with no pause make the code block: the Enter is not a new line', async () => {
    const element = document.createElement('div');
    document.body.append(element);
    const editor = new Editor({ element, extensions: [...richTextExtensions(), slashCommands(host)] });
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    for (const ch of '/code') editor.view.dispatch(editor.state.tr.insertText(ch));
    // As between two keys: the tasks already queued run, nothing is awaited from the network.
    await new Promise((resolve) => setTimeout(resolve, 0));
    editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await settle();
    expect(editor.getJSON().content?.[0]).toMatchObject({ type: 'codeBlock' });
    expect(editor.getText()).not.toContain('/code');
    editor.destroy();
  });
});
