// Mind maps as plain records: a tree of shape elements marked by their
// mindmap* fields and joined by link connectors. Reading the tree, laying it
// out, placing new nodes, re-parenting, side flips and the repair that heals
// what concurrent edits leave (dangling or doubled links, parent loops,
// vanished parents) without ever deleting a node. Every walk is iterative
// and guarded against cycles: a peer may store chains of any depth.

export type MindmapSide = 'left' | 'right';
export type MindmapSource = { id: string; [field: string]: unknown };
export type MindmapNode = {
  id: string;
  root: string;
  parent?: string;
  order: number;
  side: MindmapSide;
  collapsed: boolean;
  manual: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
};
/** Field values per element id; an undefined value deletes the field. */
export type MindmapPatches = Record<string, Record<string, unknown>>;
export type Placement = { parent: string; order: number; side: MindmapSide };
export type LayoutGaps = { horizontal: number; subtree: number; leaves: number };

export const MINDMAP_GAPS: LayoutGaps = { horizontal: 56, subtree: 16, leaves: 12 };
export const MINDMAP_TEXT_MAX_WIDTH = 320;
export const MINDMAP_PLACEHOLDER = 'Ajouter du texte';
export const MINDMAP_ROOT_TEXT = 'Une question ou un sujet';
export const MINDMAP_CHILD_TEXTS: readonly string[] = ['Un concept', 'Une idée', 'Une pensée'];
export const NODE_BASE_STYLE = { shape: 'rect', fill: 'transparent', stroke: 'auto', strokeWidth: 2, strokeStyle: 'none' } as const;
export const ROOT_TEXT_STYLE = { fontSize: 24, fontWeight: 'bold', textAlign: 'left' } as const;
export const CHILD_TEXT_STYLE = { fontSize: 18, textAlign: 'left' } as const;
export const NEW_MAP_LINK_STYLE = { stroke: 'auto', strokeWidth: 2.5, strokeStyle: 'solid', route: 'curve', startCap: 'none', endCap: 'none' } as const;
export const LINK_STYLE_FALLBACK = { stroke: 'auto', strokeWidth: 2.5, strokeStyle: 'solid', route: 'elbow', startCap: 'none', endCap: 'arrow' } as const;
export const LAYOUT_EPSILON = 0.01;

const finite = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const text = (value: unknown): value is string => typeof value === 'string' && value !== '';
const centreX = (node: MindmapNode): number => node.x + node.width / 2;
const byId = (nodes: readonly MindmapNode[]): Map<string, MindmapNode> => new Map(nodes.map((n) => [n.id, n]));
const siblingOrder = (a: MindmapNode, b: MindmapNode): number => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export const isMindmapSource = (source: Record<string, unknown>): boolean => source.type === 'shape' && text(source.mindmapRoot);
export const isMindmapLink = (source: Record<string, unknown>): boolean => source.type === 'connector' && source.mindmap === true;

/** The anchors of a link whose child grows on `side`. */
export const linkAnchors = (side: MindmapSide): { fromAnchor: string; toAnchor: string } =>
  side === 'left' ? { fromAnchor: 'left', toAnchor: 'right' } : { fromAnchor: 'right', toAnchor: 'left' };

export function mindmapNodeRecord(source: MindmapSource): MindmapNode {
  const node: MindmapNode = {
    id: source.id,
    root: typeof source.mindmapRoot === 'string' ? source.mindmapRoot : '',
    order: finite(source.mindmapOrder),
    side: source.mindmapSide === 'left' ? 'left' : 'right',
    collapsed: source.mindmapCollapsed === true,
    manual: source.mindmapManual === true || source.locked === true,
    x: finite(source.x),
    y: finite(source.y),
    width: finite(source.width),
    height: finite(source.height)
  };
  if (text(source.mindmapParent) && source.mindmapParent !== source.id) node.parent = source.mindmapParent;
  return node;
}

export const mindmapNodes = (sources: readonly MindmapSource[]): MindmapNode[] => sources.filter((s) => isMindmapSource(s)).map(mindmapNodeRecord);

