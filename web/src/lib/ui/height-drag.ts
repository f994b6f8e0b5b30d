// The vertical resize handles of embedded views and media: a mouse drag
// turned into a whole number of pixels, never below a minimum.

export type HeightDragOptions = { startHeight: number; minimum: number; apply(height: number): void; onCommit(height: number): void };

export const draggedHeight = (startHeight: number, minimum: number, dy: number): number => Math.max(minimum, Math.round(startHeight + dy));

export function startHeightDrag(event: MouseEvent, options: HeightDragOptions): void {
  event.preventDefault();
  event.stopPropagation();
  const y0 = event.clientY;
  const doc = (event.target as Node | null)?.ownerDocument ?? document;
  const onMove = (move: MouseEvent) => options.apply(draggedHeight(options.startHeight, options.minimum, move.clientY - y0));
  const onUp = (up: MouseEvent) => {
    doc.removeEventListener('mousemove', onMove);
    doc.removeEventListener('mouseup', onUp);
    options.onCommit(draggedHeight(options.startHeight, options.minimum, up.clientY - y0));
  };
  doc.addEventListener('mousemove', onMove);
  doc.addEventListener('mouseup', onUp);
}
