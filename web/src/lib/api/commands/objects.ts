// Objects, templates, type changes and view queries. Change commands carry
// the local profile as author, read at the moment of the call.

import { currentProfileId, invokeCommand, type AppliedChanges } from '../command';
import {
  fromNewObject,
  fromViewFilters,
  toObject,
  toObjectOrNull,
  toObjects,
  toRetypingOutcome,
  toRetypingPlan,
  toTemplateApplication,
  type NewObject,
  type ViewFilters
} from '../records';
import type { CommandKeys } from './keys';

export const objectsKeys = {
  list_all_objects: ['afterName', 'afterId', 'limit'],
  list_objects_by_type: ['objectTypeId'],
  get_object: ['id'],
  create_object: ['object'],
  create_unplaced_whiteboard: ['name', 'createdBy'],
  rename_object: ['id', 'name', 'changedBy'],
  update_object: ['id', 'update', 'changedBy'],
  plan_type_change: ['objectId', 'targetTypeId'],
  set_object_type: ['objectId', 'objectTypeId', 'conversions', 'changedBy'],
  remove_object: ['id', 'changedBy'],
  save_object_as_template: ['sourceObjectId', 'name', 'changedBy'],
  apply_template: ['templateId', 'targetObjectId', 'changedBy'],
  query_objects_for_view: ['filters', 'hostObjectId'],
  list_incomplete_objects_for_type: ['objectTypeId'],
  is_object_incomplete: ['objectId']
} as const satisfies CommandKeys;

/** Where a page of objects starts: after this object (its name and id), or at the first. */
export type ObjectPageStart = { name: string; id: string } | null;
/** One page of every object: at most `limit`, in the order of the whole list, ties by id. */
export const listObjectsPage = async (after: ObjectPageStart, limit: number) =>
  toObjects(await invokeCommand('list_all_objects', { afterName: after?.name ?? null, afterId: after?.id ?? null, limit }));
export const listObjectsByType = async (objectTypeId: string) => toObjects(await invokeCommand('list_objects_by_type', { objectTypeId }));
export const getObject = async (id: string) => toObjectOrNull(await invokeCommand('get_object', { id }));
export async function createObject(object: NewObject) {
  const createdBy = object.createdBy ?? (await currentProfileId());
  return toObject(await invokeCommand('create_object', { object: fromNewObject({ ...object, createdBy }) }));
}
export async function createUnplacedWhiteboard(name: string, createdBy?: string | null) {
  const author = createdBy ?? (await currentProfileId());
  return toObject(await invokeCommand('create_unplaced_whiteboard', { name, createdBy: author }));
}
export const renameObject = async (id: string, name: string, applied?: AppliedChanges) =>
  invokeCommand<null>('rename_object', { id, name, changedBy: await currentProfileId() }, applied);
export const planTypeChange = async (objectId: string, targetTypeId: string) =>
  toRetypingPlan(await invokeCommand('plan_type_change', { objectId, targetTypeId }));
/** `conversions` travel as the native side reads them (definition conversions). */
export const setObjectType = async (objectId: string, objectTypeId: string, conversions: unknown[]) =>
  toRetypingOutcome(
    await invokeCommand('set_object_type', { objectId, objectTypeId, conversions, changedBy: await currentProfileId() })
  );
/**
 * Only the members given change; `icon` and `templateTargetTypeId` set to
 * null clear the field, the others cannot be cleared.
 */
export type ObjectUpdate = {
  name?: string;
  objectTypeId?: string;
  isTemplate?: boolean;
  icon?: string | null;
  templateTargetTypeId?: string | null;
};
export function fromObjectUpdate(update: ObjectUpdate): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (update.name !== undefined) out.name = update.name;
  if (update.objectTypeId !== undefined) out.object_type_id = update.objectTypeId;
  if (update.isTemplate !== undefined) out.is_template = update.isTemplate;
  if (update.icon !== undefined) out.icon = update.icon;
  if (update.templateTargetTypeId !== undefined) out.template_target_type_id = update.templateTargetTypeId;
  return out;
}
export const updateObject = async (id: string, update: ObjectUpdate) =>
  invokeCommand<null>('update_object', { id, update: fromObjectUpdate(update), changedBy: await currentProfileId() });
export const removeObject = async (id: string) => invokeCommand<null>('remove_object', { id, changedBy: await currentProfileId() });
export const saveObjectAsTemplate = async (sourceObjectId: string, name: string) =>
  toObject(await invokeCommand('save_object_as_template', { sourceObjectId, name, changedBy: await currentProfileId() }));
export const applyTemplate = async (templateId: string, targetObjectId: string) =>
  toTemplateApplication(await invokeCommand('apply_template', { templateId, targetObjectId, changedBy: await currentProfileId() }));
export const queryObjectsForView = async (filters: Partial<ViewFilters>, hostObjectId: string | null = null) =>
  toObjects(await invokeCommand('query_objects_for_view', { filters: fromViewFilters(filters), hostObjectId }));
export const listIncompleteObjectsForType = (objectTypeId: string) =>
  invokeCommand<string[]>('list_incomplete_objects_for_type', { objectTypeId });
export const isObjectIncomplete = (objectId: string) => invokeCommand<boolean>('is_object_incomplete', { objectId });
