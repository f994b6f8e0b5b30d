// Where a connector end lies on an element's real outline, how far a point is
// from that outline, how a pointer near an element becomes an attachment, how
// rotation is undone and redone around it, and where a new sibling goes.

import { shapeOutline, type Point, type ShapeOutline } from './shapes';

export type ElementOutline = ShapeOutline;
export type Rect = { x: number; y: number; width: number; height: number };
export type Side = 'top' | 'right' | 'bottom' | 'left';
export type RotationFrame = { pivot: Point; rotation: number };
export type Attachment = { mode: 'handle' | 'edge' | 'inside'; side: Side; t: number; point: Point };
export type AttachOptions = { scale?: number; magnetPx?: number; bandPx?: number; allowInside?: boolean };

export const sides: readonly Side[] = ['top', 'right', 'bottom', 'left'];
export const sideNormals: Record<Side, Point> = { top: { x: 0, y: -1 }, right: { x: 1, y: 0 }, bottom: { x: 0, y: 1 }, left: { x: -1, y: 0 } };
export const MAGNET_PX = 12;
export const BAND_PX = 14;
export const SIBLING_GAP = 72;
export const SIBLING_CLEARANCE = 24;
export const OVERLAP_MARGIN = 8;
export const NOTE_OUTLINE: ElementOutline = { kind: 'rect', cornerRadius: 4 };
export const CARD_OUTLINE: ElementOutline = { kind: 'rect', cornerRadius: 10 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const outlineOrRect = (outline: ElementOutline | null | undefined): ElementOutline => outline ?? { kind: 'rect' };

/** Polygon corners of the outline inside the rectangle (diamond, triangle and polygon outlines). */
export function outlinePolygon(outline: ElementOutline, rect: Rect): Point[] {
  const { x, y, width, height } = rect;
  const cx = x + width / 2;
  const cy = y + height / 2;
  switch (outline.kind) {
    case 'diamond':
      return [{ x: cx, y }, { x: x + width, y: cy }, { x: cx, y: y + height }, { x, y: cy }];
    case 'triangle':
      return outline.inverted
        ? [{ x, y }, { x: x + width, y }, { x: cx, y: y + height }]
        : [{ x: cx, y }, { x: x + width, y: y + height }, { x, y: y + height }];
    case 'polygon': {
      const unit = outline.points.length > 0 ? outline.points : [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }];
      return unit.map((p) => ({ x: x + p.x * width, y: y + p.y * height }));
    }
    default:
      return [{ x, y }, { x: x + width, y }, { x: x + width, y: y + height }, { x, y: y + height }];
  }
}

/** Cross-axis extent of a polygon at coordinate v along `axis`. */
function polygonSpan(points: readonly Point[], axis: 'x' | 'y', v: number): [number, number] {
  const cross = axis === 'x' ? 'y' : 'x';
  const along = points.map((p) => p[axis]);
  const at = clamp(v, Math.min(...along), Math.max(...along));
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < points.length; i++) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    if (at < Math.min(a[axis], b[axis]) || at > Math.max(a[axis], b[axis])) continue;
    const values = a[axis] === b[axis] ? [a[cross], b[cross]] : [a[cross] + ((at - a[axis]) / (b[axis] - a[axis])) * (b[cross] - a[cross])];
    for (const value of values) {
      lo = Math.min(lo, value);
      hi = Math.max(hi, value);
    }
  }
  return [lo, hi];
}

/** Vertical extent [top, bottom] of the outline at abscissa X. */
function verticalSpan(outline: ElementOutline, rect: Rect, X: number): [number, number] {
  const { x, y, width, height } = rect;
  const hw = width / 2;
  const hh = height / 2;
  const cx = x + hw;
  const cy = y + hh;
  switch (outline.kind) {
    case 'ellipse': {
      const a = hw === 0 ? 0 : clamp((X - cx) / hw, -1, 1);
      const l = Math.sqrt(Math.max(0, 1 - a * a));
      return [cy - hh * l, cy + hh * l];
    }
    case 'diamond': {
      const a = hw === 0 ? 0 : clamp(Math.abs(X - cx) / hw, 0, 1);
      return [cy - hh * (1 - a), cy + hh * (1 - a)];
    }
    case 'triangle': {
      const a = hw === 0 ? 0 : clamp(Math.abs(X - cx) / hw, 0, 1);
      return outline.inverted ? [y, y + height * (1 - a)] : [y + height * a, y + height];
    }
    case 'polygon':
      return polygonSpan(outlinePolygon(outline, rect), 'x', X);
    default: {
      const r = clamp(outline.cornerRadius ?? 0, 0, Math.min(hw, hh));
      if (!(r > 0)) return [y, y + height];
      const d = Math.max(x + r - X, X - (x + width - r));
      const cut = d > 0 ? r - Math.sqrt(Math.max(0, r * r - d * d)) : 0;
      return [y + cut, y + height - cut];
    }
  }
}

