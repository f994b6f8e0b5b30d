// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { TextSelection, type Transaction } from '@tiptap/pm/state';
import { openRichTextEditor } from '../schema/rich-text';
import {
  allCells,
  applyCellStyle,
  cellFormattingState,
  cellStyleHtml,
  selectionCellFormat,
  setCellsBlockType,
  splitCellFormatForSelection,
  toggleCellsBlockType
} from './table';
import { freezeColumnWidths, measuredColumnWidths, textOutsideTables } from './table-editing';
import { safeCssColor } from '../marks/css';
import { RICH_TEXT_ROOT } from '$lib/content/model';

const p = (text = '', marks?: JSONContent['marks']): JSONContent => ({ type: 'paragraph', content: text ? [{ type: 'text', text, ...(marks ? { marks } : {}) }] : [] });
const cell = (type: string, attrs: Record<string, unknown>, content: JSONContent[] = [p('x')]): JSONContent => ({ type, attrs, content });
function editorWithRow(...cells: JSONContent[]): Editor {
  const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
  editor.commands.setContent({ type: 'doc', content: [{ type: 'table', content: [{ type: 'tableRow', content: cells }] }] });
  return editor;
}
const cellJson = (editor: Editor, i = 0): JSONContent => (editor.getJSON() as JSONContent).content![0].content![0].content![i];

