import { describe, expect, it } from 'vitest';
import { emptyViewFilters, type ObjectRecord, type ViewFilters } from '../api/records';
import {
  arrangeObjects,
  automaticListIds,
  dropAnswer,
  imposeOrder,
  mergeVisibleOrder,
  movedNextTo,
  movedToIndex,
  type AutomaticInputs,
  type DropContext,
  type SortReader
} from './arrange';
import type { ViewSort } from './state';

const object = (id: string, over: Partial<ObjectRecord> = {}): ObjectRecord => ({
  id,
  objectTypeId: 'page',
  name: id,
  icon: null,
  isTemplate: false,
  templateTargetTypeId: null,
  createdAt: 0,
  updatedAt: 0,
  createdBy: null,
  updatedBy: null,
  ...over
});

const values: Record<string, Record<string, unknown>> = {
  a: { price: 30, done: true, tags: ['b'] },
  b: { price: 5, done: false, tags: ['a'] },
  c: {},
  d: { price: 12, done: true, tags: [] },
  // A property whose kind changed keeps values of the old kind beside the new.
  m1: { mixed: true },
  m2: { mixed: 'abc' },
  m3: { mixed: 3 },
  m4: { mixed: false }
};
const reader: SortReader = {
  typeName: (typeId) => ({ page: 'Page', book: 'Livre' })[typeId] ?? '',
  authorName: (authorId) => ({ u1: 'Zoé', u2: 'adèle' })[authorId] ?? '',
  valueOf: (objectId, definitionId) => values[objectId]?.[definitionId]
};
const ids = (objects: readonly { id: string }[]) => objects.map((held) => held.id);

describe('arranging a view', () => {
  const four = [object('a', { name: 'Élan 10' }), object('b', { name: 'élan 2' }), object('c', { name: '' }), object('d', { name: 'Abri' })];
  it.each<[string, ObjectRecord[], string[], ViewSort, string[]]>([
    ['no stored order and manual sort keeps incoming order', four, [], { by: 'manual', direction: 'ascending' }, ['a', 'b', 'c', 'd']],
    ['stored order first, others after', four, ['d', 'zz', 'b'], { by: 'manual', direction: 'ascending' }, ['d', 'b', 'a', 'c']],
    ['names: digits numerically, accents and case ignored, empty last', four, [], { by: 'name', direction: 'ascending' }, ['d', 'b', 'a', 'c']],
    ['names descending keep the empty name last', four, [], { by: 'name', direction: 'descending' }, ['a', 'b', 'd', 'c']],
    ['number property ascending, missing last', four, [], { by: 'price', direction: 'ascending' }, ['b', 'd', 'a', 'c']],
    ['number property descending, missing still last', four, [], { by: 'price', direction: 'descending' }, ['a', 'd', 'b', 'c']],
    ['booleans as 0 and 1, ties in incoming order', four, [], { by: 'done', direction: 'ascending' }, ['b', 'a', 'd', 'c']],
    ['lists by their first member', four, [], { by: 'tags', direction: 'ascending' }, ['b', 'a', 'c', 'd']],
    [
      'ties keep the order imposed before the sort',
      [object('x', { name: 'Même' }), object('y', { name: 'meme' }), object('z', { name: 'MÊME' })],
      ['z', 'x'],
      { by: 'name', direction: 'descending' },
      ['z', 'x', 'y']
    ],
    [
      'authors by display name, none last',
      [object('p', { updatedBy: 'u1' }), object('q'), object('r', { updatedBy: 'u2' })],
      [],
      { by: 'updatedBy', direction: 'ascending' },
      ['r', 'p', 'q']
    ],
    [
      'times as numbers',
      [object('p', { createdAt: 30 }), object('q', { createdAt: 4 }), object('r', { createdAt: 100 })],
      [],
      { by: 'createdAt', direction: 'ascending' },
      ['q', 'p', 'r']
    ],
    [
      'modification times as numbers',
      [object('p', { updatedAt: 30 }), object('q', { updatedAt: 4 }), object('r', { updatedAt: 100 })],
      [],
      { by: 'updatedAt', direction: 'descending' },
      ['r', 'p', 'q']
    ],
    [
      'values of different kinds compare as their text',
      [object('m1'), object('m2'), object('m3'), object('m4')],
      [],
      { by: 'mixed', direction: 'ascending' },
      ['m3', 'm2', 'm4', 'm1']
    ],
    [
      'type names',
      [object('p', { objectTypeId: 'page' }), object('q', { objectTypeId: 'book' })],
      [],
      { by: 'type', direction: 'ascending' },
      ['q', 'p']
    ]
  ])('%s', (_name, objects, stored, sort, expected) => expect(ids(arrangeObjects(objects, stored, sort, reader))).toEqual(expected));

  it('an id repeated in the incoming list stays after the first', () => {
    expect(ids(imposeOrder([{ id: 'a' }, { id: 'a' }, { id: 'b' }], ['a']))).toEqual(['a', 'a', 'b']);
  });
});

