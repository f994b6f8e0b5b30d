import { describe, expect, it } from 'vitest';
import { emptyViewFilters, type ViewFilters } from '../api/records';
import {
  AUTOMATIC_LISTS,
  automaticList,
  automaticListShown,
  clearViewFilters,
  countActiveFilters,
  layoutChoices,
  normalizeViewFilters,
  parseViewFilters,
  readViewState,
  serializeViewFilters,
  SORT_LABELS,
  sortKeyLabel,
  THUMBNAIL_LABELS,
  thumbnailInEffect,
  toggleLocalColumn,
  viewSourceLabel,
  viewStateCodecs,
  viewTypeLabel,
  type ViewAttributes
} from './state';

const filters = (over: Partial<ViewFilters> = {}): ViewFilters => ({ ...emptyViewFilters(), ...over });

describe('reading the view attributes', () => {
  it.each<[string, Partial<ViewAttributes>, string, unknown]>([
    ['empty source is the type source', { source: '' }, 'source', 'type'],
    ['older "none" is a free view', { source: 'none' }, 'source', 'manual'],
    ['automatic source', { source: 'auto' }, 'source', 'auto'],
    ['unknown source is the type source', { source: 'whatever' }, 'source', 'type'],
    ['items: repeats, empty texts and numbers dropped', { items: '["a","b","a","",3,"c"]' }, 'items', ['a', 'b', 'c']],
    ['items: unreadable JSON', { items: '[a,' }, 'items', []],
    ['order: not an array', { order: '{"a":1}' }, 'order', []],
    ['limit with letters', { limit: '12a' }, 'limit', null],
    ['limit zero', { limit: '0' }, 'limit', null],
    ['limit negative', { limit: '-5' }, 'limit', null],
    ['limit with spaces around', { limit: ' 20 ' }, 'limit', 20],
    ['limit with a decimal point', { limit: '2.5' }, 'limit', null],
    ['limit too large to be a whole number', { limit: '99999999999999999999' }, 'limit', null],
    ['height as a limit', { height: '320' }, 'height', 320],
    ['cards unknown size with thumbnail none', { cards: '{"size":"huge","thumbnail":"none"}' }, 'cards', { size: 'medium', thumbnail: 'none' }],
    ['cards unknown thumbnail', { cards: '{"size":"large","thumbnail":"big"}' }, 'cards', { size: 'large', thumbnail: null }],
    ['cards not an object', { cards: '[1]' }, 'cards', { size: 'medium', thumbnail: null }],
    ['sort without by', { sort: '{"direction":"descending"}' }, 'sort', { by: 'manual', direction: 'ascending' }],
    ['sort with an empty by', { sort: '{"by":""}' }, 'sort', { by: 'manual', direction: 'ascending' }],
    ['sort direction other than descending', { sort: '{"by":"name","direction":"down"}' }, 'sort', { by: 'name', direction: 'ascending' }],
    ['sort descending', { sort: '{"by":"p1","direction":"descending"}' }, 'sort', { by: 'p1', direction: 'descending' }],
    ['sort unreadable', { sort: '{' }, 'sort', { by: 'manual', direction: 'ascending' }],
    ['sort written as null', { sort: 'null' }, 'sort', { by: 'manual', direction: 'ascending' }],
    ['cards written as null', { cards: 'null' }, 'cards', { size: 'medium', thumbnail: null }],
    ['unknown automatic kind', { autoSource: 'weekly' }, 'autoSource', null],
    ['known automatic kind', { autoSource: 'stragglers' }, 'autoSource', 'stragglers']
  ])('%s', (_name, attributes, key, expected) => {
    expect(readViewState(attributes)[key as keyof ReturnType<typeof readViewState>]).toEqual(expected);
  });

  it('an unknown automatic kind resolves to the recent objects', () => {
    expect(automaticList(readViewState({ autoSource: 'weekly' }).autoSource).kind).toBe('recent');
  });
});

