import { afterEach, describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, elementSnapshot, insertElement } from '../model/document';
import { TOOL_DEFAULTS_KEY } from '../tools/defaults';
import { findShortcut, whiteboardShortcuts } from '../tools/shortcuts';
import { inputOf } from './input';
import { plainNodeShapePatch } from './styling';
import type { BoardOperations } from './operations';
import { installBoardEnvironment, type TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown, PointerDriver } from './testing/pointer';

type Box = { x: number; y: number; width: number; height: number };

const board = boardsPerTest();
afterEach(() => {
  vi.useRealTimers();
  localStorage.removeItem(TOOL_DEFAULTS_KEY);
});

const note = (doc: Y.Doc, id: string, x: number, more: Record<string, unknown> = {}) =>
  insertElement(doc, { id, type: 'note', x, y: 0, width: 100, height: 80, ...more }, 'seed');
const records = (doc: Y.Doc) => [...boardElements(doc).values()].map(elementSnapshot);

/**
 * A key down as a browser sends it: the test page's key events answer
 * AltGraph whenever Alt is down (a chord the board leaves to typing), a
 * browser's tell them apart.
 */
function chordDown(key: string, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  const held: Record<string, boolean | undefined> = { Alt: init.altKey, Control: init.ctrlKey, Shift: init.shiftKey, Meta: init.metaKey };
  Object.defineProperty(event, 'getModifierState', { value: (name: string) => held[name] === true });
  window.dispatchEvent(event);
  return event;
}

/** Spies on the operations the keys would reach, in place of the board's own. */
function spyOps<K extends keyof BoardOperations>(made: TestBoard, names: K[], answers: Partial<Record<K, unknown>> = {}) {
  const ops = inputOf(made.controller)!.ops;
  const spies = {} as Record<K, ReturnType<typeof vi.fn>>;
  for (const name of names) {
    spies[name] = vi.fn(() => answers[name]);
    (ops as Record<string, unknown>)[name] = spies[name];
  }
  return spies;
}

function focus(tag: string, attrs: Record<string, string> = {}): HTMLElement {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value);
  document.body.appendChild(element);
  element.focus();
  return element;
}

