// A collection view's configuration as its host keeps it: twelve text
// attributes, written by this page, by peers and by older versions. Each is
// read by one codec and written by another, both kept in one table, so a
// malformed text always reads as the default and never reaches markup.
// Also the page record of a view's filters and the vocabulary of views.

import { emptyViewFilters, type FilterValue, type PropertyFilterClause, type ViewFilters } from '../api/records';

export type ViewSource = 'type' | 'manual' | 'auto';
export type SortDirection = 'ascending' | 'descending';
export type ViewSort = { by: string; direction: SortDirection };
export type CardSize = 'small' | 'medium' | 'large';
export type Thumbnail = 'preview' | 'image' | 'none';
export type CardSettings = { size: CardSize; thumbnail: Thumbnail | null };
export type AutomaticKind = 'recent' | 'favorites' | 'tasksToDo' | 'tasksToday' | 'tasksOverdue' | 'recentlyModified' | 'stragglers';

export type ViewAttributes = {
  objectTypeId: string;
  viewType: string;
  groupByPropertyId: string;
  filters: string;
  source: string;
  items: string;
  order: string;
  sort: string;
  autoSource: string;
  limit: string;
  height: string;
  cards: string;
};

export type ViewState = {
  source: ViewSource;
  items: string[];
  order: string[];
  sort: ViewSort;
  autoSource: AutomaticKind | null;
  limit: number | null;
  height: number | null;
  cards: CardSettings;
};

export const MANUAL_SORT: ViewSort = { by: 'manual', direction: 'ascending' };
export const DEFAULT_CARDS: CardSettings = { size: 'medium', thumbnail: null };

// ---- codecs -----------------------------------------------------------------------

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Distinct non-empty text ids in first-seen order; anything unreadable is the empty list. */
export function readIdList(text: string): string[] {
  const parsed = text === '' ? undefined : parseJson(text);
  if (!Array.isArray(parsed)) return [];
  const seen = new Set<string>();
  for (const member of parsed) if (typeof member === 'string' && member !== '' && !seen.has(member)) seen.add(member);
  return [...seen];
}

export const writeIdList = (ids: readonly string[]): string => (ids.length === 0 ? '' : JSON.stringify(ids));

export function readSource(text: string): ViewSource {
  if (text === 'manual' || text === 'none') return 'manual';
  if (text === 'auto') return 'auto';
  return 'type';
}

export function readSort(text: string): ViewSort {
  const parsed = text === '' ? undefined : parseJson(text);
  if (!isRecord(parsed) || typeof parsed.by !== 'string' || parsed.by === '') return { ...MANUAL_SORT };
  return { by: parsed.by, direction: parsed.direction === 'descending' ? 'descending' : 'ascending' };
}

export const writeSort = (sort: ViewSort): string =>
  sort.by === 'manual' || sort.by === '' ? '' : JSON.stringify({ by: sort.by, direction: sort.direction });

/** A whole number above 0 written only with decimal digits, else none. */
export function readPositiveCount(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const value = Number.parseInt(trimmed, 10);
  return value > 0 && Number.isSafeInteger(value) ? value : null;
}

export const writePositiveCount = (value: number | null | undefined): string =>
  typeof value === 'number' && Number.isSafeInteger(value) && value > 0 ? String(value) : '';

const CARD_SIZES: readonly CardSize[] = ['small', 'medium', 'large'];
const THUMBNAILS: readonly Thumbnail[] = ['preview', 'image', 'none'];

export function readCards(text: string): CardSettings {
  const parsed = text === '' ? undefined : parseJson(text);
  if (!isRecord(parsed)) return { ...DEFAULT_CARDS };
  const size = CARD_SIZES.includes(parsed.size as CardSize) ? (parsed.size as CardSize) : 'medium';
  const thumbnail = THUMBNAILS.includes(parsed.thumbnail as Thumbnail) ? (parsed.thumbnail as Thumbnail) : null;
  return { size, thumbnail };
}

export function writeCards(cards: CardSettings): string {
  const out: Partial<CardSettings> = {};
  if (cards.size !== 'medium') out.size = cards.size;
  if (cards.thumbnail) out.thumbnail = cards.thumbnail;
  return Object.keys(out).length === 0 ? '' : JSON.stringify(out);
}

export function readAutoSource(text: string): AutomaticKind | null {
  return AUTOMATIC_LISTS.some((list) => list.kind === text) ? (text as AutomaticKind) : null;
}

/** How each of the eight state attributes reads and writes; the controller writes only through these. */
export const viewStateCodecs = {
  source: { read: readSource, write: (source: ViewSource, chosen = false) => (source === 'type' ? (chosen ? 'type' : '') : source) },
  items: { read: readIdList, write: writeIdList },
  order: { read: readIdList, write: writeIdList },
  sort: { read: readSort, write: writeSort },
  autoSource: { read: readAutoSource, write: (kind: AutomaticKind | null) => kind ?? '' },
  limit: { read: readPositiveCount, write: writePositiveCount },
  height: { read: readPositiveCount, write: writePositiveCount },
  cards: { read: readCards, write: writeCards }
} as const;

