// Open boards kept for a while after they are left, so that coming back
// reuses the live document and its undo history instead of loading it again.
// Only the current workspace's boards are kept, five idle at most; the same
// board opened twice at once gets a second, uncached session.

import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { setSessionEviction } from '$lib/content/purge.svelte';
import { WhiteboardHistory } from './history';
import { openWhiteboardSession, type WhiteboardSession } from './session';

export const IDLE_SESSIONS_KEPT = 5;

export type SessionEntry = { key: string; workspaceId: string; nodeId: string; session: WhiteboardSession; history: WhiteboardHistory };
type Held = { entry: SessionEntry; inUse: boolean };

/** Oldest acquisition first. */
const cache = new Map<string, Held>();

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
  for (const [key, held] of [...cache]) if (!held.inUse && held.entry.workspaceId !== workspaceId) drop(key);
  const key = sessionKey(workspaceId, nodeId, readonly);
  const existing = cache.get(key);
  if (existing && !existing.inUse) {
    cache.delete(key);
    cache.set(key, existing);
    existing.inUse = true;
    return existing.entry;
  }
  const session = opener(workspaceId, nodeId, { readonly });
  const history = new WhiteboardHistory({ elements: session.elements, extraTrackedOrigins: [ySyncPluginKey] });
  if (existing) return { key: `${key}:${crypto.randomUUID()}`, workspaceId, nodeId, session, history };
  const entry: SessionEntry = { key, workspaceId, nodeId, session, history };
  cache.set(key, { entry, inUse: true });
  return entry;
}

export function releaseWhiteboardSession(entry: SessionEntry): void {
  const held = cache.get(entry.key);
  if (!held || held.entry !== entry) {
    destroyEntry(entry);
    return;
  }
  held.inUse = false;
  let idle = [...cache.values()].filter((h) => !h.inUse).length;
  for (const [key, h] of [...cache]) {
    if (idle <= IDLE_SESSIONS_KEPT) break;
    if (h.inUse) continue;
    drop(key);
    idle--;
  }
}

/** Destroys the idle sessions of boards no longer in the workspace. */
export function pruneWhiteboardSessions(whiteboardIds: ReadonlySet<string>): void {
  for (const [key, held] of [...cache]) if (!held.inUse && !whiteboardIds.has(held.entry.nodeId)) drop(key);
}

/** Drops a workspace's sessions: idle ones now, those in use when they are released. */
export function evictWorkspaceSessions(workspaceId: string): void {
  for (const [key, held] of [...cache]) {
    if (held.entry.workspaceId !== workspaceId) continue;
    if (held.inUse) cache.delete(key);
    else drop(key);
  }
}

setSessionEviction(evictWorkspaceSessions);

/** The cached keys, oldest first, with whether each is in use (tests). */
export const cachedSessions = (): { key: string; inUse: boolean }[] => [...cache].map(([key, held]) => ({ key, inUse: held.inUse }));