describe('which keys reach the board', () => {
  it.each([
    ['a focused text field types the letter', () => focus('input'), 'pen'],
    ['a focused editable area types the letter', () => focus('div', { contenteditable: 'true', tabindex: '0' }), 'pen'],
    ['an open modal dialog keeps the keys', () => document.body.appendChild(Object.assign(document.createElement('div'), { ariaModal: 'true' })), 'pen'],
    ['a key repeat of a tool key does nothing', null, 'pen'],
    ['the board alone switches to the select tool', () => undefined, 'select']
  ])('%s', (label, setup, tool) => {
    const made = board();
    made.controller.setTool('pen');
    if (label.includes('modal')) {
      const dialog = document.createElement('div');
      dialog.setAttribute('aria-modal', 'true');
      document.body.appendChild(dialog);
    } else setup?.();
    keyDown('v', { repeat: setup === null });
    expect(made.controller.getTool()).toBe(tool);
  });

  it('each tool key takes its tool', () => {
    const made = board();
    const taken = ['h', 'p', 'e', 'n', 'r', 'o', 't', 'f', 'a', 'v'].map((key) => {
      keyDown(key);
      return made.controller.getTool();
    });
    expect(taken).toEqual(['pan', 'pen', 'eraser', 'note', 'rect', 'ellipse', 'text', 'frame', 'connector', 'select']);
  });

  it('read-only: Delete removes nothing and Ctrl+F opens the search', () => {
    const onOpenSearch = vi.fn();
    const made = board({ readonly: true, onOpenSearch });
    note(made.doc, 'a', 0);
    made.controller.setSelection(['a']);
    keyDown('Delete');
    expect(boardElements(made.doc).has('a')).toBe(true);
    expect(keyDown('f', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(onOpenSearch).toHaveBeenCalledTimes(1);
  });

  it('read-only: every shortcut not meant for readers does nothing', () => {
    const onToggleFramesPanel = vi.fn();
    const made = board({ readonly: true, onToggleFramesPanel });
    note(made.doc, 'a', 0);
    note(made.doc, 'b', 200, { groupId: 'g' });
    insertElement(made.doc, { id: 'f', type: 'frame', x: -50, y: -50, width: 500, height: 300 }, 'seed');
    made.controller.setSelection(['a', 'b']);
    const stored = JSON.stringify(boardElements(made.doc).toJSON());
    const view = made.controller.getViewport();
    const acted: string[] = [];
    for (const shortcut of whiteboardShortcuts().filter((entry) => !entry.allowReadonly)) {
      for (const binding of shortcut.keys) {
        const key = binding.key === 'Space' ? ' ' : binding.shift && binding.key.length === 1 ? binding.key.toUpperCase() : binding.key;
        const code = /^[a-z]$/.test(binding.key) ? `Key${binding.key.toUpperCase()}` : /^\d$/.test(binding.key) ? `Digit${binding.key}` : binding.key;
        const init = { code, ctrlKey: !!binding.ctrl, shiftKey: !!binding.shift, altKey: !!binding.alt };
        // A binding an earlier shortcut takes is that one's.
        if (findShortcut(whiteboardShortcuts(), { key, metaKey: false, ...init })?.id !== shortcut.id) continue;
        if (chordDown(key, init).defaultPrevented) acted.push(`${shortcut.id} (${key})`);
        window.dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true, ...init }));
      }
    }
    expect(acted).toEqual([]);
    expect(JSON.stringify(boardElements(made.doc).toJSON())).toBe(stored);
    expect(made.controller.getTool()).toBe('select');
    expect(made.controller.getSelection().sort()).toEqual(['a', 'b']);
    expect(made.controller.getViewport()).toEqual(view);
    expect(made.controller.history.canUndo()).toBe(false);
    expect(onToggleFramesPanel).not.toHaveBeenCalled();
  });

  it.each([
    ['a', 'the left edges', (e: Box) => e.x],
    ['d', 'the right edges', (e: Box) => e.x + e.width],
    ['w', 'the tops', (e: Box) => e.y],
    ['s', 'the bottoms', (e: Box) => e.y + e.height],
    ['h', 'the centres across', (e: Box) => e.x + e.width / 2],
    ['v', 'the centres down', (e: Box) => e.y + e.height / 2]
  ] as const)('Alt+%s lines up %s of the selection', (key, _what, line) => {
    const made = board();
    note(made.doc, 'a', 0);
    note(made.doc, 'b', 200, { y: 40, width: 60, height: 120 });
    made.controller.setSelection(['a', 'b']);
    const lines = () => records(made.doc).map((e) => line({ x: Number(e.x), y: Number(e.y), width: Number(e.width), height: Number(e.height) }));
    expect(new Set(lines()).size).toBe(2);
    expect(chordDown(key, { code: `Key${key.toUpperCase()}`, altKey: true }).defaultPrevented).toBe(true);
    expect(new Set(lines()).size).toBe(1);
  });

  it('Enter on a focused button presses the button, not the editor', () => {
    const made = board();
    note(made.doc, 'a', 0);
    made.controller.setSelection(['a']);
    const { edit } = spyOps(made, ['edit'], { edit: true });
    const button = focus('button');
    expect(keyDown('Enter', {}, button).defaultPrevented).toBe(false);
    expect(edit).not.toHaveBeenCalled();
    button.blur();
    expect(keyDown('Enter').defaultPrevented).toBe(true);
    expect(edit).toHaveBeenCalledTimes(1);
  });

  it('holding Ctrl+D duplicates once, holding an arrow keeps nudging', () => {
    vi.useFakeTimers();
    const made = board();
    note(made.doc, 'a', 0);
    made.controller.setSelection(['a']);
    const { duplicate } = spyOps(made, ['duplicate']);
    keyDown('d', { ctrlKey: true });
    keyDown('d', { ctrlKey: true, repeat: true });
    expect(duplicate).toHaveBeenCalledTimes(1);
    keyDown('ArrowRight');
    keyDown('ArrowRight', { repeat: true });
    expect(made.controller.nodes.get('a')!.x()).toBe(20);
  });

  it('during a drag only the keys meant for gestures run', () => {
    const made = board();
    note(made.doc, 'a', 0);
    made.controller.setSelection(['a']);
    const node = made.controller.nodes.get('a')!;
    inputOf(made.controller)!.onNodeDragStart({ target: node, evt: { buttons: 1 } } as never);
    keyDown('p');
    keyDown('Delete');
    expect(made.controller.getTool()).toBe('select');
    expect(boardElements(made.doc).has('a')).toBe(true);
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(made.controller.isGestureActive()).toBe(false);
  });

  it.each([
    ['another action commits an open crop first', 'v', {}, 'commitImageCrop'],
    ['undo cancels it', 'z', { ctrlKey: true }, 'cancelImageCrop'],
    ['zooming leaves it open', '+', { ctrlKey: true, code: 'Equal' }, null]
  ])('image crop: %s', (_label, key, init, called) => {
    const made = board();
    const spies = spyOps(made, ['hasImageCrop', 'commitImageCrop', 'cancelImageCrop'], { hasImageCrop: true });
    keyDown(key, init);
    for (const name of ['commitImageCrop', 'cancelImageCrop'] as const) expect(spies[name].mock.calls.length > 0).toBe(name === called);
  });

  it('Ctrl+Plus zooms the board and never the page; with a dialog open it does neither', () => {
    const frames = installBoardEnvironment();
    const made = board();
    expect(keyDown('+', { ctrlKey: true, code: 'Equal' }).defaultPrevented).toBe(true);
    frames.flushAll();
    expect(made.controller.getViewport().scale).toBeGreaterThan(1);
    const { zoomIn } = spyOps(made, ['zoomIn']);
    const dialog = document.createElement('div');
    dialog.setAttribute('aria-modal', 'true');
    document.body.appendChild(dialog);
    expect(keyDown('+', { ctrlKey: true, code: 'Equal' }).defaultPrevented).toBe(true);
    expect(zoomIn).not.toHaveBeenCalled();
  });
});

