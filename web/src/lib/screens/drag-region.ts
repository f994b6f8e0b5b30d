// The window-drag marker: a primary press on an element carrying
// `data-window-drag` (the empty parts of the title bar) moves the window,
// and a double press there maximises or restores it, as a system title bar
// does. A press on a button, a tab or anything inside one never does.

import { startDraggingWindow, toggleMaximizeWindow } from '$lib/api/window';

export const WINDOW_DRAG_ATTRIBUTE = 'data-window-drag';

export function startsWindowDrag(event: Pick<MouseEvent, 'button' | 'target'>): boolean {
  if (event.button !== 0) return false;
  const target = event.target;
  if (!(target instanceof Element) || !target.hasAttribute(WINDOW_DRAG_ATTRIBUTE)) return false;
  return target.closest('button, [role="tab"]') === null;
}

export type WindowDragActions = { startDragging(): Promise<void>; toggleMaximize(): Promise<void> };
const windowActions: WindowDragActions = { startDragging: startDraggingWindow, toggleMaximize: toggleMaximizeWindow };

/**
 * Listens to the presses of `target` for the marked regions; answers the
 * removal. The second press of a double click comes as a press whose
 * `detail` is 2: it toggles the maximised state instead of dragging again.
 */
export function installWindowDrag(target: Pick<Window, 'addEventListener' | 'removeEventListener'>, actions = windowActions): () => void {
  const onPress = (event: MouseEvent) => {
    if (!startsWindowDrag(event)) return;
    if (event.detail >= 2) actions.toggleMaximize().catch((error: unknown) => console.warn('[fenêtre] agrandissement refusé', error));
    else actions.startDragging().catch((error: unknown) => console.warn('[fenêtre] déplacement refusé', error));
  };
  target.addEventListener('mousedown', onPress);
  return () => target.removeEventListener('mousedown', onPress);
}
