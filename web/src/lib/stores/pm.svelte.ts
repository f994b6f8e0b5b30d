// The project-management module of the open workspace: its switches, the
// nine native lists (kept as the commands return them, snake_case keys and
// all, deep-reactive so local updates change elements in place), the
// navigation of the project screens and every project change. The derived
// lists and rules are those of pm-lists.ts, recomputed once per change.
//
// Every change stops first on a read-only workspace, then shows the whole
// command error when refused; the two optimistic changes (order and
// categories of workstreams) put back what they changed.

import { attemptCommand } from '../api/command';
import { insertContentUpdate } from '../api/commands/content';
import * as pm from '../api/commands/pm';
import type {
  NotificationInput,
  PmDiscipline,
  PmMilestone,
  PmNotification,
  PmState,
  PmTask,
  PmTaskType,
  PmTaskUpdate,
  PmTestCase,
  PmTestCaseBug,
  PmWorkstream,
  PmWorkstreamLink,
  TaskStatus,
  TestCaseFields,
  TestResult,
  WorkstreamPlacement
} from '../api/commands/pm';
import { getWorkspaceSetting, setWorkspaceSetting } from '../api/commands/settings';
import { ensureNotificationPermission, shellNotifications, type NotificationService } from '../api/notifications';
import { reportError, showToast } from '../ui/toasts.svelte';
import {
  activeStatuses,
  categoryMemberIds,
  columnOf,
  derivePmLists,
  initialStatusId,
  isTaskFinished,
  isTaskInValidation,
  localDateText,
  statusLabel,
  statusRank,
  type PmLists
} from './pm-lists';
import { homeScreen } from './home.svelte';
import { memberStore } from './members.svelte';
import { preferencesStore } from './preferences.svelte';
import { activeWorkspaceId, guardReadOnly, scheduleMetadataPush } from './sync-state.svelte';
import { workspaceStore } from './workspace.svelte';

export type PmSpace = 'content' | 'project';
export type PmView =
  | { kind: 'board' }
  | { kind: 'workstream'; id: string }
  | { kind: 'triage' | 'mine' | 'bugs' | 'milestones' | 'stragglers' | 'archive' };
export type BoardRender = 'board' | 'list';
export type ModuleSettings = { validation: boolean; milestones: boolean; testCases: boolean };

/** At most this many notifications become toasts; the rest are counted in one more. */
const TOASTED_NOTIFICATIONS = 3;

export function pmNotificationText(notification: Pick<PmNotification, 'kind' | 'actor' | 'context'>): string {
  const context = notification.context ?? '';
  return notification.kind === 'assignment'
    ? `${notification.actor} vous a assigné « ${context} »`
    : `${notification.actor} vous a mentionné dans « ${context} »`;
}

export type PmStoreDeps = {
  guardReadOnly(): boolean;
  schedulePush(): void;
  /** The local user's member name in the open workspace; empty when unknown. */
  memberName(): string;
  /** The local user's role in the open workspace. */
  role(): string | null;
  hideHome(): void;
  notificationPreferences(): { assignment: boolean; mention: boolean };
  /** Whether the page is visible and has the focus. */
  pageHasFocus(): boolean;
  notifications: NotificationService;
  nowMs(): number;
  /** Today's local date, "YYYY-MM-DD". */
  today(): string;
  /** A task's object was made, renamed or deleted: the workspace's object list reads it again. */
  taskObjectChanged?(id: string): void;
};

const emptyState = (): PmState => ({
  workstreams: [],
  tasks: [],
  task_statuses: [],
  milestones: [],
  task_types: [],
  disciplines: [],
  test_cases: [],
  links: [],
  test_case_bugs: []
});

