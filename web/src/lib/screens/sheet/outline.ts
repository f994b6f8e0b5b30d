// The sheet outline's geometry: at rest each heading is a short line whose
// length tells its level, indented by its depth.

import type { OutlineNode } from '$lib/editor/nodes/heading-outline';

export const OUTLINE_COLLAPSE_DELAY_MS = 140;
const DEPTH_INDENT_PX = 12;

export const railLineWidth = (level: number): number => Math.max(8, 26 - (level - 1) * 4);

/** The widest line of the rail, indents included. */
export function railWidth(tree: readonly OutlineNode[]): number {
  let widest = 0;
  const visit = (nodes: readonly OutlineNode[], depth: number) => {
    for (const node of nodes) {
      widest = Math.max(widest, depth * DEPTH_INDENT_PX + railLineWidth(node.entry.level));
      visit(node.children, depth + 1);
    }
  };
  visit(tree, 0);
  return widest;
}

export const railBoxWidth = (tree: readonly OutlineNode[]): string => `calc(${railWidth(tree)}px + 1.2rem + 2px)`;

/** The first ancestor that scrolls vertically. */
export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return parent;
  }
  return null;
}

export type OutlinePlacement = { middle: number; right: number; height: number };

export function outlinePlacement(area: Pick<DOMRect, 'top' | 'height' | 'right'>, clientWidth: number, windowWidth: number, areaLeft: number): OutlinePlacement {
  // The inner right edge leaves out the area's scrollbar.
  const innerRight = areaLeft + clientWidth;
  return { middle: area.top + area.height / 2, right: Math.max(0, windowWidth - Math.min(innerRight, area.right)), height: area.height };
}
