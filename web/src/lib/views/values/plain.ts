// The plain drawing of a property field: what a table cell shows until the
// user reaches it, with the look of the editors but none of their controls.
// It is built as a description first (a pure function the tests read), then
// drawn with a few DOM calls: a table draws a thousand of them at once, and
// one template block per part would cost more than the parts themselves.
// Outside texts (values, option and object names) are always text nodes.

import { formatValue, isEmptyValue, optionList, type PropertyDefinition, type ValueKind } from '../../api/values';
import type { ObjectTypeRecord, ResolvedRelation } from '../../api/records';
import { emptyValuePlaceholder, firstWord, formatDateValue, nameInitials, urlShownText } from '../../ui/values/format';
import { addLabelOf, fieldEntries } from './entries';
import { relationBadge, type RelationBadge } from './relations';
import { urlValueAddress } from './links';

export type PlainPart =
  | { part: 'text'; text: string; muted: boolean; link: boolean; title: string | null }
  | { part: 'pills'; options: string[] }
  | { part: 'person'; initials: string; firstName: string }
  | { part: 'badge'; badge: RelationBadge }
  | { part: 'no-link'; text: string }
  | { part: 'checkbox'; checked: boolean };

export type PlainField = {
  kind: ValueKind;
  /** The property's name, which a checkbox is read by. */
  name: string;
  /** Whether Tab stops on it: the editors it stands for hold a control. */
  reachable: boolean;
  /** One value without a row around it, or the entries of a row. */
  single: boolean;
  entries: { part: PlainPart; removable: boolean }[];
  addable: boolean;
  /** Shown by a row without entries that offers no add button. */
  emptyLabel: string | null;
};

/** One entry of a value kind as its editor shows it. */
export function plainEntry(kind: ValueKind, entry: unknown, shownOption: string | null | undefined, personName: (username: string) => string): PlainPart {
  if (kind === 'checkbox') return { part: 'checkbox', checked: entry === true };
  const placeholder = emptyValuePlaceholder(kind);
  const muted = (text: string): PlainPart => ({ part: 'text', text, muted: true, link: false, title: null });
  if (kind === 'single_select' || kind === 'multi_select') {
    const chosen = optionList(entry);
    const options = shownOption === undefined ? chosen : shownOption === null ? [] : chosen.filter((option) => option === shownOption);
    return options.length === 0 ? muted(placeholder) : { part: 'pills', options };
  }
  if (kind === 'person') {
    const name = typeof entry === 'string' && entry !== '' ? personName(entry) : '';
    return name === '' ? muted(placeholder) : { part: 'person', initials: nameInitials(name), firstName: firstWord(name) };
  }
  const empty = isEmptyValue(entry);
  if (kind === 'url' && !empty) {
    const text = String(entry);
    return urlValueAddress(entry)
      ? { part: 'text', text: urlShownText(text), muted: false, link: true, title: text }
      : { part: 'text', text, muted: false, link: false, title: text };
  }
  // Every placeholder is muted: a "0" or "00:00" drawn like a value reads as one.
  if (empty) return muted(placeholder);
  const text = kind === 'date' ? formatDateValue(entry) : formatValue(entry, kind);
  return { part: 'text', text, muted: false, link: false, title: text };
}

/** One link of a relation as its badge shows it; an empty entry shows the empty label. */
export function plainBadge(badge: RelationBadge | null, emptyLabel: string): PlainPart {
  return badge && badge.targetId !== null ? { part: 'badge', badge } : { part: 'no-link', text: emptyLabel };
}

