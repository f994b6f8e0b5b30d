// The first key typed into a page runs the editor's typing road cold: the
// transaction through every plugin, the view's redraw of one block, the
// binding's write of that block into the shared document, the document's
// update encoded for its listeners and the history's entry. The desktop
// window's engine compiles that code as it runs it, and drops it again once
// it has gone unused for a few seconds, so at a fast typist's pace the keys
// after the first waited behind it. When a page opens ready to be typed
// into, and when its editor takes the focus, the same road is run in the
// idle moments that follow, on an editor of its own over a document of its
// own, never shown nor joined to a room or a cache, then both are
// destroyed: the user's page, its shared document, its history and what the
// peers receive are left alone. A key the user types ends it, and none runs
// again soon after a key or a rehearsal.

import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { openRichTextEditor } from '../schema/rich-text';

/** What the rehearsal types, a key at a time, at the end of its second paragraph: words and the spaces that end them. */
export const REHEARSED_KEYS = 'un soir ';
const PARAGRAPHS = ['Une ligne ordinaire.', 'Une autre ligne', 'La dernière ligne.'];

/** How long the road stays ready after it last ran: no rehearsal runs within it. */
export const REHEARSAL_FRESH_MS = 2000;

export type TypingRehearsal = {
  /**
   * Runs the rehearsal in the idle moments to come, unless one is under way
   * or the road ran within REHEARSAL_FRESH_MS; resolves with the text its own
   * document ends with ('' when it ran none or was stopped).
   */
  start(): Promise<string>;
  /** The user typed: the road is run now, and what is left of a rehearsal is not. */
  typed(): void;
};

/** Resolves in an idle moment of the page (a zero delay where the engine has no idle callbacks, as the desktop window). */
export function pageIdle(): Promise<void> {
  return new Promise((resolve) => {
    const request = (globalThis as { requestIdleCallback?: (run: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
    if (typeof request === 'function') request(() => resolve(), { timeout: 200 });
    else setTimeout(resolve, 0);
  });
}

/** The road run on a scratch editor, a step per idle moment; '' once `stopped` holds at a step. */
async function rehearse(idle: () => Promise<void>, stopped: () => boolean): Promise<string> {
  await idle();
  if (stopped()) return '';
  const doc = new Y.Doc();
  // The page's document has listeners that encode each update (its room, its cache), and its room merges a batch of them.
  const updates: Uint8Array[] = [];
  doc.on('update', (update: Uint8Array) => updates.push(update));
  let editor: Editor | null = null;
  try {
    editor = openRichTextEditor({ document: doc, element: null, editable: true, editorOptions: { injectCSS: false } }).editor;
    await idle();
    if (stopped()) return '';
    // Never in the page: nothing of it is drawn, and the user's focus and selection stay where they are.
    editor.mount(document.createElement('div'));
    const view = editor.view;
    const schema = editor.schema;
    view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, PARAGRAPHS.map((text) => schema.nodes.paragraph.create(null, schema.text(text)))));
    await idle();
    if (stopped()) return '';
    for (const key of REHEARSED_KEYS) {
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

export function createTypingRehearsal(idle: () => Promise<void> = pageIdle, now: () => number = () => performance.now()): TypingRehearsal {
  let running: Promise<string> | null = null;
  // When the road last ran, by a key or a rehearsal; a key also stops the rehearsal under way.
  let ranAt = -Infinity;
  let generation = 0;
  return {
    start() {
      if (running || now() - ranAt < REHEARSAL_FRESH_MS) return running ?? Promise.resolve('');
      const own = generation;
      running = rehearse(idle, () => own !== generation)
        .catch((error: unknown) => {
          console.error('[page] répétition de la frappe interrompue', error);
          return '';
        })
        .then((text) => {
          running = null;
          if (text) ranAt = now();
          return text;
        });
      return running;
    },
    typed() {
      ranAt = now();
      generation += 1;
    }
  };
}

/** The page's rehearsal, for every editor of the page. */
export const typingRehearsal: TypingRehearsal = createTypingRehearsal();
