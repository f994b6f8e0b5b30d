import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type Konva from 'konva';
import { boardElements, elementSnapshot, insertElement } from '../model/document';
import { inputOf, type InputDispatch } from './input';
import type { Dragging } from './gestures/dragging';
import { LIVE_WRITE_ELEMENTS, type RotateGesture } from './moves';
import { ATTACH_LATER_NODES } from './selection';
import { VIEW_REST_MS } from './elements-layer';
import { installBoardEnvironment, peerInRoom, type TestBoard } from './testing/board';
import type { WhiteboardImageResolver } from '../media/resolver';
import { NODE_NAMES } from '../render/element-base';
import { boardsPerTest } from './testing/each-test';
import { keyDown, PointerDriver } from './testing/pointer';

const board = boardsPerTest();

let clock = 1000;
function useClock(): void {
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
}
afterEach(() => {
  clock = 1000;
  vi.useRealTimers();
});

function shape(doc: Y.Doc, id: string, x: number, y: number, width = 100, height = 80, more: Record<string, unknown> = {}): void {
  insertElement(doc, { id, type: 'shape', shape: 'rect', x, y, width, height, ...more }, 'seed');
}

/** `count` shapes named `prefix` and their rank, in rows of `columns` 150 apart, 120 between rows. */
function shapeGrid(made: TestBoard, prefix: string, count: number, columns: number): string[] {
  const ids = Array.from({ length: count }, (_, i) => `${prefix}${i}`);
  ids.forEach((id, i) => shape(made.doc, id, (i % columns) * 150, Math.floor(i / columns) * 120));
  return ids;
}

const at = (made: TestBoard, id: string) => {
  const map = boardElements(made.doc).get(id)!;
  return [map.get('x'), map.get('y')];
};
const elementsOf = (made: TestBoard) => [...boardElements(made.doc).values()].map(elementSnapshot);
const nodeAt = (made: TestBoard, id: string) => [made.controller.nodes.get(id)!.x(), made.controller.nodes.get(id)!.y()];
const input = (made: TestBoard): InputDispatch => inputOf(made.controller)!;

type Mods = { shift?: boolean; ctrl?: boolean };

/** A drag of the grabbed element by the canvas library: start, moves to raw offsets from the start, end. */
function drag(made: TestBoard, id: string) {
  const node = made.controller.nodes.get(id)!;
  const from = { x: node.x(), y: node.y() };
  const dispatch = input(made);
  return {
    start(mods: Mods = {}) {
      dispatch.keys.ctrl = !!mods.ctrl;
      dispatch.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: !!mods.shift, ctrlKey: !!mods.ctrl, metaKey: false, altKey: false } } as never);
      return this;
    },
    to(dx: number, dy: number, mods: Mods = {}) {
      node.position({ x: from.x + dx, y: from.y + dy });
      dispatch.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: !!mods.shift } } as never);
      return this;
    },
    end() {
      dispatch.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    }
  };
}

/** Shapes a (0, 0) and b (300, 300), both selected, the board's updates sent to a peer; the test's clock in use. */
function twoSelectedWithPeer(): { made: TestBoard; peer: Y.Doc } {
  useClock();
  const made = board();
  const peer = new Y.Doc();
  made.doc.on('update', (update: Uint8Array) => Y.applyUpdate(peer, update));
  shape(made.doc, 'a', 0, 0);
  shape(made.doc, 'b', 300, 300);
  made.controller.setSelection(['a', 'b']);
  return { made, peer };
}

const guideLines = (made: TestBoard) =>
  made.controller.moves.guides.guideNodes.filter((node) => node.getClassName() === 'Line').map((node) => (node as Konva.Line).points());

describe('dragging with snapping', () => {
  it.each([
    ['Shift keeps the larger horizontal move', [30, 10], { shift: true }, [30, 0]],
    ['Shift on a tie keeps the horizontal move', [10, 10], { shift: true }, [10, 0]],
    ['Shift keeps the larger vertical move', [10, 40], { shift: true }, [0, 40]],
    ['without a modifier the move lands on the grid', [33, 47], {}, [30, 50]],
    ['Ctrl follows the pointer exactly', [33, 47], { ctrl: true }, [33, 47]]
  ])('%s', (_label, [dx, dy], mods, expected) => {
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    drag(made, 'a').start(mods).to(dx, dy, mods).end();
    expect(at(made, 'a')).toEqual(expected);
  });

  it('Shift pressed in the middle of a drag locks the axis at once, and let go frees it, with no move between', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    const held = drag(made, 'a').start().to(30, 10);
    expect(nodeAt(made, 'a')).toEqual([30, 10]);
    keyDown('Shift', { shiftKey: true, code: 'ShiftLeft' });
    expect(nodeAt(made, 'a')).toEqual([30, 0]);
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift', code: 'ShiftLeft', bubbles: true }));
    expect(nodeAt(made, 'a')).toEqual([30, 10]);
    held.end();
    expect(at(made, 'a')).toEqual([30, 10]);
  });

  it('aligns an edge 5 px from another centre line with one guide over both, but lands on the grid at 7 px', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 60);
    shape(made.doc, 'b', 200, 300, 120, 80);
    made.controller.setSelection(['a']);
    const near = drag(made, 'a').start().to(255, 0);
    expect(nodeAt(made, 'a')).toEqual([260, 0]);
    expect(guideLines(made)).toEqual([[260, 0, 260, 380]]);
    near.to(253, 0);
    expect(nodeAt(made, 'a')).toEqual([250, 0]);
    expect(guideLines(made)).toEqual([]);
    near.end();
    expect(made.controller.moves.guides.guideNodes).toEqual([]);
  });

  // Strokes and connectors are no lines to align with: the move lands on the grid.
  it.each([
    ['a shape', { type: 'shape', shape: 'rect', x: 203, y: 300, width: 120, height: 80 }, [263, 0], 1],
    ['a pen stroke', { type: 'draw', x: 203, y: 300, points: [0, 0, 120, 80], stroke: '#ef4444', strokeWidth: 2 }, [260, 0], 0],
    ['a connector', { type: 'connector', from: null, to: null, x: 203, y: 300, x2: 323, y2: 380 }, [260, 0], 0]
  ])('an edge 5 px from the centre line of %s', (_label, other, expected, guides) => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 60);
    insertElement(made.doc, { id: 'b', ...other }, 'seed');
    made.controller.setSelection(['a']);
    const near = drag(made, 'a').start().to(258, 0);
    expect(nodeAt(made, 'a')).toEqual(expected);
    expect(guideLines(made)).toHaveLength(guides);
    near.end();
  });

  it('Ctrl shows no guide even where a line is near', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 60);
    shape(made.doc, 'b', 200, 300, 120, 80);
    made.controller.setSelection(['a']);
    drag(made, 'a').start({ ctrl: true }).to(255, 1);
    expect(nodeAt(made, 'a')).toEqual([255, 1]);
    expect(made.controller.moves.guides.guideNodes).toEqual([]);
  });

  it('evens gaps of 40 and 37 to 40 and labels both gaps', () => {
    const made = board();
    shape(made.doc, 's1', 0, 0);
    shape(made.doc, 's2', 140, 0);
    shape(made.doc, 's3', 277, 0);
    made.controller.setSelection(['s3']);
    drag(made, 's3').start().to(1, 0);
    expect(nodeAt(made, 's3')).toEqual([280, 0]);
    expect(made.controller.moves.guides.guideLabels()).toEqual(['40', '40']);
  });

  it('is one undo step whose live writes reach a peer, and Escape takes them back there too', () => {
    const { made, peer } = twoSelectedWithPeer();
    const peerAt = (id: string) => [boardElements(peer).get(id)!.get('x'), boardElements(peer).get(id)!.get('y')];
    const moving = drag(made, 'a').start({ ctrl: true }).to(10, 10, { ctrl: true });
    expect(peerAt('a')).toEqual([10, 10]);
    clock += 20;
    moving.to(20, 20);
    // Within 45 ms of the last write nothing more is written.
    expect(peerAt('a')).toEqual([10, 10]);
    clock += 30;
    moving.to(40, 40);
    expect([peerAt('a'), peerAt('b')]).toEqual([
      [40, 40],
      [340, 340]
    ]);
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect([peerAt('a'), peerAt('b'), nodeAt(made, 'a')]).toEqual([
      [0, 0],
      [300, 300],
      [0, 0]
    ]);
    expect(made.controller.history.canUndo()).toBe(false);

    drag(made, 'a').start({ ctrl: true }).to(10, 10).to(25, 35).end();
    expect(at(made, 'a')).toEqual([25, 35]);
    made.controller.undo();
    expect([at(made, 'a'), at(made, 'b'), peerAt('a')]).toEqual([
      [0, 0],
      [300, 300],
      [0, 0]
    ]);
    expect(made.controller.history.canUndo()).toBe(false);
  });
});

