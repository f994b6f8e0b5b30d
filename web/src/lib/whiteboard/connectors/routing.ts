// A connector's polyline, computed from its two ends on every change and
// never stored: straight, elbow (axis-parallel, leaving and entering at right
// angles, around the attached elements) or curve (the elbow polyline,
// smoothed by the drawer). Manual bends hold only while the route keeps the
// shape they were made on. Everything is deterministic so that every peer
// draws the same route from the same document.

import {
  dominantSide,
  isUnrotated,
  outlinePoint,
  rotateAbout,
  rotatedBounds,
  sideNormals,
  unrotateAbout,
  type ElementOutline,
  type Rect,
  type RotationFrame,
  type Side
} from '../geometry/outlines';
import type { Point } from '../geometry/shapes';

export const END_STUB = 8;
export const ROUTE_MARGIN = 20;
export const TURN_PENALTY = 40;
export const TOLERANCE = 0.5;
export const MERGE_DISTANCE = 0.01;

export type RouteResult = { points: number[]; signature: string; bent: boolean };
export type RouteEnd = { point: Point; axis: Side | null; bounds: Rect | null };
export type BendHandle = { bendIndex: number; axis: 'h' | 'v'; mid: Point; length: number };
export type RouteFrames = { from?: RotationFrame | null; to?: RotationFrame | null };
type Fields = Record<string, unknown>;

const isSide = (value: unknown): value is Side => value === 'top' || value === 'right' || value === 'bottom' || value === 'left';
const finiteOr = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const dot = (p: Point, n: Point) => p.x * n.x + p.y * n.y;
const centre = (r: Rect): Point => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });

export function sideMidpoint(rect: Rect, side: Side): Point {
  if (side === 'top') return { x: rect.x + rect.width / 2, y: rect.y };
  if (side === 'bottom') return { x: rect.x + rect.width / 2, y: rect.y + rect.height };
  if (side === 'left') return { x: rect.x, y: rect.y + rect.height / 2 };
  return { x: rect.x + rect.width, y: rect.y + rect.height / 2 };
}

export function offsetPoint(point: Point, side: Side, distance: number): Point {
  const n = sideNormals[side];
  return { x: point.x + n.x * distance, y: point.y + n.y * distance };
}

/** The largest projection of a box's corners on an axis normal. */
function maxProjection(box: Rect, n: Point): number {
  return Math.max(dot({ x: box.x, y: box.y }, n), dot({ x: box.x + box.width, y: box.y + box.height }, n));
}
function minProjection(box: Rect, n: Point): number {
  return Math.min(dot({ x: box.x, y: box.y }, n), dot({ x: box.x + box.width, y: box.y + box.height }, n));
}

function referencePoint(rect: Rect | null, frame: RotationFrame | null | undefined, freePoint: Point): Point {
  if (!rect) return freePoint;
  return isUnrotated(frame) ? centre(rect) : rotateAbout(centre(rect), frame);
}

function routeEnd(
  rect: Rect | null,
  outline: ElementOutline | null | undefined,
  frame: RotationFrame | null | undefined,
  anchor: unknown,
  tValue: unknown,
  freePoint: Point,
  reference: Point
): RouteEnd {
  if (!rect) return { point: freePoint, axis: null, bounds: null };
  const t = isSide(anchor) ? finiteOr(tValue, 0.5) : 0.5;
  const localReference = isUnrotated(frame) ? reference : unrotateAbout(reference, frame);
  const c = centre(rect);
  const side = isSide(anchor) ? anchor : dominantSide({ x: localReference.x - c.x, y: localReference.y - c.y });
  const onOutline = outlinePoint(outline, rect, side, t);
  const stub = offsetPoint(onOutline, side, END_STUB);
  if (isUnrotated(frame)) return { point: stub, axis: side, bounds: rect };
  const turnedOutline = rotateAbout(onOutline, frame);
  const turnedStub = rotateAbout(stub, frame);
  return {
    point: turnedStub,
    axis: dominantSide({ x: turnedStub.x - turnedOutline.x, y: turnedStub.y - turnedOutline.y }),
    bounds: rotatedBounds(rect, frame)
  };
}

function connectorEnds(connector: Fields, fromRect: Rect | null, toRect: Rect | null, fromOutline: ElementOutline | null | undefined, toOutline: ElementOutline | null | undefined, frames: RouteFrames): [RouteEnd, RouteEnd] {
  const free1 = { x: finiteOr(connector.x1, 0), y: finiteOr(connector.y1, 0) };
  const free2 = { x: finiteOr(connector.x2, 0), y: finiteOr(connector.y2, 0) };
  const startReference = referencePoint(toRect, frames.to, free2);
  const endReference = referencePoint(fromRect, frames.from, free1);
  return [
    routeEnd(fromRect, fromOutline, frames.from, connector.fromAnchor, connector.fromT, free1, startReference),
    routeEnd(toRect, toOutline, frames.to, connector.toAnchor, connector.toT, free2, endReference)
  ];
}

