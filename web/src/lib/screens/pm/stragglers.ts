// The stragglers' tables: what each row's metric reads and how a table
// sorts (again at every change, unlike the task list).

import type { PmTask } from '$lib/api/commands/pm';
import { titleOrder } from '$lib/stores/pm-lists';
import { dueDateLabel } from '$lib/views/layouts/rows';
import type { SortState } from './task-list';

export type StragglerKey = 'title' | 'workstream' | 'metric';

/** The local midnight of a "YYYY-MM-DD" deadline, read from the text itself; without one, after every date. */
export function deadlineTime(deadline: string | null): number {
  const match = deadline ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(deadline) : null;
  if (!match) return Infinity;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).getTime();
}

export const lateLabel = (task: Pick<PmTask, 'deadline'>): string => (task.deadline ? dueDateLabel(task.deadline, true) : 'en retard');

export type StragglerSortInput = {
  metricValue(task: PmTask): number;
  workstreamName(id: string | null): string;
};

/** No key keeps the list's order; ties keep it too. */
export function sortStragglers(list: readonly PmTask[], sort: SortState<StragglerKey>, input: StragglerSortInput): PmTask[] {
  const key = sort.key;
  if (key === null) return [...list];
  const sign = sort.direction === 'desc' ? -1 : 1;
  const value = (task: PmTask): string | number =>
    key === 'title' ? task.title : key === 'workstream' ? input.workstreamName(task.workstream_id) : input.metricValue(task);
  const keyed = list.map((task) => ({ task, value: value(task) }));
  keyed.sort((a, b) => {
    if (typeof a.value === 'string') return sign * titleOrder.compare(a.value, b.value as string);
    const x = a.value;
    const y = b.value as number;
    return x === y ? 0 : sign * (x < y ? -1 : 1);
  });
  return keyed.map((entry) => entry.task);
}
