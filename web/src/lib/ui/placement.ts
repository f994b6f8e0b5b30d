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
