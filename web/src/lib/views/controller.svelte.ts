// The live controller behind one collection view. It reads the host's
// attributes on every access (a write by another window, an undo step or a
// peer shows at once), turns them and the stores into the arranged and
// limited list of objects, and turns user actions into attribute writes
// through the host's callbacks, with undo toasts where a change can surprise.
//
// The query of a type view starts when its result is read and its inputs
// (filters, active object, refresh generation) differ from the last query's;
// an answer is applied only when it answers the newest query and those
// inputs still hold. Everything runs on the page's single thread. After
// `destroy` nothing it started writes anything.

import { failureText } from '../api/command';
import { emptyViewFilters, type ObjectRecord, type ObjectTypeRecord, type ViewFilters } from '../api/records';
import { parseStoredValue, type PropertyDefinition, type PropertyValue } from '../api/values';
import { sameItems } from '../stores/reuse';
import type { ToastAction, ToastType } from '../ui/toasts.svelte';
import {
  arrangeObjects,
  automaticListIds,
  dropAnswer,
  mergeVisibleOrder,
  movedNextTo,
  movedToIndex,
  type DropAnswer,
  type DropContext,
  type SortReader
} from './arrange';
import {
  automaticList,
  parseViewFilters,
  readIdList,
  readViewState,
  serializeViewFilters,
  viewStateCodecs,
  writeCards,
  writeIdList,
  writePositiveCount,
  writeSort,
  type AutomaticKind,
  type CardSettings,
  type ViewAttributes,
  type ViewSort,
  type ViewSource,
  type ViewState
} from './state';

export const UNDO_TOAST_MS = 6000;
export const SORT_NOW_MANUAL = 'Tri passé en Manuel';
export const UNTITLED = 'Sans titre';

export type ViewHost = {
  /** Read on every access: the host's current attributes. */
  readonly attributes: Partial<ViewAttributes>;
  onFiltersChange(filtersJson: string, objectTypeId: string): void;
  onGroupByChange(propertyDefinitionId: string): void;
  onAttributesChange(partial: Partial<ViewAttributes>): void;
};

export type CreatedObject = { id: string; objectTypeId: string };

export type ControllerDeps = {
  workspace: {
    byId(id: string): ObjectRecord | undefined;
    allObjects(): readonly ObjectRecord[];
    readonly allLoaded: boolean;
    readonly activeObjectId: string;
    ensureAllLoaded(): Promise<void>;
    queryForView(filters: ViewFilters, hostObjectId: string | null): Promise<ObjectRecord[]>;
    valuesOf(objectId: string): readonly PropertyValue[];
    setValue(objectId: string, definitionId: string, value: unknown): Promise<boolean>;
    setRelations(objectId: string, definitionId: string, targetIds: readonly string[]): Promise<boolean>;
    setPendingTitleFocus(objectId: string): void;
    openObject(id: string, options: { inNewTab?: boolean }): void;
  };
  types: {
    byId(typeId: string): ObjectTypeRecord | undefined;
    definitionsOf(typeId: string): readonly PropertyDefinition[];
  };
  pm: {
    readonly enabled: boolean;
    readonly tasks: readonly { id: string; archived_at: number | null }[];
    readonly lists: {
      myDay: { toDo: readonly { id: string }[]; today: readonly { id: string }[]; overdue: readonly { id: string }[] };
      overdueTasks: readonly { id: string }[];
      stalledValidations: readonly { id: string }[];
      agingTriage: readonly { id: string }[];
    };
  };
  favoriteIds(): readonly string[];
  recentIds(): readonly string[];
  refreshGeneration(): number;
  readOnly(): boolean;
  authorName(authorId: string): string;
  /** An untitled object of the type without a place (whiteboards and tasks by their own creators). */
  createObjectOfType(typeId: string): Promise<CreatedObject | null>;
  /** The page's object-opening action, in a new tab: a task opens in the project space. */
  openElsewhere(objectId: string, typeId: string): void;
  toast(message: string, type: ToastType, action?: ToastAction, durationMs?: number): void;
};

