// Object types and their saved views: create, change, order, read and count.

import { invokeCommand } from '../command';
import {
  fromObjectTypeUpdate,
  toObjects,
  toObjectType,
  toObjectTypes,
  toPropertyDefinitions,
  toRelationValues,
  toView,
  toViews,
  type ObjectTypeUpdate
} from '../records';
import type { CommandKeys } from './keys';

export const objectTypesKeys = {
  create_object_type: ['name'],
  update_object_type: ['id', 'update'],
  rename_object_type: ['id', 'name'],
  get_object_type: ['id'],
  list_object_types: [],
  reorder_object_types: ['orderedIds'],
  count_objects_of_type: ['objectTypeId'],
  count_references_to_object_type: ['objectTypeId'],
  create_object_type_view: ['objectTypeId', 'name', 'viewKind', 'config'],
  rename_object_type_view: ['id', 'name'],
  update_object_type_view_config: ['id', 'config'],
  get_object_type_view: ['id'],
  delete_object_type_view: ['id'],
  list_object_type_views: ['objectTypeId'],
  list_templates: [],
  list_property_definitions_for_type: ['objectTypeId'],
  list_relation_values_by_type: ['objectTypeId']
} as const satisfies CommandKeys;

export const createObjectType = async (name: string) => toObjectType(await invokeCommand('create_object_type', { name }));
export const updateObjectType = async (id: string, update: ObjectTypeUpdate) =>
  toObjectType(await invokeCommand('update_object_type', { id, update: fromObjectTypeUpdate(update) }));
export const renameObjectType = async (id: string, name: string) => toObjectType(await invokeCommand('rename_object_type', { id, name }));
/** Null when no Type has this id. */
export async function getObjectType(id: string) {
  const raw = await invokeCommand<unknown>('get_object_type', { id });
  return raw === null || raw === undefined ? null : toObjectType(raw);
}
export const listObjectTypes = async () => toObjectTypes(await invokeCommand('list_object_types'));
export const reorderObjectTypes = (orderedIds: string[]) => invokeCommand<null>('reorder_object_types', { orderedIds });
export const countObjectsOfType = (objectTypeId: string) => invokeCommand<number>('count_objects_of_type', { objectTypeId });
export const countReferencesToObjectType = (objectTypeId: string) =>
  invokeCommand<number>('count_references_to_object_type', { objectTypeId });
export const createObjectTypeView = async (objectTypeId: string, name: string, viewKind: string, config: string) =>
  toView(await invokeCommand('create_object_type_view', { objectTypeId, name, viewKind, config }));
export const renameObjectTypeView = async (id: string, name: string) => toView(await invokeCommand('rename_object_type_view', { id, name }));
export const updateObjectTypeViewConfig = (id: string, config: string) =>
  invokeCommand<null>('update_object_type_view_config', { id, config });
/** Null when no view has this id. */
export async function getObjectTypeView(id: string) {
  const raw = await invokeCommand<unknown>('get_object_type_view', { id });
  return raw === null || raw === undefined ? null : toView(raw);
}
export const deleteObjectTypeView = (id: string) => invokeCommand<null>('delete_object_type_view', { id });
export const listObjectTypeViews = async (objectTypeId: string) => toViews(await invokeCommand('list_object_type_views', { objectTypeId }));
export const listTemplates = async () => toObjects(await invokeCommand('list_templates'));
export const listPropertyDefinitionsForType = async (objectTypeId: string) =>
  toPropertyDefinitions(await invokeCommand('list_property_definitions_for_type', { objectTypeId }));
export const listRelationValuesByType = async (objectTypeId: string) =>
  toRelationValues(await invokeCommand('list_relation_values_by_type', { objectTypeId }));
