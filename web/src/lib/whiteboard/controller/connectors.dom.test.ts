import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import type Konva from 'konva';
import { boardElements, deleteElement, elementSnapshot, insertElement } from '../model/document';
import { connectorZFor, dropOptionsFor } from './connectors';
import { inputOf } from './input';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { PointerDriver } from './testing/pointer';

const board = boardsPerTest();
type Fields = Record<string, unknown> & { id: string; type: string };
const records = (doc: Y.Doc) => [...boardElements(doc).entries()].map(([id, map]) => ({ ...elementSnapshot(map), id }) as Fields);
const connectors = (doc: Y.Doc) => records(doc).filter((r) => r.type === 'connector');
const add = (doc: Y.Doc, element: Record<string, unknown> & { id: string; type: string }) => insertElement(doc, { width: 100, height: 80, ...element }, 'seed');
const driver = (made: TestBoard) => new PointerDriver(made.controller, inputOf(made.controller)!);

function drag(made: TestBoard, from: { x: number; y: number }, to: { x: number; y: number }, init: { ctrlKey?: boolean } = {}) {
  const pointer = driver(made);
  pointer.down(null, from);
  pointer.move(null, { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 });
  pointer.move(null, to);
  pointer.up(null, to, init);
}

describe('the connector tool', () => {
  it('a click, or a drag from empty board to empty board, writes nothing; only the latter returns to select', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0 });
    made.controller.setTool('connector');
    drag(made, { x: 50, y: 40 }, { x: 53, y: 42 });
    expect(connectors(made.doc)).toHaveLength(0);
    expect(made.controller.getTool()).toBe('connector');
    drag(made, { x: 400, y: 400 }, { x: 600, y: 500 });
    expect(connectors(made.doc)).toHaveLength(0);
    expect(made.controller.getTool()).toBe('select');
  });

  it('joins two shapes just under the lower one, anchored on the sides it touched, and selects it', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0, z: 3 });
    add(made.doc, { id: 'b', type: 'shape', shape: 'rect', x: 300, y: 0, z: 5 });
    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 300, y: 40 });
    const [link] = connectors(made.doc);
    expect(link).toMatchObject({ from: 'a', to: 'b', fromAnchor: 'right', toAnchor: 'left', fromT: 0.5, toT: 0.5, z: 2.5, route: 'elbow', endCap: 'arrow' });
    expect(made.controller.getSelection()).toEqual([link.id]);
    made.controller.undo();
    expect(connectors(made.doc)).toHaveLength(0);
  });

  it('ends on the shape on top where two lie under the release', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0, z: 3 });
    add(made.doc, { id: 'low', type: 'shape', shape: 'rect', x: 300, y: 0, z: 5 });
    add(made.doc, { id: 'high', type: 'shape', shape: 'rect', x: 340, y: 20, z: 7 });
    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 360, y: 60 });
    expect(connectors(made.doc)).toMatchObject([{ from: 'a', to: 'high' }]);
  });

  it.each([
    ['two free elements', [{ z: 1, isFrame: false }, { z: 4, isFrame: false }], [], { z: 0.5 }],
    ['inside a frame below them', [{ z: 2, isFrame: false }, { z: 4, isFrame: false }], [{ z: 0 }], { z: 1 }],
    ['inside a frame above them', [{ z: 2, isFrame: false }], [{ z: 9 }], {}],
    ['frames only', [{ z: 2, isFrame: true }], [], {}],
    ['an element whose centre a frame below holds, its box reaching out of it', [{ z: 2, isFrame: false, rect: { x: 70, y: 70, width: 40, height: 40 } }], [{ z: 0 }], { z: 1 }]
  ])('stacks a new connector between %s', (_name, ends, frames, expected) => {
    const rect = { x: 10, y: 10, width: 10, height: 10 };
    const around = { x: 0, y: 0, width: 100, height: 100 };
    expect(connectorZFor(ends.map((e) => ({ rect, ...e })), frames.map((f) => ({ ...f, rect: around })))).toEqual(expected);
  });

  it('Ctrl-release on empty board clones the source there and links it; without Ctrl the drop offer opens', () => {
    const onConnectorDrop = vi.fn();
    const made = board({ onConnectorDrop });
    add(made.doc, { id: 'a', type: 'shape', shape: 'star', x: 0, y: 0, fill: '#ff0000', strokeWidth: 3 });
    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 400, y: 300 }, { ctrlKey: true });
    const clone = records(made.doc).find((r) => r.type === 'shape' && r.id !== 'a')!;
    expect(clone).toMatchObject({ shape: 'star', fill: '#ff0000', strokeWidth: 3, x: 350, y: 260, width: 100, height: 80 });
    expect(connectors(made.doc)[0]).toMatchObject({ from: 'a', to: clone.id, toAnchor: null });
    expect(onConnectorDrop).not.toHaveBeenCalled();

    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 400, y: -300 });
    expect(onConnectorDrop).toHaveBeenLastCalledWith({ x: 400, y: -300, options: ['star', 'rect', 'ellipse', 'diamond', 'triangle', 'note'], defaultKind: 'star' });
    expect(connectors(made.doc)).toHaveLength(1);
    expect(dropOptionsFor('text')).toEqual(['text', 'rect', 'ellipse', 'diamond', 'triangle', 'note']);
    expect(dropOptionsFor('rect')).toEqual(['rect', 'ellipse', 'diamond', 'triangle', 'note']);
  });

  it.each([
    ['Escape', (made: TestBoard) => made.controller.escapeOneLevel()],
    [
      'a press',
      (made: TestBoard) => {
        driver(made).down(null, { x: 700, y: 500 });
        driver(made).up(null, { x: 700, y: 500 });
      }
    ],
    ['a tool change', (made: TestBoard) => made.controller.switchTool('pen')],
    ['the picker choosing none', (made: TestBoard) => made.controller.resolveConnectorDrop(null)]
  ])('%s on the drop offer leaves a connector with a free end; undo takes it back', (_name, settle) => {
    const onConnectorDrop = vi.fn();
    const made = board({ onConnectorDrop });
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 400, y: 40 });
    settle(made);
    expect(onConnectorDrop).toHaveBeenLastCalledWith(null);
    expect(connectors(made.doc)).toEqual([expect.objectContaining({ from: 'a', to: null, x2: 400, y2: 40 })]);
    expect(records(made.doc)).toHaveLength(2);
    made.controller.undo();
    expect(connectors(made.doc)).toHaveLength(0);
  });

  it.each(['undo', 'redo'] as const)('%s with the drop offer open discards it: nothing is made, the step before is replayed', (kind) => {
    const onConnectorDrop = vi.fn();
    const made = board({ onConnectorDrop });
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    const earlier = made.controller.createElementAtClient('note', 300, 400);
    if (kind === 'redo') made.controller.undo();
    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 400, y: 40 });
    expect(onConnectorDrop).toHaveBeenLastCalledWith(expect.objectContaining({ defaultKind: 'note' }));
    made.controller[kind]();
    expect(onConnectorDrop).toHaveBeenLastCalledWith(null);
    expect(made.controller.getTool()).toBe('select');
    expect(connectors(made.doc)).toEqual([]);
    expect(records(made.doc).some((r) => r.id === earlier)).toBe(kind === 'redo');
    made.controller[kind === 'undo' ? 'redo' : 'undo']();
    expect(connectors(made.doc)).toEqual([]);
    expect(records(made.doc).some((r) => r.id === earlier)).toBe(kind === 'undo');
  });

  it.each([
    ['a Ctrl-release', (made: TestBoard) => drag(made, { x: 300, y: 100 }, { x: 800, y: 600 }, { ctrlKey: true })],
    [
      'the drop picker',
      (made: TestBoard) => {
        drag(made, { x: 300, y: 100 }, { x: 800, y: 600 });
        made.controller.resolveConnectorDrop('frame');
      }
    ]
  ])('a frame copied through %s keeps the frame’s size, without its title', (_label, copy) => {
    const made = board({ onConnectorDrop: () => {} });
    add(made.doc, { id: 'f', type: 'frame', name: 'Plan', x: 0, y: 0, width: 300, height: 200 });
    made.controller.setTool('connector');
    copy(made);
    const clone = records(made.doc).find((r) => r.type === 'frame' && r.id !== 'f')!;
    expect(clone).toMatchObject({ x: 650, y: 500, width: 300, height: 200 });
    expect(connectors(made.doc)[0]).toMatchObject({ from: 'f', to: clone.id });
  });

  it('a source deleted by a peer during the gesture leaves the new connector a free start', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0 });
    add(made.doc, { id: 'b', type: 'shape', shape: 'rect', x: 300, y: 0 });
    made.controller.setTool('connector');
    const pointer = driver(made);
    pointer.down(null, { x: 100, y: 40 });
    pointer.move(null, { x: 200, y: 40 });
    deleteElement(made.doc, 'a', 'peer');
    pointer.move(null, { x: 300, y: 40 });
    pointer.up(null, { x: 300, y: 40 });
    expect(connectors(made.doc)).toEqual([expect.objectContaining({ from: null, fromAnchor: null, x1: 100, y1: 40, to: 'b' })]);
    expect(connectors(made.doc)[0]).not.toHaveProperty('fromT');
  });

  it('picking "note" makes a 180 × 140 note centred on the drop point, linked and selected', () => {
    const made = board({ onConnectorDrop: () => {} });
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0 });
    made.controller.setTool('connector');
    drag(made, { x: 100, y: 40 }, { x: 500, y: 40 });
    made.controller.resolveConnectorDrop('note');
    const created = records(made.doc).find((r) => r.type === 'note')!;
    expect(created).toMatchObject({ x: 410, y: -30, width: 180, height: 140 });
    expect(connectors(made.doc)[0]).toMatchObject({ from: 'a', to: created.id });
    expect(made.controller.getSelection()).toEqual([created.id]);
  });

  it.each([
    ['a shape source given another shape kind: a copy of its size in that kind', { type: 'shape', shape: 'rect', fill: '#00ff00' }, 'ellipse', { type: 'shape', shape: 'ellipse', fill: '#00ff00', width: 100, height: 80 }],
    ["a note source given a shape: the shape tool's 120 × 80", { type: 'note' }, 'diamond', { type: 'shape', shape: 'diamond', width: 120, height: 80 }],
    ['a text source given its own kind: an empty text of its width', { type: 'text', width: 150 }, 'text', { type: 'text', width: 150, text: '' }]
  ])('the drop picker: %s', (_name, source, kind, expected) => {
    const made = board({ onConnectorDrop: () => {} });
    add(made.doc, { id: 'a', x: 0, y: 0, text: 'Départ', ...source } as never);
    made.controller.setTool('connector');
    // Pressed near the top left, inside every kind's drawn box (a text is only as tall as its line).
    drag(made, { x: 30, y: 8 }, { x: 500, y: 300 });
    made.controller.resolveConnectorDrop(kind);
    const created = records(made.doc).find((r) => r.id !== 'a' && r.type !== 'connector')!;
    expect(created).toMatchObject(expected);
    expect(connectors(made.doc)[0]).toMatchObject({ from: 'a', to: created.id });
  });
});

