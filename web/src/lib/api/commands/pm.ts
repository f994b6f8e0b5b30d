// Project-management commands. Records travel as the native side writes
// them (snake_case keys), and the project store keeps them so. Authors and
// actors are member usernames, given by the caller.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export type PmWorkstream = {
  id: string;
  name: string;
  description: string | null;
  archived_at: number | null;
  created_at: number;
  created_by: string;
  position: number;
  category: string | null;
};
export type PmTask = {
  id: string;
  title: string;
  type_id: string | null;
  status: string;
  workstream_id: string | null;
  milestone_id: string | null;
  disciplines: string;
  deadline: string | null;
  assignee: string | null;
  checklist: string;
  author: string;
  validated_by: string | null;
  archived_at: number | null;
  position: number;
  created_at: number;
  status_changed_at: number;
  number: number;
};
export type StatusCategory = 'todo' | 'in_progress' | 'in_validation' | 'done';
export type TaskStatus = { id: string; label: string; category: StatusCategory; color: string | null; position: number };
export type PmMilestone = {
  id: string;
  name: string;
  due_date: string;
  closed_at: number | null;
  closed_done: number | null;
  closed_total: number | null;
  archived_at: number | null;
  created_at: number;
};
export type PmTaskType = { id: string; name: string; color: string; position: number };
export type PmDiscipline = { id: string; name: string; color: string; position: number };
export type TestResult = 'passed' | 'failed' | 'not_run';
export type PmTestCase = {
  id: string;
  workstream_id: string;
  title: string;
  expected: string;
  last_result: TestResult | null;
  last_run_at: number | null;
  archived_at: number | null;
  position: number;
  number: number;
  prerequisites: string;
  steps: string;
  observed: string;
  severity: string;
  disciplines: string;
};
export type PmWorkstreamLink = { id: string; workstream_id: string; target_kind: string; target_id: string; is_spec: boolean };
export type PmTestCaseBug = { id: string; test_case_id: string; task_id: string; created_at: number; created_by: string };
export type PmNotification = {
  id: string;
  kind: string;
  target: string;
  actor: string;
  task_id: string | null;
  node_id: string | null;
  context: string | null;
  created_at: number;
};
export type PmState = {
  workstreams: PmWorkstream[];
  tasks: PmTask[];
  task_statuses: TaskStatus[];
  milestones: PmMilestone[];
  task_types: PmTaskType[];
  disciplines: PmDiscipline[];
  test_cases: PmTestCase[];
  links: PmWorkstreamLink[];
  test_case_bugs: PmTestCaseBug[];
};
export type WorkstreamPlacement = { id: string; category: string | null };
export type NewPmTask = { title: string; type_id: string | null; workstream_id: string | null; deadline: string | null; author: string };
export type PmTaskUpdate = Partial<{
  title: string;
  type_id: string | null;
  deadline: string | null;
  disciplines: string;
  checklist: string;
  milestone_id: string | null;
  assignee: string | null;
}>;
export type TestCaseFields = {
  title: string;
  expected: string;
  prerequisites: string;
  steps: string;
  observed: string;
  severity: string;
  disciplines: string;
};
export type NotificationInput = {
  kind: string;
  target: string;
  actor: string;
  taskId: string | null;
  nodeId: string | null;
  context: string | null;
};

export const pmKeys = {
  pm_get_state: [],
  pm_state_revision: [],
  pm_enable_module: [],
  pm_take_notifications: ['username'],
  pm_create_notification: ['kind', 'target', 'actor', 'taskId', 'nodeId', 'context'],
  pm_create_workstream: ['name', 'createdBy'],
  pm_update_workstream: ['id', 'name', 'description'],
  pm_archive_workstream: ['id'],
  pm_restore_workstream: ['id'],
  pm_delete_workstream: ['id'],
  pm_organize_workstreams: ['items'],
  pm_set_workstreams_category: ['ids', 'category'],
  pm_create_task: ['new'],
  pm_update_task: ['id', 'update', 'actor'],
  pm_set_task_status: ['id', 'status', 'actor'],
  pm_triage_task: ['id', 'workstreamId', 'deadline'],
  pm_move_task_to_workstream: ['id', 'workstreamId'],
  pm_set_task_position: ['id', 'position'],
  pm_untriage_task: ['id'],
  pm_archive_task: ['id'],
  pm_restore_task: ['id'],
  pm_delete_task: ['id'],
  pm_create_milestone: ['name', 'dueDate'],
  pm_update_milestone: ['id', 'name', 'dueDate'],
  pm_close_milestone: ['id'],
  pm_cut_milestone_scope: ['id'],
  pm_archive_milestone: ['id'],
  pm_restore_milestone: ['id'],
  pm_delete_milestone: ['id'],
  pm_create_test_case: ['workstreamId', 'title', 'expected', 'prerequisites', 'steps', 'severity', 'disciplines'],
  pm_update_test_case: ['id', 'title', 'expected', 'prerequisites', 'steps', 'observed', 'severity', 'disciplines'],
  pm_set_test_case_result: ['id', 'result'],
  pm_archive_test_case: ['id'],
  pm_restore_test_case: ['id'],
  pm_delete_test_case: ['id'],
  pm_upsert_task_type: ['taskType'],
  pm_delete_task_type: ['id', 'fallbackId'],
  pm_upsert_discipline: ['discipline'],
  pm_delete_discipline: ['id'],
  pm_create_link: ['workstreamId', 'targetId', 'isSpec'],
  pm_delete_link: ['id'],
  pm_set_link_spec: ['id', 'isSpec'],
  pm_link_bug: ['testCaseId', 'taskId', 'createdBy'],
  pm_unlink_bug: ['id']
} as const satisfies CommandKeys;

