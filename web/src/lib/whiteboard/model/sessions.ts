// Open boards kept for a while after they are left, so that coming back
// reuses the live document and its undo history instead of loading it again.
// Only the current workspace's boards are kept, five idle at most. The same
// board opened twice at once for writing gets a second, uncached session (its
// own undo history); read-only views of one board share one session, counted,
// which is released when the last of them is.

import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { WhiteboardHistory } from './history';
import { openWhiteboardSession, type WhiteboardSession } from './session';
import { cache, drop, sessionKey, type SessionEntry } from './session-cache';

export {
  cachedSessions,
  evictWorkspaceSessions,
  IDLE_SESSIONS_KEPT,
  pruneWhiteboardSessions,
  releaseWhiteboardSession,
  sessionKey,
  type SessionEntry
} from './session-cache';

type Opener = (workspaceId: string, nodeId: string, options: { readonly: boolean }) => WhiteboardSession;
let opener: Opener = openWhiteboardSession;

/** Replaces how sessions are opened (tests); with nothing, puts the default back. */
export function setWhiteboardSessionOpener(next?: Opener): void {
  opener = next ?? openWhiteboardSession;
}

/** The kept session `acquireWhiteboardSession` would hand out for the board now, if any. */
export function reusableWhiteboardSession(workspaceId: string, nodeId: string, readonly: boolean): WhiteboardSession | null {
  const existing = cache.get(sessionKey(workspaceId, nodeId, readonly));
  return existing && (existing.holders === 0 || readonly) ? existing.entry.session : null;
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
