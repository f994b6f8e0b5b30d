import { afterEach, describe, expect, it } from 'vitest';
import type { ObjectRecord, ObjectTypeRecord } from '../api/records';
import type { PropertyDefinition } from '../api/values';
import { cleanup, click, press, query, render, settle, type } from '../ui/testing/dom';
import { collectionViewController } from './controller.svelte';
import type { ViewAttributes } from './state';
import { memoryDeps, reactiveHost } from './testing/host.svelte';
import ViewSettingsPanel from './ViewSettingsPanel.svelte';

afterEach(cleanup);

const typeRecord = (id: string, name: string): ObjectTypeRecord => ({
  id, name, pluralName: name, icon: null, color: null, isBuiltIn: false, position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: ''
});
const object = (id: string, objectTypeId: string, name: string): ObjectRecord => ({
  id, objectTypeId, name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 0, updatedAt: 0, createdBy: null, updatedBy: null
});
const definition = (id: string, name: string, valueKind: PropertyDefinition['valueKind'], objectTypeId = 'book'): PropertyDefinition => ({
  id, objectTypeId, ownerObjectId: null, name, valueKind, containerKind: 'single', isRequired: false, isShownInHeader: false,
  defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0
});
const world = {
  types: [typeRecord('book', 'Livre'), typeRecord('film', 'Film'), typeRecord('task', 'Tâche')],
  objects: [object('b1', 'book', 'Tome 10'), object('b2', 'book', 'tome 2'), object('b3', 'book', 'Abri'), object('f1', 'film', 'Alien')],
  definitions: {
    book: [definition('status', 'Statut', 'single_select'), definition('cover', 'Couverture', 'image')],
    task: [definition('state', 'État', 'single_select', 'task'), definition('kind', 'Genre', 'single_select', 'task')]
  }
};
const typeFilters = (typeId: string) => JSON.stringify({ objectTypeIds: [typeId], tagIds: [], properties: [], unplaced: false, incomplete: false, localColumnNames: [] });

async function panel(attributes: Partial<ViewAttributes>, extra: Record<string, unknown> = {}) {
  const host = reactiveHost(attributes);
  const { deps, catalog } = memoryDeps(world);
  const controller = collectionViewController(host, deps);
  void controller.collection.objects;
  await settle();
  const view = render(ViewSettingsPanel, {
    get filters() {
      return controller.filters;
    },
    onFiltersChange: (filters: Parameters<typeof controller.updateFilters>[0]) => controller.updateFilters(filters),
    settings: controller.settings,
    catalog,
    ...extra
  });
  const rows = () => [...view.target.querySelectorAll('[data-row]')].map((row) => `${row.querySelector('.label')?.textContent}=${row.querySelector('.value')?.textContent}`);
  return { host, controller, view, rows };
}

