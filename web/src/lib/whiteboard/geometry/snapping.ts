// Where a moved or resized selection snaps: onto the edges and centres of the
// other elements, onto the spot that repeats or evens out the gaps to its
// neighbours, or onto the board grid; and which guides are then drawn. These
// run on every pointer move of a drag over boards of thousands of elements,
// against a set of lines built once per gesture, so each is a linear scan
// that allocates nothing but its result. Lengths are board units.

import { isFiniteBox } from '../render/appearance';
import type { Rect } from './outlines';

export type AlignmentLine = { pos: number; min: number; max: number };
export type AlignmentSet = { vert: AlignmentLine[]; horiz: AlignmentLine[] };
export type Snap = { delta: number; pos: number };
export type SpacingGap = { from: number; to: number; at: number };
export type SpacingGuide = { axis: 'x' | 'y'; gaps: SpacingGap[]; distance: number };
export type ResizeEdges = { left: boolean; right: boolean; top: boolean; bottom: boolean };

export const GRID_BASE_STEP = 10;
/** A grid step is shown only when it is at least this many screen pixels wide. */
export const MIN_GRID_PIXELS = 8;
const GUIDE_MERGE = 0.5;
const MIN_RESIZED_SIDE = 1;

// Grid

export function gridStepForScale(scale: number): number {
  if (!(scale > 0) || !Number.isFinite(scale)) return GRID_BASE_STEP;
  for (let decade = GRID_BASE_STEP; ; decade *= 10) {
    for (const factor of [1, 2, 5]) {
      const step = decade * factor;
      if (step * scale >= MIN_GRID_PIXELS || !Number.isFinite(step * 10)) return step;
    }
  }
}

export function snapToGrid(value: number, step = GRID_BASE_STEP): number {
  if (!(step > 0)) return value;
  const snapped = Math.round(value / step) * step;
  return snapped === 0 ? 0 : snapped;
}

/** A value already on a line moves a whole step; the small tolerance absorbs rounding. */
export function nextGridOffset(value: number, direction: number, step: number): number {
  const i = value / step;
  return direction > 0 ? (Math.floor(i + 0.000001) + 1) * step - value : (Math.ceil(i - 0.000001) - 1) * step - value;
}

// Alignment lines

export const verticalSnapLines = (rect: Rect): [number, number, number] => [rect.x, rect.x + rect.width / 2, rect.x + rect.width];
export const horizontalSnapLines = (rect: Rect): [number, number, number] => [rect.y, rect.y + rect.height / 2, rect.y + rect.height];

export function alignmentLines(rects: readonly Rect[]): AlignmentSet {
  const vert: AlignmentLine[] = [];
  const horiz: AlignmentLine[] = [];
  for (const rect of rects) {
    if (!isFiniteBox(rect)) continue;
    const bottom = rect.y + rect.height;
    const right = rect.x + rect.width;
    for (const pos of verticalSnapLines(rect)) vert.push({ pos, min: rect.y, max: bottom });
    for (const pos of horizontalSnapLines(rect)) horiz.push({ pos, min: rect.x, max: right });
  }
  return { vert, horiz };
}

/** Indexes of the lines near the moved rectangle in the last axis scan; reused across calls, it only grows. */
const nearby: number[] = [];
/** The snap of the last axis scan, with the span of the lines standing at its position. */
const axisSnap = { pos: NaN, delta: 0, min: 0, max: 0 };

/**
 * One pass over the lines for an axis's three candidates (start, middle, end).
 * The winner is the same as candidate by candidate, line by line: among equally
 * near pairs the earlier candidate, then the earlier line. Lines too far from
 * every candidate are passed over at the cost of one comparison; those near enough to
 * matter for the guide are remembered, so the guide needs no second pass.
 * Fills `axisSnap` and tells whether a line was within the tolerance.
 */