const SORTABLE_KINDS = new Set(['text', 'number', 'date', 'time', 'checkbox', 'single_select', 'multi_select', 'person']);

const attributeText = (attributes: Partial<ViewAttributes>, key: keyof ViewAttributes): string => {
  const value = attributes[key];
  if (typeof value === 'string') return value;
  return key === 'viewType' ? 'table' : '';
};

/** The value a new object gets for a clause, or undefined when the clause sets nothing. */
function clauseValue(definition: PropertyDefinition, text: string): unknown {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  return definition.valueKind === 'multi_select' ? [parsed] : parsed;
}

/**
 * Creates an object of the type that the view's property clauses would show:
 * values first, one by one, then relations. Tags and the two flags cannot be
 * given to a new object and are left alone.
 */
export async function createObjectMatchingFilters(
  filters: ViewFilters,
  hostObjectId: string | null,
  typeId: string,
  deps: Pick<ControllerDeps, 'workspace' | 'types' | 'createObjectOfType'>
): Promise<CreatedObject | null> {
  const created = await deps.createObjectOfType(typeId);
  if (!created) return null;
  const own = new Map(deps.types.definitionsOf(typeId).map((definition) => [definition.id, definition]));
  const values: [string, unknown][] = [];
  const relations = new Map<string, string[]>();
  for (const clause of filters.properties) {
    const definition = own.get(clause.propertyDefinitionId);
    if (!definition) continue;
    if (definition.valueKind === 'relation') {
      const target = clause.value.kind === 'current_object' ? (hostObjectId ?? '') : clause.value.value;
      if (target !== '') relations.set(definition.id, [target]);
      continue;
    }
    if (clause.value.kind !== 'literal') continue;
    const value = clauseValue(definition, clause.value.value);
    if (value !== undefined) values.push([definition.id, value]);
  }
  for (const [definitionId, value] of values) await deps.workspace.setValue(created.id, definitionId, value);
  for (const [definitionId, targets] of relations) await deps.workspace.setRelations(created.id, definitionId, targets);
  return created;
}

