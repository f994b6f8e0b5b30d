// The first key typed into a page runs the editor's typing road for the
// first time in the page's life: the transaction through every plugin, the
// view's redraw of one block, the binding's write of that block into the
// shared document, the document's update encoded for its listeners and the
// history's first entry. The desktop window's engine compiles that code as
// it first runs it, and at a fast typist's pace the next keys waited behind
// it. Once per page load, while the page is idle after an editable page
// opened, the same road is run on an editor of its own, over a document of
// its own that is never shown nor joined to a room or a cache, then both
// are destroyed: the user's page, its shared document, its history and what
// the peers receive are left alone. A key the user types first ends it.

import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { openRichTextEditor } from '../schema/rich-text';

/** What the rehearsal types, a key at a time, at the end of its second paragraph: words and the spaces that end them. */
export const REHEARSED_KEYS = 'un soir ';
const PARAGRAPHS = ['Une ligne ordinaire.', 'Une autre ligne', 'La dernière ligne.'];

export type TypingRehearsal = {
  /** Starts the rehearsal once the page is idle, unless it already ran or a key was typed. */
  start(): void;
  /** The user typed: the road is run now, and what is left of the rehearsal is not. */
  typed(): void;
  /** Resolves with the text the rehearsal's own document ends with ('' when it stopped or never ran). */
  readonly finished: Promise<string>;
};

/** Resolves in an idle moment of the page (a short delay where the engine has no idle callbacks). */
export function pageIdle(): Promise<void> {
  return new Promise((resolve) => {
    const request = (globalThis as { requestIdleCallback?: (run: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
    if (typeof request === 'function') request(() => resolve(), { timeout: 1000 });
    else setTimeout(resolve, 50);
  });
}

export function createTypingRehearsal(idle: () => Promise<void> = pageIdle): TypingRehearsal {
  let started = false;
  let stopped = false;
  let finish: (text: string) => void = () => {};
  const finished = new Promise<string>((resolve) => (finish = resolve));

  async function run(): Promise<string> {
    // Each step its own idle moment: a key typed meanwhile waits for one step at most.
    await idle();
    if (stopped) return '';
    const doc = new Y.Doc();
    // The page's document has listeners that encode each update (its room, its cache), and its room merges a batch of them.
    const updates: Uint8Array[] = [];
    doc.on('update', (update: Uint8Array) => updates.push(update));
    let editor: Editor | null = null;
    try {
      editor = openRichTextEditor({ document: doc, element: null, editable: true, editorOptions: { injectCSS: false } }).editor;
      await idle();
      if (stopped) return '';
      // Never in the page: nothing of it is drawn, and the user's focus and selection stay where they are.
      editor.mount(document.createElement('div'));
      const view = editor.view;
      const schema = editor.schema;
      view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, PARAGRAPHS.map((text) => schema.nodes.paragraph.create(null, schema.text(text)))));
      for (const key of REHEARSED_KEYS) {
        await idle();
        if (stopped) return '';
        // The keymaps see the key as the page's editor does, then the typed character goes in as the view reads it.
        view.dom.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
        const end = view.state.doc.child(0).nodeSize + view.state.doc.child(1).nodeSize - 1;
        const tr = view.state.tr.insertText(key, end);
        view.dispatch(tr.setSelection(TextSelection.create(tr.doc, end + key.length)));
      }
      Y.mergeUpdates(updates);
      return doc.getXmlFragment(RICH_TEXT_ROOT).toDOM().textContent ?? '';
    } finally {
      editor?.destroy();
      doc.destroy();
    }
  }

  return {
    start() {
      if (started || stopped) return;
      started = true;
      void run().then(finish, (error: unknown) => {
        console.error('[page] répétition de la frappe interrompue', error);
        finish('');
      });
    },
    typed() {
      stopped = true;
      if (!started) finish('');
    },
    finished
  };
}

/** The page's one rehearsal. */
export const typingRehearsal: TypingRehearsal = createTypingRehearsal();
