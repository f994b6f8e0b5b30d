// Property values as the page works with them. Values travel as JSON texts,
// one per object and definition; these pure functions parse, format, read
// typed input and build blank definitions. No command, no state.

export type ValueKind =
  | 'text'
  | 'number'
  | 'checkbox'
  | 'date'
  | 'time'
  | 'single_select'
  | 'multi_select'
  | 'image'
  | 'url'
  | 'person'
  | 'relation';
export type ContainerKind = 'single' | 'list';

export type PropertyDefinition = {
  id: string;
  objectTypeId: string | null;
  ownerObjectId: string | null;
  name: string;
  valueKind: ValueKind;
  containerKind: ContainerKind;
  isRequired: boolean;
  isShownInHeader: boolean;
  defaultValue: string | null;
  selectOptions: string[];
  allowedObjectTypeIds: string[];
  position: number;
};
export type PropertyValue = { objectId: string; propertyDefinitionId: string; value: string };

export const valueKindLabels: ReadonlyMap<ValueKind, string> = new Map([
  ['text', 'Texte'],
  ['number', 'Nombre'],
  ['checkbox', 'Case à cocher'],
  ['date', 'Date'],
  ['time', 'Heure'],
  ['single_select', 'Choix unique'],
  ['multi_select', 'Choix multiple'],
  ['image', 'Image'],
  ['url', 'Adresse web'],
  ['person', 'Personne'],
  ['relation', 'Relation']
]);

