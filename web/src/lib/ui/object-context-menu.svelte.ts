// The page-wide target of the object context menu: the page's menu follows it.

export type ContextMenuTarget = { objectId: string; x: number; y: number } | null;

function createObjectContextMenu() {
  let target = $state<ContextMenuTarget>(null);
  return {
    get target(): ContextMenuTarget {
      return target;
    },
    open(objectId: string, x: number, y: number): void {
      target = { objectId, x, y };
    },
    close(): void {
      target = null;
    }
  };
}

export const objectContextMenu = createObjectContextMenu();
