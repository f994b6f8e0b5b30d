import { describe, expect, it } from 'vitest';
import type { PmMilestone, PmTask, PmWorkstream, TaskStatus } from '../api/commands/pm';
import {
  activeStatuses,
  daysSince,
  derivePmLists,
  groupWorkstreamsByCategory,
  isBeforeToday,
  localDateText,
  moveCategoryPlacement,
  moveWorkstreamPlacement,
  parseJsonList,
  type PmListInput,
  type WorkstreamDropTarget
} from './pm-lists';

const DAY = 86_400;
const NOW_S = 1_773_100_000;
const NOW_MS = NOW_S * 1000 + 500;
const TODAY = '2026-03-10';

const statuses: TaskStatus[] = [
  { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
  { id: 'doing', label: 'En cours', category: 'in_progress', color: null, position: 1 },
  { id: 'review', label: 'En validation', category: 'in_validation', color: null, position: 2 },
  { id: 'done', label: 'Terminé', category: 'done', color: null, position: 3 }
];

let numbers = 0;
const task = (id: string, over: Partial<PmTask> = {}): PmTask => ({
  id, title: id.toUpperCase(), type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]',
  deadline: null, assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0,
  created_at: NOW_S - DAY, status_changed_at: NOW_S - DAY, number: ++numbers, ...over
});

const tasks: PmTask[] = [
  task('due-today', { assignee: 'zoe', deadline: TODAY, number: 5 }),
  task('yesterday', { assignee: 'zoe', deadline: '2026-03-09', number: 3 }),
  task('undated', { assignee: 'zoe', number: 1 }),
  task('finished', { assignee: 'zoe', deadline: TODAY, status: 'done', number: 2 }),
  task('later', { assignee: 'zoe', deadline: '2026-03-12', number: 4 }),
  task('same-day-b', { assignee: 'zoe', deadline: '2026-03-12', number: 40, title: 'B' }),
  task('ghost', { status: 'ghost', workstream_id: 'w2', milestone_id: 'm1', position: 0 }),
  task('review', { status: 'review', milestone_id: 'm1', status_changed_at: 100, position: 1 }),
  task('review-later', { status: 'review', milestone_id: 'm1', status_changed_at: 200, position: 0 }),
  task('triage-fresh', { workstream_id: null, created_at: NOW_S - (7 * DAY - 3600) }),
  task('triage-old', { workstream_id: null, created_at: NOW_S - 7 * DAY }),
  task('archived', { assignee: 'zoe', archived_at: NOW_S })
];

