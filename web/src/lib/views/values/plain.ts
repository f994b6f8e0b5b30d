// The plain drawing of a property field: what a table cell shows until the
// user reaches it, with the look of the editors but none of their controls.
// It is built as a description first (a pure function the tests read), then
// drawn with a few DOM calls: a table draws a thousand of them at once, and
// one template block per part would cost more than the parts themselves.
// Outside texts (values, option and object names) are always text nodes.

import { formatValue, isEmptyValue, optionList, type ValueKind } from '../../api/values';
import { emptyValuePlaceholder, firstWord, formatDateValue, nameInitials, urlHostLabel, valueKindWidths } from '../../ui/values/format';
import type { RelationBadge } from './relations';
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
      ? { part: 'text', text: urlHostLabel(text), muted: false, link: true, title: text }
      : { part: 'text', text, muted: false, link: false, title: text };
  }
  // "0" and "00:00" read like values: they are not drawn muted.
  if (empty) return { part: 'text', text: placeholder, muted: kind !== 'number' && kind !== 'time', link: false, title: null };
  const text = kind === 'date' ? formatDateValue(entry) : formatValue(entry, kind);
  return { part: 'text', text, muted: false, link: false, title: text };
}

/** One link of a relation as its badge shows it; an empty entry shows the empty label. */
export function plainBadge(badge: RelationBadge | null, emptyLabel: string): PlainPart {
  return badge && badge.targetId !== null ? { part: 'badge', badge } : { part: 'no-link', text: emptyLabel };
}

const element = (tag: string, className: string, text?: string) => {
  const made = document.createElement(tag);
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
};

// The marks of the row's buttons are looks only: a screen reader reads the values.
const hidden = (made: HTMLElement) => {
  made.setAttribute('aria-hidden', 'true');
  return made;
};

function drawPart(part: PlainPart, into: ChildNode[]): void {
  switch (part.part) {
    case 'badge': {
      const { badge } = part;
      const shown = element('span', badge.pending ? 'relation-badge pending' : 'relation-badge');
      shown.style.maxWidth = `${valueKindWidths.relation}px`;
      if (badge.tooltip) shown.title = badge.tooltip;
      if (badge.icon) {
        const icon = element('span', 'relation-icon', badge.icon);
        icon.style.cssText = `color:${badge.color ?? 'inherit'};font-size:13px`;
        shown.append(icon);
      }
      shown.append(element('span', 'relation-name', badge.label));
      into.push(shown);
      return;
    }
    case 'no-link':
      into.push(element('span', 'relation-empty', part.text));
      return;
    case 'checkbox': {
      const box = element('input', 'plain-checkbox') as HTMLInputElement;
      box.type = 'checkbox';
      box.checked = part.checked;
      box.tabIndex = -1;
      into.push(hidden(box));
      return;
    }
    case 'text': {
      const shown = element('span', `plain-value limited${part.muted ? ' muted' : ''}${part.link ? ' link' : ''}`, part.text);
      if (part.title !== null) shown.title = part.title;
      into.push(shown);
      return;
    }
    case 'pills':
      for (const option of part.options) {
        const pill = element('span', 'pill limited', option);
        pill.title = option;
        into.push(pill);
      }
      return;
    case 'person': {
      const person = element('span', 'plain-value limited');
      person.append(element('span', 'initials', part.initials), element('span', 'first-name', part.firstName));
      into.push(person);
      return;
    }
  }
}

const PLAIN_ATTRIBUTES = ['data-value-kind', 'role', 'tabindex', 'aria-checked', 'aria-label'];

/** The plain form of `field` as nodes, and the field element's attributes for it. */
function plainNodes(host: HTMLElement, field: PlainField): ChildNode[] {
  host.dataset.valueKind = field.kind;
  const checkbox = field.single && field.entries[0]?.part.part === 'checkbox' ? field.entries[0].part : null;
  if (checkbox) {
    host.setAttribute('role', 'checkbox');
    host.setAttribute('aria-checked', String(checkbox.checked));
    host.setAttribute('aria-label', field.name);
  } else {
    if (field.reachable) host.setAttribute('role', 'button');
    else host.removeAttribute('role');
    host.removeAttribute('aria-checked');
    host.removeAttribute('aria-label');
  }
  if (field.reachable) host.tabIndex = 0;
  else host.removeAttribute('tabindex');
  const drawn: ChildNode[] = [];
  if (field.single) {
    if (field.entries[0]) drawPart(field.entries[0].part, drawn);
  } else {
    for (const { part, removable } of field.entries) {
      drawPart(part, drawn);
      if (removable) drawn.push(hidden(element('span', 'plain-remove', '✕')));
    }
    if (field.addable) drawn.push(hidden(element('span', 'plain-add', '+')));
    else if (field.emptyLabel !== null) drawn.push(element('span', 'plain-value muted', field.emptyLabel));
  }
  return drawn;
}

/** What a field shows in place of a value it cannot draw. */
function unreadableNodes(host: HTMLElement): ChildNode[] {
  for (const name of PLAIN_ATTRIBUTES) host.removeAttribute(name);
  const shown = element('span', 'unreadable', 'valeur illisible');
  shown.title = 'Cette valeur ne peut pas être affichée';
  return [shown];
}

/**
 * Attachment of a field: draws the plain form (or the unreadable mark) at
 * the start of the field element itself, which then stands for the editors
 * (Tab stops on it), and takes it away again when the field shows its
 * editors (`null`). The field marks itself `data-plain` meanwhile.
 */
export function plainDrawing(shown: PlainField | 'unreadable' | null) {
  return (host: HTMLElement) => {
    if (shown === null) return;
    const drawn = shown === 'unreadable' ? unreadableNodes(host) : plainNodes(host, shown);
    host.prepend(...drawn);
    return () => {
      for (const node of drawn) node.remove();
      for (const name of PLAIN_ATTRIBUTES) host.removeAttribute(name);
    };
  };
}
