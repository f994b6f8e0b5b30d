// The trash: listing, moving an entry there, restoring and deleting for good.

import { currentProfileId, invokeCommand } from '../command';
import { toTrashEntries } from '../records';
import type { CommandKeys } from './keys';

export const trashKeys = {
  list_trash_entries: [],
  delete_object: ['id', 'deletedBy'],
  move_tree_entry_to_trash: ['entryId', 'deletedBy'],
  restore_trash_entry: ['trashId', 'changedBy'],
  delete_trash_entry: ['trashId', 'changedBy'],
  empty_trash: ['changedBy']
} as const satisfies CommandKeys;

export const listTrashEntries = async () => toTrashEntries(await invokeCommand('list_trash_entries'));
/**
 * The caller names the author (the profile id). The native side requires a
 * text there: an unknown author goes as the empty text, else the move would
 * be refused whenever no profile is set up.
 */
export const moveTreeEntryToTrash = (entryId: string, deletedBy: string | null) =>
  invokeCommand<null>('move_tree_entry_to_trash', { entryId, deletedBy: deletedBy ?? '' });
/** Moves the object to the trash; the author as for `moveTreeEntryToTrash`. */
export const deleteObject = (id: string, deletedBy: string | null) =>
  invokeCommand<null>('delete_object', { id, deletedBy: deletedBy ?? '' });
/** Answers the id of the entry or object that came back. */
export const restoreTrashEntry = async (trashId: string) =>
  invokeCommand<string>('restore_trash_entry', { trashId, changedBy: await currentProfileId() });
export const deleteTrashEntry = async (trashId: string) =>
  invokeCommand<null>('delete_trash_entry', { trashId, changedBy: await currentProfileId() });
export const emptyTrash = async () => invokeCommand<null>('empty_trash', { changedBy: await currentProfileId() });
