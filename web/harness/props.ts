// One object sheet with properties, tags, a history and an outline over a
// command table, for props-checks.mjs. Its rich-text host is the outlined
// text of PropsBody.svelte (see SheetHost.svelte); the stored version is a
// real text state, rendered by the page's own versions store.
import { mount } from 'svelte';
import '../src/app.css';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { htmlToContentUpdate } from '$lib/editor/history/version-html';
import { versionsStore } from '$lib/editor/history/versions';
import ObjectSheet from '$lib/screens/sheet/ObjectSheet.svelte';
import ToastList from '$lib/ui/ToastList.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

(window as unknown as { propsBody: boolean }).propsBody = true;

const now = Math.floor(Date.now() / 1000);
const object = { id: 'b1', object_type_id: 'book', name: 'Dune', icon: null, is_template: false, template_target_type_id: null, created_at: now - 86400, updated_at: now - 120, created_by: 'me', updated_by: 'me' };
const type = (id: string, name: string, isBuiltIn: boolean) => ({ id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: isBuiltIn, position: 0, created_at: 1, updated_at: 1, created_by: null, description: '' });
const definition = (id: string, name: string, fields: Record<string, unknown> = {}) => ({
  id, object_type_id: 'book', owner_object_id: null, name, value_kind: 'text', container_kind: 'single', is_required: false, is_shown_in_header: true,
  default_value: null, select_options: [], allowed_object_type_ids: [], position: 0, ...fields
});
let definitions = [definition('author', 'Auteur', { is_required: true }), definition('year', 'Année', { value_kind: 'number', position: 1 }), definition('secret', 'Note interne', { is_shown_in_header: false })];
const values: Record<string, string> = { year: '1965' };
let tags = [{ id: 't1', name: 'Science-fiction', color: '#a98bd4' }, { id: 't2', name: 'Peer', color: 'url(https://evil.test/x.png)' }];
const carried: Record<string, string[]> = { b1: ['t1', 't2'] };
const version = { id: 'v1', target_id: 'b1', kind: 'milestone', label: 'Relu', title: 'Dune', contributors: ['me'], created_at: now - 3600, created_by: 'me' };
const versionText = Array.from(htmlToContentUpdate('<h1>Version ancienne</h1><p>Texte d’alors.</p><h2>Partie</h2><p>Suite.</p>'));
const calls: string[] = [];

const table = {
  list_all_objects: () => [object],
  list_object_types: () => [type('page', 'Page', true), type('book', 'Livre', false)],
  list_all_property_definitions: () => definitions,
  list_property_definitions_for_object: () => definitions,
  list_property_values: () => Object.entries(values).map(([id, value]) => ({ object_id: 'b1', property_definition_id: id, value })),
  list_relations_resolved_for_object: () => [],
  is_object_incomplete: () => !values.author,
  list_object_type_views: () => [],
  get_object: () => object,
  get_profile: () => ({ id: 'me', name: 'Moi' }),
  list_tree_entries: () => [],
  suggest_object_types: () => [],
  upsert_property_definition: (payload: { definition: Record<string, unknown> }) => {
    const row = { ...definition(String(payload.definition.id), String(payload.definition.name)), ...payload.definition } as ReturnType<typeof definition>;
    definitions = [...definitions.filter((d) => d.id !== row.id), row];
    calls.push(`upsert ${row.name}`);
    return row;
  },
  set_property_value: (payload: { propertyDefinitionId: string; value: string }) => {
    values[payload.propertyDefinitionId] = payload.value;
    return null;
  },
  list_tags: () => tags,
  list_tags_by_object: () => carried,
  create_tag: (payload: { name: string }) => {
    const made = { id: `t${tags.length + 1}`, name: payload.name, color: null };
    tags = [...tags, made];
    return made;
  },
  attach_tag: (payload: { objectId: string; tagId: string }) => void (carried.b1 = [...carried.b1, payload.tagId]),
  detach_tag: (payload: { tagId: string }) => void (carried.b1 = carried.b1.filter((id) => id !== payload.tagId)),
  set_tag_color: (payload: { id: string; color: string }) => {
    tags = tags.map((tag) => (tag.id === payload.id ? { ...tag, color: payload.color } : tag));
    return tags.find((tag) => tag.id === payload.id);
  },
  list_versions: () => [version],
  list_object_history_events: () => [],
  list_restorable_object_events: () => [],
  get_version: () => ({ ...version, data: versionText, properties_snapshot: null }),
  reconstruct_object_at: () => ({
    name: 'Dune (brouillon)', object_type_name: 'Livre',
    tags: [{ id: 't1', name: 'SF' }, { id: 'gone', name: null }],
    properties: [
      { definition_id: 'author', definition_exists: true, is_local: false, name: 'Auteur', value_kind: 'text', container_kind: 'single', raw_value: '"<img src=x onerror=alert(1)>"', targets: [] },
      { definition_id: 'old', definition_exists: false, is_local: true, name: null, value_kind: 'text', container_kind: 'single', raw_value: '"valeur d’alors"', targets: [] }
    ]
  }),
  plan_object_point_restoration: () => ({
    at_ms: Date.now() - 1800_000, fingerprint: 'fp',
    changes: [{ kind: 'property', property_name: 'Auteur', value_kind: 'text', current_value: '""', restored_value: '"<img src=x onerror=alert(1)>"' }, { kind: 'tag', element_name: 'SF', present: true }],
    skipped: [{ kind: 'tag', name: null, reason: 'tag_deleted' }], untouched_properties: ['Année'], past_type_name: null, relation_order_not_restored: false, beyond_history_depth: false
  }),
  create_restore_version: () => ({ ...version, id: 'safety', created_at: now }),
  restore_object_to_point: () => {
    calls.push('restore');
    return { restoration_event_id: 'r1', renamed_to: null, values_changed: true, tags_changed: true };
  },
  'plugin:dialog|message': () => {
    calls.push('message');
    return (window as unknown as { dialogAnswer: boolean }).dialogAnswer === true;
  }
} as unknown as Parameters<typeof tableTransport>[0];
setTransport(tableTransport(table));

await workspaceStore.reloadAll();
await objectTypeStore.load();
layoutStore.toggleProperties('b1');
mount(ObjectSheet, { target: document.getElementById('sheet')!, props: { objectId: 'b1', active: true } });
mount(ToastList, { target: document.body, props: {} });

const harness = {
  calls: () => [...calls],
  /** The values the command table holds, by definition id. */
  storedValues: () => ({ ...values }),
  async openPast() {
    await versionsStore.load('w1', 'b1');
    await versionsStore.openPoint('w1', 'b1', { atMs: Date.now() - 1800_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    return versionsStore.preview?.targetId ?? null;
  },
  answer(value: boolean) {
    (window as unknown as { dialogAnswer: boolean }).dialogAnswer = value;
  }
};
(window as unknown as { harness: typeof harness }).harness = harness;
document.body.dataset.ready = 'true';
