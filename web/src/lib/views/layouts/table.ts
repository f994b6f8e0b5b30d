// The columns of a collection table and the rule of its inline rename.

import type { PropertyDefinition } from '$lib/api/values';

export const TASK_TYPE_ID = 'task';
/** A table row's height before it is drawn and measured. */
export const TABLE_ROW_PX = 30;

export type TypeGroup = { typeId: string; name: string; definitions: PropertyDefinition[]; isTask: boolean };

export type TableColumn =
  | { kind: 'name'; label: 'Nom' }
  | { kind: 'common'; field: 'type' | 'updatedAt' | 'updatedBy'; label: string }
  | { kind: 'property'; typeId: string; definition: PropertyDefinition; label: string }
  | { kind: 'task'; field: 'status' | 'deadline' | 'assignee'; typeId: string; label: string }
  | { kind: 'local'; name: string; label: string };

/** One group per distinct type, in order of first appearance, with its header properties. */
export function typeGroups(
  objects: readonly { objectTypeId: string }[],
  typeName: (id: string) => string,
  definitionsOf: (id: string) => readonly PropertyDefinition[]
): TypeGroup[] {
  const seen = new Set<string>();
  const groups: TypeGroup[] = [];
  for (const object of objects) {
    if (seen.has(object.objectTypeId)) continue;
    seen.add(object.objectTypeId);
    groups.push({
      typeId: object.objectTypeId,
      name: typeName(object.objectTypeId),
      definitions: definitionsOf(object.objectTypeId).filter((definition) => definition.isShownInHeader),
      isTask: object.objectTypeId === TASK_TYPE_ID
    });
  }
  return groups;
}

export function tableColumns(groups: readonly TypeGroup[], localColumnNames: readonly string[], commonColumnsOnly: boolean): TableColumn[] {
  const columns: TableColumn[] = [{ kind: 'name', label: 'Nom' }];
  if (commonColumnsOnly) {
    columns.push(
      { kind: 'common', field: 'type', label: 'Type' },
      { kind: 'common', field: 'updatedAt', label: 'Modifié le' },
      { kind: 'common', field: 'updatedBy', label: 'Modifié par' }
    );
    return columns;
  }
  const suffixed = groups.length > 1;
  for (const group of groups) {
    const suffix = suffixed ? ` · ${group.name}` : '';
    for (const definition of group.definitions) {
      columns.push({ kind: 'property', typeId: group.typeId, definition, label: `${definition.name}${suffix}` });
    }
    if (group.isTask) {
      columns.push(
        { kind: 'task', field: 'status', typeId: group.typeId, label: `Statut${suffix}` },
        { kind: 'task', field: 'deadline', typeId: group.typeId, label: 'Échéance' },
        { kind: 'task', field: 'assignee', typeId: group.typeId, label: 'Assigné' }
      );
    }
  }
  for (const name of localColumnNames) columns.push({ kind: 'local', name, label: name });
  return columns;
}

/** The object's own local property of that name (the first with that exact name). */
export function localDefinitionNamed(definitions: readonly PropertyDefinition[], objectId: string, name: string): PropertyDefinition | undefined {
  return definitions.find((definition) => definition.ownerObjectId === objectId && definition.name === name);
}

/** The names of the local properties of the shown objects, without repeats, in plain code order. */
export function localColumnOptions(definitions: readonly PropertyDefinition[]): string[] {
  const names = new Set<string>();
  for (const definition of definitions) if (definition.ownerObjectId !== null) names.add(definition.name);
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** The name to write when an inline edit ends, or null when nothing is to be written. */
export function renameTarget(current: string, typed: string): string | null {
  const name = typed.trim();
  return name === '' || name === current ? null : name;
}

/** The least width of one share of a table: one of many columns scrolls sideways rather than be crushed. */
export const COLUMN_SHARE_MIN_PX = 120;

/**
 * How a table of `count` columns shares its width, from its columns alone
 * (rows come and go while scrolling): the name takes two shares, each other
 * column one.
 */
export const tableShares = (count: number): { nameWidth: string; minWidth: number } => ({
  nameWidth: `${(200 / (count + 1)).toFixed(2)}%`,
  minWidth: (count + 1) * COLUMN_SHARE_MIN_PX
});
