// What the main screen does around the open workspace: reopen the most
// recently opened one at start, and restore then remember its tabs. Plain
// functions over injected stores, so the tests drive them without a page;
// +page.svelte calls them from its effects.

import type { SavedTabs } from '$lib/stores/tabs';

type Opened = { id: string; lastOpened: number | null };

/** The entry with the greatest `lastOpened`; entries without one are skipped, the first of equals wins. */
export function mostRecentlyOpened<T extends Opened>(entries: readonly T[]): T | null {
  let best: T | null = null;
  for (const entry of entries) {
    if (entry.lastOpened === null || entry.lastOpened === undefined) continue;
    if (best === null || entry.lastOpened > (best.lastOpened as number)) best = entry;
  }
  return best;
}

export type ReopenDeps = {
  registry: { repoPath: string; readonly workspaces: readonly Opened[]; loadWorkspaces(): Promise<void> };
  open(workspaceId: string, options: { silent: boolean }): Promise<void>;
  isReady(): boolean;
};

/** Run once at mount; a failed silent opening leaves no workspace chosen. */
export async function reopenLastWorkspace(deps: ReopenDeps): Promise<void> {
  if (deps.registry.repoPath !== '') return;
  try {
    await deps.registry.loadWorkspaces();
  } catch (error) {
    console.error('[démarrage] liste des workspaces :', error);
    return;
  }
  const last = mostRecentlyOpened(deps.registry.workspaces);
  if (!last) return;
  try {
    await deps.open(last.id, { silent: true });
  } catch (error) {
    console.error('[démarrage] réouverture du dernier workspace :', error);
  }
  // Only the opening that was started here is undone: a choice the user
  // made meanwhile stays.
  if (!deps.isReady() && deps.registry.repoPath === last.id) deps.registry.repoPath = '';
}

export type TabRestoreDeps = {
  restoreEnabled(): boolean;
  openTabCount(): number;
  readSaved(workspaceId: string): SavedTabs | null;
  ensureAllLoaded(): Promise<void>;
  allLoaded(): boolean;
  currentId(): string;
  restore(saved: SavedTabs): void;
};

/**
 * Restores the saved tabs of a freshly opened workspace. Answers the id
 * whose tabs may now be remembered, or the empty text when the workspace
 * changed meanwhile or its objects could not all be loaded: remembering
 * before the restore would overwrite the saved list with an empty strip.
 */
export async function restoreWorkspaceTabs(workspaceId: string, deps: TabRestoreDeps): Promise<string> {
  if (workspaceId === '') return '';
  if (deps.restoreEnabled() && deps.openTabCount() === 0) {
    const saved = deps.readSaved(workspaceId);
    if (saved && saved.tabs.length > 0) {
      await deps.ensureAllLoaded();
      if (deps.currentId() !== workspaceId || !deps.allLoaded()) return '';
      deps.restore(saved);
    }
  }
  return deps.currentId() === workspaceId ? workspaceId : '';
}

export type TabMemoryDeps = {
  schedule(workspaceId: string, saved: SavedTabs): void;
  clear(workspaceId: string): void;
};

/** Writes (or, with the preference off, forgets) the tabs once they were restored for this workspace. */
export function rememberWorkspaceTabs(
  workspaceId: string,
  restoredFor: string,
  restoreEnabled: boolean,
  snapshot: () => SavedTabs,
  deps: TabMemoryDeps
): void {
  if (workspaceId === '' || workspaceId !== restoredFor) return;
  if (restoreEnabled) deps.schedule(workspaceId, snapshot());
  else deps.clear(workspaceId);
}
