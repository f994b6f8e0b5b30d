// The milestones view's figures and texts.

import type { Progress } from '$lib/stores/pm-lists';

/** Done over total as a rounded percentage; 0 without a task. */
export const progressPercent = ({ done, total }: Progress): number => (total === 0 ? 0 : Math.round((done / total) * 100));

export const progressText = (progress: Progress): string => `${progress.done}/${progress.total} · ${progressPercent(progress)} %`;

/** A closed milestone's date, day/month/year from the "YYYY-MM-DD" text itself. */
export function fixedDueDate(text: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return match ? `${match[3]}/${match[2]}/${match[1]}` : text;
}

/** The body of the scope cut confirmation, for `unfinished` attached tasks not done. */
export function cutScopeMessage(unfinished: number): string {
  const first =
    unfinished === 0
      ? 'Toutes les tâches sont faites.'
      : unfinished === 1
        ? 'La tâche non faite retourne au chantier (sans milestone).'
        : `Les ${unfinished} tâches non faites retournent au chantier (sans milestone).`;
  return `${first} La milestone est ensuite clôturée et gelée sur le travail effectivement livré.`;
}
