// Local calendar days are checked in a zone with clock changes.
process.env.TZ = 'Europe/Paris';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ContentHit, QuickAccessFilters } from '../api/commands/search';
import type { PropertyFilterClause } from '../api/records';
import { systemClock } from './clock';
import {
  createQuickAccessStore,
  dateBounds,
  emptyQuickAccessFilters,
  quickAccessFilterArgument,
  withDateBounds,
  type ModifiedDate,
  type QuickAccessFilterState
} from './quick-access.svelte';

const at = (y: number, m: number, d: number, h = 0, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();
const sec = (ms: number) => ms / 1000;

describe('dateBounds on the local calendar', () => {
  // 2026-03-29 is the spring change in Paris: that day has 23 hours.
  const afterChange = at(2026, 4, 2, 15, 30);
  it.each<[string, ModifiedDate, number, number | null, number | null]>([
    ['today', { kind: 'today' }, afterChange, sec(at(2026, 4, 2)), null],
    ['7 days across the change', { kind: 'last7Days' }, afterChange, sec(at(2026, 3, 27)), null],
    ['30 days across the change', { kind: 'last30Days' }, afterChange, sec(at(2026, 3, 4)), null],
    ['a range over the change', { kind: 'range', from: '2026-03-28', to: '2026-03-29' }, afterChange, sec(at(2026, 3, 28)), sec(at(2026, 3, 29, 23, 59, 59))],
    ['a range up to a day', { kind: 'range', from: null, to: '2026-03-29' }, afterChange, null, sec(at(2026, 3, 29, 23, 59, 59))],
    ['an empty range', { kind: 'range', from: null, to: null }, afterChange, null, null]
  ])('%s', (_name, choice, now, after, before) => {
    expect(dateBounds(choice, now)).toEqual({ updatedAfter: after, updatedBefore: before });
  });

  it('keeps the same state when the bounds did not move', () => {
    const state = { ...emptyQuickAccessFilters(), modifiedDate: { kind: 'today' as const }, ...dateBounds({ kind: 'today' }, at(2026, 4, 2, 9)) };
    expect(withDateBounds(state, at(2026, 4, 2, 22))).toBe(state);
    expect(withDateBounds(state, at(2026, 4, 3, 8)).updatedAfter).toBe(sec(at(2026, 4, 3)));
  });
});

describe('quickAccessFilterArgument', () => {
  const base = emptyQuickAccessFilters();
  const clause = (value: string) => ({ propertyDefinitionId: 'd1', value: { kind: 'literal' as const, value } });
  it.each<[string, QuickAccessFilterState, QuickAccessFilters]>([
    ['nothing in force', base, {}],
    ['lists', { ...base, objectTypeIds: ['t1'], createdBy: ['p1'], updatedBy: ['p2'] }, { objectTypeIds: ['t1'], createdBy: ['p1'], updatedBy: ['p2'] }],
    ['bounds', { ...base, updatedAfter: 10, updatedBefore: 20 }, { updatedAfter: 10, updatedBefore: 20 }],
    ['a filled clause', { ...base, property: clause('"Oui"') }, { property: { property_definition_id: 'd1', value: { kind: 'literal', value: '"Oui"' } } }],
    ['an empty text clause', { ...base, property: clause('""') }, {}],
    ['an empty relation clause', { ...base, property: clause('') }, {}]
  ])('%s', (_name, state, argument) => {
    expect(quickAccessFilterArgument(state)).toEqual(argument);
  });
});

type Deferred<T> = { promise: Promise<T>; resolve(value: T): void; reject(error: unknown): void };
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

function fixture() {
  let workspace = 'w1';
  const searches: { query: string; filters: QuickAccessFilters; answer: Deferred<ContentHit[]> }[] = [];
  const matches: { clause: PropertyFilterClause; answer: Deferred<string[] | null> }[] = [];
  const store = createQuickAccessStore({
    workspaceId: () => workspace,
    search: (query, filters) => {
      const answer = deferred<ContentHit[]>();
      searches.push({ query, filters, answer });
      return answer.promise;
    },
    propertyMatches: (clause) => {
      const answer = deferred<string[] | null>();
      matches.push({ clause, answer });
      return answer.promise;
    },
    clock: systemClock
  });
  return { store, searches, matches, switchTo: (id: string) => (workspace = id) };
}

const hit = (id: string): ContentHit => ({ object_id: id, excerpt: '', property: null });
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('quickAccessStore content search', () => {
  it('sends one search 200 ms after the last key', async () => {
    const { store, searches } = fixture();
    store.show();
    for (const text of ['r', 're', 'reu', 'reun']) {
      store.setQuery(text);
      await vi.advanceTimersByTimeAsync(150);
    }
    expect(searches).toHaveLength(0);
    expect(store.loading).toBe(true);
    // Searching (the spinner's state) only once the search is sent.
    expect(store.searching).toBe(false);
    await vi.advanceTimersByTimeAsync(50);
    expect(searches.map((search) => search.query)).toEqual(['reun']);
    expect(store.searching).toBe(true);
    searches[0].answer.resolve([hit('a')]);
    await flush();
    expect(store.contentHits).toEqual([hit('a')]);
    expect(store.loading).toBe(false);
    expect(store.searching).toBe(false);
  });

  it('drops an answer that a newer search or hiding overtook', async () => {
    const { store, searches } = fixture();
    store.show();
    store.setQuery('alpha');
    await vi.advanceTimersByTimeAsync(200);
    store.setQuery('alphabet');
    expect(store.searching).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    searches[1].answer.resolve([hit('new')]);
    searches[0].answer.resolve([hit('old')]);
    await flush();
    expect(store.contentHits).toEqual([hit('new')]);

    store.setQuery('beta');
    await vi.advanceTimersByTimeAsync(200);
    store.hide();
    searches[2].answer.resolve([hit('late')]);
    await flush();
    expect(store.contentHits).toEqual([]);
    expect(store.loading).toBe(false);
  });

  it('shows no hit of an earlier query when opened again', async () => {
    const { store, searches } = fixture();
    store.show();
    store.setQuery('feuille');
    await vi.advanceTimersByTimeAsync(200);
    searches[0].answer.resolve([hit('feuille')]);
    await flush();
    expect(store.contentHits).toEqual([hit('feuille')]);
    // Hidden before the next answer came: the kept hits would belong to "feuille".
    store.setQuery('page');
    store.hide();
    store.show();
    expect(store.query).toBe('page');
    expect(store.contentHits).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(searches.map((search) => search.query)).toEqual(['feuille', 'page']);
  });

  it('searches nothing in titles mode or with blanks, and a failure shows no hit', async () => {
    const { store, searches } = fixture();
    store.show();
    store.setQuery('   ');
    store.setMode('titles');
    store.setQuery('alpha');
    await vi.advanceTimersByTimeAsync(500);
    expect(searches).toHaveLength(0);
    store.setMode('content');
    await vi.advanceTimersByTimeAsync(200);
    searches[0].answer.reject(new Error('base fermée'));
    await flush();
    expect(store.contentHits).toEqual([]);
    expect(store.loading).toBe(false);
  });

  it('searches the query without its blanks, and nothing for blanks alone in any mode', async () => {
    const { store, searches } = fixture();
    store.show();
    for (const mode of ['all', 'content'] as const) {
      store.setMode(mode);
      store.setQuery('   ');
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(searches).toHaveLength(0);
    store.setQuery('  dune ');
    await vi.advanceTimersByTimeAsync(200);
    expect(searches.map((search) => search.query)).toEqual(['dune']);
  });

  it.each([
    { what: 'the query emptied', leave: (store: ReturnType<typeof fixture>['store']) => store.setQuery('') },
    { what: 'titles mode chosen', leave: (store: ReturnType<typeof fixture>['store']) => store.setMode('titles') }
  ])('drops the hits shown once $what, and keeps the same empty list after', async ({ leave }) => {
    const { store, searches } = fixture();
    store.show();
    store.setQuery('alpha');
    await vi.advanceTimersByTimeAsync(200);
    searches[0].answer.resolve([hit('a')]);
    await flush();
    expect(store.contentHits).toEqual([hit('a')]);
    leave(store);
    expect(store.contentHits).toEqual([]);
    const empty = store.contentHits;
    leave(store);
    store.setQuery('');
    expect(store.contentHits).toBe(empty);
  });

  it('keeps its state in the same workspace and starts afresh in another', async () => {
    const { store, switchTo } = fixture();
    store.show();
    store.setQuery('alpha');
    store.setMode('content');
    store.setSelectedIndex(3);
    store.hide();
    store.show();
    expect([store.query, store.mode, store.selectedIndex]).toEqual(['alpha', 'content', 0]);
    store.hide();
    switchTo('w2');
    store.show();
    expect([store.query, store.mode]).toEqual(['', 'all']);
  });

  it('recomputes a preset chosen yesterday at the next opening', () => {
    vi.setSystemTime(at(2026, 3, 29, 21));
    const { store } = fixture();
    store.show();
    store.setFilters({ ...emptyQuickAccessFilters(), modifiedDate: { kind: 'today' }, ...dateBounds({ kind: 'today' }, Date.now()) });
    store.hide();
    vi.setSystemTime(at(2026, 3, 30, 8));
    store.show();
    expect(store.filters.updatedAfter).toBe(sec(at(2026, 3, 30)));
  });
});

describe('quickAccessStore property matches', () => {
  const clause = (value: string) => ({ propertyDefinitionId: 'd1', value: { kind: 'literal' as const, value } });

  it('lets nothing through until the answer, and only the latest answer counts', async () => {
    const { store, matches } = fixture();
    store.show();
    store.setFilters({ ...emptyQuickAccessFilters(), property: clause('"A"') });
    expect(store.propertyMatchIds).toEqual(new Set());
    store.setFilters({ ...emptyQuickAccessFilters(), property: clause('"B"') });
    matches[1].answer.resolve(['b1']);
    matches[0].answer.resolve(['a1']);
    await flush();
    expect(store.propertyMatchIds).toEqual(new Set(['b1']));
    expect(matches[1].clause).toEqual({ propertyDefinitionId: 'd1', value: { kind: 'literal', value: '"B"' } });
  });

  it('sends nothing for an unfilled clause and lifts the filter when the request fails', async () => {
    const { store, matches } = fixture();
    store.show();
    store.setFilters({ ...emptyQuickAccessFilters(), property: clause('""') });
    expect(matches).toHaveLength(0);
    expect(store.propertyMatchIds).toBeNull();
    store.setFilters({ ...emptyQuickAccessFilters(), property: clause('"A"') });
    matches[0].answer.reject(new Error('refusé'));
    await flush();
    expect(store.propertyMatchIds).toBeNull();
  });

  it('asks again only when the clause changed', () => {
    const { store, matches } = fixture();
    store.show();
    store.setFilters({ ...emptyQuickAccessFilters(), property: clause('"A"') });
    store.setFilters({ ...store.filters, objectTypeIds: ['t1'] });
    expect(matches).toHaveLength(1);
  });
});

describe('quickAccessStore dragging a result out', () => {
  type Store = ReturnType<typeof fixture>['store'];
  it.each<[string, (store: Store) => void, boolean, boolean]>([
    ['a fresh palette lets the pointer in', () => {}, true, false],
    ['while a result is dragged out the pointer passes through', (store) => store.startDraggingOut(), true, true],
    ['the drop closes it', (store) => {
      store.startDraggingOut();
      store.finishDraggingOut();
    }, false, false],
    // A drag ended before it left the palette (its start waits for the drag image).
    ['a drag that never left keeps it open', (store) => store.finishDraggingOut(), true, false],
    ['closed during a drag, it opens again whole', (store) => {
      store.startDraggingOut();
      store.hide();
      store.show();
    }, true, false]
  ])('%s', (_name, steps, open, draggingOut) => {
    const { store } = fixture();
    store.show();
    steps(store);
    expect([store.open, store.draggingOut]).toEqual([open, draggingOut]);
  });

  it.each<[string, (store: Store) => void]>([
    ['the same query again', (store) => store.setQuery('alpha')],
    ['the mode already chosen', (store) => store.setMode('all')]
  ])('%s keeps the selection and searches nothing more', async (_name, again) => {
    const { store, searches } = fixture();
    store.show();
    store.setQuery('alpha');
    await vi.advanceTimersByTimeAsync(200);
    store.setSelectedIndex(2);
    again(store);
    await vi.advanceTimersByTimeAsync(200);
    expect([searches.length, store.selectedIndex, store.loading]).toEqual([1, 2, true]);
  });
});