describe('the live writes of many elements moved at once', () => {
  /** `count` shapes in a row, all selected, the board's updates counted on a peer; the test's clock in use. */
  function manySelectedWithPeer(count: number): { made: TestBoard; peer: Y.Doc; writes: () => number; placesPerWrite: () => number[]; writesOf: (id: string) => number } {
    useClock();
    const made = board();
    const ids = Array.from({ length: count }, (_, i) => `m${i}`);
    // Written by this view: all are built at once (many arriving from elsewhere wait out of view).
    made.controller.transact(() => ids.forEach((id, i) => shape(made.doc, id, i * 120, 0)));
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(made.doc));
    let writes = 0;
    made.doc.on('update', (update: Uint8Array) => {
      writes += 1;
      Y.applyUpdate(peer, update);
    });
    // The places each write brings the peer, and how often each element's place came.
    const placesPerWrite: number[] = [];
    const written = new Map<string, number>();
    boardElements(peer).observeDeep((events) => {
      const ids = new Set(events.filter((event) => event.path.length === 1).map((event) => String(event.path[0])));
      placesPerWrite.push(ids.size);
      for (const id of ids) written.set(id, (written.get(id) ?? 0) + 1);
    });
    made.controller.setSelection(ids);
    return { made, peer, writes: () => writes, placesPerWrite: () => placesPerWrite, writesOf: (id) => written.get(id) ?? 0 };
  }
  const peerPlaces = (peer: Y.Doc) => [...boardElements(peer)].map(([id, map]) => `${id}:${map.get('x')},${map.get('y')}`).sort();
  const places = (made: TestBoard) => peerPlaces(made.doc);

  // Twenty steps 45 ms apart: a few elements are written once more than 45 ms passed; many are spaced in
  // proportion to their number, each write holding the places of a turn of them, one turn a step.
  it.each([
    [2, 10, 10],
    [600, 7, 15],
    [900, 5, 16],
    [2000, 3, 20]
  ])('a drag of %i elements writes each place %i times, in %i writes of a turn at most, and its drop leaves the peer where the view stands', (count, rounds, expected) => {
    const { made, peer, writes, placesPerWrite, writesOf } = manySelectedWithPeer(count);
    const moving = drag(made, 'm0').start({ ctrl: true });
    for (let step = 1; step <= 20; step++) {
      clock += 45;
      moving.to(step, 2 * step, { ctrl: true });
    }
    expect(writes()).toBe(expected);
    expect(Math.max(...placesPerWrite())).toBe(Math.min(count, LIVE_WRITE_ELEMENTS));
    expect(writesOf('m0')).toBe(rounds);
    expect(writesOf(`m${count - 1}`)).toBeGreaterThanOrEqual(rounds - 1);
    moving.end();
    expect(at(made, `m${count - 1}`)).toEqual([(count - 1) * 120 + 20, 40]);
    expect(peerPlaces(peer)).toEqual(places(made));
    // Its writes in turns are one undo step.
    made.controller.undo();
    expect([at(made, 'm0'), at(made, `m${count - 1}`)]).toEqual([[0, 0], [(count - 1) * 120, 0]]);
  });

  it('a drag of 2,000 at 60 frames a second spreads each round over the steps until the next one, a share of a frame each', () => {
    const count = 2000;
    const { made, peer, writes, placesPerWrite, writesOf } = manySelectedWithPeer(count);
    const moving = drag(made, 'm0').start({ ctrl: true });
    const frame = 1000 / 60;
    for (let step = 1; step <= 40; step++) {
      clock += frame;
      moving.to(step, step, { ctrl: true });
    }
    // 300 places per 45 ms: 112 a frame; a round of 2,000 every 300 ms, each element in each round.
    expect(Math.max(...placesPerWrite())).toBe(Math.ceil((LIVE_WRITE_ELEMENTS * frame) / 45));
    expect(writes()).toBe(40);
    // Three rounds begun in 667 ms, the last one not through by the drop.
    expect([writesOf('m0'), writesOf(`m${count - 1}`)]).toEqual([3, 2]);
    moving.end();
    expect(peerPlaces(peer)).toEqual(places(made));
  });

  it('a drag dropped in the middle of a round leaves nothing of it to the next drag, whose first step writes at once', () => {
    const { made, writesOf } = manySelectedWithPeer(900);
    const first = drag(made, 'm0').start({ ctrl: true });
    clock += 45;
    first.to(5, 5, { ctrl: true });
    first.end();
    made.controller.setSelection(['m1', 'm2']);
    const before = writesOf('m2');
    const second = drag(made, 'm1').start({ ctrl: true });
    clock += 1;
    second.to(7, 0, { ctrl: true });
    expect(writesOf('m2')).toBe(before + 1);
    second.end();
  });

  it.each([
    [2, 10, 10],
    [900, 5, 16]
  ])('a nudge run of %i elements writes each place %i times, in %i writes of a turn at most, and its end leaves the peer where the view stands', (count, rounds, expected) => {
    vi.useFakeTimers();
    const { made, peer, writes, placesPerWrite, writesOf } = manySelectedWithPeer(count);
    for (let step = 1; step <= 20; step++) {
      clock += 45;
      keyDown('ArrowRight', { repeat: step > 1 });
    }
    expect(writes()).toBe(expected);
    expect(Math.max(...placesPerWrite())).toBe(Math.min(count, LIVE_WRITE_ELEMENTS));
    expect(writesOf('m0')).toBe(rounds);
    vi.advanceTimersByTime(500);
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(at(made, 'm0')).toEqual([200, 0]);
    expect(peerPlaces(peer)).toEqual(places(made));
  });
});

describe('the live writes of a drag on its own view', () => {
  it.each([
    ['x', [10, 25, 40].map((d) => [d, 0])],
    ['y', [10, 25, 40].map((d) => [0, d])]
  ] as const)('send a peer only the coordinates that changed: along %s, the other is never written', (axis, steps) => {
    const { made, peer } = twoSelectedWithPeer();
    const written: string[] = [];
    boardElements(peer).observeDeep((events) => {
      for (const event of events) if (event.path.length === 1) for (const key of (event as Y.YMapEvent<unknown>).keysChanged) written.push(`${event.path[0]}.${key}`);
    });
    const moving = drag(made, 'a').start({ ctrl: true });
    for (const [dx, dy] of steps) {
      clock += 50;
      moving.to(dx, dy, { ctrl: true });
    }
    moving.end();
    const [dx, dy] = steps.at(-1)!;
    expect([at(made, 'a'), at(made, 'b')]).toEqual([
      [dx, dy],
      [300 + dx, 300 + dy]
    ]);
    expect(new Set(written)).toEqual(new Set([`a.${axis}`, `b.${axis}`]));
  });

  it("let through the view's own change of a node it does not drag", () => {
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 50, 50);
    shape(made.doc, 'c', 300, 0);
    made.controller.setSelection(['a', 'b']);
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(10, 10, { ctrl: true });
    made.controller.transact(() => {
      boardElements(made.doc).get('a')!.set('x', 10);
      boardElements(made.doc).get('c')!.set('x', 320);
    });
    expect(nodeAt(made, 'c')).toEqual([320, 0]);
    moving.end();
  });

  it("let through the view's own deletion of a node it drags, which leaves the board", () => {
    const { made } = twoSelectedWithPeer();
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(10, 10, { ctrl: true });
    made.controller.transact(() => boardElements(made.doc).delete('a'));
    expect([made.controller.nodes.has('a'), made.controller.stage.findOne('#a')]).toEqual([false, undefined]);
    moving.end();
    expect(boardElements(made.doc).has('a')).toBe(false);
  });

  it('leave the selection alone while a stacking change still restacks', () => {
    useClock();
    const onSelectionChange = vi.fn();
    const made = board({ onSelectionChange });
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 50, 50);
    made.controller.setSelection(['a', 'b']);
    const moving = drag(made, 'a').start({ ctrl: true });
    onSelectionChange.mockClear();
    clock += 50;
    moving.to(10, 10, { ctrl: true });
    expect(at(made, 'a')).toEqual([10, 10]);
    expect(onSelectionChange).not.toHaveBeenCalled();
    const zIndex = (id: string) => made.controller.nodes.get(id)!.zIndex();
    expect(zIndex('a')).toBeLessThan(zIndex('b'));
    made.controller.transact(() => boardElements(made.doc).get('a')!.set('z', 100));
    expect(zIndex('a')).toBeGreaterThan(zIndex('b'));
    moving.end();
  });
});

/** A transformer box in view pixels (the default view shows board units as pixels). */
const box = (x: number, y: number, width: number, height: number, rotation = 0) => ({ x, y, width, height, rotation });

function resizeStep(made: TestBoard, from: ReturnType<typeof box>, to: ReturnType<typeof box>, mods: { shift?: boolean; alt?: boolean; ctrl?: boolean } = {}) {
  const dispatch = input(made);
  dispatch.onTransformStart({ evt: { shiftKey: !!mods.shift, altKey: !!mods.alt } } as never);
  dispatch.keys.ctrl = !!mods.ctrl;
  const result = made.controller.transformer.boundBoxFunc()!(from, to);
  dispatch.onTransformEnd();
  return result;
}

