import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { blocksFromFragment } from '$lib/editor/blocks/model';
import { boardElements, elementTextFragment, insertElement } from '../model/document';
import { taskBlockAtPointer } from '../render/text-hits';
import { textNodeOf } from './hits';
import { attachInput, inputOf, isGestureActive, type InputDispatch } from './input';
import type { BoardOperations } from './operations';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown, PointerDriver } from './testing/pointer';

const board = boardsPerTest();

function note(doc: Y.Doc, id: string, x: number, y: number, more: Record<string, unknown> = {}): string {
  return insertElement(doc, { id, type: 'note', x, y, width: 100, height: 80, ...more }, 'seed');
}

/** The board's input, re-installed with the given operations (the neutral ones otherwise). */
function driver(made: TestBoard, operations: Partial<BoardOperations> = {}): { pointer: PointerDriver; input: InputDispatch } {
  attachInput(made.controller, made.controller.selection, operations);
  const input = inputOf(made.controller)!;
  return { pointer: new PointerDriver(made.controller, input), input };
}

const selectedIds = (made: TestBoard) => [...made.controller.selection.ids].sort();
const transformerIds = (made: TestBoard) => made.controller.transformer.nodes().map((node) => node.id()).sort();

describe('listeners installed for the host', () => {
  it.each([
    ['the screen (defaults)', {}, { keys: true, clipboard: true }],
    ['no shortcuts, clipboard unset', { keyboardShortcuts: false }, { keys: false, clipboard: false }],
    ['no shortcuts, clipboard asked', { keyboardShortcuts: false, clipboard: true }, { keys: false, clipboard: true }],
    ['shortcuts without clipboard', { clipboard: false }, { keys: true, clipboard: false }]
  ])('%s', (_label, options, expected) => {
    const onWindow = vi.spyOn(window, 'addEventListener');
    const onDocument = vi.spyOn(document, 'addEventListener');
    const offWindow = vi.spyOn(window, 'removeEventListener');
    const offDocument = vi.spyOn(document, 'removeEventListener');
    const made = board(options);
    const types = (spy: typeof onWindow, wanted: string[]) => spy.mock.calls.map((call) => String(call[0])).filter((type) => wanted.includes(type)).sort();
    const keyTypes = expected.keys ? ['keydown', 'keydown', 'keyup'] : [];
    const clipTypes = expected.clipboard ? ['copy', 'cut', 'paste'] : [];
    expect(types(onWindow, ['keydown', 'keyup'])).toEqual(keyTypes);
    expect(types(onDocument, ['copy', 'cut', 'paste'])).toEqual(clipTypes);
    made.controller.destroy();
    expect(types(offWindow, ['keydown', 'keyup'])).toEqual(keyTypes);
    expect(types(offDocument, ['copy', 'cut', 'paste'])).toEqual(clipTypes);
  });
});

describe('the dispatch a view holds', () => {
  it('the remover of an attachment takes whatever dispatch the view holds then, and leaves none behind', () => {
    const made = board();
    const removeFirst = attachInput(made.controller, made.controller.selection);
    const first = inputOf(made.controller)!;
    const removeSecond = attachInput(made.controller, made.controller.selection);
    const second = inputOf(made.controller)!;
    expect(second).not.toBe(first);
    const secondDetached = vi.spyOn(second, 'detach');
    // The view goes through the first remover it was handed: the newer dispatch goes with it.
    removeFirst();
    expect(secondDetached).toHaveBeenCalledTimes(1);
    expect(inputOf(made.controller)).toBeNull();
    removeSecond();
    expect(inputOf(made.controller)).toBeNull();
  });

  it('a view whose only dispatch was removed has none', () => {
    const made = board();
    const remove = attachInput(made.controller, made.controller.selection);
    expect(inputOf(made.controller)).not.toBeNull();
    remove();
    expect(inputOf(made.controller)).toBeNull();
  });

  it('before input is installed a gesture is running while the core holds one; after, the dispatch answers', () => {
    expect(isGestureActive({ gesture: null })).toBe(false);
    expect(isGestureActive({ gesture: { kind: 'pen' } })).toBe(true);
    const made = board();
    const { input } = driver(made);
    const busy = vi.spyOn(input, 'isGestureActive').mockReturnValue(true);
    expect(isGestureActive(made.controller)).toBe(true);
    busy.mockReturnValue(false);
    expect(isGestureActive(made.controller)).toBe(false);
  });
});

