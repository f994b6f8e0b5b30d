// The scene group of one board element: placed from the element's record and
// filled with the pieces of its kind, plus its link and vote badges. Builders
// read the record and the render context only; the controller adds the group
// to its layer and rebuilds it when the element changes.

import Konva from 'konva';
import { getStroke } from 'perfect-freehand';
import { safeCssColor } from '$lib/editor/marks/css';
import { accentInkColor, elementTextStyle, inkColor, mutedInkColor, paperColor, resolveInk, themedFill, voteBadgeInk, type TextStyle } from './appearance';
import {
  badgeGlyphPlacement,
  FRAME_DEFAULTS,
  frameBorderHitWidth,
  frameTitleHitRect,
  frameTitleOf,
  linkBadgeOf,
  noteTextStyle,
  textBoxBesideBadge,
  usableScale,
  VOTE_BADGE,
  VOTE_GLYPH,
  voteBadgeOf,
  type BadgeContext,
  type LinkBadge,
  type VoteBadge
} from './badges';
import { drawableElement, elementBaseAttrs, NODE_ATTRS, NODE_NAMES, type ElementBase } from './element-base';
import { hasShapeText, layoutElementText, linkColorOf, richBlocksOf } from './rich-text';
import { createShapeBodyPainter, shapeBodyStyle, type BodyContext, type ShapeBodyStyle } from './shape-body';
import { strokeAttrs } from './sketch';
import { freehandOptions, outlineInput, pressuresFor, type FlatPoints } from './strokes';
import { buildCardNodes, type CardContext } from './card-nodes';
import { glyphPath } from './glyph-path';
import { buildImageNodes, buildVideoNodes, type MediaContext } from './media-nodes';
import { buildTableNode } from './table-node';
import { buildPlainTextNode, buildRichTextNode } from './text-nodes';

type Fields = Record<string, unknown>;

export type RenderContext = BadgeContext &
  MediaContext &
  CardContext & {
  editingTableId?: string | null;
  accentColor?: string | null;
  framesAsPages?: boolean;
  framePagesTransparent?: boolean;
};

export const NOTE_DEFAULT_COLOR = '#fff3b0';
export const SHAPE_PLACEHOLDER = { text: 'Ajouter du texte', color: '#9aa0a6' } as const;
export const FREEHAND_HIGHLIGHTER_OPACITY = 0.4;

const colourOr = (colour: unknown, fallback: string): string => safeCssColor(colour) ?? fallback;
const numberOr = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

/** Absolute horizontal scale of a node, usable as a divisor. */
export const absoluteScaleOf = (node: Konva.Node): number => usableScale(node.getAbsoluteScale().x);

/** An element group's placement and controller attributes. */
function elementBaseConfig(base: ElementBase): Konva.ContainerConfig {
  return { x: base.x, y: base.y, rotation: base.rotation, opacity: base.opacity, [NODE_ATTRS.type]: base.wbType, [NODE_ATTRS.z]: base.wbZ };
}

export function applyElementBase(group: Konva.Group, element: Fields): void {
  group.setAttrs(elementBaseConfig(elementBaseAttrs(element)));
}

// Shapes

const pathOf = (d: string): unknown => (typeof Path2D === 'function' ? new Path2D(d) : d);

function bodyShape(style: ShapeBodyStyle, config: Konva.ShapeConfig): Konva.Shape {
  const painter = createShapeBodyPainter<unknown>(style, pathOf);
  return new Konva.Shape({
    ...config,
    fill: style.fill,
    stroke: style.stroke.stroke,
    strokeWidth: style.stroke.strokeWidth,
    dash: style.stroke.dash,
    lineJoin: 'round',
    sceneFunc(context, shape) {
      painter.paint(context as unknown as BodyContext, shape.width(), shape.height());
    },
    hitFunc(context, shape) {
      // The whole outline reacts, filled or not.
      painter.hit(context as unknown as BodyContext, shape.width(), shape.height());
      context.setAttr('fillStyle', shape.colorKey);
      context.fill();
      context.setAttr('strokeStyle', shape.colorKey);
      context.setAttr('lineWidth', Math.max(1, style.strokeWidth));
      context.stroke();
    }
  });
}

export function buildShapeBody(shape: Fields): Konva.Shape {
  return bodyShape(shapeBodyStyle(shape), { name: NODE_NAMES.shapeBody, width: numberOr(shape.width, 0), height: numberOr(shape.height, 0) });
}

/** The body drawn while a shape is dragged out; the tool sizes it as the pointer moves. */
export function buildShapePreview(kind: string, defaults: Fields = {}): Konva.Shape {
  const style = { ...shapeBodyStyle({ ...defaults, type: 'shape', shape: kind, id: '' }), seed: 1 };
  return bodyShape(style, { name: NODE_NAMES.shapeBody, width: 0, height: 0, listening: false });
}

export function buildShapeText(shape: Fields, context: RenderContext = {}): Konva.Shape | null {
  const style = elementTextStyle(shape);
  if (!style) return null;
  return buildRichTextNode(richBlocksOf(shape), style, linkColorOf(shape, style), false, context.accentColor);
}

