import Konva from 'konva';
import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { StoredBoardElement, StoredXmlNode } from '$lib/api/commands/content';
import { boardElements, deleteElement, elementSnapshot, hasRichText, insertElement, setElementText, storedElementSnapshot, updateElement } from '../model/document';
import { BUILD_AT_ONCE } from './binding';
import { installBoardEnvironment, type TestBoard } from './testing/board';
import { canvasCalls } from '../render/testing/fake-canvas';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();

// What the workspace answers for a board (read_stored_board_elements), made
// from the board as a peer wrote it: every field, rich text as its nodes.
function storedNodes(parent: Y.XmlFragment | Y.XmlElement): StoredXmlNode[] {
  return parent.toArray().flatMap((node): StoredXmlNode[] => {
    if (node instanceof Y.XmlText) {
      const delta = (node.toDelta() as { insert: unknown; attributes?: Record<string, unknown> }[]).filter((entry) => typeof entry.insert === 'string');
      return [{ delta: delta.map(({ insert, attributes }) => (attributes && Object.keys(attributes).length > 0 ? { insert: insert as string, attributes } : { insert: insert as string })) }];
    }
    if (node instanceof Y.XmlElement) return [{ name: node.nodeName, attributes: node.getAttributes() as Record<string, unknown>, children: storedNodes(node) }];
    return [];
  });
}
function storedOf(doc: Y.Doc): StoredBoardElement[] {
  return [...boardElements(doc)].map(([id, map]) => {
    const fields: Record<string, unknown> = {};
    let text: StoredBoardElement['text'] = null;
    for (const [key, value] of map.entries()) {
      if (hasRichText(map.get('type')) && key === 'text') text = value instanceof Y.XmlFragment ? storedNodes(value) : null;
      else fields[key] = value instanceof Y.AbstractType ? value.toJSON() : value;
    }
    return { id, fields, text };
  });
}

// A peer's board: in the view (800 × 600 at the origin) two shapes, a note
// with formatted text and a connector to a shape far away, which lends its
// box to the connector's route without being drawn.
function peerBoard(): Y.Doc {
  const peer = new Y.Doc();
  peer.transact(() => {
    insertElement(peer, { id: 'a', type: 'shape', shape: 'rect', x: 10, y: 10, width: 100, height: 80, text: 'A' }, 'seed');
    insertElement(peer, { id: 'b', type: 'shape', shape: 'ellipse', x: 300, y: 10, width: 100, height: 80, fill: '#cfe3ff' }, 'seed');
    insertElement(
      peer,
      { id: 'n', type: 'note', x: 10, y: 200, width: 150, height: 120, rich: [{ kind: 'paragraph', runs: [{ text: 'Note ' }, { text: 'grasse', marks: { bold: true } }] }, { kind: 'bullet', level: 1, runs: [{ text: 'puce' }] }] },
      'seed'
    );
    insertElement(peer, { id: 'far', type: 'shape', shape: 'rect', x: 5000, y: 5000, width: 100, height: 80 }, 'seed');
    insertElement(peer, { id: 'c', type: 'connector', from: 'a', to: 'far', route: 'straight' }, 'seed');
  });
  return peer;
}

type Live = { promise: Promise<void>; resolve(): void };
function later(): Live {
  let resolve = () => {};
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}
/** The room's first sync: its document, then the word that it is live. */
async function goLive(made: TestBoard, peer: Y.Doc, live: Live): Promise<void> {
  Y.applyUpdate(made.doc, Y.encodeStateAsUpdate(peer), 'room');
  live.resolve();
  await live.promise;
  await Promise.resolve();
}
const connectorDrawn = (made: TestBoard, id: string) => {
  const node = made.controller.nodes.get(id)!;
  const line = node.getChildren()[0] as unknown as { points(): number[] };
  return line.points().map((value, i) => value + (i % 2 === 0 ? node.x() : node.y()));
};
/** From now on, the ids of the nodes built and the count of the layer's drawings. */
function buildsAndDraws(made: TestBoard): { builds: string[]; draws: () => number } {
  const builds: string[] = [];
  let draws = 0;
  made.controller.elementsLayer.on('draw', () => (draws += 1));
  const binding = made.controller.binding as unknown as { rebuildNode(id: string, draw?: boolean, attach?: boolean): void };
  const build = binding.rebuildNode.bind(binding);
  vi.spyOn(binding, 'rebuildNode').mockImplementation((id, draw, attach) => {
    builds.push(id);
    build(id, draw, attach);
  });
  return { builds, draws: () => draws };
}

