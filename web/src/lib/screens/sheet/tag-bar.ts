// What the tag bar shows: the palette, the add menu's rows and each chip's
// colour. A tag's colour is shared text set by peers: it reaches a style
// only through the colour check, and a refused one draws as a tag that is gone.

import type { TagRecord } from '$lib/api/records';
import { safeCssColor } from '$lib/editor/marks/css';
import type { MenuItem } from '$lib/ui/menu';

export const TAG_COLORS = ['#6bb5d7', '#7cc47f', '#e0a458', '#d97d7d', '#a98bd4', '#5fb3a8', '#c9868b', '#8a9bb5'] as const;
export const GONE_TAG_COLOR = '#8a8a8a';
export const CREATE_TAG_ID = '__create__';

export type ShownTag = { id: string; name: string; color: string | null };

export const chipColor = (color: unknown): string => safeCssColor(color) ?? GONE_TAG_COLOR;

/** The add menu: unattached tags matching the query, then a create row for a name no tag has. */
export function tagMenuItems(suggestions: readonly TagRecord[], query: string, nameIsTaken: (name: string) => boolean): MenuItem[] {
  const items: MenuItem[] = suggestions.map((tag) => ({ id: tag.id, label: tag.name }));
  const wanted = query.trim();
  if (wanted !== '' && !nameIsTaken(wanted)) items.push({ id: CREATE_TAG_ID, label: `Créer le tag « ${wanted} »` });
  return items;
}

/** The palette colour a tag has now, when it has one of them. */
export const currentSwatch = (color: string | null): string | null => {
  const lower = (color ?? '').trim().toLowerCase();
  return TAG_COLORS.find((swatch) => swatch === lower) ?? null;
};

/**
 * A past state's tags: each by its past name, else the tag's current one,
 * else "tag supprimé"; coloured as the tag is now, grey when it is gone.
 */
export function pastTagsOf(sheet: unknown, byId: (id: string) => TagRecord | undefined): ShownTag[] {
  if (sheet === null || typeof sheet !== 'object' || Array.isArray(sheet)) return [];
  const tags = (sheet as { tags?: unknown }).tags;
  if (!Array.isArray(tags)) return [];
  const shown: ShownTag[] = [];
  for (const entry of tags) {
    if (entry === null || typeof entry !== 'object' || typeof (entry as { id?: unknown }).id !== 'string') continue;
    const { id, name } = entry as { id: string; name?: unknown };
    const current = byId(id);
    shown.push({ id, name: (typeof name === 'string' && name) || current?.name || 'tag supprimé', color: current ? current.color : GONE_TAG_COLOR });
  }
  return shown;
}
