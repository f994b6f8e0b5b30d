// The quick-access palette's state: what is typed, the mode, the filters,
// the hits of the native content search and the ids that satisfy the
// property clause. Titles are matched by the palette itself; only contents
// and properties are searched natively, once the typing pauses. Each native
// answer is applied only while no newer request was made, so a late answer
// never replaces a fresher one (and none lands after the palette closed).
//
// Also here: the open state of the quick-task dialog.

import { quickAccessPropertyMatches, quickAccessSearch, type ContentHit, type QuickAccessFilters } from '../api/commands/search';
import type { PropertyFilterClause } from '../api/records';
import { parseIsoDate } from '../api/values';
import { activeWorkspace } from './active.svelte';
import { systemClock, type Clock, type TimerHandle } from './clock';

export type QuickAccessMode = 'all' | 'titles' | 'content';
export type DatePresetKind = 'today' | 'last7Days' | 'last30Days';
export type ModifiedDate = { kind: DatePresetKind } | { kind: 'range'; from: string | null; to: string | null };
export type QuickAccessClause = { propertyDefinitionId: string; value: { kind: 'literal'; value: string } };

export type QuickAccessFilterState = {
  objectTypeIds: string[];
  createdBy: string[];
  updatedBy: string[];
  modifiedDate: ModifiedDate | null;
  updatedAfter: number | null;
  updatedBefore: number | null;
  property: QuickAccessClause | null;
};

export const DATE_PRESETS: readonly { kind: DatePresetKind; label: string }[] = [
  { kind: 'today', label: "Aujourd'hui" },
  { kind: 'last7Days', label: '7 derniers jours' },
  { kind: 'last30Days', label: '30 derniers jours' }
];

export const CONTENT_SEARCH_DELAY_MS = 200;

export function emptyQuickAccessFilters(): QuickAccessFilterState {
  return { objectTypeIds: [], createdBy: [], updatedBy: [], modifiedDate: null, updatedAfter: null, updatedBefore: null, property: null };
}

/** A clause filters only with a literal that is neither empty nor an empty JSON string. */
export function isClauseFilled(clause: QuickAccessClause | null | undefined): clause is QuickAccessClause {
  if (!clause) return false;
  const literal = clause.value.value;
  return literal !== '' && literal !== '""';
}

const seconds = (date: Date) => Math.floor(date.getTime() / 1000);

/**
 * The bounds of a date choice at `nowMs`, in whole seconds. Days are counted
 * on the local calendar, so a clock change inside the span moves nothing.
 */
export function dateBounds(choice: ModifiedDate | null, nowMs: number): { updatedAfter: number | null; updatedBefore: number | null } {
  if (!choice) return { updatedAfter: null, updatedBefore: null };
  const now = new Date(nowMs);
  const daysBack = (days: number) => seconds(new Date(now.getFullYear(), now.getMonth(), now.getDate() - days));
  switch (choice.kind) {
    case 'today':
      return { updatedAfter: daysBack(0), updatedBefore: null };
    case 'last7Days':
      return { updatedAfter: daysBack(6), updatedBefore: null };
    case 'last30Days':
      return { updatedAfter: daysBack(29), updatedBefore: null };
    case 'range': {
      const from = parseIsoDate(choice.from);
      const to = parseIsoDate(choice.to);
      const after = from ? seconds(from) : null;
      const before = to ? seconds(new Date(to.getFullYear(), to.getMonth(), to.getDate() + 1)) - 1 : null;
      return { updatedAfter: after, updatedBefore: before };
    }
  }
}

/** The state with its date bounds for `nowMs`; the same object when they did not change. */
export function withDateBounds(state: QuickAccessFilterState, nowMs: number): QuickAccessFilterState {
  const bounds = dateBounds(state.modifiedDate, nowMs);
  if (bounds.updatedAfter === state.updatedAfter && bounds.updatedBefore === state.updatedBefore) return state;
  return { ...state, ...bounds };
}

/** The native search's filter argument: only the keys in force. */
export function quickAccessFilterArgument(state: QuickAccessFilterState): QuickAccessFilters {
  const argument: QuickAccessFilters = {};
  if (state.objectTypeIds.length > 0) argument.objectTypeIds = [...state.objectTypeIds];
  if (state.createdBy.length > 0) argument.createdBy = [...state.createdBy];
  if (state.updatedBy.length > 0) argument.updatedBy = [...state.updatedBy];
  if (state.updatedAfter !== null) argument.updatedAfter = state.updatedAfter;
  if (state.updatedBefore !== null) argument.updatedBefore = state.updatedBefore;
  if (isClauseFilled(state.property)) {
    argument.property = { property_definition_id: state.property.propertyDefinitionId, value: { ...state.property.value } };
  }
  return argument;
}

export type QuickAccessDeps = {
  workspaceId(): string;
  search(query: string, filters: QuickAccessFilters): Promise<ContentHit[]>;
  propertyMatches(clause: PropertyFilterClause): Promise<string[] | null>;
  clock: Clock;
};

