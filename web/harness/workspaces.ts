// The workspaces page: the real selector over a workspace list, members and
// settings held in memory.
import '../src/app.css';
import { mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import WorkspaceSelector from '$lib/screens/workspaces/WorkspaceSelector.svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';

const entry = (id: string, name: string, server: string | null = null) => ({
  id, name, db_path: '', server_url: server, auth_token: server ? 'tok' : null, last_opened: 1, position: 0
});
let list = [
  entry('ws-1', 'Projet A'),
  entry('ws-2', 'Équipe produit', 'wss://serveur.exemple.fr'),
  entry('ws-3', 'Archives', 'ws://192.168.1.20:3001'),
  entry('ws-4', '<b>x</b>')
];
let depth: string | null = null;
const fake = tableTransport({
  app_list_workspaces: () => list,
  get_preferences: () => ({ profile: { name: 'Marie Dupont', username: 'marie', email: 'marie@exemple.fr' } }),
  get_profile: () => ({ id: 'p1', name: 'Marie Dupont', email: 'marie@exemple.fr', avatar: null, color: '#888' }),
  save_profile: () => null,
  save_preferences: () => null,
  get_members: () => ({
    owner: 'marie',
    members: [
      { username: 'marie', display_name: 'Marie Dupont', email: 'marie@exemple.fr', role: 'owner', profile_id: 'p1' },
      { username: 'paul', display_name: 'Paul Martin', email: 'paul@exemple.fr', role: 'member', profile_id: null }
    ]
  }),
  get_workspace_setting: () => depth,
  set_workspace_setting: (payload) => {
    depth = (payload as { value: string }).value;
  },
  app_rename_workspace: (payload) => {
    const { id, name } = payload as { id: string; name: string };
    list = list.map((item) => (item.id === id ? { ...item, name } : item));
  },
  // The sharing section of the settings dialog: a workspace kept on this computer, not shared yet.
  list_workspace_invitations: () => [],
  list_workspace_accesses: () => [],
  is_shared_on_network: () => false,
  local_ip_address: () => null,
  stage_import_file: () => '/tmp/staged/import.db',
  pick_workspace_file: () => null,
  restore_pointer_visibility: () => null
});
setTransport(fake);
await preferencesStore.load();
await workspaceRegistry.loadWorkspaces();
workspaceRegistry.repoPath = 'ws-1';
activeWorkspace.markReady('ws-1');
remoteWorkspaceSync.setRemoteStatus('ws-2', 'connected');
mount(WorkspaceSelector, { target: document.getElementById('bar')!, props: {} });
(window as unknown as { ws: unknown }).ws = { calls: (c: string) => fake.calls.filter((x) => x.command === c).map((x) => x.payload) };
document.body.setAttribute('data-ready', 'true');
