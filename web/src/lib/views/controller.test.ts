import { describe, expect, it, vi } from 'vitest';
import { emptyViewFilters, type ObjectRecord, type ObjectTypeRecord, type ViewFilters } from '../api/records';
import type { PropertyDefinition, PropertyValue } from '../api/values';
import { collectionViewController, createObjectMatchingFilters, type ControllerDeps, type ViewHost } from './controller.svelte';
import type { ViewAttributes } from './state';

const object = (id: string, over: Partial<ObjectRecord> = {}): ObjectRecord => ({
  id,
  objectTypeId: 'book',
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
const type = (id: string, name: string): ObjectTypeRecord => ({
  id,
  name,
  pluralName: name,
  icon: null,
  color: null,
  isBuiltIn: false,
  position: 0,
  createdAt: 0,
  updatedAt: 0,
  createdBy: null,
  description: ''
});
const definition = (id: string, name: string, valueKind: PropertyDefinition['valueKind'], over: Partial<PropertyDefinition> = {}): PropertyDefinition => ({
  id,
  objectTypeId: 'book',
  ownerObjectId: null,
  name,
  valueKind,
  containerKind: valueKind === 'multi_select' || valueKind === 'relation' ? 'list' : 'single',
  isRequired: false,
  isShownInHeader: false,
  defaultValue: null,
  selectOptions: [],
  allowedObjectTypeIds: [],
  position: 0,
  ...over
});

type Query = { filters: ViewFilters; hostObjectId: string | null; resolve(objects: ObjectRecord[]): void; reject(error: unknown): void };

function setup(attributes: Partial<ViewAttributes> = {}, over: { objects?: ObjectRecord[]; values?: PropertyValue[] } = {}) {
  const objects = new Map((over.objects ?? []).map((held) => [held.id, held]));
  const values = over.values ?? [];
  const queries: Query[] = [];
  const toasts: { message: string; type: string; action?: { label: string; handler(): void }; durationMs?: number }[] = [];
  const writes: Partial<ViewAttributes>[] = [];
  const world = {
    activeObjectId: 'host',
    generation: 0,
    readOnly: false,
    allLoaded: true,
    pmEnabled: true,
    tasks: [] as { id: string; archived_at: number | null }[],
    recent: [] as string[],
    favorites: [] as string[]
  };
  const host: ViewHost & { attributes: Partial<ViewAttributes> } = {
    attributes: { ...attributes },
    onFiltersChange: vi.fn((filters: string, objectTypeId: string) => {
      host.attributes = { ...host.attributes, filters, objectTypeId };
    }),
    onGroupByChange: vi.fn((groupByPropertyId: string) => {
      host.attributes = { ...host.attributes, groupByPropertyId };
    }),
    onAttributesChange: vi.fn((partial: Partial<ViewAttributes>) => {
      writes.push(partial);
      host.attributes = { ...host.attributes, ...partial };
    })
  };
  const definitions: Record<string, PropertyDefinition[]> = {
    book: [
      definition('status', 'Statut', 'single_select', { selectOptions: ['A', 'B'] }),
      definition('cover', 'Couverture', 'image'),
      definition('price', 'Prix', 'number'),
      definition('genres', 'Genres', 'multi_select'),
      definition('author', 'Auteur', 'relation'),
      definition('notes', 'Notes', 'text')
    ],
    album: [
      definition('kind', 'Genre', 'single_select'),
      definition('mood', 'Humeur', 'single_select'),
      definition('front', 'Recto', 'image'),
      definition('back', 'Verso', 'image'),
      definition('released', 'Sortie', 'date'),
      definition('length', 'Durée', 'time'),
      definition('owned', 'Possédé', 'checkbox'),
      definition('owner', 'Propriétaire', 'person'),
      definition('site', 'Site', 'url'),
      definition('tracks', 'Pistes', 'relation')
    ]
  };
  const types = [type('book', 'Livre'), type('film', 'Film'), type('task', 'Tâche')];
  const created: string[] = [];
  const deps: ControllerDeps = {
    workspace: {
      byId: (id) => objects.get(id),
      allObjects: () => [...objects.values()],
      get allLoaded() {
        return world.allLoaded;
      },
      get activeObjectId() {
        return world.activeObjectId;
      },
      ensureAllLoaded: vi.fn(async () => {}),
      queryForView: (filters, hostObjectId) =>
        new Promise((resolve, reject) => queries.push({ filters, hostObjectId, resolve, reject })),
      valuesOf: (objectId) => values.filter((value) => value.objectId === objectId),
      setValue: vi.fn(async () => true),
      setRelations: vi.fn(async () => true),
      setPendingTitleFocus: vi.fn(),
      openObject: vi.fn()
    },
    types: { byId: (id) => types.find((held) => held.id === id), definitionsOf: (id) => definitions[id] ?? [] },
    pm: {
      get enabled() {
        return world.pmEnabled;
      },
      get tasks() {
        return world.tasks;
      },
      lists: {
        myDay: { toDo: [{ id: 't1' }], today: [], overdue: [] },
        overdueTasks: [],
        stalledValidations: [],
        agingTriage: []
      }
    },
    favoriteIds: () => world.favorites,
    recentIds: () => world.recent,
    refreshGeneration: () => world.generation,
    readOnly: () => world.readOnly,
    authorName: (id) => id,
    createObjectOfType: vi.fn(async (typeId: string) => {
      const id = `new${created.length + 1}`;
      created.push(id);
      objects.set(id, object(id, { objectTypeId: typeId, name: '' }));
      return { id, objectTypeId: typeId };
    }),
    openElsewhere: vi.fn(),
    toast: (message, toastType, action, durationMs) => void toasts.push({ message, type: toastType, action, durationMs })
  };
  const controller = collectionViewController(host, deps);
  const settle = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  /** Reads the view (which starts what it needs) and lets the microtasks run. */
  const read = async () => {
    void controller.collection.objects;
    await settle();
  };
  return { controller, host, deps, queries, toasts, writes, world, objects, read, settle };
}

const ids = (list: readonly { id: string }[]) => list.map((held) => held.id);
const typeFilters = (over: Partial<ViewFilters> = {}) => JSON.stringify({ ...emptyViewFilters(), objectTypeIds: ['book'], ...over });

describe('sources', () => {
  it('an empty source without types queries every object', async () => {
    const view = setup({ source: '' }, { objects: [object('a'), object('b')] });
    expect(view.controller.awaitingType).toBe(false);
    await view.read();
    expect(view.queries).toHaveLength(1);
    expect(view.queries[0].filters.objectTypeIds).toEqual([]);
    expect(view.queries[0].hostObjectId).toBe('host');
    expect(view.controller.collection.loading).toBe(true);
    view.queries[0].resolve([object('b'), object('a')]);
    await view.settle();
    expect(ids(view.controller.collection.objects)).toEqual(['b', 'a']);
    expect(view.controller.collection.loading).toBe(false);
  });

  it('the type source without types awaits a type and queries nothing', async () => {
    const view = setup({ source: 'type' });
    await view.read();
    expect(view.controller.awaitingType).toBe(true);
    expect(view.queries).toHaveLength(0);
    expect(view.controller.collection.objects).toEqual([]);
    expect(view.controller.collection.loading).toBe(false);
  });

  it('the type source with a type queries it', async () => {
    const view = setup({ source: 'type', filters: typeFilters() });
    await view.read();
    expect(view.controller.awaitingType).toBe(false);
    expect(view.queries.map((query) => query.filters.objectTypeIds)).toEqual([['book']]);
  });

  it('queries again on filters, active object and refresh generation, but not on equal inputs', async () => {
    const view = setup({ filters: typeFilters() });
    await view.read();
    view.queries[0].resolve([object('a')]);
    await view.read();
    expect(view.queries).toHaveLength(1);
    view.world.activeObjectId = 'other';
    await view.read();
    view.world.generation = 1;
    await view.read();
    view.host.attributes = { ...view.host.attributes, filters: typeFilters({ unplaced: true }) };
    await view.read();
    expect(view.queries.map((query) => [query.hostObjectId, query.filters.unplaced])).toEqual([
      ['host', false],
      ['other', false],
      ['other', false],
      ['other', true]
    ]);
  });

  it('drops an answer that arrives after its inputs changed, and keeps the shown list meanwhile', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a'), object('b'), object('c')] });
    await view.read();
    view.queries[0].resolve([object('a')]);
    await view.read();
    view.world.generation = 1;
    await view.read();
    view.world.generation = 2;
    await view.read();
    expect(view.queries).toHaveLength(3);
    view.queries[1].resolve([object('b')]);
    await view.settle();
    expect(ids(view.controller.collection.objects)).toEqual(['a']);
    view.queries[2].resolve([object('c')]);
    await view.settle();
    expect(ids(view.controller.collection.objects)).toEqual(['c']);
  });

  it('an older answer never replaces a newer one, even to the same inputs', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a'), object('b')] });
    await view.read();
    view.world.generation = 1;
    await view.read();
    view.world.generation = 0;
    await view.read();
    expect(view.queries).toHaveLength(3);
    view.queries[2].resolve([object('b')]);
    await view.settle();
    view.queries[0].resolve([object('a')]);
    await view.settle();
    expect(ids(view.controller.collection.objects)).toEqual(['b']);
  });

  it('drops an answer whose inputs changed before the view was read again', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a')] });
    await view.read();
    view.host.attributes = { ...view.host.attributes, filters: typeFilters({ unplaced: true }) };
    view.queries[0].resolve([object('a')]);
    await view.settle();
    expect(view.controller.collection.ids).toEqual([]);
  });

  it('an equal answer leaves the list untouched; an exception becomes the error until the next answer', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a'), object('b')] });
    await view.read();
    view.queries[0].resolve([object('a'), object('b')]);
    await view.read();
    const before = view.controller.collection.ids;
    expect(before).toEqual(['a', 'b']);
    view.world.generation = 1;
    await view.read();
    view.queries[1].resolve([object('a'), object('b')]);
    await view.settle();
    expect(view.controller.collection.ids).toBe(before);
    view.world.generation = 2;
    await view.read();
    view.queries[2].reject(new Error('disque plein'));
    await view.settle();
    expect(view.controller.collection.error).toBe('disque plein');
    view.world.generation = 3;
    await view.read();
    view.queries[3].resolve([object('a')]);
    await view.settle();
    expect(view.controller.collection.error).toBeNull();
  });

  it('loading shows only before the first arrangement; later queries keep the list shown', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a'), object('b')] });
    await view.read();
    expect(view.controller.collection.loading).toBe(true);
    view.queries[0].resolve([object('a')]);
    await view.settle();
    view.host.attributes = { ...view.host.attributes, filters: typeFilters({ incomplete: true }) };
    await view.read();
    expect(view.queries).toHaveLength(2);
    expect(view.controller.collection.loading).toBe(false);
    expect(ids(view.controller.collection.objects)).toEqual(['a']);
  });

  it('an answer arriving after the view was unmounted is dropped', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a')] });
    await view.read();
    view.controller.destroy();
    view.queries[0].resolve([object('a')]);
    await view.settle();
    expect(view.controller.collection.ids).toEqual([]);
    view.world.generation = 1;
    await view.read();
    expect(view.queries).toHaveLength(1);
  });

  it('a free view shows its items, loading every object first', async () => {
    const view = setup({ source: 'manual', items: '["b","gone","a"]' }, { objects: [object('a'), object('b')] });
    await view.read();
    expect(view.deps.workspace.ensureAllLoaded).toHaveBeenCalledTimes(1);
    expect(ids(view.controller.collection.objects)).toEqual(['b', 'a']);
    expect(view.queries).toHaveLength(0);
    await view.read();
    expect(view.deps.workspace.ensureAllLoaded).toHaveBeenCalledTimes(1);
  });

  it('a free view follows its items, not an order text left from its type view', async () => {
    const view = setup({ source: 'manual', items: '["a","b"]', order: '["b","a"]' }, { objects: [object('a'), object('b')] });
    await view.read();
    expect(ids(view.controller.collection.objects)).toEqual(['a', 'b']);
  });

  it('a type view turned free keeps its list shown, not loading, until every object is loaded', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a'), object('b')] });
    view.world.allLoaded = false;
    (view.deps.workspace.ensureAllLoaded as ReturnType<typeof vi.fn>).mockImplementation(() => new Promise(() => {}));
    await view.read();
    view.queries[0].resolve([object('a'), object('b')]);
    await view.settle();
    await view.read();
    view.host.attributes = { ...view.host.attributes, source: 'manual', items: '["b"]' };
    await view.read();
    expect(view.controller.collection.loading).toBe(false);
    expect(ids(view.controller.collection.objects)).toEqual(['a', 'b']);
  });

  it('a failure answering the query of a view frozen meanwhile is not its error', async () => {
    const view = setup({ source: '' }, { objects: [object('a')] });
    await view.read();
    view.controller.settings.freezeAsFreeView();
    view.queries[0].reject(new Error('disque plein'));
    await view.settle();
    expect(view.controller.collection.error).toBeNull();
  });

  it('the same objects in the same order stay the same list from one read to the next, and filters read from the same texts the same filters', async () => {
    const view = setup({ filters: typeFilters() }, { objects: [object('a'), object('b')] });
    await view.read();
    view.queries[0].resolve([object('a'), object('b')]);
    await view.settle();
    const auto = setup({ source: 'auto', autoSource: 'recent' }, { objects: [object('a')] });
    auto.world.recent = ['a'];
    await auto.read();
    for (const held of [view, auto]) {
      const before = held.controller.collection.arrangedObjects;
      held.host.attributes = { ...held.host.attributes, height: '300' };
      expect(held.controller.collection.arrangedObjects).toBe(before);
    }
    // So do the filters read from unchanged texts, and what reads them is not drawn again.
    const filters = view.controller.filters;
    view.host.attributes = { ...view.host.attributes, sort: '{"by":"name"}' };
    expect(view.controller.filters).toBe(filters);
  });

  it('a free view whose full load failed stops loading', async () => {
    const view = setup({ source: 'manual', items: '["a"]' }, { objects: [object('a')] });
    view.world.allLoaded = false;
    (view.deps.workspace.ensureAllLoaded as ReturnType<typeof vi.fn>).mockRejectedValue(new Error('hors ligne'));
    await view.read();
    expect(view.controller.collection.loading).toBe(false);
    expect(ids(view.controller.collection.objects)).toEqual(['a']);
  });

  it('loading of a free view lasts until every object is loaded, shown only before anything settled', async () => {
    const view = setup({ source: 'manual', items: '["a"]' }, { objects: [object('a')] });
    view.world.allLoaded = false;
    (view.deps.workspace.ensureAllLoaded as ReturnType<typeof vi.fn>).mockImplementation(() => new Promise(() => {}));
    await view.read();
    expect(view.controller.collection.loading).toBe(true);
    view.world.allLoaded = true;
    expect(view.controller.collection.loading).toBe(false);
    expect(ids(view.controller.collection.objects)).toEqual(['a']);
  });

  it('task objects vanish while the project module is off, and archived ones while it is on', async () => {
    const objects = [object('t1', { objectTypeId: 'task' }), object('t2', { objectTypeId: 'task' }), object('p')];
    const view = setup({ source: 'manual', items: '["t1","t2","p"]' }, { objects });
    await view.read();
    expect(ids(view.controller.collection.objects)).toEqual(['t1', 't2', 'p']);
    view.world.tasks = [
      { id: 't1', archived_at: null },
      { id: 't2', archived_at: 5 }
    ];
    expect(ids(view.controller.collection.objects)).toEqual(['t1', 'p']);
    view.world.pmEnabled = false;
    expect(ids(view.controller.collection.objects)).toEqual(['p']);
  });

  it('the list of recent changes reads every object, latest change first', async () => {
    const view = setup({ source: 'auto', autoSource: 'recentlyModified' }, { objects: [object('a', { updatedAt: 1 }), object('b', { updatedAt: 5 })] });
    await view.read();
    expect(ids(view.controller.collection.objects)).toEqual(['b', 'a']);
  });

  it('an automatic list keeps its own order and ignores a stored sort', async () => {
    const view = setup({ source: 'auto', autoSource: 'recent', sort: '{"by":"name"}' }, { objects: [object('b'), object('a')] });
    view.world.recent = ['b', 'x', 'a'];
    await view.read();
    expect(ids(view.controller.collection.objects)).toEqual(['b', 'a']);
    expect(view.controller.reorderable).toBe(false);
  });
});

