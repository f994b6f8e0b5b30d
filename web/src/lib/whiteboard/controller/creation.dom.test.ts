import { afterEach, describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import type Konva from 'konva';
import { boardElements, elementSnapshot, insertElement, type WhiteboardElement } from '../model/document';
import { TOOL_DEFAULTS_KEY } from '../tools/defaults';
import { brushSamples, eraseStrokePoints } from './creation';
import { inputOf } from './input';
import { installBoardEnvironment, type TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown, PointerDriver } from './testing/pointer';

const board = boardsPerTest();
afterEach(() => {
  vi.useRealTimers();
  localStorage.removeItem(TOOL_DEFAULTS_KEY);
});

const records = (doc: Y.Doc): WhiteboardElement[] => [...boardElements(doc).values()].map(elementSnapshot);
const pointerOf = (made: TestBoard) => new PointerDriver(made.controller, inputOf(made.controller)!);
const keyUp = (key: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent('keyup', { key, code: init.code ?? (key.length === 1 ? `Key${key.toUpperCase()}` : key), bubbles: true, cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
};

/** A horizontal stroke of 21 points, 10 apart, starting at (100, 100). */
function stroke(doc: Y.Doc, id = 'd', more: Record<string, unknown> = {}): void {
  const points = Array.from({ length: 21 }, (_, i) => [i * 10, 0]).flat();
  insertElement(doc, { id, type: 'draw', x: 100, y: 100, points, stroke: '#ef4444', strokeWidth: 6, z: 3, ...more }, 'seed');
}
const draws = (made: TestBoard) => records(made.doc).filter((e) => e.type === 'draw');
const xsOf = (element: WhiteboardElement) => (element.points as number[]).filter((_, i) => i % 2 === 0).map((x) => x + (element.x as number));

describe('shapes and frames drawn with the pointer', () => {
  it.each([
    ['a click with the rectangle tool', 'rect', [200, 200], {}, { type: 'shape', shape: 'rect', x: 140, y: 160, width: 120, height: 80 }],
    ['a Shift-click', 'ellipse', [200, 200], { shiftKey: true }, { type: 'shape', shape: 'ellipse', x: 150, y: 150, width: 100, height: 100 }],
    ['a click with the frame tool', 'frame', [200, 200], {}, { type: 'frame', x: -10, y: 50, width: 420, height: 300, name: 'Frame 1' }],
    ['an Alt drag from the centre', 'rect', [230, 220], { altKey: true }, { x: 170, y: 180, width: 60, height: 40 }],
    ['an Alt and Shift drag', 'rect', [230, 220], { altKey: true, shiftKey: true }, { x: 170, y: 170, width: 60, height: 60 }],
    ['a plain drag', 'diamond', [260, 250], {}, { shape: 'diamond', x: 200, y: 200, width: 60, height: 50 }]
  ])('%s', (_label, tool, [ex, ey], mods, expected) => {
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    made.controller.setTool(tool);
    const pointer = pointerOf(made);
    pointer.down(null, { x: 200, y: 200 }, mods);
    pointer.move(null, { x: ex, y: ey }, mods);
    pointer.up(null, { x: ex, y: ey }, mods);
    const [made1] = records(made.doc);
    expect(made1).toMatchObject(expected);
    expect(made.controller.getSelection()).toEqual([made1.id]);
    expect(made.controller.getTool()).toBe('select');
    expect(onToolChange).toHaveBeenCalledWith('select');
  });

  it('Shift pressed in the middle of a drag squares the preview at once', () => {
    const made = board();
    made.controller.setTool('rect');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 0, y: 0 });
    pointer.move(null, { x: 80, y: 30 });
    const preview = made.controller.gesture!.preview as { width(): number; height(): number };
    expect([preview.width(), preview.height()]).toEqual([80, 30]);
    keyDown('Shift', { shiftKey: true, code: 'ShiftLeft' });
    expect([preview.width(), preview.height()]).toEqual([80, 80]);
  });
});

describe('notes and the chain key', () => {
  it('a click with the note tool opens the new note in its editor on the next frame', () => {
    const frames = installBoardEnvironment();
    const made = board();
    const open = vi.fn();
    inputOf(made.controller)!.ops.openTextEditor = open;
    made.controller.setTool('note');
    pointerOf(made).down(null, { x: 100, y: 100 });
    const [note] = records(made.doc);
    expect(note).toMatchObject({ type: 'note', x: 10, y: 30, width: 180, height: 140, color: '#fff3b0' });
    expect(open).not.toHaveBeenCalled();
    frames.flushAll();
    expect(open).toHaveBeenCalledWith(note.id, null);
  });

  // The press is read in board units whatever the view: the note is centred where the pointer is on the board.
  it.each([
    ['at 100 %, scrolled', { x: -40, y: 60, scale: 1 }, { x: 60, y: 160 }],
    ['zoomed in and scrolled', { x: 100, y: 50, scale: 2 }, { x: 300, y: 250 }],
    ['zoomed out', { x: 20, y: -10, scale: 0.5 }, { x: 70, y: 40 }]
  ])('a click with the note tool %s makes the note under the pointer', (_label, view, at) => {
    const made = board();
    made.controller.setViewport(view);
    made.controller.setTool('note');
    pointerOf(made).down(null, at);
    expect(records(made.doc)).toEqual([expect.objectContaining({ type: 'note', x: 10, y: 30, width: 180, height: 140 })]);
  });

  it('with Q held three clicks make three notes in the note tool and no editor; letting Q go returns to select', () => {
    const frames = installBoardEnvironment();
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    const open = vi.fn();
    inputOf(made.controller)!.ops.openTextEditor = open;
    made.controller.setTool('note');
    expect(keyDown('q').defaultPrevented).toBe(true);
    // The held key repeats without doing anything more.
    expect(keyDown('q', { repeat: true }).defaultPrevented).toBe(true);
    const pointer = pointerOf(made);
    for (const x of [100, 400, 700]) {
      pointer.down(null, { x, y: 100 });
      pointer.up(null, { x, y: 100 });
    }
    frames.flushAll();
    expect(records(made.doc).filter((e) => e.type === 'note')).toHaveLength(3);
    expect(made.controller.getTool()).toBe('note');
    expect(open).not.toHaveBeenCalled();
    expect(onToolChange).not.toHaveBeenCalled();
    keyUp('q');
    expect(made.controller.getTool()).toBe('select');
    expect(onToolChange).toHaveBeenCalledWith('select');
  });

  it('a window blur drops the hold without switching the tool', () => {
    const made = board();
    made.controller.setTool('note');
    keyDown('q');
    pointerOf(made).down(null, { x: 100, y: 100 });
    window.dispatchEvent(new Event('blur'));
    keyUp('q');
    expect(made.controller.getTool()).toBe('note');
  });
});

describe('pen and highlighter', () => {
  it('a stroke is stored at its first point, the pen stays in hand', () => {
    const made = board();
    made.controller.setTool('pen');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 10, y: 10 });
    pointer.move(null, { x: 20, y: 15 });
    pointer.move(null, { x: 30, y: 20 });
    expect(made.controller.gesture?.kind).toBe('pen');
    pointer.up(null, { x: 30, y: 20 });
    expect(draws(made)).toMatchObject([{ x: 10, y: 10, points: [0, 0, 10, 5, 20, 10], stroke: 'auto', strokeWidth: 4 }]);
    expect(draws(made)[0]).not.toHaveProperty('highlighter');
    expect(draws(made)[0]).not.toHaveProperty('pressures');
    expect(made.controller.getTool()).toBe('pen');
    made.controller.undo();
    expect(draws(made)).toEqual([]);
  });

  it('a tap creates nothing', () => {
    const made = board();
    made.controller.setTool('pen');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 10, y: 10 });
    pointer.up(null, { x: 10, y: 10 });
    expect(records(made.doc)).toEqual([]);
  });

  it('a highlighter stroke is marked and keeps no pressures; a stylus keeps one per point', () => {
    const made = board();
    made.controller.setTool('highlighter');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 0, y: 0 });
    pointer.move(null, { x: 40, y: 0 });
    pointer.up(null, { x: 40, y: 0 });
    expect(draws(made)).toMatchObject([{ highlighter: true, stroke: '#fde047', strokeWidth: 16 }]);
    expect(draws(made)[0]).not.toHaveProperty('pressures');

    made.controller.setTool('pen');
    const creation = made.controller.creation;
    const stroke = creation.startPen({ x: 0, y: 100 }, { pointerType: 'pen', pressure: 0.2 } as PointerEvent)!;
    creation.updatePen(stroke, { x: 20, y: 100 }, 0.7);
    creation.commitPen();
    expect(draws(made).find((e) => e.y === 100)).toMatchObject({ points: [0, 0, 20, 0], pressures: [0.2, 0.7] });
  });
});

