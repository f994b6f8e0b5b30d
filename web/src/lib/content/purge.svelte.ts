// Purge of a remote workspace's content cache after the user's role changed:
// what the new role may no longer read, or must not keep, goes; downloads
// restart, open sessions are evicted and the workspace's epoch goes up so
// editors and whiteboard views are rebuilt.

import { purgeContentCache, type PurgeScope } from '../api/commands/content';
import { contentDownloader } from './download';

const STORAGE_PREFIX = 'ombrel.contentPurge.v1.';

export const canEditRole = (role: string | null | undefined): boolean => role === 'owner' || role === 'admin' || role === 'editor';

/** Registered by the whiteboard sessions: drops a workspace's cached sessions. */
let evictSessions: (workspaceId: string) => void = () => {};
export function setSessionEviction(hook: (workspaceId: string) => void): void {
  evictSessions = hook;
}

const epochs = $state<Record<string, number>>({});

function purgedOnce(workspaceId: string): boolean {
  try {
    return globalThis.localStorage?.getItem(STORAGE_PREFIX + workspaceId) === '1';
  } catch {
    return false;
  }
}

/** The scope a role change calls for, or null for no purge. */
export function purgeScope(once: boolean, previousRole: string | null | undefined, newRole: string | null | undefined): PurgeScope | null {
  const canEdit = canEditRole(newRole);
  if (!once) return canEdit ? 'clean' : 'all';
  if (!canEdit) return 'dirty';
  const known = previousRole !== null && previousRole !== undefined && previousRole !== '';
  return known && !canEditRole(previousRole) ? 'all' : null;
}

export const contentPurge = {
  /** The workspace's purge counter, 0 until its first purge; reactive. */
  epoch(workspaceId: string): number {
    return epochs[workspaceId] ?? 0;
  },
  /** True when the purge dropped edits made on this copy that the server never took. */
  async afterRole(workspaceId: string, previousRole: string | null, newRole: string | null): Promise<boolean> {
    const once = purgedOnce(workspaceId);
    const scope = purgeScope(once, previousRole, newRole);
    if (scope === null) return false;
    let count: number | null;
    try {
      count = await purgeContentCache(workspaceId, scope);
    } catch (error) {
      console.error('[cache de contenu] purge impossible :', workspaceId, error);
      return false;
    }
    if (!once) {
      try {
        globalThis.localStorage?.setItem(STORAGE_PREFIX + workspaceId, '1');
      } catch {
        // Unwritable storage: the first-purge rule applies again next time.
      }
    }
    // An answer without a number is an unknown count: purge consequences are
    // applied rather than skipped.
    if (count === 0) return false;
    console.info(`[cache de contenu] ${workspaceId} : ${count ?? '?'} cible(s) purgée(s) (${scope})`);
    contentDownloader.reset(workspaceId);
    contentPurge.rebuild(workspaceId);
    return scope === 'dirty';
  },
  /** The workspace's open documents are built anew from what the copy holds: boards and editors alike. */
  rebuild(workspaceId: string): void {
    evictSessions(workspaceId);
    epochs[workspaceId] = (epochs[workspaceId] ?? 0) + 1;
  },
  forget(workspaceId: string): void {
    delete epochs[workspaceId];
    try {
      globalThis.localStorage?.removeItem(STORAGE_PREFIX + workspaceId);
    } catch {
      // Nothing more to forget.
    }
  }
};
