// The two label lists of the project module (task types and disciplines):
// what a new label gets, what a rename, a move or a deletion sends, and the
// sentence asked before a deletion. Both lists hold the same record.
import type { PmDiscipline, PmTask, PmTaskType } from '$lib/api/commands/pm';
import { safeCssColor } from '$lib/editor/marks/css';
import { parseJsonList } from '$lib/stores/pm-lists';

export type Label = PmTaskType & PmDiscipline;
export type LabelKind = 'type' | 'discipline';

export const LABEL_PALETTE = [
  '#6b7fd7',
  '#d76b6b',
  '#6bd78f',
  '#d7b96b',
  '#c76bd7',
  '#6bb5d7',
  '#d7a06b',
  '#5ec9b4',
  '#d76ba4',
  '#8a8a8a'
] as const;

export const byPosition = (labels: readonly Label[]): Label[] => [...labels].sort((a, b) => a.position - b.position);

/** The label typed into a list's add field, or null for blanks. */
export function newLabel(labels: readonly Label[], text: string, id: string): Label | null {
  const name = text.trim();
  if (name === '') return null;
  const position = labels.length === 0 ? 0 : Math.max(...labels.map((label) => label.position)) + 1;
  return { id, name, color: LABEL_PALETTE[labels.length % LABEL_PALETTE.length], position };
}

/** The label under its new name, or null when the text is blank or the same name. */
export function renamedLabel(label: Label, text: string): Label | null {
  const name = text.trim();
  return name === '' || name === label.name ? null : { ...label, name };
}

/**
 * The labels to save, in order, to move one a step up (-1) or down (+1) in
 * its sorted list; none at either end. The two exchange their positions;
 * two labels on the same position (added at once on two machines) would
 * change nothing that way, so the list is then numbered afresh in the new
 * order, saving only the labels whose position changes, the moved one first.
 */
export function movedLabels(sorted: readonly Label[], id: string, step: -1 | 1): Label[] {
  const from = sorted.findIndex((label) => label.id === id);
  const to = from + step;
  if (from < 0 || to < 0 || to >= sorted.length) return [];
  const moved = sorted[from];
  const neighbour = sorted[to];
  if (moved.position !== neighbour.position) {
    return [
      { ...moved, position: neighbour.position },
      { ...neighbour, position: moved.position }
    ];
  }
  const order = [...sorted];
  order[from] = neighbour;
  order[to] = moved;
  const changed = order.flatMap((label, position) => (label.position === position ? [] : [{ ...label, position }]));
  const first = changed.find((label) => label.id === id);
  return first ? [first, ...changed.filter((label) => label.id !== id)] : changed;
}

/** How many tasks (archived ones too) carry the label. */
export function tasksUsing(tasks: readonly Pick<PmTask, 'type_id' | 'disciplines'>[], kind: LabelKind, id: string): number {
  return kind === 'type'
    ? tasks.filter((task) => task.type_id === id).length
    : tasks.filter((task) => parseJsonList(task.disciplines).includes(id)).length;
}

/** What the confirmation box says before a label goes. */
export function deletionText(kind: LabelKind, count: number, name: string): string {
  if (count <= 0) return `Supprimer « ${name} » ?`;
  const many = count > 1;
  const tasks = `${count} tâche${many ? 's' : ''}`;
  return kind === 'type'
    ? `${tasks} utilise${many ? 'nt' : ''} ce type. Les basculer sur :`
    : `${tasks} porte${many ? 'nt' : ''} cette étiquette — elle${many ? 's' : ''} la perd${many ? 'ront' : 'ra'}.`;
}

/** The colour a label's dot is drawn with: a peer's text reaches the style only when it is a plain colour. */
export const labelDotColor = (color: string): string => safeCssColor(color) ?? 'transparent';

/** The colour a native colour input can start from: a six-digit one, else black. */
export const colorInputValue = (color: string): string => (/^#[0-9a-f]{6}$/i.test(color.trim()) ? color.trim().toLowerCase() : '#000000');

/** Whether a palette colour is the label's, ignoring case. */
export const isCurrentColor = (swatch: string, color: string): boolean => swatch.toLowerCase() === color.trim().toLowerCase();
