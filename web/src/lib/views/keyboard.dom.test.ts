import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  arrowNavigation,
  collectionKeyboard,
  focusItem,
  focusableOutside,
  gridColumnCount,
  nextItemIndex,
  registerItemReveal,
  type ItemLayout
} from './keyboard';

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const undo of cleanups.splice(0)) undo();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe('nextItemIndex', () => {
  const cases: [number, string, number, ItemLayout, number, number | null][] = [
    // A grid of 4 columns holding 10 items.
    [6, 'ArrowDown', 10, 'grid', 4, 9],
    [5, 'ArrowDown', 10, 'grid', 4, 9],
    [8, 'ArrowDown', 10, 'grid', 4, null],
    [3, 'ArrowRight', 10, 'grid', 4, 4],
    [1, 'ArrowDown', 10, 'grid', 4, 5],
    [5, 'ArrowUp', 10, 'grid', 4, 1],
    [2, 'ArrowUp', 10, 'grid', 4, null],
    [0, 'ArrowLeft', 10, 'grid', 4, null],
    [9, 'ArrowRight', 10, 'grid', 4, null],
    [2, 'ArrowDown', 10, 'grid', 0, 3],
    // Horizontal: up and down lead nowhere.
    [2, 'ArrowUp', 5, 'horizontal', 1, null],
    [2, 'ArrowDown', 5, 'horizontal', 1, null],
    [2, 'ArrowRight', 5, 'horizontal', 1, 3],
    [2, 'ArrowLeft', 5, 'horizontal', 1, 1],
    // Vertical: left and right lead nowhere.
    [2, 'ArrowLeft', 5, 'vertical', 1, null],
    [2, 'ArrowRight', 5, 'vertical', 1, null],
    [2, 'ArrowDown', 5, 'vertical', 1, 3],
    [0, 'ArrowUp', 5, 'vertical', 1, null],
    [4, 'ArrowDown', 5, 'vertical', 1, null],
    // Nothing focused, no items, not an arrow.
    [-1, 'ArrowDown', 5, 'vertical', 1, 0],
    [-1, 'ArrowUp', 5, 'grid', 3, 0],
    [0, 'ArrowDown', 0, 'vertical', 1, null],
    [0, 'Enter', 5, 'vertical', 1, null]
  ];
  it.each(cases)('from %i with %s over %i items (%s, %i columns) → %s', (index, key, count, layout, columns, expected) => {
    expect(nextItemIndex(index, key, count, layout, columns)).toBe(expected);
  });
});

/** Items with a visible box and the given top offsets (the DOM here lays nothing out). */
function placeItems(items: HTMLElement[], tops: number[] = items.map(() => 0)): void {
  items.forEach((item, index) => {
    Object.defineProperty(item, 'offsetTop', { configurable: true, get: () => tops[index] });
    Object.defineProperty(item, 'offsetWidth', { configurable: true, get: () => 100 });
  });
}

function collection(ids: string[], layout: ItemLayout, before = true, after = true) {
  const root = document.createElement('div');
  if (before) root.append(Object.assign(document.createElement('button'), { textContent: 'avant', id: 'before' }));
  const container = document.createElement('div');
  const group = document.createElement('div');
  group.dataset.reorderLayout = layout;
  for (const id of ids) {
    const item = document.createElement('button');
    item.dataset.collectionItem = '';
    item.dataset.objectId = id;
    item.textContent = id;
    group.append(item);
  }
  container.append(group);
  root.append(container);
  if (after) root.append(Object.assign(document.createElement('button'), { textContent: 'après', id: 'after' }));
  document.body.append(root);
  const items = () => [...container.querySelectorAll<HTMLElement>('[data-collection-item]')];
  placeItems([...root.querySelectorAll<HTMLElement>('button')]);
  return { root, container, group, items };
}

