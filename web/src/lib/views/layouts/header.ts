// The texts of a view's header: its count, the chips of its active filters
// and sort, and what removing a chip leaves.

import { getContext, setContext, type Snippet } from 'svelte';
import type { ViewFilters } from '$lib/api/records';
import type { Anchor } from '$lib/ui/placement';
import { formatNumberText, type ValueKind } from '$lib/api/values';
import { typeCountNoun } from '$lib/api/model';
import { directionLabel, sortKeyLabel, type ViewSort, type ViewSource, DELETED_PROPERTY } from '../state';

/** The noun after the count: one known type's plural name in lower case (whatever the count), else objet(s). */
export function countNoun(source: ViewSource, types: readonly { name: string; pluralName: string | null }[], total: number): string {
  if (source === 'type' && types.length === 1) return typeCountNoun(types[0], total).toLocaleLowerCase('fr');
  return total === 1 ? 'objet' : 'objets';
}

export function countLabel(shown: number, total: number, noun: string): string {
  return total > shown ? `${shown} sur ${total} ${noun}` : `${shown} ${noun}`;
}

/** What the header's create button is called, or null when it has none. */
export function createButtonLabel(source: ViewSource): string | null {
  if (source === 'auto') return null;
  return source === 'manual' ? 'Ajouter à la vue' : 'Créer un objet';
}

/** The base file name of an export: the single type's plural name, else its name, else "vue". */
export function exportBaseName(singleType: { name: string; pluralName: string | null } | null | undefined): string {
  if (!singleType) return 'vue';
  return (singleType.pluralName && singleType.pluralName.trim() !== '' ? singleType.pluralName : singleType.name) || 'vue';
}

export type ViewChip =
  | { key: string; kind: 'tag'; tagId: string; label: string }
  | { key: 'unplaced' | 'incomplete'; kind: 'unplaced' | 'incomplete'; label: string }
  | { key: string; kind: 'property'; index: number; label: string }
  | { key: 'sort'; kind: 'sort'; label: string };

export type ChipLookups = {
  tagName(id: string): string | undefined;
  /** The single type's properties. */
  property(id: string): { name: string; valueKind: ValueKind } | undefined;
  objectName(id: string): string | undefined;
  sortable: readonly { id: string; name: string }[];
};

function literalText(literal: string): string {
  let value: unknown;
  try {
    value = JSON.parse(literal);
  } catch {
    return literal;
  }
  if (value === null || value === '') return '(vide)';
  if (typeof value === 'number') return formatNumberText(value);
  return typeof value === 'string' ? value : JSON.stringify(value);
}

export function viewChipsOf(filters: ViewFilters, sort: ViewSort, source: ViewSource, lookups: ChipLookups): ViewChip[] {
  const chips: ViewChip[] = [];
  for (const tagId of filters.tagIds) {
    chips.push({ key: `tag:${tagId}`, kind: 'tag', tagId, label: `Tag = ${lookups.tagName(tagId) ?? '(tag supprimé)'}` });
  }
  if (filters.unplaced) chips.push({ key: 'unplaced', kind: 'unplaced', label: 'Non rangés' });
  if (filters.incomplete) chips.push({ key: 'incomplete', kind: 'incomplete', label: 'Incomplets' });
  filters.properties.forEach((clause, index) => {
    const property = lookups.property(clause.propertyDefinitionId);
    let value: string;
    if (clause.value.kind === 'current_object') value = "l'objet courant";
    else if (property?.valueKind === 'relation') value = lookups.objectName(clause.value.value) ?? '(objet introuvable)';
    else if (property?.valueKind === 'checkbox') value = clause.value.value === 'false' ? 'Décoché' : 'Coché';
    else value = literalText(clause.value.value);
    chips.push({
      key: `property:${clause.propertyDefinitionId}:${index}`,
      kind: 'property',
      index,
      label: `${property?.name ?? DELETED_PROPERTY} = ${value}`
    });
  });
  if (source !== 'auto' && sort.by !== 'manual') {
    chips.push({ key: 'sort', kind: 'sort', label: `Trié par ${sortKeyLabel(sort.by, lookups.sortable)} ${directionLabel(sort.direction)}` });
  }
  return chips;
}

/** The filters without one chip (the sort chip is removed by the caller, through the sort). */
export function removeChip(filters: ViewFilters, chip: ViewChip): ViewFilters {
  switch (chip.kind) {
    case 'tag':
      return { ...filters, tagIds: filters.tagIds.filter((id) => id !== chip.tagId) };
    case 'unplaced':
      return { ...filters, unplaced: false };
    case 'incomplete':
      return { ...filters, incomplete: false };
    case 'property':
      return { ...filters, properties: filters.properties.filter((_clause, index) => index !== chip.index) };
    default:
      return filters;
  }
}

const LAYOUT_ICONS = ['table', 'kanban', 'gallery', 'carousel', 'list'] as const;
export type LayoutIconName = (typeof LAYOUT_ICONS)[number];

/** The drawing shown for a layout: an unknown one is shown, and drawn, as a table. */
export const layoutIconOf = (viewType: string): LayoutIconName =>
  (LAYOUT_ICONS as readonly string[]).includes(viewType) ? (viewType as LayoutIconName) : 'table';

/** What a host's own heading receives in place of the title line and the action bar. */
export type HeadingData = {
  sourceLabel: string;
  countLabel: string;
  objectCount: number;
  totalCount: number;
  loading: boolean;
  /** Opens the settings on their root page, aligned right, or closes them when open there. */
  toggleSettings(anchor: Anchor): void;
};

/** A host embedding views (a home section): its heading, and whether the chips show under it. */
export type CollectionHeaderHost = { heading?: Snippet<[HeadingData]>; showChips: boolean };

const HEADER_HOST = 'collectionHeaderHost';

/** Puts the host for the views below; give getters to keep `showChips` live. */
export const provideCollectionHeaderHost = (host: CollectionHeaderHost): CollectionHeaderHost => setContext(HEADER_HOST, host);
export const collectionHeaderHost = (): CollectionHeaderHost | undefined => getContext<CollectionHeaderHost | undefined>(HEADER_HOST);

/** Whether the chips row shows: some chip, and under a host only while the host says so. */
export const chipsShown = (chipCount: number, host: Pick<CollectionHeaderHost, 'showChips'> | undefined): boolean =>
  chipCount > 0 && (host ? host.showChips : true);
