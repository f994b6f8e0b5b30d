import { afterEach, describe, expect, it, vi } from 'vitest';
import { createListReorder } from './list-reorder';

afterEach(() => document.body.replaceChildren());

// Three rows of 20 px with a 4 px gap: 0-20, 24-44, 48-68.
function list() {
  const root = document.createElement('ul');
  for (const top of [0, 24, 48]) {
    const item = document.createElement('li');
    item.getBoundingClientRect = () => ({ top, bottom: top + 20, left: 0, right: 100, width: 100, height: 20, x: 0, y: top, toJSON: () => ({}) });
    root.append(item);
  }
  document.body.append(root);
  const onMove = vi.fn();
  const reorder = createListReorder(() => root, onMove);
  const press = (index: number, y: number, button = 0) => reorder.onPointerDown(new PointerEvent('pointerdown', { clientY: y, button }), index);
  const pointer = (type: string, y: number) => window.dispatchEvent(new PointerEvent(type, { clientX: 30, clientY: y }));
  const state = () => [reorder.isDragging, reorder.dragIndex, reorder.dropIndex, reorder.dropPosition];
  return { reorder, onMove, press, pointer, state };
}

describe('reordering a list with the pointer', () => {
  it('a move under 5 px is no drag: the copy follows, and the release moves nothing', () => {
    const { reorder, onMove, press, pointer, state } = list();
    press(0, 5);
    pointer('pointermove', 9);
    expect(state()).toEqual([false, null, null, null]);
    expect([reorder.ghostX, reorder.ghostY]).toEqual([44, 15]);
    pointer('pointerup', 9);
    expect(onMove).not.toHaveBeenCalled();
  });

  it('from 5 px on it drags over the rows, and the release moves the item, still a drag for the click that follows', async () => {
    const { onMove, press, pointer, state } = list();
    press(0, 5);
    pointer('pointermove', 10);
    expect(state()).toEqual([true, 0, 0, 'after']);
    pointer('pointermove', 60);
    expect(state()).toEqual([true, 0, 2, 'after']);
    pointer('pointerup', 60);
    expect(onMove).toHaveBeenCalledWith(0, 2);
    expect(state()).toEqual([true, null, null, null]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(state()).toEqual([false, null, null, null]);
    // Listening stopped with the release.
    pointer('pointermove', 30);
    pointer('pointerup', 30);
    expect([onMove.mock.calls.length, ...state()]).toEqual([1, false, null, null, null]);
  });

  it('a press of another button arms nothing', () => {
    const { onMove, press, pointer, state } = list();
    press(0, 5, 2);
    pointer('pointermove', 60);
    pointer('pointerup', 60);
    expect(state()).toEqual([false, null, null, null]);
    expect(onMove).not.toHaveBeenCalled();
  });

  it('a drag cancelled (the list went away) ends at once and its release moves nothing', () => {
    const { reorder, onMove, press, pointer, state } = list();
    press(2, 60);
    pointer('pointermove', 5);
    expect(state()).toEqual([true, 2, 0, 'before']);
    reorder.cancel();
    expect(state()).toEqual([false, null, null, null]);
    pointer('pointermove', 5);
    pointer('pointerup', 5);
    expect(onMove).not.toHaveBeenCalled();
  });
});
