// Background download of a remote workspace's content into the local cache,
// after metadata rounds: the targets the cache lacks or holds stale, three at
// a time, each through its room. One run at a time; a request during a run of
// the same workspace becomes the one pending request, a run of another
// workspace is cancelled.

import * as Y from 'yjs';
import { listContentTargets, reindexCachedObjects, type ContentTargetRow } from '../api/commands/content';
import { bindContentCache } from './cache';
import { createContentProvider, onAccessRevokedClose, onClientOutdatedClose } from './sync';

export const DOWNLOAD_WORKERS = 3;
export const FIRST_SYNC_TIMEOUT_MS = 15_000;

/** Unsent edits first, then never synced, then stale; every other target is left out. */
export function rankTargets(rows: readonly ContentTargetRow[]): ContentTargetRow[] {
  const rank = (row: ContentTargetRow) => (row.dirty ? 0 : row.synced_at === null || row.synced_at === undefined ? 1 : row.remote_stamp !== row.updated_at ? 2 : 3);
  return rows
    .map((row, index) => ({ row, index, rank: rank(row) }))
    .filter((entry) => entry.rank < 3)
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.row);
}

/** Downloads one target; true when its room synchronised and no refusal came. */
export async function syncContentTarget(workspaceId: string, targetId: string): Promise<boolean> {
  const doc = new Y.Doc();
  const provider = createContentProvider(workspaceId, targetId, doc);
  provider.awareness.setLocalState(null);
  let refused = false;
  onClientOutdatedClose(provider, () => (refused = true));
  onAccessRevokedClose(provider, () => (refused = true));
  const binding = bindContentCache(doc, workspaceId, targetId, provider);
  try {
    await binding.hydrated;
    const synced = await new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => done(false), FIRST_SYNC_TIMEOUT_MS);
      const onSync = (value: boolean) => done(value);
      const done = (value: boolean) => {
        clearTimeout(timer);
        provider.off('sync', onSync);
        resolve(value);
      };
      provider.on('sync', onSync);
      provider.connect();
    });
    return synced && !refused;
  } finally {
    await binding.detach();
    provider.destroy();
    doc.destroy();
  }
}

type Run = { workspaceId: string; cancelled: boolean };
const state = {
  run: null as Run | null,
  pending: null as { workspaceId: string; full: boolean } | null,
  swept: new Set<string>()
};

/** The target download itself; tests replace it to drive the workers. */
export const downloadHooks = { syncTarget: syncContentTarget };

export async function downloadMissingContent(workspaceId: string, full: boolean, stillActive: () => boolean): Promise<void> {
  if (state.run && state.run.workspaceId === workspaceId) {
    state.pending = { workspaceId, full: full || (state.pending?.workspaceId === workspaceId && state.pending.full) };
    return;
  }
  if (state.run) state.run.cancelled = true;
  const run: Run = { workspaceId, cancelled: false };
  state.run = run;
  const alive = () => !run.cancelled && stillActive();
  try {
    const targets = rankTargets(await listContentTargets(workspaceId));
    const synced: string[] = [];
    let complete = true;
    let next = 0;
    const worker = async () => {
      while (alive() && next < targets.length) {
        const target = targets[next++];
        try {
          if (await downloadHooks.syncTarget(workspaceId, target.id)) synced.push(target.id);
          else complete = false;
        } catch (error) {
          complete = false;
          console.error('[téléchargement du contenu]', `${target.id}:`, error);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(DOWNLOAD_WORKERS, targets.length) }, worker));
    // A run stopped before the end of the list is not a complete sweep.
    if (next < targets.length) complete = false;
    if (synced.length > 0) await reindexCachedObjects(workspaceId, synced);
    if (full && complete && alive()) state.swept.add(workspaceId);
  } catch (error) {
    console.error('[téléchargement du contenu]', workspaceId, error);
  } finally {
    if (state.run === run) state.run = null;
  }
  const again = state.pending;
  if (again && again.workspaceId === workspaceId) {
    state.pending = null;
    if (stillActive()) await downloadMissingContent(workspaceId, again.full, stillActive);
  }
}

export const contentDownloader = {
  /** After a metadata round of the active remote workspace that ended connected. */
  onSynced(workspaceId: string, justConnected: boolean, changed: boolean, stillActive: () => boolean): Promise<void> {
    if (justConnected) state.swept.delete(workspaceId);
    const needsFull = !state.swept.has(workspaceId);
    if (!needsFull && !changed) return Promise.resolve();
    return downloadMissingContent(workspaceId, needsFull, stillActive);
  },
  /** After a purge of the workspace's cache. */
  reset(workspaceId: string): void {
    state.swept.delete(workspaceId);
    if (state.run?.workspaceId === workspaceId) state.run.cancelled = true;
    if (state.pending?.workspaceId === workspaceId) state.pending = null;
  },
  /** The workspace is closed. */
  cancel(): void {
    if (state.run) state.run.cancelled = true;
    state.pending = null;
  },
  hasCompletedSweep: (workspaceId: string): boolean => state.swept.has(workspaceId)
};