describe('arrangement', () => {
  const objects = [
    object('o10', { name: 'Tome 10' }),
    object('o2', { name: 'tome 2' }),
    object('oE', { name: 'Éclat', objectTypeId: 'gone' }),
    object('oN', { name: '' })
  ];
  const values: PropertyValue[] = [
    { objectId: 'o10', propertyDefinitionId: 'price', value: '30' },
    { objectId: 'o2', propertyDefinitionId: 'price', value: '4' },
    { objectId: 'oN', propertyDefinitionId: 'price', value: '12' }
  ];
  it.each<[string, Partial<ViewAttributes>, string[]]>([
    ['imposed order, others after', { order: '["oE","o2"]' }, ['oE', 'o2', 'o10', 'oN']],
    ['by name, digits numerically and accents ignored', { sort: '{"by":"name"}' }, ['oE', 'o2', 'o10', 'oN']],
    ['by name descending, empty still last', { sort: '{"by":"name","direction":"descending"}' }, ['o10', 'o2', 'oE', 'oN']],
    ['by number, missing last', { sort: '{"by":"price"}' }, ['o2', 'oN', 'o10', 'oE']],
    ['by number descending, missing last', { sort: '{"by":"price","direction":"descending"}' }, ['o10', 'oN', 'o2', 'oE']],
    ['limit shows the first ones, total counts all', { sort: '{"by":"name"}', limit: '2' }, ['oE', 'o2']],
    ['by type descending, an unknown type still last', { sort: '{"by":"type","direction":"descending"}' }, ['o10', 'o2', 'oN', 'oE']]
  ])('%s', async (_name, attributes, expected) => {
    const view = setup({ filters: typeFilters(), ...attributes }, { objects, values });
    await view.read();
    view.queries[0].resolve(objects);
    await view.settle();
    expect(ids(view.controller.collection.objects)).toEqual(expected);
    expect(view.controller.collection.totalCount).toBe(4);
  });
});

