import { Editor, type JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { heldListeners } from '$lib/ui/testing/dom';
import { tableRichTextExtensions } from '../schema/small';
import { TableCellClickSelection, tableCellPointerSelectionKey } from './table-cell-selection';

const editors: Editor[] = [];
// happy-dom reports selection changes that a laid-out page would not (the editor's own, collapsed elsewhere): they stay out.
const quiet = (event: Event) => event.stopImmediatePropagation();
beforeEach(() => document.addEventListener('selectionchange', quiet, true));
const para = (text?: string): JSONContent => (text ? { type: 'paragraph', content: [{ type: 'text', text }] } : { type: 'paragraph' });
const cell = (text: string): JSONContent => ({ type: 'tableCell', attrs: { colspan: 1, rowspan: 1, colwidth: [160] }, content: [para(text)] });
const table: JSONContent = { type: 'table', content: [{ type: 'tableRow', content: [cell('un'), cell('deux')] }] };

function open(content: JSONContent[]): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: [...tableRichTextExtensions(), TableCellClickSelection], content: { type: 'doc', content } });
  editors.push(editor);
  return editor;
}

/** Cell positions in document order. */
function cells(editor: Editor): number[] {
  const found: number[] = [];
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === 'tableCell') found.push(pos);
    return true;
  });
  return found;
}

/** Whether the press plugin takes a press on the cell at `pos` (the page has no layout: the pointer lookup answers that cell). */
function pressCell(editor: Editor, pos: number, init: MouseEventInit = {}): boolean {
  editor.view.posAtCoords = () => ({ pos: pos + 2, inside: pos, affinity: 0 as const });
  const target = editor.view.nodeDOM(pos) as HTMLElement;
  const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, ...init });
  Object.defineProperty(event, 'target', { value: target });
  const plugin = tableCellPointerSelectionKey.get(editor.state)!;
  const handled = plugin.props.handleDOMEvents!.mousedown!.call(plugin, editor.view, event) === true;
  expect(event.defaultPrevented).toBe(handled);
  return handled;
}

function key(editor: Editor, name: string): boolean {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  let handled = false;
  editor.view.someProp('handleKeyDown', (f) => (handled = f(editor.view, event) || handled));
  return handled;
}

afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
  document.removeEventListener('selectionchange', quiet, true);
  vi.restoreAllMocks();
});

describe('table cell selection', () => {
  it('selects the cell on a first press and leaves the second to the caret; modified presses are not handled', () => {
    const editor = open([table, para('après')]);
    const [first] = cells(editor);
    // Without layout, a real focus would read the page's selection back over the cell selection.
    editor.view.hasFocus = () => true;
    editor.view.focus = () => {};
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    expect(pressCell(editor, first, { shiftKey: true })).toBe(false);
    expect(pressCell(editor, first, { button: 1 })).toBe(false);
    expect(pressCell(editor, first)).toBe(true);
    expect((editor.state.selection as CellSelection).$anchorCell.pos).toBe(first);
    expect(pressCell(editor, first)).toBe(false);

    editor.commands.setTextSelection(first + 3);
    expect(pressCell(editor, first)).toBe(false);
    expect(editor.state.selection).toBeInstanceOf(TextSelection);
  });

  it('Enter goes to the end of the selected cell, Escape back to the cell', () => {
    const editor = open([table]);
    const [, second] = cells(editor);
    editor.view.dispatch(editor.state.tr.setSelection(CellSelection.create(editor.state.doc, second)));
    expect(key(editor, 'Enter')).toBe(true);
    expect(editor.state.selection.empty).toBe(true);
    expect(editor.state.selection.head).toBe(second + 2 + 'deux'.length);
    expect(key(editor, 'Escape')).toBe(true);
    expect((editor.state.selection as CellSelection).$anchorCell.pos).toBe(second);
    // Escape on a selected cell belongs to whoever hosts the editor.
    expect(key(editor, 'Escape')).toBe(false);
  });

  it.each([
    ['a press outside moves the caret after the table', [para('avant'), table, para('après')], 'after'],
    ['with text only before, the caret goes there', [para('avant'), table], 'before'],
    ['a table alone keeps its cell selection', [table], 'kept']
  ])('%s', (_name, content, expected) => {
    const editor = open(content as JSONContent[]);
    const [first] = cells(editor);
    editor.view.dispatch(editor.state.tr.setSelection(CellSelection.create(editor.state.doc, first)));
    const bar = document.createElement('div');
    bar.className = 'cell-style-bar';
    const outside = document.createElement('button');
    document.body.append(bar, outside);
    bar.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(editor.state.selection).toBeInstanceOf(CellSelection);
    outside.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    const selection = editor.state.selection;
    if (expected === 'kept') expect(selection).toBeInstanceOf(CellSelection);
    else {
      expect(selection).toBeInstanceOf(TextSelection);
      const text = selection.$from.parent.textContent;
      expect(text).toBe(expected === 'after' ? 'après' : 'avant');
    }
  });

  it('an editor taken down leaves no press listener on its document', () => {
    // The listener works on its editor's view: one left behind would act on
    // a dead editor at every press of the page, one more for each editor closed.
    const held = heldListeners(document, ['mousedown']);
    for (let round = 0; round < 2; round++) {
      const editor = open([table]);
      expect(held.length).toBeGreaterThan(0);
      editors.splice(editors.indexOf(editor), 1);
      editor.destroy();
      expect(held).toEqual([]);
    }
  });
});
