// Frames hold their content by geometry alone: no element stores its frame.
// An element lies in a frame when its centre does (edges included); a frame
// lies in another when it is smaller and its centre lies in the other. From
// that: what a frame carries, which connectors travel with moved frames, the
// stacking value of a new or dropped element, one step forward or backward in
// the stacking order, the frame drawn around a selection, and frame names.
//
// Stacking order is ascending `z`, equal values by id in code-unit order. A
// peer's element may hold numbers that are not finite: such a rectangle lies
// nowhere, and such a `z` counts as the default 0, so one malformed element
// cannot spoil the answer for the whole board.

import type { Rect } from '../geometry/outlines';
import { isInsideLargerRect, rectArea, rectCenter, rectContainsPoint, unionRect } from '../geometry/viewport';

export type FrameItem = { id: string; z?: number; rect: Rect; isFrame: boolean; locked?: boolean; groupId?: string | null };
export type Unit = { ids: readonly string[]; rect: Rect };
export type ConnectorEnds = {
  id: string;
  from: string | null;
  to: string | null;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  locked?: boolean;
};
export type CarriedConnector = { id: string; from: boolean; to: boolean };
export type StackingItem = { id: string; z?: number; groupId?: string | null; rect: Rect };
export type StackChange = { id: string; z: number };

export const FRAME_MARGIN = 32;
export const FRAME_TITLE_SPACE = 24;
export const DEFAULT_FRAME_NAME = 'Frame';

const zOf = (item: { z?: number }): number => (typeof item.z === 'number' && Number.isFinite(item.z) ? item.z : 0);
const byCodeUnits = (a: string, b: string): number => (a < b ? -1 : a > b ? 1 : 0);
const stackCompare = (a: { id: string; z?: number }, b: { id: string; z?: number }): number => zOf(a) - zOf(b) || byCodeUnits(a.id, b.id);

/** Whether `frame` holds `item`: a frame by the frame rule, anything else by its centre. */
const holds = (frameRect: Rect, item: { rect: Rect; isFrame: boolean }): boolean =>
  item.isFrame ? isInsideLargerRect(item.rect, frameRect) : rectContainsPoint(frameRect, rectCenter(item.rect));

// Membership

/** What the frame carries: its content, less what a locked inner frame keeps for itself. */
export function frameCapturedIds(frameId: string, frameRect: Rect, items: readonly FrameItem[]): string[] {
  const blockers = items.filter((item) => item.isFrame && item.locked && item.id !== frameId && isInsideLargerRect(item.rect, frameRect));
  const result: string[] = [];
  const groups = new Map<string, FrameItem[]>();
  for (const item of items) {
    if (item.id === frameId) continue;
    if (item.groupId) {
      const members = groups.get(item.groupId);
      if (members) members.push(item);
      else groups.set(item.groupId, [item]);
      continue;
    }
    if (item.locked || !holds(frameRect, item)) continue;
    if (blockers.some((blocker) => blocker.id !== item.id && holds(blocker.rect, item))) continue;
    result.push(item.id);
  }
  const frameArea = rectArea(frameRect);
  for (const members of groups.values()) {
    const union = unionRect(members.map((m) => m.rect));
    if (!union) continue;
    const centre = rectCenter(union);
    if (!rectContainsPoint(frameRect, centre)) continue;
    if (members.some((m) => m.isFrame && rectArea(m.rect) >= frameArea)) continue;
    if (blockers.some((blocker) => rectContainsPoint(blocker.rect, centre))) continue;
    for (const m of members) if (!m.locked) result.push(m.id);
  }
  return result;
}

function carriedBreadthFirst(frameIds: readonly string[], items: readonly FrameItem[], startsCount: boolean): string[] {
  const byId = new Map(items.map((item) => [item.id, item]));
  const seen = new Set<string>(startsCount ? [] : frameIds);
  const result: string[] = [];
  const queue = [...frameIds];
  for (let i = 0; i < queue.length; i++) {
    const frame = byId.get(queue[i]);
    if (!frame) continue;
    for (const id of frameCapturedIds(frame.id, frame.rect, items)) {
      if (seen.has(id)) continue;
      seen.add(id);
      result.push(id);
      if (byId.get(id)?.isFrame) queue.push(id);
    }
  }
  return result;
}