describe('connect handles', () => {
  it('show four for one shape, text or note; none for two elements or a mind-map node', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    add(made.doc, { id: 'b', type: 'shape', shape: 'rect', x: 300, y: 0, mindmapRoot: 'b' });
    const handles = () => made.controller.overlayLayer.find('.wb-connect-handle').length;
    made.controller.setSelection(['a']);
    expect(handles()).toBe(4);
    made.controller.setSelection(['a', 'b']);
    expect(handles()).toBe(0);
    made.controller.setSelection(['b']);
    expect(handles()).toBe(0);
  });

  it('show none on a read-only board, where nothing can be drawn out of a shape', () => {
    const viewer = board({ readonly: true });
    add(viewer.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0 });
    viewer.controller.setSelection(['a']);
    expect(viewer.controller.getSelection()).toEqual(['a']);
    expect(viewer.controller.overlayLayer.find('.wb-connect-handle')).toHaveLength(0);
  });

  // A note's handles spawn a note beside it, a shape's draw a connector out of its side.
  it.each([
    ['a note', 'note', { Line: [[-5, 0, 5, 0], [0, -5, 0, 5]] }],
    ['a shape', 'shape', { Arrow: [[-5, 0, 5, 0]] }]
  ])('on %s, the right handle under the pointer shows its sign in place of its dot', (_label, type, sign) => {
    const made = board();
    add(made.doc, { id: 'a', type, shape: 'rect', x: 0, y: 0 });
    made.controller.setSelection(['a']);
    const handle = made.controller.connectors.connectHandles.get('right')!;
    const shown = () => {
      const drawn: Record<string, number[][]> = {};
      for (const kind of ['Line', 'Arrow']) {
        const parts = handle.find<Konva.Line>(kind).filter((part) => part.isVisible());
        // Adding 0 makes the arrow's -0 (its side's direction turned round) a plain 0.
        if (parts.length > 0) drawn[kind] = parts.map((part) => part.points().map((value) => value + 0));
      }
      return [handle.findOne('.rest')!.isVisible(), drawn];
    };
    expect(shown()).toEqual([true, {}]);
    handle.fire('mouseenter');
    expect(shown()).toEqual([false, sign]);
    handle.fire('mouseleave');
    expect(shown()).toEqual([true, {}]);
  });

  it('the four dots follow the dragged shape at each step and stay at its new place', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0 });
    made.controller.setSelection(['a']);
    const connect = made.controller.connectors;
    const dots = () => [...connect.connectHandles.values()].map((handle) => [Math.round(handle.x()), Math.round(handle.y())]);
    const expected = () => [...connect.connectHandles.keys()].map((side) => connect.handlePoint('a', side)!).map((p) => [Math.round(p.x), Math.round(p.y)]);
    const at = dots();
    const node = made.controller.nodes.get('a')!;
    const input = inputOf(made.controller)!;
    input.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, altKey: false } } as never);
    node.position({ x: 200, y: 100 });
    input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    expect(dots()).toEqual(at.map(([x, y]) => [x + 200, y + 100]));
    node.position({ x: 300, y: 150 });
    input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    input.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    expect(boardElements(made.doc).get('a')!.get('x')).toBe(300);
    expect(dots()).toEqual(at.map(([x, y]) => [x + 300, y + 150]));
    expect(dots()).toEqual(expected());
  });

  it("a click on a note's right handle spawns a note 72 to its right, past a blocker, without a connector", () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0, color: '#ffd0d0' });
    add(made.doc, { id: 'block', type: 'shape', shape: 'rect', x: 172, y: 0, width: 100, height: 80 });
    made.controller.setSelection(['a']);
    made.controller.connectors.startConnectDrag('a', 'right');
    driver(made).up(null, { x: 128, y: 40 });
    const spawned = records(made.doc).find((r) => r.type === 'note' && r.id !== 'a')!;
    // 80 + 24 below the blocker, the nearest free place.
    expect(spawned).toMatchObject({ x: 172, y: 104, width: 100, height: 80, color: '#ffd0d0' });
    expect(connectors(made.doc)).toHaveLength(0);
    expect(made.controller.getSelection()).toEqual([spawned.id]);
  });

  it("a click on a frame's right handle spawns a frame of its style", () => {
    const made = board();
    add(made.doc, { id: 'f', type: 'frame', x: 0, y: 0, width: 200, height: 100, stroke: '#387dc9', strokeWidth: 5, strokeStyle: 'dotted', fill: '#f0f0f0' });
    made.controller.setSelection(['f']);
    made.controller.connectors.startConnectDrag('f', 'right');
    driver(made).up(null, { x: 228, y: 50 });
    const spawned = records(made.doc).find((r) => r.type === 'frame' && r.id !== 'f');
    expect(spawned).toMatchObject({ stroke: '#387dc9', strokeWidth: 5, strokeStyle: 'dotted', fill: '#f0f0f0' });
  });

  it("a handle dragged over empty board draws the place's ghost with a dashed line from the handle", () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 80 });
    made.controller.setSelection(['a']);
    made.controller.connectors.startConnectDrag('a', 'right');
    driver(made).move(null, { x: 400, y: 40 });
    const line = made.controller.connectors.connectGhostLine as Konva.Line;
    expect(line.dash()).toEqual([6, 4]);
  });

  it("a handle's hover shows where its click would put a copy, and leaves the ghost of a handle drag where the drag put it", () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 80 });
    made.controller.setSelection(['a']);
    const connect = made.controller.connectors;
    const handle = connect.connectHandles.get('bottom')!;
    handle.fire('mouseenter');
    expect(connect.connectGhost?.y()).toBeGreaterThan(80);
    handle.fire('mouseleave');
    expect(connect.connectGhost).toBeNull();
    connect.startConnectDrag('a', 'right');
    driver(made).move(null, { x: 400, y: 40 });
    const ghost = connect.connectGhost!;
    const drawn = () => [ghost.x(), ghost.y(), ghost.getLayer() !== null, connect.connectGhostLine !== null];
    const during = drawn();
    // The pointer crosses a handle of the source on its way.
    handle.fire('mouseenter');
    expect(drawn()).toEqual(during);
    handle.fire('mouseleave');
    expect(drawn()).toEqual(during);
  });

  it('a read-only board spawns no note beside one', () => {
    const made = board({ readonly: true });
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    expect(made.controller.connectors.spawnNoteBeside('a', 'right')).toBe(false);
    expect(records(made.doc).map((r) => r.id)).toEqual(['a']);
  });

  it('a handle dragged over a frame and a shape inside it attaches to the shape', () => {
    const made = board();
    add(made.doc, { id: 'frame', type: 'frame', x: 200, y: -100, width: 400, height: 300, z: 0 });
    add(made.doc, { id: 'inner', type: 'shape', shape: 'rect', x: 300, y: 0, z: 2 });
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: -200, y: 0, z: 3 });
    made.controller.setSelection(['a']);
    made.controller.connectors.startConnectDrag('a', 'right');
    const pointer = driver(made);
    pointer.move(null, { x: 100, y: 40 });
    pointer.move(null, { x: 350, y: 40 });
    pointer.up(null, { x: 350, y: 40 });
    expect(connectors(made.doc)[0]).toMatchObject({ from: 'a', fromAnchor: 'right', to: 'inner', z: 1 });
    expect(made.controller.getSelection()).toEqual(['inner']);
  });
});

