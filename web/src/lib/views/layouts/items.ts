// What every item of a collection layout shares: its drag, its default right
// click, and the two contexts through which the body tells items how to
// caption themselves and how to answer a right click.

import { getContext, setContext } from 'svelte';
import type { ObjectRecord } from '$lib/api/records';
import { parseStoredValue, type PropertyValue } from '$lib/api/values';
import { objectContextMenu } from '$lib/ui/object-context-menu.svelte';
import { startObjectDrag } from '$lib/ui/drag';

export const TASK_TYPE = 'task';
export const UNTITLED = 'Sans titre';

export type ItemObject = Pick<ObjectRecord, 'id' | 'name' | 'icon' | 'objectTypeId'>;

export type ItemDetails = { captionOf(object: ItemObject): string; taskRows: boolean };
export type ItemGestures = { contextMenu(event: MouseEvent, object: ItemObject): void };

const DETAILS = 'collection-item-details';
const GESTURES = 'collection-item-gestures';

export const provideItemDetails = (details: ItemDetails): ItemDetails => setContext(DETAILS, details);
export const itemDetails = (): ItemDetails | undefined => getContext<ItemDetails | undefined>(DETAILS);
export const provideItemGestures = (gestures: ItemGestures): ItemGestures => setContext(GESTURES, gestures);
export const itemGestures = (): ItemGestures | undefined => getContext<ItemGestures | undefined>(GESTURES);

/** Starts the native drag of an item, kept from enclosing items. */
export function startItemDrag(event: DragEvent, objectId: string): void {
  event.stopPropagation();
  startObjectDrag(event, objectId);
}

/** The default right click: the page's object menu, except for tasks and read-only views. */
export function openDefaultItemMenu(event: MouseEvent, object: ItemObject, readOnly: boolean): void {
  if (readOnly || object.objectTypeId === TASK_TYPE) return;
  event.preventDefault();
  objectContextMenu.open(object.id, event.clientX, event.clientY);
}

/** The right click of an item: the view's own menu when it has one, else the default. */
export function itemContextMenu(event: MouseEvent, object: ItemObject, readOnly: boolean, gestures: ItemGestures | undefined): void {
  if (gestures) gestures.contextMenu(event, object);
  else openDefaultItemMenu(event, object, readOnly);
}

/** An object's parsed value of one property, undefined without one. */
export function valueIn(values: readonly PropertyValue[], definitionId: string): unknown {
  const found = values.find((value) => value.propertyDefinitionId === definitionId);
  return found ? parseStoredValue(found.value) : undefined;
}

export const displayName = (name: string | null | undefined): string => (name && name.trim() !== '' ? name : UNTITLED);
