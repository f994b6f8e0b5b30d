// A view host for tests: the attributes in reactive state, as a document
// node keeps them, and an in-memory workspace behind the controller.
import type { ObjectRecord, ObjectTypeRecord } from '../../api/records';
import type { PropertyDefinition } from '../../api/values';
import type { ViewCatalog } from '../catalog';
import type { ControllerDeps, ViewHost } from '../controller.svelte';
import type { CollectionViewProps } from '../../editor/nodes/collection-view.svelte';
import type { ViewAttributes } from '../state';

export function reactiveHost(initial: Partial<ViewAttributes>): ViewHost & { set(partial: Partial<ViewAttributes>): void } {
  let attributes = $state<Partial<ViewAttributes>>({ ...initial });
  return {
    get attributes() {
      return attributes;
    },
    set: (partial) => (attributes = { ...attributes, ...partial }),
    onFiltersChange: (filters, objectTypeId) => (attributes = { ...attributes, filters, objectTypeId }),
    onGroupByChange: (groupByPropertyId) => (attributes = { ...attributes, groupByPropertyId }),
    onAttributesChange: (partial) => (attributes = { ...attributes, ...partial })
  };
}

export type MemoryWorkspace = {
  types: ObjectTypeRecord[];
  objects: ObjectRecord[];
  definitions: Record<string, PropertyDefinition[]>;
  projectModuleOn?: boolean;
};

export function memoryDeps(world: MemoryWorkspace): { deps: ControllerDeps; catalog: ViewCatalog } {
  const byId = new Map(world.objects.map((object) => [object.id, object]));
  const deps: ControllerDeps = {
    workspace: {
      byId: (id) => byId.get(id),
      allObjects: () => world.objects,
      allLoaded: true,
      activeObjectId: '',
      ensureAllLoaded: async () => {},
      queryForView: async (filters) =>
        world.objects.filter((object) => filters.objectTypeIds.length === 0 || filters.objectTypeIds.includes(object.objectTypeId)),
      valuesOf: () => [],
      setValue: async () => true,
      setRelations: async () => true,
      setPendingTitleFocus: () => {},
      openObject: () => {}
    },
    types: { byId: (id) => world.types.find((type) => type.id === id), definitionsOf: (id) => world.definitions[id] ?? [] },
    pm: {
      enabled: world.projectModuleOn ?? true,
      tasks: [],
      lists: { myDay: { toDo: [], today: [], overdue: [] }, overdueTasks: [], stalledValidations: [], agingTriage: [] }
    },
    favoriteIds: () => [],
    recentIds: () => [],
    refreshGeneration: () => 0,
    readOnly: () => false,
    authorName: (id) => id,
    createObjectOfType: async () => null,
    openElsewhere: () => {},
    toast: () => {}
  };
  const catalog: ViewCatalog = {
    types: () => world.types,
    definitionsOf: (id) => world.definitions[id] ?? [],
    tags: () => [],
    objects: () => world.objects,
    objectName: (id) => byId.get(id)?.name,
    isWhiteboard: () => false,
    projectModuleOn: () => world.projectModuleOn ?? true,
    loadForFilters: () => {}
  };
  return { deps, catalog };
}

/** One value in reactive state, for a component prop that tests change. */
export function reactiveBox<T>(initial: T): { value: T } {
  let value = $state.raw(initial);
  return {
    get value() {
      return value;
    },
    set value(next: T) {
      value = next;
    }
  };
}

/** The props a document node hands its view block, read through a test host. */
export function viewBlockProps(host: ViewHost, onAttributesChange = host.onAttributesChange): CollectionViewProps {
  return {
    get objectTypeId() { return host.attributes.objectTypeId ?? ''; },
    get viewType() { return host.attributes.viewType ?? 'table'; },
    get groupByPropertyId() { return host.attributes.groupByPropertyId ?? ''; },
    get filters() { return host.attributes.filters ?? ''; },
    get source() { return host.attributes.source ?? ''; },
    get items() { return host.attributes.items ?? ''; },
    get order() { return host.attributes.order ?? ''; },
    get sort() { return host.attributes.sort ?? ''; },
    get autoSource() { return host.attributes.autoSource ?? ''; },
    get limit() { return host.attributes.limit ?? ''; },
    get height() { return host.attributes.height ?? ''; },
    get cards() { return host.attributes.cards ?? ''; },
    onFiltersChange: host.onFiltersChange,
    onGroupByChange: host.onGroupByChange,
    onAttributesChange
  } as CollectionViewProps;
}
