// The properties of one object as its sheet lists them: which definitions,
// in what order, which menu each row offers, and the one router that sends
// each change to the store owning the definition (the object itself for a
// local property, its type otherwise).

import { isBuiltInTypeId } from '$lib/api/model';
import type { ObjectRecord, ResolvedRelation } from '$lib/api/records';
import {
  duplicateDefinition,
  isEmptyValue,
  newLocalDefinition,
  partitionDefinitions,
  valueFor,
  type ContainerKind,
  type PropertyDefinition,
  type PropertyValue,
  type ValueKind,
  valueKindLabels
} from '$lib/api/values';
import type { MenuItem } from '$lib/ui/menu';

export type RemovalMode = 'delete' | 'localize';

/** Any type but the built-in ones takes a property from an object. */
export const canPromoteForType = (typeId: string): boolean => typeId !== '' && !isBuiltInTypeId(typeId);
/** Whiteboards and tasks have a fixed set of properties. */
export const canAddPropertyForType = (typeId: string): boolean => typeId !== 'whiteboard' && typeId !== 'task';

const byPosition = (a: PropertyDefinition, b: PropertyDefinition) => a.position - b.position;

/** Visible type properties then local ones, each by position; hidden ones are only counted. */
export function shownDefinitions(definitions: readonly PropertyDefinition[], objectId: string): { definitions: PropertyDefinition[]; hiddenCount: number } {
  const { local, visible, hidden } = partitionDefinitions(definitions, objectId);
  return { definitions: [...visible.sort(byPosition), ...local.sort(byPosition)], hiddenCount: hidden.length };
}

/** The side panel lists every type property, hidden ones too, by position, then the local ones. */
export function panelDefinitions(definitions: readonly PropertyDefinition[], objectId: string): PropertyDefinition[] {
  const { local, visible, hidden } = partitionDefinitions(definitions, objectId);
  return [...[...visible, ...hidden].sort(byPosition), ...local.sort(byPosition)];
}

export function withDraft(definitions: readonly PropertyDefinition[], draft: PropertyDefinition | null): PropertyDefinition[] {
  if (!draft || definitions.some((definition) => definition.id === draft.id)) return [...definitions];
  return [...definitions, draft];
}

/** A required property left without a value: a relation without any target, else an empty value. */
export function isRequiredEmpty(
  definition: PropertyDefinition,
  values: readonly PropertyValue[],
  relations: readonly Pick<ResolvedRelation, 'propertyDefinitionId'>[]
): boolean {
  if (!definition.isRequired) return false;
  if (definition.valueKind === 'relation') return !relations.some((relation) => relation.propertyDefinitionId === definition.id);
  return isEmptyValue(valueFor(values, definition.id));
}

export type RowMenuContext = { isLocal: boolean; canAddProperty: boolean; canPromote: boolean };

export function propertyMenuItems(definition: PropertyDefinition, context: RowMenuContext): MenuItem[] {
  const items: MenuItem[] = [{ id: 'edit', label: 'Modifier la propriété…' }];
  if (context.canAddProperty) items.push({ id: 'duplicate', label: 'Dupliquer' });
  if (context.isLocal && context.canPromote) items.push({ id: 'promote', label: 'Ajouter au Type' });
  if (!context.isLocal) items.push(definition.isShownInHeader ? { id: 'hide', label: 'Masquer' } : { id: 'show', label: "Afficher dans l'en-tête" });
  items.push({ id: 'delete', label: 'Supprimer', variant: 'danger' });
  return items;
}

export const kindLabelOf = (kind: ValueKind): string => valueKindLabels.get(kind) ?? '';

// ---- the router -------------------------------------------------------------------

export type WorkspaceDefinitions = {
  localDefinitionsOf(objectId: string): PropertyDefinition[];
  loadDefinitionsOf(objectId: string): Promise<void>;
  loadValuesOf(objectId: string): Promise<void>;
  upsertLocalDefinition(definition: PropertyDefinition): Promise<boolean>;
  removeLocalProperty(definitionId: string, ownerObjectId: string): Promise<void>;
};
export type TypeDefinitions = {
  definitionsOf(typeId: string): readonly PropertyDefinition[];
  upsertDefinition(definition: PropertyDefinition): Promise<boolean>;
  removeDefinition(definitionId: string, mode: RemovalMode): Promise<void>;
  promoteToType(definitionId: string): Promise<void>;
  checkTypeSuggestions(): Promise<void>;
};

const nextPosition = (definitions: readonly PropertyDefinition[]) => definitions.reduce((last, definition) => Math.max(last, definition.position + 1), 0);

