// What the project screens read of the project-management lists: which
// records are live, finished, overdue or stalled, and the order of every
// list. Pure functions over the native records, the statuses, the module
// flags, the local member name and today's date, so the screens never sort
// or filter the raw lists themselves and tests pass the date in.
//
// Everything is computed in one go (`derivePmLists`): the lists share their
// passes over the tasks, and the per-workstream and per-milestone lists are
// bucketed first and sorted bucket by bucket, so a change costs about one
// sort of the tasks, not one per reader.

import type {
  PmDiscipline,
  PmMilestone,
  PmTask,
  PmTaskType,
  PmTestCase,
  PmTestCaseBug,
  PmWorkstream,
  PmWorkstreamLink,
  TaskStatus
} from '../api/commands/pm';

// ---- shared helpers ------------------------------------------------------------

/** The array a JSON text holds; anything else (invalid JSON, an object, null) is an empty list. */
export function parseJsonList(text: string | null | undefined): unknown[] {
  if (typeof text !== 'string') return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

const DAY_SECONDS = 86_400;

/** Whole days from `seconds` (epoch seconds) to `nowMs`, rounded down, never below 0. */
export function daysSince(seconds: number, nowMs: number): number {
  const elapsed = Math.floor(nowMs / 1000) - seconds;
  return elapsed <= 0 ? 0 : Math.floor(elapsed / DAY_SECONDS);
}

export { localDateText } from './local-date';

/** Dates are "YYYY-MM-DD" texts, so their text order is their calendar order. */
export function isBeforeToday(date: string | null | undefined, today: string): boolean {
  return !!date && date < today;
}

// ---- statuses --------------------------------------------------------------------

export type StatusIndex = { statuses: readonly TaskStatus[]; rank: Map<string, number> };

export function indexStatuses(statuses: readonly TaskStatus[]): StatusIndex {
  const rank = new Map<string, number>();
  statuses.forEach((status, index) => {
    if (!rank.has(status.id)) rank.set(status.id, index);
  });
  return { statuses, rank };
}

const categoryOf = (index: StatusIndex, statusId: string) => {
  const at = index.rank.get(statusId);
  return at === undefined ? undefined : index.statuses[at].category;
};
export const isTaskFinished = (index: StatusIndex, task: Pick<PmTask, 'status'>) => categoryOf(index, task.status) === 'done';
export const isTaskInValidation = (index: StatusIndex, task: Pick<PmTask, 'status'>) =>
  categoryOf(index, task.status) === 'in_validation';
export const statusLabel = (index: StatusIndex, statusId: string) => {
  const at = index.rank.get(statusId);
  return at === undefined ? 'Statut inconnu' : index.statuses[at].label;
};
/** An unknown status ranks after every known one. */
export const statusRank = (index: StatusIndex, statusId: string) => index.rank.get(statusId) ?? index.statuses.length;
/** The board column a task shows in: its status, else the first status, else its status id as it is. */
export const columnOf = (index: StatusIndex, task: Pick<PmTask, 'status'>) =>
  index.rank.has(task.status) ? task.status : (index.statuses[0]?.id ?? task.status);
export const activeStatuses = (statuses: readonly TaskStatus[], validationEnabled: boolean) =>
  validationEnabled ? [...statuses] : statuses.filter((status) => status.category !== 'in_validation');
export const initialStatusId = (statuses: readonly TaskStatus[]) => statuses.find((status) => status.category === 'todo')?.id ?? null;

// ---- comparators -----------------------------------------------------------------

/** The one French collator every project ordering compares texts with. */
export const titleOrder = new Intl.Collator('fr');

/** Deadline as text, undated last; then number. */
export function byDeadlineThenNumber(a: PmTask, b: PmTask): number {
  if (a.deadline !== b.deadline) {
    if (!a.deadline) return 1;
    if (!b.deadline) return -1;
    return a.deadline < b.deadline ? -1 : 1;
  }
  return a.number - b.number;
}
export function byDeadlineThenTitle(a: PmTask, b: PmTask): number {
  const da = a.deadline ?? '';
  const db = b.deadline ?? '';
  if (da !== db) return da < db ? -1 : 1;
  return titleOrder.compare(a.title, b.title);
}
export const byDeadline = (a: PmTask, b: PmTask): number => {
  const da = a.deadline ?? '';
  const db = b.deadline ?? '';
  return da === db ? 0 : da < db ? -1 : 1;
};
export const byNewestCreation = (a: PmTask, b: PmTask): number => b.created_at - a.created_at || b.number - a.number;
export const byBoardPlace = (a: PmTask, b: PmTask): number => a.position - b.position || a.created_at - b.created_at;
export const byStatusChange = (a: PmTask, b: PmTask): number => a.status_changed_at - b.status_changed_at;
export const byCreation = (a: PmTask, b: PmTask): number => a.created_at - b.created_at;
export const byRankThenPosition = (index: StatusIndex) => (a: PmTask, b: PmTask): number =>
  statusRank(index, a.status) - statusRank(index, b.status) || a.position - b.position;

/** Every task ordering the derived lists use, named; the bench sorts with each. */
export function taskComparators(index: StatusIndex): Record<string, (a: PmTask, b: PmTask) => number> {
  return {
    board: byBoardPlace,
    mine: byDeadlineThenNumber,
    bugs: byNewestCreation,
    myDay: byDeadlineThenTitle,
    overdue: byDeadline,
    stalled: byStatusChange,
    aging: byCreation,
    milestone: byRankThenPosition(index)
  };
}

// ---- derived lists ---------------------------------------------------------------

export type PmListInput = {
  workstreams: readonly PmWorkstream[];
  tasks: readonly PmTask[];
  statuses: readonly TaskStatus[];
  milestones: readonly PmMilestone[];
  taskTypes: readonly PmTaskType[];
  disciplines: readonly PmDiscipline[];
  testCases: readonly PmTestCase[];
  links: readonly PmWorkstreamLink[];
  testCaseBugs: readonly PmTestCaseBug[];
  validationEnabled: boolean;
  filters: { typeId: string | null; disciplineId: string | null; milestoneId: string | null };
  /** The local member name; empty when unknown. */
  memberName: string;
  /** "YYYY-MM-DD", local calendar date. */
  today: string;
  nowMs: number;
};

export type Pulse = { byStatus: Record<string, number>; done: number; total: number };
export type Progress = { done: number; total: number };
export type MyDay = { overdue: PmTask[]; today: PmTask[]; toDo: PmTask[] };

const STALE_TRIAGE_DAYS = 7;

function pushTo<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

export function derivePmLists(input: PmListInput) {
  const index = indexStatuses(input.statuses);
  const finished = (task: PmTask) => isTaskFinished(index, task);
  const { memberName, today } = input;

  const liveWorkstreams = input.workstreams.filter((ws) => ws.archived_at === null).sort((a, b) => a.position - b.position);
  const archivedWorkstreams = input.workstreams.filter((ws) => ws.archived_at !== null);
  const workstreamById = new Map(input.workstreams.map((ws) => [ws.id, ws]));
  const bugTaskType = input.taskTypes.find((type) => type.name.trim().toLowerCase() === 'bug') ?? null;

  const liveTasks: PmTask[] = [];
  const archivedTasks: PmTask[] = [];
  const triageTasks: PmTask[] = [];
  const agingTriage: PmTask[] = [];
  const myTasks: PmTask[] = [];
  const bugTasks: PmTask[] = [];
  const overdueTasks: PmTask[] = [];
  const stalledValidations: PmTask[] = [];
  const myDay: MyDay = { overdue: [], today: [], toDo: [] };
  const allBoard: PmTask[] = [];
  const byMilestone = new Map<string, PmTask[]>();
  const activeWorkstreams = new Set<string>();
  const bugTypeId = bugTaskType?.id;
  // One lookup per task for its status's category.
  const categoryById = new Map<string, string>();
  for (const status of input.statuses) if (!categoryById.has(status.id)) categoryById.set(status.id, status.category);

  for (const task of input.tasks) {
    if (task.archived_at !== null) {
      archivedTasks.push(task);
      continue;
    }
    liveTasks.push(task);
    const category = categoryById.get(task.status);
    const done = category === 'done';
    if (task.workstream_id === null) {
      triageTasks.push(task);
      if (daysSince(task.created_at, input.nowMs) >= STALE_TRIAGE_DAYS) agingTriage.push(task);
    } else {
      allBoard.push(task);
      if (!done) activeWorkstreams.add(task.workstream_id);
    }
    if (task.milestone_id !== null) pushTo(byMilestone, task.milestone_id, task);
    if (bugTypeId !== undefined && task.type_id === bugTypeId) bugTasks.push(task);
    const deadline = task.deadline;
    if (!done && deadline && deadline < today) overdueTasks.push(task);
    if (input.validationEnabled && category === 'in_validation') stalledValidations.push(task);
    if (memberName !== '' && task.assignee === memberName) {
      myTasks.push(task);
      if (!done && deadline) {
        if (deadline < today) myDay.overdue.push(task);
        else {
          myDay.toDo.push(task);
          if (deadline === today) myDay.today.push(task);
        }
      }
    }
  }

  myTasks.sort(byDeadlineThenNumber);
  bugTasks.sort(byNewestCreation);
  myDay.overdue.sort(byDeadlineThenTitle);
  myDay.today.sort(byDeadlineThenTitle);
  myDay.toDo.sort(byDeadlineThenTitle);
  overdueTasks.sort(byDeadline);
  stalledValidations.sort(byStatusChange);
  agingTriage.sort(byCreation);
  allBoard.sort(byBoardPlace);
  // Each workstream's board is the whole board's order restricted to it: no second sort.
  const boards = new Map<string, PmTask[]>();
  for (const task of allBoard) pushTo(boards, task.workstream_id as string, task);
  // A milestone's tasks by status rank, then position: grouped by rank, each group sorted by position.
  const unknownRank = input.statuses.length;
  for (const [id, list] of byMilestone) {
    const groups: PmTask[][] = [];
    for (const task of list) {
      const rank = index.rank.get(task.status) ?? unknownRank;
      (groups[rank] ??= []).push(task);
    }
    const ordered: PmTask[] = [];
    for (const group of groups) {
      if (!group) continue;
      group.sort((a, b) => a.position - b.position);
      for (const task of group) ordered.push(task);
    }
    byMilestone.set(id, ordered);
  }

  const { typeId, disciplineId, milestoneId } = input.filters;
  const filteredGeneralTasks =
    typeId === null && disciplineId === null && milestoneId === null
      ? allBoard
      : allBoard.filter(
          (task) =>
            (typeId === null || task.type_id === typeId) &&
            (milestoneId === null || task.milestone_id === milestoneId) &&
            (disciplineId === null || parseJsonList(task.disciplines).includes(disciplineId))
        );

  const liveMilestones = input.milestones
    .filter((m) => m.archived_at === null)
    .sort((a, b) => (a.due_date === b.due_date ? 0 : a.due_date < b.due_date ? -1 : 1));
  const archivedMilestones = input.milestones.filter((m) => m.archived_at !== null);
  const milestoneById = new Map(input.milestones.map((m) => [m.id, m]));

  // Readers by id and of links are built on first use: most screens ask none of them.
  const once = <T>(build: () => T): (() => T) => {
    let built: { value: T } | null = null;
    return () => (built ??= { value: build() }).value;
  };
  const taskMap = once(() => new Map(input.tasks.map((task) => [task.id, task])));
  const testCaseMaps = once(() => {
    const byWorkstream = new Map<string, PmTestCase[]>();
    const byId = new Map<string, PmTestCase>();
    for (const testCase of input.testCases) {
      byId.set(testCase.id, testCase);
      if (testCase.archived_at === null) pushTo(byWorkstream, testCase.workstream_id, testCase);
    }
    for (const list of byWorkstream.values()) list.sort((a, b) => a.position - b.position);
    return { byWorkstream, byId };
  });
  const archivedTestCases = input.testCases.filter((testCase) => testCase.archived_at !== null);
  const workstreamsWithContent = once(() => {
    const found = new Set<string>();
    for (const task of input.tasks) if (task.workstream_id !== null) found.add(task.workstream_id);
    for (const testCase of input.testCases) found.add(testCase.workstream_id);
    return found;
  });
  const linkMaps = once(() => {
    const byWorkstream = new Map<string, PmWorkstreamLink[]>();
    const specByTarget = new Map<string, PmWorkstreamLink[]>();
    for (const link of input.links) {
      pushTo(byWorkstream, link.workstream_id, link);
      const ws = workstreamById.get(link.workstream_id);
      if (link.is_spec && ws && ws.archived_at === null) pushTo(specByTarget, link.target_id, link);
    }
    return { byWorkstream, specByTarget };
  });
  const bugMaps = once(() => {
    const tasksById = taskMap();
    const { byId } = testCaseMaps();
    const bugsByTestCase = new Map<string, { link: PmTestCaseBug; task: PmTask }[]>();
    const testCasesByTask = new Map<string, { link: PmTestCaseBug; testCase: PmTestCase }[]>();
    for (const link of input.testCaseBugs) {
      const task = tasksById.get(link.task_id);
      if (task && task.archived_at === null) pushTo(bugsByTestCase, link.test_case_id, { link, task });
      const testCase = byId.get(link.test_case_id);
      if (testCase && testCase.archived_at === null) pushTo(testCasesByTask, link.task_id, { link, testCase });
    }
    return { bugsByTestCase, testCasesByTask };
  });

  const pulseOf = (tasks: readonly PmTask[]): Pulse => {
    const byStatus: Record<string, number> = {};
    let done = 0;
    for (const task of tasks) {
      const column = columnOf(index, task);
      byStatus[column] = (byStatus[column] ?? 0) + 1;
      if (finished(task)) done += 1;
    }
    return { byStatus, done, total: tasks.length };
  };
  const pulses = new Map<string | null, Pulse>();

  const none: never[] = [];
  return {
    today,
    statusIndex: index,
    liveWorkstreams,
    archivedWorkstreams,
    liveTasks,
    archivedTasks,
    triageTasks,
    triageStaleCount: agingTriage.length,
    bugTaskType,
    myTasks,
    bugTasks,
    myDay,
    overdueTasks,
    stalledValidations,
    agingTriage,
    stragglersEmpty: overdueTasks.length === 0 && stalledValidations.length === 0 && agingTriage.length === 0,
    filteredGeneralTasks,
    liveMilestones,
    archivedMilestones,
    archivedTestCases,
    isWorkstreamActive: (workstreamId: string) => activeWorkstreams.has(workstreamId),
    boardTasks: (workstreamId: string | null): readonly PmTask[] =>
      workstreamId === null ? allBoard : (boards.get(workstreamId) ?? none),
    milestoneTasks: (id: string): readonly PmTask[] => byMilestone.get(id) ?? none,
    isMilestoneOverdue: (milestone: PmMilestone) => milestone.closed_at === null && isBeforeToday(milestone.due_date, today),
    milestoneProgress: (milestone: PmMilestone): Progress => {
      if (milestone.closed_at !== null) return { done: milestone.closed_done ?? 0, total: milestone.closed_total ?? 0 };
      const tasks = byMilestone.get(milestone.id) ?? none;
      let done = 0;
      for (const task of tasks) if (finished(task)) done += 1;
      return { done, total: tasks.length };
    },
    testCasesForWorkstream: (id: string): readonly PmTestCase[] => testCaseMaps().byWorkstream.get(id) ?? none,
    linksForWorkstream: (id: string): readonly PmWorkstreamLink[] => linkMaps().byWorkstream.get(id) ?? none,
    specLinksForTarget: (id: string): readonly PmWorkstreamLink[] => linkMaps().specByTarget.get(id) ?? none,
    workstreamPulse: (workstreamId: string | null): Pulse => {
      let pulse = pulses.get(workstreamId);
      if (!pulse) pulses.set(workstreamId, (pulse = pulseOf(workstreamId === null ? allBoard : (boards.get(workstreamId) ?? none))));
      return pulse;
    },
    bugsForTestCase: (id: string) => bugMaps().bugsByTestCase.get(id) ?? none,
    testCasesForTask: (id: string) => bugMaps().testCasesByTask.get(id) ?? none,
    workstreamHasContent: (id: string) => workstreamsWithContent().has(id),
    workstreamById: (id: string | null) => (id === null ? undefined : workstreamById.get(id)),
    taskById: (id: string | null) => (id === null ? undefined : taskMap().get(id)),
    milestoneById: (id: string | null) => (id === null ? undefined : milestoneById.get(id)),
    taskTypeById: (id: string | null) => (id === null ? undefined : input.taskTypes.find((type) => type.id === id)),
    disciplineById: (id: string | null) => (id === null ? undefined : input.disciplines.find((d) => d.id === id))
  };
}

export type PmLists = ReturnType<typeof derivePmLists>;

// ---- workstream categories and their order ------------------------------------------

type WorkstreamShape = Pick<PmWorkstream, 'id' | 'category'>;

export type SidebarItem<W extends WorkstreamShape = PmWorkstream> =
  | { kind: 'workstream'; ws: W }
  | { kind: 'category'; key: string; name: string; members: W[] };

export type WorkstreamPlacementItem = { id: string; category: string | null };

export type WorkstreamDropTarget =
  | { kind: 'end' }
  | { kind: 'category'; key: string; position: 'before' | 'into' }
  | { kind: 'workstream'; id: string; position: 'before' | 'after' };

/** The trimmed category, or null when absent or blank. */
export function categoryOfWorkstream(ws: WorkstreamShape): string | null {
  const text = ws.category?.trim() ?? '';
  return text === '' ? null : text;
}
export const categoryKeyOf = (ws: WorkstreamShape): string | null => categoryOfWorkstream(ws)?.toLowerCase() ?? null;

/** A category stands where its first member stood; members keep their order; its name is the first member's text. */
export function groupWorkstreamsByCategory<W extends WorkstreamShape>(workstreams: readonly W[]): SidebarItem<W>[] {
  const items: SidebarItem<W>[] = [];
  const categories = new Map<string, Extract<SidebarItem<W>, { kind: 'category' }>>();
  for (const ws of workstreams) {
    const name = categoryOfWorkstream(ws);
    if (name === null) {
      items.push({ kind: 'workstream', ws });
      continue;
    }
    const key = name.toLowerCase();
    const existing = categories.get(key);
    if (existing) existing.members.push(ws);
    else {
      const item = { kind: 'category' as const, key, name, members: [ws] };
      categories.set(key, item);
      items.push(item);
    }
  }
  return items;
}

export function categoryMemberIds(workstreams: readonly WorkstreamShape[], key: string): string[] {
  return workstreams.filter((ws) => categoryKeyOf(ws) === key).map((ws) => ws.id);
}

function flatten<W extends WorkstreamShape>(items: readonly SidebarItem<W>[]): WorkstreamPlacementItem[] {
  const out: WorkstreamPlacementItem[] = [];
  for (const item of items) {
    if (item.kind === 'workstream') out.push({ id: item.ws.id, category: null });
    else for (const member of item.members) out.push({ id: member.id, category: item.name });
  }
  return out;
}

function samePlacements(a: readonly WorkstreamPlacementItem[], b: readonly WorkstreamPlacementItem[]): boolean {
  return a.length === b.length && a.every((item, i) => item.id === b[i].id && item.category === b[i].category);
}

// Compared as the list would send them: a category is written with its first
// member's text, so members stored in another case alone are no change.
const changedOrNull = (workstreams: readonly WorkstreamShape[], items: readonly SidebarItem<WorkstreamShape>[]) => {
  const result = flatten(items);
  return samePlacements(result, flatten(groupWorkstreamsByCategory(workstreams))) ? null : result;
};

/** The placements after dropping one workstream on `target`, or null when nothing changes or the drop is not possible. */
export function moveWorkstreamPlacement(
  workstreams: readonly WorkstreamShape[],
  draggedId: string,
  target: WorkstreamDropTarget
): WorkstreamPlacementItem[] | null {
  const dragged = workstreams.find((ws) => ws.id === draggedId);
  if (!dragged) return null;
  if (target.kind === 'workstream' && target.id === draggedId) return null;
  const items = groupWorkstreamsByCategory(workstreams)
    .map((item) => (item.kind === 'category' ? { ...item, members: item.members.filter((m) => m.id !== draggedId) } : item))
    .filter((item) => (item.kind === 'workstream' ? item.ws.id !== draggedId : item.members.length > 0));
  const own = { kind: 'workstream' as const, ws: dragged };
  if (target.kind === 'end') {
    items.push(own);
  } else if (target.kind === 'category') {
    const at = items.findIndex((item) => item.kind === 'category' && item.key === target.key);
    if (at < 0) return null;
    const category = items[at] as Extract<SidebarItem<WorkstreamShape>, { kind: 'category' }>;
    if (target.position === 'before') items.splice(at, 0, own);
    else category.members.push(dragged);
  } else {
    const at = items.findIndex((item) => item.kind === 'workstream' && item.ws.id === target.id);
    if (at >= 0) {
      items.splice(target.position === 'before' ? at : at + 1, 0, own);
    } else {
      const category = items.find(
        (item): item is Extract<SidebarItem<WorkstreamShape>, { kind: 'category' }> =>
          item.kind === 'category' && item.members.some((m) => m.id === target.id)
      );
      if (!category) return null;
      const memberAt = category.members.findIndex((m) => m.id === target.id);
      category.members.splice(target.position === 'before' ? memberAt : memberAt + 1, 0, dragged);
    }
  }
  return changedOrNull(workstreams, items);
}

/** The placements after dropping a whole category on `target`, or null when nothing changes or the drop is not possible. */
export function moveCategoryPlacement(
  workstreams: readonly WorkstreamShape[],
  key: string,
  target: WorkstreamDropTarget
): WorkstreamPlacementItem[] | null {
  const items = groupWorkstreamsByCategory(workstreams);
  const at = items.findIndex((item) => item.kind === 'category' && item.key === key);
  if (at < 0) return null;
  const moved = items[at] as Extract<SidebarItem<WorkstreamShape>, { kind: 'category' }>;
  if (target.kind === 'category' && target.key === key) return null;
  if (target.kind === 'workstream' && moved.members.some((m) => m.id === target.id)) return null;
  items.splice(at, 1);
  if (target.kind === 'end') {
    items.push(moved);
  } else if (target.kind === 'category') {
    const to = items.findIndex((item) => item.kind === 'category' && item.key === target.key);
    if (to < 0) return null;
    items.splice(target.position === 'before' ? to : to + 1, 0, moved);
  } else {
    const to = items.findIndex((item) =>
      item.kind === 'workstream' ? item.ws.id === target.id : item.members.some((m) => m.id === target.id)
    );
    if (to < 0) return null;
    items.splice(target.position === 'before' ? to : to + 1, 0, moved);
  }
  return changedOrNull(workstreams, items);
}
