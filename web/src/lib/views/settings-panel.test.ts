import { describe, expect, it } from 'vitest';
import {
  BACK_LABEL,
  PAGE_TITLES,
  automaticSortHint,
  automaticSourceHint,
  backTarget,
  columnNames,
  freeViewHint,
  limitChoiceLabel,
  moveHighlight,
  offeredAutomaticLists,
  otherLimitText,
  rootRows,
  sortForKey,
  toggleTypeSelection,
  typeSourceHint,
  typedLimit,
  typesMatching,
  type RootInput
} from './settings-panel';

const input = (over: Partial<RootInput> = {}): RootInput => ({
  source: 'type',
  sourceLabel: 'Type : Livre',
  viewType: 'table',
  activeFilterCount: 0,
  autoSource: null,
  sort: { by: 'manual', direction: 'ascending' },
  sortable: [{ id: 'price', name: 'Prix' }],
  cards: { size: 'medium', thumbnail: null },
  typeHasImage: false,
  hasLocalColumnOptions: false,
  localColumnCount: 0,
  limit: null,
  ...over
});
const rows = (over: Partial<RootInput>) => rootRows(input(over)).map((row) => `${row.label}=${row.value}`);

describe('root page', () => {
  it.each<[string, Partial<RootInput>, string[]]>([
    ['a type table', {}, ['Source=Type : Livre', 'Affichage=Tableau', 'Filtres=Aucun', 'Tri=Manuel', 'Nombre affiché=Tout']],
    [
      'a sorted gallery with filters and a limit',
      { viewType: 'gallery', activeFilterCount: 2, sort: { by: 'price', direction: 'descending' }, cards: { size: 'large', thumbnail: null }, typeHasImage: true, limit: 5 },
      ['Source=Type : Livre', 'Affichage=Galerie', 'Filtres=2', 'Tri=Prix ↓', 'Cartes=L · Image', 'Nombre affiché=5']
    ],
    [
      'an automatic carousel: no filters row, the list order as sort',
      { source: 'auto', sourceLabel: 'Automatique : Récents', autoSource: 'recent', viewType: 'carousel' },
      ['Source=Automatique : Récents', 'Affichage=Carrousel', 'Tri=Ouverts le plus récemment d’abord', 'Cartes=M · Aperçu', 'Nombre affiché=Tout']
    ],
    [
      'a free table with local columns',
      { source: 'manual', sourceLabel: 'Libre', hasLocalColumnOptions: true, localColumnCount: 2, sort: { by: 'name', direction: 'ascending' } },
      ['Source=Libre', 'Affichage=Tableau', 'Tri=Nom ↑', 'Colonnes=+2', 'Nombre affiché=Tout']
    ],
    ['columns without any shown', { hasLocalColumnOptions: true }, ['Source=Type : Livre', 'Affichage=Tableau', 'Filtres=Aucun', 'Tri=Manuel', 'Colonnes=Type', 'Nombre affiché=Tout']],
    ['a board has no columns row', { viewType: 'kanban', hasLocalColumnOptions: true }, ['Source=Type : Livre', 'Affichage=Kanban', 'Filtres=Aucun', 'Tri=Manuel', 'Nombre affiché=Tout']]
  ])('%s', (_name, over, expected) => expect(rows(over)).toEqual(expected));

  it('titles every page but the root, each differently, under a back button that says where it leads', () => {
    const { root, ...others } = PAGE_TITLES;
    expect(root).toBe('');
    const titles = Object.values(others);
    expect(titles.every((title) => title.trim() !== '')).toBe(true);
    expect(new Set(titles).size).toBe(titles.length);
    expect(BACK_LABEL).toBe('Retour aux réglages');
  });

  it('leads back to the source page from its sub-pages, else to the root', () => {
    expect(backTarget('sourceTypes')).toBe('source');
    expect(backTarget('sourceAutomatic')).toBe('source');
    expect(backTarget('sort')).toBe('root');
  });
});

