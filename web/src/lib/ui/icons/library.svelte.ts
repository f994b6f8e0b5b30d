// The library icon catalogue, in memory once loaded. It stays out of the
// page's start-up: the first library icon drawn or the first icon picker
// opened loads it, once.
import type { LibraryIconRecord } from './catalogue';
import { searchTerms } from './search';

export type { LibraryIconRecord };

let icons = $state.raw<readonly LibraryIconRecord[]>([]);
let categories = $state.raw<readonly string[]>([]);
let byName = new Map<string, LibraryIconRecord>();
let loading: Promise<void> | null = null;

export function loadLibraryIcons(): Promise<void> {
  loading ??= import('./catalogue').then((module) => {
    byName = new Map(module.LIBRARY_ICONS.map((icon) => [icon.name, icon]));
    categories = module.LIBRARY_ICON_CATEGORIES;
    icons = module.LIBRARY_ICONS;
  });
  return loading;
}

export const libraryIconsLoaded = (): boolean => icons.length > 0;
export const libraryIcon = (name: string): LibraryIconRecord | undefined => byName.get(name);
export const allLibraryIcons = (): readonly LibraryIconRecord[] => icons;
export const libraryIconCategories = (): readonly string[] => categories;

/** Icons whose name or a tag holds the folded text or one of its English fragments, in catalogue order. */
export function searchLibraryIcons(text: string, from: readonly LibraryIconRecord[] = icons): LibraryIconRecord[] {
  const terms = searchTerms(text);
  if (terms.length === 0) return [...from];
  return from.filter((icon) => terms.some((term) => icon.name.includes(term) || icon.tags.some((tag) => tag.includes(term))));
}
