import { describe, expect, it } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, elementSnapshot, insertElement, updateElement } from '../model/document';
import { bendHandlePlace, bendOffsets, LABEL_EDITOR_CLASS } from './connector-editing';
import { inputOf } from './input';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { PointerDriver } from './testing/pointer';

const board = boardsPerTest();
type Fields = Record<string, unknown> & { id: string; type: string };
const link = (doc: Y.Doc) => ({ ...elementSnapshot(boardElements(doc).get('link')!), id: 'link' }) as Fields;
const add = (doc: Y.Doc, element: Record<string, unknown> & { id: string; type: string }) => insertElement(doc, { width: 100, height: 80, ...element }, 'seed');

/** Two shapes joined by an elbow going right then down: three inner segments. */
function elbowBoard(more: Record<string, unknown> = {}): TestBoard {
  const made = board({ editorLayerEl: document.createElement('div') });
  add(made.doc, { id: 'a', type: 'shape', shape: 'rect', x: 0, y: 0 });
  add(made.doc, { id: 'b', type: 'shape', shape: 'rect', x: 300, y: 300 });
  insertElement(made.doc, { id: 'link', type: 'connector', from: 'a', to: 'b', fromAnchor: 'right', toAnchor: 'left', x: 0, y: 0, ...more }, 'seed');
  made.controller.setSelection(['link']);
  return made;
}

const driver = (made: TestBoard) => new PointerDriver(made.controller, inputOf(made.controller)!);
const bendGroups = (made: TestBoard) => made.controller.connectorEditing.bendHandles;

function bendBy(made: TestBoard, index: number, delta: number) {
  const handle = bendGroups(made)[index];
  const segment = handle.getAttr('wbSegment');
  const start = { x: handle.x(), y: handle.y() };
  const end = segment.axis === 'h' ? { x: start.x, y: start.y + delta } : { x: start.x + delta, y: start.y };
  const pointer = driver(made);
  made.controller.stage.setPointersPositions({ clientX: start.x, clientY: start.y } as unknown as Event);
  made.controller.connectorEditing.startBend('link', segment);
  pointer.move(null, end);
  pointer.up(null, end);
}

