// Where the hover card stands and what it shows: apart from the card's
// mounting, so that the card reads it without importing what mounts it.

import type { Anchor } from '$lib/ui/placement';

export type HoverProps = { objectId: string } | { typeId: string } | null;

export const HOVER_CARD_WIDTH = 280;
export const HOVER_CARD_HEIGHT = 200;
const GAP = 4;
const MARGIN = 8;

/** Above the anchor, or below it when the room above is short and the room below larger; kept inside the window. */
export function hoverCardPosition(
  anchor: Anchor,
  card: { width: number; height: number },
  viewport: { width: number; height: number }
): { left: number; top: number } {
  const above = anchor.top;
  const below = viewport.height - anchor.bottom;
  const top = above < card.height + GAP && below > above ? anchor.bottom + GAP : anchor.top - card.height - GAP;
  const clamp = (value: number, size: number, limit: number) => Math.max(MARGIN, Math.min(value, limit - size - MARGIN));
  return { left: clamp(anchor.left, card.width, viewport.width), top: clamp(top, card.height, viewport.height) };
}