describe('the Escape ladder', () => {
  it('cancels the gesture, then clears the selection, then returns to select, then lets the key go', () => {
    const made = board();
    note(made.doc, 'a', 500);
    made.controller.setTool('rect');
    made.controller.setSelection(['a']);
    const pointer = new PointerDriver(made.controller, inputOf(made.controller)!);
    pointer.down(null, { x: 100, y: 100 });
    pointer.move(null, { x: 200, y: 200 });
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(made.controller.gesture).toBeNull();
    expect(made.controller.overlayLayer.find('Rect').filter((node) => node.getParent() === made.controller.overlayLayer)).toHaveLength(0);
    expect(made.controller.getSelection()).toEqual(['a']);
    keyDown('Escape');
    expect(made.controller.getSelection()).toEqual([]);
    expect(made.controller.getTool()).toBe('rect');
    keyDown('Escape');
    expect(made.controller.getTool()).toBe('select');
    expect(keyDown('Escape').defaultPrevented).toBe(false);
    pointer.up(null, { x: 200, y: 200 });
    expect(records(made.doc).map((e) => e.id)).toEqual(['a']);
  });

  it('leaves a focused group with its members selected', () => {
    const made = board();
    note(made.doc, 'a', 0, { groupId: 'g' });
    note(made.doc, 'b', 200, { groupId: 'g' });
    made.controller.selection.enterGroupFocus('g', 'a');
    expect(made.controller.getSelection()).toEqual(['a']);
    // The step is taken: the key goes no further, to the page that would close the board.
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(made.controller.selection.focusedGroup).toBeNull();
    expect(made.controller.getSelection().sort()).toEqual(['a', 'b']);
  });
});

describe('the keys of the history and of groups, on the stored board', () => {
  const groupsOf = (made: TestBoard) => records(made.doc).map((e) => e.groupId ?? null);

  it('Ctrl+G groups, Ctrl+Z takes it back, Ctrl+Y and Ctrl+Shift+Z give it again, Ctrl+Shift+G ungroups', () => {
    const made = board();
    note(made.doc, 'a', 0);
    note(made.doc, 'b', 200);
    made.controller.setSelection(['a', 'b']);
    const steps: [string, KeyboardEventInit, 'grouped' | 'apart'][] = [
      ['g', { ctrlKey: true }, 'grouped'],
      ['z', { ctrlKey: true }, 'apart'],
      ['y', { ctrlKey: true }, 'grouped'],
      ['z', { ctrlKey: true }, 'apart'],
      ['Z', { ctrlKey: true, shiftKey: true, code: 'KeyZ' }, 'grouped'],
      ['G', { ctrlKey: true, shiftKey: true, code: 'KeyG' }, 'apart']
    ];
    for (const [key, init, expected] of steps) {
      expect(keyDown(key, init).defaultPrevented, `${key} ${JSON.stringify(init)}`).toBe(true);
      const [first, second] = groupsOf(made);
      if (expected === 'grouped') {
        expect(first).toEqual(expect.any(String));
        expect(second).toBe(first);
      } else expect([first, second]).toEqual([null, null]);
    }
  });
});