export function parseStoredValue(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function serializeValue(value: unknown): string {
  return JSON.stringify(value);
}

export function valueFor(values: readonly PropertyValue[], definitionId: string): unknown {
  const found = values.find((value) => value.propertyDefinitionId === definitionId);
  return found ? parseStoredValue(found.value) : null;
}

export function isEmptyValue(value: unknown): boolean {
  return value === null || value === undefined || value === '' || (Array.isArray(value) && value.length === 0);
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

/** The local day of a text's YYYY-MM-DD prefix; `null` without one or for a day the calendar lacks. */
export function parseIsoDate(text: string | null | undefined): Date | null {
  if (typeof text !== 'string') return null;
  const match = ISO_DATE.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  // Years below 100 would be taken as 19xx.
  date.setFullYear(year);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

export function formatDateText(value: unknown): string {
  // A stored date is a calendar day: read it in local time, never through
  // UTC, which shows the day before west of Greenwich.
  if (typeof value === 'string' && ISO_DATE.test(value)) {
    const day = parseIsoDate(value);
    return day ? day.toLocaleDateString('fr-FR') : asText(value);
  }
  // A text that is no ISO date stays as it is: the platform's parser reads "12/03/2026" month first.
  const date = typeof value === 'number' ? new Date(value) : null;
  if (!date || Number.isNaN(date.getTime())) return asText(value);
  return date.toLocaleDateString('fr-FR');
}

export function formatValue(value: unknown, kind: ValueKind): string {
  if (isEmptyValue(value)) return '';
  switch (kind) {
    case 'number':
      return typeof value === 'number' ? formatNumberText(value) : asText(value);
    case 'checkbox':
      return value === true ? 'Oui' : 'Non';
    case 'date':
      return formatDateText(value);
    case 'multi_select':
      return optionList(value).join(', ');
    case 'image':
      return '';
    default:
      return Array.isArray(value) ? value.map(asText).join(', ') : asText(value);
  }
}

/** What a typed input stores; `null` means the value is to be cleared. */
// A number as it is typed on a French page: a comma (or a point) before the
// decimals, and spaces, plain or not breaking, between groups of three digits.
const DECIMAL_NUMBER = /^[+-]?(\d+([.,]\d*)?|[.,]\d+)(e[+-]?\d+)?$/i;
const GROUPED_DIGITS = /^[+-]?\d{1,3}([ \u00a0\u202f]\d{3})+([.,]\d*)?$/;

/** The number a typed text reads as ("2,5", "0,75", "1 234,5", "2.5"), or null. */
export function readNumberText(typed: string): number | null {
  let text = typed.trim();
  if (GROUPED_DIGITS.test(text)) text = text.replace(/[ \u00a0\u202f]/g, '');
  if (!DECIMAL_NUMBER.test(text)) return null;
  const number = Number(text.replace(',', '.'));
  return Number.isFinite(number) ? number : null;
}

/**
 * A number as a French page writes it, read back by `readNumberText`: a
 * comma before the decimals, narrow no-break spaces between groups of three
 * digits from five digits on (a year stays "2024").
 */
export function formatNumberText(value: number): string {
  const text = String(value);
  const match = /^(-?)(\d+)(?:\.(\d+))?$/.exec(text);
  if (!match) return text.replace('.', ',');
  const whole = match[2].length > 4 ? match[2].replace(/\B(?=(\d{3})+$)/g, '\u202f') : match[2];
  return `${match[1]}${whole}${match[3] !== undefined ? `,${match[3]}` : ''}`;
}

/** A value as its field shows it for typing: a number (or a text holding one) in French, the rest as text. */
export function editableText(value: unknown, kind: ValueKind): string {
  if (value === null || value === undefined) return '';
  const number = typeof value === 'number' || (typeof value === 'string' && value.trim() !== '') ? Number(value) : NaN;
  if (kind === 'number' && Number.isFinite(number)) return formatNumberText(number);
  return typeof value === 'string' ? value : String(value);
}

/** The French refusal of a typed number that reads as none, or null when it reads (or is empty). */
export function numberInputRefusal(raw: unknown, kind: ValueKind): string | null {
  if (kind !== 'number') return null;
  const text = raw === null || raw === undefined ? '' : String(raw).trim();
  if (text === '' || readNumberText(text) !== null) return null;
  const shown = text.length > 40 ? `${text.slice(0, 40)}…` : text;
  return `« ${shown} » n'est pas un nombre : la valeur reste inchangée.`;
}

export function parseInputValue(raw: unknown, kind: ValueKind): string | number | null {
  let text = raw === null || raw === undefined ? '' : String(raw);
  if (kind !== 'text') text = text.trim();
  if (text === '') return null;
  if (kind === 'number') return readNumberText(text);
  return text;
}

export function optionList(value: unknown): string[] {
  if (Array.isArray(value)) return value.map(asText);
  if (typeof value === 'string' && value !== '') return [value];
  return [];
}

export function toggleOption(value: unknown, option: string, on: boolean): string[] | null {
  const options = optionList(value);
  const next = on ? [...options, option] : options.filter((existing) => existing !== option);
  return next.length === 0 ? null : next;
}

export function asList(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (value === null || value === undefined) return [];
  return [value];
}

export function emptyValueFor(kind: ValueKind): false | [] | '' {
  if (kind === 'checkbox') return false;
  if (kind === 'multi_select') return [];
  return '';
}

export function kindChanged(previous: PropertyDefinition | null | undefined, next: PropertyDefinition): boolean {
  return !!previous && (previous.valueKind !== next.valueKind || previous.containerKind !== next.containerKind);
}

export function parseDefaultValue(definition: Pick<PropertyDefinition, 'defaultValue'>): unknown {
  if (definition.defaultValue === null || definition.defaultValue === undefined) return null;
  try {
    return JSON.parse(definition.defaultValue);
  } catch {
    return null;
  }
}

export function serializeDefaultValue(value: unknown): string | null {
  return value === null || value === undefined ? null : JSON.stringify(value);
}

function blankDefinition(position: number): PropertyDefinition {
  return {
    id: crypto.randomUUID(),
    objectTypeId: null,
    ownerObjectId: null,
    name: '',
    valueKind: 'text',
    containerKind: 'single',
    isRequired: false,
    isShownInHeader: true,
    defaultValue: null,
    selectOptions: [],
    allowedObjectTypeIds: [],
    position
  };
}

export function newTypeDefinition(typeId: string, position: number): PropertyDefinition {
  return { ...blankDefinition(position), objectTypeId: typeId };
}

export function newLocalDefinition(objectId: string, position: number): PropertyDefinition {
  return { ...blankDefinition(position), ownerObjectId: objectId };
}

export function duplicateDefinition(definition: PropertyDefinition, position: number): PropertyDefinition {
  return {
    ...definition,
    selectOptions: [...definition.selectOptions],
    allowedObjectTypeIds: [...definition.allowedObjectTypeIds],
    id: crypto.randomUUID(),
    position,
    name: `${definition.name === '' ? 'Sans nom' : definition.name} (copie)`
  };
}

export function partitionDefinitions(definitions: readonly PropertyDefinition[], objectId: string) {
  const local: PropertyDefinition[] = [];
  const visible: PropertyDefinition[] = [];
  const hidden: PropertyDefinition[] = [];
  for (const definition of definitions) {
    if (definition.ownerObjectId === objectId) local.push(definition);
    else if (definition.isShownInHeader) visible.push(definition);
    else hidden.push(definition);
  }
  return { local, visible, hidden };
}
