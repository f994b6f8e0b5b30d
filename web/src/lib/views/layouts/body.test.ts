import { describe, expect, it } from 'vitest';
import { draggedHeight } from '$lib/ui/height-drag';
import { addMenuEntries } from './free-view';
import { displayName } from './items';
import { bodyContent, MIN_VIEW_HEIGHT, modifiedCaption, overflows, showsHeightHandle, viewBlockOf, type BodyInput } from './body';

const base: BodyInput = {
  viewType: 'table', objectCount: 3, loading: false, error: '', readOnly: false, source: 'type', autoSource: null, hasActiveFilters: false,
  awaitingType: false, freeViewUsable: false, canChooseType: true, canClearFilters: true, projectModuleOn: true
};

describe('what the body shows', () => {
  const cases: [string, Partial<BodyInput>, object][] = [
    ['loading first', { loading: true, error: 'x' }, { kind: 'loading', text: 'Chargement…' }],
    ['an error', { error: 'Requête refusée' }, { kind: 'error', text: 'Requête refusée' }],
    ['a board of a type source, even awaiting and empty', { viewType: 'kanban', awaitingType: true, objectCount: 0 }, { kind: 'board' }],
    ['awaiting a type', { awaitingType: true }, { kind: 'awaitingType', text: 'Choisis un ou plusieurs types', chooseButton: true }],
    ['awaiting a type, read-only', { awaitingType: true, readOnly: true }, { kind: 'awaitingType', chooseButton: false }],
    ['empty free view', { objectCount: 0, source: 'manual', freeViewUsable: true }, { text: 'Glisse des objets ici, ou ajoute-en un', addButton: true }],
    ['empty read-only free view', { objectCount: 0, source: 'manual', readOnly: true }, { text: 'Cette vue est vide.', addButton: false }],
    ['empty automatic list', { objectCount: 0, source: 'auto', autoSource: 'favorites' }, { text: 'Aucun favori. L’étoile d’une fiche l’ajoute ici.', addButton: false, clearButton: false }],
    ['empty project list, module off', { objectCount: 0, source: 'auto', autoSource: 'tasksToday', projectModuleOn: false }, { text: 'Le module projet est désactivé.' }],
    ['filtered to nothing', { objectCount: 0, hasActiveFilters: true }, { text: 'Aucun objet ne correspond', clearButton: true }],
    ['filtered to nothing, read-only', { objectCount: 0, hasActiveFilters: true, readOnly: true }, { clearButton: false }],
    ['nothing yet', { objectCount: 0 }, { text: 'Aucun objet pour l’instant.' }],
    ['carousel', { viewType: 'carousel' }, { kind: 'carousel' }],
    ['gallery', { viewType: 'gallery' }, { kind: 'gallery' }],
    ['a board of an automatic list is a gallery', { viewType: 'kanban', source: 'auto' }, { kind: 'gallery' }],
    ['list', { viewType: 'list' }, { kind: 'list' }],
    ['an unknown layout is the table', { viewType: 'timeline' }, { kind: 'table' }]
  ];
  it.each(cases)('%s', (_label, input, expected) => {
    expect(bodyContent({ ...base, ...input })).toMatchObject(expected);
  });

  it('mounts the block of the layout and source', () => {
    expect(['kanban', 'gallery', 'carousel', 'list', 'table', ''].map((viewType) => viewBlockOf(viewType, 'type'))).toEqual([
      'board', 'card', 'card', 'list', 'table', 'table'
    ]);
    expect(viewBlockOf('kanban', 'manual')).toBe('card');
  });
});

describe('height handle', () => {
  it('clamps a drag at 80 px and rounds to whole pixels', () => {
    expect(draggedHeight(300, MIN_VIEW_HEIGHT, -1000)).toBe(80);
    expect(draggedHeight(300, MIN_VIEW_HEIGHT, 12.6)).toBe(313);
    expect(overflows(402, 400)).toBe(true);
    expect(overflows(401, 400)).toBe(false);
  });
  it('shows only for an editable layout with objects that overflows or has a height, never a carousel', () => {
    const table = bodyContent(base);
    expect(showsHeightHandle(table, false, true, true, null)).toBe(true);
    expect(showsHeightHandle(table, false, true, false, 240)).toBe(true);
    expect(showsHeightHandle(table, false, true, false, null)).toBe(false);
    expect(showsHeightHandle(table, true, true, true, 240)).toBe(false);
    expect(showsHeightHandle(table, false, false, true, 240)).toBe(false);
    expect(['gallery', 'list', 'kanban'].map((viewType) => showsHeightHandle(bodyContent({ ...base, viewType }), false, true, true, null))).toEqual([true, true, true]);
    expect(showsHeightHandle(bodyContent({ ...base, viewType: 'carousel' }), false, true, true, 240)).toBe(false);
    expect(showsHeightHandle(bodyContent({ ...base, objectCount: 0 }), false, true, true, 240)).toBe(false);
  });
});

describe('recently modified captions', () => {
  it('names the last author when there is one', () => {
    const now = 1_800_000_000_000;
    expect(modifiedCaption('Ada', now / 1000 - 120, now)).toMatch(/^Modifié par Ada, /);
    expect(modifiedCaption(null, now / 1000 - 120, now)).toMatch(/^Modifié (?!par)/);
  });
});

describe('the add menu of a free view', () => {
  const types = [{ id: 'book', name: 'Livre' }, { id: 'task', name: 'Tâche' }];
  // Tasks belong to the project module: offered only while it is on.
  it.each([
    [true, true, [{ label: 'Ajouter un objet existant…', id: '', group: 'Existant' }, { label: 'Livre', id: 'book', group: 'Nouveau' }, { label: 'Tâche', id: 'task', group: 'Nouveau' }]],
    [true, false, [{ label: 'Ajouter un objet existant…', id: '', group: 'Existant' }, { label: 'Livre', id: 'book', group: 'Nouveau' }]],
    [false, true, [{ label: 'Livre', id: 'book' }, { label: 'Tâche', id: 'task' }]],
    [false, false, [{ label: 'Livre', id: 'book' }]]
  ])('with the existing objects %j and the project module %j', (includeExisting, projectModuleOn, entries) =>
    expect(addMenuEntries(types, includeExisting, projectModuleOn)).toEqual(entries));
});

describe('the name of an item', () => {
  it.each([
    ['Livre', 'Livre'],
    ['  ', 'Sans titre'],
    ['', 'Sans titre'],
    [null, 'Sans titre']
  ])('%j is shown as %j', (name, shown) => expect(displayName(name)).toBe(shown));
});