/** What a field shows plainly: its entries (or its links, for a relation) and the row's marks. */
export function plainField(input: {
  definition: Pick<PropertyDefinition, 'name' | 'valueKind' | 'containerKind' | 'allowedObjectTypeIds'>;
  value: unknown;
  /** The property's links, in their order (relations only). */
  links: readonly ResolvedRelation[];
  editable: boolean;
  objectId: string;
  personName: (username: string) => string;
  typeOf: (id: string) => Pick<ObjectTypeRecord, 'icon' | 'color'> | undefined;
}): PlainField {
  const { definition, value, links, editable, objectId } = input;
  const kind = definition.valueKind;
  const isList = definition.containerKind === 'list';
  const emptyLabel = emptyValuePlaceholder(kind);
  if (kind === 'relation') {
    const linked = isList ? links : [links[0] ?? null];
    const entries = linked.map((link) => ({
      part: plainBadge(link ? relationBadge(link, definition.allowedObjectTypeIds, input.typeOf) : null, emptyLabel),
      removable: isList && editable && !!objectId && links.length > 0
    }));
    return {
      kind,
      name: definition.name,
      // A badge of a missing target is disabled: it is no stop.
      reachable: editable || links.some((link) => link.target),
      single: !isList,
      entries,
      addable: isList && editable && !!objectId,
      emptyLabel: entries.length === 0 ? emptyLabel : null
    };
  }
  const shared = !isList && kind === 'multi_select';
  const entries = fieldEntries(definition, value).map((entry) => ({
    part: plainEntry(kind, shared ? value : entry, shared ? (entry as string | null) : undefined, input.personName),
    removable: isList && editable
  }));
  return {
    kind,
    name: definition.name,
    reachable: editable || (kind === 'url' && !isEmptyValue(value)),
    single: !isList && kind !== 'multi_select',
    entries,
    addable: isList && editable,
    emptyLabel: entries.length === 0 ? emptyLabel : null
  };
}

const element = (tag: string, className: string, text?: string) => {
  const made = document.createElement(tag);
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
};

// The marks of the row's buttons are looks only: a screen reader reads the values.
const mark = (text: string) => {
  const made = element('span', 'plain-mark', text);
  made.setAttribute('aria-hidden', 'true');
  return made;
};

/** Draws one part of a row. Every drawn element carries its own classes (one class a style rule); the width of its kind is a class too. */
function drawPart(part: PlainPart, kind: ValueKind, into: ChildNode[]): void {
  const limit = ` plain-limit-${kind}`;
  switch (part.part) {
    case 'badge': {
      const { badge } = part;
      const shown = element('span', `relation-badge plain-badge${limit}${badge.pending ? ' pending' : ''}`);
      if (badge.tooltip) shown.title = badge.tooltip;
      // The name is a text beside the icon, cut by the badge itself.
      if (badge.icon) {
        const icon = element('span', 'plain-badge-icon', badge.icon);
        if (badge.color) icon.style.color = badge.color;
        shown.append(icon);
      }
      shown.append(document.createTextNode(badge.label));
      into.push(shown);
      return;
    }
    case 'no-link':
      into.push(element('span', 'plain-value plain-muted', part.text));
      return;
    case 'checkbox': {
      const box = element('input', 'plain-checkbox') as HTMLInputElement;
      box.type = 'checkbox';
      box.checked = part.checked;
      box.tabIndex = -1;
      box.setAttribute('aria-hidden', 'true');
      into.push(box);
      return;
    }
    case 'text': {
      const shown = element('span', `plain-value${limit}${textClasses(part)}`, part.text);
      if (part.title !== null) shown.title = part.title;
      into.push(shown);
      return;
    }
    case 'pills':
      for (const option of part.options) {
        const pill = element('span', option.length > SHORT_OPTION ? `pill plain-pill plain-pill-long${limit}` : 'pill plain-pill', option);
        pill.title = option;
        into.push(pill);
      }
      return;
    case 'person': {
      const person = element('span', `plain-value${limit}`);
      person.append(...personNodes(part));
      into.push(person);
      return;
    }
  }
}

// An option of at most this many characters stays narrower than the
// narrowest width of an option kind, even in wide letters.
const SHORT_OPTION = 12;

const textClasses = (part: Extract<PlainPart, { part: 'text' }>) => `${part.muted ? ' plain-muted' : ''}${part.link ? ' plain-link link' : ''}`;

// The first name is a text beside the initials: no box of its own.
const personNodes = (part: Extract<PlainPart, { part: 'person' }>): ChildNode[] => [
  element('span', 'plain-initials', part.initials),
  document.createTextNode(part.firstName)
];

/** What the drawing puts on the field element itself: classes, and attributes as name and value. */
type HostMarks = { classes: string[]; attributes: [string, string][] };

/**
 * A text or a person alone in its field is drawn as the field element
 * itself (its classes, its title, its text), without a box of its own: most
 * cells of a table hold one such value.
 */
