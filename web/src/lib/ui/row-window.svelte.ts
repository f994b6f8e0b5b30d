// Drawing only the rows of a long list that are in view, with a margin on
// both sides: the one windowing of the page's tables (the project's task
// tables and boards too), lists, board columns, galleries and carousels, over
// @tanstack/virtual-core. The rows scroll in their own box when its height
// is bounded, else in the nearest box that scrolls (a page's sheet, the type
// screen's body, a project view); a carousel's cards scroll sideways in
// their own row. The rows not drawn are spacers of their measured (or
// estimated) size, so the scroll bar and the rows in view stay where a fully
// drawn list would put them. A row that holds the focus, or is being
// dragged, stays drawn while it scrolls away, so the focus and the drag are
// not lost with it.

import {
  defaultRangeExtractor,
  elementScroll,
  measureElement,
  observeElementOffset,
  observeElementRect,
  observeWindowOffset,
  observeWindowRect,
  Virtualizer,
  windowScroll,
  type Range,
  type Rect,
  type VirtualItem
} from '@tanstack/virtual-core';
import { tick, untrack } from 'svelte';
import type { Attachment } from 'svelte/attachments';

/** The attribute that carries a drawn row's index in the whole list. */
export const WINDOW_INDEX_ATTRIBUTE = 'data-window-index';
/** Rows drawn beyond each edge of the view. */
export const WINDOW_OVERSCAN = 12;
/** How close the view may come to the last drawn row before the margin is drawn again. */
export const WINDOW_SLACK = 3;

type Scroller = HTMLElement | Window;
type Key = string | number;

/** A drawn row, or the room of the rows not drawn between two drawn ones (or at an end). */
export type WindowEntry = { kind: 'row'; index: number; key: Key } | { kind: 'gap'; key: string; size: number };

export type RowWindowOptions = {
  /** The key of each row, in order: a row keeps its measured height by its key. */
  keys: () => readonly Key[];
  /** The height of a row (its width, sideways) before one is measured, or always when rows are not measured: measured rows not drawn yet take the first drawn one's. */
  rowHeight: () => number;
  /** Each row's height before it is measured, by index, when rows differ much (a row past the list's end takes `rowHeight`). */
  estimates?: () => readonly number[];
  /** The room the layout puts between two rows (a flex or grid gap). */
  gap?: () => number;
  /** Room above the first row inside the element the window is attached to (a header row). */
  leading?: () => number;
  /** Whether drawn rows are measured (rows carrying `row` below); else every row is `rowHeight`. */
  measured?: boolean;
  overscan?: number;
  /**
   * The attribute that carries a drawn row's index (`WINDOW_INDEX_ATTRIBUTE`
   * by default): a window whose rows hold windowed lists of their own takes
   * another, so that a row is never taken for one of its inner rows.
   */
  indexAttribute?: string;
  /** Rows kept drawn wherever the view is, by index (a list box's selected option, which its field names). */
  kept?: () => readonly number[];
  /** Called when the box the rows scroll in scrolls. */
  onScroll?: () => void;
  /** Called with a drawn row's index and the size it was measured at, when rows are measured. */
  onMeasured?: (index: number, size: number) => void;
  /**
   * Items laid out side by side in the element the window is attached to,
   * which scrolls them sideways itself: sizes, gaps and the leading room are
   * widths then.
   */
  horizontal?: boolean;
};

export type RowWindow = {
  /** The rows to draw and the gaps between them, in order. */
  readonly entries: readonly WindowEntry[];
  readonly count: number;
  /** On the element whose children are the rows (with the spacers). */
  readonly attach: Attachment<HTMLElement>;
  /** On each drawn row element (it must carry its index in the index attribute), when rows are measured. */
  readonly row: Attachment<HTMLElement>;
  /** Scrolls the row in view (drawing it) and resolves once it is drawn. */
  reveal(index: number): Promise<void>;
  /**
   * Keeps the row holding `target` drawn as the drag of a list that drags
   * with pointer events rather than the page's drag and drop, which the
   * window follows by itself; until `dragEnded`.
   */
  dragStarted(target: EventTarget | null): void;
  dragEnded(): void;
};

const SCROLLING = new Set(['auto', 'scroll', 'overlay']);

/**
 * The box the rows scroll in: the list's own when it scrolls with a bounded
 * height, else the nearest ancestor that scrolls (one whose content overflows
 * it or whose height is bounded: a box that clips one axis reads as scrolling
 * on the other without ever scrolling), else the window.
 */
