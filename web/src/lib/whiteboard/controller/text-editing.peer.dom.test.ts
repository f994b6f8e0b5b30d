// Two views typing into one note at once, joined through the y-websocket Node
// server on 127.0.0.1 (a free port, every wait bounded): their texts
// converge, an address is linked by the client that typed it only, and each
// one's undo takes back only its own typing.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { WebsocketProvider } from 'y-websocket';
import * as Y from 'yjs';
import { plainTextOfElementText } from '$lib/editor/blocks/model';
import { boardElements, insertElement } from '../model/document';
import { urlWordsLinkedKey } from '../overlays/auto-links';
import { linkedRuns, typeText } from '../overlays/testing/typing';
import { createTestBoard, installBoardEnvironment, type TestBoard } from './testing/board';
import { NodeWebSocket, startBoardServer, waitFor, type BoardServer } from './testing/ws-server';

let server: BoardServer;

beforeAll(async () => {
  installBoardEnvironment();
  server = await startBoardServer();
});

afterAll(() => server.close());

function viewOn(room: string): { view: TestBoard; provider: WebsocketProvider } {
  const doc = new Y.Doc();
  const provider = new WebsocketProvider(`ws://127.0.0.1:${server.port}`, room, doc, { WebSocketPolyfill: NodeWebSocket as never, disableBc: true });
  const layer = document.createElement('div');
  document.body.append(layer);
  return { view: createTestBoard({ doc, provider, editorLayerEl: layer }), provider };
}

describe('two people typing in one note', () => {
  it('converge; the address is linked by its typist only; undo takes back only one’s own typing', async () => {
    const a = viewOn('text-peer');
    const b = viewOn('text-peer');
    // Each typist has a page of their own: B's editor taking the focus of this
    // shared one is not A leaving theirs.
    const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    try {
      await waitFor(() => a.provider.synced && b.provider.synced, 'synchronisation');
      insertElement(a.view.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 300, height: 200, text: 'début' }, 'seed');
      await waitFor(() => b.view.controller.nodes.has('n'), 'la note chez B');

      expect(a.view.controller.openRichEditor('n')).toBe(true);
      expect(b.view.controller.openRichEditor('n')).toBe(true);
      const editorA = a.view.controller.textEditing.richEditor!.overlay.editor;
      const editorB = b.view.controller.textEditing.richEditor!.overlay.editor;
      let linkedByB = 0;
      editorB.on('transaction', ({ transaction }) => {
        if (transaction.docChanged && transaction.getMeta(urlWordsLinkedKey)) linkedByB++;
      });
      editorA.commands.focus('end');
      editorB.commands.focus('start');
      typeText(editorB, 'Bob ');
      typeText(editorA, ' voir https://exemple.fr');
      typeText(editorB, 'ici ');
      typeText(editorA, ' ensuite');

      const expected = 'Bob ici début voir https://exemple.fr ensuite';
      await waitFor(() => editorA.getText() === expected && editorB.getText() === expected, 'convergence');
      await waitFor(() => linkedRuns(editorB).length === 1, 'le lien chez B');
      expect(linkedRuns(editorA)).toEqual(['https://exemple.fr→https://exemple.fr/']);
      expect(linkedRuns(editorB)).toEqual(['https://exemple.fr→https://exemple.fr/']);
      expect(linkedByB).toBe(0);

      a.view.controller.closeEditors();
      b.view.controller.closeEditors();
      expect(b.view.controller.history.undo()).toBe(true);
      const note = () => plainTextOfElementText(boardElements(a.view.doc).get('n')!);
      await waitFor(() => note() === 'début voir https://exemple.fr ensuite', 'annulation de B chez A');
      expect(a.view.controller.history.undo()).toBe(true);
      await waitFor(() => plainTextOfElementText(boardElements(b.view.doc).get('n')!) === 'début', 'annulation de A chez B');
    } finally {
      hasFocus.mockRestore();
      a.view.controller.destroy();
      b.view.controller.destroy();
      a.provider.destroy();
      b.provider.destroy();
    }
  });
});
