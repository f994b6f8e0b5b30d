// The layout of an object card on the board: icon place, title lines with an
// ellipsis, the type line when there is room, and the text block centred
// vertically. Widths come from the card font's measure.

import { cardSize, wrapWithEllipsis, type CardInfo } from './appearance';
import { measureCardText } from './badges';

export const CARD_LAYOUT = {
  radius: 10,
  icon: 24,
  margin: 12,
  gap: 10,
  minTop: 8,
  titleSize: 15,
  titleWeight: '600',
  titleLineHeight: 1.25,
  typeSize: 12,
  typeLineHeight: 1.3,
  emojiSize: 20
} as const;

export const CARD_MISSING_TITLE = 'Objet introuvable';
export const CARD_LOADING_TITLE = '…';

export function loadingCardInfo(): CardInfo {
  return { status: 'loading', kind: 'object', title: '…', icon: { kind: 'default', glyph: 'object' } };
}

export type CardMeasure = (text: string, fontSize: number, fontStyle: string) => number;

export type CardLayout = {
  width: number;
  height: number;
  iconX: number;
  iconY: number;
  textX: number;
  textWidth: number;
  top: number;
  titleLines: string[];
  typeLine: string | null;
  typeY: number;
  missing: boolean;
  loading: boolean;
};

export function cardLayout(card: Record<string, unknown>, info: CardInfo | null | undefined, measure: CardMeasure = measureCardText): CardLayout {
  const { width, height } = cardSize(card);
  const shown = info ?? loadingCardInfo();
  const missing = shown.status === 'missing';
  const loading = shown.status === 'loading';
  const { icon, margin, gap, titleSize, titleLineHeight, typeSize, typeLineHeight, minTop } = CARD_LAYOUT;
  const textX = margin + icon + gap;
  const textWidth = Math.max(0, width - textX - margin);
  const available = Math.max(0, height - 2 * minTop);
  const titleHeight = titleSize * titleLineHeight;
  const typeHeight = typeSize * typeLineHeight;
  const title = missing ? CARD_MISSING_TITLE : loading ? CARD_LOADING_TITLE : shown.title;
  const titleLines =
    textWidth > 0 ? wrapWithEllipsis(title, textWidth, available >= 2 * titleHeight ? 2 : 1, (text) => measure(text, titleSize, CARD_LAYOUT.titleWeight)) : [];
  const typeName = typeof shown.typeName === 'string' && shown.typeName !== '' ? shown.typeName : null;
  const typeFits = available >= Math.max(1, titleLines.length) * titleHeight + typeHeight;
  const typeLine =
    !missing && !loading && typeName && textWidth > 0 && typeFits
      ? (wrapWithEllipsis(typeName, textWidth, 1, (text) => measure(text, typeSize, 'normal'))[0] ?? null)
      : null;
  const blockHeight = titleLines.length * titleHeight + (typeLine !== null ? typeHeight : 0);
  const top = Math.max(minTop, (height - blockHeight) / 2);
  return {
    width,
    height,
    iconX: margin,
    iconY: (height - icon) / 2,
    textX,
    textWidth,
    top,
    titleLines,
    typeLine,
    typeY: top + titleLines.length * titleHeight,
    missing,
    loading
  };
}
