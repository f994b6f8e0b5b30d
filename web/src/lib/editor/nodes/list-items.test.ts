// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { openRichTextEditor } from '../schema/rich-text';
import { numberingKey, numberingOf, numbersOf } from './list-items';
import { matchTextShortcut, installTextShortcuts } from '../extensions/text-shortcuts';

function editorWith(content: JSONContent[]): Editor {
  const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
  editor.commands.setContent({ type: 'doc', content });
  return editor;
}
/** Puts the caret at the end of the n-th text block. */
function caretIn(editor: Editor, n: number, at: 'start' | 'end' = 'end') {
  let seen = -1;
  let target = -1;
  editor.state.doc.descendants((node, pos) => {
    if (target >= 0) return false;
    if (node.isTextblock && ++seen === n) target = at === 'start' ? pos + 1 : pos + 1 + node.content.size;
    return true;
  });
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, target)));
}
function type(editor: Editor, text: string) {
  for (const ch of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp('handleTextInput', (f) => f(editor.view, from, to, ch, () => editor.state.tr.insertText(ch, from, to)));
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(ch, from, to));
  }
}
const blockSummary = (editor: Editor) =>
  (editor.getJSON().content ?? []).map((b) => `${b.type}${b.attrs?.level !== undefined && b.type !== 'heading' ? `:${b.attrs.level}` : ''}`);
const item = (type: string, level: number, text = 'x'): JSONContent => ({ type, attrs: { level }, content: text ? [{ type: 'text', text }] : [] });

describe('input rules', () => {
  it.each([
    ['"- " at the start of a paragraph', { type: 'paragraph' }, '- ', 'bulletItem:0'],
    ['"* " after blanks', { type: 'paragraph' }, '  * ', 'bulletItem:0'],
    ['"1. " in a paragraph', { type: 'paragraph' }, '1. ', 'numberedItem:0'],
    ['"1. " in a heading', { type: 'heading', attrs: { level: 2 } }, '1. ', 'heading']
  ])('%s', (_label, block, typed, expected) => {
    const editor = editorWith([block as JSONContent]);
    caretIn(editor, 0);
    type(editor, typed);
    expect(blockSummary(editor)[0]).toBe(expected);
    editor.destroy();
  });

  it.each([
    ['-->', '→'], ['<->', '↔'], ['<==', '⇐'], ['--', '—'], ['=>', '⇒'], ['a->b', 'a→b']
  ])('typing %j gives %j', (typed, result) => {
    const editor = editorWith([{ type: 'paragraph' }]);
    caretIn(editor, 0);
    type(editor, typed);
    expect(editor.getText()).toBe(result);
    editor.destroy();
  });
});

describe('keys of list items', () => {
  it.each([
    ['Tab raises the level', item('bulletItem', 1), 'Tab', 'end', 'bulletItem:2'],
    ['Tab at level 4 keeps it', item('bulletItem', 4), 'Tab', 'end', 'bulletItem:4'],
    ['Shift-Tab lowers the level', item('numberedItem', 2), 'Shift-Tab', 'end', 'numberedItem:1'],
    ['Shift-Tab at level 0 makes a paragraph', item('bulletItem', 0), 'Shift-Tab', 'end', 'paragraph'],
    ['Enter in an empty item at level 2 goes to 1', item('bulletItem', 2, ''), 'Enter', 'end', 'bulletItem:1'],
    ['Enter in an empty item at level 0 makes a paragraph', item('bulletItem', 0, ''), 'Enter', 'end', 'paragraph'],
    ['Backspace at the start lowers the level', item('numberedItem', 3), 'Backspace', 'start', 'numberedItem:2'],
    ['Backspace at the start of level 0 makes a paragraph', item('bulletItem', 0), 'Backspace', 'start', 'paragraph']
  ] as const)('%s', (_label, block, key, at, expected) => {
    const editor = editorWith([block]);
    caretIn(editor, 0, at);
    expect(editor.commands.keyboardShortcut(key)).toBe(true);
    expect(blockSummary(editor)[0]).toBe(expected);
    editor.destroy();
  });

  it('Enter in a filled item splits it into an item of the same type and level', () => {
    const editor = editorWith([item('numberedItem', 2, 'abc')]);
    caretIn(editor, 0);
    editor.commands.keyboardShortcut('Enter');
    expect(blockSummary(editor).slice(0, 2)).toEqual(['numberedItem:2', 'numberedItem:2']);
    type(editor, 'd');
    expect(editor.getJSON().content?.[1].content).toEqual([{ type: 'text', text: 'd' }]);
    editor.destroy();
  });

  it('leaves other blocks to other handlers', () => {
    const editor = editorWith([{ type: 'paragraph', content: [{ type: 'text', text: 'p' }] }]);
    caretIn(editor, 0);
    editor.commands.keyboardShortcut('Tab');
    expect(blockSummary(editor)[0]).toBe('paragraph');
    editor.destroy();
  });
});

