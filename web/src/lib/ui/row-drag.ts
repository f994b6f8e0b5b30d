// Dragging a cell among rows of cells: the blocks of a page laid in columns,
// the home screen's sections. The geometry turns a pointer position over the
// rows into a placement and the line that shows it; the gesture, the drop
// line and the dragged copy live in the page body. Nothing here knows about
// the editor.

export const MAX_COLUMNS = 4;
export const DRAG_THRESHOLD_PX = 6;
export const BESIDE_EDGE_FRACTION = 0.22;
export const LINE_THICKNESS = 2;
export const GHOST_MAX_WIDTH = 420;
export const GHOST_MAX_HEIGHT = 200;
export const GHOST_OFFSET = { x: 14, y: 10 };

export type RowModel = { id: string; cells: readonly { id: string }[]; widths?: readonly number[] | null };
export type CellBox = { cellId: string; left: number; right: number };
export type RowBox = { rowId: string; top: number; bottom: number; cells: readonly CellBox[] };
export type RowGeometry = { rows: readonly RowBox[]; stacked: boolean };
export type Placement = { kind: 'inRow'; rowId: string; index: number } | { kind: 'newRow'; beforeRowId: string | null };
export type Line = { left: number; top: number; width: number; height: number };
export type Box = { left: number; top: number; right: number; bottom: number };

function newRowAround(rows: readonly RowBox[], at: number, y: number): Placement {
  const row = rows[at];
  if (y < (row.top + row.bottom) / 2) return { kind: 'newRow', beforeRowId: row.rowId };
  return { kind: 'newRow', beforeRowId: rows[at + 1]?.rowId ?? null };
}

function rawPlacement(geometry: RowGeometry, model: readonly RowModel[], draggedId: string, x: number, y: number): Placement | null {
  const rows = geometry.rows;
  if (rows.length === 0) return null;
  const at = rows.findIndex((row) => y >= row.top && y <= row.bottom);
  if (at < 0) {
    const below = rows.find((row) => row.top > y);
    return { kind: 'newRow', beforeRowId: below?.rowId ?? null };
  }
  const row = rows[at];
  const modelRow = model.find((r) => r.id === row.rowId);
  const others = modelRow ? modelRow.cells.filter((cell) => cell.id !== draggedId).length : 0;
  const cells = row.cells;
  const accepts =
    !geometry.stacked && modelRow !== undefined && others < MAX_COLUMNS && cells.length > 0 && x >= cells[0].left && x <= cells[cells.length - 1].right;
  if (!accepts) return newRowAround(rows, at, y);
  for (let index = 0; index < cells.length; index++) {
    const cell = cells[index];
    if (cell.right < x) continue;
    if (x < cell.left) return { kind: 'inRow', rowId: row.rowId, index };
    const band = (cell.right - cell.left) * BESIDE_EDGE_FRACTION;
    if (x <= cell.left + band) return { kind: 'inRow', rowId: row.rowId, index };
    if (x >= cell.right - band) return { kind: 'inRow', rowId: row.rowId, index: index + 1 };
    return newRowAround(rows, at, y);
  }
  return newRowAround(rows, at, y);
}

/** True when the placement would leave the dragged cell where it already is. */
function leavesInPlace(placement: Placement, model: readonly RowModel[], draggedId: string): boolean {
  const home = model.find((row) => row.cells.some((cell) => cell.id === draggedId));
  if (!home) return false;
  const alone = home.cells.length === 1;
  if (placement.kind === 'inRow') {
    if (placement.rowId !== home.id) return false;
    const own = home.cells.findIndex((cell) => cell.id === draggedId);
    return alone || placement.index === own || placement.index === own + 1;
  }
  if (!alone) return false;
  const at = model.indexOf(home);
  const next = model[at + 1]?.id ?? null;
  return placement.beforeRowId === home.id || placement.beforeRowId === next;
}

