// The page's camelCase records and the native snake_case ones, converted in
// one place: each record is a table of fields (page key, native key, how the
// value is read), and one function per direction walks that table. A native
// record may also arrive as an array of its fields in table order; unknown
// keys are ignored. No command, no state.

import type { ContainerKind, PropertyDefinition, PropertyValue, ValueKind } from './values';

export type { PropertyDefinition, PropertyValue } from './values';

type Reader = (value: unknown) => unknown;
type Field = readonly [page: string, native: string, read?: Reader];

/** `null` for an absent value. */
const nullable: Reader = (value) => (value === undefined ? null : value);
/** The empty text for an absent value. */
const text: Reader = (value) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));
/** The empty list for an absent value. */
const list: Reader = (value) => (Array.isArray(value) ? [...value] : []);
const bool: Reader = (value) => value === true;

function camel(native: string): string {
  return native.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
}

/** A field whose page key is the camelCase form of its native key. */
function f(native: string, read?: Reader): Field {
  return read ? [camel(native), native, read] : [camel(native), native];
}

function readWith<T>(fields: readonly Field[], raw: unknown): T {
  const out: Record<string, unknown> = {};
  const positional = Array.isArray(raw);
  const source = (raw ?? {}) as Record<string, unknown> & unknown[];
  fields.forEach(([page, native, read], index) => {
    const value = positional ? source[index] : source[native];
    out[page] = read ? read(value) : value === undefined ? null : value;
  });
  return out as T;
}

function writeWith(fields: readonly Field[], record: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [page, native] of fields) out[native] = record[page] === undefined ? null : record[page];
  return out;
}

// ---- icon references -------------------------------------------------------

export type IconRef = { kind: 'library'; name: string } | { kind: 'image'; assetId: string } | { kind: 'emoji'; text: string };

const LIBRARY_PREFIX = 'reicon:';
const ASSET_PREFIX = 'asset:';
/** An icon set no longer offered: such references show no icon. */
const RETIRED_PREFIX = 'lucide:';

export function parseIconRef(value: unknown): IconRef | null {
  if (typeof value !== 'string' || value === '' || value.startsWith(RETIRED_PREFIX)) return null;
  if (value.startsWith(LIBRARY_PREFIX)) {
    const name = value.slice(LIBRARY_PREFIX.length);
    return name ? { kind: 'library', name } : null;
  }
  if (value.startsWith(ASSET_PREFIX)) {
    const assetId = value.slice(ASSET_PREFIX.length);
    return assetId ? { kind: 'image', assetId } : null;
  }
  return { kind: 'emoji', text: value };
}

export function validIconRef(value: unknown): string | null {
  return parseIconRef(value) ? (value as string) : null;
}

export const libraryIconRef = (name: string): string => LIBRARY_PREFIX + name;
export const assetIconRef = (assetId: string): string => ASSET_PREFIX + assetId;

// ---- records read from the native side ------------------------------------

export type ObjectRecord = {
  id: string;
  objectTypeId: string;
  name: string;
  icon: string | null;
  isTemplate: boolean;
  templateTargetTypeId: string | null;
  createdAt: number;
  updatedAt: number;
  createdBy: string | null;
  updatedBy: string | null;
};
const objectFields: readonly Field[] = [
  f('id'), f('object_type_id'), f('name', text), f('icon', nullable), f('is_template', bool),
  f('template_target_type_id', nullable), f('created_at'), f('updated_at'), f('created_by', nullable), f('updated_by', nullable)
];

export type ObjectTypeRecord = {
  id: string;
  name: string;
  pluralName: string;
  icon: string | null;
  color: string | null;
  isBuiltIn: boolean;
  position: number;
  createdAt: number;
  updatedAt: number;
  createdBy: string | null;
  description: string;
};
const objectTypeFields: readonly Field[] = [
  f('id'), f('name', text), f('plural_name', text), f('icon', validIconRef), f('color', nullable), f('is_built_in', bool),
  f('position'), f('created_at'), f('updated_at'), f('created_by', nullable), f('description', text)
];

const definitionFields: readonly Field[] = [
  f('id'), f('object_type_id', nullable), f('owner_object_id', nullable), f('name', text), f('value_kind'), f('container_kind'),
  f('is_required', bool), f('is_shown_in_header', bool), f('default_value', nullable), f('select_options', list),
  f('allowed_object_type_ids', list), f('position')
];
const propertyValueFields: readonly Field[] = [f('object_id'), f('property_definition_id'), f('value')];

