// The Type store's definitions as a screen watches them: read back
// unchanged, they must wake nothing that shows them.
import { expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { createObjectTypeStore } from './object-types.svelte';
import { watchedRuns } from './testing/watched.svelte';

const definitionRow = (id: string, type: string) => ({
  id, object_type_id: type, owner_object_id: null, name: id, value_kind: 'text', container_kind: 'single', is_required: false,
  is_shown_in_header: false, default_value: null, select_options: [], allowed_object_type_ids: [], position: 0
});

it('definitions read back unchanged leave a screen of them asleep', async () => {
  const rows = [definitionRow('d1', 't1'), definitionRow('d2', 't2')];
  setTransport(tableTransport({ list_all_property_definitions: () => rows }));
  const store = createObjectTypeStore({ workspace: () => ({}) as never, schedulePush: () => {}, isViewer: () => false, guardReadOnly: () => false });
  await store.reloadDefinitions();
  const watch = watchedRuns(() => store.definitionsOf('t1'));
  await store.reloadDefinitions();
  expect(watch.runs()).toBe(1);
  watch.stop();
});
