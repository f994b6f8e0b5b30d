// A local board on the screen with its own session while the program's own
// server is down: what the workspace stores is drawn, nothing can be made,
// moved, pasted or deleted, and the room, answering later through the
// y-websocket Node server, adds what it holds without an element twice.
import { getYDoc } from '@y/websocket-server/utils';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { configureContentSync, resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { settle } from '$lib/ui/testing/dom';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { inputOf } from '$lib/whiteboard/controller/input';
import { keyDown, PointerDriver } from '$lib/whiteboard/controller/testing/pointer';
import { NodeWebSocket, startBoardServer, waitFor, type BoardServer } from '$lib/whiteboard/controller/testing/ws-server';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import { boardScreenWorld } from '../testing/board-screen';

const world = boardScreenWorld();
let server: BoardServer;

beforeAll(async () => {
  server = await startBoardServer();
});
afterAll(() => server.close());
afterEach(() => {
  resetContentSyncConfig();
  setContentWebSocket(null);
});

const storedBoard = () => {
  const doc = new Y.Doc();
  insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, text: 'Idée du jour' }, 'seed');
  insertElement(doc, { id: 's', type: 'shape', shape: 'rect', x: 300, y: 0, width: 120, height: 80 }, 'seed');
  insertElement(doc, { id: 't', type: 'text', x: 0, y: 300, width: 200, height: 40, text: 'Titre' }, 'seed');
  return doc;
};

// The program's server did not start: its address is known, nothing answers
// there until the test lets the room through.
let roomOpen = false;
class GatedWebSocket extends NodeWebSocket {
  constructor(url: string, protocols?: string | string[]) {
    super(roomOpen ? url : 'ws://127.0.0.1:1/', protocols);
  }
}

async function openDown(stored: Y.Doc) {
  const controllerOf = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
  const asked: string[] = [];
  roomOpen = false;
  setContentWebSocket(GatedWebSocket as unknown as typeof globalThis.WebSocket);
  await world.open(null, () => configureContentSync('ws-1'), {
    local_server_status: () => ({ url: `ws://127.0.0.1:${server.port}`, state: 'down', error: 'Address already in use' }),
    local_sync_secret: () => '',
    read_preview_state: (payload) => {
      asked.push(String((payload as { targetId: string }).targetId));
      return Uint8Array.from([2, ...Y.encodeStateAsUpdate(stored)]);
    }
  });
  await waitFor(() => controllerOf.mock.contexts.length > 0, 'le tableau');
  const controller = controllerOf.mock.contexts[0] as WhiteboardController;
  const elements = boardElements(controller.doc);
  return { controller, elements, asked };
}

const drawn = (controller: WhiteboardController) => controller.elementsLayer.find('.wb-element').length;

describe('a local board while the program\'s own server is down', () => {
  it('draws what the workspace stores, read-only: no dock, no drawing, drag, paste or delete', async () => {
    const { controller, elements, asked } = await openDown(storedBoard());
    expect(asked).toEqual(['w']);
    expect([...elements.keys()].sort()).toEqual(['n', 's', 't']);
    expect(drawn(controller)).toBe(3);
    expect(document.querySelector('.wb-ro')?.textContent).toBe('Lecture seule');
    expect(document.querySelector('.wb-dock')).toBeNull();
    expect(document.querySelector('.wb-name-input')).toBeNull();
    expect(document.querySelector('.wb-empty-hint')).toBeNull();

    // No element can be picked up for a drag, and a press on the note selects nothing.
    expect([...controller.nodes.values()].map((node) => node.draggable())).toEqual([false, false, false]);
    const pointer = new PointerDriver(controller, inputOf(controller)!);
    pointer.down('n', { x: 90, y: 70 });
    pointer.move('n', { x: 150, y: 120 });
    pointer.move('n', { x: 290, y: 220 });
    pointer.up('n', { x: 290, y: 220 });
    expect(elements.get('n')!.get('x')).toBe(0);
    expect(controller.getSelection()).toEqual([]);
    // A tool's key and a click on empty board make nothing; Delete and a paste neither.
    keyDown('n');
    pointer.click(null, { x: 600, y: 500 });
    controller.setSelection(['n', 's', 't']);
    keyDown('Delete');
    const paste = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(paste, 'clipboardData', { value: { getData: (type: string) => (type === 'text/plain' ? 'collé' : ''), types: ['text/plain'], files: [] } });
    document.dispatchEvent(paste);
    for (let i = 0; i < 3; i++) await settle();
    world.frames().flushAll();
    expect([...elements.keys()].sort()).toEqual(['n', 's', 't']);
    expect(drawn(controller)).toBe(3);
  });

  it('the room answering later adds what it holds, without an element twice', async () => {
    const stored = storedBoard();
    const { controller, elements } = await openDown(stored);
    expect(drawn(controller)).toBe(3);
    // The room serves the same board, with one note more drawn since.
    const room = getYDoc('sync/ws-1/w');
    Y.applyUpdate(room, Y.encodeStateAsUpdate(stored));
    insertElement(room, { id: 'later', type: 'note', x: 600, y: 0, width: 180, height: 140, text: 'Écrit ailleurs' }, 'seed');
    roomOpen = true;
    await waitFor(() => elements.has('later'), 'la salle', 15_000);
    world.frames().flushAll();
    await settle();
    expect([...elements.keys()].sort()).toEqual(['later', 'n', 's', 't']);
    expect(drawn(controller)).toBe(4);
    expect(room.getMap('elements').size).toBe(4);
    expect(controller.getSelection()).toEqual([]);
  });
});
