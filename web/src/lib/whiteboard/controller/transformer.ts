// The resize frame's settings for what is selected, the look of its edge
// anchors, and what a finished resize writes: pure, so the rules can be read
// and tested apart from the canvas.

import { DEFAULT_CARD_SIZE, MIN_CARD_SIZE } from '../render/appearance';
import { KIND_SIZES, sizeOr } from '../render/element-base';

export const ANCHOR_SIZE = 8;
/** Thickness in view pixels of the invisible bars that make a whole edge grabbable. */
export const EDGE_BAR_THICKNESS = 10;

export const ALL_ANCHORS = [
  'top-left',
  'top-center',
  'top-right',
  'middle-right',
  'middle-left',
  'bottom-left',
  'bottom-center',
  'bottom-right'
] as const;
export type AnchorName = (typeof ALL_ANCHORS)[number];
const CORNERS: readonly AnchorName[] = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];
const SIDES: readonly AnchorName[] = ['middle-left', 'middle-right'];

export type TransformerSubject = { id: string; type: string; [field: string]: unknown };
export type TransformerSettings = {
  /** The elements whose nodes the frame holds, in selection order. */
  nodeIds: string[];
  resizeEnabled: boolean;
  rotateAllowed: boolean;
  keepRatio: boolean;
  shiftBehavior: 'default' | 'inverted';
  enabledAnchors: AnchorName[];
};

const unrotatable: ReadonlySet<string> = new Set(['note', 'frame', 'table']);
const ratioKeeping: ReadonlySet<string> = new Set(['image', 'video', 'table']);

/** A mind-map node shown as text only: its size follows its text, so it is never resized by hand. */
export function isPlainMindmapNode(element: Record<string, unknown>): boolean {
  if (element.type !== 'shape' || typeof element.mindmapRoot !== 'string' || element.mindmapRoot === '') return false;
  const fill = element.fill;
  const noFill = fill === undefined || fill === null || fill === '' || fill === 'transparent' || fill === 'none';
  return (element.shape ?? 'rect') === 'rect' && noFill && element.strokeStyle === 'none';
}

function anchorsFor(single: TransformerSubject | null): AnchorName[] {
  if (single?.type === 'text') return [...SIDES];
  if (single?.type === 'table') return [...CORNERS, ...SIDES];
  if (single?.type === 'image' || single?.type === 'video') return [...CORNERS];
  return [...ALL_ANCHORS];
}

/**
 * `selected` are the selected elements that exist, in selection order;
 * `excluded` the ones another tool holds (the image being cropped, the
 * table being edited). Connectors and locked elements never enter the frame.
 */
export function transformerSettings(selected: readonly TransformerSubject[], readonly: boolean, excluded: ReadonlySet<string> = new Set()): TransformerSettings {
  const held = selected.filter((element) => !excluded.has(element.id) && element.type !== 'connector' && element.locked !== true);
  const single = held.length === 1 ? held[0] : null;
  let resizeEnabled = false;
  let rotateAllowed = false;
  if (!readonly && held.length > 1) {
    resizeEnabled = true;
    rotateAllowed = true;
  } else if (!readonly && single) {
    resizeEnabled = !isPlainMindmapNode(single);
    rotateAllowed = !unrotatable.has(single.type);
  }
  const keepRatio = single !== null && ratioKeeping.has(single.type);
  return {
    nodeIds: held.map((element) => element.id),
    resizeEnabled,
    rotateAllowed,
    keepRatio,
    shiftBehavior: keepRatio ? 'inverted' : 'default',
    enabledAnchors: anchorsFor(single)
  };
}

export type AnchorStyle = { width: number; height: number; offsetX: number; offsetY: number; visible: boolean };

/**
 * Under this many view pixels across, a frame's anchors, set astride its
 * edges, would cover all of it, or all of an element it holds at its edge:
 * they stand outside it instead, and a press inside it grabs what it holds,
 * to move it. Such a frame offers no turning nor connect handles either:
 * the zones around its corners and the handles beyond its sides would lie
 * over its neighbours.
 */
export const SMALL_FRAME = 2 * EDGE_BAR_THICKNESS;

/** The shortest side, in board units, of the elements held that have a size (Infinity for none). */
export function shortestSide(held: readonly Record<string, unknown>[]): number {
  let shortest = Infinity;
  for (const { width, height } of held)
    if (typeof width === 'number' && typeof height === 'number') shortest = Math.min(shortest, Math.abs(width), Math.abs(height));
  return shortest;
}

