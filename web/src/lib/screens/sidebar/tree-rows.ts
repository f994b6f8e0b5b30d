// The rows the sidebar tree shows, in order: each entry, then the rows of
// its children when it is open, set in by its depth. The tree is drawn as
// one flat list of these, of which only the rows in view are drawn.

import type { TreeNode } from '../../api/model';

/** A shown row: its entry, how deep it sits, its parent's id ('' at the root) and its place among its parent's children. */
export type ShownRow = { node: TreeNode; depth: number; parentPath: string; index: number };

/** The rows shown, open entries' children under them; closed subtrees are not walked. */
export function shownRows(tree: readonly TreeNode[], isExpanded: (id: string) => boolean): ShownRow[] {
  const rows: ShownRow[] = [];
  const walk = (list: readonly TreeNode[], depth: number, parentPath: string) => {
    list.forEach((node, index) => {
      rows.push({ node, depth, parentPath, index });
      if (node.children.length > 0 && isExpanded(node.id)) walk(node.children, depth + 1, node.id);
    });
  };
  walk(tree, 0, '');
  return rows;
}
