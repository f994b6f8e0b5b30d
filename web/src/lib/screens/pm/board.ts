// The Overview's lanes, a board's status columns and what a card dropped on
// a column does. Pure over the store's records; the drop runs through the
// store's operations passed in, so a refused move is seen and stops there.

import type { PmTask, PmWorkstream, TaskStatus } from '$lib/api/commands/pm';

export type Lane = { workstream: PmWorkstream; tasks: PmTask[] };

/** One lane per live workstream, in order; while a filter is on, lanes without a task are dropped. */
export function overviewLanes(workstreams: readonly PmWorkstream[], tasks: readonly PmTask[], filtered: boolean): Lane[] {
  const byWorkstream = new Map<string, PmTask[]>();
  for (const task of tasks) {
    if (task.workstream_id === null) continue;
    const list = byWorkstream.get(task.workstream_id);
    if (list) list.push(task);
    else byWorkstream.set(task.workstream_id, [task]);
  }
  const lanes = workstreams.map((workstream) => ({ workstream, tasks: byWorkstream.get(workstream.id) ?? [] }));
  return filtered ? lanes.filter((lane) => lane.tasks.length > 0) : lanes;
}

export const taskCountText = (n: number): string => `${n} ${n === 1 ? 'tâche' : 'tâches'}`;

export type Column = { status: TaskStatus; tasks: PmTask[] };

/** One column per shown status; each task in the column its status points at, in the input's order. */
export function boardColumns(statuses: readonly TaskStatus[], tasks: readonly PmTask[], columnOf: (task: PmTask) => string): Column[] {
  const columns = statuses.map((status) => ({ status, tasks: [] as PmTask[] }));
  const byId = new Map(columns.map((column) => [column.status.id, column]));
  for (const task of tasks) byId.get(columnOf(task))?.tasks.push(task);
  return columns;
}

/** A card's height before it is drawn (a one-line title), and the room between two cards of a column. */
export const TASK_CARD_PX = 89;
export const TASK_CARD_GAP = 6;
/** Room between two lanes of the Overview. */
export const LANE_GAP = 16;
/** The attribute that carries a drawn lane's index: its columns' cards carry their own. */
export const LANE_INDEX_ATTRIBUTE = 'data-lane-index';
// Around a lane's tallest column: the lane's header and borders, the
// board's padding, the column's padding, borders and head.
const LANE_CHROME_PX = 35 + 2 + 24 + 18 + 28;
const COLUMN_MIN_PX = 48;
const QUICK_CREATE_PX = 28;
/** A lane without a card. */
export const EMPTY_LANE_PX = LANE_CHROME_PX + COLUMN_MIN_PX;

/**
 * A lane's height before it is drawn: its tallest column (cards of one line,
 * the quick creation under the cards of `quickCreateStatusId`) and the room
 * around it, so that the lanes not drawn hold about the room they would.
 */
export function laneHeight(
  tasks: readonly PmTask[],
  statuses: readonly TaskStatus[],
  columnOf: (task: PmTask) => string,
  quickCreateStatusId: string | null
): number {
  const counts = new Map(statuses.map((status) => [status.id, 0]));
  for (const task of tasks) {
    const id = columnOf(task);
    const count = counts.get(id);
    if (count !== undefined) counts.set(id, count + 1);
  }
  let tallest = COLUMN_MIN_PX;
  for (const [id, count] of counts) {
    const cards = count === 0 ? 0 : count * (TASK_CARD_PX + TASK_CARD_GAP) - TASK_CARD_GAP;
    const quick = id === quickCreateStatusId ? QUICK_CREATE_PX + (count === 0 ? 0 : TASK_CARD_GAP) : 0;
    tallest = Math.max(tallest, cards + quick);
  }
  return LANE_CHROME_PX + tallest;
}

/** A "done" column refuses a task its user may not validate. */
export const refusesDrop = (status: Pick<TaskStatus, 'category'>, canValidate: boolean): boolean =>
  status.category === 'done' && !canValidate;

/** The dragged task: the one the store records, else the dragged text when it names a task of the store. */
export function draggedTask(storeId: string | null, text: string, taskById: (id: string) => PmTask | undefined): PmTask | undefined {
  return taskById(storeId ?? text.trim());
}

export type DropSteps = {
  moveTaskToWorkstream(id: string, workstreamId: string): Promise<boolean>;
  setTaskStatus(id: string, statusId: string): Promise<boolean>;
};

/**
 * A card dropped on a column of `workstreamId`'s board (null for a lane-less
 * board): moved to that workstream when it belongs to another, then given
 * the column's status when it differs. A refused move stops there, so the
 * task never changes column inside the workstream it stays in.
 */
export async function dropTask(
  task: Pick<PmTask, 'id' | 'status' | 'workstream_id'>,
  workstreamId: string | null,
  columnStatusId: string,
  steps: DropSteps
): Promise<void> {
  if (workstreamId !== null && task.workstream_id !== workstreamId) {
    if (!(await steps.moveTaskToWorkstream(task.id, workstreamId))) return;
  }
  if (task.status !== columnStatusId) await steps.setTaskStatus(task.id, columnStatusId);
}

/** The two renders of a task view, for its "Rendu" segmented control. */
export const RENDERS = [
  { value: 'board', label: 'Board' },
  { value: 'list', label: 'Liste' }
] as const;
