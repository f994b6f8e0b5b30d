// Object types, their saved views, exports of a type, and the type
// suggestions derived from objects that share local properties. Deletions
// and suggestion changes carry the local profile as author.

import { currentProfileId, invokeCommand } from '../command';
import {
  fromObjectTypeUpdate,
  toObjects,
  toObjectType,
  toObjectTypes,
  toPropertyDefinitions,
  toRelationValues,
  toTypeDeletionPreview,
  toTypeSuggestions,
  toView,
  toViews,
  type ObjectTypeUpdate
} from '../records';
import type { CommandKeys } from './keys';

export const objectTypesKeys = {
  list_object_types: [],
  get_object_type: ['id'],
  list_templates: [],
  list_property_definitions_for_type: ['objectTypeId'],
  list_relation_values_by_type: ['objectTypeId'],
  create_object_type: ['name'],
  rename_object_type: ['id', 'name'],
  update_object_type: ['id', 'update'],
  preview_type_deletion: ['id', 'targetTypeId'],
  convert_and_delete_object_type: ['id', 'targetTypeId', 'changedBy'],
  trash_objects_and_delete_object_type: ['id', 'deletedBy'],
  undo_delete_object_type: ['id', 'changedBy'],
  reorder_object_types: ['orderedIds'],
  count_objects_of_type: ['objectTypeId'],
  count_references_to_object_type: ['objectTypeId'],
  list_object_type_views: ['objectTypeId'],
  get_object_type_view: ['id'],
  create_object_type_view: ['objectTypeId', 'name', 'viewKind', 'config'],
  update_object_type_view_config: ['id', 'config'],
  rename_object_type_view: ['id', 'name'],
  delete_object_type_view: ['id'],
  export_object_type_as_csv: ['objectTypeId'],
  export_object_type_as_json: ['objectTypeId'],
  suggest_object_types: [],
  dismiss_type_suggestion: ['signature', 'objectIds'],
  create_type_from_suggestion: ['objectIds', 'propertyNames', 'newTypeName', 'changedBy'],
  attach_objects_to_type_from_suggestion: ['existingTypeId', 'objectIds', 'propertyNames', 'changedBy']
} as const satisfies CommandKeys;

export const listObjectTypes = async () => toObjectTypes(await invokeCommand('list_object_types'));
export const createObjectType = async (name: string) => toObjectType(await invokeCommand('create_object_type', { name }));
export const renameObjectType = async (id: string, name: string) => toObjectType(await invokeCommand('rename_object_type', { id, name }));
export const updateObjectType = async (id: string, update: ObjectTypeUpdate) =>
  toObjectType(await invokeCommand('update_object_type', { id, update: fromObjectTypeUpdate(update) }));
export const previewTypeDeletion = async (id: string, targetTypeId: string) =>
  toTypeDeletionPreview(await invokeCommand('preview_type_deletion', { id, targetTypeId }));
export const convertAndDeleteObjectType = async (id: string, targetTypeId: string) =>
  invokeCommand<null>('convert_and_delete_object_type', { id, targetTypeId, changedBy: await currentProfileId() });
export const trashObjectsAndDeleteObjectType = async (id: string, deletedBy?: string | null) =>
  invokeCommand<null>('trash_objects_and_delete_object_type', { id, deletedBy: deletedBy ?? (await currentProfileId()) ?? '' });
export const undoDeleteObjectType = async (id: string) =>
  invokeCommand<null>('undo_delete_object_type', { id, changedBy: await currentProfileId() });
export const reorderObjectTypes = (orderedIds: string[]) => invokeCommand<null>('reorder_object_types', { orderedIds });
export const countObjectsOfType = (objectTypeId: string) => invokeCommand<number>('count_objects_of_type', { objectTypeId });
export const countReferencesToObjectType = (objectTypeId: string) =>
  invokeCommand<number>('count_references_to_object_type', { objectTypeId });
export const listObjectTypeViews = async (objectTypeId: string) => toViews(await invokeCommand('list_object_type_views', { objectTypeId }));
export async function getObjectTypeView(id: string) {
  const raw = await invokeCommand('get_object_type_view', { id });
  return raw === null || raw === undefined ? null : toView(raw);
}
export const createObjectTypeView = async (objectTypeId: string, name: string, viewKind: string, config: string) =>
  toView(await invokeCommand('create_object_type_view', { objectTypeId, name, viewKind, config }));
export const updateObjectTypeViewConfig = (id: string, config: string) => invokeCommand<null>('update_object_type_view_config', { id, config });
export const renameObjectTypeView = async (id: string, name: string) => toView(await invokeCommand('rename_object_type_view', { id, name }));
export const deleteObjectTypeView = (id: string) => invokeCommand<null>('delete_object_type_view', { id });
export const exportObjectTypeAsCsv = (objectTypeId: string) => invokeCommand<string>('export_object_type_as_csv', { objectTypeId });
export const exportObjectTypeAsJson = (objectTypeId: string) => invokeCommand<string>('export_object_type_as_json', { objectTypeId });
export const suggestObjectTypes = async () => toTypeSuggestions(await invokeCommand('suggest_object_types'));
export const dismissTypeSuggestion = (signature: string, objectIds: string[]) =>
  invokeCommand<null>('dismiss_type_suggestion', { signature, objectIds });
export const createTypeFromSuggestion = async (objectIds: string[], propertyNames: string[], newTypeName: string) =>
  toObjectType(
    await invokeCommand('create_type_from_suggestion', { objectIds, propertyNames, newTypeName, changedBy: await currentProfileId() })
  );
export const attachObjectsToTypeFromSuggestion = async (existingTypeId: string, objectIds: string[], propertyNames: string[]) =>
  toObjectType(
    await invokeCommand('attach_objects_to_type_from_suggestion', {
      existingTypeId,
      objectIds,
      propertyNames,
      changedBy: await currentProfileId()
    })
  );
/** Null when no Type has this id. */
export async function getObjectType(id: string) {
  const raw = await invokeCommand<unknown>('get_object_type', { id });
  return raw === null || raw === undefined ? null : toObjectType(raw);
}
export const listTemplates = async () => toObjects(await invokeCommand('list_templates'));
export const listPropertyDefinitionsForType = async (objectTypeId: string) =>
  toPropertyDefinitions(await invokeCommand('list_property_definitions_for_type', { objectTypeId }));
export const listRelationValuesByType = async (objectTypeId: string) =>
  toRelationValues(await invokeCommand('list_relation_values_by_type', { objectTypeId }));
