// Style patches on the selection and where the selection sits on screen:
// the style pill writes through `updateSelection` (one coalesced undo step
// per run of the same keys, a link change its own step) and places itself
// with `selectionScreenRect`. Align and distribute move whole units (a
// group moves as one) in one undo step.

import { commonToolKind, withoutLinkFields } from '../tools/defaults';
import { unionRect } from '../geometry/viewport';
import type { Rect } from '../geometry/outlines';
import { isFiniteBox, type Box } from '../render/appearance';
import { boardOps } from './command-kit';
import type { ControllerCore } from './core';
import type { SelectionModel } from './selection';
import type { SelectionUnit } from './marquee';
import type { ToolBox } from './tools';
import { isPlainMindmapNode } from './transformer';

const LINK_KINDS: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'image', 'video', 'table']);
const LINK_KEYS = ['linkUrl', 'linkObjectId'] as const;

export type AlignEdge = 'left' | 'right' | 'top' | 'bottom' | 'hcenter' | 'vmiddle';

/** The patch's values to write, and the link keys it removes (an element holds one link at most). */
export function splitStylePatch(patch: Record<string, unknown>): { values: Record<string, unknown>; removedLinks: string[] } {
  const values: Record<string, unknown> = {};
  const removed = new Set<string>();
  for (const [key, value] of Object.entries(patch)) {
    if ((LINK_KEYS as readonly string[]).includes(key) && (value === undefined || value === null)) removed.add(key);
    else if (value !== undefined) values[key] = value;
  }
  if (typeof values.linkUrl === 'string' && !('linkObjectId' in patch)) removed.add('linkObjectId');
  if (typeof values.linkObjectId === 'string' && !('linkUrl' in patch)) removed.add('linkUrl');
  return { values, removedLinks: [...removed] };
}

/** Keys whose change can change a mind-map node's size: such a patch refits the nodes to their text. */
const NODE_SIZE_KEYS = ['shape', 'fill', 'strokeStyle', 'fontSize', 'fontFamily', 'fontWeight', 'fontStyle', 'text'];
const noFill = (fill: unknown): boolean => fill === undefined || fill === null || fill === '' || fill === 'transparent' || fill === 'none';
const isMindmapNode = (element: Record<string, unknown>): boolean => typeof element.mindmapRoot === 'string' && element.mindmapRoot !== '';

/**
 * A text-only mind-map node given another shape gets a visible body from the
 * shape styles (white when they fill with nothing, a solid line when they
 * draw none); every other case adds nothing.
 */
export function plainNodeShapePatch(element: Record<string, unknown>, patch: Record<string, unknown>, shapeStyle: Record<string, unknown>): Record<string, unknown> {
  if (typeof patch.shape !== 'string' || 'fill' in patch || 'strokeStyle' in patch || !isPlainMindmapNode(element)) return {};
  return {
    fill: noFill(shapeStyle.fill) ? '#ffffff' : shapeStyle.fill,
    stroke: shapeStyle.stroke,
    strokeWidth: shapeStyle.strokeWidth,
    strokeStyle: shapeStyle.strokeStyle === 'none' || shapeStyle.strokeStyle === undefined ? 'solid' : shapeStyle.strokeStyle
  };
}

export const stylePatchKey = (ids: Iterable<string>, patch: Record<string, unknown>): string =>
  `update:${[...ids].sort().join(',')}:${Object.keys(patch).sort().join(',')}`;

export function updateSelection(
  core: Pick<ControllerCore, 'destroyed' | 'elementMap' | 'history' | 'readonly' | 'snapshot' | 'transact'>,
  selection: Pick<SelectionModel, 'ids' | 'snapshots'>,
  tools: Pick<ToolBox, 'defaults' | 'learn'>,
  patch: Record<string, unknown>,
  refitNodes?: (ids: readonly string[]) => void
): void {
  if (core.readonly || core.destroyed || selection.ids.size === 0) return;
  // A running nudge closes its own step first, or the style would split it in two.
  boardOps(core).finishNudge();
  const { values, removedLinks } = splitStylePatch(patch);
  const ids = [...selection.ids];
  const selected = selection.snapshots();
  const nodes = selected.filter(isMindmapNode).map((element) => element.id);
  const refit = nodes.length > 0 && NODE_SIZE_KEYS.some((key) => key in patch);
  const write = () => {
    core.transact(() => {
      for (const id of ids) {
        const map = core.elementMap(id);
        const element = core.snapshot(id);
        if (!map || !element) continue;
        const linkBearing = LINK_KINDS.has(String(map.get('type')));
        const own = { ...(linkBearing ? values : withoutLinkFields(values)), ...plainNodeShapePatch(element, patch, tools.defaults.shape) };
        for (const [key, value] of Object.entries(own)) if (key !== 'text' && key !== 'rich' && key !== 'table' && key !== 'tableJson') map.set(key, value);
        if (linkBearing) for (const key of removedLinks) map.delete(key);
      }
    });
    if (refit) refitNodes?.(nodes);
  };
  const touchesLink = LINK_KEYS.some((key) => key in patch);
  if (touchesLink) core.history.atomic(write);
  else core.history.coalesce(stylePatchKey(ids, patch), write);
  // A style given to elements of one tool's kind (mind-map nodes aside) becomes that tool's style.
  const group = nodes.length === 0 ? commonToolKind(selected) : null;
  if (group) tools.learn(group, values);
}

