// Recently used icons, shared by every icon picker of the page.
import { parseIconRef } from '$lib/api/records';

export const RECENT_ICONS_KEY = 'ombrel.iconPicker.recent';
export const RECENT_ICONS_LIMIT = 16;

const storage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage);

export function recentIcons(store: Storage | null = storage()): string[] {
  const raw = store?.getItem(RECENT_ICONS_KEY) ?? null;
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) throw new Error('not a list');
    return parsed.filter((entry): entry is string => typeof entry === 'string' && parseIconRef(entry) !== null);
  } catch {
    console.warn('iconPicker: unreadable recent icons, resetting');
    return [];
  }
}

export function rememberIcon(reference: string, store: Storage | null = storage()): void {
  const next = [reference, ...recentIcons(store).filter((entry) => entry !== reference)].slice(0, RECENT_ICONS_LIMIT);
  try {
    store?.setItem(RECENT_ICONS_KEY, JSON.stringify(next));
  } catch {
    console.warn('iconPicker: could not save recent icons');
  }
}
