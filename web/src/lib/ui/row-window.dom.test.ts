import { afterEach, describe, expect, it } from 'vitest';
import { scrollerOf, windowEntries } from './row-window.svelte';

afterEach(() => {
  document.body.replaceChildren();
  document.body.removeAttribute('style');
});

// A box of the given inline style whose content is `content` px long in a height of `height`.
function box(style: string, content = 100, height = 100): HTMLElement {
  const element = document.createElement('div');
  element.setAttribute('style', style);
  Object.defineProperty(element, 'scrollHeight', { configurable: true, get: () => content });
  Object.defineProperty(element, 'clientHeight', { configurable: true, get: () => height });
  return element;
}

describe('the box a windowed list scrolls in', () => {
  // The list in a parent in a grandparent in the body; the answer names one of them or the window.
  it.each([
    ['its own, scrolling with a bounded height', 'overflow-y: auto; max-height: 300px', '', '', 'list'],
    ['its own, scrolling with a bounded height (scroll)', 'overflow-y: scroll; max-height: 300px', '', '', 'list'],
    ['not its own when it scrolls without a bound: the parent bounded', 'overflow-y: auto', 'overflow-y: auto; max-height: 400px', '', 'parent'],
    ['not its own when its height is bounded but it does not scroll', 'max-height: 300px', '', '', 'window'],
    ['a parent that scrolls as its content overflows it', '', ['overflow-y: scroll', 900, 400], '', 'parent'],
    ['a parent that scrolls but holds its content is passed over', '', ['overflow-y: auto', 400, 400], 'overflow-y: auto; max-height: 500px', 'grandparent'],
    ['a parent that scrolls, holds its content and says its height has no bound is passed over', '', ['overflow-y: auto; max-height: none', 400, 400], 'overflow-y: auto; max-height: 500px', 'grandparent'],
    ['a parent that clips without scrolling is passed over', '', ['overflow-y: hidden; max-height: 400px', 900, 400], '', 'window'],
    ['no box that scrolls: the window', '', '', '', 'window']
  ] as [string, string, string | [string, number, number], string, string][])('%s', (_label, own, parentStyle, grandStyle, expected) => {
    const grandparent = box(grandStyle);
    const parent = Array.isArray(parentStyle) ? box(...parentStyle) : box(parentStyle);
    const list = box(own);
    grandparent.append(parent);
    parent.append(list);
    document.body.append(grandparent);
    const named = { list, parent, grandparent, window } as Record<string, unknown>;
    expect(scrollerOf(list)).toBe(named[expected]);
  });

  it('the body scrolling the page is the window, never the body', () => {
    document.body.setAttribute('style', 'overflow-y: auto; max-height: 500px');
    const list = box('');
    document.body.append(list);
    expect(scrollerOf(list)).toBe(window);
  });
});

describe('the spacers of a windowed list', () => {
  const rows = (from: number, to: number, size = 30) =>
    Array.from({ length: to - from }, (_, i) => ({ index: from + i, key: `k${from + i}`, start: (from + i) * size, end: (from + i + 1) * size }));
  const shape = (entries: ReturnType<typeof windowEntries>) => entries.map((entry) => (entry.kind === 'gap' ? `${entry.key}:${entry.size}` : entry.index));

  it.each([
    ['the first rows drawn: a spacer after them only', rows(0, 3), 300, ['0', '1', '2', 'gap-end:210']],
    ['rows in the middle: a spacer each side', rows(4, 6), 300, ['gap-start:120', '4', '5', 'gap-end:120']],
    ['the last rows drawn: a spacer before them only', rows(8, 10), 300, ['gap-start:240', '8', '9']],
    ['half a pixel of room each side left out', rows(0, 2).map((row) => ({ ...row, start: row.start + 0.5, end: row.end + 0.5 })), 61, ['0', '1']],
    ['a row kept drawn far from the others: a spacer between', [...rows(0, 2), ...rows(7, 8)], 300, ['0', '1', 'gap-7:150', '7', 'gap-end:60']]
  ])('%s', (_label, items, total, expected) => {
    expect(shape(windowEntries(items, total, 0)).map(String)).toEqual(expected);
  });

  it('the first spacer keeps its key while the list scrolls, so it stays the same element', () => {
    const keys = [rows(4, 6), rows(5, 7), rows(40, 42)].map((items) => windowEntries(items, 3000, 0)[0].key);
    expect(keys).toEqual(['gap-start', 'gap-start', 'gap-start']);
  });

  it('a spacer stands between two layout gaps of its own', () => {
    // Rows of 30 with gaps of 8: row i starts at 38 i.
    const items = [5, 6].map((index) => ({ index, key: index, start: index * 38, end: index * 38 + 30 }));
    expect(shape(windowEntries(items, 10 * 38 - 8, 8))).toEqual(['gap-start:182', 5, 6, 'gap-end:106']);
  });
});