export type RelationValue = { objectId: string; propertyDefinitionId: string; targetObjectId: string; position: number };
const relationFields: readonly Field[] = [f('object_id'), f('property_definition_id'), f('target_object_id'), f('position')];

export type RelationTarget = { name: string; icon: string | null; objectTypeId: string | null; isTrashed: boolean };
export type ResolvedRelation = RelationValue & { target: RelationTarget | null };
const relationTargetFields: readonly Field[] = [f('name', text), f('icon', nullable), f('object_type_id', nullable), f('is_trashed', bool)];
const resolvedRelationFields: readonly Field[] = [
  ...relationFields,
  f('target', (value) => (value === null || value === undefined ? null : readWith(relationTargetFields, value)))
];

export type TagRecord = { id: string; name: string; color: string | null };
const tagFields: readonly Field[] = [f('id'), f('name', text), f('color', nullable)];

export type ViewRecord = { id: string; objectTypeId: string; name: string; viewKind: string; config: string; position: number };
const viewFields: readonly Field[] = [f('id'), f('object_type_id'), f('name', text), f('view_kind'), f('config', text), f('position')];

export type EntryKind = 'object' | 'folder' | 'whiteboard';
export type TreeEntry = { id: string; entryKind: EntryKind; parentEntryId: string | null; position: number };
const treeEntryFields: readonly Field[] = [f('id'), f('entry_kind'), f('parent_entry_id', nullable), f('position')];

export type TreeListEntry = TreeEntry & { name: string; icon: string | null; objectTypeId: string | null; isTemplate: boolean };
const treeListEntryFields: readonly Field[] = [
  f('id'), f('name', text), f('entry_kind'), f('parent_entry_id', nullable), f('position'), f('icon', nullable),
  f('object_type_id', nullable), f('is_template', bool)
];

export type TrashEntry = {
  id: string;
  originalEntryId: string;
  name: string;
  entryKind: string;
  contentState: unknown;
  deletedAt: number;
  deletedBy: string | null;
};
const trashEntryFields: readonly Field[] = [
  f('id'), f('original_entry_id'), f('name', text), f('entry_kind'), f('content_state', nullable), f('deleted_at'),
  f('deleted_by', nullable)
];

export type TemplateApplication = { propertiesAdded: number; relationsAdded: number; tagsAdded: number; contentApplied: boolean };
const templateApplicationFields: readonly Field[] = [f('properties_added'), f('relations_added'), f('tags_added'), f('content_applied', bool)];

export type TypeSuggestion = {
  signature: string;
  commonPropertyNames: string[];
  objectIds: string[];
  suggestedExistingTypeId: string | null;
};
const typeSuggestionFields: readonly Field[] = [f('signature'), f('common_property_names', list), f('object_ids', list), f('suggested_existing_type_id', nullable)];

export type PlanEntry = {
  definitionId: string | null;
  name: string | null;
  valueKind: string | null;
  containerKind: string | null;
  targetDefinitionId: string | null;
  targetValueKind: string | null;
  targetName: string | null;
};
const planEntryFields: readonly Field[] = [
  f('definition_id', nullable), f('name', nullable), f('value_kind', nullable), f('container_kind', nullable),
  f('target_definition_id', nullable), f('target_value_kind', nullable), f('target_name', nullable)
];
const planList: Reader = (value) => (Array.isArray(value) ? value.map((entry) => readWith(planEntryFields, entry)) : []);

export type RetypingPlan = {
  objectId: string;
  targetTypeId: string;
  carried: PlanEntry[];
  convertible: PlanEntry[];
  localized: PlanEntry[];
  emptied: PlanEntry[];
  absorbed: PlanEntry[];
};
const retypingPlanFields: readonly Field[] = [
  f('object_id'), f('target_type_id'), f('carried', planList), f('convertible', planList), f('localized', planList),
  f('emptied', planList), f('absorbed', planList)
];

export type RetypingOutcome = { carried: unknown[]; converted: unknown[]; localized: unknown[]; emptied: unknown[]; absorbed: unknown[] };
const retypingOutcomeFields: readonly Field[] = [f('carried', list), f('converted', list), f('localized', list), f('emptied', list), f('absorbed', list)];

