import { describe, expect, it } from 'vitest';
import { emptySearchFocus, nextSearchFocus, searchCountText, searchInputKey, stepSearchFocus, type SearchFocus } from './search-bar';

const focusOn = (query: string | null, focusedId: string | null, index: number, framedId: string | null = null): SearchFocus => ({ query, focusedId, index, framedId });

describe('the focus rules of the board search', () => {
  it.each([
    ['a new query focuses and reveals the first hit', focusOn(null, null, -1), ['a', 'b'], 'plan', focusOn('plan', 'a', 0), 'a'],
    ['a new query whose first hit the opener framed leaves the view', focusOn(null, null, -1, 'a'), ['a', 'b'], 'plan', focusOn('plan', 'a', 0), null],
    ['the framed hit counts once: it is forgotten with the new query', focusOn(null, null, -1, 'x'), ['a'], 'plan', focusOn('plan', 'a', 0), 'a'],
    ['the same query without a focused hit reveals the first', focusOn('plan', null, -1), ['b', 'c'], 'plan', focusOn('plan', 'b', 0), 'b'],
    ['a focused hit still there stays, its index follows', focusOn('plan', 'c', 2), ['a', 'c'], 'plan', focusOn('plan', 'c', 1), null],
    ['a focused hit gone: the hit that took its index, without moving', focusOn('plan', 'b', 1), ['a', 'c', 'd'], 'plan', focusOn('plan', 'c', 1), null],
    ['a focused hit gone from the end: the last one', focusOn('plan', 'd', 3), ['a', 'b'], 'plan', focusOn('plan', 'b', 1), null],
    ['no hits: nothing focused', focusOn('plan', 'a', 0), [], 'plan', focusOn('plan', null, -1), null]
  ])('%s', (_name, previous, hits, query, focus, reveal) => {
    expect(nextSearchFocus(previous, hits, query)).toEqual({ focus, reveal });
  });

  it('keeps the opener framed hit while the board has not given any hit yet', () => {
    const waiting = nextSearchFocus(focusOn(null, null, -1, 'a'), [], 'plan').focus;
    // The query is already the applied one, so the first hits are then "same query, nothing focused".
    expect(nextSearchFocus(waiting, ['a'], 'plan').reveal).toBe('a');
    expect(nextSearchFocus(emptySearchFocus(), ['a'], 'plan').reveal).toBe('a');
  });
});

describe('stepping through the hits', () => {
  const hits = ['a', 'b', 'c'];
  it.each([
    ['next from none goes to the first', null, 1, 'a'],
    ['previous from none goes to the last', null, -1, 'c'],
    ['next wraps from the last', 'c', 1, 'a'],
    ['previous wraps from the first', 'a', -1, 'c'],
    ['next moves by one', 'a', 1, 'b']
  ] as const)('%s', (_name, from, direction, to) => {
    expect(stepSearchFocus(focusOn('q', from, from ? hits.indexOf(from) : -1), hits, direction)?.focusedId).toBe(to);
  });

  it('does nothing without hits', () => {
    expect(stepSearchFocus(focusOn('q', null, -1), [], 1)).toBeNull();
  });
});

describe('the count beside the input', () => {
  it.each([
    ['', 0, -1, 'Plan', null],
    ['   ', 0, -1, 'Plan', null],
    ['plan', 3, 1, 'Tableau', '2 / 3'],
    ['plan', 0, -1, 'Tableau', 'Aucun résultat'],
    ['élan', 0, -1, 'ÉLAN 2025', 'Le nom du tableau correspond'],
    ['plan budget', 0, -1, 'Budget du plan', 'Le nom du tableau correspond'],
    ['plan budget', 0, -1, 'Plan', 'Aucun résultat']
  ])('%j with %i hits at %i on the board %j reads %j', (query, count, index, boardName, text) => {
    expect(searchCountText(query, count, index, boardName)).toBe(text);
  });
});

describe('keys in the input', () => {
  const key = (key: string, mods: Partial<{ shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) =>
    searchInputKey({ key, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  it.each([
    [key('Enter'), 'next'],
    [key('Enter', { shiftKey: true }), 'previous'],
    [key('ArrowDown'), 'next'],
    [key('ArrowUp'), 'previous'],
    [key('Escape'), 'close'],
    [key('f', { ctrlKey: true }), 'select'],
    [key('F', { metaKey: true }), 'select'],
    [key('f', { ctrlKey: true, shiftKey: true }), null],
    [key('f'), null],
    [key('a', { ctrlKey: true }), null]
  ])('%#: %s', (action, expected) => {
    expect(action).toBe(expected);
  });
});