describe('the space bar', () => {
  /** Gives `event` the time the engine says it was made at, when one is given. */
  const madeAt = <E extends Event>(event: E, time?: number): E =>
    time === undefined ? event : Object.defineProperty(event, 'timeStamp', { value: time });
  /** The page's pointer events and their compatibility mouse events, as a browser sends both. */
  const pointerAt = (made: TestBoard, type: 'down' | 'move' | 'up', x: number, y: number, time?: number) => {
    const content = made.controller.stage.content;
    const buttons = type === 'up' ? 0 : 1;
    const init = { pointerId: 1, button: type === 'move' ? -1 : 0, buttons, clientX: x, clientY: y, bubbles: true, cancelable: true };
    (type === 'up' ? window : content).dispatchEvent(madeAt(new PointerEvent(`pointer${type}`, init), time));
    (type === 'down' ? content : window).dispatchEvent(madeAt(new MouseEvent(`mouse${type}`, init), time));
  };
  const spaceAt = (type: 'keydown' | 'keyup', time?: number) =>
    window.dispatchEvent(madeAt(new KeyboardEvent(type, { key: ' ', code: 'Space', bubbles: true, cancelable: true }), time));
  /** A board with a rectangle being drawn from (100, 100) to (200, 150), pressed at 10 and moved at 20. */
  const drawingRectangle = (): TestBoard => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool('rect');
    pointerAt(made, 'down', 100, 100, 10);
    pointerAt(made, 'move', 200, 150, 20);
    return made;
  };

  it('shows the hand while held and pans with any press, then gives the tool its cursor back', () => {
    const made = board();
    made.controller.setTool('pen');
    keyDown(' ', { code: 'Space' });
    expect(made.container.style.cursor).toBe('grab');
    const start = vi.spyOn(made.controller.stage, 'startDrag').mockImplementation(() => {});
    new PointerDriver(made.controller, inputOf(made.controller)!).down(null, { x: 10, y: 10 });
    expect(start).toHaveBeenCalled();
    expect(made.controller.gesture).toBeNull();
    window.dispatchEvent(new KeyboardEvent('keyup', { key: ' ', code: 'Space' }));
    expect(made.container.style.cursor).toBe('crosshair');
    expect(made.controller.stage.draggable()).toBe(false);
  });

  it.each([
    ['a rectangle', 'rect', 'shape'],
    ['a frame', 'frame', 'frame']
  ])('held while %s is drawn, pans the view under the pointer and the drawing goes on from where it began', (_label, tool, type) => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool(tool);
    const at = (type: 'down' | 'move' | 'up', x: number, y: number) => pointerAt(made, type, x, y);
    at('down', 100, 100);
    at('move', 200, 150);
    expect(inputOf(made.controller)!.current.name).toBe('creating');
    keyDown(' ', { code: 'Space' });
    for (const x of [220, 260, 300]) at('move', x, 150);
    expect(made.controller.getViewport()).toMatchObject({ x: 100, y: 0 });
    expect(inputOf(made.controller)!.current.name).toBe('creating');
    spaceAt('keyup', performance.now());
    // Made after the release.
    pointerAt(made, 'move', 350, 250, performance.now() + 10);
    pointerAt(made, 'up', 350, 250, performance.now() + 20);
    expect(inputOf(made.controller)!.current.name).toBe('idle');
    const drawn = [...boardElements(made.doc).values()].map((element) => element.toJSON());
    expect(drawn).toHaveLength(1);
    expect(drawn[0]).toMatchObject({ type, x: 100, y: 100, width: 150, height: 150 });
    expect(made.controller.history.undoManager.undoStack.length).toBe(1);
  });

  // A loaded engine hands the page the key's release before the moves made
  // before it, coalesced into one: the pan follows them all the same, and
  // stops at the first move made after the release.
  it.each([
    ['while a rectangle is drawn', 'rect', true],
    ['with the press it panned from', 'select', false]
  ])('let go %s, pans with each move made before its release, even one the page gets after it', (_label, tool, drawing) => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool(tool);
    if (drawing) {
      pointerAt(made, 'down', 100, 100, 10);
      pointerAt(made, 'move', 200, 150, 20);
    }
    spaceAt('keydown', 30);
    if (!drawing) pointerAt(made, 'down', 200, 150, 40);
    pointerAt(made, 'move', 220, 150, 50);
    spaceAt('keyup', 80);
    pointerAt(made, 'move', 300, 170, 80);
    expect(made.controller.getViewport()).toMatchObject({ x: 100, y: 20 });
    pointerAt(made, 'move', 350, 250, 90);
    expect(made.controller.getViewport()).toMatchObject({ x: 100, y: 20 });
    pointerAt(made, 'up', 350, 250, 100);
    expect(made.controller.stage.draggable()).toBe(false);
    expect(made.controller.stage.isDragging()).toBe(false);
    expect(inputOf(made.controller)!.current.name).toBe('idle');
    const drawn = [...boardElements(made.doc).values()].map((element) => element.toJSON());
    expect(drawn).toEqual(drawing ? [expect.objectContaining({ x: 100, y: 100, width: 150, height: 130 })] : []);
  });

  // A loaded engine hands the page the key before the moves made before it
  // too: those move the drawing, not the view, and the pan starts from the
  // pointer's place at the key.
  it('pressed while a rectangle is drawn, pans nothing with a move made before it that the page gets after it', () => {
    const made = drawingRectangle();
    spaceAt('keydown', 40);
    pointerAt(made, 'move', 230, 160, 30);
    expect(made.controller.getViewport()).toMatchObject({ x: 0, y: 0 });
    pointerAt(made, 'move', 260, 180, 50);
    expect(made.controller.getViewport()).toMatchObject({ x: 30, y: 20 });
    spaceAt('keyup', 60);
    pointerAt(made, 'up', 260, 180, 70);
    const drawn = [...boardElements(made.doc).values()].map((element) => element.toJSON());
    expect(drawn).toEqual([expect.objectContaining({ x: 100, y: 100, width: 130, height: 60 })]);
  });

  // A loaded engine hands the page a press made just before the key after
  // the key: that press begins what it was made for (a drag, a lasso, a
  // drawing), and the key then does what it does under that gesture.
  it.each([
    ['a lasso drawn', 'select', 'marquee', { x: 0, y: 0 }, [expect.objectContaining({ id: 'n', x: 0, y: 0 })]],
    [
      'a rectangle drawn, the view panned under it from the key on',
      'rect',
      'creating',
      { x: 60, y: 20 },
      [expect.objectContaining({ id: 'n' }), expect.objectContaining({ type: 'shape', x: 300, y: 300, width: 60, height: 20 })]
    ]
  ])('a press made before the key went down, that the page gets after it, keeps its gesture: %s', (_label, tool, gesture, view, stored) => {
    const from = { x: 300, y: 300 };
    const made = board({ size: { width: 800, height: 600 } });
    note(made.doc, 'n', 0);
    made.controller.setTool(tool);
    spaceAt('keydown', 30);
    pointerAt(made, 'down', from.x, from.y, 20);
    expect(inputOf(made.controller)!.current.name).toBe(gesture);
    pointerAt(made, 'move', from.x + 30, from.y + 10, 40);
    pointerAt(made, 'move', from.x + 60, from.y + 20, 50);
    expect(made.controller.getViewport()).toMatchObject(view);
    spaceAt('keyup', 60);
    pointerAt(made, 'move', from.x + 120, from.y + 40, 70);
    pointerAt(made, 'up', from.x + 120, from.y + 40, 80);
    expect(made.controller.getViewport()).toMatchObject(view);
    expect(made.controller.stage.isDragging()).toBe(false);
    expect(inputOf(made.controller)!.current.name).toBe('idle');
    expect(records(made.doc)).toEqual(stored);
  });

  // The key's repeats come while it is held: a press made between its first
  // press and a repeat, handed to the page after the repeat, pans.
  it('a press made after the key went down pans, though the page gets it after a repeat of the key', () => {
    const made = board({ size: { width: 800, height: 600 } });
    made.controller.setTool('rect');
    spaceAt('keydown', 30);
    window.dispatchEvent(madeAt(new KeyboardEvent('keydown', { key: ' ', code: 'Space', repeat: true, bubbles: true, cancelable: true }), 60));
    pointerAt(made, 'down', 300, 300, 45);
    expect(inputOf(made.controller)!.current.name).toBe('panning');
    pointerAt(made, 'move', 340, 320, 70);
    pointerAt(made, 'up', 340, 320, 80);
    expect(made.controller.getViewport()).toMatchObject({ x: 40, y: 20 });
    expect(records(made.doc)).toEqual([]);
  });

  // Besides a later move, what ends the pan that a released key still holds
  // under a drawing: a release made after it, on the stage's element (where
  // the captured pointer's events go), also when the tool stays, or the
  // window losing the focus; the hand tool taken meanwhile keeps the view
  // draggable.
  it.each([
    ['a later release on the stage, the chain key keeping the tool', (made: TestBoard) => {
      keyDown('q');
      const init = { pointerId: 1, button: 0, buttons: 0, clientX: 220, clientY: 150, bubbles: true, cancelable: true };
      made.controller.stage.content.dispatchEvent(madeAt(new PointerEvent('pointerup', init), 60));
      window.dispatchEvent(madeAt(new MouseEvent('mouseup', init), 60));
    }, false],
    ['the window losing the focus', () => window.dispatchEvent(new Event('blur')), false],
    ['the hand tool taken, then a later move', (made: TestBoard) => {
      made.controller.setTool('pan');
      pointerAt(made, 'move', 260, 150, 60);
    }, true]
  ])('the pan a released key holds under a drawing ends with %s', (_label, end, draggable) => {
    const made = drawingRectangle();
    spaceAt('keydown', 30);
    pointerAt(made, 'move', 220, 150, 40);
    spaceAt('keyup', 50);
    expect(made.controller.stage.isDragging()).toBe(true);
    end(made);
    expect(made.controller.stage.draggable()).toBe(draggable);
  });
});

