import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, elementSnapshot, insertElement } from '../model/document';
import { TOOL_DEFAULTS_KEY } from '../tools/defaults';
import { alignMoves, distributeMoves, splitStylePatch, stylePatchKey } from './styling';
import type Konva from 'konva';
import { NODE_NAMES } from '../render/element-base';
import { inputOf } from './input';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { PointerDriver } from './testing/pointer';
import { toolDescriptor, toolGroupOf, creationRectFor } from './tools';
import { builtInToolDefaults } from '../tools/defaults';

const board = boardsPerTest();
const records = (doc: Y.Doc) => [...boardElements(doc).values()].map(elementSnapshot);
const unit = (id: string, x: number, y: number, width = 10, height = 10) => ({ ids: [id], rect: { x, y, width, height } });

describe('tools', () => {
  it.each([
    ['star', 'shape'],
    ['pen', 'draw'],
    ['highlighter', 'highlighter'],
    ['eraser', 'eraser'],
    ['select', null],
    ['table', null],
    ['mindmap', null]
  ])('the tool %s draws with the styles of %s', (tool, group) => {
    expect(toolGroupOf(tool)).toBe(group);
  });

  it.each([
    ['pan', 'grab'],
    ['select', 'default'],
    ['rect', 'crosshair'],
    ['pen', 'crosshair']
  ])('the %s tool rests with the %s cursor', (tool, cursor) => {
    const { controller, container } = board();
    controller.setTool('eraser');
    controller.setTool(tool);
    expect(container.style.cursor).toBe(cursor);
  });

  it('describes each tool with its styles, and nothing for the select and table tools', () => {
    const defaults = builtInToolDefaults();
    expect(toolDescriptor('select', defaults)).toBeNull();
    expect(toolDescriptor('table', defaults)).toBeNull();
    expect(toolDescriptor('ellipse', defaults)).toMatchObject({ id: '__tool__', type: 'shape', shape: 'ellipse', fill: '#ffffff', strokeWidth: 2 });
    expect(toolDescriptor('highlighter', defaults)).toMatchObject({ type: 'draw', highlighter: true, stroke: '#fde047', strokeWidth: 16 });
    expect(toolDescriptor('eraser', defaults)).toMatchObject({ type: 'draw', strokeWidth: 4 });
    expect(toolDescriptor('frame', defaults, () => ['Frame 1'])).toMatchObject({ type: 'frame', name: 'Frame 2', strokeStyle: 'dashed' });
  });

  it('a click gives the default size centred on it, Shift a square, Alt a box from the centre', () => {
    expect(creationRectFor('shape', { x: 0, y: 0 }, { x: 2, y: 2 }, { shift: false, alt: false }, 1)).toEqual({ x: -60, y: -40, width: 120, height: 80 });
    expect(creationRectFor('shape', { x: 0, y: 0 }, { x: 2, y: 2 }, { shift: true, alt: false }, 1)).toEqual({ x: -50, y: -50, width: 100, height: 100 });
    expect(creationRectFor('shape', { x: 0, y: 0 }, { x: 30, y: 20 }, { shift: false, alt: true }, 1)).toEqual({ x: -30, y: -20, width: 60, height: 40 });
    // 6 view pixels at a scale of 0.5 are 12 board units: still a click.
    expect(creationRectFor('frame', { x: 0, y: 0 }, { x: 10, y: 10 }, { shift: false, alt: false }, 0.5).width).toBe(420);
  });

  it('switching away from select clears the selection and tells the host only through switchTool', () => {
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    made.controller.setSelection(['a']);
    made.controller.setTool('pan');
    expect(made.controller.getSelection()).toEqual([]);
    expect(made.controller.stage.draggable()).toBe(true);
    expect(onToolChange).not.toHaveBeenCalled();
    made.controller.switchTool('pan');
    expect(onToolChange).not.toHaveBeenCalled();
    made.controller.switchTool('select');
    expect(onToolChange).toHaveBeenCalledWith('select');
    expect(made.controller.stage.draggable()).toBe(false);
  });

  it.each([
    ['the select tool', 'select', false, ['shape']],
    ['another tool', 'pen', false, []],
    ['a read-only board', 'select', true, []]
  ])('with %s, only the unlocked elements that are no connector drag', (_label, tool, readonly, dragged) => {
    const made = board({ readonly });
    made.controller.setTool('pen');
    insertElement(made.doc, { id: 'shape', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'locked', type: 'shape', shape: 'rect', x: 200, y: 0, width: 100, height: 80, locked: true }, 'seed');
    insertElement(made.doc, { id: 'link', type: 'connector', from: 'shape', to: 'locked', route: 'straight' }, 'seed');
    made.controller.setTool('select');
    made.controller.setTool(tool);
    expect([...made.controller.nodes].filter(([, node]) => node.draggable()).map(([id]) => id)).toEqual(dragged);
  });

  it('a shape kind in a shape patch switches to that tool and stores nothing; read-only does nothing', () => {
    localStorage.removeItem(TOOL_DEFAULTS_KEY);
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    made.controller.setTool('rect');
    made.controller.setToolDefault('rect', { shape: 'star' });
    expect(made.controller.getTool()).toBe('star');
    expect(onToolChange).toHaveBeenCalledWith('star');
    expect(localStorage.getItem(TOOL_DEFAULTS_KEY)).toBeNull();
    made.controller.setToolDefault('star', { fill: '#ef4444', strokeWidth: 500 });
    expect(JSON.parse(localStorage.getItem(TOOL_DEFAULTS_KEY)!).shape).toMatchObject({ fill: '#ef4444', strokeWidth: 2 });
    expect(made.controller.getToolDescriptor('star')).toMatchObject({ fill: '#ef4444' });

    const viewer = board({ readonly: true, onToolChange: vi.fn() });
    viewer.controller.setToolDefault('eraser', { radius: 32 });
    expect(viewer.controller.getEraserSettings()).toEqual({ radius: 16, mode: 'partial' });
    localStorage.removeItem(TOOL_DEFAULTS_KEY);
  });
});

