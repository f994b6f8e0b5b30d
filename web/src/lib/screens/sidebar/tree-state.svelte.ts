// What every sidebar tree of the page shares, one value each: the open
// context menu and the entry being renamed with its text.

import type { TreeNode } from '../../api/model';

export type TreeMenu = { node: TreeNode; x: number; y: number };

function createTreeState() {
  let menu = $state.raw<TreeMenu | null>(null);
  let renamingId = $state<string | null>(null);
  let renameText = $state('');
  return {
    get menu() {
      return menu;
    },
    openMenu(node: TreeNode, x: number, y: number) {
      menu = { node, x, y };
    },
    closeMenu() {
      menu = null;
    },
    get renamingId() {
      return renamingId;
    },
    get renameText() {
      return renameText;
    },
    set renameText(text: string) {
      renameText = text;
    },
    startRename(id: string, text: string) {
      renamingId = id;
      renameText = text;
    },
    endRename() {
      renamingId = null;
    }
  };
}

export const treeState = createTreeState();
