// The rules of the filter menu: every change gives a whole new filters
// record, which the menu hands to its `onChange`; it stores nothing itself.

import type { FilterValue, ObjectRecord, PropertyFilterClause, ViewFilters } from '../api/records';
import { formatNumberText, readNumberText, type PropertyDefinition, type ValueKind } from '../api/values';
import { lowerCaseNames } from '../ui/menu';

export const FILTERABLE_KINDS: ReadonlySet<ValueKind> = new Set(['single_select', 'checkbox', 'relation', 'multi_select', 'text', 'number', 'date']);
export const RELATION_CANDIDATE_LIMIT = 30;
export const CURRENT_OBJECT_LABEL = "L'objet courant";
export const MISSING_OBJECT_LABEL = '(objet introuvable)';
export const ADD_CLAUSE_PROMPT = '+ Ajouter un filtre de propriété…';

export type DefinitionsOf = (typeId: string) => readonly PropertyDefinition[];

/** Types offered: every type, without tasks while the project module is off. */
export const offeredTypes = <T extends { id: string }>(types: readonly T[], projectModuleOn: boolean): T[] =>
  types.filter((type) => projectModuleOn || type.id !== 'task');

export const filterableProperties = (definitions: readonly PropertyDefinition[]): PropertyDefinition[] =>
  definitions.filter((definition) => FILTERABLE_KINDS.has(definition.valueKind));

/** After a type change: clauses stay only on a single type and only for its properties. */
export function applyClauseRule(filters: ViewFilters, definitionsOf: DefinitionsOf): ViewFilters {
  if (filters.objectTypeIds.length !== 1) return filters.properties.length === 0 ? filters : { ...filters, properties: [] };
  const own = new Set(definitionsOf(filters.objectTypeIds[0]).map((definition) => definition.id));
  const kept = filters.properties.filter((clause) => own.has(clause.propertyDefinitionId));
  return kept.length === filters.properties.length ? filters : { ...filters, properties: kept };
}

const toggled = (list: readonly string[], id: string): string[] => (list.includes(id) ? list.filter((held) => held !== id) : [...list, id]);

export const toggleType = (filters: ViewFilters, typeId: string, definitionsOf: DefinitionsOf): ViewFilters =>
  applyClauseRule({ ...filters, objectTypeIds: toggled(filters.objectTypeIds, typeId) }, definitionsOf);

export const toggleTag = (filters: ViewFilters, tagId: string): ViewFilters => ({ ...filters, tagIds: toggled(filters.tagIds, tagId) });

export const setFlag = (filters: ViewFilters, flag: 'unplaced' | 'incomplete', on: boolean): ViewFilters => ({ ...filters, [flag]: on });

export function defaultClauseValue(definition: PropertyDefinition): FilterValue {
  switch (definition.valueKind) {
    case 'relation':
      return { kind: 'current_object' };
    case 'checkbox':
      return { kind: 'literal', value: 'true' };
    case 'number':
      return { kind: 'literal', value: '0' };
    default:
      return { kind: 'literal', value: JSON.stringify(definition.selectOptions[0] ?? '') };
  }
}

/** Filterable properties that have no clause yet, for the add-clause selector. */
export const addableProperties = (filters: ViewFilters, filterable: readonly PropertyDefinition[]): PropertyDefinition[] =>
  filterable.filter((definition) => !filters.properties.some((clause) => clause.propertyDefinitionId === definition.id));

export const addClause = (filters: ViewFilters, definition: PropertyDefinition): ViewFilters => ({
  ...filters,
  properties: [...filters.properties, { propertyDefinitionId: definition.id, value: defaultClauseValue(definition) }]
});

export const removeClause = (filters: ViewFilters, index: number): ViewFilters => ({
  ...filters,
  properties: filters.properties.filter((_clause, at) => at !== index)
});

export const setClauseValue = (filters: ViewFilters, index: number, value: FilterValue): ViewFilters => ({
  ...filters,
  properties: filters.properties.map((clause, at): PropertyFilterClause => (at === index ? { ...clause, value } : clause))
});

/** Clauses that get a row: those on a filterable property of the single type, with their index in the record. */
export function clauseRows(filters: ViewFilters, filterable: readonly PropertyDefinition[]): { index: number; definition: PropertyDefinition; value: FilterValue }[] {
  const byId = new Map(filterable.map((definition) => [definition.id, definition]));
  const rows: { index: number; definition: PropertyDefinition; value: FilterValue }[] = [];
  filters.properties.forEach((clause, index) => {
    const definition = byId.get(clause.propertyDefinitionId);
    if (definition) rows.push({ index, definition, value: clause.value });
  });
  return rows;
}

// ---- value editors ------------------------------------------------------------------

/** What a text, number or date field shows: the literal's JSON value as text (a number in French), the raw literal when not JSON. */
export function literalText(value: FilterValue): string {
  if (value.kind !== 'literal') return '';
  try {
    const parsed: unknown = JSON.parse(value.value);
    if (typeof parsed === 'number') return formatNumberText(parsed);
    return parsed === null ? '' : String(parsed);
  } catch {
    return value.value;
  }
}

export const literal = (text: string): FilterValue => ({ kind: 'literal', value: text });
export const textLiteral = (text: string): FilterValue => literal(JSON.stringify(text));

/** A number field's input, read as the value editors read it ("2,5", "1 234,5"): an emptied field is 0, a text that reads as no number changes nothing. */
export function numberLiteral(text: string): FilterValue | null {
  if (text.trim() === '') return literal('0');
  const value = readNumberText(text);
  return value === null ? null : literal(JSON.stringify(value));
}

/** A date field keeps the year, month and day; a cleared field is the empty text. */
export function dateLiteral(text: string): FilterValue {
  const match = /^(\d{4}-\d{2}-\d{2})/.exec(text);
  return textLiteral(match ? match[1] : '');
}

export const checkboxShown = (value: FilterValue): string => (value.kind === 'literal' ? value.value : 'true');
export const selectShown = (value: FilterValue): string => (value.kind === 'literal' ? value.value : '');

export function relationButtonText(value: FilterValue, objectName: (id: string) => string | undefined): string {
  if (value.kind === 'current_object') return CURRENT_OBJECT_LABEL;
  return objectName(value.value) ?? MISSING_OBJECT_LABEL;
}

/** Objects a relation clause can name: no templates, whiteboards or tasks, of the allowed types, matching the search. */
export function relationCandidates(
  objects: readonly ObjectRecord[],
  definition: PropertyDefinition,
  search: string,
  isWhiteboard: (object: ObjectRecord) => boolean
): ObjectRecord[] {
  const needle = search.trim().toLocaleLowerCase('fr');
  const allowed = definition.allowedObjectTypeIds.length > 0 ? new Set(definition.allowedObjectTypeIds) : null;
  const names = needle ? lowerCaseNames(objects) : [];
  const out: ObjectRecord[] = [];
  for (let i = 0; i < objects.length; i += 1) {
    const object = objects[i];
    if (object.isTemplate || object.objectTypeId === 'task' || isWhiteboard(object)) continue;
    if (allowed && !allowed.has(object.objectTypeId)) continue;
    if (needle && !names[i].includes(needle)) continue;
    out.push(object);
    if (out.length === RELATION_CANDIDATE_LIMIT) break;
  }
  return out;
}