describe('colours', () => {
  it.each([
    ['#cf5148', '#cf5148'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
    ['rgb(100% 100% 100% / 0%)', 'rgb(100% 100% 100% / 0%)'],
    ['color-mix(in srgb, red 20%, blue)', 'color-mix(in srgb, red 20%, blue)'],
    ['red;background:url(x)', null],
    ['url(https://evil.example/x)', null],
    ['URL (x)', null],
    ['red" onmouseover="x', null],
    ['expression<', null],
    ['', null],
    [12, null]
  ])('safeCssColor(%j) is %j', (value, expected) => expect(safeCssColor(value)).toBe(expected));
});

describe('cell styles', () => {
  it.each([
    [{ bold: false }, { 'data-cell-bold': 'false' }],
    [{ bold: true }, { 'data-cell-bold': '' }],
    [{ backgroundColor: '#60a6eb' }, { 'data-cell-bg': '#60a6eb', style: 'background-color:color-mix(in srgb, #60a6eb 28%, transparent)' }],
    [{ backgroundColor: 'url(x)', textColor: 'red;position:fixed' }, {}],
    [{ fontSize: 'large', textAlign: 'right', italic: true, strike: true }, {
      'data-cell-size': 'large', 'data-cell-italic': '', 'data-cell-strike': '', 'data-cell-align': 'right',
      style: 'font-size:1.25em'
    }],
    [{ fontSize: 'huge', textAlign: 'justify', italic: 'yes' }, {}]
  ])('%j is written as %j', (attrs, html) => expect(cellStyleHtml(attrs)).toEqual(html));

  it('reads the cell attributes back from pasted HTML, colours checked', () => {
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
    editor.commands.setContent(
      '<table><tr><td data-cell-bg="url(x)" data-cell-color="#387dc9" data-cell-bold="false" data-cell-italic data-cell-size="xlarge" data-cell-align="center"><p>a</p></td></tr></table>'
    );
    expect(cellJson(editor).attrs).toMatchObject({ backgroundColor: null, textColor: '#387dc9', bold: false, italic: true, fontSize: 'xlarge', textAlign: 'center' });
    editor.destroy();
  });
});

describe('formatting state', () => {
  it('reports effective bold, mixed values and the block type', () => {
    const editor = editorWithRow(
      cell('tableHeader', {}),
      cell('tableCell', { italic: true }),
      cell('tableCell', { italic: true }, [{ type: 'bulletItem', attrs: { level: 0 }, content: [{ type: 'text', text: 'b' }] }, p('x')])
    );
    const cells = allCells(editor.state.doc);
    expect(cellFormattingState(cells.slice(0, 1))).toMatchObject({ bold: true, italic: false, blockType: 'paragraph' });
    expect(cellFormattingState(cells)).toMatchObject({ bold: 'mixed', italic: 'mixed', backgroundColor: null, blockType: 'paragraph' });
    expect(cellFormattingState([])).toBeNull();
    editor.destroy();
  });

  it('setting bold false on a header writes data-cell-bold="false"', () => {
    const editor = editorWithRow(cell('tableHeader', {}));
    editor.view.dispatch(applyCellStyle(editor.state.tr, allCells(editor.state.doc), { bold: false }));
    expect(editor.getHTML()).toContain('data-cell-bold="false"');
    expect(cellFormattingState(allCells(editor.state.doc))?.bold).toBe(false);
    editor.destroy();
  });

  it('the patch {bold: true} removes the inline bold marks of the cell', () => {
    const editor = editorWithRow(cell('tableCell', {}, [p('gras', [{ type: 'bold' }, { type: 'italic' }])]));
    editor.view.dispatch(applyCellStyle(editor.state.tr, allCells(editor.state.doc), { bold: true }));
    expect(cellJson(editor).content![0].content![0].marks).toEqual([{ type: 'italic' }]);
    expect(cellJson(editor).attrs!.bold).toBe(true);
    editor.destroy();
  });
});

describe('block types of cells', () => {
  const task = (checked: boolean, ...paras: JSONContent[]): JSONContent => ({ type: 'taskItem', attrs: { checked }, content: paras });
  it.each([
    [
      'a bullet and a paragraph to task',
      [{ type: 'bulletItem', attrs: { level: 2 }, content: [{ type: 'text', text: 'a' }] }, p('b')],
      'task',
      [{ type: 'taskList', content: [task(false, p('a')), task(false, p('b'))] }]
    ],
    [
      'a task item with two paragraphs to bullet',
      [{ type: 'taskList', content: [task(true, p('a'), p('b'))] }],
      'bullet',
      [{ type: 'bulletItem', attrs: { level: 0 }, content: [{ type: 'text', text: 'a' }] }, { type: 'bulletItem', attrs: { level: 0 }, content: [{ type: 'text', text: 'b' }] }]
    ],
    [
      'numbered items keep their levels, a quotation stays in place',
      [{ type: 'bulletItem', attrs: { level: 3 }, content: [{ type: 'text', text: 'a' }] }, { type: 'blockquote', content: [p('q')] }],
      'numbered',
      [{ type: 'numberedItem', attrs: { level: 3 }, content: [{ type: 'text', text: 'a' }] }, { type: 'blockquote', content: [p('q')] }]
    ],
    ['a rule is kept as it is', [{ type: 'horizontalRule' }], 'paragraph', [{ type: 'horizontalRule' }]]
  ] as const)('%s', (_label, content, kind, expected) => {
    const editor = editorWithRow(cell('tableCell', {}, content as never));
    editor.view.dispatch(setCellsBlockType(editor.state.tr, allCells(editor.state.doc), kind));
    expect(cellJson(editor).content).toEqual(expected);
    editor.destroy();
  });

  it('toggling a kind the cells already have goes back to paragraphs', () => {
    const editor = editorWithRow(cell('tableCell', {}, [{ type: 'bulletItem', attrs: { level: 0 }, content: [{ type: 'text', text: 'a' }] }]));
    editor.view.dispatch(toggleCellsBlockType(editor.state.tr, allCells(editor.state.doc), 'bullet'));
    expect(cellJson(editor).content).toEqual([p('a')]);
    editor.destroy();
  });
});

describe('cell format and selection', () => {
  it('moves a bold cell setting onto the text around the selection', () => {
    const editor = editorWithRow(cell('tableCell', { bold: true }, [p('abcdef')]));
    const start = allCells(editor.state.doc)[0].pos + 2;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, start + 2, start + 4)));
    expect(selectionCellFormat(editor.state)).toEqual({ bold: true, italic: false, strike: false, textColor: null });
    const tr = splitCellFormatForSelection(editor.state, 'bold')!;
    editor.view.dispatch(tr);
    const json = cellJson(editor);
    expect(json.attrs!.bold).toBeNull();
    expect(json.content![0].content).toEqual([
      { type: 'text', text: 'ab', marks: [{ type: 'bold' }] },
      { type: 'text', text: 'cd' },
      { type: 'text', text: 'ef', marks: [{ type: 'bold' }] }
    ]);
    expect(splitCellFormatForSelection(editor.state, 'italic')).toBeNull();
    editor.destroy();
  });

  it('Mod-b in a header cell unbolds the selection and keeps the rest bold; Mod-i in a plain cell toggles as usual', () => {
    const editor = editorWithRow(cell('tableHeader', {}, [p('abcdef')]), cell('tableCell', {}, [p('abc')]));
    const [header, plain] = allCells(editor.state.doc).map((entry) => entry.pos + 2);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, header + 2, header + 4)));
    expect(editor.commands.keyboardShortcut('Mod-b')).toBe(true);
    expect(cellJson(editor).attrs!.bold).toBe(false);
    expect(cellJson(editor).content![0].content).toEqual([
      { type: 'text', text: 'ab', marks: [{ type: 'bold' }] },
      { type: 'text', text: 'cd' },
      { type: 'text', text: 'ef', marks: [{ type: 'bold' }] }
    ]);
    expect(editor.state.selection.from).toBe(header + 2);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, plain, plain + 3)));
    editor.commands.keyboardShortcut('Mod-i');
    expect(cellJson(editor, 1).content![0].content![0].marks).toEqual([{ type: 'italic' }]);
    editor.destroy();
  });
});