const milestones: PmMilestone[] = [
  { id: 'm1', name: 'M1', due_date: '2026-03-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 },
  { id: 'm0', name: 'M0', due_date: '2026-02-01', closed_at: NOW_S, closed_done: null, closed_total: null, archived_at: null, created_at: 1 }
];

const input = (over: Partial<PmListInput> = {}): PmListInput => ({
  workstreams: [], tasks, statuses, milestones, taskTypes: [], disciplines: [], testCases: [], links: [], testCaseBugs: [],
  validationEnabled: true, filters: { typeId: null, disciplineId: null, milestoneId: null },
  memberName: 'zoe', today: TODAY, nowMs: NOW_MS, ...over
});
const ids = (list: readonly { id: string }[]) => list.map((item) => item.id);

describe('derived project lists', () => {
  const lists = derivePmLists(input());
  const ghost = tasks.find((t) => t.id === 'ghost')!;
  it.each<[string, () => unknown, unknown]>([
    ['unknown status shows in the first column', () => lists.workstreamPulse('w2').byStatus, { todo: 1 }],
    ['unknown status is neither finished nor in validation', () => [lists.workstreamPulse('w2').done, lists.stalledValidations.includes(ghost)], [0, false]],
    ['unknown status ranks after every known one in its milestone', () => ids(lists.milestoneTasks('m1')), ['review-later', 'review', 'ghost']],
    ['myTasks: by deadline, undated last, ties by number', () => ids(lists.myTasks), ['yesterday', 'finished', 'due-today', 'later', 'same-day-b', 'undated']],
    ['myDay overdue: only the task due yesterday', () => ids(lists.myDay.overdue), ['yesterday']],
    ['myDay today: due today and not finished', () => ids(lists.myDay.today), ['due-today']],
    ['myDay toDo: today and later, by deadline then title', () => ids(lists.myDay.toDo), ['due-today', 'same-day-b', 'later']],
    ['myDay is empty without a member name', () => derivePmLists(input({ memberName: '' })).myDay, { overdue: [], today: [], toDo: [] }],
    ['myTasks is empty without a member name', () => derivePmLists(input({ memberName: '' })).myTasks, []],
    ['aging triage: 6 d 23 h is not old, 7 d is', () => ids(lists.agingTriage), ['triage-old']],
    ['triage lists both', () => [ids(lists.triageTasks), lists.triageStaleCount], [['triage-fresh', 'triage-old'], 1]],
    ['stalled validations: longest waiting first', () => ids(lists.stalledValidations), ['review', 'review-later']],
    ['validation disabled: no stalled validations', () => derivePmLists(input({ validationEnabled: false })).stalledValidations, []],
    ['validation disabled: no validation status offered', () => ids(activeStatuses(statuses, false)), ['todo', 'doing', 'done']],
    ['overdue: not finished, before today', () => ids(lists.overdueTasks), ['yesterday']],
    [
      'a finished task past its deadline is overdue nowhere',
      () => {
        const late = derivePmLists(input({ tasks: [task('finished-late', { assignee: 'zoe', deadline: '2026-03-09', status: 'done' })] }));
        return [ids(late.overdueTasks), ids(late.myDay.overdue)];
      },
      [[], []]
    ],
    ['closed milestone without stored counts: 0 of 0', () => lists.milestoneProgress(milestones[1]), { done: 0, total: 0 }],
    ['open milestone: over its live tasks', () => lists.milestoneProgress(milestones[0]), { done: 0, total: 3 }],
    ['open milestone past its date is overdue, a closed one not', () => milestones.map(lists.isMilestoneOverdue), [true, false]],
    ['live milestones by due date', () => ids(lists.liveMilestones), ['m0', 'm1']],
    ['archived tasks are left out of live lists', () => [lists.liveTasks.some((t) => t.id === 'archived'), ids(lists.archivedTasks)], [false, ['archived']]],
    ['a workstream with unfinished tasks is active', () => [lists.isWorkstreamActive('w1'), lists.isWorkstreamActive('w9')], [true, false]]
  ])('%s', (_case, read, expected) => {
    expect(read()).toEqual(expected);
  });

  it.each([
    ['not JSON', 'pas du json', []],
    ['a JSON object', '{"a":1}', []],
    ['null', null, []],
    ['a list', '["x",2]', ['x', 2]]
  ])('parseJsonList of %s', (_case, text, expected) => {
    expect(parseJsonList(text)).toEqual(expected);
  });

  it('dates: whole days, never negative, compared as texts', () => {
    expect(daysSince(NOW_S - 7 * DAY + 1, NOW_MS)).toBe(6);
    expect(daysSince(NOW_S + 50, NOW_MS)).toBe(0);
    expect([isBeforeToday('', TODAY), isBeforeToday(null, TODAY), isBeforeToday('2026-03-09', TODAY), isBeforeToday(TODAY, TODAY)]).toEqual([
      false, false, true, false
    ]);
    expect(localDateText(new Date(2026, 0, 5))).toBe('2026-01-05');
  });
});

describe('workstream categories', () => {
  const ws = (id: string, category: string | null): PmWorkstream => ({
    id, name: id, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position: 0, category
  });
  const list = [ws('A', 'Design'), ws('B', null), ws('C', '  design ')];

  it('groups a category at its first member, named by it', () => {
    expect(groupWorkstreamsByCategory(list).map((item) => (item.kind === 'category' ? [item.key, item.name, ids(item.members)] : item.ws.id))).toEqual([
      ['design', 'Design', ['A', 'C']],
      'B'
    ]);
  });

  const placements = (...items: [string, string | null][]) => items.map(([id, category]) => ({ id, category }));
  const two = [ws('A', 'Design'), ws('C', 'Design'), ws('S', 'Son')];
  it.each<[string, () => unknown, unknown]>([
    ['C before the category leaves it', () => moveWorkstreamPlacement(list, 'C', { kind: 'category', key: 'design', position: 'before' }), placements(['C', null], ['A', 'Design'], ['B', null])],
    ['B into the category takes its name', () => moveWorkstreamPlacement(list, 'B', { kind: 'category', key: 'design', position: 'into' }), placements(['A', 'Design'], ['C', 'Design'], ['B', 'Design'])],
    ['a workstream dropped on itself', () => moveWorkstreamPlacement(list, 'A', { kind: 'workstream', id: 'A', position: 'after' }), null],
    ['a category dropped on one of its members', () => moveCategoryPlacement(list, 'design', { kind: 'workstream', id: 'C', position: 'before' }), null],
    ['into a category that does not exist', () => moveWorkstreamPlacement(list, 'B', { kind: 'category', key: 'none', position: 'into' }), null],
    ['B to the end changes nothing', () => moveWorkstreamPlacement([ws('A', null), ws('B', null)], 'B', { kind: 'end' }), null],
    ['B after C joins the category after C', () => moveWorkstreamPlacement(list, 'B', { kind: 'workstream', id: 'C', position: 'after' }), placements(['A', 'Design'], ['C', 'Design'], ['B', 'Design'])],
    ['the category after B', () => moveCategoryPlacement(list, 'design', { kind: 'workstream', id: 'B', position: 'after' }), placements(['B', null], ['A', 'Design'], ['C', 'Design'])],
    ['the category to the end', () => moveCategoryPlacement(list, 'design', { kind: 'end' } as WorkstreamDropTarget), placements(['B', null], ['A', 'Design'], ['C', 'Design'])],
    ['B before the member C joins the category before C', () => moveWorkstreamPlacement(list, 'B', { kind: 'workstream', id: 'C', position: 'before' }), placements(['A', 'Design'], ['B', 'Design'], ['C', 'Design'])],
    ['a category into another lands just after it', () => moveCategoryPlacement(two, 'design', { kind: 'category', key: 'son', position: 'into' }), placements(['S', 'Son'], ['A', 'Design'], ['C', 'Design'])],
    ['a category before the next one changes nothing', () => moveCategoryPlacement(two, 'design', { kind: 'category', key: 'son', position: 'before' }), null],
    ['a member dropped after the member before it changes nothing', () => moveWorkstreamPlacement(two, 'C', { kind: 'workstream', id: 'A', position: 'after' }), null],
    ['a member to the end leaves its category', () => moveWorkstreamPlacement(two, 'A', { kind: 'end' }), placements(['C', 'Design'], ['S', 'Son'], ['A', null])],
    ['a member dropped where it stands, its category written in another case, changes nothing',
      () => moveWorkstreamPlacement([ws('A', 'Design'), ws('C', 'design')], 'C', { kind: 'workstream', id: 'A', position: 'after' }), null],
    ['a category dropped where it stands, its members written in two cases, changes nothing',
      () => moveCategoryPlacement([ws('A', 'Design'), ws('C', 'DESIGN'), ws('S', 'Son')], 'design', { kind: 'category', key: 'son', position: 'before' }), null],
    ['a case-only category moved past another still moves',
      () => moveCategoryPlacement([ws('A', 'Design'), ws('C', 'design'), ws('S', 'Son')], 'design', { kind: 'end' } as WorkstreamDropTarget), placements(['S', 'Son'], ['A', 'Design'], ['C', 'Design'])]
  ])('%s', (_case, run, expected) => {
    expect(run()).toEqual(expected);
  });
});
