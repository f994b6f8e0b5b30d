// The pure rules of a collection view: the order in which its objects are
// shown, how a reordering is merged into the stored list, what an object
// dropped on it does, and the ids of each automatic list. The controller
// feeds them the stores' state; they touch nothing themselves.

import type { ObjectRecord, ViewFilters } from '../api/records';
import { DELETED_PROPERTY, UNKNOWN_TYPE, type AutomaticKind, type ViewSort, type ViewSource } from './state';

export type SortValue = string | number | boolean | null;

/** Reads an object's sort value; the controller gives it the stores' names and values. */
export type SortReader = {
  typeName(typeId: string): string;
  authorName(authorId: string): string;
  /** The parsed value of a property for an object, or undefined without one. */
  valueOf(objectId: string, definitionId: string): unknown;
};

export function sortValueOf(object: ObjectRecord, by: string, reader: SortReader): SortValue {
  switch (by) {
    case 'name':
      return object.name;
    case 'type':
      return reader.typeName(object.objectTypeId);
    case 'createdAt':
      return object.createdAt;
    case 'updatedAt':
      return object.updatedAt;
    case 'updatedBy':
      return object.updatedBy ? reader.authorName(object.updatedBy) : null;
  }
  let value = reader.valueOf(object.id, by);
  if (Array.isArray(value)) value = value[0];
  if (typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  return null;
}

/** One collator for every comparison: building it per call is many times slower on large views. */
export const viewCollator = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });

function compareValues(a: Exclude<SortValue, null>, b: Exclude<SortValue, null>): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'boolean' && typeof b === 'boolean') return Number(a) - Number(b);
  return viewCollator.compare(String(a), String(b));
}

const isEmptyValue = (value: SortValue): value is null | '' => value === null || value === '';

/**
 * Objects with a value in sorted order, then those without one in incoming
 * order, whatever the direction. The sort is stable, so ties keep incoming order.
 */
export function sortObjects(objects: readonly ObjectRecord[], sort: ViewSort, reader: SortReader): ObjectRecord[] {
  if (sort.by === 'manual') return [...objects];
  const keyed: { object: ObjectRecord; value: Exclude<SortValue, null> }[] = [];
  const empty: ObjectRecord[] = [];
  for (const object of objects) {
    const value = sortValueOf(object, sort.by, reader);
    if (isEmptyValue(value)) empty.push(object);
    else keyed.push({ object, value });
  }
  const sign = sort.direction === 'descending' ? -1 : 1;
  keyed.sort((a, b) => sign * compareValues(a.value, b.value));
  const out = keyed.map((entry) => entry.object);
  for (const object of empty) out.push(object);
  return out;
}

/** Objects of the stored list first, in its order; the others after them in incoming order. */
export function imposeOrder<T extends { id: string }>(objects: readonly T[], stored: readonly string[]): T[] {
  if (stored.length === 0) return [...objects];
  const rank = new Map<string, number>();
  stored.forEach((id, index) => rank.set(id, index));
  const placed: (T | undefined)[] = new Array(stored.length);
  const rest: T[] = [];
  for (const object of objects) {
    const at = rank.get(object.id);
    if (at === undefined || placed[at] !== undefined) rest.push(object);
    else placed[at] = object;
  }
  const out: T[] = [];
  for (const object of placed) if (object !== undefined) out.push(object);
  for (const object of rest) out.push(object);
  return out;
}

export function arrangeObjects(objects: readonly ObjectRecord[], stored: readonly string[], sort: ViewSort, reader: SortReader): ObjectRecord[] {
  return sortObjects(imposeOrder(objects, stored), sort, reader);
}

// ---- reordering ---------------------------------------------------------------------

/** The arranged ids with `id` moved to `index` (clamped); unchanged when `id` is not arranged. */
export function movedToIndex(arranged: readonly string[], id: string, index: number): string[] {
  if (!arranged.includes(id)) return [...arranged];
  const without = arranged.filter((held) => held !== id);
  const at = Math.max(0, Math.min(Number.isFinite(index) ? Math.trunc(index) : without.length, without.length));
  without.splice(at, 0, id);
  return without;
}

export function movedNextTo(arranged: readonly string[], id: string, targetId: string, place: 'before' | 'after'): string[] {
  if (id === targetId || !arranged.includes(id) || !arranged.includes(targetId)) return [...arranged];
  const without = arranged.filter((held) => held !== id);
  const index = without.indexOf(targetId) + (place === 'before' ? 0 : 1);
  return movedToIndex(arranged, id, index);
}

/**
 * Puts a new visible order into the stored list: slots holding arranged ids
 * take the new order one by one, slots of ids that are not arranged (filtered
 * out or gone) keep them, and arranged ids the list lacked are appended first.
 */