describe('width freeze', () => {
  it('measures every column and stores the missing widths before the drag', () => {
    const editor = editorWithRow(cell('tableCell', {}), cell('tableCell', { colwidth: [200] }), cell('tableCell', {}));
    const table = editor.state.doc.firstChild!;
    const rendered = [101.6, 150, 99.2];
    const offsets: number[] = [];
    table.firstChild!.forEach((_cell, offset) => offsets.push(offset + 1));
    const widths = measuredColumnWidths(table, (offset) => rendered[offsets.indexOf(offset)]);
    expect(widths).toEqual(rendered);
    const tr = editor.state.tr;
    expect(freezeColumnWidths(tr, 0, widths!)).toBe(true);
    editor.view.dispatch(tr);
    expect(allCells(editor.state.doc).map((c) => c.node.attrs.colwidth)).toEqual([[102], [200], [99]]);
    expect(measuredColumnWidths(table, () => 0)).toBeNull();
    editor.destroy();
  });
});

describe('the editing part of tables, arriving after an editor was built', () => {
  it('gives that editor the plugins an editor built after it has, in the same places, and its table commands then answer', async () => {
    // A page's first load: the schema's modules without the editing part.
    vi.resetModules();
    const richText = await import('../schema/rich-text');
    const tables = await import('./table');
    const content: JSONContent = { type: 'doc', content: [{ type: 'table', content: [{ type: 'tableRow', content: [cell('tableCell', {}), cell('tableCell', {})] }] }] };
    const build = () => {
      const { editor } = richText.openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
      editor.commands.setContent(content);
      return editor;
    };
    const early = build();
    const bare = richText.openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() }).editor;
    const barePlugins = bare.state.plugins;
    expect(tables.tableEditing()).toBeNull();
    expect(early.view.dom.querySelector('.tableWrapper')).toBeNull();
    // The table's arrival asked for the editing part.
    await tables.loadTableEditing();
    expect(tables.tableEditing()).not.toBeNull();
    // An editor without a table keeps its plugins (and their views) until a table comes in.
    expect(bare.state.plugins).toBe(barePlugins);
    bare.commands.setContent(content);
    await Promise.resolve();
    expect(bare.state.plugins).not.toBe(barePlugins);
    const late = build();
    const places = (editor: Editor) => editor.state.plugins.map((plugin) => (plugin as unknown as { key: string }).key.replace(/\$\d*$/, ''));
    expect(places(early)).toEqual(places(late));
    expect(places(early)).toEqual(expect.arrayContaining(['tableEditingPlace', 'tableColumnResizing', 'selectingCells']));
    expect(places(bare)).toEqual(places(late));
    for (const editor of [early, late, bare]) {
      expect(editor.view.dom.querySelector('.tableWrapper colgroup')).not.toBeNull();
      editor.commands.setTextSelection(3);
      expect(editor.commands.addColumnAfter()).toBe(true);
      expect(editor.state.doc.firstChild!.firstChild!.childCount).toBe(3);
      expect(editor.commands.goToNextCell()).toBe(true);
      editor.destroy();
    }
  });

  it('keeps what was typed before and after a table came in, and undo still takes back the last change', async () => {
    vi.resetModules();
    const richText = await import('../schema/rich-text');
    const tables = await import('./table');
    const shared = new Y.Doc();
    const { editor } = richText.openRichTextEditor({ element: document.createElement('div'), document: shared });
    const stored = () => shared.getXmlFragment(RICH_TEXT_ROOT).toString();
    editor.commands.insertContent('avant');
    const before = editor.state.plugins;
    // A peer's table: the editor is given the editing part on its arrival, which draws the document again.
    editor.commands.insertContentAt(editor.state.doc.content.size, { type: 'table', content: [{ type: 'tableRow', content: [cell('tableCell', {}), cell('tableCell', {})] }] });
    await tables.loadTableEditing();
    await Promise.resolve();
    expect(editor.state.plugins).not.toBe(before);
    expect(editor.getText()).toContain('avant');
    editor.commands.setTextSelection(6);
    editor.commands.insertContent(' après');
    expect(editor.getText()).toContain('avant après');
    expect(stored()).toContain('avant après');
    // The history outlives the rebuilt plugin views: the last typing is undone, the rest stays.
    expect(editor.commands.undo()).toBe(true);
    expect(editor.getText()).not.toContain('après');
    expect(stored()).not.toContain('après');
    editor.destroy();
  });
});