describe('a board drawn from what the workspace stores before its document is live', () => {
  it('reads a stored note as the document does', () => {
    const peer = peerBoard();
    // As the native side answers it (core/content/board_view_test.cpp).
    const stored = storedOf(peer).find((element) => element.id === 'n')!;
    expect(stored.text).toEqual([
      { name: 'paragraph', attributes: {}, children: [{ delta: [{ insert: 'Note ' }, { insert: 'grasse', attributes: { bold: {} } }] }] },
      { name: 'bulletItem', attributes: { level: 1 }, children: [{ delta: [{ insert: 'puce' }] }] }
    ]);
    const live = elementSnapshot(boardElements(peer).get('n')!);
    live.id = 'n';
    expect(storedElementSnapshot(stored)).toEqual(live);
    // A plain text, and none.
    expect(storedElementSnapshot({ id: 't', fields: { type: 'text' }, text: 'deux\nlignes' }).rich).toEqual([
      { kind: 'paragraph', runs: [{ text: 'deux' }] },
      { kind: 'paragraph', runs: [{ text: 'lignes' }] }
    ]);
    expect(storedElementSnapshot({ id: 's', fields: { type: 'shape' }, text: null })).toMatchObject({ id: 's', rich: [], text: '' });
  });

  it('shows the elements near the view at once, read-only, the connectors routed to stored ends, then the same nodes once live', async () => {
    installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const live = later();
    const { controller } = made;
    expect(controller.showStored(storedOf(peer).map(storedElementSnapshot), live.promise)).toBe(true);
    expect([...controller.nodes.keys()].sort()).toEqual(['a', 'b', 'c', 'n']);
    const before = new Map(controller.nodes);
    const routed = connectorDrawn(made, 'c');
    // Nothing is written before the document is there: no creation, no node to drag or to hit.
    expect(controller.readonly).toBe(true);
    controller.createElementAtClient('note', 400, 300);
    expect(boardElements(made.doc).size).toBe(0);
    for (const node of controller.nodes.values()) {
      expect(node.draggable()).toBe(false);
      expect(node.listening()).toBe(false);
    }
    await goLive(made, peer, live);
    // Alike in the document: the very nodes drawn first, the route the document's.
    for (const [id, node] of before) expect(controller.nodes.get(id), id).toBe(node);
    expect(connectorDrawn(made, 'c')).toEqual(routed);
    expect(connectorDrawn(made, 'c')).toEqual(controller.binding.connectorPoints(controller.snapshot('c')!));
    expect(controller.readonly).toBe(false);
    expect(controller.nodes.get('a')!.draggable()).toBe(true);
    expect(controller.nodes.get('a')!.listening()).toBe(true);
    controller.createElementAtClient('note', 400, 300);
    expect(boardElements(made.doc).size).toBe(6);
  });

  it('shows what the document holds once live: built again where a peer changed it, gone where deleted, new ones built', async () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const stored = storedOf(peer).map(storedElementSnapshot);
    // Since the store was written: one moved, one's text changed, one deleted, one added.
    updateElement(peer, 'b', { x: 500 }, 'peer');
    setElementText(boardElements(peer).get('n')!, 'autre', 'peer');
    deleteElement(peer, 'a', 'peer');
    insertElement(peer, { id: 'd', type: 'shape', shape: 'rect', x: 600, y: 300, width: 50, height: 50 }, 'peer');
    const live = later();
    const { controller } = made;
    controller.showStored(stored, live.promise);
    const before = new Map(controller.nodes);
    const { builds } = buildsAndDraws(made);
    await goLive(made, peer, live);
    frames.flushAll();
    expect(controller.nodes.has('a')).toBe(false);
    expect(controller.nodes.get('b')).not.toBe(before.get('b'));
    expect(controller.nodes.get('b')!.x()).toBe(500);
    expect(controller.nodes.get('n')).not.toBe(before.get('n'));
    expect(controller.snapshot('n')!.text).toBe('autre');
    expect(controller.nodes.has('d')).toBe(true);
    // The connector's end went: it is drawn again, to no end.
    expect(controller.nodes.get('c')).toBe(before.get('c'));
    expect(connectorDrawn(made, 'c')).toEqual(controller.binding.connectorPoints(controller.snapshot('c')!));
    expect(builds.filter((id) => ['b', 'n', 'd'].includes(id)).sort()).toEqual(['b', 'd', 'n']);
    expect(builds).not.toContain('c');
  });

  it('routes a connector listed before its ends to the boxes they are drawn in, as the document does', async () => {
    installBoardEnvironment();
    const made = board();
    const peer = new Y.Doc();
    peer.transact(() => {
      // A text's stored box has no height: its drawing gives it one.
      insertElement(peer, { id: 't', type: 'text', x: 10, y: 10, width: 160, text: 'deux\nlignes' }, 'seed');
      insertElement(peer, { id: 's', type: 'shape', shape: 'rect', x: 300, y: 200, width: 100, height: 80 }, 'seed');
      insertElement(peer, { id: '0c', type: 'connector', from: 's', to: 't', route: 'straight' }, 'seed');
    });
    const stored = storedOf(peer).sort((a, b) => (a.id < b.id ? -1 : 1));
    expect(stored.map((element) => element.id)).toEqual(['0c', 's', 't']);
    const live = later();
    const { controller } = made;
    const { builds } = buildsAndDraws(made);
    expect(controller.showStored(stored.map(storedElementSnapshot), live.promise)).toBe(true);
    // Each built once, the connector after its ends.
    expect(builds).toEqual(['s', 't', '0c']);
    const routed = connectorDrawn(made, '0c');
    expect(routed).toEqual(controller.binding.connectorPoints(controller.snapshot('0c')!));
    await goLive(made, peer, live);
    expect(connectorDrawn(made, '0c')).toEqual(routed);
    expect(routed).toEqual(controller.binding.connectorPoints(controller.snapshot('0c')!));
  });

  it.each([
    ['a field it lacked', (peer: Y.Doc) => updateElement(peer, 'a', { linkUrl: 'https://exemple.fr/' }, 'peer')],
    ['a field less', (peer: Y.Doc) => peer.transact(() => boardElements(peer).get('a')!.delete('shape'), 'peer')]
  ])('builds again, once live, a stored node whose element got %s since', async (_label, change) => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const stored = storedOf(peer).map(storedElementSnapshot);
    change(peer);
    const live = later();
    made.controller.showStored(stored, live.promise);
    const before = made.controller.nodes.get('a');
    await goLive(made, peer, live);
    frames.flushAll();
    expect(made.controller.nodes.get('a')).not.toBe(before);
    expect(made.controller.nodes.get('b')).toBeDefined();
  });

  it('takes away, once live, what was stored but the document never held, and keeps what was drawn through a theme change meanwhile', async () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    // A connector to "b", drawn to it from the store.
    insertElement(peer, { id: 'cab', type: 'connector', from: 'a', to: 'b', route: 'straight' }, 'seed');
    const stored = storedOf(peer).map(storedElementSnapshot);
    // A connector between two far shapes: not drawn before the document comes.
    stored.push(storedElementSnapshot({ id: 'cfar', fields: { id: 'cfar', type: 'connector', from: 'far', to: 'far', route: 'straight', z: 9 }, text: null }));
    const live = later();
    const { controller } = made;
    controller.showStored(stored, live.promise);
    expect(controller.nodes.has('cfar')).toBe(false);
    controller.binding.refreshTheme();
    expect([...controller.nodes.keys()].sort()).toEqual(['a', 'b', 'c', 'cab', 'n']);
    // The room's document was made again since (a put-back): it never held "b".
    const again = new Y.Doc();
    Y.applyUpdate(again, Y.encodeStateAsUpdate(peer));
    again.transact(() => boardElements(again).delete('b'));
    const fresh = new Y.Doc();
    fresh.transact(() => {
      for (const [id, map] of boardElements(again)) {
        const copy = new Y.Map<unknown>();
        for (const [key, value] of map.entries()) if (key !== 'text') copy.set(key, value);
        boardElements(fresh).set(id, copy);
      }
    });
    await goLive(made, fresh, live);
    frames.flushAll();
    expect(controller.nodes.has('b')).toBe(false);
    expect(controller.nodes.has('a')).toBe(true);
    // Its end gone, the connector is drawn again to where it stands without it.
    expect(connectorDrawn(made, 'cab')).toEqual(controller.binding.connectorPoints(controller.snapshot('cab')!));
  });

  it('draws nothing before the document when more than a batch of elements are in view', () => {
    installBoardEnvironment();
    const made = board();
    const many = Array.from({ length: BUILD_AT_ONCE + 1 }, (_, i) =>
      storedElementSnapshot({ id: `s${i}`, fields: { type: 'shape', x: (i % 20) * 30, y: Math.floor(i / 20) * 30, width: 10, height: 10 }, text: null })
    );
    expect(made.controller.showStored(many, new Promise(() => {}))).toBe(false);
    expect(made.controller.nodes.size).toBe(0);
    expect(made.controller.readonly).toBe(false);
    expect(made.controller.showStored(many.slice(0, BUILD_AT_ONCE), new Promise(() => {}))).toBe(true);
    expect(made.controller.nodes.size).toBe(BUILD_AT_ONCE);
  });

  it('draws nothing again when the document holds what was stored', async () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const live = later();
    made.controller.showStored(storedOf(peer).map(storedElementSnapshot), live.promise);
    frames.flushAll();
    const { builds, draws } = buildsAndDraws(made);
    await goLive(made, peer, live);
    frames.flushAll();
    // Only the far shape is built, culled, out of view.
    expect(builds).toEqual(['far']);
    expect(draws()).toBe(0);
  });

  it.each([
    { what: 'a pointer over it', step: (made: TestBoard) => made.controller.elementsLayer.getIntersection({ x: 20, y: 20 }) },
    { what: 'a press', step: (made: TestBoard) => made.controller.stage.content.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, clientX: 20, clientY: 20 })) }
  ])('once live, $what reads a hit graph drawn again with the nodes that now take the pointer, and draws nothing else; the stored frame, which nothing hits, sized no hit canvas', async ({ step }) => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const live = later();
    const layer = made.controller.elementsLayer;
    made.controller.showStored(storedOf(peer).map(storedElementSnapshot), live.promise);
    frames.flushAll();
    const hitFills = () => canvasCalls(layer.getHitCanvas()._canvas as HTMLCanvasElement).filter((call) => call.op === 'fill').length;
    const hitSize = () => [layer.getHitCanvas().width, layer.getHitCanvas().height];
    expect(hitSize()).toEqual([0, 0]);
    await goLive(made, peer, live);
    frames.flushAll();
    const { draws } = buildsAndDraws(made);
    const before = hitFills();
    step(made);
    frames.flushAll();
    expect(hitFills()).toBeGreaterThan(before);
    expect(hitSize()).toEqual([layer.getCanvas().width, layer.getCanvas().height]);
    expect(draws()).toBe(0);
  });

  it('the overlay, holding nothing to hit, sizes no hit canvas for the stored frame; once live, a selection draws its handles in a hit graph the size of the stage', async () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const live = later();
    const overlay = made.controller.overlayLayer;
    const hitSize = () => [overlay.getHitCanvas().width, overlay.getHitCanvas().height];
    const hitFills = () => canvasCalls(overlay.getHitCanvas()._canvas as HTMLCanvasElement).filter((call) => call.op === 'fill').length;
    made.controller.showStored(storedOf(peer).map(storedElementSnapshot), live.promise);
    // A guide that takes no pointer, a hidden handle: nothing to hit either.
    overlay.add(new Konva.Line({ points: [0, 0, 100, 0], stroke: '#f00', listening: false }));
    overlay.add(new Konva.Rect({ width: 10, height: 10, fill: '#fff', visible: false }));
    made.controller.drawOverlay();
    frames.flushAll();
    expect(hitSize()).toEqual([0, 0]);
    await goLive(made, peer, live);
    frames.flushAll();
    made.controller.selectAll();
    made.controller.drawOverlay();
    frames.flushAll();
    expect(hitSize()).toEqual([overlay.getCanvas().width, overlay.getCanvas().height]);
    expect(hitFills()).toBeGreaterThan(0);
  });

  it.each([
    { what: 'its first selection', step: (made: TestBoard) => made.controller.selectAll() },
    { what: 'its resize frame given one node', step: (made: TestBoard) => void made.controller.transformer.nodes([made.controller.nodes.get('a')!]) },
    { what: 'a guide that takes no pointer', step: (made: TestBoard) => void made.controller.overlayLayer.add(new Konva.Line({ points: [0, 0, 100, 0], stroke: '#f00', listening: false })) }
  ])('the overlay, holding only its empty resize frame, sizes no picture canvas as the board opens, live or not, nor as the stage resizes; $what draws on one the size of the stage as it then is', async ({ step }) => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const live = later();
    const { overlayLayer: overlay, elementsLayer, stage } = made.controller;
    const size = () => [overlay.getCanvas().width, overlay.getCanvas().height];
    const strokes = () => canvasCalls(overlay.getCanvas()._canvas as HTMLCanvasElement).filter((call) => call.op === 'stroke').length;
    made.controller.showStored(storedOf(peer).map(storedElementSnapshot), live.promise);
    made.controller.drawOverlay();
    frames.flushAll();
    expect(size()).toEqual([0, 0]);
    await goLive(made, peer, live);
    stage.size({ width: 640, height: 360 });
    made.controller.drawOverlay();
    frames.flushAll();
    expect(size()).toEqual([0, 0]);
    step(made);
    made.controller.drawOverlay();
    frames.flushAll();
    expect(elementsLayer.getCanvas().width).toBe(640 * elementsLayer.getCanvas().getPixelRatio());
    expect(size()).toEqual([elementsLayer.getCanvas().width, elementsLayer.getCanvas().height]);
    expect(strokes()).toBeGreaterThan(0);
    // Sized once: its next drawings keep the bitmap, and it follows the stage from then on.
    const sizing = vi.spyOn(overlay.getCanvas(), 'setSize');
    made.controller.drawOverlay();
    frames.flushAll();
    expect(sizing).not.toHaveBeenCalled();
    stage.size({ width: 500, height: 300 });
    expect(size()).toEqual([elementsLayer.getCanvas().width, elementsLayer.getCanvas().height]);
  });

  it('opens as today without stored elements, or once the document holds any', () => {
    installBoardEnvironment();
    const empty = board();
    expect(empty.controller.showStored([], Promise.resolve())).toBe(false);
    expect(empty.controller.readonly).toBe(false);
    const peer = peerBoard();
    const filled = board();
    Y.applyUpdate(filled.doc, Y.encodeStateAsUpdate(peer), 'room');
    const nodes = new Map(filled.controller.nodes);
    expect(filled.controller.showStored([storedElementSnapshot({ id: 'x', fields: { type: 'shape', x: 0, y: 0, width: 10, height: 10 }, text: null })], Promise.resolve())).toBe(false);
    expect(filled.controller.nodes).toEqual(nodes);
    expect(filled.controller.readonly).toBe(false);
  });
});
