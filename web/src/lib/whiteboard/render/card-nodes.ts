// The scene pieces of an object card: body, icon, title lines and type line,
// from whatever the host's card resolver currently knows. Titles, type names
// and emojis are drawn as canvas text; a type colour passes the CSS colour
// check.

import Konva from 'konva';
import { safeCssColor } from '$lib/editor/marks/css';
import { DEFAULT_FONT_FAMILY, inkColor, mutedInkColor, paperColor, type CardInfo } from './appearance';
import { CARD_LAYOUT, cardLayout, loadingCardInfo } from './card-layout';
import { glyphPath } from './glyph-path';
import type { PictureSource } from './media-layout';

type Fields = Record<string, unknown>;

export const CARD_NAMES = { body: 'wb-card-body', live: 'wb-card-live' } as const;
export const CARD_WHITEBOARD_GLYPH = 'M2.5 2.5h11v11h-11z M4.5 10.5l2.5-3 2 2 2.5-3.5';
export const CARD_OBJECT_GLYPH =
  'M4 0h5.293A1 1 0 0 1 10 .293L13.707 4a1 1 0 0 1 .293.707V14a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V2a2 2 0 0 1 2-2zm5.5 1.5v2a1 1 0 0 0 1 1h2L9.5 1.5z';

export type CardContext = {
  cards?: {
    resolve(objectId: string): CardInfo | null | undefined;
    icons?: PictureSource<object | null> | null;
    onIconMissing?(elementId: string): void;
  } | null;
  onImageLoad?: () => void;
};

function cardInfoOf(card: Fields, context: CardContext): CardInfo {
  const objectId = typeof card.objectId === 'string' && card.objectId !== '' ? card.objectId : null;
  return (objectId && context.cards?.resolve(objectId)) || loadingCardInfo();
}

function iconNode(card: Fields, info: CardInfo, colour: string, y: number, context: CardContext): Konva.Node | null {
  const { icon, margin } = CARD_LAYOUT;
  const id = typeof card.id === 'string' ? card.id : '';
  if (info.icon.kind === 'emoji') {
    const emoji = typeof info.icon.emoji === 'string' ? info.icon.emoji : '';
    return new Konva.Text({
      x: margin,
      y,
      width: icon,
      height: icon,
      text: emoji,
      fontSize: CARD_LAYOUT.emojiSize,
      fontFamily: DEFAULT_FONT_FAMILY,
      align: 'center',
      verticalAlign: 'middle',
      listening: false
    });
  }
  if (info.icon.kind === 'image') {
    const key = typeof info.icon.key === 'string' ? info.icon.key : '';
    const node = new Konva.Image({ x: margin, y, width: icon, height: icon, image: undefined, listening: false });
    const icons = context.cards?.icons;
    const missing = () => context.cards?.onIconMissing?.(id);
    if (!icons || key === '') {
      missing();
      return node;
    }
    const ready = icons.peek(key);
    if (ready) node.image(ready as CanvasImageSource);
    else
      icons.load(key).then(
        (picture) => {
          if (!picture) return missing();
          node.image(picture as CanvasImageSource);
          context.onImageLoad?.();
        },
        missing
      );
    return node;
  }
  const whiteboard = info.icon.kind === 'default' && info.icon.glyph === 'whiteboard';
  if (whiteboard) {
    const scale = icon / 16;
    return glyphPath({ data: CARD_WHITEBOARD_GLYPH, x: margin, y, scaleX: scale, scaleY: scale, stroke: colour, strokeWidth: 1.3, lineCap: 'round', lineJoin: 'round', listening: false });
  }
  const scale = 20 / 16;
  return glyphPath({ data: CARD_OBJECT_GLYPH, x: margin + 2, y: y + 2, scaleX: scale, scaleY: scale, fill: colour, listening: false });
}

export function buildCardNodes(card: Fields, context: CardContext = {}): Konva.Node[] {
  const info = cardInfoOf(card, context);
  const layout = cardLayout(card, info);
  const grey = mutedInkColor();
  const accent = layout.missing ? null : safeCssColor(info.color);
  const body = new Konva.Rect({
    name: CARD_NAMES.body,
    x: 0,
    y: 0,
    width: layout.width,
    height: layout.height,
    cornerRadius: CARD_LAYOUT.radius,
    fill: paperColor(),
    stroke: grey,
    strokeWidth: 1,
    shadowColor: 'black',
    shadowOpacity: 0.12,
    shadowBlur: 6,
    shadowOffset: { x: 0, y: 1 },
    // The shadow comes from the fill alone: with the border's too, the body
    // would be painted through an offscreen buffer on every draw.
    shadowForStrokeEnabled: false
  });
  const nodes: Konva.Node[] = [body];
  const icon = iconNode(card, info, accent ?? grey, layout.iconY, context);
  if (icon) nodes.push(icon);
  if (layout.titleLines.length > 0) {
    nodes.push(
      new Konva.Text({
        x: layout.textX,
        y: layout.top,
        width: layout.textWidth,
        text: layout.titleLines.join('\n'),
        fontSize: CARD_LAYOUT.titleSize,
        fontFamily: DEFAULT_FONT_FAMILY,
        fontStyle: CARD_LAYOUT.titleWeight,
        lineHeight: CARD_LAYOUT.titleLineHeight,
        wrap: 'none',
        fill: layout.missing || layout.loading ? grey : inkColor(),
        textDecoration: layout.missing ? 'line-through' : '',
        listening: false
      })
    );
  }
  if (layout.typeLine !== null) {
    nodes.push(
      new Konva.Text({
        x: layout.textX,
        y: layout.typeY,
        width: layout.textWidth,
        text: layout.typeLine,
        fontSize: CARD_LAYOUT.typeSize,
        fontFamily: DEFAULT_FONT_FAMILY,
        lineHeight: CARD_LAYOUT.typeLineHeight,
        wrap: 'none',
        fill: grey,
        listening: false
      })
    );
  }
  return nodes;
}

const unitScale = (value: number): number => Math.abs(value) || 1;

/** Lays a card out again at its on-screen size during a resize, so text and corners do not stretch. */
export function relayoutCardLive(group: Konva.Group, card: Fields, context: CardContext = {}): void {
  const rx = unitScale(group.scaleX());
  const ry = unitScale(group.scaleY());
  const { width, height } = cardLayout(card, null);
  const live = new Konva.Group({ name: CARD_NAMES.live, scaleX: 1 / rx, scaleY: 1 / ry });
  for (const node of buildCardNodes({ ...card, width: width * rx, height: height * ry }, context)) live.add(node as Konva.Shape);
  group.destroyChildren();
  group.add(live);
}
