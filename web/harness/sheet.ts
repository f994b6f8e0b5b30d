// Object sheets kept per tab over a command table, for sheet-checks.mjs.
import { mount } from 'svelte';
import '../src/app.css';
import { setTransport, tableTransport } from '$lib/api/bridge';
import KeptSheet from '$lib/screens/sheet/KeptSheet.svelte';
import { setKeptObjectIds } from '$lib/screens/sheet/kept-sheets';
import { changingProps } from '$lib/screens/sheet/testing/props.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

(window as unknown as { sheetBodies: Set<string> }).sheetBodies = new Set();

const names: Record<string, string> = { b1: 'Dune' };
for (let n = 1; n <= 10; n++) names[`p${n}`] = `Page ${n}`;
const renames: string[] = [];
const object = (id: string) => ({
  id, object_type_id: id.startsWith('b') ? 'book' : 'page', name: names[id], icon: null, is_template: false,
  template_target_type_id: null, created_at: 1, updated_at: 1, created_by: null, updated_by: null
});
const type = (id: string, name: string, isBuiltIn: boolean) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: isBuiltIn, position: 0, created_at: 1, updated_at: 1, created_by: null, description: ''
});
const views = [
  { id: 'v1', object_type_id: 'book', name: 'Fiche de lecture', view_kind: 'template', config: '{"template":"# Fiche"}', position: 0 },
  { id: 'v2', object_type_id: 'book', name: 'Vide', view_kind: 'template', config: '{"template":""}', position: 1 }
];
setTransport(
  tableTransport({
    list_all_objects: () => Object.keys(names).map(object),
    list_object_types: () => [type('page', 'Page', true), type('book', 'Livre', false)],
    list_all_property_definitions: () => [],
    list_property_definitions_for_object: () => [],
    list_property_values: () => [],
    list_relations_resolved_for_object: () => [],
    is_object_incomplete: () => false,
    list_object_type_views: (payload) => ((payload as { objectTypeId: string }).objectTypeId === 'book' ? views : []),
    get_object_type_view: (payload) => views.find((view) => view.id === (payload as { id: string }).id) ?? null,
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    rename_object: (payload) => {
      const { id, name } = payload as { id: string; name: string };
      names[id] = name;
      renames.push(name);
      return null;
    },
    list_tree_entries: () => [],
    list_versions: () => [],
    suggest_object_types: () => []
  })
);

await workspaceStore.reloadAll();
await objectTypeStore.load();

const props = changingProps({ objectId: '' });
mount(KeptSheet, { target: document.getElementById('sheet')!, props });

const harness = {
  tabs(ids: string[]) {
    setKeptObjectIds(new Set(ids));
  },
  show(id: string) {
    props.objectId = id;
  },
  focusTitleOf(id: string) {
    workspaceStore.setPendingTitleFocus(id);
  },
  built: () => [...(window as unknown as { sheetBodies: Set<string> }).sheetBodies].sort(),
  renames: () => [...renames]
};
(window as unknown as { harness: typeof harness }).harness = harness;
document.body.dataset.ready = 'true';
