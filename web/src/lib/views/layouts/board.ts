// How a board arranges objects into columns and what dropping a card on a
// column means. Pure: the board component feeds them the stores' state.

import type { TaskStatus } from '$lib/api/commands/pm';

export type BoardColumn<T> = { key: string; label: string; color: string | null; objects: T[] };
export type Grouping<T> = { columns: BoardColumn<T>[]; uncategorized: T[] };
type ColumnShape = { key: string; label: string; color: string | null };

/** Objects keep their incoming order inside each column and in the uncategorized list. */
export function groupIntoColumns<T>(
  objects: readonly T[],
  columns: readonly ColumnShape[],
  keyOf: (object: T) => string | null | undefined
): Grouping<T> {
  const built = columns.map((column) => ({ ...column, objects: [] as T[] }));
  const byKey = new Map<string, BoardColumn<T>>();
  for (const column of built) if (!byKey.has(column.key)) byKey.set(column.key, column);
  const uncategorized: T[] = [];
  for (const object of objects) {
    const key = keyOf(object);
    const column = key === null || key === undefined ? undefined : byKey.get(key);
    if (column) column.objects.push(object);
    else uncategorized.push(object);
  }
  return { columns: built, uncategorized };
}

export function groupByOptions<T>(objects: readonly T[], options: readonly string[], valueOf: (object: T) => unknown): Grouping<T> {
  return groupIntoColumns(
    objects,
    options.map((option) => ({ key: option, label: option, color: null })),
    (object) => {
      const value = valueOf(object);
      return typeof value === 'string' && value !== '' ? value : null;
    }
  );
}

export function groupByStatuses<T>(
  objects: readonly T[],
  statuses: readonly Pick<TaskStatus, 'id' | 'label' | 'color'>[],
  keyOf: (object: T) => string | null | undefined
): Grouping<T> {
  return groupIntoColumns(
    objects,
    statuses.map((status) => ({ key: status.id, label: status.label, color: status.color ?? null })),
    keyOf
  );
}

/**
 * What a drop of `objectId` on the column `targetKey` does. The id comes from
 * drag data, which another window may have written: only an object of this
 * grouping moves, and never onto its own column.
 */
export function columnMove<T extends { id: string }>(
  grouping: Grouping<T>,
  objectId: string,
  targetKey: string
): { object: T; targetKey: string } | null {
  if (!grouping.columns.some((column) => column.key === targetKey)) return null;
  for (const column of grouping.columns) {
    const object = column.objects.find((candidate) => candidate.id === objectId);
    if (object) return column.key === targetKey ? null : { object, targetKey };
  }
  const object = grouping.uncategorized.find((candidate) => candidate.id === objectId);
  return object ? { object, targetKey } : null;
}

/** A board card's height before it is drawn and measured, and the room between two cards. */
export const BOARD_CARD_PX = 30;
export const BOARD_CARD_GAP = 4;
