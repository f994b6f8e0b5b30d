// The rules of the palette's filter chips, as pure functions over the
// filter state: which types, members and properties are offered, what each
// choice does to the state, and the texts the chips read.

import type { ObjectRecord, ObjectTypeRecord, PropertyDefinition } from '$lib/api/records';
import { editableText } from '$lib/api/values';
import type { MemberDirectory } from '$lib/content/authors';
import { lowerCaseNames } from '$lib/ui/menu';
import {
  dateBounds,
  type DatePresetKind,
  type ModifiedDate,
  type QuickAccessClause,
  type QuickAccessFilterState
} from '$lib/stores/quick-access.svelte';
import { chipText, dateChoiceLabel, longDateLabel, namesSummary } from './labels';

export type FilterChip = 'type' | 'createdBy' | 'updatedBy' | 'date' | 'property';
export type OfferedType = { id: string; name: string };
export type OfferedMember = { id: string; name: string; isLocal: boolean };
export type FilterableProperty = { definition: PropertyDefinition; typeName: string };

export const DELETED_TYPE = '(Type supprimé)';
export const UNKNOWN_MEMBER_NAME = 'Membre inconnu';
export const DELETED_PROPERTY = 'Propriété supprimée';
export const MISSING_OBJECT = '(objet introuvable)';

const BUILT_IN: readonly { id: string; name: string; task?: boolean }[] = [
  { id: 'page', name: 'Page' },
  { id: 'whiteboard', name: 'Whiteboard' },
  { id: 'task', name: 'Tâche', task: true }
];

const collator = new Intl.Collator('fr');

/** Page, Whiteboard, Task while the module is on, then the user's types by name. */
export function offeredTypes(types: readonly ObjectTypeRecord[], projectModuleOn: boolean): OfferedType[] {
  const stored = new Map(types.map((type) => [type.id, type]));
  const builtIn = BUILT_IN.filter((type) => !type.task || projectModuleOn).map((type) => ({
    id: type.id,
    name: stored.get(type.id)?.name || type.name
  }));
  const own = types
    .filter((type) => !type.isBuiltIn && !BUILT_IN.some((builtin) => builtin.id === type.id))
    .map((type) => ({ id: type.id, name: type.name }))
    .sort((a, b) => collator.compare(a.name, b.name));
  return [...builtIn, ...own];
}

export function typeNameOf(id: string, offered: readonly OfferedType[]): string {
  return offered.find((type) => type.id === id)?.name ?? DELETED_TYPE;
}

/** The directory's members, the local profile first, the others by name. */
export function offeredMembers(directory: MemberDirectory, localProfileId: string): OfferedMember[] {
  const members = [...directory].map(([id, name]) => ({ id, name, isLocal: id === localProfileId }));
  return members.sort((a, b) => Number(b.isLocal) - Number(a.isLocal) || collator.compare(a.name, b.name));
}

export function memberNameOf(id: string, directory: MemberDirectory): string {
  return directory.get(id) ?? UNKNOWN_MEMBER_NAME;
}

const toggled = (list: readonly string[], id: string) => (list.includes(id) ? list.filter((entry) => entry !== id) : [...list, id]);

/** Adds or removes a type; a clause whose property none of the selected types owns is dropped. */
export function toggleType(state: QuickAccessFilterState, typeId: string, definitionOf: (id: string) => PropertyDefinition | undefined): QuickAccessFilterState {
  const objectTypeIds = toggled(state.objectTypeIds, typeId);
  let property = state.property;
  if (property && objectTypeIds.length > 0) {
    const owner = definitionOf(property.propertyDefinitionId)?.objectTypeId ?? null;
    if (owner === null || !objectTypeIds.includes(owner)) property = null;
  }
  return { ...state, objectTypeIds, property };
}

export function toggleMember(state: QuickAccessFilterState, field: 'createdBy' | 'updatedBy', profileId: string): QuickAccessFilterState {
  return { ...state, [field]: toggled(state[field], profileId) };
}

function withDate(state: QuickAccessFilterState, modifiedDate: ModifiedDate | null, nowMs: number): QuickAccessFilterState {
  return { ...state, modifiedDate, ...dateBounds(modifiedDate, nowMs) };
}

/** The preset already chosen clears the date filter; another replaces it. */
export function choosePreset(state: QuickAccessFilterState, kind: DatePresetKind, nowMs: number): QuickAccessFilterState {
  return withDate(state, state.modifiedDate?.kind === kind ? null : { kind }, nowMs);
}

/** Sets one end of the range (a preset gives way to a range); ends in the wrong order are swapped. */
export function pickRangeEnd(state: QuickAccessFilterState, end: 'from' | 'to', day: string, nowMs: number): QuickAccessFilterState {
  const current = state.modifiedDate?.kind === 'range' ? state.modifiedDate : { kind: 'range' as const, from: null, to: null };
  let range = { ...current, [end]: day };
  if (range.from && range.to && range.from > range.to) range = { kind: 'range', from: range.to, to: range.from };
  return withDate(state, range, nowMs);
}

export function clearChip(state: QuickAccessFilterState, chip: FilterChip): QuickAccessFilterState {
  switch (chip) {
    case 'type':
      return { ...state, objectTypeIds: [] };
    case 'createdBy':
      return { ...state, createdBy: [] };
    case 'updatedBy':
      return { ...state, updatedBy: [] };
    case 'date':
      return withDate(state, null, 0);
    case 'property':
      return { ...state, property: null };
  }
}

