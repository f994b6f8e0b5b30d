// Rectangles and the viewport of the board: zoom steps, zoom at the pointer,
// fit, reveal and animated moves, edge auto-scroll and wheel input, the box
// of a shape or frame being drawn, flips, repeated duplicates and the rotate
// cursor. Nothing here keeps state or changes its arguments.
//
// A board point p is shown at view pixel (p.x * scale + x, p.y * scale + y).

import { isFiniteBox } from '../render/appearance';
import type { Rect, Side } from './outlines';
import type { Point } from './shapes';

export type Viewport = { x: number; y: number; scale: number };
export type ViewSize = { width: number; height: number };
export type FlipAxis = 'horizontal' | 'vertical';

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 8;
export const ZOOM_STOPS: readonly number[] = [0.1, 0.25, 0.5, 0.75, 1, 1.5, 2, 4, 8];
const STOP_TOLERANCE = 0.001;

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

// Viewport

export const clampZoom = (scale: number): number => (Number.isFinite(scale) ? clamp(scale, MIN_ZOOM, MAX_ZOOM) : 1);

export const screenToWorld = (viewport: Viewport, point: Point): Point => ({
  x: (point.x - viewport.x) / viewport.scale,
  y: (point.y - viewport.y) / viewport.scale
});

/** The board point under `point` stays under it. */
export function zoomAroundPoint(viewport: Viewport, point: Point, scale: number): Viewport {
  const s = clampZoom(scale);
  const w = screenToWorld(viewport, point);
  return { scale: s, x: point.x - w.x * s, y: point.y - w.y * s };
}

export const wheelZoomFactor = (deltaY: number): number => (Number.isFinite(deltaY) ? clamp(Math.exp(-0.0054 * deltaY), 0.6, 1.65) : 1);

/** A scale within 0.1 % of a stop moves on to the neighbouring stop. */
export function nextZoomStep(scale: number, direction: number): number {
  const s = Number.isFinite(scale) ? scale : 1;
  if (direction > 0) return ZOOM_STOPS.find((stop) => stop > s * (1 + STOP_TOLERANCE)) ?? MAX_ZOOM;
  for (let i = ZOOM_STOPS.length - 1; i >= 0; i--) if (ZOOM_STOPS[i] < s * (1 - STOP_TOLERANCE)) return ZOOM_STOPS[i];
  return MIN_ZOOM;
}

export type FitOptions = { padding: number; maxScale?: number };

export function fitViewportToRect(rect: Rect, view: ViewSize, options: FitOptions): Viewport | null {
  if (!(view.width > 0) || !(view.height > 0) || !isFiniteBox(rect)) return null;
  const availableWidth = Math.max(1, view.width - 2 * options.padding);
  const availableHeight = Math.max(1, view.height - 2 * options.padding);
  const scale = clampZoom(Math.min(availableWidth / Math.max(1, rect.width), availableHeight / Math.max(1, rect.height), options.maxScale ?? MAX_ZOOM));
  return {
    scale,
    x: view.width / 2 - (rect.x + rect.width / 2) * scale,
    y: view.height / 2 - (rect.y + rect.height / 2) * scale
  };
}

export const visibleWorldRect = (viewport: Viewport, view: ViewSize): Rect => ({
  x: -viewport.x / viewport.scale,
  y: -viewport.y / viewport.scale,
  width: view.width / viewport.scale,
  height: view.height / viewport.scale
});

/** The shift on one axis that brings [a, a + z] inside [m, V - m]; a span too large keeps its start at the margin. */
function revealShift(a: number, z: number, V: number, m: number): number {
  if (z > V - 2 * m || a < m) return m - a;
  if (a + z > V - m) return V - m - (a + z);
  return 0;
}

/** The viewport moved just enough to show the rectangle inside the margin; null when it already is. */
export function panToReveal(viewport: Viewport, view: ViewSize, rect: Rect, margin: number): Viewport | null {
  if (!isFiniteBox(rect)) return null;
  const dx = revealShift(rect.x * viewport.scale + viewport.x, rect.width * viewport.scale, view.width, margin);
  const dy = revealShift(rect.y * viewport.scale + viewport.y, rect.height * viewport.scale, view.height, margin);
  if (dx === 0 && dy === 0) return null;
  return { scale: viewport.scale, x: viewport.x + dx, y: viewport.y + dy };
}

export type RevealOptions = { padding: number; minScale?: number; maxScale?: number };

/** Pans when the rectangle fits at the current scale, else fits it. */
export function revealOrFitViewport(viewport: Viewport, view: ViewSize, rect: Rect, options: RevealOptions): Viewport | null {
  if (!(view.width > 0) || !(view.height > 0)) return null;
  const fits =
    rect.width * viewport.scale <= view.width - 2 * options.padding &&
    rect.height * viewport.scale <= view.height - 2 * options.padding &&
    viewport.scale >= (options.minScale ?? 0);
  if (fits) return panToReveal(viewport, view, rect, options.padding);
  return fitViewportToRect(rect, view, { padding: options.padding, maxScale: options.maxScale });
}

