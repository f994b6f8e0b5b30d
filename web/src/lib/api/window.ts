// The page's own window, through the shell's window service: the title
// bar's buttons, dragging the window by the bar, full screen for
// presentations, and the shell's word after every size change.

import { listen, type Unlisten } from './bridge';
import { invokeCommand } from './command';

export const WINDOW_RESIZED_EVENT = 'window-resized';

export function minimizeWindow(): Promise<void> {
  return invokeCommand<void>('plugin:window|minimize');
}

export function toggleMaximizeWindow(): Promise<void> {
  return invokeCommand<void>('plugin:window|toggle_maximize');
}

/** The shell then hides the window to the tray or ends the program. */
export function closeWindow(): Promise<void> {
  return invokeCommand<void>('plugin:window|close');
}

export async function isWindowMaximized(): Promise<boolean> {
  return (await invokeCommand<unknown>('plugin:window|is_maximized')) === true;
}

/** Moves the window with the pointer until the press ends (called on a press). */
export function startDraggingWindow(): Promise<void> {
  return invokeCommand<void>('plugin:window|start_dragging');
}

export function setWindowFullscreen(fullscreen: boolean): Promise<void> {
  return invokeCommand<void>('plugin:window|set_fullscreen', { fullscreen });
}

export async function isWindowFullscreen(): Promise<boolean> {
  return (await invokeCommand<unknown>('plugin:window|is_fullscreen')) === true;
}

/** Follows the shell's resize event; the handler gets whether the window is now maximised, when said. */
export function onWindowResized(handler: (maximized: boolean | null) => void): Promise<Unlisten> {
  return listen(WINDOW_RESIZED_EVENT, (payload) => {
    const maximized = (payload as { maximized?: unknown } | null)?.maximized;
    handler(typeof maximized === 'boolean' ? maximized : null);
  });
}