/** Horizontal extent [left, right] of the outline at ordinate Y. */
function horizontalSpan(outline: ElementOutline, rect: Rect, Y: number): [number, number] {
  const { x, y, width, height } = rect;
  if (outline.kind === 'polygon') return polygonSpan(outlinePolygon(outline, rect), 'y', Y);
  if (outline.kind === 'triangle') {
    const cx = x + width / 2;
    const f = height === 0 ? 0 : clamp(outline.inverted ? (y + height - Y) / height : (Y - y) / height, 0, 1);
    return [cx - (width / 2) * f, cx + (width / 2) * f];
  }
  return verticalSpan(outline, { x: y, y: x, width: height, height: width }, Y);
}

export function outlinePoint(outline: ElementOutline | null | undefined, rect: Rect, side: Side, t: number): Point {
  const shape = outlineOrRect(outline);
  const f = clamp(t, 0, 1);
  if (side === 'top' || side === 'bottom') {
    const X = rect.x + f * rect.width;
    const [top, bottom] = verticalSpan(shape, rect, X);
    return { x: X, y: side === 'top' ? top : bottom };
  }
  const Y = rect.y + f * rect.height;
  const [left, right] = horizontalSpan(shape, rect, Y);
  return { x: side === 'left' ? left : right, y: Y };
}

function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSq = dx * dx + dy * dy;
  const t = lengthSq === 0 ? 0 : clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq, 0, 1);
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

