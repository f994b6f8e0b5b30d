import { afterEach, describe, expect, it, vi } from 'vitest';
import { createViewSaver, parseStoredView, readStoredView, viewKey } from './view-memory';
import { dockLeft, nearTable, pickerPosition, pillPlacement, pillStyle, sameRect, tableAddButtons } from './overlay-placement';
import { dockButtons, dockDropKind, isButtonActive, readLastShape, toolOfButton, writeLastShape } from './dock';
import {
  canvasLabel,
  commitNameDraft,
  dropOptionLabel,
  emptyHint,
  initialPickerIndex,
  optionsMenuItems,
  pickerKey,
  wheelModeChange,
  zoomMenuItems,
  zoomPercentText
} from './menus';

const memoryStorage = (entries: Record<string, string> = {}) => {
  const map = new Map(Object.entries(entries));
  return { map, getItem: (key: string) => map.get(key) ?? null, setItem: (key: string, value: string) => void map.set(key, value) };
};

afterEach(() => vi.restoreAllMocks());

describe('the remembered view', () => {
  it.each([
    ['{"x":10,"y":-4,"scale":1.5}', { x: 10, y: -4, scale: 1.5 }],
    ['{"x":0,"y":0,"scale":20}', { x: 0, y: 0, scale: 8 }],
    ['{"x":0,"y":0,"scale":0.01}', { x: 0, y: 0, scale: 0.1 }],
    ['{"x":0,"y":0,"scale":0}', null],
    ['{"x":0,"y":0,"scale":-1}', null],
    ['{"x":"0","y":0,"scale":1}', null],
    ['"{x:1}"', null],
    ['[1,2,3]', null],
    ['{"x":1e400,"y":0,"scale":1}', null],
    ['{x: 1', null],
    ['null', null],
    [null, null]
  ])('%s → %j', (text, view) => {
    expect(parseStoredView(text)).toEqual(view);
  });

  it('reads under the workspace and board key and logs a storage that throws', () => {
    const storage = memoryStorage({ [viewKey('w', 'b')]: '{"x":1,"y":2,"scale":3}' });
    expect(viewKey('w', 'b')).toBe('ombrel.wb.view.w.b');
    expect(readStoredView(storage, 'w', 'b')).toEqual({ x: 1, y: 2, scale: 3 });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken = { getItem: () => { throw new Error('refusé'); }, setItem: () => {} };
    expect(readStoredView(broken, 'w', 'b')).toBeNull();
    expect(warn.mock.calls[0][0]).toBe('[whiteboard] vue mémorisée illisible');
  });

  it('writes the last view 300 ms after the first unsaved change, one timer, and flushes at once', () => {
    vi.useFakeTimers();
    try {
      const storage = memoryStorage();
      const saver = createViewSaver(storage, 'w', 'b');
      saver.schedule({ x: 1, y: 1, scale: 1 });
      vi.advanceTimersByTime(200);
      saver.schedule({ x: 2, y: 2, scale: 20 });
      vi.advanceTimersByTime(100);
      // Stored back within the zoom limits.
      expect(JSON.parse(storage.map.get('ombrel.wb.view.w.b')!)).toEqual({ x: 2, y: 2, scale: 8 });
      saver.schedule({ x: 3, y: 3, scale: 1 });
      saver.flush({ x: 4, y: 4, scale: 2 });
      expect(JSON.parse(storage.map.get('ombrel.wb.view.w.b')!)).toEqual({ x: 4, y: 4, scale: 2 });
      storage.map.clear();
      vi.advanceTimersByTime(1000);
      expect(storage.map.size).toBe(0);
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      createViewSaver({ getItem: () => null, setItem: () => { throw new Error('plein'); } }, 'w', 'b').flush({ x: 0, y: 0, scale: 1 });
      expect(warn.mock.calls[0][0]).toBe('[whiteboard] vue non mémorisée');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('dock placement', () => {
  it.each([
    ['wide canvas: centred', 1600, 400, 150, 600],
    ['zoom control in the way: slides left 12 px clear of it', 700, 400, 150, 122],
    ['narrow canvas: stops at the left margin', 420, 400, 150, 16]
  ])('%s', (_, canvas, dock, zoom, left) => {
    expect(dockLeft(canvas, dock, zoom)).toBe(left);
  });
});

describe('an overlay box moved or resized is drawn again', () => {
  const box = { x: 10, y: 20, width: 30, height: 40 };
  it.each([
    ['the same place and size', { ...box }, true],
    ['moved across', { ...box, x: 11 }, false],
    ['moved down', { ...box, y: 21 }, false],
    ['wider', { ...box, width: 31 }, false],
    ['taller', { ...box, height: 41 }, false],
    ['gone', null, false]
  ])('%s', (_, other, same) => {
    expect([sameRect(box, other), sameRect(other, box)]).toEqual([same, same]);
  });
});

describe('pill placement', () => {
  const anchor = (x: number, y: number, width = 100, height = 50) => ({ x, y, width, height });
  it.each([
    ['above the selection', anchor(400, 300), 10, { left: 450, top: 290, below: false, popoversBelow: false }],
    ['clearance of the connect handles', anchor(400, 300), 50, { left: 450, top: 250, below: false, popoversBelow: false }],
    ['near the top: below, popovers below', anchor(400, 40), 10, { left: 450, top: 100, below: true, popoversBelow: true }],
    ['above but short of room for popovers', anchor(400, 150), 10, { left: 450, top: 140, below: false, popoversBelow: true }],
    ['x clamped at the left edge', anchor(-80, 300), 10, { left: 110, top: 290, below: false, popoversBelow: false }],
    ['x clamped at the right edge', anchor(950, 300), 10, { left: 890, top: 290, below: false, popoversBelow: false }]
  ])('%s', (_, rect, clearance, placement) => {
    expect(pillPlacement(rect, { pillWidth: 200, parentWidth: 1000, clearance })).toEqual(placement);
  });

  it('needs more room above for the link popover and styles the box', () => {
    expect(pillPlacement(anchor(400, 300), { pillWidth: 200, parentWidth: 1000, clearance: 10, popoverHeight: 330 }).popoversBelow).toBe(true);
    expect(pillStyle({ left: 450, top: 290, below: false, popoversBelow: false })).toBe('left:450px;top:290px;transform:translate(-50%, -100%);opacity:1');
    expect(pillStyle({ left: 450, top: 100, below: true, popoversBelow: true })).toContain('translate(-50%, 0)');
  });
});

describe('table + buttons', () => {
  const table = { x: 100, y: 50, width: 300, height: 120 };
  it('stand 4 px under and right of the table, 20 px thick, as long as its side', () => {
    expect(tableAddButtons(table)).toEqual({
      row: { x: 100, y: 174, width: 300, height: 20 },
      column: { x: 404, y: 50, width: 20, height: 120 }
    });
  });
  it.each([
    [100, 50, true],
    [440, 210, true],
    [441, 100, false],
    [200, 211, false],
    [99, 100, false],
    [200, 49, false]
  ])('a pointer at (%i, %i) is near: %s', (x, y, near) => {
    expect(nearTable(table, x, y)).toBe(near);
  });
});

describe('the tool dock', () => {
  it('titles carry the shortcut labels', () => {
    const titles = Object.fromEntries(dockButtons('ellipse').map((b) => [b.id, b.title]));
    expect(titles.select).toBe('Sélection (V)');
    expect(titles.pan).toBe('Main — déplacer (H, ou Espace maintenu)');
    expect(titles.pen).toBe('Stylo (P) — gomme (E)');
    expect(titles.note).toBe('Note (N) — maintenir Q pour enchaîner');
    expect(titles.shape).toBe('Forme : Ellipse — R rectangle, O ellipse, maintenir Q pour enchaîner');
  });

  it.each([
    ['pen', 'eraser', false, true],
    ['pen', 'highlighter', false, true],
    ['shape', 'star', false, true],
    ['shape', 'note', false, false],
    ['plus', 'table', false, true],
    ['plus', 'select', true, true],
    ['plus', 'select', false, false],
    ['note', 'note', false, true]
  ] as const)('%s is active for the tool %s: %s', (id, tool, open, active) => {
    expect(isButtonActive(id, tool, open)).toBe(active);
  });

  it('the last shape falls back to rect unless it is a known kind', () => {
    expect(readLastShape(memoryStorage({ 'ombrel.wb.lastShape': 'hexagon' }))).toBe('hexagon');
    expect(readLastShape(memoryStorage({ 'ombrel.wb.lastShape': 'blob' }))).toBe('rect');
    expect(readLastShape(memoryStorage())).toBe('rect');
    expect(readLastShape({ getItem: () => { throw new Error('x'); }, setItem: () => {} })).toBe('rect');
    const storage = memoryStorage();
    writeLastShape(storage, 'star');
    expect(storage.map.get('ombrel.wb.lastShape')).toBe('star');
    expect(toolOfButton('shape', 'star')).toBe('star');
    expect(toolOfButton('note', 'star')).toBe('note');
  });

  it.each([
    ['note', 'note'],
    [' star ', 'star'],
    ['connector', null],
    ['card', null],
    ['javascript:alert(1)', null],
    ['', null]
  ])('a drop of %j creates %s', (data, kind) => {
    expect(dockDropKind(data)).toBe(kind);
  });
});

describe('zoom control', () => {
  it.each([
    [0.333, '33 %'],
    [1, '100 %'],
    [2.5, '250 %'],
    [Number.NaN, '100 %']
  ])('%s shows %s', (scale, text) => {
    expect(zoomPercentText(scale)).toBe(text);
  });

  it('the level menu: shortcuts as sublabels, zoom to the selection only with one', () => {
    const items = zoomMenuItems(false);
    expect(items.map((i) => i.label)).toEqual(['50 %', '100 %', '200 %', 'Tout voir', 'Zoomer sur la sélection']);
    expect(items[1].sublabel).toBe('Ctrl+0');
    expect(items[3]).toMatchObject({ separator: true, sublabel: 'Maj+1' });
    expect(items[4].disabled).toBe(true);
    expect(zoomMenuItems(true)[4].disabled).toBe(false);
  });
});

describe('the options menu', () => {
  const all = { onSearch: () => {}, onToggleFramesPanel: () => {}, onPresent: () => {}, onExportPng: () => {} };
  it('lists the wheel entries always and the others with their callbacks', () => {
    expect(optionsMenuItems({ wheelZoom: false, framesPanelOpen: false }, {}).map((i) => i.label)).toEqual([
      'Molette : déplacer la vue',
      'Molette : zoomer'
    ]);
    const items = optionsMenuItems({ wheelZoom: true, framesPanelOpen: true }, all);
    expect(items.map((i) => [i.group, i.label, i.icon, i.sublabel ?? ''])).toEqual([
      ['Navigation', 'Molette : déplacer la vue', '', ''],
      ['Navigation', 'Molette : zoomer', '✓', ''],
      ['Navigation', 'Rechercher', '🔍', 'Ctrl+F'],
      ['Frames', 'Panneau des frames', '✓', 'Maj+F'],
      ['Frames', 'Présenter', '▶', ''],
      ['Exporter', 'Exporter en PNG…', '💾', '']
    ]);
    expect(optionsMenuItems({ wheelZoom: false, framesPanelOpen: false }, { onPresent: all.onPresent }).map((i) => i.id)).toEqual([
      'wheel-pan',
      'wheel-zoom',
      'present'
    ]);
  });

  it.each([
    ['wheel-zoom', false, true],
    ['wheel-zoom', true, null],
    ['wheel-pan', true, false],
    ['wheel-pan', false, null],
    ['search', false, null]
  ] as const)('%s with zoom %s saves %s', (choice, zoom, saved) => {
    expect(wheelModeChange(choice, zoom)).toBe(saved);
  });
});

describe('the connector drop picker', () => {
  const options = ['rect', 'ellipse', 'note'];
  it.each([
    ['ArrowRight', 2, { kind: 'move', index: 0 }],
    ['ArrowDown', 0, { kind: 'move', index: 1 }],
    ['ArrowLeft', 0, { kind: 'move', index: 2 }],
    ['ArrowUp', 1, { kind: 'move', index: 0 }],
    ['Enter', 1, { kind: 'choose', choice: 'ellipse' }],
    ['Escape', 1, { kind: 'choose', choice: null }],
    ['a', 1, null],
    ['Tab', 1, null]
  ])('%s from %s', (key, index, result) => {
    expect(pickerKey(key, index, options)).toEqual(result);
  });

  it('starts on the default kind (the first when it is not offered), labels the kinds', () => {
    expect(initialPickerIndex(options, 'ellipse')).toBe(1);
    expect(initialPickerIndex(options, 'star')).toBe(0);
    expect(['note', 'text', 'frame', 'diamond'].map(dropOptionLabel)).toEqual(['Note', 'Texte', 'Frame', 'Losange']);
  });

  it.each([
    ['in the middle', { x: 400, y: 300 }, { x: 350, y: 314 }],
    ['near the right edge: moved left, 8 px inside', { x: 790, y: 300 }, { x: 692, y: 314 }],
    ['near the bottom: moved up', { x: 400, y: 590 }, { x: 350, y: 552 }],
    ['at the top-left corner', { x: 0, y: -50 }, { x: 8, y: 8 }]
  ])('placed %s', (_, drop, position) => {
    expect(pickerPosition(drop, { width: 100, height: 40 }, { width: 800, height: 600 })).toEqual(position);
  });
});

describe('the name field', () => {
  it.each([
    ['  Atelier 2  ', 'Atelier', { rename: 'Atelier 2', draft: 'Atelier 2' }],
    ['Atelier', 'Atelier', { rename: null, draft: 'Atelier' }],
    [' Atelier ', 'Atelier', { rename: null, draft: 'Atelier' }],
    ['   ', 'Atelier', { rename: null, draft: 'Atelier' }],
    ['', '', { rename: null, draft: '' }]
  ])('%j over %j', (draft, stored, result) => {
    expect(commitNameDraft(draft, stored)).toEqual(result);
  });

  it('names the canvas and the empty hint', () => {
    expect(canvasLabel('Atelier')).toBe('Tableau blanc « Atelier »');
    expect(canvasLabel(' ')).toBe('Tableau blanc');
    expect(emptyHint()).toBe('Double-cliquez pour écrire, N pour une note');
  });
});