describe('the eraser', () => {
  it('samples every half radius, both ends included', () => {
    expect(brushSamples({ x: 0, y: 0 }, { x: 0, y: 0 }, 16)).toEqual([
      { x: 0, y: 0 },
      { x: 0, y: 0 }
    ]);
    expect(brushSamples({ x: 0, y: 0 }, { x: 40, y: 0 }, 16).map((p) => p.x)).toEqual([0, 8, 16, 24, 32, 40]);
  });

  it.each([
    ['partial mode erases the points under the brush', false, [true, false, false, true]],
    ['object mode erases the whole stroke', true, [false, false, false, false]]
  ])('%s', (_label, objectMode, kept) => {
    const line = { x: 0, y: 0, points: [0, 0, 10, 0, 20, 0, 40, 0] };
    expect(eraseStrokePoints(line, [{ x: 15, y: 3 }], 6, objectMode, null)).toEqual(kept);
    expect(eraseStrokePoints(line, [{ x: 100, y: 100 }], 6, objectMode, null)).toBeNull();
    // A turned stroke is tested in its own frame.
    expect(eraseStrokePoints({ ...line, rotation: 90 }, [{ x: 3, y: 15 }], 6, objectMode, null)).toEqual(kept);
  });

  it('cut through the middle leaves two strokes of the same look and stacking; one undo restores it', () => {
    const made = board();
    stroke(made.doc, 'd', { opacity: 0.5 });
    made.controller.setTool('eraser');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 200, y: 100 });
    // Nothing is written while the button is down.
    expect(draws(made).map((e) => e.id)).toEqual(['d']);
    pointer.up(null, { x: 200, y: 100 });
    const pieces = draws(made).sort((a, b) => (a.x as number) - (b.x as number));
    expect(pieces.map(xsOf)).toEqual([
      [100, 110, 120, 130, 140, 150, 160, 170, 180],
      [220, 230, 240, 250, 260, 270, 280, 290, 300]
    ]);
    for (const piece of pieces) expect(piece).toMatchObject({ stroke: '#ef4444', strokeWidth: 6, z: 3, opacity: 0.5, y: 100 });
    made.controller.undo();
    expect(draws(made).map((e) => e.id)).toEqual(['d']);
  });

  it('cut through the middle of an upright stroke leaves its two ends', () => {
    const made = board();
    stroke(made.doc, 'd', { points: Array.from({ length: 21 }, (_, i) => [0, i * 10]).flat() });
    made.controller.setTool('eraser');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 100, y: 200 });
    pointer.up(null, { x: 100, y: 200 });
    const ysOf = (element: WhiteboardElement) => (element.points as number[]).filter((_, i) => i % 2 === 1).map((y) => y + (element.y as number));
    expect(draws(made).map(ysOf).sort((a, b) => a[0] - b[0])).toEqual([
      [100, 110, 120, 130, 140, 150, 160, 170, 180],
      [220, 230, 240, 250, 260, 270, 280, 290, 300]
    ]);
  });

  it('a quick sweep erases between two pointer events too', () => {
    const made = board();
    stroke(made.doc);
    made.controller.setTool('eraser');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 150, y: 100 });
    pointer.move(null, { x: 250, y: 100 });
    pointer.up(null, { x: 250, y: 100 });
    expect(draws(made).map(xsOf).sort((a, b) => a[0] - b[0])).toEqual([
      [100, 110, 120, 130],
      [270, 280, 290, 300]
    ]);
  });

  it('object mode removes the stroke whole at release; locked strokes and shapes stay', () => {
    const made = board();
    stroke(made.doc);
    stroke(made.doc, 'locked', { y: 200, locked: true });
    insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 180, y: 280, width: 40, height: 40 }, 'seed');
    made.controller.setTool('eraser');
    made.controller.setToolDefault('eraser', { mode: 'object' });
    const pointer = pointerOf(made);
    for (const y of [100, 200, 300]) {
      pointer.down(null, { x: 200, y });
      pointer.up(null, { x: 200, y });
    }
    expect(records(made.doc).map((e) => e.id).sort()).toEqual(['locked', 's']);
  });

  it('Escape while erasing writes nothing and draws the stroke whole again', () => {
    const made = board();
    stroke(made.doc);
    made.controller.setTool('eraser');
    const pointer = pointerOf(made);
    pointer.down(null, { x: 200, y: 100 });
    expect(made.controller.nodes.get('d')!.getChildren()).toHaveLength(2);
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(made.controller.nodes.get('d')!.getChildren()).toHaveLength(1);
    pointer.up(null, { x: 200, y: 100 });
    expect(draws(made).map((e) => e.id)).toEqual(['d']);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it("the eraser's brush keeps its screen dashes at any zoom", () => {
    const made = board();
    made.controller.setViewport({ x: 0, y: 0, scale: 2 });
    made.controller.setTool('eraser');
    pointerOf(made).move(null, { x: 50, y: 50 });
    const brush = made.controller.overlayLayer.findOne<Konva.Circle>('.wb-eraser-brush')!;
    expect([brush.strokeWidth(), ...brush.dash()]).toEqual([0.5, 2, 1.5]);
  });

  it('leaving the eraser removes its brush', () => {
    const made = board();
    made.controller.setTool('eraser');
    pointerOf(made).move(null, { x: 50, y: 50 });
    expect(made.controller.overlayLayer.find('.wb-eraser-brush')).toHaveLength(1);
    made.controller.setTool('select');
    expect(made.controller.overlayLayer.find('.wb-eraser-brush')).toHaveLength(0);
  });
});

