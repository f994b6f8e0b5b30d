// The texts of the filter chips: dates written long in French, the date
// choice, lists of names, and a chip with its summary.

import { parseIsoDate } from '$lib/api/values';
import { DATE_PRESETS, type ModifiedDate } from '$lib/stores/quick-access.svelte';
import { monthNames } from '$lib/ui/values/format';

/** "3 mars 2026", or "3 mars" in the current year; the text itself when it is no date. */
export function longDateLabel(text: string, nowMs: number): string {
  const day = parseIsoDate(text);
  if (!day) return text;
  const base = `${day.getDate()} ${monthNames[day.getMonth()]}`;
  return day.getFullYear() === new Date(nowMs).getFullYear() ? base : `${base} ${day.getFullYear()}`;
}

export function dateChoiceLabel(choice: ModifiedDate, nowMs: number): string {
  if (choice.kind !== 'range') return DATE_PRESETS.find((preset) => preset.kind === choice.kind)?.label ?? '';
  const { from, to } = choice;
  if (from && to) return from === to ? `Le ${longDateLabel(from, nowMs)}` : `Du ${longDateLabel(from, nowMs)} au ${longDateLabel(to, nowMs)}`;
  if (from) return `Depuis le ${longDateLabel(from, nowMs)}`;
  if (to) return `Jusqu'au ${longDateLabel(to, nowMs)}`;
  return 'Plage de dates';
}

/** The first two names, then " +n" for the others. */
export function namesSummary(names: readonly string[]): string {
  const shown = names.slice(0, 2).join(', ');
  return names.length > 2 ? `${shown} +${names.length - 2}` : shown;
}

export function chipText(label: string, summary: string | null): string {
  return summary ? `${label} : ${summary}` : label;
}
