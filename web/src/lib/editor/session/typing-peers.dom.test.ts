// A page typed into quickly, as the other users of its room see it: the real
// editor session, its provider and its awareness, joined through the
// y-websocket Node server to a second provider that reads what arrives.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import type { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { configureContentSync, createContentProvider, resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { NodeWebSocket, startBoardServer, waitFor, type BoardServer } from '$lib/whiteboard/controller/testing/ws-server';
import { yCursorPluginKey } from '@tiptap/y-tiptap';
import { CARET_PUBLISH_INTERVAL_MS } from '../extensions/collaboration-cursor';
import { EditorSession } from './session.svelte';

/** What the typing page sent: document updates (a sync message of sub-type 2) and its own awareness states. */
const typingSent = { updates: 0, carets: 0 };
let countSends = false;
class TypingPeersSocket extends NodeWebSocket {
  override send(data: Parameters<InstanceType<typeof NodeWebSocket>['send']>[0], ...rest: unknown[]): void {
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data as ArrayBuffer);
    if (countSends && bytes[0] === 0 && bytes[1] === 2) typingSent.updates += 1;
    (super.send as (...args: unknown[]) => void)(data, ...rest);
  }
}

let server: BoardServer;
/** The other users' providers, the last one opened last. */
const openedPeers: ReturnType<typeof createContentProvider>[] = [];
const closing: (() => void)[] = [];
beforeAll(async () => {
  server = await startBoardServer();
});
afterAll(() => server.close());
afterEach(() => {
  for (const close of closing.splice(0)) close();
  openedPeers.length = 0;
  countSends = false;
  Object.assign(typingSent, { updates: 0, carets: 0 });
  resetContentSyncConfig();
  setContentWebSocket(null);
  document.body.replaceChildren();
});

async function openTypingPage(target: string) {
  setTransport(
    tableTransport({
      local_server_status: () => ({ url: `ws://127.0.0.1:${server.port}`, state: 'listening', error: '' }),
      local_sync_secret: () => '',
      get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' }),
      app_list_workspaces: () => []
    })
  );
  setContentWebSocket(TypingPeersSocket as unknown as typeof globalThis.WebSocket);
  await configureContentSync('w1');
  let editor: Editor | null = null;
  const session = new EditorSession({ onEditorChange: (next) => (editor = next) });
  session.element = document.createElement('div');
  document.body.append(session.element);
  void session.syncActiveDocument(target, 'w1');
  closing.push(() => session.teardown());
  // The other user: a bare provider on the same room.
  const otherDoc = new Y.Doc();
  const other = createContentProvider('w1', target, otherDoc);
  openedPeers.push(other);
  closing.push(() => (other.destroy(), otherDoc.destroy()));
  other.connect();
  await waitFor(() => editor !== null && session.provider?.synced === true && other.synced, 'la page et l’autre pair en ligne');
  const typist = editor as unknown as Editor;
  // Each change of the page's own state is one message to the room (the provider sends one per change).
  (session.provider!.awareness as Awareness).on('update', (_: unknown, origin: unknown) => {
    if (countSends && origin === 'local') typingSent.carets += 1;
  });
  typist.view.focus();
  typist.view.dom.dispatchEvent(new FocusEvent('focusin'));
  const typistId = session.ydoc!.clientID;
  /** Where the other user sees the typist's caret: the text it stands in and its offset there, or null. */
  const seenCaret = () => {
    const cursor = other.awareness.getStates().get(typistId)?.cursor as { head: unknown } | null | undefined;
    if (!cursor) return null;
    const at = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(cursor.head), otherDoc);
    return at ? { text: String(at.type.toString()), index: at.index } : null;
  };
  const seenText = () => otherDoc.getXmlFragment(RICH_TEXT_ROOT).toDOM().textContent;
  return { typist, session, seenCaret, seenText };
}

/** Keys typed one after the other without a pause: each is its own transaction, as a key press is. */
function typeKeys(editor: Editor, text: string): void {
  for (const key of text) editor.view.dispatch(editor.state.tr.insertText(key));
}