describe('selecting with the pointer', () => {
  it('a click on a grouped element selects its group; inside the focused group a click selects one member', () => {
    const made = board();
    note(made.doc, 'a', 0, 0, { groupId: 'G' });
    note(made.doc, 'b', 200, 0, { groupId: 'G' });
    note(made.doc, 'c', 400, 0);
    const { pointer } = driver(made);
    pointer.click('a', { x: 10, y: 10 });
    expect(selectedIds(made)).toEqual(['a', 'b']);
    pointer.dblclick('a', { x: 10, y: 10 });
    expect(made.controller.selection.focusedGroup).toBe('G');
    expect(selectedIds(made)).toEqual(['a']);
    pointer.click('b', { x: 210, y: 10 });
    expect(selectedIds(made)).toEqual(['b']);
    pointer.click('c', { x: 410, y: 10 });
    expect(made.controller.selection.focusedGroup).toBeNull();
    expect(selectedIds(made)).toEqual(['c']);
  });

  it('Shift on a wholly selected group removes it on the click, not the press', () => {
    const made = board();
    note(made.doc, 'a', 0, 0, { groupId: 'G' });
    note(made.doc, 'b', 200, 0, { groupId: 'G' });
    note(made.doc, 'c', 400, 0);
    const { pointer, input } = driver(made);
    pointer.click('c', { x: 410, y: 10 });
    pointer.click('a', { x: 10, y: 10 }, { shiftKey: true });
    expect(selectedIds(made)).toEqual(['a', 'b', 'c']);
    pointer.down('b', { x: 210, y: 10 }, { shiftKey: true });
    expect(selectedIds(made)).toEqual(['a', 'b', 'c']);
    pointer.up('b', { x: 210, y: 10 }, { shiftKey: true });
    input.onClick({ evt: { button: 0, shiftKey: true, ctrlKey: false, metaKey: false, clientX: 210, clientY: 10 }, target: pointer.targetOf('b') } as never);
    expect(selectedIds(made)).toEqual(['c']);
  });

  it('a press on one element of a multiple selection keeps the selection until the click', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    note(made.doc, 'b', 200, 0);
    const { pointer } = driver(made);
    made.controller.selection.selectIds(['a', 'b']);
    pointer.down('a', { x: 10, y: 10 });
    expect(selectedIds(made)).toEqual(['a', 'b']);
    pointer.up('a', { x: 10, y: 10 });
    pointer.input.onClick({ evt: { button: 0, clientX: 10, clientY: 10 }, target: pointer.targetOf('a') } as never);
    expect(selectedIds(made)).toEqual(['a']);
  });

  it('a second click on the only selected note opens its text at the click; a Shift click does not', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    const openTextEditor = vi.fn();
    const { pointer } = driver(made, { openTextEditor });
    pointer.click('a', { x: 30, y: 40 });
    expect(openTextEditor).not.toHaveBeenCalled();
    pointer.click('a', { x: 30, y: 40 }, { shiftKey: true });
    expect(openTextEditor).not.toHaveBeenCalled();
    pointer.click('a', { x: 30, y: 40 });
    pointer.click('a', { x: 35, y: 45 });
    expect(openTextEditor).toHaveBeenCalledWith('a', { x: 35, y: 45 });
  });

  it('a locked element is selected but stays out of the frame, and moving it reports the lock once', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    note(made.doc, 'l', 0, 0, { locked: true });
    const { pointer } = driver(made);
    pointer.down('l', { x: 10, y: 10 });
    expect(selectedIds(made)).toEqual(['l']);
    expect(transformerIds(made)).toEqual([]);
    pointer.move('l', { x: 13, y: 10 });
    expect(onNotify).not.toHaveBeenCalled();
    pointer.move('l', { x: 17, y: 10 });
    pointer.move('l', { x: 30, y: 10 });
    expect(onNotify.mock.calls).toEqual([['Élément verrouillé', undefined]]);
  });

  it('moving a press on an element that is not locked reports no lock', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    note(made.doc, 'n', 0, 0);
    const { pointer } = driver(made);
    pointer.down('n', { x: 10, y: 10 });
    pointer.move('n', { x: 30, y: 10 });
    expect(onNotify).not.toHaveBeenCalled();
  });
});