/** The frames' content and the content of the frames they carry, recursively, in discovery order. */
export const nestedFrameContent = (frameIds: readonly string[], items: readonly FrameItem[]): string[] =>
  carriedBreadthFirst(frameIds, items, false);

/**
 * Units that move with a moving frame are dropped, so the content moves once.
 * A moving frame that another moving frame carries is dropped as well: it
 * already travels as that frame's content.
 */
export function dropUnitsCarriedByFrames<U extends Unit>(units: readonly U[], items: readonly FrameItem[]): U[] {
  const byId = new Map(items.map((item) => [item.id, item]));
  const frames: string[] = [];
  for (const unit of units) for (const id of unit.ids) if (byId.get(id)?.isFrame && !byId.get(id)?.locked) frames.push(id);
  if (frames.length === 0) return [...units];
  const carried = new Set(carriedBreadthFirst(frames, items, true));
  return units.filter((unit) => unit.ids.length === 0 || !unit.ids.every((id) => carried.has(id)));
}

/** Connectors with a free end that travel with the moved frames; `from`/`to` flag the free ends to translate. */
export function connectorsCarriedByFrames(
  connectors: readonly ConnectorEnds[],
  movedIds: ReadonlySet<string>,
  frameRects: readonly Rect[]
): CarriedConnector[] {
  if (frameRects.length === 0) return [];
  const inMovedFrame = (x: number, y: number) => frameRects.some((rect) => rectContainsPoint(rect, { x, y }));
  const result: CarriedConnector[] = [];
  for (const c of connectors) {
    if (c.locked) continue;
    const fromFree = c.from == null;
    const toFree = c.to == null;
    if (!fromFree && !toFree) continue;
    const fromCounts = fromFree ? inMovedFrame(c.x1, c.y1) : movedIds.has(c.from!);
    const toCounts = toFree ? inMovedFrame(c.x2, c.y2) : movedIds.has(c.to!);
    if (fromCounts && toCounts) result.push({ id: c.id, from: fromFree, to: toFree });
  }
  return result;
}

// Stacking

/** The z that puts a new frame over `rect` above the frames holding it and below what it covers; undefined when nothing constrains it. */
export function stackingForNewFrame(rect: Rect, items: readonly FrameItem[]): number | undefined {
  let floor = -Infinity;
  let ceiling = Infinity;
  for (const item of items) {
    const z = zOf(item);
    if (item.isFrame) {
      if (isInsideLargerRect(rect, item.rect)) floor = Math.max(floor, z);
      else if (isInsideLargerRect(item.rect, rect)) ceiling = Math.min(ceiling, z);
    } else if (rectContainsPoint(rect, rectCenter(item.rect))) ceiling = Math.min(ceiling, z);
  }
  const hasFloor = floor !== -Infinity;
  const hasCeiling = ceiling !== Infinity;
  if (!hasFloor && !hasCeiling) return undefined;
  if (!hasFloor) return ceiling - 1;
  if (!hasCeiling || ceiling <= floor) return floor + 0.5;
  return (floor + ceiling) / 2;
}

