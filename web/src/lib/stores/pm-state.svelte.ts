// The project-management module's state that the first screen reads: its
// switches, the nine native lists (kept as the commands return them, snake_case
// keys and all, each list held whole: a change sets a new list), the
// navigation of the project screens, the loading and the notifications. Its
// changes, its derived lists and rules come with the project screens
// (pm.svelte.ts, which extends this same object in place): the sidebar, the
// tabs and the page read the state without them.

import { getWorkspaceSetting, setWorkspaceSetting } from '../api/commands/settings';
import { pmCreateNotification, pmGetState, pmStateRevision, pmTakeNotifications } from '../api/commands/pm';
import type { NotificationInput, PmDiscipline, PmMilestone, PmNotification, PmState, PmTask, PmTaskType, PmTestCase, PmTestCaseBug, PmWorkstream, PmWorkstreamLink, TaskStatus } from '../api/commands/pm';
import { ensureNotificationPermission, shellNotifications, type NotificationService } from '../api/notifications';
import { showToast } from '../ui/toasts.svelte';
import { homeScreen } from './home.svelte';
import { memberStore } from './members.svelte';
import { preferencesStore } from './preferences.svelte';
import { localDateText } from './local-date';
import { reuseList } from './reuse';
import { answerOrder } from './answer-order';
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
/** How many times a refresh reads the project again when a change landed during its read. */
const READS_AGAINST_CHANGES = 3;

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

/**
 * The nine lists, each a plain list held as a whole: a read of 14,000 tasks
 * is compared as plain records (through a deep proxy that comparison held the
 * page for a third of a second in the window at each refresh), and a record
 * read back unchanged stays the same record, so nothing showing it runs again.
 */
class ProjectLists implements PmState {
  workstreams = $state.raw<PmWorkstream[]>([]);
  tasks = $state.raw<PmTask[]>([]);
  task_statuses = $state.raw<TaskStatus[]>([]);
  milestones = $state.raw<PmMilestone[]>([]);
  task_types = $state.raw<PmTaskType[]>([]);
  disciplines = $state.raw<PmDiscipline[]>([]);
  test_cases = $state.raw<PmTestCase[]>([]);
  links = $state.raw<PmWorkstreamLink[]>([]);
  test_case_bugs = $state.raw<PmTestCaseBug[]>([]);
}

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