describe('quick clicks', () => {
  it('a creation click right after another click of the board opens no new text', () => {
    const made = board();
    const openNewText = vi.fn();
    inputOf(made.controller)!.ops.openNewText = openNewText;
    const pointer = pointerOf(made);
    made.controller.setTool('rect');
    // The canvas library reports the creation click as the second of a double click.
    pointer.dblclick(null, { x: 400, y: 300 });
    expect(records(made.doc)).toHaveLength(1);
    expect(openNewText).not.toHaveBeenCalled();
    made.controller.clearSelection();
    // Nor does a click paired with the creation click, wherever it falls; a double click of its own does.
    pointer.dblclick(null, { x: 100, y: 500 });
    expect(openNewText).not.toHaveBeenCalled();
    pointer.dblclick(null, { x: 100, y: 500 });
    expect(openNewText).toHaveBeenCalledTimes(1);
  });

  it.each(['mindmap', 'rect'])('a click on what a %s click just made, paired with that click by the canvas library, selects it and opens no editor', (tool) => {
    const layer = document.createElement('div');
    document.body.append(layer);
    const made = board({ editorLayerEl: layer });
    const pointer = pointerOf(made);
    made.controller.setTool(tool);
    pointer.click(null, { x: 400, y: 300 });
    const [id] = made.controller.getSelection();
    made.controller.closeEditors();
    made.controller.clearSelection();
    // The release of the creation lands on the new element: the next click on it within the window is reported as a double click.
    pointer.dblclick(id, { x: 400, y: 300 });
    expect(made.controller.editingTextId).toBeNull();
    expect(made.controller.getSelection()).toEqual([id]);
    // A real double click on it still opens its editor.
    made.controller.clearSelection();
    pointer.dblclick(id, { x: 400, y: 300 });
    expect(made.controller.editingTextId).toBe(id);
  });
});
