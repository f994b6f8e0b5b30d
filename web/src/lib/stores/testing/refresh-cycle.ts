// A workspace under the page's refresh cycle, with the real stores and
// command layer: the commands a cycle asks beside the project's, answered as
// a workspace of no pages with project management on, and its opening and
// closing.
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { pmState } from '$lib/stores/pm-state.svelte';
import { metadataRefresh } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

export const WORKSPACE = 'ws';

/** The cycle's commands outside the project; `localRevision`: the workspace's count, which every change moves. */
export const workspaceCommands = (localRevision: () => number): Record<string, CommandHandler> => ({
  get_profile: () => ({ id: 'p-1', name: 'Zoé', username: 'zoe', email: '' }),
  list_tree_entries: () => [],
  list_object_types: () => [],
  list_all_property_definitions: () => [],
  list_all_objects: () => [],
  list_tags: () => [],
  list_tags_by_object: () => ({}),
  get_members: () => ({ owner: 'zoe', members: [] }),
  get_workspace_setting: (payload) => ((payload as { key: string }).key === 'pm.enabled' ? 'true' : null),
  local_metadata_revision: () => localRevision(),
  pm_take_notifications: () => [],
  suggest_object_types: () => []
});

/** Opens the workspace over `table` and runs one refresh cycle; the transport keeps its calls. */
export async function openUnderRefresh(table: Record<string, CommandHandler>) {
  const transport = tableTransport(table);
  setTransport(transport);
  workspaceStore.reset();
  pmState.reset();
  activeWorkspace.markReady(WORKSPACE);
  await metadataRefresh.refresh(WORKSPACE);
  return transport;
}

export function closeUnderRefresh(): void {
  activeWorkspace.markReady('');
  workspaceStore.reset();
  pmState.reset();
  setTransport(null);
}
