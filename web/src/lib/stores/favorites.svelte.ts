// The objects the user starred in the current workspace, in the sidebar's
// order, kept in the client-local database. Every change shows at once and
// is undone when the native side refuses it. Changes are not queued, so a
// refusal undoes only its own change: a toggle removes again what it added,
// or puts back what it removed, and a reorder restores the previous order
// only while the list is still the one it wrote.

import { attemptCommand } from '../api/command';
import { addFavorite, listFavorites, removeFavorite, reorderFavorites } from '../api/commands/favorites';
import { reportCommandError } from '../ui/toasts.svelte';

export function createFavoritesStore() {
  let workspaceId = $state('');
  let ids = $state.raw<string[]>([]);
  // The workspace whose list `ids` holds (it changes only when a read answers).
  let heldFor = $state('');
  // Bumped by each local change: a reread of the list held, sent before the
  // change, answers without it and is dropped rather than undo it.
  let changes = 0;

  const sameOrder = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, index) => id === b[index]);

  const store = {
    get ids(): readonly string[] {
      return ids;
    },
    get workspaceId(): string {
      return workspaceId;
    },
    /** Whether the list held is the open workspace's, read: before that, no star is no empty list. */
    get read(): boolean {
      return workspaceId !== '' && heldFor === workspaceId;
    },
    has(objectId: string): boolean {
      return ids.includes(objectId);
    },
    async load(nextWorkspaceId: string): Promise<void> {
      workspaceId = nextWorkspaceId;
      if (nextWorkspaceId === '') {
        ids = [];
        heldFor = '';
        return;
      }
      const seen = changes;
      const outcome = await attemptCommand(() => listFavorites(nextWorkspaceId));
      if (workspaceId !== nextWorkspaceId) return;
      if (!outcome.ok) return reportCommandError(outcome.error, 'Impossible de lire les favoris.', 'info');
      if (heldFor === nextWorkspaceId && changes !== seen) return;
      ids = outcome.value;
      heldFor = nextWorkspaceId;
    },
    async toggle(objectId: string): Promise<void> {
      const target = workspaceId;
      if (target === '') return;
      changes += 1;
      const index = ids.indexOf(objectId);
      const adding = index < 0;
      ids = adding ? [...ids, objectId] : ids.filter((id) => id !== objectId);
      const outcome = await attemptCommand(() => (adding ? addFavorite(target, objectId) : removeFavorite(target, objectId)));
      if (outcome.ok) return;
      if (workspaceId === target) {
        if (adding) ids = ids.filter((id) => id !== objectId);
        else if (!ids.includes(objectId)) ids = [...ids.slice(0, index), objectId, ...ids.slice(index)];
      }
      reportCommandError(outcome.error, 'Impossible de modifier les favoris.');
    },
    async reorder(objectIds: readonly string[]): Promise<void> {
      const target = workspaceId;
      if (target === '') return;
      changes += 1;
      const previous = ids;
      const given = new Set(objectIds);
      const written = [...objectIds, ...previous.filter((id) => !given.has(id))];
      ids = written;
      const outcome = await attemptCommand(() => reorderFavorites(target, written));
      if (outcome.ok) return;
      if (workspaceId === target && sameOrder(ids, written)) ids = previous;
      reportCommandError(outcome.error, 'Impossible de réordonner les favoris.');
    }
  };
  return store;
}

export type FavoritesStore = ReturnType<typeof createFavoritesStore>;
export const favoritesStore: FavoritesStore = createFavoritesStore();
