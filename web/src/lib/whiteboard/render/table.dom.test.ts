import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';
import { allCells } from '$lib/editor/nodes/table';
import { TableCellMarkShortcuts, tableThemeColors } from './table';

function headerEditor(text: string) {
  const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc(), extensions: [TableCellMarkShortcuts] });
  const header: JSONContent = { type: 'tableHeader', attrs: {}, content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] };
  editor.commands.setContent({ type: 'doc', content: [{ type: 'table', content: [{ type: 'tableRow', content: [header] }] }] });
  return editor;
}

afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.style.cssText = '';
});

describe('cell mark shortcuts', () => {
  it('Mod-b in a header cell unbolds the selection and keeps the rest bold as marks', () => {
    const editor = headerEditor('abcdef');
    const start = allCells(editor.state.doc)[0].pos + 2;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, start + 2, start + 4)));
    expect(editor.commands.keyboardShortcut('Mod-b')).toBe(true);
    const cell = (editor.getJSON() as JSONContent).content![0].content![0].content![0];
    expect(cell.attrs!.bold).toBe(false);
    expect(cell.content![0].content).toEqual([
      { type: 'text', text: 'ab', marks: [{ type: 'bold' }] },
      { type: 'text', text: 'cd' },
      { type: 'text', text: 'ef', marks: [{ type: 'bold' }] }
    ]);
    expect(editor.state.selection.from).toBe(start + 2);
    editor.destroy();
  });

  it('leaves Mod-i to ordinary toggling when the cell is not italic', () => {
    const editor = headerEditor('abc');
    const start = allCells(editor.state.doc)[0].pos + 2;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, start, start + 3)));
    editor.commands.keyboardShortcut('Mod-i');
    const cell = (editor.getJSON() as JSONContent).content![0].content![0].content![0];
    expect(cell.content![0].content![0].marks).toEqual([{ type: 'italic' }]);
    editor.destroy();
  });
});

describe('tableThemeColors', () => {
  it('reads the CSS variables once per theme and keeps the defaults for missing ones', () => {
    document.documentElement.style.setProperty('--border-default', '#abcdef');
    document.documentElement.setAttribute('data-theme', 'light');
    const light = tableThemeColors();
    expect(light.grid).toMatch(/#abcdef|rgb\(171, 205, 239\)/);
    document.documentElement.style.setProperty('--border-default', '#000001');
    expect(tableThemeColors()).toBe(light);
    document.documentElement.setAttribute('data-theme', 'dark');
    expect(tableThemeColors()).not.toBe(light);
    expect(document.body.querySelectorAll('span')).toHaveLength(0);
  });

  it('keeps the default for a variable the page does not define, not the inherited colour', () => {
    document.documentElement.setAttribute('data-theme', 'other');
    document.body.style.color = 'rgb(1, 2, 3)';
    const colors = tableThemeColors();
    expect(colors.paper).toBe('rgb(255, 255, 255)');
    expect(colors.text).toBe('#000000');
    document.body.style.color = '';
  });
});
