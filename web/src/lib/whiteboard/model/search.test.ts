import { describe, expect, it } from 'vitest';
import type { WhiteboardElement } from './document';
import {
  foldForSearch,
  foldWithOrigins,
  locateRuns,
  matchRuns,
  searchBoardElements,
  searchRanges,
  searchTerms,
  searchableTextOf,
  type Range
} from './search';

const at = (id: string, type: string, x: number, y: number, fields: Record<string, unknown> = {}): WhiteboardElement => ({
  id, type, x, y, width: 100, height: 40, ...fields
});
const slice = (text: string, ranges: Range[]) => ranges.map(([start, end]) => text.slice(start, end));

describe('folding', () => {
  it.each([
    ['Été 2024', 'ete 2024'],
    ['ÇA VA', 'ca va'],
    ['Ὀδυσσεύς', 'οδυσσευς'],
    ['İstanbul', 'istanbul'],
    ['', '']
  ])('%s folds to %s', (text, folded) => {
    expect(foldForSearch(text)).toBe(folded);
  });

  it('keeps for every folded unit the offset of the character it came from', () => {
    const text = '한é😀x';
    const { folded, origins } = foldWithOrigins(text);
    expect(folded.length).toBe(3 + 1 + 2 + 1);
    expect([...origins]).toEqual([0, 0, 0, 1, 2, 2, 4]);
    expect(folded).toBe(foldForSearch(text));
  });
});

describe('query words', () => {
  it.each([
    ['   ', []],
    ['', []],
    ['  Plan\tPROJET  ', ['plan', 'projet']],
    ['Éte\u00a0été', ['ete', 'ete']]
  ])('%j gives %j', (query, words) => {
    expect(searchTerms(query)).toEqual(words);
  });
});

describe('searched text per element', () => {
  const titles = (id: string) => (id === 'o1' ? 'Feuille de route' : undefined);
  it.each([
    [at('n', 'note', 0, 0, { text: 'Bonjour' }), { field: 'text', text: 'Bonjour' }],
    [at('f', 'frame', 0, 0, { name: 'Plan' }), { field: 'name', text: 'Plan' }],
    [at('c', 'connector', 0, 0, { label: 'oui' }), { field: 'label', text: 'oui' }],
    [at('k', 'card', 0, 0, { objectId: 'o1', title: 'Ancien titre' }), { field: 'card', text: 'Feuille de route' }],
    [at('k', 'card', 0, 0, { objectId: 'o2', title: 'Ancien titre' }), null],
    [at('i', 'image', 0, 0), { field: 'text', text: '' }]
  ])('%#', (element, expected) => {
    expect(searchableTextOf(element, { cardTitle: titles })).toEqual(expected);
  });
});

describe('searching the board', () => {
  const board = [
    at('b', 'note', 200, 10, { text: 'Projet : plan' }),
    at('a', 'note', 0, 0, { text: 'Été 2024' }),
    at('c', 'shape', 0, 100, { text: 'plan seul' }),
    at('d', 'frame', 300, 0, { name: 'Plan projet' }),
    at('e', 'card', 0, 200, { objectId: 'o9', title: 'plan projet' }),
    at('f', 'connector', 0, 0, { x1: 0, y1: 300, x2: 50, y2: 300, label: 'Projet plan' })
  ];

  it.each([
    ['   ', []],
    ['ete', ['a']],
    ['plan projet', ['b', 'd', 'f']],
    ['PROJET', ['b', 'd', 'f']],
    ['plan', ['b', 'd', 'c', 'f']],
    ['absent', []]
  ])('%j finds %j in reading order', (query, ids) => {
    expect(searchBoardElements(board, query).map((hit) => hit.id)).toEqual(ids);
  });

  it('reports the field and the text as written', () => {
    expect(searchBoardElements(board, 'ete')).toEqual([{ id: 'a', field: 'text', text: 'Été 2024' }]);
    expect(searchBoardElements(board, 'projet plan')[1]).toEqual({ id: 'd', field: 'name', text: 'Plan projet' });
  });

  it('never finds a card whose object has no known title, even when its stored title matches', () => {
    expect(searchBoardElements(board, 'plan projet', { cardTitle: () => null }).map((hit) => hit.id)).not.toContain('e');
    expect(searchBoardElements(board, 'route', { cardTitle: () => 'Feuille de route' }).map((hit) => hit.id)).toEqual(['e']);
  });

  it('orders by the rectangles the caller gives', () => {
    const rectOf = (element: WhiteboardElement) => (element.id === 'f' ? { x: -50, y: -50, width: 10, height: 10 } : null);
    expect(searchBoardElements(board, 'plan projet', { rectOf }).map((hit) => hit.id)).toEqual(['f', 'b', 'd']);
  });
});

describe('runs that hold a match', () => {
  it.each<[string[], string, Range[]]>([
    [['ab', '', 'cd'], 'bc', [[0, 3]]],
    [['ab', '', 'cd'], 'b', [[0, 2]]],
    [['ab', 'cd'], 'd', [[1, 2]]],
    [['Été', ' ', '2024'], 'ete 2024', [[0, 1], [2, 3]]],
    [['aa', 'b', 'aa'], 'aa', [[0, 1], [2, 3]]],
    [['plan', ' et ', 'projet'], 'et', [[1, 3]]],
    [['x', '\u0301', 'y'], 'x', [[0, 2]]],
    [[], 'a', []],
    [['abc'], '  ', []]
  ])('%j with %j', (runs, query, ranges) => {
    expect(matchRuns(runs, query)).toEqual(ranges);
  });
});

describe('ranges of a text', () => {
  it.each<[string, string, string[]]>([
    ['Été 2024', 'ete', ['Été']],
    ['Projet : plan du projet', 'plan projet', ['Projet', 'plan', 'projet']],
    ['aaa', 'aa', ['aaa']],
    ['planète', 'plan ete', ['planète']],
    ['e\u0301te\u0301', 'e', ['e\u0301', 'e\u0301']],
    ['한글 Été', 'ete', ['Été']],
    ['한글 Été', '글', ['글']],
    ['한글', '\u1100', ['글']],
    ['😀 Œuvre', 'œuvre', ['Œuvre']],
    ['rien', '', []]
  ])('%j for %j', (text, query, parts) => {
    expect(slice(text, searchRanges(text, query))).toEqual(parts);
  });
});

describe('placing wrapped lines', () => {
  it.each([
    ['un deux trois', ['un deux', 'trois'], [{ text: 'un deux', start: 0 }, { text: 'trois', start: 8 }]],
    ['a\n\nb', ['a', '', 'b'], [{ text: 'a', start: 0 }, { text: '', start: 1 }, { text: 'b', start: 3 }]],
    ['abc', ['abc', 'zzz', 'c'], [{ text: 'abc', start: 0 }]],
    ['abab', ['ab', 'ab'], [{ text: 'ab', start: 0 }, { text: 'ab', start: 2 }]]
  ])('%j', (text, lines, places) => {
    expect(locateRuns(text, lines)).toEqual(places);
  });
});