describe('numbering', () => {
  const para = { type: 'paragraph', content: [{ type: 'text', text: 'p' }] };
  it.each([
    ['levels 0, 1, 1, 0', [item('numberedItem', 0), item('numberedItem', 1), item('numberedItem', 1), item('numberedItem', 0)], [1, 1, 2, 2]],
    ['a paragraph restarts the count', [item('numberedItem', 0), item('numberedItem', 0), para, item('numberedItem', 0)], [1, 2, 1]],
    ['a deeper level is dropped by a shallower one', [item('numberedItem', 0), item('numberedItem', 1), item('numberedItem', 0), item('numberedItem', 1)], [1, 1, 2, 1]],
    ['a stored text level counts as its number', [item('numberedItem', 0), { type: 'numberedItem', attrs: { level: '1' }, content: [] }], [1, 1]],
    [
      'a callout starts its own count',
      [item('numberedItem', 0), { type: 'callout', content: [item('numberedItem', 0), item('numberedItem', 0)] }, item('numberedItem', 0)],
      [1, 1, 2, 1]
    ]
  ])('%s', (_label, content, numbers) => {
    const editor = editorWith(content as JSONContent[]);
    expect(numbersOf(editor.state.doc)).toEqual(numbers);
    const shown = [...editor.view.dom.querySelectorAll('[data-numbered-item]')].map((el) => Number(el.getAttribute('data-number')));
    expect(shown).toEqual(numbers);
    editor.destroy();
  });
});

describe('numbers drawn after a change', () => {
  it('renumbers the elements of unchanged items when an item is inserted before them', () => {
    const editor = editorWith([item('numberedItem', 0, 'a'), item('numberedItem', 0, 'b')]);
    editor.view.dispatch(editor.state.tr.insert(0, editor.schema.nodes.numberedItem.create({ level: 0 }, editor.schema.text('z'))));
    const shown = [...editor.view.dom.querySelectorAll('[data-numbered-item]')].map((el) => el.getAttribute('data-number'));
    expect(shown).toEqual(['1', '2', '3']);
    editor.destroy();
  });

  it('indents a numbered item again when its level changes', () => {
    const editor = editorWith([item('numberedItem', 1)]);
    const element = () => editor.view.dom.querySelector<HTMLElement>('[data-numbered-item]')!;
    editor.view.dispatch(editor.state.tr.setNodeAttribute(0, 'level', 2));
    expect([element().getAttribute('data-level'), element().style.getPropertyValue('--list-level')]).toEqual(['2', '2']);
    editor.destroy();
  });
});

describe('numbering kept across edits', () => {
  // Each edit runs on 1. a(0) 2. b(0) para 1. c(0) 1. d(1); the plugin's numbers
  // must equal a fresh walk, for every numbered item of the new document.
  const start = () =>
    editorWith([
      item('numberedItem', 0, 'a'),
      item('numberedItem', 0, 'b'),
      { type: 'paragraph', content: [{ type: 'text', text: 'p' }] },
      item('numberedItem', 0, 'c'),
      item('numberedItem', 1, 'd')
    ]);
  const posOf = (editor: Editor, n: number) => {
    let pos = 0;
    for (let i = 0; i < n; i++) pos += editor.state.doc.child(i).nodeSize;
    return pos;
  };
  it.each<[string, (editor: Editor) => void, number[]]>([
    ['typing inside an item', (e) => type(e, 'xyz'), [1, 2, 1, 1]],
    ['deleting text inside an item', (e) => e.view.dispatch(e.state.tr.delete(posOf(e, 1) + 1, posOf(e, 1) + 2)), [1, 2, 1, 1]],
    ['typing in the paragraph', (e) => { caretIn(e, 2); type(e, 'qq'); }, [1, 2, 1, 1]],
    ['turning the paragraph into an item', (e) => e.view.dispatch(e.state.tr.setNodeMarkup(posOf(e, 2), e.schema.nodes.numberedItem, { level: 0 })), [1, 2, 3, 4, 1]],
    ['joining two items', (e) => e.view.dispatch(e.state.tr.join(posOf(e, 1))), [1, 1, 1]],
    ['splitting an item', (e) => e.view.dispatch(e.state.tr.split(posOf(e, 0) + 2, 1, [{ type: e.schema.nodes.numberedItem, attrs: { level: 0 } }])), [1, 2, 3, 1, 1]],
    ['raising a level', (e) => e.view.dispatch(e.state.tr.setNodeMarkup(posOf(e, 1), undefined, { level: 1 })), [1, 1, 1, 1]],
    ['a mark over two items', (e) => e.view.dispatch(e.state.tr.addMark(1, posOf(e, 2) - 1, e.schema.marks.bold.create())), [1, 2, 1, 1]],
    // Each step read against the document it made: in the final one the first step's place lies in the next item.
    ['typing at the end of an item, then emptying it, in one change', (e) => {
      const end = posOf(e, 1) - 1;
      e.view.dispatch(e.state.tr.insertText('Q', end).delete(posOf(e, 0) + 1, end + 1));
    }, [1, 2, 1, 1]]
  ])('%s', (_label, edit, numbers) => {
    const editor = start();
    caretIn(editor, 0);
    type(editor, 'k');
    edit(editor);
    const state = numberingKey.getState(editor.state)!;
    const fresh = numberingOf(editor.state.doc);
    expect(fresh.map((e) => e.number)).toEqual(numbers);
    expect(state.numbers).toEqual(numbers);
    expect(fresh.map((e) => state.byNode.get(e.node))).toEqual(numbers);
    const shown = [...editor.view.dom.querySelectorAll('[data-numbered-item]')].map((el) => Number(el.getAttribute('data-number')));
    expect(shown).toEqual(numbers);
    editor.destroy();
  });

  it('keeps its numbers object when only text inside a block changes', () => {
    const editor = start();
    caretIn(editor, 3);
    const before = numberingKey.getState(editor.state);
    type(editor, 'abc');
    expect(numberingKey.getState(editor.state)).toBe(before);
    editor.view.dispatch(editor.state.tr.insert(0, editor.schema.nodes.paragraph.create()));
    expect(numberingKey.getState(editor.state)).not.toBe(before);
    editor.destroy();
  });
});

