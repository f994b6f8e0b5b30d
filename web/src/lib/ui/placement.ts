// Where an anchored surface goes: next to its anchor, on the side with room,
// and never closer than 8 px to the window's edges.

export type Anchor = { top: number; bottom: number; left: number; right: number };

const EDGE = 8;
const GAP = 4;

export function placeBelow(
  anchor: Anchor,
  size: { width: number; height: number },
  view: { width: number; height: number },
  align: 'left' | 'right' = 'left'
): { top: number; left: number } {
  const below = view.height - anchor.bottom;
  const top = below < size.height + GAP && anchor.top > below ? anchor.top - size.height - GAP : anchor.bottom + GAP;
  const left = align === 'right' ? anchor.right - size.width : anchor.left;
  return {
    top: Math.min(Math.max(top, EDGE), Math.max(EDGE, view.height - size.height - EDGE)),
    left: Math.min(Math.max(left, EDGE), Math.max(EDGE, view.width - size.width - EDGE))
  };
}

type Size = { width: number; height: number };

const clampInto = (top: number, left: number, size: Size, view: Size) => ({
  top: Math.min(Math.max(top, EDGE), Math.max(EDGE, view.height - size.height - EDGE)),
  left: Math.min(Math.max(left, EDGE), Math.max(EDGE, view.width - size.width - EDGE))
});

/** Above the anchor unless there is too little room there and more below (hover cards). */
export function placeAbove(anchor: Anchor, size: Size, view: Size): { top: number; left: number } {
  const above = anchor.top;
  const below = view.height - anchor.bottom;
  const top = above < size.height + GAP && below > above ? anchor.bottom + GAP : anchor.top - size.height - GAP;
  return clampInto(top, anchor.left, size, view);
}

/** To the right of the anchor unless there is too little room there and more on the left. */
export function placeBeside(anchor: Anchor, size: Size, view: Size): { top: number; left: number } {
  const right = view.width - anchor.right;
  const left = anchor.left;
  const x = right < size.width + GAP && left > right ? anchor.left - size.width - GAP : anchor.right + GAP;
  return clampInto(anchor.top, x, size, view);
}

export type Side = 'below' | 'top' | 'right';

/** The position of a surface of `size` on a side of the anchor, as a style. */
export function placementStyle(anchor: Anchor, size: Size, view: Size, side: Side = 'below', align: 'left' | 'right' = 'left'): string {
  const { top, left } = side === 'top' ? placeAbove(anchor, size, view) : side === 'right' ? placeBeside(anchor, size, view) : placeBelow(anchor, size, view, align);
  return `top:${top}px;left:${left}px`;
}

/** The rectangle of an element, as an anchor. */
export function anchorOf(element: Element): Anchor {
  const rect = element.getBoundingClientRect();
  return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right };
}

// Open popovers, oldest first: only the last one answers Escape, so one
// Escape closes one level.
const stack: symbol[] = [];

export function pushPopover(): { isTop(): boolean; release(): void } {
  const token = Symbol('popover');
  stack.push(token);
  return {
    isTop: () => stack[stack.length - 1] === token,
    release: () => {
      const at = stack.indexOf(token);
      if (at >= 0) stack.splice(at, 1);
    }
  };
}
