import { describe, expect, it } from 'vitest';
import type { QuickAccessMode } from '$lib/stores/quick-access.svelte';
import { paletteKeyAction, PREVIEW_STORAGE_KEY, readPreviewOpen, writePreviewOpen } from './keys';

describe('paletteKeyAction', () => {
  it.each<[string, string, QuickAccessMode, boolean, string | null]>([
    ['Escape', 'abc', 'titles', false, 'leave-mode'],
    ['Escape', '', 'content', false, 'leave-mode'],
    ['Escape', 'abc', 'all', false, 'clear-query'],
    ['Escape', '', 'all', false, 'hide'],
    ['ArrowDown', '', 'all', false, 'next'],
    ['ArrowUp', '', 'all', true, 'previous'],
    ['Enter', 'a', 'all', false, 'run'],
    ['Enter', 'a', 'all', true, null],
    ['Backspace', '', 'titles', false, 'mode-all'],
    ['Backspace', 'a', 'titles', false, null],
    ['Backspace', '', 'all', false, null],
    ['Backspace', '', 'titles', true, null],
    ['Escape', '', 'all', true, 'hide'],
    ['a', '', 'all', false, null]
  ])('%s with %j in %s (window: %s)', (key, query, mode, fromWindow, action) => {
    expect(paletteKeyAction(key, { query, mode }, fromWindow)).toBe(action);
  });
});

describe('the preview flag in storage', () => {
  const memory = (initial: Record<string, string> = {}) => {
    const items = new Map(Object.entries(initial));
    return { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value), items };
  };
  const broken = {
    getItem: () => {
      throw new Error('refusé');
    },
    setItem: () => {
      throw new Error('plein');
    }
  };

  it.each([
    ['nothing stored', memory(), true],
    ['"false"', memory({ [PREVIEW_STORAGE_KEY]: 'false' }), false],
    ['"true"', memory({ [PREVIEW_STORAGE_KEY]: 'true' }), true],
    ['unreadable storage', broken, true],
    ['no storage', null, true]
  ])('%s reads %s', (_name, storage, open) => {
    expect(readPreviewOpen(storage)).toBe(open);
  });

  it('writes the flag and ignores a failed write', () => {
    const storage = memory();
    writePreviewOpen(false, storage);
    expect(storage.items.get(PREVIEW_STORAGE_KEY)).toBe('false');
    expect(() => writePreviewOpen(true, broken)).not.toThrow();
  });
});
