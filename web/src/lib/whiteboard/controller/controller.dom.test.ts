import Konva from 'konva';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { boardElements, insertElement, setElementText, updateElement, whiteboardLocalOrigin } from '../model/document';
import { WhiteboardHistory } from '../model/history';
import { paperColor } from '../render/appearance';
import { NODE_ATTRS, NODE_NAMES } from '../render/element-base';
import { canvasCalls } from '../render/testing/fake-canvas';
import { measureText } from '../render/text-layout';
import { createTestBoard, installBoardEnvironment, type ManualFrames, type TestBoard } from './testing/board';
import { keyDown } from './testing/pointer';

let frames: ManualFrames;
const boards: TestBoard[] = [];
const REMOTE = 'peer';

beforeEach(() => {
  frames = installBoardEnvironment();
  document.documentElement.removeAttribute('data-theme');
});

afterEach(() => {
  for (const board of boards.splice(0)) board.controller.destroy();
  vi.restoreAllMocks();
});

function board(options: Parameters<typeof createTestBoard>[0] = {}): TestBoard {
  const made = createTestBoard(options);
  boards.push(made);
  return made;
}

/** A second replica of the board: its writes reach the first as remote updates. */
function peerOf(doc: Y.Doc): Y.Doc {
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
  peer.on('update', (update: Uint8Array, origin: unknown) => {
    if (origin !== 'from-board') Y.applyUpdate(doc, update, REMOTE);
  });
  doc.on('update', (update: Uint8Array, origin: unknown) => {
    if (origin !== REMOTE) Y.applyUpdate(peer, update, 'from-board');
  });
  return peer;
}

const seed = (doc: Y.Doc) => {
  insertElement(doc, { id: 'n1', type: 'note', x: 10, y: 20, width: 180, height: 140, color: '#fff3b0', text: 'Bonjour' });
  insertElement(doc, { id: 's1', type: 'shape', shape: 'rect', x: 300, y: 20, width: 120, height: 80, fill: '#ffffff' });
  insertElement(doc, { id: 'c1', type: 'connector', from: 'n1', to: 's1', x1: 0, y1: 0, x2: 0, y2: 0 });
};

