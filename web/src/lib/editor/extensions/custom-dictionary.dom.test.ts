import { Editor, type JSONContent } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { EditorState, TextSelection, type Transaction } from '@tiptap/pm/state';
import type { DecorationSet } from '@tiptap/pm/view';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setDictionaryWords } from '$lib/api/dictionary';
import { richTextExtensions } from '../schema/rich-text';
import { customDictionaryKey, dictionaryDecorations, updateDictionaryDecorations } from './custom-dictionary';
import { CustomDictionary } from './custom-dictionary';

const editors: Editor[] = [];
function open(content: JSONContent) {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: [...richTextExtensions(), CustomDictionary], content });
  editors.push(editor);
  return editor;
}
const text = (value: string): JSONContent => ({ type: 'text', text: value });
const para = (...content: (string | JSONContent)[]): JSONContent => ({ type: 'paragraph', content: content.map((c) => (typeof c === 'string' ? text(c) : c)) });
const doc = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content });
const chip = (objectId: string): JSONContent => ({ type: 'reference', attrs: { objectId } });

/** Each decorated word as its text in the document. */
function decorated(set: DecorationSet, node: PmNode): string[] {
  return set.find().map((d) => node.textBetween(d.from, d.to, undefined, '\ufffc'));
}
const spans = (set: DecorationSet) => set.find().map((d) => [d.from, d.to]).sort((a, b) => a[0] - b[0] || a[1] - b[1]);

beforeEach(() => setDictionaryWords(['Ombrelle', 'widget', 'peut-être']));
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
  setDictionaryWords([]);
});

describe('dictionary decorations', () => {
  it.each([
    ['a listed word, any case, every occurrence', doc(para('OMBRELLE et ombrelle')), ['OMBRELLE', 'ombrelle']],
    ["a word joined by an apostrophe is another word", doc(para("widget's widget")), ['widget']],
    ['a hyphenated compound is one word', doc(para('peut-être peut')), ['peut-être']],
    ['nested textblocks: list items and table cells', doc({ type: 'bulletItem', content: [text('widget')] }, para('x')), ['widget']]
  ])('%s', (_label, content, words) => {
    const editor = open(content);
    const set = customDictionaryKey.getState(editor.state)!;
    expect(decorated(set, editor.state.doc)).toEqual(words);
  });

  it('finds a word after an inline chip at its own position', () => {
    const editor = open(doc(para(chip('o1'), 'widget ', chip('o2'), ' widget')));
    const set = customDictionaryKey.getState(editor.state)!;
    expect(decorated(set, editor.state.doc)).toEqual(['widget', 'widget']);
    const dom = editor.view.dom.querySelectorAll('.dictionary-word');
    expect([...dom].map((el) => [el.textContent, el.getAttribute('spellcheck')])).toEqual([
      ['widget', 'false'],
      ['widget', 'false']
    ]);
  });

  it('carries nothing with an empty dictionary', () => {
    setDictionaryWords([]);
    const editor = open(doc(para('widget Ombrelle')));
    expect(customDictionaryKey.getState(editor.state)!.find()).toEqual([]);
  });

  it('follows a change of the dictionary at once, without an edit or an undo step', () => {
    const editor = open(doc(para('Zorglub et widget'), para('zorglub')));
    const before = editor.state.doc;
    setDictionaryWords(['widget', 'zorglub']);
    expect(decorated(customDictionaryKey.getState(editor.state)!, editor.state.doc)).toEqual(['Zorglub', 'widget', 'zorglub']);
    expect(editor.view.dom.querySelectorAll('.dictionary-word')).toHaveLength(3);
    expect(editor.state.doc).toBe(before);
    setDictionaryWords([]);
    expect(editor.view.dom.querySelectorAll('.dictionary-word')).toHaveLength(0);
  });

  it('stops listening once the editor is gone', () => {
    const editor = open(doc(para('widget')));
    editor.destroy();
    expect(() => setDictionaryWords(['widget', 'autre'])).not.toThrow();
  });
});

