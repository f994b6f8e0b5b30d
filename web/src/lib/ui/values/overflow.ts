// Which entries of a one-line row stay visible: the first entry whose right
// edge passes the limit and every one after it are hidden. The limit keeps
// room for the "+N" button, except for the last entry, which needs no
// button when it fits.

export const OVERFLOW_RESERVE_PX = 32;
const TOLERANCE_PX = 1;

/** Position of the first hidden entry, or null when none is hidden. */
export function firstHiddenEntry(rowWidth: number, rightEdges: readonly number[], expanded: boolean): number | null {
  if (expanded || rowWidth <= 0) return null;
  for (let i = 0; i < rightEdges.length; i++) {
    const limit = i === rightEdges.length - 1 ? rowWidth : rowWidth - OVERFLOW_RESERVE_PX;
    if (rightEdges[i] > limit + TOLERANCE_PX) return i;
  }
  return null;
}
