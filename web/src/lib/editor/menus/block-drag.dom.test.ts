import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { Transform } from '@tiptap/pm/transform';
import { yUndoPluginKey } from '@tiptap/y-tiptap';
import { openRichTextEditor } from '../schema/rich-text';
import { placementAt } from '$lib/ui/row-drag';
import { applyDrop, besideDrop, besideRows, betweenDrop, betweenTarget, createBlockDrag, draggedCellId, draggedRangeOf, type DraggedRange } from './block-drag';

const p = (text: string): JSONContent => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const col = (...content: JSONContent[]): JSONContent => ({ type: 'column', content });
const cols = (...columns: JSONContent[]): JSONContent => ({ type: 'columnList', content: columns });
const task = (text: string, ...sub: JSONContent[]): JSONContent => ({
  type: 'taskItem',
  attrs: { checked: false },
  content: [p(text), ...(sub.length ? [{ type: 'taskList', content: sub }] : [])]
});
const tasks = (...items: JSONContent[]): JSONContent => ({ type: 'taskList', content: items });

let editors: Editor[] = [];
afterEach(() => {
  for (const e of editors) e.destroy();
  editors = [];
  vi.restoreAllMocks();
});

function open(content: JSONContent[]): Editor {
  const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
  editor.commands.setContent({ type: 'doc', content });
  editors.push(editor);
  return editor;
}

/** The document as a short text: "a | [b | c]" with columns in brackets and task items as "☐x{…}". */
function outline(node: JSONContent): string {
  const text = (n: JSONContent): string => (n.content ?? []).map((c) => c.text ?? '').join('');
  switch (node.type) {
    case 'doc': {
      // the page keeps an empty paragraph at its end
      const blocks = [...(node.content ?? [])];
      if (blocks.length > 1 && blocks[blocks.length - 1].type === 'paragraph' && !blocks[blocks.length - 1].content?.length) blocks.pop();
      return blocks.map(outline).join(' / ');
    }
    case 'columnList':
      return '[' + (node.content ?? []).map(outline).join(' | ') + ']';
    case 'column':
    case 'taskList':
      return (node.content ?? []).map(outline).join(' ');
    case 'taskItem': {
      const [first, ...rest] = node.content ?? [];
      return '☐' + text(first) + (rest.length ? '{' + rest.map(outline).join(' ') + '}' : '');
    }
    default:
      return text(node);
  }
}
const shape = (editor: Editor) => outline(editor.getJSON());

function posOf(editor: Editor, text: string, type = 'paragraph'): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (type === 'paragraph' && node.type.name === 'paragraph' && node.textContent === text) found = pos;
    if (type === 'taskItem' && node.type.name === 'taskItem' && node.firstChild?.textContent === text) found = pos;
    return true;
  });
  if (found < 0) throw new Error(`no ${type} ${text}`);
  return found;
}

const range = (editor: Editor, text: string, type = 'paragraph'): DraggedRange => draggedRangeOf(editor.state, posOf(editor, text, type))!;

describe('the dragged range', () => {
  it('widens the only block of a column to the column, and a lone task item to its list', () => {
    const editor = open([cols(col(p('a')), col(p('b'), p('c'))), tasks(task('t'))]);
    const column = range(editor, 'a');
    expect(editor.state.doc.nodeAt(column.from)!.type.name).toBe('column');
    expect(draggedCellId(editor.state.doc, column)).toBe(`cell:${column.from}`);
    const inner = range(editor, 'b');
    expect(editor.state.doc.nodeAt(inner.from)!.type.name).toBe('paragraph');
    expect(draggedCellId(editor.state.doc, inner)).toBe(`block:${inner.pos}`);
    const item = range(editor, 't', 'taskItem');
    expect(editor.state.doc.nodeAt(item.from)!.type.name).toBe('taskList');
  });

  it('takes a folded section with its heading when the fold says where it ends', () => {
    const editor = open([{ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'H' }] }, p('x'), p('y'), p('z')]);
    const end = posOf(editor, 'z');
    const folded = draggedRangeOf(editor.state, 0, { foldedSectionEnd: () => end })!;
    expect(folded).toMatchObject({ from: 0, to: end, folded: true });
    expect(draggedRangeOf(editor.state, 0)!.folded).toBe(false);
  });

  it('rows of the page: a column list is one row of its columns; a five-column list takes no beside drop from outside', () => {
    const editor = open([p('a'), cols(col(p('1')), col(p('2')), col(p('3')), col(p('4')), col(p('5')))]);
    const dragged = range(editor, 'a');
    const rows = besideRows(editor.state.doc, dragged);
    expect(rows.map((r) => r.row.cells.length)).toEqual([1, 5, 1]);
    const geometry = {
      stacked: false,
      rows: [
        { rowId: rows[0].row.id, top: 0, bottom: 20, cells: [{ cellId: rows[0].row.cells[0].id, left: 0, right: 500 }] },
        { rowId: rows[1].row.id, top: 40, bottom: 60, cells: rows[1].row.cells.map((c, i) => ({ cellId: c.id, left: i * 100, right: i * 100 + 90 })) }
      ]
    };
    const placement = placementAt(geometry, rows.map((r) => r.row), draggedCellId(editor.state.doc, dragged), 5, 55);
    expect(placement?.kind).toBe('newRow');
  });
});

