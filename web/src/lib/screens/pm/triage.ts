// The triage queue's texts and order: ages in whole days since capture,
// late from a week, and the queue sorted by title or age.

import type { PmTask } from '$lib/api/commands/pm';
import { byCreation, daysSince, titleOrder } from '$lib/stores/pm-lists';
import type { SortState } from './task-list';

export type TriageKey = 'title' | 'age';

/** A captured task is late in the queue from this many whole days. */
export const LATE_TRIAGE_DAYS = 7;

/** An age in whole days: "aujourd'hui" under a day, "<n> j" otherwise. */
export function ageText(seconds: number, nowMs: number): string {
  const days = daysSince(seconds, nowMs);
  return days === 0 ? "aujourd'hui" : `${days} j`;
}

export const triageAge = (createdAt: number, nowMs: number): { text: string; late: boolean } => ({
  text: ageText(createdAt, nowMs),
  late: daysSince(createdAt, nowMs) >= LATE_TRIAGE_DAYS
});

export const triageCountText = (count: number, stale: number): string =>
  stale > 0 ? `${count} · ${stale} depuis plus d'une semaine` : `${count}`;

/** No key: oldest capture first. Ascending age is oldest first too. */
export function sortTriage(tasks: readonly PmTask[], sort: SortState<TriageKey>): PmTask[] {
  const sign = sort.direction === 'desc' ? -1 : 1;
  if (sort.key === 'title') return [...tasks].sort((a, b) => sign * titleOrder.compare(a.title, b.title));
  if (sort.key === 'age') return [...tasks].sort((a, b) => sign * byCreation(a, b));
  return [...tasks].sort(byCreation);
}