describe('a page typed into quickly', () => {
  const typed = 'trente touches sans pause';

  it('sends few carets and one update for the keys of one go, and the others see the text and where the caret stopped', async () => {
    const { typist, seenCaret, seenText } = await openTypingPage('o-frappe');
    // A first key, so that the caret was just sent when the burst begins.
    typeKeys(typist, '>');
    await waitFor(() => seenCaret()?.index === 1, 'le premier caret');
    countSends = true;
    typeKeys(typist, typed);
    await waitFor(() => seenText() === `>${typed}` && seenCaret()?.index === typed.length + 1, 'le texte et le caret final');
    expect(seenCaret()).toEqual({ text: `>${typed}`, index: typed.length + 1 });
    expect(typingSent.updates).toBe(1);
    expect(typingSent.carets).toBeLessThanOrEqual(2);
  });

  it("redraws the others' carets when one of theirs moves, not at each caret of its own sent while typing", async () => {
    const { typist, session, seenCaret } = await openTypingPage('o-redessin');
    const transactions: { redraw: boolean; typed: boolean }[] = [];
    typist.on('transaction', ({ transaction }) =>
      transactions.push({ redraw: transaction.getMeta(yCursorPluginKey)?.awarenessUpdated === true, typed: transaction.docChanged })
    );
    // Keys far enough apart that each one's caret is sent.
    const keys = 'lent';
    for (const [i, key] of [...keys].entries()) {
      typeKeys(typist, key);
      await waitFor(() => seenCaret()?.index === i + 1, `le caret de la touche ${i + 1}`);
      await new Promise((resolve) => setTimeout(resolve, CARET_PUBLISH_INTERVAL_MS + 10));
    }
    expect(transactions).toEqual([...keys].map(() => ({ redraw: false, typed: true })));
    // The other user puts a caret where the typist's stands: drawn, in one redraw.
    const peer = openedPeers.at(-1)!;
    const typistCaret = peer.awareness.getStates().get(session.ydoc!.clientID)!.cursor;
    peer.awareness.setLocalState({ user: { name: 'Bea', color: '#3a7d44' }, cursor: typistCaret });
    await waitFor(() => typist.view.dom.querySelector('.collaboration-cursor__caret') !== null, "le caret de l'autre");
    expect(transactions.filter((transaction) => transaction.redraw).length).toBeGreaterThan(0);
    // A split of the block drops the others' carets; they are drawn again
    // without a move of theirs, once a split, and keys between redraw nothing.
    const redraws = () => transactions.filter((transaction) => transaction.redraw).length;
    const drawn = redraws();
    for (const [i, split] of [1, 2].entries()) {
      typist.commands.splitBlock();
      await waitFor(() => typist.state.doc.childCount === split + 1 && typist.view.dom.querySelector('.collaboration-cursor__caret') !== null, `le caret de l'autre après la coupure ${split}`);
      expect(redraws()).toBe(drawn + i + 1);
      typeKeys(typist, 'suite');
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(typist.view.dom.querySelector('.collaboration-cursor__caret')).not.toBeNull();
      expect(redraws()).toBe(drawn + i + 1);
    }
  });

  it.each([
    ['hides', () => window.dispatchEvent(new Event('pagehide'))],
    ['is about to close', () => window.dispatchEvent(new Event('beforeunload'))],
    ['goes out of view', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }]
  ])('sends the keys held back at once when the page %s', async (_when, leave) => {
    const { typist, seenText } = await openTypingPage(`o-${_when.split(' ')[0]}`);
    countSends = true;
    typeKeys(typist, typed);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(typingSent.updates).toBe(0);
    leave();
    Reflect.deleteProperty(document, 'visibilityState');
    expect(typingSent.updates).toBe(1);
    await waitFor(() => seenText() === typed, 'le texte');
  });

  it('moves the caret the others see to where a click put it, after keys held back', async () => {
    const { typist, seenCaret } = await openTypingPage('o-clic');
    typeKeys(typist, typed);
    typist.view.dispatch(typist.state.tr.setSelection(TextSelection.create(typist.state.doc, 1 + 'trente'.length)));
    await waitFor(() => seenCaret()?.index === 'trente'.length, 'le caret posé par le clic');
    expect(seenCaret()).toEqual({ text: typed, index: 'trente'.length });
  });

  it('sends the keys held back and takes the caret away from the others at once when the window loses focus', async () => {
    const { typist, seenCaret, seenText } = await openTypingPage('o-quitte');
    countSends = true;
    typeKeys(typist, typed);
    // The caret focus put there went just before: the keys' carets are held.
    const carets = typingSent.carets;
    expect(carets).toBeLessThanOrEqual(1);
    expect(typingSent.updates).toBe(0);
    window.dispatchEvent(new Event('blur'));
    typist.view.dom.blur();
    typist.view.dom.dispatchEvent(new FocusEvent('focusout'));
    expect(typingSent).toEqual({ updates: 1, carets: carets + 1 });
    await waitFor(() => seenText() === typed, 'le texte');
    await waitFor(() => seenCaret() === null, 'le caret retiré');
    // Nothing held back brings it back afterwards.
    const sent = typingSent.carets;
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(typingSent.carets).toBe(sent);
    expect(seenCaret()).toBeNull();
  });
});
