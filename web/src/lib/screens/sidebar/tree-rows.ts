// How many rows each open list of the tree shows, its open folders' rows
// included: one pass from the root, so that every nested list reads its own
// count instead of walking its whole open subtree again.

import type { TreeNode } from '../../api/model';

/** For each open entry with children, the rows its list of children shows; closed subtrees are not walked. */
export function shownRowCounts(tree: readonly TreeNode[], isExpanded: (id: string) => boolean): Map<string, number> {
  const counts = new Map<string, number>();
  const walk = (list: readonly TreeNode[]): number => {
    let rows = 0;
    for (const node of list) {
      rows += 1;
      if (node.children.length === 0 || !isExpanded(node.id)) continue;
      const inner = walk(node.children);
      counts.set(node.id, inner);
      rows += inner;
    }
    return rows;
  };
  walk(tree);
  return counts;
}
