// The elements layer while the view moves, through the board's controller
// (the canvas recorded, frames and the rest's timer run by hand): no hit
// graph until the view rests or a press comes, the picture of a slow drawing
// moved instead of the nodes, and a real drawing for every change of a node,
// for content the picture leaves out, and past its zoom limit.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Konva from 'konva';
import * as Y from 'yjs';
import { boardElements, insertElement } from '../model/document';
import { inputOf } from './input';
import { canvasCalls } from '../render/testing/fake-canvas';
import { MAX_CARRY_PICTURES, MAX_UNCOVERED_IN_MOTION, PICTURE_MAX_ZOOM, REDRAW_IN_MOTION_MS, SLOW_DRAW_MS, VIEW_REST_MS } from './elements-layer';
import { createTestBoard, installBoardEnvironment, type ManualFrames, type TestBoard } from './testing/board';

let frames: ManualFrames;
let clock = 0;
/** How long each reading of the clock moves it on: a drawing then takes at least that long. */
let tick = 0;
const boards: TestBoard[] = [];

beforeEach(() => {
  frames = installBoardEnvironment();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  clock = 0;
  tick = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => (clock += tick));
});

afterEach(() => {
  for (const made of boards.splice(0)) made.controller.destroy();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** `more`, and a 3 × 2 grid of shapes (100 × 60, 150 apart, outlined: a stroke each on the scene, a fill each on the hit graph) seen at scale 1, drawn; a peer replica beside it. */
function board(more: Record<string, unknown>[] = []): TestBoard & { peer: Y.Doc } {
  const doc = new Y.Doc();
  for (const element of more) insertElement(doc, element as never);
  for (let i = 0; i < 6; i++) insertElement(doc, { id: `s${i}`, type: 'shape', shape: 'rect', x: 50 + (i % 3) * 150, y: 50 + Math.floor(i / 3) * 150, width: 100, height: 60 } as never);
  const made = createTestBoard({ doc });
  boards.push(made);
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
  peer.on('update', (update: Uint8Array) => Y.applyUpdate(doc, update, 'peer'));
  frames.flushAll();
  return { ...made, peer };
}

const layerOf = (made: TestBoard) => made.controller.elementsLayer;
const sceneCalls = (made: TestBoard) => canvasCalls(layerOf(made).getCanvas()._canvas as HTMLCanvasElement);
const hitCalls = (made: TestBoard) => canvasCalls(layerOf(made).getHitCanvas()._canvas as HTMLCanvasElement);
/** The canvas calls a step makes: what is recorded on the canvas from now on. */
const callsDuring = (calls: () => { op: string }[], step: () => void): string[] => {
  const before = calls().length;
  step();
  return calls()
    .slice(before)
    .map((call) => call.op);
};
const pan = (made: TestBoard, dx: number, dy: number) => {
  made.controller.panBy(dx, dy);
  frames.flushAll();
};
const rest = () => {
  vi.advanceTimersByTime(VIEW_REST_MS);
  frames.flushAll();
};
const press = (made: TestBoard, type: string) => made.controller.stage.content.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: 10, clientY: 10 }));