describe('reordering', () => {
  const objects = ['a', 'b', 'c', 'x'].map((id) => object(id));

  async function typeView(attributes: Partial<ViewAttributes>) {
    const view = setup({ filters: typeFilters(), ...attributes }, { objects });
    await view.read();
    view.queries[0].resolve(objects.slice(0, 3));
    await view.settle();
    return view;
  }

  it('merges the visible order into the stored list, keeping filtered-out ids in their slots', async () => {
    const view = await typeView({ order: '["a","x","b","c"]' });
    view.controller.moveToIndex('c', 0);
    expect(view.writes).toEqual([{ order: '["c","x","a","b"]', sort: '' }]);
    expect(view.toasts).toEqual([]);
  });

  it('writes nothing when the order does not change', async () => {
    const view = await typeView({});
    view.controller.reorderNextTo('a', 'b', 'before');
    view.controller.reorderNextTo('a', 'a', 'after');
    expect(view.writes).toEqual([]);
  });

  it('leaving a sort offers an undo that restores both attributes', async () => {
    const view = await typeView({ sort: '{"by":"name","direction":"descending"}', order: '["zz"]' });
    expect(ids(view.controller.collection.objects)).toEqual(['c', 'b', 'a']);
    view.controller.reorderNextTo('a', 'c', 'before');
    expect(view.host.attributes.sort).toBe('');
    expect(view.host.attributes.order).toBe('["zz","a","c","b"]');
    expect(view.toasts.map((toast) => [toast.message, toast.type, toast.action?.label, toast.durationMs])).toEqual([
      ['Tri passé en Manuel', 'info', 'Annuler', 6000]
    ]);
    view.toasts[0].action!.handler();
    expect(view.host.attributes.sort).toBe('{"by":"name","direction":"descending"}');
    expect(view.host.attributes.order).toBe('["zz"]');
  });

  it.each<[string, (view: Awaited<ReturnType<typeof typeView>>) => void]>([
    ['after another reorder', (view) => view.controller.moveToIndex('b', 0)],
    ['after a peer changed the sort', (view) => (view.host.attributes = { ...view.host.attributes, sort: '{"by":"type"}' })],
    ['after the view was unmounted', (view) => view.controller.destroy()]
  ])('the sort undo does nothing %s', async (_name, meanwhile) => {
    const view = await typeView({ sort: '{"by":"name"}' });
    view.controller.moveToIndex('c', 0);
    meanwhile(view);
    const before = { ...view.host.attributes };
    view.toasts[0].action!.handler();
    expect(view.host.attributes).toEqual(before);
  });

  it('is refused on read-only workspaces and automatic lists', async () => {
    const view = await typeView({});
    view.world.readOnly = true;
    view.controller.moveToIndex('c', 0);
    view.controller.reorderNextTo('c', 'a', 'before');
    expect(view.writes).toEqual([]);
  });
});

