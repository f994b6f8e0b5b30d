// The sidebar page: the real sidebar over a fake workspace held in memory
// (tree, types with views, templates), whose commands change it as the
// native side would, so that Chromium can drag, rename and delete.
import '../src/app.css';
import { mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import Sidebar from '$lib/screens/sidebar/Sidebar.svelte';
import { favoritesStore } from '$lib/stores/favorites.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import SidebarSheet from './SidebarSheet.svelte';

// The opened page's sheet draws the harness's stand-in text (see SheetHost.svelte).
(window as unknown as { sheetBodies: Set<string> }).sheetBodies = new Set();

type Entry = { id: string; name: string; parent: string | null; position: number; type: string | null };
const entries: Entry[] = [
  { id: 'projets', name: 'Projets', parent: null, position: 0, type: null },
  { id: 'plan', name: 'Plan.md', parent: 'projets', position: 0, type: 'page' },
  { id: 'notes', name: 'Notes', parent: null, position: 1, type: 'page' },
  { id: 'xss', name: '<img src=x onerror=alert(1)>', parent: null, position: 2, type: 'page' },
  { id: 'tableau', name: 'Tableau', parent: null, position: 3, type: 'whiteboard' }
];
const objects = new Map(
  [...entries.filter((entry) => entry.type), { id: 'tpl', name: 'Fiche de lecture', parent: null, position: 0, type: 'page' }].map((entry) => [
    entry.id,
    entry
  ])
);
let types = [
  { id: 't-livre', name: 'Livre', color: '#b5462a', position: 0 },
  { id: 't-auteur', name: 'Auteur', color: 'url(javascript:alert(1))', position: 1 }
];
const views = new Map([['t-livre', [{ id: 'v-tous', name: 'Tous les livres' }, { id: 'v-lus', name: 'Lus' }]]]);
let nextId = 0;

const nativeObject = (id: string) => {
  const object = objects.get(id)!;
  return {
    id,
    object_type_id: object.type,
    name: object.name,
    icon: null,
    is_template: id === 'tpl',
    template_target_type_id: id === 'tpl' ? 't-livre' : null,
    created_at: 1,
    updated_at: 1,
    created_by: null,
    updated_by: null
  };
};
const nativeEntry = (entry: Entry) => ({
  id: entry.id,
  name: entry.name,
  entry_kind: entry.type === null ? 'folder' : entry.type === 'whiteboard' ? 'whiteboard' : 'object',
  parent_entry_id: entry.parent,
  position: entry.position,
  icon: null,
  object_type_id: entry.type,
  is_template: false
});
const builtIn = (id: string, name: string, position: number) => ({
  id, name, plural_name: name, icon: null, color: null, is_built_in: true, position, created_at: 1, updated_at: 1, created_by: null, description: ''
});
const nativeType = (type: (typeof types)[number]) => ({
  id: type.id, name: type.name, plural_name: type.name, icon: null, color: type.color, is_built_in: false, position: type.position,
  created_at: 1, updated_at: 1, created_by: null, description: ''
});
const nativeView = (typeId: string, view: { id: string; name: string }) => ({ id: view.id, object_type_id: typeId, name: view.name, view_kind: 'template', config: '{}', position: 0 });

const transport = tableTransport({
  get_profile: () => ({ id: 'p-1', name: 'Camille Martin' }),
  list_tree_entries: () => entries.map(nativeEntry),
  list_all_objects: () => [...objects.keys()].map(nativeObject),
  list_object_types: () => [builtIn('page', 'Page', -3), builtIn('whiteboard', 'Whiteboard', -2), builtIn('task', 'Tâche', -1), ...types.map(nativeType)],
  list_all_property_definitions: () => [],
  list_object_type_views: ({ objectTypeId }) => (views.get(objectTypeId) ?? []).map((view) => nativeView(objectTypeId, view)),
  list_favorites: () => ['notes', 'plan', 'tableau'],
  reorder_favorites: () => null,
  list_recent_objects: () => [],
  record_recent_object: () => null,
  move_tree_entry: ({ id, parentEntryId }) => {
    const entry = entries.find((candidate) => candidate.id === id)!;
    entry.parent = parentEntryId;
    entry.position = 1000;
    return null;
  },
  reorder_tree_entries: ({ orderedIds }) => {
    orderedIds.forEach((id: string, position: number) => {
      const entry = entries.find((candidate) => candidate.id === id);
      if (entry) entry.position = position;
    });
    return null;
  },
  rename_object: ({ id, name }) => {
    const entry = entries.find((candidate) => candidate.id === id);
    if (entry) entry.name = name;
    const object = objects.get(id);
    if (object) object.name = name;
    return null;
  },
  get_object: ({ id }) => (objects.has(id) ? nativeObject(id) : null),
  list_property_definitions_for_object: () => [],
  list_property_values: () => [],
  list_relations_resolved_for_object: () => [],
  is_object_incomplete: () => false,
  list_tags: () => [],
  list_tags_by_object: () => [],
  list_versions: () => [],
  suggest_object_types: () => [],
  reorder_object_types: ({ orderedIds }) => {
    types = orderedIds.map((id: string, position: number) => ({ ...types.find((type) => type.id === id)!, position }));
    return null;
  },
  create_object_type_view: ({ objectTypeId, name }) => {
    const view = { id: `v-${nextId++}`, name };
    views.set(objectTypeId, [...(views.get(objectTypeId) ?? []), view]);
    return nativeView(objectTypeId, view);
  },
  rename_object_type_view: ({ id, name }) => {
    for (const [typeId, list] of views) {
      const view = list.find((candidate) => candidate.id === id);
      if (view) {
        view.name = name;
        return nativeView(typeId, view);
      }
    }
    throw 'Vue introuvable';
  },
  delete_object_type_view: ({ id }) => {
    for (const [typeId, list] of views) views.set(typeId, list.filter((view) => view.id !== id));
    return null;
  },
  count_objects_of_type: () => 3,
  count_references_to_object_type: () => 1,
  preview_type_deletion: async ({ targetTypeId }) => {
    // The page's preview answers late on purpose: a later target's answer must win over it.
    await new Promise((resolve) => setTimeout(resolve, targetTypeId === 'page' ? 300 : 20));
    previewsAnswered++;
    return {
      object_count: 3,
      carried: [{ name: targetTypeId === 'page' ? 'Titre' : 'Nom', object_count: 3 }],
      localized: [{ name: 'Éditeur', object_count: 2 }],
      emptied: [],
      absorbed: []
    };
  },
  // The native side answers a creation a little later, as it does over its bridge.
  create_object: async ({ object }) => {
    await new Promise((resolve) => setTimeout(resolve, 120));
    const id = `new-${nextId++}`;
    objects.set(id, { id, name: object.name, parent: object.placement?.parent_entry_id ?? null, position: 99, type: object.object_type_id });
    if (object.placement) entries.push(objects.get(id)!);
    return nativeObject(id);
  }
});
setTransport(transport);

workspaceRegistry.repoPath = 'ws';
await Promise.all([workspaceStore.reloadTree(), workspaceStore.reloadAll(), objectTypeStore.load(), favoritesStore.load('ws')]);
mount(Sidebar, { target: document.getElementById('sidebar')! });
mount(SidebarSheet, { target: document.getElementById('sheet')! });

const drops: unknown[] = [];
let previewsAnswered = 0;
document.getElementById('board')!.addEventListener('wb-drop-node', (event) => drops.push((event as CustomEvent).detail));

(window as unknown as { sidebar: unknown }).sidebar = {
  calls: (command: string) => transport.calls.filter((call) => call.command === command).map((call) => call.payload),
  drops,
  previewsAnswered: () => previewsAnswered,
  surface: () => workspaceStore.activeSurface,
  alerted: () => (window as unknown as { __alerted?: boolean }).__alerted === true
};
window.alert = () => ((window as unknown as { __alerted?: boolean }).__alerted = true);
document.body.dataset.ready = 'true';