describe('source pages', () => {
  it.each<[string, Parameters<typeof freeViewHint>, string]>([
    ['free view', ['manual', 'table'], 'Des objets choisis à la main. Les retirer ne les supprime pas ; rien n’est rangé dans l’arbre.'],
    ['automatic', ['auto', 'list'], 'Figer : garde les objets affichés, qui ne changent plus d’eux-mêmes.'],
    ['type board', ['type', 'kanban'], 'Figer : garde les objets affichés et ne suit plus le type. Le Kanban devient une Galerie.']
  ])('the free view hint: %s', (_name, args, expected) => expect(freeViewHint(...args)).toBe(expected));

  const followsTypes = 'La vue suit un ou plusieurs types : un nouvel objet y apparaît tout seul.';
  const keepsItself = 'Récents, favoris, tâches du jour… : la liste se tient à jour toute seule.';
  it.each<[Parameters<typeof typeSourceHint>[0], string, string]>([
    ['type', 'Type : Livre', keepsItself],
    ['manual', followsTypes, keepsItself],
    ['auto', followsTypes, 'Favoris']
  ])('the source choices seen from the %s source', (source, typeHint, automaticHint) => {
    expect(typeSourceHint(source, 'Type : Livre')).toBe(typeHint);
    expect(automaticSourceHint(source, 'favorites')).toBe(automaticHint);
  });

  it('offers the lists needing the project module only while it is on, except the current one', () => {
    expect(offeredAutomaticLists(true, 'type', null)).toHaveLength(7);
    expect(offeredAutomaticLists(false, 'type', null).map((list) => list.kind)).toEqual(['recent', 'favorites', 'recentlyModified']);
    const withCurrent = offeredAutomaticLists(false, 'auto', 'stragglers');
    expect(withCurrent.map((list) => list.kind)).toEqual(['recent', 'favorites', 'recentlyModified', 'stragglers']);
    expect(withCurrent[3].hint).toBe('Le module projet est désactivé.');
    expect(offeredAutomaticLists(true, 'auto', 'favorites').map((list) => list.kind)).toEqual([
      'recent', 'favorites', 'tasksToDo', 'tasksToday', 'tasksOverdue', 'recentlyModified', 'stragglers'
    ]);
    expect(offeredAutomaticLists(false, 'type', 'stragglers').map((list) => list.kind)).toEqual(['recent', 'favorites', 'recentlyModified']);
  });
});

describe('sort, limit and columns', () => {
  it.each<[string, string, Parameters<typeof sortForKey>[1], unknown]>([
    ['a key after a manual sort sorts ascending', 'name', { by: 'manual', direction: 'descending' }, { by: 'name', direction: 'ascending' }],
    ['another key keeps the direction', 'price', { by: 'name', direction: 'descending' }, { by: 'price', direction: 'descending' }],
    ['manual clears it', 'manual', { by: 'name', direction: 'descending' }, { by: 'manual', direction: 'ascending' }]
  ])('%s', (_name, key, current, expected) => expect(sortForKey(key, current)).toEqual(expected));

  it.each<[string, number | null]>([
    ['12', 12],
    ['0', null],
    ['-4', null],
    ['1.5', null],
    ['abc', null],
    ['', null]
  ])('the typed limit %j', (text, expected) => expect(typedLimit(text)).toBe(expected));

  it('names the limits and the order of a list', () => {
    expect([null, 5].map(limitChoiceLabel)).toEqual(['Tout afficher', '5 premiers']);
    expect(automaticSortHint('favorites')).toBe('L’ordre fait partie de la liste « Favoris » : il ne se change pas.');
  });

  it('"Autre" shows only a limit outside the choices', () => {
    expect(otherLimitText(12)).toBe('12');
    expect(otherLimitText(10)).toBe('');
    expect(otherLimitText(null)).toBe('');
  });

  it('lists the columns once each by character codes', () => {
    expect(columnNames(['b', 'Z', 'é'], ['a', 'b'])).toEqual(['Z', 'a', 'b', 'é']);
  });
});

describe('type checklist', () => {
  const types = [
    { id: 'book', name: 'Livre' },
    { id: 'task', name: 'Tâche' },
    { id: 'film', name: 'Film' }
  ];
  it('filters by the trimmed search ignoring case, without tasks while the module is off', () => {
    expect(typesMatching(types, '  LI ', true).map((type) => type.id)).toEqual(['book']);
    expect(typesMatching(types, '', false).map((type) => type.id)).toEqual(['book', 'film']);
  });

  it('moves the highlight within the rows and toggles at the end', () => {
    expect(moveHighlight('ArrowDown', 0, 3)).toBe(1);
    expect(moveHighlight('ArrowDown', 2, 3)).toBe(2);
    expect(moveHighlight('ArrowUp', 0, 3)).toBe(0);
    expect(moveHighlight('a', 0, 3)).toBeNull();
    expect(toggleTypeSelection(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggleTypeSelection(['b'], 'a')).toEqual(['b', 'a']);
  });
});
