import { describe, expect, it } from 'vitest';
import { choicePatch, fillBase, fillModeOf, isActiveChoice } from './catalogues';
import {
  commonValue,
  displayFont,
  fillSwatch,
  pillInputs,
  pillTriggers,
  pillVisible,
  selectionTextStyle,
  swatchBackground,
  usesHighlighterWidths,
  type PillElement
} from './pill';

const el = (type: string, fields: Record<string, unknown> = {}): PillElement => ({ id: `${type}-${Math.random()}`, type, ...fields });
const anchor = { x: 0, y: 100, width: 50, height: 50 };

describe('what the pill edits', () => {
  const note = el('note');
  const descriptor = el('draw', { id: '__tool__' });
  const dock = { x: 300, y: 700, width: 400, height: 44 };
  it.each([
    ['the selection, anchored on it', [note], null, 'select', false, { elements: [note], anchor, penMode: null, oneTextual: true }],
    ['the tool sample, anchored on the dock', [], descriptor, 'pen', false, { elements: [descriptor], anchor: dock, penMode: 'pen', oneTextual: false }],
    ['the eraser tool', [], descriptor, 'eraser', false, { elements: [descriptor], anchor: dock, penMode: 'eraser', oneTextual: false }],
    ['nothing while a cell editor is open', [note], null, 'select', true, { elements: [], anchor, penMode: null, oneTextual: true }],
    ['nothing without a tool sample', [], null, 'select', false, { elements: [], anchor: null, penMode: null, oneTextual: false }]
  ] as const)('%s', (_, selection, toolDescriptor, tool, tableEditorOpen, expected) => {
    expect(pillInputs({ selection, selectionRect: anchor, toolDescriptor, dockRect: dock, tool, tableEditorOpen })).toEqual(expected);
  });
});

describe('pill visibility and triggers', () => {
  it.each([
    ['note and shape together: align and link only', [el('note'), el('shape')], {}, ['align', '|', 'link']],
    ['one video without controls', [el('video')], {}, ['video-replace', '|', 'link']],
    ['one video with controls', [el('video')], { videoControls: true }, ['video-playback', 'video-sound', '|', 'video-replace', '|', 'link']],
    ['one card', [el('card')], {}, ['open-card']],
    ['two cards: align alone', [el('card'), el('card')], {}, ['align']],
    ['a frame', [el('frame')], {}, ['fill', 'contour']],
    ['a note', [el('note')], { allowLinks: false }, ['note-color', '|', 'text-size', 'font', 'text-align', 'bold', 'italic', 'strike', 'text-ink']],
    ['a text has no text colour of its own', [el('text')], { allowLinks: false }, ['text-color', '|', 'text-size', 'font', 'text-align', 'bold', 'italic', 'strike']],
    ['the pen mode', [el('draw')], { penMode: 'pen' }, ['pen-mode', '|', 'draw-color', 'draw-width']],
    ['the highlighter mode', [el('draw')], { penMode: 'highlighter' }, ['pen-mode', '|', 'draw-color', 'draw-width']],
    ['the eraser swaps colour and width for its size and mode', [el('draw')], { penMode: 'eraser' }, ['pen-mode', '|', 'eraser-size', 'eraser-mode']],
    ['a selected stroke has no pen modes', [el('draw')], {}, ['draw-color', 'draw-width']],
    ['two images: quality only', [el('image'), el('image')], { allowLinks: false }, ['align', '|', 'image-quality']]
  ] as const)('%s', (_, elements, options, triggers) => {
    expect(pillTriggers(elements, { allowLinks: true, ...options })).toEqual(triggers);
  });

  it.each([
    [[el('shape')], anchor, false, true],
    [[el('shape')], null, false, false],
    [[el('shape')], anchor, true, false],
    [[el('card')], anchor, false, true],
    [[el('video')], anchor, false, true],
    [[el('mystery')], anchor, false, false],
    [[el('mystery'), el('note')], anchor, false, true],
    [[], anchor, false, false]
  ])('shown for %j: %s', (elements, rect, readonly, shown) => {
    expect(pillVisible(elements, rect, readonly)).toBe(shown);
  });
});

