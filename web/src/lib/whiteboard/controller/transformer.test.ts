import { describe, expect, it } from 'vitest';
import { ALL_ANCHORS, edgeAnchorStyle, isPlainMindmapNode, isSmallFrame, resizePatch, shortestSide, transformerSettings, type TransformerSubject } from './transformer';

const el = (id: string, type: string, more: Record<string, unknown> = {}): TransformerSubject => ({ id, type, ...more });
const corners = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];

describe('the resize frame for a selection', () => {
  it.each<[string, TransformerSubject[], boolean, { resize: boolean; rotate: boolean; ratio: boolean; anchors: readonly string[] }]>([
    ['one text', [el('t', 'text')], false, { resize: true, rotate: true, ratio: false, anchors: ['middle-left', 'middle-right'] }],
    ['one note', [el('n', 'note')], false, { resize: true, rotate: false, ratio: false, anchors: ALL_ANCHORS }],
    ['one frame', [el('f', 'frame')], false, { resize: true, rotate: false, ratio: false, anchors: ALL_ANCHORS }],
    ['one table', [el('t', 'table')], false, { resize: true, rotate: false, ratio: true, anchors: [...corners, 'middle-left', 'middle-right'] }],
    ['one image', [el('i', 'image')], false, { resize: true, rotate: true, ratio: true, anchors: corners }],
    ['one video', [el('v', 'video')], false, { resize: true, rotate: true, ratio: true, anchors: corners }],
    ['a text and a shape', [el('t', 'text'), el('s', 'shape')], false, { resize: true, rotate: true, ratio: false, anchors: ALL_ANCHORS }],
    ['two notes', [el('a', 'note'), el('b', 'note')], false, { resize: true, rotate: true, ratio: false, anchors: ALL_ANCHORS }],
    ['a plain mind-map node', [el('m', 'shape', { mindmapRoot: 'r', shape: 'rect', fill: 'transparent', strokeStyle: 'none' })], false, { resize: false, rotate: true, ratio: false, anchors: ALL_ANCHORS }],
    ['a shaped mind-map node', [el('m', 'shape', { mindmapRoot: 'r', shape: 'ellipse', fill: '#fff' })], false, { resize: true, rotate: true, ratio: false, anchors: ALL_ANCHORS }],
    ['a shape on a read-only board', [el('s', 'shape')], true, { resize: false, rotate: false, ratio: false, anchors: ALL_ANCHORS }],
    ['a text beside a connector counts as one text', [el('t', 'text'), el('c', 'connector')], false, { resize: true, rotate: true, ratio: false, anchors: ['middle-left', 'middle-right'] }]
  ])('%s', (_label, selected, readonly, expected) => {
    const settings = transformerSettings(selected, readonly);
    expect(settings.resizeEnabled).toBe(expected.resize);
    expect(settings.rotateAllowed).toBe(expected.rotate);
    expect(settings.keepRatio).toBe(expected.ratio);
    expect(settings.shiftBehavior).toBe(expected.ratio ? 'inverted' : 'default');
    expect([...settings.enabledAnchors].sort()).toEqual([...expected.anchors].sort());
  });

  it('holds no connector, no locked element and nothing another tool holds', () => {
    const settings = transformerSettings([el('c', 'connector'), el('l', 'note', { locked: true }), el('i', 'image'), el('s', 'shape')], false, new Set(['i']));
    expect(settings.nodeIds).toEqual(['s']);
  });

  it('leaves a locked element alone: nothing to resize or rotate', () => {
    const settings = transformerSettings([el('l', 'note', { locked: true })], false);
    expect(settings).toMatchObject({ nodeIds: [], resizeEnabled: false, rotateAllowed: false });
  });

  it('knows a plain mind-map node by its look', () => {
    expect(isPlainMindmapNode({ type: 'shape', mindmapRoot: 'r', strokeStyle: 'none' })).toBe(true);
    expect(isPlainMindmapNode({ type: 'shape', mindmapRoot: 'r', strokeStyle: 'solid' })).toBe(false);
    expect(isPlainMindmapNode({ type: 'shape', strokeStyle: 'none' })).toBe(false);
  });

  it.each([
    [undefined, true],
    [null, true],
    ['', true],
    ['transparent', true],
    ['none', true],
    ['#fde68a', false]
  ])('takes a mind-map node filled with %j for one shown as text: %s', (fill, plain) => {
    expect(isPlainMindmapNode({ type: 'shape', mindmapRoot: 'r', strokeStyle: 'none', fill })).toBe(plain);
  });
});