export function createPmStore(deps: PmStoreDeps) {
  let enabled = $state(false);
  let validationEnabled = $state(true);
  let milestonesEnabled = $state(true);
  let testCasesEnabled = $state(true);
  let space = $state<PmSpace>('content');
  let view = $state.raw<PmView>({ kind: 'board' });
  let selectedTaskId = $state<string | null>(null);
  let boardRender = $state<BoardRender>('board');
  let filterTypeId = $state<string | null>(null);
  let filterDisciplineId = $state<string | null>(null);
  let filterMilestoneId = $state<string | null>(null);
  let focusTestCaseId = $state<string | null>(null);
  let draggingTaskId = $state<string | null>(null);
  const lists = $state<PmState>(emptyState());

  const nowSeconds = () => Math.floor(deps.nowMs() / 1000);
  const listInput = () => ({
    workstreams: lists.workstreams,
    tasks: lists.tasks,
    statuses: lists.task_statuses,
    milestones: lists.milestones,
    taskTypes: lists.task_types,
    disciplines: lists.disciplines,
    testCases: lists.test_cases,
    links: lists.links,
    testCaseBugs: lists.test_case_bugs,
    validationEnabled,
    filters: { typeId: filterTypeId, disciplineId: filterDisciplineId, milestoneId: filterMilestoneId },
    memberName: deps.memberName(),
    today: deps.today(),
    nowMs: deps.nowMs()
  });
  const derivedLists = $derived.by(() => {
    // Some lists are built on first use, after this has run: read their
    // sources here, so a change to a link or a bug link is seen too.
    void [...lists.links, ...lists.test_case_bugs];
    return derivePmLists(listInput());
  });
  /** The derived lists; computed afresh when the day changed since they were. */
  const current = (): PmLists => {
    const known = derivedLists;
    return known.today === deps.today() ? known : derivePmLists(listInput());
  };

  const upsert = <T extends { id: string }>(list: T[], record: T) => {
    const at = list.findIndex((known) => known.id === record.id);
    if (at >= 0) list[at] = record;
    else list.push(record);
  };
  const removeWhere = <T>(list: T[], drop: (item: T) => boolean) => {
    for (let i = list.length - 1; i >= 0; i--) if (drop(list[i])) list.splice(i, 1);
  };
  const byPosition = (a: { position: number }, b: { position: number }) => a.position - b.position;

  /**
   * Runs one change: nothing on a read-only workspace, the whole error on a
   * refusal; `after` runs on success, then the push.
   */
  async function change<T, R>(run: () => Promise<T>, after: (value: T) => R | Promise<R>, neutral: R): Promise<R> {
    if (deps.guardReadOnly()) return neutral;
    const outcome = await attemptCommand(run);
    if (!outcome.ok) {
      reportError(outcome.error);
      return neutral;
    }
    const result = await after(outcome.value);
    deps.schedulePush();
    return result;
  }

  const applyState = (state: PmState) => {
    lists.workstreams = state.workstreams ?? [];
    lists.task_statuses = state.task_statuses ?? [];
    lists.tasks = state.tasks ?? [];
    lists.milestones = state.milestones ?? [];
    lists.task_types = state.task_types ?? [];
    lists.disciplines = state.disciplines ?? [];
    lists.test_cases = state.test_cases ?? [];
    lists.links = state.links ?? [];
    lists.test_case_bugs = state.test_case_bugs ?? [];
  };

  // The native side deletes notifications as it hands them over: one that
  // could not be shown (system notifications refused or failing while the
  // window is hidden) waits here for the next delivery instead of vanishing.
  let undelivered: PmNotification[] = [];

  async function deliverPmNotifications(taken: readonly PmNotification[]): Promise<void> {
    const wanted = deps.notificationPreferences();
    const kept = [...undelivered, ...taken].filter((n) => (n.kind === 'assignment' ? wanted.assignment : wanted.mention));
    undelivered = [];
    if (kept.length === 0) return;
    if (deps.pageHasFocus()) {
      for (const notification of kept.slice(0, TOASTED_NOTIFICATIONS)) showToast(pmNotificationText(notification), 'info');
      if (kept.length > TOASTED_NOTIFICATIONS) showToast(`${kept.length - TOASTED_NOTIFICATIONS} autres notifications`, 'info');
      return;
    }
    try {
      if (!(await ensureNotificationPermission(deps.notifications))) {
        undelivered = kept;
        return;
      }
      if (kept.length > TOASTED_NOTIFICATIONS) {
        await deps.notifications.notify({ title: 'Ombrel', body: `${kept.length} nouvelles notifications` });
        return;
      }
      for (let i = 0; i < kept.length; i++) {
        try {
          await deps.notifications.notify({ title: 'Ombrel', body: pmNotificationText(kept[i]) });
        } catch (error) {
          undelivered = kept.slice(i);
          throw error;
        }
      }
    } catch (error) {
      if (undelivered.length === 0) undelivered = kept;
      console.error('[pm_take_notifications] notification système', error);
    }
  }

  /** Shows what waits from an earlier delivery; the screens call it when the window gets the focus back. */
  const deliverWaitingNotifications = (): Promise<void> => (undelivered.length > 0 ? deliverPmNotifications([]) : Promise.resolve());

  const closeViewOf = (workstreamId: string) => {
    if (view.kind === 'workstream' && view.id === workstreamId) view = { kind: 'board' };
  };

  const store = {
    // ---- state -----------------------------------------------------------------------
    get enabled() {
      return enabled;
    },
    get validationEnabled() {
      return validationEnabled;
    },
    get milestonesEnabled() {
      return milestonesEnabled;
    },
    get testCasesEnabled() {
      return testCasesEnabled;
    },
    get space() {
      return space;
    },
    get view() {
      return view;
    },
    get selectedTaskId() {
      return selectedTaskId;
    },
    get draggingTaskId() {
      return draggingTaskId;
    },
    get boardRender() {
      return boardRender;
    },
    get filterTypeId() {
      return filterTypeId;
    },
    get filterDisciplineId() {
      return filterDisciplineId;
    },
    get filterMilestoneId() {
      return filterMilestoneId;
    },
    get focusTestCaseId() {
      return focusTestCaseId;
    },
    get workstreams(): readonly PmWorkstream[] {
      return lists.workstreams;
    },
    get tasks(): readonly PmTask[] {
      return lists.tasks;
    },
    get taskStatuses(): readonly TaskStatus[] {
      return lists.task_statuses;
    },
    get milestones(): readonly PmMilestone[] {
      return lists.milestones;
    },
    get taskTypes(): readonly PmTaskType[] {
      return lists.task_types;
    },
    get disciplines(): readonly PmDiscipline[] {
      return lists.disciplines;
    },
    get testCases(): readonly PmTestCase[] {
      return lists.test_cases;
    },
    get links(): readonly PmWorkstreamLink[] {
      return lists.links;
    },
    get testCaseBugs(): readonly PmTestCaseBug[] {
      return lists.test_case_bugs;
    },
    /** Every derived list and predicate (pm-lists.ts) over the current state. */
    get lists(): PmLists {
      return current();
    },

    // ---- status helpers ------------------------------------------------------------------
    statusLabel: (statusId: string) => statusLabel(current().statusIndex, statusId),
    statusRank: (statusId: string) => statusRank(current().statusIndex, statusId),
    columnOf: (task: Pick<PmTask, 'status'>) => columnOf(current().statusIndex, task),
    isTaskFinished: (task: Pick<PmTask, 'status'>) => isTaskFinished(current().statusIndex, task),
    isTaskInValidation: (task: Pick<PmTask, 'status'>) => isTaskInValidation(current().statusIndex, task),
    get activeStatuses(): TaskStatus[] {
      return activeStatuses(lists.task_statuses, validationEnabled);
    },
    get initialStatusId(): string | null {
      return initialStatusId(lists.task_statuses);
    },

    // ---- rights and navigation -------------------------------------------------------------
    get isOwner(): boolean {
      return deps.role() === 'owner';
    },
    canValidate(task: Pick<PmTask, 'assignee'>): boolean {
      if (!validationEnabled || store.isOwner) return true;
      return !task.assignee || task.assignee !== deps.memberName();
    },
    get hasActiveFilters(): boolean {
      return filterTypeId !== null || filterDisciplineId !== null || filterMilestoneId !== null;
    },
    clearFilters(): void {
      filterTypeId = null;
      filterDisciplineId = null;
      filterMilestoneId = null;
    },
    setFilterTypeId(id: string | null): void {
      filterTypeId = id;
    },
    setFilterDisciplineId(id: string | null): void {
      filterDisciplineId = id;
    },
    setFilterMilestoneId(id: string | null): void {
      filterMilestoneId = id;
    },
    setBoardRender(render: BoardRender): void {
      boardRender = render;
    },
    setDraggingTask(id: string | null): void {
      draggingTaskId = id;
    },
    setSpace(next: PmSpace): void {
      deps.hideHome();
      space = next;
    },
    openView(next: PmView): void {
      deps.hideHome();
      view = next;
      selectedTaskId = null;
    },
    openTask(taskId: string | null): void {
      if (taskId !== null) deps.hideHome();
      selectedTaskId = taskId;
    },
    focusTestCase(testCase: Pick<PmTestCase, 'id' | 'workstream_id'>): void {
      store.setSpace('project');
      store.openView({ kind: 'workstream', id: testCase.workstream_id });
      focusTestCaseId = testCase.id;
    },
    clearFocusTestCase(): void {
      focusTestCaseId = null;
    },

    // ---- loading and module -----------------------------------------------------------------
    async load(): Promise<void> {
      try {
        enabled = (await getWorkspaceSetting('pm.enabled')) === 'true';
        validationEnabled = (await getWorkspaceSetting('pm.validation')) !== 'false';
        milestonesEnabled = (await getWorkspaceSetting('pm.milestones')) !== 'false';
        testCasesEnabled = (await getWorkspaceSetting('pm.test_cases')) !== 'false';
        if (!enabled) {
          space = 'content';
          return;
        }
        applyState(await pm.pmGetState());
      } catch (error) {
        console.error('[pm_get_state]', error);
        enabled = false;
        space = 'content';
        return;
      }
      const username = deps.memberName();
      if (username === '') return;
      try {
        const taken = await pm.pmTakeNotifications(username);
        if (taken.length === 0) return void (await deliverWaitingNotifications());
        deps.schedulePush();
        await deliverPmNotifications(taken);
      } catch (error) {
        console.error('[pm_take_notifications]', error);
      }
    },
    reset(): void {
      undelivered = [];
      enabled = false;
      validationEnabled = true;
      milestonesEnabled = true;
      testCasesEnabled = true;
      space = 'content';
      view = { kind: 'board' };
      selectedTaskId = null;
      boardRender = 'board';
      filterTypeId = null;
      filterDisciplineId = null;
      filterMilestoneId = null;
      focusTestCaseId = null;
      applyState(emptyState());
    },
    enableModule: (): Promise<void> =>
      change(
        () => pm.pmEnableModule(),
        () => store.load(),
        undefined
      ),
    disableModule: (): Promise<void> =>
      change(
        () => setWorkspaceSetting('pm.enabled', 'false'),
        () => {
          enabled = false;
          space = 'content';
        },
        undefined
      ),
    setModuleSetting: (name: string, value: boolean): Promise<void> =>
      change(
        () => setWorkspaceSetting(`pm.${name}`, value ? 'true' : 'false'),
        () => {
          if (name === 'validation') validationEnabled = value;
          else if (name === 'milestones') milestonesEnabled = value;
          else testCasesEnabled = value;
        },
        undefined
      ),
    async activateWithSettings(settings: ModuleSettings): Promise<void> {
      if (deps.guardReadOnly()) return;
      await store.enableModule();
      if (!enabled) return;
      await store.setModuleSetting('validation', settings.validation);
      await store.setModuleSetting('milestones', settings.milestones);
      await store.setModuleSetting('test_cases', settings.testCases);
    },

    // ---- settings and notifications used by other screens ------------------------------------
    getWorkspaceSetting: (key: string) => getWorkspaceSetting(key),
    setWorkspaceSetting: (key: string, value: string) => setWorkspaceSetting(key, value),
    createNotification: (input: NotificationInput) => pm.pmCreateNotification(input),
    deliverPmNotifications,
    deliverWaitingNotifications,

    // ---- task types and disciplines -----------------------------------------------------------
    upsertTaskType: (taskType: PmTaskType): Promise<void> =>
      change(
        () => pm.pmUpsertTaskType(taskType),
        () => {
          upsert(lists.task_types, taskType);
          lists.task_types.sort(byPosition);
        },
        undefined
      ),
    deleteTaskType: (id: string, fallbackId: string | null): Promise<void> =>
      change(
        () => pm.pmDeleteTaskType(id, fallbackId),
        () => store.load(),
        undefined
      ),
    upsertDiscipline: (discipline: PmDiscipline): Promise<void> =>
      change(
        () => pm.pmUpsertDiscipline(discipline),
        () => {
          upsert(lists.disciplines, discipline);
          lists.disciplines.sort(byPosition);
        },
        undefined
      ),
    deleteDiscipline: (id: string): Promise<void> =>
      change(
        () => pm.pmDeleteDiscipline(id),
        () => removeWhere(lists.disciplines, (d) => d.id === id),
        undefined
      ),

    // ---- workstreams ------------------------------------------------------------------------
    createWorkstream: (name: string): Promise<PmWorkstream | null> =>
      change(
        () => pm.pmCreateWorkstream(name, deps.memberName()),
        (ws) => {
          lists.workstreams.push(ws);
          return ws;
        },
        null
      ),
    async organizeWorkstreams(placements: readonly WorkstreamPlacement[]): Promise<void> {
      if (deps.guardReadOnly()) return;
      const before = new Map(lists.workstreams.map((ws) => [ws.id, { position: ws.position, category: ws.category }]));
      const byId = new Map(lists.workstreams.map((ws) => [ws.id, ws]));
      placements.forEach((item, position) => {
        const ws = byId.get(item.id);
        if (ws) Object.assign(ws, { position, category: item.category });
      });
      const outcome = await attemptCommand(() => pm.pmOrganizeWorkstreams([...placements]));
      if (outcome.ok) return deps.schedulePush();
      for (const ws of lists.workstreams) {
        const old = before.get(ws.id);
        if (old) Object.assign(ws, old);
      }
      reportError(outcome.error);
    },
    async setCategoryOfMembers(key: string, name: string | null): Promise<void> {
      if (deps.guardReadOnly()) return;
      const trimmed = name?.trim() ?? '';
      const category = trimmed === '' ? null : trimmed;
      const ids = categoryMemberIds(current().liveWorkstreams, key);
      if (ids.length === 0) return;
      const members = lists.workstreams.filter((ws) => ids.includes(ws.id));
      const before = members.map((ws) => ws.category);
      for (const ws of members) ws.category = category;
      const outcome = await attemptCommand(() => pm.pmSetWorkstreamsCategory(ids, category));
      if (outcome.ok) return deps.schedulePush();
      members.forEach((ws, i) => (ws.category = before[i]));
      reportError(outcome.error);
    },
    updateWorkstream: (id: string, fields: { name?: string | null; description?: string | null }): Promise<void> =>
      change(
        () => pm.pmUpdateWorkstream(id, fields.name ?? null, fields.description ?? null),
        (ws) => upsert(lists.workstreams, ws),
        undefined
      ),
    archiveWorkstream: (id: string): Promise<void> =>
      change(
        () => pm.pmArchiveWorkstream(id),
        async () => {
          await store.load();
          closeViewOf(id);
        },
        undefined
      ),
    restoreWorkstream: (id: string): Promise<void> =>
      change(
        () => pm.pmRestoreWorkstream(id),
        () => store.load(),
        undefined
      ),
    deleteWorkstream: (id: string): Promise<boolean> =>
      change(
        () => pm.pmDeleteWorkstream(id),
        () => {
          removeWhere(lists.workstreams, (ws) => ws.id === id);
          removeWhere(lists.links, (link) => link.workstream_id === id);
          closeViewOf(id);
          return true;
        },
        false
      ),
    createWorkstreamLink: (workstreamId: string, targetId: string, isSpec = false): Promise<PmWorkstreamLink | null> =>
      change(
        () => pm.pmCreateLink(workstreamId, targetId, isSpec),
        (link) => {
          upsert(lists.links, link);
          return link;
        },
        null
      ),
    deleteWorkstreamLink: (id: string): Promise<void> =>
      change(
        () => pm.pmDeleteLink(id),
        () => removeWhere(lists.links, (link) => link.id === id),
        undefined
      ),
    setLinkSpec: (id: string, isSpec: boolean): Promise<void> =>
      change(
        () => pm.pmSetLinkSpec(id, isSpec),
        (link) => upsert(lists.links, link),
        undefined
      ),
    async createWorkstreamForObject(objectId: string, name: string): Promise<PmWorkstream | null> {
      const ws = await store.createWorkstream(name);
      if (!ws) return null;
      await store.createWorkstreamLink(ws.id, objectId, true);
      store.setSpace('project');
      store.openView({ kind: 'workstream', id: ws.id });
      return ws;
    },

    // ---- tasks ---------------------------------------------------------------------------
    createTask: (input: { title: string; typeId?: string | null; workstreamId?: string | null; deadline?: string | null }): Promise<PmTask | null> =>
      change(
        () =>
          pm.pmCreateTask({
            title: input.title,
            type_id: input.typeId ?? null,
            workstream_id: input.workstreamId ?? null,
            deadline: input.deadline ?? null,
            author: deps.memberName()
          }),
        (task) => {
          lists.tasks.push(task);
          deps.taskObjectChanged?.(task.id);
          return task;
        },
        null
      ),
    seedTaskDescription: (taskId: string, update: Uint8Array): Promise<void> =>
      change(
        () => insertContentUpdate(taskId, update),
        () => undefined,
        undefined
      ),
    updateTask: (id: string, update: PmTaskUpdate): Promise<boolean> =>
      change(
        () => pm.pmUpdateTask(id, update, deps.memberName()),
        (task) => {
          upsert(lists.tasks, task);
          if (update.title !== undefined) deps.taskObjectChanged?.(task.id);
          return true;
        },
        false
      ),
    setTaskStatus: (id: string, statusId: string): Promise<boolean> =>
      change(
        () => pm.pmSetTaskStatus(id, statusId, deps.memberName()),
        (task) => {
          upsert(lists.tasks, task);
          return true;
        },
        false
      ),
    triageTask: (id: string, workstreamId: string, deadline: string): Promise<boolean> =>
      change(
        () => pm.pmTriageTask(id, workstreamId, deadline),
        (task) => {
          upsert(lists.tasks, task);
          return true;
        },
        false
      ),
    moveTaskToWorkstream: (id: string, workstreamId: string): Promise<boolean> =>
      change(
        () => pm.pmMoveTaskToWorkstream(id, workstreamId),
        (task) => {
          upsert(lists.tasks, task);
          return true;
        },
        false
      ),
    untriageTask: (id: string): Promise<boolean> =>
      change(
        () => pm.pmUntriageTask(id),
        (task) => {
          upsert(lists.tasks, task);
          return true;
        },
        false
      ),
    archiveTask: (id: string): Promise<boolean> =>
      change(
        () => pm.pmArchiveTask(id),
        () => {
          const task = lists.tasks.find((t) => t.id === id);
          if (task) task.archived_at = nowSeconds();
          if (selectedTaskId === id) selectedTaskId = null;
          return true;
        },
        false
      ),
    restoreTask: (id: string): Promise<boolean> =>
      change(
        () => pm.pmRestoreTask(id),
        (task) => {
          upsert(lists.tasks, task);
          return true;
        },
        false
      ),
    deleteTask: (id: string): Promise<boolean> =>
      change(
        () => pm.pmDeleteTask(id),
        () => {
          removeWhere(lists.tasks, (task) => task.id === id);
          deps.taskObjectChanged?.(id);
          removeWhere(lists.test_case_bugs, (link) => link.task_id === id);
          if (selectedTaskId === id) selectedTaskId = null;
          return true;
        },
        false
      ),

    // ---- milestones ------------------------------------------------------------------------
    createMilestone: (name: string, dueDate: string): Promise<PmMilestone | null> =>
      change(
        () => pm.pmCreateMilestone(name, dueDate),
        (milestone) => {
          lists.milestones.push(milestone);
          return milestone;
        },
        null
      ),
    updateMilestone: (id: string, fields: { name?: string | null; dueDate?: string | null }): Promise<boolean> =>
      change(
        () => pm.pmUpdateMilestone(id, fields.name ?? null, fields.dueDate ?? null),
        (milestone) => {
          upsert(lists.milestones, milestone);
          return true;
        },
        false
      ),
    closeMilestone: (id: string): Promise<void> =>
      change(
        () => pm.pmCloseMilestone(id),
        (milestone) => upsert(lists.milestones, milestone),
        undefined
      ),
    cutMilestoneScope: (id: string): Promise<void> =>
      change(
        () => pm.pmCutMilestoneScope(id),
        async (milestone) => {
          upsert(lists.milestones, milestone);
          await store.load();
        },
        undefined
      ),
    archiveMilestone: (id: string): Promise<void> =>
      change(
        () => pm.pmArchiveMilestone(id),
        () => {
          const milestone = lists.milestones.find((m) => m.id === id);
          if (milestone) milestone.archived_at = nowSeconds();
        },
        undefined
      ),
    restoreMilestone: (id: string): Promise<void> =>
      change(
        () => pm.pmRestoreMilestone(id),
        () => {
          const milestone = lists.milestones.find((m) => m.id === id);
          if (milestone) milestone.archived_at = null;
        },
        undefined
      ),
    deleteMilestone: (id: string): Promise<boolean> =>
      change(
        () => pm.pmDeleteMilestone(id),
        () => {
          removeWhere(lists.milestones, (m) => m.id === id);
          return true;
        },
        false
      ),

    // ---- test cases and bugs ------------------------------------------------------------------
    createTestCase: (
      workstreamId: string,
      title: string,
      expected: string,
      options: Partial<Pick<TestCaseFields, 'prerequisites' | 'steps' | 'severity' | 'disciplines'>> = {}
    ): Promise<PmTestCase | null> =>
      change(
        () =>
          pm.pmCreateTestCase(workstreamId, {
            title,
            expected,
            prerequisites: options.prerequisites ?? '[]',
            steps: options.steps ?? '[]',
            severity: options.severity ?? 'major',
            disciplines: options.disciplines ?? '[]'
          }),
        (testCase) => {
          lists.test_cases.push(testCase);
          return testCase;
        },
        null
      ),
    updateTestCase: (id: string, fields: TestCaseFields): Promise<boolean> =>
      change(
        () => pm.pmUpdateTestCase(id, fields),
        (testCase) => {
          upsert(lists.test_cases, testCase);
          return true;
        },
        false
      ),
    setTestCaseResult: (id: string, result: TestResult): Promise<boolean> =>
      change(
        () => pm.pmSetTestCaseResult(id, result),
        (testCase) => {
          upsert(lists.test_cases, testCase);
          return true;
        },
        false
      ),
    archiveTestCase: (id: string): Promise<void> =>
      change(
        () => pm.pmArchiveTestCase(id),
        () => {
          const testCase = lists.test_cases.find((t) => t.id === id);
          if (testCase) testCase.archived_at = nowSeconds();
        },
        undefined
      ),
    restoreTestCase: (id: string): Promise<void> =>
      change(
        () => pm.pmRestoreTestCase(id),
        (testCase) => upsert(lists.test_cases, testCase),
        undefined
      ),
    deleteTestCase: (id: string): Promise<boolean> =>
      change(
        () => pm.pmDeleteTestCase(id),
        () => {
          removeWhere(lists.test_cases, (t) => t.id === id);
          removeWhere(lists.test_case_bugs, (link) => link.test_case_id === id);
          return true;
        },
        false
      ),
    linkBug: (testCaseId: string, taskId: string): Promise<PmTestCaseBug | null> =>
      change(
        () => pm.pmLinkBug(testCaseId, taskId, deps.memberName()),
        (link) => {
          upsert(lists.test_case_bugs, link);
          return link;
        },
        null
      ),
    unlinkBug: (id: string): Promise<void> =>
      change(
        () => pm.pmUnlinkBug(id),
        () => removeWhere(lists.test_case_bugs, (link) => link.id === id),
        undefined
      ),
    async reportBugFromTestCase(testCase: Pick<PmTestCase, 'id' | 'title' | 'workstream_id'>): Promise<PmTask | null> {
      const task = await store.createTask({
        title: `Bug — ${testCase.title}`,
        typeId: current().bugTaskType?.id ?? null,
        workstreamId: testCase.workstream_id
      });
      if (!task) return null;
      await store.linkBug(testCase.id, task.id);
      return task;
    }
  };
  return store;
}

export type PmStore = ReturnType<typeof createPmStore>;

const pageHasFocus = (): boolean => {
  const page = globalThis.document;
  if (!page) return true;
  return page.visibilityState === 'visible' && page.hasFocus();
};

export const pmStore: PmStore = createPmStore({
  guardReadOnly: () => guardReadOnly(),
  schedulePush: () => scheduleMetadataPush(),
  memberName: () => memberStore.usernameIn(activeWorkspaceId()),
  role: () => memberStore.roleIn(activeWorkspaceId()),
  hideHome: () => homeScreen.hide(),
  notificationPreferences: () => preferencesStore.notifications,
  pageHasFocus,
  notifications: shellNotifications,
  nowMs: () => Date.now(),
  today: () => localDateText(new Date()),
  taskObjectChanged: (id) => void workspaceStore.refreshObject(id)
});