describe('the hit graph while the view moves', () => {
  it('of an empty board sizes no canvas; the first node has it drawn at the stage\'s size', () => {
    const made = createTestBoard({ doc: new Y.Doc() });
    boards.push(made);
    frames.flushAll();
    const hit = layerOf(made).getHitCanvas();
    expect([hit.width, hit.height]).toEqual([0, 0]);
    insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 50, y: 50, width: 100, height: 60 } as never);
    frames.flushAll();
    expect([hit.width, hit.height]).toEqual([layerOf(made).getCanvas().width, layerOf(made).getCanvas().height]);
    expect(hitCalls(made).filter((call) => call.op === 'fill')).toHaveLength(1);
  });

  it('is left while the view pans and drawn once it rests, where the nodes are then', () => {
    const made = board();
    const during = callsDuring(() => hitCalls(made), () => {
      for (let i = 0; i < 5; i++) pan(made, 10, 4);
    });
    expect(during.filter((op) => op === 'fill')).toEqual([]);
    expect(layerOf(made).viewMoving).toBe(true);
    vi.advanceTimersByTime(VIEW_REST_MS - 1);
    expect(layerOf(made).viewMoving).toBe(true);
    const after = callsDuring(() => hitCalls(made), rest);
    expect(layerOf(made).viewMoving).toBe(false);
    expect(after.filter((op) => op === 'fill')).toHaveLength(6);
    // The last hit graph stands where the stage is now.
    const transforms = hitCalls(made).filter((call) => call.op === 'transform' || call.op === 'setTransform');
    expect(transforms.at(-1)?.args.slice(4)).toEqual([50 + 300 - 50, 200 - 20]);
  });

  it('hits nothing while the view moves; asked at rest, it is drawn first', () => {
    const made = board();
    pan(made, 0, 10);
    const read = vi.spyOn(layerOf(made).getHitCanvas().getContext()._context, 'getImageData');
    const asMoving = callsDuring(() => hitCalls(made), () => expect(layerOf(made).getIntersection({ x: 60, y: 60 })).toBeNull());
    expect(asMoving).toEqual([]);
    // Not even read: what it holds is where the nodes were.
    expect(read).not.toHaveBeenCalled();
    vi.advanceTimersByTime(VIEW_REST_MS);
    const asked = callsDuring(() => hitCalls(made), () => layerOf(made).getIntersection({ x: 60, y: 60 }));
    expect(asked.filter((op) => op === 'fill')).toHaveLength(6);
    // Drawn once: asked again, it is read as it stands.
    expect(callsDuring(() => hitCalls(made), () => layerOf(made).getIntersection({ x: 60, y: 60 })).filter((op) => op === 'fill')).toEqual([]);
  });

  it.each(['pointerdown', 'mousedown', 'touchstart', 'contextmenu'])('a %s rests the view at once: the stage reads a hit graph drawn where the nodes are', (type) => {
    const made = board();
    pan(made, 10, 0);
    const read = vi.spyOn(layerOf(made).getHitCanvas().getContext()._context, 'getImageData');
    const during = callsDuring(() => hitCalls(made), () => {
      press(made, type);
      layerOf(made).getIntersection({ x: 60, y: 60 });
    });
    expect(layerOf(made).viewMoving).toBe(false);
    expect(during.filter((op) => op === 'fill')).toHaveLength(6);
    expect(read).toHaveBeenCalled();
  });

  it('a press after a node was built again, before the frame that draws it, draws the hit graph for it; after that frame a press reads it as it stands', () => {
    const made = board();
    boardElements(made.peer).get('s0')!.set('fill', '#ff0000');
    expect(layerOf(made)._waitingForDraw).toBe(true);
    const fills = (step: () => void) => callsDuring(() => hitCalls(made), step).filter((op) => op === 'fill');
    const pressAndHit = (type: string) => () => {
      press(made, type);
      layerOf(made).getIntersection({ x: 60, y: 60 });
    };
    expect(fills(() => {
      pressAndHit('pointerdown')();
      layerOf(made).getIntersection({ x: 60, y: 60 });
    })).toHaveLength(6);
    // Drawn for that press: the next one, before the frame, reads it too.
    expect(fills(pressAndHit('mousedown'))).toEqual([]);
    frames.flushAll();
    expect(fills(pressAndHit('contextmenu'))).toEqual([]);
    // Another change, drawn in its frame before any press: the press reads that drawing.
    boardElements(made.peer).get('s1')!.set('fill', '#00ff00');
    frames.flushAll();
    expect(fills(pressAndHit('pointerdown'))).toEqual([]);
  });

  it.each([
    ['a pan', { deltaX: 30, deltaY: 0, ctrlKey: false }, [350 - 30, 200]],
    ['a zoom', { deltaX: 0, deltaY: -100, ctrlKey: true }, null]
  ] as const)('a press right after a wheel step of %s, before the frame that draws it, draws the hit graph where the step put the nodes', (_kind, delta, translation) => {
    const made = board();
    const stage = made.controller.stage;
    const before = { x: stage.x(), y: stage.y(), scale: stage.scaleX() };
    stage.content.dispatchEvent(new WheelEvent('wheel', { clientX: 200, clientY: 150, deltaMode: 0, bubbles: true, cancelable: true, ...delta }));
    expect({ x: stage.x(), y: stage.y(), scale: stage.scaleX() }).not.toEqual(before);
    const during = callsDuring(() => hitCalls(made), () => {
      press(made, 'pointerdown');
      layerOf(made).getIntersection({ x: 60, y: 60 });
    });
    expect(during.filter((op) => op === 'fill')).toHaveLength(6);
    // The last shape's place on the hit graph is where the stage puts it now.
    const last = hitCalls(made).filter((call) => call.op === 'transform' || call.op === 'setTransform').at(-1)?.args;
    expect(last?.slice(4)).toEqual(translation ?? [350 * stage.scaleX() + stage.x(), 200 * stage.scaleY() + stage.y()]);
    // Drawn for that press: the next one, before the frame, reads it as it stands.
    expect(callsDuring(() => hitCalls(made), () => {
      press(made, 'mousedown');
      layerOf(made).getIntersection({ x: 60, y: 60 });
    }).filter((op) => op === 'fill')).toEqual([]);
  });

  it('a press at rest asks for no drawing', () => {
    const made = board();
    press(made, 'pointerdown');
    expect(layerOf(made)._waitingForDraw).toBe(false);
  });
});