function insidePolygon(p: Point, points: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const a = points[i];
    const b = points[j];
    if (a.y > p.y !== b.y > p.y && p.x < ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

export function signedOutlineDistance(outline: ElementOutline | null | undefined, rect: Rect, p: Point): number {
  const shape = outlineOrRect(outline);
  const hw = rect.width / 2;
  const hh = rect.height / 2;
  const cx = rect.x + hw;
  const cy = rect.y + hh;
  if (shape.kind === 'ellipse') {
    if (hw === 0 || hh === 0) return Math.hypot(p.x - cx, p.y - cy);
    const a = (p.x - cx) / hw;
    const b = (p.y - cy) / hh;
    const c = Math.sqrt(a * a + b * b);
    const u = Math.sqrt((a / hw) ** 2 + (b / hh) ** 2);
    return u === 0 ? -Math.min(hw, hh) : (c * (c - 1)) / u;
  }
  if (shape.kind === 'rect') {
    const r = clamp(shape.cornerRadius ?? 0, 0, Math.min(hw, hh));
    const qx = Math.abs(p.x - cx) - (hw - r);
    const qy = Math.abs(p.y - cy) - (hh - r);
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
  }
  const points = outlinePolygon(shape, rect);
  let distance = Infinity;
  for (let i = 0; i < points.length; i++) distance = Math.min(distance, segmentDistance(p, points[i], points[(i + 1) % points.length]));
  return insidePolygon(p, points) ? -distance : distance;
}

function nearestMidpoint(outline: ElementOutline, rect: Rect, to: Point): { side: Side; point: Point; distance: number } {
  let best: { side: Side; point: Point; distance: number } | null = null;
  for (const side of sides) {
    const point = outlinePoint(outline, rect, side, 0.5);
    const distance = Math.hypot(point.x - to.x, point.y - to.y);
    if (!best || distance < best.distance) best = { side, point, distance };
  }
  return best!;
}

export function resolveAttachment(
  outline: ElementOutline | null | undefined,
  rect: Rect,
  point: Point,
  reference: Point | null | undefined,
  options: AttachOptions = {}
): Attachment | null {
  const shape = outlineOrRect(outline);
  const scale = options.scale !== undefined && options.scale > 0 ? options.scale : 1;
  const magnet = (options.magnetPx ?? MAGNET_PX) / scale;
  const band = (options.bandPx ?? BAND_PX) / scale;
  const d = signedOutlineDistance(shape, rect, point);
  if (d > band) return null;
  const handle = nearestMidpoint(shape, rect, point);
  if (handle.distance < magnet) return { mode: 'handle', side: handle.side, t: 0.5, point: handle.point };
  if (Math.abs(d) <= band) {
    const hw = rect.width / 2;
    const hh = rect.height / 2;
    const ox = (point.x - (rect.x + hw)) / Math.max(hw, 1e-6);
    const oy = (point.y - (rect.y + hh)) / Math.max(hh, 1e-6);
    const side: Side = Math.abs(ox) > Math.abs(oy) ? (ox > 0 ? 'right' : 'left') : oy > 0 ? 'bottom' : 'top';
    const horizontal = side === 'top' || side === 'bottom';
    const size = horizontal ? rect.width : rect.height;
    const t = size === 0 ? 0.5 : clamp(horizontal ? (point.x - rect.x) / size : (point.y - rect.y) / size, 0, 1);
    return { mode: 'edge', side, t, point: outlinePoint(shape, rect, side, t) };
  }
  if (options.allowInside === false) return null;
  const facing = nearestMidpoint(shape, rect, reference ?? point);
  return { mode: 'inside', side: facing.side, t: 0.5, point: facing.point };
}

export function isUnrotated(frame: RotationFrame | null | undefined): boolean {
  if (!frame) return true;
  const r = ((frame.rotation % 360) + 360) % 360;
  return !Number.isFinite(r) || Math.abs(r) <= 1e-9 || Math.abs(r - 360) <= 1e-9;
}

function turn(point: Point, pivot: Point, degrees: number): Point {
  const theta = (degrees * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const dx = point.x - pivot.x;
  const dy = point.y - pivot.y;
  return { x: pivot.x + dx * cos - dy * sin, y: pivot.y + dx * sin + dy * cos };
}

export const rotateAbout = (point: Point, frame: RotationFrame | null | undefined): Point =>
  isUnrotated(frame) ? { ...point } : turn(point, frame!.pivot, frame!.rotation);
export const unrotateAbout = (point: Point, frame: RotationFrame | null | undefined): Point =>
  isUnrotated(frame) ? { ...point } : turn(point, frame!.pivot, -frame!.rotation);

export function rotatedBounds(rect: Rect, frame: RotationFrame | null | undefined): Rect {
  if (isUnrotated(frame)) return { ...rect };
  const corners = [
    { x: rect.x, y: rect.y },
    { x: rect.x + rect.width, y: rect.y },
    { x: rect.x + rect.width, y: rect.y + rect.height },
    { x: rect.x, y: rect.y + rect.height }
  ].map((c) => rotateAbout(c, frame));
  const xs = corners.map((c) => c.x);
  const ys = corners.map((c) => c.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

export function dominantSide(v: Point): Side {
  if (Math.abs(v.x) > Math.abs(v.y)) return v.x > 0 ? 'right' : 'left';
  return v.y > 0 ? 'bottom' : 'top';
}

export function attachmentPoint(outline: ElementOutline | null | undefined, rect: Rect, side: Side, t: number, frame?: RotationFrame | null): Point {
  return rotateAbout(outlinePoint(outline, rect, side, t), frame);
}

export function sideDirection(side: Side, frame?: RotationFrame | null): Point {
  const n = sideNormals[side];
  return isUnrotated(frame) ? { ...n } : turn(n, { x: 0, y: 0 }, frame!.rotation);
}

export function resolveRotatedAttachment(
  outline: ElementOutline | null | undefined,
  rect: Rect,
  frame: RotationFrame | null | undefined,
  point: Point,
  reference: Point | null | undefined,
  options: AttachOptions = {}
): Attachment | null {
  if (isUnrotated(frame)) return resolveAttachment(outline, rect, point, reference, options);
  const local = resolveAttachment(outline, rect, unrotateAbout(point, frame), reference ? unrotateAbout(reference, frame) : reference, options);
  return local ? { ...local, point: rotateAbout(local.point, frame) } : null;
}

const overlaps = (a: Rect, b: Rect, margin: number): boolean =>
  a.x < b.x + b.width + margin && a.x + a.width + margin > b.x && a.y < b.y + b.height + margin && a.y + a.height + margin > b.y;

/** The rectangle of a new element of the same size beside rect, moved along the side past the obstacles in its way. */
export function placeSibling(rect: Rect, side: Side, obstacles: readonly Rect[], margin = OVERLAP_MARGIN): Rect {
  const first: Rect = { ...rect };
  if (side === 'right') first.x = rect.x + rect.width + SIBLING_GAP;
  else if (side === 'left') first.x = rect.x - SIBLING_GAP - rect.width;
  else if (side === 'bottom') first.y = rect.y + rect.height + SIBLING_GAP;
  else first.y = rect.y - SIBLING_GAP - rect.height;
  const free = (candidate: Rect) => obstacles.every((o) => !overlaps(candidate, o, margin));
  if (free(first)) return first;
  const alongY = side === 'left' || side === 'right';
  const shifts: number[] = [];
  for (const o of obstacles) {
    if (alongY) shifts.push(o.y + o.height + SIBLING_CLEARANCE - first.y, o.y - SIBLING_CLEARANCE - (first.y + first.height));
    else shifts.push(o.x + o.width + SIBLING_CLEARANCE - first.x, o.x - SIBLING_CLEARANCE - (first.x + first.width));
  }
  const ordered = shifts.filter((s) => Math.abs(s) > 1e-6).sort((a, b) => Math.abs(a) - Math.abs(b) || b - a);
  for (const shift of ordered) {
    const candidate = alongY ? { ...first, y: first.y + shift } : { ...first, x: first.x + shift };
    if (free(candidate)) return candidate;
  }
  return first;
}

/** The outline an element attaches by: shapes from the catalogue, notes and cards rounded, the rest rectangles. */
export function elementOutlineOf(element: Record<string, unknown>): ElementOutline {
  if (element.type === 'shape') {
    return shapeOutline(element.shape, {
      cornerRadius: typeof element.cornerRadius === 'number' ? element.cornerRadius : undefined,
      flipX: element.flipX === true,
      flipY: element.flipY === true
    });
  }
  if (element.type === 'note') return NOTE_OUTLINE;
  if (element.type === 'card') return CARD_OUTLINE;
  return { kind: 'rect' };
}

const opposites: Record<Side, Side> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

/** The side facing the given one: top and bottom, left and right. */
export const oppositeSide = (side: Side): Side => opposites[side];
