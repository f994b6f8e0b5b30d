// Editors mounted for the browser checks; run.mjs drives them through
// `window.harness`.
import type { Editor, JSONContent } from '@tiptap/core';
import { Selection } from '@tiptap/pm/state';
import * as Y from 'yjs';
import { installTextShortcuts } from '$lib/editor/extensions/shortcut-table';
import { loadTableEditing } from '$lib/editor/nodes/table';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';
import { linkDocuments, type Link } from './transport';

const editors = new Map<string, { editor: Editor; doc: Y.Doc; readOnly: boolean }>();
const links: Link[] = [];

function mount(id: string, content?: JSONContent, doc = new Y.Doc()): { readOnly: boolean } {
  editors.get(id)?.editor.destroy();
  const element = document.createElement('div');
  element.id = id;
  element.dataset.editor = id;
  document.getElementById('editors')!.append(element);
  const host = openRichTextEditor({ element, document: doc });
  if (content) host.editor.commands.setContent(content);
  editors.set(id, { editor: host.editor, doc, readOnly: host.readOnly });
  return { readOnly: host.readOnly };
}

function get(id: string) {
  const found = editors.get(id);
  if (!found) throw new Error(`no editor ${id}`);
  return found;
}

const harness = {
  mount,
  /** Two editors on two documents joined by the fake transport. */
  mountPair(a: string, b: string): void {
    const docA = new Y.Doc();
    const docB = new Y.Doc();
    links.push(linkDocuments([docA, docB]));
    mount(a, undefined, docA);
    mount(b, undefined, docB);
  },
  flush: () => Promise.all(links.map((l) => l.flush())),
  /**
   * Once the tables' editing part is there and given to the editors holding a table: the
   * document binding draws such an editor again in a task of its own, awaited here too.
   */
  tablesReady: async (): Promise<void> => {
    await loadTableEditing();
    await new Promise((resolve) => setTimeout(() => requestAnimationFrame(resolve), 0));
  },
  json: (id: string) => get(id).editor.getJSON(),
  state: (id: string) => Array.from(Y.encodeStateAsUpdate(get(id).doc)),
  stateVector: (id: string) => Array.from(Y.encodeStateVector(get(id).doc)),
  focusEnd(id: string): Promise<void> {
    const { editor } = get(id);
    const end = editor.state.doc.content.size;
    return harness.place(editor, end);
  },
  /** Focuses the view now and selects the position, then waits a frame so typing starts after it. */
  place(editor: Editor, pos: number): Promise<void> {
    editor.view.focus();
    editor.view.dispatch(editor.state.tr.setSelection(Selection.near(editor.state.doc.resolve(pos), -1)));
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
  },
  /** Places the caret at the end of the n-th text block. */
  caretIn(id: string, n: number): Promise<void> {
    const { editor } = get(id);
    let seen = -1;
    let target = -1;
    editor.state.doc.descendants((node, pos) => {
      if (target >= 0) return false;
      if (node.isTextblock && ++seen === n) target = pos + 1 + node.content.size;
      return true;
    });
    return harness.place(editor, target);
  },
  paste(id: string, html: string): void {
    const { editor } = get(id);
    const data = new DataTransfer();
    data.setData('text/html', html);
    data.setData('text/plain', html.replace(/<[^>]+>/g, ''));
    editor.view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  },
  destroyAll(): void {
    for (const { editor } of editors.values()) editor.destroy();
    editors.clear();
    document.getElementById('editors')!.replaceChildren();
  }
};

installTextShortcuts(document);
(window as unknown as { harness: typeof harness }).harness = harness;
document.body.dataset.ready = 'true';
