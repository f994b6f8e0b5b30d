// The notice shown once per workspace after its host withdrew the user's
// access, and the deletion of the local copy it offers. Only answers about
// the workspace the notice is still about are applied.

import { forgetWorkspace } from '$lib/api/commands/workspaces';
import { countUnsentChanges } from '$lib/api/commands/content';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { systemClock } from '$lib/stores/clock';
import { REVOKED_ACKNOWLEDGED_KEY_PREFIX as ACKNOWLEDGED_KEY_PREFIX, remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { clearSavedTabs } from '$lib/stores/tabs';
import { tagStore } from '$lib/stores/tags.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { showToast } from '$lib/ui/toasts.svelte';
import { evictWorkspaceSessions } from '$lib/whiteboard/model/session-cache';
import { tick } from 'svelte';
import { failureText } from '$lib/api/command';

const BOARD_VIEW_KEY_PREFIX = 'ombrel.wb.view.';
export const SETTLE_DELAY_MS = 150;

type KeyStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

export type RevokedAccessDeps = {
  storage(): KeyStorage | undefined;
  workspaceName(workspaceId: string): string;
  countUnsent(workspaceId: string): Promise<number>;
  /** Whether the workspace is the open or the chosen one. */
  isOpenOrChosen(workspaceId: string): boolean;
  closeOpenWorkspace(): void;
  dropWhiteboardSessions(workspaceId: string): void;
  /** The page's pending updates, then the short pause before the native removal. */
  settle(): Promise<void>;
  forgetWorkspace(workspaceId: string): Promise<unknown>;
  clearSavedTabs(workspaceId: string): void;
  forgetAccess(workspaceId: string): void;
  loadWorkspaces(): Promise<void>;
  toast(message: string): void;
};

export const pageRevokedAccessDeps: RevokedAccessDeps = {
  storage: () => globalThis.localStorage,
  workspaceName: (id) => workspaceRegistry.workspaces.find((workspace) => workspace.id === id)?.name ?? '',
  countUnsent: countUnsentChanges,
  isOpenOrChosen: (id) => activeWorkspace.id === id || workspaceRegistry.repoPath === id,
  closeOpenWorkspace: () => {
    activeWorkspace.markClosed();
    workspaceStore.reset();
    tagStore.reset();
    workspaceRegistry.repoPath = '';
  },
  dropWhiteboardSessions: evictWorkspaceSessions,
  settle: async () => {
    await tick();
    await new Promise<void>((resolve) => systemClock.setTimeout(resolve, SETTLE_DELAY_MS));
  },
  forgetWorkspace,
  clearSavedTabs,
  forgetAccess: (id) => remoteWorkspaceSync.forget(id),
  loadWorkspaces: () => workspaceRegistry.loadWorkspaces(),
  toast: (message) => showToast(message, 'error')
};

export function unsentWarning(count: number): string {
  const lead =
    count === 1
      ? 'Une modification faite sur cet appareil n’a jamais été envoyée à l’hôte.'
      : `${count} modifications faites sur cet appareil n’ont jamais été envoyées à l’hôte.`;
  return `${lead} Supprimer le workspace ${count === 1 ? 'l’efface' : 'les efface'} définitivement.`;
}

export function createRevokedAccess(deps: RevokedAccessDeps = pageRevokedAccessDeps) {
  let workspaceId = $state('');
  let name = $state('');
  let unsent = $state(0);
  let deleting = $state(false);

  const isAcknowledged = (id: string): boolean => {
    try {
      return deps.storage()?.getItem(ACKNOWLEDGED_KEY_PREFIX + id) === '1';
    } catch {
      return false;
    }
  };
  const ignoreFailure = (run: () => void) => {
    try {
      run();
    } catch {
      // Storage refused: the notice shows again next time, nothing worse.
    }
  };

  const forgetStoredKeys = (id: string) => {
    ignoreFailure(() => {
      const storage = deps.storage();
      if (!storage) return;
      const viewPrefix = `${BOARD_VIEW_KEY_PREFIX}${id}.`;
      const keys: string[] = [];
      for (let index = 0; index < storage.length; index++) {
        const key = storage.key(index);
        if (key !== null && key.startsWith(viewPrefix)) keys.push(key);
      }
      for (const key of keys) storage.removeItem(key);
    });
    ignoreFailure(() => deps.storage()?.removeItem(ACKNOWLEDGED_KEY_PREFIX + id));
  };

  const close = () => {
    workspaceId = '';
    name = '';
    unsent = 0;
  };

  const self = {
    get workspaceId(): string {
      return workspaceId;
    },
    get open(): boolean {
      return workspaceId !== '';
    },
    get name(): string {
      return name;
    },
    get unsent(): number {
      return unsent;
    },
    get deleting(): boolean {
      return deleting;
    },

    /** Follows the open workspace and its revoked state. */
    evaluate(openId: string, revoked: boolean): void {
      if (openId === '' || !revoked) {
        if (!deleting) close();
        return;
      }
      if (workspaceId === openId || deleting || isAcknowledged(openId)) return;
      workspaceId = openId;
      name = deps.workspaceName(openId);
      unsent = 0;
      deps.countUnsent(openId).then(
        (count) => {
          if (workspaceId === openId && typeof count === 'number' && count > 0) unsent = count;
        },
        (error: unknown) => console.warn('[accès révoqué] modifications non envoyées illisibles', error)
      );
    },

    acknowledge(): void {
      if (deleting || workspaceId === '') return;
      const id = workspaceId;
      ignoreFailure(() => deps.storage()?.setItem(ACKNOWLEDGED_KEY_PREFIX + id, '1'));
      close();
    },

    async deleteLocalCopy(): Promise<void> {
      if (deleting || workspaceId === '') return;
      const id = workspaceId;
      deleting = true;
      try {
        if (deps.isOpenOrChosen(id)) deps.closeOpenWorkspace();
        deps.dropWhiteboardSessions(id);
        await deps.settle();
        await deps.forgetWorkspace(id);
        deps.clearSavedTabs(id);
        forgetStoredKeys(id);
        deps.forgetAccess(id);
        await deps.loadWorkspaces();
      } catch (error) {
        deps.toast(`Suppression impossible : ${failureText(error)}`);
      } finally {
        deleting = false;
        close();
      }
    }
  };
  return self;
}

export type RevokedAccess = ReturnType<typeof createRevokedAccess>;
