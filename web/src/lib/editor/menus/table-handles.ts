// Table rows and the overlay's geometry: moving a row in one transaction
// (a header row never moves), the kind of table under the pointer, and
// rectangles turned into the overlay's own coordinates.
import type { Node as PmNode } from '@tiptap/pm/model';
import type { EditorState, Transaction } from '@tiptap/pm/state';

export type TableKind = 'collection' | 'automatic' | 'plain';
export type Box = { left: number; top: number; width: number; height: number };
type Rect = { left: number; top: number; right: number; bottom: number };

export const isHeaderRow = (row: PmNode): boolean => row.childCount > 0 && Array.from({ length: row.childCount }, (_, i) => row.child(i)).every((c) => c.type.name === 'tableHeader');

/** Moves row `from` to index `to` of the table at `tablePos`; null when nothing moves. */
export function moveTableRow(state: EditorState, tablePos: number, from: number, to: number): Transaction | null {
  const table = state.doc.nodeAt(tablePos);
  if (!table || table.type.name !== 'table') return null;
  const count = table.childCount;
  if (from < 0 || from >= count || !Number.isInteger(from) || !Number.isInteger(to)) return null;
  const firstBody = isHeaderRow(table.child(0)) ? 1 : 0;
  if (from < firstBody) return null;
  const target = Math.max(firstBody, Math.min(count - 1, to));
  if (target === from) return null;
  const rowStart = (index: number, node: PmNode) => {
    let pos = tablePos + 1;
    for (let i = 0; i < index; i++) pos += node.child(i).nodeSize;
    return pos;
  };
  const row = table.child(from);
  const start = rowStart(from, table);
  const tr = state.tr.delete(start, start + row.nodeSize);
  const after = tr.doc.nodeAt(tablePos)!;
  tr.insert(rowStart(target, after), row);
  return tr;
}

/** The position of the table holding `pos`, or null. */
export function tableAround(doc: PmNode, pos: number): number | null {
  const $pos = doc.resolve(pos);
  for (let depth = $pos.depth; depth > 0; depth--) if ($pos.node(depth).type.name === 'table') return $pos.before(depth);
  return null;
}

export function tableKindOf(table: Element): TableKind {
  if (table.closest('[data-automatic-list]')) return 'automatic';
  if (table.closest('[data-collectionview]')) return 'collection';
  return 'plain';
}

/** A screen rectangle in the coordinates of the overlay's origin. */
export function inOverlay(rect: Rect, origin: { left: number; top: number }): Box {
  return { left: rect.left - origin.left, top: rect.top - origin.top, width: rect.right - rect.left, height: rect.bottom - rect.top };
}

/** The part of a rectangle within the horizontal extent of the table's scrolling wrapper, or null under 1 px. */
export function clipToWrapper(rect: Rect, wrapper: { left: number; right: number } | null): Rect | null {
  const left = wrapper ? Math.max(rect.left, wrapper.left) : rect.left;
  const right = wrapper ? Math.min(rect.right, wrapper.right) : rect.right;
  return right - left < 1 ? null : { left, right, top: rect.top, bottom: rect.bottom };
}

export function unionOf(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  return {
    left: Math.min(...rects.map((r) => r.left)),
    top: Math.min(...rects.map((r) => r.top)),
    right: Math.max(...rects.map((r) => r.right)),
    bottom: Math.max(...rects.map((r) => r.bottom))
  };
}
