// Small pieces the selection, frame, clipboard, link and arrangement
// commands share: the board operations other groups provide (reached through
// the input dispatch, so a group that is not there yet answers neutrally),
// whether a pointer gesture or a view drag is running, and number reading.

import { inputOf, isGestureActive } from './input';
import { neutralOperations, type BoardOperations } from './operations';
import type { ControllerCore } from './core';

const neutral = neutralOperations();

/** The operations installed on this view, neutral ones before input is attached. */
export const boardOps = (core: ControllerCore): BoardOperations => inputOf(core)?.ops ?? neutral;

/** A gesture, a drag, a transform, an open history session or a view drag is running. */
export const gestureBusy = (core: ControllerCore): boolean => isGestureActive(core) || core.stage.isDragging();

export const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
export const num = (value: unknown, fallback = 0): number => (finite(value) ? value : fallback);
export const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

/** A mind-map node: a shape that names its map's root. */
export const isMindmapNode = (element: { type?: unknown; mindmapRoot?: unknown } | null | undefined): boolean =>
  !!element && element.type === 'shape' && nonEmpty(element.mindmapRoot);