function snapAxis(lines: readonly AlignmentLine[], start: number, size: number, tolerance: number): boolean {
  const c0 = start;
  const c1 = start + size / 2;
  const c2 = start + size;
  // Every line that can matter lies within this of the middle: one subtraction and one comparison for the rest.
  const reach = Math.abs(size) / 2 + tolerance + GUIDE_MERGE;
  let count = 0;
  let best = tolerance;
  let bestCandidate = 3;
  let pos = NaN;
  let from = 0;
  const length = lines.length;
  for (let i = 0; i < length; i++) {
    const p = lines[i].pos;
    if (Math.abs(p - c1) > reach) continue;
    nearby[count++] = i;
    const d0 = Math.abs(p - c0);
    const d1 = Math.abs(p - c1);
    const d2 = Math.abs(p - c2);
    if (d0 < best || (d0 === best && bestCandidate > 0)) {
      best = d0;
      bestCandidate = 0;
      pos = p;
      from = c0;
    }
    if (d1 < best || (d1 === best && bestCandidate > 1)) {
      best = d1;
      bestCandidate = 1;
      pos = p;
      from = c1;
    }
    if (d2 < best || (d2 === best && bestCandidate > 2)) {
      best = d2;
      bestCandidate = 2;
      pos = p;
      from = c2;
    }
  }
  if (Number.isNaN(pos)) return false;
  let min = Infinity;
  let max = -Infinity;
  for (let k = 0; k < count; k++) {
    const line = lines[nearby[k]];
    if (Math.abs(line.pos - pos) > GUIDE_MERGE) continue;
    if (line.min < min) min = line.min;
    if (line.max > max) max = line.max;
  }
  axisSnap.pos = pos;
  axisSnap.delta = pos - from;
  axisSnap.min = min;
  axisSnap.max = max;
  return true;
}

export function nearestSnap(candidates: readonly number[], lines: readonly AlignmentLine[], tolerance: number): Snap | null {
  let best = Infinity;
  let snap: Snap | null = null;
  for (const value of candidates) {
    for (const line of lines) {
      const distance = Math.abs(line.pos - value);
      if (distance <= tolerance && distance < best) {
        best = distance;
        snap = { delta: line.pos - value, pos: line.pos };
      }
    }
  }
  return snap;
}

/** The lines standing within 0.5 of the position merged with the given span, or null when none stands there. */
function mergedGuide(lines: readonly AlignmentLine[], pos: number, min: number, max: number): AlignmentLine | null {
  let found = false;
  let lo = min;
  let hi = max;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (Math.abs(line.pos - pos) > GUIDE_MERGE) continue;
    found = true;
    if (line.min < lo) lo = line.min;
    if (line.max > hi) hi = line.max;
  }
  return found ? { pos, min: lo, max: hi } : null;
}

/** Every line at the position merged with the given span into one guide; none when no line stands there. */
export function guideSpan(lines: readonly AlignmentLine[], pos: number, min: number, max: number): AlignmentLine[] {
  const guide = mergedGuide(lines, pos, min, max);
  return guide ? [guide] : [];
}

// Moving

export type SnapMoveOptions = { fixedAxis?: 'x' | 'y' | null; spacingRects?: readonly Rect[] | null };
export type SnapMoveResult = { dx: number; dy: number; guidesV: AlignmentLine[]; guidesH: AlignmentLine[]; spacing: SpacingGuide[] };

export function snapMove(rect: Rect, lines: AlignmentSet, gridStep: number, tolerance: number, options: SnapMoveOptions = {}): SnapMoveResult {
  const spacing: SpacingGuide[] = [];
  let dx = 0;
  let dy = 0;
  let guideX: AlignmentLine | null = null;
  let guideY: AlignmentLine | null = null;
  if (options.fixedAxis !== 'x') {
    if (snapAxis(lines.vert, rect.x, rect.width, tolerance)) {
      dx = axisSnap.delta;
      guideX = { pos: axisSnap.pos, min: axisSnap.min, max: axisSnap.max };
    } else {
      const even = options.spacingRects ? equalSpacingSnap(rect, options.spacingRects, 'x', tolerance) : null;
      if (even) {
        dx = even.delta;
        spacing.push(even.guide);
      } else if (gridStep) dx = snapToGrid(rect.x, gridStep) - rect.x;
    }
  }
  if (options.fixedAxis !== 'y') {
    if (snapAxis(lines.horiz, rect.y, rect.height, tolerance)) {
      dy = axisSnap.delta;
      guideY = { pos: axisSnap.pos, min: axisSnap.min, max: axisSnap.max };
    } else {
      const even = options.spacingRects ? equalSpacingSnap(rect, options.spacingRects, 'y', tolerance) : null;
      if (even) {
        dy = even.delta;
        spacing.push(even.guide);
      } else if (gridStep) dy = snapToGrid(rect.y, gridStep) - rect.y;
    }
  }
  // The guides span the lines at the snapped position and the moved rectangle where it ends up.
  if (guideX) {
    guideX.min = Math.min(guideX.min, rect.y + dy);
    guideX.max = Math.max(guideX.max, rect.y + dy + rect.height);
  }
  if (guideY) {
    guideY.min = Math.min(guideY.min, rect.x + dx);
    guideY.max = Math.max(guideY.max, rect.x + dx + rect.width);
  }
  return { dx, dy, guidesV: guideX ? [guideX] : [], guidesH: guideY ? [guideY] : [], spacing };
}

