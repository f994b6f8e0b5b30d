// Every sentence the history screens build from object events, restoration
// plans and their skipped entries. Values come from peers' JSON: they are
// read, never trusted, and an unreadable one reads as the fallback.

import { formatValue, isEmptyValue, parseIsoDate, parseStoredValue, valueKindLabels, type ValueKind } from '$lib/api/values';
import { natureOf, SAFETY_VERSION_LABEL, type HistoryEvent, type HistoryNature } from '$lib/stores/history';

export const HISTORY_TEXT_LIMIT = 60;
export const UNTITLED = 'Sans titre';
export const EMPTY_VALUE = 'vide';
/** A version's text put back while its title's rename was refused (the refusal is told on its own). */
export const textRestoredWithoutTitle = (title: string): string => `Texte de la version restauré ; son titre « ${title} » n’a pas été rétabli.`;
export const RESTORATION_NOTE = 'La restauration s’inscrit dans l’historique : « Rétablir » sur sa ligne l’annule.';

export const historyNatureLabels: Readonly<Record<HistoryNature, string>> = {
  text: 'Texte',
  property: 'Propriétés',
  relation: 'Relations',
  tag: 'Tags',
  name: 'Nom',
  type: 'Type'
};

export const skipReasonTexts: Readonly<Record<string, string>> = {
  definition_deleted: 'propriété supprimée depuis',
  other_type: 'propriété d’un autre Type',
  kind_changed: 'nature changée depuis',
  replaced: 'valeur remplacée depuis',
  target_gone: 'objet lié supprimé ou à la corbeille',
  tag_deleted: 'tag supprimé depuis'
};

export type PlanChange =
  | { kind: 'name'; current_value?: unknown; restored_value?: unknown }
  | { kind: 'property'; property_name?: string | null; value_kind?: string | null; current_value?: unknown; restored_value?: unknown }
  | { kind: 'relation'; property_name?: string | null; element_name?: string | null; present?: boolean }
  | { kind: 'tag'; element_name?: string | null; present?: boolean };
export type SkippedEntry = { kind: 'property' | 'relation' | 'tag' | string; name?: string | null; property_name?: string | null; reason?: string };
export type PointPlan = {
  at_ms: number;
  changes: PlanChange[];
  skipped: SkippedEntry[];
  untouched_properties: string[];
  past_type_name: string | null;
  relation_order_not_restored: boolean;
  beyond_history_depth: boolean;
  fingerprint: string;
};
export type TextInfo = { kind: 'version'; dateLabel: string } | { kind: 'not_viewable' } | { kind: 'no_text' };
export type ConfirmText = { title: string; lines: string[]; notes: string[] };

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** A plan as the native side answered it, each field read on its own. */
export function readPointPlan(raw: unknown): PointPlan {
  const plan = isRecord(raw) ? raw : {};
  return {
    at_ms: typeof plan.at_ms === 'number' ? plan.at_ms : 0,
    changes: list(plan.changes).filter(isRecord) as PlanChange[],
    skipped: list(plan.skipped).filter(isRecord) as SkippedEntry[],
    untouched_properties: list(plan.untouched_properties).filter((name): name is string => typeof name === 'string'),
    past_type_name: typeof plan.past_type_name === 'string' ? plan.past_type_name : null,
    relation_order_not_restored: plan.relation_order_not_restored === true,
    beyond_history_depth: plan.beyond_history_depth === true,
    fingerprint: text(plan.fingerprint)
  };
}

/** Cut in code points, so a character outside the basic plane is never split in half. */
export function truncateHistoryText(value: string): string {
  const points = Array.from(value);
  if (points.length <= HISTORY_TEXT_LIMIT) return value;
  return points.slice(0, HISTORY_TEXT_LIMIT - 1).join('') + '…';
}

// An event value is a JSON text; one already parsed is taken as it is.
function parsed(json: unknown): unknown {
  if (json === null || json === undefined) return null;
  return typeof json === 'string' ? parseStoredValue(json) : json;
}

export function nameFromJson(json: unknown, fallback: string): string {
  const value = parsed(json);
  if (isRecord(value) && typeof value.name === 'string' && value.name !== '') return value.name;
  return fallback;
}

const isKnownKind = (kind: unknown): kind is ValueKind => typeof kind === 'string' && valueKindLabels.has(kind as ValueKind);

function rawText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return '';
  }
}