describe('tools and learned styles', () => {
  // A style patch changes the look only: what an element holds stays as it is.
  it.each(['text', 'rich', 'table', 'tableJson'])('a style patch carrying %s writes the style and leaves what the note holds', (key) => {
    const made = board();
    note(made.doc, 'a', 0, { text: 'Gardé', table: 'kept', tableJson: 'kept' });
    made.controller.setSelection(['a']);
    const map = boardElements(made.doc).get('a')!;
    const held = () => [made.controller.snapshot('a')!.text, ...['text', 'rich', 'table', 'tableJson'].map((k) => map.get(k))];
    const before = held();
    made.controller.updateSelected({ color: '#bbf7d0', [key]: 'overwritten' });
    expect(map.get('color')).toBe('#bbf7d0');
    expect(held()).toEqual(before);
  });

  it('a shape patch sets the shape tool again and tells the host even when it is already in hand', () => {
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    made.controller.setTool('star');
    made.controller.setToolDefault('star', { shape: 'star' });
    expect(onToolChange).toHaveBeenCalledWith('star');
    onToolChange.mockClear();
    made.controller.switchTool('star');
    expect(onToolChange).not.toHaveBeenCalled();
  });

  it('a colour given to three notes becomes the note tool’s colour', () => {
    const made = board();
    for (const [id, x] of [['a', 0], ['b', 200], ['c', 400]] as const) note(made.doc, id, x);
    made.controller.setSelection(['a', 'b', 'c']);
    made.controller.updateSelected({ color: '#bbf7d0' });
    made.controller.setTool('note');
    made.controller.creation.createNote({ x: 600, y: 300 });
    expect(records(made.doc).find((e) => !['a', 'b', 'c'].includes(e.id))).toMatchObject({ type: 'note', color: '#bbf7d0' });
    expect(JSON.parse(localStorage.getItem(TOOL_DEFAULTS_KEY)!).note.color).toBe('#bbf7d0');
  });

  it.each([
    [300, 1],
    [500, 2]
  ])('two colour changes %s ms apart undo in %s step(s)', (gap, steps) => {
    vi.useFakeTimers();
    const made = board();
    note(made.doc, 'a', 0, { color: '#fff3b0' });
    made.controller.setSelection(['a']);
    made.controller.updateSelected({ color: '#fecaca' });
    vi.advanceTimersByTime(gap);
    made.controller.updateSelected({ color: '#bfdbfe' });
    let undone = 0;
    while (boardElements(made.doc).get('a')!.get('color') !== '#fff3b0' && undone < 5) {
      made.controller.undo();
      undone += 1;
    }
    expect(undone).toBe(steps);
  });
});