describe('text shortcuts', () => {
  it.each([
    ['-', '>', { deleteCount: 1, replacement: '→' }],
    ['—', '>', { deleteCount: 1, replacement: '→' }],
    ['←', '>', { deleteCount: 1, replacement: '↔' }],
    ['<', '=', { deleteCount: 1, replacement: '⇐' }],
    ['⇐', '=', { deleteCount: 1, replacement: '⇐' }],
    ['<-', '>', { deleteCount: 2, replacement: '↔' }],
    ['-', '-', { deleteCount: 1, replacement: '—' }],
    ['a', '>', null],
    ['', '->', null],
    ['=', '=', null]
  ])('matchTextShortcut(%j, %j)', (before, typed, expected) => expect(matchTextShortcut(before, typed)).toEqual(expected));

  function typeInto(field: HTMLInputElement | HTMLTextAreaElement | HTMLElement, text: string) {
    for (const ch of text) {
      const event = new InputEvent('beforeinput', { inputType: 'insertText', data: ch, bubbles: true, cancelable: true });
      if (!field.dispatchEvent(event)) continue;
      if ('value' in field) {
        const f = field as HTMLInputElement;
        const at = f.selectionStart ?? f.value.length;
        f.setRangeText(ch, at, f.selectionEnd ?? at, 'end');
      }
    }
  }

  it.each([
    ['a text field', () => Object.assign(document.createElement('input'), { type: 'text' }), '→'],
    ['a text area', () => document.createElement('textarea'), '→'],
    ['a password field', () => Object.assign(document.createElement('input'), { type: 'password' }), '-->'],
    ['a read-only field', () => Object.assign(document.createElement('input'), { type: 'text', readOnly: true }), '-->'],
    [
      'a field under data-no-text-shortcuts',
      () => {
        const box = document.createElement('div');
        box.setAttribute('data-no-text-shortcuts', '');
        const input = Object.assign(document.createElement('input'), { type: 'text' });
        box.append(input);
        return input;
      },
      '-->'
    ]
  ])('in %s, "-->" gives %j', (_label, make, result) => {
    const remove = installTextShortcuts(document);
    const field = make() as HTMLInputElement;
    const host = field.parentElement ?? field;
    (document.body ?? document.documentElement).append(host);
    const inputs: string[] = [];
    field.addEventListener('input', (e) => inputs.push((e as InputEvent).data ?? ''));
    typeInto(field, '-->');
    expect(field.value).toBe(result);
    remove();
    host.remove();
  });
});

describe('reading nested lists', () => {
  const read = (html: string) => {
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
    editor.commands.setContent(html);
    const blocks = (editor.getJSON().content ?? []).map((b) => `${b.type}:${b.attrs?.level ?? ''}:${(b.content ?? []).map((c) => (c as { text?: string }).text ?? '').join('')}`);
    editor.destroy();
    // The editor keeps an empty paragraph last.
    return blocks.filter((b, i) => !(i === blocks.length - 1 && b === 'paragraph::'));
  };

  it.each([
    ['tight bullets', '<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>', ['bulletItem:0:a', 'bulletItem:1:b', 'bulletItem:2:c', 'bulletItem:0:d']],
    ['loose numbers', '<ol><li><p>un</p><ol><li><p>deux</p></li></ol></li><li><p>trois</p></li></ol>', ['numberedItem:0:un', 'numberedItem:1:deux', 'numberedItem:0:trois']],
    ['numbers under a bullet', '<ul><li>a<ol><li>b</li></ol></li></ul>', ['bulletItem:0:a', 'numberedItem:1:b']],
    ['a written level', '<div data-bullet-item="" data-level="3"><div class="list-item-content">x</div></div>', ['bulletItem:3:x']]
  ])('%s', (_, html, expected) => {
    expect(read(html)).toEqual(expected);
  });
});
