import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { pmStore } from '$lib/stores/pm.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import CollectionBody from './CollectionBody.svelte';
import type { ViewSource } from '../state';

const object = (id: string, name: string, type: string): ObjectRecord => ({
  id, objectTypeId: type, name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null
});
const task = {
  id: 't1', title: 'Réparer la porte', type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: 1, status_changed_at: 1, number: 7
};

afterEach(() => {
  cleanup();
  pmStore.reset();
  setTransport(null);
});

// A list drawn for the project (an automatic source) shows a task as its
// task; a list the user fills, or one of a type, shows every object, a task
// among them, by its own name with its status.
describe('a task in a list', () => {
  it.each<[ViewSource, string[]]>([
    ['auto', ['#007 Réparer la porte Atelier', 'Dune']],
    ['manual', ['Note sur la porte À faire', 'Dune']],
    ['type', ['Note sur la porte À faire', 'Dune']]
  ])('of source %s is drawn as %j', async (source, rows) => {
    setTransport(
      tableTransport({
        get_workspace_setting: (payload) => ((payload as { key: string }).key === 'pm.enabled' ? 'true' : null),
        pm_get_state: () => ({
          workstreams: [{ id: 'w1', name: 'Atelier', description: null, archived_at: null, created_at: 1, created_by: 'zoe', position: 0, category: null }],
          tasks: [task],
          task_statuses: [{ id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 }],
          milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: []
        }),
        pm_take_notifications: () => []
      })
    );
    pmStore.reset();
    await pmStore.load();
    expect(pmStore.tasks.map((held) => held.id)).toEqual(['t1']);
    const { target } = render(CollectionBody, { viewType: 'list', objects: [object('t1', 'Note sur la porte', 'task'), object('b1', 'Dune', 'book')], source });
    await settle();
    const drawn = [...target.querySelectorAll('[data-collection-item]')];
    expect(drawn.map((row) => row.textContent?.replace(/\s+/g, ' ').trim())).toEqual(rows);
    expect(drawn.map((row) => row.querySelector('.task-row') !== null)).toEqual([source === 'auto', false]);
  });
});
