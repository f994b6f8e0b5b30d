// Objects dragged around the page: native drags carry the object id under a
// type of our own; the sidebar's pointer drags are only recorded here and
// end in a "wb-drop-node" event on the drop target under the pointer.

export const OBJECT_DRAG_TYPE = 'application/x-ombrel-object-id';
export const DROP_NODE_EVENT = 'wb-drop-node';

export type ObjectDrag = { id: string; kind: 'native' | 'pointer' } | null;
export type DropAnswer = { kind: 'reorder' | 'add' | 'refuse'; message?: string };
export type ReorderLayout = 'vertical' | 'grid' | 'horizontal';
export type ReorderSlot = { index: number; position: 'before' | 'after' };
export type Rect = { top: number; bottom: number; left: number; right: number };
export type GapLine = { x: number; top: number; bottom: number };
export type DropNodeDetail = { id: string; clientX: number; clientY: number };

let drag: ObjectDrag = null;
let listening = false;

export const currentObjectDrag = (): ObjectDrag => drag;

const clearNative = () => {
  if (drag?.kind === 'native') drag = null;
};

export function startObjectDrag(event: DragEvent, objectId: string): void {
  if (!listening && typeof window !== 'undefined') {
    listening = true;
    window.addEventListener('dragstart', clearNative, true);
    window.addEventListener('dragend', clearNative, true);
    // The drop's own handlers still read the drag: clear it a moment later.
    window.addEventListener('drop', () => setTimeout(clearNative, 0), true);
  }
  event.dataTransfer?.setData(OBJECT_DRAG_TYPE, objectId);
  drag = { id: objectId, kind: 'native' };
}

export function startPointerObjectDrag(objectId: string): void {
  drag = { id: objectId, kind: 'pointer' };
}

export function endPointerObjectDrag(): void {
  if (drag?.kind === 'pointer') drag = null;
}

/** Whether the event happened inside an embedded view's drop zone (the editor leaves those drops alone). */
export function isOverViewDropTarget(event: Event): boolean {
  const target = event.target;
  return target instanceof Element && target.closest('[data-view-drop-target]') !== null;
}

export function reorderLayoutOf(value: string | null | undefined): ReorderLayout | null {
  return value === 'vertical' || value === 'grid' || value === 'horizontal' ? value : null;
}

const distance = (v: number, low: number, high: number) => (v < low ? low - v : v > high ? v - high : 0);

/** The item nearest to the pointer, and on which side of it the dropped item goes. */
export function nearestSlot(items: readonly Rect[], x: number, y: number, layout: ReorderLayout): ReorderSlot | null {
  let best = -1;
  let bestDy = Infinity;
  let bestDx = Infinity;
  items.forEach((r, index) => {
    const dy = distance(y, r.top, r.bottom);
    const dx = layout === 'vertical' ? 0 : distance(x, r.left, r.right);
    if (dy < bestDy || (dy === bestDy && dx < bestDx)) {
      best = index;
      bestDy = dy;
      bestDx = dx;
    }
  });
  if (best < 0) return null;
  const r = items[best];
  const before = layout === 'vertical' ? y < (r.top + r.bottom) / 2 : x < (r.left + r.right) / 2;
  return { index: best, position: before ? 'before' : 'after' };
}

const sameRow = (a: Rect, b: Rect) => Math.abs(a.top - b.top) < 1;

/** The line drawn between two items of a row (or half a column gap beside the row's end). */
export function gapLine(items: readonly Rect[], slot: ReorderSlot, columnGap: number): GapLine | null {
  const r = items[slot.index];
  if (!r) return null;
  let x: number;
  if (slot.position === 'after') {
    const next = items[slot.index + 1];
    x = next && sameRow(r, next) ? (r.right + next.left) / 2 : r.right + columnGap / 2;
  } else {
    const previous = items[slot.index - 1];
    x = previous && sameRow(r, previous) ? (previous.right + r.left) / 2 : r.left - columnGap / 2;
  }
  return { x, top: r.top, bottom: r.bottom };
}

/** The gap line relative to the zone, clipped to the layout element; null when it falls outside it. */
export function gapLineBox(line: GapLine, layout: Rect, zone: Rect): { left: number; top: number; height: number } | null {
  if (line.x < layout.left || line.x > layout.right) return null;
  const top = Math.max(line.top, layout.top);
  const bottom = Math.min(line.bottom, layout.bottom);
  if (bottom <= top) return null;
  return { left: line.x - zone.left, top: top - zone.top, height: bottom - top };
}

/** The outermost items of a layout element: nested items inside an item are not slots. */
export function outermostItems(layout: Element): HTMLElement[] {
  return [...layout.querySelectorAll<HTMLElement>('[data-object-id]')].filter((el) => {
    const outer = el.parentElement?.closest('[data-object-id]');
    return !outer || !layout.contains(outer);
  });
}

/** Sends the sidebar's pointer drop to the drop target under the pointer. */
export function deliverDropNode(detail: DropNodeDetail, doc: Document = document): boolean {
  const under = doc.elementFromPoint(detail.clientX, detail.clientY);
  const target = under?.closest('[data-wb-drop]');
  if (!target) return false;
  target.dispatchEvent(new CustomEvent(DROP_NODE_EVENT, { detail, bubbles: false }));
  return true;
}