describe('manual membership', () => {
  const objects = [object('a', { name: 'Alpha' }), object('b', { name: '' }), object('c')];

  it('adds once, removes with an undo that puts the id back at its place', async () => {
    const view = setup({ source: 'manual', items: '["a","b"]' }, { objects });
    view.controller.addItem('c');
    view.controller.addItem('c');
    expect(view.host.attributes.items).toBe('["a","b","c"]');
    view.controller.removeItem(objects[1]);
    expect(view.host.attributes.items).toBe('["a","c"]');
    expect(view.toasts[0].message).toBe('« Sans titre » retiré de la vue');
    expect(view.toasts[0].durationMs).toBe(6000);
    expect(view.toasts[0].action?.label).toBe('Annuler');
    view.toasts[0].action!.handler();
    expect(view.host.attributes.items).toBe('["a","b","c"]');
  });

  it('the removal undo does nothing when the id came back or the view is gone', async () => {
    const view = setup({ source: 'manual', items: '["a","b","c"]' }, { objects });
    view.controller.removeItem(objects[0]);
    view.controller.addItem('a');
    view.toasts[0].action!.handler();
    expect(view.host.attributes.items).toBe('["b","c","a"]');
    view.controller.removeItem(objects[2]);
    view.controller.destroy();
    view.toasts[1].action!.handler();
    expect(view.host.attributes.items).toBe('["b","a"]');
  });

  it('clamps the restored place to the current length', async () => {
    const view = setup({ source: 'manual', items: '["a","b","c"]' }, { objects });
    view.controller.removeItem(objects[2]);
    view.host.attributes = { ...view.host.attributes, items: '["a"]' };
    view.toasts[0].action!.handler();
    expect(view.host.attributes.items).toBe('["a","c"]');
  });

  it('ignores membership changes when read-only or not a free view', async () => {
    const readOnly = setup({ source: 'manual', items: '["a"]' }, { objects });
    readOnly.world.readOnly = true;
    readOnly.controller.addItem('b');
    readOnly.controller.removeItem(objects[0]);
    readOnly.controller.receiveDrop('b');
    expect(await readOnly.controller.createItem('book')).toBeNull();
    const typeView = setup({ filters: typeFilters() }, { objects });
    typeView.controller.addItem('b');
    const free = setup({ source: 'manual', items: '["a"]' }, { objects });
    free.controller.removeItem(objects[2]);
    expect([...readOnly.writes, ...typeView.writes, ...free.writes]).toEqual([]);
    expect([...readOnly.toasts, ...free.toasts]).toEqual([]);
  });

  it.each<[string, string, boolean]>([
    ['an ordinary object opens with its title focused', 'book', false],
    ['a whiteboard opens by the page action', 'whiteboard', true],
    ['a task opens by the page action', 'task', true]
  ])('creating: %s', async (_name, typeId, elsewhere) => {
    const view = setup({ source: 'manual', items: '["a"]' }, { objects });
    const created = await view.controller.createItem(typeId);
    expect(view.host.attributes.items).toBe(`["a","${created!.id}"]`);
    if (elsewhere) {
      expect(view.deps.openElsewhere).toHaveBeenCalledWith(created!.id, typeId);
      expect(view.deps.workspace.openObject).not.toHaveBeenCalled();
    } else {
      expect(view.deps.workspace.setPendingTitleFocus).toHaveBeenCalledWith(created!.id);
      expect(view.deps.workspace.openObject).toHaveBeenCalledWith(created!.id, { inNewTab: true });
    }
  });

  it('a creation that finishes after unmounting writes nothing', async () => {
    const view = setup({ source: 'manual', items: '["a"]' }, { objects });
    const pending = view.controller.createItem('book');
    view.controller.destroy();
    await pending;
    expect(view.writes).toEqual([]);
    expect(view.deps.workspace.openObject).not.toHaveBeenCalled();
  });
});

