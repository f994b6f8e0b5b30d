// The quick-access page of the harness: the palette over a small workspace
// held in memory, with a content hit whose text holds markup.
import '../src/app.css';
import { mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import QuickAccessHost from './QuickAccessHost.svelte';

const now = Math.floor(Date.now() / 1000);
const object = (id: string, type: string, name: string, age: number) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: now - age, created_by: 'me', updated_by: 'me'
});
const entry = (id: string, name: string, parent: string | null, type: string | null) => ({ id, name, entry_kind: type ? 'object' : 'folder', parent_entry_id: parent, position: 0, icon: null, object_type_id: type, is_template: false });
const type = (id: string, name: string, builtIn: boolean) => ({ id, name, plural_name: name, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null });

const objects = [
  object('a', 'page', 'Réunion du lundi', 120),
  object('b', 'page', 'Compte rendu de réunion', 7200),
  object('c', 'page', 'Notes de lecture', 3 * 86400),
  object('w', 'whiteboard', 'Réunion — tableau', 40 * 86400),
  object('s', 'page', 'Sécurité', 600)
];
const calls: { command: string; payload: unknown }[] = [];
const transport = tableTransport({
  get_profile: () => ({ id: 'me', name: 'Moi' }),
  list_object_types: () => [type('page', 'Page', true), type('whiteboard', 'Whiteboard', true), type('book', 'Livre', false)],
  list_all_property_definitions: () => [],
  list_all_objects: () => objects,
  list_tree_entries: () => [entry('f', 'Projets', null, null), ...objects.map((o) => entry(o.id, o.name, o.id === 'a' ? 'f' : null, o.object_type_id))],
  list_trash_entries: () => [],
  record_recent_object: () => null,
  quick_access_search: () => [{ object_id: 's', excerpt: 'le texte &lt;script&gt;alert(1)&lt;/script&gt; de la <b>réunion</b>', property: null }],
  quick_access_property_matches: () => []
} as never);
const recording = { ...transport, call: (command: string, payload: unknown, headers?: never) => (calls.push({ command, payload }), transport.call(command, payload as never, headers)) };
setTransport(recording as never);
(window as unknown as { harness: unknown }).harness = { calls: (command: string) => calls.filter((call) => call.command === command).length };

await objectTypeStore.load();
await workspaceStore.reloadTree();
await workspaceStore.reloadAll();
mount(QuickAccessHost, { target: document.getElementById('host')! });
document.body.dataset.ready = 'true';