describe('creating where a dock item is dropped', () => {
  it('centres a note, a shape and a frame on the drop point, selects each and returns to select', () => {
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    made.controller.setViewport({ x: 100, y: 50, scale: 2 });
    made.controller.setTool('note');
    // The container sits at the page's origin under happy-dom: client (300, 250) is board (100, 100).
    const note = made.controller.createElementAtClient('note', 300, 250);
    expect(records(made.doc).find((e) => e.id === note)).toMatchObject({ type: 'note', x: 10, y: 30, width: 180, height: 140, color: '#fff3b0' });
    expect(made.controller.getSelection()).toEqual([note]);
    expect(made.controller.getTool()).toBe('select');
    expect(onToolChange).toHaveBeenCalledWith('select');
    const shape = made.controller.createElementAtClient('diamond', 300, 250);
    expect(records(made.doc).find((e) => e.id === shape)).toMatchObject({ type: 'shape', shape: 'diamond', x: 40, y: 60, width: 120, height: 80 });
    const frame = made.controller.createElementAtClient('frame', 300, 250);
    expect(records(made.doc).find((e) => e.id === frame)).toMatchObject({ type: 'frame', name: 'Frame 1', width: 420, height: 300 });
    // The frame covers both: it is stacked under them, so they stay visible in it.
    const z = (id: string) => Number(records(made.doc).find((e) => e.id === id)?.z);
    expect(z(frame)).toBeLessThan(Math.min(z(note), z(shape)));
    // One undo step per creation.
    made.controller.undo();
    expect(records(made.doc)).toHaveLength(2);
  });

  it('grows a mind map from a root centred on the drop point, in one undo step', () => {
    const made = board();
    made.controller.setViewport({ x: 100, y: 50, scale: 2 });
    const root = made.controller.createElementAtClient('mindmap', 300, 250);
    expect(root).not.toBe('');
    const all = records(made.doc);
    const rootRecord = all.find((e) => e.id === root)!;
    expect(rootRecord).toMatchObject({ type: 'shape', mindmapRoot: root, text: 'Une question ou un sujet' });
    expect(Number(rootRecord.x) + Number(rootRecord.width) / 2).toBeCloseTo(100);
    expect(Number(rootRecord.y) + Number(rootRecord.height) / 2).toBeCloseTo(100);
    expect(all.filter((e) => e.mindmapParent === root)).toHaveLength(3);
    expect(made.controller.getSelection()).toEqual([root]);
    made.controller.undo();
    expect(records(made.doc)).toEqual([]);
  });

  it('offers the mind-map operations to the screens', () => {
    const made = board();
    const root = made.controller.createMindmapRoot({ x: 0, y: 0 });
    expect(made.controller.addMindmapNode(root, 'child')).toBe(true);
    expect(records(made.doc).filter((e) => e.mindmapParent === root)).toHaveLength(4);
    const note = made.controller.createElementAtClient('note', 400, 400);
    expect(made.controller.addMindmapNode(note, 'child')).toBe(false);
  });

  it.each(['mindmap', 'table'])('makes no %s on a read-only board', (kind) => {
    const made = board({ readonly: true });
    expect(made.controller.createElementAtClient(kind, 10, 10)).toBe('');
    expect(records(made.doc)).toEqual([]);
  });

  it.each(['text', 'connector', 'card', '<img src=x>', 'select'])('makes nothing for the kind %s', (kind) => {
    const made = board();
    expect(made.controller.createElementAtClient(kind, 10, 10)).toBe('');
    expect(records(made.doc)).toEqual([]);
  });

  it('makes nothing on a read-only board', () => {
    const made = board({ readonly: true });
    expect(made.controller.createElementAtClient('note', 10, 10)).toBe('');
    expect(records(made.doc)).toEqual([]);
  });
});

