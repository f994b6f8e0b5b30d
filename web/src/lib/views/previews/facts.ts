// What a preview draws besides the content itself: highlighted search terms,
// grey bars at small scales, and the facts of a task or of an object type.

import type { PmTask, StatusCategory, TaskStatus } from '$lib/api/commands/pm';
import type { ObjectRecord, ObjectTypeRecord } from '$lib/api/records';
import { validIconRef } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import type { PreviewInline } from '$lib/content/preview';
import { parseJsonList } from '$lib/stores/pm-lists';

export type PreviewDetail = 'auto' | 'skeleton' | 'readable';
export const PREVIEW_NATURAL_WIDTH = 640;
export const CHARS_PER_BAR = 80;
export const MAX_BARS = 6;

/** Bars below this rendered size of a 15 px line: text there could not be read anyway. */
export function isSkeleton(detail: PreviewDetail, zoom: number): boolean {
  if (detail !== 'auto') return detail === 'skeleton';
  return 15 * zoom < 7;
}

/** Widths in percent of the bars standing for a text of `length` characters. */
export function barWidths(length: number): number[] {
  if (length <= 0) return [0];
  const widths: number[] = Array.from({ length: Math.min(MAX_BARS, Math.floor(length / CHARS_PER_BAR)) }, () => 100);
  const rest = length % CHARS_PER_BAR;
  if (rest > 0 && widths.length < MAX_BARS) widths.push(Math.max(8, Math.round((rest / CHARS_PER_BAR) * 100)));
  return widths;
}

export const inlineLength = (inlines: readonly PreviewInline[]) =>
  inlines.reduce((total, inline) => total + (inline.kind === 'text' ? inline.text.length : 12), 0);

export type HighlightSegment = { text: string; highlighted: boolean };

const foldChar = (char: string) =>
  char
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/œ/g, 'oe')
    .replace(/æ/g, 'ae');
const isWordChar = (char: string | undefined) => char !== undefined && /[\p{L}\p{N}]/u.test(char);

/** The text cut into plain and highlighted pieces: each term matches a word start, ignoring case and accents, and lights the whole word. */
export function highlightSegments(text: string, terms: readonly string[]): HighlightSegment[] {
  const folded = terms.map((term) => [...term].map(foldChar).join('')).filter((term) => term !== '');
  if (folded.length === 0 || text === '') return [{ text, highlighted: false }];
  // Folded text, and for each folded position the code unit index of the character it came from.
  let haystack = '';
  const origin: number[] = [];
  const chars = [...text];
  const starts: number[] = [];
  let offset = 0;
  for (const char of chars) {
    starts.push(offset);
    const f = foldChar(char);
    for (let i = 0; i < f.length; i++) origin.push(starts.length - 1);
    haystack += f;
    offset += char.length;
  }
  starts.push(offset);
  const ranges: [number, number][] = [];
  for (const term of folded) {
    for (let at = haystack.indexOf(term); at !== -1; at = haystack.indexOf(term, at + 1)) {
      if (at > 0 && isWordChar(haystack[at - 1])) continue;
      let endChar = origin[at + term.length - 1] + 1;
      while (endChar < chars.length && isWordChar(chars[endChar])) endChar++;
      ranges.push([starts[origin[at]], starts[endChar]]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const segments: HighlightSegment[] = [];
  let cursor = 0;
  for (const [start, end] of ranges) {
    if (end <= cursor) continue;
    const from = Math.max(start, cursor);
    if (from > cursor) segments.push({ text: text.slice(cursor, from), highlighted: false });
    segments.push({ text: text.slice(from, end), highlighted: true });
    cursor = end;
  }
  if (cursor < text.length) segments.push({ text: text.slice(cursor), highlighted: false });
  return segments;
}

export type ChecklistItem = { id: string; text: string; done: boolean };
export type TaskFacts = {
  number: number;
  statusLabel: string;
  statusCategory: StatusCategory | null;
  statusColor: string | null;
  deadline: string | null;
  overdue: boolean;
  assignee: string | null;
  checklist: { done: number; total: number; items: ChecklistItem[] };
};

const pad2 = (n: number) => String(n).padStart(2, '0');
export const localDateText = (date: Date) => `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;

function checklistItems(text: string): ChecklistItem[] {
  return parseJsonList(text).flatMap((raw, index) => {
    if (typeof raw !== 'object' || raw === null) return [];
    const item = raw as Record<string, unknown>;
    return [{ id: typeof item.id === 'string' ? item.id : String(index), text: typeof item.text === 'string' ? item.text : '', done: item.done === true }];
  });
}

/** `today` is the local date as "YYYY-MM-DD". */
export function taskFacts(task: PmTask, statuses: readonly TaskStatus[], today: string): TaskFacts {
  const status = statuses.find((s) => s.id === task.status);
  const items = checklistItems(task.checklist);
  const deadline = task.deadline && task.deadline !== '' ? task.deadline : null;
  return {
    number: task.number,
    statusLabel: status?.label ?? 'Statut inconnu',
    statusCategory: status?.category ?? null,
    statusColor: status?.color ?? null,
    deadline,
    overdue: deadline !== null && deadline < today && status?.category !== 'done',
    assignee: task.assignee && task.assignee !== '' ? task.assignee : null,
    checklist: { done: items.filter((item) => item.done).length, total: items.length, items: items.slice(0, 5) }
  };
}

export type TypeFacts = {
  description: string;
  properties: { id: string; name: string; kindLabel: string }[];
  moreProperties: number;
  count: number;
  samples: { id: string; name: string; icon: string | null }[];
};

export function typeFacts(
  type: ObjectTypeRecord,
  definitions: readonly PropertyDefinition[],
  objects: readonly ObjectRecord[],
  kindLabels: ReadonlyMap<string, string>
): TypeFacts {
  const instances = objects.filter((object) => !object.isTemplate);
  return {
    description: (type.description ?? '').trim(),
    properties: definitions.slice(0, 8).map((d) => ({ id: d.id, name: d.name, kindLabel: kindLabels.get(d.valueKind) ?? d.valueKind })),
    moreProperties: Math.max(0, definitions.length - 8),
    count: instances.length,
    samples: instances.slice(0, 5).map((object) => ({ id: object.id, name: object.name, icon: validIconRef(object.icon) ?? validIconRef(type.icon) }))
  };
}

const deadlineFormat = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', year: 'numeric' });

export function formatDeadline(text: string): string {
  const parts = text.split('-');
  if (parts.length !== 3) return text;
  const [year, month, day] = parts.map((part) => (/^\d+$/.test(part) ? Number(part) : 0));
  if (!year || !month || !day) return text;
  return deadlineFormat.format(new Date(year, month - 1, day));
}
