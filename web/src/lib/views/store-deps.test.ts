// The controller over the open workspace's own stores, the native side
// answered by a fake transport.
import { describe, expect, it, vi } from 'vitest';
import type { ViewHost } from './controller.svelte';
import type { ViewAttributes } from './state';

const row = (id: string, name: string, objectTypeId = 'book') => ({
  id, object_type_id: objectTypeId, name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: null, updated_by: null
});

async function load(table: Record<string, (payload: unknown) => unknown>) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport({ get_profile: () => ({ id: 'p-1' }), ...table });
  bridge.setTransport(fake);
  const { collectionViewController } = await import('./controller.svelte');
  const { storeControllerDeps } = await import('./store-deps');
  const toasts = await import('../ui/toasts.svelte');
  return { fake, collectionViewController, storeControllerDeps, toasts };
}

const settle = async () => {
  for (let i = 0; i < 30; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

describe('a view over the stores', () => {
  it('queries the native side with the view filters and arranges what it answers', async () => {
    const empty = () => [];
    const { fake, collectionViewController, storeControllerDeps } = await load({
      query_objects_for_view: () => [row('a', 'Tome 10'), row('b', 'tome 2')],
      list_objects_by_type: () => [row('a', 'Tome 10'), row('b', 'tome 2')],
      list_property_values_by_type: empty,
      list_relations_resolved_by_type: empty,
      list_property_definitions_for_type: empty,
      list_local_definitions_for_objects: empty
    });
    let attributes: Partial<ViewAttributes> = {
      filters: JSON.stringify({ objectTypeIds: ['book'], tagIds: ['t1'], properties: [], unplaced: false, incomplete: true, localColumnNames: ['x'] }),
      sort: '{"by":"name"}'
    };
    const host: ViewHost = {
      get attributes() {
        return attributes;
      },
      onFiltersChange: () => {},
      onGroupByChange: () => {},
      onAttributesChange: (partial) => (attributes = { ...attributes, ...partial })
    };
    const controller = collectionViewController(host, storeControllerDeps());
    void controller.collection.objects;
    await settle();
    expect(controller.collection.objects.map((object) => object.name)).toEqual(['tome 2', 'Tome 10']);
    const query = fake.calls.find((call) => call.command === 'query_objects_for_view');
    expect(query?.payload).toEqual({
      filters: { object_type_ids: ['book'], tag_ids: ['t1'], properties: [], unplaced: false, incomplete: true },
      hostObjectId: null
    });
  });

  it('a refused query is reported by the store and shows nothing', async () => {
    const { collectionViewController, storeControllerDeps, toasts } = await load({
      query_objects_for_view: () => {
        throw 'base verrouillée';
      }
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const host: ViewHost = { attributes: { source: '' }, onFiltersChange() {}, onGroupByChange() {}, onAttributesChange() {} };
    const controller = collectionViewController(host, storeControllerDeps());
    void controller.collection.objects;
    await settle();
    expect(controller.collection.objects).toEqual([]);
    expect(controller.collection.error).toBeNull();
    expect(toasts.toastStore.toasts.map((toast) => [toast.message, toast.type])).toEqual([['base verrouillée', 'info']]);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
  it("names a change's author after the open workspace's member, found by profile or username", async () => {
    const { storeControllerDeps } = await load({
      get_members: () => ({
        owner: 'zoe',
        members: [
          { username: 'zoe', display_name: 'Zoé', email: '', role: 'owner', profile_id: 'p-1' },
          { username: 'max', display_name: '', email: '', role: 'editor', profile_id: 'p-2' },
          { username: 'lea', display_name: 'Léa', email: '', role: 'viewer', profile_id: null }
        ]
      })
    });
    const { activeWorkspace } = await import('../stores/active.svelte');
    const { memberStore } = await import('../stores/members.svelte');
    activeWorkspace.markReady('ws-1');
    await memberStore.load('ws-1');
    const { authorName } = storeControllerDeps();
    expect(['p-1', 'zoe', 'p-2', 'lea', 'p-9'].map(authorName)).toEqual(['Zoé', 'Zoé', 'max', 'Léa', 'p-9']);
  });

  it('opens what a view created through the page’s one opening action', async () => {
    const { storeControllerDeps } = await load({
      list_all_objects: () => [row('a', 'Alpha', 'page'), row('w', 'Tableau', 'whiteboard')],
      record_recent_object: () => null
    });
    const { workspaceStore } = await import('../stores/workspace.svelte');
    const { pmStore } = await import('../stores/pm.svelte');
    await workspaceStore.reloadAll();
    workspaceStore.openObject('a');
    const deps = storeControllerDeps();
    deps.openElsewhere('w', 'whiteboard');
    expect(workspaceStore.openTabs.map((tab) => `${tab.kind} ${tab.id}`)).toEqual(['object a', 'whiteboard w']);
    expect(pmStore.space).toBe('content');
    deps.openElsewhere('t-1', 'task');
    expect([pmStore.space, pmStore.selectedTaskId]).toEqual(['project', 't-1']);
  });
});