describe('a shape given to a mind-map node shown as text', () => {
  const plain = { type: 'shape', shape: 'rect', mindmapRoot: 'r', fill: 'transparent', strokeStyle: 'none' };
  it.each([
    ['takes a white body and a solid line from empty shape styles', plain, { shape: 'ellipse' }, { fill: 'transparent', strokeStyle: 'none', stroke: 'auto', strokeWidth: 2 }, { fill: '#ffffff', stroke: 'auto', strokeWidth: 2, strokeStyle: 'solid' }],
    ['takes the shape styles as they are', plain, { shape: 'ellipse' }, { fill: '#fecaca', strokeStyle: 'dashed', stroke: '#111111', strokeWidth: 3 }, { fill: '#fecaca', stroke: '#111111', strokeWidth: 3, strokeStyle: 'dashed' }],
    ['keeps a fill the patch gives itself', plain, { shape: 'ellipse', fill: '#000000' }, { fill: '#fecaca' }, {}],
    ['leaves a node with a body alone', { ...plain, fill: '#ffffff' }, { shape: 'ellipse' }, { fill: '#fecaca' }, {}],
    ['leaves a shape outside any map alone', { ...plain, mindmapRoot: undefined }, { shape: 'ellipse' }, { fill: '#fecaca' }, {}]
  ])('%s', (_label, element, patch, shapeStyle, expected) => {
    expect(plainNodeShapePatch(element, patch, shapeStyle)).toEqual(expected);
  });

  it.each([undefined, null, '', 'transparent', 'none'])('a shape style filling with %j, which fills with nothing, gives a white body', (fill) => {
    expect(plainNodeShapePatch(plain, { shape: 'ellipse' }, { fill, strokeStyle: 'solid' })).toMatchObject({ fill: '#ffffff' });
  });

  it('through the selection: the node changes shape, and the shape tool learns nothing from a map', () => {
    const made = board();
    insertElement(made.doc, { id: 'n', x: 0, y: 0, width: 120, height: 40, ...plain }, 'seed');
    made.controller.setToolDefault('rect', { fill: 'transparent', strokeStyle: 'none' });
    made.controller.setSelection(['n']);
    made.controller.updateSelected({ shape: 'ellipse' });
    expect(records(made.doc)[0]).toMatchObject({ shape: 'ellipse', fill: '#ffffff', strokeStyle: 'solid' });
    made.controller.updateSelected({ stroke: '#123456' });
    expect(records(made.doc)[0]).toMatchObject({ stroke: '#123456' });
    expect(made.controller.getToolDescriptor('rect')).toMatchObject({ fill: 'transparent', stroke: 'auto' });
  });
});

