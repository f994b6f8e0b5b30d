// The project column's rules as plain functions: its navigation, the texts
// of its confirmations, which place a pointer over a row targets while a
// workstream or a category is dragged, the placement list a drop comes down
// to, and the folded categories kept per workspace on this machine.

import type { PmWorkstream } from '$lib/api/commands/pm';
import type { PmView } from '$lib/stores/pm.svelte';
import {
  moveCategoryPlacement,
  moveWorkstreamPlacement,
  type WorkstreamDropTarget,
  type WorkstreamPlacementItem
} from '$lib/stores/pm-lists';

// ---- navigation -------------------------------------------------------------------

export type NavKind = Exclude<PmView['kind'], 'workstream'>;
export type NavItem = { kind: NavKind; label: string; icon: string };

const NAV: readonly NavItem[] = [
  { kind: 'board', label: 'Overview', icon: 'board' },
  { kind: 'mine', label: 'Mes tâches', icon: 'user' },
  { kind: 'bugs', label: 'Bugs', icon: 'warning' },
  { kind: 'triage', label: 'À trier', icon: 'inbox' },
  { kind: 'milestones', label: 'Milestones', icon: 'flag' },
  { kind: 'stragglers', label: 'Ce qui traîne', icon: 'clock' },
  { kind: 'archive', label: 'Archive', icon: 'archive' }
];

export const projectNavItems = (milestonesEnabled: boolean): NavItem[] =>
  NAV.filter((item) => milestonesEnabled || item.kind !== 'milestones');

export const isWorkstreamView = (view: PmView, id: string): boolean => view.kind === 'workstream' && view.id === id;

// ---- confirmations ----------------------------------------------------------------

export const archiveTitle = (name: string) => `Archiver « ${name} » ?`;
export function archiveMessage(liveTaskCount: number): string {
  const going = liveTaskCount === 0 ? 'Le chantier part' : liveTaskCount === 1 ? 'Le chantier et sa tâche partent' : `Le chantier et ses ${liveTaskCount} tâches partent`;
  return `${going} dans l'Archive. Rien n'est supprimé : tout se restaure d'un clic.`;
}
export const deleteTitle = (name: string) => `Supprimer définitivement « ${name} » ?`;
export const deleteMessage = (hasContent: boolean): string =>
  hasContent
    ? "Ce chantier contient encore des tâches ou des cas de test. Archivez-les ou supprimez-les d'abord — le chantier ne peut pas être supprimé tant qu'il n'est pas vide."
    : 'Le chantier et ses liens vers le savoir seront supprimés définitivement. Cette action est irréversible.';

// ---- dragging ------------------------------------------------------------------------

export type DragItem = { kind: 'workstream'; id: string; name: string } | { kind: 'category'; key: string; name: string };

/** The row under the pointer, as the list draws it; `share` is how far down the row the pointer is (0 to 1). */
export type RowHit =
  | { kind: 'end' }
  | { kind: 'workstream'; id: string; categoryKey: string | null; share: number }
  | { kind: 'category'; key: string; share: number };

export const DRAG_THRESHOLD_PX = 5;
export const GHOST_OFFSET = { x: 14, y: 6 } as const;

export const pastDragThreshold = (pressY: number, y: number): boolean => Math.abs(y - pressY) >= DRAG_THRESHOLD_PX;

/** Where a drop at this row would go; null where nothing can be dropped. */
export function dropTargetFor(drag: DragItem, hit: RowHit | null): WorkstreamDropTarget | null {
  if (!hit) return null;
  if (hit.kind === 'end') return { kind: 'end' };
  const upperHalf = hit.share < 0.5;
  if (hit.kind === 'workstream') {
    if (drag.kind === 'workstream') {
      return hit.id === drag.id ? null : { kind: 'workstream', id: hit.id, position: upperHalf ? 'before' : 'after' };
    }
    // A category moves around whole categories: a member's row stands for its category.
    if (hit.categoryKey !== null) {
      return hit.categoryKey === drag.key ? null : { kind: 'category', key: hit.categoryKey, position: upperHalf ? 'before' : 'into' };
    }
    return { kind: 'workstream', id: hit.id, position: upperHalf ? 'before' : 'after' };
  }
  if (drag.kind === 'category' && hit.key === drag.key) return null;
  const beforeShare = drag.kind === 'workstream' ? 1 / 3 : 0.5;
  return { kind: 'category', key: hit.key, position: hit.share < beforeShare ? 'before' : 'into' };
}

/** The whole arrangement after the drop, or null when it would change nothing. */
export function dropPlacements(
  workstreams: readonly Pick<PmWorkstream, 'id' | 'category'>[],
  drag: DragItem,
  target: WorkstreamDropTarget
): WorkstreamPlacementItem[] | null {
  return drag.kind === 'workstream'
    ? moveWorkstreamPlacement(workstreams, drag.id, target)
    : moveCategoryPlacement(workstreams, drag.key, target);
}

/** Whether a press may start a drag: the left button, a writable workspace, no field being typed in, off the menus. */
export function pressStartsDrag(press: {
  button: number;
  readOnly: boolean;
  creating: boolean;
  renamingThisRow: boolean;
  onControl: boolean;
}): boolean {
  return press.button === 0 && !press.readOnly && !press.creating && !press.renamingThisRow && !press.onControl;
}

// ---- folded categories ----------------------------------------------------------------

export const COLLAPSED_CATEGORIES_KEY = 'ombrel.pm.collapsedCategories.';

export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The stored folded keys of a workspace: a JSON list of texts, anything else read as none. */
export function readCollapsedCategories(storage: KeyValueStorage | null, workspaceId: string): string[] {
  let text: string | null = null;
  try {
    text = storage?.getItem(COLLAPSED_CATEGORIES_KEY + workspaceId) ?? null;
  } catch {
    return [];
  }
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return [...new Set(value.filter((key): key is string => typeof key === 'string'))];
  } catch {
    return [];
  }
}

/** Writes the list back; an empty list removes the key. A storage that refuses is left as it is. */
export function writeCollapsedCategories(storage: KeyValueStorage | null, workspaceId: string, keys: readonly string[]): void {
  try {
    if (keys.length === 0) storage?.removeItem(COLLAPSED_CATEGORIES_KEY + workspaceId);
    else storage?.setItem(COLLAPSED_CATEGORIES_KEY + workspaceId, JSON.stringify(keys));
  } catch {
    // Full or unavailable storage: the folds still hold for this run.
  }
}

/** The list with `key` folded (added last) or unfolded; the same list when nothing changes. */
export function withCollapsed(keys: readonly string[], key: string, collapsed: boolean): readonly string[] {
  const has = keys.includes(key);
  if (has === collapsed) return keys;
  return collapsed ? [...keys, key] : keys.filter((known) => known !== key);
}
