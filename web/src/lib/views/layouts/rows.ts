// Texts of list rows and task rows.

import { formatValue, type PropertyDefinition } from '$lib/api/values';

/** A list row's height before it is drawn and measured. */
export const LIST_ROW_PX = 30;

/** "#" and the number padded to three digits; none or zero gives "#—". */
export function formatTaskNumber(number: number | null | undefined): string {
  if (!number || !Number.isFinite(number)) return '#—';
  return `#${String(Math.trunc(number)).padStart(3, '0')}`;
}

/** "2026-03-05" → "05/03/26"; a text that is not such a date is shown unchanged. */
export function formatDueDate(text: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return match ? `${match[3]}/${match[2]}/${match[1].slice(2)}` : text;
}

/** Late: not finished and due before today (both "YYYY-MM-DD"). */
export const isTaskLate = (deadline: string | null | undefined, finished: boolean, today: string): boolean =>
  !finished && !!deadline && deadline < today;

export function dueDateLabel(deadline: string, late: boolean): string {
  return late ? `${formatDueDate(deadline)} · en retard` : formatDueDate(deadline);
}

/**
 * The short preview of a row: the first two header properties of the type
 * (its own, in order), as texts, empty ones dropped.
 */
export function rowPreview(
  definitions: readonly PropertyDefinition[],
  valueOf: (definitionId: string) => unknown
): string {
  return definitions
    .filter((definition) => definition.isShownInHeader && definition.ownerObjectId === null)
    .slice(0, 2)
    .map((definition) => formatValue(valueOf(definition.id), definition.valueKind))
    .filter((text) => text !== '')
    .join(' · ');
}
