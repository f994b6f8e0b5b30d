// Which object the palette's placement menu is open for, and where.

export type PlacementTarget = { objectId: string; x: number; y: number } | null;

function createObjectMenuTarget() {
  let target = $state.raw<PlacementTarget>(null);
  return {
    get target(): PlacementTarget {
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

export const objectMenuTarget = createObjectMenuTarget();
