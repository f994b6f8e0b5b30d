// Where the board's floating bars go, from rectangles alone (canvas pixels):
// the tool dock at the bottom, clear of the zoom control; the style pill
// above the selection, or below it near the top, with its popovers on the
// side that has room; the connector drop picker at the drop point, inside
// the canvas.

export type Rect = { x: number; y: number; width: number; height: number };

export const DOCK_MARGIN = 16;
export const DOCK_ZOOM_GAP = 12;
export const PILL_MARGIN = 10;
export const PILL_HEIGHT = 38;
export const POPOVER_HEIGHT = 168;
export const LINK_POPOVER_HEIGHT = 330;
export const PICKER_MARGIN = 8;
export const PICKER_DROP_GAP = 14;

/** The dock's left edge: centred, slid left to stay 12 px clear of the zoom control, never past the left margin. */
export function dockLeft(canvasWidth: number, dockWidth: number, zoomWidth: number): number {
  const centred = (canvasWidth - dockWidth) / 2;
  const clearOfZoom = canvasWidth - DOCK_MARGIN - zoomWidth - DOCK_ZOOM_GAP - dockWidth;
  return Math.max(DOCK_MARGIN, Math.min(centred, clearOfZoom));
}

export type PillPlacement = { left: number; top: number; below: boolean; popoversBelow: boolean };

/**
 * The pill's centre x and top for an anchor; `below` when the anchor is too
 * close to the top to put the pill above it (the pill is then not shifted up
 * by its own height). Popovers open below the pill when there is no room
 * above it.
 */
export function pillPlacement(
  anchor: Rect,
  options: { pillWidth: number; parentWidth?: number | null; clearance: number; popoverHeight?: number }
): PillPlacement {
  let left = anchor.x + anchor.width / 2;
  const parent = options.parentWidth;
  if (parent !== null && parent !== undefined && parent > 0) {
    const half = options.pillWidth / 2;
    left = Math.max(half + PILL_MARGIN, Math.min(parent - half - PILL_MARGIN, left));
  }
  const gap = Math.max(PILL_MARGIN, options.clearance);
  const below = anchor.y < PILL_HEIGHT + gap + PILL_MARGIN;
  const top = below ? anchor.y + anchor.height + gap : anchor.y - gap;
  const boxTop = below ? top : top - PILL_HEIGHT;
  const popoversBelow = boxTop < (options.popoverHeight ?? POPOVER_HEIGHT) + PILL_MARGIN;
  return { left, top, below, popoversBelow };
}

export const pillStyle = (placement: PillPlacement): string =>
  `left:${placement.left}px;top:${placement.top}px;transform:translate(-50%, ${placement.below ? '0' : '-100%'});opacity:1`;

/** The picker's top-left corner: centred under the drop point, kept 8 px inside the canvas. */
export function pickerPosition(
  drop: { x: number; y: number },
  picker: { width: number; height: number },
  parent: { width: number; height: number }
): { x: number; y: number } {
  return {
    x: Math.max(PICKER_MARGIN, Math.min(drop.x - picker.width / 2, parent.width - picker.width - PICKER_MARGIN)),
    y: Math.max(PICKER_MARGIN, Math.min(drop.y + PICKER_DROP_GAP, parent.height - picker.height - PICKER_MARGIN))
  };
}

export const sameRect = (a: Rect | null | undefined, b: Rect | null | undefined): boolean =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);

/** A rectangle relative to another element's box (both in client pixels). */
export const relativeRect = (rect: DOMRect | Rect, origin: DOMRect | Rect): Rect => ({
  x: ('left' in rect ? rect.left : rect.x) - ('left' in origin ? origin.left : origin.x),
  y: ('top' in rect ? rect.top : rect.y) - ('top' in origin ? origin.top : origin.y),
  width: rect.width,
  height: rect.height
});

/** How far right of and below a table the pointer still shows its + buttons. */
export const TABLE_ADD_REACH = 40;

/** The + buttons of a table drawn at `table`: a row strip 4 px under it, a column strip 4 px right of it, 20 px thick. */
export function tableAddButtons(table: Rect): { row: Rect; column: Rect } {
  return {
    row: { x: table.x, y: table.y + table.height + 4, width: table.width, height: 20 },
    column: { x: table.x + table.width + 4, y: table.y, width: 20, height: table.height }
  };
}

/** Whether a pointer at (x, y) is over the table or within reach of its + buttons. */
export const nearTable = (table: Rect, x: number, y: number): boolean =>
  x >= table.x && x <= table.x + table.width + TABLE_ADD_REACH && y >= table.y && y <= table.y + table.height + TABLE_ADD_REACH;
