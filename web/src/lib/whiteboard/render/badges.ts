// Where the link badge and the vote badge of an element sit, how large they
// are, and how the element's text makes room for them; plus the hit sizes of
// frame borders and titles, which keep their screen size at any zoom.

import { hasVoted, voteCount } from '../model/document';
import { DEFAULT_FONT_FAMILY, elementBounds, elementTextStyle, isFiniteBox, linkTarget, showsLinkBadge, type TextStyle } from './appearance';
import { finiteOr } from './element-base';
import { measureText } from './text-layout';

export const LINK_BADGE = { maxSize: 18, inset: 4, minSize: 10, textGap: 4, minTextWidth: 24 } as const;
export const VOTE_BADGE = { height: 16, margin: 6, icon: 13, gap: 3, fontSize: 12, textGap: 2 } as const;

export const OBJECT_LINK_GLYPH = 'M6.5 4h5.5v5.5 M12 4l-7.5 7.5';
export const URL_LINK_GLYPH =
  'M7 9.2a2.6 2.6 0 0 0 3.7 0l2.2-2.2a2.6 2.6 0 0 0-3.7-3.7l-1 1 M9 6.8a2.6 2.6 0 0 0-3.7 0l-2.2 2.2a2.6 2.6 0 0 0 3.7 3.7l1-1';
export const VOTE_GLYPH =
  'M2 7.5h2.5V14H2z M4.5 7.5l2.6-5.2a1.5 1.5 0 0 1 2.8 1L9.4 6.5h3.5a1.5 1.5 0 0 1 1.5 1.8l-1.1 4.6a1.5 1.5 0 0 1-1.5 1.1H4.5z';

export type BadgeContext = { canOpenObjects?: boolean; canOpenUrls?: boolean; userKey?: string | null; voteHover?: boolean };
export type LinkBadge = { x: number; y: number; size: number; glyph: string };
export type VoteBadge = { x: number; y: number; width: number; height: number; count: number; interactive: boolean; mine: boolean };

type Fields = Record<string, unknown>;

/** Width of a text in the card font at a size and weight. */
export function measureCardText(text: string, fontSize: number, fontStyle = 'normal'): number {
  const prefix = fontStyle && fontStyle !== 'normal' ? `${fontStyle} ` : '';
  return measureText(text, `${prefix}${fontSize}px ${DEFAULT_FONT_FAMILY}`);
}

export function linkBadgeOf(element: Fields, context: BadgeContext = {}): LinkBadge | null {
  if (!showsLinkBadge(element)) return null;
  const target = linkTarget(element);
  if (!target) return null;
  if (target.kind === 'object' && context.canOpenObjects === false) return null;
  if (target.kind === 'url' && context.canOpenUrls === false) return null;
  const bounds = elementBounds(element);
  if (!isFiniteBox(bounds)) return null;
  const inset = element.type === 'text' ? 0 : LINK_BADGE.inset;
  const size = Math.min(LINK_BADGE.maxSize, bounds.width - 2 * inset, bounds.height - 2 * inset);
  if (!(size >= LINK_BADGE.minSize)) return null;
  return { x: bounds.width - size - inset, y: inset, size, glyph: target.kind === 'object' ? OBJECT_LINK_GLYPH : URL_LINK_GLYPH };
}

/** The glyph of a badge of size z on its 16-unit grid, scaled and centred, with a constant on-screen line. */
export function badgeGlyphPlacement(size: number): { radius: number; scale: number; offset: number; strokeWidth: number } {
  const scale = (size * 0.62) / 16;
  return { radius: size / 2 - 0.5, scale, offset: (size - 16 * scale) / 2, strokeWidth: 1.6 / scale };
}

export function voteBadgeOf(element: Fields, context: BadgeContext = {}, measure: (text: string) => number = (text) => measureCardText(text, VOTE_BADGE.fontSize, '700')): VoteBadge | null {
  if (element.type !== 'note') return null;
  const count = voteCount(element);
  const interactive = context.voteHover === true;
  if (count === 0 && !interactive) return null;
  const width = Math.ceil(VOTE_BADGE.icon + (count > 0 ? VOTE_BADGE.gap + measure(String(count)) : 0));
  const noteWidth = finiteOr(element.width, 0);
  const noteHeight = finiteOr(element.height, 0);
  if (noteHeight < VOTE_BADGE.height + 2 * VOTE_BADGE.margin || noteWidth < width + 2 * VOTE_BADGE.margin) return null;
  return {
    x: noteWidth - width - VOTE_BADGE.margin,
    y: noteHeight - VOTE_BADGE.height - VOTE_BADGE.margin,
    width,
    height: VOTE_BADGE.height,
    count,
    interactive,
    mine: !!context.userKey && hasVoted(element, context.userKey)
  };
}

/** A note's text style, its box stopping above the vote badge. */
export function noteTextStyle(note: Fields, badge: VoteBadge | null): TextStyle | null {
  const style = elementTextStyle(note);
  if (!style || !badge) return style;
  const limit = badge.y - VOTE_BADGE.textGap;
  const height = style.box.height ?? 0;
  if (style.box.y + height > limit) style.box = { ...style.box, height: Math.max(0, limit - style.box.y) };
  return style;
}

/** A text element's style, narrowed by the link badge when enough text width remains. */
export function textBoxBesideBadge(element: Fields, badge: LinkBadge | null): TextStyle | null {
  const style = elementTextStyle(element);
  if (!style || !badge) return style;
  const narrowed = style.box.width - (badge.size + LINK_BADGE.textGap);
  if (narrowed >= LINK_BADGE.minTextWidth) style.box = { ...style.box, width: narrowed };
  return style;
}

/** An absolute scale usable as a divisor: 1 when 0 or not finite. */
export const usableScale = (scale: unknown): number => {
  const value = Math.abs(finiteOr(scale, 1));
  return value === 0 ? 1 : value;
};

/** Hit width of a frame border: at least 8 screen pixels at any zoom. */
export const frameBorderHitWidth = (absoluteScale: number, strokeWidth: number): number =>
  Math.max(8 / usableScale(absoluteScale), strokeWidth + 2);

/** Hit rectangle of a frame title, centred on the label, keeping its screen size. */
export function frameTitleHitRect(labelWidth: number, labelHeight: number, absoluteScale: number): { x: number; y: number; width: number; height: number } {
  const s = usableScale(absoluteScale);
  const height = Math.max(22 / s, labelHeight + 8 / s);
  return { x: -6 / s, y: (labelHeight - height) / 2, width: labelWidth + 12 / s, height };
}

export const FRAME_DEFAULTS = { fill: 'rgba(0,0,0,0.015)', stroke: '#9aa0a6', strokeStyle: 'dashed', strokeWidth: 1.5, title: 'Frame', titleX: 2, titleY: -18, titleSize: 12 } as const;

export const frameTitleOf = (frame: Fields): string => (typeof frame.name === 'string' && frame.name !== '' ? frame.name : FRAME_DEFAULTS.title);