/** Parent id → its children in sibling order (by order, then id). */
export function mindmapChildrenMap(nodes: readonly MindmapNode[]): Map<string, MindmapNode[]> {
  const map = new Map<string, MindmapNode[]>();
  for (const node of nodes) {
    if (node.parent === undefined) continue;
    const list = map.get(node.parent);
    if (list) list.push(node);
    else map.set(node.parent, [node]);
  }
  for (const list of map.values()) list.sort(siblingOrder);
  return map;
}

export const mindmapChildren = (nodes: readonly MindmapNode[], id: string): MindmapNode[] => mindmapChildrenMap(nodes).get(id) ?? [];

function branchWith(children: Map<string, MindmapNode[]>, id: string, stop?: (node: MindmapNode) => boolean): string[] {
  const out: string[] = [];
  const seen = new Set<string>([id]);
  const queue = [id];
  for (let i = 0; i < queue.length; i++) {
    for (const child of children.get(queue[i]) ?? []) {
      if (seen.has(child.id) || stop?.(child)) continue;
      seen.add(child.id);
      out.push(child.id);
      queue.push(child.id);
    }
  }
  return out;
}

/** Every descendant, breadth first, without the node; a node matching `stop` is left out with its subtree. */
export const mindmapBranch = (nodes: readonly MindmapNode[], id: string, stop?: (node: MindmapNode) => boolean): string[] =>
  branchWith(mindmapChildrenMap(nodes), id, stop);

/** The parent chain, nearest first, stopping at a repeat or a missing parent. */
export function mindmapAncestors(nodeMap: ReadonlyMap<string, MindmapNode>, id: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>([id]);
  for (let parent = nodeMap.get(id)?.parent; parent !== undefined && !seen.has(parent); parent = nodeMap.get(parent)?.parent) {
    seen.add(parent);
    out.push(parent);
    if (!nodeMap.has(parent)) break;
  }
  return out;
}

/** The branch side over a node map already built (the walk stops at a repeat). */
export function mindmapBranchSideIn(map: ReadonlyMap<string, MindmapNode>, id: string): MindmapSide {
  let node = map.get(id);
  const seen = new Set<string>();
  while (node && node.parent !== undefined && !seen.has(node.id)) {
    seen.add(node.id);
    const parent = map.get(node.parent);
    if (!parent) return 'right';
    if (parent.parent === undefined) return node.side;
    node = parent;
  }
  return 'right';
}

/** The side of the branch a node grows on: that of its ancestor directly under the root. */
export const mindmapBranchSide = (nodes: readonly MindmapNode[], id: string): MindmapSide => mindmapBranchSideIn(byId(nodes), id);

/** The ids with no ancestor among the ids. */
export function mindmapTopMost(nodes: readonly MindmapNode[], ids: Iterable<string>): string[] {
  const map = byId(nodes);
  const set = new Set(ids);
  return [...set].filter((id) => !mindmapAncestors(map, id).some((a) => set.has(a)));
}

/** Ids under a collapsed node, and the connectors touching them. */
export function mindmapHiddenSet(sources: readonly MindmapSource[]): Set<string> {
  const nodes = mindmapNodes(sources);
  const children = mindmapChildrenMap(nodes);
  const hidden = new Set<string>();
  for (const node of nodes) if (node.collapsed) for (const id of branchWith(children, node.id)) hidden.add(id);
  if (hidden.size === 0) return hidden;
  for (const source of sources) {
    if (source.type !== 'connector') continue;
    if ((text(source.from) && hidden.has(source.from)) || (text(source.to) && hidden.has(source.to))) hidden.add(source.id);
  }
  return hidden;
}

