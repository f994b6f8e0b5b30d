// The stored mind-map trees healed and laid out inside the running
// transaction: what deletion, moves, resizes and every structural edit call
// on the board's elements map.

import {
  LAYOUT_EPSILON,
  MINDMAP_GAPS,
  isMindmapLink,
  layoutMindmap,
  linkAnchors,
  mindmapChildrenMap,
  mindmapNodes,
  mindmapRemovalSet,
  repairMindmapSources,
  type MindmapNode,
  type MindmapPatches,
  type MindmapSide,
  type MindmapSource
} from '../model/mindmap';
import type { ControllerCore } from './core';

const MINDMAP_FIELDS = ['mindmapRoot', 'mindmapParent', 'mindmapOrder', 'mindmapSide', 'mindmapCollapsed', 'mindmapManual', 'locked', 'x', 'y', 'width', 'height'] as const;
const text = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The records the model reads: connectors' ends and the mind-map fields of shapes. */
export function mindmapSourcesOf(core: Pick<ControllerCore, 'elements'>): MindmapSource[] {
  const out: MindmapSource[] = [];
  for (const [id, map] of core.elements) {
    const type = map.get('type');
    if (type === 'connector') out.push({ id, type, from: map.get('from') ?? null, to: map.get('to') ?? null, mindmap: map.get('mindmap') });
    else if (type === 'shape' && text(map.get('mindmapRoot'))) {
      const source: MindmapSource = { id, type };
      for (const key of MINDMAP_FIELDS) source[key] = map.get(key);
      out.push(source);
    }
  }
  return out;
}

/** Writes patches in the running transaction: an undefined value deletes the field. */
export function applyMindmapPatches(core: Pick<ControllerCore, 'elements'>, patches: MindmapPatches): void {
  for (const [id, patch] of Object.entries(patches)) {
    const map = core.elements.get(id);
    if (!map) continue;
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) {
        if (map.has(key)) map.delete(key);
      } else if (map.get(key) !== value) map.set(key, value);
    }
  }
}

/** Heals the stored trees in the running transaction; the roots touched. */
export function repairMindmapTree(core: Pick<ControllerCore, 'elements'>): Set<string> {
  const sources = mindmapSourcesOf(core);
  const { patches, removedLinks } = repairMindmapSources(sources);
  const touched = new Set<string>();
  const roots = new Map(sources.map((s) => [s.id, s.mindmapRoot]));
  for (const [id, patch] of Object.entries(patches)) {
    const root = typeof patch.mindmapRoot === 'string' ? patch.mindmapRoot : roots.get(id);
    if (text(root)) touched.add(root);
    if (text(roots.get(id))) touched.add(roots.get(id) as string);
  }
  for (const id of removedLinks) core.elements.delete(id);
  applyMindmapPatches(core, patches);
  return touched;
}

/** Lays one map out in the running transaction: moved nodes and the links' anchors are written. */
export function relayoutMindmap(core: Pick<ControllerCore, 'elements'>, rootId: string): void {
  const sources = mindmapSourcesOf(core);
  const nodes = mindmapNodes(sources);
  const root = nodes.find((n) => n.id === rootId);
  if (!root || root.parent !== undefined) return;
  const positions = layoutMindmap(nodes, rootId, MINDMAP_GAPS);
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const [id, at] of positions) {
    const node = byId.get(id)!;
    if (Math.abs(node.x - at.x) <= LAYOUT_EPSILON && Math.abs(node.y - at.y) <= LAYOUT_EPSILON) continue;
    const map = core.elements.get(id);
    map?.set('x', at.x);
    map?.set('y', at.y);
  }
  const sides = branchSides(nodes, rootId);
  for (const source of sources) {
    if (!isMindmapLink(source) || !text(source.to)) continue;
    const side = sides.get(source.to);
    if (!side) continue;
    const map = core.elements.get(source.id)!;
    const anchors = linkAnchors(side);
    if (map.get('fromAnchor') !== anchors.fromAnchor) map.set('fromAnchor', anchors.fromAnchor);
    if (map.get('toAnchor') !== anchors.toAnchor) map.set('toAnchor', anchors.toAnchor);
    if (map.has('fromT')) map.delete('fromT');
    if (map.has('toT')) map.delete('toT');
  }
}

/** The branch side of every node of one map, found walking down once. */
function branchSides(nodes: readonly MindmapNode[], rootId: string): Map<string, MindmapSide> {
  const children = mindmapChildrenMap(nodes);
  const sides = new Map<string, MindmapSide>();
  const queue: { id: string; side: MindmapSide | null }[] = [{ id: rootId, side: null }];
  const seen = new Set([rootId]);
  for (let i = 0; i < queue.length; i++) {
    const { id, side } = queue[i];
    for (const child of children.get(id) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      const childSide = side ?? child.side;
      sides.set(child.id, childSide);
      queue.push({ id: child.id, side: childSide });
    }
  }
  return sides;
}

/** Repair, then lay out the given roots and every root the repair touched, in the running transaction. */
export function repairMindmaps(core: Pick<ControllerCore, 'elements'>, roots: Iterable<string>): void {
  const all = new Set(roots);
  for (const root of repairMindmapTree(core)) all.add(root);
  for (const root of all) relayoutMindmap(core, root);
}

/** Deletion's widening: branches of removed nodes and their links; the roots to repair afterwards. */
export function addMindmapBranchesForRemoval(core: Pick<ControllerCore, 'elements'>, ids: Set<string>): Set<string> {
  const sources = mindmapSourcesOf(core);
  const roots = new Set<string>();
  const byId = new Map(sources.map((s) => [s.id, s]));
  let touches = false;
  for (const id of ids) {
    const source = byId.get(id);
    if (!source) continue;
    if (source.type === 'shape') {
      touches = true;
      if (text(source.mindmapRoot)) roots.add(source.mindmapRoot);
    } else if (source.mindmap === true) {
      touches = true;
      const child = text(source.to) ? byId.get(source.to) : undefined;
      if (child && text(child.mindmapRoot)) roots.add(child.mindmapRoot);
      if (text(source.to)) roots.add(source.to);
    }
  }
  if (!touches) return roots;
  // A locked descendant stays, and with it everything below it.
  const locked = (node: { id: string }) => byId.get(node.id)?.locked === true;
  for (const id of mindmapRemovalSet(sources, ids, locked)) ids.add(id);
  for (const id of ids) roots.delete(id);
  return roots;
}
