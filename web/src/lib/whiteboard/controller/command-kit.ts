// Small pieces the selection, frame, clipboard, link and arrangement
// commands share: the board operations other groups provide (reached through
// the input dispatch, so a group that is not there yet answers neutrally),
// whether a pointer gesture or a view drag is running, and number reading.

import { inputOf, isGestureActive } from './input';
import { neutralOperations, type BoardOperations } from './operations';
import { mindmapBranch, type MindmapNode } from '../model/mindmap';
import type { ControllerCore } from './core';

const neutral = neutralOperations();

/** The operations installed on this view, neutral ones before input is attached. */
export const boardOps = (view: object): BoardOperations => inputOf(view)?.ops ?? neutral;

/** A gesture, a drag, a transform, an open history session or a view drag is running. */
export const gestureBusy = (core: Pick<ControllerCore, 'gesture' | 'stage'>): boolean => isGestureActive(core) || core.stage.isDragging();

export const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
export const num = (value: unknown, fallback = 0): number => (finite(value) ? value : fallback);
export const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

/** A mind-map node: a shape that names its map's root. */
export const isMindmapNode = (element: { type?: unknown; mindmapRoot?: unknown } | null | undefined): boolean =>
  !!element && element.type === 'shape' && nonEmpty(element.mindmapRoot);

/** What finding mind-map branches needs of the board view. */
export type BranchHost = Pick<ControllerCore, 'elementMap'> & { readonly mindmaps: { mindmapNodesCached(): MindmapNode[] } };

/** The unlocked descendants of the mind-map nodes among `ids` (a locked node keeps its subtree), not the ids themselves. */
export function mindmapBranchIds(c: BranchHost, ids: Iterable<string>): string[] {
  const starts = [...ids].filter((id) => isMindmapNode({ type: c.elementMap(id)?.get('type'), mindmapRoot: c.elementMap(id)?.get('mindmapRoot') }));
  if (starts.length === 0) return [];
  const nodes = c.mindmaps.mindmapNodesCached();
  const locked = (node: { id: string }) => c.elementMap(node.id)?.get('locked') === true;
  const given = new Set(starts);
  const out = new Set<string>();
  for (const id of starts) for (const member of mindmapBranch(nodes, id, locked)) if (!given.has(member)) out.add(member);
  return [...out];
}