/** Lifts each dropped element that lies in a frame stacked above it just above the highest such frame. */
export function liftIntoFrames(droppedIds: Iterable<string>, items: readonly FrameItem[]): StackChange[] {
  const wanted = droppedIds instanceof Set ? (droppedIds as Set<string>) : new Set(droppedIds);
  const changed = new Map<string, number>();
  const zNow = (item: FrameItem) => changed.get(item.id) ?? zOf(item);
  const frames: FrameItem[] = [];
  const droppedFrames: FrameItem[] = [];
  const droppedOthers: FrameItem[] = [];
  for (const item of items) {
    if (item.isFrame) frames.push(item);
    if (!wanted.has(item.id)) continue;
    (item.isFrame ? droppedFrames : droppedOthers).push(item);
  }
  if (frames.length === 0) return [];

  const pass = (list: readonly FrameItem[]) => {
    const lifted = new Map<FrameItem, FrameItem>();
    for (const element of list) {
      const z = zNow(element);
      let best: FrameItem | null = null;
      for (const frame of frames) {
        if (frame.id === element.id || !(zNow(frame) > z) || !holds(frame.rect, element)) continue;
        if (!best || zNow(frame) > zNow(best) || (zNow(frame) === zNow(best) && frame.id > best.id)) best = frame;
      }
      if (best) lifted.set(element, best);
    }
    if (lifted.size === 0) return;
    const groups = new Map<number, FrameItem[]>();
    for (const [element, frame] of lifted) {
      const f = zNow(frame);
      const group = groups.get(f);
      if (group) group.push(element);
      else groups.set(f, [element]);
    }
    // Each group's ceiling is the lowest z above its frame among the items not
    // lifted now: one pass, each item counted in the gap between frame levels it falls in.
    const levels = [...groups.keys()].sort((a, b) => a - b);
    const ceilings = new Array<number>(levels.length).fill(Infinity);
    for (const item of items) {
      if (lifted.has(item)) continue;
      const z = zNow(item);
      let lo = 0;
      let hi = levels.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (levels[mid] < z) lo = mid + 1;
        else hi = mid;
      }
      if (lo > 0 && z < ceilings[lo - 1]) ceilings[lo - 1] = z;
    }
    for (let i = levels.length - 2; i >= 0; i--) if (ceilings[i] === Infinity) ceilings[i] = ceilings[i + 1];
    const targets: [FrameItem, number][] = [];
    levels.forEach((f, i) => {
      const ceiling = ceilings[i] === Infinity ? f + 1 : ceilings[i];
      const group = groups.get(f)!;
      group.sort((a, b) => zNow(a) - zNow(b) || byCodeUnits(a.id, b.id));
      group.forEach((element, k) => targets.push([element, f + ((ceiling - f) * (k + 1)) / (group.length + 1)]));
    });
    for (const [element, z] of targets) changed.set(element.id, z);
  };

  let remaining = droppedFrames;
  while (remaining.length > 0) {
    const outermost = remaining.filter((f) => !remaining.some((g) => g !== f && isInsideLargerRect(f.rect, g.rect)));
    if (outermost.length === 0) break;
    pass(outermost);
    remaining = remaining.filter((f) => !outermost.includes(f));
  }
  pass(droppedOthers);
  const result: StackChange[] = [];
  for (const [id, z] of changed) result.push({ id, z });
  return result;
}

/** Strict overlap: touching edges do not count. */
export const rectsOverlap = (a: Rect, b: Rect): boolean =>
  a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;

export function sortByStacking<T extends { id: string; z?: number }>(items: readonly T[]): T[] {
  return [...items].sort(stackCompare);
}

/**
 * New z values for the run placed at `runStart` in `order`: between its new
 * neighbours when that keeps the order rising, else the whole board renumbered
 * from the floor of the lowest z before the move.
 */
export function restackRun<T extends { id: string; z?: number }>(
  order: readonly T[],
  runStart: number,
  runLength: number,
  oldOrder: readonly T[]
): StackChange[] {
  const below = runStart > 0 ? zOf(order[runStart - 1]) : null;
  const above = runStart + runLength < order.length ? zOf(order[runStart + runLength]) : null;
  const n = runLength;
  const valueAt = (k: number): number =>
    below !== null && above !== null ? below + ((above - below) * k) / (n + 1) : below !== null ? below + k : above! - (n - k + 1);
  let rising = below !== null || above !== null;
  let previous = below ?? -Infinity;
  for (let k = 1; k <= n && rising; k++) {
    const z = valueAt(k);
    if (!(z > previous)) rising = false;
    previous = z;
  }
  if (rising && above !== null && !(above > previous)) rising = false;
  const result: StackChange[] = [];
  if (rising) {
    for (let k = 1; k <= n; k++) {
      const item = order[runStart + k - 1];
      const z = valueAt(k);
      if (z !== zOf(item)) result.push({ id: item.id, z });
    }
    return result;
  }
  const base = Math.floor(oldOrder.length > 0 ? zOf(oldOrder[0]) : 0);
  for (let i = 0; i < order.length; i++) if (zOf(order[i]) !== base + i) result.push({ id: order[i].id, z: base + i });
  return result;
}

/**
 * One step forward or backward: the selection moves as one run just past the
 * next unselected block it overlaps in that direction (a group is one block),
 * or past the nearest block when it overlaps none.
 */
