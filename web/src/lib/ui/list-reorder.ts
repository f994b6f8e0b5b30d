// Reordering the items of a vertical list by dragging them with the
// pointer: a press arms it, 5 px of vertical movement starts the drag, the
// drop slot is the item under the pointer (before its upper half, after its
// lower half), and the release asks the owner to move the item. Holds no
// store: the owner is told of each change of state and does the move.

export type ReorderPosition = 'before' | 'after';
export type ReorderSlot = { index: number; position: ReorderPosition };
export type VerticalBand = { top: number; bottom: number };

export type ListReorderState = {
  isDragging: boolean;
  dragIndex: number | null;
  dropIndex: number | null;
  dropPosition: ReorderPosition | null;
  ghostX: number;
  ghostY: number;
};

export const REORDER_THRESHOLD_PX = 5;
export const GHOST_OFFSET_X = 14;
export const GHOST_OFFSET_Y = 6;

/** The slot under a pointer at `y`; above the first item it is before it, below the last after it. */
export function reorderSlotAt(items: readonly VerticalBand[], y: number): ReorderSlot | null {
  if (items.length === 0) return null;
  for (let index = 0; index < items.length; index++) {
    const { top, bottom } = items[index];
    if (y >= top && y <= bottom) return { index, position: y < (top + bottom) / 2 ? 'before' : 'after' };
  }
  if (y < items[0].top) return { index: 0, position: 'before' };
  // Below the last item, or in a gap between two: after the nearest item above.
  let above = 0;
  for (let index = 0; index < items.length; index++) if (items[index].top <= y) above = index;
  return { index: above, position: 'after' };
}

/** Where the dragged item lands for a slot, or null when it stays where it is. */
export function reorderTarget(from: number, slot: ReorderSlot): number | null {
  let to = slot.position === 'before' ? slot.index : slot.index + 1;
  if (to > from) to -= 1;
  return to === from ? null : to;
}

/** A copy of the list with one item moved from one index to another. */
export function movedItem<T>(list: readonly T[], from: number, to: number): T[] {
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

export type ListReorder = {
  readonly isDragging: boolean;
  readonly dragIndex: number | null;
  readonly dropIndex: number | null;
  readonly dropPosition: ReorderPosition | null;
  readonly ghostX: number;
  readonly ghostY: number;
  onPointerDown(event: PointerEvent, index: number): void;
  /** Ends a drag without moving anything (the list went away). */
  cancel(): void;
};

export function createListReorder(
  container: () => HTMLElement | null | undefined,
  onMove: (from: number, to: number) => void,
  itemSelector = ':scope > li',
  onChange: (state: ListReorderState) => void = () => {}
): ListReorder {
  let armed: { index: number; startY: number } | null = null;
  let state: ListReorderState = { isDragging: false, dragIndex: null, dropIndex: null, dropPosition: null, ghostX: 0, ghostY: 0 };

  const set = (next: Partial<ListReorderState>) => {
    state = { ...state, ...next };
    onChange(state);
  };

  const bands = (): VerticalBand[] => {
    const root = container();
    if (!root) return [];
    return [...root.querySelectorAll<HTMLElement>(itemSelector)].map((item) => {
      const rect = item.getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom };
    });
  };

  const onMoveEvent = (event: PointerEvent) => {
    if (!armed) return;
    const ghost = { ghostX: event.clientX + GHOST_OFFSET_X, ghostY: event.clientY + GHOST_OFFSET_Y };
    if (!state.isDragging && Math.abs(event.clientY - armed.startY) < REORDER_THRESHOLD_PX) return set(ghost);
    const slot = reorderSlotAt(bands(), event.clientY);
    set({ ...ghost, isDragging: true, dragIndex: armed.index, dropIndex: slot?.index ?? null, dropPosition: slot?.position ?? null });
  };

  const stopListening = () => {
    window.removeEventListener('pointermove', onMoveEvent);
    window.removeEventListener('pointerup', onEnd);
    window.removeEventListener('pointercancel', onEnd);
  };

  function onEnd() {
    stopListening();
    const { isDragging, dragIndex, dropIndex, dropPosition } = state;
    armed = null;
    set({ dragIndex: null, dropIndex: null, dropPosition: null });
    if (!isDragging) return;
    if (dragIndex !== null && dropIndex !== null && dropPosition !== null) {
      const to = reorderTarget(dragIndex, { index: dropIndex, position: dropPosition });
      if (to !== null) onMove(dragIndex, to);
    }
    // The click that ends the drag comes after this: it must still see a drag.
    setTimeout(() => set({ isDragging: false }), 0);
  }

  return {
    get isDragging() {
      return state.isDragging;
    },
    get dragIndex() {
      return state.dragIndex;
    },
    get dropIndex() {
      return state.dropIndex;
    },
    get dropPosition() {
      return state.dropPosition;
    },
    get ghostX() {
      return state.ghostX;
    },
    get ghostY() {
      return state.ghostY;
    },
    onPointerDown(event: PointerEvent, index: number) {
      if (event.button !== 0) return;
      stopListening();
      armed = { index, startY: event.clientY };
      window.addEventListener('pointermove', onMoveEvent);
      window.addEventListener('pointerup', onEnd);
      window.addEventListener('pointercancel', onEnd);
    },
    cancel() {
      stopListening();
      armed = null;
      set({ isDragging: false, dragIndex: null, dropIndex: null, dropPosition: null });
    }
  };
}
