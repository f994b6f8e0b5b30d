import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { PmTask } from '$lib/api/commands/pm';
import type { ObjectTypeRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import ObjectPreview from './ObjectPreview.svelte';
import TaskFactsView from './TaskFactsView.svelte';

const object = (id: string, name: string, type: string) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
const livre = { id: 'livre', name: 'Livre', pluralName: 'Livres', icon: null, color: null, description: 'Des livres lus' } as ObjectTypeRecord;
const seul = { id: 'seul', name: 'Carnet', pluralName: 'Carnets', icon: null, color: null, description: '' } as ObjectTypeRecord;
// A type made with its name as plural, as a new type is.
const journal = { id: 'journal', name: 'Journal', pluralName: 'Journal', icon: null, color: null, description: '' } as ObjectTypeRecord;

beforeEach(async () => {
  workspaceStore.reset();
  const objects = [
    ...Array.from({ length: 7 }, (_, i) => object(`l${i}`, `Livre ${i}`, 'livre')),
    object('c1', '', 'seul'),
    object('j1', 'Lundi', 'journal'),
    object('j2', 'Mardi', 'journal')
  ];
  setTransport(tableTransport({ list_all_objects: () => objects }));
  await workspaceStore.reloadAll();
  vi.spyOn(objectTypeStore, 'byId').mockImplementation((id) => ({ livre, seul, journal })[id as 'livre' | 'seul' | 'journal']);
  vi.spyOn(objectTypeStore, 'definitionsOf').mockImplementation((id) =>
    id === 'livre' ? Array.from({ length: 10 }, (_, i) => ({ id: `d${i}`, name: `P${i}`, valueKind: 'text' }) as PropertyDefinition) : []
  );
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

describe('type preview', () => {
  it('lists 8 properties, says how many are left out, titles samples with the plural and shows 5 of 7', async () => {
    const shown = render(ObjectPreview, { typeId: 'livre', width: 640, detail: 'readable' });
    await settle();
    const text = shown.target.textContent ?? '';
    expect(text).toContain('Type');
    expect(text).toContain('Des livres lus');
    expect(text).toContain('et 2 autres');
    expect(text).toContain('7 Livres');
    expect(text).toContain('Livre 4');
    expect(text).not.toContain('Livre 5');
    expect(text).toContain('…');
    expect(shown.target.querySelector('[role="img"]')!.getAttribute('aria-label')).toBe('Aperçu de « Livre »');
  });

  it('titles one sample with the type name and names an unnamed object "Sans titre"', async () => {
    const shown = render(ObjectPreview, { typeId: 'seul', width: 640, detail: 'readable' });
    await settle();
    const text = shown.target.textContent ?? '';
    expect(text).toContain('1 Carnet');
    expect(text).toContain('Sans titre');
    expect(text).not.toContain('…');
  });

  it('titles samples of a type without a plural of its own with the plural of its name', async () => {
    const shown = render(ObjectPreview, { typeId: 'journal', width: 640, detail: 'readable' });
    await settle();
    expect([...shown.target.querySelectorAll('h4')].map((heading) => heading.textContent)).toContain('2 Journaux');
  });
});

describe('task facts', () => {
  it('shows number, status, deadline marked overdue, assignee and the checklist', async () => {
    const task = {
      id: 't1', title: 'T', type_id: null, status: 's1', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: '2020-01-02',
      assignee: 'ana', checklist: JSON.stringify([{ id: 'a', text: 'relire', done: true }, { id: 'b', text: 'envoyer', done: false }]), author: 'x',
      validated_by: null, archived_at: null, position: 0, created_at: 0, status_changed_at: 0, number: 12
    } as PmTask;
    const lists = pmStore.lists;
    vi.spyOn(pmStore, 'lists', 'get').mockReturnValue({ ...lists, taskById: (id: string | null) => (id === task.id ? task : undefined) });
    vi.spyOn(pmStore, 'taskStatuses', 'get').mockReturnValue([{ id: 's1', label: 'En cours', category: 'in_progress', color: '#f90', position: 0 }]);
    const shown = render(TaskFactsView, { taskId: 't1', skeleton: false });
    await settle();
    const text = shown.target.textContent ?? '';
    expect(text).toContain('#12');
    expect(text).toContain('En cours');
    expect(text).toMatch(/Échéance 2 janv\.? 2020/);
    expect(shown.target.querySelector('.overdue')).not.toBeNull();
    expect(text).toContain('@ana');
    expect(text).toContain('Checklist 1/2');
    expect(shown.target.querySelectorAll('.item.done')).toHaveLength(1);
  });
});