export function isChipSet(state: QuickAccessFilterState, chip: FilterChip): boolean {
  switch (chip) {
    case 'type':
      return state.objectTypeIds.length > 0;
    case 'createdBy':
      return state.createdBy.length > 0;
    case 'updatedBy':
      return state.updatedBy.length > 0;
    case 'date':
      return state.modifiedDate !== null;
    case 'property':
      return state.property !== null;
  }
}

export const FILTERABLE_KINDS: ReadonlySet<string> = new Set(['single_select', 'multi_select', 'checkbox', 'relation', 'text', 'number', 'date']);

/** The user types' properties a clause can test, of the selected types only when some are selected. */
export function filterableProperties(
  userTypes: readonly ObjectTypeRecord[],
  definitionsOf: (typeId: string) => readonly PropertyDefinition[],
  selectedTypeIds: readonly string[]
): FilterableProperty[] {
  const found: FilterableProperty[] = [];
  for (const type of userTypes) {
    if (selectedTypeIds.length > 0 && !selectedTypeIds.includes(type.id)) continue;
    for (const definition of definitionsOf(type.id)) {
      if (FILTERABLE_KINDS.has(definition.valueKind)) found.push({ definition, typeName: type.name });
    }
  }
  return found;
}

/** The literal a new clause on this property starts with. */
export function initialLiteral(definition: Pick<PropertyDefinition, 'valueKind' | 'selectOptions'>): string {
  switch (definition.valueKind) {
    case 'relation':
      return '';
    case 'checkbox':
      return 'true';
    case 'number':
      return '0';
    case 'single_select':
    case 'multi_select':
      return JSON.stringify(definition.selectOptions[0] ?? '');
    default:
      return JSON.stringify('');
  }
}

export function clauseFor(definitionId: string, literal: string): QuickAccessClause {
  return { propertyDefinitionId: definitionId, value: { kind: 'literal', value: literal } };
}

function parsedOrRaw(literal: string): string {
  try {
    const value: unknown = JSON.parse(literal);
    return typeof value === 'string' ? value : String(value);
  } catch {
    return literal;
  }
}

/** The clause's value as its chip reads it. */
export function clauseValueText(
  clause: QuickAccessClause,
  definition: Pick<PropertyDefinition, 'valueKind'>,
  objectName: (id: string) => string | null,
  nowMs: number
): string {
  const literal = clause.value.value;
  switch (definition.valueKind) {
    case 'relation':
      if (literal === '') return '';
      return objectName(literal) ?? MISSING_OBJECT;
    case 'checkbox':
      return literal === 'false' ? 'Décoché' : 'Coché';
    case 'date':
      return longDateLabel(parsedOrRaw(literal), nowMs);
    case 'number':
      return editableText(literal, 'number');
    default:
      return parsedOrRaw(literal);
  }
}

export type ChipContext = {
  offeredTypes: readonly OfferedType[];
  directory: MemberDirectory;
  definitionOf(id: string): PropertyDefinition | undefined;
  objectName(id: string): string | null;
  nowMs: number;
};

export const CHIP_LABELS: Readonly<Record<Exclude<FilterChip, 'property'>, string>> = {
  type: 'Type',
  createdBy: 'Créé par',
  updatedBy: 'Modifié par',
  date: 'Date de modification'
};

/** What a chip reads: its label, or "<label> : <summary>" while set; the property chip reads its clause. */
export function chipLabel(state: QuickAccessFilterState, chip: FilterChip, context: ChipContext): string {
  switch (chip) {
    case 'type':
      return chipText(CHIP_LABELS.type, state.objectTypeIds.length > 0 ? namesSummary(state.objectTypeIds.map((id) => typeNameOf(id, context.offeredTypes))) : null);
    case 'createdBy':
    case 'updatedBy':
      return chipText(CHIP_LABELS[chip], state[chip].length > 0 ? namesSummary(state[chip].map((id) => memberNameOf(id, context.directory))) : null);
    case 'date':
      return chipText(CHIP_LABELS.date, state.modifiedDate ? dateChoiceLabel(state.modifiedDate, context.nowMs) : null);
    case 'property': {
      const clause = state.property;
      if (!clause) return '';
      const definition = context.definitionOf(clause.propertyDefinitionId);
      if (!definition) return DELETED_PROPERTY;
      return chipText(definition.name, clauseValueText(clause, definition, context.objectName, context.nowMs));
    }
  }
}

/** Objects a relation clause may point at: not templates, of the allowed types, whose name holds the text. */
export function relationCandidates(
  objects: readonly ObjectRecord[],
  definition: Pick<PropertyDefinition, 'allowedObjectTypeIds'>,
  search: string,
  limit = 30
): ObjectRecord[] {
  const wanted = search.toLocaleLowerCase('fr');
  const allowed = definition.allowedObjectTypeIds;
  const names = wanted !== '' ? lowerCaseNames(objects) : [];
  const found: ObjectRecord[] = [];
  for (let i = 0; i < objects.length; i += 1) {
    const object = objects[i];
    if (object.isTemplate) continue;
    if (allowed.length > 0 && !allowed.includes(object.objectTypeId)) continue;
    if (wanted !== '' && !names[i].includes(wanted)) continue;
    found.push(object);
    if (found.length === limit) break;
  }
  return found;
}