describe('drops', () => {
  type Case = [name: string, content: JSONContent[], drop: (e: Editor) => ReturnType<typeof betweenDrop>, after: string];
  const cases: Case[] = [
    ['left band of a paragraph: two columns, dragged first', [p('a'), p('b'), p('c')], (e) => besideDrop(e.state, range(e, 'c'), posOf(e, 'a'), 0), '[c | a] / b'],
    ['right band: dragged second', [p('a'), p('b')], (e) => besideDrop(e.state, range(e, 'a'), posOf(e, 'b'), 1), '[b | a]'],
    ['into a column list at an index', [p('x'), cols(col(p('a')), col(p('b')))], (e) => besideDrop(e.state, range(e, 'x'), posOf(e, 'a') - 2, 1), '[a | x | b]'],
    ['past the end of a column list', [cols(col(p('a')), col(p('b'))), p('x')], (e) => besideDrop(e.state, range(e, 'x'), 0, 9), '[a | b | x]'],
    ['a column moves within its own list', [cols(col(p('a')), col(p('b')), col(p('c')))], (e) => besideDrop(e.state, range(e, 'a'), 0, 3), '[b | c | a]'],
    ['a block of a column beside a top-level paragraph', [cols(col(p('a'), p('a2')), col(p('b'))), p('z')], (e) => besideDrop(e.state, range(e, 'a2'), posOf(e, 'z'), 0), '[a | b] / [a2 | z]'],
    ['between blocks, downwards', [p('a'), p('b'), p('c')], (e) => betweenDrop(e.state, range(e, 'a'), posOf(e, 'c'), 'after'), 'b / c / a'],
    ['between blocks, upwards', [p('a'), p('b'), p('c')], (e) => betweenDrop(e.state, range(e, 'c'), posOf(e, 'a'), 'before'), 'c / a / b'],
    ['the only block of a column takes the column out', [p('x'), cols(col(p('a')), col(p('b')), col(p('c')))], (e) => betweenDrop(e.state, range(e, 'b'), posOf(e, 'x'), 'before'), 'b / x / [a | c]'],
    ['out of a two-column list, which dissolves', [cols(col(p('a')), col(p('b'))), p('x')], (e) => betweenDrop(e.state, range(e, 'a'), posOf(e, 'x'), 'after'), 'b / x / a'],
    ['a task item under an item with sub-items becomes its first sub-item', [tasks(task('1', task('1a')), task('2'))], (e) => betweenDrop(e.state, range(e, '2', 'taskItem'), posOf(e, '1a', 'taskItem'), 'before'), '☐1{☐2 ☐1a}'],
    ['a lone task item among another list’s items', [tasks(task('1'), task('2')), p('x'), tasks(task('t'))], (e) => betweenDrop(e.state, range(e, 't', 'taskItem'), posOf(e, '1', 'taskItem'), 'after'), '☐1 ☐t ☐2 / x']
  ];
  it.each(cases)('%s', (_name, content, drop, after) => {
    const editor = open(content);
    const tr = drop(editor);
    expect(tr).not.toBeNull();
    editor.view.dispatch(tr!);
    expect(shape(editor)).toBe(after);
  });

  it.each([
    ['onto itself (before)', [p('a'), p('b')], (e: Editor) => betweenDrop(e.state, range(e, 'a'), posOf(e, 'a'), 'before')],
    ['just after itself', [p('a'), p('b')], (e: Editor) => betweenDrop(e.state, range(e, 'a'), posOf(e, 'a'), 'after')],
    ['beside a block inside the dragged range', [cols(col(p('a')), col(p('b')))], (e: Editor) => besideDrop(e.state, { pos: 0, from: 0, to: e.state.doc.child(0).nodeSize, folded: false }, 0, 0)],
    ['beside a block that is not top-level', [cols(col(p('a')), col(p('b'))), p('x')], (e: Editor) => besideDrop(e.state, range(e, 'x'), posOf(e, 'a'), 0)]
  ])('changes nothing %s', (_name, content, drop) => {
    const editor = open(content);
    expect(drop(editor)).toBeNull();
  });

  it('over a column, a drop between blocks falls between the blocks of that column, not beside the column list', () => {
    const editor = open([p('x'), cols(col(p('a'), p('b')), col(p('c')))]);
    const at = (pos: number) => editor.view.nodeDOM(pos) as HTMLElement;
    const place = (element: HTMLElement, top: number, bottom: number) =>
      (element.getBoundingClientRect = () => ({ left: 0, right: 300, top, bottom, width: 300, height: bottom - top, x: 0, y: top, toJSON: () => ({}) }));
    place(at(posOf(editor, 'x')), 0, 20);
    place(at(posOf(editor, 'x') + editor.state.doc.firstChild!.nodeSize), 100, 160);
    place(at(posOf(editor, 'a')), 100, 120);
    place(at(posOf(editor, 'b')), 130, 150);
    place(at(posOf(editor, 'c')), 100, 120);
    place(editor.view.dom as HTMLElement, 0, 200);
    const under = at(posOf(editor, 'a'));
    vi.spyOn(document, 'elementFromPoint').mockImplementation(() => under);
    expect(betweenTarget(editor.view, false, 50, 123)).toMatchObject({ pos: posOf(editor, 'a'), side: 'after' });
  });

  it('a drop is one transaction: a step that throws leaves the document as it was, and the failure is logged', () => {
    const editor = open([p('a'), p('b'), p('c')]);
    const before = shape(editor);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const dispatch = vi.spyOn(editor.view, 'dispatch');
    // The insertion has happened when the deletion fails.
    vi.spyOn(Transform.prototype, 'delete').mockImplementation(() => {
      throw new Error('step refused');
    });
    expect(applyDrop(editor.view, '[drag] applyDrop failed:', () => betweenDrop(editor.state, range(editor, 'a'), posOf(editor, 'c'), 'after'))).toBe(false);
    expect(applyDrop(editor.view, '[drag] beside drop failed:', () => besideDrop(editor.state, range(editor, 'c'), posOf(editor, 'a'), 0))).toBe(false);
    expect(dispatch).not.toHaveBeenCalled();
    expect(shape(editor)).toBe(before);
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['[drag] applyDrop failed:', '[drag] beside drop failed:']);
  });

  it('a move is one undo step', () => {
    const editor = open([p('a'), p('b'), p('c')]);
    (yUndoPluginKey.getState(editor.state) as { undoManager: { stopCapturing(): void } }).undoManager.stopCapturing();
    applyDrop(editor.view, '[drag] applyDrop failed:', () => betweenDrop(editor.state, range(editor, 'a'), posOf(editor, 'c'), 'after'));
    expect(shape(editor)).toBe('b / c / a');
    editor.commands.undo();
    expect(shape(editor)).toBe('a / b / c');
  });

  it('a press on the handle of a read-only page starts nothing; a short press on an editable one is a click', () => {
    const editor = open([p('a'), p('b')]);
    const onShortClick = vi.fn();
    const drag = createBlockDrag({ getEditor: () => editor, onShortClick });
    const press = () => new MouseEvent('mousedown', { button: 0, clientX: 10, clientY: 10, cancelable: true });
    editor.setEditable(false);
    const refused = press();
    drag.startMouseDrag(refused, 0);
    window.dispatchEvent(new PointerEvent('pointerup', { clientX: 10, clientY: 10 }));
    expect(refused.defaultPrevented).toBe(false);
    expect(onShortClick).not.toHaveBeenCalled();
    editor.setEditable(true);
    const taken = press();
    const handle = document.createElement('div');
    handle.addEventListener('mousedown', (event) => drag.startMouseDrag(event, 0));
    handle.dispatchEvent(taken);
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: 12, clientY: 12 }));
    window.dispatchEvent(new PointerEvent('pointerup', { clientX: 12, clientY: 12 }));
    expect(taken.defaultPrevented).toBe(true);
    expect(onShortClick).toHaveBeenCalledWith(0, handle);
  });
});
