// The recently opened objects of the current workspace, newest first, kept
// by the native side and mirrored here. A read that answers after a local
// opening, or after the user left the workspace, is dropped (generation
// check), so a stale list never hides a fresh insertion.

import { attemptCommand } from '../api/command';
import { listRecentObjects, recordRecentObject } from '../api/commands/favorites';
import { reportCommandError } from '../ui/toasts.svelte';

const MAX_RECENT = 50;

export const recentCalls = {
  listRecentObjects: (workspaceId: string) => listRecentObjects(workspaceId),
  recordRecentObject: (workspaceId: string, objectId: string) => recordRecentObject(workspaceId, objectId)
};

export function createRecentObjects() {
  let currentWorkspace = $state('');
  let ids = $state<string[]>([]);
  let generation = 0;

  return {
    get ids(): readonly string[] {
      return ids;
    },
    async load(workspaceId: string): Promise<void> {
      if (workspaceId !== currentWorkspace) ids = [];
      currentWorkspace = workspaceId;
      if (workspaceId === '') return;
      const seen = generation;
      const outcome = await attemptCommand(() => recentCalls.listRecentObjects(workspaceId));
      if (currentWorkspace !== workspaceId || generation !== seen) return;
      if (outcome.ok) ids = outcome.value;
      else reportCommandError(outcome.error, 'Impossible de lire les objets récents.', 'info');
    },
    recordOpening(objectId: string): void {
      if (currentWorkspace === '' || !objectId || ids[0] === objectId) return;
      generation += 1;
      ids = [objectId, ...ids.filter((id) => id !== objectId)].slice(0, MAX_RECENT);
      recentCalls.recordRecentObject(currentWorkspace, objectId).catch((error) => {
        console.error('[recentObjects] record failed', objectId, error);
      });
    }
  };
}

export const recentObjects = createRecentObjects();
