// Many nodes changed with one refit of what measures them at the end: the
// canvas library refits a selection frame after each node's change
// otherwise, which costs the square of the selection per step (a drag, a
// peer's move of many, an undo).

import Konva from 'konva';

export const batched = <T>(fn: () => T): T => {
  const batch = (Konva.Node as unknown as { _updateBatch?: (fn: () => T) => T })._updateBatch;
  return typeof batch === 'function' ? batch.call(Konva.Node, fn) : fn();
};