/**
 * The union of the selected nodes' boxes in view pixels, or null without a
 * selection. The screen asks every frame: settled nodes answer from the
 * view's cached board boxes, and only nodes moving now (dragged, resized)
 * are measured. While several framed nodes move by one offset, their box is
 * the held frame's, moved by that offset: summed over each of them every
 * frame, it would cost a walk of the whole selection per frame.
 */
export function selectionScreenRect(
  core: Pick<ControllerCore, 'activeDragIds' | 'destroyed' | 'getViewport' | 'nodeBounds' | 'nodes' | 'transforming'>,
  selection: Pick<SelectionModel, 'ids' | 'heldBox'>
): Box | null {
  if (core.destroyed || selection.ids.size === 0) return null;
  const { x, y, scale } = core.getViewport();
  const boxes: Rect[] = [];
  const held = core.transforming ? null : selection.heldBox();
  if (held) boxes.push({ x: held.box.x * scale + x, y: held.box.y * scale + y, width: held.box.width * scale, height: held.box.height * scale });
  for (const id of selection.ids) {
    if (held?.framed.has(id)) continue;
    const node = core.nodes.get(id);
    if (!node) continue;
    // A dragged node's box follows its moves (see `boundsMoved`), a routed connector's is measured again
    // (its rendering forgets it), a connector carried whole moves with its node; a resize changes boxes.
    if (core.transforming) {
      const box = node.getClientRect({ skipStroke: true, skipShadow: true });
      if (isFiniteBox(box)) boxes.push(box);
      continue;
    }
    const board = core.nodeBounds(id);
    if (isFiniteBox(board)) boxes.push({ x: board.x * scale + x, y: board.y * scale + y, width: board.width * scale, height: board.height * scale });
  }
  return unionRect(boxes);
}

/** Where each unit moves so that its chosen edge or centre meets the union's. */
export function alignMoves(units: readonly SelectionUnit[], edge: AlignEdge): { ids: string[]; dx: number; dy: number }[] {
  const all = unionRect(units.map((unit) => unit.rect));
  if (!all || units.length < 2) return [];
  return units.map(({ ids, rect }) => {
    let dx = 0;
    let dy = 0;
    if (edge === 'left') dx = all.x - rect.x;
    else if (edge === 'right') dx = all.x + all.width - (rect.x + rect.width);
    else if (edge === 'hcenter') dx = all.x + all.width / 2 - (rect.x + rect.width / 2);
    else if (edge === 'top') dy = all.y - rect.y;
    else if (edge === 'bottom') dy = all.y + all.height - (rect.y + rect.height);
    else dy = all.y + all.height / 2 - (rect.y + rect.height / 2);
    return { ids, dx, dy };
  });
}

/** Equal gaps along the axis ("h" horizontal, anything else vertical), in the order of the units' centres. */
export function distributeMoves(units: readonly SelectionUnit[], axis: string): { ids: string[]; dx: number; dy: number }[] {
  if (units.length < 3) return [];
  const horizontal = axis === 'h';
  const start = (r: Rect) => (horizontal ? r.x : r.y);
  const size = (r: Rect) => (horizontal ? r.width : r.height);
  const sorted = [...units].sort((a, b) => start(a.rect) + size(a.rect) / 2 - (start(b.rect) + size(b.rect) / 2));
  const first = start(sorted[0].rect);
  const last = sorted[sorted.length - 1].rect;
  const span = start(last) + size(last) - first;
  const gap = (span - sorted.reduce((sum, unit) => sum + size(unit.rect), 0)) / (sorted.length - 1);
  let at = first;
  return sorted.map(({ ids, rect }) => {
    const delta = at - start(rect);
    at += size(rect) + gap;
    return { ids, dx: horizontal ? delta : 0, dy: horizontal ? 0 : delta };
  });
}

/** Writes unit moves (connectors follow their attached ends by themselves) as one undo step. */
export function writeUnitMoves(core: Pick<ControllerCore, 'elementMap' | 'history' | 'transact'>, moves: readonly { ids: string[]; dx: number; dy: number }[]): void {
  const moving = moves.filter((move) => Math.abs(move.dx) > 1e-6 || Math.abs(move.dy) > 1e-6);
  if (moving.length === 0) return;
  core.history.atomic(() =>
    core.transact(() => {
      for (const { ids, dx, dy } of moving) {
        for (const id of ids) {
          const map = core.elementMap(id);
          if (!map || map.get('type') === 'connector') continue;
          map.set('x', Number(map.get('x') ?? 0) + dx);
          map.set('y', Number(map.get('y') ?? 0) + dy);
        }
      }
    })
  );
}
