// Who is connected to the open workspace: one heartbeat at once, then one
// every 15 s, keeping the server's answer. A stopped run applies no late
// answer, and nothing is sent while the access is revoked.

import { presenceHeartbeat, type PresenceMember, type PresenceView } from '$lib/api/commands/remote';
import { systemClock, type Clock } from '$lib/stores/clock';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';

export const PRESENCE_INTERVAL_MS = 15_000;

export type PresenceDeps = {
  heartbeat(workspaceId: string): Promise<PresenceView | null>;
  isRevoked(workspaceId: string): boolean;
  clock: Clock;
};

export function createPresenceStore(deps: PresenceDeps) {
  let online = $state<number | null>(null);
  let members = $state<PresenceMember[]>([]);

  const clear = () => {
    online = null;
    members = [];
  };

  return {
    get online(): number | null {
      return online;
    },
    get members(): readonly PresenceMember[] {
      return members;
    },
    /** Starts the heartbeats of a workspace; answers the stop step. */
    start(workspaceId: string): () => void {
      clear();
      let stopped = false;
      const beat = async () => {
        if (stopped) return;
        if (deps.isRevoked(workspaceId)) {
          clear();
          return;
        }
        try {
          const view = await deps.heartbeat(workspaceId);
          if (stopped) return;
          online = typeof view?.online === 'number' ? view.online : null;
          members = Array.isArray(view?.members) ? view.members : [];
        } catch (error) {
          if (stopped) return;
          console.warn('[présence] battement refusé', workspaceId, error);
          clear();
        }
      };
      void beat();
      const handle = deps.clock.setInterval(() => void beat(), PRESENCE_INTERVAL_MS);
      return () => {
        stopped = true;
        deps.clock.clearInterval(handle);
        clear();
      };
    }
  };
}

export type PresenceStore = ReturnType<typeof createPresenceStore>;

export const presenceStore: PresenceStore = createPresenceStore({
  heartbeat: presenceHeartbeat,
  isRevoked: (workspaceId) => remoteWorkspaceSync.isRevoked(workspaceId),
  clock: systemClock
});
