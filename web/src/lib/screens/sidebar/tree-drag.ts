// The sidebar tree's drag and drop as plain functions over nodes and
// rectangles: when a press becomes a drag, which row a point targets and
// where in it, and the store operations a drop comes down to; and the one
// row mark a drag moves from row to row.

import type { TreeNode } from '../../api/model';

export type DropPosition = 'before' | 'after' | 'into';
/** `parentPath` is the empty text at the root. */
export type DropInfo = { targetPath: string; parentPath: string; index: number; position: DropPosition };
export type Point = { x: number; y: number };

/** A row under the pointer, as its list item describes it. */
export type RowHit = { path: string; parentPath: string; index: number; canHold: boolean; top: number; height: number };

/** The class that shows a drop target's position on its row. */
export const DROP_CLASS: Record<DropPosition, string> = { before: 'drop-above', after: 'drop-below', into: 'drop-into' };

export type RowMark = {
  /** Puts `className` on `row` alone, taking it off the row that had it; null for either clears. */
  set(row: Element | null, className: string | null): void;
  clear(): void;
};

/**
 * A class held by at most one row at a time. Moving it touches the row that
 * loses it and the one that gains it, nothing else: a pointer crossing a
 * tree of thousands of rows must not make each of them look again.
 */
export function createRowMark(): RowMark {
  let marked: Element | null = null;
  let markedClass: string | null = null;
  const set = (row: Element | null, className: string | null) => {
    const nextRow = className === null ? null : row;
    const nextClass = nextRow === null ? null : className;
    if (nextRow === marked && nextClass === markedClass) return;
    if (marked && markedClass) marked.classList.remove(markedClass);
    marked = nextRow;
    markedClass = nextClass;
    if (marked && markedClass) marked.classList.add(markedClass);
  };
  return { set, clear: () => set(null, null) };
}

export const TREE_DRAG_THRESHOLD_PX = 5;
/** Share of a row's height, at its top and at its bottom, that means before or after it. */
export const EDGE_BAND = 0.3;

export const pastDragThreshold = (press: Point, point: Point): boolean =>
  Math.hypot(point.x - press.x, point.y - press.y) >= TREE_DRAG_THRESHOLD_PX;

export function dropPositionIn(hit: Pick<RowHit, 'top' | 'height' | 'canHold'>, y: number): DropPosition {
  const share = hit.height > 0 ? (y - hit.top) / hit.height : 0.5;
  if (!hit.canHold) return share < 0.5 ? 'before' : 'after';
  if (share < EDGE_BAND) return 'before';
  if (share > 1 - EDGE_BAND) return 'after';
  return 'into';
}

export type FoundNode = { node: TreeNode; parentPath: string; siblings: readonly TreeNode[]; index: number };

export function findNode(tree: readonly TreeNode[], id: string, parentPath = ''): FoundNode | null {
  for (let index = 0; index < tree.length; index++) {
    const node = tree[index];
    if (node.id === id) return { node, parentPath, siblings: tree, index };
    const below = findNode(node.children, id, node.id);
    if (below) return below;
  }
  return null;
}

/** Whether `id` lies somewhere below `ancestorId`. */
export function isInSubtree(tree: readonly TreeNode[], ancestorId: string, id: string): boolean {
  const ancestor = findNode(tree, ancestorId);
  return !!ancestor && findNode(ancestor.node.children, id) !== null;
}

/** The target for a point over a row; none over nothing, over the dragged node or inside its subtree. */
export function dropTargetAt(tree: readonly TreeNode[], hit: RowHit | null, y: number, draggedId: string | null): DropInfo | null {
  if (!hit) return null;
  if (draggedId !== null && (hit.path === draggedId || isInSubtree(tree, draggedId, hit.path))) return null;
  return { targetPath: hit.path, parentPath: hit.parentPath, index: hit.index, position: dropPositionIn(hit, y) };
}

