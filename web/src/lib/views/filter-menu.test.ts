import { describe, expect, it } from 'vitest';
import { emptyViewFilters, type ObjectRecord, type ViewFilters } from '../api/records';
import type { PropertyDefinition } from '../api/values';
import {
  addClause,
  addableProperties,
  applyClauseRule,
  checkboxShown,
  clauseRows,
  dateLiteral,
  defaultClauseValue,
  filterableProperties,
  literalText,
  numberLiteral,
  offeredTypes,
  relationButtonText,
  relationCandidates,
  removeClause,
  selectShown,
  setClauseValue,
  textLiteral,
  toggleType
} from './filter-menu';

const definition = (id: string, valueKind: PropertyDefinition['valueKind'], over: Partial<PropertyDefinition> = {}): PropertyDefinition => ({
  id,
  objectTypeId: 'book',
  ownerObjectId: null,
  name: id,
  valueKind,
  containerKind: 'single',
  isRequired: false,
  isShownInHeader: false,
  defaultValue: null,
  selectOptions: [],
  allowedObjectTypeIds: [],
  position: 0,
  ...over
});
const bookDefinitions = [
  definition('status', 'single_select', { selectOptions: ['Lu', 'À lire'] }),
  definition('cover', 'image'),
  definition('when', 'time'),
  definition('author', 'relation', { allowedObjectTypeIds: ['person'] }),
  definition('price', 'number'),
  definition('done', 'checkbox'),
  definition('notes', 'text'),
  definition('read', 'date')
];
const definitionsOf = (typeId: string) => (typeId === 'book' ? bookDefinitions : typeId === 'film' ? [definition('rating', 'number')] : []);
const clause = (id: string) => ({ propertyDefinitionId: id, value: { kind: 'current_object' as const } });
const filters = (over: Partial<ViewFilters> = {}): ViewFilters => ({ ...emptyViewFilters(), ...over });

describe('the clause rule', () => {
  it('checking a second type removes every clause; unchecking back does not restore them', () => {
    const one = filters({ objectTypeIds: ['book'], properties: [clause('status')] });
    const two = toggleType(one, 'film', definitionsOf);
    expect(two.objectTypeIds).toEqual(['book', 'film']);
    expect(two.properties).toEqual([]);
    expect(toggleType(two, 'film', definitionsOf).properties).toEqual([]);
  });

  it('keeps clauses of the one remaining type, and passes an untouched record on unchanged', () => {
    const mixed = filters({ objectTypeIds: ['book', 'film'], properties: [clause('status'), clause('rating')] });
    expect(applyClauseRule({ ...mixed, objectTypeIds: ['book'] }, definitionsOf).properties).toEqual([clause('status')]);
    const clean = filters({ objectTypeIds: ['book'], properties: [clause('status'), clause('cover')] });
    expect(applyClauseRule(clean, definitionsOf)).toBe(clean);
    const twoWithout = filters({ objectTypeIds: ['book', 'film'] });
    expect(applyClauseRule(twoWithout, definitionsOf)).toBe(twoWithout);
  });

  it('offers types without tasks while the project module is off', () => {
    const types = [{ id: 'book' }, { id: 'task' }];
    expect(offeredTypes(types, false)).toEqual([{ id: 'book' }]);
    expect(offeredTypes(types, true)).toEqual(types);
  });
});

describe('clauses', () => {
  const filterable = filterableProperties(bookDefinitions);

  it('offers filterable kinds only, each property once', () => {
    expect(filterable.map((held) => held.id)).toEqual(['status', 'author', 'price', 'done', 'notes', 'read']);
    const withTwo = addClause(addClause(filters({ objectTypeIds: ['book'] }), filterable[0]), filterable[2]);
    expect(addableProperties(withTwo, filterable).map((held) => held.id)).toEqual(['author', 'done', 'notes', 'read']);
    expect(addableProperties(removeClause(withTwo, 0), filterable).map((held) => held.id)).toEqual(['status', 'author', 'done', 'notes', 'read']);
  });

  it.each<[string, unknown]>([
    ['status', { kind: 'literal', value: '"Lu"' }],
    ['author', { kind: 'current_object' }],
    ['price', { kind: 'literal', value: '0' }],
    ['done', { kind: 'literal', value: 'true' }],
    ['notes', { kind: 'literal', value: '""' }]
  ])('a new clause on %s starts at its default', (id, expected) => {
    expect(defaultClauseValue(bookDefinitions.find((held) => held.id === id)!)).toEqual(expected);
  });

  it('a new value goes to its own clause only', () => {
    const two = filters({ objectTypeIds: ['book'], properties: [clause('author'), clause('status')] });
    expect(setClauseValue(two, 1, { kind: 'literal', value: '"Lu"' }).properties).toEqual([
      clause('author'),
      { propertyDefinitionId: 'status', value: { kind: 'literal', value: '"Lu"' } }
    ]);
  });

  it('rows only for filterable properties; other clauses keep their place', () => {
    const record = filters({ properties: [clause('cover'), clause('status'), clause('gone')] });
    expect(clauseRows(record, filterable).map((row) => [row.index, row.definition.id])).toEqual([[1, 'status']]);
  });
});

