import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, flushSync } from 'svelte';
import { cleanup, query, render, settle } from './testing/dom';
import { endPointerObjectDrag, OBJECT_DRAG_TYPE, startObjectDrag, startPointerObjectDrag, type DropAnswer } from './drag';
import ViewDropZone from './ViewDropZone.svelte';

afterEach(() => {
  cleanup();
  endPointerObjectDrag();
  window.dispatchEvent(new Event('dragend'));
});

function dataTransfer(types: string[], data: Record<string, string> = {}) {
  return { types, dropEffect: 'none', getData: (t: string) => data[t] ?? '', setData: () => {} };
}

function dragEvent(kind: string, x: number, y: number, transfer: ReturnType<typeof dataTransfer>): Event {
  const event = new MouseEvent(kind, { bubbles: true, cancelable: true, clientX: x, clientY: y });
  Object.defineProperty(event, 'dataTransfer', { value: transfer });
  return event;
}

const rows = createRawSnippet(() => ({
  render: () => `<div data-reorder-layout="vertical">${['a', 'b', 'c'].map((id) => `<div data-object-id="${id}">${id}</div>`).join('')}</div>`
}));

/** Rows of 40 px, one under the other. */
function layOut(zone: HTMLElement) {
  zone.querySelectorAll<HTMLElement>('[data-object-id]').forEach((el, i) => {
    el.getBoundingClientRect = () => ({ top: i * 40, bottom: i * 40 + 40, left: 0, right: 200, width: 200, height: 40, x: 0, y: i * 40, toJSON() {} }) as DOMRect;
  });
}

function zone(answer: (id: string) => DropAnswer, reorderable = true) {
  const onDrop = vi.fn();
  const onReorder = vi.fn();
  render(ViewDropZone, { enabled: true, reorderable, answerFor: answer, onDrop, onReorder, children: rows });
  const el = query('[data-view-drop-target]');
  layOut(el);
  return { el, onDrop, onReorder };
}

const begin = (id: string) => startObjectDrag({ dataTransfer: { setData: () => {} } } as unknown as DragEvent, id);