describe('style patches on the selection', () => {
  it('splits link keys: a web link drops the object link and the other way round', () => {
    expect(splitStylePatch({ linkUrl: 'https://a.example' })).toEqual({ values: { linkUrl: 'https://a.example' }, removedLinks: ['linkObjectId'] });
    expect(splitStylePatch({ linkObjectId: 'o1', fill: '#fff' })).toEqual({ values: { linkObjectId: 'o1', fill: '#fff' }, removedLinks: ['linkUrl'] });
    expect(splitStylePatch({ linkUrl: null, linkObjectId: undefined })).toEqual({ values: {}, removedLinks: ['linkUrl', 'linkObjectId'] });
    expect(stylePatchKey(['b', 'a'], { stroke: 1, fill: 2 })).toBe('update:a,b:fill,stroke');
  });

  it('writes every selected element, coalesces repeats of the same keys, learns the notes colour', () => {
    localStorage.removeItem(TOOL_DEFAULTS_KEY);
    const made = board();
    insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80, linkObjectId: 'o1' }, 'seed');
    insertElement(made.doc, { id: 'b', type: 'note', x: 200, y: 0, width: 100, height: 80 }, 'seed');
    made.controller.setSelection(['a', 'b']);
    made.controller.updateSelected({ color: '#caffbf' });
    made.controller.updateSelected({ color: '#9bf6ff' });
    expect(records(made.doc).map((e) => e.color)).toEqual(['#9bf6ff', '#9bf6ff']);
    expect(made.controller.getToolDescriptor('note')).toMatchObject({ color: '#9bf6ff' });
    made.controller.updateSelected({ linkUrl: 'https://a.example' });
    const a = records(made.doc).find((e) => e.id === 'a')!;
    expect(a.linkUrl).toBe('https://a.example');
    expect(a.linkObjectId).toBeUndefined();
    made.controller.undo();
    expect(records(made.doc).find((e) => e.id === 'a')!.linkObjectId).toBe('o1');
    made.controller.undo();
    expect(records(made.doc).map((e) => e.color ?? null)).toEqual([null, null]);
    localStorage.removeItem(TOOL_DEFAULTS_KEY);
  });

  it('stores nothing as a default when the selection mixes kinds, and nothing happens read-only', () => {
    localStorage.removeItem(TOOL_DEFAULTS_KEY);
    const made = board();
    insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 200, y: 0, width: 100, height: 80 }, 'seed');
    made.controller.setSelection(['a', 's']);
    made.controller.updateSelected({ textColor: '#ef4444' });
    expect(localStorage.getItem(TOOL_DEFAULTS_KEY)).toBeNull();
    const viewer = board({ readonly: true });
    insertElement(viewer.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    viewer.controller.setSelection(['a']);
    viewer.controller.updateSelected({ color: '#000000' });
    expect(records(viewer.doc)[0].color).toBeUndefined();
  });
});

describe('the selection on screen', () => {
  it('is the union of the selected boxes in view pixels, following the view and the document', () => {
    const made = board();
    insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'b', type: 'note', x: 200, y: 100, width: 100, height: 80 }, 'seed');
    expect(made.controller.getSelectionScreenRect()).toBeNull();
    made.controller.setSelection(['a', 'b']);
    made.controller.setViewport({ x: 10, y: 20, scale: 2 });
    const rect = made.controller.getSelectionScreenRect()!;
    expect([rect.x, rect.y, rect.width, rect.height].map(Math.round)).toEqual([10, 20, 600, 360]);
    made.doc.transact(() => boardElements(made.doc).get('b')!.set('x', 400), 'peer');
    const moved = made.controller.getSelectionScreenRect()!;
    expect(Math.round(moved.width)).toBe(1000);
  });

  it('holds a selected connector where its route now runs, measured only when it was routed again', () => {
    const made = board();
    insertElement(made.doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'b', type: 'note', x: 400, y: 0, width: 100, height: 80 }, 'seed');
    insertElement(made.doc, { id: 'c', type: 'connector', from: 'a', to: 'b', route: 'straight' }, 'seed');
    made.controller.setSelection(['c']);
    const line = () => made.controller.nodes.get('c')!.getClientRect({ skipStroke: true, skipShadow: true });
    const rounded = (box: { x: number; y: number; width: number; height: number }) => [box.x, box.y, box.width, box.height].map(Math.round);
    expect(rounded(made.controller.getSelectionScreenRect()!)).toEqual(rounded(line()));
    const measured = vi.spyOn(made.controller.nodes.get('c')!, 'getClientRect');
    made.controller.getSelectionScreenRect();
    expect(measured).not.toHaveBeenCalled();
    measured.mockRestore();
    made.doc.transact(() => boardElements(made.doc).get('b')!.set('y', 300), 'peer');
    expect(rounded(made.controller.getSelectionScreenRect()!)).toEqual(rounded(line()));
  });
});