const near = (a: Point, b: Point) => Math.abs(a.x - b.x) <= MERGE_DISTANCE && Math.abs(a.y - b.y) <= MERGE_DISTANCE;

function mergeRepeated(points: readonly Point[]): Point[] {
  const out: Point[] = [];
  for (const p of points) if (out.length === 0 || !near(out[out.length - 1], p)) out.push(p);
  return out;
}

function collinear(a: Point, b: Point, c: Point): boolean {
  const sameX = Math.abs(a.x - b.x) <= MERGE_DISTANCE && Math.abs(b.x - c.x) <= MERGE_DISTANCE && Math.abs(a.x - c.x) <= MERGE_DISTANCE;
  const sameY = Math.abs(a.y - b.y) <= MERGE_DISTANCE && Math.abs(b.y - c.y) <= MERGE_DISTANCE && Math.abs(a.y - c.y) <= MERGE_DISTANCE;
  return sameX || sameY;
}

function simplify(points: readonly Point[]): Point[] {
  const out: Point[] = [];
  for (const p of mergeRepeated(points)) {
    out.push(p);
    while (out.length >= 3 && collinear(out[out.length - 3], out[out.length - 2], out[out.length - 1])) out.splice(out.length - 2, 1);
  }
  return out;
}

const isHorizontal = (a: Point, b: Point) => Math.abs(a.y - b.y) <= MERGE_DISTANCE;

export function routeSignature(from: Side | null, to: Side | null, points: readonly Point[]): string {
  let letters = '';
  for (let i = 0; i + 1 < points.length; i++) letters += isHorizontal(points[i], points[i + 1]) ? 'h' : 'v';
  return `${from ?? '-'}>${to ?? '-'}:${letters}`;
}

function basicPath(start: RouteEnd, end: RouteEnd): Point[] {
  const p = start.point;
  const q = end.point;
  const level = Math.abs(q.x - p.x) >= Math.abs(q.y - p.y);
  const startH = start.axis ? start.axis === 'left' || start.axis === 'right' : level;
  const endH = end.axis ? end.axis === 'left' || end.axis === 'right' : level;
  let path: Point[];
  if (startH && endH) {
    const mx = (p.x + q.x) / 2;
    path = [p, { x: mx, y: p.y }, { x: mx, y: q.y }, q];
  } else if (!startH && !endH) {
    const my = (p.y + q.y) / 2;
    path = [p, { x: p.x, y: my }, { x: q.x, y: my }, q];
  } else if (startH) path = [p, { x: q.x, y: p.y }, q];
  else path = [p, { x: p.x, y: q.y }, q];
  return mergeRepeated(path);
}

/** Whether the segment's extent overlaps the box shrunk by `shrink` on every side. */
function segmentCrosses(a: Point, b: Point, box: Rect, shrink: number): boolean {
  return (
    Math.min(a.x, b.x) < box.x + box.width - shrink &&
    Math.max(a.x, b.x) > box.x + shrink &&
    Math.min(a.y, b.y) < box.y + box.height - shrink &&
    Math.max(a.y, b.y) > box.y + shrink
  );
}

const strictlyInside = (p: Point, box: Rect, shrink = 0) =>
  p.x > box.x + shrink && p.x < box.x + box.width - shrink && p.y > box.y + shrink && p.y < box.y + box.height - shrink;

const grow = (box: Rect, by: number): Rect => ({ x: box.x - by, y: box.y - by, width: box.width + 2 * by, height: box.height + 2 * by });

function leavesProperly(end: RouteEnd, next: Point, other: RouteEnd): boolean {
  if (!end.axis || !end.bounds) return true;
  const n = sideNormals[end.axis];
  const along = (next.x - end.point.x) * n.x + (next.y - end.point.y) * n.y;
  const sideways = Math.abs((next.x - end.point.x) * n.y - (next.y - end.point.y) * n.x);
  if (!(along > TOLERANCE) || sideways > TOLERANCE) return false;
  const stubLine = maxProjection(end.bounds, n) + END_STUB;
  const c = dot(other.point, n) - stubLine;
  return dot(next, n) - stubLine >= Math.min(12, Math.max(0, c) / 2) - TOLERANCE;
}