describe('document observer', () => {
  it.each([
    { what: 'a remote move is patched in place', id: 's1', patch: { x: 400 }, rebuilt: false, check: (node: Konva.Group) => node.x() === 400 },
    { what: 'a remote fill rebuilds the shape', id: 's1', patch: { fill: '#ff0000' }, rebuilt: true, check: () => true },
    { what: "a connector's x1 rebuilds it", id: 'c1', patch: { x1: 50 }, rebuilt: true, check: () => true },
    { what: 'a remote restack is patched', id: 'n1', patch: { z: 99 }, rebuilt: false, check: (node: Konva.Group) => node.zIndex() === 2 },
    { what: "a connector's opacity is patched", id: 'c1', patch: { opacity: 0.4 }, rebuilt: false, check: (node: Konva.Group) => node.opacity() === 0.4 },
    { what: "a connector's opacity above 1 is patched to 1", id: 'c1', patch: { opacity: 3 }, rebuilt: false, check: (node: Konva.Group) => node.opacity() === 1 },
    { what: "a connector's opacity below 0 is patched to 0", id: 'c1', patch: { opacity: -2 }, rebuilt: false, check: (node: Konva.Group) => node.opacity() === 0 },
    { what: "a connector's opacity that is no number is patched to 1", id: 'c1', patch: { opacity: '0.5' }, rebuilt: false, check: (node: Konva.Group) => node.opacity() === 1 },
    { what: "a connector's restack is patched", id: 'c1', patch: { z: -5 }, rebuilt: false, check: (node: Konva.Group) => node.getAttr(NODE_ATTRS.z) === -5 && node.zIndex() === 0 },
    { what: "a connector's stacking that is no number is patched to 0", id: 'c1', patch: { z: 'haut' }, rebuilt: false, check: (node: Konva.Group) => node.getAttr(NODE_ATTRS.z) === 0 },
    { what: 'a remote lock is patched: the node no longer drags', id: 's1', patch: { locked: true }, rebuilt: false, check: (node: Konva.Group) => !node.draggable() }
  ])('$what', ({ id, patch, rebuilt, check }) => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const peer = peerOf(doc);
    const before = controller.nodes.get(id)!;
    updateElement(peer, id, patch, 'elsewhere');
    const after = controller.nodes.get(id)!;
    expect(after !== before).toBe(rebuilt);
    expect(check(after)).toBe(true);
  });

  it('re-routes the connector of a moved element', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const line = () => controller.connectorPoints(controller.snapshot('c1')!);
    const start = line();
    updateElement(doc, 's1', { x: 600 }, REMOTE);
    expect(line()).not.toEqual(start);
    expect(Math.max(...line().filter((_, i) => i % 2 === 0))).toBeGreaterThan(Math.max(...start.filter((_, i) => i % 2 === 0)));
  });

  it('rebuilds text changes once, at the next frame, together', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    frames.flushAll();
    const note = controller.nodes.get('n1')!;
    const shape = controller.nodes.get('s1')!;
    setElementText(doc.getMap<Y.Map<unknown>>('elements').get('n1')!, 'Un', REMOTE);
    setElementText(doc.getMap<Y.Map<unknown>>('elements').get('n1')!, 'Deux', REMOTE);
    setElementText(doc.getMap<Y.Map<unknown>>('elements').get('s1')!, 'Trois', REMOTE);
    expect(controller.nodes.get('n1')).toBe(note);
    const built = vi.spyOn(controller.binding, 'rebuildNode');
    frames.flush();
    expect(built.mock.calls.map((call) => call[0]).sort()).toEqual(['n1', 's1']);
    expect(controller.nodes.get('n1')).not.toBe(note);
    expect(controller.nodes.get('s1')).not.toBe(shape);
    // Nothing left to rebuild, no frame is asked for again.
    frames.flushAll();
    expect(frames.pending).toBe(0);
  });

  it('rebuilds at once a text retyped in the change that moves its note', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    frames.flushAll();
    const before = controller.nodes.get('n1')!;
    doc.transact(() => {
      setElementText(boardElements(doc).get('n1')!, 'Ailleurs');
      boardElements(doc).get('n1')!.set('x', 40);
    }, REMOTE);
    // Built again now, not patched in place with its text a frame later.
    const node = controller.nodes.get('n1')!;
    expect([node === before, node.x(), controller.binding.pendingTextRebuilds.size]).toEqual([false, 40, 0]);
  });

  it('moves in place the note whose text is being edited when a change writes its text and moves it: the editor draws that text', () => {
    const doc = new Y.Doc();
    seed(doc);
    const layer = document.body.appendChild(document.createElement('div'));
    const { controller } = board({ doc, editorLayerEl: layer });
    frames.flushAll();
    controller.openRichEditor('n1');
    const before = controller.nodes.get('n1')!;
    doc.transact(() => {
      setElementText(boardElements(doc).get('n1')!, 'Ailleurs');
      boardElements(doc).get('n1')!.set('x', 40);
    }, REMOTE);
    frames.flushAll();
    expect([controller.nodes.get('n1') === before, before.x()]).toEqual([true, 40]);
    controller.closeEditors();
    layer.remove();
  });

  it("keeps a dragged element where the drag put it, against its own live writes and a peer's move alike, and takes a peer's turn there", () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const peer = peerOf(doc);
    const node = controller.nodes.get('n1')!;
    controller.setDragging(['n1']);
    node.x(77);
    updateElement(doc, 'n1', { x: 60 }, whiteboardLocalOrigin);
    expect(controller.nodes.get('n1')).toBe(node);
    expect(node.x()).toBe(77);
    updateElement(peer, 'n1', { y: 500 }, 'elsewhere');
    updateElement(peer, 'n1', { x: 5, rotation: 30 }, 'elsewhere');
    expect([controller.nodes.get('n1'), node.x(), node.y(), node.rotation()]).toEqual([node, 77, 20, 30]);
    controller.clearDragging();
  });

  it.each([
    { origin: 'the local origin', value: whiteboardLocalOrigin, local: true },
    { origin: "the rich-text binding's origin", value: ySyncPluginKey, local: true },
    { origin: 'a provider update', value: 'provider', local: false }
  ])('counts $origin as local: $local', ({ value, local }) => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const node = controller.nodes.get('s1')!;
    controller.setSelection(['s1']);
    controller.setTransforming(true);
    // This view's own restyle of what it resizes is built at once; another's waits for the resize to let go.
    updateElement(doc, 's1', { fill: '#ff0000' }, value);
    expect(controller.nodes.get('s1') !== node).toBe(local);
    controller.setTransforming(false);
  });

  it.each([
    { gesture: 'drag', start: (c: TestBoard['controller']) => c.setDragging(['s1']), end: (c: TestBoard['controller']) => c.clearDragging(), othersWait: false },
    {
      gesture: 'resize',
      start: (c: TestBoard['controller']) => {
        c.setSelection(['s1']);
        c.setTransforming(true);
      },
      end: (c: TestBoard['controller']) => c.setTransforming(false),
      othersWait: true
    }
  ])("builds a node a peer restyles or retypes under this view's $gesture once the gesture lets go of it (others' texts wait: $othersWait)", ({ start, end, othersWait }) => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const peer = peerOf(doc);
    frames.flushAll();
    const node = controller.nodes.get('s1')!;
    const other = controller.nodes.get('n1')!;
    start(controller);
    updateElement(peer, 's1', { fill: '#ff0000' }, 'elsewhere');
    setElementText(boardElements(peer).get('s1')!, 'Tenu', 'elsewhere');
    setElementText(boardElements(peer).get('n1')!, 'Libre', 'elsewhere');
    frames.flushAll();
    expect(controller.nodes.get('s1')).toBe(node);
    expect(controller.nodes.get('n1') === other).toBe(othersWait);
    // Frames pass while the held rebuild waits: nothing is drawn for it meanwhile.
    const draws = vi.spyOn(controller.elementsLayer, 'batchDraw');
    frames.flushAll(5);
    expect(draws).not.toHaveBeenCalled();
    end(controller);
    frames.flushAll();
    expect(controller.nodes.get('s1')).not.toBe(node);
    expect(controller.nodes.get('n1')).not.toBe(other);
  });

  it('removes the node of a deleted element and its connector entry', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    doc.transact(() => boardElements(doc).delete('c1'), REMOTE);
    expect(controller.nodes.has('c1')).toBe(false);
    expect(controller.connectorIndex.has('c1')).toBe(false);
    expect(controller.elementsLayer.find('.wb-element')).toHaveLength(2);
  });

  it('draws the layer once per transaction', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    frames.flushAll();
    const draws = vi.spyOn(controller.elementsLayer, 'draw');
    doc.transact(() => {
      updateElement(doc, 'n1', { x: 1 }, REMOTE);
      updateElement(doc, 's1', { fill: '#00ff00' }, REMOTE);
      insertElement(doc, { id: 't9', type: 'text', x: 0, y: 0, width: 100, text: 'x' }, REMOTE);
    }, REMOTE);
    frames.flushAll();
    expect(draws).toHaveBeenCalledTimes(1);
    expect(controller.nodes.has('t9')).toBe(true);
  });
});