describe('bends', () => {
  it.each([
    ['snaps straight under 6', [4, 7], { x: -1, y: 99 }, [0, 7]],
    ['adds the movement across a vertical segment', [10, 7], { x: 20, y: 99 }, [30, 7]]
  ])('a bend drag %s', (_name, start, point, expected) => {
    const segment = { bendIndex: 0, axis: 'v' as const, mid: { x: 0, y: 0 }, length: 50 };
    expect(bendOffsets(start, segment, { x: 0, y: 0 }, point, 6)).toEqual(expected);
  });

  it.each([
    ['no route', true, {}],
    ['a route cleared to null', true, { route: null }],
    ['an elbow route', true, { route: 'elbow' }],
    ['a straight route', false, { route: 'straight' }]
  ])('a selected connector of %s shows bend handles: %s', (_what, handles, more) => {
    const made = elbowBoard(more);
    expect(bendGroups(made).length > 0).toBe(handles);
  });

  // Right, down, right: the middle segment is upright; down, right, down: it lies flat.
  it.each([
    ['right to left', { fromAnchor: 'right', toAnchor: 'left' }, 'v', 'ew-resize'],
    ['bottom to top', { fromAnchor: 'bottom', toAnchor: 'top' }, 'h', 'ns-resize']
  ])('a bend handle of an elbow from %s under the pointer shows the resize cursor across its segment, the tool’s once the pointer leaves', (_label, anchors, axis, cursor) => {
    const made = elbowBoard(anchors);
    const seen = bendGroups(made).map((handle) => {
      handle.fire('mouseenter');
      const over = made.container.style.cursor;
      handle.fire('mouseleave');
      return [handle.getAttr('wbSegment').axis, over, made.container.style.cursor];
    });
    expect(seen).toEqual([[axis, cursor, 'default']]);
  });

  it('bending a segment by 30 stores one offset for its route; a drag back within 6 clears the keys', () => {
    const made = elbowBoard();
    expect(bendGroups(made).length).toBeGreaterThan(0);
    bendBy(made, 0, 30);
    const bent = link(made.doc);
    expect(bent.bends).toEqual([30, ...new Array((bent.bends as number[]).length - 1).fill(0)]);
    expect(typeof bent.bendsSig).toBe('string');
    bendBy(made, 0, -27);
    expect(link(made.doc)).not.toHaveProperty('bends');
    expect(link(made.doc)).not.toHaveProperty('bendsSig');
  });

  it('a release within 6 of the press writes nothing', () => {
    const made = elbowBoard();
    bendBy(made, 0, 3);
    expect(link(made.doc)).not.toHaveProperty('bends');
  });

  it('bends stop applying when the route changes shape and come back with it', () => {
    const made = elbowBoard();
    bendBy(made, 0, 30);
    const points = () => made.controller.connectorPoints(link(made.doc));
    const bentRoute = points();
    updateElement(made.doc, 'b', { x: 300, y: 0 }, 'seed');
    expect(made.controller.binding.connectorRouteOf(link(made.doc)).bent).toBe(false);
    updateElement(made.doc, 'b', { x: 300, y: 300 }, 'seed');
    expect(points()).toEqual(bentRoute);
  });

  it('pushes a segment handle out of a label near it, along its segment', () => {
    const segment = { bendIndex: 0, axis: 'h' as const, mid: { x: 100, y: 0 }, length: 100 };
    expect(bendHandlePlace(segment, { x: 100, y: 0 }, 40)).toEqual({ x: 135, y: 0 });
    expect(bendHandlePlace(segment, { x: 200, y: 0 }, 40)).toEqual({ x: 100, y: 0 });
    // A label just the clearance away leaves the handle in the middle; nearer, it is pushed.
    expect(bendHandlePlace(segment, { x: 100, y: 40 }, 40)).toEqual({ x: 100, y: 0 });
    expect(bendHandlePlace(segment, { x: 100, y: 39 }, 40)).toEqual({ x: 135, y: 0 });
  });

  it.each(['curve', 'straight'])('a %s connector has only end handles', (route) => {
    const made = elbowBoard({ route });
    expect(made.controller.overlayLayer.find('.wb-endpoint-handle')).toHaveLength(2);
    expect(bendGroups(made)).toHaveLength(0);
  });
});

describe('ends', () => {
  function dragEnd(made: TestBoard, end: 'from' | 'to', to: { x: number; y: number }) {
    const handle = made.controller.connectorEditing.endpointHandles.get(end)!;
    made.controller.stage.setPointersPositions({ clientX: handle.x(), clientY: handle.y() } as unknown as Event);
    made.controller.connectorEditing.startReendpoint('link', end);
    const pointer = driver(made);
    pointer.move(null, to);
    pointer.up(null, to);
  }

  it('dropping the "to" end on empty board frees it there and keeps the other end', () => {
    const made = elbowBoard();
    dragEnd(made, 'to', { x: 700, y: 50 });
    expect(link(made.doc)).toMatchObject({ from: 'a', to: null, toAnchor: null, x2: 700, y2: 50 });
  });

  it("dropping the 'to' end on the 'from' end's element leaves it free", () => {
    const made = elbowBoard();
    dragEnd(made, 'to', { x: 50, y: 40 });
    expect(link(made.doc)).toMatchObject({ from: 'a', to: null, x2: 50, y2: 40 });
  });

  it('a 3 px drag changes nothing', () => {
    const made = elbowBoard();
    const before = link(made.doc);
    const handle = made.controller.connectorEditing.endpointHandles.get('to')!;
    dragEnd(made, 'to', { x: handle.x() + 3, y: handle.y() });
    expect(link(made.doc)).toEqual(before);
  });
});

