// Keyboard driving of every collection layout. Items are found through DOM
// attributes only, so any layout that marks its items works with these
// behaviours: arrows walk the layout's geometry, Alt + arrow moves the
// focused object, Tab leaves the collection in one step, Delete removes.

import type { Attachment } from 'svelte/attachments';

export type ItemLayout = 'vertical' | 'horizontal' | 'grid';

export const ITEM_SELECTOR = '[data-collection-item]';
const ARROWS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

export const isArrowKey = (key: string): boolean => ARROWS.has(key);

export function layoutOf(value: string | null | undefined): ItemLayout | null {
  return value === 'vertical' || value === 'horizontal' || value === 'grid' ? value : null;
}

/** The index an arrow key leads to, or null when it leads nowhere. */
export function nextItemIndex(index: number, key: string, count: number, layout: ItemLayout, columns = 1): number | null {
  if (!ARROWS.has(key) || count <= 0) return null;
  if (index < 0) return 0;
  const step = layout === 'grid' ? Math.max(1, Math.floor(columns) || 1) : 1;
  let next: number | null;
  switch (key) {
    case 'ArrowUp':
      next = layout === 'horizontal' ? null : index - step;
      break;
    case 'ArrowDown': {
      if (layout === 'horizontal') {
        next = null;
        break;
      }
      next = index + step;
      // From a full row onto a shorter last row: land on its last item.
      const lastRowStart = Math.floor((count - 1) / step) * step;
      if (layout === 'grid' && next >= count && index < lastRowStart) next = count - 1;
      break;
    }
    case 'ArrowLeft':
      next = layout === 'vertical' ? null : index - 1;
      break;
    default:
      next = layout === 'vertical' ? null : index + 1;
  }
  if (next === null || next < 0 || next >= count || next === index) return null;
  return next;
}

/** The number of items in the first visual row (at least 1). */
export function gridColumnCount(items: readonly HTMLElement[]): number {
  if (items.length === 0) return 1;
  const top = items[0].offsetTop;
  let count = 0;
  for (const item of items) {
    if (item.offsetTop !== top) break;
    count++;
  }
  return Math.max(1, count);
}

/**
 * What a layout that draws only the items in view tells the keyboard of all
 * of them: their object ids in order, the items per row of a grid, and how
 * to draw one in view.
 */
export type WindowedItems = {
  ids(): readonly string[];
  columns(): number;
  reveal(index: number): Promise<void>;
};
const windowedGroups = new WeakMap<Element, WindowedItems>();

export function registerWindowedItems(container: Element, items: WindowedItems): () => void {
  windowedGroups.set(container, items);
  return () => {
    if (windowedGroups.get(container) === items) windowedGroups.delete(container);
  };
}

/** Registers the element's items as a windowed group (see `WindowedItems`). */
export const windowedItems =
  (items: WindowedItems): Attachment<HTMLElement> =>
  (element) =>
    registerWindowedItems(element, items);

/** The windowed group an item belongs to, looked for up to `stop`. */
function windowedGroupOf(item: HTMLElement, stop: Element): { element: Element; items: WindowedItems } | null {
  for (let node = item.parentElement; node; node = node.parentElement) {
    const items = windowedGroups.get(node);
    if (items) return { element: node, items };
    if (node === stop) break;
  }
  return null;
}

/** Draws the item of that object in view and answers it, once drawn. */
async function shownItem(group: { element: Element; items: WindowedItems }, index: number): Promise<HTMLElement | null> {
  const id = group.items.ids()[index];
  if (id === undefined) return null;
  await group.items.reveal(index);
  return itemsOf(group.element).find((item) => item.dataset.objectId === id) ?? null;
}

type Reveal = (item: HTMLElement) => void;
const reveals = new WeakMap<Element, Reveal>();

export function registerItemReveal(container: Element, reveal: Reveal): () => void {
  reveals.set(container, reveal);
  return () => {
    if (reveals.get(container) === reveal) reveals.delete(container);
  };
}

