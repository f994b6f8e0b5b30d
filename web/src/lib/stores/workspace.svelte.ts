// The page's picture of the open workspace's objects: objects with their
// values, definitions and resolved relations, the sidebar tree, the trash,
// the open tabs and what the main area shows. Screens read it and change the
// workspace only through its operations: each calls its commands, updates
// the state, reports a refusal with its French sentence and asks for a
// metadata push.
//
// What a load reads back unchanged stays the value held (the same record,
// the same list: see `reuse.ts`), and a container is replaced only when
// something in it changed, so a refresh that finds nothing new wakes
// nothing and redraws nothing. The maps of each object's values,
// definitions, relations and incomplete flag are read entry by entry: a
// change to one object's entry wakes only what reads that entry. The other
// state is replaced as a whole on a change (the object list keeps the order
// it was listed in). Loads answer in any order: a reply
// is applied only when it answers the latest request for its key (the object
// list, the tree, a type, or the values, definitions or relations of one
// object), so a slow reload never puts back what a later one replaced.

import { appliedChanges, attemptCommand, currentProfileId, type AppliedChanges, type CommandError } from '../api/command';
import {
  applyTemplate as applyTemplateCommand,
  createObject,
  createUnplacedWhiteboard as createUnplacedWhiteboardCommand,
  getObject,
  isObjectIncomplete,
  listObjectsByType,
  listObjectsPage,
  planTypeChange as planTypeChangeCommand,
  queryObjectsForView,
  removeObject,
  renameObject,
  saveObjectAsTemplate,
  setObjectType,
  type ObjectPageStart
} from '../api/commands/objects';
import { localMetadataRevision } from '../api/commands/sync';
import {
  listLocalDefinitionsForObjects,
  listPropertyDefinitionsForObject,
  listPropertyValues,
  listPropertyValuesByTypePage,
  listRelationsResolvedByType,
  listRelationsResolvedForObject,
  listRelationValues,
  removePropertyDefinition,
  replaceRelationValues,
  upsertPropertyDefinition,
  writePropertyValue,
  type ValuePageStart
} from '../api/commands/properties';
import { deleteTrashEntry as deleteTrashEntryCommand, emptyTrash as emptyTrashCommand, listTrashEntries, moveTreeEntryToTrash, restoreTrashEntry } from '../api/commands/trash';
import {
  createWhiteboard as createWhiteboardCommand,
  listTreeEntries,
  moveTreeEntry as moveTreeEntryCommand,
  placeObjectInTree,
  removeObjectFromTree,
  reorderTreeEntries as reorderTreeEntriesCommand
} from '../api/commands/tree';
import { buildTree, contentKindOf, hasOwnSurface, isWhiteboardEntry, type TreeNode } from '../api/model';
import type {
  ObjectRecord,
  PropertyDefinition,
  PropertyValue,
  RelationValue,
  ResolvedRelation,
  RetypingOutcome,
  RetypingPlan,
  TemplateApplication,
  TrashEntry,
  TreeListEntry,
  TreePlacement,
  ViewFilters
} from '../api/records';
import { serializeValue } from '../api/values';
import { reportCommandError, showToast } from '../ui/toasts.svelte';
import { SvelteMap } from 'svelte/reactivity';
import { answerOrder } from './answer-order';
import { systemClock, yieldToPage, type Clock, type TimerHandle } from './clock';
import { definitionsShown, writeDefinition } from './definition-writes.svelte';
import { homeScreen } from './home.svelte';
import { pendingWrites } from './pending-writes.svelte';
import { recentObjects } from './recent.svelte';
import { applyReadBack, changedInOrder, compareReadBack, copyInSlices, reuse, reuseList, sameData, type ReadBack } from './reuse';
import { guardReadOnly, metadataRefresh, scheduleMetadataPush, type LoadedTypesRead } from './sync-state.svelte';
import { keepLiveTabs, moveItemById, type SavedTabs, type TabKind } from './tabs';

export type SurfaceKind = 'none' | 'object' | 'whiteboard' | 'objectType' | 'trash';
export type ActiveSurface = { kind: SurfaceKind; id?: string };
export type OpenTab = { id: string; name: string; kind: TabKind };
export type WhiteboardFocus = { whiteboardId: string; frameId?: string; searchQuery?: string };
export type ObjectSummary = { id: string; name: string; objectTypeId: string };

/** Objects per reply of a full load: a page parses in a few milliseconds. */
export const OBJECT_PAGE = 4000;

const readPage = (after: ObjectPageStart) => attemptCommand(() => listObjectsPage(after, OBJECT_PAGE));
/** Values per reply of a Type's load: one reply of a large Type's values would hold the page for its parse alone. */
export const VALUE_PAGE = 10000;
/** Every value of a Type, page by page: each page parses in a task of its own. */
async function listTypeValues(typeId: string): Promise<PropertyValue[]> {
  const all: PropertyValue[] = [];
  let after: ValuePageStart = null;
  for (;;) {
    const page = await listPropertyValuesByTypePage(typeId, after, VALUE_PAGE);
    for (const value of page) all.push(value);
    if (page.length < VALUE_PAGE) return all;
    const last = page[page.length - 1];
    after = { objectId: last.objectId, propertyDefinitionId: last.propertyDefinitionId };
  }
}
const readRevision = async (): Promise<number | null> => {
  try {
    const outcome = await attemptCommand(() => localMetadataRevision());
    return outcome.ok ? outcome.value : null;
  } catch {
    return null;
  }
};
/** Whether the workspace's revision is still the one read before (false when either read failed). */
const sameRevision = async (before: Promise<number | null>): Promise<boolean> => {
  const first = await before;
  return first !== null && (await readRevision()) === first;
};

/** A change stamp is refreshed this long after the last local text edit. */
export const TEXT_EDIT_STAMP_DELAY_MS = 6000;

const NONE: ActiveSurface = { kind: 'none' };
const NO_ENTRIES: readonly never[] = Object.freeze([]);

/** An object's values with one of them replaced, or taken out when it is cleared. */
function withValue(held: readonly PropertyValue[], objectId: string, definitionId: string, value: unknown): readonly PropertyValue[] {
  const others = held.filter((entry) => entry.propertyDefinitionId !== definitionId);
  if (value === null || value === undefined) return others;
  return [...others, { objectId, propertyDefinitionId: definitionId, value: serializeValue(value) }];
}

/** Records by id, in one pass (no pair per record: replies hold ten thousand of them). */
function byIdMap<T extends { id: string }>(records: readonly T[]): Map<string, T> {
  const map = new Map<string, T>();
  for (const record of records) map.set(record.id, record);
  return map;
}