export type DeletionPreviewEntry = { name: string; objectCount: number };
export type TypeDeletionPreview = {
  objectCount: number;
  carried: DeletionPreviewEntry[];
  localized: DeletionPreviewEntry[];
  emptied: DeletionPreviewEntry[];
  absorbed: DeletionPreviewEntry[];
};
const previewEntryFields: readonly Field[] = [f('name', text), f('object_count')];
const previewList: Reader = (value) => (Array.isArray(value) ? value.map((entry) => readWith(previewEntryFields, entry)) : []);
const typeDeletionPreviewFields: readonly Field[] = [
  f('object_count'), f('carried', previewList), f('localized', previewList), f('emptied', previewList), f('absorbed', previewList)
];

export type WorkspaceRecord = { id: string; name: string; serverUrl: string | null; dbPath: string; lastOpened: number | null };
const workspaceFields: readonly Field[] = [
  f('id'), f('name', text), f('server_url', (value) => (typeof value === 'string' && value !== '' ? value : null)),
  f('db_path', text), f('last_opened', nullable)
];

// History: the journal's lines, restoration plans and outcomes, and an
// object as it was at a time. Values stay the JSON texts the journal holds.
export type ObjectEventRecord = {
  id: string;
  objectId: string;
  eventKind: string;
  propertyDefinitionId: string | null;
  propertyName: string | null;
  elementId: string | null;
  previousValue: string | null;
  nextValue: string | null;
  changedAtMs: number;
  ordinal: number;
  changedBy: string | null;
  isBaseline: boolean;
  causedBy: string | null;
};
const objectEventFields: readonly Field[] = [
  f('id'), f('object_id'), f('event_kind'), f('property_definition_id', nullable), f('property_name', nullable),
  f('element_id', nullable), f('previous_value', nullable), f('next_value', nullable), f('changed_at_ms'), f('ordinal'),
  f('changed_by', nullable), f('is_baseline', bool), f('caused_by', nullable)
];

export type RestorationChange = {
  kind: string;
  definitionId: string | null;
  propertyName: string | null;
  valueKind: string | null;
  elementId: string | null;
  elementName: string | null;
  currentValue: string | null;
  restoredValue: string | null;
  present: boolean | null;
};
const restorationChangeFields: readonly Field[] = [
  f('kind'), f('definition_id', nullable), f('property_name', nullable), f('value_kind', nullable),
  f('element_id', nullable), f('element_name', nullable), f('current_value', nullable), f('restored_value', nullable),
  f('present', nullable)
];
const changeList: Reader = (value) => (Array.isArray(value) ? value.map((entry) => readWith(restorationChangeFields, entry)) : []);

export type EventRestorationPlan = { eventId: string; changes: RestorationChange[]; needsConfirmation: boolean; fingerprint: string };
const eventPlanFields: readonly Field[] = [f('event_id'), f('changes', changeList), f('needs_confirmation', bool), f('fingerprint', text)];

export type SkippedRestoration = { kind: string; name: string | null; propertyName: string | null; reason: string };
const skippedFields: readonly Field[] = [f('kind'), f('name', nullable), f('property_name', nullable), f('reason', text)];

export type PointRestorationPlan = {
  atMs: number;
  changes: RestorationChange[];
  skipped: SkippedRestoration[];
  untouchedProperties: string[];
  pastTypeName: string | null;
  relationOrderNotRestored: boolean;
  beyondHistoryDepth: boolean;
  fingerprint: string;
};
const pointPlanFields: readonly Field[] = [
  f('at_ms'), f('changes', changeList),
  f('skipped', (value) => (Array.isArray(value) ? value.map((entry) => readWith(skippedFields, entry)) : [])),
  f('untouched_properties', list), f('past_type_name', nullable), f('relation_order_not_restored', bool),
  f('beyond_history_depth', bool), f('fingerprint', text)
];

export type RestorationOutcome = { restorationEventId: string | null; renamedTo: string | null; valuesChanged: boolean; tagsChanged: boolean };
const restorationOutcomeFields: readonly Field[] = [
  f('restoration_event_id', nullable), f('renamed_to', nullable), f('values_changed', bool), f('tags_changed', bool)
];

