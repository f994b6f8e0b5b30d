// Property definitions, property values and relation values.

import { currentProfileId, invokeCommand, type AppliedChanges } from '../command';
import {
  fromPropertyDefinition,
  fromPropertyValue,
  fromRelationValue,
  toPropertyDefinition,
  toPropertyDefinitions,
  toPropertyValues,
  toRelationValues,
  toResolvedRelations,
  type PropertyDefinition,
  type PropertyValue,
  type RelationValue
} from '../records';
import type { CommandKeys } from './keys';

export const propertiesKeys = {
  list_all_property_definitions: [],
  list_property_definitions_for_object: ['objectId'],
  list_local_definitions_for_objects: ['objectIds'],
  upsert_property_definition: ['definition', 'changedBy'],
  count_property_definition_usage: ['id'],
  count_property_values_to_conform: ['id', 'valueKind', 'containerKind'],
  remove_property_definition: ['id', 'mode', 'changedBy'],
  promote_property_to_type: ['id'],
  copy_property_definitions: ['definitionIds', 'targetTypeId'],
  reorder_property_definitions: ['orderedIds'],
  list_property_values: ['objectId'],
  list_property_values_by_type: ['objectTypeId', 'afterObjectId', 'afterDefinitionId', 'limit'],
  set_property_value: ['objectId', 'propertyDefinitionId', 'value', 'changedBy'],
  clear_property_value: ['objectId', 'propertyDefinitionId', 'changedBy'],
  replace_property_values: ['objectId', 'values', 'changedBy'],
  list_relation_values: ['objectId'],
  list_relations_resolved_for_object: ['objectId'],
  list_relations_resolved_by_type: ['objectTypeId'],
  replace_relation_values: ['objectId', 'relations', 'changedBy']
} as const satisfies CommandKeys;

export const listAllPropertyDefinitions = async () => toPropertyDefinitions(await invokeCommand('list_all_property_definitions'));
export const listPropertyDefinitionsForObject = async (objectId: string) =>
  toPropertyDefinitions(await invokeCommand('list_property_definitions_for_object', { objectId }));
export const listLocalDefinitionsForObjects = async (objectIds: string[]) =>
  toPropertyDefinitions(await invokeCommand('list_local_definitions_for_objects', { objectIds }));
export const upsertPropertyDefinition = async (definition: PropertyDefinition) =>
  toPropertyDefinition(
    await invokeCommand('upsert_property_definition', { definition: fromPropertyDefinition(definition), changedBy: await currentProfileId() })
  );
export const countPropertyDefinitionUsage = (id: string) => invokeCommand<number>('count_property_definition_usage', { id });
/** The stored values a change of kinds would rewrite, and those it would remove. */
export type ConformTally = { converted: number; removed: number };
export const countPropertyValuesToConform = (id: string, valueKind: string, containerKind: string) =>
  invokeCommand<ConformTally>('count_property_values_to_conform', { id, valueKind, containerKind });
export const removePropertyDefinition = async (id: string, mode: 'delete' | 'localize') =>
  invokeCommand<string[]>('remove_property_definition', { id, mode, changedBy: await currentProfileId() });
export const promotePropertyToType = async (id: string) => toPropertyDefinition(await invokeCommand('promote_property_to_type', { id }));
export const copyPropertyDefinitions = async (definitionIds: string[], targetTypeId: string) =>
  toPropertyDefinitions(await invokeCommand('copy_property_definitions', { definitionIds, targetTypeId }));
export const reorderPropertyDefinitions = (orderedIds: string[]) => invokeCommand<null>('reorder_property_definitions', { orderedIds });
export const listPropertyValues = async (objectId: string) => toPropertyValues(await invokeCommand('list_property_values', { objectId }));
/** Where a page of a Type's values starts: after this value (its object and definition), or at the first. */
export type ValuePageStart = { objectId: string; propertyDefinitionId: string } | null;
/** One page of a Type's values: at most `limit`, in order of object id, then definition id. */
export const listPropertyValuesByTypePage = async (objectTypeId: string, after: ValuePageStart, limit: number) =>
  toPropertyValues(
    await invokeCommand('list_property_values_by_type', {
      objectTypeId,
      afterObjectId: after?.objectId ?? null,
      afterDefinitionId: after?.propertyDefinitionId ?? null,
      limit
    })
  );

/**
 * Writes one value. No value (`null` or missing) clears it: the native side
 * never receives a JSON null as a stored value.
 */
export async function writePropertyValue(
  objectId: string,
  propertyDefinitionId: string,
  value: unknown,
  applied?: AppliedChanges
): Promise<null> {
  const changedBy = await currentProfileId();
  if (value === null || value === undefined) {
    return invokeCommand<null>('clear_property_value', { objectId, propertyDefinitionId, changedBy }, applied);
  }
  return invokeCommand<null>('set_property_value', { objectId, propertyDefinitionId, value: JSON.stringify(value), changedBy }, applied);
}
export const clearPropertyValue = async (objectId: string, propertyDefinitionId: string) =>
  invokeCommand<null>('clear_property_value', { objectId, propertyDefinitionId, changedBy: await currentProfileId() });
export const replacePropertyValues = async (objectId: string, values: PropertyValue[]) =>
  invokeCommand<null>('replace_property_values', { objectId, values: values.map(fromPropertyValue), changedBy: await currentProfileId() });
export const listRelationValues = async (objectId: string) => toRelationValues(await invokeCommand('list_relation_values', { objectId }));
export const listRelationsResolvedForObject = async (objectId: string) =>
  toResolvedRelations(await invokeCommand('list_relations_resolved_for_object', { objectId }));
export const listRelationsResolvedByType = async (objectTypeId: string) =>
  toResolvedRelations(await invokeCommand('list_relations_resolved_by_type', { objectTypeId }));
export const replaceRelationValues = async (objectId: string, relations: RelationValue[]) =>
  invokeCommand<null>('replace_relation_values', {
    objectId,
    relations: relations.map(fromRelationValue),
    changedBy: await currentProfileId()
  });
