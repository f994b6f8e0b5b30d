// The toolbar, side panel and trash page of the harness: the real screens
// over a small workspace held in memory, so that Chromium can open menus,
// switch tabs, drag the grip and read a trashed text.
import '../src/app.css';
import { mount } from 'svelte';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import RightPanel from '$lib/screens/panel/RightPanel.svelte';
import ObjectContextMenu from '$lib/screens/toolbar/ObjectContextMenu.svelte';
import SurfaceToolbar from '$lib/screens/toolbar/SurfaceToolbar.svelte';
import TrashScreen from '$lib/screens/trash/TrashScreen.svelte';
import { favoritesStore } from '$lib/stores/favorites.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

function hostileText(): number[] {
  const doc = new Y.Doc();
  const heading = new Y.XmlElement('heading');
  heading.setAttribute('level', 1 as never);
  const title = new Y.XmlText();
  const paragraph = new Y.XmlElement('paragraph');
  const text = new Y.XmlText();
  const image = new Y.XmlElement('image');
  doc.getXmlFragment('default').insert(0, [heading, paragraph]);
  heading.insert(0, [title]);
  title.insert(0, 'Compte rendu');
  paragraph.insert(0, [text, image]);
  text.insert(0, 'Un lien piégé', { link: { href: 'javascript:alert(1)' } });
  image.setAttribute('src', 'javascript:alert(2)');
  return [...Y.encodeStateAsUpdate(doc)];
}

const calls: { command: string; payload: unknown }[] = [];
let trash = [
  { id: 't1', original_entry_id: 'o1', name: 'Compte rendu', entry_kind: 'object', content_state: hostileText(), deleted_at: new Date(2026, 2, 5, 14, 7).getTime() / 1000, deleted_by: null },
  { id: 't2', original_entry_id: 'o2', name: 'Brouillon', entry_kind: 'object', content_state: null, deleted_at: null, deleted_by: null }
];
const object = (id: string, type: string, name: string, template = false) => ({
  id, object_type_id: type, name, icon: null, is_template: template, template_target_type_id: template ? 'page' : null, created_at: 1, updated_at: 1, created_by: null, updated_by: null
});
const entry = (id: string, name: string, parent: string | null, type: string | null) => ({ id, name, entry_kind: type ? 'object' : 'folder', parent_entry_id: parent, position: 0, icon: null, object_type_id: type, is_template: false });
const type = (id: string, name: string, builtIn: boolean) => ({ id, name, plural_name: name, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null });

const transport = tableTransport({
  get_profile: () => ({ id: 'me' }),
  list_object_types: () => [type('page', 'Page', true), type('whiteboard', 'Whiteboard', true), type('book', 'Livre', false)],
  list_all_property_definitions: () => [],
  list_all_objects: () => [object('a', 'page', 'Réunion de lundi'), object('b', 'page', 'Planning'), object('m', 'page', 'Modèle — Réunion', true)],
  list_tree_entries: () => [entry('f', 'Projets', null, null), entry('a', 'Réunion de lundi', 'f', 'page'), entry('b', 'Planning', null, 'page')],
  list_favorites: () => [],
  add_favorite: () => null,
  remove_favorite: () => null,
  list_trash_entries: () => trash,
  restore_trash_entry: ({ trashId }: { trashId: string }) => void (trash = trash.filter((row) => row.id !== trashId)),
  list_referencing_objects: () => [{ object_id: 'b', name: 'Planning', property_name: null }],
  list_relating_objects: () => [{ object_id: 'b', name: 'Planning', property_name: 'Réunions' }],
  'plugin:dialog|message': () => false
} as never);
const recording = { ...transport, call: (command: string, payload: unknown, headers?: never) => (calls.push({ command, payload }), transport.call(command, payload as never, headers)) };
setTransport(recording as never);

(window as unknown as { harness: unknown }).harness = { calls: (command: string) => calls.filter((call) => call.command === command).length };

await objectTypeStore.load();
await workspaceStore.reloadTree();
await workspaceStore.reloadAll();
await favoritesStore.load('ws');
workspaceStore.openObject('a');
layoutStore.setPanelWidth(300);
layoutStore.togglePanel();
mount(SurfaceToolbar, { target: document.getElementById('toolbar')! });
mount(TrashScreen, { target: document.getElementById('trash')! });
mount(RightPanel, { target: document.getElementById('panel')! });
mount(ObjectContextMenu, { target: document.getElementById('menus')! });
document.body.dataset.ready = 'true';
