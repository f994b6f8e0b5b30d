import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import { askFirstFrame, readFirstFrame } from './first-frame';

afterEach(() => setTransport(null));

describe("a board's first frame read from what is stored", () => {
  const asked: unknown[] = [];
  const answering = () => {
    asked.length = 0;
    setTransport(
      tableTransport({
        read_stored_board_elements: (payload) => {
          asked.push(JSON.parse(JSON.stringify(payload)));
          return [{ id: 'a', fields: { type: 'shape', x: 1 }, text: null }];
        }
      })
    );
  };
  const waiting = () => ({ live: false, elements: boardElements(new Y.Doc()) });

  it('asks for the view the board opens on: the kept one, else the stage as made', async () => {
    answering();
    expect(await readFirstFrame(waiting(), 'b', { x: -100, y: 50, scale: 2 }, { width: 800, height: 600 })).toEqual([{ id: 'a', type: 'shape', x: 1, rich: [], text: '' }]);
    await readFirstFrame(waiting(), 'b', null, { width: 800, height: 600 });
    expect(asked).toEqual([
      { targetId: 'b', area: { x: 50, y: -25, width: 400, height: 300 } },
      { targetId: 'b', area: { x: 0, y: 0, width: 800, height: 600 } }
    ]);
  });

  it('asks nothing once the document is live or holds an element, or while the stage has no size', () => {
    answering();
    const doc = new Y.Doc();
    insertElement(doc, { id: 'x', type: 'shape', x: 0, y: 0 }, 'seed');
    const size = { width: 800, height: 600 };
    expect(readFirstFrame({ ...waiting(), live: true }, 'b', null, size)).toBeNull();
    expect(readFirstFrame({ live: false, elements: boardElements(doc) }, 'b', null, size)).toBeNull();
    expect(readFirstFrame(waiting(), 'b', null, { width: 0, height: 600 })).toBeNull();
    expect(readFirstFrame(waiting(), 'b', null, { width: 800, height: 0 })).toBeNull();
    expect(asked).toEqual([]);
  });

  it("takes a read asked for before the screen when it covers the screen's view of the same board, else reads again", async () => {
    answering();
    const early = { boardId: 'b', area: { x: -10, y: -10, width: 820, height: 620 }, elements: Promise.resolve([]) };
    const size = { width: 800, height: 600 };
    expect(readFirstFrame(waiting(), 'b', null, size, early)).toBe(early.elements);
    const exact = { ...early, area: { x: 0, y: 0, width: 800, height: 600 } };
    expect(readFirstFrame(waiting(), 'b', null, size, exact)).toBe(exact.elements);
    for (const area of [
      { x: 1, y: 0, width: 800, height: 600 },
      { x: 0, y: 1, width: 800, height: 600 },
      { x: 0, y: 0, width: 799, height: 600 },
      { x: 0, y: 0, width: 800, height: 599 }
    ])
      expect(readFirstFrame(waiting(), 'b', null, size, { ...early, area }), JSON.stringify(area)).not.toBe(early.elements);
    expect(readFirstFrame(waiting(), 'c', null, size, early)).not.toBe(early.elements);
    expect(readFirstFrame({ ...waiting(), live: true }, 'b', null, size, early)).toBeNull();
    await Promise.resolve();
    expect(asked).toHaveLength(5);
  });

  it("asks, before the screen is built, for the board's opening view in its box, and nothing without a workspace, a board or a box, or while a focus is pending", async () => {
    answering();
    const size = { width: 800, height: 600 };
    for (const [workspaceId, boardId, focusPending, box] of [
      ['', 'b', false, size],
      ['ws', '', false, size],
      ['ws', 'b', true, size],
      ['ws', 'b', false, { width: 0, height: 600 }],
      ['ws', 'b', false, { width: 800, height: 0 }]
    ] as const)
      expect(askFirstFrame(workspaceId, boardId, focusPending, box), `${workspaceId}/${boardId} ${focusPending} ${box.width}`).toBeNull();
    expect(asked).toEqual([]);
    const early = askFirstFrame('ws', 'b', false, size)!;
    expect(JSON.parse(JSON.stringify(early.area))).toEqual({ x: 0, y: 0, width: 800, height: 600 });
    expect(await early.elements).toEqual([{ id: 'a', type: 'shape', x: 1, rich: [], text: '' }]);
    expect(asked).toEqual([{ targetId: 'b', area: { x: 0, y: 0, width: 800, height: 600 } }]);
  });

  it('draws nothing from a read that fails: the board waits for its document', async () => {
    setTransport(tableTransport({ read_stored_board_elements: () => Promise.reject(new Error('disque illisible')) }));
    const warned: unknown[] = [];
    const warn = console.warn;
    console.warn = (...args: unknown[]) => void warned.push(args);
    try {
      expect(await readFirstFrame(waiting(), 'b', null, { width: 800, height: 600 })).toEqual([]);
    } finally {
      console.warn = warn;
    }
    expect(String(warned[0])).toContain('[whiteboard]');
  });
});
