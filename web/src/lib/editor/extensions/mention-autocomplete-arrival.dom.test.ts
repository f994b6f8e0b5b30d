import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import { richTextExtensions } from '../schema/rich-text';
import { loadMentionAutocomplete, MentionAutocomplete, type MentionAutocompleteSettings } from './mention-autocomplete';

const settings: MentionAutocompleteSettings = {
  enabled: () => true,
  delayMs: () => 20,
  candidates: () => [{ kind: 'object', id: 'm', name: "Réunion d'équipe", objectTypeId: 'page', updatedAt: 1 }],
  typeNameOf: () => 'Page',
  typeIconOf: () => null
};

afterEach(() => document.body.replaceChildren());

describe('the mention autocomplete before its part has arrived', () => {
  it('an editor focused then fetches the part, and offers names from the next words typed', async () => {
    const element = document.createElement('div');
    document.body.append(element);
    const editor = new Editor({ element, extensions: [...richTextExtensions(), MentionAutocomplete.configure({ settings })] });
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.atEnd(editor.state.doc)));
    // Its keys are the editor's until then.
    editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(editor.state.doc.childCount).toBe(2);
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    await loadMentionAutocomplete();
    for (const character of 'reu') {
      editor.view.dom.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: character, bubbles: true, cancelable: true }));
      editor.view.dispatch(editor.state.tr.insertText(character));
    }
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect([...document.querySelectorAll('.mention-candidate-menu .label')].map((row) => row.textContent)).toEqual(["Réunion d'équipe"]);
    editor.destroy();
  });
});
