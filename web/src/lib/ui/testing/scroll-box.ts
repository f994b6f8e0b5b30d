// A scrolling box for the unit tests' DOM, which lays nothing out: it is
// `size` pixels high (or wide, scrolling sideways), its content is as long
// as the spacers and rows of the windowed lists inside it say (a drawn row
// counts `rowSize`), and its position moves as a browser's would, with a
// "scroll" event. With `anchoring`, it also scrolls as a browser's scroll
// anchoring does: when what is drawn changes, the first row or spacer that
// was in view keeps its place on the screen, the box scrolling by as much
// as it moved in the content, unless it stands in an element whose
// `overflow-anchor` is "none".

import { WINDOW_INDEX_ATTRIBUTE } from '../row-window.svelte';

export type ScrollBox = {
  box: HTMLElement;
  /** Scrolls to `offset` (kept within the content) and lets the page answer. */
  scrollTo(offset: number): void;
  /** Makes `element` read as lying `offset` pixels below the top of the box's content. */
  place(element: Element, offset?: number): void;
  /** Where a drawn row or spacer starts in the box's content, as the box lays them out one after the other. */
  startOf(element: Element): number | undefined;
};

export type ScrollBoxOptions = {
  /** The drawn rows (those carrying the windowed list's index attribute by default). */
  rows?: string;
  /** The spacers (by default any element hidden from assistive technologies with an inline size: a list whose rows hold such icons names its own). */
  spacers?: string;
  /** A drawn row's size (`rowSize` by default). */
  sizeOf?: (row: Element) => number;
  anchoring?: boolean;
};

const rect = (top: number, height: number, left = 0, width = 800): DOMRect =>
  ({ top, bottom: top + height, left, right: left + width, width, height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;

/**
 * Turns `box` (a new element when none is given) into a scroll box and puts
 * it in the document; `sideways`, it scrolls along its width.
 */
export function scrollBox(
  size: number,
  rowSize: number,
  box: HTMLElement = document.createElement('div'),
  sideways = false,
  options: ScrollBoxOptions = {}
): ScrollBox {
  const along = sideways ? 'width' : 'height';
  if (!sideways) {
    box.style.overflowY = 'auto';
    box.style.maxHeight = `${size}px`;
  }
  let offset = 0;
  const spacers = options.spacers ?? `[aria-hidden="true"][style*="${along}"], [aria-hidden="true"] > td[style*="${along}"]`;
  const rows = options.rows ?? `[${WINDOW_INDEX_ATTRIBUTE}]`;
  const sizeOf = (element: Element) =>
    element.matches(spacers) ? parseFloat((element as HTMLElement).style[along]) || 0 : (options.sizeOf?.(element) ?? rowSize);
  // The rows and spacers one after the other, each with where it starts.
  const laidOut = () => {
    const starts = new Map<Element, number>();
    let at = 0;
    for (const element of box.querySelectorAll(`${spacers}, ${rows}`)) {
      starts.set(element, at);
      at += sizeOf(element);
    }
    return { starts, total: at };
  };
  const content = () => laidOut().total;
  const [client, scrolled, position] = sideways ? (['clientWidth', 'scrollWidth', 'scrollLeft'] as const) : (['clientHeight', 'scrollHeight', 'scrollTop'] as const);
  Object.defineProperty(box, client, { configurable: true, get: () => size });
  Object.defineProperty(box, scrolled, { configurable: true, get: () => Math.max(size, content()) });
  Object.defineProperty(box, position, {
    configurable: true,
    get: () => offset,
    set: (value: number) => {
      offset = Math.max(0, Math.min(value, box[scrolled] - size));
    }
  });
  box.getBoundingClientRect = () => (sideways ? rect(0, 200, 0, size) : rect(0, size));
  box.scrollTo = ((options: ScrollToOptions | number) => {
    box[position] = typeof options === 'number' ? options : ((sideways ? options.left : options.top) ?? offset);
    box.dispatchEvent(new Event('scroll'));
  }) as typeof box.scrollTo;
  if (!box.isConnected) document.body.append(box);
  if (options.anchoring) anchorScrolling(box, size, laidOut, sizeOf, (value) => box.scrollTo(sideways ? { left: value } : { top: value }));
  return {
    box,
    scrollTo: (value) => box.scrollTo(sideways ? { left: value } : { top: value }),
    place(element, at = 0) {
      (element as HTMLElement).getBoundingClientRect = () => rect(at - offset, 0);
    },
    startOf: (element) => laidOut().starts.get(element)
  };
}

// The anchor is chosen as the box scrolls (a browser lays the page out
// before the rows follow the scroll), and the box follows it once the rows
// change; an anchor taken out of the page moves nothing.
function anchorScrolling(
  box: HTMLElement,
  size: number,
  laidOut: () => { starts: Map<Element, number> },
  sizeOf: (element: Element) => number,
  scrollTo: (offset: number) => void
) {
  const position = () => box.scrollTop || box.scrollLeft;
  const optedOut = (element: Element) => {
    for (let node: Element | null = element; node; node = node === box ? null : node.parentElement) {
      if ((node as HTMLElement).style?.overflowAnchor === 'none') return true;
    }
    return false;
  };
  let anchor: { element: Element; start: number } | null = null;
  const choose = () => {
    anchor = null;
    const view = position();
    for (const [element, start] of laidOut().starts) {
      if (start + sizeOf(element) <= view || start >= view + size) continue;
      if (!optedOut(element)) anchor = { element, start };
      return;
    }
  };
  box.addEventListener('scroll', choose, { capture: true });
  new MutationObserver(() => {
    const start = anchor ? laidOut().starts.get(anchor.element) : undefined;
    if (anchor && start !== undefined && Math.abs(start - anchor.start) > 0.5) scrollTo(position() + start - anchor.start);
    else choose();
  }).observe(box, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
}