// The kind named is the property's now: a value written before a change of
// its kind keeps another form (a number before it became a box to tick), and
// is shown as it was stored rather than read as that kind ("Non").
function heldAs(value: unknown, kind: ValueKind): boolean {
  switch (kind) {
    case 'checkbox':
      return typeof value === 'boolean';
    case 'number':
      return typeof value === 'number';
    case 'date':
      return typeof value === 'string' && parseIsoDate(value) !== null;
    default:
      return true;
  }
}

export function historyValueText(json: unknown, valueKind?: string | null): string {
  if (json === null || json === undefined) return '';
  const value = parsed(json);
  if (isEmptyValue(value)) return '';
  if (valueKind === 'image') return 'image';
  if (isKnownKind(valueKind) && heldAs(value, valueKind)) return truncateHistoryText(formatValue(value, valueKind));
  if (typeof value === 'string') return truncateHistoryText(value);
  if (Array.isArray(value)) {
    const items = value.map((item) => (typeof item === 'string' ? item : isRecord(item) && typeof item.name === 'string' ? item.name : '?'));
    return truncateHistoryText(items.join(', '));
  }
  return truncateHistoryText(rawText(value));
}

export const eventPropertyName = (event: Pick<HistoryEvent, 'property_name'>): string => event.property_name ?? 'Propriété supprimée';

function propertyLine(name: string, previous: string, next: string): string {
  if (previous === '') return `${name} : ${next}`;
  if (next === '') return `${name} : vidé (était ${previous})`;
  return `${name} : ${previous} → ${next}`;
}

export function eventLineText(event: HistoryEvent, valueKindOf: (definitionId: string) => string | null | undefined): string | null {
  const name = eventPropertyName(event);
  const kind = event.property_definition_id ? valueKindOf(event.property_definition_id) : undefined;
  const has = (value: unknown) => value !== null && value !== undefined;
  switch (event.event_kind) {
    case 'property':
      return propertyLine(name, historyValueText(event.previous_value, kind), historyValueText(event.next_value, kind));
    case 'relation': {
      const added = has(event.next_value);
      const target = nameFromJson(added ? event.next_value : event.previous_value, 'objet supprimé');
      return `${name} : ${added ? 'ajouté' : 'retiré'} ${target}`;
    }
    case 'tag': {
      const added = has(event.next_value);
      return `${added ? 'Tag ajouté' : 'Tag retiré'} : ${nameFromJson(added ? event.next_value : event.previous_value, 'tag supprimé')}`;
    }
    case 'name':
      return `Renommé : ${historyValueText(event.previous_value)} → ${historyValueText(event.next_value)}`;
    case 'type_change':
      return `Type changé : ${nameFromJson(event.previous_value, 'Type supprimé')} → ${nameFromJson(event.next_value, 'Type supprimé')}`;
    case 'rekey':
      return `Propriété reprise : ${name}`;
    case 'erasure': {
      // Classified as the history filters classify it.
      const nature = natureOf(event);
      if (nature === 'tag') return `Tag supprimé : ${nameFromJson(event.previous_value, 'tag supprimé')}`;
      if (nature === 'relation') return `${name} : lien effacé vers ${nameFromJson(event.previous_value, 'objet supprimé')}`;
      return `Valeur effacée : ${name} (${historyValueText(event.previous_value, kind)})`;
    }
    case 'restoration':
      return 'Restauration';
    default:
      return null;
  }
}

export function groupLineText(events: readonly Pick<HistoryEvent, 'event_kind'>[], author: string): string {
  const count = events.length;
  const properties = events.every((event) => event.event_kind === 'property');
  const noun = properties ? (count > 1 ? 'propriétés' : 'propriété') : count > 1 ? 'éléments' : 'élément';
  return `${author} a modifié ${count} ${noun}`;
}

export type RestorationScope = { scope: 'point'; at_ms: number } | { scope: 'event' | 'restoration'; event_id: string };

export function restorationScopeOf(event: Pick<HistoryEvent, 'next_value'>): RestorationScope | null {
  if (typeof event.next_value !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(event.next_value);
  } catch {
    return null;
  }
  if (!isRecord(value)) return null;
  if (value.scope === 'point' && typeof value.at_ms === 'number' && Number.isFinite(value.at_ms)) return { scope: 'point', at_ms: value.at_ms };
  if ((value.scope === 'event' || value.scope === 'restoration') && typeof value.event_id === 'string') return { scope: value.scope, event_id: value.event_id };
  return null;
}

