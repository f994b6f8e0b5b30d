// What the selection is made of, without the scene: the rectangle a marquee
// spans, what it catches, how a pick widens to whole groups, how Shift
// toggles, and the units (single elements or whole groups) that moves and
// alignments work on. The selection model feeds these from the live nodes.

import { isFiniteBox } from '../render/appearance';
import { rectContainsRect, unionRect } from '../geometry/viewport';
import { rectsOverlap } from '../model/frames';
import type { Rect } from '../geometry/outlines';
import type { Point } from '../geometry/shapes';

/** Below this size on both sides a marquee is a click on empty canvas. */
export const MARQUEE_CLICK_SIZE = 3;

export function rectFromPoints(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

export const isMarqueeClick = (rect: Rect): boolean => rect.width < MARQUEE_CLICK_SIZE && rect.height < MARQUEE_CLICK_SIZE;

export type MarqueeCandidate = {
  id: string;
  type: string;
  locked: boolean;
  /** Hidden under a folded mind-map branch. */
  hidden: boolean;
  /** The element's rectangle; for a connector the bounds of its routed points. */
  rect: Rect | null;
};

/**
 * The elements a marquee catches, before widening to groups: a frame only
 * when wholly inside, anything else when it overlaps (touching edges do not
 * count). A rectangle a peer left unusable catches nothing.
 */
export function marqueeHits(marquee: Rect, candidates: Iterable<MarqueeCandidate>): string[] {
  const hits: string[] = [];
  for (const candidate of candidates) {
    if (candidate.locked || candidate.hidden || !isFiniteBox(candidate.rect)) continue;
    const caught = candidate.type === 'frame' ? rectContainsRect(marquee, candidate.rect) : rectsOverlap(candidate.rect, marquee);
    if (caught) hits.push(candidate.id);
  }
  return hits;
}

export type GroupMember = { id: string; groupId: string | null };

export const groupIdOf = (element: Record<string, unknown> | null | undefined): string | null =>
  element && typeof element.groupId === 'string' && element.groupId !== '' ? element.groupId : null;

/** The ids with every member of their groups; members of the focused group stay single. */
export function expandGroups(ids: Iterable<string>, members: Iterable<GroupMember>, focusedGroup: string | null): Set<string> {
  const out = new Set(ids);
  const all = [...members];
  const groups = new Set<string>();
  const groupOf = new Map(all.map((member) => [member.id, member.groupId]));
  for (const id of out) {
    const group = groupOf.get(id) ?? null;
    if (group !== null && group !== focusedGroup) groups.add(group);
  }
  if (groups.size === 0) return out;
  for (const member of all) if (member.groupId !== null && groups.has(member.groupId)) out.add(member.id);
  return out;
}

/** A pick replaces the selection; with Shift it is removed when wholly selected, else added. */
export function pickedSelection(current: ReadonlySet<string>, picked: ReadonlySet<string>, additive: boolean): Set<string> {
  if (!additive) return new Set(picked);
  const out = new Set(current);
  const allIn = picked.size > 0 && [...picked].every((id) => current.has(id));
  for (const id of picked) {
    if (allIn) out.delete(id);
    else out.add(id);
  }
  return out;
}

/** What a finished marquee leaves selected; null when it was a click and changes nothing. */
export function marqueeSelection(current: ReadonlySet<string>, marquee: Rect, hits: ReadonlySet<string>, additive: boolean): Set<string> | null {
  if (isMarqueeClick(marquee)) return null;
  if (!additive) return new Set(hits);
  return new Set([...current, ...hits]);
}

/** The sorted, comma-joined ids: the marquee's outline is redrawn only when this changes. */
export const outlineKey = (ids: Iterable<string>): string => [...ids].sort().join(',');

export type UnitElement = { id: string; type: string; locked?: unknown; groupId?: unknown };
export type SelectionUnit = { ids: string[]; rect: Rect };

/**
 * The selection as units for moves and alignment: each ungrouped element
 * with its rectangle, then each group with the union of its members'
 * rectangles. Locked elements and connectors are left out.
 */
export function selectionUnits(
  selection: Iterable<string>,
  elementOf: (id: string) => UnitElement | null,
  rectOf: (id: string) => Rect | null
): SelectionUnit[] {
  const singles: SelectionUnit[] = [];
  const groups = new Map<string, string[]>();
  for (const id of selection) {
    const element = elementOf(id);
    if (!element || element.locked === true || element.type === 'connector') continue;
    const group = groupIdOf(element);
    if (group === null) {
      const rect = rectOf(id);
      if (isFiniteBox(rect)) singles.push({ ids: [id], rect });
      continue;
    }
    const members = groups.get(group);
    if (members) members.push(id);
    else groups.set(group, [id]);
  }
  const grouped: SelectionUnit[] = [];
  for (const ids of groups.values()) {
    const rect = unionRect(ids.map(rectOf));
    if (rect) grouped.push({ ids, rect });
  }
  return [...singles, ...grouped];
}