function revealOf(item: HTMLElement): Reveal | undefined {
  for (let node = item.parentElement; node; node = node.parentElement) {
    const reveal = reveals.get(node);
    if (reveal) return reveal;
  }
  return undefined;
}

export function focusItem(item: HTMLElement): void {
  const reveal = revealOf(item);
  const focused = item.ownerDocument.activeElement === item;
  if (reveal) {
    if (!focused) item.focus({ preventScroll: true });
    reveal(item);
    return;
  }
  if (!focused) item.focus({ preventScroll: true });
  item.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
}

const itemsOf = (container: Element): HTMLElement[] => [...container.querySelectorAll<HTMLElement>(ITEM_SELECTOR)];

function currentItem(items: readonly HTMLElement[], active: Element | null): number {
  if (!active) return -1;
  return items.findIndex((item) => item === active || item.contains(active));
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
  '[contenteditable="true"]'
].join(',');

function hasVisibleBox(element: HTMLElement): boolean {
  return element.getClientRects().length > 0 || element.offsetWidth > 0 || element.offsetHeight > 0;
}

function isFocusable(element: HTMLElement): boolean {
  if (!element.matches(FOCUSABLE) || element.tabIndex < 0) return false;
  if (element.closest('[inert], [aria-hidden="true"]')) return false;
  return hasVisibleBox(element);
}

/** The first focusable element after the container (or the last one before it), not inside it. */
export function focusableOutside(container: Element, direction: 'forward' | 'backward'): HTMLElement | null {
  const all = [...container.ownerDocument.querySelectorAll<HTMLElement>(FOCUSABLE)];
  const outside = all.filter((element) => {
    if (container.contains(element)) return false;
    const position = container.compareDocumentPosition(element);
    return direction === 'forward'
      ? (position & Node.DOCUMENT_POSITION_FOLLOWING) !== 0
      : (position & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
  });
  if (direction === 'backward') outside.reverse();
  return outside.find(isFocusable) ?? null;
}

/** Arrow keys walk the container's items in the layout's geometry. */
export function arrowNavigation(layout: ItemLayout): Attachment<HTMLElement> {
  return (container) => {
    // The windowed item a press is drawing before it takes the focus: a press
    // that comes meanwhile goes on from there, not from the row still focused.
    let heading: { group: Element; index: number } | null = null;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey || event.ctrlKey || event.shiftKey || event.metaKey || !isArrowKey(event.key)) return;
      const items = itemsOf(container);
      const index = currentItem(items, container.ownerDocument.activeElement);
      if (index < 0) return;
      event.preventDefault();
      // Items of a windowed group move over all of the group's items, drawn or not.
      const group = windowedGroupOf(items[index], container);
      const id = items[index].dataset.objectId;
      if (group && id !== undefined) {
        const ids = group.items.ids();
        const from = heading?.group === group.element ? heading.index : ids.indexOf(id);
        const next = nextItemIndex(from, event.key, ids.length, layout, layout === 'grid' ? group.items.columns() : 1);
        if (next === null && from !== ids.indexOf(id)) return;
        if (next !== null) {
          const move = { group: group.element, index: next };
          heading = move;
          const arrived = (found: HTMLElement | null) => {
            if (heading !== move) return;
            heading = null;
            if (found) focusItem(found);
          };
          void shownItem(group, next).then(arrived, () => arrived(null));
          return;
        }
      }
      const columns = layout === 'grid' ? gridColumnCount(items) : 1;
      const next = nextItemIndex(index, event.key, items.length, layout, columns);
      if (next !== null) focusItem(items[next]);
    };
    container.addEventListener('keydown', onKeyDown);
    return () => container.removeEventListener('keydown', onKeyDown);
  };
}

export type CollectionKeyboardOptions = {
  onMove?: (objectId: string, index: number) => void;
  onRemove?: (objectId: string) => void;
};

