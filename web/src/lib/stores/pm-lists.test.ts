import { beforeAll, describe, expect, it } from 'vitest';
import type { PmMilestone, PmTask, PmTestCase, PmWorkstream, TaskStatus } from '../api/commands/pm';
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
  initialStatusId,
  statusLabel,
  indexStatuses,
  taskComparators,
  type PmListInput,
  type PmLists,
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
  // Built before the tests rather than while they are collected, so that a
  // mutation run sees which tests read each line.
  let lists: PmLists;
  beforeAll(() => {
    lists = derivePmLists(input());
  });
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

describe('each list in its order, given its tasks in the reverse one', () => {
  const day = (n: number) => `2026-03-${String(n).padStart(2, '0')}`;
  const milestone = (id: string, due: string, archived = false): PmMilestone => ({
    id, name: id, due_date: due, closed_at: null, closed_done: null, closed_total: null, archived_at: archived ? 1 : null, created_at: 1
  });
  const scrambled = [
    task('bug-new-a', { type_id: 'bug', created_at: NOW_S - DAY, number: 2, position: 1 }),
    task('bug-old', { type_id: 'bug', created_at: NOW_S - 3 * DAY, number: 1, position: 1 }),
    task('bug-new-b', { type_id: 'bug', created_at: NOW_S - DAY, number: 3, position: 0 }),
    task('late-b', { assignee: 'zoe', deadline: day(8), title: 'B', workstream_id: 'w2' }),
    task('later-late', { assignee: 'zoe', deadline: day(9), title: 'C', workstream_id: 'w2' }),
    task('earliest', { deadline: day(7), workstream_id: 'w2' }),
    task('late-a', { assignee: 'zoe', deadline: day(8), title: 'A', workstream_id: 'w2' }),
    task('soon', { assignee: 'zoe', deadline: day(12), title: 'A', workstream_id: 'w2' }),
    task('today', { assignee: 'zoe', deadline: TODAY, title: 'B', workstream_id: 'w2' }),
    task('today-a', { assignee: 'zoe', deadline: TODAY, title: 'A', workstream_id: 'w2' }),
    task('wait-short', { status: 'review', status_changed_at: 300, workstream_id: 'w3' }),
    task('wait-long', { status: 'review', status_changed_at: 100, workstream_id: 'w3' }),
    task('triage-old', { workstream_id: null, created_at: NOW_S - 20 * DAY }),
    task('triage-older', { workstream_id: null, created_at: NOW_S - 30 * DAY }),
    task('blank', { assignee: '', workstream_id: 'w4', status: 'done', milestone_id: 'm1', disciplines: '["d1"]' }),
    task('typed', { type_id: 'feature', workstream_id: 'w4', milestone_id: 'm1' }),
    task('elsewhere', { workstream_id: 'w4', milestone_id: 'm2', disciplines: '["d1"]' })
  ];
  let lists: PmLists;
  beforeAll(() => {
    lists = derivePmLists(input({
      tasks: scrambled,
      taskTypes: [{ id: 'feature', name: 'Feature', color: '', position: 0 }, { id: 'bug', name: ' Bug ', color: '', position: 1 }],
      disciplines: [{ id: 'd1', name: 'Son', color: '', position: 0 }],
      milestones: [milestone('m3', day(20)), milestone('m1', day(1)), milestone('gone', day(2), true), milestone('m2', day(5))]
    }));
  });
  const filtered = (filters: Partial<PmListInput['filters']>) =>
    ids(derivePmLists(input({ tasks: scrambled, filters: { typeId: null, disciplineId: null, milestoneId: null, ...filters } })).filteredGeneralTasks);
  it.each<[string, () => unknown, unknown]>([
    ['bugs: newest first, ties by the higher number', () => ids(lists.bugTasks), ['bug-new-b', 'bug-new-a', 'bug-old']],
    ['my day overdue: by deadline, then title', () => ids(lists.myDay.overdue), ['late-a', 'late-b', 'later-late']],
    ['my day to do: by deadline, then title', () => ids(lists.myDay.toDo), ['today-a', 'today', 'soon']],
    ['my day today: by title', () => ids(lists.myDay.today), ['today-a', 'today']],
    ['overdue: by deadline, ties as given', () => ids(lists.overdueTasks), ['earliest', 'late-b', 'late-a', 'later-late']],
    ['stalled validations: longest waiting first', () => ids(lists.stalledValidations), ['wait-long', 'wait-short']],
    ['aging triage: oldest first', () => ids(lists.agingTriage), ['triage-older', 'triage-old']],
    ['a board: by place, then creation', () => ids(lists.boardTasks('w1')), ['bug-new-b', 'bug-old', 'bug-new-a']],
    ['a milestone: by status rank', () => ids(lists.milestoneTasks('m1')), ['typed', 'blank']],
    ['live milestones: by due date, archived left out', () => ids(lists.liveMilestones), ['m1', 'm2', 'm3']],
    ['archived milestones alone', () => ids(lists.archivedMilestones), ['gone']],
    ['filtered by discipline alone', () => filtered({ disciplineId: 'd1' }), ['blank', 'elsewhere']],
    ['filtered by milestone alone', () => filtered({ milestoneId: 'm1' }), ['blank', 'typed']],
    ['filtered by type alone', () => filtered({ typeId: 'feature' }), ['typed']],
    ['a task assigned to nobody named is no one\'s', () => ids(derivePmLists(input({ tasks: scrambled, memberName: '' })).myTasks), []],
    ['a workstream\'s pulse is read once', () => lists.workstreamPulse('w2') === lists.workstreamPulse('w2'), true],
    ['milestones, types and disciplines by id', () => [lists.milestoneById('m2')?.name, lists.taskTypeById('bug')?.name, lists.disciplineById('d1')?.name, lists.disciplineById(null), lists.disciplineById('x')], ['m2', ' Bug ', 'Son', undefined, undefined]]
  ])('%s', (_case, read, expected) => {
    expect(read()).toEqual(expected);
  });

  it.each<[string, () => readonly PmTask[]]>([
    ['board', () => lists.boardTasks('w1')],
    ['bugs', () => lists.bugTasks],
    ['myDay', () => lists.myDay.toDo],
    ['stalled', () => lists.stalledValidations],
    ['aging', () => lists.agingTriage],
    ['milestone', () => derivePmLists(input()).milestoneTasks('m1')]
  ])('the bench\'s %s ordering sorts as its list does', (name, list) => {
    const order = taskComparators(indexStatuses(statuses))[name];
    expect(ids([...list()].reverse().sort(order))).toEqual(ids(list()));
  });

  it('a workstream with finished tasks alone is not active', () => {
    const done = derivePmLists(input({ tasks: [task('d', { status: 'done', workstream_id: 'w9' })] }));
    expect(done.isWorkstreamActive('w9')).toBe(false);
  });

  it.each<[string, Partial<PmListInput>, boolean]>([
    ['nothing late', { tasks: [task('fresh')] }, true],
    ['a validation waiting', { tasks: [task('wait', { status: 'review' })] }, false],
    ['an old task in triage', { tasks: [task('old', { workstream_id: null, created_at: NOW_S - 30 * DAY })] }, false]
  ])('the stragglers with %s: empty %s', (_case, over, empty) => {
    expect(derivePmLists(input(over)).stragglersEmpty).toBe(empty);
  });

  it('statuses: the first of the todo kind starts a task, an unknown one is named so, none at all keep the task\'s own', () => {
    const [todo, doing] = statuses;
    expect([initialStatusId([doing, todo]), initialStatusId([doing]), statusLabel(indexStatuses(statuses), 'ghost')]).toEqual(['todo', null, 'Statut inconnu']);
    expect(derivePmLists(input({ statuses: [], tasks: [task('t', { status: 'todo' })] })).workstreamPulse('w1').byStatus).toEqual({ todo: 1 });
  });

  const testCase = (id: string, position: number, archived = false): PmTestCase => ({
    id, workstream_id: 'w1', title: id, expected: '', last_result: null, last_run_at: null, archived_at: archived ? 1 : null, position, number: 1,
    prerequisites: '', steps: '', observed: '', severity: '', disciplines: '[]'
  });
  it('test cases by position, archived ones apart, and the bugs linked to the live ones only', () => {
    const link = (id: string, testCaseId: string, taskId: string) => ({ id, test_case_id: testCaseId, task_id: taskId, created_at: 1, created_by: 'zoe' });
    const withCases = derivePmLists(input({
      tasks: [task('bug'), task('fixed', { archived_at: 1 })],
      testCases: [testCase('second', 2), testCase('first', 1), testCase('old', 0, true)],
      testCaseBugs: [link('l1', 'first', 'bug'), link('l2', 'first', 'fixed'), link('l3', 'first', 'gone'), link('l4', 'old', 'bug')]
    }));
    expect([
      ids(withCases.testCasesForWorkstream('w1')),
      ids(withCases.archivedTestCases),
      withCases.bugsForTestCase('first').map((bug) => bug.task.id),
      withCases.testCasesForTask('bug').map((linked) => linked.testCase.id)
    ]).toEqual([['first', 'second'], ['old'], ['bug'], ['first']]);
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
  const three = [ws('X', null), ws('Y', null), ws('Z', null)];
  const bands = [ws('A', 'Design'), ws('S', 'Son'), ws('M', 'Music'), ws('N', 'Music')];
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
    ['a lone member dropped before its own category: no drop', () => moveWorkstreamPlacement([ws('A', 'Design'), ws('B', null)], 'A', { kind: 'category', key: 'design', position: 'before' }), null],
    ['the first of three dropped after the last', () => moveWorkstreamPlacement(three, 'X', { kind: 'workstream', id: 'Z', position: 'after' }), placements(['Y', null], ['Z', null], ['X', null])],
    ['the last of three dropped before the first', () => moveWorkstreamPlacement(three, 'Z', { kind: 'workstream', id: 'X', position: 'before' }), placements(['Z', null], ['X', null], ['Y', null])],
    ['a workstream after a member of the second category joins it', () => moveWorkstreamPlacement([...two, ws('B', null)], 'B', { kind: 'workstream', id: 'S', position: 'after' }), placements(['A', 'Design'], ['C', 'Design'], ['S', 'Son'], ['B', 'Son'])],
    ['the second category before the first', () => moveCategoryPlacement(two, 'son', { kind: 'category', key: 'design', position: 'before' }), placements(['S', 'Son'], ['A', 'Design'], ['C', 'Design'])],
    ['a category that does not exist', () => moveCategoryPlacement(two, 'none', { kind: 'end' } as WorkstreamDropTarget), null],
    ['a category into the last of three', () => moveCategoryPlacement(bands, 'design', { kind: 'category', key: 'music', position: 'into' }), placements(['S', 'Son'], ['M', 'Music'], ['N', 'Music'], ['A', 'Design'])],
    ['a category before one that does not exist', () => moveCategoryPlacement(bands, 'design', { kind: 'category', key: 'none', position: 'before' }), null],
    ['a category after a member of the last of three', () => moveCategoryPlacement(bands, 'design', { kind: 'workstream', id: 'N', position: 'after' }), placements(['S', 'Son'], ['M', 'Music'], ['N', 'Music'], ['A', 'Design'])],
    ['a category before a workstream that is not the first', () => moveCategoryPlacement([ws('X', null), ws('Y', null), ws('A', 'Design')], 'design', { kind: 'workstream', id: 'Y', position: 'before' }), placements(['X', null], ['A', 'Design'], ['Y', null])],
    ['a category before a workstream that does not exist', () => moveCategoryPlacement(bands, 'design', { kind: 'workstream', id: 'none', position: 'before' }), null],
    ['a case-only category moved past another still moves',
      () => moveCategoryPlacement([ws('A', 'Design'), ws('C', 'design'), ws('S', 'Son')], 'design', { kind: 'end' } as WorkstreamDropTarget), placements(['S', 'Son'], ['A', 'Design'], ['C', 'Design'])]
  ])('%s', (_case, run, expected) => {
    expect(run()).toEqual(expected);
  });
});
