import { Editor, type JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { Node as PmNode } from '@tiptap/pm/model';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { betweenDrop, draggedRangeOf } from '../menus/block-drag';
import { openRichTextEditor, richTextExtensions } from '../schema/rich-text';
import { FOLDS_KEPT, foldedSectionEnd, foldStorageKey, HeadingFold, headingFoldKey, headingSections, refoldHeading, toggleFoldTransaction } from './heading-fold';

const editors: Editor[] = [];
beforeEach(() => localStorage.clear());
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  document.body.replaceChildren();
  localStorage.clear();
});

const h = (level: number, text: string): JSONContent => ({ type: 'heading', attrs: { level }, content: [{ type: 'text', text }] });
const p = (text: string): JSONContent => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] });
const callout = (...content: JSONContent[]): JSONContent => ({ type: 'callout', content });
const KEY = foldStorageKey('ws-1', 'page-1');

function open(content: JSONContent[], storageKey: string | null = KEY): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, extensions: [...richTextExtensions(), HeadingFold.configure({ storageKey })], content: { type: 'doc', content } });
  editors.push(editor);
  return editor;
}
function bound(doc: Y.Doc, storageKey: string | null = KEY): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const { editor } = openRichTextEditor({ element, document: doc, extensions: [HeadingFold.configure({ storageKey })] });
  editors.push(editor);
  return editor;
}

/** Position of the first heading whose text is `text`. */
function headingAt(editor: Editor, text: string): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found < 0 && node.type.name === 'heading' && node.textContent === text) found = pos;
    return found < 0;
  });
  return found;
}
/** A key as the view gets it (the editor's shortcut command would keep only the steps of what the key dispatches). */
const press = (editor: Editor, key: string) =>
  editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, new KeyboardEvent('keydown', { key, bubbles: true }))) ?? false;
const toggle = (editor: Editor, text: string) => editor.view.dispatch(toggleFoldTransaction(editor.state, headingAt(editor, text)));
const blockTexts = (editor: Editor) => {
  const texts: string[] = [];
  editor.state.doc.forEach((node) => texts.push(node.textContent));
  return texts;
};
const hiddenTexts = (editor: Editor) => [...editor.view.dom.querySelectorAll('.is-folded')].map((el) => el.textContent);
const foldedHeadings = (editor: Editor) =>
  (headingFoldKey.getState(editor.state)?.folds ?? []).map((fold) => (fold.pos === null ? null : editor.state.doc.nodeAt(fold.pos)?.textContent));
const buttons = (editor: Editor) => [...editor.view.dom.querySelectorAll('button.heading-fold')].map((b) => b.closest('h1,h2,h3,h4,h5,h6')!.textContent);

describe('sections', () => {
  it('end at the next heading of the same or a higher level within one list of siblings', () => {
    const editor = open([h(2, 'A'), p('a1'), h(3, 'A.1'), p('a2'), h(2, 'B'), h(2, 'C'), callout(h(3, 'D'), p('d1')), p('après'), h(1, 'E')]);
    const doc = editor.state.doc;
    const text = (from: number, to: number) => doc.textBetween(from, to, '|');
    const sections = headingSections(doc).map((s) => [doc.nodeAt(s.pos)!.textContent, text(s.from, s.to)]);
    expect(sections).toEqual([
      ['A', 'a1|A.1|a2'],
      ['A.1', 'a2'],
      ['B', ''],
      ['C', 'D|d1|après'],
      ['D', 'd1'],
      ['E', '']
    ]);
    // Only headings with content under them get a button.
    expect(buttons(editor)).toEqual(['A', 'A.1', 'C', 'D']);
  });

  it('folding an H2 hides its blocks and the H3 sections under it; the button says what it does', () => {
    const editor = open([h(2, 'A'), p('a1'), h(3, 'A.1'), p('a2'), h(2, 'B'), p('b1')]);
    toggle(editor, 'A');
    expect(hiddenTexts(editor)).toEqual(['a1', 'A.1', 'a2']);
    const button = editor.view.dom.querySelector('h2 button.heading-fold')!;
    expect([button.getAttribute('aria-expanded'), button.getAttribute('title'), button.classList.contains('is-collapsed')]).toEqual([
      'false',
      'Déplier la section',
      true
    ]);
    (button as HTMLButtonElement).click();
    expect(hiddenTexts(editor)).toEqual([]);
    expect(editor.view.dom.querySelector('h2 button.heading-fold')!.getAttribute('title')).toBe('Replier la section');
  });

  it('an H3 inside a callout folds only what follows it inside the callout', () => {
    const editor = open([callout(h(3, 'D'), p('d1')), p('dehors')]);
    toggle(editor, 'D');
    expect(hiddenTexts(editor)).toEqual(['d1']);
  });
});