export type SnapshotRef = { id: string; name: string | null };
const snapshotRefFields: readonly Field[] = [f('id'), f('name', nullable)];
const refList: Reader = (value) => (Array.isArray(value) ? value.map((entry) => readWith(snapshotRefFields, entry)) : []);
export type SnapshotProperty = {
  definitionId: string;
  name: string | null;
  valueKind: string | null;
  containerKind: string | null;
  rawValue: string | null;
  targets: SnapshotRef[];
  definitionExists: boolean;
  isLocal: boolean;
};
const snapshotPropertyFields: readonly Field[] = [
  f('definition_id'), f('name', nullable), f('value_kind', nullable), f('container_kind', nullable), f('raw_value', nullable),
  f('targets', refList), f('definition_exists', bool), f('is_local', bool)
];
export type ObjectSnapshot = {
  objectId: string;
  atMs: number;
  name: string | null;
  objectTypeId: string | null;
  objectTypeName: string | null;
  properties: SnapshotProperty[];
  tags: SnapshotRef[];
  anchored: boolean;
};
const objectSnapshotFields: readonly Field[] = [
  f('object_id'), f('at_ms'), f('name', nullable), f('object_type_id', nullable), f('object_type_name', nullable),
  f('properties', (value) => (Array.isArray(value) ? value.map((entry) => readWith(snapshotPropertyFields, entry)) : [])),
  f('tags', refList), f('anchored', bool)
];

const reader =
  <T>(fields: readonly Field[]) =>
  (raw: unknown): T =>
    readWith<T>(fields, raw);
const listReader =
  <T>(fields: readonly Field[]) =>
  (raw: unknown): T[] =>
    Array.isArray(raw) ? raw.map((item) => readWith<T>(fields, item)) : [];

export const toObject = reader<ObjectRecord>(objectFields);
export const toObjects = listReader<ObjectRecord>(objectFields);
export const toObjectType = reader<ObjectTypeRecord>(objectTypeFields);
export const toObjectTypes = listReader<ObjectTypeRecord>(objectTypeFields);
export const toPropertyDefinition = reader<PropertyDefinition>(definitionFields);
export const toPropertyDefinitions = listReader<PropertyDefinition>(definitionFields);
export const toPropertyValues = listReader<PropertyValue>(propertyValueFields);
export const toRelationValues = listReader<RelationValue>(relationFields);
export const toResolvedRelations = listReader<ResolvedRelation>(resolvedRelationFields);
export const toTag = reader<TagRecord>(tagFields);
export const toTags = listReader<TagRecord>(tagFields);
export const toView = reader<ViewRecord>(viewFields);
export const toViews = listReader<ViewRecord>(viewFields);
export const toTreeEntry = reader<TreeEntry>(treeEntryFields);
export const toTreeListEntry = reader<TreeListEntry>(treeListEntryFields);
export const toTreeListEntries = listReader<TreeListEntry>(treeListEntryFields);
export const toTrashEntries = listReader<TrashEntry>(trashEntryFields);
export const toTemplateApplication = reader<TemplateApplication>(templateApplicationFields);
export const toTypeSuggestions = listReader<TypeSuggestion>(typeSuggestionFields);
export const toRetypingPlan = reader<RetypingPlan>(retypingPlanFields);
export const toRetypingOutcome = reader<RetypingOutcome>(retypingOutcomeFields);
export const toTypeDeletionPreview = reader<TypeDeletionPreview>(typeDeletionPreviewFields);
export const toObjectEvents = listReader<ObjectEventRecord>(objectEventFields);
export const toEventRestorationPlans = listReader<EventRestorationPlan>(eventPlanFields);
export const toPointRestorationPlan = reader<PointRestorationPlan>(pointPlanFields);
export const toRestorationOutcome = reader<RestorationOutcome>(restorationOutcomeFields);
export const toObjectSnapshot = reader<ObjectSnapshot>(objectSnapshotFields);
export const toWorkspace = reader<WorkspaceRecord>(workspaceFields);
export const toWorkspaces = listReader<WorkspaceRecord>(workspaceFields);

/** An object, or `null` when the native side has none. */
export const toObjectOrNull = (raw: unknown): ObjectRecord | null => (raw === null || raw === undefined ? null : toObject(raw));

