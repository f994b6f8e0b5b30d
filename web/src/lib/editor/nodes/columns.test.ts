// @vitest-environment happy-dom
import { describe, expect, it, onTestFinished } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { openRichTextEditor } from '../schema/rich-text';
import { committedFractions, dragColumnWidths, emptyColumnList, insertColumnAt, insertColumns, widenRangeToContainers, widthsMoved } from './columns';

const p = (text = ''): JSONContent => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] });
const column = (width: number | null, ...content: JSONContent[]): JSONContent => ({ type: 'column', attrs: { width }, content });
const list = (...columns: JSONContent[]): JSONContent => ({ type: 'columnList', content: columns });

function open(doc: Y.Doc, content?: JSONContent[]): Editor {
  const { editor } = openRichTextEditor({ element: document.createElement('div'), document: doc });
  if (content) editor.commands.setContent({ type: 'doc', content });
  return editor;
}
const summary = (editor: Editor) => (editor.getJSON().content ?? []).map((b) => (b.type === 'columnList' ? `columns:${b.content!.length}` : b.type));
function positionOfText(editor: Editor, text: string): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text === text) found = pos;
    return found < 0;
  });
  return found;
}

describe('removing columns', () => {
  it('Backspace in the only, empty paragraph of the middle column deletes that column', () => {
    const editor = open(new Y.Doc(), [list(column(null, p('a')), column(null, p()), column(null, p('c')))]);
    let target = -1;
    editor.state.doc.descendants((node, pos) => {
      if (target < 0 && node.type.name === 'paragraph' && node.content.size === 0) target = pos + 1;
      return true;
    });
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, target)));
    expect(editor.commands.keyboardShortcut('Backspace')).toBe(true);
    expect(summary(editor)[0]).toBe('columns:2');
    editor.destroy();
  });

  it('deleting the second of two columns by a local edit dissolves the list', () => {
    const editor = open(new Y.Doc(), [list(column(0.5, p('a'), p('b')), column(0.5, p('c')))]);
    const list0 = editor.state.doc.firstChild!;
    const second = 1 + list0.firstChild!.nodeSize;
    editor.view.dispatch(editor.state.tr.delete(second, second + list0.child(1).nodeSize));
    expect(editor.getJSON().content!.slice(0, 2)).toEqual([p('a'), p('b')]);
    editor.destroy();
  });

  it('leaves a one-column list that arrives from a peer as it is', () => {
    const remote = new Y.Doc();
    const writer = open(remote, [list(column(null, p('a')), column(null, p('b')))]);
    const local = new Y.Doc();
    Y.applyUpdate(local, Y.encodeStateAsUpdate(remote));
    const reader = open(local);
    // The peer deletes a column straight in its document, as an older or other client might.
    const before = Y.encodeStateVector(remote);
    const stored = remote.getXmlFragment('default').get(0) as Y.XmlElement;
    remote.transact(() => stored.delete(1, 1));
    Y.applyUpdate(local, Y.encodeStateAsUpdate(remote, before));
    expect(summary(reader)[0]).toBe('columns:1');
    expect((local.getXmlFragment('default').get(0) as Y.XmlElement).nodeName).toBe('columnList');
    writer.destroy();
    reader.destroy();
  });

  it('inserting a column clears every stored width', () => {
    const editor = open(new Y.Doc(), [list(column(0.7, p('a')), column(0.3, p('b')))]);
    const tr = editor.state.tr;
    expect(insertColumnAt(tr, 0, 9, editor.schema.nodes.paragraph.create(null, editor.schema.text('n')))).not.toBeNull();
    editor.view.dispatch(tr);
    const columns = (editor.getJSON() as JSONContent).content![0].content!;
    expect(columns.map((c) => c.attrs!.width)).toEqual([null, null, null]);
    expect(columns[2].content).toEqual([p('n')]);
    expect(insertColumnAt(editor.state.tr, positionOfText(editor, 'a'), 0, [])).toBeNull();
    editor.destroy();
  });

  it('inserts an empty column list with the cursor in the first column', () => {
    const editor = open(new Y.Doc(), [p('avant')]);
    editor.view.dispatch(insertColumns(editor.state, 3));
    expect(summary(editor)).toContain('columns:3');
    const $head = editor.state.selection.$head;
    expect($head.node(-1).type.name).toBe('column');
    expect($head.index(-2)).toBe(0);
    expect(() => emptyColumnList(editor.schema, 2)).not.toThrow();
    editor.destroy();
  });

  it('widens a range covering a whole column or task list to the container', () => {
    const editor = open(new Y.Doc(), [list(column(null, p('a')), column(null, p('b')))]);
    const col = editor.state.doc.firstChild!.firstChild!;
    expect(widenRangeToContainers(editor.state.doc, 2, 2 + col.content.size)).toEqual({ from: 1, to: 1 + col.nodeSize });
    expect(widenRangeToContainers(editor.state.doc, 3, 4)).toEqual({ from: 3, to: 4 });
    editor.destroy();
  });
});

