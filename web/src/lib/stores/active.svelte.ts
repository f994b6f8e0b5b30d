// Which workspace is open and ready, and the opening sequence. The id is
// empty while no workspace is open or while one is being opened; every store
// and screen keys its work on it.
//
// Openings run one after the other: the user may pick A, then B while A's
// native open or its content passes are awaited. B waits until A's step in
// flight has settled, and A, overtaken, stops at its next step without
// running passes, marking itself ready or refreshing, so the native side and
// the page always end on the same, latest choice.

import { attemptCommand, failureText } from '../api/command';
import { buildSearchIndex, rebuildReferenceIndex } from '../api/commands/search';
import { openWorkspace } from '../api/commands/workspace_session';
import type { WorkspaceRecord } from '../api/records';
import { contentDownloader } from '../content/download';
import { runContentMigrations } from '../content/migrations';
import { configureContentSync } from '../content/sync';
import { showToast } from '../ui/toasts.svelte';
import { layoutStore } from './layout.svelte';
import { memberStore } from './members.svelte';
import { objectTypeStore } from './object-types.svelte';
import { pmState } from './pm-state.svelte';
import { metadataRefresh, wireOpenWorkspace } from './sync-state.svelte';
import { tagStore } from './tags.svelte';
import { workspaceStore } from './workspace.svelte';
import { workspaceRegistry } from './workspaces.svelte';

export type OpeningOptions = { silent?: boolean };

export type OpeningDeps = {
  registry: { readonly repoPath: string; readonly workspaces: readonly WorkspaceRecord[] };
  resetStores(): void;
  cancelDownload(): void;
  runMigrations(heldOnServer: boolean, proceed: () => boolean): Promise<unknown>;
  configureContentSync(workspaceId: string): Promise<void>;
  /** What the first drawing of the workspace lays out by: which modules are on. */
  readModules(): Promise<void>;
  refresh(workspaceId: string): Promise<void>;
};

export function createActiveWorkspace(deps: OpeningDeps) {
  let id = $state('');
  let latestOpening = 0;
  let openingInFlight: Promise<void> = Promise.resolve();
  let openingsUnderway = 0;

  const self = {
    get id(): string {
      return id;
    },
    get isReady(): boolean {
      return id !== '';
    },
    markReady(workspaceId: string): void {
      id = workspaceId;
    },
    markClosed(): void {
      id = '';
      deps.cancelDownload();
    },
    /** Opens the workspace chosen in the registry and makes it the active one. */
    async refreshWorkspace(options: OpeningOptions = {}): Promise<void> {
      const ticket = ++latestOpening;
      const current = () => ticket === latestOpening;
      const chosen = deps.registry.repoPath;
      self.markClosed();
      // The workspace left is emptied from the screen at once: the selector
      // already names the one chosen. An opening still under way may write
      // into the stores until it stops, so they are emptied again after it.
      deps.resetStores();
      const overtaking = openingsUnderway > 0;
      openingsUnderway += 1;
      const previous = openingInFlight;
      let settled!: () => void;
      openingInFlight = new Promise<void>((resolve) => (settled = resolve));
      try {
        await previous;
        if (!current()) return;
        if (overtaking) deps.resetStores();
        if (chosen === '') return;
        const entry = deps.registry.workspaces.find((workspace) => workspace.id === chosen);
        if (!entry) {
          console.error('Workspace introuvable dans le registre :', chosen);
          return;
        }
        const opened = await attemptCommand(() => openWorkspace(entry.id, entry.name));
        if (!opened.ok) {
          // Said even when opening at start: a file that cannot be opened
          // (read-only, damaged) would otherwise leave an empty page, the
          // header naming the workspace, and no word of why.
          console.error(`[open_workspace] ${opened.error.message}`);
          if (current()) showToast(`Erreur lors du chargement du workspace. ${failureText(opened.error)}`, 'error', true);
          return;
        }
        if (!current()) return;
        const local = !entry.serverUrl;
        if (local) await deps.runMigrations(false, current);
        if (!current()) return;
        await deps.configureContentSync(entry.id);
        if (!current()) return;
        await deps.readModules();
        if (!current()) return;
        self.markReady(entry.id);
        await deps.refresh(entry.id);
        if (!current()) return;
        void attemptCommand(() => buildSearchIndex());
        if (local) void attemptCommand(() => rebuildReferenceIndex());
      } finally {
        openingsUnderway -= 1;
        settled();
      }
    }
  };
  return self;
}

export type ActiveWorkspace = ReturnType<typeof createActiveWorkspace>;

export const activeWorkspace: ActiveWorkspace = createActiveWorkspace({
  registry: workspaceRegistry,
  resetStores: () => {
    workspaceStore.reset();
    objectTypeStore.reset();
    tagStore.reset();
    // Another workspace's project lists must not linger while this one loads.
    pmState.reset();
    layoutStore.leaveWorkspace();
  },
  cancelDownload: () => contentDownloader.cancel(),
  runMigrations: (heldOnServer, proceed) => runContentMigrations(heldOnServer, proceed),
  configureContentSync: (workspaceId) => configureContentSync(workspaceId),
  readModules: () => pmState.readEnabled(),
  refresh: (workspaceId) => metadataRefresh.refresh(workspaceId)
});

// The stores guard, push and refresh through sync-state, which imports none
// of them: from here, above them all, it learns the open workspace and what
// a refresh reloads.
wireOpenWorkspace({
  activeId: () => activeWorkspace.id,
  steps: {
    reloadTree: () => workspaceStore.reloadTree(),
    loadTypes: () => objectTypeStore.load(),
    reloadAll: () => workspaceStore.reloadAll(),
    reloadLoadedTypes: () => workspaceStore.reloadLoadedTypes(),
    loadTags: () => tagStore.load(),
    surface: () => workspaceStore.activeSurface,
    loadObjectDetails: (objectId, withValues) =>
      Promise.all([
        workspaceStore.loadDefinitionsOf(objectId),
        withValues ? workspaceStore.loadValuesOf(objectId) : null,
        workspaceStore.loadRelationsOf(objectId)
      ]),
    loadType: (typeId) => workspaceStore.loadType(typeId),
    loadTrash: () => workspaceStore.loadTrash(),
    loadMembers: (workspaceId) => memberStore.load(workspaceId),
    loadProject: () => pmState.load(),
    checkTypeSuggestions: () => objectTypeStore.checkTypeSuggestions()
  }
});

/** Makes `workspaceId` the chosen workspace and opens it. */
export function switchToWorkspace(workspaceId: string, options: OpeningOptions = {}): Promise<void> {
  return workspaceRegistry.switchWorkspace(workspaceId, () => activeWorkspace.refreshWorkspace(options));
}