describe('folds and the cursor', () => {
  it('folding with the cursor in the section moves it to the end of the heading', () => {
    const editor = open([h(2, 'Titre'), p('dedans')]);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, headingAt(editor, 'Titre') + 10)));
    toggle(editor, 'Titre');
    expect(foldedHeadings(editor)).toEqual(['Titre']);
    expect(editor.state.selection.from).toBe(headingAt(editor, 'Titre') + 6);
  });

  it('setting the cursor inside a folded section unfolds it', () => {
    const editor = open([h(2, 'Titre'), p('dedans'), h(2, 'Autre'), p('x')]);
    toggle(editor, 'Titre');
    toggle(editor, 'Autre');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, headingAt(editor, 'Titre') + 10)));
    expect(foldedHeadings(editor)).toEqual(['Autre']);
  });

  it('Enter at the end of a folded heading puts a paragraph after the hidden blocks, in view, and keeps the fold', () => {
    const editor = open([h(2, 'Titre'), p('caché'), h(2, 'Suite'), p('fin')]);
    toggle(editor, 'Titre');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, headingAt(editor, 'Titre') + 6)));
    expect(press(editor, 'Enter')).toBe(true);
    const blocks = blockTexts(editor);
    expect(blocks).toEqual(['Titre', 'caché', '', 'Suite', 'fin']);
    expect(editor.state.selection.$from.parent.type.name).toBe('paragraph');
    expect(editor.state.selection.$from.parent.content.size).toBe(0);
    expect(foldedHeadings(editor)).toEqual(['Titre']);
    expect(hiddenTexts(editor)).toEqual(['caché']);
    // Typing there keeps the fold too.
    editor.commands.insertContent('neuf');
    expect(foldedHeadings(editor)).toEqual(['Titre']);
  });

  it('Enter elsewhere keeps its meaning', () => {
    const editor = open([h(2, 'Titre'), p('caché')]);
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, headingAt(editor, 'Titre') + 6)));
    expect(editor.commands.keyboardShortcut('Enter')).toBe(true);
    expect((editor.getJSON().content ?? []).length).toBe(3);
  });
});

describe('folds and the document', () => {
  it('a heading that goes takes its fold with it; the others follow their headings', () => {
    const editor = open([h(2, 'A'), p('a'), h(2, 'B'), p('b')]);
    toggle(editor, 'A');
    toggle(editor, 'B');
    const a = headingAt(editor, 'A');
    editor.view.dispatch(editor.state.tr.delete(a, a + editor.state.doc.nodeAt(a)!.nodeSize));
    expect(foldedHeadings(editor)).toEqual(['B']);
    expect(hiddenTexts(editor)).toEqual(['b']);
  });

  it('one change that types at the end of the page and then takes out the blocks above keeps the fold of what is left', () => {
    const long = 'b'.repeat(40);
    const editor = open([h(2, 'A'), p('a'), h(2, 'B'), p(long)]);
    toggle(editor, 'B');
    const tr = editor.state.tr.insertText('!', editor.state.doc.content.size - 1);
    editor.view.dispatch(tr.delete(headingAt(editor, 'A'), headingAt(editor, 'B')));
    expect(blockTexts(editor)).toEqual(['B', `${long}!`]);
    expect(foldedHeadings(editor)).toEqual(['B']);
    expect(hiddenTexts(editor)).toEqual([`${long}!`]);
  });

  it('a folded heading dragged with its section lands folded', () => {
    const editor = open([h(2, 'A'), p('a1'), p('a2'), h(2, 'B'), p('b')]);
    toggle(editor, 'A');
    const pos = headingAt(editor, 'A');
    const range = draggedRangeOf(editor.state, pos, { foldedSectionEnd })!;
    expect(range.folded).toBe(true);
    const tr = betweenDrop(editor.state, range, headingAt(editor, 'B') + editor.state.doc.nodeAt(headingAt(editor, 'B'))!.nodeSize, 'after', {
      refold: refoldHeading
    })!;
    editor.view.dispatch(tr);
    const blocks = blockTexts(editor);
    expect(blocks).toEqual(['B', 'b', 'A', 'a1', 'a2']);
    expect(foldedHeadings(editor)).toEqual(['A']);
    expect(hiddenTexts(editor)).toEqual(['a1', 'a2']);
  });

  it('a block made a heading or a paragraph changes the sections; typing in a line keeps them', () => {
    const editor = open([h(2, 'A'), p('a'), p('B'), p('b')]);
    editor.chain().setTextSelection(headingAt(editor, 'A') + 2).insertContent('!').run();
    expect(buttons(editor)).toEqual(['A!']);
    // In the paragraph B.
    editor.chain().setTextSelection(8).setHeading({ level: 2 }).run();
    expect(buttons(editor)).toEqual(['A!', 'B']);
    toggle(editor, 'B');
    expect(hiddenTexts(editor)).toEqual(['b']);
    editor.chain().setTextSelection(headingAt(editor, 'A!') + 1).setParagraph().run();
    expect(buttons(editor)).toEqual(['B']);
    expect(hiddenTexts(editor)).toEqual(['b']);
  });

  it('typing inside a line walks no block of the page: the sections and folds move along', () => {
    const editor = open([h(2, 'A'), p('a'), h(2, 'B'), p('b')]);
    toggle(editor, 'B');
    const walks = vi.spyOn(PmNode.prototype, 'forEach');
    editor.chain().setTextSelection(headingAt(editor, 'A') + 2).insertContent('!').run();
    expect(walks).not.toHaveBeenCalled();
    expect([buttons(editor), foldedHeadings(editor), hiddenTexts(editor)]).toEqual([['A!', 'B'], ['B'], ['b']]);
  });

  it('a fold asked in the change that types in its heading folds it', () => {
    const editor = open([h(2, 'A'), p('a')]);
    const tr = toggleFoldTransaction(editor.state, headingAt(editor, 'A'));
    editor.view.dispatch(tr.insertText('!', headingAt(editor, 'A') + 2));
    expect(blockTexts(editor)).toEqual(['A!', 'a']);
    expect(foldedHeadings(editor)).toEqual(['A!']);
    expect(hiddenTexts(editor)).toEqual(['a']);
  });

  it('foldedSectionEnd is null for an unfolded heading and one with an empty section', () => {
    const editor = open([h(2, 'A'), h(2, 'B'), p('b')]);
    toggle(editor, 'A');
    expect(foldedSectionEnd(editor.state, headingAt(editor, 'A'))).toBeNull();
    expect(foldedSectionEnd(editor.state, headingAt(editor, 'B'))).toBeNull();
    toggle(editor, 'B');
    expect(foldedSectionEnd(editor.state, headingAt(editor, 'B'))).toBe(editor.state.doc.content.size);
  });
});