describe('drops', () => {
  it.each<[string, Partial<ViewAttributes>, string, unknown]>([
    ['a free view adds', { source: 'manual', items: '["a"]' }, 'f', { kind: 'add', message: 'Déposer pour ajouter' }],
    ['an arranged object reorders', { source: 'manual', items: '["a"]' }, 'a', { kind: 'reorder' }],
    ['an automatic list refuses', { source: 'auto' }, 'a', { kind: 'refuse', message: 'Une liste automatique ne reçoit rien' }],
    ['awaiting a type', { source: 'type' }, 'f', { kind: 'refuse', message: 'Choisis d’abord un type' }],
    ['another type', { filters: typeFilters() }, 'f', { kind: 'refuse', message: 'Pas du type Livre' }],
    ['several types', { filters: typeFilters({ objectTypeIds: ['book', 'task'] }) }, 'f', { kind: 'refuse', message: 'Pas d’un des types de la vue' }],
    [
      'filters by name',
      { filters: typeFilters({ tagIds: ['t'], properties: [{ propertyDefinitionId: 'price', value: { kind: 'literal', value: '3' } }] }) },
      'b2',
      { kind: 'refuse', message: 'Exclu par les filtres Tag, Prix' }
    ],
    ['one filter', { filters: typeFilters({ incomplete: true }) }, 'b2', { kind: 'refuse', message: 'Exclu par le filtre Incomplets' }],
    ['nothing explains it', { filters: typeFilters() }, 'b2', { kind: 'refuse', message: 'Absent de cette vue' }]
  ])('%s', async (_name, attributes, objectId, expected) => {
    const objects = [object('a'), object('f', { objectTypeId: 'film' }), object('b2')];
    const view = setup(attributes, { objects });
    await view.read();
    view.queries[0]?.resolve([object('a')]);
    await view.settle();
    expect(view.controller.dropAnswerFor(objectId)).toEqual(expected);
  });

  it('a refused drop shows its message; an accepted one adds', async () => {
    const view = setup({ source: 'manual', items: '' }, { objects: [object('a')] });
    view.controller.receiveDrop('a');
    expect(view.host.attributes.items).toBe('["a"]');
    const auto = setup({ source: 'auto' });
    auto.controller.receiveDrop('a');
    expect(auto.toasts.map((toast) => [toast.message, toast.type])).toEqual([['Une liste automatique ne reçoit rien', 'info']]);
    const readOnly = setup({ source: 'auto' });
    readOnly.world.readOnly = true;
    readOnly.controller.receiveDrop('a');
    expect(readOnly.toasts).toEqual([]);
  });
});

