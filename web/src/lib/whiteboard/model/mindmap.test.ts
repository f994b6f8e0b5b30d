import { describe, expect, it } from 'vitest';
import {
  fitNodeBox,
  layoutMindmap,
  mindmapBranch,
  mindmapBranchSide,
  mindmapChildPlacement,
  mindmapCopyFilter,
  mindmapHiddenSet,
  mindmapNodes,
  mindmapRemovalSet,
  mindmapReparentPatches,
  mindmapSideFlip,
  mindmapSiblingPlacement,
  repairMindmapSources,
  type MindmapSource
} from './mindmap';

type NodeRow = { parent?: string; root?: string; order?: number; side?: 'left' | 'right'; x?: number; y?: number; w?: number; h?: number; manual?: boolean; locked?: boolean; collapsed?: boolean };

/** A map from a compact table: node id → its row; a link per parent unless `links` says otherwise. */
function board(nodes: Record<string, NodeRow>, options: { links?: [string, string][]; root?: string } = {}): MindmapSource[] {
  const sources: MindmapSource[] = [];
  const rootOf = (id: string): string => {
    let at = id;
    for (let i = 0; i < 100 && nodes[at]?.parent; i++) at = nodes[at].parent!;
    return at;
  };
  for (const [id, s] of Object.entries(nodes)) {
    sources.push({
      id,
      type: 'shape',
      mindmapRoot: s.root ?? options.root ?? rootOf(id),
      mindmapParent: s.parent,
      mindmapOrder: s.order,
      mindmapSide: s.side,
      mindmapManual: s.manual,
      mindmapCollapsed: s.collapsed,
      locked: s.locked,
      x: s.x ?? 0,
      y: s.y ?? 0,
      width: s.w ?? 100,
      height: s.h ?? 40
    });
  }
  const links = options.links ?? Object.entries(nodes).flatMap(([id, s]) => (s.parent ? [[s.parent, id] as [string, string]] : []));
  links.forEach(([from, to], i) => sources.push({ id: `l${i}-${from}-${to}`, type: 'connector', mindmap: true, from, to }));
  return sources;
}

describe('mind-map layout', () => {
  it('stacks a new map of three leaves on the right, 56 from the root, 12 apart, centred', () => {
    const sources = board({ r: { x: 0, y: 0, w: 200, h: 60 }, a: { parent: 'r', order: 0 }, b: { parent: 'r', order: 1 }, c: { parent: 'r', order: 2 } });
    const at = layoutMindmap(mindmapNodes(sources), 'r');
    // Stack: 3 × 40 + 2 × 12 = 144, centred on the root's middle (30).
    expect(Object.fromEntries(at)).toEqual({ r: { x: 0, y: 0 }, a: { x: 256, y: -42 }, b: { x: 256, y: 10 }, c: { x: 256, y: 62 } });
  });

  it.each([
    ['two leaves', {}, 12],
    ['a child with children', { a1: { parent: 'a' } }, 16]
  ])('gaps between siblings: %s', (_name, extra: Record<string, NodeRow>, gap) => {
    const sources = board({ r: {}, a: { parent: 'r', order: 0 }, b: { parent: 'r', order: 1 }, ...extra });
    const at = layoutMindmap(mindmapNodes(sources), 'r');
    expect(at.get('b')!.y - (at.get('a')!.y + 40)).toBe(gap);
  });

  it('puts left children left of the root; deeper nodes follow their branch; manual and locked nodes stay', () => {
    const sources = board({
      r: { x: 0, y: 0 },
      l: { parent: 'r', side: 'left' },
      l1: { parent: 'l' },
      m: { parent: 'r', order: 1, manual: true, x: 500, y: 500 },
      m1: { parent: 'm' },
      k: { parent: 'r', order: 2, locked: true, x: 300, y: -300 }
    });
    const at = layoutMindmap(mindmapNodes(sources), 'r');
    expect(at.get('l')).toEqual({ x: -156, y: 0 });
    expect(at.get('l1')).toEqual({ x: -312, y: 0 });
    expect(at.get('m')).toEqual({ x: 500, y: 500 });
    expect(at.get('m1')).toEqual({ x: 656, y: 500 });
    expect(at.get('k')).toEqual({ x: 300, y: -300 });
  });

  it('leaves nodes under a folded node unplaced, and lays out nothing from a non-root', () => {
    const sources = board({ r: {}, a: { parent: 'r', collapsed: true }, a1: { parent: 'a' } });
    expect(layoutMindmap(mindmapNodes(sources), 'r').has('a1')).toBe(false);
    expect(layoutMindmap(mindmapNodes(sources), 'a').size).toBe(0);
  });
});

