import { describe, expect, it } from 'vitest';
import { buildTree, type TreeNode } from '../../api/model';
import type { TreeListEntry } from '../../api/records';
import { shownRowCounts } from './tree-rows';

/** The reference: rows a list shows, its open folders' rows included, walked list by list. */
function shownRows(list: readonly TreeNode[], isExpanded: (id: string) => boolean): number {
  let rows = 0;
  for (const node of list) rows += 1 + (node.children.length > 0 && isExpanded(node.id) ? shownRows(node.children, isExpanded) : 0);
  return rows;
}

const entry = (id: string, parentEntryId: string | null, position: number, objectTypeId: string | null = null): TreeListEntry => ({
  id,
  name: id,
  entryKind: objectTypeId === null ? 'folder' : 'object',
  parentEntryId,
  position,
  icon: null,
  objectTypeId,
  isTemplate: false
});

/** A chain of folders `depth` deep, each holding `width` pages besides the next folder. */
function deepTree(depth: number, width: number): TreeListEntry[] {
  const entries: TreeListEntry[] = [];
  for (let level = 0; level < depth; level++) {
    const parent = level === 0 ? null : `d${level - 1}`;
    entries.push(entry(`d${level}`, parent, 0));
    for (let page = 0; page < width; page++) entries.push(entry(`d${level}p${page}`, `d${level}`, page + 1, 'page'));
  }
  return entries;
}

const nested = [
  entry('a', null, 0),
  entry('a1', 'a', 0, 'page'),
  entry('a2', 'a', 1),
  entry('a2x', 'a2', 0, 'page'),
  entry('a2y', 'a2', 1),
  entry('a2y1', 'a2y', 0, 'page'),
  entry('b', null, 1),
  entry('b1', 'b', 0, 'page'),
  entry('c', null, 2, 'page'),
  entry('empty', null, 3)
];

const all = (entries: readonly TreeListEntry[]) => new Set(entries.map((e) => e.id));

const cases: { name: string; entries: TreeListEntry[]; open: Set<string> }[] = [
  { name: 'an empty tree', entries: [], open: new Set() },
  { name: 'nested folders, all open', entries: nested, open: all(nested) },
  { name: 'an open folder inside a closed one', entries: nested, open: new Set(['a2', 'a2y', 'b']) },
  { name: 'a closed folder inside open ones', entries: nested, open: new Set(['a', 'a2y', 'b']) },
  { name: 'everything closed', entries: nested, open: new Set() },
  { name: 'an open empty folder', entries: nested, open: new Set(['empty', 'a']) },
  { name: 'a deep chain, all open', entries: deepTree(12, 3), open: all(deepTree(12, 3)) },
  { name: 'a deep chain closed halfway', entries: deepTree(12, 3), open: new Set([...all(deepTree(12, 3))].filter((id) => id !== 'd5')) }
];

/** The open lists the sidebar mounts: children of open entries reached through open entries only. */
function mountedLists(list: readonly TreeNode[], isOpen: (id: string) => boolean, found: TreeNode[] = []): TreeNode[] {
  for (const node of list) {
    if (node.children.length === 0 || !isOpen(node.id)) continue;
    found.push(node);
    mountedLists(node.children, isOpen, found);
  }
  return found;
}

describe('shownRowCounts', () => {
  it.each(cases)('gives each mounted list the count of the per-list walk: $name', ({ entries, open }) => {
    const tree = buildTree(entries);
    const isOpen = (id: string) => open.has(id);
    const counts = shownRowCounts(tree, isOpen);
    const mounted = mountedLists(tree, isOpen);
    expect(new Map(mounted.map((node) => [node.id, shownRows(node.children, isOpen)]))).toEqual(counts);
  });

  it('reads each entry’s open state once, closed subtrees not at all', () => {
    const tree = buildTree(deepTree(12, 3));
    const asked: string[] = [];
    const counts = shownRowCounts(tree, (id) => {
      asked.push(id);
      return id !== 'd5';
    });
    // Folders d0…d5 are asked about once each; nothing below the closed d5.
    expect(asked).toEqual(['d0', 'd1', 'd2', 'd3', 'd4', 'd5']);
    // d4's list shows its three pages and the closed d5; each level above adds four rows.
    expect(counts.get('d0')).toBe(20);
    expect(counts.has('d5')).toBe(false);
  });
});
