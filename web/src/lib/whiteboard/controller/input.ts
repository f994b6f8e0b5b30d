// The input of one board view, installed here and run by the gesture
// dispatcher (`gestures/dispatcher.ts`): pointer, wheel, drag, resize, key
// and clipboard events, each gesture a state of its own.

import type { ControllerCore } from './core';
import { InputDispatch } from './gestures/dispatcher';
import type { InputHost, InputSelection } from './gestures/gesture';
import type { BoardOperations } from './operations';

export { InputDispatch };
export type { InputHost, InputSelection };

// Keyed by the board view the dispatch was attached to: a module reaches it through its host, which is that view.
const inputs = new WeakMap<object, InputDispatch>();

/** The dispatch installed on a board view, for the controller's public operations. */
export const inputOf = (view: object): InputDispatch | null => inputs.get(view) ?? null;

/** Installs the listeners; the returned function removes them all. */
export function attachInput(core: InputHost, selection: InputSelection, operations: Partial<BoardOperations> = {}): () => void {
  inputs.get(core)?.detach();
  const input = new InputDispatch(core, selection, operations);
  inputs.set(core, input);
  input.attach();
  const detach = (dispatch: InputDispatch | undefined) => {
    if (!dispatch) return;
    dispatch.detach();
    if (inputs.get(core) === dispatch) inputs.delete(core);
  };
  // Whatever dispatch the view holds when it goes (a later one replaces this one) is removed.
  return () => {
    detach(input);
    detach(inputs.get(core));
  };
}

/** The controller's `isGestureActive`: false before input is installed. */
export const isGestureActive = (core: Pick<ControllerCore, 'gesture'>): boolean => inputOf(core)?.isGestureActive() ?? core.gesture !== null;
