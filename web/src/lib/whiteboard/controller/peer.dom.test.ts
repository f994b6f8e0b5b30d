// Two views of one board, each with its own document and provider, joined
// through the y-websocket Node server on 127.0.0.1 (a free port, every wait
// bounded): edits in one are rendered by the other, and the pointers travel.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { WebsocketProvider } from 'y-websocket';
import * as Y from 'yjs';
import { boardElements, deleteElement, insertElement, updateElement } from '../model/document';
import { createTestBoard, installBoardEnvironment, setClientSize, type TestBoard } from './testing/board';
import { NodeWebSocket, startBoardServer, waitFor, type BoardServer } from './testing/ws-server';

let server: BoardServer;

beforeAll(async () => {
  installBoardEnvironment();
  server = await startBoardServer();
});

afterAll(() => server.close());

function viewOn(room: string, name: string): { view: TestBoard; provider: WebsocketProvider } {
  const doc = new Y.Doc();
  const provider = new WebsocketProvider(`ws://127.0.0.1:${server.port}`, room, doc, { WebSocketPolyfill: NodeWebSocket as never, disableBc: true });
  provider.awareness.setLocalStateField('user', { name });
  const view = createTestBoard({ doc, provider });
  return { view, provider };
}

describe('two views of one board through the server', () => {
  it('render each other’s edits and pointers, and each undoes only its own', async () => {
    const a = viewOn('board-peer', 'Ana');
    const b = viewOn('board-peer', 'Bob');
    try {
      await waitFor(() => a.provider.synced && b.provider.synced, 'synchronisation');
      a.view.controller.history.atomic(() => insertElement(a.view.doc, { id: 'n1', type: 'note', x: 10, y: 10, width: 180, height: 140, text: 'Salut' }));
      b.view.controller.history.atomic(() => insertElement(b.view.doc, { id: 's1', type: 'shape', shape: 'rect', x: 300, y: 10, width: 120, height: 80 }));
      await waitFor(() => a.view.controller.nodes.has('s1') && b.view.controller.nodes.has('n1'), 'éléments');

      const remoteNode = b.view.controller.nodes.get('n1')!;
      a.view.controller.history.atomic(() => updateElement(a.view.doc, 'n1', { x: 250, y: 40 }));
      await waitFor(() => b.view.controller.nodes.get('n1')!.x() === 250, 'déplacement');
      expect(b.view.controller.nodes.get('n1')).toBe(remoteNode);
      expect(remoteNode.y()).toBe(40);

      b.view.controller.history.atomic(() => updateElement(b.view.doc, 's1', { x: 600 }));
      await waitFor(() => a.view.controller.nodes.get('s1')!.x() === 600, 'déplacement de l’autre');
      expect(a.view.controller.history.undo()).toBe(true);
      await waitFor(() => b.view.controller.nodes.get('n1')!.x() === 10, 'annulation');
      expect(boardElements(a.view.doc).get('s1')!.get('x')).toBe(600);
      expect(b.view.controller.nodes.get('s1')!.x()).toBe(600);

      // The pointer of one shows on the other, in board units through its view.
      setClientSize(a.view.container, 800, 600);
      a.view.controller.setViewport({ x: 100, y: 50, scale: 2 });
      a.view.container.dispatchEvent(new PointerEvent('pointermove', { clientX: 300, clientY: 250 }));
      await waitFor(() => b.view.cursorsLayer.querySelector('.wb-cursor') !== null, 'curseur');
      const cursor = b.view.cursorsLayer.querySelector('.wb-cursor') as HTMLElement;
      expect(cursor.textContent).toBe('Ana');
      expect(cursor.style.transform).toBe('translate(100px, 100px)');
      expect(a.view.cursorsLayer.querySelector('.wb-cursor')).toBeNull();

      deleteElement(a.view.doc, 's1');
      await waitFor(() => !b.view.controller.nodes.has('s1'), 'suppression');
      expect(b.view.controller.elementsLayer.find('.wb-element')).toHaveLength(1);
    } finally {
      a.view.controller.destroy();
      b.view.controller.destroy();
      a.provider.destroy();
      b.provider.destroy();
    }
  });
});