// Equal spacing

/** The rectangle's start, size, cross start and cross size on an axis. */
const startOf = (r: Rect, axis: 'x' | 'y') => (axis === 'x' ? r.x : r.y);
const sizeOf = (r: Rect, axis: 'x' | 'y') => (axis === 'x' ? r.width : r.height);
const crossStartOf = (r: Rect, axis: 'x' | 'y') => (axis === 'x' ? r.y : r.x);
const crossSizeOf = (r: Rect, axis: 'x' | 'y') => (axis === 'x' ? r.height : r.width);

/** Middle of the shared extent across the axis of two spans [aLo, aHi] and [bLo, bHi]. */
const sharedMiddle = (aLo: number, aHi: number, bLo: number, bHi: number): number => (Math.max(aLo, bLo) + Math.min(aHi, bHi)) / 2;
const endOf = (r: Rect, axis: 'x' | 'y'): number => startOf(r, axis) + sizeOf(r, axis);
const crossEndOf = (r: Rect, axis: 'x' | 'y'): number => crossStartOf(r, axis) + crossSizeOf(r, axis);
/** The gap from `a` to `b` along the axis, drawn in the middle of what they share across it. */
const gapBetween = (a: Rect, b: Rect, axis: 'x' | 'y'): SpacingGap => ({
  from: endOf(a, axis),
  to: startOf(b, axis),
  at: sharedMiddle(crossStartOf(a, axis), crossEndOf(a, axis), crossStartOf(b, axis), crossEndOf(b, axis))
});

const BETWEEN = 1;
const AFTER_PAIR = 2;
const BEFORE_PAIR = 3;

/** The shift that repeats or evens out the gaps to the neighbours on the axis, with the gaps to draw. */
export function equalSpacingSnap(
  rect: Rect,
  others: readonly Rect[],
  axis: 'x' | 'y',
  tolerance: number
): { delta: number; guide: SpacingGuide } | null {
  const start = startOf(rect, axis);
  const size = sizeOf(rect, axis);
  const centre = start + size / 2;
  const crossLo = crossStartOf(rect, axis);
  const crossHi = crossEndOf(rect, axis);

  // The nearest neighbour on each side among those beside the rectangle across the axis.
  let L: Rect | null = null;
  let R: Rect | null = null;
  for (const o of others) {
    if (!(crossStartOf(o, axis) < crossHi && crossEndOf(o, axis) > crossLo)) continue;
    if (endOf(o, axis) < centre) {
      if (!L || endOf(o, axis) > endOf(L, axis)) L = o;
    } else if (startOf(o, axis) >= centre) {
      if (!R || startOf(o, axis) < startOf(R, axis)) R = o;
    }
  }
  if (!L && !R) return null;

  // The neighbour beyond each of them, for repeating the gap of a pair.
  let P: Rect | null = null;
  let Q: Rect | null = null;
  for (const o of others) {
    if (o === L || o === R || !(crossStartOf(o, axis) < crossHi && crossEndOf(o, axis) > crossLo)) continue;
    if (L && endOf(o, axis) < centre && endOf(o, axis) <= startOf(L, axis) && (!P || endOf(o, axis) > endOf(P, axis))) P = o;
    if (R && startOf(o, axis) >= centre && startOf(o, axis) >= endOf(R, axis) && (!Q || startOf(o, axis) < startOf(Q, axis))) Q = o;
  }

  // Candidates in order; a later one must be strictly nearer to win.
  let kind = 0;
  let target = 0;
  let gap = 0;
  let distance = Infinity;
  if (L && R) {
    const t = (endOf(L, axis) + startOf(R, axis) - size) / 2;
    const g = t - endOf(L, axis);
    if (g > 0 && Math.abs(t - start) <= tolerance && Math.abs(t - start) < distance) {
      kind = BETWEEN;
      target = t;
      gap = g;
      distance = Math.abs(t - start);
    }
  }
  if (L && P) {
    const g = startOf(L, axis) - endOf(P, axis);
    const t = endOf(L, axis) + g;
    if (g > 0 && Math.abs(t - start) <= tolerance && Math.abs(t - start) < distance) {
      kind = AFTER_PAIR;
      target = t;
      gap = g;
      distance = Math.abs(t - start);
    }
  }
  if (R && Q) {
    const g = startOf(Q, axis) - endOf(R, axis);
    const t = startOf(R, axis) - g - size;
    if (g > 0 && Math.abs(t - start) <= tolerance && Math.abs(t - start) < distance) {
      kind = BEFORE_PAIR;
      target = t;
      gap = g;
      distance = Math.abs(t - start);
    }
  }
  if (kind === 0) return null;

  const moved: Rect = axis === 'x' ? { x: target, y: rect.y, width: rect.width, height: rect.height } : { x: rect.x, y: target, width: rect.width, height: rect.height };
  const gaps =
    kind === BETWEEN
      ? [gapBetween(L!, moved, axis), gapBetween(moved, R!, axis)]
      : kind === AFTER_PAIR
        ? [gapBetween(P!, L!, axis), gapBetween(L!, moved, axis)]
        : [gapBetween(moved, R!, axis), gapBetween(R!, Q!, axis)];
  return { delta: target - start, guide: { axis, gaps, distance: gap } };
}