/** Positions of the map's nodes (the root stays); nodes under folded ones are not placed. */
export function layoutMindmap(nodes: readonly MindmapNode[], rootId: string, gaps: LayoutGaps = MINDMAP_GAPS): Map<string, { x: number; y: number }> {
  const out = new Map<string, { x: number; y: number }>();
  const map = byId(nodes);
  const root = map.get(rootId);
  if (!root || root.parent !== undefined) return out;
  const children = mindmapChildrenMap(nodes);
  const visible = (node: MindmapNode): MindmapNode[] => (node.collapsed ? [] : (children.get(node.id) ?? []));

  // Subtree heights, children first, each node once.
  const order: MindmapNode[] = [];
  const seen = new Set<string>([root.id]);
  const stack = [root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    order.push(node);
    for (const child of visible(node)) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      stack.push(child);
    }
  }
  const heights = new Map<string, number>();
  const isLeaf = (node: MindmapNode): boolean => visible(node).length === 0;
  const gapBetween = (a: MindmapNode, b: MindmapNode): number => (isLeaf(a) && isLeaf(b) ? gaps.leaves : gaps.subtree);
  /** Height of the stacked (non-manual) children of `node` on one side, or on every side when `side` is null. */
  const stackHeight = (node: MindmapNode, side: MindmapSide | null): number => {
    let sum = 0;
    let previous: MindmapNode | null = null;
    for (const child of visible(node)) {
      if (child.manual || !seen.has(child.id) || (side !== null && child.side !== side)) continue;
      if (previous) sum += gapBetween(previous, child);
      sum += heights.get(child.id) ?? child.height;
      previous = child;
    }
    return sum;
  };
  for (let i = order.length - 1; i >= 0; i--) heights.set(order[i].id, Math.max(order[i].height, stackHeight(order[i], null)));

  // Placement, from the root down; a node is placed once.
  out.set(root.id, { x: root.x, y: root.y });
  const queue: { node: MindmapNode; x: number; y: number; side: MindmapSide | null }[] = [{ node: root, x: root.x, y: root.y, side: null }];
  const placed = new Set<string>([root.id]);
  const place = (child: MindmapNode, x: number, y: number, side: MindmapSide) => {
    placed.add(child.id);
    out.set(child.id, { x, y });
    queue.push({ node: child, x, y, side });
  };
  for (let q = 0; q < queue.length; q++) {
    const { node, x, y, side: branch } = queue[q];
    for (const side of branch === null ? (['right', 'left'] as const) : [branch]) {
      const sideFilter = branch === null ? side : null;
      let top = y + node.height / 2 - stackHeight(node, sideFilter) / 2;
      let previous: MindmapNode | null = null;
      for (const child of visible(node)) {
        if (placed.has(child.id) || !seen.has(child.id) || (sideFilter !== null && child.side !== sideFilter) || child.manual) continue;
        if (previous) top += gapBetween(previous, child);
        const sub = heights.get(child.id) ?? child.height;
        const cx = side === 'right' ? x + node.width + gaps.horizontal : x - gaps.horizontal - child.width;
        place(child, cx, top + (sub - child.height) / 2, side);
        top += sub;
        previous = child;
      }
      for (const child of visible(node)) {
        if (placed.has(child.id) || !seen.has(child.id) || (sideFilter !== null && child.side !== sideFilter) || !child.manual) continue;
        place(child, child.x, child.y, side);
      }
    }
  }
  return out;
}

export function mindmapChildPlacement(nodes: readonly MindmapNode[], id: string): Placement {
  const map = byId(nodes);
  const list = mindmapChildrenMap(nodes).get(id) ?? [];
  const node = map.get(id);
  const side = !node || node.parent === undefined ? 'right' : mindmapBranchSideIn(map, id);
  return { parent: id, order: list.length > 0 ? list[list.length - 1].order + 1 : 0, side };
}

export function mindmapSiblingPlacement(nodes: readonly MindmapNode[], id: string): Placement {
  const map = byId(nodes);
  const node = map.get(id);
  if (!node || node.parent === undefined) return mindmapChildPlacement(nodes, id);
  const siblings = mindmapChildrenMap(nodes).get(node.parent) ?? [];
  const next = siblings.find((s) => s.order > node.order);
  return { parent: node.parent, order: next ? (node.order + next.order) / 2 : node.order + 1, side: mindmapBranchSideIn(map, id) };
}

const LEAVE_FIELDS = { mindmapParent: undefined, mindmapOrder: undefined, mindmapSide: undefined, mindmapManual: undefined };

