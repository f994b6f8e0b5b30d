// The field page: a table of property fields, one column per value kind,
// over the real stores and an in-memory workspace (see run.mjs).
import { mount } from 'svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import FieldsTable from './FieldsTable.svelte';
import { definitionFor, fakeWorkspace, kinds } from './fake-workspace';

const objects = [
  { id: 'o1', name: 'Alpha' },
  { id: 'o2', name: 'Beta' },
  { id: 'o3', name: 'Gamma' },
  { id: 'o4', name: 'Delta (lié)' }
];
const definitions = kinds.map(definitionFor);
const workspace = fakeWorkspace(objects, definitions, {
  o1: { 'd-text': 'Bonjour', 'd-number': 42, 'd-date': '2026-03-05', 'd-url': 'https://www.exemple.fr/doc', 'd-single_select': ['Rouge'], 'd-person': 'anne' },
  o2: { 'd-url': 'javascript:window.__clicked=1', 'd-multi_select': ['Vert'], 'd-time': '09:30', 'd-checkbox': true },
  o3: {}
});

activeWorkspace.markReady('w1');
await Promise.all([memberStore.load('w1'), objectTypeStore.load(), workspaceStore.reloadAll()]);
const rows = ['o1', 'o2', 'o3'];
await Promise.all(rows.flatMap((id) => [workspaceStore.loadValuesOf(id), workspaceStore.loadRelationsOf(id)]));

mount(FieldsTable, { target: document.getElementById('fields')!, props: { definitions, objectIds: rows } });

(window as unknown as { harness: unknown }).harness = {
  refuse: workspace.refuse,
  stored: workspace.stored,
  relationTargets: workspace.relationTargets,
  link: (objectId: string, targets: string[]) => workspaceStore.setRelations(objectId, 'd-relation', targets),
  setValue: (objectId: string, definitionId: string, value: unknown) => workspaceStore.setValue(objectId, definitionId, value),
  calls: (command: string) => workspace.transport.calls.filter((call) => call.command === command).map((call) => call.payload)
};
document.body.dataset.ready = 'true';
