// Tags of the open workspace and which objects carry them.

import { currentProfileId, invokeCommand } from '../command';
import { toTag, toTags } from '../records';
import type { CommandKeys } from './keys';

export const tagsKeys = {
  list_tags: [],
  list_tags_by_object: [],
  create_tag: ['name', 'color'],
  set_tag_color: ['id', 'color'],
  attach_tag: ['objectId', 'tagId', 'changedBy'],
  detach_tag: ['objectId', 'tagId', 'changedBy'],
  rename_tag: ['id', 'name'],
  delete_tag: ['id', 'changedBy'],
  set_object_tags: ['objectId', 'tagIds', 'changedBy'],
  list_object_tags: ['objectId']
} as const satisfies CommandKeys;

export const listTags = async () => toTags(await invokeCommand('list_tags'));
/** Object id → ids of its tags; anything but an object reads as none. */
export async function listTagsByObject(): Promise<Record<string, string[]>> {
  const raw = await invokeCommand<unknown>('list_tags_by_object');
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return {};
  const out: Record<string, string[]> = {};
  for (const [objectId, ids] of Object.entries(raw as Record<string, unknown>)) {
    out[objectId] = Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
  }
  return out;
}
export const createTag = async (name: string, color: string | null = null) => toTag(await invokeCommand('create_tag', { name, color }));
export const setTagColor = async (id: string, color: string | null) => toTag(await invokeCommand('set_tag_color', { id, color }));
export const attachTag = async (objectId: string, tagId: string) =>
  invokeCommand<null>('attach_tag', { objectId, tagId, changedBy: await currentProfileId() });
export const detachTag = async (objectId: string, tagId: string) =>
  invokeCommand<null>('detach_tag', { objectId, tagId, changedBy: await currentProfileId() });
export const renameTag = async (id: string, name: string) => toTag(await invokeCommand('rename_tag', { id, name }));
export const deleteTag = async (id: string) => invokeCommand<null>('delete_tag', { id, changedBy: await currentProfileId() });
/** The object's whole tag set becomes these ids (unknown ones are skipped). */
export const setObjectTags = async (objectId: string, tagIds: string[]) =>
  invokeCommand<null>('set_object_tags', { objectId, tagIds, changedBy: await currentProfileId() });
export const listObjectTags = async (objectId: string) => toTags(await invokeCommand('list_object_tags', { objectId }));
