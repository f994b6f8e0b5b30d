// The order of the task table: its comparisons, its frozen row list (an edit
// never makes a row jump away under the pointer) and the window of rows
// drawn for a scroll position.

import type { PmTask } from '$lib/api/commands/pm';
import { titleOrder } from '$lib/stores/pm-lists';

export type SortKey = 'title' | 'workstream' | 'status' | 'deadline';
export type SortDirection = 'asc' | 'desc';
export type SortState<K extends string = SortKey> = { key: K | null; direction: SortDirection };

export const INITIAL_SORT: SortState = { key: null, direction: 'asc' };

/** The same key flips the direction; another key starts ascending (every sortable table of the project views). */
export const nextSort = <K extends string>(sort: SortState<K>, key: K): SortState<K> =>
  sort.key === key ? { key, direction: sort.direction === 'asc' ? 'desc' : 'asc' } : { key, direction: 'asc' };

export type SortContext = {
  /** The workstream's name, empty for none or a vanished one. */
  workstreamName(id: string | null): string;
  /** The status's place; a vanished status ranks after every existing one. */
  statusRank(id: string): number;
};

const NO_DEADLINE = '\uffff';

/** What a task is compared by under a key: texts through the French collator, ranks and deadlines as they are. */
function sortValue(key: SortKey, task: PmTask, context: SortContext): string | number {
  switch (key) {
    case 'title':
      return task.title;
    case 'workstream':
      return context.workstreamName(task.workstream_id);
    case 'status':
      return context.statusRank(task.status);
    case 'deadline':
      return task.deadline ?? NO_DEADLINE;
  }
}

const collated = (key: SortKey) => key === 'title' || key === 'workstream';

/** The tasks in the sort's order; ties (and no key) keep the input order. */
export function sortTasks(tasks: readonly PmTask[], sort: SortState, context: SortContext): PmTask[] {
  const key = sort.key;
  if (key === null) return [...tasks];
  const sign = sort.direction === 'desc' ? -1 : 1;
  // Each task's value is read once, not once per comparison; the sort is stable.
  const keyed = tasks.map((task) => ({ task, value: sortValue(key, task, context) }));
  const compare = collated(key)
    ? (a: string | number, b: string | number) => titleOrder.compare(a as string, b as string)
    : (a: string | number, b: string | number) => (a === b ? 0 : a < b ? -1 : 1);
  keyed.sort((a, b) => sign * compare(a.value, b.value));
  return keyed.map((entry) => entry.task);
}

export type FrozenInput = {
  tasks: readonly PmTask[];
  matching: readonly PmTask[];
  filterKey: string;
  sort: SortState;
  context: SortContext;
};

export type ShownRow = { task: PmTask; filteredOut: boolean };

/**
 * The table's row order, recomputed only when the sort, the filters or the
 * set of tasks changes: between two of those, rows stay where they are,
 * a task that stopped matching stays dimmed, one that started to match
 * waits for the next recomputation.
 */
export function createFrozenOrder() {
  let viewSignature: string | null = null;
  let setSignature: string | null = null;
  let rowIds: string[] = [];

  return {
    /** The rows to show now. */
    rows(input: FrozenInput): ShownRow[] {
      const view = `${input.sort.key ?? ''}|${input.sort.direction}|${input.filterKey}`;
      const set = input.tasks
        .map((task) => task.id)
        .sort()
        .join(',');
      if (view !== viewSignature || set !== setSignature) {
        rowIds = sortTasks(input.matching, input.sort, input.context).map((task) => task.id);
        viewSignature = view;
        setSignature = set;
      }
      const byId = new Map(input.tasks.map((task) => [task.id, task]));
      const matching = new Set(input.matching.map((task) => task.id));
      const shown: ShownRow[] = [];
      for (const id of rowIds) {
        const task = byId.get(id);
        if (task) shown.push({ task, filteredOut: !matching.has(id) });
      }
      return shown;
    },
    /** The recorded row ids (tests). */
    get rowIds(): readonly string[] {
      return rowIds;
    }
  };
}
