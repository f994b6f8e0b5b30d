// The host and workspace behind the harness's collection view: attributes
// kept in reactive state as a document would keep them, a few types, objects
// and properties, and the type query answered by a fake transport.
import { mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { queryObjectsForView } from '$lib/api/commands/objects';
import type { ObjectRecord, ObjectTypeRecord, TagRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import type { ViewCatalog } from '$lib/views/catalog';
import { collectionViewController, type ControllerDeps, type ViewHost } from '$lib/views/controller.svelte';
import type { ViewAttributes } from '$lib/views/state';
import ViewSettingsPanel from '$lib/views/ViewSettingsPanel.svelte';

const type = (id: string, name: string): ObjectTypeRecord => ({
  id, name, pluralName: name, icon: null, color: null, isBuiltIn: id === 'task', position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: ''
});
const object = (id: string, objectTypeId: string, name: string, updatedAt = 0): ObjectRecord => ({
  id, objectTypeId, name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 0, updatedAt, createdBy: null, updatedBy: null
});
const definition = (id: string, name: string, valueKind: PropertyDefinition['valueKind'], over: Partial<PropertyDefinition> = {}): PropertyDefinition => ({
  id, objectTypeId: 'book', ownerObjectId: null, name, valueKind, containerKind: 'single', isRequired: false, isShownInHeader: false,
  defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0, ...over
});

const types = [type('book', 'Livre'), type('person', 'Personne'), type('film', 'Film')];
const definitions: Record<string, PropertyDefinition[]> = {
  book: [
    definition('status', 'Statut', 'single_select', { selectOptions: ['Lu', 'À lire'] }),
    definition('author', 'Auteur', 'relation', { allowedObjectTypeIds: ['person'] }),
    definition('price', 'Prix', 'number')
  ]
};
const titles = ['Dune', 'Élan 2', 'élan 10', 'Abri', 'Zèbre', 'Carte', 'Forêt', 'Gare'];
const objects: ObjectRecord[] = [
  ...titles.map((name, i) => object(`b${i}`, 'book', name, i)),
  object('p1', 'person', 'Ada Lovelace'),
  object('p2', 'person', 'Alan Turing')
];
const tags: TagRecord[] = [{ id: 'g1', name: 'Lecture', color: '#e07050' }];
const byId = new Map(objects.map((held) => [held.id, held]));
const snake = (held: ObjectRecord) => ({
  id: held.id, object_type_id: held.objectTypeId, name: held.name, icon: held.icon, is_template: held.isTemplate,
  template_target_type_id: held.templateTargetTypeId, created_at: held.createdAt, updated_at: held.updatedAt,
  created_by: held.createdBy, updated_by: held.updatedBy
});

export function mountPanel(target: HTMLElement) {
  setTransport(
    tableTransport({
      query_objects_for_view: (payload) => {
        const typeIds = (payload as { filters: { object_type_ids: string[] } }).filters.object_type_ids;
        return objects.filter((held) => typeIds.length === 0 || typeIds.includes(held.objectTypeId)).map(snake);
      }
    })
  );

  let attributes = $state<Partial<ViewAttributes>>({ viewType: 'table', source: '', filters: '' });
  const host: ViewHost = {
    get attributes() {
      return attributes;
    },
    onFiltersChange: (filters, objectTypeId) => (attributes = { ...attributes, filters, objectTypeId }),
    onGroupByChange: (groupByPropertyId) => (attributes = { ...attributes, groupByPropertyId }),
    onAttributesChange: (partial) => (attributes = { ...attributes, ...partial })
  };
  const deps: ControllerDeps = {
    workspace: {
      byId: (id) => byId.get(id),
      allObjects: () => objects,
      allLoaded: true,
      activeObjectId: 'host-page',
      ensureAllLoaded: async () => {},
      queryForView: (filters, hostObjectId) => queryObjectsForView(filters, hostObjectId),
      valuesOf: () => [],
      setValue: async () => true,
      setRelations: async () => true,
      setPendingTitleFocus: () => {},
      openObject: () => {}
    },
    types: { byId: (id) => types.find((held) => held.id === id), definitionsOf: (id) => definitions[id] ?? [] },
    pm: { enabled: false, tasks: [], lists: { myDay: { toDo: [], today: [], overdue: [] }, overdueTasks: [], stalledValidations: [], agingTriage: [] } },
    favoriteIds: () => [],
    recentIds: () => ['b3', 'b1', 'p1'],
    refreshGeneration: () => 0,
    readOnly: () => false,
    authorName: (id) => id,
    createObjectOfType: async () => null,
    openElsewhere: () => {},
    toast: () => {}
  };
  const controller = collectionViewController(host, deps);
  const catalog: ViewCatalog = {
    types: () => types,
    definitionsOf: (id) => definitions[id] ?? [],
    tags: () => tags,
    objects: () => objects,
    objectName: (id) => byId.get(id)?.name,
    isWhiteboard: () => false,
    projectModuleOn: () => false,
    loadForFilters: () => {}
  };
  mount(ViewSettingsPanel, {
    target,
    props: {
      get filters() {
        return controller.filters;
      },
      onFiltersChange: (filters) => controller.updateFilters(filters),
      settings: controller.settings,
      catalog
    }
  });
  return {
    attributes: () => ({ ...attributes }),
    shownNames: () => controller.collection.objects.map((held) => held.name),
    /** Lets the view's query answer arrive before the next reading. */
    settle: async () => {
      void controller.collection.objects;
      for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
      return controller.collection.objects.map((held) => held.name);
    }
  };
}