describe('construction and teardown', () => {
  it('gives a container without a size an 800 by 600 stage until it is laid out', () => {
    const { controller, resize } = board({ size: null });
    expect(controller.viewSize()).toEqual({ width: 800, height: 600 });
    resize(1024, 700);
    expect(controller.viewSize()).toEqual({ width: 1024, height: 700 });
  });

  it.each([
    ['both sides', 1024, 700, { width: 1024, height: 700 }],
    ['its width', 1024, 600, { width: 1024, height: 600 }],
    ['its height', 800, 700, { width: 800, height: 700 }],
    ['its height, with no width laid out', 0, 700, { width: 800, height: 700 }],
    ['its width, with no height laid out', 1024, 0, { width: 1024, height: 600 }],
    ['nothing', 800, 600, null],
    ['to nothing, hidden', 0, 0, null]
  ])('sizes and draws each layer once when its container changes %s', (_label, width, height, sized) => {
    const { controller, resize } = board();
    // The overlay showing something: until then it has no picture canvas to size (see stored-first-frame's tests).
    controller.overlayLayer.add(new Konva.Rect({ width: 10, height: 10, fill: '#fff', listening: false }));
    controller.overlayLayer.draw();
    const layers = controller.stage.getLayers();
    const setSize = vi.spyOn(Konva.Layer.prototype as unknown as { _setSize(size: unknown): void }, '_setSize');
    const drawn = vi.spyOn(Konva.Layer.prototype, 'draw');
    resize(width, height);
    expect(controller.viewSize()).toEqual(sized ?? { width: 800, height: 600 });
    expect(setSize.mock.calls).toEqual(sized ? layers.map(() => [sized]) : []);
    expect(setSize.mock.contexts).toEqual(sized ? layers : []);
    expect(drawn.mock.contexts).toEqual(sized ? layers : []);
  });

  it('builds an empty board and sends an empty frames list once', () => {
    const onFramesChange = vi.fn();
    const { controller } = board({ onFramesChange });
    frames.flushAll();
    expect(controller.nodes.size).toBe(0);
    expect(onFramesChange.mock.calls).toEqual([[[]]]);
  });

  it('leaves a shared history usable by the next view of the board', () => {
    const doc = new Y.Doc();
    seed(doc);
    const history = new WhiteboardHistory({ elements: boardElements(doc) });
    const first = createTestBoard({ doc, history });
    history.atomic(() => updateElement(doc, 'n1', { x: 500 }));
    first.controller.destroy();
    const second = board({ doc, history });
    expect(history.canUndo()).toBe(true);
    expect(history.undo()).toBe(true);
    expect(boardElements(doc).get('n1')!.get('x')).toBe(10);
    expect(second.controller.nodes.get('n1')!.x()).toBe(10);
    history.destroy();
  });

  it('destroyed once more, leaves the next view of its shared history alone: its steps heard, its selection restored', () => {
    const doc = new Y.Doc();
    seed(doc);
    const history = new WhiteboardHistory({ elements: boardElements(doc) });
    const first = createTestBoard({ doc, history });
    first.controller.destroy();
    const onHistoryChange = vi.fn();
    const second = board({ doc, history, onHistoryChange });
    first.controller.destroy();
    second.controller.setSelection(['n1']);
    onHistoryChange.mockClear();
    second.controller.updateSelected({ fill: '#ff0000' });
    expect(onHistoryChange).toHaveBeenLastCalledWith(expect.objectContaining({ canUndo: true }));
    second.controller.setSelection([]);
    expect(history.undo()).toBe(true);
    expect(second.controller.getSelection()).toEqual(['n1']);
    history.destroy();
  });

  it('destroys a history it made itself', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = createTestBoard({ doc });
    const history = controller.history;
    controller.destroy();
    updateElement(doc, 'n1', { x: 500 });
    expect(history.canUndo()).toBe(false);
    expect(controller.stage.getLayers()).toHaveLength(0);
  });

  // A container not laid out yet on one side or both: the view takes its usual size until the container has one.
  it.each([
    [900, 0],
    [0, 700],
    [0, 0]
  ])('in a container of %i × %i, starts at 800 × 600, then takes the container’s size', (width, height) => {
    const made = board({ size: { width, height } });
    expect([made.controller.stage.width(), made.controller.stage.height()]).toEqual([800, 600]);
    made.resize(1000, 500);
    expect([made.controller.stage.width(), made.controller.stage.height()]).toEqual([1000, 500]);
  });

  it('treats a blank user key as none', () => {
    expect(board({ userKey: '   ' }).controller.userKey).toBeNull();
    expect(board({ userKey: 'u-1' }).controller.userKey).toBe('u-1');
  });

  it.each([
    { options: {}, keys: true, clipboard: true },
    { options: { keyboardShortcuts: false }, keys: false, clipboard: false },
    { options: { keyboardShortcuts: false, clipboard: true }, keys: false, clipboard: true },
    { options: { clipboard: false }, keys: true, clipboard: false }
  ])('reads the listener switches $options', ({ options, keys, clipboard }) => {
    const { controller } = board(options);
    expect([controller.keyboardShortcuts, controller.clipboardEvents]).toEqual([keys, clipboard]);
  });

  it.each([
    { where: 'on the board', options: {}, frame: ['Rect', NODE_NAMES.frameTitle], fill: 'none', play: true },
    { where: 'in a presentation', options: { framesAsPages: true }, frame: ['Rect'], fill: 'paper', play: false },
    { where: 'in a document', options: { framesAsPages: true, framePagesTransparent: true }, frame: ['Rect'], fill: undefined, play: false }
  ])('draws a frame and a video as it should $where', ({ options, frame, fill, play }) => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'f', type: 'frame', x: 0, y: 0, width: 400, height: 300, name: 'Page' });
    insertElement(doc, { id: 'v', type: 'video', asset: 'a1', x: 20, y: 20, width: 200, height: 120 });
    const media = { workspaceId: 'ws', peek: () => null, load: () => new Promise(() => {}), videoSource: () => new Promise(() => {}) };
    const { controller } = board({ doc, images: media as never, ...options });
    const page = controller.nodes.get('f')!;
    expect(page.getChildren().map((child) => child.name() || child.className)).toEqual(frame);
    if (fill !== 'none') expect((page.getChildren()[0] as Konva.Rect).fill()).toBe(fill === 'paper' ? paperColor() : fill);
    expect(!!controller.nodes.get('v')!.findOne(`.${NODE_NAMES.videoPlay}`)).toBe(play);
  });

  it('stops rendering once destroyed', () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = createTestBoard({ doc });
    frames.flushAll();
    controller.scheduleViewportUpdate();
    setElementText(boardElements(doc).get('n1')!, 'Plus tard', REMOTE);
    const texts = vi.spyOn(controller.binding, 'flushTextRebuilds');
    const views = vi.spyOn(controller.view, 'updateViewportDerivedState');
    controller.destroy();
    expect(() => updateElement(doc, 'n1', { fill: '#000000' }, REMOTE)).not.toThrow();
    frames.flushAll();
    expect(controller.nodes.size).toBe(0);
    expect(texts).not.toHaveBeenCalled();
    expect(views).not.toHaveBeenCalled();
  });
});

