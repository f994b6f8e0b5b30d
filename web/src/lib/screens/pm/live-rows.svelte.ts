// Which rows of a long task table (or cards of a long list) are live (their in-place editors drawn):
// the one the pointer or the focus last reached. A short table keeps every
// row live; a long one draws the others still, as plain markup, since
// mounting every row's editors while scrolling is what made long lists stall.

/** A cell of a task row; "metric" is the table's own cell. */
export type TaskColumn = 'id' | 'type' | 'title' | 'workstream' | 'status' | 'disciplines' | 'milestone' | 'deadline' | 'assignee' | 'metric' | 'actions';

/** Tables of more rows than this draw still rows. */
export const STILL_ABOVE = 100;

/** Rows passing under a pointer that does not move, while the table scrolls, are not reached. */
const SCROLL_QUIET_MS = 200;

/** `row` picks a row (or a card) out of what the pointer or the focus reached. */
export function createLiveRows(rowCount: () => number, row = 'tr[data-task-id]') {
  let liveId = $state<string | null>(null);
  let scrolledAt = 0;
  return {
    isLive(id: string): boolean {
      return rowCount() <= STILL_ABOVE || id === liveId;
    },
    /** The table scrolled: the pointer's rows are not reached for a moment. */
    scrolled() {
      scrolledAt = performance.now();
    },
    /** A pointer move or a focus inside the table's body. */
    reach(event: Event) {
      if (rowCount() <= STILL_ABOVE) return;
      if (event.type === 'pointermove' && performance.now() - scrolledAt < SCROLL_QUIET_MS) return;
      const id = (event.target as Element | null)?.closest<HTMLElement>(row)?.dataset.taskId;
      if (id && id !== liveId) liveId = id;
    }
  };
}