describe('reordering', () => {
  it.each<[string, string[], string, number, string[]]>([
    ['to the front', ['a', 'b', 'c'], 'c', 0, ['c', 'a', 'b']],
    ['past the end is clamped', ['a', 'b', 'c'], 'a', 99, ['b', 'c', 'a']],
    ['below zero is clamped', ['a', 'b', 'c'], 'b', -3, ['b', 'a', 'c']],
    ['an id not arranged changes nothing', ['a', 'b'], 'x', 0, ['a', 'b']]
  ])('move to index: %s', (_name, arranged, id, index, expected) => expect(movedToIndex(arranged, id, index)).toEqual(expected));

  it.each<[string, string, string, 'before' | 'after', string[]]>([
    ['before', 'c', 'a', 'before', ['c', 'a', 'b']],
    ['after', 'a', 'b', 'after', ['b', 'a', 'c']],
    ['next to itself', 'a', 'a', 'after', ['a', 'b', 'c']],
    ['next to an id not arranged', 'a', 'x', 'before', ['a', 'b', 'c']],
    ['the middle one next to itself', 'b', 'b', 'before', ['a', 'b', 'c']],
    ['the middle one next to an id not arranged', 'b', 'x', 'after', ['a', 'b', 'c']],
    ['an id not arranged next to an arranged one', 'x', 'c', 'before', ['a', 'b', 'c']]
  ])('move next to: %s', (_name, id, target, place, expected) => expect(movedNextTo(['a', 'b', 'c'], id, target, place)).toEqual(expected));

  it.each<[string, string[], string[], string[], string[]]>([
    ['filtered-out ids keep their slots', ['a', 'x', 'b', 'y', 'c'], ['a', 'b', 'c'], ['c', 'a', 'b'], ['c', 'x', 'a', 'y', 'b']],
    ['repeats removed, missing arranged ids appended', ['b', 'b', 'x'], ['a', 'b'], ['b', 'a'], ['b', 'x', 'a']],
    ['an empty stored list takes the new order', [], ['a', 'b'], ['b', 'a'], ['b', 'a']]
  ])('merge: %s', (_name, stored, arranged, newOrder, expected) => expect(mergeVisibleOrder(stored, arranged, newOrder)).toEqual(expected));
});

