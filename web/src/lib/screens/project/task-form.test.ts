import { describe, expect, it } from 'vitest';
import {
  canCreateTask,
  initialTaskForm,
  initialTaskTypeId,
  isSendingEnter,
  memberOption,
  openMilestones,
  taskCompletion,
  taskCreation,
  withCriterion,
  type TaskForm
} from './task-form';

const form = (over: Partial<TaskForm> = {}): TaskForm => ({ ...initialTaskForm([]), ...over });

describe('task form', () => {
  it.each([
    ['the type named "Tâche"', [{ id: 'bug', name: 'Bug' }, { id: 't', name: 'Tâche' }], 't'],
    ['no "Tâche" (case counts): the first', [{ id: 'bug', name: 'Bug' }, { id: 'x', name: 'tâche' }], 'bug'],
    ['no type at all: none', [], '']
  ])('preselects %s', (_case, types, expected) => {
    expect(initialTaskTypeId(types)).toBe(expected);
    expect(initialTaskForm(types, 'w1')).toMatchObject({ typeId: expected, workstreamId: 'w1', title: '', criteria: [] });
  });

  it.each<[string, Partial<TaskForm>, boolean, boolean]>([
    ['a blank title', { title: '   ' }, false, false],
    ['a title without workstream', { title: 'Écrire' }, false, true],
    ['a workstream without deadline', { title: 'Écrire', workstreamId: 'w1' }, false, false],
    ['a workstream with its deadline', { title: 'Écrire', workstreamId: 'w1', deadline: '2026-04-01' }, false, true],
    ['back to triage with a deadline left over', { title: 'Écrire', workstreamId: '', deadline: '2026-04-01' }, false, true],
    ['while a creation runs', { title: 'Écrire' }, true, false]
  ])('may be sent with %s: %s', (_case, over, busy, expected) => {
    expect(canCreateTask(form(over), busy)).toBe(expected);
  });

  it.each<[string, Partial<TaskForm>, ReturnType<typeof taskCreation>]>([
    ['title trimmed, empty type as none', { title: '  Écrire  ', typeId: '' }, { title: 'Écrire', typeId: null, workstreamId: null, deadline: null }],
    [
      'a deadline only with a workstream',
      { title: 'a', typeId: 't', workstreamId: '', deadline: '2026-04-01' },
      { title: 'a', typeId: 't', workstreamId: null, deadline: null }
    ],
    [
      'workstream and deadline',
      { title: 'a', workstreamId: 'w1', deadline: '2026-04-01' },
      { title: 'a', typeId: null, workstreamId: 'w1', deadline: '2026-04-01' }
    ]
  ])('creation: %s', (_case, over, expected) => {
    expect(taskCreation(form(over))).toEqual(expected);
  });

  it('completion: only the filled fields, lists as JSON texts; nothing filled is no change', () => {
    expect(taskCompletion(form({ title: 'a', typeId: 't', workstreamId: 'w1', deadline: '2026-04-01' }))).toBeNull();
    const criteria = [{ id: 'c1', text: 'Relu', done: false }];
    expect(taskCompletion(form({ assignee: 'zoe', disciplineIds: ['d1', 'd2'], criteria, milestoneId: 'm1' }))).toEqual({
      assignee: 'zoe',
      disciplines: '["d1","d2"]',
      checklist: '[{"id":"c1","text":"Relu","done":false}]',
      milestone_id: 'm1'
    });
    expect(taskCompletion(form({ milestoneId: 'm1' }))).toEqual({ milestone_id: 'm1' });
  });

  it('criteria: the trimmed text goes last with a fresh id; a blank one adds nothing', () => {
    const first = withCriterion([], '  Relu  ', () => 'c1');
    expect(first).toEqual([{ id: 'c1', text: 'Relu', done: false }]);
    expect(withCriterion(first, '   ', () => 'c2')).toEqual(first);
    expect(withCriterion(first, 'Testé', () => 'c2').map((c) => c.id)).toEqual(['c1', 'c2']);
  });

  it.each([
    ['Enter', { key: 'Enter', isComposing: false, keyCode: 13 }, true],
    ['Enter ending a composition', { key: 'Enter', isComposing: true, keyCode: 13 }, false],
    ['the composition key code', { key: 'Enter', isComposing: false, keyCode: 229 }, false],
    ['another key', { key: 'a', isComposing: false, keyCode: 65 }, false]
  ])('%s sends: %s', (_case, event, expected) => {
    expect(isSendingEnter(event)).toBe(expected);
  });

  it('milestones offered are neither archived nor closed; members by display name, valued by user name', () => {
    const m = (id: string, closed: number | null, archived: number | null) => ({ id, closed_at: closed, archived_at: archived });
    expect(openMilestones([m('open', null, null), m('closed', 5, null), m('archived', null, 5)]).map((x) => x.id)).toEqual(['open']);
    expect([memberOption({ username: 'zoe', display_name: 'Zoé' }), memberOption({ username: 'max', display_name: '  ' })]).toEqual([
      { value: 'zoe', label: 'Zoé' },
      { value: 'max', label: 'max' }
    ]);
  });
});