/** Where a cell dropped at (x, y) goes, or null when nowhere (or nowhere new). */
export function placementAt(geometry: RowGeometry, model: readonly RowModel[], draggedId: string, x: number, y: number): Placement | null {
  const placement = rawPlacement(geometry, model, draggedId, x, y);
  return placement && !leavesInPlace(placement, model, draggedId) ? placement : null;
}

export function horizontalLine(left: number, right: number, y: number): Line {
  return { left, top: y - LINE_THICKNESS / 2, width: right - left, height: LINE_THICKNESS };
}

/** The line that shows a placement, `gap` being the space between rows and cells. */
export function placementLine(placement: Placement, geometry: RowGeometry, container: Box, gap: number): Line | null {
  const rows = geometry.rows;
  if (placement.kind === 'newRow') {
    if (rows.length === 0) return null;
    let y: number;
    if (placement.beforeRowId === null) y = rows[rows.length - 1].bottom + gap / 2;
    else {
      const at = rows.findIndex((row) => row.rowId === placement.beforeRowId);
      if (at < 0) return null;
      y = at === 0 ? rows[0].top - gap / 2 : (rows[at - 1].bottom + rows[at].top) / 2;
    }
    return horizontalLine(container.left, container.right, y);
  }
  const row = rows.find((r) => r.rowId === placement.rowId);
  if (!row || row.cells.length === 0) return null;
  const cells = row.cells;
  const i = placement.index;
  const x = i <= 0 ? cells[0].left - gap / 2 : i >= cells.length ? cells[cells.length - 1].right + gap / 2 : (cells[i - 1].right + cells[i].left) / 2;
  return { left: x - LINE_THICKNESS / 2, top: row.top, width: LINE_THICKNESS, height: row.bottom - row.top };
}

export type PointerDragHandlers = {
  onDragStart(x: number, y: number): void;
  onDragMove(x: number, y: number): void;
  onDrop(x: number, y: number): void;
  onCancel(): void;
  onClick?(): void;
};

/**
 * Follows a press until release: it becomes a drag once the pointer is
 * 6 px away; Escape during the drag cancels it (and is kept from the page),
 * Escape before is left alone. Returns a function that stops listening.
 */
export function startPointerDrag(event: { clientX: number; clientY: number }, handlers: PointerDragHandlers): () => void {
  const startX = event.clientX;
  const startY = event.clientY;
  let started = false;
  const stop = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onCancel);
    window.removeEventListener('keydown', onKey, true);
  };
  const onMove = (e: PointerEvent) => {
    if (!started) {
      if (Math.hypot(e.clientX - startX, e.clientY - startY) < DRAG_THRESHOLD_PX) return;
      started = true;
      handlers.onDragStart(e.clientX, e.clientY);
    }
    handlers.onDragMove(e.clientX, e.clientY);
  };
  const onUp = (e: PointerEvent) => {
    stop();
    if (started) handlers.onDrop(e.clientX, e.clientY);
    else handlers.onClick?.();
  };
  const onCancel = () => {
    stop();
    if (started) handlers.onCancel();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !started) return;
    e.preventDefault();
    e.stopPropagation();
    stop();
    handlers.onCancel();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', onCancel);
  window.addEventListener('keydown', onKey, true);
  return stop;
}

export const DROP_ACTIVE_CLASS = 'column-drop-active';
const STYLE_ID = 'column-drop-styles';

const dropStyles = `
body.${DROP_ACTIVE_CLASS}, body.${DROP_ACTIVE_CLASS} * { cursor: grabbing !important; user-select: none !important; }
.column-drop-line { position: fixed; z-index: 1000; background: var(--accent); pointer-events: none; border-radius: 1px; }
.column-drop-ghost { position: fixed; z-index: 1001; opacity: 0.75; pointer-events: none; overflow: hidden; box-shadow: var(--shadow-popover);
  background: var(--surface-sheet); border-radius: var(--radius-6); -webkit-mask-image: linear-gradient(to bottom, #000 70%, transparent);
  mask-image: linear-gradient(to bottom, #000 70%, transparent); }
.column-drop-veil { position: fixed; z-index: 999; pointer-events: none; background: var(--surface-sheet); opacity: 0.6; }
`;

