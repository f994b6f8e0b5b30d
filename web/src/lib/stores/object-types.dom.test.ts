// The Type store's definitions as a screen watches them: read back
// unchanged, they must wake nothing that shows them; and what a change of
// them reads again of the objects, through the real workspace store.
import { afterEach, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { createObjectTypeStore } from './object-types.svelte';
import { watchedRuns } from './testing/watch.svelte';
import { workspaceStore } from './workspace.svelte';

afterEach(() => {
  workspaceStore.reset();
  setTransport(null);
});

const definitionRow = (id: string, type: string) => ({
  id, object_type_id: type, owner_object_id: null, name: id, value_kind: 'text', container_kind: 'single', is_required: false,
  is_shown_in_header: false, default_value: null, select_options: [], allowed_object_type_ids: [], position: 0
});

it('definitions read back unchanged leave a screen of them asleep', async () => {
  const rows = [definitionRow('d1', 't1'), definitionRow('d2', 't2')];
  setTransport(tableTransport({ list_all_property_definitions: () => rows }));
  const store = createObjectTypeStore({ workspace: () => ({ followTypeDefinitions: () => {} }) as never, schedulePush: () => {}, isViewer: () => false, guardReadOnly: () => false });
  await store.reloadDefinitions();
  const watch = watchedRuns(() => store.definitionsOf('t1'));
  await store.reloadDefinitions();
  expect(watch.runs()).toBe(1);
  watch.stop();
});

it('a definition made local to the object shown reads the values of each object it changed once', async () => {
  const object = (id: string) => ({
    id, object_type_id: 't1', name: id, icon: null, is_template: false, template_target_type_id: null,
    created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1'
  });
  const transport = tableTransport({
    get_profile: () => ({ id: 'p-1', name: 'Zoé', username: 'zoe', email: '' }),
    list_all_objects: () => [object('o1'), object('o2')],
    list_tree_entries: () => [],
    list_all_property_definitions: () => [],
    remove_property_definition: () => ['o1', 'o2'],
    list_property_definitions_for_object: () => [],
    list_property_values: () => [],
    list_relations_resolved_for_object: () => []
  });
  setTransport(transport);
  await workspaceStore.reloadAll();
  workspaceStore.openObject('o1');
  const store = createObjectTypeStore({ workspace: () => workspaceStore, schedulePush: () => {}, isViewer: () => false, guardReadOnly: () => false });
  await store.removeDefinition('d1', 'localize');
  const valueReads = transport.calls.filter((call) => call.command === 'list_property_values').map((call) => call.payload);
  expect(valueReads).toEqual([{ objectId: 'o1' }, { objectId: 'o2' }]);
});

it("the Types' definitions read again reach the objects held: their Type's as read, their own kept after them", async () => {
  const object = (id: string, type: string) => ({
    id, object_type_id: type, name: id, icon: null, is_template: false, template_target_type_id: null,
    created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1'
  });
  const local = { ...definitionRow('own', ''), object_type_id: null, owner_object_id: 'o1', position: 0 };
  let typeRows = [definitionRow('auteur', 't1'), definitionRow('genre', 't1')];
  setTransport(tableTransport({
    list_all_objects: () => [object('o1', 't1'), object('o2', 't2')],
    list_tree_entries: () => [],
    list_all_property_definitions: () => [...typeRows, definitionRow('duree', 't2'), local],
    list_property_definitions_for_object: (payload) =>
      (payload as { objectId: string }).objectId === 'o1' ? [...typeRows, local] : [definitionRow('duree', 't2')]
  }));
  await workspaceStore.reloadAll();
  await Promise.all([workspaceStore.loadDefinitionsOf('o1'), workspaceStore.loadDefinitionsOf('o2')]);
  const store = createObjectTypeStore({ workspace: () => workspaceStore, schedulePush: () => {}, isViewer: () => false, guardReadOnly: () => false });
  await store.reloadDefinitions();
  const heldOf = (id: string) => workspaceStore.definitionsOf(id).map((definition) => definition.id);
  expect([heldOf('o1'), heldOf('o2')]).toEqual([['auteur', 'genre', 'own'], ['duree']]);
  typeRows = [{ ...definitionRow('annee', 't1'), position: 2 }, definitionRow('auteur', 't1')];
  await store.reloadDefinitions();
  expect([heldOf('o1'), heldOf('o2')]).toEqual([['auteur', 'annee', 'own'], ['duree']]);
  // Its own definition moved to its Type: listed once, as the Type's.
  typeRows = [definitionRow('auteur', 't1'), { ...local, object_type_id: 't1', owner_object_id: null, position: 1 }];
  await store.reloadDefinitions();
  expect(heldOf('o1')).toEqual(['auteur', 'own']);
  // Its Type left with none: its own alone.
  typeRows = [];
  await store.reloadDefinitions();
  expect(heldOf('o1')).toEqual([]);
});
