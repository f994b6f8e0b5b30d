// A scrolling box for the unit tests' DOM, which lays nothing out: it is
// `size` pixels high (or wide, scrolling sideways), its content is as long
// as the spacers and rows of the windowed lists inside it say (a drawn row
// counts `rowSize`), and its position moves as a browser's would, with a
// "scroll" event.

import { WINDOW_INDEX_ATTRIBUTE } from '../row-window.svelte';

export type ScrollBox = {
  box: HTMLElement;
  /** Scrolls to `offset` (kept within the content) and lets the page answer. */
  scrollTo(offset: number): void;
  /** Makes `element` read as lying `offset` pixels below the top of the box's content. */
  place(element: Element, offset?: number): void;
};

const rect = (top: number, height: number, left = 0, width = 800): DOMRect =>
  ({ top, bottom: top + height, left, right: left + width, width, height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;

/**
 * Turns `box` (a new element when none is given) into a scroll box and puts
 * it in the document; `sideways`, it scrolls along its width.
 */
export function scrollBox(size: number, rowSize: number, box: HTMLElement = document.createElement('div'), sideways = false): ScrollBox {
  const along = sideways ? 'width' : 'height';
  if (!sideways) {
    box.style.overflowY = 'auto';
    box.style.maxHeight = `${size}px`;
  }
  let offset = 0;
  const content = () => {
    let total = 0;
    for (const spacer of box.querySelectorAll<HTMLElement>(`[aria-hidden="true"][style*="${along}"], [aria-hidden="true"] > td[style*="${along}"]`)) {
      total += parseFloat(spacer.style[along]) || 0;
    }
    return total + box.querySelectorAll(`[${WINDOW_INDEX_ATTRIBUTE}]`).length * rowSize;
  };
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
  return {
    box,
    scrollTo: (value) => box.scrollTo(sideways ? { left: value } : { top: value }),
    place(element, at = 0) {
      (element as HTMLElement).getBoundingClientRect = () => rect(at - offset, 0);
    }
  };
}
