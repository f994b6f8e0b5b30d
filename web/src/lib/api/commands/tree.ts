// The sidebar tree: entries, whiteboards placed in it, moves and order.

import { invokeCommand } from '../command';
import { toTreeEntry, toTreeListEntries, toTreeListEntry } from '../records';
import type { CommandKeys } from './keys';

export const treeKeys = {
  list_tree_entries: [],
  create_whiteboard: ['name', 'parentEntryId', 'createdBy'],
  move_tree_entry: ['id', 'parentEntryId'],
  reorder_tree_entries: ['orderedIds'],
  place_object_in_tree: ['objectId', 'parentEntryId', 'position'],
  remove_object_from_tree: ['objectId']
} as const satisfies CommandKeys;

export const listTreeEntries = async () => toTreeListEntries(await invokeCommand('list_tree_entries'));
/** The caller names the author (the profile id, or the empty text when none is known). */
export const createWhiteboard = async (name: string, parentEntryId: string | null, createdBy: string | null) =>
  toTreeListEntry(await invokeCommand('create_whiteboard', { name, parentEntryId, createdBy }));
export const moveTreeEntry = (id: string, parentEntryId: string | null) => invokeCommand<null>('move_tree_entry', { id, parentEntryId });
export const reorderTreeEntries = (orderedIds: string[]) => invokeCommand<null>('reorder_tree_entries', { orderedIds });
export const placeObjectInTree = async (objectId: string, parentEntryId: string | null, position: number | null = null) =>
  toTreeEntry(await invokeCommand('place_object_in_tree', { objectId, parentEntryId, position }));
export const removeObjectFromTree = (objectId: string) => invokeCommand<null>('remove_object_from_tree', { objectId });