// Resizing

export type SnapResizeOptions = { keepRatio?: boolean; centered?: boolean };
export type SnapResizeResult = { box: Rect; guidesV: AlignmentLine[]; guidesH: AlignmentLine[] };

/** Nearest line to one value within the tolerance (earlier line on ties), or NaN. */
function nearestLine(lines: readonly AlignmentLine[], value: number, tolerance: number): number {
  let best = tolerance;
  let pos = NaN;
  for (let i = 0; i < lines.length; i++) {
    const d = Math.abs(lines[i].pos - value);
    if (d < best || (d === best && Number.isNaN(pos))) {
      best = d;
      pos = lines[i].pos;
    }
  }
  return pos;
}

/** The guide at a reached line (NaN: none) appended to a result list. */
function addGuide(out: AlignmentLine[], lines: readonly AlignmentLine[], pos: number, min: number, max: number): void {
  if (Number.isNaN(pos)) return;
  const guide = mergedGuide(lines, pos, min, max);
  if (guide) out.push(guide);
}

/** Where a moving edge goes without a kept ratio: the nearest line, else the grid, else nowhere. */
const edgeTarget = (line: number, value: number, gridStep: number): number => (!Number.isNaN(line) ? line : gridStep ? snapToGrid(value, gridStep) : value);

export function snapResize(
  box: Rect,
  edges: ResizeEdges,
  lines: AlignmentSet,
  gridStep: number,
  tolerance: number,
  options: SnapResizeOptions = {}
): SnapResizeResult {
  if (options.keepRatio || options.centered) return snapResizeAligned(box, edges, lines, tolerance, options);
  let left = box.x;
  let right = box.x + box.width;
  let top = box.y;
  let bottom = box.y + box.height;
  // The line each edge reached, NaN when none; an edge that would leave a side of 1 or less stays.
  let leftLine = NaN;
  let rightLine = NaN;
  let topLine = NaN;
  let bottomLine = NaN;
  if (edges.left) {
    const line = nearestLine(lines.vert, left, tolerance);
    const next = edgeTarget(line, left, gridStep);
    if (right - next > MIN_RESIZED_SIDE) {
      left = next;
      leftLine = line;
    }
  }
  if (edges.right) {
    const line = nearestLine(lines.vert, right, tolerance);
    const next = edgeTarget(line, right, gridStep);
    if (next - left > MIN_RESIZED_SIDE) {
      right = next;
      rightLine = line;
    }
  }
  if (edges.top) {
    const line = nearestLine(lines.horiz, top, tolerance);
    const next = edgeTarget(line, top, gridStep);
    if (bottom - next > MIN_RESIZED_SIDE) {
      top = next;
      topLine = line;
    }
  }
  if (edges.bottom) {
    const line = nearestLine(lines.horiz, bottom, tolerance);
    const next = edgeTarget(line, bottom, gridStep);
    if (next - top > MIN_RESIZED_SIDE) {
      bottom = next;
      bottomLine = line;
    }
  }
  // An edge left alone keeps the stored size exactly rather than a recomputed difference.
  const xMoved = left !== box.x || right !== box.x + box.width;
  const yMoved = top !== box.y || bottom !== box.y + box.height;
  const result: Rect = { x: left, y: top, width: xMoved ? right - left : box.width, height: yMoved ? bottom - top : box.height };
  const guidesV: AlignmentLine[] = [];
  const guidesH: AlignmentLine[] = [];
  addGuide(guidesV, lines.vert, leftLine, top, bottom);
  addGuide(guidesV, lines.vert, rightLine, top, bottom);
  addGuide(guidesH, lines.horiz, topLine, left, right);
  addGuide(guidesH, lines.horiz, bottomLine, left, right);
  return { box: result, guidesV, guidesH };
}

