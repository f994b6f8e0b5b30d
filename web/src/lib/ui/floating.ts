// A component mounted in its own layer of the page, attached to a screen
// rectangle: the object picker next to a caret, the icon picker under a
// button. The layer lives until `close`.
import { mount, unmount, type Component } from 'svelte';
import { EDGE, type Anchor } from './placement';

export type FloatingAnchor = { getRect(): Anchor | null | undefined };
export type FloatingOptions = { placement?: 'below' | 'flip' };
export type Floating<Props> = { el: HTMLElement; update(props: Props): void; reposition(): void; close(): void };

/** The height assumed for a layer that has not been drawn yet. */
const UNMEASURED_HEIGHT = 200;

export type LayerPosition = { top: number; left: number; translate: boolean };

/**
 * Where a layer of height `height` goes for a rectangle, in viewport
 * coordinates: below it, or above it when it would pass the window's bottom
 * and there is room above ("below"); above unless there is no room ("flip").
 */
export function floatingPosition(
  rect: Anchor,
  height: number,
  viewHeight: number,
  placement: 'below' | 'flip',
  width = 0,
  viewWidth = Infinity
): LayerPosition {
  // A layer opened near the right edge is pulled back into the window.
  const left = Math.max(EDGE, Math.min(rect.left, viewWidth - width - EDGE));
  if (placement === 'flip') return { top: rect.top < height ? rect.bottom : rect.top - height, left, translate: false };
  if (rect.bottom + height > viewHeight && rect.top >= height) return { top: rect.top, left, translate: true };
  return { top: rect.bottom, left, translate: false };
}

export function mountFloating<Props extends Record<string, unknown>>(
  component: Component<Props>,
  props: Props,
  anchor: FloatingAnchor,
  options: FloatingOptions = {}
): Floating<Props> {
  const placement = options.placement ?? 'below';
  const el = document.createElement('div');
  el.style.cssText = 'position:absolute;z-index:1000';
  // Every read comes before the writes, and the layer starts where it
  // usually stays (below its rectangle): the one layout of the opening then
  // measures it in place, and it moves only when it has to go above.
  const place = (at: LayerPosition) => {
    const top = `${at.top + window.scrollY}px`;
    const left = `${at.left + window.scrollX}px`;
    const transform = at.translate ? 'translateY(-100%)' : '';
    if (el.style.top !== top) el.style.top = top;
    if (el.style.left !== left) el.style.left = left;
    if (el.style.transform !== transform) el.style.transform = transform;
  };
  const first = anchor.getRect();
  if (first) place(floatingPosition(first, 0, Infinity, 'below'));
  document.body.append(el);
  let instance: Record<string, unknown> | null = mount(component, { target: el, props });
  let closed = false;

  const reposition = () => {
    const rect = anchor.getRect();
    if (!rect || closed) return;
    const height = el.offsetHeight || UNMEASURED_HEIGHT;
    place(floatingPosition(rect, height, window.innerHeight, placement, el.offsetWidth, window.innerWidth));
  };
  reposition();

  return {
    el,
    update(next: Props) {
      if (closed) return;
      if (instance) unmount(instance);
      instance = mount(component, { target: el, props: next });
    },
    reposition,
    close() {
      if (closed) return;
      closed = true;
      if (instance) unmount(instance);
      instance = null;
      el.remove();
    }
  };
}
