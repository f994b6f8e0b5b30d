// Finding the task box or the link under the pointer on a drawn text node,
// from the layout kept on the node: the pointer is brought into the node's own
// coordinates first, so rotated and scaled texts hit where they are drawn.

import type { Point } from '../geometry/shapes';
import { NODE_ATTRS } from './element-base';
import { segmentAt, taskLineAt, type TextLayout } from './text-layout';

/** The slice of a scene node the hit tests read (a canvas library node fits it). */
export type TextHitNode = {
  getAttr(name: string): unknown;
  getAbsoluteTransform(): { copy(): { invert(): { point(p: Point): Point } } };
};

function localPoint(node: TextHitNode, pointer: Point): { layout: TextLayout; fontSize: number; x: number; y: number } | null {
  const layout = node.getAttr(NODE_ATTRS.richLayout) as TextLayout | undefined;
  const fontSize = node.getAttr(NODE_ATTRS.richFontSize);
  if (!layout || !Array.isArray(layout.lines) || typeof fontSize !== 'number') return null;
  const offsetY = node.getAttr(NODE_ATTRS.richOffsetY);
  const local = node.getAbsoluteTransform().copy().invert().point(pointer);
  return { layout, fontSize, x: local.x, y: local.y - (typeof offsetY === 'number' ? offsetY : 0) };
}

export function taskBlockAtPointer(node: TextHitNode, pointer: Point): number | null {
  const at = localPoint(node, pointer);
  if (!at) return null;
  return taskLineAt(at.layout, at.x, at.y, at.fontSize)?.block ?? null;
}

export function linkAtPointer(node: TextHitNode, pointer: Point): string | null {
  const at = localPoint(node, pointer);
  if (!at) return null;
  return segmentAt(at.layout, at.x, at.y)?.link ?? null;
}
