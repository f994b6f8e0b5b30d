// The arithmetic of a carousel row and of card thumbnails, apart from the DOM
// so each rule can be checked on its own.

import type { CardSize, Thumbnail } from '../state';

export type ThumbnailMode = Thumbnail;

export const CAROUSEL_CARD_WIDTH: Record<CardSize, number> = { small: 120, medium: 160, large: 220 };
export const CAROUSEL_GAP = 8;
export const GALLERY_MIN_WIDTH: Record<CardSize, number> = { small: 110, medium: 140, large: 200 };
export const PREVIEW_ASPECT = 280 / 200;
export const GALLERY_GAP = 8;

/** Cards per row of a gallery `width` wide, as its grid's auto-fill rule lays them. */
export const galleryColumns = (width: number, minWidth: number): number => Math.max(1, Math.floor((width + GALLERY_GAP) / (minWidth + GALLERY_GAP)));

/** A gallery card's height before one is drawn: its name line, under a thumbnail at its smallest width. */
export const galleryCardEstimate = (minWidth: number, thumbnail: boolean): number => (thumbnail ? Math.round(minWidth / PREVIEW_ASPECT) + 6 : 0) + 32;

export const EDGE_MARGIN = 28;
export const EDGE_TOLERANCE = 1;
export const AUTO_SCROLL_ZONE = 48;
export const AUTO_SCROLL_STEP = 14;
export const WHEEL_LINE = 16;
export const SMOOTH_THRESHOLD = 50;

export function thumbnailMode(showThumbnail: boolean, imagePropertyId: string): ThumbnailMode {
  if (!showThumbnail) return 'none';
  return imagePropertyId !== '' ? 'image' : 'preview';
}

export type RowMetrics = { scrollLeft: number; scrollWidth: number; clientWidth: number };

export function scrollFlags(row: RowMetrics): { back: boolean; forward: boolean } {
  const max = Math.max(0, row.scrollWidth - row.clientWidth);
  return { back: row.scrollLeft > EDGE_TOLERANCE, forward: row.scrollLeft < max - EDGE_TOLERANCE };
}

export const clampScroll = (target: number, row: RowMetrics): number =>
  Math.min(Math.max(0, target), Math.max(0, row.scrollWidth - row.clientWidth));

export type WheelInput = { deltaX: number; deltaY: number; deltaMode: number; ctrlKey: boolean; shiftKey: boolean };

/**
 * Where a vertical wheel step takes the row, starting from `from` (the
 * pending target of a running smooth scroll, else the scroll position), or
 * null when the event belongs to the page.
 */
export function wheelTarget(wheel: WheelInput, row: RowMetrics, from: number): { target: number; smooth: boolean } | null {
  if (wheel.ctrlKey || wheel.shiftKey || wheel.deltaY === 0) return null;
  if (Math.abs(wheel.deltaX) >= Math.abs(wheel.deltaY)) return null;
  const delta = wheel.deltaMode === 1 ? wheel.deltaY * WHEEL_LINE : wheel.deltaMode === 2 ? wheel.deltaY * row.clientWidth : wheel.deltaY;
  const flags = scrollFlags({ ...row, scrollLeft: from });
  if ((delta < 0 && !flags.back) || (delta > 0 && !flags.forward)) return null;
  const smooth = wheel.deltaMode !== 0 || Math.abs(delta) >= SMOOTH_THRESHOLD;
  return { target: clampScroll(from + delta, row), smooth };
}

export const pageLength = (clientWidth: number): number => Math.max(clientWidth - 2 * EDGE_MARGIN, clientWidth / 2);

/** Item extents in the row's scroll coordinates. */
export type Extent = { start: number; end: number };

export function pageTarget(direction: 'forward' | 'backward', items: readonly Extent[], row: RowMetrics, from: number): number {
  const visibleEnd = from + row.clientWidth;
  let target: number | null = null;
  if (direction === 'forward') {
    const cut = items.find((item) => item.end > visibleEnd - EDGE_MARGIN + EDGE_TOLERANCE);
    if (cut) target = cut.start - EDGE_MARGIN;
    if (target === null || Math.abs(clampScroll(target, row) - from) <= EDGE_TOLERANCE) target = from + pageLength(row.clientWidth);
  } else {
    const cut = [...items].reverse().find((item) => item.start < from + EDGE_MARGIN - EDGE_TOLERANCE);
    if (cut) target = cut.end + EDGE_MARGIN - row.clientWidth;
    if (target === null || Math.abs(clampScroll(target, row) - from) <= EDGE_TOLERANCE) target = from - pageLength(row.clientWidth);
  }
  return clampScroll(target, row);
}

/** The scroll position that brings an item between the margins, or null when it is already there. */
export function revealTarget(item: Extent, row: RowMetrics): number | null {
  const spaceStart = row.scrollLeft + EDGE_MARGIN;
  const spaceEnd = row.scrollLeft + row.clientWidth - EDGE_MARGIN;
  let target = row.scrollLeft;
  if (item.end - item.start > spaceEnd - spaceStart || item.start < spaceStart) target = item.start - EDGE_MARGIN;
  else if (item.end > spaceEnd) target = item.end + EDGE_MARGIN - row.clientWidth;
  const clamped = clampScroll(target, row);
  return Math.abs(clamped - row.scrollLeft) <= 0.5 ? null : clamped;
}

/** The instant scroll step while a drag hovers the row at `x` (row-relative, 0 at the start edge). */
export function autoScrollStep(x: number, width: number): number {
  const toStart = x;
  const toEnd = width - x;
  const step = (distance: number) => Math.ceil(((AUTO_SCROLL_ZONE - distance) / AUTO_SCROLL_ZONE) * AUTO_SCROLL_STEP);
  if (toStart < AUTO_SCROLL_ZONE && toStart <= toEnd) return -step(Math.max(0, toStart));
  if (toEnd < AUTO_SCROLL_ZONE) return step(Math.max(0, toEnd));
  return 0;
}