describe('resizing', () => {
  it.each([
    ['a moving right edge snaps to a line 3 px away', 'shape', box(0, 0, 197, 80), {}, box(0, 0, 200, 80)],
    ['far from lines it lands on the grid', 'shape', box(0, 0, 143, 80), {}, box(0, 0, 140, 80)],
    ['Ctrl keeps the box as proposed', 'shape', box(0, 0, 197, 80), { ctrl: true }, box(0, 0, 197, 80)],
    ['one image keeps its ratio on a corner', 'image', box(0, 0, 197, 98.5), {}, box(0, 0, 200, 100)],
    ['Shift frees the ratio of one image', 'image', box(0, 0, 197, 60), { shift: true }, box(0, 0, 200, 60)],
    ['Alt resizes about the centre', 'shape', box(-97, 0, 294, 80), { alt: true }, box(-100, 0, 300, 80)]
  ])('%s', (_label, kind, to, mods, expected) => {
    const made = board();
    if (kind === 'image') insertElement(made.doc, { id: 'a', type: 'image', x: 0, y: 0, width: 100, height: 50 }, 'seed');
    else shape(made.doc, 'a', 0, 0, 100, 80);
    shape(made.doc, 'b', 200, 300, 100, 80);
    made.controller.setSelection(['a']);
    const old = box(0, 0, 100, kind === 'image' ? 50 : 80);
    const result = resizeStep(made, old, to, mods);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(result[key]).toBeCloseTo(expected[key], 6);
  });

  // A box off the grid: the edge that moves lands on it, the others stay where they are.
  it.each([
    ['the right edge', box(0, 0, 143, 83), box(0, 0, 140, 83)],
    ['the bottom edge', box(0, 0, 103, 127), box(0, 0, 103, 130)],
    ['the left edge', box(-37, 0, 140, 83), box(-40, 0, 143, 83)],
    ['the top edge', box(0, -37, 103, 120), box(0, -40, 103, 123)]
  ])('moving %s alone snaps only that edge', (_label, to, expected) => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 103, 83);
    made.controller.setSelection(['a']);
    const result = resizeStep(made, box(0, 0, 103, 83), to);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(result[key]).toBeCloseTo(expected[key], 6);
  });

  it('keeps a lone card at 120 × 48 at least and lets it grow back', () => {
    const made = board();
    insertElement(made.doc, { id: 'c', type: 'card', x: 0, y: 0, width: 240, height: 72, objectId: 'o' }, 'seed');
    made.controller.setSelection(['c']);
    const old = box(0, 0, 240, 72);
    expect(resizeStep(made, old, box(0, 0, 110, 72), { ctrl: true })).toEqual(old);
    expect(resizeStep(made, old, box(0, 0, 240, 40), { ctrl: true })).toEqual(old);
    expect(resizeStep(made, old, box(0, 0, 130, 72), { ctrl: true })).toEqual(box(0, 0, 130, 72));
    const below = box(0, 0, 100, 72);
    expect(resizeStep(made, below, box(0, 0, 105, 72), { ctrl: true })).toEqual(box(0, 0, 105, 72));
  });

  it('stops a group when its card would fall below the minimum', () => {
    const made = board();
    insertElement(made.doc, { id: 'c', type: 'card', x: 0, y: 0, width: 240, height: 72, objectId: 'o' }, 'seed');
    shape(made.doc, 's', 300, 0, 100, 72);
    made.controller.setSelection(['c', 's']);
    const old = box(0, 0, 400, 72);
    // The card is 240 of 400: the box may not go under 400 × 120 / 240 = 200.
    expect(resizeStep(made, old, box(0, 0, 190, 72), { ctrl: true })).toEqual(old);
    expect(resizeStep(made, old, box(0, 0, 210, 72), { ctrl: true })).toEqual(box(0, 0, 210, 72));
  });

  it('offers a lone text only its side bars', () => {
    const made = board();
    insertElement(made.doc, { id: 't', type: 'text', x: 0, y: 0, width: 200, text: 'Bonjour' }, 'seed');
    made.controller.setSelection(['t']);
    expect(made.controller.transformer.enabledAnchors()).toEqual(['middle-left', 'middle-right']);
  });

  it("shows a text's size in board units whatever the zoom", () => {
    const labels = [1, 2].map((scale) => {
      const made = board();
      insertElement(made.doc, { id: 't', type: 'text', x: 0, y: 0, width: 200, text: 'Bonjour' }, 'seed');
      made.controller.setViewport({ x: 0, y: 0, scale });
      made.controller.setSelection(['t']);
      input(made).onTransformStart({ evt: { shiftKey: false, altKey: false } } as never);
      made.controller.nodes.get('t')!.scaleX(1.5);
      input(made).onTransform();
      return made.controller.moves.guides.dimensionLabel!.getText().text();
    });
    expect(labels[0]).toMatch(/^300 × \d+$/);
    expect(labels[1]).toBe(labels[0]);
  });

  it('shows the size under the box while resizing and drops guides and label at the end', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 80);
    made.controller.setSelection(['a']);
    const dispatch = input(made);
    dispatch.onTransformStart({ evt: { shiftKey: false, altKey: false } } as never);
    made.controller.nodes.get('a')!.scaleX(1.5);
    dispatch.onTransform();
    expect(made.controller.moves.guides.dimensionLabel?.getText().text()).toBe('150 × 80');
    dispatch.onTransformEnd();
    expect(made.controller.moves.guides.dimensionLabel).toBeNull();
    expect(boardElements(made.doc).get('a')!.get('width')).toBe(150);
  });

  /** The canvas library's own anchor drag: pressed on the handle, moved and released over the window. */
  function dragAnchor(made: TestBoard, name: string, from: { x: number; y: number }, to: { x: number; y: number }): void {
    const transformer = made.controller.transformer;
    const handle = transformer.findOne(`.${name}`)!;
    const mouse = (type: string, p: { x: number; y: number }) => new MouseEvent(type, { clientX: p.x, clientY: p.y, button: 0, buttons: type === 'mouseup' ? 0 : 1 });
    made.controller.stage.setPointersPositions(mouse('mousedown', from));
    handle.fire('mousedown', { evt: mouse('mousedown', from) });
    for (let step = 1; step <= 8; step++) {
      const p = { x: from.x + ((to.x - from.x) * step) / 8, y: from.y + ((to.y - from.y) * step) / 8 };
      window.dispatchEvent(mouse('mousemove', p));
    }
    window.dispatchEvent(mouse('mouseup', to));
  }

  // A 120 × 80 element at (100, 100) whose handle is dragged 40 past the opposite edge.
  it.each<[string, { type: string; [field: string]: unknown }, string, { x: number; y: number }, { x: number; y: number }, Record<string, number>]>([
    ['a shape by its right side', { type: 'shape', shape: 'rect' }, 'middle-right', { x: 220, y: 140 }, { x: 60, y: 140 }, { x: 60, y: 100, width: 40, height: 80 }],
    ['a shape by its left side', { type: 'shape', shape: 'rect' }, 'middle-left', { x: 100, y: 140 }, { x: 260, y: 140 }, { x: 220, y: 100, width: 40, height: 80 }],
    ['a shape by its bottom', { type: 'shape', shape: 'rect' }, 'bottom-center', { x: 160, y: 180 }, { x: 160, y: 60 }, { x: 100, y: 60, width: 120, height: 40 }],
    ['a shape by its top-left corner', { type: 'shape', shape: 'rect' }, 'top-left', { x: 100, y: 100 }, { x: 260, y: 220 }, { x: 220, y: 180, width: 40, height: 40 }],
    ['a note by its right side', { type: 'note' }, 'middle-right', { x: 220, y: 140 }, { x: 60, y: 140 }, { x: 60, y: 100, width: 40, height: 80 }],
    ['a text by its right side', { type: 'text', text: 'Bonjour' }, 'middle-right', { x: 220, y: 100 }, { x: 60, y: 100 }, { x: 60, y: 100, width: 40 }],
    ['a shape turned a quarter', { type: 'shape', shape: 'rect', rotation: 90 }, 'middle-right', { x: 60, y: 220 }, { x: 60, y: 60 }, { x: 100, y: 60, width: 40, height: 80, rotation: 90 }],
    ['a card by its right side stops at its minimum', { type: 'card', objectId: 'o' }, 'middle-right', { x: 220, y: 140 }, { x: 60, y: 140 }, { x: 100, y: 100, width: 120, height: 80 }]
  ])('a handle dragged past the opposite edge (%s) gives the mirrored box with positive sizes and no half turn, in one undo step', (_label, kind, handle, from, to, expected) => {
    const made = board();
    insertElement(made.doc, { id: 'a', x: 100, y: 100, width: 120, height: 80, ...kind }, 'seed');
    made.controller.setSelection(['a']);
    const steps = made.controller.history.undoManager.undoStack.length;
    dragAnchor(made, handle, from, to);
    const stored = boardElements(made.doc).get('a')!;
    const turn = expected.rotation ?? 0;
    expect(stored.get('rotation') ?? 0).toBeCloseTo(turn, 6);
    for (const [key, value] of Object.entries(expected)) expect(stored.get(key), key).toBeCloseTo(value, 6);
    const node = made.controller.nodes.get('a')!;
    expect([node.scaleX(), node.scaleY()]).toEqual([1, 1]);
    expect(node.rotation()).toBeCloseTo(turn, 6);
    expect(made.controller.history.undoManager.undoStack.length).toBe(steps + 1);
  });

  it('a group whose right side is dragged past its left edge lands on that side, every member with positive sizes and unturned', () => {
    const made = board();
    shape(made.doc, 'a', 100, 100, 120, 80);
    insertElement(made.doc, { id: 'b', type: 'note', x: 100, y: 200, width: 120, height: 80 }, 'seed');
    made.controller.setSelection(['a', 'b']);
    dragAnchor(made, 'middle-right', { x: 220, y: 190 }, { x: 60, y: 190 });
    const placed = (id: string) => {
      const map = boardElements(made.doc).get(id)!;
      return ['x', 'y', 'width', 'height', 'rotation'].map((key) => Number(map.get(key) ?? 0));
    };
    expect(placed('a').map((v) => Number(v.toFixed(6)))).toEqual([60, 100, 40, 80, 0]);
    expect(placed('b').map((v) => Number(v.toFixed(6)))).toEqual([60, 200, 40, 80, 0]);
  });

  it('Escape during a resize leaves the element as stored', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 80);
    made.controller.setSelection(['a']);
    const dispatch = input(made);
    dispatch.onTransformStart({ evt: { shiftKey: false, altKey: false } } as never);
    made.controller.nodes.get('a')!.scaleX(2);
    made.controller.setTransforming(true);
    // As the canvas library stands in the middle of a resize: stopping it ends the transform.
    (made.controller.transformer as unknown as { _transforming: boolean })._transforming = true;
    expect(made.controller.escapeOneLevel()).toBe(true);
    expect(made.controller.nodes.get('a')!.scaleX()).toBe(1);
    expect(boardElements(made.doc).get('a')!.get('width')).toBe(100);
  });
});