describe('writing the view attributes', () => {
  it.each<[string, string, unknown, string]>([
    ['manual sort', 'sort', { by: 'manual', direction: 'descending' }, ''],
    ['named sort', 'sort', { by: 'name', direction: 'descending' }, '{"by":"name","direction":"descending"}'],
    ['sort without a key', 'sort', { by: '', direction: 'descending' }, ''],
    ['empty list', 'items', [], ''],
    ['list', 'order', ['a', 'b'], '["a","b"]'],
    ['no limit', 'limit', null, ''],
    ['zero limit', 'limit', 0, ''],
    ['fractional limit', 'limit', 2.5, ''],
    ['limit', 'limit', 12, '12'],
    ['default cards', 'cards', { size: 'medium', thumbnail: null }, ''],
    ['cards with only a thumbnail', 'cards', { size: 'medium', thumbnail: 'none' }, '{"thumbnail":"none"}'],
    ['cards with a size', 'cards', { size: 'small', thumbnail: null }, '{"size":"small"}'],
    ['no automatic kind', 'autoSource', null, '']
  ])('%s', (_name, key, value, expected) => {
    const codec = viewStateCodecs[key as keyof typeof viewStateCodecs] as { write(value: unknown): string };
    expect(codec.write(value)).toBe(expected);
  });

  it('round-trips cards read with an unknown size to the thumbnail alone', () => {
    const cards = readViewState({ cards: '{"size":"huge","thumbnail":"none"}' }).cards;
    expect(viewStateCodecs.cards.write(cards)).toBe('{"thumbnail":"none"}');
  });

  it('a sort read without by is written back as the empty text', () => {
    expect(viewStateCodecs.sort.write(readViewState({ sort: '{"direction":"descending"}' }).sort)).toBe('');
  });

  it('writes the type source as empty unless chosen', () => {
    expect(viewStateCodecs.source.write('type')).toBe('');
    expect(viewStateCodecs.source.write('type', true)).toBe('type');
    expect(viewStateCodecs.source.write('manual')).toBe('manual');
  });
});

describe('view filters', () => {
  it.each<[string, string, string, ViewFilters]>([
    ['unreadable with a fallback type', '{oops', 't1', filters({ objectTypeIds: ['t1'] })],
    ['unreadable without a fallback type', '{oops', '', filters()],
    ['empty with a fallback type', '', 't1', filters({ objectTypeIds: ['t1'] })],
    ['readable filters ignore the fallback', '{"objectTypeIds":[]}', 't1', filters()],
    ['a non-object', '[1,2]', 't1', filters()],
    ['null', 'null', 't1', filters()],
    [
      'non-text members and wrong flags',
      '{"objectTypeIds":["a",1],"tagIds":"x","localColumnNames":["c",null],"unplaced":"true","incomplete":true}',
      '',
      filters({ objectTypeIds: ['a'], localColumnNames: ['c'], incomplete: true })
    ],
    [
      'clauses: a literal without a value and unknown kinds dropped',
      JSON.stringify({
        properties: [
          { propertyDefinitionId: 'p1', value: { kind: 'literal' } },
          { propertyDefinitionId: 'p2', value: { kind: 'literal', value: '"x"' } },
          { propertyDefinitionId: 'p3', value: { kind: 'current_object' } },
          { propertyDefinitionId: 4, value: { kind: 'current_object' } },
          { propertyDefinitionId: 'p5', value: { kind: 'other' } },
          { propertyDefinitionId: 'p6', value: { kind: 'other', value: '"y"' } }
        ]
      }),
      '',
      filters({
        properties: [
          { propertyDefinitionId: 'p2', value: { kind: 'literal', value: '"x"' } },
          { propertyDefinitionId: 'p3', value: { kind: 'current_object' } }
        ]
      })
    ]
  ])('%s', (_name, json, fallback, expected) => expect(parseViewFilters(json, fallback)).toEqual(expected));

  it('serializes the whole record and reads it back', () => {
    const record = filters({ objectTypeIds: ['t'], tagIds: ['g'], unplaced: true, localColumnNames: ['n'] });
    expect(JSON.parse(serializeViewFilters(record))).toEqual(record);
    expect(normalizeViewFilters(JSON.parse(serializeViewFilters(record)))).toEqual(record);
  });

  it('counts tags, clauses and flags but not types', () => {
    const clause = { propertyDefinitionId: 'p', value: { kind: 'current_object' as const } };
    expect(countActiveFilters(filters({ objectTypeIds: ['a', 'b'] }))).toBe(0);
    expect(countActiveFilters(filters({ tagIds: ['x', 'y'], properties: [clause], unplaced: true, incomplete: true }))).toBe(5);
  });

  it('clearing keeps types and local columns', () => {
    const clause = { propertyDefinitionId: 'p', value: { kind: 'current_object' as const } };
    const full = filters({ objectTypeIds: ['t'], tagIds: ['x'], properties: [clause], unplaced: true, incomplete: true, localColumnNames: ['c'] });
    expect(clearViewFilters(full)).toEqual(filters({ objectTypeIds: ['t'], localColumnNames: ['c'] }));
  });

  it('toggles a local column', () => {
    const once = toggleLocalColumn(filters({ localColumnNames: ['a'] }), 'b');
    expect(once.localColumnNames).toEqual(['a', 'b']);
    expect(toggleLocalColumn(once, 'a').localColumnNames).toEqual(['b']);
  });
});

