// Open boards kept for a while after they are left, so that coming back
// reuses the live document and its undo history instead of loading it again.
// Only the current workspace's boards are kept, five idle at most. The same
// board opened twice at once for writing gets a second, uncached session (its
// own undo history); read-only views of one board share one session, counted,
// which is released when the last of them is.

import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { setSessionEviction } from '$lib/content/purge.svelte';
import { WhiteboardHistory } from './history';
import { openWhiteboardSession, type WhiteboardSession } from './session';

export const IDLE_SESSIONS_KEPT = 5;

export type SessionEntry = { key: string; workspaceId: string; nodeId: string; session: WhiteboardSession; history: WhiteboardHistory };
type Held = { entry: SessionEntry; holders: number };

/** Oldest acquisition first. */
const cache = new Map<string, Held>();
/** Shared read-only sessions evicted while held: destroyed when their last holder releases them. */
const evictedShared = new Map<SessionEntry, Held>();

type Opener = (workspaceId: string, nodeId: string, options: { readonly: boolean }) => WhiteboardSession;
let opener: Opener = openWhiteboardSession;

/** Replaces how sessions are opened (tests); with nothing, puts the default back. */
export function setWhiteboardSessionOpener(next?: Opener): void {
  opener = next ?? openWhiteboardSession;
}

export const sessionKey = (workspaceId: string, nodeId: string, readonly: boolean): string =>
  `${workspaceId}:${nodeId}:${readonly ? 'ro' : 'rw'}`;

function destroyEntry(entry: SessionEntry): void {
  entry.history.destroy();
  void entry.session.destroy();
}

function drop(key: string): void {
  const held = cache.get(key);
  if (!held) return;
  cache.delete(key);
  destroyEntry(held.entry);
}

export function acquireWhiteboardSession(workspaceId: string, nodeId: string, readonly: boolean): SessionEntry {
  for (const [key, held] of [...cache]) if (held.holders === 0 && held.entry.workspaceId !== workspaceId) drop(key);
  const key = sessionKey(workspaceId, nodeId, readonly);
  const existing = cache.get(key);
  if (existing && (existing.holders === 0 || readonly)) {
    cache.delete(key);
    cache.set(key, existing);
    existing.holders++;
    return existing.entry;
  }
  const session = opener(workspaceId, nodeId, { readonly });
  const history = new WhiteboardHistory({ elements: session.elements, extraTrackedOrigins: [ySyncPluginKey] });
  if (existing) return { key: `${key}:${crypto.randomUUID()}`, workspaceId, nodeId, session, history };
  const entry: SessionEntry = { key, workspaceId, nodeId, session, history };
  cache.set(key, { entry, holders: 1 });
  return entry;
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
