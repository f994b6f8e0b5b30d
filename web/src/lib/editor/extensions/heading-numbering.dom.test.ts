import { Editor, type JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { headingNumberLabels, headingOutline, outlineTree } from '../nodes/heading-outline';
import { openRichTextEditor, richTextExtensions } from '../schema/rich-text';
import { labelledSlice, NUMBERING_PREFIX } from './heading-numbering';

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
});

const h = (level: number, text: string, numbered = false): JSONContent => ({
  type: 'heading',
  attrs: { level, numbered },
  content: text ? [{ type: 'text', text }] : []
});
const p = (text: string): JSONContent => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] });

function open(content: JSONContent[]): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: richTextExtensions(), content: { type: 'doc', content } });
  editors.push(editor);
  return editor;
}
function bound(doc: Y.Doc): Editor {
  const { editor } = openRichTextEditor({ element: document.createElement('div'), document: doc });
  editors.push(editor);
  return editor;
}

const headings = (editor: Editor) => {
  const out: [number, string, boolean][] = [];
  editor.state.doc.descendants((node) => {
    if (node.type.name === 'heading') out.push([node.attrs.level, node.textContent, node.attrs.numbered]);
    return node.type.name !== 'heading';
  });
  return out;
};
const shownLabels = (editor: Editor) => [...editor.view.dom.querySelectorAll('.heading-number')].map((el) => el.textContent);

/** Puts the caret at `offset` in the n-th heading. */
function caretInHeading(editor: Editor, index: number, offset: number) {
  let found = -1;
  let seen = 0;
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === 'heading' && seen++ === index) found = pos + 1 + offset;
    return found < 0;
  });
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, found)));
}
function type(editor: Editor, text: string) {
  for (const char of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp('handleTextInput', (f) => f(editor.view, from, to, char, () => editor.state.tr.insertText(char, from, to)));
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(char, from, to));
  }
}

describe('headingNumberLabels', () => {
  const n = (level: number, numbered = true) => ({ level, numbered });
  it.each([
    ['H1 then H3 is 1.1', [n(1), n(3)], ['1.', '1.1']],
    ['siblings count on', [n(1), n(2), n(2), n(1), n(2)], ['1.', '1.1', '1.2', '2.', '2.1']],
    ['an unnumbered heading does not restart below it', [n(1), n(2), n(1, false), n(2)], ['1.', '1.1', null, '1.2']],
    ['an H2 without an H1 before it is 1.', [n(2), n(3)], ['1.', '1.1']],
    ['H6 never', [n(1), n(6)], ['1.', null]],
    ['a deeper level restarts under its parent', [n(1), n(2), n(3), n(2), n(3)], ['1.', '1.1', '1.1.1', '1.2', '1.2.1']]
  ])('%s', (_label, input, labels) => {
    expect(headingNumberLabels(input)).toEqual(labels);
  });

  it.each([
    ['1. ', true],
    ['1.2 ', true],
    ['1.2. ', true],
    ['2.1) ', true],
    ['3) ', true],
    ['a. ', true],
    ['B) ', true],
    ['1.', false],
    ['12 ', false],
    ['ab. ', false],
    ['1.2.', false]
  ])('prefix %j: %s', (text, matches) => {
    expect(NUMBERING_PREFIX.test(text)).toBe(matches);
  });
});

describe('heading numbering in the editor', () => {
  it('typing "1. " at the start of an unnumbered H2 numbers every H2 and removes the typed text', () => {
    const editor = open([h(1, 'Titre'), h(2, 'Contexte'), p('corps'), h(2, 'Suite'), h(3, 'Détail')]);
    caretInHeading(editor, 1, 0);
    type(editor, '1. ');
    expect(headings(editor)).toEqual([
      [1, 'Titre', false],
      [2, 'Contexte', true],
      [2, 'Suite', true],
      [3, 'Détail', false]
    ]);
    expect(shownLabels(editor)).toEqual(['1. ', '2. ']);
    // The caret stays after the number, at the start of the text.
    expect(editor.state.selection.$from.parentOffset).toBe(0);
  });

  it('a numbered heading edited to begin with "4) " loses those characters and keeps its number', () => {
    const editor = open([h(2, 'Un', true), h(2, 'Deux', true)]);
    caretInHeading(editor, 1, 0);
    type(editor, '4) ');
    expect(headings(editor)).toEqual([
      [2, 'Un', true],
      [2, 'Deux', true]
    ]);
    expect(shownLabels(editor)).toEqual(['1. ', '2. ']);
  });

  it('a new H3 is numbered where some H3 is; an existing unnumbered H3 only edited stays unnumbered', () => {
    const editor = open([h(3, 'Numéroté', true), h(3, 'Laissé'), p('x')]);
    caretInHeading(editor, 1, 6);
    type(editor, ' encore');
    expect(headings(editor)[1]).toEqual([3, 'Laissé encore', false]);
    editor.commands.insertContentAt(editor.state.doc.content.size, h(3, 'Nouveau'));
    expect(headings(editor)[2]).toEqual([3, 'Nouveau', true]);
  });

  it('Backspace at the start of a numbered heading takes the number off and keeps the text; a second one does the usual', () => {
    const editor = open([p('avant'), h(2, 'Titre', true)]);
    caretInHeading(editor, 0, 0);
    expect(editor.commands.keyboardShortcut('Backspace')).toBe(true);
    expect(headings(editor)).toEqual([[2, 'Titre', false]]);
    expect(shownLabels(editor)).toEqual([]);
    editor.commands.keyboardShortcut('Backspace');
    expect(headings(editor)).toEqual([]);
  });

  it('a numbered level-6 heading shows no number', () => {
    const editor = open([h(6, 'Petit', true)]);
    expect(shownLabels(editor)).toEqual([]);
  });

  it('the labels follow a text-only edit elsewhere without being rebuilt, and a structural one anew', () => {
    const editor = open([h(1, 'A', true), p('texte'), h(1, 'B', true)]);
    const first = editor.view.dom.querySelector('.heading-number');
    editor.commands.insertContentAt(editor.state.doc.child(0).nodeSize + 3, 'ajout');
    expect(editor.view.dom.querySelector('.heading-number')).toBe(first);
    editor.commands.insertContentAt(0, h(1, 'Z', true));
    expect(shownLabels(editor)).toEqual(['1. ', '2. ', '3. ']);
  });

  it('copying two headings labelled 2. and 2.1 gives texts that begin with "2. " and "2.1 "', () => {
    const editor = open([h(1, 'Un', true), h(1, 'Deux', true), h(2, 'Sous', true), p('fin')]);
    const start = editor.state.doc.child(0).nodeSize;
    const end = start + editor.state.doc.child(1).nodeSize + editor.state.doc.child(2).nodeSize;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, start + 1, end - 1)));
    const slice = labelledSlice(editor.state.selection.content(), editor.state);
    const texts: string[] = [];
    slice.content.forEach((node) => texts.push(node.textContent));
    expect(texts).toEqual(['2. Deux', '2.1 Sous']);
  });

  it('copying unnumbered headings leaves the slice as it is', () => {
    const editor = open([h(1, 'Un'), p('fin')]);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1, 3)));
    const slice = editor.state.selection.content();
    expect(labelledSlice(slice, editor.state)).toBe(slice);
  });
});