describe('view drop zone', () => {
  it('a refused card shows the message, sets no drop, and the drop hands it to the view', async () => {
    const { el, onDrop, onReorder } = zone(() => ({ kind: 'refuse', message: 'Ce type ne va pas ici.' }));
    begin('x');
    const transfer = dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'x' });
    const over = dragEvent('dragover', 10, 10, transfer);
    el.dispatchEvent(over);
    await settle();
    expect(over.defaultPrevented).toBe(false);
    expect(transfer.dropEffect).toBe('none');
    expect(el.dataset.dropState).toBe('refusing');
    expect(query('[aria-live="polite"]', el).textContent?.trim()).toBe('Ce type ne va pas ici.');
    el.dispatchEvent(dragEvent('drop', 10, 10, transfer));
    await settle();
    expect(onDrop).toHaveBeenCalledWith('x');
    expect(onReorder).not.toHaveBeenCalled();
    expect(el.dataset.dropState).toBeUndefined();
  });

  it('a card of the view marks its place and moves there on drop', async () => {
    const { el, onDrop, onReorder } = zone(() => ({ kind: 'reorder' }));
    begin('a');
    const transfer = dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'a' });
    const over = dragEvent('dragover', 10, 95, transfer);
    el.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    expect(transfer.dropEffect).toBe('move');
    expect(query('[data-object-id="c"]', el).dataset.reorderMark).toBe('before');
    expect(el.dataset.dropState).toBeUndefined();
    el.dispatchEvent(dragEvent('drop', 10, 95, transfer));
    expect(onReorder).toHaveBeenCalledWith('a', 'c', 'before');
    expect(onDrop).not.toHaveBeenCalled();
    expect(el.querySelector('[data-reorder-mark]')).toBeNull();
  });

  it('an added card shows the copy effect and its message', async () => {
    const { el } = zone(() => ({ kind: 'add', message: 'Ajouter à la vue' }));
    begin('z');
    const transfer = dataTransfer([OBJECT_DRAG_TYPE]);
    el.dispatchEvent(dragEvent('dragover', 10, 10, transfer));
    await settle();
    expect(transfer.dropEffect).toBe('copy');
    expect(el.dataset.dropState).toBe('accepting');
  });

  it('a file dragged over the zone is left alone', () => {
    const { el } = zone(() => ({ kind: 'reorder' }));
    const over = dragEvent('dragover', 10, 10, dataTransfer(['Files']));
    el.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(false);
    expect(el.querySelector('[data-reorder-mark]')).toBeNull();
  });

  it('a drag from another window is taken for a reorder, then the drop asks about the real id', () => {
    const answer = vi.fn((id: string): DropAnswer => (id === 'b' ? { kind: 'reorder' } : { kind: 'add' }));
    const { el, onReorder } = zone(answer);
    const transfer = dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'b' });
    el.dispatchEvent(dragEvent('dragover', 10, 5, transfer));
    expect(answer).not.toHaveBeenCalled();
    el.dispatchEvent(dragEvent('drop', 10, 5, transfer));
    expect(answer).toHaveBeenCalledWith('b');
    expect(onReorder).toHaveBeenCalledWith('b', 'a', 'before');
  });

  it('a zone reordering by handle never marks and hands drops to the view', () => {
    const onDrop = vi.fn();
    const handles = createRawSnippet(() => ({ render: () => '<div data-reorder-layout="vertical" data-reorder-by-handle=""><div data-object-id="a">a</div></div>' }));
    render(ViewDropZone, { enabled: true, reorderable: true, answerFor: () => ({ kind: 'reorder' }), onDrop, onReorder: vi.fn(), children: handles });
    const el = query('[data-view-drop-target]');
    layOut(el);
    const transfer = dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'a' });
    el.dispatchEvent(dragEvent('dragover', 10, 5, transfer));
    expect(el.querySelector('[data-reorder-mark]')).toBeNull();
    el.dispatchEvent(dragEvent('drop', 10, 5, transfer));
    expect(onDrop).toHaveBeenCalledWith('a');
  });

  it('a sidebar pointer drag released over the zone reorders through "wb-drop-node"', () => {
    const { el, onReorder, onDrop } = zone((id) => (id === 'c' ? { kind: 'reorder' } : { kind: 'add' }));
    startPointerObjectDrag('c');
    el.dispatchEvent(new CustomEvent('wb-drop-node', { detail: { id: 'c', clientX: 10, clientY: 10 } }));
    expect(onReorder).toHaveBeenCalledWith('c', 'a', 'before');
    el.dispatchEvent(new CustomEvent('wb-drop-node', { detail: { id: 'n', clientX: 10, clientY: 10 } }));
    expect(onDrop).toHaveBeenCalledWith('n');
  });

  it('a sidebar pointer drag over the zone shows its answer or marks the place of a card of the view; leaving takes them away', async () => {
    const { el } = zone((id) => (id === 'a' ? { kind: 'reorder' } : { kind: 'add', message: 'Ajouter ici' }));
    const move = (y: number) => el.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 10, clientY: y }));
    startPointerObjectDrag('n');
    move(10);
    await settle();
    expect([el.dataset.dropState, query('.drop-message', el).textContent?.trim()]).toEqual(['accepting', 'Ajouter ici']);
    el.dispatchEvent(new PointerEvent('pointerleave'));
    await settle();
    expect([el.dataset.dropState, query('.drop-message', el).textContent?.trim()]).toEqual([undefined, '']);
    endPointerObjectDrag();
    startPointerObjectDrag('a');
    move(55);
    expect(query('[data-object-id="b"]', el).dataset.reorderMark).toBe('before');
    el.dispatchEvent(new PointerEvent('pointerleave'));
    expect(el.querySelector('[data-reorder-mark]')).toBeNull();
    // A drag that ends over the zone leaves nothing behind at the next move.
    startPointerObjectDrag('n');
    move(10);
    endPointerObjectDrag();
    move(10);
    await settle();
    expect([el.dataset.dropState, el.querySelector('[data-reorder-mark]')]).toEqual([undefined, null]);
  });

  it('a move onto its own contents keeps the answer; leaving the zone or the end of the drag takes the answer and the mark away', async () => {
    const { el } = zone((id) => (id === 'a' ? { kind: 'reorder' } : { kind: 'add', message: 'Ajouter ici' }));
    begin('n');
    const added = dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'n' });
    el.dispatchEvent(dragEvent('dragover', 10, 10, added));
    await settle();
    const leave = (to: EventTarget | null) => {
      el.dispatchEvent(new MouseEvent('dragleave', { bubbles: true, relatedTarget: to }));
      return settle();
    };
    await leave(query('[data-object-id="b"]', el));
    expect([el.dataset.dropState, query('.drop-message', el).textContent?.trim()]).toEqual(['accepting', 'Ajouter ici']);
    await leave(document.body);
    expect([el.dataset.dropState, query('.drop-message', el).textContent?.trim()]).toEqual([undefined, '']);
    window.dispatchEvent(new Event('dragend'));
    begin('a');
    el.dispatchEvent(dragEvent('dragover', 10, 15, dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'a' })));
    expect(query('[data-object-id="a"]', el).dataset.reorderMark).toBe('before');
    await leave(null);
    expect(el.querySelector('[data-reorder-mark]')).toBeNull();
    el.dispatchEvent(dragEvent('dragover', 10, 55, dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'a' })));
    expect(query('[data-object-id="b"]', el).dataset.reorderMark).toBe('before');
    window.dispatchEvent(new Event('dragend'));
    expect(el.querySelector('[data-reorder-mark]')).toBeNull();
  });

  it('in a row of cards a line stands in the gap, follows the cards when they move under the same place; a column marks the card alone', () => {
    const box = (el: Element, left: number, top: number, width: number, height: number) => {
      (el as HTMLElement).getBoundingClientRect = () =>
        ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top, toJSON() {} }) as DOMRect;
    };
    const cards = (layout: string) =>
      createRawSnippet(() => ({ render: () => `<div data-reorder-layout="${layout}">${['a', 'b', 'c'].map((id) => `<div data-object-id="${id}">${id}</div>`).join('')}</div>` }));
    const hover = (el: HTMLElement, x: number, y: number) => el.dispatchEvent(dragEvent('dragover', x, y, dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'a' })));
    const line = (el: HTMLElement) => el.querySelector<HTMLElement>('.gap-line')?.style.left ?? null;
    begin('a');
    render(ViewDropZone, { enabled: true, reorderable: true, answerFor: () => ({ kind: 'reorder' }), onDrop: vi.fn(), onReorder: vi.fn(), children: cards('horizontal') });
    let el = query('[data-view-drop-target]');
    const placeRow = (shift: number) => {
      box(query('[data-reorder-layout]', el), 0, 0, 400, 40);
      el.querySelectorAll('[data-object-id]').forEach((card, i) => box(card, shift + i * 110, 0, 100, 40));
    };
    placeRow(0);
    hover(el, 150, 20);
    flushSync();
    expect(line(el)).toBe('105px');
    // The row scrolled by 50 px: the same slot, its line drawn where the gap now is.
    placeRow(-50);
    hover(el, 100, 20);
    flushSync();
    expect(line(el)).toBe('55px');
    cleanup();
    render(ViewDropZone, { enabled: true, reorderable: true, answerFor: () => ({ kind: 'reorder' }), onDrop: vi.fn(), onReorder: vi.fn(), children: cards('vertical') });
    el = query('[data-view-drop-target]');
    box(query('[data-reorder-layout]', el), 0, 0, 200, 120);
    el.querySelectorAll('[data-object-id]').forEach((card, i) => box(card, 0, i * 40, 200, 40));
    hover(el, 10, 95);
    hover(el, 10, 96);
    flushSync();
    expect([query('[data-object-id="c"]', el).dataset.reorderMark, line(el)]).toEqual(['before', null]);
  });

  it('a disabled zone lets drags and drops go by', async () => {
    const onDrop = vi.fn();
    render(ViewDropZone, { enabled: false, reorderable: true, answerFor: () => ({ kind: 'add', message: 'Ajouter ici' }), onDrop, onReorder: vi.fn(), children: rows });
    const el = query('[data-view-drop-target]');
    begin('n');
    const transfer = dataTransfer([OBJECT_DRAG_TYPE], { [OBJECT_DRAG_TYPE]: 'n' });
    const over = dragEvent('dragover', 10, 10, transfer);
    el.dispatchEvent(over);
    const drop = dragEvent('drop', 10, 10, transfer);
    el.dispatchEvent(drop);
    el.dispatchEvent(new CustomEvent('wb-drop-node', { detail: { id: 'n', clientX: 10, clientY: 10 } }));
    await settle();
    expect([over.defaultPrevented, drop.defaultPrevented, el.dataset.dropState, onDrop.mock.calls]).toEqual([false, false, undefined, []]);
  });
});