/** Moving `movedId` under `parentId`; null when refused (missing, the same, or the parent inside the moved branch). */
export function mindmapReparentPatches(nodes: readonly MindmapNode[], movedId: string, parentId: string): MindmapPatches | null {
  const map = byId(nodes);
  const moved = map.get(movedId);
  const parent = map.get(parentId);
  if (!moved || !parent || movedId === parentId) return null;
  const children = mindmapChildrenMap(nodes);
  const branch = branchWith(children, movedId);
  if (branch.includes(parentId)) return null;
  const side: MindmapSide = parent.parent !== undefined ? mindmapBranchSideIn(map, parentId) : centreX(moved) < centreX(parent) ? 'left' : 'right';
  const root = parent.root || parent.id;
  const patches: MindmapPatches = {};
  for (const id of branch) patches[id] = { mindmapRoot: root, mindmapSide: side };
  const others = (children.get(parentId) ?? []).filter((c) => c.id !== movedId);
  const order = others.length > 0 ? Math.max(...others.map((c) => c.order)) + 1 : 0;
  patches[movedId] = { mindmapRoot: root, mindmapSide: side, mindmapParent: parentId, mindmapOrder: order, mindmapManual: undefined };
  return patches;
}

/** Node `id` leaves its map: its branch becomes a map of its own. */
export function mindmapDetachPatches(nodes: readonly MindmapNode[], id: string): MindmapPatches {
  const patches: MindmapPatches = {};
  for (const child of mindmapBranch(nodes, id)) patches[child] = { mindmapRoot: id };
  patches[id] = { ...LEAVE_FIELDS, mindmapRoot: id };
  return patches;
}

/** For a node directly under a root: the side its centre now lies on, when it differs from the stored one. */
export function mindmapSideFlip(nodes: readonly MindmapNode[], id: string): MindmapSide | null {
  const map = byId(nodes);
  const node = map.get(id);
  const parent = node?.parent !== undefined ? map.get(node.parent) : undefined;
  if (!node || !parent || parent.parent !== undefined) return null;
  const side: MindmapSide = centreX(node) < centreX(parent) ? 'left' : 'right';
  return side === node.side ? null : side;
}

export function mindmapSideFlipPatches(nodes: readonly MindmapNode[], id: string, side: MindmapSide): MindmapPatches {
  const patches: MindmapPatches = {};
  for (const child of mindmapBranch(nodes, id)) patches[child] = { mindmapSide: side };
  patches[id] = { mindmapSide: side, mindmapManual: undefined };
  return patches;
}

/** What heals the stored trees: links to remove and node patches; nodes are never removed. */
export function repairMindmapSources(sources: readonly MindmapSource[]): { patches: MindmapPatches; removedLinks: string[] } {
  const nodes = mindmapNodes(sources);
  const map = byId(nodes);
  const removedLinks: string[] = [];
  const linked = new Map<string, string>();
  const seenPairs = new Map<unknown, Set<unknown>>();
  for (const source of sources) {
    if (!isMindmapLink(source)) continue;
    const from = source.from;
    const to = source.to;
    const child = text(to) ? map.get(to) : undefined;
    const seenTo = seenPairs.get(from);
    const valid = !!child && text(from) && map.has(from) && child.parent === from && !seenTo?.has(to);
    if (!valid) {
      removedLinks.push(source.id);
      continue;
    }
    if (seenTo) seenTo.add(to);
    else seenPairs.set(from, new Set([to]));
    linked.set(to as string, source.id);
  }
  const detached = new Set<string>();
  for (const node of nodes) if (node.parent !== undefined && (!map.has(node.parent) || !linked.has(node.id))) detached.add(node.id);

  // Each node's real root, walking up; one walk's marks tell a loop from a node already resolved.
  const rootOf = new Map<string, string>();
  const walkOf = new Map<string, number>();
  const path: string[] = [];
  let walk = 0;
  for (const node of nodes) {
    if (rootOf.has(node.id)) continue;
    walk++;
    path.length = 0;
    let current: string = node.id;
    let root: string;
    for (;;) {
      const known = rootOf.get(current);
      if (known !== undefined) {
        root = known;
        break;
      }
      if (walkOf.get(current) === walk) {
        // The walk met itself: the loop is cut here.
        detached.add(current);
        root = current;
        break;
      }
      path.push(current);
      walkOf.set(current, walk);
      const record = map.get(current)!;
      if (record.parent === undefined || detached.has(current)) {
        root = current;
        break;
      }
      current = record.parent;
    }
    for (const id of path) rootOf.set(id, root);
  }

  const patches: MindmapPatches = {};
  const patch = (id: string, fields: Record<string, unknown>) => (patches[id] = { ...patches[id], ...fields });
  for (const id of detached) {
    patch(id, LEAVE_FIELDS);
    const link = linked.get(id);
    if (link !== undefined) removedLinks.push(link);
  }
  const remaining = new Map<string, number>();
  for (const node of nodes) if (node.parent !== undefined && !detached.has(node.id)) remaining.set(node.parent, (remaining.get(node.parent) ?? 0) + 1);
  for (const node of nodes) {
    const root = rootOf.get(node.id) ?? node.id;
    if (node.root !== root) patch(node.id, { mindmapRoot: root });
    if (node.collapsed && !remaining.has(node.id)) patch(node.id, { mindmapCollapsed: undefined });
  }
  return { patches, removedLinks };
}

