// What the in-place editors of a task offer and show: the options of each
// picker, the chip colours (peers write them, so they pass the page's colour
// check), the validation age and the lateness of a deadline.

import type { PmDiscipline, PmMilestone, PmTask, PmTaskType, PmWorkstream, TaskStatus } from '$lib/api/commands/pm';
import type { MemberRecord } from '$lib/api/username';
import { safeCssColor } from '$lib/editor/marks/css';
import { daysSince, parseJsonList } from '$lib/stores/pm-lists';

/** One choice of a picker (the options of the page's inline field menu). */
export type MenuOption = { value: string; label: string; color?: string; hint?: string; disabled?: boolean };

/** The muted colour a refused or missing colour draws with. */
export const MUTED_CHIP_COLOR = 'var(--text-muted)';

/** A colour a peer wrote, or the muted colour when the page's check refuses it. */
export const chipColor = (color: string | null | undefined): string => safeCssColor(color) ?? MUTED_CHIP_COLOR;

// One list per list of types (the store replaces it whole on a change), shared
// by every card and row that draws a type picker: a screen holds hundreds.
const madeTypeOptions = new WeakMap<readonly PmTaskType[], MenuOption[]>();
export function typeOptions(taskTypes: readonly PmTaskType[]): MenuOption[] {
  let options = madeTypeOptions.get(taskTypes);
  if (options === undefined) {
    options = [{ value: '', label: '—' }, ...taskTypes.map((type) => ({ value: type.id, label: type.name, color: chipColor(type.color) }))];
    madeTypeOptions.set(taskTypes, options);
  }
  return options;
}

/** A "done" status cannot be chosen by someone who may not validate the task. */
export function statusOptions(statuses: readonly TaskStatus[], canValidate: boolean): MenuOption[] {
  return statuses.map((status) => ({
    value: status.id,
    label: status.label,
    color: status.color ? chipColor(status.color) : undefined,
    disabled: status.category === 'done' && !canValidate
  }));
}

export function workstreamOptions(workstreams: readonly PmWorkstream[]): MenuOption[] {
  return [{ value: '', label: 'à trier' }, ...workstreams.map((ws) => ({ value: ws.id, label: ws.name }))];
}

/** Milestones offered to a task: live ones, a closed one only to the task that already carries it. */
export function offeredMilestones(milestones: readonly PmMilestone[], task: Pick<PmTask, 'milestone_id'>): PmMilestone[] {
  return milestones.filter((m) => m.archived_at === null && (m.closed_at === null || m.id === task.milestone_id));
}

export function milestoneOptions(milestones: readonly PmMilestone[], task: Pick<PmTask, 'milestone_id'>): MenuOption[] {
  return [
    { value: '', label: 'Aucune' },
    ...offeredMilestones(milestones, task).map((m) => ({ value: m.id, label: m.name, hint: m.closed_at !== null ? 'clôturée' : undefined }))
  ];
}

/** The milestone editor exists only while milestones are on and one is not archived. */
export const showsMilestones = (enabled: boolean, milestones: readonly PmMilestone[]): boolean =>
  enabled && milestones.some((m) => m.archived_at === null);

export function assigneeOptions(members: readonly MemberRecord[]): MenuOption[] {
  return [
    { value: '', label: 'Personne' },
    ...members.map((member) => ({ value: member.username, label: member.display_name.trim() || member.username }))
  ];
}

/** The task's discipline ids that still exist, in the task's order. */
export function taskDisciplines(task: Pick<PmTask, 'disciplines'>, disciplines: readonly PmDiscipline[]): PmDiscipline[] {
  const byId = new Map(disciplines.map((d) => [d.id, d]));
  const shown: PmDiscipline[] = [];
  for (const id of parseJsonList(task.disciplines)) {
    const discipline = typeof id === 'string' ? byId.get(id) : undefined;
    if (discipline && !shown.includes(discipline)) shown.push(discipline);
  }
  return shown;
}

/** Whole days in validation, or null when not in validation or for less than a day. */
export function validationAge(inValidation: boolean, statusChangedAt: number, nowMs: number): number | null {
  if (!inValidation) return null;
  const days = daysSince(statusChangedAt, nowMs);
  return days >= 1 ? days : null;
}

export const validationAgeTitle = (days: number): string => `En validation depuis ${days} ${days > 1 ? 'jours' : 'jour'}`;

export type ChecklistItem = { id: string; text: string; done: boolean };

/** The checklist items that have the expected shape; anything else is dropped. */
export function parseChecklist(text: string | null | undefined): ChecklistItem[] {
  const items: ChecklistItem[] = [];
  for (const item of parseJsonList(text)) {
    if (item && typeof item === 'object') {
      const { id, text: label, done } = item as Record<string, unknown>;
      if (typeof id === 'string' && typeof label === 'string') items.push({ id, text: label, done: done === true });
    }
  }
  return items;
}

export function checklistProgress(text: string | null | undefined): { done: number; total: number } {
  const items = parseChecklist(text);
  return { done: items.filter((item) => item.done).length, total: items.length };
}

/** The title a commit sends: the trimmed text when not empty and different, else nothing. */
export function titleToSend(edited: string, stored: string): string | null {
  const trimmed = edited.trim();
  return trimmed === '' || trimmed === stored ? null : trimmed;
}

/**
 * The edited title after the selected task or its stored title changed: a
 * new task always shows its title; the same task's rename by a peer does not
 * replace what the user is typing in the focused field.
 */
export function editedTitleAfter(change: { sameTask: boolean; focused: boolean; edited: string; stored: string }): string {
  return change.sameTask && change.focused ? change.edited : change.stored;
}

/** A new checklist line, or nothing for a blank text. */
export function newChecklistItem(text: string, makeId: () => string): ChecklistItem | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : { id: makeId(), text: trimmed, done: false };
}

/** The discipline ids with `id` added at the end, or removed when present. */
export function toggledDisciplines(ids: readonly unknown[], id: string): unknown[] {
  return ids.includes(id) ? ids.filter((known) => known !== id) : [...ids, id];
}
