import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import type { WhiteboardElement } from '$lib/whiteboard/model/document';
import BoardSearchBar from './BoardSearchBar.svelte';

afterEach(() => cleanup());

const note = (id: string, text: string, x: number, y: number): WhiteboardElement => ({ id, type: 'note', x, y, width: 100, height: 80, text });

function open(elements: WhiteboardElement[], props: Record<string, unknown> = {}) {
  const board = { elements };
  const calls = { highlight: [] as [string[], string | null, string][], focus: [] as string[], closed: 0 };
  const mounted = render(BoardSearchBar, {
    boardName: 'Tableau',
    readElements: () => board.elements,
    onHighlight: (ids: string[], focusedId: string | null, q: string) => calls.highlight.push([ids, focusedId, q]),
    onFocusHit: (id: string) => calls.focus.push(id),
    onClose: () => calls.closed++,
    ...props
  });
  return { mounted, board, calls, input: query<HTMLInputElement>('.sb-input'), count: () => document.querySelector('.sb-count')?.textContent ?? null };
}

describe('the board search bar', () => {
  it('finds accented and capitalised words, steps with the keys and wraps', async () => {
    const { input, calls, count } = open([note('a', 'Elan', 0, 0), note('b', 'rien', 200, 0), note('c', 'ÉLAN vital', 400, 0)]);
    expect(document.activeElement).toBe(input);
    expect(query('.wb-search').getAttribute('role')).toBe('search');
    await type(input, 'élan');
    // Enter applies the typed text at once instead of waiting for the pause.
    await press(input, 'Enter');
    expect(count()).toBe('1 / 2');
    expect(calls.focus).toEqual(['a']);
    expect(calls.highlight.at(-1)).toEqual([['a', 'c'], 'a', 'élan']);
    await press(input, 'Enter');
    await press(input, 'ArrowDown');
    expect(calls.focus).toEqual(['a', 'c', 'a']);
    await click(query('[aria-label="Résultat précédent"]'));
    expect(count()).toBe('2 / 2');
    expect(query('.sb-count').getAttribute('aria-live')).toBe('polite');
  });

  it('needs every word, and says when only the board name holds them', async () => {
    const { input, count } = open([note('a', 'Budget du plan', 0, 0), note('b', 'plan', 200, 0)], { boardName: 'Plan budget 2025' });
    await type(input, 'plan budget');
    await press(input, 'Enter');
    expect(count()).toBe('1 / 1');
    await type(input, '2025');
    await press(input, 'Enter');
    expect(count()).toBe('Le nom du tableau correspond');
    expect(query<HTMLButtonElement>('[aria-label="Résultat suivant"]').disabled).toBe(true);
  });

  it('applies the typed text after a pause', async () => {
    vi.useFakeTimers();
    try {
      const { input, count } = open([note('a', 'plan', 0, 0)]);
      input.value = 'plan';
      input.dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
      vi.advanceTimersByTime(100);
      flushSync();
      expect(count()).toBeNull();
      vi.advanceTimersByTime(30);
      flushSync();
      expect(count()).toBe('1 / 1');
    } finally {
      vi.useRealTimers();
    }
  });

  it('clears the highlights when it goes away', async () => {
    const { input, calls } = open([note('a', 'plan', 0, 0)]);
    await type(input, 'plan');
    await press(input, 'Enter');
    expect(calls.highlight.at(-1)).toEqual([['a'], 'a', 'plan']);
    cleanup();
    expect(calls.highlight.at(-1)).toEqual([[], null, '']);
  });

  it('opened by a search elsewhere, does not frame again the hit the opener framed', async () => {
    const { calls, count, input } = open([note('a', 'plan', 0, 0), note('b', 'plan', 200, 0)], { initialQuery: 'plan', initialFramedId: 'a' });
    await settle();
    expect(input.value).toBe('plan');
    expect(count()).toBe('1 / 2');
    expect(calls.focus).toEqual([]);
    await press(input, 'Enter');
    expect(calls.focus).toEqual(['b']);
  });

  it('closes on Escape and gives the focus back', async () => {
    const before = document.createElement('button');
    document.body.append(before);
    before.focus();
    const { input, calls } = open([]);
    expect(document.activeElement).toBe(input);
    await press(input, 'Escape');
    expect(calls.closed).toBe(1);
    expect(document.activeElement).toBe(before);
  });
});
