// The boards' live sessions kept for a while after they are left (see
// sessions.ts, which opens them): what the page's start needs of them, to
// drop the sessions of boards that went away or of a workspace left,
// without the board's document code, which arrives with the first board.

import { setSessionEviction } from '$lib/content/purge.svelte';
import type { WhiteboardHistory } from './history';
import type { WhiteboardSession } from './session';

export const IDLE_SESSIONS_KEPT = 5;

export type SessionEntry = { key: string; workspaceId: string; nodeId: string; session: WhiteboardSession; history: WhiteboardHistory };
export type Held = { entry: SessionEntry; holders: number };

/** Oldest acquisition first. */
// Shared with sessions.ts, which opens the sessions.
export const cache = new Map<string, Held>();
/** Shared read-only sessions evicted while held: destroyed when their last holder releases them. */
const evictedShared = new Map<SessionEntry, Held>();

export const sessionKey = (workspaceId: string, nodeId: string, readonly: boolean): string =>
  `${workspaceId}:${nodeId}:${readonly ? 'ro' : 'rw'}`;

function destroyEntry(entry: SessionEntry): void {
  entry.history.destroy();
  void entry.session.destroy();
}

export function drop(key: string): void {
  const held = cache.get(key);
  if (!held) return;
  cache.delete(key);
  destroyEntry(held.entry);
}

export function releaseWhiteboardSession(entry: SessionEntry): void {
  const held = cache.get(entry.key);
  if (!held || held.entry !== entry) {
    const shared = evictedShared.get(entry);
    if (shared && --shared.holders > 0) return;
    evictedShared.delete(entry);
    destroyEntry(entry);
    return;
  }
  if (held.holders > 1) {
    held.holders--;
    return;
  }
  held.holders = 0;
  let idle = [...cache.values()].filter((h) => h.holders === 0).length;
  for (const [key, h] of [...cache]) {
    if (idle <= IDLE_SESSIONS_KEPT) break;
    if (h.holders > 0) continue;
    drop(key);
    idle--;
  }
}

/** Destroys the idle sessions of boards no longer in the workspace. */
export function pruneWhiteboardSessions(whiteboardIds: ReadonlySet<string>): void {
  for (const [key, held] of [...cache]) if (held.holders === 0 && !whiteboardIds.has(held.entry.nodeId)) drop(key);
}

/** Drops a workspace's sessions: idle ones now, those in use when they are released (a shared one by its last holder). */
export function evictWorkspaceSessions(workspaceId: string): void {
  for (const [key, held] of [...cache]) {
    if (held.entry.workspaceId !== workspaceId) continue;
    if (held.holders === 0) {
      drop(key);
      continue;
    }
    cache.delete(key);
    if (held.holders > 1) evictedShared.set(held.entry, held);
  }
}

setSessionEviction(evictWorkspaceSessions);

/** The cached keys, oldest first, with whether each is in use (tests). */
export const cachedSessions = (): { key: string; inUse: boolean }[] => [...cache].map(([key, held]) => ({ key, inUse: held.holders > 0 }));
