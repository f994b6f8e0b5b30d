import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { insertElement, updateElement, whiteboardLocalOrigin } from '../model/document';
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from 'y-protocols/awareness';
import { createTestBoard, installBoardEnvironment, type ManualFrames, type TestBoard } from './testing/board';

let frames: ManualFrames;
let clock = 1_000;
let reducedMotion = false;
const boards: TestBoard[] = [];
const REMOTE = 'peer';

beforeEach(() => {
  frames = installBoardEnvironment();
  clock = 1_000;
  reducedMotion = false;
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  globalThis.matchMedia = ((query: string) => ({ matches: reducedMotion && query === '(prefers-reduced-motion: reduce)' })) as unknown as typeof matchMedia;
});

afterEach(() => {
  for (const made of boards.splice(0)) made.controller.destroy();
  vi.restoreAllMocks();
});

function board(options: Parameters<typeof createTestBoard>[0] = {}): TestBoard {
  const made = createTestBoard(options);
  boards.push(made);
  return made;
}

function boardWith(elements: Record<string, unknown>[], options: Parameters<typeof createTestBoard>[0] = {}): TestBoard {
  const doc = new Y.Doc();
  for (const element of elements) insertElement(doc, element as never);
  return board({ ...options, doc });
}

const shape = (id: string, x: number, y: number, width = 100, height = 50) => ({ id, type: 'shape', shape: 'rect', x, y, width, height });
const frame = (id: string, x: number, y: number, width = 400, height = 300) => ({ id, type: 'frame', name: id, x, y, width, height });
const round = (v: { x: number; y: number; scale: number }) => ({ x: +v.x.toFixed(3), y: +v.y.toFixed(3), scale: +v.scale.toFixed(4) });
/** Lets a running animation reach its end. */
const finishAnimation = () => {
  clock += 500;
  frames.flushAll();
};

describe('zoom commands', () => {
  it.each([
    { from: 1, command: 'zoomIn', to: 1.5 },
    { from: 1.0005, command: 'zoomIn', to: 1.5 },
    { from: 4, command: 'zoomIn', to: 8 },
    { from: 8, command: 'zoomIn', to: 8 },
    { from: 0.3, command: 'zoomOut', to: 0.25 },
    { from: 0.1, command: 'zoomOut', to: 0.1 }
  ] as const)('$command from $from goes to $to', ({ from, command, to }) => {
    reducedMotion = true;
    const { controller } = board();
    controller.setViewport({ x: 0, y: 0, scale: from });
    controller[command]();
    expect(controller.scale).toBeCloseTo(to, 6);
  });

  it('steps twice from the target of a running animation and rebuilds scaled overlays once', () => {
    const { controller } = board();
    const scaled = vi.fn();
    controller.hooks.scaleChanged.add(scaled);
    controller.zoomIn();
    clock += 60;
    frames.flush();
    controller.zoomIn();
    expect(controller.scale).not.toBe(2);
    finishAnimation();
    expect(controller.scale).toBeCloseTo(2, 6);
    expect(scaled).toHaveBeenCalledTimes(1);
    // The centre of the view stays where it was.
    expect(controller.viewCenterScene().x).toBeCloseTo(400, 6);
  });

  it.each([
    { scale: 20, applied: 8 },
    { scale: Number.NaN, applied: 1 },
    { scale: 0.01, applied: 0.1 }
  ])('setViewport with scale $scale applies $applied', ({ scale, applied }) => {
    const { controller } = board();
    controller.setViewport({ x: 5, y: 6, scale });
    expect(controller.getViewport()).toEqual({ x: 5, y: 6, scale: applied });
  });

  it('moves and scales the view in one step: the nodes forget their transform once, and are placed anew', () => {
    const { controller } = boardWith([shape('a', 10, 20)]);
    const node = controller.stage.findOne('#a')!;
    let forgotten = 0;
    node.on('absoluteTransformChange', () => forgotten++);
    controller.setViewport({ x: 5, y: 6, scale: 2 });
    expect(forgotten).toBe(1);
    expect(node.getAbsolutePosition()).toEqual({ x: 25, y: 46 });
  });

  it('fits a small board at 100 %, centred, and reports an empty one', () => {
    const { controller } = boardWith([shape('a', 0, 0, 100, 50)]);
    expect(controller.zoomToFit({ animate: false })).toBe(true);
    expect(round(controller.getViewport())).toEqual({ x: 350, y: 275, scale: 1 });
    const empty = board().controller;
    empty.setViewport({ x: 3, y: 4, scale: 2 });
    expect(empty.zoomToFit({ animate: false })).toBe(false);
    expect(empty.getViewport()).toEqual({ x: 3, y: 4, scale: 2 });
  });

  it('fits a rectangle at once and ignores one without a size', () => {
    const { controller } = board();
    controller.fitToRect({ x: 0, y: 0, width: 0, height: 100 });
    expect(controller.getViewport()).toEqual({ x: 0, y: 0, scale: 1 });
    controller.fitToRect({ x: 0, y: 0, width: 384, height: 284 });
    expect(round(controller.getViewport())).toEqual({ x: 16, y: 16, scale: 2 });
  });
});

