import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { boardElements, insertElement } from '../model/document';
import { unionRect } from '../geometry/viewport';
import { BUILD_AT_ONCE } from './binding';
import { installBoardEnvironment, type TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';

const board = boardsPerTest();

// A board of 30 columns of shapes 200 px apart, with a connector from each
// shape to its right-hand neighbour, made by a peer: the view (800 × 600 at
// the origin) holds the top-left corner only.
const COLUMNS = 30;
const COUNT = 600;
const arrivalShape = (i: number) => ({ id: `s${i}`, type: 'shape', shape: 'rect', x: (i % COLUMNS) * 200, y: Math.floor(i / COLUMNS) * 150, width: 100, height: 80 });
function peerBoard(): Y.Doc {
  const peer = new Y.Doc();
  peer.transact(() => {
    for (let i = 0; i < COUNT; i++) insertElement(peer, arrivalShape(i), 'seed');
    for (let i = 0; i < COUNT; i += 7) insertElement(peer, { id: `c${i}`, type: 'connector', from: `s${i}`, to: `s${i + 1}`, route: 'straight' }, 'seed');
  });
  return peer;
}
/** The peer's board arrives in one update, as its room's first sync brings it. */
function arrive(made: TestBoard, peer: Y.Doc): void {
  Y.applyUpdate(made.doc, Y.encodeStateAsUpdate(peer), 'room');
}
const total = (peer: Y.Doc) => boardElements(peer).size;
/** A connector's line where it is drawn, against the route its ends give now. */
const connectorDrawn = (made: TestBoard, id: string) => {
  const node = made.controller.nodes.get(id)!;
  const line = node.getChildren()[0] as unknown as { points(): number[] };
  return line.points().map((value, i) => value + (i % 2 === 0 ? node.x() : node.y()));
};
const connectorRouted = (made: TestBoard, id: string) => made.controller.binding.connectorPoints(made.controller.snapshot(id)!);

describe('a board whose content arrives all at once from its room', () => {
  it('shows what is in view at once, counts the rest in its content, builds it in the next frames and routes the connectors where their ends stand', () => {
    expect(COUNT).toBeGreaterThan(BUILD_AT_ONCE);
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    arrive(made, peer);
    const { controller } = made;
    // In view: the corner's shapes and the connector between two of them.
    for (const id of ['s0', 's1', 's30', 'c0']) expect(controller.nodes.has(id), id).toBe(true);
    expect(controller.nodes.has('s599')).toBe(false);
    expect(controller.nodes.size).toBeLessThan(total(peer) / 2);
    // "Tout voir" meanwhile fits the whole board.
    const whole = unionRect(Array.from({ length: COUNT }, (_, i) => arrivalShape(i)));
    expect(controller.getContentBounds()).toEqual(whole);
    frames.flushAll(500);
    expect(controller.nodes.size).toBe(total(peer));
    for (const id of ['c0', 'c7', 'c595']) expect(connectorDrawn(made, id)).toEqual(connectorRouted(made, id));
  });

  it.each([
    ['Ctrl+A selects every element, each in the frame', () => keyDown('a', { ctrlKey: true, bubbles: true }, document.body)],
    ['a press anywhere on the page', () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))]
  ])('builds the rest before the user’s input is handled: %s', (label, input) => {
    installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    arrive(made, peer);
    input();
    expect(made.controller.nodes.size).toBe(total(peer));
    if (label.startsWith('Ctrl+A')) {
      expect(made.controller.selection.ids.size).toBe(total(peer));
      expect(made.controller.transformer.nodes().length).toBe(COUNT);
    }
  });

  it('a waiting element that a peer moves or deletes meanwhile is built where the peer left it, or not at all', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    arrive(made, peer);
    peer.on('update', (update: Uint8Array) => Y.applyUpdate(made.doc, update, 'room'));
    peer.transact(() => {
      boardElements(peer).get('s598')!.set('x', 10);
      boardElements(peer).delete('s599');
    });
    frames.flushAll(500);
    expect(made.controller.nodes.get('s598')!.x()).toBe(10);
    expect(made.controller.nodes.has('s599')).toBe(false);
    expect(made.controller.nodes.size).toBe(total(peer));
  });

  it('this view’s own undo of a deletion of them all builds them at once, framed whole', () => {
    installBoardEnvironment();
    const made = board();
    arrive(made, peerBoard());
    made.controller.selectAll();
    made.controller.deleteSelection();
    expect(made.controller.nodes.size).toBe(0);
    made.controller.undo();
    expect(made.controller.nodes.size).toBe(boardElements(made.doc).size);
    expect(made.controller.transformer.nodes().length).toBe(COUNT);
  });
});
