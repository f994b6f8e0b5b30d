// The page's one hover card: shown above an element registered for it after
// the pointer rests there, kept while the pointer moves into the card, and
// closed at once by Escape, a scroll, a press or the window losing focus.

import { mount, unmount } from 'svelte';
import { hoverIntent } from '$lib/ui/hover-intent';
import HoverCard from './HoverCard.svelte';
import type { HoverProps } from './hover-placement';

const registered = new Map<Element, () => HoverProps>();
let card: { instance: ReturnType<typeof mount>; host: HTMLElement } | null = null;
let removeWindowListeners: (() => void) | null = null;

const intent = hoverIntent<Element>({
  open(anchor) {
    const props = registered.get(anchor)?.();
    if (!props || !anchor.isConnected) {
      intent.closeNow();
      return;
    }
    const rect = anchor.getBoundingClientRect();
    const host = document.createElement('div');
    document.body.append(host);
    const instance = mount(HoverCard, {
      target: host,
      props: {
        preview: props,
        anchor: { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right },
        onenter: () => intent.enterCard(),
        onleave: () => intent.leave()
      }
    });
    card = { instance, host };
    const closeAtOnce = () => intent.closeNow();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeAtOnce();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('scroll', closeAtOnce, true);
    window.addEventListener('pointerdown', closeAtOnce, true);
    window.addEventListener('blur', closeAtOnce);
    removeWindowListeners = () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('scroll', closeAtOnce, true);
      window.removeEventListener('pointerdown', closeAtOnce, true);
      window.removeEventListener('blur', closeAtOnce);
    };
  },
  close() {
    removeWindowListeners?.();
    removeWindowListeners = null;
    if (card) {
      void unmount(card.instance);
      card.host.remove();
    }
    card = null;
  }
});

export const closeHoverPreview = (): void => intent.closeNow();

/** Shows the card of `getProps()` over `element`; the returned function undoes it. */
export function registerHoverPreview(element: HTMLElement, getProps: () => HoverProps): () => void {
  registered.set(element, getProps);
  const enter = (event: PointerEvent) => {
    // Not for touch, and not while a button is held (a drag passing over).
    if (event.pointerType === 'touch' || event.buttons !== 0) return;
    intent.enterAnchor(element);
  };
  const leave = () => intent.leave();
  element.addEventListener('pointerenter', enter);
  element.addEventListener('pointerleave', leave);
  return () => {
    element.removeEventListener('pointerenter', enter);
    element.removeEventListener('pointerleave', leave);
    registered.delete(element);
    if (intent.openAnchor === element) intent.closeNow();
  };
}

/** `registerHoverPreview` as an element action. */
export function hoverPreview(element: HTMLElement, props: HoverProps) {
  let current = props;
  const cleanup = registerHoverPreview(element, () => current);
  return {
    update(next: HoverProps) {
      current = next;
    },
    destroy: cleanup
  };
}