describe('focus and frames', () => {
  it.each([
    { scale: 0.6, moves: false },
    { scale: 0.3, moves: true }
  ])('focusing an element in view at scale $scale', ({ scale, moves }) => {
    const { controller } = boardWith([shape('a', 200, 200, 100, 100)]);
    controller.setViewport({ x: 0, y: 0, scale });
    expect(controller.focusElement('a', { animate: false })).toBe(true);
    const after = controller.getViewport();
    if (!moves) expect(after).toEqual({ x: 0, y: 0, scale });
    else expect(after.scale).toBe(1);
  });

  it.each(['select', 'pen'])('focusing a frame with the %s tool leaves the group focus and selects the frame', (tool) => {
    const { controller } = boardWith([frame('f1', 1000, 1000), { ...shape('a', 0, 0), groupId: 'g' }, { ...shape('b', 200, 0), groupId: 'g' }]);
    controller.setSelection(['a']);
    controller.selection.enterGroupFocus('g', 'a');
    controller.setTool(tool);
    expect(controller.focusFrame('f1')).toBe(true);
    expect(controller.selection.focusedGroup).toBeNull();
    expect(controller.getSelection()).toEqual(['f1']);
    expect(controller.getTool()).toBe('select');
  });

  it('answers false for a missing element or frame', () => {
    const { controller } = boardWith([shape('a', 0, 0)]);
    expect(controller.focusElement('nope')).toBe(false);
    expect(controller.zoomToFrame('a')).toBe(false);
    expect(controller.focusFrame('a')).toBe(false);
  });

  it('fits a frame asked for while hidden once the board is shown, without animation', () => {
    const { controller, resize } = boardWith([frame('f1', 1000, 1000, 400, 300)], { size: null });
    expect(controller.zoomToFrame('f1')).toBe(true);
    expect(controller.getViewport()).toEqual({ x: 0, y: 0, scale: 1 });
    resize(528, 428);
    expect(round(controller.getViewport())).toEqual({ x: -936, y: -936, scale: 1 });
    expect(controller.view.viewAnimation).toBeNull();
  });

  it('focuses an element asked for while hidden; the later request wins', () => {
    const { controller, resize } = boardWith([frame('f1', 1000, 1000), shape('a', -2000, -2000, 100, 100)], { size: null });
    controller.zoomToFrame('f1');
    expect(controller.focusElement('a')).toBe(true);
    resize(800, 600);
    // At scale 1 the element fits: the view only pans it inside the 64 px margin.
    expect(round(controller.getViewport())).toEqual({ x: 2064, y: 2064, scale: 1 });
  });

  it('forgets a pending focus on an explicit view change', () => {
    const { controller, resize } = boardWith([frame('f1', 1000, 1000)], { size: null });
    controller.zoomToFrame('f1');
    controller.setViewport({ x: 1, y: 2, scale: 1 });
    resize(800, 600);
    expect(controller.getViewport()).toEqual({ x: 1, y: 2, scale: 1 });
  });

  it('jumps instead of animating when reduced motion is asked for', () => {
    reducedMotion = true;
    const { controller } = boardWith([frame('f1', 1000, 1000)]);
    controller.zoomToFrame('f1');
    expect(controller.view.viewAnimation).toBeNull();
    expect(controller.frameRectOf('f1')).toEqual({ x: 1000, y: 1000, width: 400, height: 300 });
    expect(controller.getViewport().scale).toBeCloseTo(Math.min((800 - 128) / 400, (600 - 128) / 300), 6);
  });

  it('animates otherwise, and lands exactly on the target', () => {
    const { controller } = boardWith([frame('f1', 1000, 1000)]);
    controller.zoomToFrame('f1');
    expect(controller.view.viewAnimation).not.toBeNull();
    const target = { ...controller.view.viewAnimation!.target };
    clock += 90;
    frames.flush();
    expect(controller.getViewport()).not.toEqual(target);
    finishAnimation();
    expect(controller.getViewport()).toEqual(target);
  });

  it('lists frames in reading order: rows by top within 24, then left to right', () => {
    const { controller } = boardWith([frame('b', 500, 20), frame('a', 0, 0), frame('c', 0, 400)]);
    expect(controller.listFrames().map((f) => f.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('wheel', () => {
  it.each([
    { what: 'Ctrl and 3 lines zoom by e^-0.2592', mods: { ctrlKey: true }, wheel: { deltaY: 3, deltaMode: 1 }, wheelZoom: false, scale: Math.exp(-0.2592) },
    { what: 'Meta zooms like Ctrl', mods: { metaKey: true }, wheel: { deltaY: 48, deltaMode: 0 }, wheelZoom: false, scale: Math.exp(-0.2592) },
    { what: 'a huge Ctrl delta zooms out by 0.6 at most', mods: { ctrlKey: true }, wheel: { deltaY: 5000, deltaMode: 0 }, wheelZoom: false, scale: 0.6 },
    { what: 'a huge Ctrl delta zooms in by 1.65 at most', mods: { ctrlKey: true }, wheel: { deltaY: -5000, deltaMode: 0 }, wheelZoom: false, scale: 1.65 },
    { what: 'the plain wheel pans by both deltas', mods: {}, wheel: { deltaX: 10, deltaY: 30, deltaMode: 0 }, wheelZoom: false, pan: { x: -10, y: -30 } },
    { what: 'Shift without wheel zoom still pans as given', mods: { shiftKey: true }, wheel: { deltaY: 30, deltaMode: 0 }, wheelZoom: false, pan: { x: 0, y: -30 } },
    { what: 'a page counts as the stage height', mods: {}, wheel: { deltaY: 1, deltaMode: 2 }, wheelZoom: false, pan: { x: 0, y: -600 } },
    { what: 'with wheel zoom the plain wheel zooms', mods: {}, wheel: { deltaY: 48, deltaMode: 0 }, wheelZoom: true, scale: Math.exp(-0.2592) },
    { what: 'with wheel zoom Shift pans sideways by the vertical delta', mods: { shiftKey: true }, wheel: { deltaY: 30, deltaMode: 0 }, wheelZoom: true, pan: { x: -30, y: 0 } },
    { what: 'with wheel zoom Shift prefers the horizontal delta', mods: { shiftKey: true }, wheel: { deltaX: 12, deltaY: 30, deltaMode: 0 }, wheelZoom: true, pan: { x: -12, y: 0 } }
  ])('$what', ({ mods, wheel, wheelZoom, scale, pan }) => {
    const { controller } = board();
    controller.setWheelZoom(wheelZoom);
    const point = { x: 200, y: 100 };
    const under = { x: 200, y: 100 };
    controller.handleWheel({ deltaX: 0, ...wheel, ...mods } as unknown as WheelEvent, point);
    const v = controller.getViewport();
    if (scale !== undefined) {
      expect(v.scale).toBeCloseTo(scale, 6);
      // The board point under the pointer stays under it.
      expect((point.x - v.x) / v.scale).toBeCloseTo(under.x, 6);
      expect((point.y - v.y) / v.scale).toBeCloseTo(under.y, 6);
    } else {
      expect(v).toEqual({ ...pan, scale: 1 });
    }
  });

  it('never leaves the scale limits', () => {
    const { controller } = board();
    for (let i = 0; i < 20; i++) controller.handleWheel(({ deltaX: 0, deltaY: -5000, deltaMode: 0, ctrlKey: true }) as unknown as WheelEvent, { x: 0, y: 0 });
    expect(controller.scale).toBe(8);
    for (let i = 0; i < 40; i++) controller.handleWheel(({ deltaX: 0, deltaY: 5000, deltaMode: 0, ctrlKey: true }) as unknown as WheelEvent, { x: 0, y: 0 });
    expect(controller.scale).toBe(0.1);
  });
});

const mod = (value: number, size: number) => ((value % size) + size) % size;
/** Where the grid shows its first dot corner past the view's corner, and how far apart the dots are: its painted layer moved. */
function gridDots(grid: HTMLElement): { x: number; y: number; spacing: number } {
  const match = /^translate\((-?[\d.e-]+)px, (-?[\d.e-]+)px\)$/.exec(grid.style.transform);
  if (!match) throw new Error(`grid transform ${grid.style.transform}`);
  const spacing = Number.parseFloat(grid.style.backgroundSize);
  const round = (value: number) => Math.round(mod(value, spacing) * 1000) / 1000;
  return { x: round(Number(match[1])), y: round(Number(match[2])), spacing };
}

describe('page layers', () => {
  it.each([
    { scale: 1, step: 10 },
    { scale: 0.5, step: 20 },
    { scale: 0.05, step: 200 }
  ])('moves the grid and the editor layer with the view at scale $scale', ({ scale, step }) => {
    const grid = document.createElement('div');
    const editor = document.createElement('div');
    const { controller } = board({ gridLayerEl: grid, editorLayerEl: editor });
    controller.applyViewport({ x: 12, y: -7, scale });
    const spacing = step * scale;
    expect(grid.style.backgroundSize).toBe(`${spacing}px ${spacing}px`);
    // A dot of the tile lands where the view's origin falls, one spacing apart.
    expect(gridDots(grid)).toEqual({ x: mod(12, spacing), y: mod(-7, spacing), spacing });
    expect(editor.style.transform).toBe(`translate(12px, -7px) scale(${scale})`);
  });

  it('paints the grid once for pans, again for a zoom that changes the dots\' spacing', () => {
    const grid = document.createElement('div');
    const { controller } = board({ gridLayerEl: grid });
    controller.applyViewport({ x: 0, y: 0, scale: 1 });
    const seen: unknown[] = [];
    for (const view of [
      { x: 37, y: -4, scale: 1 },
      { x: -3, y: 12, scale: 1 },
      { x: 5, y: 9, scale: 1.3 }
    ]) {
      const painted = grid.style.backgroundSize;
      controller.applyViewport(view);
      seen.push({ ...gridDots(grid), painted: grid.style.backgroundSize !== painted });
    }
    expect(seen).toEqual([
      { x: 7, y: 6, spacing: 10, painted: false },
      { x: 7, y: 2, spacing: 10, painted: false },
      { x: 5, y: 9, spacing: 13, painted: true }
    ]);
  });
});

describe('culling', () => {
  const visible = (made: TestBoard, id: string) => made.controller.nodes.get(id)!.visible();

  it('hides what lies beyond a quarter of the view around it, keeps what touches the margin', () => {
    const made = boardWith([
      shape('near', 100, 100),
      shape('touching', 1000, 100, 10, 10),
      shape('beyond', 1001, 100, 10, 10),
      { id: 'link', type: 'connector', x1: 5000, y1: 5000, x2: 5100, y2: 5100 }
    ]);
    frames.flushAll();
    // A connector is culled by the box of its routed line, like any other element.
    expect(['near', 'touching', 'beyond', 'link'].map((id) => visible(made, id))).toEqual([true, true, false, false]);
    expect(made.controller.view.culledIds).toEqual(new Set(['beyond', 'link']));
    // A culled node leaves the layer, so view changes walk only what is near.
    expect(made.controller.nodes.get('beyond')!.getParent()).toBeNull();
    expect(made.controller.rectOf('beyond')).toEqual({ x: 1001, y: 100, width: 10, height: 10 });
  });

  it.each([
    { what: 'a new board', view: null },
    { what: 'a jump of the view', view: { x: -9000, y: 0, scale: 1 } }
  ])('draws $what with only what is near the view, once', ({ view }) => {
    const made = boardWith([shape('near', 100, 100), ...Array.from({ length: 20 }, (_, i) => shape(`far${i}`, 9000 + i * 200, 0))]);
    const layer = made.controller.elementsLayer;
    if (view) {
      frames.flushAll();
      made.controller.applyViewport(view);
    }
    const drawn: number[] = [];
    layer.on('draw', () => drawn.push(layer.getChildren().length));
    frames.flushAll();
    expect(drawn).toEqual([layer.getChildren().length]);
    expect(drawn[0]).toBeLessThan(made.controller.nodes.size / 2);
  });

  it('puts a culled node back in its place when it is dragged', () => {
    const made = boardWith([{ ...shape('far', 9000, 0), z: 1 }, { ...shape('top', 100, 100), z: 2 }, { ...shape('under', 150, 100), z: 0 }]);
    frames.flushAll();
    expect(visible(made, 'far')).toBe(false);
    made.controller.setDragging(['far']);
    const far = made.controller.nodes.get('far')!;
    expect(far.getParent()).toBe(made.controller.elementsLayer);
    expect(far.visible()).toBe(true);
    expect(made.controller.elementsLayer.getChildren().map((node) => node.id())).toEqual(['under', 'far', 'top']);
  });

  // Ids are listed out of order so that the board's own order differs from the stacking order.
  it.each([
    { what: 'below all the others', near: { b: 5, c: 6, d: 7 }, far: { a: 1, e: 2 } },
    { what: 'between the others', near: { a: 1, e: 9 }, far: { d: 5, b: 4, c: 6 } },
    { what: 'above all the others', near: { c: 1, a: 2 }, far: { e: 8, b: 7 } },
    { what: 'at the start, middle and end at once', near: { c: 3, f: 6 }, far: { g: 9, a: 0, d: 4 } },
    { what: 'tied with the others, then by id', near: { d: 1, b: 1 }, far: { e: 1, a: 1, c: 1 } },
    { what: 'tied among themselves, then by id', near: { m: 2 }, far: { z: 1, x: 3, y: 1, w: 3 } }
  ])('stacks nodes back from culling $what as a full sort would', ({ near, far }) => {
    const placed = [
      ...Object.entries(near).map(([id, z], i) => ({ ...shape(id, 100 + i * 20, 100), z })),
      ...Object.entries(far).map(([id, z], i) => ({ ...shape(id, 9000 + i * 20, 100), z }))
    ];
    const made = boardWith(placed);
    const stacking = (ids: string[]) => placed.filter((e) => ids.includes(e.id)).sort((a, b) => a.z - b.z || (a.id < b.id ? -1 : 1)).map((e) => e.id);
    const layerIds = () => made.controller.elementsLayer.getChildren().map((node) => node.id());
    frames.flushAll();
    expect(made.controller.view.culledIds).toEqual(new Set(Object.keys(far)));
    expect(layerIds()).toEqual(stacking(Object.keys(near)));
    made.controller.applyViewport({ x: 0, y: 0, scale: 0.05 });
    frames.flushAll();
    expect(made.controller.view.culledIds.size).toBe(0);
    expect(layerIds()).toEqual(stacking(placed.map((e) => e.id)));
    expect(made.controller.elementsLayer.getChildren().map((node) => node.zIndex())).toEqual(placed.map((_, i) => i));
  });

  // Each node put back on the layer under a transformer that already holds it had the frame measure
  // every selected node again: Ctrl+A at 100 % on a board of 2,000 froze the page for seconds.
  it.each([
    { what: 'everything selected at once', select: (made: TestBoard) => made.controller.selectAll() },
    { what: 'a list of ids selected', select: (made: TestBoard) => made.controller.selection.selectIds(made.controller.nodes.keys()) }
  ])('brings culled nodes back for $what with the frame measured once', ({ select }) => {
    const made = boardWith([shape('near', 100, 100), ...Array.from({ length: 60 }, (_, i) => shape(`far${i}`, 9000 + (i % 10) * 200, (i / 10) * 200))]);
    frames.flushAll();
    expect(made.controller.view.culledIds.size).toBe(60);
    const transformer = made.controller.transformer as unknown as { __getNodeRect: () => unknown };
    const measure = vi.spyOn(transformer, '__getNodeRect');
    select(made);
    frames.flushAll();
    expect(made.controller.view.culledIds.size).toBe(0);
    expect(made.controller.transformer.nodes().length).toBe(61);
    expect(made.controller.transformer.getClientRect({ skipStroke: true }).width).toBeGreaterThan(9000 / 2);
    expect(measure.mock.calls.length).toBeLessThanOrEqual(3);
  });

  it('hides a node moved out of view at the next frame, and never a dragged one', () => {
    const made = boardWith([shape('a', 100, 100), shape('b', 200, 100)]);
    frames.flushAll();
    made.controller.setDragging(['b']);
    updateElement(made.doc, 'a', { x: 9000 }, REMOTE);
    made.controller.nodes.get('b')!.x(9000);
    updateElement(made.doc, 'b', { x: 9000 }, whiteboardLocalOrigin);
    expect(visible(made, 'a')).toBe(true);
    frames.flushAll();
    expect(visible(made, 'a')).toBe(false);
    expect(visible(made, 'b')).toBe(true);
    made.controller.clearDragging();
    made.controller.panBy(8500, 0);
    frames.flushAll();
    expect([visible(made, 'a'), visible(made, 'b')]).toEqual([true, true]);
  });

  it('reports content and whether it lies off screen', () => {
    const onViewportChange = vi.fn();
    const made = boardWith([shape('a', 100, 100)], { onViewportChange });
    frames.flushAll();
    expect(onViewportChange).toHaveBeenLastCalledWith({ x: 0, y: 0, scale: 1, hasContent: true, contentOffscreen: false });
    made.controller.panBy(5000, 0);
    frames.flushAll();
    expect(onViewportChange).toHaveBeenLastCalledWith(expect.objectContaining({ hasContent: true, contentOffscreen: true }));
    const calls = onViewportChange.mock.calls.length;
    made.controller.panBy(1, 0);
    made.controller.panBy(1, 0);
    frames.flushAll();
    expect(onViewportChange.mock.calls.length).toBe(calls + 1);
  });
});

describe('lines without width or height', () => {
  // A straight connector is a box of no width or no height: still content, which fitting the board brings into view.
  it.each([
    ['upright', { x1: 2000, y1: 1000, x2: 2000, y2: 1400 }, { x: 2000, y: 1000, width: 0, height: 400 }],
    ['level', { x1: 2000, y1: 1000, x2: 2400, y2: 1000 }, { x: 2000, y: 1000, width: 400, height: 0 }]
  ])('an %s connector alone is the content bounds', (_label, ends, expected) => {
    const made = board();
    insertElement(made.doc, { id: 'c', type: 'connector', from: null, to: null, endCap: 'none', ...ends }, 'seed');
    expect(made.controller.getContentBounds()).toEqual(expected);
    expect(made.controller.zoomToFit({ animate: false })).toBe(true);
  });
});

describe('elements whose box is not finite', () => {
  it('leaves them out of the content bounds, so fitting the board stays finite', () => {
    const made = boardWith([shape('a', 0, 0, 100, 50)]);
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(made.doc));
    insertElement(peer, { id: 'bad', type: 'connector', x1: Number.POSITIVE_INFINITY, y1: Number.NaN, x2: 10, y2: 10 }, 'peer');
    insertElement(peer, { id: 'huge', type: 'text', x: Number.NaN, y: Number.NEGATIVE_INFINITY, width: Number.NaN, text: 'x' }, 'peer');
    Y.applyUpdate(made.doc, Y.encodeStateAsUpdate(peer), REMOTE);
    vi.spyOn(made.controller.nodes.get('huge')!, 'getClientRect').mockReturnValue({ x: Number.NaN, y: 0, width: Number.POSITIVE_INFINITY, height: 5 });
    made.controller.invalidateBounds(['huge']);
    const bounds = made.controller.getContentBounds();
    expect(bounds && [bounds.x, bounds.y, bounds.width, bounds.height].every(Number.isFinite)).toBe(true);
    expect(bounds!.width).toBeGreaterThanOrEqual(100);
    expect(made.controller.zoomToFit({ animate: false })).toBe(true);
    const v = made.controller.getViewport();
    expect([v.x, v.y, v.scale].every(Number.isFinite)).toBe(true);
    for (const id of ['bad', 'huge']) {
      const rect = made.controller.rectOf(id);
      expect(rect === null || [rect.x, rect.y, rect.width, rect.height].every(Number.isFinite)).toBe(true);
    }
  });

  it('keeps such a node visible instead of culling it', () => {
    const made = boardWith([shape('odd', 100, 100)]);
    vi.spyOn(made.controller.nodes.get('odd')!, 'getClientRect').mockReturnValue({ x: Number.NaN, y: Number.NaN, width: 10, height: 10 });
    made.controller.invalidateBounds(['odd']);
    made.controller.panBy(50_000, 50_000);
    frames.flushAll();
    expect(made.controller.nodes.get('odd')!.visible()).toBe(true);
    expect(made.controller.nodeBounds('odd')).toBeNull();
  });

  it('refuses a view that is not finite', () => {
    const { controller } = board();
    controller.applyViewport({ x: Number.NaN, y: 0, scale: 1 });
    controller.applyViewport({ x: 0, y: 0, scale: Number.POSITIVE_INFINITY });
    expect(controller.getViewport()).toEqual({ x: 0, y: 0, scale: 1 });
  });
});

describe('edge auto-scroll', () => {
  it('starts when a marquee reaches the edge and the pointer stops there', () => {
    const { controller } = board({ size: { width: 800, height: 600 } });
    // Through the page's own events, as the stage hears them: the pointer
    // position the scroll reads must already be the one of this move.
    const content = controller.stage.content;
    const pointer = (type: string, x: number, buttons: number) =>
      content.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: 300, buttons, button: 0, bubbles: true, pointerId: 1 }));
    pointer('pointerdown', 400, 1);
    pointer('pointermove', 300, 1);
    pointer('pointermove', 2, 1);
    expect(controller.gesture?.kind).toBe('marquee');
    clock += 16;
    frames.flush();
    clock += 16;
    frames.flush();
    expect(controller.getViewport().x).toBeGreaterThan(0);
    window.dispatchEvent(new PointerEvent('pointerup'));
  });

  it.each([
    { what: '10 px from the left edge during a marquee', size: { width: 800, height: 600 }, at: { x: 10, y: 300 }, gesture: 'marquee', speed: { x: -900 * (22 / 32), y: 0 } },
    { what: 'at the bottom edge while dragging', size: { width: 800, height: 600 }, at: { x: 400, y: 599 }, gesture: 'drag', speed: { x: 0, y: 900 * (31 / 32) } },
    { what: 'in a view 64 px wide', size: { width: 64, height: 600 }, at: { x: 2, y: 300 }, gesture: 'marquee', speed: { x: 0, y: 0 } },
    { what: 'during a pen stroke', size: { width: 800, height: 600 }, at: { x: 2, y: 300 }, gesture: 'pen', speed: { x: 0, y: 0 } }
  ])('$what', ({ size, at, gesture, speed }) => {
    const made = board({ size });
    const { controller, container } = made;
    controller.setViewport({ x: 0, y: 0, scale: 2 });
    const replays: [number, number][] = [];
    controller.replayGestureAfterScroll = (dx, dy) => replays.push([dx, dy]);
    if (gesture === 'drag') controller.setDragging(['x']);
    else controller.gesture = { kind: gesture };
    container.dispatchEvent(new PointerEvent('pointerdown', { clientX: at.x, clientY: at.y }));
    controller.updateAutoScroll();
    clock += 16;
    frames.flush();
    clock += 200;
    frames.flush();
    const v = controller.getViewport();
    // The second step is capped at 50 ms.
    const steps = (16 + 50) / 1000;
    expect(v.x).toBeCloseTo(-speed.x * steps, 6);
    expect(v.y).toBeCloseTo(-speed.y * steps, 6);
    if (speed.x === 0 && speed.y === 0) expect(replays).toEqual([]);
    else expect(replays[0][0] * 2).toBeCloseTo(speed.x * 0.016, 6);
    window.dispatchEvent(new PointerEvent('pointerup'));
    clock += 16;
    frames.flushAll();
    expect(controller.getViewport()).toEqual(v);
  });
});

describe("a peer's pointer through the view", () => {
  it.each([
    { view: { x: 30, y: -20, scale: 2 }, at: 'translate(40px, -6px)' },
    { view: { x: -15, y: 40, scale: 0.5 }, at: 'translate(-12.5px, 43.5px)' }
  ])('is drawn where its board point stands in a view at $view.scale', ({ view, at }) => {
    const made = board();
    const peer = new Awareness(new Y.Doc());
    // Joined as the room's provider joins them.
    const forward = (from: Awareness, to: Awareness) => (changes: { added: number[]; updated: number[]; removed: number[] }) =>
      applyAwarenessUpdate(to, encodeAwarenessUpdate(from, [...changes.added, ...changes.updated, ...changes.removed]), 'remote');
    made.awareness.on('update', forward(made.awareness, peer));
    peer.on('update', forward(peer, made.awareness));
    made.controller.setViewport(view);
    frames.flushAll();
    peer.setLocalState({ cursor: { x: 5, y: 7 }, user: { name: 'Ana' } });
    const cursor = made.cursorsLayer.querySelector('.wb-cursor') as HTMLElement;
    expect(cursor.style.transform).toBe(at);
    peer.destroy();
  });
});