/** Whether a frame `boxWidth` × `boxHeight` view pixels, whose shortest element side shows `side` pixels, is small (above). */
export const isSmallFrame = (boxWidth: number, boxHeight: number, side = Infinity): boolean =>
  Math.min(Math.abs(boxWidth), Math.abs(boxHeight), side) < SMALL_FRAME;

/**
 * Edge anchors become invisible bars along their whole edge, short of the
 * corner anchors; corners keep the frame's own style (null), but on a small
 * frame, where every anchor stands outside the frame, touching it.
 */
export function edgeAnchorStyle(name: string, boxWidth: number, boxHeight: number, small = isSmallFrame(boxWidth, boxHeight)): AnchorStyle | null {
  const horizontal = name === 'top-center' || name === 'bottom-center';
  const vertical = name === 'middle-left' || name === 'middle-right';
  // How far the anchor reaches back over the frame: a side leaving the
  // frame's far side (left, top) stands on its own far side.
  const outside = (size: number, side: 'near' | 'far', extent: number) => ((side === 'far') === extent >= 0 ? size : 0);
  const sideX = name.endsWith('left') ? 'far' : 'near';
  const sideY = name.startsWith('top') ? 'far' : 'near';
  if (!horizontal && !vertical) {
    if (!small || !ALL_ANCHORS.includes(name as AnchorName)) return null;
    return { width: ANCHOR_SIZE, height: ANCHOR_SIZE, offsetX: outside(ANCHOR_SIZE, sideX, boxWidth), offsetY: outside(ANCHOR_SIZE, sideY, boxHeight), visible: true };
  }
  const edge = Math.abs(horizontal ? boxWidth : boxHeight);
  const length = small ? edge : edge - 2 * (ANCHOR_SIZE / 2 + 1);
  const visible = Number.isFinite(length) && length > 0;
  const along = visible ? length : 0;
  const width = horizontal ? along : EDGE_BAR_THICKNESS;
  const height = horizontal ? EDGE_BAR_THICKNESS : along;
  if (!small) return { width, height, offsetX: width / 2, offsetY: height / 2, visible };
  return {
    width,
    height,
    offsetX: horizontal ? width / 2 : outside(width, sideX, boxWidth),
    offsetY: vertical ? height / 2 : outside(height, sideY, boxHeight),
    visible
  };
}

export type TransformedNode = { x: number; y: number; rotation: number; scaleX: number; scaleY: number };

const MIN_SIZE = 8;
const MIN_TEXT_WIDTH = 20;

/**
 * What a finished resize writes for one element. A table's own sizes are
 * the table writer's: only its placement is given here.
 */
export function resizePatch(element: Record<string, unknown>, node: TransformedNode): Record<string, unknown> {
  const sx = Number.isFinite(node.scaleX) ? node.scaleX : 1;
  const sy = Number.isFinite(node.scaleY) ? node.scaleY : 1;
  const patch: Record<string, unknown> = { x: node.x, y: node.y, rotation: node.rotation };
  const kindSize = KIND_SIZES[typeof element.type === 'string' ? element.type : ''];
  switch (element.type) {
    case 'draw': {
      const points = Array.isArray(element.points) ? (element.points as unknown[]) : [];
      patch.points = points.map((value, i) => (typeof value === 'number' ? value * (i % 2 === 0 ? sx : sy) : value));
      break;
    }
    case 'text':
      patch.width = Math.max(MIN_TEXT_WIDTH, sizeOr(element.width, KIND_SIZES.text.width) * sx);
      break;
    case 'table':
      break;
    case 'card':
      patch.width = Math.max(MIN_CARD_SIZE.width, sizeOr(element.width, DEFAULT_CARD_SIZE.width) * sx);
      patch.height = Math.max(MIN_CARD_SIZE.height, sizeOr(element.height, DEFAULT_CARD_SIZE.height) * sy);
      break;
    default:
      patch.width = Math.max(MIN_SIZE, sizeOr(element.width, kindSize?.width ?? 0) * sx);
      patch.height = Math.max(MIN_SIZE, sizeOr(element.height, kindSize?.height ?? 0) * sy);
  }
  return patch;
}