function ensureDropStyles(): void {
  if (document.getElementById(STYLE_ID)) return;
  const style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = dropStyles;
  document.head.append(style);
}

const place = (element: HTMLElement, box: { left: number; top: number; width: number; height: number }) => {
  element.style.left = `${box.left}px`;
  element.style.top = `${box.top}px`;
  element.style.width = `${box.width}px`;
  element.style.height = `${box.height}px`;
};

export type DropLine = { show(line: Line | null): void; hide(): void };

export function createDropLine(): DropLine {
  let element: HTMLDivElement | null = null;
  const hide = () => {
    element?.remove();
    element = null;
  };
  return {
    show(line) {
      if (!line) return hide();
      ensureDropStyles();
      if (!element) {
        element = document.createElement('div');
        element.className = 'column-drop-line';
        element.setAttribute('data-no-print', '');
        document.body.append(element);
      }
      place(element, line);
    },
    hide
  };
}

/** Iframes, videos and audio stay out of the copy: a drag never reloads a page or a film. */
const HEAVY_MEDIA = 'iframe, video, audio, object, embed';

function cloneForGhost(source: HTMLElement, width: number): HTMLElement {
  const clone = source.cloneNode(true) as HTMLElement;
  const inputs = source.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea');
  const copies = clone.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea');
  inputs.forEach((input, i) => {
    const copy = copies[i];
    if (!copy) return;
    copy.value = input.value;
    if (input instanceof HTMLInputElement && copy instanceof HTMLInputElement) copy.checked = input.checked;
  });
  for (const heavy of clone.querySelectorAll(HEAVY_MEDIA)) heavy.remove();
  for (const withId of [clone, ...clone.querySelectorAll('[id]')]) withId.removeAttribute('id');
  for (const editable of [clone, ...clone.querySelectorAll('[contenteditable]')]) editable.setAttribute('contenteditable', 'false');
  clone.style.width = `${width}px`;
  clone.style.margin = '0';
  return clone;
}

export type DragGhost = { move(x: number, y: number): void; destroy(): void };

export function createDragGhost(source: HTMLElement, options: { contextClassName?: string; padding?: string } = {}): DragGhost {
  ensureDropStyles();
  document.body.classList.add(DROP_ACTIVE_CLASS);
  const rect = source.getBoundingClientRect();
  const width = Math.min(rect.width, GHOST_MAX_WIDTH);
  const ghost = document.createElement('div');
  ghost.className = 'column-drop-ghost';
  ghost.setAttribute('aria-hidden', 'true');
  ghost.setAttribute('data-no-print', '');
  ghost.inert = true;
  ghost.style.width = `${width}px`;
  ghost.style.maxHeight = `${GHOST_MAX_HEIGHT}px`;
  if (options.padding) ghost.style.padding = options.padding;
  const clone = cloneForGhost(source, rect.width);
  if (options.contextClassName) {
    const context = document.createElement('div');
    context.className = options.contextClassName;
    context.append(clone);
    ghost.append(context);
  } else ghost.append(clone);
  const veil = document.createElement('div');
  veil.className = 'column-drop-veil';
  veil.setAttribute('data-no-print', '');
  const cover = () => {
    const r = source.getBoundingClientRect();
    place(veil, { left: r.left, top: r.top, width: r.width, height: r.height });
  };
  cover();
  document.body.append(veil, ghost);
  return {
    move(x, y) {
      ghost.style.left = `${x + GHOST_OFFSET.x}px`;
      ghost.style.top = `${y + GHOST_OFFSET.y}px`;
      cover();
    },
    destroy() {
      ghost.remove();
      veil.remove();
      document.body.classList.remove(DROP_ACTIVE_CLASS);
    }
  };
}