export function mergeVisibleOrder(stored: readonly string[], arranged: readonly string[], newOrder: readonly string[]): string[] {
  const arrangedSet = new Set(arranged);
  const seen = new Set<string>();
  const merged: string[] = [];
  for (const id of stored) {
    if (seen.has(id)) continue;
    seen.add(id);
    merged.push(id);
  }
  for (const id of arranged) {
    if (seen.has(id)) continue;
    seen.add(id);
    merged.push(id);
  }
  let next = 0;
  for (let slot = 0; slot < merged.length; slot++) {
    if (arrangedSet.has(merged[slot]) && next < newOrder.length) merged[slot] = newOrder[next++];
  }
  return merged;
}

// ---- drop answers -------------------------------------------------------------------

export type DropAnswer = { kind: 'reorder' } | { kind: 'add'; message: string } | { kind: 'refuse'; message: string };

export type DropContext = {
  source: ViewSource;
  arrangedIds: readonly string[];
  awaitingType: boolean;
  filters: ViewFilters;
  /** The dragged object's type, or null when it is not known. */
  objectTypeId: string | null;
  typeName(typeId: string): string | undefined;
  /** Names of the properties of the view's single type, by definition id. */
  propertyName(definitionId: string): string | undefined;
};

export const DROP_TO_ADD = 'Déposer pour ajouter';

/** Names of the active filters other than types, each once, in a fixed order. */
export function activeFilterNames(filters: ViewFilters, propertyName: (definitionId: string) => string | undefined): string[] {
  const names: string[] = [];
  const add = (name: string) => {
    if (!names.includes(name)) names.push(name);
  };
  if (filters.tagIds.length > 0) add('Tag');
  if (filters.unplaced) add('Non rangés');
  if (filters.incomplete) add('Incomplets');
  for (const clause of filters.properties) add(propertyName(clause.propertyDefinitionId) ?? DELETED_PROPERTY);
  return names;
}

export function refusalMessage(context: DropContext): string {
  if (context.source === 'auto') return 'Une liste automatique ne reçoit rien';
  if (context.awaitingType) return 'Choisis d’abord un type';
  const types = context.source === 'type' ? context.filters.objectTypeIds : [];
  if (types.length > 0 && context.objectTypeId !== null && !types.includes(context.objectTypeId)) {
    return types.length === 1 ? `Pas du type ${context.typeName(types[0]) ?? UNKNOWN_TYPE}` : 'Pas d’un des types de la vue';
  }
  const names = context.source === 'type' ? activeFilterNames(context.filters, context.propertyName) : [];
  if (names.length === 1) return `Exclu par le filtre ${names[0]}`;
  if (names.length > 1) return `Exclu par les filtres ${names.join(', ')}`;
  return 'Absent de cette vue';
}

export function dropAnswer(objectId: string, context: DropContext): DropAnswer {
  if (context.source !== 'auto') {
    if (context.arrangedIds.includes(objectId)) return { kind: 'reorder' };
    if (context.source === 'manual') return { kind: 'add', message: DROP_TO_ADD };
  }
  return { kind: 'refuse', message: refusalMessage(context) };
}

// ---- automatic lists ----------------------------------------------------------------

export type AutomaticInputs = {
  recentIds: readonly string[];
  favoriteIds: readonly string[];
  projectModuleOn: boolean;
  myDay: { toDo: readonly { id: string }[]; today: readonly { id: string }[]; overdue: readonly { id: string }[] };
  overdueTasks: readonly { id: string }[];
  stalledValidations: readonly { id: string }[];
  agingTriage: readonly { id: string }[];
  allObjects: readonly ObjectRecord[];
};

/** Every object but templates, latest change first, ties by id. */
export function recentlyModifiedIds(objects: readonly ObjectRecord[]): string[] {
  return objects
    .filter((object) => !object.isTemplate)
    .sort((a, b) => b.updatedAt - a.updatedAt || a.id.localeCompare(b.id))
    .map((object) => object.id);
}

export function automaticListIds(kind: AutomaticKind | null, inputs: AutomaticInputs): string[] {
  const ids = (tasks: readonly { id: string }[]) => tasks.map((task) => task.id);
  switch (kind ?? 'recent') {
    case 'recent':
      return [...inputs.recentIds];
    case 'favorites':
      return [...inputs.favoriteIds];
    case 'tasksToDo':
      return inputs.projectModuleOn ? ids(inputs.myDay.toDo) : [];
    case 'tasksToday':
      return inputs.projectModuleOn ? ids(inputs.myDay.today) : [];
    case 'tasksOverdue':
      return inputs.projectModuleOn ? ids(inputs.myDay.overdue) : [];
    case 'recentlyModified':
      return recentlyModifiedIds(inputs.allObjects);
    case 'stragglers': {
      if (!inputs.projectModuleOn) return [];
      const seen = new Set<string>();
      for (const list of [inputs.overdueTasks, inputs.stalledValidations, inputs.agingTriage]) for (const task of list) seen.add(task.id);
      return [...seen];
    }
  }
  return [];
}