describe('resizing columns with the mouse', () => {
  it('a border grabbed and dragged stores the widths; once the pointer has left it, a press in a column is no resize', () => {
    // A browser's style declaration is iterable, happy-dom's is not.
    const style = CSSStyleDeclaration.prototype as unknown as Record<symbol, unknown>;
    const iterable = Symbol.iterator in style;
    if (!iterable) {
      style[Symbol.iterator] = function* (this: CSSStyleDeclaration) {
        for (let i = 0; i < this.length; i++) yield this.item(i);
      };
    }
    onTestFinished(() => {
      if (!iterable) delete style[Symbol.iterator];
    });
    const editor = open(new Y.Doc(), [list(column(null, p('a')), column(null, p('b')), column(null, p('c')))]);
    const block = editor.view.dom.querySelector<HTMLElement>('.column-list-block')!;
    const rect = (left: number, width: number) => () => ({ left, right: left + width, top: 0, bottom: 100, width, height: 100, x: left, y: 0, toJSON: () => ({}) });
    block.getBoundingClientRect = rect(0, 300);
    block.querySelector<HTMLElement>('.column-list')!.getBoundingClientRect = rect(0, 300);
    // Columns drawn again after a change of width are measured again.
    const measure = () => block.querySelectorAll<HTMLElement>('[data-column]').forEach((c, i) => (c.getBoundingClientRect = rect(100 * i, 100)));
    measure();
    const mouse = (target: EventTarget, type: string, clientX: number) => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX, clientY: 50 });
      target.dispatchEvent(event);
      return event;
    };
    const bar = block.querySelector<HTMLElement>('.column-resize-bar')!;
    mouse(block, 'mousemove', 103);
    expect(bar.style.display).toBe('block');
    expect(mouse(block, 'mousedown', 103).defaultPrevented).toBe(true);
    mouse(window, 'mousemove', 133);
    mouse(window, 'mouseup', 133);
    const widths = () => {
      const stored: unknown[] = [];
      editor.state.doc.firstChild!.forEach((c) => void stored.push(c.attrs.width));
      return stored;
    };
    expect(widths()).toEqual(committedFractions([130, 70, 100]));
    for (const leave of [() => mouse(block, 'mousemove', 50), () => block.dispatchEvent(new MouseEvent('mouseleave'))]) {
      measure();
      mouse(block, 'mousemove', 197);
      expect(bar.style.display).toBe('block');
      leave();
      expect(bar.style.display).toBe('none');
      expect(mouse(block, 'mousedown', 50).defaultPrevented).toBe(false);
      mouse(window, 'mousemove', 80);
      mouse(window, 'mouseup', 80);
      expect(document.body.classList.contains('is-column-resizing')).toBe(false);
      expect(widths()).toEqual(committedFractions([130, 70, 100]));
    }
    editor.destroy();
  });
});

describe('drag arithmetic', () => {
  it.each([
    [300, 200, 1000, [460, 40]],
    [300, 200, -1000, [40, 460]],
    [30, 20, 100, [25, 25]],
    [300, 200, 50, [350, 150]]
  ])('columns %d and %d dragged by %d become %j', (a, b, d, expected) => expect(dragColumnWidths(a, b, d)).toEqual(expected));

  it.each([
    [[300, 100], [0.75, 0.25]],
    [[1, 1, 1], [0.3333, 0.3333, 0.3333]],
    [[0, 0], [0.5, 0.5]]
  ])('widths %j are stored as %j', (widths, fractions) => expect(committedFractions(widths)).toEqual(fractions));

  it('a drag of less than half a pixel changes nothing', () => {
    expect(widthsMoved([300, 100], [300.4, 99.6])).toBe(false);
    expect(widthsMoved([300, 100], [300.5, 99.5])).toBe(true);
  });
});

// A width comes from pasted or stored HTML and from peers' documents: only a
// finite number above 0 sizes a column; anything else leaves it sized as its siblings.
describe('column widths read and written', () => {
  const widthsOf = (editor: Editor) => [...editor.view.dom.querySelectorAll('div[data-column]')].map((c) => c.getAttribute('data-width'));
  const written = (editor: Editor) => [...new DOMParser().parseFromString(editor.getHTML(), 'text/html').querySelectorAll('div[data-column]')].map((c) => [c.getAttribute('data-width'), c.getAttribute('style')]);

  it.each([
    ['40', 40],
    ['0.5', 0.5],
    ['0', null],
    ['-5', null],
    ['Infinity', null],
    ['  ', null],
    ['large', null]
  ])('data-width="%s" reads as %s', (given, width) => {
    const editor = open(new Y.Doc());
    onTestFinished(() => editor.destroy());
    editor.commands.setContent(`<div data-column-list><div data-column data-width="${given}"><p>A</p></div><div data-column><p>B</p></div></div>`);
    expect((editor.getJSON().content![0].content ?? []).map((c: JSONContent) => c.attrs?.width)).toEqual([width, null]);
  });

  it.each<[string, unknown, [string | null, string | null]]>([
    ['a fraction', 0.5, ['0.5', 'flex-grow: 50;']],
    ['a number as text', '2', ['2', 'flex-grow: 200;']],
    ['zero', 0, [null, null]],
    ['a negative number', -1, [null, null]],
    ['true', true, [null, null]],
    ['a list', [2], [null, null]]
  ])('a width held as %s sizes the column only when above 0', (_case, width, html) => {
    const editor = open(new Y.Doc(), [list(column(width as number, p('A')), column(null, p('B')))]);
    onTestFinished(() => editor.destroy());
    expect([written(editor)[0], widthsOf(editor)[0]]).toEqual([html, html[0]]);
  });
});