describe('mind-map placement and moves', () => {
  const sources = board({ r: {}, a: { parent: 'r', order: 1 }, b: { parent: 'r', order: 2 }, l: { parent: 'r', order: 3, side: 'left' }, l1: { parent: 'l', order: 0 } });
  const nodes = mindmapNodes(sources);

  it.each([
    ['child of the root', 'child', 'r', { parent: 'r', order: 4, side: 'right' }],
    ['child of a left node', 'child', 'l', { parent: 'l', order: 1, side: 'left' }],
    ['sibling between 1 and 2', 'sibling', 'a', { parent: 'r', order: 1.5, side: 'right' }],
    ['sibling after the last', 'sibling', 'l1', { parent: 'l', order: 1, side: 'left' }],
    ['sibling of the root is a child', 'sibling', 'r', { parent: 'r', order: 4, side: 'right' }]
  ])('%s', (_name, kind, id, expected) => {
    expect(kind === 'child' ? mindmapChildPlacement(nodes, id) : mindmapSiblingPlacement(nodes, id)).toEqual(expected);
  });

  it('refuses a re-parent onto the node itself or its own descendant, and moves a branch under another parent', () => {
    expect(mindmapReparentPatches(nodes, 'l', 'l1')).toBeNull();
    expect(mindmapReparentPatches(nodes, 'l', 'l')).toBeNull();
    expect(mindmapReparentPatches(nodes, 'l', 'a')).toEqual({
      l: { mindmapRoot: 'r', mindmapSide: 'right', mindmapParent: 'a', mindmapOrder: 0, mindmapManual: undefined },
      l1: { mindmapRoot: 'r', mindmapSide: 'right' }
    });
  });

  it('a first-level node flips side when its centre crosses the root; deeper ones never flip', () => {
    const moved = mindmapNodes(board({ r: { x: 0 }, a: { parent: 'r', x: -300 }, a1: { parent: 'a', x: -600 } }));
    expect(mindmapSideFlip(moved, 'a')).toBe('left');
    expect(mindmapSideFlip(moved, 'a1')).toBeNull();
    expect(mindmapBranchSide(moved, 'a1')).toBe('right');
  });

  it('hides what lies under a folded node, links included', () => {
    const folded = board({ r: {}, a: { parent: 'r', collapsed: true }, a1: { parent: 'a' }, a2: { parent: 'a1' } });
    expect([...mindmapHiddenSet(folded)].sort()).toEqual(['a1', 'a2', 'l1-a-a1', 'l2-a1-a2']);
  });

  it('removal takes branches and inner links; copies drop links with an end left behind', () => {
    expect([...mindmapRemovalSet(sources, ['l'])].sort()).toEqual(['l', 'l1', 'l3-l-l1']);
    const kept = mindmapCopyFilter(sources.filter((s) => s.id !== 'b'));
    expect(kept.some((s) => s.id === 'l1-r-b')).toBe(false);
    expect(kept.some((s) => s.id === 'l3-l-l1')).toBe(true);
  });
});

