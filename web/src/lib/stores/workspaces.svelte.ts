// The page's list of known workspaces and the chosen one. Every change goes
// through its command and then a reload of the list; errors are not caught
// here, the calling screen shows its own message.

import {
  appListWorkspaces,
  appRemoveWorkspace,
  appRenameWorkspace,
  createLocalWorkspace,
  importWorkspaceDb
} from '../api/commands/workspaces';
import { toWorkspace, toWorkspaces, type WorkspaceRecord } from '../api/records';

export function createWorkspaceRegistry() {
  let repoPath = $state('');
  let workspaces = $state<WorkspaceRecord[]>([]);
  const currentName = $derived(workspaces.find((workspace) => workspace.id === repoPath)?.name ?? 'Aucun workspace');

  const registry = {
    /** The chosen workspace's id (not a path), the empty text when none. */
    get repoPath(): string {
      return repoPath;
    },
    set repoPath(id: string) {
      repoPath = id;
    },
    get workspaces(): readonly WorkspaceRecord[] {
      return workspaces;
    },
    get currentName(): string {
      return currentName;
    },
    async loadWorkspaces(): Promise<void> {
      workspaces = toWorkspaces(await appListWorkspaces());
    },
    /** The converted entry comes from the command's own reply, not from the reloaded list. */
    async createWorkspace(name: string): Promise<WorkspaceRecord> {
      const created = toWorkspace(await createLocalWorkspace(name));
      await registry.loadWorkspaces();
      return created;
    },
    async importWorkspaceDb(name: string, srcPath: string): Promise<WorkspaceRecord> {
      const imported = toWorkspace(await importWorkspaceDb(name, srcPath));
      await registry.loadWorkspaces();
      return imported;
    },
    async removeWorkspace(id: string): Promise<void> {
      await appRemoveWorkspace(id);
      await registry.loadWorkspaces();
      if (repoPath === id) repoPath = '';
    },
    async renameWorkspace(id: string, name: string): Promise<void> {
      await appRenameWorkspace(id, name);
      await registry.loadWorkspaces();
    },
    async switchWorkspace(id: string, open: () => Promise<void>): Promise<void> {
      repoPath = id;
      await open();
    }
  };
  return registry;
}

export const workspaceRegistry = createWorkspaceRegistry();