describe('align and distribute', () => {
  it.each([
    ['left', [0, 0], [-100, 0]],
    ['right', [100, 0], [0, 0]],
    ['hcenter', [50, 0], [-50, 0]],
    ['top', [0, 0], [0, -20]],
    ['bottom', [0, 20], [0, 0]]
  ] as const)('aligning %s', (edge, first, second) => {
    const moves = alignMoves([unit('a', 0, 0), unit('b', 100, 20)], edge);
    expect(moves.map((m) => [m.dx, m.dy])).toEqual([first, second]);
  });

  it('distributing two does nothing; three get equal gaps in the order of their centres', () => {
    expect(distributeMoves([unit('a', 0, 0), unit('b', 50, 0)], 'h')).toEqual([]);
    const moves = distributeMoves([unit('c', 100, 0, 20), unit('a', 0, 0, 20), unit('b', 30, 5, 20)], 'h');
    expect(moves).toEqual([
      { ids: ['a'], dx: 0, dy: 0 },
      { ids: ['b'], dx: 20, dy: 0 },
      { ids: ['c'], dx: 0, dy: 0 }
    ]);
  });

  it('aligns a group as one unit in one undo step', () => {
    const made = board();
    insertElement(made.doc, { id: 'g1', type: 'note', x: 100, y: 0, width: 50, height: 50, groupId: 'g' }, 'seed');
    insertElement(made.doc, { id: 'g2', type: 'note', x: 200, y: 0, width: 50, height: 50, groupId: 'g' }, 'seed');
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 100, width: 50, height: 50 }, 'seed');
    made.controller.setSelection(['g1', 'g2', 'n']);
    made.controller.alignSelection('left');
    expect(records(made.doc).map((e) => [e.id, e.x])).toEqual([['g1', 0], ['g2', 100], ['n', 0]]);
    made.controller.undo();
    expect(records(made.doc).map((e) => e.x)).toEqual([100, 200, 0]);
  });
});

describe('creation previews', () => {
  function press(made: TestBoard, tool: string, to = { x: 200, y: 180 }) {
    made.controller.setTool(tool);
    const pointer = new PointerDriver(made.controller, inputOf(made.controller)!);
    pointer.down(null, { x: 100, y: 100 });
    pointer.move(null, to);
    return made.controller.gesture!.preview as Konva.Shape;
  }

  it.each(['ellipse', 'star', 'rect'])('a %s being drawn shows that shape in the tool’s style', (kind) => {
    const made = board();
    made.controller.setToolDefault(kind, { fill: '#00ff00', stroke: '#112233' });
    const preview = press(made, kind);
    expect(preview.name()).toBe(NODE_NAMES.shapeBody);
    expect([preview.x(), preview.y(), preview.width(), preview.height()]).toEqual([100, 100, 100, 80]);
    expect([preview.fill(), preview.stroke(), preview.listening()]).toEqual(['#00ff00', '#112233', false]);
    expect(preview.getClassName()).toBe('Shape');
  });

  // A drag is a click only while it stays within the threshold on both axes.
  it.each([
    ['across', { x: 200, y: 101 }],
    ['down', { x: 101, y: 190 }]
  ])('a rect dragged straight %s shows the box dragged, not a click', (_way, to) => {
    const made = board();
    const preview = press(made, 'rect', to);
    expect([preview.x(), preview.y(), preview.width(), preview.height()]).toEqual([100, 100, to.x - 100, to.y - 100]);
  });

  it('a frame being drawn is a grey dashed box', () => {
    const made = board();
    made.controller.setViewport({ x: 0, y: 0, scale: 2 });
    const preview = press(made, 'frame');
    expect([preview.stroke(), preview.dash(), preview.strokeWidth()]).toEqual(['#9aa0a6', [3, 2], 0.5]);
  });
});