export function restorationLineText(event: Pick<HistoryEvent, 'next_value'>, formatTime: (ms: number) => string): string {
  const scope = restorationScopeOf(event);
  if (!scope) return 'Restauration';
  if (scope.scope === 'point') return `Restauré à l’état du ${formatTime(scope.at_ms)}`;
  return scope.scope === 'event' ? 'Changement annulé' : 'Restauration annulée';
}

const orUntitled = (value: unknown) => {
  const shown = value === null || value === undefined ? '' : rawText(value);
  return shown === '' ? UNTITLED : shown;
};
const orEmpty = (value: string) => (value === '' ? EMPTY_VALUE : value);

export function changeLineText(change: PlanChange): string {
  switch (change.kind) {
    case 'name':
      return `Nom : ${orUntitled(change.current_value)} → ${orUntitled(change.restored_value)}`;
    case 'property': {
      const property = change.property_name || 'Propriété';
      const current = orEmpty(historyValueText(change.current_value, change.value_kind));
      const restored = orEmpty(historyValueText(change.restored_value, change.value_kind));
      return `${property} : ${current} → ${restored}`;
    }
    case 'relation': {
      const element = change.element_name || 'objet supprimé';
      return `${change.property_name || 'Relation'} : ${element} ${change.present ? 'revient' : 'retiré'}`;
    }
    case 'tag':
      return `${change.present ? 'Tag remis' : 'Tag retiré'} : ${change.element_name || 'tag supprimé'}`;
    default:
      return '';
  }
}

export function revertLabel(plan: { changes: readonly PlanChange[] }): string {
  return plan.changes.length === 1 ? `Rétablir — ${changeLineText(plan.changes[0])}` : `Rétablir — ${plan.changes.length} éléments`;
}

export function skippedText(entry: SkippedEntry): string {
  // Own keys only: a reason such as "constructor" is no text of ours.
  const reason = entry.reason ? ` (${Object.hasOwn(skipReasonTexts, entry.reason) ? skipReasonTexts[entry.reason] : entry.reason})` : '';
  if (entry.kind === 'relation') return `${entry.property_name || 'Relation'} : ${entry.name || 'objet supprimé'}${reason}`;
  if (entry.kind === 'tag') return `tag ${entry.name || 'supprimé'}${reason}`;
  return `${entry.name || 'Propriété supprimée'}${reason}`;
}

export function revertConfirmText(plan: { changes: readonly PlanChange[] }): ConfirmText {
  return { title: 'Rétablir — l’objet a changé depuis cette ligne.', lines: plan.changes.map(changeLineText), notes: [RESTORATION_NOTE] };
}

export function changeCountText(count: number): string {
  if (count === 0) return 'aucune propriété ne change.';
  if (count === 1) return '1 élément change.';
  return `${count} éléments changent.`;
}

export function pointRestoreConfirmText(plan: PointPlan, textInfo: TextInfo, formatTime: (ms: number) => string): ConfirmText {
  const notes: string[] = [];
  if (textInfo.kind === 'version') notes.push(`Le texte actuel sera remplacé par celui du ${textInfo.dateLabel}.`);
  else if (textInfo.kind === 'not_viewable') notes.push('Le texte ne change pas : il n’est pas consultable à cette date.');
  if (plan.skipped.length > 0) notes.push(`Ne peuvent pas revenir : ${plan.skipped.map(skippedText).join(' ; ')}.`);
  if (plan.untouched_properties.length > 0) notes.push(`Restent telles quelles, faute d’équivalent à cette date : ${plan.untouched_properties.join(', ')}.`);
  if (plan.past_type_name !== null) notes.push(`Le Type ne change pas : l’objet était alors « ${plan.past_type_name} ».`);
  if (plan.relation_order_not_restored) notes.push('Un lien remis se place en fin de liste.');
  if (plan.beyond_history_depth) notes.push('Au-delà de la profondeur d’historique, cet état n’est exact qu’à la journée près.');
  notes.push(textInfo.kind === 'version' ? `${RESTORATION_NOTE} Le texte d’avant reste dans la version « ${SAFETY_VERSION_LABEL} ».` : RESTORATION_NOTE);
  return {
    title: `Tout restaurer à l’état du ${formatTime(plan.at_ms)} — ${changeCountText(plan.changes.length)}`,
    lines: plan.changes.map(changeLineText),
    notes
  };
}

export function nothingToRestore(plan: Pick<PointPlan, 'changes'>, textInfo: TextInfo): boolean {
  return plan.changes.length === 0 && textInfo.kind !== 'version';
}

