// A scrolling box for the unit tests' DOM, which lays nothing out: it is
// `height` pixels high, its content is as tall as the spacers and rows of
// the windowed lists inside it say (a drawn row counts `rowHeight`), and its
// position moves as a browser's would, with a "scroll" event.

import { WINDOW_INDEX_ATTRIBUTE } from '../row-window.svelte';

export type ScrollBox = {
  box: HTMLElement;
  /** Scrolls to `top` (kept within the content) and lets the page answer. */
  scrollTo(top: number): void;
  /** Makes `element` read as lying `offset` pixels below the top of the box's content. */
  place(element: Element, offset?: number): void;
};

const rect = (top: number, height: number): DOMRect =>
  ({ top, bottom: top + height, left: 0, right: 800, width: 800, height, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;

/** Turns `box` (a new element when none is given) into a scroll box and puts it in the document. */
export function scrollBox(height: number, rowHeight: number, box: HTMLElement = document.createElement('div')): ScrollBox {
  box.style.overflowY = 'auto';
  box.style.maxHeight = `${height}px`;
  let top = 0;
  const content = () => {
    let total = 0;
    for (const spacer of box.querySelectorAll<HTMLElement>('[aria-hidden="true"][style*="height"], [aria-hidden="true"] > td[style*="height"]')) {
      total += parseFloat(spacer.style.height) || 0;
    }
    return total + box.querySelectorAll(`[${WINDOW_INDEX_ATTRIBUTE}]`).length * rowHeight;
  };
  Object.defineProperty(box, 'clientHeight', { configurable: true, get: () => height });
  Object.defineProperty(box, 'scrollHeight', { configurable: true, get: () => Math.max(height, content()) });
  Object.defineProperty(box, 'scrollTop', {
    configurable: true,
    get: () => top,
    set: (value: number) => {
      top = Math.max(0, Math.min(value, box.scrollHeight - height));
    }
  });
  box.getBoundingClientRect = () => rect(0, height);
  box.scrollTo = ((options: ScrollToOptions | number) => {
    box.scrollTop = typeof options === 'number' ? options : (options.top ?? top);
    box.dispatchEvent(new Event('scroll'));
  }) as typeof box.scrollTo;
  if (!box.isConnected) document.body.append(box);
  return {
    box,
    scrollTo: (value) => box.scrollTo({ top: value }),
    place(element, offset = 0) {
      (element as HTMLElement).getBoundingClientRect = () => rect(offset - top, 0);
    }
  };
}
