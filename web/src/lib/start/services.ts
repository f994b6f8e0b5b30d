// What the root layout calls of page layers built elsewhere: opening and
// joining workspaces, the first workspace and its content, and the
// typographic text shortcuts.

import { currentProfileId } from '$lib/api/command';
import { activeWorkspace, switchToWorkspace } from '$lib/stores/active.svelte';
import { joinFromInviteLink } from '$lib/stores/invite';
import { loadPmStore } from '$lib/stores/pm-later';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { installTextShortcuts } from '$lib/editor/extensions/shortcut-table';
import { setIconWorkspaceSource } from '$lib/ui/icons/workspace';
import type { createFirstWorkspaceSetup } from './first-workspace';
import type { OnboardingProgressReport, Preset, Usage } from './onboarding';

const firstWorkspaceDeps: Parameters<typeof createFirstWorkspaceSetup>[0] = {
  // Through the registry, so the opening finds the new entry in its list.
  createWorkspace: (name) => workspaceRegistry.createWorkspace(name),
  openWorkspace: (id) => switchToWorkspace(id),
  openWorkspaceId: () => activeWorkspace.id,
  activateWithSettings: async (settings) => (await loadPmStore())?.activateWithSettings(settings),
  createPage: (name, author) => workspaceStore.create('page', name, { parentEntryId: null, position: null }, author, null),
  openObject: (id) => workspaceStore.openObject(id),
  author: async () => (await currentProfileId()) ?? '',
  // The editor's schema is loaded only when a first workspace is filled.
  contentUpdateOf: async (html) => (await import('$lib/editor/history/version-html')).htmlToContentUpdate(html),
  idle: () => new Promise((resolve) => (typeof requestIdleCallback === 'function' ? requestIdleCallback(() => resolve()) : setTimeout(resolve, 0)))
};
// Only a new installation sets up a first workspace: its code (the ready-made pages) comes then.
let firstWorkspaceSetup: Promise<ReturnType<typeof createFirstWorkspaceSetup>> | null = null;
const firstWorkspace = () =>
  (firstWorkspaceSetup ??= import('./first-workspace').then(
    (module) => module.createFirstWorkspaceSetup(firstWorkspaceDeps),
    (error: unknown) => {
      firstWorkspaceSetup = null;
      throw error;
    }
  ));

// Uploaded icons are read from the open workspace.
setIconWorkspaceSource(() => activeWorkspace.id || null);

export const startServices = {
  /** Makes a known workspace the chosen one and opens it (the registry must list it). */
  switchToWorkspace(workspaceId: string, options: { silent?: boolean } = {}): Promise<void> {
    return switchToWorkspace(workspaceId, options);
  },

  /** Joins a workspace from an invitation link; answers its id or the French error. */
  joinFromInviteLink(link: string): Promise<{ ok: true; workspaceId: string; name: string } | { ok: false; error: string }> {
    return joinFromInviteLink(link);
  },

  /** Fetches the first workspace's setup ahead of its use; a failure is met again at that use. */
  prepareFirstWorkspace(): Promise<unknown> {
    return firstWorkspace().catch(() => null);
  },

  /** Makes the ready-made pages' stored form while the newcomer still reads the steps. */
  prepareSamplePages(): Promise<unknown> {
    return firstWorkspace()
      .then((setup) => setup.prepareSamplePages())
      .catch(() => null);
  },

  /** Creates the local workspace "Mon espace" and opens it; a failed opening still succeeds. */
  async createFirstWorkspace(progress?: OnboardingProgressReport): Promise<{ ok: true; id: string } | { ok: false; error: unknown }> {
    return (await firstWorkspace()).createFirstWorkspace(progress);
  },

  /** Sets up the open workspace for the onboarding's choice: preset options, then ready-made pages. */
  async applyOnboardingChoice(workspaceId: string, usage: Usage, preset: Preset | null, progress?: OnboardingProgressReport): Promise<void> {
    return (await firstWorkspace()).applyOnboardingChoice(workspaceId, usage, preset, progress);
  },

  /** Installs the page-wide typographic text shortcuts; returns their remover. */
  installTextShortcuts(doc: Document): () => void {
    return installTextShortcuts(doc);
  }
};
