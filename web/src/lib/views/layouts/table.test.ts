import { describe, expect, it } from 'vitest';
import type { PropertyDefinition } from '$lib/api/values';
import { localColumnOptions, localDefinitionNamed, renameTarget, tableColumns, tableShares, typeGroups } from './table';

const definition = (id: string, typeId: string | null, header = true, owner: string | null = null, name = id): PropertyDefinition => ({
  id, objectTypeId: typeId, ownerObjectId: owner, name, valueKind: 'text', containerKind: 'single', isRequired: false, isShownInHeader: header,
  defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0
});
const definitions: Record<string, PropertyDefinition[]> = {
  book: [definition('Auteur', 'book'), definition('Notes', 'book', false)],
  film: [definition('Durée', 'film')],
  task: [definition('Points', 'task')]
};
const names: Record<string, string> = { book: 'Livre', film: 'Film', task: 'Tâche' };
const groupsOf = (types: string[]) => typeGroups(types.map((objectTypeId) => ({ objectTypeId })), (id) => names[id], (id) => definitions[id] ?? []);

describe('table columns', () => {
  it('suffixes the properties of two types and keeps the order of first appearance', () => {
    expect(tableColumns(groupsOf(['film', 'book', 'film']), ['Remarque'], false).map((column) => column.label)).toEqual([
      'Nom', 'Durée · Film', 'Auteur · Livre', 'Remarque'
    ]);
  });
  it('adds the task columns after the task type header properties, without suffix for one type', () => {
    expect(tableColumns(groupsOf(['task']), [], false).map((column) => column.label)).toEqual(['Nom', 'Points', 'Statut', 'Échéance', 'Assigné']);
    expect(tableColumns(groupsOf(['book', 'task']), [], false).map((column) => column.label)).toEqual([
      'Nom', 'Auteur · Livre', 'Points · Tâche', 'Statut · Tâche', 'Échéance', 'Assigné'
    ]);
  });
  it('shows the common columns only, without local columns, for views that are not of a type', () => {
    expect(tableColumns(groupsOf(['book']), ['Remarque'], true).map((column) => column.label)).toEqual(['Nom', 'Type', 'Modifié le', 'Modifié par']);
  });
  it('finds the local property of a row by exact name and offers the names sorted by code', () => {
    const locals = [definition('l1', null, false, 'o1', 'remarque'), definition('l2', null, false, 'o1', 'Remarque'), definition('l3', null, false, 'o2', 'Remarque')];
    expect(localDefinitionNamed(locals, 'o1', 'Remarque')?.id).toBe('l2');
    expect(localDefinitionNamed(locals, 'o3', 'Remarque')).toBeUndefined();
    expect(localColumnOptions([...locals, definition('Auteur', 'book')])).toEqual(['Remarque', 'remarque']);
    expect(localColumnOptions([...locals, definition('l4', null, false, 'o2', 'Zone'), definition('l5', null, false, 'o2', 'Bord')])).toEqual([
      'Bord', 'Remarque', 'Zone', 'remarque'
    ]);
  });
  // The name takes two shares of the width, every other column one.
  it.each([
    [1, { nameWidth: '100.00%', minWidth: 240 }],
    [3, { nameWidth: '50.00%', minWidth: 480 }],
    [5, { nameWidth: '33.33%', minWidth: 720 }]
  ])('shares the width of %i columns', (count, shares) => expect(tableShares(count)).toEqual(shares));
});

describe('inline rename', () => {
  it.each([
    ['Dune', ' Dune 2 ', 'Dune 2'],
    ['Dune', 'Dune', null],
    ['Dune', '  Dune  ', null],
    ['Dune', '   ', null],
    ['', 'Nouveau', 'Nouveau']
  ])('%s ← "%s"', (current, typed, expected) => {
    expect(renameTarget(current, typed)).toBe(expected);
  });
});
