// Where an anchored surface goes: next to its anchor, on the side with room,
// and never closer than 8 px to the window's edges. Every menu, bar and
// flyout of the page is placed by one of these pure functions.

export type Anchor = { top: number; bottom: number; left: number; right: number };

/** The room every floating layer keeps from the window's edges. */
export const EDGE = 8;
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

/** The block menu: left of its handle, centred on it, unless the right has the room the left lacks. */
export function placeMenu(anchor: Anchor, size: Size | null, view: Size): { top: number; left: number } {
  if (!size) return { top: anchor.top, left: anchor.left };
  const roomLeft = anchor.left;
  const roomRight = view.width - anchor.right;
  const right = roomLeft < size.width + GAP && roomRight > roomLeft;
  const left = right ? anchor.right + GAP : anchor.left - GAP - size.width;
  return clampInto((anchor.top + anchor.bottom) / 2 - size.height / 2, left, size, view);
}

/** A submenu or flyout of a menu item: beside it, tops aligned; before it is measured, just right of the item. */
export function placePanel(item: Anchor, size: Size | null, view: Size): { top: number; left: number } {
  return size ? placeBeside(item, size, view) : { top: item.top, left: item.right + GAP };
}

export const BAR_LIFT = 46;
export const CELL_BAR_SIDE_MARGIN = 180;

/** The text bar's centre: between the selection's ends, 46 px above the higher one. */
export function textBarPosition(start: { left: number; top: number }, end: { right: number; top: number }): { x: number; y: number } {
  return { x: (start.left + end.right) / 2, y: Math.min(start.top, end.top) - BAR_LIFT };
}

/** The cell bar's centre: over the cells, 180 px inside the window's sides and 8 px below its top. */
export function cellBarPosition(cells: { left: number; right: number; top: number }, viewWidth: number): { x: number; y: number } {
  const middle = (cells.left + cells.right) / 2;
  const x = Math.max(CELL_BAR_SIDE_MARGIN, Math.min(viewWidth - CELL_BAR_SIDE_MARGIN, middle));
  return { x, y: Math.max(EDGE, cells.top - BAR_LIFT) };
}

/** The colour flyout: at the button's left, above it with 12 px when it fits, else 6 px below. */
export function colorFlyoutPosition(
  button: { left: number; top: number; bottom: number },
  size: Size | null,
  view: Size
): { left: number; top: number } {
  const width = size?.width ?? 240;
  const height = size?.height ?? 0;
  const left = Math.max(EDGE, Math.min(button.left, view.width - width - EDGE));
  const above = button.top - 12 - height;
  if (above >= EDGE) return { left, top: above };
  return { left, top: Math.max(EDGE, Math.min(button.bottom + 6, view.height - height - EDGE)) };
}

/**
 * Where a flyout opens for its button: above it (a 10 px gap, `top` being
 * the flyout's bottom edge) when the button stands more than 220 px down,
 * else 6 px below; its left edge stays between 8 px and the width minus 260.
 */
export function cellFlyoutPosition(button: { left: number; top: number; bottom: number }, viewWidth: number): { left: number; top: number; above: boolean } {
  const left = Math.max(EDGE, Math.min(button.left, viewWidth - 260));
  return button.top > 220 ? { left, top: button.top - 10, above: true } : { left, top: button.bottom + 6, above: false };
}

/** The rectangle of an element, as an anchor. */
export function anchorOf(element: Element): Anchor {
  const rect = element.getBoundingClientRect();
  return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right };
}

// Open popovers, oldest first: only the last one answers Escape, so one
// Escape closes one level. A dialog is a modal level: the menus under it
// stay under its backdrop.
type Level = { token: symbol; modal: boolean; close?: () => void; holds?: (node: Node) => boolean; opener: Element | null };
const stack: Level[] = [];
// What opened the menu that closed in this turn: a dialog chosen in it gives the focus back there.
let closedMenuOpener: Element | null = null;

export type PopoverLevel = { isTop(): boolean; release(): void };

/**
 * Joins the popover stack. A menu that gives `close` and `holds` is closed
 * when another menu opens from outside it, so two menus never stay open
 * side by side; the menus under the nearest dialog are left alone. A menu
 * opened from inside another while the focus stays in a field outside both
 * names its `opener` (the focus is not where it was opened from).
 */
export function pushPopover(
  options: { modal?: boolean; close?: () => void; holds?: (node: Node) => boolean; opener?: Element | null } = {}
): PopoverLevel {
  const modal = options.modal ?? false;
  const active = options.opener ?? (typeof document === 'undefined' ? null : document.activeElement);
  if (!modal) closeMenusBesides(active);
  const opener = active && active !== active.ownerDocument.body ? active : null;
  const level: Level = { token: Symbol('popover'), modal, close: options.close, holds: options.holds, opener };
  stack.push(level);
  return {
    isTop: () => stack[stack.length - 1] === level,
    release: () => {
      const at = stack.indexOf(level);
      if (at < 0) return;
      stack.splice(at, 1);
      if (modal || !level.opener) return;
      closedMenuOpener = level.opener;
      setTimeout(() => {
        if (closedMenuOpener === level.opener) closedMenuOpener = null;
      });
    }
  };
}

function closeMenusBesides(opener: Element | null) {
  // Without a known opener (a menu opened by hovering), nothing says which menus it belongs to.
  if (!opener || opener === opener.ownerDocument.body) return;
  for (let at = stack.length - 1; at >= 0; at--) {
    const level = stack[at];
    if (level.modal) return;
    if (!level.close || !level.holds || level.holds(opener)) continue;
    // Closed once the opening menu has joined: the owner's state changes outside its setup.
    const close = level.close;
    queueMicrotask(close);
  }
}

/** What opened the menu that closed in this very turn, if any. */
export function openerOfClosingMenu(): Element | null {
  return closedMenuOpener;
}