export type TreeOperation =
  | { kind: 'move'; id: string; parentId: string | null }
  | { kind: 'place'; id: string; parentId: string | null }
  | { kind: 'reorder'; ids: string[] }
  | { kind: 'expand'; id: string };

const siblingsAt = (tree: readonly TreeNode[], parentPath: string): readonly TreeNode[] =>
  parentPath === '' ? tree : (findNode(tree, parentPath)?.node.children ?? []);

/**
 * What a drop of `id` on `target` does. `sourceParentPath` is where the
 * node sits now: its parent's id, the empty text at the root, or null when
 * the object has no tree entry (it is then placed, not moved).
 */
export function planDrop(tree: readonly TreeNode[], id: string, sourceParentPath: string | null, target: DropInfo): TreeOperation[] {
  const relocate = (parentId: string | null): TreeOperation =>
    sourceParentPath === null ? { kind: 'place', id, parentId } : { kind: 'move', id, parentId };
  if (target.position === 'into') return [relocate(target.targetPath), { kind: 'expand', id: target.targetPath }];

  const siblings = siblingsAt(tree, target.parentPath).map((node) => node.id);
  const targetIndex = siblings.indexOf(target.targetPath);
  const slot = (index: number) => (target.position === 'before' ? index : index + 1);

  if (sourceParentPath === target.parentPath) {
    const from = siblings.indexOf(id);
    if (from < 0 || targetIndex < 0) return [];
    let to = slot(targetIndex);
    if (to > from) to -= 1;
    if (to === from) return [];
    const ids = [...siblings];
    ids.splice(from, 1);
    ids.splice(to, 0, id);
    return [{ kind: 'reorder', ids }];
  }

  const operations: TreeOperation[] = [relocate(target.parentPath === '' ? null : target.parentPath)];
  if (targetIndex >= 0) {
    const ids = siblings.filter((sibling) => sibling !== id);
    ids.splice(slot(ids.indexOf(target.targetPath)), 0, id);
    operations.push({ kind: 'reorder', ids });
  }
  return operations;
}

export type TreeOperations = {
  moveTreeEntry(id: string, parentId: string | null): Promise<unknown>;
  placeInTree(id: string, parentId: string | null): Promise<unknown>;
  reorderTreeEntries(ids: string[]): Promise<unknown>;
  expandEntry(id: string): void;
};

/** Runs a drop's operations one after the other (each reloads the tree before the next). */
export async function applyTreeOperations(operations: readonly TreeOperation[], store: TreeOperations): Promise<void> {
  for (const operation of operations) {
    if (operation.kind === 'move') await store.moveTreeEntry(operation.id, operation.parentId);
    else if (operation.kind === 'place') await store.placeInTree(operation.id, operation.parentId);
    else if (operation.kind === 'reorder') await store.reorderTreeEntries(operation.ids);
    else store.expandEntry(operation.id);
  }
}

/**
 * Where an object dropped from elsewhere (a view, another window) now
 * sits: its parent's id or the empty text when it is in the tree, null
 * when the store knows the object but it has no tree entry, undefined when
 * the store knows no such object (a drop of it does nothing).
 */
export function sourceParentOf(tree: readonly TreeNode[], id: string, knowsObject: (id: string) => boolean): string | null | undefined {
  const found = findNode(tree, id);
  if (found) return found.parentPath;
  return knowsObject(id) ? null : undefined;
}

const FORBIDDEN_IN_NAMES = /[<>:"/\\|?*]/g;

/** The name a rename sends, or null when nothing is to be sent (empty, or the name unchanged). */
export function renamedName(text: string, currentName: string): string | null {
  const cleaned = text.trim().replace(FORBIDDEN_IN_NAMES, '').replace(/\.md$/, '').trim();
  return cleaned === '' || cleaned === currentName ? null : cleaned;
}

/** A node's name as shown: less a trailing ".md", trimmed, or "Sans titre". */
export function displayName(name: string): string {
  return name.replace(/\.md$/, '').trim() || 'Sans titre';
}