/** The ids removed or copied together: the given ids, the branches of nodes among them, the links inside. */
export function mindmapRemovalSet(sources: readonly MindmapSource[], ids: Iterable<string>, stop?: (node: MindmapNode) => boolean): Set<string> {
  const nodes = mindmapNodes(sources);
  const map = byId(nodes);
  const children = mindmapChildrenMap(nodes);
  const out = new Set(ids);
  for (const id of [...out]) if (map.has(id)) for (const child of branchWith(children, id, stop)) out.add(child);
  for (const source of sources) if (isMindmapLink(source) && text(source.from) && text(source.to) && out.has(source.from) && out.has(source.to)) out.add(source.id);
  return out;
}

/** The records without mind-map links whose ends are not both among them. */
export function mindmapCopyFilter<T extends MindmapSource>(records: readonly T[]): T[] {
  const ids = new Set(records.map((r) => r.id));
  return records.filter((r) => !isMindmapLink(r) || (text(r.from) && text(r.to) && ids.has(r.from) && ids.has(r.to)));
}

/** The nearest sibling by order (the first on a tie), among `siblings`. */
export function nearestByOrder(siblings: readonly MindmapNode[], order: number): MindmapNode | null {
  let best: MindmapNode | null = null;
  for (const s of siblings) if (!best || Math.abs(s.order - order) < Math.abs(best.order - order)) best = s;
  return best;
}

export type NodeTextBox = { width: number; height: number; lineHeight: number };
export type TextInsets = { left: number; right: number; top: number; bottom: number };

/** The node size around its measured text: plain nodes hug it, shaped ones leave the shape's insets around it. */
export function fitNodeBox(textBox: NodeTextBox, plain: boolean, insets: TextInsets): { width: number; height: number } {
  const innerWidth = textBox.width + 2 * 8 + 4;
  const innerHeight = Math.max(textBox.height, textBox.lineHeight) + 2 * 8;
  if (plain) return { width: Math.ceil(Math.max(40, innerWidth)), height: Math.ceil(innerHeight) };
  const usableX = Math.max(0.2, 1 - insets.left - insets.right);
  const usableY = Math.max(0.2, 1 - insets.top - insets.bottom);
  return { width: Math.ceil(Math.max(80, innerWidth / usableX)), height: Math.ceil(Math.max(48, innerHeight / usableY)) };
}

/** A plain node: a rectangle without fill or outline; its size always follows its text. */
export const isTextOnlyShape = (element: { shape?: unknown; fill?: unknown; strokeStyle?: unknown }): boolean =>
  (element.shape === undefined || element.shape === 'rect') &&
  (element.fill === undefined || element.fill === null || element.fill === 'transparent' || element.fill === 'none') &&
  element.strokeStyle === 'none';
