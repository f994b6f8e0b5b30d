// The task creation form as plain data: its first values, when it may be
// sent, and the two calls it comes down to (the creation itself, then the
// optional fields in one change).

import type { PmMilestone, PmTaskType, PmTaskUpdate } from '$lib/api/commands/pm';

export const DEFAULT_TASK_TYPE_NAME = 'Tâche';

export type Criterion = { id: string; text: string; done: boolean };

export type TaskForm = {
  title: string;
  typeId: string;
  workstreamId: string;
  deadline: string;
  assignee: string;
  milestoneId: string;
  disciplineIds: string[];
  criteria: Criterion[];
};

/** The type named "Tâche", else the first type, else none (the empty text). */
export function initialTaskTypeId(types: readonly Pick<PmTaskType, 'id' | 'name'>[]): string {
  return (types.find((type) => type.name === DEFAULT_TASK_TYPE_NAME) ?? types[0])?.id ?? '';
}

export function initialTaskForm(types: readonly Pick<PmTaskType, 'id' | 'name'>[], workstreamId = ''): TaskForm {
  return {
    title: '',
    typeId: initialTaskTypeId(types),
    workstreamId,
    deadline: '',
    assignee: '',
    milestoneId: '',
    disciplineIds: [],
    criteria: []
  };
}

/** Milestones a new task may join: neither archived nor closed. */
export const openMilestones = <M extends Pick<PmMilestone, 'archived_at' | 'closed_at'>>(milestones: readonly M[]): M[] =>
  milestones.filter((milestone) => milestone.archived_at === null && milestone.closed_at === null);

/** A title, and a deadline whenever a workstream is chosen. */
export function canCreateTask(form: Pick<TaskForm, 'title' | 'workstreamId' | 'deadline'>, busy: boolean): boolean {
  if (busy || form.title.trim() === '') return false;
  return form.workstreamId === '' || form.deadline !== '';
}

/** What the creation command receives; without a workstream the deadline is dropped. */
export function taskCreation(form: TaskForm): { title: string; typeId: string | null; workstreamId: string | null; deadline: string | null } {
  const workstreamId = form.workstreamId === '' ? null : form.workstreamId;
  return {
    title: form.title.trim(),
    typeId: form.typeId === '' ? null : form.typeId,
    workstreamId,
    deadline: workstreamId !== null && form.deadline !== '' ? form.deadline : null
  };
}

/** The fields filled beyond the creation's, or null when there are none. */
export function taskCompletion(form: TaskForm): PmTaskUpdate | null {
  const update: PmTaskUpdate = {};
  if (form.assignee !== '') update.assignee = form.assignee;
  if (form.disciplineIds.length > 0) update.disciplines = JSON.stringify(form.disciplineIds);
  if (form.criteria.length > 0) update.checklist = JSON.stringify(form.criteria);
  if (form.milestoneId !== '') update.milestone_id = form.milestoneId;
  return Object.keys(update).length > 0 ? update : null;
}

/** The list with the trimmed text added last, or the same list for a blank text. */
export function withCriterion(criteria: readonly Criterion[], text: string, newId: () => string): Criterion[] {
  const trimmed = text.trim();
  if (trimmed === '') return [...criteria];
  return [...criteria, { id: newId(), text: trimmed, done: false }];
}

export function toggledId(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((known) => known !== id) : [...ids, id];
}

/** An Enter that stands for "send": not one that ends an input method's composition. */
export const isSendingEnter = (event: Pick<KeyboardEvent, 'key' | 'isComposing' | 'keyCode'>): boolean =>
  event.key === 'Enter' && !event.isComposing && event.keyCode !== 229;

/** How a member is offered: the display name, else the user name; the value is the user name. */
export const memberOption = (member: { username: string; display_name: string }) => ({
  value: member.username,
  label: member.display_name.trim() !== '' ? member.display_name : member.username
});