describe('incremental rebuild', () => {
  const base = doc(
    para('widget un deux widget'),
    { type: 'bulletItem', content: [text('Ombrelle '), { type: 'reference', attrs: { objectId: 'o1' } }, text(' peut-être')] },
    para('wid get'),
    para('fin widget')
  );
  const schemaDoc = () => open(base).state;
  const positionOf = (state: EditorState, needle: string, nth = 0) => {
    let found = -1;
    let seen = 0;
    state.doc.descendants((node, pos) => {
      if (found >= 0 || !node.isText) return;
      let at = node.text!.indexOf(needle);
      while (at >= 0) {
        if (seen === nth) {
          found = pos + at;
          return;
        }
        seen += 1;
        at = node.text!.indexOf(needle, at + 1);
      }
    });
    return found;
  };
  const edits: [string, (state: EditorState) => Transaction][] = [
    ['typing inside a listed word', (s) => s.tr.insertText('x', positionOf(s, 'widget') + 3)],
    ['typing that makes a listed word', (s) => s.tr.delete(positionOf(s, 'wid get') + 3, positionOf(s, 'wid get') + 4)],
    ['deleting a space between two words', (s) => s.tr.delete(positionOf(s, ' un') , positionOf(s, ' un') + 1)],
    ['joining two paragraphs into one word', (s) => {
      const end = positionOf(s, 'deux widget') + 'deux widget'.length;
      return s.tr.delete(end - 3, end + 2);
    }],
    ['splitting a paragraph inside a word', (s) => s.tr.split(positionOf(s, 'widget', 1) + 3)],
    ['deleting a whole block', (s) => s.tr.delete(0, s.doc.child(0).nodeSize)],
    ['deleting across blocks', (s) => s.tr.delete(positionOf(s, 'deux'), positionOf(s, 'fin'))],
    ['removing the chip beside a word', (s) => {
      let chipPos = -1;
      s.doc.descendants((node, pos) => {
        if (node.type.name === 'reference') chipPos = pos;
      });
      return s.tr.delete(chipPos, chipPos + 1);
    }],
    ['a mark over words', (s) => s.tr.addMark(1, 10, s.schema.marks.bold.create())],
    ['turning a paragraph into a heading', (s) => s.tr.setBlockType(1, 1, s.schema.nodes.heading, { level: 2 })],
    ['pasting a paragraph with a word between two words', (s) => {
      const at = positionOf(s, ' deux');
      return s.tr.replaceWith(at, at, s.schema.text(' ombrelle widget'));
    }],
    ['several steps in one transaction', (s) => {
      const tr = s.tr.insertText('Ombrelle ', 1);
      tr.insertText(' widget', tr.doc.content.size - 1);
      return tr.delete(positionOf(s, 'un') + 9, positionOf(s, 'un') + 11);
    }]
  ];

  it.each(edits)('%s: equals a full rebuild', (_label, edit) => {
    const state = schemaDoc();
    const before = customDictionaryKey.getState(state)!;
    const tr = edit(state);
    expect(tr.steps.length).toBeGreaterThan(0);
    const incremental = updateDictionaryDecorations(before, tr);
    expect(spans(incremental)).toEqual(spans(dictionaryDecorations(tr.doc)));
  });

  it('keeps equal to a full rebuild over a run of keystrokes', () => {
    let state = schemaDoc();
    state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, 4)));
    const typed = ' widget, ombrelle; peut-être';
    for (let i = 0; i < 6; i += 1) {
      for (const ch of typed) {
        state = state.apply(state.tr.insertText(ch));
      }
      state = state.apply(state.tr.split(state.selection.from));
      state = state.apply(state.tr.delete(state.selection.from - 4, state.selection.from));
    }
    expect(spans(customDictionaryKey.getState(state)!)).toEqual(spans(dictionaryDecorations(state.doc)));
    expect(spans(customDictionaryKey.getState(state)!).length).toBeGreaterThan(6);
  });
});
