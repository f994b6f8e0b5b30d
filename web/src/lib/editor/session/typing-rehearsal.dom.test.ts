// The typing road run ahead of the page's first key, on an editor and a
// document of its own, beside a page being edited: the page's editor,
// shared document, history, focus and selection stay as they were.
import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { prosemirrorJSONToYXmlFragment, yUndoPluginKey } from '@tiptap/y-tiptap';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { openRichTextEditor, richTextSchema } from '$lib/editor/schema/rich-text';
import { createTypingRehearsal, pageIdle, REHEARSAL_FRESH_MS, REHEARSED_KEYS } from './typing-rehearsal';

const opened: (() => void)[] = [];
afterEach(() => {
  for (const close of opened.splice(0)) close();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

/** A page of a few paragraphs, mounted, focused, the caret inside its second paragraph, a word typed into it. */
function openPage() {
  const doc = new Y.Doc();
  prosemirrorJSONToYXmlFragment(
    richTextSchema(),
    { type: 'doc', content: ['Premier paragraphe.', 'Deuxième paragraphe.'].map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) },
    doc.getXmlFragment(RICH_TEXT_ROOT)
  );
  const element = document.createElement('div');
  document.body.append(element);
  const editor = openRichTextEditor({ document: doc, element, editable: true, editorOptions: { injectCSS: false } }).editor;
  editor.view.focus();
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 25)));
  editor.commands.insertContent('mot ');
  opened.push(() => (editor.destroy(), doc.destroy()));
  const written: Uint8Array[] = [];
  doc.on('update', (update: Uint8Array) => written.push(update));
  const transactions: unknown[] = [];
  editor.on('transaction', ({ transaction }) => transactions.push(transaction));
  return { editor, doc, written, transactions };
}

const undoSteps = (editor: Editor) => (yUndoPluginKey.getState(editor.state) as { undoManager: Y.UndoManager }).undoManager.undoStack.length;