describe('the keys coming back to the board', () => {
  // After an editor closes, the board takes the keys on the next frame, unless the user gave them elsewhere meanwhile.
  it.each([
    ['nothing else took them', 'board', false],
    ['a field took them meanwhile', 'field', true]
  ])('when %s they go to the %s', (_label, expected, fieldTakes) => {
    const made = board();
    made.container.parentElement!.tabIndex = 0;
    const field = document.createElement('input');
    document.body.appendChild(field);
    made.controller.returnFocusToCanvas();
    if (fieldTakes) field.focus();
    frames.flushAll();
    expect(document.activeElement).toBe(expected === 'board' ? made.container.parentElement : field);
    field.remove();
  });
});

describe('theme', () => {
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('waits for the end of a drag before rebuilding every node once', async () => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const before = [...controller.nodes.values()];
    const rebuilds = vi.spyOn(controller.binding, 'fullRebuild');
    controller.setDragging(['n1']);
    document.documentElement.setAttribute('data-theme', 'dark');
    await nextTask();
    expect([...controller.nodes.values()]).toEqual(before);
    expect(rebuilds).not.toHaveBeenCalled();
    controller.clearDragging();
    expect(rebuilds).toHaveBeenCalledTimes(1);
    for (const node of before) expect([...controller.nodes.values()]).not.toContain(node);
  });

  it.each([
    { gesture: 'drag', start: (c: TestBoard['controller']) => c.setDragging(['n1']), end: (c: TestBoard['controller']) => c.clearDragging() },
    { gesture: 'resize', start: (c: TestBoard['controller']) => c.setTransforming(true), end: (c: TestBoard['controller']) => c.setTransforming(false) }
  ])('frames the selection on the nodes built again once the $gesture that held the theme change back ends', async ({ start, end }) => {
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    controller.setSelection(['n1']);
    const before = controller.nodes.get('n1')!;
    expect(controller.transformer.nodes()).toEqual([before]);
    start(controller);
    document.documentElement.setAttribute('data-theme', 'dark');
    await nextTask();
    end(controller);
    expect(controller.nodes.get('n1')).not.toBe(before);
    expect(controller.transformer.nodes()).toEqual([controller.nodes.get('n1')]);
  });

  it("ticks a note's task in the page's accent colour of the theme it changed to", async () => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, rich: [{ kind: 'task', checked: true, runs: [{ text: 'faite' }] }] });
    const { controller, container } = board({ doc });
    const fills = () => {
      const layer = controller.elementsLayer;
      layer.draw();
      return new Set(canvasCalls(layer.getCanvas()._canvas as HTMLCanvasElement).filter((call) => call.op === 'fill').map((call) => call.fillStyle));
    };
    container.parentElement!.style.setProperty('--accent', '#123abc');
    expect(fills().has('#123abc')).toBe(false);
    document.documentElement.setAttribute('data-theme', 'dark');
    await nextTask();
    expect(fills().has('#123abc')).toBe(true);
  });

  it('waits for the end of a resize too', async () => {
    const { controller } = board();
    const rebuilds = vi.spyOn(controller.binding, 'fullRebuild');
    controller.setTransforming(true);
    document.documentElement.setAttribute('data-theme', 'dark');
    await nextTask();
    expect(rebuilds).not.toHaveBeenCalled();
    controller.setTransforming(false);
    expect(rebuilds).toHaveBeenCalledTimes(1);
  });
});