export function readViewState(attributes: Partial<ViewAttributes>): ViewState {
  const text = (key: keyof ViewAttributes) => (typeof attributes[key] === 'string' ? (attributes[key] as string) : '');
  return {
    source: readSource(text('source')),
    items: readIdList(text('items')),
    order: readIdList(text('order')),
    sort: readSort(text('sort')),
    autoSource: readAutoSource(text('autoSource')),
    limit: readPositiveCount(text('limit')),
    height: readPositiveCount(text('height')),
    cards: readCards(text('cards'))
  };
}

// ---- filters ----------------------------------------------------------------------

const textsOf = (value: unknown): string[] => (Array.isArray(value) ? value.filter((member): member is string => typeof member === 'string') : []);

function readFilterValue(value: unknown): FilterValue | null {
  if (!isRecord(value)) return null;
  if (value.kind === 'current_object') return { kind: 'current_object' };
  if (value.kind === 'literal' && typeof value.value === 'string') return { kind: 'literal', value: value.value };
  return null;
}

function readClauses(value: unknown): PropertyFilterClause[] {
  if (!Array.isArray(value)) return [];
  const clauses: PropertyFilterClause[] = [];
  for (const member of value) {
    if (!isRecord(member) || typeof member.propertyDefinitionId !== 'string') continue;
    const filterValue = readFilterValue(member.value);
    if (filterValue) clauses.push({ propertyDefinitionId: member.propertyDefinitionId, value: filterValue });
  }
  return clauses;
}

export function normalizeViewFilters(value: unknown): ViewFilters {
  if (!isRecord(value)) return emptyViewFilters();
  return {
    objectTypeIds: textsOf(value.objectTypeIds),
    tagIds: textsOf(value.tagIds),
    properties: readClauses(value.properties),
    unplaced: value.unplaced === true,
    incomplete: value.incomplete === true,
    localColumnNames: textsOf(value.localColumnNames)
  };
}

export function parseViewFilters(json: string, fallbackTypeId: string): ViewFilters {
  const parsed = json === '' ? undefined : parseJson(json);
  if (parsed !== undefined) return normalizeViewFilters(parsed);
  const filters = emptyViewFilters();
  if (fallbackTypeId !== '') filters.objectTypeIds = [fallbackTypeId];
  return filters;
}

export const serializeViewFilters = (filters: ViewFilters): string => JSON.stringify(filters);

export const countActiveFilters = (filters: ViewFilters): number =>
  filters.tagIds.length + filters.properties.length + (filters.unplaced ? 1 : 0) + (filters.incomplete ? 1 : 0);

export const clearViewFilters = (filters: ViewFilters): ViewFilters => ({
  ...filters,
  tagIds: [],
  properties: [],
  unplaced: false,
  incomplete: false
});

export function toggleLocalColumn(filters: ViewFilters, name: string): ViewFilters {
  const shown = filters.localColumnNames.includes(name);
  return {
    ...filters,
    localColumnNames: shown ? filters.localColumnNames.filter((held) => held !== name) : [...filters.localColumnNames, name]
  };
}

// ---- automatic lists ---------------------------------------------------------------

export type AutomaticList = {
  kind: AutomaticKind;
  label: string;
  hint: string;
  orderLabel: string;
  defaultLimit: number | null;
  emptyMessage: string;
  needsProjectModule: boolean;
};

export const PROJECT_MODULE_OFF = 'Le module projet est désactivé.';

