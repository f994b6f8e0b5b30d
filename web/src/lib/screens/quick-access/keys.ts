// The palette's keys, one row each. Every row that applies cancels the key's
// default; Escape and the arrows also act from anywhere in the window while
// the focus is outside a text field.

import type { QuickAccessMode } from '$lib/stores/quick-access.svelte';

export type PaletteAction = 'leave-mode' | 'clear-query' | 'hide' | 'next' | 'previous' | 'run' | 'mode-all';
export type PaletteKeyState = { query: string; mode: QuickAccessMode };

type KeyRow = { key: string; fromWindow: boolean; action(state: PaletteKeyState): PaletteAction | null };

export const paletteKeys: readonly KeyRow[] = [
  {
    key: 'Escape',
    fromWindow: true,
    action: (state) => (state.mode !== 'all' ? 'leave-mode' : state.query !== '' ? 'clear-query' : 'hide')
  },
  { key: 'ArrowDown', fromWindow: true, action: () => 'next' },
  { key: 'ArrowUp', fromWindow: true, action: () => 'previous' },
  { key: 'Enter', fromWindow: false, action: () => 'run' },
  { key: 'Backspace', fromWindow: false, action: (state) => (state.query === '' && state.mode !== 'all' ? 'mode-all' : null) }
];

/** What a key pressed in the input (or, `fromWindow`, elsewhere in the window) does; null when it is left alone. */
export function paletteKeyAction(key: string, state: PaletteKeyState, fromWindow = false): PaletteAction | null {
  const row = paletteKeys.find((candidate) => candidate.key === key);
  if (!row || (fromWindow && !row.fromWindow)) return null;
  return row.action(state);
}

/** Whether the focus is in something that takes typing: an input, a text area, a select or an editable element. */
export function isTextField(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

export const PREVIEW_STORAGE_KEY = 'ombrel.search.previewOpen';

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;
const storageOrNull = (): StorageLike | null => {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
};

/** The preview is open unless "false" is stored; unreadable storage counts as open. */
export function readPreviewOpen(storage: StorageLike | null = storageOrNull()): boolean {
  try {
    return storage?.getItem(PREVIEW_STORAGE_KEY) !== 'false';
  } catch {
    return true;
  }
}

export function writePreviewOpen(open: boolean, storage: StorageLike | null = storageOrNull()): void {
  try {
    storage?.setItem(PREVIEW_STORAGE_KEY, open ? 'true' : 'false');
  } catch {
    // A preference that cannot be kept is only forgotten.
  }
}
