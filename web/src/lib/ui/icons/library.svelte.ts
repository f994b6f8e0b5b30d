// The library icon catalogue, in memory once loaded. It stays out of the
// page's start-up: the first library icon drawn or the first icon picker
// opened loads it, once.
import type { LibraryIconRecord } from './catalogue';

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