export function collectionViewController(host: ViewHost, deps: ControllerDeps) {
  let mounted = true;
  const attr = (key: keyof ViewAttributes) => attributeText(host.attributes, key);

  // Read again only when an attribute text changed: a free view's items can hold thousands of ids.
  const stateKeys = ['source', 'items', 'order', 'sort', 'autoSource', 'limit', 'height', 'cards'] as const;
  let readTexts: string[] = [];
  let readState: ViewState | null = null;
  const currentState = (): ViewState => {
    const texts = stateKeys.map(attr);
    if (readState === null || !sameItems(texts, readTexts)) {
      readTexts = texts;
      readState = readViewState(host.attributes);
    }
    return readState;
  };
  let filterTexts: string[] = [];
  let readFilters: ViewFilters = emptyViewFilters();
  const currentFilters = (): ViewFilters => {
    if (state.source !== 'type') return emptyViewFilters();
    const texts = [attr('filters'), attr('objectTypeId')];
    if (!sameItems(texts, filterTexts)) {
      filterTexts = texts;
      readFilters = parseViewFilters(texts[0], texts[1]);
    }
    return readFilters;
  };
  const state = $derived(currentState());
  const filters = $derived(currentFilters());
  const singleTypeId = $derived(filters.objectTypeIds.length === 1 ? filters.objectTypeIds[0] : '');
  const awaitingType = $derived(attr('source') === 'type' && filters.objectTypeIds.length === 0);
  const singleTypeDefinitions = $derived(singleTypeId ? deps.types.definitionsOf(singleTypeId) : []);
  const ofKind = (kinds: (kind: string) => boolean) => singleTypeDefinitions.filter((definition) => kinds(definition.valueKind));
  const groupByDefinitions = $derived(ofKind((kind) => kind === 'single_select'));
  const imageDefinitions = $derived(ofKind((kind) => kind === 'image'));
  const sortableDefinitions = $derived(ofKind((kind) => SORTABLE_KINDS.has(kind)));
  const chosenOf = (definitions: readonly PropertyDefinition[]) =>
    definitions.find((definition) => definition.id === attr('groupByPropertyId')) ?? definitions[0] ?? null;

  // ---- the query of a type view -------------------------------------------------------
  let queryIds = $state.raw<string[]>([]);
  let querySettled = $state(false);
  let queryError = $state<string | null>(null);
  let loadFinished = $state(false);
  let startedKey: string | null = null;
  let newestQuery = 0;
  let loadAsked = false;

  const queryKey = (): string =>
    JSON.stringify([serializeViewFilters({ ...filters, localColumnNames: [] }), deps.workspace.activeObjectId, deps.refreshGeneration()]);

  async function runQuery(query: number, key: string, asked: ViewFilters, hostObjectId: string | null): Promise<void> {
    let found: ObjectRecord[] | null = null;
    let failure: string | null = null;
    try {
      found = await deps.workspace.queryForView(asked, hostObjectId);
    } catch (error) {
      failure = failureText(error);
    }
    if (!mounted || query !== newestQuery || state.source !== 'type' || queryKey() !== key) return;
    if (found) {
      const ids = found.map((object) => object.id);
      if (!sameItems(ids, queryIds)) queryIds = ids;
    }
    queryError = failure;
    querySettled = true;
  }

  /** Starts what the current inputs need: the type query, or the full load of the other sources. */
  function pull(): void {
    if (!mounted) return;
    if (state.source !== 'type') {
      startedKey = null;
      if (loadAsked) return;
      loadAsked = true;
      queueMicrotask(() => {
        deps.workspace
          .ensureAllLoaded()
          .catch(() => {})
          .finally(() => {
            if (mounted) loadFinished = true;
          });
      });
      return;
    }
    if (awaitingType) return;
    const key = queryKey();
    if (key === startedKey) return;
    startedKey = key;
    const query = ++newestQuery;
    const asked = filters;
    const hostObjectId = deps.workspace.activeObjectId || null;
    queueMicrotask(() => void runQuery(query, key, asked, hostObjectId));
  }

  // ---- the objects shown -----------------------------------------------------------------
  const sourceIds = $derived.by((): readonly string[] => {
    if (state.source === 'manual') return state.items;
    if (state.source === 'auto') {
      return automaticListIds(state.autoSource, {
        recentIds: deps.recentIds(),
        favoriteIds: deps.favoriteIds(),
        projectModuleOn: deps.pm.enabled,
        myDay: deps.pm.lists.myDay,
        overdueTasks: deps.pm.lists.overdueTasks,
        stalledValidations: deps.pm.lists.stalledValidations,
        agingTriage: deps.pm.lists.agingTriage,
        allObjects: state.autoSource === 'recentlyModified' ? deps.workspace.allObjects() : []
      });
    }
    return awaitingType ? [] : queryIds;
  });

  /** Task objects: all hidden while the project module is off; else only live tasks, once tasks are known. */
  const taskRule = $derived.by((): 'hide' | 'show' | Set<string> => {
    if (!deps.pm.enabled) return 'hide';
    const tasks = deps.pm.tasks;
    if (tasks.length === 0) return 'show';
    const live = new Set<string>();
    for (const task of tasks) if (task.archived_at === null) live.add(task.id);
    return live;
  });

  // The objects and their order stay the same list while they are the same
  // objects in the same order (a refresh that changed none of them): what
  // reads them, the sort and the layouts, does not run again.
  let heldResolved: ObjectRecord[] = [];
  const resolved = $derived.by((): ObjectRecord[] => {
    const rule = taskRule;
    const out: ObjectRecord[] = [];
    for (const id of sourceIds) {
      const object = deps.workspace.byId(id);
      if (!object) continue;
      if (object.objectTypeId === 'task' && (rule === 'hide' || (rule !== 'show' && !rule.has(object.id)))) continue;
      out.push(object);
    }
    if (!sameItems(out, heldResolved)) heldResolved = out;
    return heldResolved;
  });

  const sortReader: SortReader = {
    typeName: (typeId) => deps.types.byId(typeId)?.name ?? '',
    authorName: (authorId) => deps.authorName(authorId),
    valueOf: (objectId, definitionId) => {
      const held = deps.workspace.valuesOf(objectId).find((value) => value.propertyDefinitionId === definitionId);
      return held ? parseStoredValue(held.value) : undefined;
    }
  };

  let heldArranged: ObjectRecord[] = [];
  const arrangedNow = $derived.by((): ObjectRecord[] => {
    if (state.source === 'auto') return resolved;
    const arranged = arrangeObjects(resolved, state.source === 'manual' ? state.items : state.order, state.sort, sortReader);
    if (!sameItems(arranged, heldArranged)) heldArranged = arranged;
    return heldArranged;
  });

  const isLoading = $derived(
    state.source === 'type' ? !awaitingType && !querySettled : !(deps.workspace.allLoaded || loadFinished)
  );
  let lastSettled: ObjectRecord[] | null = null;
  const shown = (): ObjectRecord[] => {
    pull();
    if (!isLoading) {
      lastSettled = arrangedNow;
      return arrangedNow;
    }
    return lastSettled ?? arrangedNow;
  };

  const collection = {
    /** The ids of the query or list before resolving and arranging; kept as is when an answer repeats them. */
    get ids(): readonly string[] {
      pull();
      return sourceIds;
    },
    get arrangedObjects(): ObjectRecord[] {
      return shown();
    },
    get objects(): ObjectRecord[] {
      const arranged = shown();
      return state.limit === null ? arranged : arranged.slice(0, state.limit);
    },
    get totalCount(): number {
      return shown().length;
    },
    get loading(): boolean {
      pull();
      return isLoading && lastSettled === null;
    },
    get error(): string | null {
      pull();
      return queryError;
    },
    /** Type views only: the table puts a new row first, renames or drops one before the next query. */
    update(change: (objects: ObjectRecord[]) => ObjectRecord[]): void {
      if (state.source !== 'type') return;
      const current: ObjectRecord[] = [];
      for (const id of queryIds) {
        const object = deps.workspace.byId(id);
        if (object) current.push(object);
      }
      queryIds = change(current).map((object) => object.id);
    }
  };

  const arrangedIds = (): string[] => collection.arrangedObjects.map((object) => object.id);
  const readOnly = () => deps.readOnly();

  // ---- reordering ------------------------------------------------------------------------
  function writeOrder(newOrder: string[], arranged: string[]): void {
    if (sameItems(newOrder, arranged)) return;
    const listKey = state.source === 'manual' ? 'items' : 'order';
    const merged = writeIdList(mergeVisibleOrder(state[listKey], arranged, newOrder));
    const previousSort = attr('sort');
    const previousList = attr(listKey);
    const wasSorted = state.sort.by !== 'manual';
    host.onAttributesChange({ [listKey]: merged, sort: '' });
    if (!wasSorted) return;
    deps.toast(
      SORT_NOW_MANUAL,
      'info',
      {
        label: 'Annuler',
        handler: () => {
          // Only while the attributes still hold exactly this reorder's write.
          if (!mounted || attr('sort') !== '' || attr(listKey) !== merged) return;
          host.onAttributesChange({ sort: previousSort, [listKey]: previousList });
        }
      },
      UNDO_TOAST_MS
    );
  }

  // ---- manual membership ---------------------------------------------------------------
  const editsMembership = () => !readOnly() && state.source === 'manual';
  function appendItem(id: string): void {
    const items = readIdList(attr('items'));
    if (items.includes(id)) return;
    host.onAttributesChange({ items: writeIdList([...items, id]) });
  }

  // ---- settings ------------------------------------------------------------------------
  function defaultGroupFor(viewType: string, typeId: string): string {
    const definitions = deps.types.definitionsOf(typeId);
    const firstOf = (kind: string) => definitions.find((definition) => definition.valueKind === kind)?.id ?? '';
    if (viewType === 'kanban') return firstOf('single_select');
    if (viewType === 'gallery' || viewType === 'carousel') return firstOf('image');
    return '';
  }

  const settings = {
    get source(): ViewSource {
      return state.source;
    },
    get autoSource(): AutomaticKind | null {
      return state.source === 'auto' ? state.autoSource : null;
    },
    get awaitingType(): boolean {
      return awaitingType;
    },
    get viewType(): string {
      return attr('viewType');
    },
    get sort(): ViewSort {
      return state.sort;
    },
    get cards(): CardSettings {
      return state.cards;
    },
    get limit(): number | null {
      return state.limit;
    },
    get height(): number | null {
      return state.height;
    },
    get singleTypeId(): string {
      return singleTypeId;
    },
    get groupByDefinitions(): PropertyDefinition[] {
      return groupByDefinitions;
    },
    get groupByDefinition(): PropertyDefinition | null {
      return chosenOf(groupByDefinitions);
    },
    get imageDefinitions(): PropertyDefinition[] {
      return imageDefinitions;
    },
    get imageDefinition(): PropertyDefinition | null {
      return chosenOf(imageDefinitions);
    },
    get sortableDefinitions(): PropertyDefinition[] {
      return sortableDefinitions;
    },
    setViewType(viewType: string): void {
      if (attr('viewType') !== viewType) host.onAttributesChange({ viewType });
    },
    setSort(sort: ViewSort): void {
      host.onAttributesChange({ sort: writeSort(sort) });
    },
    setCards(cards: CardSettings): void {
      host.onAttributesChange({ cards: writeCards(cards) });
    },
    setLimit(limit: number | null): void {
      host.onAttributesChange({ limit: writePositiveCount(limit) });
    },
    setHeight(height: number | null): void {
      host.onAttributesChange({ height: writePositiveCount(height) });
    },
    setGroupByPropertyId(id: string): void {
      host.onGroupByChange(id);
    },
    freezeAsFreeView(): void {
      if (state.source === 'manual') return;
      const change: Partial<ViewAttributes> = {
        source: 'manual',
        items: writeIdList(arrangedIds()),
        order: '',
        filters: '',
        objectTypeId: '',
        autoSource: ''
      };
      if (attr('viewType') === 'kanban') change.viewType = 'gallery';
      host.onAttributesChange(change);
    },
    setTypes(typeIds: readonly string[]): void {
      const current = filters.objectTypeIds;
      const fromType = state.source === 'type';
      const sameSet = fromType && typeIds.length === current.length && typeIds.every((id) => current.includes(id));
      const next: ViewFilters = fromType
        ? { ...filters, objectTypeIds: [...typeIds], properties: sameSet ? filters.properties : [] }
        : { ...emptyViewFilters(), objectTypeIds: [...typeIds] };
      let groupBy = attr('groupByPropertyId');
      if (!sameSet) groupBy = typeIds.length === 1 ? defaultGroupFor(attr('viewType'), typeIds[0]) : '';
      const change: Partial<ViewAttributes> = {
        source: viewStateCodecs.source.write('type', true),
        items: '',
        objectTypeId: typeIds[0] ?? '',
        filters: serializeViewFilters(next),
        groupByPropertyId: groupBy,
        autoSource: ''
      };
      if (state.source === 'auto' && state.limit !== null && state.limit === automaticList(state.autoSource).defaultLimit) change.limit = '';
      host.onAttributesChange(change);
    },
    setAutomaticSource(kind: AutomaticKind): void {
      if (state.source === 'auto' && state.autoSource === kind) return;
      const previousDefault = state.source === 'auto' ? automaticList(state.autoSource).defaultLimit : undefined;
      const keepLimit = state.limit !== null && state.limit !== previousDefault;
      const change: Partial<ViewAttributes> = {
        source: 'auto',
        autoSource: kind,
        items: '',
        order: '',
        filters: '',
        objectTypeId: '',
        sort: '',
        limit: keepLimit ? writePositiveCount(state.limit) : writePositiveCount(automaticList(kind).defaultLimit)
      };
      if (attr('viewType') === 'kanban') change.viewType = 'gallery';
      host.onAttributesChange(change);
    }
  };

  const dropContext = (objectId: string): DropContext => ({
    source: state.source,
    arrangedIds: arrangedIds(),
    awaitingType,
    filters,
    objectTypeId: deps.workspace.byId(objectId)?.objectTypeId ?? null,
    typeName: (typeId) => deps.types.byId(typeId)?.name,
    propertyName: (definitionId) => singleTypeDefinitions.find((definition) => definition.id === definitionId)?.name
  });

  const controller = {
    get source(): ViewSource {
      return state.source;
    },
    get filters(): ViewFilters {
      return filters;
    },
    get readOnly(): boolean {
      return readOnly();
    },
    get singleTypeId(): string {
      return singleTypeId;
    },
    get awaitingType(): boolean {
      return awaitingType;
    },
    get collection() {
      return collection;
    },
    get settings() {
      return settings;
    },
    get reorderable(): boolean {
      return !readOnly() && state.source !== 'auto';
    },
    get mounted(): boolean {
      return mounted;
    },
    updateFilters(next: ViewFilters): void {
      host.onFiltersChange(serializeViewFilters(next), next.objectTypeIds[0] ?? '');
    },
    dropAnswerFor(objectId: string): DropAnswer {
      return dropAnswer(objectId, dropContext(objectId));
    },
    receiveDrop(objectId: string): void {
      if (readOnly()) return;
      const answer = controller.dropAnswerFor(objectId);
      if (answer.kind === 'add') controller.addItem(objectId);
      else if (answer.kind === 'refuse') deps.toast(answer.message, 'info');
    },
    addItem(objectId: string): void {
      if (!editsMembership()) return;
      appendItem(objectId);
    },
    removeItem(object: Pick<ObjectRecord, 'id' | 'name'>): void {
      if (!editsMembership()) return;
      const items = state.items;
      const index = items.indexOf(object.id);
      if (index < 0) return;
      host.onAttributesChange({ items: writeIdList(items.filter((id) => id !== object.id)) });
      deps.toast(
        `« ${object.name || UNTITLED} » retiré de la vue`,
        'info',
        {
          label: 'Annuler',
          handler: () => {
            if (!mounted) return;
            const now = readIdList(attr('items'));
            if (now.includes(object.id)) return;
            now.splice(Math.min(index, now.length), 0, object.id);
            host.onAttributesChange({ items: writeIdList(now) });
          }
        },
        UNDO_TOAST_MS
      );
    },
    async createItem(typeId: string): Promise<CreatedObject | null> {
      if (!editsMembership()) return null;
      const created = await deps.createObjectOfType(typeId);
      if (!created || !mounted) return created;
      appendItem(created.id);
      if (typeId === 'whiteboard' || typeId === 'task') deps.openElsewhere(created.id, typeId);
      else {
        deps.workspace.setPendingTitleFocus(created.id);
        deps.workspace.openObject(created.id, { inNewTab: true });
      }
      return created;
    },
    moveToIndex(objectId: string, index: number): void {
      if (!controller.reorderable) return;
      const arranged = arrangedIds();
      writeOrder(movedToIndex(arranged, objectId, index), arranged);
    },
    reorderNextTo(objectId: string, targetId: string, place: 'before' | 'after'): void {
      if (!controller.reorderable) return;
      const arranged = arrangedIds();
      writeOrder(movedNextTo(arranged, objectId, targetId, place), arranged);
    },
    createObjectMatchingFilters(typeId: string): Promise<CreatedObject | null> {
      return createObjectMatchingFilters(filters, deps.workspace.activeObjectId || null, typeId, deps);
    },
    /** The view is gone: late answers, undo actions and creations write nothing. */
    destroy(): void {
      mounted = false;
    }
  };
  return controller;
}

export type CollectionViewController = ReturnType<typeof collectionViewController>;
