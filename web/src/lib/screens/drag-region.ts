// The window-drag marker: a primary press on an element carrying
// `data-window-drag` (the empty parts of the title bar) moves the window.
// A press on a button, a tab or anything inside one never does.

export const WINDOW_DRAG_ATTRIBUTE = 'data-window-drag';

export function startsWindowDrag(event: Pick<MouseEvent, 'button' | 'target'>): boolean {
  if (event.button !== 0) return false;
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute(WINDOW_DRAG_ATTRIBUTE)) return false;
  return target.closest('button, [role="tab"]') === null;
}