export function stepStacking<T extends StackingItem>(items: readonly T[], selectedIds: ReadonlySet<string>, direction: 'forward' | 'backward'): StackChange[] {
  const order = sortByStacking(items);
  const run: T[] = [];
  let first = -1;
  let last = -1;
  let selLeft = Infinity;
  let selTop = Infinity;
  let selRight = -Infinity;
  let selBottom = -Infinity;
  for (let i = 0; i < order.length; i++) {
    if (!selectedIds.has(order[i].id)) continue;
    run.push(order[i]);
    if (first < 0) first = i;
    last = i;
    const r = order[i].rect;
    selLeft = Math.min(selLeft, r.x);
    selTop = Math.min(selTop, r.y);
    selRight = Math.max(selRight, r.x + r.width);
    selBottom = Math.max(selBottom, r.y + r.height);
  }
  if (run.length === 0 || run.length === order.length) return [];

  const forward = direction === 'forward';
  const nearSelection = (r: Rect) => r.x < selRight && r.x + r.width > selLeft && r.y < selBottom && r.y + r.height > selTop;
  const overlapsSelection = (r: Rect): boolean => {
    if (!nearSelection(r)) return false;
    for (const selected of run) if (rectsOverlap(r, selected.rect)) return true;
    return false;
  };
  let groupMembers: Map<string, T[]> | null = null;
  const membersOf = (groupId: string): T[] => {
    if (!groupMembers) {
      groupMembers = new Map();
      for (const item of order) {
        if (!item.groupId || selectedIds.has(item.id)) continue;
        const members = groupMembers.get(item.groupId);
        if (members) members.push(item);
        else groupMembers.set(item.groupId, [item]);
      }
    }
    return groupMembers.get(groupId) ?? [];
  };

  // Walk away from the selection; the first block met that overlaps it is the reference.
  let reference: T | null = null;
  let fallback: T | null = null;
  const seenGroups = new Set<string>();
  const extremeOf = (members: readonly T[]): T => (forward ? members[members.length - 1] : members[0]);
  for (let i = forward ? last + 1 : first - 1; i >= 0 && i < order.length; i += forward ? 1 : -1) {
    const item = order[i];
    if (selectedIds.has(item.id)) continue;
    let members: readonly T[] | null = null;
    if (item.groupId) {
      if (seenGroups.has(item.groupId)) continue;
      seenGroups.add(item.groupId);
      members = membersOf(item.groupId);
    }
    const extreme = members ? extremeOf(members) : item;
    if (!fallback) fallback = extreme;
    if (members ? members.some((m) => overlapsSelection(m.rect)) : overlapsSelection(item.rect)) {
      reference = extreme;
      break;
    }
  }
  reference ??= fallback;
  if (!reference) return [];

  const rest = order.filter((item) => !selectedIds.has(item.id));
  const at = rest.indexOf(reference) + (forward ? 1 : 0);
  const next = [...rest.slice(0, at), ...run, ...rest.slice(at)];
  return restackRun(next, at, run.length, order);
}

/** The frame drawn around a selection: a margin on every side, more at the top for the title. */
export function frameRectAroundRects(rects: readonly Rect[], margin = FRAME_MARGIN, title = FRAME_TITLE_SPACE): Rect | null {
  const union = unionRect(rects);
  if (!union) return null;
  return { x: union.x - margin, y: union.y - margin - title, width: union.width + 2 * margin, height: union.height + 2 * margin + title };
}

// Names

const nameKey = (name: string): string => name.trim().toLocaleLowerCase('fr');
const numberedSuffix = /^(.*\S)\s*\(\d+\)$/;

/** The name itself when free, else its base followed by the first free number in parentheses from 2. */
export function uniqueName(wanted: string, existing: Iterable<string>): string {
  const taken = new Set<string>();
  for (const name of existing) taken.add(nameKey(name));
  const name = wanted.trim();
  if (!taken.has(nameKey(name))) return name;
  const base = numberedSuffix.exec(name)?.[1] ?? name;
  for (let n = 2; ; n++) {
    const candidate = `${base} (${n})`;
    if (!taken.has(nameKey(candidate))) return candidate;
  }
}

export function nextFrameName(existing: Iterable<string>): string {
  const taken = new Set<string>();
  for (const name of existing) taken.add(nameKey(name));
  for (let n = 1; ; n++) {
    const candidate = `${DEFAULT_FRAME_NAME} ${n}`;
    if (!taken.has(nameKey(candidate))) return candidate;
  }
}