describe('the settings panel in the browser build', () => {
  it.each<[string, Partial<ViewAttributes>, string[]]>([
    ['a type table', { filters: typeFilters('book') }, ['Source=Type : Livre', 'Affichage=Tableau', 'Filtres=Aucun', 'Tri=Manuel', 'Nombre affiché=Tout']],
    ['a free gallery', { source: 'manual', viewType: 'gallery', cards: '{"size":"small"}' }, ['Source=Libre', 'Affichage=Galerie', 'Tri=Manuel', 'Cartes=S · Aperçu', 'Nombre affiché=Tout']],
    ['an automatic list', { source: 'auto', autoSource: 'favorites', limit: '20' }, ['Source=Automatique : Favoris', 'Affichage=Tableau', 'Tri=Ordre de la barre latérale', 'Nombre affiché=20']]
  ])('root rows of %s', async (_name, attributes, expected) => {
    const { rows } = await panel(attributes);
    expect(rows()).toEqual(expected);
  });

  it.each(['csv', 'json'])('the root page exports the view as %s', async (format) => {
    const exported: string[] = [];
    const { view } = await panel({ filters: typeFilters('book') }, { onExport: (chosen: string) => exported.push(chosen) });
    await click([...view.target.querySelectorAll('footer button')].find((button) => button.textContent === `Exporter en ${format.toUpperCase()}…`)!);
    expect(exported).toEqual([format]);
  });

  it('rows follow the attributes as they change', async () => {
    const { host, rows } = await panel({ filters: typeFilters('book') });
    host.set({ sort: '{"by":"name","direction":"descending"}', limit: '5' });
    await settle();
    expect(rows()).toContain('Tri=Nom ↓');
    expect(rows()).toContain('Nombre affiché=5');
  });

  it('choosing "Libre" on a board of a type freezes its objects into a gallery', async () => {
    const { host, controller, view } = await panel({ filters: typeFilters('book'), viewType: 'kanban', sort: '{"by":"name"}' }, { initialPage: 'source' });
    expect(query('[role="radio"]', view.target).textContent).toContain('Le Kanban devient une Galerie.');
    const names = controller.collection.objects.map((held) => held.name);
    await click(query('[role="radio"]', view.target));
    expect(host.attributes.source).toBe('manual');
    expect(host.attributes.viewType).toBe('gallery');
    expect(host.attributes.items).toBe('["b3","b2","b1"]');
    await settle();
    expect(controller.collection.objects.map((held) => held.name)).toEqual(names);
  });

  it('the type checklist toggles the first match on Enter and walks with the arrows', async () => {
    const { host, view } = await panel({ source: 'manual' }, { initialPage: 'sourceTypes' });
    const search = query<HTMLInputElement>('input[type="search"]', view.target);
    await type(search, ' LI ');
    const enter = await press(search, 'Enter');
    expect(enter.defaultPrevented).toBe(true);
    expect(host.attributes.source).toBe('type');
    expect(host.attributes.objectTypeId).toBe('book');
    await type(search, '');
    await press(search, 'ArrowDown');
    await press(search, 'ArrowDown');
    await press(search, 'ArrowDown');
    expect(query('.highlighted', view.target).textContent?.trim()).toBe('Tâche');
    await press(search, 'Enter');
    expect(JSON.parse(host.attributes.filters!).objectTypeIds).toEqual(['book', 'task']);
    await type(search, 'zzz');
    expect(view.target.textContent).toContain('Aucun type trouvé');
  });

  it('a board of the task type groups by "Statut" without a selector', async () => {
    const { view } = await panel({ filters: typeFilters('task'), viewType: 'kanban' }, { initialPage: 'display' });
    expect(view.target.textContent).toContain('Colonnes par');
    expect(view.target.textContent).toContain('Statut');
    expect(view.target.querySelector('select')).toBeNull();
  });

  it('the card page writes the chosen size and thumbnail, each keeping the other', async () => {
    const { host, view } = await panel({ filters: typeFilters('book'), viewType: 'gallery' }, { initialPage: 'cards' });
    const choice = (group: string, label: string) =>
      [...view.target.querySelectorAll<HTMLButtonElement>(`[aria-label="${group}"] [role="radio"]`)].find((button) => button.textContent === label)!;
    await click(choice('Vignette des cartes', 'Aucune'));
    expect(JSON.parse(host.attributes.cards!)).toMatchObject({ thumbnail: 'none' });
    await click(choice('Taille des cartes', 'L'));
    expect(JSON.parse(host.attributes.cards!)).toMatchObject({ size: 'large', thumbnail: 'none' });
    expect(choice('Vignette des cartes', 'Aucune').getAttribute('aria-checked')).toBe('true');
  });

  it('"Autre" sets 12 and leaves every choice unchecked; 0 changes nothing', async () => {
    const { host, view } = await panel({ filters: typeFilters('book') }, { initialPage: 'limit' });
    const other = query<HTMLInputElement>('input[type="number"]', view.target);
    await type(other, '0');
    expect(host.attributes.limit ?? '').toBe('');
    await type(other, '12');
    expect(host.attributes.limit).toBe('12');
    expect(view.target.querySelectorAll('[role="radio"][aria-checked="true"]')).toHaveLength(0);
  });

  it('sort keys: a key after manual sorts ascending, then keeps the chosen direction', async () => {
    const { host, view } = await panel({ filters: typeFilters('book') }, { initialPage: 'sort' });
    await click(query('[data-sort-key="updatedAt"]', view.target));
    expect(host.attributes.sort).toBe('{"by":"updatedAt","direction":"ascending"}');
    const descending = [...view.target.querySelectorAll<HTMLButtonElement>('[role="radio"]')].find((radio) => radio.textContent?.includes('Décroissant'))!;
    await click(descending);
    await click(query('[data-sort-key="name"]', view.target));
    expect(host.attributes.sort).toBe('{"by":"name","direction":"descending"}');
  });
});
