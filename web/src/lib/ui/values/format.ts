// How a property value is written when it is only shown, how wide each kind
// may be, and the calendar arithmetic behind the date picker. Dates are
// calendar days read and written in local time, never through UTC, so the
// day shown is the day stored in every time zone.

import { parseIsoDate, type ValueKind } from '../../api/values';

export { parseIsoDate };

/** Widest a value of each kind may be drawn read-only, in CSS pixels. */
export const valueKindWidths: Readonly<Record<ValueKind, number>> = {
  text: 180,
  number: 90,
  checkbox: 20,
  date: 150,
  time: 60,
  single_select: 200,
  multi_select: 200,
  image: 24,
  url: 160,
  person: 140,
  relation: 200
};

/** Only a time input needs more room than the time it shows. */
const inputMinimums: Partial<Record<ValueKind, number>> = { time: 110 };

export function valueInputWidth(kind: ValueKind): number {
  return Math.max(valueKindWidths[kind] ?? 0, inputMinimums[kind] ?? 0);
}

// French words, and no figure: a "0" or "00:00" would read as a value set.
const placeholders: Partial<Record<ValueKind, string>> = {
  text: 'Vide',
  number: '—',
  checkbox: '—',
  date: '--/--/--',
  time: '--:--',
  single_select: 'Aucune',
  multi_select: 'Aucune',
  image: '—',
  url: 'https://exemple.fr',
  person: 'Aucune',
  relation: 'Aucun objet'
};

export function emptyValuePlaceholder(kind: ValueKind | string): string {
  return placeholders[kind as ValueKind] ?? '—';
}

export const monthNames = [
  'janvier',
  'février',
  'mars',
  'avril',
  'mai',
  'juin',
  'juillet',
  'août',
  'septembre',
  'octobre',
  'novembre',
  'décembre'
] as const;

const two = (n: number) => String(n).padStart(2, '0');

/** An instant (ms since the epoch) as 05/03/2026 14:07; nothing for 0 or none. */
export function formatDateTime(ms: number | null | undefined): string {
  if (!ms) return '';
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return '';
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${String(date.getFullYear()).padStart(4, '0')} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

function longDate(date: Date): string {
  return `${date.getDate()} ${monthNames[date.getMonth()]} ${String(date.getFullYear()).padStart(4, '0')}`;
}

/** A date value written long (5 mars 2026); a text that is no date comes back as it is. */
export function formatDateValue(value: unknown): string {
  const text = value === null || value === undefined ? '' : String(value);
  const day = parseIsoDate(text);
  // Any other text stays as typed: the platform's parser reads "12/03/2026" month first.
  return day ? longDate(day) : text;
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** The address a typed web address stands for: as typed when it names a scheme, else over https. */
export function withWebScheme(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  return SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
}

/** The short label of a web address: its host, less a leading www. */
export function urlHostLabel(address: string | null | undefined): string {
  const trimmed = (address ?? '').trim();
  if (trimmed === '') return '';
  try {
    return new URL(withWebScheme(trimmed)).hostname.replace(/^www\./i, '');
  } catch {
    return trimmed;
  }
}

/** What a filled web address shows: its host label, or for an address without a host (mailto:, tel:) the address less its scheme. */
export function urlShownText(address: string | null | undefined): string {
  const label = urlHostLabel(address);
  if (label !== '') return label;
  return (address ?? '').trim().replace(/^[a-z][a-z0-9+.-]*:/i, '');
}

function words(name: string | null | undefined): string[] {
  return (name ?? '').trim().split(/\s+/).filter((word) => word !== '');
}

export function nameInitials(name: string | null | undefined): string {
  return words(name)
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? '').toUpperCase())
    .join('');
}

/** A member's user name is written jean.dupont, anne_marie or jean-luc: its parts count as words. */
export function memberInitials(userName: string | null | undefined): string {
  return (userName ?? '')
    .split(/[\s._-]+/)
    .filter((part) => part !== '')
    .slice(0, 2)
    .map((part) => (Array.from(part)[0] ?? '').toUpperCase())
    .join('');
}

export function firstWord(name: string | null | undefined): string {
  return words(name)[0] ?? '';
}

export function toIsoDate(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

export function isSameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export type MonthCell = { date: Date; inMonth: boolean };

/** Six weeks from the Monday on or before the 1st of the month: always 42 cells. */
export function monthGrid(year: number, month: number): MonthCell[] {
  const first = new Date(year, month, 1);
  first.setFullYear(year);
  const offset = (first.getDay() + 6) % 7;
  const cells: MonthCell[] = [];
  for (let i = 0; i < 42; i++) {
    const date = new Date(first.getFullYear(), first.getMonth(), 1 - offset + i);
    if (year < 100) date.setFullYear(date.getFullYear() - 1900);
    cells.push({ date, inMonth: date.getMonth() === first.getMonth() && date.getFullYear() === first.getFullYear() });
  }
  return cells;
}

/** The month shown one step before or after (month index 0 for January). */
export function stepMonth(year: number, month: number, step: number): { year: number; month: number } {
  const index = year * 12 + month + step;
  return { year: Math.floor(index / 12), month: ((index % 12) + 12) % 12 };
}
