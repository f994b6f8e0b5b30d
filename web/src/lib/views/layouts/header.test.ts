import { describe, expect, it } from 'vitest';
import { emptyViewFilters, type ViewFilters } from '$lib/api/records';
import { chipsShown, countLabel, countNoun, createButtonLabel, exportBaseName, layoutIconOf, removeChip, viewChipsOf, type ChipLookups } from './header';

describe('header count', () => {
  it.each([
    ['type', [{ name: 'Livre', pluralName: 'Livres' }], 1, 'livres'],
    ['type', [{ name: 'Note', pluralName: '' }], 4, 'notes'],
    ['type', [{ name: 'Note', pluralName: null }], 1, 'note'],
    // A type whose plural is its name has none of its own: its first word takes the plural.
    ['type', [{ name: 'Livre', pluralName: 'Livre' }], 3, 'livres'],
    ['type', [{ name: 'Livre', pluralName: 'Livre' }], 0, 'livres'],
    ['type', [{ name: 'Fiche de lecture', pluralName: 'Fiche de lecture' }], 2, 'fiches de lecture'],
    ['type', [{ name: 'Journal', pluralName: null }], 2, 'journaux'],
    ['type', [{ name: 'Bureau', pluralName: null }], 2, 'bureaux'],
    ['type', [{ name: 'Prix', pluralName: null }], 2, 'prix'],
    ['type', [{ name: 'A', pluralName: 'As' }, { name: 'B', pluralName: 'Bs' }], 1, 'objet'],
    ['type', [], 3, 'objets'],
    ['manual', [{ name: 'Livre', pluralName: 'Livres' }], 0, 'objets'],
    ['auto', [], 1, 'objet']
  ] as const)('%s over %j with %i', (source, types, total, noun) => {
    expect(countNoun(source, types, total)).toBe(noun);
  });
  it('says "sur" and the total only when the limit hides objects', () => {
    expect(countLabel(5, 12, 'livres')).toBe('5 sur 12 livres');
    expect(countLabel(5, 5, 'livres')).toBe('5 livres');
  });
  it('names the create button by source and the export by type', () => {
    expect([createButtonLabel('type'), createButtonLabel('manual'), createButtonLabel('auto')]).toEqual(['Créer un objet', 'Ajouter à la vue', null]);
    expect([exportBaseName({ name: 'Livre', pluralName: 'Livres' }), exportBaseName({ name: 'Livre', pluralName: null }), exportBaseName({ name: 'Livre', pluralName: '  ' }), exportBaseName(null)]).toEqual([
      'Livres', 'Livre', 'Livre', 'vue'
    ]);
  });
});

describe('chips', () => {
  const lookups: ChipLookups = {
    tagName: (id) => (id === 't1' ? 'urgent' : undefined),
    property: (id) =>
      ({ status: { name: 'Statut', valueKind: 'single_select' }, done: { name: 'Lu', valueKind: 'checkbox' }, author: { name: 'Auteur', valueKind: 'relation' }, price: { name: 'Prix', valueKind: 'number' } } as const)[
        id as 'status'
      ],
    objectName: (id) => (id === 'o1' ? 'Zola' : undefined),
    sortable: [{ id: 'status', name: 'Statut' }]
  };
  const filters: ViewFilters = {
    ...emptyViewFilters(),
    tagIds: ['t1', 'gone'],
    unplaced: true,
    incomplete: true,
    properties: [
      { propertyDefinitionId: 'status', value: { kind: 'literal', value: '"Lu"' } },
      { propertyDefinitionId: 'status', value: { kind: 'literal', value: '"À lire"' } },
      { propertyDefinitionId: 'done', value: { kind: 'literal', value: 'false' } },
      { propertyDefinitionId: 'done', value: { kind: 'literal', value: 'true' } },
      { propertyDefinitionId: 'author', value: { kind: 'literal', value: 'o1' } },
      { propertyDefinitionId: 'author', value: { kind: 'literal', value: 'o9' } },
      { propertyDefinitionId: 'author', value: { kind: 'current_object' } },
      { propertyDefinitionId: 'removed', value: { kind: 'literal', value: '""' } },
      { propertyDefinitionId: 'status', value: { kind: 'literal', value: 'not json' } },
      { propertyDefinitionId: 'status', value: { kind: 'literal', value: '12' } },
      { propertyDefinitionId: 'price', value: { kind: 'literal', value: '2.5' } },
      { propertyDefinitionId: 'price', value: { kind: 'literal', value: '1234567.25' } }
    ]
  };

  it('lists tags, flags, clauses and the sort in order, keyed by index', () => {
    const chips = viewChipsOf(filters, { by: 'status', direction: 'descending' }, 'type', lookups);
    expect(chips.map((chip) => [chip.key, chip.label])).toEqual([
      ['tag:t1', 'Tag = urgent'],
      ['tag:gone', 'Tag = (tag supprimé)'],
      ['unplaced', 'Non rangés'],
      ['incomplete', 'Incomplets'],
      ['property:status:0', 'Statut = Lu'],
      ['property:status:1', 'Statut = À lire'],
      ['property:done:2', 'Lu = Décoché'],
      ['property:done:3', 'Lu = Coché'],
      ['property:author:4', 'Auteur = Zola'],
      ['property:author:5', 'Auteur = (objet introuvable)'],
      ['property:author:6', "Auteur = l'objet courant"],
      ['property:removed:7', '(propriété supprimée) = (vide)'],
      ['property:status:8', 'Statut = not json'],
      ['property:status:9', 'Statut = 12'],
      ['property:price:10', 'Prix = 2,5'],
      ['property:price:11', 'Prix = 1\u202f234\u202f567,25'],
      ['sort', 'Trié par Statut ↓']
    ]);
  });

  it('has no sort chip for the manual sort or an automatic source', () => {
    const none = emptyViewFilters();
    expect(viewChipsOf(none, { by: 'manual', direction: 'ascending' }, 'type', lookups)).toEqual([]);
    expect(viewChipsOf(none, { by: 'name', direction: 'ascending' }, 'auto', lookups)).toEqual([]);
    expect(viewChipsOf(none, { by: 'name', direction: 'ascending' }, 'manual', lookups).map((c) => c.label)).toEqual(['Trié par Nom ↑']);
  });

  it('removes only the chip asked, the second of two clauses on one property included', () => {
    const chips = viewChipsOf(filters, { by: 'manual', direction: 'ascending' }, 'type', lookups);
    const second = chips.find((chip) => chip.key === 'property:status:1')!;
    const after = removeChip(filters, second);
    expect(after.properties.map((clause) => clause.value)).toEqual(filters.properties.filter((_c, index) => index !== 1).map((clause) => clause.value));
    expect(removeChip(filters, chips[0]).tagIds).toEqual(['gone']);
    expect(removeChip(filters, chips[2]).unplaced).toBe(false);
    expect(removeChip(filters, chips[3]).incomplete).toBe(false);
  });
});

describe('header host and layout icons', () => {
  it.each([
    [0, undefined, false],
    [2, undefined, true],
    [2, { showChips: false }, false],
    [2, { showChips: true }, true],
    [0, { showChips: true }, false]
  ] as const)('%i chips under %j: shown %s', (count, host, shown) => {
    expect(chipsShown(count, host)).toBe(shown);
  });
  it('draws each layout, and an unknown one as the table it is shown as', () => {
    expect(['table', 'kanban', 'gallery', 'carousel', 'list', '', 'timeline'].map(layoutIconOf)).toEqual([
      'table', 'kanban', 'gallery', 'carousel', 'list', 'table', 'table'
    ]);
  });
});
