import { Editor, type Range } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, settle } from '$lib/ui/testing/dom';
import { richTextExtensions } from '../schema/rich-text';
import { createSuggestionExtension, type SuggestionSpec } from './suggestion';

type SuggestionRow = { id: string };

const suggestionEditors: Editor[] = [];
afterEach(() => {
  vi.restoreAllMocks();
  for (const editor of suggestionEditors.splice(0)) editor.destroy();
  cleanup();
  document.body.innerHTML = '';
});

/** An editor with a "#" suggestion over the given rows (those starting with the query); a choice writes "<row>". */
function suggestionEditor(spec: Partial<SuggestionSpec<SuggestionRow>> = {}, rows = ['un', 'deux']) {
  const select = vi.fn((editor: Editor, range: Range, row: SuggestionRow) => {
    editor.chain().deleteRange(range).insertContent(`<${row.id}>`).run();
  });
  const element = document.createElement('div');
  document.body.append(element);
  const suggestion = createSuggestionExtension<SuggestionRow>({
    name: 'testSuggestion',
    char: '#',
    items: (query) => rows.filter((row) => row.startsWith(query)).map((id) => ({ id })),
    menu: (items) => ({ items: items.map((row) => ({ id: row.id, label: row.id })), emptyMessage: 'Rien', minWidth: '100px' }),
    select,
    ...spec
  });
  const editor = new Editor({ element, extensions: [...richTextExtensions(), suggestion] });
  suggestionEditors.push(editor);
  editor.commands.focus('end');
  const typeText = async (text: string) => {
    for (const ch of text) editor.view.dispatch(editor.state.tr.insertText(ch));
    await settle();
  };
  const key = (name: string): boolean => {
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
    return editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, event)) ?? false;
  };
  const menu = () => document.querySelector('.suggestion-menu');
  const press = async (target: Element) => {
    target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
  };
  return { editor, select, typeText, key, menu, press };
}

describe('a suggestion menu', () => {
  it('Enter takes the highlighted row, or nothing when there is none; other keys go to the text', async () => {
    const open = suggestionEditor();
    await open.typeText('#');
    expect(open.key('a')).toBe(false);
    expect(open.key('Enter')).toBe(true);
    await settle();
    expect(open.select).toHaveBeenCalledTimes(1);
    expect(open.select.mock.calls[0][2]).toEqual({ id: 'un' });
    expect(open.editor.getText()).toBe('<un>');

    const empty = suggestionEditor();
    await empty.typeText('#zz');
    expect(empty.menu()?.textContent).toContain('Rien');
    expect(empty.key('Enter')).toBe(true);
    await settle();
    expect(empty.select).not.toHaveBeenCalled();
    expect(empty.editor.getText()).toBe('#zz');
  });

  it('a click on a row takes that row', async () => {
    const open = suggestionEditor();
    await open.typeText('#');
    (document.querySelectorAll('.suggestion-menu .item')[1] as HTMLElement).click();
    await settle();
    expect(open.editor.getText()).toBe('<deux>');
  });

  it('opens above the caret when there is room there, at its left', async () => {
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(50, 400, 10, 20));
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(120);
    const open = suggestionEditor();
    await open.typeText('#');
    const layer = open.menu()!.parentElement!;
    expect([layer.style.top, layer.style.left]).toEqual(['280px', '50px']);
  });

  it.each([
    ['cleared by a press outside', true, 'outside', ''],
    ['kept by a press in the menu', true, 'menu', '#d'],
    ['kept by a press outside when the menu does not clear', undefined, 'outside', '#d']
  ] as const)('the trigger and query are %s', async (_label, clear, where, text) => {
    const open = suggestionEditor({ clearOnOutsidePress: clear });
    await open.typeText('#d');
    expect(open.menu()).not.toBeNull();
    const outside = document.createElement('button');
    document.body.append(outside);
    await open.press(where === 'menu' ? open.menu()! : outside);
    expect(open.editor.getText()).toBe(text);
  });

  it.each([
    ['never by default', undefined, false],
    ['never', false, false],
    ['always', true, true],
    ['while the query answers true', (): boolean => true, true],
    ['not when it answers false', (): boolean => false, false]
  ] as const)('a space in the query keeps the menu: %s', async (_label, allowSpaces, kept) => {
    const open = suggestionEditor({ allowSpaces });
    await open.typeText('#un');
    expect(open.menu()).not.toBeNull();
    await open.typeText(' d');
    expect(open.menu() !== null).toBe(kept);
  });
});