describe('edge anchors', () => {
  // Astride the edge on a frame of room; outside it, touching it, on a frame
  // a few pixels across, whose inside is left to a press that moves it.
  it.each([
    ['top-center', 200, 100, { width: 190, height: 10, offsetX: 95, offsetY: 5, visible: true }],
    ['middle-left', 200, 100, { width: 10, height: 90, offsetX: 5, offsetY: 45, visible: true }],
    ['bottom-center', -50, 20, { width: 40, height: 10, offsetX: 20, offsetY: 5, visible: true }],
    ['top-center', 14, 8, { width: 14, height: 10, offsetX: 7, offsetY: 10, visible: true }],
    ['bottom-center', 14, 8, { width: 14, height: 10, offsetX: 7, offsetY: 0, visible: true }],
    ['middle-left', 14, 8, { width: 10, height: 8, offsetX: 10, offsetY: 4, visible: true }],
    ['middle-right', 200, 6, { width: 10, height: 6, offsetX: 0, offsetY: 3, visible: true }],
    ['middle-right', -14, 8, { width: 10, height: 8, offsetX: 10, offsetY: 4, visible: true }],
    ['top-left', 14, 8, { width: 8, height: 8, offsetX: 8, offsetY: 8, visible: true }],
    ['bottom-right', 14, 8, { width: 8, height: 8, offsetX: 0, offsetY: 0, visible: true }],
    ['top-right', 14, -8, { width: 8, height: 8, offsetX: 0, offsetY: 0, visible: true }],
    // A frame with no height: its side bars have no length to grab; its left ones stand left of it.
    ['middle-right', 200, 0, { width: 10, height: 0, offsetX: 0, offsetY: 0, visible: false }],
    ['middle-left', 0, 8, { width: 10, height: 8, offsetX: 10, offsetY: 4, visible: true }]
  ])('%s on a %s × %s box', (name, w, h, expected) => {
    expect(edgeAnchorStyle(name, w, h)).toEqual(expected);
  });

  it('leaves the corner anchors of a frame of room to the frame', () => {
    expect(edgeAnchorStyle('top-left', 100, 100)).toBeNull();
  });

  // A frame of room holding a shape a few pixels wide at its edge: outside.
  it.each([
    ['a shape 60 high at 14 %', [{ width: 100, height: 60 }, { width: 400, height: 300 }], 0.14, true],
    ['shapes of 200 at 14 %', [{ width: 200, height: 200 }], 0.14, false],
    ['a connector, which has no size', [{ type: 'connector' }], 0.01, false]
  ])('a frame of 200 × 100 holding %s is small: %s', (_what, held, scale, small) => {
    expect(isSmallFrame(200, 100, shortestSide(held) * scale)).toBe(small);
    expect(edgeAnchorStyle('bottom-center', 200, 100, small)?.offsetY).toBe(small ? 0 : 5);
  });
});

describe('what a resize writes', () => {
  const placed = (scaleX: number, scaleY: number) => ({ x: 5, y: 6, rotation: 15, scaleX, scaleY });
  it.each<[string, Record<string, unknown>, ReturnType<typeof placed>, Record<string, unknown>]>([
    ['a note', { type: 'note', width: 200, height: 100 }, placed(1.5, 0.5), { width: 300, height: 50 }],
    ['a text made a tenth as wide keeps 20', { type: 'text', width: 100 }, placed(0.1, 1), { width: 20 }],
    ['a card without size', { type: 'card' }, placed(2, 2), { width: 480, height: 144 }],
    ['a card squeezed keeps 120 by 48', { type: 'card', width: 240, height: 72 }, placed(0.1, 0.1), { width: 120, height: 48 }],
    ['a shape squeezed keeps 8', { type: 'shape', width: 40, height: 40 }, placed(0.01, 0.01), { width: 8, height: 8 }],
    ['a stroke scales its points', { type: 'draw', points: [0, 0, 10, 20, 30, 40] }, placed(2, 0.5), { points: [0, 0, 20, 10, 60, 20] }]
  ])('%s', (_label, element, node, expected) => {
    const patch = resizePatch(element, node);
    expect(patch).toMatchObject({ x: 5, y: 6, rotation: 15, ...expected });
  });

  it('leaves a table’s sizes to the table writer', () => {
    expect(resizePatch({ type: 'table', width: 300 }, placed(2, 2))).toEqual({ x: 5, y: 6, rotation: 15 });
  });
});
