// What the root layout calls of page layers built elsewhere: opening and
// joining workspaces, the starter workspace and its content, the update
// check and the typographic text shortcuts. Each is a replaceable entry so
// those layers plug in here when they land; until then the entries do the
// least that keeps the start-up working (documented per entry).

import { activeWorkspace, switchToWorkspace } from '$lib/stores/active.svelte';
import { joinFromInviteLink } from '$lib/stores/invite';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { installTextShortcuts } from '$lib/editor/extensions/shortcut-table';
import { setIconWorkspaceSource } from '$lib/ui/icons/workspace';
import type { Preset, Usage } from './onboarding';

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

  /** Creates the local workspace "Mon espace" and opens it; a failed opening still succeeds. */
  async createStarterWorkspace(): Promise<{ ok: true; id: string } | { ok: false; error: unknown }> {
    let entry: { id: string };
    try {
      // Through the registry, so the opening finds the new entry in its list.
      entry = await workspaceRegistry.createWorkspace('Mon espace');
    } catch (error) {
      return { ok: false, error };
    }
    try {
      await startServices.switchToWorkspace(entry.id);
    } catch (error) {
      console.error('[onboarding] ouverture de « Mon espace » :', error);
    }
    return { ok: true, id: entry.id };
  },

  /** Fills a new workspace with the starter pages of the chosen usage. */
  async applyStarterContent(_workspaceId: string, _usage: Usage, _preset: Preset | null): Promise<void> {},

  /** Asks the self-updater for a newer release; never rejects. */
  async checkForUpdate(): Promise<void> {},

  /** Installs the page-wide typographic text shortcuts; returns their remover. */
  installTextShortcuts(doc: Document): () => void {
    return installTextShortcuts(doc);
  }
};