export function buildShapePlaceholder(shape: Fields): Konva.Text | null {
  const style = elementTextStyle(shape);
  if (!style) return null;
  return buildPlainTextNode(SHAPE_PLACEHOLDER.text, { ...style, color: SHAPE_PLACEHOLDER.color }, { listening: false, name: NODE_NAMES.shapePlaceholder });
}

// Notes

export function buildNoteNodes(record: Fields, votes: VoteBadge | null, context: RenderContext = {}): Konva.Node[] {
  // The text contrasts with the paper actually drawn, also when the note has no usable colour.
  const note: Fields = { ...record, color: colourOr(record.color, NOTE_DEFAULT_COLOR) };
  const rect = new Konva.Rect({
    x: 0,
    y: 0,
    width: numberOr(note.width, 0),
    height: numberOr(note.height, 0),
    fill: note.color as string,
    cornerRadius: 4,
    shadowColor: 'black',
    shadowOpacity: 0.18,
    shadowBlur: 8,
    shadowOffset: { x: 0, y: 2 }
  });
  const style = noteTextStyle(note, votes);
  if (!style) return [rect];
  return [rect, buildRichTextNode(richBlocksOf(note), style, linkColorOf(note, style), false, context.accentColor)];
}

// Text elements

export const textBoxOf = (text: Fields, context: RenderContext = {}): TextStyle | null => textBoxBesideBadge(text, linkBadgeOf(text, context));

export function buildTextElementText(text: Fields, link: LinkBadge | null, context: RenderContext = {}): Konva.Shape | null {
  const style = textBoxBesideBadge(text, link);
  if (!style) return null;
  return buildRichTextNode(richBlocksOf(text), style, linkColorOf(text, style), true, context.accentColor);
}

export function textElementHeight(text: Fields, context: RenderContext = {}): number {
  const style = textBoxOf(text, context);
  if (!style) return 0;
  return layoutElementText(richBlocksOf(text), style, linkColorOf(text, style)).height;
}

// Frames

export function buildFrameNodes(frame: Fields): Konva.Node[] {
  const width = numberOr(frame.width, 0);
  const strokeWidth = Math.max(0, numberOr(frame.strokeWidth, FRAME_DEFAULTS.strokeWidth));
  const colour = colourOr(resolveInk(frame.stroke ?? FRAME_DEFAULTS.stroke), FRAME_DEFAULTS.stroke);
  const stroke = strokeAttrs(typeof frame.strokeStyle === 'string' ? frame.strokeStyle : FRAME_DEFAULTS.strokeStyle, colour, strokeWidth);
  const rect = new Konva.Rect({
    x: 0,
    y: 0,
    width,
    height: numberOr(frame.height, 0),
    fill: colourOr(themedFill(frame.fill), FRAME_DEFAULTS.fill),
    stroke: stroke.stroke,
    strokeWidth: stroke.strokeWidth,
    dash: stroke.dash,
    hitFunc(context, shape) {
      // Only the border reacts, so clicks inside reach the board and the elements in the frame.
      context.beginPath();
      context.rect(0, 0, shape.width(), shape.height());
      context.closePath();
      context.setAttr('strokeStyle', shape.colorKey);
      context.setAttr('lineWidth', frameBorderHitWidth(absoluteScaleOf(shape), strokeWidth));
      context.stroke();
    }
  });
  const label = new Konva.Label({ name: NODE_NAMES.frameTitle, x: FRAME_DEFAULTS.titleX, y: FRAME_DEFAULTS.titleY });
  const tag = new Konva.Tag({
    fill: 'transparent',
    hitFunc(context, shape) {
      const hit = frameTitleHitRect(label.width(), label.height(), absoluteScaleOf(label));
      context.beginPath();
      context.rect(hit.x, hit.y, hit.width, hit.height);
      context.closePath();
      context.fillStrokeShape(shape);
    }
  });
  label.add(tag);
  label.add(new Konva.Text({ text: frameTitleOf(frame), fontSize: FRAME_DEFAULTS.titleSize, fontFamily: 'sans-serif', fill: mutedInkColor(), listening: false }));
  return [rect, label];
}

export function buildFramePageNodes(frame: Fields, transparent = false): Konva.Node[] {
  const fill = safeCssColor(themedFill(frame.fill)) ?? (transparent ? undefined : paperColor());
  return [new Konva.Rect({ x: 0, y: 0, width: numberOr(frame.width, 0), height: numberOr(frame.height, 0), fill, listening: false })];
}

// Freehand strokes

export function freehandOutline(points: FlatPoints, size: number, options: { pressures?: unknown; highlighter?: boolean } = {}): number[] {
  const input = outlineInput(points, options.pressures);
  const outline = getStroke(input, freehandOptions(size, pressuresFor(points, options.pressures) !== undefined, options.highlighter === true));
  return outline.flat();
}