/** Geometric in scale, linear in the board point at the view centre, so a zoom feels even. */
export function interpolateViewport(from: Viewport, to: Viewport, progress: number, view: ViewSize): Viewport {
  if (!(progress > 0)) return { ...from };
  if (progress >= 1) return { ...to };
  const c = { x: view.width / 2, y: view.height / 2 };
  const a = screenToWorld(from, c);
  const b = screenToWorld(to, c);
  const scale = from.scale * Math.pow(to.scale / from.scale, progress);
  const centre = { x: a.x + (b.x - a.x) * progress, y: a.y + (b.y - a.y) * progress };
  return { scale, x: c.x - centre.x * scale, y: c.y - centre.y * scale };
}

export const easeOutCubic = (t: number): number => 1 - Math.pow(1 - clamp(t, 0, 1), 3);

export type AutoScrollOptions = { margin?: number; maxSpeed?: number };

function axisVelocity(q: number, V: number, margin: number, maxSpeed: number): number {
  if (V <= 2 * margin) return 0;
  if (q < margin) return -maxSpeed * Math.min(1, (margin - q) / margin);
  if (q > V - margin) return maxSpeed * Math.min(1, (q - (V - margin)) / margin);
  return 0;
}

/** View pixels per second; negative scrolls toward the left or top edge. */
export function autoScrollVelocity(pointer: Point, view: ViewSize, options: AutoScrollOptions = {}): Point {
  const margin = options.margin ?? 32;
  const maxSpeed = options.maxSpeed ?? 900;
  return { x: axisVelocity(pointer.x, view.width, margin, maxSpeed), y: axisVelocity(pointer.y, view.height, margin, maxSpeed) };
}

export type WheelInput = { deltaX: number; deltaY: number; deltaMode: number };

export function normalizeWheelDelta(event: WheelInput, pageSize: number): Point {
  const factor = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? pageSize : 1;
  return { x: event.deltaX * factor, y: event.deltaY * factor };
}

// Rectangles

/** Rectangles holding a number that is not finite are left out: one malformed element must not spoil the union. */
export function unionRect(rects: readonly (Rect | null | undefined)[]): Rect | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const rect of rects) {
    if (!isFiniteBox(rect)) continue;
    minX = Math.min(minX, rect.x);
    minY = Math.min(minY, rect.y);
    maxX = Math.max(maxX, rect.x + rect.width);
    maxY = Math.max(maxY, rect.y + rect.height);
  }
  return minX === Infinity ? null : { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

export const inflateRectByFraction = (rect: Rect, fraction: number): Rect => ({
  x: rect.x - rect.width * fraction,
  y: rect.y - rect.height * fraction,
  width: rect.width * (1 + 2 * fraction),
  height: rect.height * (1 + 2 * fraction)
});

/** Touching edges count as overlap. */
export const rectsTouch = (a: Rect, b: Rect): boolean =>
  a.x <= b.x + b.width && a.x + a.width >= b.x && a.y <= b.y + b.height && a.y + a.height >= b.y;

export const rectCenter = (rect: Rect): Point => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });

export const rectContainsPoint = (rect: Rect, p: Point): boolean =>
  p.x >= rect.x && p.x <= rect.x + rect.width && p.y >= rect.y && p.y <= rect.y + rect.height;

export const rectContainsRect = (outer: Rect, inner: Rect): boolean =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;

export const rectArea = (rect: Rect): number => rect.width * rect.height;

/** Whether frame `a` lies inside frame `b`: smaller, with its centre in `b`. */
export const isInsideLargerRect = (a: Rect, b: Rect): boolean => rectArea(a) < rectArea(b) && rectContainsPoint(b, rectCenter(a));