export function isCleanRoute(points: readonly Point[], start: RouteEnd, end: RouteEnd): boolean {
  if (points.length < 2) return true;
  const last = points.length - 1;
  if (!leavesProperly(start, points[1], end) || !leavesProperly(end, points[last - 1], start)) return false;
  for (let i = 0; i < last; i++) {
    if (i > 0 && start.bounds && segmentCrosses(points[i], points[i + 1], start.bounds, TOLERANCE)) return false;
    if (i < last - 1 && end.bounds && segmentCrosses(points[i], points[i + 1], end.bounds, TOLERANCE)) return false;
  }
  return true;
}

const directionOf: Record<Side, number> = { right: 0, bottom: 1, left: 2, top: 3 };
const steps: readonly [number, number][] = [
  [1, 0],
  [0, 1],
  [-1, 0],
  [0, -1]
];

function exitPoint(end: RouteEnd, other: RouteEnd): Point {
  if (!end.axis || !end.bounds) return end.point;
  const n = sideNormals[end.axis];
  const from = dot(end.point, n);
  let distance = Math.max(from + 12, maxProjection(end.bounds, n) + ROUTE_MARGIN) - from;
  let exit = { x: end.point.x + n.x * distance, y: end.point.y + n.y * distance };
  if (other.bounds) {
    const grown = grow(other.bounds, 1);
    const nearSide = minProjection(other.bounds, n);
    if ((segmentCrosses(end.point, exit, grown, 0) || strictlyInside(exit, grown)) && nearSide > from) {
      distance = Math.min(distance, (nearSide - from) / 2);
      exit = { x: end.point.x + n.x * distance, y: end.point.y + n.y * distance };
    }
  }
  return exit;
}

function gridRoute(start: RouteEnd, end: RouteEnd): Point[] | null {
  const a = exitPoint(start, end);
  const b = exitPoint(end, start);
  const obstacles: Rect[] = [];
  for (const bounds of [start.bounds, end.bounds]) {
    if (!bounds) continue;
    let box = grow(bounds, ROUTE_MARGIN - 1);
    if (strictlyInside(a, box) || strictlyInside(b, box)) box = grow(bounds, 1);
    if (strictlyInside(a, box) || strictlyInside(b, box)) continue;
    obstacles.push(box);
  }
  const xs = [a.x, b.x, (a.x + b.x) / 2];
  const ys = [a.y, b.y, (a.y + b.y) / 2];
  for (const o of obstacles) {
    xs.push(o.x, o.x + o.width);
    ys.push(o.y, o.y + o.height);
  }
  if (obstacles.length === 2) {
    const [o1, o2] = obstacles;
    const [left, right] = o1.x <= o2.x ? [o1, o2] : [o2, o1];
    if (left.x + left.width < right.x) xs.push((left.x + left.width + right.x) / 2);
    const [upper, lower] = o1.y <= o2.y ? [o1, o2] : [o2, o1];
    if (upper.y + upper.height < lower.y) ys.push((upper.y + upper.height + lower.y) / 2);
  }
  xs.sort((p, q) => p - q);
  ys.sort((p, q) => p - q);
  const columns = xs.length;
  const count = columns * ys.length * 5;
  const pointIndex = (p: Point) => ys.indexOf(p.y) * columns + xs.indexOf(p.x);
  const startPoint = pointIndex(a);
  const endPoint = pointIndex(b);
  const startDirection = start.axis ? directionOf[start.axis] : -1;
  const required = end.axis ? (directionOf[end.axis] + 2) % 4 : -1;

  const cost = new Float64Array(count).fill(Infinity);
  const previous = new Int32Array(count).fill(-1);
  const done = new Uint8Array(count);
  const startState = startPoint * 5 + startDirection + 1;
  cost[startState] = 0;
  let best = Infinity;
  let bestState = -1;
  for (;;) {
    let state = -1;
    for (let s = 0; s < count; s++) if (!done[s] && cost[s] < Infinity && (state < 0 || cost[s] < cost[state])) state = s;
    if (state < 0 || !(cost[state] < best)) break;
    done[state] = 1;
    const point = Math.floor(state / 5);
    const direction = (state % 5) - 1;
    if (point === endPoint && !(required >= 0 && direction === (required + 2) % 4)) {
      const total = cost[state] + (required >= 0 && direction !== required ? TURN_PENALTY : 0);
      if (total < best) {
        best = total;
        bestState = state;
      }
    }
    const row = Math.floor(point / columns);
    const column = point % columns;
    const here = { x: xs[column], y: ys[row] };
    for (let move = 0; move < 4; move++) {
      if (direction >= 0 && move === (direction + 2) % 4) continue;
      const nextColumn = column + steps[move][0];
      const nextRow = row + steps[move][1];
      if (nextColumn < 0 || nextColumn >= columns || nextRow < 0 || nextRow >= ys.length) continue;
      const there = { x: xs[nextColumn], y: ys[nextRow] };
      if (obstacles.some((o) => strictlyInside(there, o, TOLERANCE) || segmentCrosses(here, there, o, TOLERANCE))) continue;
      const next = (nextRow * columns + nextColumn) * 5 + move + 1;
      const stepCost = cost[state] + Math.abs(there.x - here.x) + Math.abs(there.y - here.y) + (direction >= 0 && move !== direction ? TURN_PENALTY : 0);
      if (stepCost < cost[next]) {
        cost[next] = stepCost;
        previous[next] = state;
      }
    }
  }
  if (bestState < 0) return null;
  const path: Point[] = [];
  for (let s = bestState; s >= 0; s = previous[s]) {
    const point = Math.floor(s / 5);
    path.push({ x: xs[point % columns], y: ys[Math.floor(point / columns)] });
    if (s === startState) break;
  }
  path.reverse();
  return simplify([start.point, ...path, end.point]);
}

