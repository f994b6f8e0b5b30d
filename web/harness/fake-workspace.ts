// A workspace held in memory behind the command table: objects of one type,
// one property per value kind, their values and relations, two members. The
// field pages and the field measure talk to it through the real stores.
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { PropertyDefinition, ValueKind } from '$lib/api/values';

export const kinds: ValueKind[] = ['text', 'number', 'checkbox', 'date', 'time', 'single_select', 'multi_select', 'image', 'url', 'person', 'relation'];

export type FakeObject = { id: string; name: string; trashed?: boolean };

export function definitionFor(kind: ValueKind, index: number): PropertyDefinition {
  return {
    id: `d-${kind}`,
    objectTypeId: 't1',
    ownerObjectId: null,
    name: `Champ ${kind}`,
    valueKind: kind,
    containerKind: kind === 'relation' || kind === 'single_select' ? 'list' : 'single',
    isRequired: false,
    isShownInHeader: true,
    defaultValue: null,
    selectOptions: kind === 'single_select' || kind === 'multi_select' ? ['Rouge', 'Vert', 'Bleu', 'Jaune'] : [],
    allowedObjectTypeIds: [],
    position: index
  };
}

const nativeDefinition = (d: PropertyDefinition) => ({
  id: d.id,
  object_type_id: d.objectTypeId,
  owner_object_id: d.ownerObjectId,
  name: d.name,
  value_kind: d.valueKind,
  container_kind: d.containerKind,
  is_required: d.isRequired,
  is_shown_in_header: d.isShownInHeader,
  default_value: d.defaultValue,
  select_options: d.selectOptions,
  allowed_object_type_ids: d.allowedObjectTypeIds,
  position: d.position
});

export function fakeWorkspace(objects: FakeObject[], definitions: PropertyDefinition[], values: Record<string, Record<string, unknown>>) {
  const stored = new Map<string, Map<string, string>>();
  for (const [objectId, row] of Object.entries(values)) stored.set(objectId, new Map(Object.entries(row).map(([id, v]) => [id, JSON.stringify(v)])));
  let relations: { object_id: string; property_definition_id: string; target_object_id: string; position: number }[] = [];
  const refused = new Map<string, string>();
  const nativeObject = (o: FakeObject) => ({
    id: o.id, object_type_id: 't1', name: o.name, icon: null, is_template: false, template_target_type_id: null,
    created_at: 1, updated_at: 1, created_by: null, updated_by: null
  });
  const guard = (command: string) => {
    const text = refused.get(command);
    if (text !== undefined) throw text;
  };
  const transport = tableTransport({
    get_profile: () => ({ id: 'p1', name: 'Anne' }),
    get_members: () => ({
      owner: 'anne',
      members: [
        { username: 'anne', display_name: 'Anne Marie', email: 'anne@exemple.fr', role: 'owner' },
        { username: 'paul', display_name: 'Paul Martin', email: 'paul@exemple.fr', role: 'editor' }
      ]
    }),
    list_all_objects: () => objects.map(nativeObject),
    get_object: ({ id }) => {
      const found = objects.find((o) => o.id === (id as string));
      return found ? nativeObject(found) : null;
    },
    list_object_types: () => [
      { id: 't1', name: 'Projet', plural_name: 'Projets', icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: '' }
    ],
    list_all_property_definitions: () => definitions.map(nativeDefinition),
    count_objects_of_type: () => objects.length,
    count_property_definition_usage: () => 3,
    count_property_values_to_conform: () => ({ converted: 2, removed: 0 }),
    list_property_values: ({ objectId }) =>
      [...(stored.get(objectId as string) ?? new Map())].map(([id, value]) => ({ object_id: objectId, property_definition_id: id, value })),
    set_property_value: ({ objectId, propertyDefinitionId, value }) => {
      guard('set_property_value');
      if (!stored.has(objectId as string)) stored.set(objectId as string, new Map());
      stored.get(objectId as string)!.set(propertyDefinitionId as string, value as string);
      return null;
    },
    clear_property_value: ({ objectId, propertyDefinitionId }) => {
      guard('clear_property_value');
      stored.get(objectId as string)?.delete(propertyDefinitionId as string);
      return null;
    },
    is_object_incomplete: () => false,
    list_relation_values: ({ objectId }) => relations.filter((r) => r.object_id === objectId),
    replace_relation_values: ({ objectId, relations: rows }) => {
      guard('replace_relation_values');
      relations = [...relations.filter((r) => r.object_id !== objectId), ...(rows as typeof relations)];
      return null;
    },
    list_relations_resolved_for_object: ({ objectId }) =>
      relations
        .filter((r) => r.object_id === objectId)
        .map((r) => {
          const target = objects.find((o) => o.id === r.target_object_id);
          return { ...r, target: target ? { name: target.name, icon: null, object_type_id: 't1', is_trashed: !!target.trashed } : null };
        }),
    get_asset_data_url: () => null
  });
  setTransport(transport);
  return {
    transport,
    refuse(command: string, text: string | null) {
      if (text === null) refused.delete(command);
      else refused.set(command, text);
    },
    stored(objectId: string, definitionId: string): unknown {
      const text = stored.get(objectId)?.get(definitionId);
      return text === undefined ? null : JSON.parse(text);
    },
    relationTargets: (objectId: string) => relations.filter((r) => r.object_id === objectId).sort((a, b) => a.position - b.position).map((r) => r.target_object_id)
  };
}
