// The order in which a reader meets the board: rows from top to bottom, left
// to right within a row. Keyboard traversal, search results, the frames panel
// and spoken positions all follow it, and the grid arrangement starts from it.
// The colour key sorts greys (dark to light) before colours (by hue).

import { elementRect, type Box } from '../render/appearance';
import type { WhiteboardElement } from './document';

export const READING_ROW_TOLERANCE = 24;
export const ARRANGE_GAP = 24;

export type Color = { r: number; g: number; b: number; a: number };
export type ReadingItem = { id: string; rect: Box };
export type ArrangeUnit = { ids: readonly string[]; rect: Box; color?: string | null };
export type ArrangeMove = { ids: readonly string[]; dx: number; dy: number };
export type ArrangeOptions = { gap?: number; columns?: number; sortByColor?: boolean };

/** A coordinate a peer left unreadable sorts after every real one instead of breaking the sort. */
const key = (value: number): number => (Number.isNaN(value) ? Infinity : value);

const byCodeUnits = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);

export function readingOrderIndexes(
  rects: readonly Box[],
  tolerance: number = READING_ROW_TOLERANCE,
  tie: (a: number, b: number) => number = (a, b) => a - b
): number[] {
  const order = rects.map((_, i) => i);
  order.sort((a, b) => key(rects[a].y) - key(rects[b].y) || key(rects[a].x) - key(rects[b].x) || tie(a, b));
  const result: number[] = [];
  const byLeft = (a: number, b: number) => key(rects[a].x) - key(rects[b].x) || tie(a, b);
  let row: number[] = [];
  let rowTop = 0;
  for (const index of order) {
    const top = key(rects[index].y);
    if (row.length > 0 && top - rowTop <= tolerance) {
      row.push(index);
      continue;
    }
    if (row.length > 0) result.push(...row.sort(byLeft));
    row = [index];
    rowTop = top;
  }
  if (row.length > 0) result.push(...row.sort(byLeft));
  return result;
}

export function readingOrder(items: readonly ReadingItem[], tolerance: number = READING_ROW_TOLERANCE): string[] {
  const rects = items.map((item) => item.rect);
  return readingOrderIndexes(rects, tolerance, (a, b) => byCodeUnits(items[a].id, items[b].id)).map((i) => items[i].id);
}

/** Reading order of the elements a reader can see: those of collapsed mind-map branches are left out. */
export function readingOrderExcept(
  elements: readonly WhiteboardElement[],
  hidden: ReadonlySet<string>,
  rectOf?: (element: WhiteboardElement) => Box | null | undefined
): string[] {
  const items: ReadingItem[] = [];
  for (const element of elements) {
    if (hidden.has(element.id)) continue;
    items.push({ id: element.id, rect: elementRect(element, rectOf as ((e: Record<string, unknown>) => Box | null | undefined) | undefined) });
  }
  return readingOrder(items);
}

/** The neighbour in the step's direction; no wrap-around past either end. */
export function stepInList(ids: readonly string[], current: string | null | undefined, step: 1 | -1 | number): string | null {
  if (ids.length === 0) return null;
  const at = current == null ? -1 : ids.indexOf(current);
  if (at < 0) return step > 0 ? ids[0] : ids[ids.length - 1];
  return ids[at + (step > 0 ? 1 : -1)] ?? null;
}

// Grid arrangement