/** The records of a reply grouped by the object they belong to. */
function byObject<T extends { objectId: string }>(records: readonly T[]): Map<string, T[]> {
  const grouped = new Map<string, T[]>();
  for (const record of records) {
    const list = grouped.get(record.objectId);
    if (list) list.push(record);
    else grouped.set(record.objectId, [record]);
  }
  return grouped;
}

/** Each listed object's records of a reply as map entries, an empty list for an object without any. */
function* listsOf<T>(listed: readonly { id: string }[], by: ReadonlyMap<string, T[]>): Generator<readonly [string, T[]]> {
  for (const { id } of listed) yield [id, by.get(id) ?? []];
}

/** Whether two maps hold the same values, by identity, in the same order. */
function sameEntries<V>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>): boolean {
  if (a.size !== b.size) return false;
  const other = b.entries();
  for (const [key, value] of a) {
    const [otherKey, otherValue] = other.next().value as [string, V];
    if (key !== otherKey || value !== otherValue) return false;
  }
  return true;
}

/** The summaries of the objects that are not templates and that `keep` keeps, in the map's order. */
function summariesOf(objects: ReadonlyMap<string, ObjectRecord>, keep: (object: ObjectRecord) => boolean): ObjectSummary[] {
  const found: ObjectSummary[] = [];
  for (const object of objects.values()) {
    if (!object.isTemplate && keep(object)) found.push({ id: object.id, name: object.name, objectTypeId: object.objectTypeId });
  }
  return found;
}

/** Records as the entries of a map by id, without building the map. */
function* byIdEntries<T extends { id: string }>(records: readonly T[]): Generator<readonly [string, T]> {
  for (const record of records) yield [record.id, record];
}

export type WorkspaceStoreDeps = {
  guardReadOnly(): boolean;
  /** `applied`: the changes of a call this store applied whole, which need not be read again. */
  schedulePush(applied?: AppliedChanges): void;
  recordOpening(objectId: string): void;
  hideHome(): void;
  clock: Clock;
  /** The step to a later task, between the slices of a long comparison (the page's scheduler by default). */
  nextTask?: () => Promise<void>;
};