/** The new size for a snap of `delta` on an edge (sign +1 for right and bottom, -1 for left and top), or NaN when 1 or less. */
function snappedSize(size: number, delta: number, sign: number, centered: boolean): number {
  const next = size + (centered ? 2 : 1) * sign * delta;
  return next > MIN_RESIZED_SIDE ? next : NaN;
}

/** The start of an axis after its size changed: about the centre, or keeping the far edge when only the start edge moves. */
function placedStart(start: number, size: number, next: number, startMoves: boolean, endMoves: boolean, centered: boolean): number {
  if (centered) return start + size / 2 - next / 2;
  if (startMoves && !endMoves) return start + size - next;
  return start;
}

/** Resizing with a kept ratio or about the centre: alignment lines only, one winner per axis (or one in all). */
function snapResizeAligned(box: Rect, edges: ResizeEdges, lines: AlignmentSet, tolerance: number, options: SnapResizeOptions): SnapResizeResult {
  const centered = !!options.centered;
  const corner = (edges.left || edges.right) && (edges.top || edges.bottom);
  const keep = !!options.keepRatio && corner && box.height > 0;
  const right = box.x + box.width;
  const bottom = box.y + box.height;
  // The nearest of left and right (left on ties), and of top and bottom.
  const leftLine = edges.left ? nearestLine(lines.vert, box.x, tolerance) : NaN;
  const rightLine = edges.right ? nearestLine(lines.vert, right, tolerance) : NaN;
  const topLine = edges.top ? nearestLine(lines.horiz, box.y, tolerance) : NaN;
  const bottomLine = edges.bottom ? nearestLine(lines.horiz, bottom, tolerance) : NaN;
  const leftWins = !Number.isNaN(leftLine) && !(Math.abs(rightLine - right) < Math.abs(leftLine - box.x));
  let xLine = leftWins ? leftLine : rightLine;
  const xDelta = leftWins ? leftLine - box.x : rightLine - right;
  const topWins = !Number.isNaN(topLine) && !(Math.abs(bottomLine - bottom) < Math.abs(topLine - box.y));
  let yLine = topWins ? topLine : bottomLine;
  const yDelta = topWins ? topLine - box.y : bottomLine - bottom;
  let width = snappedSize(box.width, xDelta, leftWins ? -1 : 1, centered);
  let height = snappedSize(box.height, yDelta, topWins ? -1 : 1, centered);
  if (keep) {
    // One winner for both axes, the nearest (horizontal on ties); the other side follows the ratio.
    const horizontalWins = !Number.isNaN(xLine) && !(Math.abs(yDelta) < Math.abs(xDelta));
    if (horizontalWins) yLine = NaN;
    else xLine = NaN;
    const ratio = box.width / box.height;
    if (!Number.isNaN(xLine) && !Number.isNaN(width)) height = width / ratio;
    else if (!Number.isNaN(yLine) && !Number.isNaN(height)) width = height * ratio;
    else {
      xLine = NaN;
      yLine = NaN;
    }
    if (Number.isNaN(xLine) && Number.isNaN(yLine)) return { box: { ...box }, guidesV: [], guidesH: [] };
  } else {
    if (Number.isNaN(xLine) || Number.isNaN(width)) {
      xLine = NaN;
      width = box.width;
    }
    if (Number.isNaN(yLine) || Number.isNaN(height)) {
      yLine = NaN;
      height = box.height;
    }
  }
  const xChanged = keep || !Number.isNaN(xLine);
  const yChanged = keep || !Number.isNaN(yLine);
  const x = xChanged ? placedStart(box.x, box.width, width, edges.left, edges.right, centered) : box.x;
  const y = yChanged ? placedStart(box.y, box.height, height, edges.top, edges.bottom, centered) : box.y;
  const guidesV: AlignmentLine[] = [];
  const guidesH: AlignmentLine[] = [];
  addGuide(guidesV, lines.vert, xLine, y, y + height);
  addGuide(guidesH, lines.horiz, yLine, x, x + width);
  return { box: { x, y, width, height }, guidesV, guidesH };
}