describe('value editors', () => {
  it.each<[string, string, unknown]>([
    ['letters change nothing', '12abc', null],
    ['an emptied field is 0', '', { kind: 'literal', value: '0' }],
    ['a field of spaces is 0', '   ', { kind: 'literal', value: '0' }],
    ['a decimal', '2.5', { kind: 'literal', value: '2.5' }],
    ['a negative number', ' -3 ', { kind: 'literal', value: '-3' }],
    ['infinity changes nothing', 'Infinity', null]
  ])('number: %s', (_name, text, expected) => expect(numberLiteral(text)).toEqual(expected));

  it('shows and writes texts and dates as JSON texts', () => {
    expect(literalText({ kind: 'literal', value: '"Dune"' })).toBe('Dune');
    expect(literalText({ kind: 'literal', value: 'raw text' })).toBe('raw text');
    expect(literalText({ kind: 'current_object' })).toBe('');
    expect(literalText({ kind: 'literal', value: 'null' })).toBe('');
    expect(textLiteral('a "b"')).toEqual({ kind: 'literal', value: '"a \\"b\\""' });
    expect(dateLiteral('2026-03-10')).toEqual({ kind: 'literal', value: '"2026-03-10"' });
    expect(dateLiteral('')).toEqual({ kind: 'literal', value: '""' });
    expect(dateLiteral('le 2026-03-10')).toEqual({ kind: 'literal', value: '""' });
    expect(checkboxShown({ kind: 'current_object' })).toBe('true');
    expect(checkboxShown({ kind: 'literal', value: 'false' })).toBe('false');
    expect(selectShown({ kind: 'literal', value: '"Lu"' })).toBe('"Lu"');
    expect(selectShown({ kind: 'current_object' })).toBe('');
  });

  it('names the relation target', () => {
    const names: Record<string, string> = { p1: 'Ada' };
    expect(relationButtonText({ kind: 'current_object' }, (id) => names[id])).toBe("L'objet courant");
    expect(relationButtonText({ kind: 'literal', value: 'p1' }, (id) => names[id])).toBe('Ada');
    expect(relationButtonText({ kind: 'literal', value: 'gone' }, (id) => names[id])).toBe('(objet introuvable)');
  });

  it('offers relation candidates of the allowed types, never templates, whiteboards or tasks, at most 30', () => {
    const object = (id: string, objectTypeId: string, over: Partial<ObjectRecord> = {}): ObjectRecord => ({
      id, objectTypeId, name: id, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 0, updatedAt: 0, createdBy: null, updatedBy: null, ...over
    });
    const objects = [
      object('Ada', 'person'),
      object('Alan', 'person', { isTemplate: true }),
      object('Board', 'whiteboard'),
      object('Todo', 'task'),
      object('Book', 'book'),
      ...Array.from({ length: 40 }, (_, i) => object(`p${i}`, 'person'))
    ];
    const isWhiteboard = (held: ObjectRecord) => held.objectTypeId === 'whiteboard';
    const restricted = bookDefinitions.find((held) => held.id === 'author')!;
    expect(relationCandidates(objects, restricted, ' ad ', isWhiteboard).map((held) => held.id)).toEqual(['Ada']);
    expect(relationCandidates(objects, restricted, '', isWhiteboard)).toHaveLength(30);
    expect(relationCandidates(objects, restricted, 'b', isWhiteboard)).toEqual([]);
    const open = definition('any', 'relation');
    expect(relationCandidates(objects, open, 'b', isWhiteboard).map((held) => held.id)).toEqual(['Book']);
    expect(relationCandidates(objects, open, '', isWhiteboard).slice(0, 3).map((held) => held.id)).toEqual(['Ada', 'Book', 'p0']);
  });
});
