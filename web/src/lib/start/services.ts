// What the root layout calls of page layers built elsewhere: opening and
// joining workspaces, the starter workspace and its content, the update
// check and the typographic text shortcuts. Each is a replaceable entry so
// those layers plug in here when they land; until then the entries do the
// least that keeps the start-up working (documented per entry).

import { invokeCommand } from '$lib/api/command';
import type { Preset, Usage } from './onboarding';

export type WorkspaceEntry = { id: string; name: string };

export const startServices = {
  /** Opens a workspace as the one open workspace of the page. */
  async switchToWorkspace(workspaceId: string, name = ''): Promise<void> {
    await invokeCommand('open_workspace', { workspaceId, name });
  },

  /** Joins a workspace from an invitation link; answers its id or the French error. */
  async joinFromInviteLink(_link: string): Promise<{ ok: true; workspaceId: string } | { ok: false; error: string }> {
    return { ok: false, error: "Rejoindre un espace depuis un lien n'est pas encore possible." };
  },

  /** Creates the local workspace "Mon espace" and opens it; a failed opening still succeeds. */
  async createStarterWorkspace(): Promise<{ ok: true; id: string } | { ok: false; error: unknown }> {
    let entry: WorkspaceEntry;
    try {
      entry = await invokeCommand<WorkspaceEntry>('create_local_workspace', { name: 'Mon espace' });
    } catch (error) {
      return { ok: false, error };
    }
    try {
      await startServices.switchToWorkspace(entry.id, entry.name);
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
  installTextShortcuts(_doc: Document): () => void {
    return () => {};
  }
};