describe('the picture of a slow drawing', () => {
  it('is moved while the view pans, and every node is drawn for real once it rests', () => {
    const made = board();
    tick = 10;
    made.controller.elementsLayer.draw();
    const during = callsDuring(() => sceneCalls(made), () => {
      for (let i = 0; i < 4; i++) pan(made, 5, 5);
    });
    expect(during.filter((op) => op === 'drawImage')).toHaveLength(4);
    expect(during.filter((op) => op === 'stroke')).toEqual([]);
    // Placed where the view took the drawing: 20 px left and up of where it was.
    const placed = sceneCalls(made).filter((call) => call.op === 'setTransform').at(-1)!;
    expect(placed.args).toEqual([1, 0, 0, 1, -20, -20]);
    const after = callsDuring(() => sceneCalls(made), rest);
    expect(after.filter((op) => op === 'drawImage')).toEqual([]);
    expect(after.filter((op) => op === 'stroke')).toHaveLength(6);
  });

  it('gives way to a real drawing when a peer moves a node mid-pan, then comes back', () => {
    const made = board();
    tick = 10;
    made.controller.elementsLayer.draw();
    pan(made, 5, 0);
    const moved = callsDuring(() => sceneCalls(made), () => {
      boardElements(made.peer).get('s1')!.set('y', 300);
      pan(made, 5, 0);
    });
    expect(moved.filter((op) => op === 'drawImage')).toEqual([]);
    expect(moved.filter((op) => op === 'stroke')).toHaveLength(6);
    const next = callsDuring(() => sceneCalls(made), () => pan(made, 5, 0));
    expect(next.filter((op) => op === 'drawImage')).toHaveLength(1);
  });

  it.each([
    { what: 'a zoom in past the limit', step: (made: TestBoard) => made.controller.setViewport({ x: 0, y: 0, scale: PICTURE_MAX_ZOOM * 1.01 }), picture: false },
    { what: 'a zoom in within the limit', step: (made: TestBoard) => made.controller.setViewport({ x: 0, y: 0, scale: PICTURE_MAX_ZOOM * 0.99 }), picture: true },
    { what: 'a first step that brings content from outside the picture', step: (made: TestBoard) => made.controller.panBy(300, 0), picture: false, far: true },
    { what: 'a pan that keeps the content within the picture', step: (made: TestBoard) => made.controller.panBy(300, 0), picture: true, far: false }
  ])('$what: picture $picture', ({ step, picture, far }) => {
    // Beyond the view's right edge (800 px), with the content it belongs to.
    const made = board(far ? [{ id: 'far', type: 'shape', shape: 'rect', x: 1000, y: 50, width: 100, height: 60 }] : []);
    tick = 30;
    made.controller.elementsLayer.draw();
    const during = callsDuring(() => sceneCalls(made), () => {
      step(made);
      frames.flushAll();
    });
    expect(during.includes('drawImage')).toBe(picture);
    expect(during.includes('stroke')).toBe(!picture);
  });

  it.each([
    { ms: 30, picture: true },
    { ms: 10, picture: false }
  ])('content a going pan brings from outside it, a drawing taking $ms ms: picture $picture', ({ ms, picture }) => {
    const made = board([{ id: 'far', type: 'shape', shape: 'rect', x: 1000, y: 50, width: 100, height: 60 }]);
    tick = ms;
    made.controller.elementsLayer.draw();
    pan(made, -5, 0);
    // A third of the view's width comes in from the right: the picture does not hold it.
    const during = callsDuring(() => sceneCalls(made), () => pan(made, 300, 0));
    expect(during.includes('drawImage')).toBe(picture);
    expect(during.includes('stroke')).toBe(!picture);
  });

  it('is placed by the view it was taken at and the view now, in the canvas pixels', () => {
    Konva.pixelRatio = 2;
    try {
      const made = board();
      made.controller.setViewport({ x: 30, y: 10, scale: 0.5 });
      frames.flushAll();
      tick = 10;
      made.controller.elementsLayer.draw();
      made.controller.setViewport({ x: 50, y: -20, scale: 0.75 });
      frames.flushAll();
      // 1.5 times as large; its corner at (50 - 30 × 1.5, -20 - 10 × 1.5) = (5, -35) view pixels, twice that on the canvas.
      const placed = sceneCalls(made).filter((call) => call.op === 'setTransform').at(-1)!;
      expect(placed.args).toEqual([1.5, 0, 0, 1.5, 10, -70]);
    } finally {
      Konva.pixelRatio = 1;
    }
  });

  it('is drawn for real, not copied, into a drawing asked by the caller (an export)', () => {
    const made = board();
    tick = 10;
    made.controller.elementsLayer.draw();
    pan(made, 5, 0);
    const exported = layerOf(made).toCanvas({ pixelRatio: 1 });
    expect(canvasCalls(exported).some((call) => call.op === 'stroke')).toBe(true);
  });

  it('is taken again from the real drawing a change made, never kept from before it', () => {
    const made = board();
    tick = 10;
    made.controller.elementsLayer.draw();
    pan(made, 5, 0);
    const first = sceneCalls(made).filter((call) => call.op === 'drawImage').at(-1)!.args[0] as HTMLCanvasElement;
    const copies = canvasCalls(first).filter((call) => call.op === 'drawImage').length;
    boardElements(made.peer).get('s1')!.set('y', 300);
    pan(made, 5, 0);
    pan(made, 5, 0);
    const second = sceneCalls(made).filter((call) => call.op === 'drawImage').at(-1)!.args[0] as HTMLCanvasElement;
    expect(canvasCalls(second).filter((call) => call.op === 'drawImage').length).toBe(second === first ? copies + 1 : 1);
  });

  it('is not taken from a canvas that shows a picture: a move right after a press draws for real', () => {
    const made = board();
    tick = 10;
    made.controller.elementsLayer.draw();
    pan(made, 5, 0);
    press(made, 'pointerdown');
    const during = callsDuring(() => sceneCalls(made), () => pan(made, 5, 0));
    expect(during.includes('drawImage')).toBe(false);
    expect(during.filter((op) => op === 'stroke')).toHaveLength(6);
  });

  it.each([
    [900, 640],
    [900, 600],
    [800, 640]
  ])('is not moved once the view changes size (to %i × %i): the nodes are drawn for real', (width, height) => {
    const made = board();
    tick = 10;
    made.controller.elementsLayer.draw();
    pan(made, 5, 0);
    const during = callsDuring(() => sceneCalls(made), () => {
      made.resize(width, height);
      pan(made, 5, 0);
    });
    // Drawn for real first (a picture of the new size may follow).
    expect(during.includes('stroke')).toBe(true);
    expect(during.slice(0, during.indexOf('stroke')).includes('drawImage')).toBe(false);
  });

  it.each([
    { what: 'a drawing of exactly the slow time', ms: SLOW_DRAW_MS, scale: 1.5, picture: false },
    { what: 'a zoom in of exactly the limit', ms: 30, scale: PICTURE_MAX_ZOOM * 0.5, picture: true }
  ])('$what: picture $picture', ({ ms, scale, picture }) => {
    const made = board();
    made.controller.setViewport({ x: 0, y: 0, scale: 0.5 });
    frames.flushAll();
    // A drawing reads the clock at its start and at its end: it takes one tick.
    tick = ms;
    made.controller.elementsLayer.draw();
    const during = callsDuring(() => sceneCalls(made), () => {
      made.controller.setViewport({ x: 0, y: 0, scale });
      frames.flushAll();
    });
    expect(during.includes('drawImage')).toBe(picture);
  });

  // The far element sits right of the view; the view, moved and zoomed, brings some of the content in from outside the picture.
  it.each([
    { what: 'a little of the content in view', to: { x: -130, y: -30, scale: 1 }, picture: true },
    { what: 'most of the content in view', to: { x: -700, y: -30, scale: 1 }, picture: false },
    { what: 'the content in view, zoomed out, above and left', to: { x: 200, y: 150, scale: 0.8 }, picture: true }
  ])('$what left out while the pan goes on: picture $picture', ({ to, picture }) => {
    const made = board([{ id: 'far', type: 'shape', shape: 'rect', x: 900, y: 50, width: 600, height: 60 }]);
    made.controller.setViewport({ x: -100, y: -30, scale: 1 });
    frames.flushAll();
    tick = 30;
    made.controller.elementsLayer.draw();
    pan(made, 1, 0);
    const during = callsDuring(() => sceneCalls(made), () => {
      made.controller.setViewport(to);
      frames.flushAll();
    });
    expect(during.includes('drawImage')).toBe(picture);
    expect(MAX_UNCOVERED_IN_MOTION).toBe(0.5);
  });

  it('is not taken where a drawing is quick: the nodes are drawn at each step, without their hit graph', () => {
    const made = board();
    tick = 1;
    made.controller.elementsLayer.draw();
    const scene = callsDuring(() => sceneCalls(made), () => pan(made, 5, 0));
    expect(scene.includes('drawImage')).toBe(false);
    expect(scene.filter((op) => op === 'stroke')).toHaveLength(6);
  });
});