function keydown(target: Element, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

describe('gridColumnCount', () => {
  it('counts the leading items on the first row', () => {
    const { items } = collection(['a', 'b', 'c', 'd', 'e'], 'grid');
    placeItems(items(), [0, 0, 0, 120, 120]);
    expect(gridColumnCount(items())).toBe(3);
    expect(gridColumnCount([])).toBe(1);
  });
});

describe('arrowNavigation', () => {
  it('walks a grid by its visual columns and keeps the page from scrolling', () => {
    const { container, items } = collection(['a', 'b', 'c', 'd', 'e'], 'grid');
    placeItems(items(), [0, 0, 0, 120, 120]);
    cleanups.push(arrowNavigation('grid')(container) as () => void);
    items()[1].focus();
    const event = keydown(items()[1], 'ArrowDown');
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(items()[4]);
    keydown(items()[4], 'ArrowLeft');
    expect(document.activeElement).toBe(items()[3]);
  });

  it('prevents the scroll of up and down in a row without moving, and ignores keys off the items', () => {
    const { container, items } = collection(['a', 'b'], 'horizontal');
    cleanups.push(arrowNavigation('horizontal')(container) as () => void);
    items()[0].focus();
    expect(keydown(items()[0], 'ArrowDown').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(items()[0]);
    expect(keydown(items()[0], 'ArrowDown', { shiftKey: true }).defaultPrevented).toBe(false);
    const outsider = document.createElement('input');
    container.append(outsider);
    outsider.focus();
    expect(keydown(outsider, 'ArrowRight').defaultPrevented).toBe(false);
  });

  it('hands the item to a registered reveal instead of scrolling it', () => {
    const { container, items } = collection(['a', 'b'], 'horizontal');
    const reveal = vi.fn();
    cleanups.push(registerItemReveal(container, reveal));
    const scroll = vi.fn();
    items()[1].scrollIntoView = scroll;
    focusItem(items()[1]);
    expect(document.activeElement).toBe(items()[1]);
    expect(reveal).toHaveBeenCalledWith(items()[1]);
    expect(scroll).not.toHaveBeenCalled();
  });
});

describe('collectionKeyboard', () => {
  function attach(ids: string[], layout: ItemLayout, options: Parameters<typeof collectionKeyboard>[0] = {}) {
    const built = collection(ids, layout);
    cleanups.push(collectionKeyboard(options)(built.container) as () => void);
    return built;
  }

  it('keeps one item in the tab order, follows the focus into an item or its controls, and the content', async () => {
    const { items, group } = attach(['a', 'b', 'c'], 'vertical');
    expect(items().map((item) => item.tabIndex)).toEqual([0, -1, -1]);
    items()[2].focus();
    expect(items().map((item) => item.tabIndex)).toEqual([-1, -1, 0]);
    expect(items()[2].hasAttribute('data-roving-active')).toBe(true);
    // The focus reaching a control inside an item makes that item the tab stop.
    const inner = Object.assign(document.createElement('span'), { tabIndex: -1 });
    items()[1].append(inner);
    inner.focus();
    expect(items().map((item) => item.tabIndex)).toEqual([-1, 0, -1]);
    const added = document.createElement('button');
    added.dataset.collectionItem = '';
    added.dataset.objectId = 'd';
    group.append(added);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(added.tabIndex).toBe(-1);
  });

  it('moves the focused object with Alt + arrow and focuses it again after the redraw', async () => {
    const onMove = vi.fn();
    const { items } = attach(['a', 'b', 'c'], 'vertical', { onMove });
    items()[1].focus();
    const event = keydown(items()[1], 'ArrowDown', { altKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(onMove).toHaveBeenCalledWith('b', 2);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(document.activeElement).toBe(items()[1]);
    items()[0].focus();
    keydown(items()[0], 'ArrowUp', { altKey: true });
    expect(onMove).toHaveBeenCalledTimes(1);
  });

  it('only prevents the default of Alt + arrow on a read-only view', () => {
    const { items } = attach(['a', 'b'], 'vertical');
    items()[0].focus();
    expect(keydown(items()[0], 'ArrowDown', { altKey: true }).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(items()[0]);
  });

  it('leaves the whole collection with Tab in one step, both ways', () => {
    const { items } = attach(['a', 'b', 'c'], 'vertical');
    items()[0].focus();
    expect(keydown(items()[0], 'Tab').defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('after');
    items()[2].focus();
    keydown(items()[2], 'Tab', { shiftKey: true });
    expect(document.activeElement?.id).toBe('before');
  });

  it('skips hidden, inert and disabled elements when leaving', () => {
    const { container, root } = collection(['a'], 'vertical', false, false);
    const disabled = Object.assign(document.createElement('button'), { disabled: true });
    const inert = document.createElement('div');
    inert.setAttribute('inert', '');
    inert.append(document.createElement('button'));
    const hidden = document.createElement('button');
    hidden.setAttribute('aria-hidden', 'true');
    const target = Object.assign(document.createElement('a'), { href: '#x' });
    root.append(disabled, inert, hidden, target);
    placeItems([disabled, inert.firstElementChild as HTMLElement, hidden, target]);
    expect(focusableOutside(container, 'forward')).toBe(target);
    expect(focusableOutside(container, 'backward')).toBeNull();
  });

  it('removes with Delete and moves the focus to the next item, or the previous for the last', () => {
    const removed: string[] = [];
    const { items } = attach(['a', 'b', 'c'], 'vertical', { onRemove: (id) => removed.push(id) });
    items()[1].focus();
    expect(keydown(items()[1], 'Delete').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(items()[2]);
    keydown(items()[2], 'Backspace');
    expect(document.activeElement).toBe(items()[1]);
    expect(removed).toEqual(['b', 'c']);
    expect(items()[1].hasAttribute('data-roving-active')).toBe(true);
  });

  it('stops listening once detached', () => {
    const onRemove = vi.fn();
    const built = collection(['a'], 'vertical');
    const detach = collectionKeyboard({ onRemove })(built.container) as () => void;
    detach();
    built.items()[0].focus();
    keydown(built.items()[0], 'Delete');
    expect(onRemove).not.toHaveBeenCalled();
  });
});