describe('labels', () => {
  it.each<[string, Parameters<typeof viewSourceLabel>, string]>([
    ['free view', ['manual', [], false, null], 'Libre'],
    ['automatic', ['auto', [], false, 'favorites'], 'Automatique : Favoris'],
    ['automatic with an unknown kind', ['auto', [], false, null], 'Automatique : Récents'],
    ['awaiting a type', ['type', [], true, null], 'Aucun type'],
    ['every object', ['type', [], false, null], 'Tous les objets'],
    ['one type', ['type', ['Livre'], false, null], 'Type : Livre'],
    ['several types', ['type', ['Livre', '(Type introuvable)'], false, null], 'Types : Livre, (Type introuvable)']
  ])('source label: %s', (_name, args, expected) => expect(viewSourceLabel(...args)).toBe(expected));

  it('names layouts, sort keys and thumbnails', () => {
    expect(viewTypeLabel('kanban')).toBe('Kanban');
    expect(viewTypeLabel('weird')).toBe('Tableau');
    expect(sortKeyLabel('updatedBy', [])).toBe('Modifié par');
    expect(sortKeyLabel('p1', [{ id: 'p1', name: 'Prix' }])).toBe('Prix');
    expect(sortKeyLabel('p2', [{ id: 'p1', name: 'Prix' }, { id: 'p2', name: 'Auteur' }])).toBe('Auteur');
    expect(sortKeyLabel('gone', [])).toBe('(propriété supprimée)');
    expect(sortKeyLabel('toString', [])).toBe('(propriété supprimée)');
    expect(thumbnailInEffect({ size: 'medium', thumbnail: null }, true)).toBe('image');
    expect(thumbnailInEffect({ size: 'medium', thumbnail: null }, false)).toBe('preview');
    expect(thumbnailInEffect({ size: 'medium', thumbnail: 'image' }, false)).toBe('preview');
    expect(thumbnailInEffect({ size: 'medium', thumbnail: 'none' }, true)).toBe('none');
    expect(thumbnailInEffect({ size: 'medium', thumbnail: 'none' }, false)).toBe('none');
    expect(thumbnailInEffect({ size: 'medium', thumbnail: 'image' }, true)).toBe('image');
  });

  it.each<[Parameters<typeof layoutChoices>[0], string[]]>([
    ['type', ['table', 'kanban', 'gallery', 'carousel', 'list']],
    ['manual', ['table', 'gallery', 'carousel', 'list']],
    ['auto', ['table', 'gallery', 'carousel', 'list']]
  ])('layouts offered to the %s source, a board only with a type', (source, expected) => expect(layoutChoices(source)).toEqual(expected));

  // Each of these texts names one choice on screen: none may be empty or read like another.
  it.each<[string, string[]]>([
    ['automatic list labels', AUTOMATIC_LISTS.map((list) => list.label)],
    ['automatic list hints', AUTOMATIC_LISTS.map((list) => list.hint)],
    ['automatic list empty messages', AUTOMATIC_LISTS.map((list) => list.emptyMessage)],
    ['sort keys', Object.values(SORT_LABELS)],
    ['thumbnails', Object.values(THUMBNAIL_LABELS)]
  ])('%s are distinct and not empty', (_name, texts) => {
    expect(texts.every((text) => text.trim() !== '')).toBe(true);
    expect(new Set(texts).size).toBe(texts.length);
  });

  it('every automatic list states its order', () => {
    expect(AUTOMATIC_LISTS.filter((list) => list.orderLabel.trim() === '').map((list) => list.kind)).toEqual([]);
  });

  it('a list needing the project module says so while it is off', () => {
    expect(automaticListShown('stragglers', false).hint).toBe('Le module projet est désactivé.');
    expect(automaticListShown('stragglers', false).emptyMessage).toBe('Le module projet est désactivé.');
    expect(automaticListShown('stragglers', true).hint).toBe('Retards, validations qui stagnent, tâches à trier qui vieillissent.');
    expect(automaticListShown('favorites', false).hint).toBe('Tes favoris, dans l’ordre de la barre latérale.');
  });
});