export function scrollerOf(list: HTMLElement): Scroller {
  const view = list.ownerDocument.defaultView ?? window;
  const own = view.getComputedStyle(list);
  if (SCROLLING.has(own.overflowY) && own.maxHeight !== 'none' && own.maxHeight !== '') return list;
  for (let node = list.parentElement; node && node !== list.ownerDocument.body; node = node.parentElement) {
    const style = view.getComputedStyle(node);
    if (!SCROLLING.has(style.overflowY)) continue;
    if (node.scrollHeight > node.clientHeight || (style.maxHeight !== 'none' && style.maxHeight !== '')) return node;
  }
  return view;
}

const isWindow = (scroller: Scroller): scroller is Window => !('nodeType' in scroller);

/** How far the list's first row lies below the top of its scroller's content. */
function listStart(list: HTMLElement, scroller: Scroller, leading: number): number {
  if (scroller === list) return leading;
  const top = list.getBoundingClientRect().top + leading;
  if (isWindow(scroller)) return top + scroller.scrollY;
  return top - scroller.getBoundingClientRect().top - scroller.clientTop + scroller.scrollTop;
}

const offsetOf = (scroller: Scroller, horizontal = false) =>
  isWindow(scroller) ? (horizontal ? scroller.scrollX : scroller.scrollY) : horizontal ? scroller.scrollLeft : scroller.scrollTop;

/** A box not laid out yet (no height, or no width sideways) is taken as the window's: better too many rows than none. */
function laidOut(rect: Rect, view: Window, horizontal: boolean): Rect {
  if (horizontal) return rect.width > 0 ? rect : { width: view.innerWidth, height: rect.height };
  return rect.height > 0 ? rect : { width: rect.width, height: view.innerHeight };
}

/** The drawn rows of `items` with spacers for the rows between them (`start` and `end` count from the list's first row). */
export function windowEntries(items: readonly Pick<VirtualItem<Key>, 'index' | 'key' | 'start' | 'end'>[], total: number, gap: number): WindowEntry[] {
  const entries: WindowEntry[] = [];
  // A spacer stands where rows would, between two layout gaps of its own.
  let cursor = -gap;
  for (const item of items) {
    const room = item.start - cursor - 2 * gap;
    // The first spacer keeps its key while the list scrolls, so it is the same element throughout.
    if (room > 0.5) entries.push({ kind: 'gap', key: entries.length === 0 ? 'gap-start' : `gap-${item.index}`, size: room });
    entries.push({ kind: 'row', index: item.index, key: item.key });
    cursor = item.end;
  }
  const rest = total - cursor - gap;
  if (rest > 0.5) entries.push({ kind: 'gap', key: 'gap-end', size: rest });
  return entries;
}

const sameEntry = (a: WindowEntry, b: WindowEntry) =>
  a.kind === 'row' ? b.kind === 'row' && a.index === b.index : b.kind === 'gap' && Math.abs(a.size - b.size) < 0.01;