describe('drop answers', () => {
  const base = (over: Partial<DropContext> = {}, filters: Partial<ViewFilters> = {}): DropContext => ({
    source: 'type',
    arrangedIds: ['in'],
    awaitingType: false,
    filters: { ...emptyViewFilters(), ...filters },
    objectTypeId: 'page',
    typeName: (id) => ({ book: 'Livre', page: 'Page' })[id],
    propertyName: (id) => ({ p1: 'Statut', p2: 'Auteur' })[id],
    ...over
  });
  const clause = (id: string) => ({ propertyDefinitionId: id, value: { kind: 'current_object' as const } });
  it.each<[string, string, DropContext, unknown]>([
    ['automatic source refuses even an arranged object', 'in', base({ source: 'auto' }), { kind: 'refuse', message: 'Une liste automatique ne reçoit rien' }],
    ['an arranged object reorders', 'in', base(), { kind: 'reorder' }],
    ['a free view adds', 'new', base({ source: 'manual' }), { kind: 'add', message: 'Déposer pour ajouter' }],
    ['awaiting a type', 'new', base({ awaitingType: true }), { kind: 'refuse', message: 'Choisis d’abord un type' }],
    ['another type than the single one', 'new', base({}, { objectTypeIds: ['book'] }), { kind: 'refuse', message: 'Pas du type Livre' }],
    ['an unknown single type', 'new', base({}, { objectTypeIds: ['gone'] }), { kind: 'refuse', message: 'Pas du type (Type introuvable)' }],
    ['none of several types', 'new', base({}, { objectTypeIds: ['book', 'gone'] }), { kind: 'refuse', message: 'Pas d’un des types de la vue' }],
    ['an unknown object type skips the type check', 'new', base({ objectTypeId: null }, { objectTypeIds: ['book'] }), { kind: 'refuse', message: 'Absent de cette vue' }],
    ['one filter', 'new', base({}, { objectTypeIds: ['page'], unplaced: true }), { kind: 'refuse', message: 'Exclu par le filtre Non rangés' }],
    [
      'several filters, each name once',
      'new',
      base({}, { tagIds: ['t'], incomplete: true, properties: [clause('p1'), clause('p1'), clause('zz')] }),
      { kind: 'refuse', message: 'Exclu par les filtres Tag, Incomplets, Statut, (propriété supprimée)' }
    ],
    ['nothing explains it', 'new', base(), { kind: 'refuse', message: 'Absent de cette vue' }]
  ])('%s', (_name, id, context, expected) => expect(dropAnswer(id, context)).toEqual(expected));
});

describe('automatic lists', () => {
  const inputs = (over: Partial<AutomaticInputs> = {}): AutomaticInputs => ({
    recentIds: ['r1', 'r2'],
    favoriteIds: ['f1'],
    projectModuleOn: true,
    myDay: { toDo: [{ id: 't1' }, { id: 't2' }], today: [{ id: 't2' }], overdue: [{ id: 't3' }] },
    overdueTasks: [{ id: 'o1' }, { id: 's1' }],
    stalledValidations: [{ id: 's1' }, { id: 's2' }],
    agingTriage: [{ id: 'o1' }, { id: 'g1' }],
    allObjects: [
      object('b', { updatedAt: 5 }),
      object('a', { updatedAt: 5 }),
      object('tpl', { updatedAt: 99, isTemplate: true }),
      object('c', { updatedAt: 9 })
    ],
    ...over
  });
  it.each<[string, Parameters<typeof automaticListIds>[0], Partial<AutomaticInputs>, string[]]>([
    ['recent', 'recent', {}, ['r1', 'r2']],
    ['none reads as recent', null, {}, ['r1', 'r2']],
    ['favorites', 'favorites', {}, ['f1']],
    ['to do', 'tasksToDo', {}, ['t1', 't2']],
    ['today', 'tasksToday', {}, ['t2']],
    ['overdue', 'tasksOverdue', {}, ['t3']],
    ['to do with the module off', 'tasksToDo', { projectModuleOn: false }, []],
    ['today with the module off', 'tasksToday', { projectModuleOn: false }, []],
    ['overdue with the module off', 'tasksOverdue', { projectModuleOn: false }, []],
    ['recently modified: templates skipped, ties by id', 'recentlyModified', {}, ['c', 'a', 'b']],
    ['stragglers: each id once at its first place', 'stragglers', {}, ['o1', 's1', 's2', 'g1']],
    ['stragglers with the module off', 'stragglers', { projectModuleOn: false }, []]
  ])('%s', (_name, kind, over, expected) => expect(automaticListIds(kind, inputs(over))).toEqual(expected));
});