function foldedNodes(field: PlainField, marks: HostMarks): ChildNode[] | null {
  // So is a row without entries: its add mark, or its empty label.
  if (!field.single && field.entries.length === 0) {
    if (field.addable) {
      // Read as the add button it stands for, not as its mark.
      marks.classes.push('plain-alone', 'plain-mark', 'plain-lone-mark');
      marks.attributes.push(['aria-label', addLabelOf(field.kind)]);
      return [document.createTextNode('+')];
    }
    if (field.emptyLabel === null) return [];
    marks.classes.push('plain-alone', 'plain-muted');
    return [document.createTextNode(field.emptyLabel)];
  }
  const part = field.single ? field.entries[0]?.part : undefined;
  if (part?.part !== 'text' && part?.part !== 'person') return null;
  marks.classes.push('plain-text', `plain-limit-${field.kind}`);
  if (part.part === 'person') return personNodes(part);
  if (part.muted) marks.classes.push('plain-muted');
  if (part.link) marks.classes.push('plain-link', 'link');
  if (part.title !== null) marks.attributes.push(['title', part.title]);
  return [document.createTextNode(part.text)];
}

/** The plain form of `field` as nodes, and the field element's marks for it. */
function plainNodes(field: PlainField, marks: HostMarks): ChildNode[] {
  const { attributes } = marks;
  const checkbox = field.single && field.entries[0]?.part.part === 'checkbox' ? field.entries[0].part : null;
  if (checkbox) attributes.push(['role', 'checkbox'], ['aria-checked', String(checkbox.checked)], ['aria-label', field.name]);
  else if (field.reachable) attributes.push(['role', 'button']);
  if (field.reachable) attributes.push(['tabindex', '0']);
  const folded = foldedNodes(field, marks);
  if (folded) return folded;
  const drawn: ChildNode[] = [];
  if (field.single) {
    if (field.entries[0]) drawPart(field.entries[0].part, field.kind, drawn);
  } else {
    for (const { part, removable } of field.entries) {
      drawPart(part, field.kind, drawn);
      if (removable) drawn.push(mark('✕'));
    }
    if (field.addable) drawn.push(mark('+'));
    else if (field.emptyLabel !== null) drawn.push(element('span', 'plain-value plain-muted', field.emptyLabel));
  }
  return drawn;
}

/** What a field shows in place of a value it cannot draw. */
function unreadableNodes(): ChildNode[] {
  const shown = element('span', 'unreadable plain-unreadable', 'valeur illisible');
  shown.title = 'Cette valeur ne peut pas être affichée';
  return [shown];
}

/** The marks a field element carries whether it is drawn plainly or not. */
export type FieldMarks = {
  propertyId: string;
  cell: boolean;
  /** A cell of one text-like value, which a click edits. */
  fieldCell: boolean;
  /** A cell of a list of text-like values. */
  listCell: boolean;
};

/**
 * Writes a field element's marks and, when `shown` is not null, its plain
 * form (or the unreadable mark) at its start; the element then stands for
 * the editors (Tab stops on it) and is marked `data-plain`. Classes are
 * written at once, over the element's own; the function returned takes all
 * of it away again.
 */
export function drawField(host: HTMLElement, field: FieldMarks, shown: PlainField | 'unreadable' | null): () => void {
  const own = host.className;
  const marks: HostMarks = { classes: own === '' ? [] : [own], attributes: [['data-property-id', field.propertyId]] };
  if (field.cell) marks.classes.push('cell');
  if (field.fieldCell) marks.attributes.push(['data-field-cell', '']);
  if (field.listCell) marks.attributes.push(['data-list-cell', '']);
  let drawn: ChildNode[] = [];
  if (shown !== null) {
    // Drawn plainly, the element its caller gave is the field element.
    marks.classes.push('property-field', 'plain-field');
    marks.attributes.push(['data-plain', '']);
    drawn = shown === 'unreadable' ? unreadableNodes() : plainNodes(shown, marks);
  }
  host.className = marks.classes.join(' ');
  for (const [name, value] of marks.attributes) host.setAttribute(name, value);
  const first = host.firstChild;
  for (const node of drawn) host.insertBefore(node, first);
  return () => {
    for (const node of drawn) node.remove();
    for (const [name] of marks.attributes) host.removeAttribute(name);
    host.className = own;
  };
}
