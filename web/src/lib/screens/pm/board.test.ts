import { describe, expect, it, vi } from 'vitest';
import type { PmTask, PmWorkstream, TaskStatus } from '$lib/api/commands/pm';
import { columnOf, indexStatuses, activeStatuses } from '$lib/stores/pm-lists';
import { boardColumns, draggedTask, dropTask, overviewLanes, refusesDrop, taskCountText } from './board';

const task = (id: string, over: Partial<PmTask> = {}): PmTask => ({
  id, title: id, type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: 1,
  status_changed_at: 1, number: 1, ...over
});
const ws = (id: string, position: number): PmWorkstream => ({
  id, name: id, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position, category: null
});
const status = (id: string, category: TaskStatus['category'], position: number): TaskStatus => ({ id, label: id, category, color: null, position });
const statuses = [status('todo', 'todo', 0), status('doing', 'in_progress', 1), status('review', 'in_validation', 2), status('done', 'done', 3)];

describe('Overview lanes', () => {
  const workstreams = [ws('a', 0), ws('b', 1), ws('c', 2)];
  const tasks = [task('t1', { workstream_id: 'b' }), task('t2', { workstream_id: 'a' }), task('t3', { workstream_id: 'b' })];

  it('one lane per workstream in order, empty ones kept without a filter', () => {
    const lanes = overviewLanes(workstreams, tasks, false);
    expect(lanes.map((lane) => [lane.workstream.id, lane.tasks.map((t) => t.id)])).toEqual([['a', ['t2']], ['b', ['t1', 't3']], ['c', []]]);
  });
  it('while a filter is on, a workstream without a matching task has no lane', () => {
    expect(overviewLanes(workstreams, tasks, true).map((lane) => lane.workstream.id)).toEqual(['a', 'b']);
    expect(overviewLanes(workstreams, [], true)).toEqual([]);
  });
  it.each([[0, '0 tâches'], [1, '1 tâche'], [2, '2 tâches']])('%i reads "%s"', (n, text) => {
    expect(taskCountText(n)).toBe(text);
  });
});

describe('status columns', () => {
  const index = indexStatuses(statuses);
  const columnsOf = (validation: boolean, tasks: PmTask[]) =>
    boardColumns(activeStatuses(statuses, validation), tasks, (t) => columnOf(index, t)).map((c) => [c.status.id, c.tasks.map((t) => t.id)]);

  it('with validation off there is no validation column and its tasks show on no board', () => {
    expect(columnsOf(false, [task('t1', { status: 'review' }), task('t2', { status: 'done' })])).toEqual([
      ['todo', []], ['doing', []], ['done', ['t2']]
    ]);
  });
  it('a task whose status vanished stands in the first column; order is the input order', () => {
    expect(columnsOf(true, [task('t1', { status: 'gone' }), task('t2'), task('t3', { status: 'review' })])).toEqual([
      ['todo', ['t1', 't2']], ['doing', []], ['review', ['t3']], ['done', []]
    ]);
  });
});

describe('dropping a card', () => {
  it.each([
    ['a done column, user may not validate', 'done', false, true],
    ['a done column, user may validate', 'done', true, false],
    ['another column, user may not validate', 'in_progress', false, false]
  ] as const)('%s', (_case, category, canValidate, refused) => {
    expect(refusesDrop({ category }, canValidate)).toBe(refused);
  });

  type Case = [string, Partial<PmTask>, string | null, string, { move: boolean; status: boolean }, string[]];
  const cases: Case[] = [
    ['another workstream: moved, then restatused', { workstream_id: 'w2' }, 'w1', 'doing', { move: true, status: true }, ['move t w1', 'status t doing']],
    ['its own column of another workstream: only moved', { workstream_id: 'w2' }, 'w1', 'todo', { move: true, status: true }, ['move t w1']],
    ['same workstream, other column: only restatused', {}, 'w1', 'doing', { move: true, status: true }, ['status t doing']],
    ['its own column: nothing', {}, 'w1', 'todo', { move: true, status: true }, []],
    ['a refused move stops there', { workstream_id: 'w2' }, 'w1', 'doing', { move: false, status: true }, ['move t w1']],
    ['a board without a workstream never moves', { workstream_id: 'w2' }, null, 'doing', { move: true, status: true }, ['status t doing']]
  ];
  it.each(cases)('%s', async (_case, over, workstreamId, column, answers, expected) => {
    const calls: string[] = [];
    await dropTask(task('t', over), workstreamId, column, {
      moveTaskToWorkstream: async (id, target) => (calls.push(`move ${id} ${target}`), answers.move),
      setTaskStatus: async (id, statusId) => (calls.push(`status ${id} ${statusId}`), answers.status)
    });
    expect(calls).toEqual(expected);
  });

  it('the dragged task: the store\'s id first, else the text when it names a task', () => {
    const known = new Map([['t1', task('t1')], ['t2', task('t2')]]);
    const lookup = vi.fn((id: string) => known.get(id));
    expect(draggedTask('t1', 't2', lookup)?.id).toBe('t1');
    expect(draggedTask(null, ' t2 ', lookup)?.id).toBe('t2');
    expect(draggedTask(null, 'https://exemple.org', lookup)).toBeUndefined();
    expect(draggedTask(null, '', lookup)).toBeUndefined();
  });
});
