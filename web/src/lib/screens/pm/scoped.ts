// The two scoped task views, "Mes tâches" and "Bugs": their texts and the
// tasks shown under the open-only filter.

import type { PmTask } from '$lib/api/commands/pm';

export type TaskScope = 'mine' | 'bugs';

export const SCOPE_TEXTS: Record<TaskScope, { title: string; empty: string; filteredEmpty: string }> = {
  mine: {
    title: 'Mes tâches',
    empty: "Aucune tâche ne t'est assignée.",
    filteredEmpty: 'Aucune tâche ouverte. Affiche « Toutes » pour voir les terminées.'
  },
  bugs: {
    title: 'Bugs',
    empty: 'Aucun bug.',
    filteredEmpty: 'Aucun bug ouvert. Affiche « Toutes » pour voir les terminés.'
  }
};

export const STATE_FILTERS = [
  { value: 'open', label: 'Ouvertes' },
  { value: 'all', label: 'Toutes' }
] as const;

export const shownScopeTasks = (tasks: readonly PmTask[], openOnly: boolean, finished: (task: PmTask) => boolean): readonly PmTask[] =>
  openOnly ? tasks.filter((task) => !finished(task)) : tasks;