/** Bounds of the (x, y) pairs that are finite; an odd trailing number is ignored. */
export function pointsBounds(points: readonly number[]): Rect | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    const x = points[i];
    const y = points[i + 1];
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  }
  return minX === Infinity ? null : { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

// Drawing, dragging and transforming

export const isWithinClickThreshold = (a: Point, b: Point, threshold: number): boolean =>
  Math.abs(b.x - a.x) < threshold && Math.abs(b.y - a.y) < threshold;

export type CreationOptions = { clickThreshold: number; defaultSize: ViewSize; square?: boolean; fromCenter?: boolean };

/** The box of a shape or frame being drawn; a click gives the default size centred on it. */
export function creationRectFromDrag(start: Point, current: Point, options: CreationOptions): Rect {
  if (isWithinClickThreshold(start, current, options.clickThreshold)) {
    const side = Math.round((options.defaultSize.width + options.defaultSize.height) / 2);
    const width = options.square ? side : options.defaultSize.width;
    const height = options.square ? side : options.defaultSize.height;
    return { x: start.x - width / 2, y: start.y - height / 2, width, height };
  }
  let dx = current.x - start.x;
  let dy = current.y - start.y;
  if (options.square) {
    const size = Math.max(Math.abs(dx), Math.abs(dy));
    dx = dx < 0 ? -size : size;
    dy = dy < 0 ? -size : size;
  }
  if (options.fromCenter) {
    return { x: start.x - Math.abs(dx), y: start.y - Math.abs(dy), width: 2 * Math.abs(dx), height: 2 * Math.abs(dy) };
  }
  return { x: Math.min(start.x, start.x + dx), y: Math.min(start.y, start.y + dy), width: Math.abs(dx), height: Math.abs(dy) };
}

export type AxisLock = { dx: number; dy: number; fixedAxis: 'x' | 'y' };

/** Ties keep the horizontal move; `fixedAxis` is the one that does not move. */
export const lockToMajorAxis = (dx: number, dy: number): AxisLock =>
  Math.abs(dx) >= Math.abs(dy) ? { dx, dy: 0, fixedAxis: 'y' } : { dx: 0, dy, fixedAxis: 'x' };

export type LastDuplication = { sourceIds: readonly string[]; cloneIds: readonly string[] };

/** Duplicating the copy one just moved repeats that move; null when the selection is not that copy. */
export function repeatDuplicateOffset(
  last: LastDuplication | null | undefined,
  selected: ReadonlySet<string>,
  positionOf: (id: string) => Point | null | undefined
): Point | null {
  if (!last || last.cloneIds.length === 0 || selected.size !== new Set(last.cloneIds).size) return null;
  if (!last.cloneIds.every((id) => selected.has(id))) return null;
  const count = Math.min(last.sourceIds.length, last.cloneIds.length);
  for (let i = 0; i < count; i++) {
    const source = positionOf(last.sourceIds[i]);
    const clone = positionOf(last.cloneIds[i]);
    if (source && clone) return { x: clone.x - source.x, y: clone.y - source.y };
  }
  return null;
}

export function mirrorAnchor(side: Side, t: number, axis: FlipAxis): { side: Side; t: number } {
  const swapped: Record<Side, Side> = { left: 'right', right: 'left', top: 'bottom', bottom: 'top' };
  const crossesAxis = axis === 'horizontal' ? side === 'left' || side === 'right' : side === 'top' || side === 'bottom';
  return crossesAxis ? { side: swapped[side], t } : { side, t: 1 - t };
}

/** The stroke mirrored inside its own bounding box. */
export function mirrorPoints(points: readonly number[], axis: FlipAxis): number[] {
  const offset = axis === 'horizontal' ? 0 : 1;
  let min = Infinity;
  let max = -Infinity;
  for (let i = offset; i < points.length; i += 2) {
    if (!Number.isFinite(points[i])) continue;
    min = Math.min(min, points[i]);
    max = Math.max(max, points[i]);
  }
  return points.map((value, i) => (i % 2 === offset && min !== Infinity ? min + max - value : value));
}

export type Placement = { x: number; y: number; rotation: number; localCenter: Point };

/** The element's centre mirrored about the line, its rotation negated. */
export function mirrorPlacement(placement: Placement, line: number, axis: FlipAxis): { x: number; y: number; rotation: number } {
  const theta = (placement.rotation * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const lc = placement.localCenter;
  const c = { x: placement.x + lc.x * cos - lc.y * sin, y: placement.y + lc.x * sin + lc.y * cos };
  const mirrored = axis === 'horizontal' ? { x: 2 * line - c.x, y: c.y } : { x: c.x, y: 2 * line - c.y };
  return {
    x: mirrored.x - (lc.x * cos + lc.y * sin),
    y: mirrored.y - (-lc.x * sin + lc.y * cos),
    rotation: placement.rotation === 0 ? 0 : -placement.rotation
  };
}

const cursorCache = new Map<number, string>();

/** The rotate cursor turned toward the zone under the pointer, in steps of 5°; -45° draws it unturned. */
export function rotateCursor(angle: number): string {
  const raw = Number.isFinite(angle) ? Math.round((angle + 45) / 5) * 5 : 0;
  const n = ((raw % 360) + 360) % 360;
  const cached = cursorCache.get(n);
  if (cached) return cached;
  const arc = 'M11 11 A10 10 0 0 1 21 21';
  const heads = ['11,6 6,11 11,16', '16,21 21,26 26,21'];
  const layer = (colour: string, arcWidth: number, headStroke: string) =>
    `<path d="${arc}" fill="none" stroke="${colour}" stroke-width="${arcWidth}"/>` +
    heads.map((points) => `<polygon points="${points}" fill="${colour}"${headStroke}/>`).join('');
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">' +
    `<g transform="rotate(${n} 16 16)" stroke-linejoin="round" stroke-linecap="round">` +
    layer('white', 5, ' stroke="white" stroke-width="3"') +
    layer('black', 2, '') +
    '</g></svg>';
  const cursor = `url("data:image/svg+xml,${encodeURIComponent(svg)}") 16 16, crosshair`;
  cursorCache.set(n, cursor);
  return cursor;
}