describe('page fonts', () => {
  afterEach(() => {
    delete (document as { fonts?: unknown }).fonts;
  });

  it.each([
    { status: 'loaded', rebuilt: false },
    { status: 'loading', rebuilt: true }
  ])('with the fonts $status at construction, nodes are built again once they are ready: $rebuilt', async ({ status, rebuilt }) => {
    let ready: () => void = () => {};
    const whenReady = new Promise<void>((resolve) => (ready = resolve));
    Object.defineProperty(document, 'fonts', { configurable: true, value: { status, ready: whenReady } });
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const before = controller.nodes.get('n1');
    ready();
    await whenReady;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(controller.nodes.get('n1') !== before).toBe(rebuilt);
  });

  it('a font face loaded after the board opened empties the measure cache and builds the nodes again, until the board closes', () => {
    const fonts = Object.assign(new EventTarget(), { status: 'loaded', ready: Promise.resolve() });
    Object.defineProperty(document, 'fonts', { configurable: true, value: fonts });
    const doc = new Y.Doc();
    seed(doc);
    const { controller } = board({ doc });
    const cleared = vi.spyOn(measureText, 'clear');
    const before = controller.nodes.get('n1');
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(cleared).toHaveBeenCalledTimes(1);
    expect(controller.nodes.get('n1')).not.toBe(before);
    controller.destroy();
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(cleared).toHaveBeenCalledTimes(1);
  });
});