export function createRowWindow(options: RowWindowOptions): RowWindow {
  const overscan = options.overscan ?? WINDOW_OVERSCAN;
  const horizontal = options.horizontal ?? false;
  const gapOf = () => options.gap?.() ?? 0;
  const indexAttribute = options.indexAttribute ?? WINDOW_INDEX_ATTRIBUTE;
  // The height the first measured row was drawn at: the page's styles and
  // fonts make it, not the constant given. Rows not drawn yet take it, so
  // the room held for them is theirs and the end of the list does not move
  // further down as they are drawn.
  let drawnHeight: number | null = null;
  const estimateOf = (index: number) => options.estimates?.()[index] ?? drawnHeight ?? options.rowHeight();
  function learnDrawnHeight(size: number) {
    if (drawnHeight !== null || !options.measured || options.estimates) return;
    drawnHeight = size;
    if (Math.abs(size - options.rowHeight()) < 0.5) return;
    // Not while the virtualizer is taking this measure in.
    queueMicrotask(() => {
      apply();
      virtualizer.measure({ keepMeasured: true });
    });
  }
  // Bumped by the virtualizer when what it draws changes: the entries follow it.
  let version = $state(0);
  let scroller: Scroller | null = null;
  let list: HTMLElement | null = null;
  let margin = 0;
  // Rows kept drawn out of view, by key: the focused one and the dragged one.
  const pinned = new Map<'focus' | 'drag', Key>();

  const keys = $derived(options.keys());
  // A new function for a new list: the virtualizer then rebuilds its row offsets.
  const keyOf = $derived.by(() => {
    const current = keys;
    return (index: number) => current[index] ?? index;
  });

  let kept: readonly number[] = [];
  function findPinned(): number[] {
    const found = kept.filter((index) => Number.isInteger(index) && index >= 0);
    for (const key of pinned.values()) {
      const at = keys.indexOf(key);
      if (at >= 0 && !found.includes(at)) found.push(at);
    }
    return found;
  }

  // The rows drawn move in steps: while the rows in view stay at least
  // WINDOW_SLACK rows inside the drawn ones, the same rows stay drawn, and
  // once they come closer both margins are drawn again. A fast scroll then
  // adds and takes out rows every few frames instead of at each one: each
  // change lays out every drawn row again (a table's whole section), which
  // on a window painted without a graphics card cost as much as painting
  // the rows. Never more rows than the view and its two margins. (Margins
  // drawn mostly ahead of the scroll made longer steps, at no gain.)
  let drawnFrom = 0;
  let drawnTo = -1;
  const steppedRange = (range: Range): number[] => {
    const { startIndex, endIndex, count } = range;
    if (endIndex < startIndex || endIndex >= count) {
      drawnTo = -1;
      return defaultRangeExtractor(range);
    }
    // A row short of the overscan where it has rows to spare: a margin as
    // wide as the overscan drew the margins again at every row scrolled in.
    const margin = Math.min(WINDOW_SLACK, Math.max(1, range.overscan - 1));
    const keeps =
      drawnTo < count &&
      drawnTo - drawnFrom <= endIndex - startIndex + 2 * range.overscan &&
      (drawnFrom === 0 || drawnFrom <= startIndex - margin) &&
      (drawnTo === count - 1 ? endIndex <= drawnTo : drawnTo >= endIndex + margin);
    if (!keeps) {
      const fresh = defaultRangeExtractor(range);
      drawnFrom = fresh[0];
      drawnTo = fresh[fresh.length - 1];
      return fresh;
    }
    const indexes: number[] = [];
    for (let index = drawnFrom; index <= drawnTo; index += 1) indexes.push(index);
    return indexes;
  };

  // A new extractor when the pinned rows change: the virtualizer keeps its
  // drawn indexes until one of what they come from changes.
  const extractorOf = (extra: readonly number[]) => (range: Range) => {
    const indexes = steppedRange(range);
    const first = indexes[0] ?? Infinity;
    const last = indexes[indexes.length - 1] ?? -Infinity;
    // A pinned row may have left a list that shrank before it is pinned again.
    const outside = extra.filter((index) => index < range.count && (index < first || index > last));
    return outside.length === 0 ? indexes : [...indexes, ...outside].sort((a, b) => a - b);
  };
  let rangeExtractor = extractorOf([]);
  const repin = () => {
    rangeExtractor = extractorOf(findPinned());
  };

  const virtualizer = new Virtualizer<Scroller, HTMLElement, Key>(settings(0, (index) => index));

  function settings(count: number, getItemKey: (index: number) => Key) {
    return {
      count,
      getItemKey,
      getScrollElement: () => scroller,
      estimateSize: estimateOf,
      gap: gapOf(),
      horizontal,
      overscan,
      scrollMargin: margin,
      rangeExtractor,
      indexAttribute,
      // The first read of the position is the box's own: attaching never scrolls it.
      initialOffset: () => (scroller ? offsetOf(scroller, horizontal) : 0),
      observeElementRect: (instance: Virtualizer<Scroller, HTMLElement, Key>, cb: (rect: Rect) => void) => {
        const view = list?.ownerDocument.defaultView ?? window;
        const report = (rect: Rect) => cb(laidOut(rect, view, horizontal));
        return instance.scrollElement && isWindow(instance.scrollElement)
          ? observeWindowRect(instance as unknown as Virtualizer<Window, HTMLElement, Key>, report)
          : observeElementRect(instance as unknown as Virtualizer<HTMLElement, HTMLElement, Key>, report);
      },
      observeElementOffset: (instance: Virtualizer<Scroller, HTMLElement, Key>, cb: (offset: number, isScrolling: boolean) => void) =>
        instance.scrollElement && isWindow(instance.scrollElement)
          ? observeWindowOffset(instance as unknown as Virtualizer<Window, HTMLElement, Key>, cb)
          : observeElementOffset(instance as unknown as Virtualizer<HTMLElement, HTMLElement, Key>, cb),
      scrollToFn: (offset: number, how: { adjustments?: number; behavior?: ScrollBehavior }, instance: Virtualizer<Scroller, HTMLElement, Key>) => {
        const element = instance.scrollElement;
        if (!element || Math.abs(offsetOf(element, horizontal) - offset - (how.adjustments ?? 0)) < 0.5) return;
        if (isWindow(element)) windowScroll(offset, how, instance as unknown as Virtualizer<Window, HTMLElement, Key>);
        else elementScroll(offset, how, instance as unknown as Virtualizer<HTMLElement, HTMLElement, Key>);
      },
      // A row not laid out (its sheet put away, say) reads 0 high: it keeps what it had, lest every row fit in the view.
      // A row just drawn is not read at once where a resize observer
      // reports it after the layout (it does for every row observed): a
      // read then laid the page out in the middle of its update, once per
      // row drawn (a key of the quick access, a scroll of a board).
      measureElement: (element: HTMLElement, entry: ResizeObserverEntry | undefined, instance: Virtualizer<Scroller, HTMLElement, Key>) => {
        const observed = entry !== undefined || typeof element.ownerDocument.defaultView?.ResizeObserver !== 'function';
        const size = observed ? measureElement(element, entry, instance) : 0;
        const index = instance.indexFromElement(element);
        if (size > 0) {
          learnDrawnHeight(size);
          options.onMeasured?.(index, size);
          return size;
        }
        return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? estimateOf(index);
      },
      onChange: () => {
        version++;
      }
    };
  }

  const apply = () => virtualizer.setOptions(settings(keys.length, keyOf));

  // The entries of the last frame by key: an entry that did not change is
  // the same object again, so its row (and every cell in it) is not
  // updated while the list scrolls; only the rows scrolled in are drawn.
  let held = new Map<Key, WindowEntry>();
  const entries = $derived.by(() => {
    void version;
    const keep = options.kept?.() ?? [];
    if (keep.length !== kept.length || keep.some((index, at) => index !== kept[at])) {
      kept = keep;
      repin();
    }
    apply();
    const items = virtualizer.getVirtualItems();
    const relative = items.map((item) => ({ index: item.index, key: item.key, start: item.start - margin, end: item.end - margin }));
    const next = windowEntries(relative, virtualizer.getTotalSize(), gapOf()).map((entry) => {
      const before = held.get(entry.key);
      return before && sameEntry(before, entry) ? before : entry;
    });
    held = new Map(next.map((entry) => [entry.key, entry]));
    return next;
  });

  // A new list (or a new length): the virtualizer settles on it after the rows are drawn.
  $effect(() => {
    void keyOf;
    untrack(() => {
      repin();
      apply();
      virtualizer._willUpdate();
    });
  });

  // Rows not measured take the estimate as it changes (a gallery's card height, read from a drawn card).
  $effect(() => {
    options.rowHeight();
    options.estimates?.();
    untrack(() => {
      apply();
      virtualizer.measure({ keepMeasured: true });
    });
  });

  /** Reads where the rows start again; true when it moved. */
  function measureStart(): boolean {
    if (!list || !scroller) return false;
    const next = listStart(list, scroller, options.leading?.() ?? 0);
    if (Math.abs(next - margin) < 0.5) return false;
    margin = next;
    apply();
    return true;
  }

  function follow(next: Scroller) {
    if (next === scroller) return;
    scroller = next;
    // A position read from another box means nothing here.
    virtualizer.scrollOffset = null;
    virtualizer.scrollRect = null;
    measureStart();
    apply();
    virtualizer._willUpdate();
  }

  // The attachment runs in an effect of the page's: what it reads there
  // (the rows' keys, through the options) would tear it down and attach it
  // again at each change of the list, and the virtualizer's answer to the
  // new box (the row version bumped, which it reads to bump it) would run it
  // again without end. It reads nothing reactive.
  const attach: Attachment<HTMLElement> = (element) => untrack(() => attachTo(element));
  function attachTo(element: HTMLElement) {
    list = element;
    // The window places its rows itself: the browser's scroll anchoring
    // would move the view once more. A list drawn by place gives a row
    // element another row as the window moves, which anchoring takes for
    // content shifted above the view and scrolls after, moving the window
    // again, frame after frame; and a row measured at another height is
    // already made up for by the virtualizer.
    const anchoring = element.style.overflowAnchor;
    element.style.overflowAnchor = 'none';
    const view = element.ownerDocument.defaultView ?? window;
    const stop = virtualizer._didMount();
    follow(horizontal ? element : scrollerOf(element));
    // Content above the list may have moved it since the last scroll: read
    // its place before the virtualizer reads the position (this listener
    // comes first), a read that lays nothing out while nothing changed.
    const onScroll = () => {
      measureStart();
      options.onScroll?.();
    };
    let listening: Scroller | null = null;
    const listen = () => {
      if (listening === scroller) return;
      listening?.removeEventListener('scroll', onScroll, { capture: true });
      listening = scroller;
      listening?.addEventListener('scroll', onScroll, { passive: true, capture: true });
    };
    listen();
    // A bounded height set or lifted changes the box the rows scroll in.
    const resize =
      typeof view.ResizeObserver === 'function'
        ? new view.ResizeObserver(() => {
            follow(horizontal ? element : scrollerOf(element));
            listen();
            if (measureStart()) version++;
          })
        : null;
    resize?.observe(element);
    const onFocusIn = (event: FocusEvent) => pin('focus', event.target);
    const onFocusOut = (event: FocusEvent) => {
      if (!(event.relatedTarget instanceof Node) || !element.contains(event.relatedTarget)) unpin('focus');
    };
    const onDragStart = (event: DragEvent) => {
      if (event.target instanceof Node && element.contains(event.target)) pin('drag', event.target);
    };
    const onDragEnd = () => unpin('drag');
    const doc = element.ownerDocument;
    element.addEventListener('focusin', onFocusIn);
    element.addEventListener('focusout', onFocusOut);
    // Heard at the document, before anything: a drag start may be taken
    // there and go no further (a view's cards are), or stop at its item.
    doc.addEventListener('dragstart', onDragStart, true);
    doc.addEventListener('dragend', onDragEnd, true);
    return () => {
      resize?.disconnect();
      listening?.removeEventListener('scroll', onScroll, { capture: true });
      element.removeEventListener('focusin', onFocusIn);
      element.removeEventListener('focusout', onFocusOut);
      doc.removeEventListener('dragstart', onDragStart, true);
      doc.removeEventListener('dragend', onDragEnd, true);
      stop();
      element.style.overflowAnchor = anchoring;
      scroller = null;
      list = null;
    };
  }

  function pin(reason: 'focus' | 'drag', target: EventTarget | null) {
    const row = target instanceof Element ? target.closest(`[${indexAttribute}]`) : null;
    const index = row ? Number(row.getAttribute(indexAttribute)) : NaN;
    if (!Number.isInteger(index) || index < 0 || index >= keys.length) return;
    if (pinned.get(reason) === keys[index]) return;
    pinned.set(reason, keys[index]);
    repin();
  }

  function unpin(reason: 'focus' | 'drag') {
    if (!pinned.delete(reason)) return;
    repin();
    // A focus lost as its row is taken out is reported while the page is
    // drawn, when no state may change: the entries follow right after.
    queueMicrotask(() => version++);
  }

  const row: Attachment<HTMLElement> = (element) => {
    if (options.measured) untrack(() => virtualizer.measureElement(element));
  };

  async function reveal(index: number): Promise<void> {
    if (index < 0 || index >= keys.length) return;
    // A row drawn already (in the margin, say) is scrolled in view without
    // waiting for the scroll to settle: arrow keys pressed one after the
    // other each move at once.
    if (virtualizer.getVirtualItems().some((item) => item.index === index)) {
      virtualizer.scrollToIndex(index, { align: 'auto' });
      await tick();
      return;
    }
    await new Promise<void>((resolve) => {
      virtualizer.scrollToIndex(index, { align: 'auto', onSettled: () => resolve() });
      // A list not attached to a box settles nowhere: its rows are drawn as they are.
      if (!scroller) resolve();
    });
    version++;
    await tick();
  }

  return {
    get entries() {
      return entries;
    },
    get count() {
      return keys.length;
    },
    attach,
    row,
    reveal,
    dragStarted: (target) => pin('drag', target),
    dragEnded: () => unpin('drag')
  };
}