export function propertyActions(objectId: string, workspace: WorkspaceDefinitions, types: TypeDefinitions) {
  const isLocalRow = (definition: Pick<PropertyDefinition, 'ownerObjectId'>) => definition.ownerObjectId === objectId;

  return {
    isLocalRow,
    /** False when the change was not saved, so the field can keep what was typed. */
    async commitDefinition(definition: PropertyDefinition, patch: Partial<PropertyDefinition>): Promise<boolean> {
      const next = { ...definition, ...patch };
      let saved: boolean;
      if (isLocalRow(definition)) saved = await workspace.upsertLocalDefinition(next);
      else {
        saved = await types.upsertDefinition(next);
        await workspace.loadDefinitionsOf(objectId);
        // A kind change rewrites the stored values: this object's are read again.
        if (next.valueKind !== definition.valueKind || next.containerKind !== definition.containerKind) await workspace.loadValuesOf(objectId);
      }
      if ('name' in patch) await types.checkTypeSuggestions();
      return saved;
    },
    newPropertyDraft(): PropertyDefinition {
      return newLocalDefinition(objectId, workspace.localDefinitionsOf(objectId).length);
    },
    async createProperty(draft: PropertyDefinition): Promise<void> {
      await workspace.upsertLocalDefinition({ ...draft, ownerObjectId: objectId, objectTypeId: null });
      if (draft.name.trim() !== '') await types.checkTypeSuggestions();
    },
    async duplicateProperty(definition: PropertyDefinition): Promise<void> {
      if (isLocalRow(definition)) {
        await workspace.upsertLocalDefinition(duplicateDefinition(definition, nextPosition(workspace.localDefinitionsOf(objectId))));
        return;
      }
      await types.upsertDefinition(duplicateDefinition(definition, nextPosition(types.definitionsOf(definition.objectTypeId ?? ''))));
      await workspace.loadDefinitionsOf(objectId);
    },
    async promote(definition: PropertyDefinition): Promise<void> {
      await types.promoteToType(definition.id);
      await workspace.loadDefinitionsOf(objectId);
    },
    async removeProperty(definition: PropertyDefinition, mode: RemovalMode): Promise<void> {
      if (isLocalRow(definition)) {
        await workspace.removeLocalProperty(definition.id, objectId);
        return;
      }
      await types.removeDefinition(definition.id, mode);
      await workspace.loadDefinitionsOf(objectId);
    }
  };
}

export type PropertyActions = ReturnType<typeof propertyActions>;

// ---- a past state -----------------------------------------------------------------

export type PastPropertiesState = {
  definitions: PropertyDefinition[];
  values: PropertyValue[];
  relations: ResolvedRelation[];
  hiddenCount: number;
};

type PastTarget = { id: string; name: string | null };
type PastProperty = {
  definition_id: string;
  definition_exists: boolean;
  is_local: boolean;
  name: string | null;
  value_kind: string | null;
  container_kind: string | null;
  raw_value: string | null;
  targets: PastTarget[];
};

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

function readPastProperty(raw: unknown): PastProperty | null {
  if (!isRecord(raw) || typeof raw.definition_id !== 'string') return null;
  const targets = Array.isArray(raw.targets) ? raw.targets.filter((t): t is Record<string, unknown> => isRecord(t) && typeof t.id === 'string') : [];
  return {
    definition_id: raw.definition_id,
    definition_exists: raw.definition_exists === true,
    is_local: raw.is_local === true,
    name: textOrNull(raw.name),
    value_kind: textOrNull(raw.value_kind),
    container_kind: textOrNull(raw.container_kind),
    raw_value: textOrNull(raw.raw_value),
    targets: targets.map((t) => ({ id: t.id as string, name: textOrNull(t.name) }))
  };
}

function substituteDefinition(past: PastProperty, objectId: string, index: number): PropertyDefinition {
  const kind = past.value_kind !== null && valueKindLabels.has(past.value_kind as ValueKind) ? (past.value_kind as ValueKind) : 'text';
  return {
    id: past.definition_id,
    objectTypeId: null,
    ownerObjectId: past.is_local ? objectId : null,
    name: past.name ?? 'Propriété supprimée',
    valueKind: kind,
    containerKind: (past.container_kind === 'list' ? 'list' : 'single') as ContainerKind,
    isRequired: false,
    isShownInHeader: true,
    defaultValue: null,
    selectOptions: [],
    allowedObjectTypeIds: [],
    position: index
  };
}

/** The properties of a past state, drawn with today's definitions where they still exist. */
export function pastProperties(
  sheet: unknown,
  objectId: string,
  currentDefinitions: readonly PropertyDefinition[],
  objectOf: (id: string) => Pick<ObjectRecord, 'icon' | 'objectTypeId'> | undefined
): PastPropertiesState {
  const rows = isRecord(sheet) && Array.isArray(sheet.properties) ? sheet.properties : [];
  const existing: PropertyDefinition[] = [];
  const substitutes: PropertyDefinition[] = [];
  const values: PropertyValue[] = [];
  const relations: ResolvedRelation[] = [];
  rows.forEach((raw, index) => {
    const past = readPastProperty(raw);
    if (!past) return;
    const current = past.definition_exists ? currentDefinitions.find((definition) => definition.id === past.definition_id) : undefined;
    if (current) existing.push(current);
    else substitutes.push(substituteDefinition(past, objectId, index));
    if (past.raw_value !== null) values.push({ objectId, propertyDefinitionId: past.definition_id, value: past.raw_value });
    past.targets.forEach((target, position) => {
      const object = objectOf(target.id);
      relations.push({
        objectId,
        propertyDefinitionId: past.definition_id,
        targetObjectId: target.id,
        position,
        target: target.name === null ? null : { name: target.name, icon: object?.icon ?? null, objectTypeId: object?.objectTypeId ?? null, isTrashed: !object }
      });
    });
  });
  const shown = shownDefinitions(existing, objectId);
  return { definitions: [...shown.definitions, ...substitutes], values, relations, hiddenCount: shown.hiddenCount };
}

export const hiddenCountText = (count: number): string => (count === 1 ? '1 propriété masquée' : `${count} propriétés masquées`);
