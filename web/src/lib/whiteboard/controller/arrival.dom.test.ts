import { describe, expect, it, vi } from 'vitest';
import Konva from 'konva';
import * as Y from 'yjs';
import { boardElements, insertElement } from '../model/document';
import { rectsTouch, unionRect } from '../geometry/viewport';
import { BUILD_AT_ONCE, BUILD_SLICE_MS } from './binding';
import { installBoardEnvironment, peerInRoom, type TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';

const board = boardsPerTest();

// A board of 30 columns of shapes 200 px apart, with a connector from each
// shape to its right-hand neighbour, made by a peer: the view (800 × 600 at
// the origin) holds the top-left corner only.
const COLUMNS = 30;
const COUNT = 600;
// Each frame builds one waiting node at the least, so this many frames end
// the build of any board here, however few nodes a loaded machine builds in
// a frame's slice.
const EVERY_FRAME = 2 * COUNT;
const arrivalShape = (i: number) => ({ id: `s${i}`, type: 'shape', shape: 'rect', x: (i % COLUMNS) * 200, y: Math.floor(i / COLUMNS) * 150, width: 100, height: 80 });
function peerBoard(): Y.Doc {
  const peer = new Y.Doc();
  peer.transact(() => {
    for (let i = 0; i < COUNT; i++) insertElement(peer, arrivalShape(i), 'seed');
    for (let i = 0; i < COUNT; i += 7) insertElement(peer, { id: `c${i}`, type: 'connector', from: `s${i}`, to: `s${i + 1}`, route: 'straight' }, 'seed');
    // One end in view, the other far; both ends far; no end at all (no box to place it by).
    insertElement(peer, { id: 'cmix', type: 'connector', from: 's599', to: 's0', route: 'straight' }, 'seed');
    insertElement(peer, { id: 'cfar', type: 'connector', from: 's598', to: 's599', route: 'straight' }, 'seed');
    insertElement(peer, { id: 'cfree', type: 'connector', x1: 5000, y1: 2000, x2: 5100, y2: 2100 }, 'seed');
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
/** From now on, the board's drawings and node builds in their order. */
function drawsAndBuilds(made: TestBoard): string[] {
  const log: string[] = [];
  const binding = made.controller.binding as unknown as { rebuildNode(id: string, draw?: boolean, attach?: boolean): void };
  made.controller.elementsLayer.on('draw', () => log.push('draw'));
  const build = binding.rebuildNode.bind(binding);
  vi.spyOn(binding, 'rebuildNode').mockImplementation((id, draw, attach) => {
    log.push('build');
    build(id, draw, attach);
  });
  return log;
}

describe('a board whose content arrives all at once from its room', () => {
  it('shows what is in view at once, counts the rest in its content, builds it in the next frames and routes the connectors where their ends stand', () => {
    expect(COUNT).toBeGreaterThan(BUILD_AT_ONCE);
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    arrive(made, peer);
    const { controller } = made;
    // In view: the corner's shapes and the connector between two of them.
    for (const id of ['s0', 's1', 's30', 'c0', 'cmix', 'cfree']) expect(controller.nodes.has(id), id).toBe(true);
    for (const id of ['s599', 'c595', 'cfar']) expect(controller.nodes.has(id), id).toBe(false);
    expect(controller.nodes.size).toBeLessThan(total(peer) / 2);
    // "Tout voir" meanwhile fits the whole board.
    const whole = unionRect(Array.from({ length: COUNT }, (_, i) => arrivalShape(i)));
    expect(controller.getContentBounds()).toEqual(whole);
    frames.flushAll(EVERY_FRAME);
    expect(controller.nodes.size).toBe(total(peer));
    for (const id of ['c0', 'c7', 'c595', 'cmix']) expect(connectorDrawn(made, id)).toEqual(connectorRouted(made, id));
  });

  // The whole board in view (zoomed out), each read of the clock a millisecond.
  function arriveInFullView(made: TestBoard, peer: Y.Doc): void {
    made.controller.applyViewport({ x: 10, y: 10, scale: 0.1 });
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    arrive(made, peer);
  }

  it('builds at once what is in view when it is few, however slow each node is, and nothing near it yet', () => {
    installBoardEnvironment();
    const made = board();
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    arrive(made, peerBoard());
    vi.restoreAllMocks();
    // The view (800 × 600 at the origin, its edges included) holds 5 columns of 5 shapes, the connectors between them, and the one with no box.
    const shapes = [...made.controller.nodes.keys()].filter((id) => id.startsWith('s')).sort();
    const seen = made.controller.view.visibleRect();
    const inView = Array.from({ length: COUNT }, (_, i) => arrivalShape(i)).filter((box) => rectsTouch(box, seen)).map((box) => box.id).sort();
    expect(inView).toHaveLength(25);
    expect(shapes).toEqual(inView);
    for (const id of ['c0', 'cmix', 'cfree']) expect(made.controller.nodes.has(id), id).toBe(true);
  });

  it('in full view, builds one slice at once, in view, and the rest in the next frames, each read from the document once', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const read = vi.spyOn(Y.Map.prototype, 'entries');
    const listed = vi.spyOn(Y.YEvent.prototype, 'changes', 'get');
    arriveInFullView(made, peer);
    const { controller } = made;
    // Which elements came is read from the map, not from the history of each of its keys.
    expect(listed).not.toHaveBeenCalled();
    // A node a millisecond: the first slice only, not every node in view.
    expect(controller.nodes.size).toBe(BUILD_SLICE_MS);
    for (const node of controller.nodes.values()) expect(node.getParent()).toBe(controller.elementsLayer);
    frames.flushAll(EVERY_FRAME);
    vi.restoreAllMocks();
    expect(controller.nodes.size).toBe(total(peer));
    // Each shape's map read whole once, to build its node: its box came from its place and size alone
    // (a connector is read again to be routed as its ends are built).
    const shapes = new Set([...boardElements(made.doc).values()].filter((map) => map.get('type') === 'shape'));
    expect(read.mock.contexts.filter((map) => shapes.has(map as Y.Map<unknown>)).length).toBe(COUNT);
  });

  it('sorts what came by the stored boxes, each read from the fields its type\'s box is made of alone, and looks for mind maps in those built alone', () => {
    installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    const read = vi.spyOn(Y.Map.prototype, 'get');
    arrive(made, peer);
    const shapes = new Set([...boardElements(made.doc).values()].filter((map) => map.get('type') === 'shape'));
    const onShapes = read.mock.calls.filter((_, i) => shapes.has(read.mock.contexts[i] as Y.Map<unknown>)).map(([key]) => key);
    vi.restoreAllMocks();
    expect(made.controller.nodes.size).toBeGreaterThan(0);
    const keys = new Set(onShapes);
    for (const key of ['x', 'y', 'width', 'height']) expect(keys).toContain(key);
    for (const key of ['points', 'fontSize', 'x1', 'y1', 'x2', 'y2']) expect(keys).not.toContain(key);
    // The board had no mind map: only the shapes built now are looked at for one, not every element for a map's nodes.
    const built = [...made.controller.nodes.keys()].filter((id) => id.startsWith('s'));
    expect(built.length).toBeLessThan(COUNT / 4);
    expect(onShapes.filter((key) => key === 'mindmapRoot').length).toBeLessThanOrEqual(2 * built.length);
  });

  it('in full view, draws the hit graph once every node is built, not with each slice, or when a point is asked meanwhile', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const { controller } = made;
    // The view zoomed out and at rest before the board arrives.
    controller.applyViewport({ x: 10, y: 10, scale: 0.1 });
    frames.flushAll();
    controller.elementsLayer.rest();
    const hitDrawn = vi.spyOn(Konva.Layer.prototype, 'drawHit');
    const drawings = () => hitDrawn.mock.contexts.filter((layer) => layer === controller.elementsLayer).length;
    arriveInFullView(made, peerBoard());
    let slices = 0;
    for (; slices < EVERY_FRAME && controller.nodes.size < COUNT; slices++) frames.flush();
    expect(slices).toBeGreaterThan(10);
    expect(drawings()).toBe(0);
    // Asked what stands under a point: drawn then, once.
    controller.elementsLayer.getIntersection({ x: 15, y: 14 });
    controller.elementsLayer.getIntersection({ x: 15, y: 14 });
    expect(drawings()).toBe(1);
    frames.flushAll(EVERY_FRAME);
    vi.restoreAllMocks();
    expect(controller.nodes.size).toBe(boardElements(made.doc).size);
    expect(drawings()).toBeLessThanOrEqual(3);
  });

  it('builds what the view shows by then first, a slice a frame, the far ones off the layer until the view comes near; the rest of the view hears of them once they are all built', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const { controller } = made;
    const told = new Set<string>();
    // Each telling: whether it brought a node drawn in view, and whether every node was built by then.
    const tellings: { drawn: boolean; allBuilt: boolean }[] = [];
    controller.hooks.nodesChanged.add((ids) => {
      const drawn = [...ids].some((id) => controller.nodes.get(id)?.getParent() === controller.elementsLayer);
      tellings.push({ drawn, allBuilt: controller.nodes.size === boardElements(made.doc).size });
      for (const id of ids) told.add(id);
    });
    arrive(made, peerBoard());
    const atArrival = new Set(controller.nodes.keys());
    tellings.length = 0;
    // The view moves to the far corner before the first frame. Each read of
    // the clock takes a millisecond through the whole build, so every frame
    // builds the same few nodes however fast the machine runs.
    controller.applyViewport({ x: -5200, y: -2600, scale: 1 });
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    frames.flush();
    const slice = [...controller.nodes.keys()].filter((id) => !atArrival.has(id) && id.startsWith('s')).map((id) => arrivalShape(Number(id.slice(1))));
    // A node a millisecond: the frame's slice holds as many nodes as it has milliseconds.
    expect(controller.nodes.size - atArrival.size).toBe(BUILD_SLICE_MS);
    expect(slice.length).toBeGreaterThan(0);
    expect(slice.filter((box) => box.x < 4800 || box.y < 2300)).toEqual([]);
    // Those in view come before those only near it.
    const seen = controller.view.visibleRect();
    expect(slice.filter((box) => !rectsTouch(box, seen))).toEqual([]);
    expect(tellings).toEqual([{ drawn: true, allBuilt: false }]);
    frames.flushAll(EVERY_FRAME);
    vi.restoreAllMocks();
    expect(controller.nodes.size).toBe(boardElements(made.doc).size);
    // Built far from the view: off the layer; the view brought there draws it.
    const middle = controller.nodes.get('s300')!;
    expect(middle.getParent()).toBeNull();
    // A frame that draws in view tells at once; those that build far away
    // only add to the one telling of the last frame.
    expect(tellings.filter((telling) => !telling.drawn && !telling.allBuilt)).toEqual([]);
    expect(tellings.at(-1)).toEqual({ drawn: false, allBuilt: true });
    expect([...controller.nodes.keys()].filter((id) => !atArrival.has(id) && !told.has(id))).toEqual([]);
    controller.applyViewport({ x: 0, y: -1300, scale: 1 });
    frames.flushAll();
    expect(middle.getParent()).toBe(controller.elementsLayer);
  });

  it('builds each waiting node once, asking no drawing of each, and a slice that brings no node in view stacks nothing again', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const { controller } = made;
    const binding = controller.binding as unknown as { buildWaiting(budgetMs: number): void; rebuildNode(id: string, draw?: boolean, attach?: boolean): void; restack(): void };
    const peer = peerBoard();
    arrive(made, peer);
    const waiting = new Set(boardElements(made.doc).keys());
    for (const id of controller.nodes.keys()) waiting.delete(id);
    // The top-right corner: its nodes come early among those waiting, so a slice that builds the last
    // of them goes on through the waiting ones in their order and meets them again.
    controller.applyViewport({ x: -4900, y: 0, scale: 1 });
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    const builds = vi.spyOn(binding, 'rebuildNode');
    const restacks = vi.spyOn(binding, 'restack');
    // What each slice that builds does itself, apart from the view's own updates in the same frames.
    const slices: { inView: boolean; restacks: number }[] = [];
    const slice = binding.buildWaiting.bind(binding);
    vi.spyOn(binding, 'buildWaiting').mockImplementation((budgetMs) => {
      const before = new Set(controller.nodes.keys());
      const stacked = restacks.mock.calls.length;
      slice(budgetMs);
      const fresh = [...controller.nodes.keys()].filter((id) => !before.has(id));
      if (fresh.length > 0) slices.push({ inView: fresh.some((id) => controller.nodes.get(id)?.getParent() === controller.elementsLayer), restacks: restacks.mock.calls.length - stacked });
    });
    frames.flushAll(EVERY_FRAME);
    vi.restoreAllMocks();
    expect(controller.nodes.size).toBe(total(peer));
    const built = builds.mock.calls.map(([id]) => id);
    expect(built.filter((id, i) => built.indexOf(id) !== i)).toEqual([]);
    expect(new Set(built)).toEqual(waiting);
    expect(builds.mock.calls.filter(([, draw]) => draw !== false)).toEqual([]);
    expect(slices.some((one) => one.inView) && slices.some((one) => !one.inView)).toBe(true);
    expect(slices.filter((one) => (one.restacks > 0) !== one.inView)).toEqual([]);
  });

  it('draws what it built in view at once before it builds any node that waits, unless the view moved to those meanwhile', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const { controller } = made;
    // The empty board drawn before its content arrives, as a room's first sync finds it.
    frames.flushAll();
    arrive(made, peerBoard());
    const atArrival = controller.nodes.size;
    const log = drawsAndBuilds(made);
    frames.flush();
    expect(log).toEqual(['draw']);
    frames.flush();
    expect(log.slice(1, 2)).toEqual(['build']);
    // The view moved to nodes that wait before the first frame: they are built in it.
    vi.restoreAllMocks();
    const again = board();
    frames.flushAll();
    arrive(again, peerBoard());
    again.controller.applyViewport({ x: -5200, y: -2600, scale: 1 });
    frames.flush();
    expect(again.controller.nodes.size).toBeGreaterThan(atArrival);
  });

  it('opened with its content already there, draws what it built at once before it builds any node that waits', () => {
    const frames = installBoardEnvironment();
    const made = board({ doc: peerBoard() });
    const log = drawsAndBuilds(made);
    frames.flush();
    expect(log).toEqual(['draw']);
    frames.flushAll(EVERY_FRAME);
    expect(made.controller.nodes.size).toBe(COUNT + Math.ceil(COUNT / 7) + 3);
  });

  it.each([
    { what: 'in the corner, a connector across it', view: null, extra: 'across' },
    { what: 'moved from the corner, a connector to a text far away', view: { x: -150, y: -100, scale: 1 }, extra: 'text' },
    { what: 'in full view', view: { x: 10, y: 10, scale: 0.1 }, extra: null },
    { what: 'in full view, shapes alone,', view: { x: 10, y: 10, scale: 0.1 }, extra: 'no connectors' }
  ])('draws the board arriving $what only where something shows: nodes built in the margin or culled there, and connectors routed again out of view, ask for no drawing', ({ view, extra }) => {
    const frames = installBoardEnvironment();
    const made = board();
    const { controller } = made;
    const binding = controller.binding as unknown as { rebuildNode(id: string, draw?: boolean, attach?: boolean): void; renderConnector(id: string, element: unknown): void };
    const layer = controller.elementsLayer;
    const peer = extra === 'no connectors' ? new Y.Doc() : peerBoard();
    peer.transact(() => {
      if (extra === 'no connectors') for (let i = 0; i < COUNT; i++) insertElement(peer, arrivalShape(i), 'seed');
      // Both ends far from the corner, its line across it: built off the layer, brought back by the culling.
      if (extra === 'across') insertElement(peer, { id: 'cacross', type: 'connector', from: 's6', to: 's180', route: 'straight' }, 'seed');
      // Its far end a text, whose height only its node tells: the line in view moves once that node is built.
      if (extra === 'text') {
        insertElement(peer, { id: 'tfar', type: 'text', x: 5000, y: 2400, width: 60, text: 'un texte sur bien des lignes, loin du coin' }, 'seed');
        insertElement(peer, { id: 'ctext', type: 'connector', from: 's31', to: 'tfar', route: 'straight' }, 'seed');
      }
    });
    if (view) controller.applyViewport(view);
    const seen = controller.view.visibleRect();
    const inView = (node: Konva.Node | undefined) => !!node && node.getParent() === layer && rectsTouch(node.getClientRect({ relativeTo: layer }), seen);
    const shown = () => new Set(layer.getChildren().filter(inView));
    // In order: each drawing, and each change of what shows (a node built or brought back in view, a connector there routed elsewhere).
    const log: ('draw' | 'shows' | 'frame')[] = [];
    layer.on('draw', () => log.push('draw'));
    const build = binding.rebuildNode.bind(binding);
    vi.spyOn(binding, 'rebuildNode').mockImplementation((id, draw, attach) => {
      build(id, draw, attach);
      if (inView(controller.nodes.get(id))) log.push('shows');
    });
    const route = binding.renderConnector.bind(binding);
    vi.spyOn(binding, 'renderConnector').mockImplementation((id, element) => {
      const was = controller.nodes.get(id)?.getAttr('wbRoute');
      route(id, element);
      if (inView(controller.nodes.get(id)) && controller.nodes.get(id)?.getAttr('wbRoute') !== was) log.push('shows');
    });
    const cull = controller.view.applyCulling.bind(controller.view);
    vi.spyOn(controller.view, 'applyCulling').mockImplementation((rect) => {
      const before = shown();
      cull(rect);
      if ([...shown()].some((node) => !before.has(node))) log.push('shows');
    });
    arrive(made, peer);
    // A node a millisecond: the frames build those near the view a few at a time.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    for (let i = 0; i < EVERY_FRAME && frames.pending > 0; i++) {
      log.push('frame');
      frames.flush();
    }
    vi.restoreAllMocks();
    expect(controller.nodes.size).toBe(total(peer));
    if (extra === 'across') expect(inView(controller.nodes.get('cacross'))).toBe(true);
    if (extra === 'text') expect(connectorDrawn(made, 'ctext')).toEqual(connectorRouted(made, 'ctext'));
    // Each drawing follows a change of what shows since the one before; each change is drawn in its frame or the next.
    const needless: number[] = [];
    const late: number[] = [];
    let waiting: { at: number; frames: number } | null = null;
    log.forEach((entry, i) => {
      if (entry === 'shows') waiting ??= { at: i, frames: 0 };
      else if (entry === 'frame' && waiting && ++waiting.frames > 1) late.push(waiting.at);
      else if (entry === 'draw') {
        if (!waiting) needless.push(i);
        waiting = null;
      }
    });
    expect(needless).toEqual([]);
    expect([...new Set(late)]).toEqual([]);
    expect(waiting).toBeNull();
  });

  it('builds at once as many as it may, and a peer’s change to a node already built at once with new ones', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const few = new Y.Doc();
    few.transact(() => {
      for (let i = 0; i < BUILD_AT_ONCE; i++) insertElement(few, arrivalShape(i), 'seed');
    });
    arrive(made, few);
    expect(made.controller.nodes.size).toBe(BUILD_AT_ONCE);
    const before = made.controller.nodes.get(`s${BUILD_AT_ONCE - 1}`)!;
    const more = new Y.Doc();
    Y.applyUpdate(more, Y.encodeStateAsUpdate(made.doc));
    more.on('update', (update: Uint8Array) => Y.applyUpdate(made.doc, update, 'room'));
    more.transact(() => {
      boardElements(more).get(`s${BUILD_AT_ONCE - 1}`)!.set('fill', '#ff0000');
      for (let i = BUILD_AT_ONCE; i < COUNT; i++) insertElement(more, arrivalShape(i), 'seed');
    });
    const after = made.controller.nodes.get(`s${BUILD_AT_ONCE - 1}`)!;
    expect(after).not.toBe(before);
    expect(made.controller.nodes.has('s599')).toBe(false);
    frames.flushAll(EVERY_FRAME);
    expect(made.controller.nodes.size).toBe(COUNT);
  });

  const INPUTS = ['pointerdown', 'keydown', 'paste', 'drop', 'contextmenu'];
  const inputRows: [string, () => unknown][] = [
    ['Ctrl+A selects every element, each in the frame', () => keyDown('a', { ctrlKey: true, bubbles: true }, document.body)],
    ...INPUTS.map((type): [string, () => unknown] => [`a ${type} anywhere on the page`, () => document.body.dispatchEvent(new Event(type, { bubbles: true }))])
  ];
  it.each(inputRows)('builds the rest before the user’s input is handled: %s; then it listens no more', (label, input) => {
    installBoardEnvironment();
    const off = vi.spyOn(window, 'removeEventListener');
    const made = board();
    const peer = peerBoard();
    arrive(made, peer);
    input();
    expect(made.controller.nodes.size).toBe(total(peer));
    if (label.startsWith('Ctrl+A')) {
      expect(made.controller.selection.ids.size).toBe(total(peer));
      expect(made.controller.transformer.nodes().length).toBe(COUNT);
    }
    expect(off.mock.calls.filter(([type, , options]) => INPUTS.includes(String(type)) && (options as AddEventListenerOptions)?.capture === true).map(([type]) => type).sort()).toEqual([...INPUTS].sort());
  });

  it('a board closed while nodes wait builds nothing more and listens no more', () => {
    const frames = installBoardEnvironment();
    const on = vi.spyOn(window, 'addEventListener');
    const off = vi.spyOn(window, 'removeEventListener');
    const made = board();
    arrive(made, peerBoard());
    const built = made.controller.nodes.size;
    made.controller.destroy();
    frames.flushAll(50);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    const onInput = (made.controller.binding as unknown as { onInput: unknown }).onInput;
    // Taken before any other listener of the page sees the input.
    const inputs = (spy: typeof on) =>
      spy.mock.calls.filter(([type, listener, options]) => INPUTS.includes(String(type)) && listener === onInput && (options as AddEventListenerOptions)?.capture === true).length;
    expect(inputs(on)).toBe(INPUTS.length);
    expect(inputs(off)).toBe(INPUTS.length);
    expect(made.controller.nodes.size).toBeLessThanOrEqual(built);
  });

  it('a second arrival after the first was built waits for the input again', () => {
    const frames = installBoardEnvironment();
    const made = board();
    arrive(made, peerBoard());
    frames.flushAll(EVERY_FRAME);
    const second = new Y.Doc();
    second.transact(() => {
      for (let i = 0; i < COUNT; i++) insertElement(second, { ...arrivalShape(i), id: `t${i}`, y: arrivalShape(i).y + 4000 }, 'seed');
    });
    arrive(made, second);
    expect(made.controller.nodes.has('t599')).toBe(false);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(made.controller.nodes.has('t599')).toBe(true);
  });

  // 200 shapes 30 px apart, all in the view at the origin.
  const inViewBoard = (): Y.Doc => {
    const doc = new Y.Doc();
    doc.transact(() => {
      for (let i = 0; i < 200; i++) insertElement(doc, { id: `v${i}`, type: 'shape', shape: 'rect', x: (i % 20) * 30, y: Math.floor(i / 20) * 30, width: 20, height: 20 }, 'seed');
    });
    return doc;
  };
  it.each([
    { what: 'opened with more nodes than it builds at once, all in view', open: () => board({ doc: inViewBoard() }) },
    {
      what: 'whose content arrived from its room, built in the next frames',
      open: () => {
        const made = board();
        arrive(made, peerBoard());
        return made;
      }
    }
  ])('a board $what listens to no input once its nodes are all built, and draws its hit graph with its drawings again', ({ open }) => {
    const frames = installBoardEnvironment();
    const on = vi.spyOn(window, 'addEventListener');
    const off = vi.spyOn(window, 'removeEventListener');
    const hitDrawn = vi.spyOn(Konva.Layer.prototype, 'drawHit');
    const made = open();
    frames.flushAll(EVERY_FRAME);
    const { controller } = made;
    expect(controller.nodes.size).toBe(boardElements(made.doc).size);
    const onInput = (controller.binding as unknown as { onInput: unknown }).onInput;
    const inputs = (spy: typeof on) => spy.mock.calls.filter(([type, listener]) => INPUTS.includes(String(type)) && listener === onInput).length;
    expect(inputs(on)).toBe(inputs(off));
    hitDrawn.mockClear();
    controller.elementsLayer.draw();
    expect(hitDrawn.mock.contexts.filter((layer) => layer === controller.elementsLayer).length).toBe(1);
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
    frames.flushAll(EVERY_FRAME);
    expect(made.controller.nodes.get('s598')!.x()).toBe(10);
    expect(made.controller.nodes.has('s599')).toBe(false);
    expect(made.controller.nodes.size).toBe(total(peer));
  });

  // Two far shapes on one spot, the upper one sent first: built in a later
  // frame once the view is there, each stands by its place in the stacking.
  it('stacks what it builds in a later frame by the board’s order, not by the order it was sent in', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const peer = peerBoard();
    peer.transact(() => {
      insertElement(peer, { ...arrivalShape(599), id: 'upper', z: 5000 }, 'seed');
      insertElement(peer, { ...arrivalShape(599), id: 'lower', z: -5000 }, 'seed');
    });
    arrive(made, peer);
    const { controller } = made;
    expect(controller.nodes.has('upper')).toBe(false);
    controller.applyViewport({ x: -5200, y: -2600, scale: 1 });
    frames.flushAll(EVERY_FRAME);
    const stacked = controller.elementsLayer.getChildren();
    const place = (id: string) => stacked.indexOf(controller.nodes.get(id)!);
    expect(place('lower')).toBeGreaterThanOrEqual(0);
    expect(place('lower')).toBeLessThan(place('s599'));
    expect(place('s599')).toBeLessThan(place('upper'));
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

  it('builds the nodes of 300 notes, each with its vote icon, reading that icon’s path once, and draws each icon as its path gives it', () => {
    const frames = installBoardEnvironment();
    // A user who may vote: each note has its icon, shown under the pointer.
    const made = board({ userKey: 'camille' });
    const peer = new Y.Doc();
    peer.transact(() => {
      for (let i = 0; i < 300; i++) insertElement(peer, { id: `n${i}`, type: 'note', x: (i % 20) * 200, y: Math.floor(i / 20) * 200, width: 150, height: 120, text: `Note ${i}` }, 'seed');
    });
    const parsed = vi.spyOn(Konva.Path, 'parsePathData');
    arrive(made, peer);
    frames.flushAll(EVERY_FRAME);
    const calls = parsed.mock.calls.length;
    vi.restoreAllMocks();
    expect(made.controller.nodes.size).toBe(300);
    expect(calls).toBeLessThanOrEqual(1);
    const icons = [...made.controller.nodes.values()].map((node) => node.findOne('Path') as Konva.Path);
    expect(icons.every((icon) => icon !== undefined)).toBe(true);
    const fresh = Konva.Path.parsePathData(icons[0].data());
    for (const icon of [icons[0], icons.at(-1)!]) {
      expect(icon.dataArray).toEqual(fresh);
      expect(icon.pathLength).toBe(Konva.Path.getPathLength(fresh));
    }
  });
  it("a frame a peer renames while it still waits to be built is listed under its new name", () => {
    const frames = installBoardEnvironment();
    const onFramesChange = vi.fn();
    const made = board({ onFramesChange });
    const peer = peerBoard();
    insertElement(peer, { id: 'far', type: 'frame', name: 'Avant', x: 9000, y: 9000, width: 400, height: 300 }, 'seed');
    arrive(made, peer);
    const other = peerInRoom(made.doc);
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
    // One frame: the list is sent and a first slice built, the far frame not among it.
    frames.flush();
    expect([made.controller.nodes.has('far'), onFramesChange.mock.lastCall?.[0].map((frame: { name: string }) => frame.name)]).toEqual([false, ['Avant']]);
    boardElements(other).get('far')!.set('name', 'Après');
    frames.flush();
    expect(onFramesChange.mock.lastCall?.[0].map((frame: { name: string }) => frame.name)).toEqual(['Après']);
  });
});
