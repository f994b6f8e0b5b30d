import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  asList,
  duplicateDefinition,
  emptyValueFor,
  formatDateText,
  formatValue,
  isEmptyValue,
  kindChanged,
  newLocalDefinition,
  newTypeDefinition,
  optionList,
  parseDefaultValue,
  parseInputValue,
  parseStoredValue,
  partitionDefinitions,
  serializeDefaultValue,
  serializeValue,
  toggleOption,
  valueFor,
  valueKindLabels,
  type ValueKind
} from './values';

describe('labels', () => {
  it('lists the eleven kinds in order', () => {
    expect([...valueKindLabels.keys()]).toEqual([
      'text', 'number', 'checkbox', 'date', 'time', 'single_select', 'multi_select', 'image', 'url', 'person', 'relation'
    ]);
    expect(valueKindLabels.get('checkbox')).toBe('Case à cocher');
    expect(valueKindLabels.get('url')).toBe('Adresse web');
  });
});

describe('stored values', () => {
  it.each([
    ['"abc"', 'abc'],
    ['12', 12],
    ['[1,"a"]', [1, 'a']],
    ['not json', 'not json'],
    ['', '']
  ])('parseStoredValue(%j)', (text, value) => expect(parseStoredValue(text)).toEqual(value));

  it('round-trips and finds the first value of a definition', () => {
    expect(serializeValue(['a', 'b'])).toBe('["a","b"]');
    const values = [
      { objectId: 'o', propertyDefinitionId: 'd1', value: '"x"' },
      { objectId: 'o', propertyDefinitionId: 'd1', value: '"y"' }
    ];
    expect(valueFor(values, 'd1')).toBe('x');
    expect(valueFor(values, 'd2')).toBeNull();
  });

  it.each([
    [null, true], [undefined, true], ['', true], [[], true],
    [false, false], [0, false], [' ', false], [['a'], false]
  ])('isEmptyValue(%j) = %j', (value, empty) => expect(isEmptyValue(value)).toBe(empty));
});

describe('formatValue', () => {
  const cases: [unknown, ValueKind, string][] = [
    [false, 'checkbox', 'Non'],
    [true, 'checkbox', 'Oui'],
    ['true', 'checkbox', 'Non'],
    [[], 'multi_select', ''],
    [['a', 'b'], 'multi_select', 'a, b'],
    ['a', 'multi_select', 'a'],
    [0, 'number', '0'],
    ['x.png', 'image', ''],
    [['p1', 'p2'], 'person', 'p1, p2'],
    ['https://a.fr', 'url', 'https://a.fr'],
    [null, 'text', ''],
    ['pas une date', 'date', 'pas une date'],
    ['12/03/2026', 'date', '12/03/2026'],
    ['3 mars', 'date', '3 mars']
  ];
  it.each(cases)('formatValue(%j, %s) = %j', (value, kind, text) => expect(formatValue(value, kind)).toBe(text));

  it('writes a valid date in the French date form', () => {
    expect(formatDateText('2024-03-05T10:00:00')).toBe(new Date('2024-03-05T10:00:00').toLocaleDateString('fr-FR'));
    expect(formatDateText('2024-03-05T10:00:00')).toMatch(/^05\/03\/2024$/);
    expect(formatDateText(true)).toBe('true');
  });

  describe.each(['America/New_York', 'Pacific/Honolulu', 'Pacific/Kiritimati'])('under TZ=%s', (zone) => {
    let saved: string | undefined;
    beforeEach(() => {
      saved = process.env.TZ;
      process.env.TZ = zone;
    });
    afterEach(() => {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    });

    it('shows a date value on its own day', () => {
      // The zone is in effect: UTC midnight is another local day west of Greenwich.
      if (zone !== 'Pacific/Kiritimati') expect(new Date('2024-03-05').getDate()).toBe(4);
      const cases: [string, string][] = [
        ['2024-03-05', '05/03/2024'],
        ['2024-01-01', '01/01/2024'],
        ['2024-12-31T23:30', '31/12/2024'],
        ['2024-02-30', '2024-02-30']
      ];
      for (const [value, text] of cases) expect(formatDateText(value), value).toBe(text);
      expect(formatValue('2024-03-05', 'date')).toBe('05/03/2024');
    });
  });
});