describe('mending broken tables', () => {
  // « avant » (0–7), a table of two rows of two cells (7–33: the second row's cells at 21 and 26), « après ».
  const row = (): JSONContent => ({ type: 'tableRow', content: [cell('tableCell', {}), cell('tableCell', {})] });
  function editorWithTable(): Editor {
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
    editor.commands.setContent({ type: 'doc', content: [p('avant'), { type: 'table', content: [row(), row()] }, p('après')] });
    return editor;
  }
  const deleteCell = (tr: Transaction) => tr.delete(tr.mapping.map(21), tr.mapping.map(26));
  const typeBefore = (tr: Transaction) => tr.insertText('!', tr.mapping.map(6));
  const typeAfter = (tr: Transaction) => tr.insertText('!', tr.doc.content.size - 1);

  it.each([
    ['a cell deleted', [deleteCell]],
    ['text typed above the table, then a cell deleted', [typeBefore, deleteCell]],
    ['a cell deleted, then text typed below the table', [deleteCell, typeAfter]]
  ])('%s: the row gets its cell back, the text stays', (_name, steps) => {
    const editor = editorWithTable();
    const tr = editor.state.tr;
    for (const step of steps) step(tr);
    editor.view.dispatch(tr);
    const table = editor.state.doc.child(1);
    expect([table.child(0).childCount, table.child(1).childCount]).toEqual([2, 2]);
    expect(editor.state.doc.firstChild!.textContent).toBe(steps.includes(typeBefore) ? 'avant!' : 'avant');
    expect(editor.state.doc.lastChild!.textContent).toBe(steps.includes(typeAfter) ? 'après!' : 'après');
    editor.destroy();
  });

  it.each([
    ['text typed in a paragraph', (tr: Transaction) => tr.insertText('!', 6), true],
    ['text deleted in a paragraph', (tr: Transaction) => tr.delete(2, 4), true],
    ['the cursor moved', (tr: Transaction) => tr.setSelection(TextSelection.create(tr.doc, 3)), true],
    ['text typed in a cell', (tr: Transaction) => tr.insertText('y', 11), false],
    ['a paragraph split', (tr: Transaction) => tr.split(3), false],
    ['a paragraph deleted', (tr: Transaction) => tr.delete(0, 7), false],
    ['a cell deleted', deleteCell, false]
  ])('%s changes no table: %s', (_name, change, outside) => {
    const editor = editorWithTable();
    expect(textOutsideTables([change(editor.state.tr)])).toBe(outside);
    expect(textOutsideTables([editor.state.tr.insertText('!', 6), change(editor.state.tr)])).toBe(outside);
    editor.destroy();
  });
});
