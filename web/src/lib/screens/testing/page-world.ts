// For the page's DOM tests: the page's own stores over a fake command table,
// filled with a few pages and one whiteboard, and put back between tests.
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { homeScreen } from '$lib/stores/home.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';

const nativeObject = (id: string, name: string, type = 'page') => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1'
});
const nativeEntry = (id: string, name: string, type = 'page') => ({
  id, name, entry_kind: 'object', parent_entry_id: null, position: 0, icon: null, object_type_id: type, is_template: false
});

export type PageObject = { id: string; name: string; type?: string };

export const defaultObjects: PageObject[] = [
  { id: 'a', name: 'Alpha' },
  { id: 'b', name: 'Beta' },
  { id: 'c', name: 'Gamma' },
  { id: 'w', name: 'Tableau', type: 'whiteboard' }
];

/** The commands that list these objects, as the workspace and its tree. */
export const objectCommands = (objects: PageObject[]): Record<string, CommandHandler> => ({
  list_all_objects: () => objects.map((o) => nativeObject(o.id, o.name, o.type)),
  list_tree_entries: () => objects.map((o) => nativeEntry(o.id, o.name, o.type))
});

/** Loads the objects into the page's stores; `table` adds or replaces commands. */
export async function pageWorld(objects: PageObject[] = defaultObjects, table: Record<string, CommandHandler> = {}) {
  const fake = tableTransport({
    get_profile: () => ({ id: 'p-1' }),
    ...objectCommands(objects),
    record_recent_object: () => null,
    list_trash_entries: () => [],
    app_list_workspaces: () => [
      { id: 'ws-1', name: 'Mon espace', db_path: '', server_url: null, auth_token: null, last_opened: 1, position: 0 },
      { id: 'ws-2', name: '   ', db_path: '', server_url: null, auth_token: null, last_opened: 2, position: 1 }
    ],
    'plugin:window|is_maximized': () => false,
    'plugin:window|minimize': () => null,
    'plugin:window|toggle_maximize': () => null,
    'plugin:window|close': () => null,
    'plugin:window|start_dragging': () => null,
    // The presence pill beats and the revoked-access dialog counts at once.
    presence_heartbeat: () => null,
    count_unsent_changes: () => 0,
    ...table
  });
  setTransport(fake);
  workspaceStore.reset();
  await workspaceStore.reloadTree();
  await workspaceStore.reloadAll();
  await workspaceRegistry.loadWorkspaces();
  return { fake, sent: (command: string) => fake.calls.filter((call) => call.command === command) };
}

/**
 * Back to a page with no workspace, the home shown and the sidebar open.
 * The fake table stays installed: calls still on their way must not reach
 * for a real window transport.
 */
export function resetPage(): void {
  workspaceStore.reset();
  activeWorkspace.markClosed();
  homeScreen.show();
  if (layoutStore.sidebarCollapsed) layoutStore.toggleSidebar();
  if (layoutStore.panelOpen) layoutStore.closePanel();
}