const byId = (command: string) => (id: string) => invokeCommand<null>(command, { id });
const recordById = <T>(command: string) => (id: string) => invokeCommand<T>(command, { id });

export const pmGetState = () => invokeCommand<PmState>('pm_get_state');
export const pmStateRevision = () => invokeCommand<number>('pm_state_revision');
export const pmEnableModule = () => invokeCommand<null>('pm_enable_module');
export const pmTakeNotifications = async (username: string) => {
  const reply = await invokeCommand<unknown>('pm_take_notifications', { username });
  return Array.isArray(reply) ? (reply as PmNotification[]) : [];
};
export const pmCreateNotification = (input: NotificationInput) =>
  invokeCommand<PmNotification>('pm_create_notification', { ...input });
export const pmCreateWorkstream = (name: string, createdBy: string) =>
  invokeCommand<PmWorkstream>('pm_create_workstream', { name, createdBy });
export const pmUpdateWorkstream = (id: string, name: string | null, description: string | null) =>
  invokeCommand<PmWorkstream>('pm_update_workstream', { id, name, description });
export const pmArchiveWorkstream = byId('pm_archive_workstream');
export const pmRestoreWorkstream = byId('pm_restore_workstream');
export const pmDeleteWorkstream = byId('pm_delete_workstream');
export const pmOrganizeWorkstreams = (items: WorkstreamPlacement[]) =>
  invokeCommand<null>('pm_organize_workstreams', { items: items.map(({ id, category }) => ({ id, category })) });
export const pmSetWorkstreamsCategory = (ids: string[], category: string | null) =>
  invokeCommand<null>('pm_set_workstreams_category', { ids, category });
export const pmCreateTask = (task: NewPmTask) => invokeCommand<PmTask>('pm_create_task', { new: task });
export const pmUpdateTask = (id: string, update: PmTaskUpdate, actor: string) =>
  invokeCommand<PmTask>('pm_update_task', { id, update, actor });
export const pmSetTaskStatus = (id: string, status: string, actor: string) =>
  invokeCommand<PmTask>('pm_set_task_status', { id, status, actor });
export const pmTriageTask = (id: string, workstreamId: string, deadline: string) =>
  invokeCommand<PmTask>('pm_triage_task', { id, workstreamId, deadline });
export const pmMoveTaskToWorkstream = (id: string, workstreamId: string) =>
  invokeCommand<PmTask>('pm_move_task_to_workstream', { id, workstreamId });
export const pmSetTaskPosition = (id: string, position: number) => invokeCommand<null>('pm_set_task_position', { id, position });
export const pmUntriageTask = recordById<PmTask>('pm_untriage_task');
export const pmArchiveTask = byId('pm_archive_task');
export const pmRestoreTask = recordById<PmTask>('pm_restore_task');
export const pmDeleteTask = byId('pm_delete_task');
export const pmCreateMilestone = (name: string, dueDate: string) => invokeCommand<PmMilestone>('pm_create_milestone', { name, dueDate });
export const pmUpdateMilestone = (id: string, name: string | null, dueDate: string | null) =>
  invokeCommand<PmMilestone>('pm_update_milestone', { id, name, dueDate });
export const pmCloseMilestone = recordById<PmMilestone>('pm_close_milestone');
export const pmCutMilestoneScope = recordById<PmMilestone>('pm_cut_milestone_scope');
export const pmArchiveMilestone = byId('pm_archive_milestone');
export const pmRestoreMilestone = byId('pm_restore_milestone');
export const pmDeleteMilestone = byId('pm_delete_milestone');
export const pmCreateTestCase = (
  workstreamId: string,
  fields: Pick<TestCaseFields, 'title' | 'expected' | 'prerequisites' | 'steps' | 'severity' | 'disciplines'>
) => invokeCommand<PmTestCase>('pm_create_test_case', { workstreamId, ...fields });
export const pmUpdateTestCase = (id: string, fields: TestCaseFields) => invokeCommand<PmTestCase>('pm_update_test_case', { id, ...fields });
export const pmSetTestCaseResult = (id: string, result: TestResult) => invokeCommand<PmTestCase>('pm_set_test_case_result', { id, result });
export const pmArchiveTestCase = byId('pm_archive_test_case');
export const pmRestoreTestCase = recordById<PmTestCase>('pm_restore_test_case');
export const pmDeleteTestCase = byId('pm_delete_test_case');
export const pmUpsertTaskType = (taskType: PmTaskType) => invokeCommand<null>('pm_upsert_task_type', { taskType });
export const pmDeleteTaskType = (id: string, fallbackId: string | null) => invokeCommand<null>('pm_delete_task_type', { id, fallbackId });
export const pmUpsertDiscipline = (discipline: PmDiscipline) => invokeCommand<null>('pm_upsert_discipline', { discipline });
export const pmDeleteDiscipline = byId('pm_delete_discipline');
export const pmCreateLink = (workstreamId: string, targetId: string, isSpec: boolean) =>
  invokeCommand<PmWorkstreamLink>('pm_create_link', { workstreamId, targetId, isSpec });
export const pmDeleteLink = byId('pm_delete_link');
export const pmSetLinkSpec = (id: string, isSpec: boolean) => invokeCommand<PmWorkstreamLink>('pm_set_link_spec', { id, isSpec });
export const pmLinkBug = (testCaseId: string, taskId: string, createdBy: string) =>
  invokeCommand<PmTestCaseBug>('pm_link_bug', { testCaseId, taskId, createdBy });
export const pmUnlinkBug = byId('pm_unlink_bug');