function markActive(items: readonly HTMLElement[], active: HTMLElement | null): void {
  for (const item of items) {
    if (item === active) item.setAttribute('data-roving-active', '');
    else item.removeAttribute('data-roving-active');
  }
  applyRoving(items);
}

function applyRoving(items: readonly HTMLElement[]): void {
  const active = items.find((item) => item.hasAttribute('data-roving-active')) ?? items[0];
  for (const item of items) {
    const wanted = item === active ? 0 : -1;
    if (item.tabIndex !== wanted) item.tabIndex = wanted;
  }
}

/** Roving focus, Alt + arrow moves, one-step Tab and Delete for the items of a collection. */
export function collectionKeyboard(options: CollectionKeyboardOptions): Attachment<HTMLElement> {
  return (container) => {
    const view = container.ownerDocument.defaultView ?? window;
    applyRoving(itemsOf(container));
    const observer = new view.MutationObserver(() => applyRoving(itemsOf(container)));
    observer.observe(container, { childList: true, subtree: true });

    const onFocusIn = (event: FocusEvent) => {
      const items = itemsOf(container);
      const target = event.target as Element | null;
      const item = items.find((candidate) => candidate === target || (target && candidate.contains(target)));
      if (item && !item.hasAttribute('data-roving-active')) markActive(items, item);
    };

    const refocus = (objectId: string, group: { element: Element; items: WindowedItems } | null) => {
      view.requestAnimationFrame(async () => {
        let item = itemsOf(container).find((candidate) => candidate.dataset.objectId === objectId);
        if (!item && group) item = (await shownItem(group, group.items.ids().indexOf(objectId))) ?? undefined;
        if (!item) return;
        markActive(itemsOf(container), item);
        focusItem(item);
      });
    };

    const onKeyDown = (event: KeyboardEvent) => {
      const active = container.ownerDocument.activeElement as HTMLElement | null;
      const focusedItem = active && container.contains(active) && active.matches(ITEM_SELECTOR) ? active : null;

      if (event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && isArrowKey(event.key)) {
        if (!focusedItem) return;
        event.preventDefault();
        const objectId = focusedItem.dataset.objectId;
        const groupElement = focusedItem.parentElement?.closest<HTMLElement>('[data-reorder-layout]');
        const layout = layoutOf(groupElement?.dataset.reorderLayout);
        if (!options.onMove || !objectId || !groupElement || !layout || !container.contains(groupElement)) return;
        const windowed = windowedGroups.get(groupElement);
        const group = windowed ? null : itemsOf(groupElement).filter((item) => item.dataset.objectId);
        const ids = windowed ? windowed.ids() : group!.map((item) => item.dataset.objectId!);
        const columns = layout !== 'grid' ? 1 : windowed ? windowed.columns() : gridColumnCount(group!);
        const next = nextItemIndex(ids.indexOf(objectId), event.key, ids.length, layout, columns);
        if (next === null) return;
        options.onMove(objectId, next);
        refocus(objectId, windowed ? { element: groupElement, items: windowed } : null);
        return;
      }

      if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
        const target = focusableOutside(container, event.shiftKey ? 'backward' : 'forward');
        if (!target) return;
        event.preventDefault();
        target.focus();
        return;
      }

      if ((event.key === 'Delete' || event.key === 'Backspace') && !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey) {
        const objectId = focusedItem?.dataset.objectId;
        if (!options.onRemove || !focusedItem || !objectId) return;
        event.preventDefault();
        const items = itemsOf(container);
        const index = items.indexOf(focusedItem);
        const neighbour = items[index + 1] ?? items[index - 1] ?? null;
        options.onRemove(objectId);
        if (neighbour && neighbour.isConnected) {
          markActive(itemsOf(container), neighbour);
          focusItem(neighbour);
        }
      }
    };

    container.addEventListener('focusin', onFocusIn);
    container.addEventListener('keydown', onKeyDown);
    return () => {
      observer.disconnect();
      container.removeEventListener('focusin', onFocusIn);
      container.removeEventListener('keydown', onKeyDown);
    };
  };
}