describe('frames list', () => {
  it('is sent once per change, only when it differs', () => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'f1', type: 'frame', name: 'Plan', x: 0, y: 0, width: 400, height: 300 });
    insertElement(doc, { id: 'n1', type: 'note', x: 10, y: 10, width: 100, height: 100 });
    const onFramesChange = vi.fn();
    board({ doc, onFramesChange });
    expect(onFramesChange).toHaveBeenCalledTimes(1);
    expect(onFramesChange.mock.calls[0][0]).toEqual([{ id: 'f1', name: 'Plan', x: 0, y: 0, width: 400, height: 300 }]);
    onFramesChange.mockClear();
    const sends = () => {
      frames.flushAll();
      const count = onFramesChange.mock.calls.length;
      onFramesChange.mockClear();
      return count;
    };
    updateElement(doc, 'n1', { x: 200 }, REMOTE);
    expect(sends()).toBe(0);
    updateElement(doc, 'f1', { name: 'Plan A' }, REMOTE);
    updateElement(doc, 'f1', { name: 'Plan B' }, REMOTE);
    expect(sends()).toBe(1);
    updateElement(doc, 'f1', { x: 5 }, REMOTE);
    expect(sends()).toBe(1);
    insertElement(doc, { id: 'f2', type: 'frame', name: 'Avant', x: -500, y: 10, width: 100, height: 100 }, REMOTE);
    frames.flushAll();
    expect(onFramesChange.mock.calls[0][0].map((f: { id: string }) => f.id)).toEqual(['f2', 'f1']);
  });

  it('follows the user’s own nudge of a frame: new coordinates, new order', () => {
    // Only the nudge's end timer is faked: animation frames stay the board's own.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const doc = new Y.Doc();
      insertElement(doc, { id: 'a', type: 'frame', name: 'A', x: 0, y: 0, width: 100, height: 100 });
      insertElement(doc, { id: 'b', type: 'frame', name: 'B', x: 120, y: 0, width: 100, height: 100 });
      const onFramesChange = vi.fn();
      const { controller } = board({ doc, onFramesChange });
      controller.setSelection(['b']);
      onFramesChange.mockClear();
      const last = () => onFramesChange.mock.calls.at(-1)?.[0] as { id: string; x: number }[] | undefined;
      keyDown('ArrowLeft');
      frames.flushAll();
      expect(last()?.find((f) => f.id === 'b')?.x).toBe(110);
      for (let i = 0; i < 20; i++) keyDown('ArrowLeft', { repeat: true });
      vi.advanceTimersByTime(500);
      frames.flushAll();
      expect(boardElements(doc).get('b')!.get('x')).toBeLessThan(0);
      expect(last()?.map((f) => f.id)).toEqual(['b', 'a']);
    } finally {
      vi.useRealTimers();
    }
  });
});