describe('the label input', () => {
  const input = (made: TestBoard) => made.controller.editorLayerEl!.querySelector(`.${LABEL_EDITOR_CLASS}`) as HTMLInputElement | null;
  const key = (target: HTMLElement, name: string) => target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));

  it('opens on an unbent segment handle with the placeholder; Escape keeps the label, Enter stores it trimmed', () => {
    const made = elbowBoard({ label: 'avant' });
    made.controller.connectorEditing.bendHandleDoubleClick('link');
    expect(input(made)).toMatchObject({ placeholder: 'Étiquette', value: 'avant' });
    input(made)!.value = 'changé';
    key(input(made)!, 'Escape');
    expect(input(made)).toBeNull();
    expect(link(made.doc).label).toBe('avant');
    made.controller.openLabelEditor('link');
    input(made)!.value = '   ';
    key(input(made)!, 'Enter');
    expect(link(made.doc).label).toBe('');
    made.controller.openLabelEditor('link');
    input(made)!.value = '  oui  ';
    key(input(made)!, 'Enter');
    expect(link(made.doc).label).toBe('oui');
  });

  it('a label typed twice is two undo steps, each restoring the label before it', () => {
    const made = elbowBoard({ label: 'avant' });
    const history = made.controller.history;
    const type = (text: string) => {
      made.controller.openLabelEditor('link');
      input(made)!.value = text;
      key(input(made)!, 'Enter');
    };
    type('un');
    type('deux');
    expect(link(made.doc).label).toBe('deux');
    made.controller.undo();
    expect(link(made.doc).label).toBe('un');
    made.controller.undo();
    expect(link(made.doc).label).toBe('avant');
    expect(history.canUndo()).toBe(false);
    made.controller.redo();
    expect(link(made.doc).label).toBe('un');
  });

  it('follows a restyle while open and closes without writing when the connector is deleted', () => {
    const made = elbowBoard({ label: 'avant' });
    made.controller.openLabelEditor('link');
    updateElement(made.doc, 'link', { labelFontSize: 22, labelFontWeight: 'bold' }, 'peer');
    expect(input(made)!.style.fontSize).toBe('22px');
    expect(input(made)!.style.fontWeight).toBe('700');
    expect(made.controller.nodes.get('link')!.findOne('.wb-connector-label')!.visible()).toBe(false);
    input(made)!.value = 'perdu';
    made.doc.transact(() => boardElements(made.doc).delete('link'), 'peer');
    expect(input(made)).toBeNull();
  });

  it('has the keyboard as soon as it opens, so a key typed before the next frame lands in it', () => {
    const made = elbowBoard();
    document.body.append(made.controller.hostEl, made.controller.editorLayerEl!);
    try {
      made.controller.hostEl.focus();
      made.controller.connectorEditing.bendHandleDoubleClick('link');
      expect(document.activeElement).toBe(input(made));
    } finally {
      made.controller.hostEl.remove();
      made.controller.editorLayerEl!.remove();
    }
  });

  it('a double click on a bent segment handle straightens the connector instead', () => {
    const made = elbowBoard();
    bendBy(made, 0, 30);
    made.controller.connectorEditing.bendHandleDoubleClick('link');
    expect(link(made.doc)).not.toHaveProperty('bends');
    expect(input(made)).toBeNull();
  });
});

describe('handles after a zoom', () => {
  /** The sizes of a handle set's shapes, in board units. */
  const sizes = (groups: Iterable<{ getChildren(): { getAttr(name: string): unknown }[] }>) =>
    [...groups].map((group) => group.getChildren().map((shape) => [shape.getAttr('radius'), shape.getAttr('width'), shape.getAttr('strokeWidth')]));
  const handleSets = (made: TestBoard) => ({
    endpoints: sizes(made.controller.connectorEditing.endpointHandles.values()),
    bends: sizes(made.controller.connectorEditing.bendHandles),
    connect: sizes(made.controller.connectors.connectHandles.values())
  });

  it.each([4, 0.25])('at scale %s, the connector and connect handles are as large on screen as when built there', (scale) => {
    const made = elbowBoard();
    const before = handleSets(made);
    made.controller.setViewport({ x: 0, y: 0, scale });
    const zoomed = handleSets(made);
    expect(zoomed).not.toEqual(before);
    made.controller.setSelection([]);
    made.controller.setSelection(['link']);
    expect(handleSets(made)).toEqual(zoomed);

    made.controller.setSelection(['a']);
    const shapeHandles = handleSets(made).connect;
    expect(shapeHandles.length).toBeGreaterThan(0);
    made.controller.setViewport({ x: 0, y: 0, scale: 1 });
    const back = handleSets(made).connect;
    made.controller.setSelection([]);
    made.controller.setSelection(['a']);
    expect(handleSets(made).connect).toEqual(back);
    expect(back).not.toEqual(shapeHandles);
  });
});