describe('the marquee', () => {
  function scene(made: TestBoard) {
    note(made.doc, 'inside', 20, 20, { width: 40, height: 40 });
    note(made.doc, 'partly', 180, 20, { width: 60, height: 60 });
    insertElement(made.doc, { id: 'frame', type: 'frame', x: 150, y: -20, width: 200, height: 200 }, 'seed');
    note(made.doc, 'locked', 50, 100, { width: 20, height: 20, locked: true });
    note(made.doc, 'far', 600, 400);
  }

  it('selects what it overlaps, not a frame partly inside nor a locked element', () => {
    const made = board();
    scene(made);
    const { pointer } = driver(made);
    pointer.down(null, { x: 0, y: 0 });
    pointer.move(null, { x: 200, y: 150 });
    pointer.up(null, { x: 200, y: 150 }, { buttons: 0 });
    expect(selectedIds(made)).toEqual(['inside', 'partly']);
    expect(made.controller.gesture).toBeNull();
  });

  it('of 2 × 2 selects nothing and leaves the cleared selection', () => {
    const made = board();
    scene(made);
    const { pointer } = driver(made);
    made.controller.selection.selectIds(['far']);
    pointer.down(null, { x: 21, y: 21 });
    pointer.move(null, { x: 23, y: 23 });
    pointer.up(null, { x: 23, y: 23 });
    expect(selectedIds(made)).toEqual([]);
  });

  it('adds to the selection with Shift and widens hits to groups', () => {
    const made = board();
    scene(made);
    note(made.doc, 'g1', 20, 300, { width: 20, height: 20, groupId: 'G' });
    note(made.doc, 'g2', 700, 500, { width: 20, height: 20, groupId: 'G' });
    const { pointer } = driver(made);
    made.controller.selection.selectIds(['far']);
    pointer.down(null, { x: 0, y: 290 }, { shiftKey: true });
    pointer.move(null, { x: 50, y: 330 }, { shiftKey: true });
    pointer.up(null, { x: 50, y: 330 }, { shiftKey: true });
    expect(selectedIds(made)).toEqual(['far', 'g1', 'g2']);
  });

  it('follows the pointer when auto-scroll moves the view', () => {
    const made = board();
    scene(made);
    const { pointer } = driver(made);
    pointer.down(null, { x: 0, y: 0 });
    pointer.move(null, { x: 10, y: 10 });
    const view = made.controller.getViewport();
    made.controller.applyViewport({ ...view, x: view.x - 200, y: view.y - 150 });
    made.controller.replayGestureAfterScroll?.(200, 150);
    expect(made.controller.gesture?.end).toEqual({ x: 210, y: 160 });
    pointer.up(null, { x: 10, y: 10 });
    expect(selectedIds(made)).toEqual(['inside', 'partly']);
  });
});

describe('dragging elements', () => {
  function dragBy(made: TestBoard, input: InputDispatch, id: string, dx: number, dy: number, finish = true) {
    const node = made.controller.nodes.get(id)!;
    input.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false } } as never);
    node.position({ x: node.x() + dx, y: node.y() + dy });
    input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    if (finish) input.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
  }

  it('moves the unlocked selection together and writes it as one undo step', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    note(made.doc, 'b', 200, 0);
    note(made.doc, 'l', 400, 0, { locked: true });
    const { input } = driver(made);
    made.controller.selection.selectIds(['a', 'b', 'l']);
    dragBy(made, input, 'a', 30, 40);
    const at = (id: string) => [boardElements(made.doc).get(id)!.get('x'), boardElements(made.doc).get(id)!.get('y')];
    expect([at('a'), at('b'), at('l')]).toEqual([[30, 40], [230, 40], [400, 0]]);
    expect(input.isGestureActive()).toBe(false);
    made.controller.history.undo();
    expect([at('a'), at('b')]).toEqual([[0, 0], [200, 0]]);
    expect(selectedIds(made)).toEqual(['a', 'b', 'l']);
  });

  it('cancelled by Escape writes nothing and puts the nodes back', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    note(made.doc, 'b', 200, 0);
    const { input } = driver(made);
    made.controller.selection.selectIds(['a', 'b']);
    dragBy(made, input, 'a', 30, 40, false);
    expect(input.isGestureActive()).toBe(true);
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(input.isGestureActive()).toBe(false);
    expect(made.controller.nodes.get('b')!.x()).toBe(200);
    expect(made.controller.nodes.get('a')!.x()).toBe(0);
    expect(boardElements(made.doc).get('a')!.get('x')).toBe(0);
    expect(made.controller.history.canUndo()).toBe(false);
    expect(selectedIds(made)).toEqual(['a', 'b']);
  });
});