export function arrangeInGrid(units: readonly ArrangeUnit[], origin: { x: number; y: number }, options: ArrangeOptions = {}): ArrangeMove[] {
  const count = units.length;
  if (count === 0) return [];
  const gap = options.gap ?? ARRANGE_GAP;
  let order = readingOrderIndexes(units.map((u) => u.rect), READING_ROW_TOLERANCE);
  if (options.sortByColor) {
    const keys = units.map((u) => colorSortKey(u.color));
    const rank = new Map(order.map((index, position) => [index, position]));
    order = [...order].sort((a, b) => {
      const ka = keys[a];
      const kb = keys[b];
      if (ka === null || kb === null) return ka === kb ? rank.get(a)! - rank.get(b)! : ka === null ? 1 : -1;
      return ka - kb || rank.get(a)! - rank.get(b)!;
    });
  }
  const wanted = options.columns ?? Math.ceil(Math.sqrt(count));
  const columns = Math.max(1, Math.min(count, Math.floor(Number.isFinite(wanted) ? wanted : 1)));
  const rows = Math.ceil(count / columns);
  const widths = new Array<number>(columns).fill(0);
  const heights = new Array<number>(rows).fill(0);
  order.forEach((index, k) => {
    const rect = units[index].rect;
    widths[k % columns] = Math.max(widths[k % columns], rect.width);
    heights[Math.floor(k / columns)] = Math.max(heights[Math.floor(k / columns)], rect.height);
  });
  const lefts: number[] = [];
  const tops: number[] = [];
  let left = origin.x;
  for (const width of widths) {
    lefts.push(left);
    left += width + gap;
  }
  let top = origin.y;
  for (const height of heights) {
    tops.push(top);
    top += height + gap;
  }
  return order.map((index, k) => {
    const unit = units[index];
    return { ids: unit.ids, dx: lefts[k % columns] - unit.rect.x, dy: tops[Math.floor(k / columns)] - unit.rect.y };
  });
}

// Colours

const hexColor = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/;
const num = '([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+))';
const sep = '(?:\\s*,\\s*|\\s+)';
const functionalColor = new RegExp(`^rgba?\\(\\s*${num}${sep}${num}${sep}${num}(?:\\s*[,/]\\s*${num}(%?))?\\s*\\)$`);

export function parseCssColor(text: unknown): Color | null {
  if (typeof text !== 'string') return null;
  const colour = text.trim().toLowerCase();
  const hex = hexColor.exec(colour);
  if (hex) {
    const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join('') : hex[1];
    const channel = (i: number) => parseInt(digits.slice(i * 2, i * 2 + 2), 16);
    return { r: channel(0), g: channel(1), b: channel(2), a: digits.length === 8 ? channel(3) / 255 : 1 };
  }
  const fn = functionalColor.exec(colour);
  if (!fn) return null;
  const alpha = fn[4] === undefined ? 1 : fn[5] === '%' ? Number(fn[4]) / 100 : Number(fn[4]);
  return { r: Number(fn[1]), g: Number(fn[2]), b: Number(fn[3]), a: alpha };
}

export function colorSortKey(text: string | null | undefined): number | null {
  const colour = parseCssColor(text);
  if (!colour || colour.a === 0) return null;
  const r = colour.r / 255;
  const g = colour.g / 255;
  const b = colour.b / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const lightness = (max + min) / 2;
  const chroma = max - min;
  const saturation = chroma === 0 ? 0 : chroma / (1 - Math.abs(2 * lightness - 1));
  if (saturation < 0.12) return lightness * 0.999;
  const sector = max === r ? ((g - b) / chroma) % 6 : max === g ? (b - r) / chroma + 2 : (r - g) / chroma + 4;
  const hue = (((sector * 60) % 360) + 360) % 360;
  return 1 + Math.floor(hue) + lightness * 0.999;
}

export function isTransparentColor(text: string | null | undefined): boolean {
  if (text == null) return true;
  const colour = text.trim().toLowerCase();
  if (colour === '' || colour === 'transparent' || colour === 'none') return true;
  return parseCssColor(colour)?.a === 0;
}

const colourField = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/** The colour an element is sorted by when arranged. */
export function elementColor(element: Record<string, unknown>): string | undefined {
  switch (element.type) {
    case 'note':
      return colourField(element.color);
    case 'shape': {
      const fill = colourField(element.fill);
      return isTransparentColor(fill) ? colourField(element.stroke) : fill;
    }
    case 'text':
    case 'frame':
      return colourField(element.fill);
    case 'draw':
    case 'connector':
      return colourField(element.stroke);
    default:
      return undefined;
  }
}