describe('numbering and the shared document', () => {
  const seed = (content: JSONContent[]) => {
    const doc = new Y.Doc();
    const writer = bound(doc);
    writer.commands.setContent({ type: 'doc', content });
    return doc;
  };

  it('loading a document keeps an unnumbered H2 among numbered ones as its author left it, and writes nothing', () => {
    const stored = seed([h(2, 'Un', true), h(2, 'Retiré'), h(2, 'Trois', true)]);
    const local = new Y.Doc();
    const reader = bound(local);
    const writes: Uint8Array[] = [];
    local.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'peer') writes.push(update);
    });
    Y.applyUpdate(local, Y.encodeStateAsUpdate(stored), 'peer');
    expect(headings(reader)).toEqual([
      [2, 'Un', true],
      [2, 'Retiré', false],
      [2, 'Trois', true]
    ]);
    expect(writes).toEqual([]);
  });

  it("a peer's new H3 is numbered by its author's editor only, and arrives numbered", () => {
    const a = new Y.Doc();
    const b = new Y.Doc();
    a.on('update', (u: Uint8Array, origin: unknown) => origin !== 'b' && Y.applyUpdate(b, u, 'a'));
    b.on('update', (u: Uint8Array, origin: unknown) => origin !== 'a' && Y.applyUpdate(a, u, 'b'));
    const author = bound(a);
    const reader = bound(b);
    author.commands.setContent({ type: 'doc', content: [h(3, 'Un', true), p('x')] });
    let readerWrites = 0;
    b.on('update', (_u: Uint8Array, origin: unknown) => {
      if (origin !== 'a') readerWrites++;
    });
    author.commands.insertContentAt(author.state.doc.content.size, h(3, 'Deux'));
    expect(headings(author)).toEqual([
      [3, 'Un', true],
      [3, 'Deux', true]
    ]);
    expect(headings(reader)).toEqual(headings(author));
    expect(readerWrites).toBe(0);
  });
});

describe('heading outline', () => {
  it('H1, H3, H2: the H3 and the H2 are both children of the H1; equal texts get different keys', () => {
    const editor = open([h(1, 'Haut'), h(3, 'Fin'), h(2, 'Milieu'), h(2, 'Milieu')]);
    const tree = outlineTree(headingOutline(editor.state.doc));
    expect(tree.map((node) => node.entry.text)).toEqual(['Haut']);
    expect(tree[0].children.map((node) => [node.entry.text, node.key])).toEqual([
      ['Fin', '3|Fin|0'],
      ['Milieu', '2|Milieu|1'],
      ['Milieu', '2|Milieu|2']
    ]);
  });

  it('entries carry the same labels the headings show', () => {
    const editor = open([h(1, 'A', true), h(2, 'B', true), h(2, 'C')]);
    expect(headingOutline(editor.state.doc).map((e) => e.numberPrefix)).toEqual(['1.', '1.1', null]);
    expect(shownLabels(editor)).toEqual(['1. ', '1.1 ']);
  });
});

describe('a whole document set at once', () => {
  it('keeps its headings as they were stored (a restored version)', () => {
    const editor = open([p('')]);
    editor.commands.setContent({ type: 'doc', content: [h(2, 'Un', true), h(2, 'Retiré'), h(2, 'Trois', true), p('fin')] });
    expect(headings(editor)).toEqual([
      [2, 'Un', true],
      [2, 'Retiré', false],
      [2, 'Trois', true]
    ]);
  });
});