describe('settings', () => {
  it('freezing keeps every arranged id, not only those shown', async () => {
    const objects = ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => object(id));
    const view = setup({ filters: typeFilters(), limit: '5', viewType: 'kanban', order: '["g"]' }, { objects });
    await view.read();
    view.queries[0].resolve(objects);
    await view.settle();
    expect(view.controller.collection.objects).toHaveLength(5);
    view.controller.settings.freezeAsFreeView();
    expect(view.writes).toEqual([
      { source: 'manual', items: '["g","a","b","c","d","e","f"]', order: '', filters: '', objectTypeId: '', autoSource: '', viewType: 'gallery' }
    ]);
    view.controller.settings.freezeAsFreeView();
    expect(view.writes).toHaveLength(1);
  });

  it('a table stays a table when frozen or turned into an automatic list', () => {
    const frozen = setup({ filters: typeFilters(), viewType: 'table' });
    frozen.controller.settings.freezeAsFreeView();
    const listed = setup({ viewType: 'table' });
    listed.controller.settings.setAutomaticSource('favorites');
    expect([...frozen.writes, ...listed.writes].map((write) => 'viewType' in write)).toEqual([false, false]);
  });

  it.each<[string, Partial<ViewAttributes>, string[], Partial<ViewAttributes>]>([
    [
      'the same set keeps clauses and grouping',
      { source: 'type', viewType: 'kanban', groupByPropertyId: 'mine', filters: typeFilters({ objectTypeIds: ['book', 'film'], properties: [{ propertyDefinitionId: 'p', value: { kind: 'current_object' } }] }) },
      ['film', 'book'],
      { groupByPropertyId: 'mine', objectTypeId: 'film' }
    ],
    ['one new type on a board groups by its first single choice', { viewType: 'kanban', filters: typeFilters({ objectTypeIds: ['film'] }) }, ['book'], { groupByPropertyId: 'status' }],
    [
      'a subset of the types is another set',
      { viewType: 'kanban', groupByPropertyId: 'mine', filters: typeFilters({ objectTypeIds: ['book', 'film'], properties: [{ propertyDefinitionId: 'p', value: { kind: 'current_object' } }] }) },
      ['book'],
      { groupByPropertyId: 'status' }
    ],
    [
      'as many types with another one is another set',
      { viewType: 'kanban', groupByPropertyId: 'mine', filters: typeFilters({ objectTypeIds: ['book', 'film'], properties: [{ propertyDefinitionId: 'p', value: { kind: 'current_object' } }] }) },
      ['book', 'task'],
      { groupByPropertyId: '' }
    ],
    ['one new type on a gallery uses its first image', { viewType: 'gallery' }, ['book'], { groupByPropertyId: 'cover' }],
    ['one new type on a carousel uses its first image', { viewType: 'carousel' }, ['book'], { groupByPropertyId: 'cover' }],
    ['one new type without an image on a gallery has no grouping', { viewType: 'gallery', groupByPropertyId: 'x' }, ['film'], { groupByPropertyId: '' }],
    ['from a type view, a limit equal to a list default stays', { limit: '10' }, ['book'], {}],
    ['from a list without a default limit nor a limit, no limit is written', { source: 'auto', autoSource: 'favorites' }, ['book'], {}],
    ['one new type on a table has no grouping', { viewType: 'table', groupByPropertyId: 'x' }, ['book'], { groupByPropertyId: '' }],
    ['several types have no grouping', { viewType: 'kanban', groupByPropertyId: 'x' }, ['book', 'film'], { groupByPropertyId: '' }],
    ['from a list with its default limit, the limit goes', { source: 'auto', autoSource: 'recent', limit: '10' }, ['book'], { limit: '' }],
    ['from a list with another limit, the limit stays', { source: 'auto', autoSource: 'recent', limit: '20' }, ['book'], {}]
  ])('choosing types: %s', (_name, attributes, typeIds, expected) => {
    const view = setup(attributes);
    view.controller.settings.setTypes(typeIds);
    expect(view.writes).toHaveLength(1);
    const change = view.writes[0];
    expect(change).toMatchObject({ source: 'type', items: '', autoSource: '', objectTypeId: typeIds[0], ...expected });
    if (!('limit' in expected)) expect(change).not.toHaveProperty('limit');
    const written = JSON.parse(change.filters!);
    expect(written.objectTypeIds).toEqual(typeIds);
    expect(written.properties).toHaveLength(_name.startsWith('the same set') ? 1 : 0);
  });

  it('choosing other types drops clauses but keeps tags and flags', () => {
    const view = setup({ filters: typeFilters({ tagIds: ['t'], unplaced: true, properties: [{ propertyDefinitionId: 'p', value: { kind: 'current_object' } }] }) });
    view.controller.settings.setTypes(['film']);
    expect(JSON.parse(view.writes[0].filters!)).toMatchObject({ objectTypeIds: ['film'], tagIds: ['t'], unplaced: true, properties: [] });
  });

  it.each<[string, Partial<ViewAttributes>, string, string | null]>([
    ['Récents at its default to Favoris gives no limit', { source: 'auto', autoSource: 'recent', limit: '10' }, 'favorites', ''],
    ['a limit of 20 is kept', { source: 'auto', autoSource: 'recent', limit: '20' }, 'favorites', '20'],
    ['from a type view, its limit is kept', { limit: '5' }, 'favorites', '5'],
    ['from a type view, even a limit equal to the recent objects’ default is kept', { limit: '10' }, 'favorites', '10'],
    ['from a type view holding that kind, the list is still chosen', { autoSource: 'favorites' }, 'favorites', ''],
    ['from a type view without limit, the list default', {}, 'recentlyModified', '10'],
    ['the same kind writes nothing', { source: 'auto', autoSource: 'recent' }, 'recent', null]
  ])('automatic source: %s', (_name, attributes, kind, limit) => {
    const view = setup({ viewType: 'kanban', ...attributes });
    view.controller.settings.setAutomaticSource(kind as 'recent');
    if (limit === null) return expect(view.writes).toEqual([]);
    expect(view.writes).toEqual([
      { source: 'auto', autoSource: kind, items: '', order: '', filters: '', objectTypeId: '', sort: '', limit, viewType: 'gallery' }
    ]);
  });

  it('setters write their encodings; the layout only when it changes', () => {
    const view = setup({ viewType: 'table' });
    const { settings } = view.controller;
    settings.setViewType('table');
    settings.setViewType('list');
    settings.setSort({ by: 'manual', direction: 'descending' });
    settings.setSort({ by: 'price', direction: 'descending' });
    settings.setCards({ size: 'medium', thumbnail: null });
    settings.setLimit(0);
    settings.setLimit(12);
    settings.setHeight(null);
    settings.setGroupByPropertyId('status');
    expect(view.writes).toEqual([
      { viewType: 'list' },
      { sort: '' },
      { sort: '{"by":"price","direction":"descending"}' },
      { cards: '' },
      { limit: '' },
      { limit: '12' },
      { height: '' }
    ]);
    expect(view.host.onGroupByChange).toHaveBeenCalledWith('status');
  });

  it('a view without a layout is a table; a view of several types or a free view reports no single type, list or filters', () => {
    const view = setup({ autoSource: 'favorites', filters: typeFilters({ objectTypeIds: ['book', 'film'] }) });
    expect(view.controller.settings.viewType).toBe('table');
    view.controller.settings.setViewType('table');
    expect(view.writes).toEqual([]);
    expect(view.controller.settings.autoSource).toBeNull();
    expect(view.controller.settings.singleTypeId).toBe('');
    expect(setup({ source: 'manual', filters: typeFilters({ tagIds: ['t'] }) }).controller.filters).toEqual(emptyViewFilters());
  });

  it('groups and pictures by the chosen property of its kind, and sorts by every sortable kind', () => {
    const album = typeFilters({ objectTypeIds: ['album'] });
    const byMood = setup({ filters: album, groupByPropertyId: 'mood' }).controller.settings;
    expect(byMood.groupByDefinition?.id).toBe('mood');
    expect(byMood.imageDefinition?.id).toBe('front');
    expect(byMood.sortableDefinitions.map((held) => held.id)).toEqual(['kind', 'mood', 'released', 'length', 'owned', 'owner']);
    const byBack = setup({ filters: album, groupByPropertyId: 'back' }).controller.settings;
    expect([byBack.groupByDefinition?.id, byBack.imageDefinition?.id]).toEqual(['kind', 'back']);
  });

  it('offers the single type’s properties by kind', () => {
    const view = setup({ filters: typeFilters(), groupByPropertyId: 'nope' });
    const { settings } = view.controller;
    expect(settings.groupByDefinitions.map((held) => held.id)).toEqual(['status']);
    expect(settings.groupByDefinition?.id).toBe('status');
    expect(settings.imageDefinition?.id).toBe('cover');
    expect(settings.sortableDefinitions.map((held) => held.id)).toEqual(['status', 'price', 'genres', 'notes']);
    const several = setup({ filters: typeFilters({ objectTypeIds: ['book', 'film'] }) });
    expect(several.controller.settings.sortableDefinitions).toEqual([]);
  });

  it('updates the filters with their first type', () => {
    const view = setup({});
    view.controller.updateFilters({ ...emptyViewFilters(), objectTypeIds: ['film', 'book'] });
    expect(view.host.attributes.objectTypeId).toBe('film');
    view.controller.updateFilters(emptyViewFilters());
    expect(view.host.attributes.objectTypeId).toBe('');
  });
});