export function createWorkspaceStore(deps: WorkspaceStoreDeps) {
  let objects = $state.raw(new Map<string, ObjectRecord>());
  let objectList: { from: Map<string, ObjectRecord> | null; list: readonly ObjectRecord[] } = { from: null, list: [] };
  // The pickers' lists, made again only once the objects changed: a picker
  // asks at each key, and a large workspace made 100,000 records each time.
  let summaryList: { from: Map<string, ObjectRecord> | null; list: readonly ObjectSummary[] } = { from: null, list: [] };
  let mentionableList: { from: Map<string, ObjectRecord> | null; list: readonly ObjectSummary[] } = { from: null, list: [] };
  let treeEntries = $state.raw(new Map<string, TreeListEntry>());
  let tree = $state.raw<TreeNode[]>([]);
  // Whether this workspace's tree was read once: an empty tree before that is no empty workspace.
  let treeRead = $state(false);
  const values = new SvelteMap<string, PropertyValue[]>();
  const definitions = new SvelteMap<string, PropertyDefinition[]>();
  const relations = new SvelteMap<string, ResolvedRelation[]>();
  const incomplete = new SvelteMap<string, boolean>();
  let loadedTypes = $state.raw(new Map<string, string[]>());
  let openTabs = $state.raw<OpenTab[]>([]);
  let surface = $state.raw<ActiveSurface>(NONE);
  let surfaceBeforeTrash = $state.raw<ActiveSurface>(NONE);
  let trashEntries = $state.raw<readonly TrashEntry[]>([]);
  let expanded = $state.raw(new Set<string>());
  let allLoaded = $state(false);
  let pendingTitleFocus = $state('');
  let pendingWhiteboardFocus = $state.raw<WhiteboardFocus | null>(null);

  // The newest load of the object list under way: a load overtaken by a
  // newer one (a refresh's) is not applied, and leaves the list to that one.
  let newestFullLoad: Promise<void> | null = null;
  // The reads of a Type under way: the screen a click opens shares the read
  // the click began rather than reading its thousands of rows a second time.
  const typeReads = new Map<string, Promise<void>>();
  const textEditTimers = new Map<string, TimerHandle>();
  const relationWrites = pendingWrites<readonly ResolvedRelation[]>();
  const valueWrites = pendingWrites<readonly PropertyValue[]>();

  // ---- which reply may be applied ----------------------------------------------
  // A load's reply is applied only when no newer load of its key was sent (the
  // object list, the tree, a type, one object's values…). `object`: what the
  // store put or dropped of each object, as of when the read or the change
  // that told it was sent; the object list's full load tells of every object.
  const order = answerOrder<'objects' | 'tree' | 'trash' | 'type' | 'values' | 'definitions' | 'relations' | 'incomplete' | 'object'>();
  const ask = order.ask;
  const answers = order.tellsMore;

  const loadFailed = (error: CommandError, message: string) => reportCommandError(error, message, 'info');
  const changeFailed = (error: CommandError, message: string) => reportCommandError(error, message, 'error');

  // ---- readers' helpers -----------------------------------------------------------
  const typeOf = (id: string): string | null => objects.get(id)?.objectTypeId ?? treeEntries.get(id)?.objectTypeId ?? null;
  const isWhiteboard = (id: string): boolean => {
    const typeId = typeOf(id);
    return !!typeId && contentKindOf(typeId) === 'canvas';
  };
  const nameOf = (id: string): string => treeEntries.get(id)?.name ?? objects.get(id)?.name ?? '';
  const exists = (id: string): boolean => objects.has(id) || treeEntries.has(id);
  const shownInTab = (): boolean =>
    (surface.kind === 'object' || surface.kind === 'whiteboard') && !!surface.id && openTabs.some((tab) => tab.id === surface.id);

  const withEntry = <V>(map: Map<string, V>, key: string, value: V): Map<string, V> => {
    const next = new Map(map);
    next.set(key, value);
    return next;
  };
  /** Holds `fresh` for `key`, or keeps the held value when it holds the same data. */
  const hold = <V>(map: Map<string, V>, key: string, fresh: V) => {
    map.set(key, reuse(map.get(key), fresh));
  };
  const sameSummary = (held: ObjectRecord | undefined, next: ObjectRecord | undefined) =>
    !!held && !!next && held.name === next.name && held.objectTypeId === next.objectTypeId && held.isTemplate === next.isTemplate;
  // After changes of what no summary holds (change stamps), the summary lists
  // stay: what is kept by list (the mention index of names) is not made again.
  const keepSummaries = (before: Map<string, ObjectRecord>) => {
    if (summaryList.from === before) summaryList = { ...summaryList, from: objects };
    if (mentionableList.from === before) mentionableList = { ...mentionableList, from: objects };
  };
  const sentNow = order.send;
  const knownSince = (id: string, at: number): boolean => !order.tellsMore('object', at, id);
  // `whole`: the record as read or changed whole, not only its change stamps.
  const putObject = (object: ObjectRecord, at: number, whole = true) => {
    if (whole ? !order.take('object', object.id, at) : knownSince(object.id, at)) return;
    const held = objects.get(object.id);
    if (reuse(held, object) === held) return;
    const before = objects;
    objects = withEntry(objects, object.id, object);
    if (sameSummary(held, object)) keepSummaries(before);
  };
  const dropObject = (id: string, at: number) => {
    if (!order.take('object', id, at)) return;
    if (!objects.has(id)) return;
    const next = new Map(objects);
    next.delete(id);
    objects = next;
  };
  /**
   * Takes in objects read back: the whole list (a full load: what it no
   * longer holds is gone, and the list's order is kept), or some of them
   * (merged in place). An object changed since it was compared keeps its
   * newer state, and so does one the store put or dropped from a change
   * sent after the read was asked (`request`): one made or moved to the
   * trash meanwhile.
   */
  // `copied`: a copy of the held map taken beforehand with the changes found
  // in it, used when it is still the one held.
  type CopiedObjects = { of: Map<string, ObjectRecord>; copy: Map<string, ObjectRecord>; changed: ReadBack<ObjectRecord>[] };
  const takeObjects = (found: readonly ReadBack<ObjectRecord>[], whole: boolean, request: number, copied?: CopiedObjects | null) => {
    const current = objects;
    const anyChangedSince = !order.nothingNewerThan('object', request);
    const read = anyChangedSince ? found.filter(({ key }) => !knownSince(key, request)) : found;
    if (whole) order.takeWhole('object', request);
    else for (const { key } of read) order.take('object', key, request);
    const kept = ({ key, next, held }: ReadBack<ObjectRecord>) => {
      const now = current.get(key);
      return now === held ? next : now;
    };
    if (!whole) {
      let next: Map<string, ObjectRecord> | null = null;
      let summariesHold = true;
      for (const entry of read) {
        const value = kept(entry);
        if (value === undefined || value === current.get(entry.key)) continue;
        next ??= new Map(current);
        summariesHold &&= sameSummary(current.get(entry.key), value);
        next.set(entry.key, value);
      }
      if (!next) return;
      objects = next;
      if (summariesHold) keepSummaries(current);
      return;
    }
    // The scan made with the copy holds while the map is still the one copied
    // and the read is taken whole.
    const copy = copied?.of === current && read === found ? copied : null;
    const changed = copy ? copy.changed : changedInOrder(current, read);
    if (changed) {
      if (changed.length === 0) return;
      const next = copy ? copy.copy : new Map(current);
      for (const { key, next: value } of changed) next.set(key, value);
      objects = next;
      if (changed.every(({ key, next: value }) => sameSummary(current.get(key), value))) keepSummaries(current);
      return;
    }
    const next = new Map<string, ObjectRecord>();
    for (const entry of read) {
      const value = kept(entry);
      if (value !== undefined) next.set(entry.key, value);
    }
    if (anyChangedSince) {
      for (const key of order.takenAfter('object', request)) {
        const value = current.get(key);
        if (value && !next.has(key)) next.set(key, value);
      }
    }
    if (!sameEntries(current, next)) objects = next;
  };
  const slicing = { now: () => deps.clock.now(), nextTask: deps.nextTask ?? yieldToPage };
  /** How many tree entries stand directly under an entry: they move up one level when it goes. */
  const entriesUnder = (id: string) => {
    let count = 0;
    for (const entry of treeEntries.values()) if (entry.parentEntryId === id) count++;
    return count;
  };
  const tellLifted = (lifted: number) => {
    if (lifted === 1) showToast("L'élément rangé dessous a remonté d'un niveau.", 'info');
    else if (lifted > 1) showToast(`Les ${lifted} éléments rangés dessous ont remonté d'un niveau.`, 'info');
  };
  // Whether a rename of `id` shows in what another store or object holds:
  // the project's copy of a task, the target of a relation held here.
  const heldElsewhere = (id: string): boolean => {
    const object = objects.get(id);
    if (!object || object.objectTypeId === 'task') return true;
    for (const held of relations.values()) if (held.some((relation) => relation.targetObjectId === id)) return true;
    return false;
  };
  // The object's record as a full read brings it (its change time with it).
  const readBackObject = async (id: string): Promise<boolean> => {
    const at = sentNow();
    const outcome = await attemptCommand(() => getObject(id));
    if (!outcome.ok || !outcome.value) return false;
    putObject(outcome.value, at);
    return true;
  };
  // The reads of one object's parts after a change: false only when the read
  // failed (a read overtaken by a newer one leaves its part to that one).
  const readValuesOf = async (objectId: string): Promise<boolean> => {
    const request = ask('values', objectId);
    const outcome = await attemptCommand(() => listPropertyValues(objectId));
    if (!answers('values', request, objectId)) return outcome.ok;
    if (!outcome.ok) {
      loadFailed(outcome.error, 'Erreur lors du chargement des propriétés.');
      return false;
    }
    hold(values, objectId, outcome.value);
    return true;
  };
  const readIncompleteFlagOf = async (objectId: string): Promise<boolean> => {
    const request = ask('incomplete', objectId);
    const outcome = await attemptCommand(() => isObjectIncomplete(objectId));
    if (!outcome.ok || !answers('incomplete', request, objectId)) return outcome.ok;
    incomplete.set(objectId, outcome.value === true);
    return true;
  };
  const readStampOf = async (objectId: string): Promise<boolean> => {
    let fresh: ObjectRecord | null;
    const at = sentNow();
    try {
      fresh = await getObject(objectId);
    } catch (error) {
      console.error(`[objects] tampon de modification illisible pour ${objectId} :`, error);
      return false;
    }
    if (!fresh) return false;
    const held = objects.get(objectId);
    if (held && (held.updatedAt !== fresh.updatedAt || held.updatedBy !== fresh.updatedBy)) {
      putObject({ ...held, updatedAt: fresh.updatedAt, updatedBy: fresh.updatedBy }, at, false);
    }
    return true;
  };
  const renameLocally = (id: string, name: string, at: number) => {
    if (knownSince(id, at)) return;
    const object = objects.get(id);
    if (object) putObject({ ...object, name }, at);
    if (openTabs.some((tab) => tab.id === id)) openTabs = openTabs.map((tab) => (tab.id === id ? { ...tab, name } : tab));
  };

  /** After the objects or the tree changed: tabs of vanished ids go, names follow. */
  const cleanUpTabs = () => {
    const kept = openTabs.filter((tab) => exists(tab.id)).map((tab) => ({ ...tab, name: nameOf(tab.id) }));
    const changed = kept.length !== openTabs.length || kept.some((tab, index) => tab.name !== openTabs[index].name);
    if (changed) openTabs = kept;
    if ((surface.kind === 'object' || surface.kind === 'whiteboard') && allLoaded && surface.id && !objects.has(surface.id)) {
      const first = openTabs[0];
      surface = first ? { kind: first.kind, id: first.id } : NONE;
    }
  };

  const placeTab = (tab: OpenTab, inNewTab: boolean) => {
    if (openTabs.some((open) => open.id === tab.id)) return;
    if (inNewTab || !shownInTab()) {
      openTabs = [...openTabs, tab];
      return;
    }
    openTabs = openTabs.map((open) => (open.id === surface.id ? tab : open));
  };

  // A Type's objects, their values and their relations, in one answer to the store.
  async function readType(typeId: string): Promise<void> {
    const request = ask('type', typeId);
    const outcome = await attemptCommand(async () => {
      const listed = await listObjectsByType(typeId);
      const typeValues = await listTypeValues(typeId);
      const typeRelations = await listRelationsResolvedByType(typeId);
      return { listed, typeValues, typeRelations };
    });
    if (!answers('type', request, typeId)) return;
    if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des objets.');
    const { listed, typeValues, typeRelations } = outcome.value;
    const valuesBy = byObject(typeValues);
    const relationsBy = byObject(typeRelations);
    const readObjects = await compareReadBack(objects, byIdEntries(listed), slicing);
    const readValues = await compareReadBack(values, listsOf(listed, valuesBy), slicing);
    const readRelations = await compareReadBack(relations, listsOf(listed, relationsBy), slicing);
    if (!answers('type', request, typeId)) return;
    takeObjects(readObjects, false, request);
    // A later load of one object's values or relations knows better.
    applyReadBack(values, readValues, (id) => order.take('values', id, request));
    applyReadBack(relations, readRelations, (id) => order.take('relations', id, request));
    const ids = listed.map((object) => object.id);
    const heldIds = loadedTypes.get(typeId);
    if (!heldIds || !sameData(heldIds, ids)) loadedTypes = withEntry(loadedTypes, typeId, ids);
  }

  const store = {
    // ---- readers ---------------------------------------------------------------
    get tree(): readonly TreeNode[] {
      return tree;
    },
    get treeRead(): boolean {
      return treeRead;
    },
    get openTabs(): readonly OpenTab[] {
      return openTabs;
    },
    get activeSurface(): ActiveSurface {
      return surface;
    },
    get trashEntries(): readonly TrashEntry[] {
      return trashEntries;
    },
    get allLoaded(): boolean {
      return allLoaded;
    },
    get pendingTitleFocus(): string {
      return pendingTitleFocus;
    },
    get pendingWhiteboardFocus(): WhiteboardFocus | null {
      return pendingWhiteboardFocus;
    },
    get expandedEntries(): ReadonlySet<string> {
      return expanded;
    },
    isExpanded(entryId: string): boolean {
      return expanded.has(entryId);
    },
    get activeObjectId(): string {
      return surface.kind === 'object' ? (surface.id ?? '') : '';
    },
    get activeWhiteboardId(): string {
      return surface.kind === 'whiteboard' ? (surface.id ?? '') : '';
    },
    get isTrashOpen(): boolean {
      return surface.kind === 'trash';
    },
    byId(id: string): ObjectRecord | undefined {
      return objects.get(id);
    },
    /**
     * Every loaded object, the same list while the objects stay the same:
     * what keeps things by list (quick access's name words) finds them
     * again. A plain cache, not state: reading it writes nothing reactive.
     */
    allObjects(): readonly ObjectRecord[] {
      if (objectList.from !== objects) objectList = { from: objects, list: [...objects.values()] };
      return objectList.list;
    },
    nameOf,
    treeNodeOf(id: string): TreeListEntry | undefined {
      return treeEntries.get(id);
    },
    objectsOfType(typeId: string): ObjectRecord[] {
      const ids = loadedTypes.get(typeId) ?? [];
      const found: ObjectRecord[] = [];
      for (const id of ids) {
        const object = objects.get(id);
        if (object) found.push(object);
      }
      return found;
    },
    /** An object's values, with those still being saved as the user set them. */
    valuesOf(objectId: string): readonly PropertyValue[] {
      return valueWrites.shown(objectId, values.get(objectId) ?? NO_ENTRIES);
    },
    definitionsOf(objectId: string): readonly PropertyDefinition[] {
      return definitionsShown(definitions.get(objectId) ?? NO_ENTRIES);
    },
    /**
     * The Types' definitions as just read: each object held keeps its own
     * (local) definitions after those of its Type, as a read of the object
     * answers, so that a sheet kept open follows a property added, changed or
     * removed from its Type's screen.
     */
    followTypeDefinitions(byType: ReadonlyMap<string, readonly PropertyDefinition[]>): void {
      for (const [objectId, held] of definitions) {
        const typeId = objects.get(objectId)?.objectTypeId;
        if (!typeId) continue;
        const shared = byType.get(typeId) ?? [];
        // A local definition just moved to the Type is listed once, as the Type's.
        const own = held.filter((definition) => definition.ownerObjectId === objectId && !shared.some((typed) => typed.id === definition.id));
        hold(definitions, objectId, [...shared, ...own]);
      }
    },
    localDefinitionsOf(objectId: string): PropertyDefinition[] {
      return store.definitionsOf(objectId).filter((definition) => definition.ownerObjectId === objectId);
    },
    /** An object's relations, with those still being saved as the user set them. */
    relationsOf(objectId: string): readonly ResolvedRelation[] {
      return relationWrites.shown(objectId, relations.get(objectId) ?? NO_ENTRIES);
    },
    isIncomplete(objectId: string): boolean {
      return incomplete.get(objectId) ?? false;
    },
    get pages(): { id: string; name: string }[] {
      const found: { id: string; name: string }[] = [];
      for (const entry of treeEntries.values()) {
        if (entry.entryKind === 'object' && entry.objectTypeId === 'page') found.push({ id: entry.id, name: entry.name });
      }
      return found;
    },
    get whiteboards(): ObjectSummary[] {
      const found: ObjectSummary[] = [];
      const seen = new Set<string>();
      for (const entry of treeEntries.values()) {
        if (entry.objectTypeId && isWhiteboardEntry(entry)) {
          found.push({ id: entry.id, name: entry.name, objectTypeId: entry.objectTypeId });
          seen.add(entry.id);
        }
      }
      for (const object of objects.values()) {
        if (!seen.has(object.id) && contentKindOf(object.objectTypeId) === 'canvas') {
          found.push({ id: object.id, name: object.name, objectTypeId: object.objectTypeId });
        }
      }
      return found;
    },
    isWhiteboard,
    openByName(name: string): boolean {
      const wanted = name.trim().toLowerCase();
      const page = store.pages.find((candidate) => candidate.name.trim().toLowerCase() === wanted);
      if (!page) return false;
      store.openObject(page.id);
      return true;
    },
    get templates(): ObjectRecord[] {
      return [...objects.values()].filter((object) => object.isTemplate);
    },
    templatesForType(typeId: string): ObjectRecord[] {
      return [...objects.values()].filter((object) => object.isTemplate && object.templateTargetTypeId === typeId);
    },
    summaries(): readonly ObjectSummary[] {
      if (summaryList.from !== objects) summaryList = { from: objects, list: summariesOf(objects, (object) => !hasOwnSurface(object.objectTypeId)) };
      return summaryList.list;
    },
    mentionables(): readonly ObjectSummary[] {
      if (mentionableList.from !== objects) mentionableList = { from: objects, list: summariesOf(objects, () => true) };
      return mentionableList.list;
    },

    // ---- loading --------------------------------------------------------------
    /** Resolves once the object list is loaded, or once the newest load of it failed (it says so). */
    async ensureAllLoaded(): Promise<void> {
      if (!allLoaded && !newestFullLoad) void store.reloadAll();
      while (!allLoaded && newestFullLoad) await newestFullLoad;
    },
    async reloadAll(): Promise<void> {
      const load = (async () => {
        const request = ask('objects');
        // Page by page: one reply of a whole large workspace would hold the
        // page for its parse alone (100,000 objects are some 34 MB).
        const read: ReadBack<ObjectRecord>[] = [];
        let after: ObjectPageStart = null;
        let pages = 0;
        // Asked with the first page, when the objects held fill pages already.
        const revisionBefore = objects.size >= OBJECT_PAGE ? readRevision() : null;
        for (;;) {
          const outcome = await readPage(after);
          if (!answers('objects', request)) return;
          if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des objets.');
          const page = outcome.value;
          for (const entry of await compareReadBack(objects, byIdEntries(page), slicing)) read.push(entry);
          if (!answers('objects', request)) return;
          pages += 1;
          if (page.length < OBJECT_PAGE) break;
          const last = page[page.length - 1];
          after = { name: last.name, id: last.id };
        }
        // An object renamed while the pages were read may have moved to a
        // page already read: unless nothing changed meanwhile, the objects
        // held and not read are kept (the next refresh, which the change
        // calls for, drops those really gone).
        const whole = pages === 1 || revisionBefore === null || (await sameRevision(revisionBefore));
        if (!answers('objects', request)) return;
        // A copy of a large map takes longer than a task should: it is
        // made in slices beforehand, and the step that applies the changes
        // only sets the few changed records in it.
        const held = objects;
        const changed = whole && held.size >= OBJECT_PAGE ? changedInOrder(held, read) : null;
        const copied = changed?.length ? { of: held, copy: await copyInSlices(held, slicing), changed } : null;
        if (!answers('objects', request)) return;
        takeObjects(read, whole, request, copied);
        allLoaded = true;
        cleanUpTabs();
      })();
      newestFullLoad = load;
      try {
        await load;
      } finally {
        if (newestFullLoad === load) newestFullLoad = null;
      }
    },
    /** Reads one object again after another store made, renamed or deleted it (a task), so searches follow at once. */
    async refreshObject(id: string): Promise<void> {
      if (!allLoaded) return;
      const at = sentNow();
      const outcome = await attemptCommand(() => getObject(id));
      // A failed read leaves the list as it was: the next full load brings the object.
      if (!outcome.ok) return;
      if (!outcome.value) return dropObject(id, at);
      putObject(outcome.value, at);
      renameLocally(id, outcome.value.name, at);
    },
    async reloadTree(): Promise<void> {
      const request = ask('tree');
      const outcome = await attemptCommand(() => listTreeEntries());
      if (!answers('tree', request)) return;
      if (!outcome.ok) return loadFailed(outcome.error, "Erreur lors du chargement de l'arborescence.");
      const listed = outcome.value;
      // The same entries in the same order build the same tree.
      const held = [...treeEntries.values()];
      if (reuseList(held, listed, (entry) => entry.id) !== held) {
        treeEntries = byIdMap(listed);
        tree = buildTree(listed);
      }
      treeRead = true;
      cleanUpTabs();
    },
    loadType(typeId: string): Promise<void> {
      const read = readType(typeId);
      typeReads.set(typeId, read);
      const done = () => {
        if (typeReads.get(typeId) === read) typeReads.delete(typeId);
      };
      void read.then(done, done);
      return read;
    },
    /** Reads a Type unless a read of it is under way, which this call then shares. */
    loadTypeUnlessUnderway(typeId: string): Promise<void> {
      return typeReads.get(typeId) ?? store.loadType(typeId);
    },
    async reloadLoadedTypes(): Promise<LoadedTypesRead> {
      const typeIds = [...loadedTypes.keys()];
      for (const typeId of typeIds) await store.loadType(typeId);
      const valuesOf = surface.kind === 'object' && surface.id ? surface.id : null;
      if (valuesOf) await store.loadValuesOf(valuesOf);
      return { typeIds, valuesOf };
    },
    async loadValuesOf(objectId: string): Promise<void> {
      await readValuesOf(objectId);
    },
    async loadDefinitionsOf(objectId: string): Promise<void> {
      const request = ask('definitions', objectId);
      const outcome = await attemptCommand(() => listPropertyDefinitionsForObject(objectId));
      if (!answers('definitions', request, objectId)) return;
      if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des propriétés.');
      hold(definitions, objectId, outcome.value);
    },
    async loadLocalDefinitionsFor(objectIds: readonly string[]): Promise<void> {
      if (objectIds.length === 0) return;
      const ids = [...new Set(objectIds)];
      const request = ask('definitions', ...ids);
      const outcome = await attemptCommand(() => listLocalDefinitionsForObjects(ids));
      if (!outcome.ok) {
        if (ids.some((id) => answers('definitions', request, id))) loadFailed(outcome.error, 'Erreur lors du chargement des propriétés.');
        return;
      }
      const localBy = new Map<string, PropertyDefinition[]>();
      for (const definition of outcome.value) {
        if (!definition.ownerObjectId) continue;
        (localBy.get(definition.ownerObjectId) ?? localBy.set(definition.ownerObjectId, []).get(definition.ownerObjectId)!).push(definition);
      }
      for (const id of ids) {
        if (!answers('definitions', request, id)) continue;
        const shared = (definitions.get(id) ?? []).filter((definition) => !definition.ownerObjectId);
        hold(definitions, id, [...shared, ...(localBy.get(id) ?? [])]);
      }
    },
    async loadRelationsOf(objectId: string): Promise<void> {
      const request = ask('relations', objectId);
      const outcome = await attemptCommand(() => listRelationsResolvedForObject(objectId));
      if (!answers('relations', request, objectId)) return;
      if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des relations.');
      hold(relations, objectId, outcome.value);
    },
    async refreshIncompleteFlagOf(objectId: string): Promise<void> {
      await readIncompleteFlagOf(objectId);
    },
    async queryForView(filters: Partial<ViewFilters>, hostObjectId: string | null = null): Promise<ObjectRecord[]> {
      const request = order.send();
      const outcome = await attemptCommand(() => queryObjectsForView(filters, hostObjectId));
      if (!outcome.ok) {
        loadFailed(outcome.error, 'Erreur lors du chargement de la vue.');
        return [];
      }
      const found = outcome.value;
      takeObjects(await compareReadBack(objects, byIdEntries(found), slicing), false, request);
      // The values and relations of a loaded type are kept current by the
      // refresh cycle (which reloads every loaded type before views ask
      // again) and by the changes made here: a type is read again only when
      // it was never loaded or holds an object whose details were never read.
      const unread = new Set<string>();
      for (const object of found) {
        if (!loadedTypes.has(object.objectTypeId) || !values.has(object.id) || !relations.has(object.id)) unread.add(object.objectTypeId);
      }
      await Promise.all([...[...unread].map((typeId) => store.loadType(typeId)), store.loadLocalDefinitionsFor(found.map((object) => object.id))]);
      return found;
    },
    async loadTrash(): Promise<void> {
      const request = ask('trash');
      const outcome = await attemptCommand(() => listTrashEntries());
      if (!answers('trash', request)) return;
      if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement de la corbeille.');
      trashEntries = reuseList(trashEntries, outcome.value, (entry) => entry.id);
    },
    async reloadActiveObjectRelations(): Promise<void> {
      if (surface.kind === 'object' && surface.id) await store.loadRelationsOf(surface.id);
    },

    // ---- change stamps ----------------------------------------------------------
    noteLocalModification(objectId: string): void {
      void store.refreshStampOf(objectId);
    },
    noteLocalTextEdit(objectId: string): void {
      metadataRefresh.noteTyping();
      const pending = textEditTimers.get(objectId);
      if (pending !== undefined) deps.clock.clearTimeout(pending);
      textEditTimers.set(
        objectId,
        deps.clock.setTimeout(() => {
          textEditTimers.delete(objectId);
          void store.refreshStampOf(objectId);
        }, TEXT_EDIT_STAMP_DELAY_MS)
      );
    },
    async refreshStampOf(objectId: string): Promise<void> {
      await readStampOf(objectId);
    },

    // ---- surfaces and tabs ---------------------------------------------------------
    openObject(id: string, options: { inNewTab?: boolean } = {}): void {
      if (!id || !exists(id)) return;
      if (isWhiteboard(id)) return store.openWhiteboard(id, { inNewTab: options.inNewTab });
      deps.hideHome();
      placeTab({ id, name: nameOf(id), kind: 'object' }, options.inNewTab === true);
      surface = { kind: 'object', id };
      deps.recordOpening(id);
    },
    openWhiteboard(id: string, options: { inNewTab?: boolean; focusFrameId?: string; searchQuery?: string } = {}): void {
      if (!id) return;
      deps.hideHome();
      placeTab({ id, name: nameOf(id), kind: 'whiteboard' }, options.inNewTab === true);
      const query = options.searchQuery?.trim() ?? '';
      if (options.focusFrameId || query !== '') {
        const focus: WhiteboardFocus = { whiteboardId: id };
        if (options.focusFrameId) focus.frameId = options.focusFrameId;
        if (query !== '') focus.searchQuery = options.searchQuery;
        pendingWhiteboardFocus = focus;
      } else {
        pendingWhiteboardFocus = null;
      }
      surface = { kind: 'whiteboard', id };
      deps.recordOpening(id);
    },
    openObjectType(typeId: string): void {
      if (!typeId) return;
      deps.hideHome();
      surface = { kind: 'objectType', id: typeId };
      void store.loadType(typeId);
    },
    openTrash(): void {
      deps.hideHome();
      if (surface.kind === 'trash') return;
      surfaceBeforeTrash = surface;
      surface = { kind: 'trash' };
    },
    closeTrash(): void {
      if (surface.kind !== 'trash') return;
      surface = surfaceBeforeTrash;
      surfaceBeforeTrash = NONE;
    },
    closeSurface(): void {
      surface = NONE;
    },
    activateTab(id: string): void {
      const tab = openTabs.find((open) => open.id === id);
      if (!tab) return;
      deps.hideHome();
      surface = { kind: tab.kind, id: tab.id };
      deps.recordOpening(id);
    },
    closeTab(id: string): void {
      const index = openTabs.findIndex((tab) => tab.id === id);
      if (index < 0) return;
      const wasShown = (surface.kind === 'object' || surface.kind === 'whiteboard') && surface.id === id;
      openTabs = openTabs.filter((tab) => tab.id !== id);
      if (!wasShown) return;
      const next = openTabs[index] ?? openTabs[openTabs.length - 1];
      surface = next ? { kind: next.kind, id: next.id } : NONE;
    },
    restoreTabs(saved: SavedTabs): void {
      if (openTabs.length > 0) return;
      const live = keepLiveTabs(saved, exists);
      if (live.tabs.length === 0) return;
      openTabs = live.tabs.map((tab) => ({ id: tab.id, name: nameOf(tab.id), kind: isWhiteboard(tab.id) ? 'whiteboard' : 'object' }));
      const active = openTabs.find((tab) => tab.id === live.activeId);
      if (active) {
        deps.hideHome();
        surface = { kind: active.kind, id: active.id };
      }
    },
    moveTab(id: string, target: number): void {
      const moved = moveItemById(openTabs, id, target);
      if (moved !== openTabs) openTabs = [...moved];
    },
    setPendingTitleFocus(objectId: string): void {
      pendingTitleFocus = objectId;
    },
    clearPendingTitleFocus(): void {
      pendingTitleFocus = '';
    },
    clearPendingWhiteboardFocus(): void {
      pendingWhiteboardFocus = null;
    },
    toggleEntry(entryId: string): void {
      const next = new Set(expanded);
      if (!next.delete(entryId)) next.add(entryId);
      expanded = next;
    },
    expandEntry(entryId: string): void {
      if (expanded.has(entryId)) return;
      expanded = new Set(expanded).add(entryId);
    },

    // ---- changes ---------------------------------------------------------------------
    // Each refuses at once on a read-only workspace: the server would refuse
    // the push, and the change would come undone at the next snapshot.
    async create(
      typeId: string,
      name: string,
      placement: TreePlacement | null = null,
      createdBy: string | null = null,
      templateId: string | null = null
    ): Promise<ObjectRecord | null> {
      if (deps.guardReadOnly()) return null;
      const at = sentNow();
      const outcome = await attemptCommand(() =>
        createObject({ objectTypeId: typeId, name, icon: null, createdBy: createdBy ?? undefined, placement, templateId })
      );
      if (!outcome.ok) {
        changeFailed(outcome.error, "Impossible de créer l'objet.");
        return null;
      }
      putObject(outcome.value, at);
      if (placement) await store.reloadTree();
      deps.schedulePush();
      return outcome.value;
    },
    async createUnplacedWhiteboard(name: string, createdBy: string | null = null): Promise<ObjectRecord | null> {
      if (deps.guardReadOnly()) return null;
      const at = sentNow();
      const outcome = await attemptCommand(() => createUnplacedWhiteboardCommand(name, createdBy));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de créer le whiteboard.');
        return null;
      }
      putObject(outcome.value, at);
      deps.schedulePush();
      return outcome.value;
    },
    async createWhiteboard(parentEntryId: string | null, name: string, createdBy: string | null = null): Promise<TreeListEntry | null> {
      if (deps.guardReadOnly()) return null;
      const at = sentNow();
      const outcome = await attemptCommand(async () => {
        const entry = await createWhiteboardCommand(name, parentEntryId, createdBy ?? (await currentProfileId()));
        return { entry, object: await getObject(entry.id) };
      });
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de créer le whiteboard.');
        return null;
      }
      if (outcome.value.object) putObject(outcome.value.object, at);
      await store.reloadTree();
      deps.schedulePush();
      return outcome.value.entry;
    },
    /** False when the name was not saved, so the inline rename can keep what was typed. */
    async renameTreeEntry(id: string, name: string): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const applied = appliedChanges();
      const at = sentNow();
      const outcome = await attemptCommand(() => renameObject(id, name, applied));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de renommer.');
        return false;
      }
      renameLocally(id, name, at);
      await store.reloadTree();
      // Taken as read only when this store holds all the rename changed.
      const whole = !heldElsewhere(id) && (await readBackObject(id));
      deps.schedulePush(whole ? applied : undefined);
      return true;
    },
    async planTypeChange(objectId: string, targetTypeId: string): Promise<RetypingPlan | null> {
      const outcome = await attemptCommand(() => planTypeChangeCommand(objectId, targetTypeId));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de préparer le changement de Type.');
        return null;
      }
      return outcome.value;
    },
    async setType(objectId: string, typeId: string, conversions: unknown[] = []): Promise<RetypingOutcome | null> {
      if (deps.guardReadOnly()) return null;
      const at = sentNow();
      const outcome = await attemptCommand(() => setObjectType(objectId, typeId, conversions));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de changer le Type.');
        return null;
      }
      const object = objects.get(objectId);
      if (object) putObject({ ...object, objectTypeId: typeId }, at);
      store.noteLocalModification(objectId);
      await store.loadDefinitionsOf(objectId);
      await store.loadValuesOf(objectId);
      await store.loadRelationsOf(objectId);
      deps.schedulePush();
      return outcome.value;
    },
    /** False when the value was not saved, so the value control can keep what was typed. */
    async setValue(objectId: string, definitionId: string, value: unknown): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const step = (held: readonly PropertyValue[]) => withValue(held, objectId, definitionId, value);
      return valueWrites.write(objectId, values.get(objectId) ?? NO_ENTRIES, step, async () => {
        const applied = appliedChanges();
        const outcome = await attemptCommand(() => writePropertyValue(objectId, definitionId, value, applied));
        if (!outcome.ok) {
          changeFailed(outcome.error, "Impossible de mettre à jour l'objet.");
          return false;
        }
        const [valuesRead, flagRead, stampRead] = await Promise.all([
          readValuesOf(objectId),
          readIncompleteFlagOf(objectId),
          readStampOf(objectId)
        ]);
        // Taken as read only when this store holds all the edit changed: a
        // task's values are the project's too.
        const whole = valuesRead && flagRead && stampRead && typeOf(objectId) !== 'task';
        deps.schedulePush(whole ? applied : undefined);
        return true;
      });
    },
    /**
     * Replaces the targets of one relation property. The native side takes the
     * object's whole relation list, so writes of one object run one after the
     * other: each reads the rows after the previous one wrote them.
     */
    setRelations(objectId: string, definitionId: string, targetIds: readonly string[]): Promise<boolean> {
      if (deps.guardReadOnly()) return Promise.resolve(false);
      const step = (held: readonly ResolvedRelation[]) => withTargets(held, objectId, definitionId, targetIds);
      return relationWrites.write(objectId, relations.get(objectId) ?? NO_ENTRIES, step, () => writeRelations(objectId, definitionId, [...targetIds]));
    },
    /** Saves a local definition after the saves of it still in flight; it shows as given until the last is answered. */
    async upsertLocalDefinition(definition: PropertyDefinition): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const owner = definition.ownerObjectId ?? '';
      const storedOf = (id: string) => (definitions.get(owner) ?? []).find((held) => held.id === id);
      return writeDefinition(definition, storedOf(definition.id), async (next) => {
        const existing = storedOf(next.id);
        const kindChanged = !!existing && (existing.valueKind !== next.valueKind || existing.containerKind !== next.containerKind);
        const outcome = await attemptCommand(() => upsertPropertyDefinition(next));
        if (!outcome.ok) {
          changeFailed(outcome.error, 'Impossible de mettre à jour la propriété.');
          return false;
        }
        await store.loadDefinitionsOf(owner);
        if (kindChanged) await store.loadValuesOf(owner);
        deps.schedulePush();
        return true;
      });
    },
    async removeLocalProperty(definitionId: string, ownerObjectId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => removePropertyDefinition(definitionId, 'delete'));
      if (!outcome.ok) return changeFailed(outcome.error, 'Impossible de supprimer la propriété.');
      await Promise.all([store.loadDefinitionsOf(ownerObjectId), store.loadValuesOf(ownerObjectId)]);
      deps.schedulePush();
    },
    async saveAsTemplate(sourceObjectId: string, name: string): Promise<ObjectRecord | null> {
      if (deps.guardReadOnly()) return null;
      const at = sentNow();
      const outcome = await attemptCommand(() => saveObjectAsTemplate(sourceObjectId, name));
      if (!outcome.ok) {
        changeFailed(outcome.error, "Impossible d'enregistrer ce modèle.");
        return null;
      }
      putObject(outcome.value, at);
      deps.schedulePush();
      return outcome.value;
    },
    async applyTemplate(templateId: string, targetObjectId: string): Promise<TemplateApplication | null> {
      if (deps.guardReadOnly()) return null;
      const outcome = await attemptCommand(() => applyTemplateCommand(templateId, targetObjectId));
      if (!outcome.ok) {
        changeFailed(outcome.error, "Impossible d'appliquer ce modèle.");
        return null;
      }
      await store.loadDefinitionsOf(targetObjectId);
      await store.loadValuesOf(targetObjectId);
      await store.loadRelationsOf(targetObjectId);
      store.noteLocalModification(targetObjectId);
      deps.schedulePush();
      return outcome.value;
    },
    async applyRestoration(objectId: string, outcome: { renamedTo: string | null; valuesChanged: boolean }): Promise<void> {
      if (outcome.renamedTo !== null) {
        renameLocally(objectId, outcome.renamedTo, sentNow());
        await store.reloadTree();
      }
      if (outcome.valuesChanged) {
        await Promise.all([store.loadValuesOf(objectId), store.loadRelationsOf(objectId)]);
        void store.refreshIncompleteFlagOf(objectId);
      }
      store.noteLocalModification(objectId);
      deps.schedulePush();
    },
    async remove(objectId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const at = sentNow();
      const outcome = await attemptCommand(() => removeObject(objectId));
      if (!outcome.ok) return changeFailed(outcome.error, "Impossible de supprimer l'objet.");
      dropObject(objectId, at);
      deps.schedulePush();
    },
    async moveTreeEntry(entryId: string, parentEntryId: string | null): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => moveTreeEntryCommand(entryId, parentEntryId));
      if (!outcome.ok) changeFailed(outcome.error, 'Impossible de déplacer cet élément.');
      await store.reloadTree();
      deps.schedulePush();
    },
    async reorderTreeEntries(orderedIds: string[]): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => reorderTreeEntriesCommand(orderedIds));
      if (!outcome.ok) changeFailed(outcome.error, "Impossible d'enregistrer le nouvel ordre.");
      await store.reloadTree();
      deps.schedulePush();
    },
    async placeInTree(objectId: string, parentEntryId: string | null, position: number | null = null): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => placeObjectInTree(objectId, parentEntryId, position));
      if (!outcome.ok) return changeFailed(outcome.error, "Impossible de ranger l'objet.");
      await store.reloadTree();
      deps.schedulePush();
    },
    async removeFromTree(objectId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const lifted = entriesUnder(objectId);
      const outcome = await attemptCommand(() => removeObjectFromTree(objectId));
      if (!outcome.ok) return changeFailed(outcome.error, "Impossible de retirer l'objet de l'arbre.");
      await store.reloadTree();
      tellLifted(lifted);
      deps.schedulePush();
    },
    async moveToTrash(entryId: string, deletedBy: string | null = null): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      // Whichever menu asked, the user hears of the entries that moved up in its place.
      const lifted = entriesUnder(entryId);
      const at = sentNow();
      const outcome = await attemptCommand(async () => moveTreeEntryToTrash(entryId, deletedBy ?? (await currentProfileId())));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de déplacer vers la corbeille.');
        return false;
      }
      dropObject(entryId, at);
      await store.reloadTree();
      tellLifted(lifted);
      if (surface.kind === 'trash') await store.loadTrash();
      store.closeTab(entryId);
      await store.reloadActiveObjectRelations();
      deps.schedulePush();
      return true;
    },
    // The trash operations answer whether they succeeded: the trash screen's
    // own messages and its return to the list follow a success only.
    async restoreFromTrash(trashId: string): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => restoreTrashEntry(trashId));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de restaurer cet élément.');
        return false;
      }
      await store.reloadAll();
      await store.loadTrash();
      await store.reloadTree();
      await store.reloadActiveObjectRelations();
      deps.schedulePush();
      return true;
    },
    async deleteTrashEntry(trashId: string): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => deleteTrashEntryCommand(trashId));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de supprimer définitivement.');
        return false;
      }
      await store.loadTrash();
      await store.reloadActiveObjectRelations();
      deps.schedulePush();
      return true;
    },
    async emptyTrash(): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => emptyTrashCommand());
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de vider la corbeille.');
        return false;
      }
      await store.loadTrash();
      await store.reloadActiveObjectRelations();
      deps.schedulePush();
      return true;
    },

    reset(): void {
      order.reset();
      typeReads.clear();
      objects = new Map();
      treeEntries = new Map();
      tree = [];
      treeRead = false;
      values.clear();
      definitions.clear();
      relations.clear();
      incomplete.clear();
      loadedTypes = new Map();
      openTabs = [];
      trashEntries = [];
      expanded = new Set();
      surface = NONE;
      surfaceBeforeTrash = NONE;
      allLoaded = false;
      // A load asked before the reset is never applied: the next workspace's waits for one of its own.
      newestFullLoad = null;
    }
  };

  /** The relations with those of one property replaced, each target drawn from what the page knows of it. */
  function withTargets(held: readonly ResolvedRelation[], objectId: string, definitionId: string, targetIds: readonly string[]): ResolvedRelation[] {
    const known = new Map(held.map((relation) => [relation.targetObjectId, relation.target]));
    const targetOf = (id: string): ResolvedRelation['target'] => {
      if (known.has(id)) return known.get(id) ?? null;
      const object = objects.get(id);
      return object ? { name: object.name, icon: object.icon, objectTypeId: object.objectTypeId, isTrashed: false } : null;
    };
    const kept = held.filter((relation) => relation.propertyDefinitionId !== definitionId);
    const fresh = targetIds.map((targetObjectId, position) => ({
      objectId, propertyDefinitionId: definitionId, targetObjectId, position, target: targetOf(targetObjectId)
    }));
    return [...kept, ...fresh];
  }

  async function writeRelations(objectId: string, definitionId: string, targetIds: string[]): Promise<boolean> {
    const outcome = await attemptCommand(async () => {
      const rows = await listRelationValues(objectId);
      const kept: RelationValue[] = rows.filter((row) => row.propertyDefinitionId !== definitionId);
      const fresh: RelationValue[] = targetIds.map((targetObjectId, position) => ({ objectId, propertyDefinitionId: definitionId, targetObjectId, position }));
      await replaceRelationValues(objectId, [...kept, ...fresh]);
    });
    if (!outcome.ok) {
      changeFailed(outcome.error, 'Impossible de mettre à jour la relation.');
      return false;
    }
    await store.loadRelationsOf(objectId);
    void store.refreshIncompleteFlagOf(objectId);
    store.noteLocalModification(objectId);
    deps.schedulePush();
    return true;
  }

  return store;
}

export type WorkspaceStore = ReturnType<typeof createWorkspaceStore>;

export const workspaceStore: WorkspaceStore = createWorkspaceStore({
  guardReadOnly: () => guardReadOnly(),
  schedulePush: (applied) => scheduleMetadataPush(applied),
  recordOpening: (objectId) => recentObjects.recordOpening(objectId),
  hideHome: () => homeScreen.hide(),
  clock: systemClock
});