describe('where the picture of a slow drawing holds the content in view', () => {
  type View = { x: number; y: number; scale: number };
  /** One rect (board units), seen at `from` and drawn slowly; then the view goes to `to` (after a step to `via`, the view going already). */
  function moved(rect: { x: number; y: number; width: number; height: number }, from: View, to: View, options: { via?: View; ms?: number; ratio?: number } = {}): boolean {
    Konva.pixelRatio = options.ratio ?? 1;
    try {
      const doc = new Y.Doc();
      insertElement(doc, { id: 'r', type: 'shape', shape: 'rect', ...rect } as never);
      const made = createTestBoard({ doc });
      boards.push(made);
      made.controller.setViewport(from);
      frames.flushAll();
      rest();
      tick = options.ms ?? 30;
      made.controller.elementsLayer.draw();
      if (options.via) {
        made.controller.setViewport(options.via);
        frames.flushAll();
      }
      return callsDuring(() => sceneCalls(made), () => {
        made.controller.setViewport(to);
        frames.flushAll();
      }).includes('drawImage');
    } finally {
      Konva.pixelRatio = 1;
    }
  }
  const at = (x: number, y: number, scale = 1): View => ({ x, y, scale });
  /** Larger than the view on every side. */
  const whole = { x: -1000, y: -1000, width: 4000, height: 4000 };

  it.each([
    // A picture placed a fraction of a pixel off holds what it held; two pixels off, the edge it uncovers is drawn.
    { what: 'half a pixel right', rect: whole, to: at(0.5, 0), picture: true },
    { what: 'half a pixel left', rect: whole, to: at(-0.5, 0), picture: true },
    { what: 'half a pixel down', rect: whole, to: at(0, 0.5), picture: true },
    { what: 'half a pixel up', rect: whole, to: at(0, -0.5), picture: true },
    { what: 'two pixels right', rect: whole, to: at(2, 0), picture: false },
    { what: 'two pixels left', rect: whole, to: at(-2, 0), picture: false },
    { what: 'two pixels down', rect: whole, to: at(0, 2), picture: false },
    { what: 'two pixels up', rect: whole, to: at(0, -2), picture: false },
    // Zoomed out, content that was right of or below the view comes in; content whose far edge stays within the picture does not.
    { what: 'zoomed out, content from the right', rect: { x: 1700, y: 100, width: 100, height: 100 }, from: at(0, 0, 0.5), to: at(-300, 0, 0.5), picture: false },
    { what: 'zoomed out, content from below', rect: { x: 100, y: 1300, width: 100, height: 100 }, from: at(0, 0, 0.5), to: at(0, -300, 0.5), picture: false },
    { what: 'zoomed out, a right edge within the picture', rect: { x: 100, y: 100, width: 700, height: 100 }, from: at(0, 0, 0.5), to: at(-100, 0, 0.5), picture: true },
    { what: 'zoomed out, a bottom edge within the picture', rect: { x: 100, y: 100, width: 100, height: 900 }, from: at(0, 0, 0.5), to: at(0, -100, 0.5), picture: true },
    // On a canvas of two pixels a view pixel.
    { what: 'two pixels a pixel, content from the right', rect: { x: 100, y: 100, width: 800, height: 100 }, to: at(-50, 0), ratio: 2, picture: false },
    { what: 'two pixels a pixel, content from below', rect: { x: 100, y: 100, width: 100, height: 600 }, to: at(0, -50), ratio: 2, picture: false },
    { what: 'two pixels a pixel, content past the right edge both times', rect: { x: 100, y: 100, width: 800, height: 100 }, to: at(30, 0), ratio: 2, picture: true },
    { what: 'two pixels a pixel, content past the bottom edge both times', rect: { x: 100, y: 100, width: 100, height: 600 }, to: at(0, 30), ratio: 2, picture: true },
    // The view going already: up to half of the content in view may wait, a drawing slower than the limit.
    { what: 'going, half of the content left out', rect: whole, via: at(1, 0), to: at(401, 0), picture: true },
    { what: 'going, more than half left out', rect: whole, via: at(1, 0), to: at(402, 0), picture: false },
    { what: 'going, half left out by a drawing of exactly the limit', rect: whole, via: at(1, 0), to: at(401, 0), ms: REDRAW_IN_MOTION_MS, picture: false }
  ])('$what: picture $picture', ({ rect, from, to, via, ms, ratio, picture }) => {
    expect(moved(rect, from ?? at(0, 0), to, { via, ms, ratio })).toBe(picture);
  });
});