describe('chaining keys on one selected note', () => {
  it.each([
    ['Tab', {}, { x: 172, y: 0 }],
    ['Enter', { ctrlKey: true }, { x: 0, y: 152 }]
  ])('%s %o spawns a copy beside it', (key, init, expected) => {
    const made = board();
    note(made.doc, 'a', 0, { color: '#bbf7d0' });
    made.controller.setSelection(['a']);
    expect(keyDown(key, init).defaultPrevented).toBe(true);
    const copy = records(made.doc).find((e) => e.id !== 'a');
    expect(copy).toMatchObject({ type: 'note', ...expected, width: 100, height: 80 });
    expect(made.controller.getSelection()).toEqual([copy!.id]);
  });

  // What stands where the copy would go pushes it further along; a connector or a stroke does not.
  it.each([
    ['a shape', { type: 'shape', shape: 'rect' }, true],
    ['a card', { type: 'card', objectId: 'obj' }, true],
    ['a pen stroke', { type: 'draw', points: [0, 0, 100, 80], stroke: '#ef4444', strokeWidth: 2 }, false]
  ])('Tab with %s where the copy would go', (_label, other, blocks) => {
    const made = board();
    note(made.doc, 'a', 0);
    insertElement(made.doc, { id: 'o', x: 172, y: 0, width: 100, height: 80, ...other }, 'seed');
    made.controller.setSelection(['a']);
    keyDown('Tab');
    const copy = records(made.doc).find((e) => !['a', 'o'].includes(e.id))!;
    expect(copy.x === 172 && copy.y === 0).toBe(!blocks);
  });

  // The chain key held, the copies follow one another without an editor opening on each, as a mind map's new nodes do.
  const noteA = (made: TestBoard) => (note(made.doc, 'a', 0), 'a');
  const mapRoot = (made: TestBoard) => made.controller.mindmaps.createMindmapRoot({ x: 0, y: 0 });
  it.each([
    ['alone opens the copy in its editor on the next frame', false, 1, noteA, 'note'],
    ['with Q held opens no editor', true, 0, noteA, 'note'],
    ['on a mind-map node alone opens its new child in its editor', false, 1, mapRoot, 'shape'],
    ['on a mind-map node with Q held opens no editor', true, 0, mapRoot, 'shape']
  ])('Tab %s', (_label, chained, opened, make, type) => {
    const frames = installBoardEnvironment();
    const made = board();
    const source = make(made);
    frames.flushAll();
    const open = vi.fn();
    inputOf(made.controller)!.ops.openTextEditor = open;
    made.controller.setSelection([source]);
    if (chained) keyDown('q');
    keyDown('Tab');
    frames.flushAll();
    const [added] = made.controller.getSelection();
    expect(added).not.toBe(source);
    expect(records(made.doc).find((e) => e.id === added)).toMatchObject({ type });
    expect(open.mock.calls).toEqual(Array.from({ length: opened }, () => [added, null]));
  });

  // The keys that add to a mind map pass over a plain shape: nothing added, the group opened for editing stays open.
  it.each([
    ['Tab', {}],
    ['Enter', { ctrlKey: true }]
  ])('%s %o on a plain shape of a group opened for editing adds nothing and leaves the group open', (key, init) => {
    const made = board();
    for (const [id, x] of [['a', 0], ['b', 200]] as const) insertElement(made.doc, { id, type: 'shape', shape: 'rect', x, y: 0, width: 100, height: 80, groupId: 'g' }, 'seed');
    made.controller.selection.enterGroupFocus('g', 'a');
    keyDown(key, init);
    expect(made.controller.selection.focusedGroup).toBe('g');
    expect(made.controller.getSelection()).toEqual(['a']);
    expect(records(made.doc).map((e) => e.id)).toEqual(['a', 'b']);
  });

  it('leaves Tab alone when nothing is selected and the board has no focus', () => {
    const made = board();
    note(made.doc, 'a', 0);
    expect(keyDown('Tab').defaultPrevented).toBe(false);
    expect(records(made.doc)).toHaveLength(1);
  });
});