describe('a finished resize', () => {
  it('writes placement and size in one undo step and resets the scale', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    insertElement(made.doc, { id: 't', type: 'text', x: 0, y: 200, width: 200, text: 'x' }, 'seed');
    const { input } = driver(made);
    made.controller.selection.selectIds(['a', 't']);
    const [noteNode, textNode] = ['a', 't'].map((id) => made.controller.nodes.get(id)!);
    noteNode.setAttrs({ x: 5, scaleX: 2, scaleY: 0.5 });
    textNode.setAttrs({ scaleX: 0.05 });
    input.onTransformStart({ evt: { shiftKey: false, altKey: false } } as never);
    input.onTransformEnd();
    const map = (id: string) => boardElements(made.doc).get(id)!;
    expect([map('a').get('x'), map('a').get('width'), map('a').get('height')]).toEqual([5, 200, 40]);
    expect(map('t').get('width')).toBe(20);
    expect(made.controller.nodes.get('a')!.scaleX()).toBe(1);
    made.controller.history.undo();
    expect([map('a').get('x'), map('a').get('width'), map('t').get('width')]).toEqual([0, 100, 200]);
  });

  it('two node resizes in a row are two undo steps', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    const { input } = driver(made);
    made.controller.selection.selectIds(['a']);
    const width = () => boardElements(made.doc).get('a')!.get('width');
    for (const scale of [2, 1.5]) {
      made.controller.nodes.get('a')!.scaleX(scale);
      input.onTransformStart({ evt: { shiftKey: false, altKey: false } } as never);
      input.onTransformEnd();
    }
    expect(width()).toBe(300);
    made.controller.history.undo();
    expect(width()).toBe(200);
    made.controller.history.undo();
    expect(width()).toBe(100);
  });
});

describe('keys', () => {
  it('Delete removes the selection when the board has the keys, not from a text field, not when read-only', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    note(made.doc, 'b', 200, 0);
    made.controller.selection.selectIds(['a']);
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    keyDown('Delete', {}, field);
    expect(boardElements(made.doc).has('a')).toBe(true);
    field.blur();
    const event = keyDown('Delete');
    expect(boardElements(made.doc).has('a')).toBe(false);
    expect(event.defaultPrevented).toBe(true);
    expect(keyDown('Delete').defaultPrevented).toBe(false);
  });

  it('does nothing on a read-only board for Delete, while Escape still leaves', () => {
    const made = board({ readonly: true });
    note(made.doc, 'a', 0, 0);
    made.controller.selection.selectIds(['a']);
    keyDown('Delete');
    expect(boardElements(made.doc).has('a')).toBe(true);
  });

  it('opens nothing on a double-click of a read-only board: no group to edit inside, no new text', () => {
    const editorLayerEl = document.createElement('div');
    document.body.append(editorLayerEl);
    const made = board({ readonly: true, editorLayerEl });
    note(made.doc, 'a', 0, 0, { groupId: 'G' });
    note(made.doc, 'b', 200, 0, { groupId: 'G' });
    const pointer = new PointerDriver(made.controller, inputOf(made.controller)!);
    pointer.dblclick('a', { x: 10, y: 10 });
    expect(made.controller.selection.focusedGroup).toBeNull();
    pointer.dblclick(null, { x: 500, y: 400 });
    expect([...boardElements(made.doc).keys()].sort()).toEqual(['a', 'b']);
    expect(editorLayerEl.childElementCount).toBe(0);
  });

  it('Ctrl+A selects every unlocked element; Escape clears, then nothing is left to undo', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    note(made.doc, 'l', 200, 0, { locked: true });
    keyDown('a', { ctrlKey: true });
    expect(selectedIds(made)).toEqual(['a']);
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(selectedIds(made)).toEqual([]);
    expect(keyDown('Escape').defaultPrevented).toBe(false);
  });

  it('stays out while a modal dialog is open', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    made.controller.selection.selectIds(['a']);
    const dialog = document.createElement('div');
    dialog.setAttribute('aria-modal', 'true');
    document.body.appendChild(dialog);
    keyDown('Delete');
    expect(boardElements(made.doc).has('a')).toBe(true);
  });

  it('zoom chords never reach the page while the board has the keys', () => {
    const made = board();
    const zoomIn = vi.fn();
    driver(made, { zoomIn });
    const event = keyDown('+', { ctrlKey: true, code: 'Equal' });
    expect(event.defaultPrevented).toBe(true);
    expect(zoomIn).toHaveBeenCalledTimes(1);
  });
});

