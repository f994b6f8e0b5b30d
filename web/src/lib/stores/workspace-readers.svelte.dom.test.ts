import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport } from '../api/bridge';
import { systemClock } from './clock';
import { stopWatching, watch } from './testing/watch.svelte';
import { createWorkspaceStore } from './workspace.svelte';

const nativeObject = (id: string, type: string) => ({
  id, object_type_id: type, name: id.toUpperCase(), icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1'
});

// Every collection view of a Type reads its objects, and a refresh reads
// each loaded Type again: a Type read back as it was wakes none of them.
describe('the readers of a Type\'s objects', () => {
  afterEach(() => {
    stopWatching();
    setTransport(null);
  });

  it('are woken when the Type\'s objects change, not when it is read back the same', async () => {
    let pages = [nativeObject('a', 'page')];
    setTransport(tableTransport({
      get_profile: () => ({ id: 'p-1' }),
      list_all_objects: () => [...pages, nativeObject('n', 'note')],
      list_objects_by_type: (payload) => ((payload as { objectTypeId: string }).objectTypeId === 'page' ? pages : [nativeObject('n', 'note')]),
      list_property_values_by_type: () => [],
      list_relations_resolved_by_type: () => []
    }));
    const store = createWorkspaceStore({
      guardReadOnly: () => false,
      schedulePush: () => {},
      recordOpening: () => {},
      hideHome: () => {},
      clock: systemClock
    });
    await store.reloadAll();
    await store.loadType('page');
    await store.loadType('note');
    const seen = watch(() => store.objectsOfType('page').map((object) => object.id));
    for (const typeId of ['page', 'note', 'page']) {
      await store.loadType(typeId);
      flushSync();
    }
    expect(seen).toEqual([['a']]);
    pages = [...pages, nativeObject('b', 'page')];
    await store.reloadAll();
    await store.loadType('page');
    flushSync();
    expect(seen.at(-1)).toEqual(['a', 'b']);
  });
});