describe('Tab and Shift+Tab on the focused board', () => {
  function focusedBoard(ids: string[]) {
    const made = board();
    ids.forEach((id, i) => note(made.doc, id, i * 200));
    const host = made.controller.hostEl;
    host.tabIndex = 0;
    host.focus();
    return made;
  }

  it.each([
    ['on an empty board, Tab', [], [], {}],
    ['on an empty board, Shift+Tab', [], [], { shiftKey: true }],
    ['on the first element, Shift+Tab', ['a', 'b'], ['a'], { shiftKey: true }],
    ['past the last element, Tab', ['a', 'b'], ['b'], {}]
  ])('%s lets the focus leave the board', (_label, ids, selected, init) => {
    const made = focusedBoard(ids);
    // A lone selected note would take Tab for chaining; the reading cursor sits on it instead.
    if (selected.length > 0) {
      made.controller.setSelection(selected);
      made.controller.setSelection([]);
    }
    expect(keyDown('Tab', init).defaultPrevented).toBe(false);
    expect(made.controller.getSelection()).toEqual([]);
  });

  it('moves through the elements inside the board', () => {
    const made = focusedBoard(['a', 'b']);
    expect(keyDown('Tab').defaultPrevented).toBe(true);
    expect(made.controller.getSelection()).toEqual(['a']);
    expect(keyDown('Tab', { shiftKey: true }).defaultPrevented).toBe(false);
  });
});