/** An idle moment let through by the test, one at a time. */
function manualIdle() {
  const waiting: (() => void)[] = [];
  const next = async () => {
    waiting.shift()?.();
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  return { idle: () => new Promise<void>((resolve) => waiting.push(resolve)), waiting, next };
}

describe('the typing rehearsal', () => {
  it("types its keys into a document of its own, leaving the open page's document, history, focus and selection as they were", async () => {
    const { editor, doc, written, transactions } = openPage();
    const before = { json: editor.getJSON(), state: Y.encodeStateAsUpdate(doc), selection: editor.state.selection, undo: undoSteps(editor) };
    const domSelection = getSelection()!;
    const caret = { node: domSelection.anchorNode, offset: domSelection.anchorOffset };
    const rehearsal = createTypingRehearsal(() => Promise.resolve());
    // Words, each ended by a space: the keys a user types first.
    expect(REHEARSED_KEYS).toMatch(/^(\S+ )+$/);
    expect(await rehearsal.start()).toBe(`Une ligne ordinaire.Une autre ligne${REHEARSED_KEYS}La dernière ligne.`);
    expect(editor.getJSON()).toEqual(before.json);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before.state);
    expect(written).toEqual([]);
    expect(transactions).toEqual([]);
    expect(editor.state.selection.eq(before.selection)).toBe(true);
    expect(undoSteps(editor)).toBe(before.undo);
    expect(document.activeElement).toBe(editor.view.dom);
    expect({ node: domSelection.anchorNode, offset: domSelection.anchorOffset }).toEqual(caret);
    // Nothing of it is left in the page, not even the editor's own style sheet.
    expect(document.querySelectorAll('.ProseMirror')).toHaveLength(1);
    expect(document.querySelectorAll('style')).toHaveLength(0);
    // The page's own typing goes on as before.
    editor.commands.insertContent('suite');
    expect(doc.getXmlFragment(RICH_TEXT_ROOT).toDOM().textContent).toContain('mot suite');
  });

  it('runs again only once the road has gone unused for a while, a key typed counting as a run', async () => {
    let clock = 0;
    const idle = vi.fn(() => Promise.resolve());
    const rehearsal = createTypingRehearsal(idle, () => clock);
    expect(await rehearsal.start()).not.toBe('');
    clock += REHEARSAL_FRESH_MS - 1;
    expect(await rehearsal.start()).toBe('');
    clock += 1;
    expect(await rehearsal.start()).not.toBe('');
    rehearsal.typed();
    clock += REHEARSAL_FRESH_MS - 1;
    const steps = idle.mock.calls.length;
    expect(await rehearsal.start()).toBe('');
    expect(idle).toHaveBeenCalledTimes(steps);
    clock += 1;
    expect(await rehearsal.start()).not.toBe('');
  });

  it('runs one rehearsal at a time: a focus during one joins it', async () => {
    const { idle, next } = manualIdle();
    const rehearsal = createTypingRehearsal(idle, () => 0);
    const first = rehearsal.start();
    expect(rehearsal.start()).toBe(first);
    for (let i = 0; i < 3; i++) await next();
    expect(await first).not.toBe('');
  });

  it.each([
    ['before its editor is built', 0, 0],
    ['before its editor is mounted', 1, 1],
    ['before its keys', 2, 1]
  ])('stops at the next idle moment when a key is typed %s, and leaves nothing behind', async (_name, moments, built) => {
    const { idle, next } = manualIdle();
    let clock = 0;
    const rehearsal = createTypingRehearsal(idle, () => clock);
    const errors = vi.spyOn(console, 'error');
    const editors = vi.spyOn(Editor.prototype, 'destroy');
    const docs = vi.spyOn(Y.Doc.prototype, 'destroy');
    const run = rehearsal.start();
    for (let i = 0; i < moments; i++) await next();
    rehearsal.typed();
    clock = REHEARSAL_FRESH_MS - 1;
    await next();
    expect(await run).toBe('');
    expect(errors).not.toHaveBeenCalled();
    expect(editors).toHaveBeenCalledTimes(built);
    expect(docs).toHaveBeenCalledTimes(built);
    // The key counts as the road run, not the rehearsal it stopped.
    clock = REHEARSAL_FRESH_MS;
    const again = rehearsal.start();
    for (let i = 0; i < 4; i++) await next();
    expect(await again).not.toBe('');
  });

  it('destroys its editor and its document once it has typed its keys', async () => {
    const editors = vi.spyOn(Editor.prototype, 'destroy');
    const docs = vi.spyOn(Y.Doc.prototype, 'destroy');
    expect(await createTypingRehearsal(() => Promise.resolve()).start()).not.toBe('');
    expect(editors).toHaveBeenCalledTimes(1);
    expect(docs).toHaveBeenCalledTimes(1);
  });

  it('says on the console when it fails, and counts as no run', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fails = true;
    const rehearsal = createTypingRehearsal(() => (fails ? Promise.reject(new Error('arrêt')) : Promise.resolve()), () => 0);
    expect(await rehearsal.start()).toBe('');
    expect(errors).toHaveBeenCalledWith('[page] répétition de la frappe interrompue', expect.any(Error));
    fails = false;
    expect(await rehearsal.start()).not.toBe('');
  });

  it.each([
    ['an idle callback where the engine has them', true],
    ['a zero delay where it has none, as the desktop window', false]
  ])('waits for %s', async (_name, callbacks) => {
    vi.useFakeTimers();
    try {
      const requested: (() => void)[] = [];
      if (callbacks) vi.stubGlobal('requestIdleCallback', (run: () => void) => requested.push(run));
      let resolved = false;
      void pageIdle().then(() => (resolved = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(resolved).toBe(!callbacks);
      requested.shift()?.();
      await Promise.resolve();
      expect(resolved).toBe(true);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
