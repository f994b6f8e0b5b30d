// The sections each tab of the icon picker shows for a filter text.
import { libraryIconRef, parseIconRef } from '$lib/api/records';
import type { LibraryIconRecord } from '../icons/library.svelte';
import { searchLibraryIcons } from '../icons/search';
import { emojiTable, searchEmoji } from './emoji';
import type { GridItem, GridSection } from './grid';

export const ICON_COLORS: readonly { label: string; value: string }[] = [
  { label: 'Gris', value: '#9aa0a6' },
  { label: 'Marron', value: '#a1795a' },
  { label: 'Orange', value: '#e0a458' },
  { label: 'Jaune', value: '#d4b344' },
  { label: 'Vert', value: '#7cc47f' },
  { label: 'Turquoise', value: '#5fb3a8' },
  { label: 'Bleu', value: '#6bb5d7' },
  { label: 'Violet', value: '#a98bd4' },
  { label: 'Rose', value: '#c9868b' },
  { label: 'Rouge', value: '#d97d7d' }
];

const spaced = (name: string) => name.replace(/-/g, ' ');

export function recentLabel(reference: string): string {
  const ref = parseIconRef(reference);
  if (ref?.kind === 'library') return spaced(ref.name);
  if (ref?.kind === 'image') return 'Image personnalisée';
  return reference;
}

function recentSection(filter: string, recent: readonly string[]): GridSection[] {
  if (filter.trim() !== '' || recent.length === 0) return [];
  return [{ title: 'Récentes', items: recent.map((value) => ({ value, label: recentLabel(value) })) }];
}

export function emojiSections(filter: string, recent: readonly string[]): GridSection[] {
  const found = searchEmoji(filter);
  const byCategory = new Map<string, GridItem[]>(emojiTable.map(([title]) => [title, []]));
  for (const row of found) byCategory.get(row.category)?.push({ value: row.emoji, label: row.keywords[0] });
  return [...recentSection(filter, recent), ...[...byCategory].map(([title, items]) => ({ title, items }))];
}

export function librarySections(filter: string, recent: readonly string[], icons: readonly LibraryIconRecord[], categories: readonly string[]): GridSection[] {
  const byCategory = new Map<string, GridItem[]>(categories.map((title) => [title, []]));
  for (const icon of searchLibraryIcons(filter, icons)) byCategory.get(icon.category)?.push({ value: libraryIconRef(icon.name), label: spaced(icon.name) });
  return [...recentSection(filter, recent), ...[...byCategory].map(([title, items]) => ({ title, items }))];
}