describe('common values', () => {
  it('a mixed size reads as none ("–"); the defaults of each kind apply', () => {
    expect(selectionTextStyle([el('note', { fontSize: 14 }), el('note', { fontSize: 36 })]).size).toBeNull();
    expect(selectionTextStyle([el('note', { fontSize: 18 }), el('shape', { fontSize: 19 })]).size).toBe('m');
    expect(selectionTextStyle([el('shape'), el('shape', { textAlign: 'center' })]).align).toBe('center');
    expect(selectionTextStyle([el('shape'), el('note')]).align).toBeNull();
    expect(selectionTextStyle([el('text', { fontWeight: 'bold' }), el('note', { fontWeight: 'bold' })]).bold).toBe(true);
    expect(selectionTextStyle([el('text', { fontWeight: 'bold' }), el('note')]).bold).toBe(false);
    expect(commonValue([el('note', { color: '#fff' }), el('note', { color: '#fff' })], 'color')).toBe('#fff');
    expect(commonValue([el('note', { color: '#fff' }), el('note')], 'color')).toBeNull();
    expect(commonValue([el('shape'), el('shape')], 'strokeStyle', 'solid')).toBe('solid');
  });

  it('"M" sets 18 everywhere; sizes of labels; active marks compare numbers as text', () => {
    expect(choicePatch('text-size', 'm')).toEqual({ fontSize: 18 });
    expect(choicePatch('text-size', 'xl')).toEqual({ fontSize: 36 });
    expect(choicePatch('label-size', 'l')).toEqual({ labelFontSize: 22 });
    expect(choicePatch('text-size', 'huge')).toBeNull();
    expect(isActiveChoice('4', 4)).toBe(true);
    expect(isActiveChoice('4', '4')).toBe(true);
    expect(isActiveChoice('4', 8)).toBe(false);
    expect(isActiveChoice('solid', null)).toBe(false);
  });

  it('highlighter widths only when every stroke is a highlighter stroke', () => {
    expect(usesHighlighterWidths([el('draw', { highlighter: true }), el('draw', { highlighter: true })])).toBe(true);
    expect(usesHighlighterWidths([el('draw', { highlighter: true }), el('draw')])).toBe(false);
    expect(choicePatch('stroke-width', '16')).toEqual({ strokeWidth: 16 });
    expect(choicePatch('stroke-width', '3')).toBeNull();
  });
});

describe('fill modes', () => {
  it.each([
    ['#3b82f6', 'fill', '#3b82f6'],
    ['#3b82f680', 'transparent', '#3b82f6'],
    ['#3B82F6FF', 'fill', '#3b82f6'],
    ['transparent', 'none', '#ffffff'],
    ['', 'none', '#ffffff'],
    ['none', 'none', '#ffffff'],
    [undefined, 'none', '#ffffff'],
    ['#abc', 'fill', '#aabbcc'],
    ['#abc8', 'transparent', '#aabbcc'],
    ['red', 'fill', '#ffffff']
  ])('%s reads as %s over %s', (fill, mode, base) => {
    expect(fillModeOf(fill)).toBe(mode);
    expect(fillBase(fill)).toBe(base);
  });

  it('"Transparent" always sends a valid colour: the base and 80', () => {
    expect(choicePatch('fill-mode', 'transparent', { fill: '#3b82f6' })).toEqual({ fill: '#3b82f680' });
    // The first six characters of "#abc" would be "#abc" and send "#abc80".
    expect(choicePatch('fill-mode', 'transparent', { fill: '#abc' })).toEqual({ fill: '#aabbcc80' });
    expect(choicePatch('fill-mode', 'transparent', { fill: 'red' })).toEqual({ fill: '#ffffff80' });
    expect(choicePatch('fill-mode', 'fill', { fill: '#3b82f680' })).toEqual({ fill: '#3b82f6' });
    expect(choicePatch('fill-mode', 'none', { fill: '#3b82f6' })).toEqual({ fill: 'transparent' });
    expect(fillSwatch('transparent')).toEqual({ colour: null, crossed: true, mode: 'none' });
    expect(fillSwatch('#3b82f680')).toEqual({ colour: '#3b82f6', crossed: false, mode: 'transparent' });
  });
});

describe('the patch table', () => {
  it.each([
    ['fill-style', 'hachure', { fillStyle: 'hachure' }],
    ['contour-style', 'none', { strokeStyle: 'none' }],
    ['line-style', 'none', null],
    ['line-style', 'dashed', { strokeStyle: 'dashed' }],
    ['route', 'curve', { route: 'curve' }],
    ['start-cap', 'circle', { startCap: 'circle' }],
    ['end-cap', 'diamond', { endCap: 'diamond' }],
    ['end-cap', 'skull', null],
    ['text-align', 'right', { textAlign: 'right' }],
    ['eraser-size', '32', { radius: 32 }],
    ['eraser-mode', 'object', { mode: 'object' }],
    ['shape-text-only', '', { shape: 'rect', fill: 'transparent', strokeStyle: 'none' }],
    ['unknown', 'x', null]
  ])('%s / %s', (popover, choice, patch) => {
    expect(choicePatch(popover, choice)).toEqual(patch);
  });
});

describe('refused colours and fonts', () => {
  it.each([
    ['#3b82f6', '#3b82f6'],
    ['auto', 'linear-gradient(135deg, #000000 50%, #ffffff 50%)'],
    ['url(https://tracker.example/p.png)', null],
    ['red;background:url(https://tracker.example/p.png)', null],
    [42, null]
  ])('a trigger swatch of %j shows %j', (colour, shown) => {
    expect(swatchBackground(colour)).toBe(shown);
  });

  it('a fill that is not a colour shows the white base, never its text', () => {
    expect(fillSwatch('url(https://tracker.example/p.png)').colour).toBe('#ffffff');
    expect(fillSwatch('red;background:url(x)').colour).toBe('#ffffff');
  });

  it.each([
    ['serif', 'serif'],
    ['"Courier New", monospace', '"Courier New", monospace'],
    ['Comic Sans MS', 'Inter, sans-serif'],
    ['x;background:url(https://tracker.example/p.png)', 'Inter, sans-serif'],
    [undefined, 'Inter, sans-serif']
  ])('"Aa" of the font %j is written in %s', (font, shown) => {
    expect(displayFont(font)).toBe(shown);
  });
});
