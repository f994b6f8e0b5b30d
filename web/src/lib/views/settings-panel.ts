// What the view settings panel shows on each page, computed from the
// controller's settings so the component only lays it out.

import {
  AUTOMATIC_LISTS,
  CARD_SIZE_LABELS,
  LIMIT_CHOICES,
  THUMBNAIL_LABELS,
  automaticList,
  automaticListShown,
  directionLabel,
  readPositiveCount,
  sortKeyLabel,
  thumbnailInEffect,
  viewTypeLabel,
  type AutomaticKind,
  type AutomaticList,
  type CardSettings,
  type ViewSort,
  type ViewSource
} from './state';

export type PanelPage = 'root' | 'source' | 'sourceTypes' | 'sourceAutomatic' | 'display' | 'filters' | 'sort' | 'cards' | 'columns' | 'limit';

export const PAGE_TITLES: Readonly<Record<PanelPage, string>> = {
  root: '',
  source: 'Source',
  sourceTypes: 'Types affichés',
  sourceAutomatic: 'Liste automatique',
  display: 'Affichage',
  filters: 'Filtres',
  sort: 'Tri',
  cards: 'Cartes',
  columns: 'Colonnes',
  limit: 'Nombre affiché'
};

export const BACK_LABEL = 'Retour aux réglages';

/** The two source sub-pages lead back to the source page; the others to the root. */
export const backTarget = (page: PanelPage): PanelPage => (page === 'sourceTypes' || page === 'sourceAutomatic' ? 'source' : 'root');

export type RootInput = {
  source: ViewSource;
  sourceLabel: string;
  viewType: string;
  activeFilterCount: number;
  autoSource: AutomaticKind | null;
  sort: ViewSort;
  sortable: readonly { id: string; name: string }[];
  cards: CardSettings;
  typeHasImage: boolean;
  hasLocalColumnOptions: boolean;
  localColumnCount: number;
  limit: number | null;
};

export type RootRow = { page: PanelPage; label: string; value: string };

export function sortSummary(source: ViewSource, autoSource: AutomaticKind | null, sort: ViewSort, sortable: readonly { id: string; name: string }[]): string {
  if (source === 'auto') return automaticList(autoSource).orderLabel;
  if (sort.by === 'manual') return 'Manuel';
  return `${sortKeyLabel(sort.by, sortable)} ${directionLabel(sort.direction)}`;
}

export const cardsSummary = (cards: CardSettings, typeHasImage: boolean): string =>
  `${CARD_SIZE_LABELS[cards.size]} · ${THUMBNAIL_LABELS[thumbnailInEffect(cards, typeHasImage)]}`;

export function rootRows(input: RootInput): RootRow[] {
  const rows: RootRow[] = [
    { page: 'source', label: 'Source', value: input.sourceLabel },
    { page: 'display', label: 'Affichage', value: viewTypeLabel(input.viewType) }
  ];
  if (input.source === 'type') {
    rows.push({ page: 'filters', label: 'Filtres', value: input.activeFilterCount === 0 ? 'Aucun' : String(input.activeFilterCount) });
  }
  rows.push({ page: 'sort', label: 'Tri', value: sortSummary(input.source, input.autoSource, input.sort, input.sortable) });
  if (input.viewType === 'gallery' || input.viewType === 'carousel') {
    rows.push({ page: 'cards', label: 'Cartes', value: cardsSummary(input.cards, input.typeHasImage) });
  }
  if (input.viewType === 'table' && input.hasLocalColumnOptions) {
    rows.push({ page: 'columns', label: 'Colonnes', value: input.localColumnCount === 0 ? 'Type' : `+${input.localColumnCount}` });
  }
  rows.push({ page: 'limit', label: 'Nombre affiché', value: input.limit === null ? 'Tout' : String(input.limit) });
  return rows;
}

// ---- source page ---------------------------------------------------------------------

export function freeViewHint(source: ViewSource, viewType: string): string {
  if (source === 'manual') return 'Des objets choisis à la main. Les retirer ne les supprime pas ; rien n’est rangé dans l’arbre.';
  const base =
    source === 'auto' ? 'Figer : garde les objets affichés, qui ne changent plus d’eux-mêmes.' : 'Figer : garde les objets affichés et ne suit plus le type.';
  return viewType === 'kanban' ? `${base} Le Kanban devient une Galerie.` : base;
}

export const typeSourceHint = (source: ViewSource, sourceLabel: string): string =>
  source === 'type' ? sourceLabel : 'La vue suit un ou plusieurs types : un nouvel objet y apparaît tout seul.';

export const automaticSourceHint = (source: ViewSource, autoSource: AutomaticKind | null): string =>
  source === 'auto' ? automaticList(autoSource).label : 'Récents, favoris, tâches du jour… : la liste se tient à jour toute seule.';

/** Lists offered: all; while the module is off only those without it, plus the current one. */
export function offeredAutomaticLists(projectModuleOn: boolean, source: ViewSource, autoSource: AutomaticKind | null): AutomaticList[] {
  const offered = AUTOMATIC_LISTS.filter((list) => projectModuleOn || !list.needsProjectModule);
  if (source === 'auto') {
    const current = automaticList(autoSource);
    if (!offered.some((list) => list.kind === current.kind)) offered.push(current);
  }
  return offered.map((list) => automaticListShown(list.kind, projectModuleOn));
}

// ---- sort page -----------------------------------------------------------------------

/** Choosing a key: manual clears the sort; another key keeps the direction, ascending after a manual sort. */
export const sortForKey = (by: string, current: ViewSort): ViewSort =>
  by === 'manual' ? { by: 'manual', direction: 'ascending' } : { by, direction: current.by === 'manual' ? 'ascending' : current.direction };

export const automaticSortHint = (autoSource: AutomaticKind | null): string =>
  `L’ordre fait partie de la liste « ${automaticList(autoSource).label} » : il ne se change pas.`;

// ---- limit page ----------------------------------------------------------------------

export const limitChoiceLabel = (limit: number | null): string => (limit === null ? 'Tout afficher' : `${limit} premiers`);

/** What "Autre" shows: the limit when it is not one of the choices. */
export const otherLimitText = (limit: number | null): string => (limit !== null && !LIMIT_CHOICES.includes(limit) ? String(limit) : '');

/** A typed limit: a whole number above 0, else nothing to write. */
export const typedLimit = (text: string): number | null => readPositiveCount(text);

// ---- columns page --------------------------------------------------------------------

/** The options and the names shown, once each, by plain character codes. */
export function columnNames(options: readonly string[], shown: readonly string[]): string[] {
  return [...new Set([...options, ...shown])].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// ---- type checklist ------------------------------------------------------------------

export const typesMatching = <T extends { id: string; name: string }>(types: readonly T[], search: string, projectModuleOn: boolean): T[] => {
  const needle = search.trim().toLocaleLowerCase('fr');
  return types.filter((type) => (projectModuleOn || type.id !== 'task') && type.name.toLocaleLowerCase('fr').includes(needle));
};

export const toggleTypeSelection = (selected: readonly string[], id: string): string[] =>
  selected.includes(id) ? selected.filter((held) => held !== id) : [...selected, id];

/** The highlight after a key in the search field, or null for a key the list does not take. */
export function moveHighlight(key: string, highlight: number, count: number): number | null {
  if (key === 'ArrowDown') return Math.min(highlight + 1, Math.max(count - 1, 0));
  if (key === 'ArrowUp') return Math.max(highlight - 1, 0);
  return null;
}