describe('culling', () => {
  it('culls a connector whose routed line lies outside the view and shows it again when an end comes near', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 5000, y: 5000 });
    add(made.doc, { id: 'b', type: 'note', x: 5300, y: 5000 });
    insertElement(made.doc, { id: 'link', type: 'connector', from: 'a', to: 'b', x: 0, y: 0 }, 'seed');
    made.controller.view.updateViewportDerivedState();
    expect(made.controller.view.culledIds.has('link')).toBe(true);
    made.controller.transact(() => {
      boardElements(made.doc).get('a')!.set('x', 10);
      boardElements(made.doc).get('a')!.set('y', 10);
    });
    made.controller.view.updateViewportDerivedState();
    expect(made.controller.view.culledIds.has('link')).toBe(false);
  });
});

describe('routes to a turned shape', () => {
  it.each([
    ['an eighth of a turn', 45, 1, 'start'],
    ['a turn less a degree', 359, 1, 'start'],
    ['a quarter turn back', -90, 1, 'start'],
    // A resize under way stretches the node before its size is stored.
    ['an eighth of a turn, stretched by a resize under way', 45, 1.5, 'start'],
    // Turned less, it meets the side whose middle its stretched height places.
    ['a twelfth of a turn, stretched by a resize under way', 30, 1.5, 'start'],
    ['an eighth of a turn, at the end of the connector', 45, 1, 'end']
  ])('meet it off the middle of a side of its outline turned by %s', (_label, rotation, scale, end) => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 100, y: 100, width: 100, height: 100, rotation });
    add(made.doc, { id: 'b', type: 'shape', shape: 'rect', x: 600, y: 100, width: 100, height: 100 });
    add(made.doc, { id: 'c', type: 'connector', ...(end === 'start' ? { from: 'a', to: 'b' } : { from: 'b', to: 'a' }), route: 'straight' });
    made.controller.nodes.get('a')!.scale({ x: scale, y: scale });
    const routed = made.controller.connectorPoints(made.controller.snapshot('c')!);
    // Read from the turned shape's end.
    const points = end === 'start' ? routed : routed.reduceRight<number[]>((out, _v, i) => (i % 2 === 0 ? [...out, routed[i], routed[i + 1]] : out), []);
    // That end in the shape's own upright frame: as far off one side's middle as the other end stands off the other shape.
    const local = made.controller.nodes.get('a')!.getAbsoluteTransform().copy().invert().point({ x: points[0], y: points[1] });
    const gap = (600 - points[points.length - 2]) / scale;
    const sides = [{ x: 50, y: -gap }, { x: 100 + gap, y: 50 }, { x: 50, y: 100 + gap }, { x: -gap, y: 50 }];
    expect(Math.min(...sides.map((side) => Math.hypot(side.x - local.x, side.y - local.y)))).toBeLessThan(0.01);
  });
});

