// The fake workspace behind the layouts harness: books with a single-choice
// status, served to the stores by a recording transport.
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { memoryDeps } from '$lib/views/testing/host.svelte';

const status: PropertyDefinition = {
  id: 'status', objectTypeId: 'book', ownerObjectId: null, name: 'État', valueKind: 'single_select', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: ['À lire', 'En cours', 'Lu'], allowedObjectTypeIds: [], position: 0
};
const titles = ['Dune', 'Ubik', 'Solaris', 'Fondation', 'Hypérion', 'Neuromancien', 'Ravage', 'Substance mort', 'Le Monde inverti', 'Chroniques martiennes', 'Les Dépossédés', 'Tau Zéro'];
export const objects: ObjectRecord[] = $state(titles.map((name, i) => ({
  id: `b${i}`, objectTypeId: 'book', name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: i, updatedAt: i, createdBy: null, updatedBy: null
})));
const values = new Map<string, string>(objects.map((o, i) => [o.id, JSON.stringify(status.selectOptions[i % 3])]));

export const transport = tableTransport({
  list_property_values: (payload) => {
    const id = (payload as { objectId: string }).objectId;
    const value = values.get(id);
    return value ? [{ object_id: id, property_definition_id: 'status', value }] : [];
  },
  set_property_value: (payload) => {
    const { objectId, value } = payload as { objectId: string; value: string };
    values.set(objectId, value);
    return null;
  },
  get_profile: () => ({ id: 'me' }),
  rename_object: (payload) => {
    const { id, name } = payload as { id: string; name: string };
    const found = objects.find((o) => o.id === id);
    if (found) found.name = name;
    return null;
  },
  list_tree_entries: () => [],
  get_object: (payload) => {
    const found = objects.find((o) => o.id === (payload as { objectId: string }).objectId);
    return found && { id: found.id, object_type_id: 'book', name: found.name, icon: null, is_template: false, template_target_type_id: null, created_at: 0, updated_at: 0, created_by: null, updated_by: null };
  },
  restore_pointer_visibility: () => null,
  list_all_objects: () => []
});
setTransport(transport);

const world = memoryDeps({
  types: [{ id: 'book', name: 'Livre', pluralName: 'Livres', icon: null, color: null, isBuiltIn: false, position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: '' }],
  objects,
  definitions: { book: [status] },
  projectModuleOn: false
});
export const layoutsWorld = world;