/** The state object and what only its changes (pm.svelte.ts) may set. */
export function createPmState(deps: PmStoreDeps) {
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
  const lists = new ProjectLists();
  // The project's revision read just before the lists were last read whole:
  // a refresh that finds it unmoved (the change was a page's text, a tag)
  // has nothing to read again, and 10,000 tasks are megabytes of reply.
  let listsRevision: number | null = null;
  // Moves each time a change's answer (or an optimistic change) sets the
  // lists: a read of the project that answers after it may have been taken
  // before that change was saved, and would put the older records back.
  let changesApplied = 0;
  // Moves each time a read of the project is set: it holds every answer that came before it.
  let readsApplied = 0;
  // When the reads and changes of the project were sent: a change's answer
  // that comes after a read sent after it was set tells less than that read.
  const order = answerOrder<'project'>();
  /** The project read whole, taken after every change the lists hold; null when changes keep landing during the reads. */
  const readAfterChanges = async (): Promise<{ read: PmState; at: number } | null> => {
    for (let attempt = 0; attempt < READS_AGAINST_CHANGES; attempt++) {
      const before = changesApplied;
      const at = order.send();
      const read = await pmGetState();
      if (changesApplied === before) return { read, at };
    }
    return null;
  };

  // A list read back unchanged is not set again: nothing showing it runs again.
  const take = <K extends keyof PmState>(key: K, read: PmState[K] | undefined) => {
    const next = reuseList<PmState[K]>(lists[key], read ?? ([] as unknown as PmState[K]), (item) => item.id);
    if (next !== lists[key]) lists[key] = next;
  };
  const applyState = (state: PmState) => {
    take('workstreams', state.workstreams);
    take('task_statuses', state.task_statuses);
    take('tasks', state.tasks);
    take('milestones', state.milestones);
    take('task_types', state.task_types);
    take('disciplines', state.disciplines);
    take('test_cases', state.test_cases);
    take('links', state.links);
    take('test_case_bugs', state.test_case_bugs);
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

  const state = {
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

    // ---- rights and navigation -------------------------------------------------------------
    get isOwner(): boolean {
      return deps.role() === 'owner';
    },
    canValidate(task: Pick<PmTask, 'assignee'>): boolean {
      if (!validationEnabled || state.isOwner) return true;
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
      state.setSpace('project');
      state.openView({ kind: 'workstream', id: testCase.workstream_id });
      focusTestCaseId = testCase.id;
    },
    clearFocusTestCase(): void {
      focusTestCaseId = null;
    },

    // ---- loading and module -----------------------------------------------------------------
    /**
     * Whether the module is on, read alone as a workspace opens: the
     * sidebar then draws its space switch with its tree, rather than push
     * the tree down once the refresh reaches the project. The refresh reads
     * it again, and tells a failure.
     */
    async readEnabled(): Promise<void> {
      try {
        enabled = (await getWorkspaceSetting('pm.enabled')) === 'true';
      } catch {
        enabled = false;
      }
    },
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
        // A revision that cannot be read costs only the whole read.
        const revision = await pmStateRevision().catch(() => null);
        if (revision === null || revision !== listsRevision) {
          listsRevision = null;
          // Unread, the revision stays unrecorded: the next refresh reads again.
          const taken = await readAfterChanges();
          if (taken) {
            applyState(taken.read);
            order.takeWhole('project', taken.at);
            readsApplied += 1;
            listsRevision = revision;
          }
        }
      } catch (error) {
        console.error('[pm_get_state]', error);
        enabled = false;
        space = 'content';
        return;
      }
      const username = deps.memberName();
      if (username === '') return;
      try {
        const taken = await pmTakeNotifications(username);
        if (taken.length === 0) return void (await deliverWaitingNotifications());
        deps.schedulePush();
        await deliverPmNotifications(taken);
      } catch (error) {
        console.error('[pm_take_notifications]', error);
      }
    },
    reset(): void {
      undelivered = [];
      listsRevision = null;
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

    // ---- settings and notifications used by other screens ------------------------------------
    getWorkspaceSetting: (key: string) => getWorkspaceSetting(key),
    setWorkspaceSetting: (key: string, value: string) => setWorkspaceSetting(key, value),
    createNotification: (input: NotificationInput) => pmCreateNotification(input),
    deliverPmNotifications,
    deliverWaitingNotifications
  };

  const inner = {
    deps,
    lists,
    closeViewOf,
    /** A change is about to set the lists: a read of the project under way may predate it. */
    noteChangeApplied(): void {
      changesApplied += 1;
    },
    /** How many reads of the project were set so far. */
    readsApplied: (): number => readsApplied,
    /** The moment a change is sent, on the counter of the project's reads. */
    changeSent: (): number => order.send(),
    /** Whether a read of the project sent after `at` was set: it holds what a change sent then did, and more. */
    readSince: (at: number): boolean => !order.tellsMore('project', at),
    /** The module switched off: the content space shows again. */
    disable(): void {
      enabled = false;
      space = 'content';
    },
    setModuleSetting(name: string, value: boolean): void {
      if (name === 'validation') validationEnabled = value;
      else if (name === 'milestones') milestonesEnabled = value;
      else testCasesEnabled = value;
    },
    /** A task gone from the lists is no longer the selected one. */
    unselectTask(id: string): void {
      if (selectedTaskId === id) selectedTaskId = null;
    }
  };
  return { state, inner };
}

export type PmStateParts = ReturnType<typeof createPmState>;
export type PmStateView = PmStateParts['state'];

const pageHasFocus = (): boolean => {
  const page = globalThis.document;
  if (!page) return true;
  return page.visibilityState === 'visible' && page.hasFocus();
};

export const pmStateParts: PmStateParts = createPmState({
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

/** The state of the project module; the project screens' `pmStore` is this object with its changes. */
export const pmState: PmStateView = pmStateParts.state;
