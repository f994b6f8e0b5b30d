// The archive's tables: most recent archive first, then by name or by
// date when a heading is clicked (ties keep the first order), and the
// texts of its "Chantier" cells and dates.

import type { PmWorkstream } from '$lib/api/commands/pm';
import { titleOrder } from '$lib/stores/pm-lists';
import type { SortState } from './task-list';

export type ArchiveKey = 'name' | 'date';
export type Archived = { archived_at: number | null };

export function sortArchive<T extends Archived>(items: readonly T[], sort: SortState<ArchiveKey>, name: (item: T) => string): T[] {
  const recent = [...items].sort((a, b) => (b.archived_at ?? 0) - (a.archived_at ?? 0));
  if (sort.key === null) return recent;
  const sign = sort.direction === 'desc' ? -1 : 1;
  const compare =
    sort.key === 'name' ? (a: T, b: T) => titleOrder.compare(name(a), name(b)) : (a: T, b: T) => (a.archived_at ?? 0) - (b.archived_at ?? 0);
  return recent.sort((a, b) => sign * compare(a, b));
}

/** Day, month and year of an archive stamp (seconds), in local time. */
export function archiveDate(seconds: number | null): string {
  if (seconds === null) return '';
  const date = new Date(seconds * 1000);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${date.getFullYear()}`;
}

/** A task's or test case's workstream: "à trier" for a task without one, " (archivé)" after an archived one, empty when gone. */
export function archivedWorkstreamText(workstreamId: string | null, workstream: PmWorkstream | undefined): string {
  if (workstreamId === null) return 'à trier';
  if (!workstream) return '';
  return workstream.archived_at !== null ? `${workstream.name} (archivé)` : workstream.name;
}

export const ARCHIVE_DELETE_BLOCKED =
  "Ce chantier contient encore des tâches ou cas de test (archivés compris). Supprimez-les définitivement d'abord.";
export const ARCHIVE_DELETE_TEXT = 'Cet élément sera supprimé définitivement. Cette action est irréversible.';