describe('rotation', () => {
  /** Presses the first rotate zone at an angle around the pivot, then moves the pointer `delta` degrees further. */
  function rotate(made: TestBoard, delta: number, shift = false, commit = true): RotateGesture {
    const moves = made.controller.moves;
    expect(moves.rotateZones).toHaveLength(4);
    const pivot = moves.transformerCorners()!.center;
    const radius = 200;
    const place = (deg: number) => {
      const r = (deg * Math.PI) / 180;
      const p = { x: pivot.x + radius * Math.cos(r), y: pivot.y + radius * Math.sin(r) };
      made.controller.stage.setPointersPositions({ clientX: p.x, clientY: p.y } as unknown as Event);
      return p;
    };
    place(-45);
    moves.startRotate(0, { button: 0 } as PointerEvent);
    const gesture = made.controller.gesture as unknown as RotateGesture;
    expect(gesture.kind).toBe('rotate');
    const end = place(-45 + delta);
    moves.moveRotate(gesture, end, shift);
    // The release of the rotating gesture writes the turn.
    if (commit) new PointerDriver(made.controller, input(made)).up(null, end);
    return gesture;
  }
  const rotationOf = (made: TestBoard, id: string) => boardElements(made.doc).get(id)!.get('rotation');

  it.each([
    [1, false, 5],
    [-1, false, 0],
    [5, true, 15],
    [1, true, 0]
  ])('a shape at 3° turned %s° (Shift %s) lands at %s°', (delta, shift, expected) => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 80, { rotation: 3 });
    made.controller.setSelection(['a']);
    rotate(made, delta, shift);
    expect(rotationOf(made, 'a')).toBeCloseTo(expected, 6);
  });

  it('turns two shapes by 35° for a 37° movement about the selection centre, in one undo step', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 300, 0);
    made.controller.setSelection(['a', 'b']);
    const before = Math.hypot(300, 0);
    rotate(made, 37);
    expect([rotationOf(made, 'a'), rotationOf(made, 'b')]).toEqual([35, 35]);
    const [ax, ay] = at(made, 'a') as number[];
    const [bx, by] = at(made, 'b') as number[];
    expect(Math.hypot(bx - ax, by - ay)).toBeCloseTo(before, 6);
    expect((Math.atan2(by - ay, bx - ax) * 180) / Math.PI).toBeCloseTo(35, 6);
    made.controller.undo();
    expect([at(made, 'a'), at(made, 'b'), rotationOf(made, 'a')]).toEqual([[0, 0], [300, 0], undefined]);
  });

  it('keeps a note, a frame and a table upright, their centres carried round', () => {
    const made = board();
    shape(made.doc, 's', 0, 0);
    insertElement(made.doc, { id: 'n', type: 'note', x: 300, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'f', type: 'frame', x: 0, y: 300, width: 100, height: 80, name: 'Frame 1' }, 'seed');
    made.controller.setSelection(['s', 'n', 'f']);
    const pivot = made.controller.moves.transformerCorners()!.center;
    rotate(made, 90);
    expect(rotationOf(made, 's')).toBe(90);
    expect([rotationOf(made, 'n'), rotationOf(made, 'f')]).toEqual([0, 0]);
    // The note's centre (350, 40) turned a quarter about the pivot.
    const [nx, ny] = at(made, 'n') as number[];
    expect(nx + 50).toBeCloseTo(pivot.x - (40 - pivot.y), 6);
    expect(ny + 40).toBeCloseTo(pivot.y + (350 - pivot.x), 6);
  });

  it.each([
    ['a single note', { type: 'note' }, false],
    ['a single frame', { type: 'frame', name: 'Frame 1' }, false],
    ['a single table', { type: 'table' }, false],
    ['a shape on a read-only board', { type: 'shape', shape: 'rect' }, true]
  ])('shows no rotate zones for %s', (_label, element, readonly) => {
    const made = board({ readonly });
    insertElement(made.doc, { id: 'a', x: 0, y: 0, width: 100, height: 80, ...element }, 'seed');
    made.controller.setSelection(['a']);
    expect(made.controller.moves.rotateZones).toEqual([]);
  });

  it('places the zones 14 view pixels beyond the corners at any zoom', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 80);
    made.controller.setSelection(['a']);
    made.controller.applyViewport({ x: 0, y: 0, scale: 2 });
    made.controller.moves.refreshRotateZones();
    const zone = made.controller.moves.rotateZones[0];
    const corner = made.controller.moves.transformerCorners()!.corners[0];
    expect(Math.hypot(zone.x() - corner.x, zone.y() - corner.y)).toBeCloseTo(7, 6);
  });

  it('Escape puts a turning element back', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    rotate(made, 40, false, false);
    expect(made.controller.nodes.get('a')!.rotation()).toBe(40);
    expect(made.controller.escapeOneLevel()).toBe(true);
    expect(made.controller.nodes.get('a')!.rotation()).toBe(0);
    expect(rotationOf(made, 'a')).toBeUndefined();
  });
});

