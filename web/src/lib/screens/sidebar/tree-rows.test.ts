import { describe, expect, it } from 'vitest';
import { buildTree, type TreeNode } from '../../api/model';
import type { TreeListEntry } from '../../api/records';
import { shownRows } from './tree-rows';

/** The reference: the rows of a whole tree drawn as nested lists, read in document order. */
function nestedRows(list: readonly TreeNode[], isExpanded: (id: string) => boolean, depth = 0, parent = ''): [string, number, string, number][] {
  return list.flatMap((node, index) => [
    [node.id, depth, parent, index] as [string, number, string, number],
    ...(node.children.length > 0 && isExpanded(node.id) ? nestedRows(node.children, isExpanded, depth + 1, node.id) : [])
  ]);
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

describe('shownRows', () => {
  it.each(cases)('gives the rows of the nested lists, in order, with their depth, parent and place: $name', ({ entries, open }) => {
    const tree = buildTree(entries);
    const isOpen = (id: string) => open.has(id);
    const rows = shownRows(tree, isOpen).map((row) => [row.node.id, row.depth, row.parentPath, row.index]);
    expect(rows).toEqual(nestedRows(tree, isOpen));
  });

  it('reads each entry’s open state once, closed subtrees not at all', () => {
    const tree = buildTree(deepTree(12, 3));
    const asked: string[] = [];
    const rows = shownRows(tree, (id) => {
      asked.push(id);
      return id !== 'd5';
    });
    // Folders d0…d5 are asked about once each; nothing below the closed d5.
    expect(asked).toEqual(['d0', 'd1', 'd2', 'd3', 'd4', 'd5']);
    // Each level down to d4 shows its folder and three pages, the closed d5 first in d4.
    expect(rows.length).toBe(5 * 4 + 1);
    expect(rows[5]).toMatchObject({ node: { id: 'd5' }, depth: 5, parentPath: 'd4', index: 0 });
  });
});