function automaticRoute(start: RouteEnd, end: RouteEnd): Point[] {
  const basic = basicPath(start, end);
  if (isCleanRoute(basic, start, end)) return basic;
  return gridRoute(start, end) ?? basic;
}

function applyBends(points: readonly Point[], bends: readonly unknown[]): Point[] {
  const segments = points.length - 1;
  if (segments < 3) return points.map((p) => ({ ...p }));
  const out = points.map((p) => ({ ...p }));
  for (let i = 1; i < segments - 1; i++) {
    const b = finiteOr(bends[i - 1], 0);
    if (b === 0) continue;
    if (isHorizontal(points[i], points[i + 1])) {
      out[i].y += b;
      out[i + 1].y += b;
    } else {
      out[i].x += b;
      out[i + 1].x += b;
    }
  }
  return out;
}

const flat = (points: readonly Point[]): number[] => points.flatMap((p) => [p.x, p.y]);

export function routeConnector(
  connector: Fields,
  fromRect: Rect | null | undefined,
  toRect: Rect | null | undefined,
  fromOutline?: ElementOutline | null,
  toOutline?: ElementOutline | null,
  frames: RouteFrames = {}
): RouteResult {
  const [start, end] = connectorEnds(connector, fromRect ?? null, toRect ?? null, fromOutline, toOutline, frames);
  if (connector.route === 'straight') return { points: flat(mergeRepeated([start.point, end.point])), signature: '', bent: false };
  const route = automaticRoute(start, end);
  const signature = routeSignature(start.axis, end.axis, route);
  const elbow = connector.route === undefined || connector.route === null || connector.route === 'elbow';
  if (elbow && Array.isArray(connector.bends) && connector.bends.length > 0 && connector.bendsSig === signature) {
    const bent = mergeRepeated(applyBends(route, connector.bends));
    if (isCleanRoute(bent, start, end)) return { points: flat(bent), signature, bent: true };
  }
  return { points: flat(route), signature, bent: false };
}

export function connectorPoints(...args: Parameters<typeof routeConnector>): number[] {
  return routeConnector(...args).points;
}

function pointsOf(flatPoints: readonly number[]): Point[] {
  const out: Point[] = [];
  for (let i = 0; i + 1 < flatPoints.length; i += 2) out.push({ x: flatPoints[i], y: flatPoints[i + 1] });
  return out;
}

export function bendHandles(flatPoints: readonly number[]): BendHandle[] {
  const points = pointsOf(flatPoints);
  const handles: BendHandle[] = [];
  for (let i = 1; i < points.length - 2; i++) {
    const a = points[i];
    const b = points[i + 1];
    handles.push({
      bendIndex: i - 1,
      axis: isHorizontal(a, b) ? 'h' : 'v',
      mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 },
      length: Math.abs(b.x - a.x) + Math.abs(b.y - a.y)
    });
  }
  return handles;
}

export function polylineMidpoint(flatPoints: readonly number[]): Point {
  const points = pointsOf(flatPoints);
  if (points.length === 0) return { x: 0, y: 0 };
  let total = 0;
  for (let i = 0; i + 1 < points.length; i++) total += Math.hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
  let remaining = total / 2;
  for (let i = 0; i + 1 < points.length; i++) {
    const a = points[i];
    const b = points[i + 1];
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    if (remaining <= length && length > 0) return { x: a.x + ((b.x - a.x) * remaining) / length, y: a.y + ((b.y - a.y) * remaining) / length };
    remaining -= length;
  }
  return { ...points[points.length - 1] };
}