describe('creating an object that matches the filters', () => {
  it('writes values one by one, then relations; skips bad literals, tags and flags', async () => {
    const view = setup({});
    const order: string[] = [];
    (view.deps.workspace.setValue as ReturnType<typeof vi.fn>).mockImplementation(async (_id: string, definitionId: string, value: unknown) => {
      order.push(`value ${definitionId} ${JSON.stringify(value)}`);
      return true;
    });
    (view.deps.workspace.setRelations as ReturnType<typeof vi.fn>).mockImplementation(async (_id: string, definitionId: string, targets: string[]) => {
      order.push(`relations ${definitionId} ${targets.join(',')}`);
      return true;
    });
    const filters: ViewFilters = {
      ...emptyViewFilters(),
      objectTypeIds: ['book'],
      tagIds: ['t'],
      unplaced: true,
      properties: [
        { propertyDefinitionId: 'author', value: { kind: 'literal', value: 'someone' } },
        { propertyDefinitionId: 'author', value: { kind: 'current_object' } },
        { propertyDefinitionId: 'genres', value: { kind: 'literal', value: '"Roman"' } },
        { propertyDefinitionId: 'notes', value: { kind: 'literal', value: 'not json' } },
        { propertyDefinitionId: 'price', value: { kind: 'literal', value: '12' } },
        { propertyDefinitionId: 'elsewhere', value: { kind: 'literal', value: '1' } }
      ]
    };
    const created = await createObjectMatchingFilters(filters, 'host', 'book', view.deps);
    expect(created?.objectTypeId).toBe('book');
    expect(order).toEqual(['value genres ["Roman"]', 'value price 12', 'relations author host']);
  });

  it('the view creates with the open object as the current one, and without one sets no relation', async () => {
    const view = setup({ filters: typeFilters({ properties: [{ propertyDefinitionId: 'author', value: { kind: 'current_object' } }] }) });
    const created = await view.controller.createObjectMatchingFilters('book');
    expect(view.deps.workspace.setRelations).toHaveBeenCalledWith(created!.id, 'author', ['host']);
    view.world.activeObjectId = '';
    await view.controller.createObjectMatchingFilters('book');
    expect(view.deps.workspace.setRelations).toHaveBeenCalledTimes(1);
  });

  it('gives none when creation failed', async () => {
    const view = setup({});
    (view.deps.createObjectOfType as ReturnType<typeof vi.fn>).mockResolvedValue(null);
    expect(await createObjectMatchingFilters(emptyViewFilters(), null, 'book', view.deps)).toBeNull();
    expect(view.deps.workspace.setValue).not.toHaveBeenCalled();
  });
});
