// The icon grid's geometry: sections of rows of nine cells, drawn only
// around the visible part, and the keyboard walk over the flattened items.

export type GridItem = { value: string; label: string };
export type GridSection = { title: string; items: readonly GridItem[] };

export const COLUMNS = 9;
export const CELL = 44;
export const HEADER = 28;
export const DEFAULT_VIEWPORT = 280;
export const OVERSCAN = 4;

export type GridRow =
  | { kind: 'header'; top: number; section: number; title: string }
  | { kind: 'cells'; top: number; section: number; start: number; items: readonly GridItem[] };

export type GridLayout = { rows: GridRow[]; sectionTops: number[]; total: number };

export function gridLayout(sections: readonly GridSection[]): GridLayout {
  const rows: GridRow[] = [];
  const sectionTops: number[] = [];
  let top = 0;
  sections.forEach((section, index) => {
    sectionTops.push(top);
    if (section.items.length === 0) return;
    rows.push({ kind: 'header', top, section: index, title: section.title });
    top += HEADER;
    for (let start = 0; start < section.items.length; start += COLUMNS) {
      rows.push({ kind: 'cells', top, section: index, start, items: section.items.slice(start, start + COLUMNS) });
      top += CELL;
    }
  });
  return { rows, sectionTops, total: top };
}

/** The last row starting at or above y (binary search on the row tops), 0 when none. */
function rowAt(rows: readonly GridRow[], y: number): number {
  let low = 0;
  let high = rows.length - 1;
  let found = 0;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (rows[mid].top <= y) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}

/** The rows to draw for a scroll position, with the spacers that keep the scroll height. */
export function visibleRows(layout: GridLayout, scrollTop: number, viewport: number): { from: number; to: number; above: number; below: number } {
  if (layout.rows.length === 0) return { from: 0, to: 0, above: 0, below: 0 };
  const y = Math.min(Math.max(scrollTop, 0), layout.total);
  const first = rowAt(layout.rows, y);
  const last = rowAt(layout.rows, y + viewport);
  const from = Math.max(0, first - OVERSCAN);
  const to = Math.min(layout.rows.length, last + OVERSCAN + 1);
  const above = layout.rows[from].top;
  const end = to < layout.rows.length ? layout.rows[to].top : layout.total;
  return { from, to, above, below: layout.total - end };
}

export type FlatCell = { value: string; label: string; section: number; indexInSection: number };

export const flatCells = (sections: readonly GridSection[]): FlatCell[] =>
  sections.flatMap((section, s) => section.items.map((item, i) => ({ ...item, section: s, indexInSection: i })));

const steps: Readonly<Record<string, number>> = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: COLUMNS, ArrowUp: -COLUMNS };

/** The highlight after an arrow key, or undefined when the key is not an arrow or there is nothing to walk. */
export function walkGrid(highlight: number, key: string, count: number): number | undefined {
  const step = steps[key];
  if (step === undefined || count === 0) return undefined;
  if (highlight < 0) return 0;
  return Math.min(Math.max(highlight + step, 0), count - 1);
}

/** The scroll position that brings a cell into view, or the current one when it is visible. */
export function scrollToCell(layout: GridLayout, cell: FlatCell, scrollTop: number, viewport: number): number {
  const y = layout.sectionTops[cell.section] + HEADER + Math.floor(cell.indexInSection / COLUMNS) * CELL;
  if (y < scrollTop) return Math.max(0, y - HEADER);
  if (y + CELL > scrollTop + viewport) return y + CELL - viewport;
  return scrollTop;
}
