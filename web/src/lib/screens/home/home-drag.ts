// Moving a home section with the pointer: the page's shared row gesture,
// drop line and dragged copy, over the geometry read from the home's rows
// as they are laid out at each move.

import {
  createDragGhost,
  createDropLine,
  placementAt,
  placementLine,
  startPointerDrag,
  type DragGhost,
  type Placement,
  type RowGeometry,
  type RowModel
} from '$lib/ui/row-drag';

/** The rows of the sections box with their cells, as laid out now; stacked when the rows are columns. */
export function measureHomeRows(box: HTMLElement): RowGeometry {
  const rowElements = [...box.querySelectorAll<HTMLElement>(':scope > [data-row-id]')];
  const rows = rowElements.map((row) => {
    const rect = row.getBoundingClientRect();
    const cells = [...row.querySelectorAll<HTMLElement>(':scope > [data-section-id]')].map((cell) => {
      const box = cell.getBoundingClientRect();
      return { cellId: cell.dataset.sectionId ?? '', left: box.left, right: box.right };
    });
    return { rowId: row.dataset.rowId ?? '', top: rect.top, bottom: rect.bottom, cells };
  });
  const stacked = rowElements.length > 0 && getComputedStyle(rowElements[0]).flexDirection === 'column';
  return { rows, stacked };
}

function rowGapOf(box: HTMLElement): number {
  const gap = Number.parseFloat(getComputedStyle(box).rowGap);
  return Number.isFinite(gap) ? gap : 0;
}

/**
 * Follows a press on a section's grip: past the threshold a copy of the
 * section follows the pointer and a line shows where it would go; the drop
 * hands the last placement to `onPlace`; Escape or a cancel changes nothing.
 */
export function dragHomeSection(
  event: PointerEvent,
  box: HTMLElement,
  sectionId: string,
  model: () => readonly RowModel[],
  onPlace: (placement: Placement) => void
): void {
  if (event.button !== 0) return;
  event.preventDefault();
  const cell = [...box.querySelectorAll<HTMLElement>('[data-section-id]')].find((element) => element.dataset.sectionId === sectionId);
  const source = cell?.querySelector<HTMLElement>('.home-section');
  if (!source) return;
  const line = createDropLine();
  let ghost: DragGhost | null = null;
  let placement: Placement | null = null;
  const finish = () => {
    ghost?.destroy();
    ghost = null;
    line.hide();
  };
  startPointerDrag(event, {
    onDragStart: () => (ghost = createDragGhost(source)),
    onDragMove: (x, y) => {
      ghost?.move(x, y);
      const geometry = measureHomeRows(box);
      placement = placementAt(geometry, model(), sectionId, x, y);
      line.show(placement ? placementLine(placement, geometry, box.getBoundingClientRect(), rowGapOf(box)) : null);
    },
    onDrop: () => {
      finish();
      if (placement) onPlace(placement);
    },
    onCancel: finish
  });
}