// ---- records sent to the native side ----------------------------------------

export type TreePlacement = { parentEntryId: string | null; position: number | null };
export type NewObject = {
  objectTypeId: string;
  name: string;
  icon?: string | null;
  createdBy?: string | null;
  placement?: TreePlacement | null;
  templateId?: string | null;
};

export function fromNewObject(record: NewObject): Record<string, unknown> {
  return {
    object_type_id: record.objectTypeId,
    name: record.name,
    icon: record.icon ?? null,
    created_by: record.createdBy ?? null,
    placement: record.placement
      ? { parent_entry_id: record.placement.parentEntryId ?? null, position: record.placement.position ?? null }
      : null,
    template_id: record.templateId ?? null
  };
}

export type ObjectTypeUpdate = Partial<Pick<ObjectTypeRecord, 'name' | 'pluralName' | 'icon' | 'color' | 'description'>>;
const typeUpdateFields: readonly Field[] = [f('name'), f('plural_name'), f('icon'), f('color'), f('description')];

/** Only the fields the caller gives: an absent field stays unchanged on the native side. */
export function fromObjectTypeUpdate(update: ObjectTypeUpdate): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [page, native] of typeUpdateFields) {
    if (page in update && (update as Record<string, unknown>)[page] !== undefined) out[native] = (update as Record<string, unknown>)[page];
  }
  return out;
}

export function fromPropertyDefinition(definition: PropertyDefinition): Record<string, unknown> {
  const out = writeWith(definitionFields, definition as unknown as Record<string, unknown>);
  // The native record keeps "no options" as null, never as an empty list.
  if (!definition.selectOptions || definition.selectOptions.length === 0) out.select_options = null;
  if (!definition.allowedObjectTypeIds || definition.allowedObjectTypeIds.length === 0) out.allowed_object_type_ids = null;
  return out;
}

export const fromPropertyValue = (value: PropertyValue) => writeWith(propertyValueFields, value as unknown as Record<string, unknown>);
export const fromRelationValue = (value: RelationValue) => writeWith(relationFields, value as unknown as Record<string, unknown>);

export type FilterValue = { kind: 'literal'; value: string } | { kind: 'current_object' };
export type PropertyFilterClause = { propertyDefinitionId: string; value: FilterValue };
export type ViewFilters = {
  objectTypeIds: string[];
  tagIds: string[];
  properties: PropertyFilterClause[];
  unplaced: boolean;
  incomplete: boolean;
  /** The page's own column memory; never sent. */
  localColumnNames: string[];
};

export function emptyViewFilters(): ViewFilters {
  return { objectTypeIds: [], tagIds: [], properties: [], unplaced: false, incomplete: false, localColumnNames: [] };
}

export function fromFilterClause(clause: PropertyFilterClause): Record<string, unknown> {
  return { property_definition_id: clause.propertyDefinitionId, value: clause.value };
}

export function fromViewFilters(filters: Partial<ViewFilters>): Record<string, unknown> {
  return {
    object_type_ids: [...(filters.objectTypeIds ?? [])],
    tag_ids: [...(filters.tagIds ?? [])],
    properties: (filters.properties ?? []).map(fromFilterClause),
    unplaced: filters.unplaced === true,
    incomplete: filters.incomplete === true
  };
}

// ---- view config -------------------------------------------------------------

/** The view template held in a view's config text; the empty text for anything else. */
export function viewTemplateOf(config: string | null | undefined): string {
  if (!config) return '';
  try {
    const parsed: unknown = JSON.parse(config);
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) {
      const template = (parsed as { template?: unknown }).template;
      if (typeof template === 'string') return template;
    }
  } catch {
    // A malformed config holds no template.
  }
  return '';
}

/**
 * `config` with its template replaced: every other member of a stored
 * configuration object stays as it was; a configuration that is no object
 * (absent or unreadable) holds nothing else to keep.
 */
export function viewConfigWithTemplate(template: string, config: string | null = null): string {
  let base: Record<string, unknown> = {};
  try {
    const parsed: unknown = config ? JSON.parse(config) : null;
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) base = parsed as Record<string, unknown>;
  } catch {
    // Nothing readable to keep.
  }
  return JSON.stringify({ ...base, template });
}

export type { ContainerKind, ValueKind };
