// A board kept alive while its tab is hidden: it takes no input and draws
// nothing, ends what was under way in one undo step or none, follows its
// room meanwhile, and shown again draws what changed, its history intact.

import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { boardElements, insertElement, updateElement } from '../model/document';
import { inputOf } from './input';
import type { TestBoard } from './testing/board';
import { installBoardEnvironment } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';

const board = boardsPerTest();

function shape(doc: Y.Doc, id: string, x: number, y = 0): void {
  insertElement(doc, { id, type: 'shape', shape: 'rect', x, y, width: 100, height: 80 }, 'seed');
}

const position = (made: TestBoard, id: string) => {
  const map = boardElements(made.doc).get(id);
  return map ? [map.get('x'), map.get('y')] : null;
};

const paste = (text: string) => {
  const data = new DataTransfer();
  data.setData('text/plain', text);
  document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
};

describe('a board hidden with its tab', () => {
  it.each<[string, (made: TestBoard) => void, (made: TestBoard) => unknown, unknown, unknown]>([
    ['a tool key', () => keyDown('v'), (made) => made.controller.getTool(), 'pen', 'select'],
    ['Delete with a selection', () => keyDown('Delete'), (made) => boardElements(made.doc).has('a'), true, false],
    ['a paste of text', () => paste('Bonjour'), (made) => boardElements(made.doc).size, 1, 2]
  ])('takes no input (%s), and takes it again once shown', (_label, act, read, hidden, shown) => {
    const made = board();
    shape(made.doc, 'a', 0);
    made.controller.setTool('pen');
    made.controller.setSelection(['a']);
    made.controller.setActive(false);
    expect(made.controller.active).toBe(false);
    act(made);
    expect(read(made)).toEqual(hidden);
    made.controller.setActive(true);
    made.controller.setTool('pen');
    made.controller.setSelection(['a']);
    act(made);
    expect(read(made)).toEqual(shown);
  });

  it('ends a drag under way where it began, with no undo step, and lets go of held keys', () => {
    const made = board();
    shape(made.doc, 'a', 0);
    made.controller.setSelection(['a']);
    const node = made.controller.nodes.get('a')!;
    const dispatch = inputOf(made.controller)!;
    dispatch.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false } } as never);
    node.position({ x: 40, y: 30 });
    dispatch.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    keyDown(' ', { code: 'Space' });
    expect(dispatch.keys.space).toBe(true);
    made.controller.setActive(false);
    expect(made.controller.isGestureActive()).toBe(false);
    expect(dispatch.keys.space).toBe(false);
    expect(position(made, 'a')).toEqual([0, 0]);
    expect([node.x(), node.y()]).toEqual([0, 0]);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it("draws nothing while hidden, a peer's change included, and shows that change once shown, its own undo intact", () => {
    const frames = installBoardEnvironment();
    const made = board();
    shape(made.doc, 'a', 0);
    shape(made.doc, 'b', 300);
    made.controller.history.atomic(() => updateElement(made.doc, 'a', { x: 20 }, made.controller.localOrigin));
    frames.flushAll();
    const draws = vi.spyOn(made.controller.elementsLayer, 'draw');
    made.controller.setActive(false);
    updateElement(made.doc, 'b', { x: 500 }, 'peer');
    frames.flushAll();
    expect(made.controller.nodes.get('b')!.x()).toBe(500);
    expect(draws).not.toHaveBeenCalled();
    made.controller.setActive(true);
    frames.flushAll();
    expect(draws).toHaveBeenCalledTimes(1);
    expect(made.controller.history.undo()).toBe(true);
    expect(position(made, 'a')).toEqual([0, 0]);
    expect(position(made, 'b')).toEqual([500, 0]);
  });

  it.each([
    ['first time', false],
    ['after a showing that drew a change made while hidden', true]
  ])('hidden and shown with nothing changed meanwhile draws nothing again (%s)', (_when, changedBefore) => {
    const frames = installBoardEnvironment();
    const made = board();
    shape(made.doc, 'a', 0);
    frames.flushAll();
    if (changedBefore) {
      made.controller.setActive(false);
      updateElement(made.doc, 'a', { x: 500 }, 'peer');
      frames.flushAll();
      made.controller.setActive(true);
      frames.flushAll();
    }
    const draws = vi.spyOn(made.controller.elementsLayer, 'draw');
    made.controller.setActive(false);
    made.controller.setActive(true);
    frames.flushAll();
    expect(draws).not.toHaveBeenCalled();
  });

  it('takes its pointer off the screens of the others', () => {
    const made = board();
    made.awareness.setLocalStateField('cursor', { x: 10, y: 10 });
    made.controller.setActive(false);
    expect(made.awareness.getLocalState()?.cursor).toBeNull();
  });
});