export function createQuickAccessStore(deps: QuickAccessDeps) {
  let open = $state(false);
  let draggingOut = $state(false);
  let query = $state('');
  let mode = $state<QuickAccessMode>('all');
  let filters = $state.raw<QuickAccessFilterState>(emptyQuickAccessFilters());
  let contentHits = $state.raw<ContentHit[]>([]);
  let loading = $state(false);
  // Only while the native search runs, not while the keys come: the
  // palette's spinner turns then, and a spinner turning under every key
  // was a repaint at every frame of the typing.
  let searching = $state(false);
  let selectedIndex = $state(0);
  let propertyMatchIds = $state.raw<ReadonlySet<string> | null>(null);

  let lastWorkspace: string | null = null;
  let searchGeneration = 0;
  let searchTimer: TimerHandle | null = null;
  let propertyGeneration = 0;

  function cancelSearch(): void {
    if (searchTimer !== null) deps.clock.clearTimeout(searchTimer);
    searchTimer = null;
    searchGeneration += 1;
    loading = false;
    searching = false;
  }

  function scheduleSearch(): void {
    cancelSearch();
    const trimmed = query.trim();
    if (trimmed === '' || mode === 'titles') {
      // The same empty list stays: a new one would rebuild the results for nothing.
      if (contentHits.length > 0) contentHits = [];
      return;
    }
    loading = true;
    const generation = searchGeneration;
    const argument = quickAccessFilterArgument(filters);
    searchTimer = deps.clock.setTimeout(() => {
      searchTimer = null;
      searching = true;
      deps
        .search(trimmed, argument)
        .catch(() => [] as ContentHit[])
        .then((hits) => {
          if (generation !== searchGeneration) return;
          contentHits = Array.isArray(hits) ? hits : [];
          loading = false;
          searching = false;
        });
    }, CONTENT_SEARCH_DELAY_MS);
  }

  function refreshPropertyMatches(): void {
    propertyGeneration += 1;
    const clause = filters.property;
    if (!isClauseFilled(clause)) {
      propertyMatchIds = null;
      return;
    }
    const generation = propertyGeneration;
    // Nothing passes until the answer says which objects do.
    propertyMatchIds = new Set();
    deps
      .propertyMatches({ propertyDefinitionId: clause.propertyDefinitionId, value: { ...clause.value } })
      .then(
        (ids) => (Array.isArray(ids) ? new Set(ids) : null),
        () => null
      )
      .then((ids) => {
        if (generation === propertyGeneration) propertyMatchIds = ids;
      });
  }

  const store = {
    get open(): boolean {
      return open;
    },
    get draggingOut(): boolean {
      return draggingOut;
    },
    get query(): string {
      return query;
    },
    get mode(): QuickAccessMode {
      return mode;
    },
    get filters(): QuickAccessFilterState {
      return filters;
    },
    get contentHits(): readonly ContentHit[] {
      return contentHits;
    },
    get loading(): boolean {
      return loading;
    },
    /** The native search sent and not answered yet. */
    get searching(): boolean {
      return searching;
    },
    get selectedIndex(): number {
      return selectedIndex;
    },
    get propertyMatchIds(): ReadonlySet<string> | null {
      return propertyMatchIds;
    },
    show(): void {
      const workspaceId = deps.workspaceId();
      if (workspaceId !== lastWorkspace) {
        store.reset();
        lastWorkspace = workspaceId;
      }
      open = true;
      selectedIndex = 0;
      filters = withDateBounds(filters, deps.clock.now());
      refreshPropertyMatches();
      scheduleSearch();
    },
    hide(): void {
      open = false;
      draggingOut = false;
      cancelSearch();
      // Kept hits may answer an older query than the kept one: the next opening searches afresh.
      if (contentHits.length > 0) contentHits = [];
    },
    startDraggingOut(): void {
      draggingOut = true;
    },
    finishDraggingOut(): void {
      const was = draggingOut;
      draggingOut = false;
      if (was) store.hide();
    },
    setQuery(text: string): void {
      if (text === query) return;
      query = text;
      selectedIndex = 0;
      scheduleSearch();
    },
    setMode(next: QuickAccessMode): void {
      if (next === mode) return;
      mode = next;
      selectedIndex = 0;
      scheduleSearch();
    },
    setFilters(next: QuickAccessFilterState): void {
      const clauseChanged = JSON.stringify(next.property) !== JSON.stringify(filters.property);
      filters = next;
      selectedIndex = 0;
      if (clauseChanged) refreshPropertyMatches();
      scheduleSearch();
    },
    setSelectedIndex(index: number): void {
      selectedIndex = index;
    },
    reset(): void {
      cancelSearch();
      propertyGeneration += 1;
      query = '';
      mode = 'all';
      filters = emptyQuickAccessFilters();
      contentHits = [];
      selectedIndex = 0;
      propertyMatchIds = null;
    }
  };
  return store;
}

export type QuickAccessStore = ReturnType<typeof createQuickAccessStore>;

export const quickAccessStore: QuickAccessStore = createQuickAccessStore({
  workspaceId: () => activeWorkspace.id,
  search: (query, filters) => quickAccessSearch(query, filters),
  propertyMatches: (clause) => quickAccessPropertyMatches(clause),
  clock: systemClock
});

function createQuickTaskDialog() {
  let open = $state(false);
  return {
    get open(): boolean {
      return open;
    },
    show(): void {
      open = true;
    },
    hide(): void {
      open = false;
    }
  };
}

/** Whether the quick-task dialog is shown; the page draws the dialog while it is. */
export const quickTaskDialog = createQuickTaskDialog();