describe('a drag of many nodes on a slow board', () => {
  /**
   * `more` and the grid on a slow board (its last drawing before the drag took `drawMs`), `selected` dragged by its first, whose place
   * is `origin`: a step moves it by an offset.
   */
  function slowDrag(more: Record<string, unknown>[], selected: string[], origin: { x: number; y: number }, ctrl = true, view?: { x: number; y: number; scale: number }, drawMs = 10) {
    const made = board(more);
    if (view) {
      made.controller.setViewport(view);
      frames.flushAll();
      rest();
    }
    tick = drawMs;
    made.controller.elementsLayer.draw();
    made.controller.setSelection(selected);
    const node = made.controller.nodes.get(selected[0])!;
    const dispatch = inputOf(made.controller)!;
    dispatch.keys.ctrl = ctrl;
    dispatch.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, ctrlKey: ctrl, metaKey: false, altKey: false } } as never);
    const step = (dx: number, dy: number) => {
      node.position({ x: origin.x + dx, y: origin.y + dy });
      dispatch.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
      frames.flushAll();
    };
    return { made, step, end: () => (dispatch.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never), frames.flushAll()) };
  }
  /** The grid's top row dragged by `s0` (selected with `s1`, `s2`), a connector between two of them and one to the row left in place. */
  const dragging = (selected = ['s0', 's1', 's2'], view?: { x: number; y: number; scale: number }, drawMs?: number) =>
    slowDrag(
      [
        { id: 'c-in', type: 'connector', from: 's0', to: 's1', route: 'straight' },
        { id: 'c-out', type: 'connector', from: 's1', to: 's4', route: 'straight' }
      ],
      selected,
      { x: 50, y: 50 },
      true,
      view,
      drawMs
    );
  const strokes = (ops: string[]) => ops.filter((op) => op === 'stroke').length;
  /** The pictures a step draws on the canvas, with where. */
  const picturesOf = (made: TestBoard, step: () => void) => {
    const before = sceneCalls(made).length;
    step();
    return sceneCalls(made)
      .slice(before)
      .filter((call) => call.op === 'drawImage')
      .map((call) => ({ picture: call.args[0], at: call.args.slice(1) }));
  };

  /** The same canvases, not canvases alike (an equality of elements compares their attributes). */
  const samePictures = (a: { picture: unknown }[], b: { picture: unknown }[]) => a.length === b.length && a.every((drawn, i) => drawn.picture === b[i].picture);

  it('moves the pictures of what it carries and of what stays, drawing only the connector it routes again, and draws for real at the drop', () => {
    const { made, step, end } = dragging();
    step(10, 5);
    const during = callsDuring(() => sceneCalls(made), () => step(20, 10));
    // The outer connector drawn for real (its line and its arrow head); in the stacking order the inner connector (carried), the outer one, the carried row, the row that stays.
    expect(strokes(during)).toBe(2);
    const first = picturesOf(made, () => step(30, 15));
    expect(first.map((drawn) => drawn.at)).toEqual([[20, 10], [20, 10], [0, 0]]);
    const second = picturesOf(made, () => step(35, 15));
    expect(samePictures(second, first)).toBe(true);
    const after = callsDuring(() => sceneCalls(made), end);
    expect(after.filter((op) => op === 'drawImage')).toEqual([]);
    // Six shapes and two connectors of two strokes each.
    expect(strokes(after)).toBe(10);
  });

  const everyShape = ['s0', 's1', 's2', 's3', 's4', 's5'];
  type Made = TestBoard & { peer: Y.Doc };
  const nothing = () => {};
  it.each([
    // The first picture's offset: none for a copy or one drawn before the first step, the first step's for one drawn then.
    { what: 'the canvas showing them all drawn for real', before: nothing, between: nothing, copied: true, drawnAt: [0, 0] },
    { what: "a peer's change not drawn yet", before: (made: Made) => boardElements(made.peer).get('s4')!.set('width', 120), between: nothing, copied: false, drawnAt: [10, 5] },
    { what: 'the view moved and not drawn yet', before: (made: Made) => made.controller.panBy(3, 0), between: nothing, copied: false, drawnAt: [10, 5] },
    { what: 'the canvas showing the picture of a pan', before: (made: Made) => pan(made, 3, 0), between: nothing, copied: false, drawnAt: [10, 5] },
    { what: 'the canvas sized again after the drag began', before: nothing, between: (made: Made) => made.resize(900, 640), copied: false, drawnAt: [0, 0] }
  ])('a drag of every node, $what: its first picture copied from the canvas $copied', ({ before, between, copied, drawnAt }) => {
    const made = board([inner]);
    tick = 10;
    layerOf(made).draw();
    made.controller.setSelection(everyShape);
    const node = made.controller.nodes.get('s0')!;
    const dispatch = inputOf(made.controller)!;
    dispatch.keys.ctrl = true;
    before(made);
    const scene = () => layerOf(made).getCanvas()._canvas as HTMLCanvasElement;
    dispatch.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, ctrlKey: true, metaKey: false, altKey: false } } as never);
    between(made);
    // The canvas library moves the grabbed node before it tells the step.
    const step = (dx: number, dy: number) => {
      node.position({ x: 50 + dx, y: 50 + dy });
      dispatch.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
      frames.flushAll();
    };
    const first = picturesOf(made, () => step(10, 5));
    // One picture of its own: of the canvas, or of the six shapes and the connector (its line and its arrow head) drawn into it.
    expect(first).toHaveLength(1);
    const picture = first[0].picture as HTMLCanvasElement;
    expect(picture).not.toBe(scene());
    const into = canvasCalls(picture);
    expect(into.some((call) => call.op === 'drawImage' && call.args[0] === scene())).toBe(copied);
    expect(strokes(into.map((call) => call.op))).toBe(copied ? 0 : 8);
    expect(first[0].at).toEqual([10 - drawnAt[0], 5 - drawnAt[1]]);
    const next = picturesOf(made, () => step(20, 10));
    expect(next.map((drawn) => drawn.picture)).toEqual([picture]);
    expect(next[0].at).toEqual([20 - drawnAt[0], 10 - drawnAt[1]]);
    dispatch.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    frames.flushAll();
  });

  /** A drag of the top row, two steps on; and where s2 stands each time the hit graph draws it from then on. */
  function droppedRow() {
    const drag = dragging();
    drag.step(10, 5);
    // Drawn from the pictures, this step leaves s2 where the first one put it.
    drag.step(20, 10);
    const behind = drag.made.controller.nodes.get('s2')!;
    const hitAt: number[] = [];
    const drawHit = behind.drawHit.bind(behind);
    vi.spyOn(behind, 'drawHit').mockImplementation((...args) => (hitAt.push(behind.x()), drawHit(...args)));
    return { ...drag, hitAt };
  }

  it("leaves the hit graph past the drop: the canvas library's own as its drag ends and the release's hit test draw none, with carried nodes still behind; the drop's drawing draws the nodes alone, the view's rest the hit graph", () => {
    const { made, end, hitAt } = droppedRow();
    // What the canvas library draws as a drag ends, and its hit test of the release, before it tells the end.
    expect(callsDuring(() => hitCalls(made), () => layerOf(made).draw())).toEqual([]);
    expect(callsDuring(() => hitCalls(made), () => layerOf(made).getIntersection({ x: 60, y: 60 }))).toEqual([]);
    // The drop's frame draws every node for real (six shapes, two connectors of two strokes each), and no hit graph.
    const scene = callsDuring(() => sceneCalls(made), end);
    expect(strokes(scene)).toBe(10);
    expect(scene).not.toContain('drawImage');
    expect(hitAt).toEqual([]);
    // Drawn once, with s2 where it was dropped, when the view rests.
    vi.advanceTimersByTime(VIEW_REST_MS - 1);
    expect(hitAt).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(hitAt).toEqual([370]);
    frames.flushAll();
    vi.advanceTimersByTime(VIEW_REST_MS);
    expect(hitAt).toEqual([370]);
  });

  it("has the hit graph drawn for the first hit test after the drop's drawing, with the nodes where they were dropped, and once; the release's own draws none", () => {
    const { made, hitAt } = droppedRow();
    inputOf(made.controller)!.onNodeDragEnd({ target: made.controller.nodes.get('s0')!, evt: { buttons: 0 } } as never);
    // What the canvas library hit-tests for the release itself, after the drag's end: answered with where the nodes were.
    expect(callsDuring(() => hitCalls(made), () => layerOf(made).getIntersection({ x: 420, y: 90 }))).toEqual([]);
    frames.flushAll();
    expect(hitAt).toEqual([]);
    const fills = callsDuring(() => hitCalls(made), () => layerOf(made).getIntersection({ x: 420, y: 90 })).filter((op) => op === 'fill');
    // The six shapes' and the two connectors' hit regions.
    expect(fills.length).toBeGreaterThanOrEqual(6);
    expect(hitAt).toEqual([370]);
    expect(callsDuring(() => hitCalls(made), () => layerOf(made).getIntersection({ x: 60, y: 60 }))).toEqual([]);
    vi.advanceTimersByTime(VIEW_REST_MS);
    expect(hitAt).toEqual([370]);
  });

  it.each([
    ['draws fast (its nodes drawn for real each step)', () => dragging(undefined, undefined, 0)],
    ['carries nodes among the rest in too many runs', () => dragging(['s0', 's2', 's4'])]
  ])('draws the hit graph with the drop where the board %s, as any change', (_what, dragged) => {
    const { made, step, end } = dragged();
    step(10, 5);
    step(20, 10);
    expect(callsDuring(() => hitCalls(made), end).filter((op) => op === 'fill').length).toBeGreaterThanOrEqual(6);
  });

  it('has the hit graph drawn for a press right after the drop, before its drawing', () => {
    const { made, hitAt } = droppedRow();
    inputOf(made.controller)!.onNodeDragEnd({ target: made.controller.nodes.get('s0')!, evt: { buttons: 0 } } as never);
    press(made, 'mousedown');
    expect(hitAt).toEqual([370]);
  });

  it('draws every node for real where the board draws fast, or where what it carries lies among the rest in too many runs', () => {
    const fast = dragging(undefined, undefined, 0);
    fast.step(10, 5);
    expect(picturesOf(fast.made, () => fast.step(20, 10))).toEqual([]);
    // Six shapes and two connectors of two strokes each, drawn for real.
    expect(strokes(callsDuring(() => sceneCalls(fast.made), () => fast.step(25, 12)))).toBe(10);
    fast.end();
    // Every other shape of the grid: six runs, more than the pictures allowed.
    const scattered = dragging(['s0', 's2', 's4']);
    scattered.step(10, 5);
    expect(MAX_CARRY_PICTURES).toBe(4);
    expect(picturesOf(scattered.made, () => scattered.step(20, 10))).toEqual([]);
    expect(strokes(callsDuring(() => sceneCalls(scattered.made), () => scattered.step(25, 12)))).toBe(10);
    scattered.end();
  });

  it('on a canvas of two pixels a view pixel, zoomed out, draws pictures of the canvas size and moves the carried ones by the offset in canvas pixels', () => {
    Konva.pixelRatio = 2;
    try {
      const { made, step, end } = dragging(['s0', 's1', 's2'], { x: 0, y: 0, scale: 0.5 });
      step(10, 5);
      const scene = layerOf(made).getCanvas()._canvas as HTMLCanvasElement;
      const drawn = picturesOf(made, () => step(30, 15));
      // 20 × 10 board units at half scale, two canvas pixels each.
      expect(drawn.map((picture) => picture.at)).toEqual([[20, 10], [20, 10], [0, 0]]);
      for (const { picture } of drawn) expect([(picture as HTMLCanvasElement).width, (picture as HTMLCanvasElement).height]).toEqual([scene.width, scene.height]);
      expect(scene.width).toBe(1600);
      end();
    } finally {
      Konva.pixelRatio = 1;
    }
  });

  const inner = { id: 'c-in', type: 'connector', from: 's0', to: 's1', route: 'straight' };
  it.each([
    // In the stacking order: the connector (routed again), s0, s1, s2, then s3 to s5: four runs drawn once.
    { what: 'as many runs as pictures allowed', more: [inner], selected: ['s0', 's2'], pictures: true },
    // The connectors routed again apart, between the carried ones: five runs, three of them pictures.
    {
      what: 'connectors routed again among the runs, not counted',
      more: [
        { id: 'c-out', type: 'connector', from: 's1', to: 's4', route: 'straight' },
        inner,
        { id: 'c-low', type: 'connector', from: 's3', to: 's4', route: 'straight' }
      ],
      selected: ['s0', 's1', 's2'],
      pictures: true
    },
    { what: 'a board that draws in exactly the slow time', more: [inner], selected: ['s0', 's1', 's2'], ms: SLOW_DRAW_MS, pictures: false },
    // Every other shape of the grid: six runs.
    { what: 'more runs than pictures allowed', more: [inner], selected: ['s0', 's2', 's4'], pictures: false }
  ])('$what: pictures $pictures, every step shown', ({ more, selected, ms, pictures }) => {
    const { made, step, end } = slowDrag(more, selected, { x: 50, y: 50 }, true, undefined, ms);
    // Drawn for real: six shapes and each connector's line and arrow head.
    const real = 6 + 2 * more.length;
    // The first step draws the board one way or the other, never nothing.
    const first = callsDuring(() => sceneCalls(made), () => step(10, 5));
    expect(first.includes('drawImage') || strokes(first) === real).toBe(true);
    const next = picturesOf(made, () => step(20, 10));
    expect(next.length > 0).toBe(pictures);
    if (!pictures) expect(strokes(callsDuring(() => sceneCalls(made), () => step(25, 12)))).toBe(real);
    end();
  });

  it("draws its pictures again for a peer's change to a carried node, and routes a carried connector a peer changed with the others", () => {
    const { made, step, end } = dragging();
    step(10, 5);
    const before = picturesOf(made, () => step(20, 10));
    const changed = picturesOf(made, () => {
      boardElements(made.peer).get('s0')!.set('opacity', 0.5);
      step(30, 15);
    });
    expect(changed.some((drawn) => before.some((old) => old.picture === drawn.picture))).toBe(false);
    boardElements(made.peer).get('c-in')!.set('stroke', '#ff0000');
    step(35, 15);
    // Both connectors drawn for real from then on: two strokes each.
    expect(strokes(callsDuring(() => sceneCalls(made), () => step(40, 20)))).toBe(4);
    end();
  });

  it("routes a carried connector a peer's change to its end draws again in place with the others, the pictures kept from step to step", () => {
    const { made, step, end } = dragging();
    step(10, 5);
    step(20, 10);
    boardElements(made.peer).get('s0')!.set('fill', '#ff0000');
    step(30, 15);
    const first = picturesOf(made, () => step(35, 15));
    let during: string[] = [];
    const second = picturesOf(made, () => (during = callsDuring(() => sceneCalls(made), () => step(40, 20))));
    expect(samePictures(second, first)).toBe(true);
    // Both connectors drawn for real: two strokes each.
    expect(strokes(during)).toBe(4);
    const inner = made.controller.nodes.get('c-in')!;
    const line = (inner.getChildren()[0] as Konva.Line).points().map((value, i) => value + (i % 2 === 0 ? inner.x() : inner.y()));
    expect(line).toEqual(made.controller.binding.connectorPoints(made.controller.snapshot('c-in')!));
    end();
  });

  // s0 has a connector, routed again when it moves; s2 has none: only its own move tells the layer.
  it.each(['s0', 's2'])('leaves no quiet moves behind: after the drop a peer moving a node it carried (%s) mid-pan draws it for real', (id) => {
    const { made, step, end } = dragging();
    step(10, 5);
    end();
    // The peer has seen the drop: its move follows it rather than racing it (a race the larger client id would win).
    Y.applyUpdate(made.peer, Y.encodeStateAsUpdate(made.doc));
    pan(made, 5, 0);
    const moved = callsDuring(() => sceneCalls(made), () => {
      boardElements(made.peer).get(id)!.set('y', 300);
      pan(made, 5, 0);
    });
    expect(made.controller.nodes.get(id)!.y()).toBe(300);
    expect(moved.filter((op) => op === 'drawImage')).toEqual([]);
  });

  describe('of a row of 30 dragged by its first shape', () => {
    const ROW = 30;
    const rowIds = Array.from({ length: ROW }, (_, i) => `r${i}`);
    const rowStart = (i: number) => ({ x: 50 + i * 120, y: 400 });
    /** The row (a connector inside it, one out to the grid), all selected, dragged one step to build its pictures (snapped without Ctrl); then the clock stands still. */
    function draggingRow(ctrl = true, selected = rowIds) {
      const row = rowIds.map((id, i) => ({ id, type: 'shape', shape: 'rect', ...rowStart(i), width: 100, height: 60 }));
      const connectors = [
        { id: 'r-in', type: 'connector', from: 'r0', to: 'r1', route: 'straight' },
        { id: 'r-out', type: 'connector', from: 'r1', to: 's4', route: 'straight' }
      ];
      const { made, step, end } = slowDrag([...row, ...connectors], selected, rowStart(0), ctrl);
      step(10, 5);
      // No live write is due from now on: a step moves only what it must.
      tick = 0;
      return { made, step, end };
    }
    /** The elements whose nodes' places a step writes. */
    const placedDuring = (made: TestBoard, step: () => void): string[] => {
      const written = vi.spyOn(Konva.Node.prototype as unknown as { _setAttr(key: string, value: unknown): void }, '_setAttr');
      step();
      const ids = new Set(written.mock.calls.flatMap(([key], i) => (key === 'x' || key === 'y' ? [(written.mock.contexts[i] as Konva.Node).id()] : [])));
      written.mockRestore();
      return [...ids].filter((id) => made.controller.nodes.has(id)).sort();
    };
    const standAt = (made: TestBoard, dx: number, dy: number) =>
      rowIds.every((id, i) => made.controller.nodes.get(id)!.x() === rowStart(i).x + dx && made.controller.nodes.get(id)!.y() === rowStart(i).y + dy);

    it('a step drawn from its pictures moves the grabbed shape and the end of the connector it routes again, no other node', () => {
      const { made, step, end } = draggingRow();
      expect(placedDuring(made, () => step(20, 10))).toEqual(['r0', 'r1']);
      expect(placedDuring(made, () => step(30, 12))).toEqual(['r0', 'r1']);
      // The connector routed again follows its end where it stands.
      const line = made.controller.nodes.get('r-out')!;
      expect(made.controller.binding.connectorPoints(made.controller.snapshot('r-out')!)[0]).toBe((line.getChildren()[0] as Konva.Line).points()[0] + line.x());
      // A round of live writes due: every place a peer gets is where the drag puts it.
      clock += 100;
      step(35, 14);
      for (const [i, id] of rowIds.entries()) {
        const stored = boardElements(made.doc).get(id)!;
        expect([stored.get('x'), stored.get('y')]).toEqual([rowStart(i).x + 35, rowStart(i).y + 14]);
      }
      end();
    });

    it('the selection on screen, a connector carried whole in it, is read each frame without putting the others in place, and is where they go', () => {
      const { made, step, end } = draggingRow(true, [...rowIds, 'r-in']);
      step(20, 10);
      step(30, 12);
      const rect = made.controller.getSelectionScreenRect()!;
      expect(standAt(made, 30, 12)).toBe(false);
      made.controller.rectOf(`r${ROW - 1}`);
      expect(standAt(made, 30, 12)).toBe(true);
      const rounded = (box: { x: number; y: number; width: number; height: number }) => [box.x, box.y, box.width, box.height].map((v) => Math.round(v * 100) / 100);
      expect(rounded(rect)).toEqual(rounded(made.controller.getSelectionScreenRect()!));
      end();
    });

    it('a snapped step puts the grabbed shape where the others go, not where the pointer took it', () => {
      const { made, step, end } = draggingRow(false);
      step(23, 11);
      const moved = (id: string, i: number) => [made.controller.nodes.get(id)!.x() - rowStart(i).x, made.controller.nodes.get(id)!.y() - rowStart(i).y];
      // Before anything reads the others.
      const grabbed = moved('r0', 0);
      made.controller.rectOf(`r${ROW - 1}`);
      expect(grabbed).not.toEqual([23, 11]);
      expect(grabbed).toEqual(moved(`r${ROW - 1}`, ROW - 1));
      end();
    });

    it.each([
      { what: 'asked for the box of one of them', read: (made: TestBoard) => made.controller.rectOf(`r${ROW - 1}`) },
      { what: 'hit-tested', read: (made: TestBoard) => made.controller.elementsLayer.getIntersection({ x: 10, y: 10 }) },
      { what: "drawn again for a peer's change", read: (made: TestBoard & { peer: Y.Doc }) => (boardElements(made.peer).get('s5')!.set('opacity', 0.5), frames.flushAll()) },
      { what: 'drawn again for a view moved under the drag', read: (made: TestBoard) => (made.controller.setViewport({ x: -30, y: 0, scale: 1 }), frames.flushAll()) }
    ])('the others stand where the drag puts them once $what, and where it dropped them after', ({ read }) => {
      const { made, step, end } = draggingRow();
      step(20, 10);
      step(30, 12);
      expect(standAt(made, 30, 12)).toBe(false);
      read(made);
      expect(standAt(made, 30, 12)).toBe(true);
      step(40, 15);
      end();
      expect(standAt(made, 40, 15)).toBe(true);
      for (const [i, id] of rowIds.entries()) {
        const stored = boardElements(made.doc).get(id)!;
        expect([stored.get('x'), stored.get('y')]).toEqual([rowStart(i).x + 40, rowStart(i).y + 15]);
      }
    });
  });

  it("draws its pictures again for a peer's change meanwhile", () => {
    const { made, step, end } = dragging();
    step(10, 5);
    const before = picturesOf(made, () => step(20, 10));
    const changed = picturesOf(made, () => {
      boardElements(made.peer).get('s4')!.set('y', 400);
      step(30, 15);
    });
    expect(changed.map((drawn) => drawn.at)).toEqual([[0, 0], [0, 0], [0, 0]]);
    expect(changed.some((drawn) => before.some((old) => old.picture === drawn.picture))).toBe(false);
    expect(made.controller.nodes.get('s4')!.y()).toBe(400);
    end();
  });
});