describe('folds kept on this machine', () => {
  const pageState = (content: JSONContent[]) => {
    const doc = new Y.Doc();
    const writer = openRichTextEditor({ document: doc, editable: false }).editor;
    writer.commands.setContent({ type: 'doc', content });
    writer.destroy();
    return Y.encodeStateAsUpdate(doc);
  };

  it('another user inserting above a folded heading neither unfolds it nor moves the fold', async () => {
    const a = new Y.Doc();
    const b = new Y.Doc();
    Y.applyUpdate(a, pageState([h(2, 'Un'), p('u'), h(2, 'Deux'), p('d')]));
    Y.applyUpdate(b, Y.encodeStateAsUpdate(a));
    const mine = bound(a);
    const theirs = bound(b, null);
    toggle(mine, 'Deux');
    theirs.commands.insertContentAt(0, [h(2, 'Zéro'), p('z')]);
    Y.applyUpdate(a, Y.encodeStateAsUpdate(b, Y.encodeStateVector(a)));
    expect(foldedHeadings(mine)).toEqual(['Deux']);
    expect(hiddenTexts(mine)).toEqual(['d']);
  });

  it('a reload brings the folds back; of 250 folds the last 200', async () => {
    const titles = Array.from({ length: 250 }, (_, i) => `T${i}`);
    const state = pageState(titles.flatMap((t) => [h(2, t), p(`corps ${t}`)]));
    const first = new Y.Doc();
    Y.applyUpdate(first, state);
    const editor = bound(first);
    for (const title of titles) toggle(editor, title);
    await Promise.resolve();
    expect(JSON.parse(localStorage.getItem(KEY!)!)).toHaveLength(FOLDS_KEPT);
    editor.destroy();

    const again = new Y.Doc();
    Y.applyUpdate(again, Y.encodeStateAsUpdate(first));
    const reloaded = bound(again);
    expect(foldedHeadings(reloaded)).toEqual(titles.slice(50));
  });

  it('reads a stored value that is no array as no folds, and removes the key when no fold remains', async () => {
    localStorage.setItem(KEY!, '{"pas":"un tableau"}');
    const doc = new Y.Doc();
    Y.applyUpdate(doc, pageState([h(2, 'A'), p('a')]));
    const editor = bound(doc);
    expect(foldedHeadings(editor)).toEqual([]);
    toggle(editor, 'A');
    expect(localStorage.getItem(KEY!)).not.toBeNull();
    toggle(editor, 'A');
    expect(localStorage.getItem(KEY!)).toBeNull();
  });

  it('without a key nothing is read or written', () => {
    const editor = open([h(2, 'A'), p('a')], null);
    toggle(editor, 'A');
    expect(localStorage.length).toBe(0);
    expect(foldStorageKey('', 'page')).toBeNull();
    expect(foldStorageKey('ws', 'page')).toBe('ombrel:folds:ws:page');
  });
});