describe('clipboard events', () => {
  it('paste reaches the board only when the focus is not in a field and no gesture runs', () => {
    const made = board();
    const paste = vi.fn();
    const { pointer } = driver(made, { paste });
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    document.dispatchEvent(new Event('paste', { cancelable: true }));
    expect(paste).not.toHaveBeenCalled();
    field.blur();
    pointer.down(null, { x: 10, y: 10 });
    document.dispatchEvent(new Event('paste', { cancelable: true }));
    expect(paste).not.toHaveBeenCalled();
    pointer.up(null, { x: 10, y: 10 });
    document.dispatchEvent(new Event('paste', { cancelable: true }));
    expect(paste).toHaveBeenCalledTimes(1);
    expect(paste.mock.calls[0][1]).toBe(false);
  });

  it('paste does nothing on a read-only board, copy still goes through', () => {
    const made = board({ readonly: true });
    const paste = vi.fn();
    const copy = vi.fn();
    driver(made, { paste, copy });
    document.dispatchEvent(new Event('paste', { cancelable: true }));
    document.dispatchEvent(new Event('copy', { cancelable: true }));
    expect(paste).not.toHaveBeenCalled();
    expect(copy).toHaveBeenCalledTimes(1);
  });
});

describe('the wheel', () => {
  it('is taken from the page and handled at the stage pointer', () => {
    const made = board();
    const { input } = driver(made);
    const handleWheel = vi.spyOn(made.controller, 'handleWheel');
    const preventDefault = vi.fn();
    made.controller.stage.setPointersPositions({ clientX: 40, clientY: 50 } as unknown as Event);
    const evt = { deltaX: 0, deltaY: 30, deltaMode: 0, ctrlKey: false, metaKey: false, shiftKey: false, preventDefault };
    input.page.onWheel({ evt } as never);
    expect(preventDefault).toHaveBeenCalled();
    expect(handleWheel).toHaveBeenCalledWith(evt, { x: 40, y: 50 });
  });
});

describe('undo', () => {
  it('in one view takes back only that view’s own change', () => {
    const first = board();
    const peerDoc = new Y.Doc();
    first.doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'peer') Y.applyUpdate(peerDoc, update, 'peer');
    });
    peerDoc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'peer') Y.applyUpdate(first.doc, update, 'peer');
    });
    const second = board({ doc: peerDoc });
    note(first.doc, 'mine', 0, 0);
    note(first.doc, 'theirs', 300, 0);
    first.controller.selection.selectIds(['mine']);
    keyDown('Delete');
    expect(boardElements(peerDoc).has('mine')).toBe(false);
    const { input: secondInput } = driver(second);
    second.controller.selection.selectIds(['theirs']);
    second.controller.nodes.get('theirs')!.scaleX(2);
    secondInput.commitResize();
    expect(boardElements(first.doc).get('theirs')!.get('width')).toBe(200);
    inputOf(first.controller)!.undo();
    expect(boardElements(first.doc).has('mine')).toBe(true);
    expect(boardElements(peerDoc).has('mine')).toBe(true);
    expect(boardElements(first.doc).get('theirs')!.get('width')).toBe(200);
    expect(first.controller.history.canUndo()).toBe(false);
    expect(second.controller.history.canUndo()).toBe(true);
  });

  it('waits while a gesture runs', () => {
    const made = board();
    note(made.doc, 'a', 0, 0);
    made.controller.selection.selectIds(['a']);
    keyDown('Delete');
    const { pointer, input } = driver(made);
    pointer.down(null, { x: 500, y: 500 });
    expect(input.isGestureActive()).toBe(true);
    input.undo();
    expect(boardElements(made.doc).has('a')).toBe(false);
    pointer.up(null, { x: 500, y: 500 });
    input.undo();
    expect(boardElements(made.doc).has('a')).toBe(true);
  });
});

describe('a task box under the pointer', () => {
  const taskNote = (made: TestBoard) =>
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 180, height: 140, rich: [{ kind: 'task', checked: false, runs: [{ text: 'faire' }] }] }, 'seed');
  const checked = (made: TestBoard) => {
    const blocks = blocksFromFragment(elementTextFragment(boardElements(made.doc).get('n')!)!);
    return blocks[0].kind === 'task' && blocks[0].checked === true;
  };
  /** A board point over the note's task box, found through the drawn layout. */
  function boxPoint(made: TestBoard): { x: number; y: number } {
    const text = textNodeOf(made.controller.nodes.get('n'))!;
    for (let y = 0; y < 140; y += 2)
      for (let x = 0; x < 180; x += 2) if (taskBlockAtPointer(text, { x, y }) === 0) return { x, y };
    throw new Error('no task box drawn');
  }

  it.each([
    ['select', true],
    ['pen', false],
    ['note', false],
    ['rect', false],
    ['text', false]
  ])('with the %s tool, a click ticks it: %s', (tool, ticks) => {
    const made = board();
    taskNote(made);
    const at = boxPoint(made);
    made.controller.setTool(tool);
    new PointerDriver(made.controller, inputOf(made.controller)!).click('n', at);
    expect(checked(made)).toBe(ticks);
  });
});