describe('routes to the outline of the shape they start from', () => {
  // Off the middle of a side, the end meets the shape's own outline, 8 beyond it, not its box.
  it.each([
    ['a rectangle', { shape: 'rect' }, 0.2, 108],
    ['an ellipse', { shape: 'ellipse' }, 0.2, 98],
    ['a rounded rectangle, by its corner', { shape: 'rect', cornerRadius: 40 }, 0.1, 60 + Math.sqrt(40 ** 2 - 30 ** 2) + 8],
    ['a right triangle', { shape: 'rightTriangle' }, 0.2, 28],
    ['a right triangle flipped across', { shape: 'rightTriangle', flipX: true }, 0.2, 108],
    ['a right triangle flipped upside down', { shape: 'rightTriangle', flipY: true }, 0.2, 88]
  ])('%s', (_label, shape, t, x) => {
    const made = board();
    add(made.doc, { id: 'a', type: 'shape', x: 0, y: 0, width: 100, height: 100, ...shape });
    add(made.doc, { id: 'b', type: 'note', x: 600, y: 0 });
    add(made.doc, { id: 'c', type: 'connector', from: 'a', to: 'b', fromAnchor: 'right', fromT: t, route: 'straight' });
    const [startX, startY] = made.controller.connectorPoints(made.controller.snapshot('c')!);
    expect([startX, startY]).toEqual([expect.closeTo(x, 6), expect.closeTo(100 * t, 6)]);
  });
});
