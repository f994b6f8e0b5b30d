// The page-wide target of the object context menu: the page's menu follows it.

/** `onRename` lets the screen that opened the menu rename in place (a type's object grid does). */
export type ContextMenuTarget = { objectId: string; x: number; y: number; onRename?: (objectId: string) => void } | null;

function createObjectContextMenu() {
  let target = $state<ContextMenuTarget>(null);
  return {
    get target(): ContextMenuTarget {
      return target;
    },
    open(objectId: string, x: number, y: number, onRename?: (objectId: string) => void): void {
      target = { objectId, x, y, onRename };
    },
    close(): void {
      target = null;
    }
  };
}

export const objectContextMenu = createObjectContextMenu();