describe('parseInputValue', () => {
  const cases: [unknown, ValueKind, unknown][] = [
    ['  ', 'text', '  '],
    ['  ', 'url', null],
    ['12abc', 'number', null],
    ['3.5', 'number', 3.5],
    ['2,5', 'number', 2.5],
    ['-0,75', 'number', -0.75],
    ['1 234,5', 'number', 1234.5],
    ['12 34', 'number', null],
    ['1,2,3', 'number', null],
    ['0x10', 'number', null],
    [' 4 ', 'number', 4],
    ['Infinity', 'number', null],
    [undefined, 'text', null],
    [null, 'date', null],
    [' a ', 'text', ' a '],
    [' a ', 'single_select', 'a'],
    [12, 'text', '12']
  ];
  it.each(cases)('parseInputValue(%j, %s) = %j', (raw, kind, value) => expect(parseInputValue(raw, kind)).toEqual(value));
});

describe('options', () => {
  it('lists, toggles and wraps', () => {
    expect(optionList(['a', 2])).toEqual(['a', '2']);
    expect(optionList('a')).toEqual(['a']);
    expect(optionList('')).toEqual([]);
    expect(optionList(3)).toEqual([]);
    expect(toggleOption('a', 'b', true)).toEqual(['a', 'b']);
    expect(toggleOption(['a'], 'a', false)).toBeNull();
    expect(toggleOption(['a', 'b', 'a'], 'a', false)).toEqual(['b']);
    expect(asList(null)).toEqual([]);
    expect(asList(undefined)).toEqual([]);
    expect(asList(['x'])).toEqual(['x']);
    expect(asList(0)).toEqual([0]);
  });

  it('gives the empty value of each kind', () => {
    expect(emptyValueFor('checkbox')).toBe(false);
    expect(emptyValueFor('multi_select')).toEqual([]);
    expect(emptyValueFor('text')).toBe('');
    expect(emptyValueFor('relation')).toBe('');
  });
});

describe('definitions', () => {
  it('builds blank type and local definitions with fresh ids', () => {
    const a = newTypeDefinition('type-1', 3);
    const b = newLocalDefinition('obj-1', 0);
    expect(a).toMatchObject({
      objectTypeId: 'type-1', ownerObjectId: null, name: '', valueKind: 'text', containerKind: 'single',
      isRequired: false, isShownInHeader: true, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 3
    });
    expect(b).toMatchObject({ objectTypeId: null, ownerObjectId: 'obj-1', position: 0 });
    expect(a.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(a.id).not.toBe(b.id);
  });

  it('duplicates with a copy name', () => {
    const base = { ...newTypeDefinition('t', 0), name: 'Statut', selectOptions: ['a'] };
    const copy = duplicateDefinition(base, 5);
    expect(copy.name).toBe('Statut (copie)');
    expect(copy.position).toBe(5);
    expect(copy.id).not.toBe(base.id);
    copy.selectOptions.push('b');
    expect(base.selectOptions).toEqual(['a']);
    expect(duplicateDefinition({ ...base, name: '' }, 1).name).toBe('Sans nom (copie)');
  });

  it('tells a kind change and reads default values', () => {
    const a = newTypeDefinition('t', 0);
    expect(kindChanged(null, a)).toBe(false);
    expect(kindChanged(a, { ...a })).toBe(false);
    expect(kindChanged(a, { ...a, valueKind: 'number' })).toBe(true);
    expect(kindChanged(a, { ...a, containerKind: 'list' })).toBe(true);
    expect(parseDefaultValue({ defaultValue: null })).toBeNull();
    expect(parseDefaultValue({ defaultValue: '{bad' })).toBeNull();
    expect(parseDefaultValue({ defaultValue: '[1]' })).toEqual([1]);
    expect(serializeDefaultValue(undefined)).toBeNull();
    expect(serializeDefaultValue(false)).toBe('false');
  });

  it('partitions local, visible and hidden in input order', () => {
    const d = (id: string, owner: string | null, shown: boolean) => ({ ...newTypeDefinition('t', 0), id, ownerObjectId: owner, isShownInHeader: shown });
    const parts = partitionDefinitions([d('1', null, false), d('2', 'o', false), d('3', null, true), d('4', 'other', true)], 'o');
    expect(parts.local.map((x) => x.id)).toEqual(['2']);
    expect(parts.visible.map((x) => x.id)).toEqual(['3', '4']);
    expect(parts.hidden.map((x) => x.id)).toEqual(['1']);
  });
});
