// The view a user last had on a board, kept in the page's storage so that
// reopening the board shows the same place. A stored value may be old or
// hand-edited: only an object of finite numbers with a positive scale is
// used, the scale brought within the zoom limits.

import { MAX_ZOOM, MIN_ZOOM, type Viewport } from '$lib/whiteboard/geometry/viewport';
import type { StorageLike } from '$lib/whiteboard/tools/defaults';

export const VIEW_SAVE_DELAY_MS = 300;

export const viewKey = (workspaceId: string, boardId: string): string => `ombrel.wb.view.${workspaceId}.${boardId}`;

/** The stored view, or null when there is none or it cannot be used. */
export function parseStoredView(text: string | null): Viewport | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { x, y, scale } = value as Record<string, unknown>;
  if (typeof x !== 'number' || typeof y !== 'number' || typeof scale !== 'number') return null;
  if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(scale) || scale <= 0) return null;
  return { x, y, scale: Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, scale)) };
}

export function readStoredView(storage: StorageLike | null, workspaceId: string, boardId: string): Viewport | null {
  try {
    return parseStoredView(storage?.getItem(viewKey(workspaceId, boardId)) ?? null);
  } catch (error) {
    console.warn('[whiteboard] vue mémorisée illisible', error);
    return null;
  }
}

export type ViewSaver = {
  /** Keeps the view; written once the delay after the first unsaved change ends. */
  schedule(view: Viewport): void;
  /** Writes `view` (or the last kept one) now and stops the timer. */
  flush(view?: Viewport | null): void;
};

export function createViewSaver(
  storage: StorageLike | null,
  workspaceId: string,
  boardId: string,
  // Called as methods of this object: the browser's own timer functions refuse another `this`.
  timers: { set(run: () => void, ms: number): unknown; clear(handle: unknown): void } = {
    set: (run, ms) => setTimeout(run, ms),
    clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
  }
): ViewSaver {
  const key = viewKey(workspaceId, boardId);
  let pending: Viewport | null = null;
  let timer: unknown = null;
  const write = (view: Viewport) => {
    if (![view.x, view.y, view.scale].every(Number.isFinite) || view.scale <= 0) return;
    try {
      storage?.setItem(key, JSON.stringify({ x: view.x, y: view.y, scale: Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.scale)) }));
    } catch (error) {
      console.warn('[whiteboard] vue non mémorisée', error);
    }
  };
  return {
    schedule(view) {
      pending = { x: view.x, y: view.y, scale: view.scale };
      // One timer from the first unsaved change: a steady pan still saves every 300 ms.
      if (timer !== null) return;
      timer = timers.set(() => {
        timer = null;
        if (pending) write(pending);
        pending = null;
      }, VIEW_SAVE_DELAY_MS);
    },
    flush(view) {
      if (timer !== null) timers.clear(timer);
      timer = null;
      const last = view ?? pending;
      pending = null;
      if (last) write(last);
    }
  };
}