export type FreehandStyle = { stroke?: unknown; strokeWidth?: unknown; highlighter?: unknown };

export function buildFreehandNode(style: FreehandStyle, points: FlatPoints, pressures: unknown, offset: { x: number; y: number }): Konva.Line {
  const highlighter = style.highlighter === true;
  const size = Math.max(0.5, numberOr(style.strokeWidth, 2));
  return new Konva.Line({
    x: offset.x,
    y: offset.y,
    points: freehandOutline(points, size, { pressures, highlighter }),
    closed: true,
    fill: colourOr(resolveInk(style.stroke), inkColor()),
    lineJoin: 'round',
    lineCap: 'round',
    opacity: highlighter ? FREEHAND_HIGHLIGHTER_OPACITY : 1
  });
}

export function buildDrawNode(draw: Fields): Konva.Line {
  const points = Array.isArray(draw.points) ? (draw.points as unknown[]).map((value) => numberOr(value, 0)) : [];
  return buildFreehandNode(draw, points, draw.pressures, { x: 0, y: 0 });
}

// Badges

export function buildBadge(name: string, x: number, y: number, size: number, glyph: string, stroke: string, fill: string): Konva.Group {
  const placement = badgeGlyphPlacement(size);
  const group = new Konva.Group({ name, x, y });
  group.add(new Konva.Circle({ x: size / 2, y: size / 2, radius: placement.radius, fill, stroke, strokeWidth: 1 }));
  group.add(
    glyphPath({
      data: glyph,
      x: placement.offset,
      y: placement.offset,
      scaleX: placement.scale,
      scaleY: placement.scale,
      stroke,
      strokeWidth: placement.strokeWidth,
      lineCap: 'round',
      lineJoin: 'round',
      listening: false
    })
  );
  return group;
}

export function buildVoteBadge(badge: VoteBadge, noteColor: unknown): Konva.Group {
  const ink = voteBadgeInk(colourOr(noteColor, NOTE_DEFAULT_COLOR), badge.mine);
  const scale = VOTE_BADGE.icon / 16;
  const group = new Konva.Group({ name: NODE_NAMES.voteIcon, x: badge.x, y: badge.y, listening: badge.interactive, visible: badge.count > 0 });
  group.add(new Konva.Rect({ x: -3, y: -3, width: badge.width + 6, height: VOTE_BADGE.height + 6, fill: 'transparent' }));
  group.add(
    glyphPath({
      data: VOTE_GLYPH,
      x: 0,
      y: (VOTE_BADGE.height - VOTE_BADGE.icon) / 2,
      scaleX: scale,
      scaleY: scale,
      stroke: ink,
      strokeWidth: 1.5 / scale,
      fill: badge.mine ? ink : undefined,
      lineCap: 'round',
      lineJoin: 'round',
      listening: false
    })
  );
  if (badge.count > 0) {
    group.add(
      new Konva.Text({
        x: 16,
        y: 0,
        height: VOTE_BADGE.height,
        text: String(badge.count),
        fontSize: VOTE_BADGE.fontSize,
        fontFamily: 'Inter, sans-serif',
        fontStyle: badge.mine ? '700' : '600',
        verticalAlign: 'middle',
        wrap: 'none',
        fill: ink,
        listening: false
      })
    );
  }
  return group;
}

// The element group

export function buildElementNode(record: Fields, context: RenderContext = {}): Konva.Group {
  const element = drawableElement(record);
  const base = elementBaseAttrs(element);
  // Placed through the constructor: a node's first attributes fire no change
  // events, which a board of many elements feels.
  const group = new Konva.Group({ id: base.id, name: NODE_NAMES.element, ...elementBaseConfig(base) });
  const link = linkBadgeOf(element, context);
  const votes = voteBadgeOf(element, context);
  const add = (nodes: (Konva.Node | null)[]) => {
    for (const node of nodes) if (node) group.add(node as Konva.Shape | Konva.Group);
  };
  switch (base.wbType) {
    case 'shape':
      add([buildShapeBody(element), hasShapeText(element) ? buildShapeText(element, context) : null]);
      break;
    case 'draw':
      add([buildDrawNode(element)]);
      break;
    case 'text':
      add([buildTextElementText(element, link, context)]);
      break;
    case 'note':
      add(buildNoteNodes(element, votes, context));
      break;
    case 'image':
      add(buildImageNodes(element, context));
      break;
    case 'video':
      add(buildVideoNodes(element, context));
      break;
    case 'card':
      add(buildCardNodes(element, context));
      break;
    case 'table':
      add([buildTableNode(element, context, context.editingTableId === base.id)]);
      break;
    case 'frame':
      add(context.framesAsPages ? buildFramePageNodes(element, context.framePagesTransparent === true) : buildFrameNodes(element));
      break;
  }
  if (link) add([buildBadge(NODE_NAMES.linkBadge, link.x, link.y, link.size, link.glyph, accentInkColor(), paperColor())]);
  if (votes && base.wbType === 'note') add([buildVoteBadge(votes, element.color)]);
  return group;
}