export const AUTOMATIC_LISTS: readonly AutomaticList[] = [
  {
    kind: 'recent',
    label: 'Récents',
    hint: 'Les objets que tu as ouverts, sur ce PC.',
    orderLabel: 'Ouverts le plus récemment d’abord',
    defaultLimit: 10,
    emptyMessage: 'Aucun objet ouvert récemment.',
    needsProjectModule: false
  },
  {
    kind: 'favorites',
    label: 'Favoris',
    hint: 'Tes favoris, dans l’ordre de la barre latérale.',
    orderLabel: 'Ordre de la barre latérale',
    defaultLimit: null,
    emptyMessage: 'Aucun favori. L’étoile d’une fiche l’ajoute ici.',
    needsProjectModule: false
  },
  {
    kind: 'tasksToDo',
    label: 'Tâches à faire',
    hint: 'Tes tâches à rendre aujourd’hui ou dans les jours à venir.',
    orderLabel: 'Échéance, puis titre',
    defaultLimit: null,
    emptyMessage: 'Rien à faire pour le moment.',
    needsProjectModule: true
  },
  {
    kind: 'tasksToday',
    label: 'Tâches du jour',
    hint: 'Tes tâches à rendre aujourd’hui.',
    orderLabel: 'Échéance, puis titre',
    defaultLimit: null,
    emptyMessage: 'Rien pour aujourd’hui.',
    needsProjectModule: true
  },
  {
    kind: 'tasksOverdue',
    label: 'Tâches en retard',
    hint: 'Tes tâches dont l’échéance est passée.',
    orderLabel: 'Les plus en retard d’abord',
    defaultLimit: null,
    emptyMessage: 'Aucune tâche en retard.',
    needsProjectModule: true
  },
  {
    kind: 'recentlyModified',
    label: 'Modifiés par tous',
    hint: 'Les dernières modifications, de tout le monde.',
    orderLabel: 'Modifiés le plus récemment d’abord',
    defaultLimit: 10,
    emptyMessage: 'Aucun objet modifié.',
    needsProjectModule: false
  },
  {
    kind: 'stragglers',
    label: 'Ce qui traîne',
    hint: 'Retards, validations qui stagnent, tâches à trier qui vieillissent.',
    orderLabel: 'Retards, puis validations, puis tâches à trier',
    defaultLimit: 10,
    emptyMessage: 'Rien ne traîne.',
    needsProjectModule: true
  }
];

/** The list of a kind; an unknown or missing kind is the recent objects. */
export const automaticList = (kind: string | null | undefined): AutomaticList =>
  AUTOMATIC_LISTS.find((list) => list.kind === kind) ?? AUTOMATIC_LISTS[0];

/** The hint and empty message as shown: a list that needs the project module says so while it is off. */
export function automaticListShown(kind: string | null | undefined, projectModuleOn: boolean): AutomaticList {
  const list = automaticList(kind);
  if (!list.needsProjectModule || projectModuleOn) return list;
  return { ...list, hint: PROJECT_MODULE_OFF, emptyMessage: PROJECT_MODULE_OFF };
}

// ---- labels -----------------------------------------------------------------------

export const VIEW_TYPE_LABELS: Readonly<Record<string, string>> = {
  table: 'Tableau',
  kanban: 'Kanban',
  gallery: 'Galerie',
  list: 'Liste',
  carousel: 'Carrousel'
};
export const viewTypeLabel = (viewType: string): string => VIEW_TYPE_LABELS[viewType] ?? 'Tableau';

/** Layouts offered, in order; a board needs a type to group by. */
export const layoutChoices = (source: ViewSource): string[] =>
  source === 'type' ? ['table', 'kanban', 'gallery', 'carousel', 'list'] : ['table', 'gallery', 'carousel', 'list'];

export const COMMON_SORT_KEYS = ['name', 'type', 'createdAt', 'updatedAt', 'updatedBy'] as const;
export const SORT_LABELS: Readonly<Record<string, string>> = {
  manual: 'Manuel',
  name: 'Nom',
  type: 'Type',
  createdAt: 'Créé le',
  updatedAt: 'Modifié le',
  updatedBy: 'Modifié par'
};
export const DELETED_PROPERTY = '(propriété supprimée)';
export const UNKNOWN_TYPE = '(Type introuvable)';

/** A sort key's label; a property id is named among the sortable properties. */
export function sortKeyLabel(by: string, sortable: readonly { id: string; name: string }[]): string {
  if (Object.hasOwn(SORT_LABELS, by)) return SORT_LABELS[by];
  return sortable.find((definition) => definition.id === by)?.name ?? DELETED_PROPERTY;
}

export const directionLabel = (direction: SortDirection): string => (direction === 'descending' ? '↓' : '↑');
export const CARD_SIZE_LABELS: Readonly<Record<CardSize, string>> = { small: 'S', medium: 'M', large: 'L' };
export const THUMBNAIL_LABELS: Readonly<Record<Thumbnail, string>> = { preview: 'Aperçu', image: 'Image', none: 'Aucune' };
export const LIMIT_CHOICES: readonly (number | null)[] = [null, 5, 10, 20, 50];

/** The thumbnail shown: automatic means the type's image when it has one. */
export function thumbnailInEffect(cards: CardSettings, typeHasImage: boolean): Thumbnail {
  if (cards.thumbnail === null) return typeHasImage ? 'image' : 'preview';
  if (cards.thumbnail === 'image' && !typeHasImage) return 'preview';
  return cards.thumbnail;
}

export function viewSourceLabel(source: ViewSource, typeNames: readonly string[], awaitingType: boolean, autoSource: string | null): string {
  if (source === 'manual') return 'Libre';
  if (source === 'auto') return `Automatique : ${automaticList(autoSource).label}`;
  if (typeNames.length === 0) return awaitingType ? 'Aucun type' : 'Tous les objets';
  if (typeNames.length === 1) return `Type : ${typeNames[0]}`;
  return `Types : ${typeNames.join(', ')}`;
}