describe('nudging', () => {
  it.each([
    ['ArrowRight', {}, [10, 3]],
    ['ArrowRight', { shiftKey: true }, [4, 3]],
    ['ArrowLeft', {}, [0, 3]],
    ['ArrowDown', {}, [3, 10]],
    ['ArrowUp', { shiftKey: true }, [3, 2]]
  ])('%s %o moves to the next grid line or by 1', (key, init, expected) => {
    vi.useFakeTimers();
    const made = board();
    shape(made.doc, 'a', 3, 3);
    made.controller.setSelection(['a']);
    expect(keyDown(key, init).defaultPrevented).toBe(true);
    vi.advanceTimersByTime(500);
    expect(at(made, 'a')).toEqual(expected);
  });

  // A connector is not nudged: it follows its ends (a free one stays).
  it.each([
    ['a locked shape', true],
    ['nothing else', false]
  ])('with a connector and %s selected, an arrow moves nothing and opens no undo step; a locked shape is told', (_label, withLocked) => {
    vi.useFakeTimers();
    const onNotify = vi.fn();
    const made = board({ onNotify });
    shape(made.doc, 'a', 0, 0, 100, 80, { locked: true });
    insertElement(made.doc, { id: 'free', type: 'connector', from: null, to: null, x: 200, y: 0, x2: 300, y2: 80 }, 'seed');
    made.controller.setSelection(withLocked ? ['a', 'free'] : ['free']);
    const before = elementsOf(made);
    expect(keyDown('ArrowRight').defaultPrevented).toBe(true);
    expect(made.controller.history.isSessionOpen()).toBe(false);
    vi.advanceTimersByTime(500);
    expect(elementsOf(made)).toEqual(before);
    expect(made.controller.history.canUndo()).toBe(false);
    expect(onNotify.mock.calls.length).toBe(withLocked ? 1 : 0);
  });

  it('writes at most every 45 ms and closes one undo step 500 ms after the last key', () => {
    vi.useFakeTimers();
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    keyDown('ArrowRight');
    expect(at(made, 'a')).toEqual([10, 0]);
    clock += 20;
    keyDown('ArrowRight', { repeat: true });
    expect(at(made, 'a')).toEqual([10, 0]);
    expect(nodeAt(made, 'a')).toEqual([20, 0]);
    clock += 30;
    keyDown('ArrowRight', { repeat: true });
    expect(at(made, 'a')).toEqual([30, 0]);
    vi.advanceTimersByTime(499);
    expect(made.controller.history.isSessionOpen()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(made.controller.history.isSessionOpen()).toBe(false);
    made.controller.undo();
    expect(at(made, 'a')).toEqual([0, 0]);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it('a board closed within 45 ms of the last key keeps that key’s move', () => {
    vi.useFakeTimers();
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    keyDown('ArrowRight');
    clock += 20;
    keyDown('ArrowRight', { repeat: true });
    expect(at(made, 'a')).toEqual([10, 0]);
    made.controller.destroy();
    expect(at(made, 'a')).toEqual([20, 0]);
  });

  it('a style change during the run ends it first: the nudge and the style are one undo step each', () => {
    vi.useFakeTimers();
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    keyDown('ArrowRight');
    clock += 20;
    keyDown('ArrowRight', { repeat: true });
    made.controller.updateSelected({ fill: '#ff0000' });
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(at(made, 'a')).toEqual([20, 0]);
    made.controller.undo();
    expect(boardElements(made.doc).get('a')!.get('fill')).toBeUndefined();
    expect(at(made, 'a')).toEqual([20, 0]);
    made.controller.undo();
    expect(at(made, 'a')).toEqual([0, 0]);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it('tells about locked elements once, not on key repeats, and moves no connector by itself', () => {
    vi.useFakeTimers();
    const onNotify = vi.fn();
    const made = board({ onNotify });
    shape(made.doc, 'l', 0, 0, 100, 80, { locked: true });
    made.controller.setSelection(['l']);
    expect(keyDown('ArrowRight').defaultPrevented).toBe(true);
    keyDown('ArrowRight', { repeat: true });
    keyDown('ArrowRight', { repeat: true });
    expect(onNotify).toHaveBeenCalledTimes(1);
    expect(at(made, 'l')).toEqual([0, 0]);
  });

  it('a click on the board ends the run before anything else', () => {
    vi.useFakeTimers();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    keyDown('ArrowDown');
    expect(made.controller.history.isSessionOpen()).toBe(true);
    made.controller.switchTool('pen');
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(made.controller.activeDragIds.size).toBe(0);
  });
});

describe('Alt-drag copies', () => {
  function altDrag(made: TestBoard, id: string, dx: number, dy: number) {
    const dispatch = input(made);
    dispatch.keys.ctrl = true;
    dispatch.onNodeDragStart({ target: made.controller.nodes.get(id)!, evt: { buttons: 1, altKey: true } } as never);
    const copy = (dispatch.current as Dragging).drag.node;
    copy.position({ x: copy.x() + dx, y: copy.y() + dy });
    dispatch.onNodeDragMove({ target: copy, evt: { buttons: 1, shiftKey: false } } as never);
    return copy;
  }
  const ids = (made: TestBoard) => [...boardElements(made.doc).keys()].sort();

  it('leaves the sources in place and moves the copies, all in one undo step; Ctrl+D repeats the offset', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 200, 0);
    made.controller.setSelection(['a', 'b']);
    const copy = altDrag(made, 'a', 40, 30);
    copy.stopDrag();
    expect([at(made, 'a'), at(made, 'b'), nodeAt(made, 'a')]).toEqual([[0, 0], [200, 0], [0, 0]]);
    const copies = made.controller.getSelection();
    expect(copies.sort()).not.toContain('a');
    expect(copies.map((id) => at(made, id)).sort()).toEqual([[240, 30], [40, 30]]);
    keyDown('d', { ctrlKey: true });
    const again = made.controller.getSelection();
    expect(again.map((id) => at(made, id)).sort()).toEqual([[280, 60], [80, 60]]);
    made.controller.undo();
    made.controller.undo();
    expect(ids(made)).toEqual(['a', 'b']);
  });

  it('Escape removes the copies and leaves nothing out of place', () => {
    const made = board();
    shape(made.doc, 'a', 0, 0);
    made.controller.setSelection(['a']);
    altDrag(made, 'a', 40, 30);
    expect(ids(made)).toHaveLength(2);
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(ids(made)).toEqual(['a']);
    expect([at(made, 'a'), nodeAt(made, 'a')]).toEqual([[0, 0], [0, 0]]);
    expect(made.controller.history.canUndo()).toBe(false);
  });
});

describe('a menu command during a nudge', () => {
  it.each([
    ['lock', (made: TestBoard) => made.controller.toggleLockSelection()],
    ['group', (made: TestBoard) => made.controller.groupSelection()],
    ['to the front', (made: TestBoard) => made.controller.bringSelectionToFront()],
    ['strike', (made: TestBoard) => made.controller.toggleStrikeOnSelection()]
  ])('%s ends the nudge first: each is its own undo step', (_label, command) => {
    vi.useFakeTimers();
    const made = board();
    shape(made.doc, 'a', 0, 0, 100, 80, { text: 'a', z: 1 });
    shape(made.doc, 'b', 200, 0, 100, 80, { text: 'b', z: 2 });
    made.controller.setSelection(['a', 'b']);
    keyDown('ArrowRight');
    const before = JSON.stringify([...boardElements(made.doc).values()].map((m) => m.toJSON()));
    command(made);
    expect(made.controller.history.isSessionOpen()).toBe(false);
    made.controller.undo();
    expect(JSON.stringify([...boardElements(made.doc).values()].map((m) => m.toJSON()))).toBe(before);
    expect(at(made, 'a')).toEqual([10, 0]);
    made.controller.undo();
    expect(at(made, 'a')).toEqual([0, 0]);
  });
});

// A replacement is written once its file is stored, which may be while the user moves the image.
describe('an image replaced while this view moves it', () => {
  it.each([
    ['a drag', (made: TestBoard) => {
      const moving = drag(made, 'img').start({ ctrl: true });
      clock += 50;
      moving.to(20, 0, { ctrl: true });
      return () => moving.end();
    }],
    ['a nudge run', (made: TestBoard) => {
      keyDown('ArrowRight', { shiftKey: true });
      return () => made.controller.moves.finishNudge();
    }]
  ])('shows the new picture once %s lets it go', async (_label, move) => {
    useClock();
    let stored: (value: { asset: string; width: number; height: number }) => void = () => {};
    const images = {
      peek: () => null,
      load: () => new Promise(() => {}),
      storeImage: () => new Promise((resolve) => (stored = resolve))
    } as unknown as WhiteboardImageResolver;
    const made = board({ images });
    const frames = installBoardEnvironment();
    insertElement(made.doc, { id: 'img', type: 'image', asset: 'old', x: 0, y: 0, width: 400, height: 300 }, 'seed');
    made.controller.setSelection(['img']);
    const replaced = made.controller.replaceSelectedImage(new File([new Uint8Array(4)], 'square.png', { type: 'image/png' }));
    const letGo = move(made);
    const moved = made.controller.nodes.get('img')!;
    const place = nodeAt(made, 'img');
    stored({ asset: 'new', width: 1000, height: 1000 });
    await replaced;
    // Built again now, the node would leave the pointer and the place the gesture gave it.
    expect([made.controller.nodes.get('img') === moved, nodeAt(made, 'img')]).toEqual([true, place]);
    letGo();
    frames.flushAll();
    const picture = made.controller.nodes.get('img')!.findOne(`.${NODE_NAMES.image}`)!;
    expect([made.controller.snapshot('img')!.asset, picture.width(), picture.height()]).toEqual(['new', 400, 400]);
  });
});

describe('many selected elements moved or taken away by the document', () => {
  // The selection frame measures every selected node: once per node moved, that is the square of the selection.
  // So it was once per node taken from under it: undoing a duplicate of 2,000 selected elements froze the page for seconds.
  const changes = {
    move: (elements: Y.Map<Y.Map<unknown>>, ids: string[]) => {
      for (const id of ids) elements.get(id)!.set('x', (elements.get(id)!.get('x') as number) + 30);
    },
    delete: (elements: Y.Map<Y.Map<unknown>>, ids: string[]) => ids.forEach((id) => elements.delete(id))
  };
  // After: s9's place, the nodes left, the selection (an undo gives back the one of its step, none here).
  it.each([
    { what: 'a peer moves them all', by: 'peer', change: 'move', after: [[180, 120], 40, 40] },
    { what: 'an undo takes them all back', by: 'undo', change: 'move', after: [[150, 120], 40, 0] },
    { what: 'a peer deletes them all', by: 'peer', change: 'delete', after: [null, 0, 0] },
    { what: 'an undo takes back their making', by: 'undo', change: 'make', after: [null, 0, 0] }
  ] as const)('$what: the selection frame is fitted a few times, not once per element, and what stays selected', ({ by, change, after }) => {
    const made = board();
    const ids = Array.from({ length: 40 }, (_, i) => `s${i}`);
    const { controller } = made;
    const make = () => ids.forEach((id, i) => shape(made.doc, id, (i % 8) * 150, Math.floor(i / 8) * 120));
    if (change === 'make') controller.history.atomic(() => made.doc.transact(make, controller.localOrigin));
    else make();
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(made.doc));
    peer.on('update', (update: Uint8Array) => Y.applyUpdate(made.doc, update, 'peer'));
    if (by === 'undo' && change !== 'make') controller.history.atomic(() => made.doc.transact(() => changes[change](boardElements(made.doc), ids), controller.localOrigin));
    controller.setSelection(ids);
    const fits = vi.spyOn(controller.transformer as unknown as { _update(): void }, '_update');
    if (by === 'peer') peer.transact(() => changes[change](boardElements(peer), ids));
    else controller.undo();
    controller.elementsLayer.draw();
    controller.overlayLayer.draw();
    expect([controller.nodes.has('s9') ? nodeAt(made, 's9') : null, controller.nodes.size, controller.selectedIds().size]).toEqual(after);
    expect(fits.mock.calls.length).toBeLessThan(10);
  });
});

describe('the selection frame at the drop of many', () => {
  it('measures the dropped nodes once to fit around them again, rotate zones and all, and stands where a measure puts it', () => {
    useClock();
    const made = board();
    const ids = shapeGrid(made, 's', 12, 4);
    made.controller.setSelection(ids);
    const moving = drag(made, 's0').start({ ctrl: true });
    clock += 50;
    moving.to(35, 25, { ctrl: true });
    // Each measure of the frame, by how many nodes it holds then (the stand-in it kept during the drag is one).
    const transformer = made.controller.transformer as unknown as { __getNodeRect(): unknown; nodes(): unknown[] };
    const measured: number[] = [];
    const measure = transformer.__getNodeRect;
    const measures = vi.spyOn(transformer, '__getNodeRect').mockImplementation(function (this: typeof transformer) {
      measured.push(this.nodes().length);
      return measure.call(this);
    });
    moving.end();
    made.controller.overlayLayer.draw();
    measures.mockRestore();
    expect(measured.filter((count) => count > 1)).toEqual([12]);
    const frame = made.controller.moves.transformerCorners()!.corners;
    made.controller.transformer.forceUpdate();
    expect(made.controller.moves.transformerCorners()!.corners).toEqual(frame);
    expect(frame[0]).toEqual({ x: 35, y: 25 });
    expect(made.controller.moves.rotateZones).toHaveLength(4);
  });
});

describe('the selection frame at the drop of more than the frame takes at once', () => {
  type FrameBox = { nodes: number; box: number[] };
  const frameOf = (made: TestBoard): FrameBox => {
    const t = made.controller.transformer;
    return { nodes: t.nodes().length, box: [t.x(), t.y(), t.width(), t.height()].map((v) => Math.round(v * 1000) / 1000) };
  };
  /** ATTACH_LATER_NODES shapes in rows of 20, all selected and dragged by s0 by 35, 25, dropped; the frame each node in it would give. */
  function dropped() {
    useClock();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const made = board();
    const ids = shapeGrid(made, 's', ATTACH_LATER_NODES, 20);
    made.controller.setSelection(ids);
    const before = frameOf(made);
    const moving = drag(made, 's0').start({ ctrl: true });
    clock += 50;
    moving.to(35, 25, { ctrl: true });
    moving.end();
    // The frame the nodes give where they were dropped.
    const fitted = { nodes: ids.length, box: [before.box[0] + 35, before.box[1] + 25, before.box[2], before.box[3]] };
    return { made, ids, fitted };
  }
  const standIns = (made: TestBoard) => made.controller.overlayLayer.find('.wb-frame-stand-in').length;

  it('shows the frame the dropped nodes give from its stand-in, then holds them once the view rests; the drop written, one undo step', () => {
    const { made, ids, fitted } = dropped();
    expect(frameOf(made)).toEqual({ nodes: 1, box: fitted.box });
    expect(made.controller.moves.transformerCorners()!.corners[0]).toEqual({ x: 35, y: 25 });
    expect(made.controller.selection.ids).toEqual(new Set(ids));
    expect(at(made, 's21')).toEqual([185, 145]);
    vi.advanceTimersByTime(VIEW_REST_MS);
    expect(frameOf(made)).toEqual(fitted);
    expect(standIns(made)).toBe(0);
    made.controller.undo();
    expect(at(made, 's21')).toEqual([150, 120]);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it.each([
    ['a press on the board', (made: TestBoard) => made.controller.stageContainer.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
    ['a peer moving one of them', (made: TestBoard) => made.doc.transact(() => boardElements(made.doc).get('s3')!.set('y', -40), 'peer')],
    ['the selection changed', (made: TestBoard) => made.controller.setSelection(['s1', 's2'])],
    ['the drop undone', (made: TestBoard) => made.controller.undo()]
  ])('holds its nodes at once on %s, fitted to them', (_what, then) => {
    const { made } = dropped();
    then(made);
    const now = frameOf(made);
    made.controller.transformer.forceUpdate();
    expect(now).toEqual(frameOf(made));
    expect(now.nodes).toBe(made.controller.selection.ids.size);
    expect(standIns(made)).toBe(0);
    vi.advanceTimersByTime(VIEW_REST_MS);
    expect(frameOf(made)).toEqual(now);
  });

  it('is held again by a drag that follows at once, and dropped where that drag puts the nodes', () => {
    const { made, fitted } = dropped();
    const again = drag(made, 's0').start({ ctrl: true });
    expect(made.controller.selection.frameHeld).toBe(true);
    clock += 50;
    again.to(10, 5, { ctrl: true });
    again.end();
    vi.advanceTimersByTime(VIEW_REST_MS);
    expect(frameOf(made)).toEqual({ nodes: fitted.nodes, box: [fitted.box[0] + 10, fitted.box[1] + 5, fitted.box[2], fitted.box[3]] });
    expect(at(made, 's21')).toEqual([195, 150]);
  });
});

describe('connectors during a drag', () => {
  const connector = (made: TestBoard, id: string, from: string, to: string, more: Record<string, unknown> = {}) =>
    insertElement(made.doc, { id, type: 'connector', from, to, route: 'straight', ...more }, 'seed');
  const line = (made: TestBoard, id: string) => made.controller.nodes.get(id)!.getChildren()[0] as Konva.Line;
  /** Where the connector's line is drawn on the board: its points moved by its node's place. */
  const drawnAt = (made: TestBoard, id: string) => {
    const node = made.controller.nodes.get(id)!;
    return line(made, id).points().map((value, i) => value + (i % 2 === 0 ? node.x() : node.y()));
  };
  const routed = (made: TestBoard, id: string) => made.controller.binding.connectorPoints(made.controller.snapshot(id)!);

  it.each([
    ['both ends dragged: carried whole, not drawn again, even at the drop', ['a', 'b'], 'ab', true],
    ['one end dragged: routed again each step', ['a', 'b'], 'ac', false],
    ['bends of its own: routed again each step', ['a', 'b'], 'bent', false]
  ])('%s', (_label, selected, id, carried) => {
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 300, 0);
    shape(made.doc, 'c', 0, 300);
    connector(made, 'ab', 'a', 'b');
    connector(made, 'ac', 'a', 'c');
    connector(made, 'bent', 'a', 'b', { bends: [{ index: 0, offset: 10 }] });
    made.controller.setSelection(selected);
    const before = line(made, id);
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(40, 30, { ctrl: true });
    clock += 50;
    moving.to(70, 50, { ctrl: true });
    expect(line(made, id) === before).toBe(carried);
    expect(drawnAt(made, id)).toEqual(routed(made, id));
    moving.end();
    expect(at(made, 'a')).toEqual([70, 50]);
    // Drawn where its route from the dropped ends goes: carried whole, by the line the drag carried there.
    expect(drawnAt(made, id)).toEqual(routed(made, id));
    expect(line(made, id) === before).toBe(carried);
    expect([made.controller.nodes.get(id)!.x(), made.controller.nodes.get(id)!.y()]).toEqual(carried ? [70, 50] : [0, 0]);
  });

  /** a (0, 0) and b (300, 0) joined by ab, both selected and dragged by `dx`, `dy`, not let go yet. */
  function draggingJoined(dx = 70, dy = 50) {
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 300, 0);
    connector(made, 'ab', 'a', 'b');
    made.controller.setSelection(['a', 'b']);
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(dx, dy, { ctrl: true });
    return { made, moving };
  }

  it.each([
    ['a peer moves an end', (made: TestBoard) => made.doc.transact(() => boardElements(made.doc).get('b')!.set('x', 500), 'peer')],
    ['the drop is undone', (made: TestBoard) => made.controller.undo()],
    ['both ends are dragged again', (made: TestBoard) => {
      made.controller.setSelection(['a', 'b']);
      const again = drag(made, 'a').start({ ctrl: true });
      clock += 50;
      again.to(20, 10, { ctrl: true });
      again.end();
    }],
    ['one end is dragged alone', (made: TestBoard) => {
      made.controller.setSelection(['b']);
      const again = drag(made, 'b').start({ ctrl: true });
      clock += 50;
      again.to(0, 100, { ctrl: true });
      again.end();
    }]
  ])('one carried whole to the drop is drawn where its route goes once %s', (_label, then) => {
    const { made, moving } = draggingJoined();
    moving.end();
    then(made);
    made.controller.elementsLayer.draw();
    expect(drawnAt(made, 'ab')).toEqual(routed(made, 'ab'));
  });

  it('one carried whole by an offset of fractions keeps its line at the drop, where its route goes within a rounding', () => {
    const { made, moving } = draggingJoined(70.3, 50.7);
    const carried = line(made, 'ab');
    moving.end();
    expect(line(made, 'ab')).toBe(carried);
    const route = routed(made, 'ab');
    drawnAt(made, 'ab').forEach((value, i) => expect(value).toBeCloseTo(route[i], 9));
  });

  it('one carried whole by a cancelled drag is drawn back where its route goes', () => {
    const { made } = draggingJoined();
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(at(made, 'a')).toEqual([0, 0]);
    expect(drawnAt(made, 'ab')).toEqual(routed(made, 'ab'));
    expect(routed(made, 'ab')).toEqual([108, 40, 292, 40]);
  });

  // Its own change builds it again; one to a dragged end routes it again in place, its node still at the drag's offset.
  it.each([
    ['its colour: built again', 'ab', 'stroke'],
    ["a dragged end's colour: its line drawn again in the same node", 'a', 'fill']
  ])("one carried whole and drawn again by a peer's change meanwhile (%s) follows its route from then on, at once", (_label, changed, key) => {
    const { made, moving } = draggingJoined(40, 30);
    made.doc.transact(() => boardElements(made.doc).get(changed)!.set(key, '#ff0000'), 'peer');
    // At once, the pointer at rest.
    expect(drawnAt(made, 'ab')).toEqual(routed(made, 'ab'));
    clock += 50;
    moving.to(70, 50, { ctrl: true });
    expect(drawnAt(made, 'ab')).toEqual(routed(made, 'ab'));
    moving.end();
    expect(nodeAt(made, 'ab')).toEqual([0, 0]);
    expect(line(made, 'ab').points()).toEqual(routed(made, 'ab'));
  });
});

describe('boxes during a drag', () => {
  it('follow the dragged nodes from step to step without measuring them again, and equal what a measure gives', () => {
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 300, 0, 100, 80, { rotation: 30 });
    made.controller.setSelection(['a', 'b']);
    const view = made.controller.view;
    const moving = drag(made, 'a').start({ ctrl: true });
    const step = (dx: number, dy: number) => {
      clock += 50;
      moving.to(dx, dy, { ctrl: true });
      made.controller.getSelectionScreenRect();
      view.getContentBounds();
    };
    step(10, 5);
    const measure = vi.spyOn(view, 'measureNode');
    step(25, 15);
    step(40, 30);
    const nodes = ['a', 'b'].map((id) => made.controller.nodes.get(id));
    expect(measure.mock.calls.filter(([node]) => nodes.includes(node as never))).toEqual([]);
    measure.mockRestore();
    const rounded = (box: { x: number; y: number; width: number; height: number }) => [box.x, box.y, box.width, box.height].map((v) => Math.round(v * 1000) / 1000);
    for (const id of ['a', 'b']) expect(rounded(view.nodeBounds(id)!)).toEqual(rounded(view.measureNode(made.controller.nodes.get(id)!)!));
    moving.end();
  });
});

describe('the selection on screen during a drag of many', () => {
  it('is the held frame moved by the offset, each framed node read no more, and equals the union measured afresh', () => {
    useClock();
    const made = board();
    const ids = Array.from({ length: 40 }, (_, i) => `m${i}`);
    ids.forEach((id, i) => shape(made.doc, id, (i % 8) * 150, Math.floor(i / 8) * 120, 100, 80, i === 5 ? { rotation: 30 } : {}));
    insertElement(made.doc, { id: 'c', type: 'connector', from: 'm0', to: 'm1', route: 'straight' }, 'seed');
    made.controller.applyViewport({ x: 30, y: -20, scale: 1.5 });
    made.controller.setSelection([...ids, 'c']);
    const view = made.controller.view;
    const afresh = () => {
      const { x, y, scale } = made.controller.getViewport();
      const boxes = [...ids, 'c'].map((id) => view.measureNode(made.controller.nodes.get(id)!)!);
      const left = Math.min(...boxes.map((b) => b.x));
      const top = Math.min(...boxes.map((b) => b.y));
      const right = Math.max(...boxes.map((b) => b.x + b.width));
      const bottom = Math.max(...boxes.map((b) => b.y + b.height));
      return [left * scale + x, top * scale + y, (right - left) * scale, (bottom - top) * scale].map((v) => Math.round(v * 100) / 100);
    };
    const rounded = (box: { x: number; y: number; width: number; height: number }) => [box.x, box.y, box.width, box.height].map((v) => Math.round(v * 100) / 100);
    const moving = drag(made, 'm0').start({ ctrl: true });
    clock += 50;
    moving.to(10, 5, { ctrl: true });
    const read = vi.spyOn(view, 'nodeBounds');
    for (const [dx, dy] of [[25, 15], [40, 30], [-60, 90]]) {
      clock += 50;
      moving.to(dx, dy, { ctrl: true });
      read.mockClear();
      const rect = made.controller.getSelectionScreenRect()!;
      // Only the selected connector, which the frame does not hold, is read.
      expect(read.mock.calls.map(([id]) => id)).toEqual(['c']);
      expect(rounded(rect)).toEqual(afresh());
    }
    read.mockRestore();
    // A peer deletes a dragged element: the frame is fitted again where the rest stands, then held from there.
    made.doc.transact(() => boardElements(made.doc).delete('m39'), 'peer');
    ids.pop();
    for (const [dx, dy] of [[-50, 80], [20, 20]]) {
      clock += 50;
      moving.to(dx, dy, { ctrl: true });
      expect(rounded(made.controller.getSelectionScreenRect()!)).toEqual(afresh());
    }
    moving.end();
    expect(rounded(made.controller.getSelectionScreenRect()!)).toEqual(afresh());
  });
});

describe('the rotate zones during a drag of many', () => {
  it('go with the held frame, nothing measured again, and stand where measuring the frame puts them', () => {
    useClock();
    const made = board();
    const ids = shapeGrid(made, 'm', 40, 8);
    made.controller.applyViewport({ x: 30, y: -20, scale: 1.5 });
    made.controller.setSelection(ids);
    const moves = made.controller.moves;
    expect(moves.rotateZones).toHaveLength(4);
    const moving = drag(made, 'm0').start({ ctrl: true });
    clock += 50;
    moving.to(10, 5, { ctrl: true });
    const measured = vi.spyOn(made.controller.transformer, 'forceUpdate');
    for (const [dx, dy] of [[25, 15], [40, 30], [-60, 90]]) {
      clock += 50;
      moving.to(dx, dy, { ctrl: true });
    }
    expect(measured).not.toHaveBeenCalled();
    measured.mockRestore();
    const placed = () => moves.rotateZones.map((zone) => [zone.x(), zone.y()].map((v) => Math.round(v * 1000) / 1000));
    const followed = placed();
    moves.refreshRotateZones();
    expect(followed).toEqual(placed());
    moving.end();
  });
});

describe('the frame of many moved elements', () => {
  const frameBox = (made: TestBoard) => {
    const transformer = made.controller.transformer;
    return [transformer.x(), transformer.y(), transformer.width(), transformer.height()].map((v) => Math.round(v * 1000) / 1000);
  };
  const framedIds = (made: TestBoard) => made.controller.transformer.nodes().map((node) => node.id()).sort();
  const manyShapes = (made: TestBoard) => {
    const ids = Array.from({ length: 40 }, (_, i) => `m${i}`);
    ids.forEach((id, i) => shape(made.doc, id, (i % 8) * 150, Math.floor(i / 8) * 120));
    made.controller.applyViewport({ x: 30, y: -20, scale: 1.5 });
    made.controller.setSelection(ids);
    return ids;
  };

  it.each([
    ['a drag', (made: TestBoard) => {
      const moving = drag(made, 'm0').start({ ctrl: true });
      return { step: (dx: number, dy: number) => ((clock += 50), moving.to(dx, dy, { ctrl: true })), end: () => moving.end() };
    }],
    ['a nudge run', (made: TestBoard) => {
      let at = { x: 0, y: 0 };
      return {
        step: (dx: number, dy: number) => {
          clock += 50;
          const key = dx !== at.x ? (dx > at.x ? 'ArrowRight' : 'ArrowLeft') : dy > at.y ? 'ArrowDown' : 'ArrowUp';
          keyDown(key, { shiftKey: true });
          at = { x: at.x + (key === 'ArrowRight' ? 1 : key === 'ArrowLeft' ? -1 : 0), y: at.y + (key === 'ArrowDown' ? 1 : key === 'ArrowUp' ? -1 : 0) };
        },
        end: () => made.controller.moves.finishNudge()
      };
    }]
  ] as const)('%s: it follows them at each step without measuring them, then fits them again; one undo puts them all back', (label, gesture) => {
    useClock();
    const made = board();
    const ids = manyShapes(made);
    const before = frameBox(made);
    const offsets = label === 'a drag' ? [[10, 5], [35, 20], [60, 45]] : [[1, 0], [1, 1], [0, 1]];
    const moving = gesture(made);
    const nodes = new Set(ids.map((id) => made.controller.nodes.get(id)));
    let measured: ReturnType<typeof vi.spyOn> | null = null;
    const content = made.controller.getContentBounds();
    for (const [dx, dy] of offsets) {
      moving.step(dx, dy);
      // The board's content is boxed again at the end only.
      expect(made.controller.getContentBounds()).toBe(content);
      // What the drag measures once (its snapping targets) is measured at its first step.
      measured ??= vi.spyOn(made.controller.nodes.get('m0')!.constructor.prototype as Konva.Group, 'getClientRect');
      made.controller.overlayLayer.draw();
      made.controller.moves.refreshRotateZones();
      expect(frameBox(made)).toEqual([before[0] + dx * 1.5, before[1] + dy * 1.5, before[2], before[3]].map((v) => Math.round(v * 1000) / 1000));
    }
    expect(measured!.mock.contexts.filter((node: unknown) => nodes.has(node as never))).toEqual([]);
    measured!.mockRestore();
    moving.end();
    const [dx, dy] = offsets.at(-1)!;
    expect(at(made, 'm9')).toEqual([150 + dx, 120 + dy]);
    expect(made.controller.getContentBounds()).toEqual({ ...content, x: content!.x + dx, y: content!.y + dy });
    expect(framedIds(made)).toEqual([...ids].sort());
    expect(frameBox(made)).toEqual([before[0] + dx * 1.5, before[1] + dy * 1.5, before[2], before[3]].map((v) => Math.round(v * 1000) / 1000));
    expect(made.controller.overlayLayer.find('.wb-frame-stand-in')).toEqual([]);
    made.controller.undo();
    expect(ids.map((id) => at(made, id))).toEqual(ids.map((_, i) => [(i % 8) * 150, Math.floor(i / 8) * 120]));
    made.controller.overlayLayer.draw();
    expect(frameBox(made)).toEqual(before);
  });

  it('a drag neither measures the moved nodes whose boxes the view holds nor reads them whole, its first step included, and snaps them as a whole', () => {
    useClock();
    const made = board();
    const ids = manyShapes(made);
    made.controller.getContentBounds();
    const nodes = new Set(ids.map((id) => made.controller.nodes.get(id)));
    const measured = vi.spyOn(made.controller.nodes.get('m9')!.constructor.prototype as Konva.Group, 'getClientRect');
    const read = vi.spyOn(made.controller, 'snapshot');
    const moving = drag(made, 'm9').start();
    clock += 50;
    moving.to(33, 47);
    expect(measured.mock.contexts.filter((node: unknown) => nodes.has(node as never))).toEqual([]);
    expect(read).not.toHaveBeenCalled();
    measured.mockRestore();
    read.mockRestore();
    moving.end();
    expect([at(made, 'm0'), at(made, 'm9')]).toEqual([
      [30, 50],
      [180, 170]
    ]);
  });

  it("refitted under the drag (a peer deletes one of them), it fits the others once and follows them from where they stand", () => {
    useClock();
    const made = board();
    const ids = manyShapes(made);
    const moving = drag(made, 'm0').start({ ctrl: true });
    clock += 50;
    moving.to(20, 10, { ctrl: true });
    made.doc.transact(() => boardElements(made.doc).delete('m39'), 'peer');
    clock += 50;
    moving.to(50, 30, { ctrl: true });
    const rest = ids.filter((id) => id !== 'm39').map((id) => made.controller.nodes.get(id)!);
    const fitted = rest.reduce(
      (box, node) => {
        const r = node.getClientRect({ skipShadow: true, skipStroke: true });
        return { x1: Math.min(box.x1, r.x), y1: Math.min(box.y1, r.y), x2: Math.max(box.x2, r.x + r.width), y2: Math.max(box.y2, r.y + r.height) };
      },
      { x1: Infinity, y1: Infinity, x2: -Infinity, y2: -Infinity }
    );
    expect(frameBox(made)).toEqual([fitted.x1, fitted.y1, fitted.x2 - fitted.x1, fitted.y2 - fitted.y1].map((v) => Math.round(v * 1000) / 1000));
    moving.end();
  });

  it('a lone turned element keeps its turned frame during its drag', () => {
    useClock();
    const made = board();
    shape(made.doc, 'r', 100, 100, 100, 80, { rotation: 30 });
    made.controller.setSelection(['r']);
    const moving = drag(made, 'r').start({ ctrl: true });
    clock += 50;
    moving.to(40, 20, { ctrl: true });
    expect(made.controller.transformer.nodes().map((node) => node.id())).toEqual(['r']);
    expect(made.controller.transformer.rotation()).toBeCloseTo(30);
    moving.end();
  });
});

describe('a drag while a peer in the room changes the same board', () => {
  /** Shapes a (0, 0), b (300, 300) and c (600, 0), a and b selected; a peer's document kept in step both ways. */
  function withPeer(): { made: TestBoard; peer: Y.Doc; peerAt: (id: string) => unknown[] | null } {
    useClock();
    const made = board();
    shape(made.doc, 'a', 0, 0);
    shape(made.doc, 'b', 300, 300);
    shape(made.doc, 'c', 600, 0);
    const peer = peerInRoom(made.doc);
    made.controller.setSelection(['a', 'b']);
    const peerAt = (id: string) => {
      const map = boardElements(peer).get(id);
      return map ? [map.get('x'), map.get('y')] : null;
    };
    return { made, peer, peerAt };
  }
  const peerSets = (peer: Y.Doc, id: string, fields: Record<string, unknown>) =>
    peer.transact(() => {
      for (const [key, value] of Object.entries(fields)) boardElements(peer).get(id)!.set(key, value);
    });
  const peerMoves = (peer: Y.Doc, id: string, x: number, y: number) => peerSets(peer, id, { x, y });

  it.each([
    ['moving the grabbed element', 'a', {}],
    ['moving another selected element it moves', 'b', {}],
    ['moving and turning the grabbed element', 'a', { rotation: 30 }]
  ] as [string, string, { rotation?: number }][])('a peer %s mid-drag moves nothing under the pointer, and the drop puts it where the drag does, here and there', (_label, moved, more) => {
    const { made, peer, peerAt } = withPeer();
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(20, 10, { ctrl: true });
    peerSets(peer, moved, { x: 900, y: 900, ...more });
    expect(made.controller.nodes.get(moved)!.rotation()).toBe(more.rotation ?? 0);
    expect([nodeAt(made, 'a'), nodeAt(made, 'b')]).toEqual([
      [20, 10],
      [320, 310]
    ]);
    clock += 50;
    moving.to(40, 30, { ctrl: true });
    expect([nodeAt(made, 'a'), nodeAt(made, 'b')]).toEqual([
      [40, 30],
      [340, 330]
    ]);
    moving.end();
    expect([at(made, 'a'), at(made, 'b'), peerAt('a'), peerAt('b')]).toEqual([
      [40, 30],
      [340, 330],
      [40, 30],
      [340, 330]
    ]);
    expect([nodeAt(made, 'a'), nodeAt(made, 'b')]).toEqual([
      [40, 30],
      [340, 330]
    ]);
  });

  // The drag holds them where it put them: nothing changes on the canvas, nothing is drawn or refitted.
  it.each([
    ['both coordinates', { x: 900, y: 900 }],
    ['x alone', { x: 900 }],
    ['y alone', { y: 900 }]
  ])('a peer moving the dragged elements along %s mid-drag draws nothing', (_label, place) => {
    const { made, peer } = withPeer();
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(20, 10, { ctrl: true });
    const draws = vi.spyOn(made.controller.elementsLayer, 'batchDraw');
    peer.transact(() => ['a', 'b'].forEach((id) => peerSets(peer, id, place)));
    expect([draws.mock.calls.length, nodeAt(made, 'a'), nodeAt(made, 'b')]).toEqual([0, [20, 10], [320, 310]]);
    moving.end();
  });

  it("keeps a peer's move of an element the drag does not move, at the drop too", () => {
    const { made, peer, peerAt } = withPeer();
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(20, 10, { ctrl: true });
    peerMoves(peer, 'c', 700, 50);
    expect(nodeAt(made, 'c')).toEqual([700, 50]);
    clock += 50;
    moving.to(40, 30, { ctrl: true });
    moving.end();
    expect([at(made, 'c'), peerAt('c'), nodeAt(made, 'c'), at(made, 'a'), peerAt('a')]).toEqual([
      [700, 50],
      [700, 50],
      [700, 50],
      [40, 30],
      [40, 30]
    ]);
  });

  it.each([
    ['the grabbed element', 'a', 'b'],
    ['another selected element it moves', 'b', 'a']
  ])('a peer deleting %s mid-drag: the drag goes on with the rest, and the drop brings nothing back', (_label, gone, kept) => {
    const { made, peer, peerAt } = withPeer();
    const moving = drag(made, 'a').start({ ctrl: true });
    clock += 50;
    moving.to(20, 10, { ctrl: true });
    peer.transact(() => boardElements(peer).delete(gone));
    expect(made.controller.nodes.has(gone)).toBe(false);
    clock += 50;
    moving.to(40, 30, { ctrl: true });
    moving.end();
    const keptAt = kept === 'a' ? [40, 30] : [340, 330];
    expect([boardElements(made.doc).has(gone), peerAt(gone), at(made, kept), peerAt(kept)]).toEqual([false, null, keptAt, keptAt]);
    made.controller.undo();
    expect([boardElements(made.doc).has(gone), at(made, kept)]).toEqual([false, kept === 'a' ? [0, 0] : [300, 300]]);
  });
});