describe('mind-map repair', () => {
  it.each([
    ['a doubled link', { r: {}, a: { parent: 'r' } }, [['r', 'a'], ['r', 'a']], { removed: ['l1-r-a'], patches: {} }],
    ['a link to a vanished node', { r: {} }, [['r', 'gone']], { removed: ['l0-r-gone'], patches: {} }],
    [
      'a node whose parent vanished',
      { r: {}, a: { parent: 'x', root: 'r' }, a1: { parent: 'a', root: 'r' } },
      [['a', 'a1']],
      { removed: [], patches: { a: { mindmapParent: undefined, mindmapOrder: undefined, mindmapSide: undefined, mindmapManual: undefined, mindmapRoot: 'a' }, a1: { mindmapRoot: 'a' } } }
    ],
    [
      'a node whose link was deleted, with a folded parent left without children',
      { r: { collapsed: true }, a: { parent: 'r' } },
      [],
      { removed: [], patches: { a: { mindmapParent: undefined, mindmapOrder: undefined, mindmapSide: undefined, mindmapManual: undefined, mindmapRoot: 'a' }, r: { mindmapCollapsed: undefined } } }
    ]
  ] as const)('heals %s', (_name, nodes, links, expected) => {
    const result = repairMindmapSources(board(nodes as Record<string, NodeRow>, { links: links as unknown as [string, string][] }));
    expect(result.removedLinks).toEqual(expected.removed);
    expect(result.patches).toEqual(expected.patches);
  });

  it('cuts a parent loop where the walk met itself, and keeps every node', () => {
    const sources = board({ a: { parent: 'c', root: 'a' }, b: { parent: 'a', root: 'a' }, c: { parent: 'b', root: 'a' } });
    const { patches, removedLinks } = repairMindmapSources(sources);
    expect(Object.keys(patches)).toEqual(['a']);
    expect('mindmapParent' in patches.a).toBe(true);
    expect(removedLinks).toEqual(['l0-c-a']);
    const healed = sources.map((s) => (patches[s.id] ? { ...s, ...patches[s.id] } : s)).filter((s) => !removedLinks.includes(s.id));
    expect(repairMindmapSources(healed)).toEqual({ patches: {}, removedLinks: [] });
    expect(mindmapBranch(mindmapNodes(healed), 'a').sort()).toEqual(['b', 'c']);
  });

  it('walks a 20,000-node chain without overflowing the stack', () => {
    const n = 20_000;
    const sources: MindmapSource[] = [];
    for (let i = 0; i < n; i++) {
      sources.push({ id: `n${i}`, type: 'shape', mindmapRoot: 'wrong', mindmapParent: i === 0 ? undefined : `n${i - 1}`, x: 0, y: 0, width: 10, height: 10 });
      if (i > 0) sources.push({ id: `k${i}`, type: 'connector', mindmap: true, from: `n${i - 1}`, to: `n${i}` });
    }
    const { patches } = repairMindmapSources(sources);
    expect(Object.keys(patches)).toHaveLength(n);
    expect(patches[`n${n - 1}`]).toEqual({ mindmapRoot: 'n0' });
    const healed = sources.map((s) => ({ ...s, ...patches[s.id] }));
    const nodes = mindmapNodes(healed);
    expect(layoutMindmap(nodes, 'n0').get(`n${n - 1}`)).toEqual({ x: (n - 1) * 66, y: 0 });
    expect(mindmapBranch(nodes, 'n0')).toHaveLength(n - 1);
    expect(mindmapBranchSide(nodes, `n${n - 1}`)).toBe('right');
    expect(mindmapHiddenSet(healed.map((s) => (s.id === 'n0' ? { ...s, mindmapCollapsed: true } : s))).size).toBe(2 * n - 2);
  });
});

describe('node sizes', () => {
  it.each([
    ['plain, short text', { width: 10, height: 10, lineHeight: 23.4 }, true, { width: 40, height: 40 }],
    ['plain, wide text', { width: 300, height: 46.8, lineHeight: 23.4 }, true, { width: 320, height: 63 }],
    ['shaped, insets 10 % each side', { width: 100, height: 20, lineHeight: 20 }, false, { width: 150, height: 48 }]
  ])('%s', (_name, box, plain, expected) => {
    expect(fitNodeBox(box, plain, { left: 0.1, right: 0.1, top: 0.1, bottom: 0.1 })).toEqual(expected);
  });
});
