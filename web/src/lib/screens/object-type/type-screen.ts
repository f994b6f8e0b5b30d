// The object type screen's choices, apart from its markup: who may do
// what, how a name draft commits, which definitions another type can lend,
// the order of the object grid, and the description's delayed save.

import { isBuiltInTypeId, typeDisplayPlural } from '$lib/api/model';
import type { ObjectRecord, ObjectTypeRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { viewCollator } from '$lib/views/arrange';

export const DESCRIPTION_SAVE_DELAY_MS = 600;
export const NEW_OBJECT_NAME = 'Nouvel objet';

export type TypeScreenRights = { identity: boolean; createView: boolean; createObjects: boolean; editValues: boolean };

/** What the user may do on a type's screen, from whether they only view and which type it is. */
export function typeScreenRights(viewer: boolean, typeId: string): TypeScreenRights {
  return {
    identity: !viewer && !isBuiltInTypeId(typeId),
    createView: !viewer,
    createObjects: !viewer && typeId !== 'whiteboard' && typeId !== 'task',
    editValues: !viewer
  };
}

/** The name to save from a draft, or null when the stored one stays (blank or unchanged). */
export function committedName(draft: string, stored: string): string | null {
  const name = draft.trim();
  return name === '' || name === stored ? null : name;
}

/** The heading of the object grid: the plural (else the name) and the count shown. */
export const objectsHeading = (type: Pick<ObjectTypeRecord, 'pluralName' | 'name'>, count: number): string =>
  `${typeDisplayPlural(type)} (${count})`;

/** The objects of the grid: by name in French order, only the incomplete ones when asked. */
export function gridObjects(objects: readonly ObjectRecord[], incompleteOnly: boolean, incomplete: ReadonlySet<string>): ObjectRecord[] {
  const shown = incompleteOnly ? objects.filter((object) => incomplete.has(object.id)) : [...objects];
  return shown.sort((a, b) => viewCollator.compare(a.name, b.name));
}

/** The definitions of another type whose name (in any case) this type lacks. */
export function missingDefinitions(from: readonly PropertyDefinition[], into: readonly PropertyDefinition[]): PropertyDefinition[] {
  const present = new Set(into.map((definition) => definition.name.toLocaleLowerCase('fr')));
  return from.filter((definition) => !present.has(definition.name.toLocaleLowerCase('fr')));
}

export const byPosition = (definitions: readonly PropertyDefinition[]): PropertyDefinition[] =>
  [...definitions].sort((a, b) => a.position - b.position);

/** Every id in order after swapping the row at index with its neighbour, or null at an end. */
export function swappedOrder(ids: readonly string[], index: number, delta: -1 | 1): string[] | null {
  const other = index + delta;
  if (index < 0 || index >= ids.length || other < 0 || other >= ids.length) return null;
  const next = [...ids];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

export type TimerClock = { setTimeout(run: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };

/**
 * The description's delayed save: typing restarts a 600 ms timer; the timer,
 * a blur or the field going away saves the trimmed text when it differs from
 * the stored one. Typing for another type first saves what was pending to
 * the type it was typed for.
 */
export function createDescriptionSaver(deps: {
  stored(typeId: string): string;
  save(typeId: string, description: string): unknown;
  clock: TimerClock;
}) {
  let pending: { typeId: string; text: string } | null = null;
  let timer: unknown = null;

  function flush(): void {
    if (timer !== null) deps.clock.clearTimeout(timer);
    timer = null;
    const write = pending;
    pending = null;
    if (!write) return;
    const text = write.text.trim();
    if (text !== deps.stored(write.typeId).trim()) void deps.save(write.typeId, text);
  }

  return {
    get pending(): boolean {
      return pending !== null;
    },
    type(typeId: string, text: string): void {
      if (pending && pending.typeId !== typeId) flush();
      pending = { typeId, text };
      if (timer !== null) deps.clock.clearTimeout(timer);
      timer = deps.clock.setTimeout(flush, DESCRIPTION_SAVE_DELAY_MS);
    },
    flush
  };
}

export const GRID_ROW_PX = 34;
