// The project-management module of the open workspace: the state that the
// first screen reads (pm-state.svelte.ts), and here, with the project screens,
// every project change and the derived lists and rules of pm-lists.ts,
// recomputed once per change. The store is the state's own object extended in
// place, so that the state read before this module arrived is the one it
// changes.
//
// Every change stops first on a read-only workspace, then shows the whole
// command error when refused; the two optimistic changes (order and
// categories of workstreams) put back what they changed.

import { attemptCommand, type CommandError } from '../api/command';
import { insertContentUpdate } from '../api/commands/content';
import * as pm from '../api/commands/pm';
import type {
  PmDiscipline,
  PmState,
  PmMilestone,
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
import { setWorkspaceSetting } from '../api/commands/settings';
import { reportError } from '../ui/toasts.svelte';
import { recordChains } from './in-order';
import {
  activeStatuses,
  categoryMemberIds,
  columnOf,
  derivePmLists,
  initialStatusId,
  isTaskFinished,
  isTaskInValidation,
  statusLabel,
  statusRank,
  type PmLists
} from './pm-lists';
import { createPmState, pmStateParts, type ModuleSettings, type PmStateParts, type PmStoreDeps } from './pm-state.svelte';

export { pmNotificationText } from './pm-state.svelte';
export type { BoardRender, ModuleSettings, PmSpace, PmStoreDeps, PmView } from './pm-state.svelte';

/** Gives a project state its changes and derived lists: the same object, extended. */
function extendPmState({ state, inner }: PmStateParts) {
  const { deps, lists } = inner;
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
    validationEnabled: state.validationEnabled,
    filters: { typeId: state.filterTypeId, disciplineId: state.filterDisciplineId, milestoneId: state.filterMilestoneId },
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

  // Changes of each record queued or under way (changeOf). While a later
  // change of a record waits, an earlier one's answer is held back: the
  // screen keeps the pick the user made last instead of going back to the
  // one before it until that answer comes. The held record is set once the
  // record's last change settled without an answer of its own (refused),
  // unless a read of the project, newer than that answer, was set meanwhile.
  const queuedOf = new Map<string, number>();
  const heldAnswers = new Map<string, { set: () => void; reads: number }>();

  // Every change sets a new list (the lists are held whole, not deep-reactive).
  // `sentAt`: when the change that answered the record was sent.
  const upsert = <K extends keyof PmState>(key: K, record: PmState[K][number], sentAt?: number) => {
    if ((queuedOf.get(record.id) ?? 0) > 1) {
      heldAnswers.set(record.id, { set: () => upsert(key, record, sentAt), reads: inner.readsApplied() });
      return;
    }
    if (sentAt !== undefined && inner.readSince(sentAt)) return;
    const list = lists[key] as PmState[K][number][];
    const at = list.findIndex((known) => known.id === record.id);
    lists[key] = (at >= 0 ? list.with(at, record) : [...list, record]) as PmState[K];
  };
  const removeWhere = <K extends keyof PmState>(key: K, drop: (item: PmState[K][number]) => boolean) => {
    const list = lists[key] as PmState[K][number][];
    const kept = list.filter((item) => !drop(item));
    if (kept.length !== list.length) lists[key] = kept as PmState[K];
  };
  /** The record of `id` in `key`'s list with `fields` changed, if it is there. */
  const amend = <K extends keyof PmState>(key: K, id: string, fields: Partial<PmState[K][number]>) => {
    const list = lists[key] as PmState[K][number][];
    const at = list.findIndex((known) => known.id === id);
    if (at >= 0) lists[key] = list.with(at, { ...list[at], ...fields }) as PmState[K];
  };
  /** Each workstream named in `fields` with its fields changed. */
  const amendWorkstreams = (fields: ReadonlyMap<string, Partial<PmWorkstream>>) => {
    lists.workstreams = lists.workstreams.map((ws) => {
      const changed = fields.get(ws.id);
      return changed ? { ...ws, ...changed } : ws;
    });
  };
  const byPosition = (a: { position: number }, b: { position: number }) => a.position - b.position;

  /**
   * Runs one change: nothing on a read-only workspace, the whole error on a
   * refusal; `after` runs on success, then the push.
   */
  async function change<T, R>(run: () => Promise<T>, after: (value: T, at: number) => R | Promise<R>, neutral: R): Promise<R> {
    if (deps.guardReadOnly()) return neutral;
    return sent(run, after, neutral);
  }

  const inOrder = recordChains();
  /** A change of the record `id`, sent once the changes of that record made before it are answered. */
  function changeOf<T, R>(id: string, run: () => Promise<T>, after: (value: T, at: number) => R | Promise<R>, neutral: R): Promise<R> {
    if (deps.guardReadOnly()) return Promise.resolve(neutral);
    queuedOf.set(id, (queuedOf.get(id) ?? 0) + 1);
    const settled = () => {
      const left = (queuedOf.get(id) ?? 1) - 1;
      if (left > 0) return void queuedOf.set(id, left);
      queuedOf.delete(id);
      const held = heldAnswers.get(id);
      heldAnswers.delete(id);
      if (held?.reads === inner.readsApplied()) held.set();
    };
    // The answer held before this one is set first, as the record this
    // change went onto (an archive only stamps the record it finds); with
    // more changes still waiting, upsert holds it back again.
    const answered = (value: T, at: number) => {
      const held = heldAnswers.get(id);
      heldAnswers.delete(id);
      if (held?.reads === inner.readsApplied()) held.set();
      return after(value, at);
    };
    return inOrder(id, () => sent(run, answered, neutral)).finally(settled);
  }

  async function sent<T, R>(
    run: () => Promise<T>,
    after: (value: T, at: number) => R | Promise<R>,
    neutral: R,
    report: (error: CommandError) => void = reportError
  ): Promise<R> {
    const at = inner.changeSent();
    const outcome = await attemptCommand(run);
    if (!outcome.ok) {
      report(outcome.error);
      return neutral;
    }
    inner.noteChangeApplied();
    const result = await after(outcome.value, at);
    deps.schedulePush();
    return result;
  }

  const changes = {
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
      return activeStatuses(lists.task_statuses, state.validationEnabled);
    },
    get initialStatusId(): string | null {
      return initialStatusId(lists.task_statuses);
    },

    // ---- module -------------------------------------------------------------------------------
    enableModule: (): Promise<void> =>
      change(
        () => pm.pmEnableModule(),
        () => state.load(),
        undefined
      ),
    disableModule: (): Promise<void> =>
      change(
        () => setWorkspaceSetting('pm.enabled', 'false'),
        () => inner.disable(),
        undefined
      ),
    setModuleSetting: (name: string, value: boolean): Promise<void> =>
      change(
        () => setWorkspaceSetting(`pm.${name}`, value ? 'true' : 'false'),
        () => inner.setModuleSetting(name, value),
        undefined
      ),
    async activateWithSettings(settings: ModuleSettings): Promise<void> {
      if (deps.guardReadOnly()) return;
      await changes.enableModule();
      if (!state.enabled) return;
      await changes.setModuleSetting('validation', settings.validation);
      await changes.setModuleSetting('milestones', settings.milestones);
      await changes.setModuleSetting('test_cases', settings.testCases);
    },

    // ---- task types and disciplines -----------------------------------------------------------
    upsertTaskType: (taskType: PmTaskType): Promise<void> =>
      change(
        () => pm.pmUpsertTaskType(taskType),
        () => {
          upsert('task_types', taskType);
          lists.task_types = lists.task_types.toSorted(byPosition);
        },
        undefined
      ),
    deleteTaskType: (id: string, fallbackId: string | null): Promise<void> =>
      changeOf(id,
        () => pm.pmDeleteTaskType(id, fallbackId),
        () => state.load(),
        undefined
      ),
    upsertDiscipline: (discipline: PmDiscipline): Promise<void> =>
      change(
        () => pm.pmUpsertDiscipline(discipline),
        () => {
          upsert('disciplines', discipline);
          lists.disciplines = lists.disciplines.toSorted(byPosition);
        },
        undefined
      ),
    deleteDiscipline: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmDeleteDiscipline(id),
        () => removeWhere('disciplines', (d) => d.id === id),
        undefined
      ),

    // ---- workstreams ------------------------------------------------------------------------
    createWorkstream: (name: string): Promise<PmWorkstream | null> =>
      change(
        () => pm.pmCreateWorkstream(name, deps.memberName()),
        (ws, at) => {
          upsert('workstreams', ws, at);
          return ws;
        },
        null
      ),
    async organizeWorkstreams(placements: readonly WorkstreamPlacement[]): Promise<void> {
      if (deps.guardReadOnly()) return;
      const before = new Map(lists.workstreams.map((ws) => [ws.id, { position: ws.position, category: ws.category }]));
      const placed = new Map(placements.map((item, position) => [item.id, { position, category: item.category }]));
      inner.noteChangeApplied();
      amendWorkstreams(placed);
      const outcome = await attemptCommand(() => pm.pmOrganizeWorkstreams([...placements]));
      if (outcome.ok) return deps.schedulePush();
      amendWorkstreams(before);
      reportError(outcome.error);
    },
    async setCategoryOfMembers(key: string, name: string | null): Promise<void> {
      if (deps.guardReadOnly()) return;
      const trimmed = name?.trim() ?? '';
      const category = trimmed === '' ? null : trimmed;
      const ids = categoryMemberIds(current().liveWorkstreams, key);
      if (ids.length === 0) return;
      const before = new Map(lists.workstreams.filter((ws) => ids.includes(ws.id)).map((ws) => [ws.id, { category: ws.category }]));
      inner.noteChangeApplied();
      amendWorkstreams(new Map([...before.keys()].map((id) => [id, { category }])));
      const outcome = await attemptCommand(() => pm.pmSetWorkstreamsCategory(ids, category));
      if (outcome.ok) return deps.schedulePush();
      amendWorkstreams(before);
      reportError(outcome.error);
    },
    /** False when refused, or stopped on a read-only workspace. */
    updateWorkstream: (id: string, fields: { name?: string | null; description?: string | null }): Promise<boolean> =>
      changeOf(id,
        () => pm.pmUpdateWorkstream(id, fields.name ?? null, fields.description ?? null),
        (ws, at) => {
          upsert('workstreams', ws, at);
          return true;
        },
        false
      ),
    archiveWorkstream: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmArchiveWorkstream(id),
        async () => {
          await state.load();
          inner.closeViewOf(id);
        },
        undefined
      ),
    restoreWorkstream: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmRestoreWorkstream(id),
        () => state.load(),
        undefined
      ),
    deleteWorkstream: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmDeleteWorkstream(id),
        () => {
          removeWhere('workstreams', (ws) => ws.id === id);
          removeWhere('links', (link) => link.workstream_id === id);
          inner.closeViewOf(id);
          return true;
        },
        false
      ),
    createWorkstreamLink: (workstreamId: string, targetId: string, isSpec = false): Promise<PmWorkstreamLink | null> =>
      change(
        () => pm.pmCreateLink(workstreamId, targetId, isSpec),
        (link, at) => {
          upsert('links', link, at);
          return link;
        },
        null
      ),
    deleteWorkstreamLink: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmDeleteLink(id),
        () => removeWhere('links', (link) => link.id === id),
        undefined
      ),
    setLinkSpec: (id: string, isSpec: boolean): Promise<void> =>
      changeOf(id,
        () => pm.pmSetLinkSpec(id, isSpec),
        (link, at) => upsert('links', link, at),
        undefined
      ),
    async createWorkstreamForObject(objectId: string, name: string): Promise<PmWorkstream | null> {
      const ws = await changes.createWorkstream(name);
      if (!ws) return null;
      const linked = await changes.createWorkstreamLink(ws.id, objectId, true);
      state.setSpace('project');
      state.openView({ kind: 'workstream', id: ws.id });
      // A refused link was told with its reason: the workstream stands unlinked, and no success is said.
      return linked ? ws : null;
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
        (task, at) => {
          upsert('tasks', task, at);
          deps.taskObjectChanged?.(task.id);
          return task;
        },
        null
      ),
    /**
     * False when refused or stopped on a read-only workspace. A refusal goes to
     * `tell`, the caller saying it beside the text it still holds.
     */
    seedTaskDescription: async (taskId: string, update: Uint8Array, tell: (error: CommandError) => void): Promise<boolean> =>
      !deps.guardReadOnly() && sent(() => insertContentUpdate(taskId, update), () => true, false, tell),
    updateTask: (id: string, update: PmTaskUpdate): Promise<boolean> =>
      changeOf(id,
        () => pm.pmUpdateTask(id, update, deps.memberName()),
        (task, at) => {
          upsert('tasks', task, at);
          if (update.title !== undefined) deps.taskObjectChanged?.(task.id);
          return true;
        },
        false
      ),
    setTaskStatus: (id: string, statusId: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmSetTaskStatus(id, statusId, deps.memberName()),
        (task, at) => {
          upsert('tasks', task, at);
          return true;
        },
        false
      ),
    triageTask: (id: string, workstreamId: string, deadline: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmTriageTask(id, workstreamId, deadline),
        (task, at) => {
          upsert('tasks', task, at);
          return true;
        },
        false
      ),
    moveTaskToWorkstream: (id: string, workstreamId: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmMoveTaskToWorkstream(id, workstreamId),
        (task, at) => {
          upsert('tasks', task, at);
          return true;
        },
        false
      ),
    untriageTask: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmUntriageTask(id),
        (task, at) => {
          upsert('tasks', task, at);
          return true;
        },
        false
      ),
    archiveTask: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmArchiveTask(id),
        () => {
          amend('tasks', id, { archived_at: nowSeconds() });
          inner.unselectTask(id);
          return true;
        },
        false
      ),
    restoreTask: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmRestoreTask(id),
        (task, at) => {
          upsert('tasks', task, at);
          return true;
        },
        false
      ),
    deleteTask: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmDeleteTask(id),
        () => {
          removeWhere('tasks', (task) => task.id === id);
          deps.taskObjectChanged?.(id);
          removeWhere('test_case_bugs', (link) => link.task_id === id);
          inner.unselectTask(id);
          return true;
        },
        false
      ),

    // ---- milestones ------------------------------------------------------------------------
    createMilestone: (name: string, dueDate: string): Promise<PmMilestone | null> =>
      change(
        () => pm.pmCreateMilestone(name, dueDate),
        (milestone, at) => {
          upsert('milestones', milestone, at);
          return milestone;
        },
        null
      ),
    updateMilestone: (id: string, fields: { name?: string | null; dueDate?: string | null }): Promise<boolean> =>
      changeOf(id,
        () => pm.pmUpdateMilestone(id, fields.name ?? null, fields.dueDate ?? null),
        (milestone, at) => {
          upsert('milestones', milestone, at);
          return true;
        },
        false
      ),
    closeMilestone: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmCloseMilestone(id),
        (milestone, at) => upsert('milestones', milestone, at),
        undefined
      ),
    cutMilestoneScope: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmCutMilestoneScope(id),
        async (milestone, at) => {
          upsert('milestones', milestone, at);
          await state.load();
        },
        undefined
      ),
    archiveMilestone: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmArchiveMilestone(id),
        () => {
          amend('milestones', id, { archived_at: nowSeconds() });
        },
        undefined
      ),
    restoreMilestone: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmRestoreMilestone(id),
        () => {
          amend('milestones', id, { archived_at: null });
        },
        undefined
      ),
    deleteMilestone: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmDeleteMilestone(id),
        () => {
          removeWhere('milestones', (m) => m.id === id);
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
        (testCase, at) => {
          upsert('test_cases', testCase, at);
          return testCase;
        },
        null
      ),
    updateTestCase: (id: string, fields: TestCaseFields): Promise<boolean> =>
      changeOf(id,
        () => pm.pmUpdateTestCase(id, fields),
        (testCase, at) => {
          upsert('test_cases', testCase, at);
          return true;
        },
        false
      ),
    setTestCaseResult: (id: string, result: TestResult): Promise<boolean> =>
      changeOf(id,
        () => pm.pmSetTestCaseResult(id, result),
        (testCase, at) => {
          upsert('test_cases', testCase, at);
          return true;
        },
        false
      ),
    archiveTestCase: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmArchiveTestCase(id),
        () => {
          amend('test_cases', id, { archived_at: nowSeconds() });
        },
        undefined
      ),
    restoreTestCase: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmRestoreTestCase(id),
        (testCase, at) => upsert('test_cases', testCase, at),
        undefined
      ),
    deleteTestCase: (id: string): Promise<boolean> =>
      changeOf(id,
        () => pm.pmDeleteTestCase(id),
        () => {
          removeWhere('test_cases', (t) => t.id === id);
          removeWhere('test_case_bugs', (link) => link.test_case_id === id);
          return true;
        },
        false
      ),
    linkBug: (testCaseId: string, taskId: string): Promise<PmTestCaseBug | null> =>
      change(
        () => pm.pmLinkBug(testCaseId, taskId, deps.memberName()),
        (link, at) => {
          upsert('test_case_bugs', link, at);
          return link;
        },
        null
      ),
    unlinkBug: (id: string): Promise<void> =>
      changeOf(id,
        () => pm.pmUnlinkBug(id),
        () => removeWhere('test_case_bugs', (link) => link.id === id),
        undefined
      ),
    async reportBugFromTestCase(testCase: Pick<PmTestCase, 'id' | 'title' | 'workstream_id'>): Promise<PmTask | null> {
      const task = await changes.createTask({
        title: `Bug — ${testCase.title}`,
        typeId: current().bugTaskType?.id ?? null,
        workstreamId: testCase.workstream_id
      });
      if (!task) return null;
      await changes.linkBug(testCase.id, task.id);
      return task;
    }
  };
  return Object.defineProperties(state, Object.getOwnPropertyDescriptors(changes)) as typeof state & typeof changes;
}

export function createPmStore(deps: PmStoreDeps) {
  return extendPmState(createPmState(deps));
}

export type PmStore = ReturnType<typeof createPmStore>;

export const pmStore: PmStore = extendPmState(pmStateParts);
