// The page's side of adding a workspace: the stores and commands that
// `runAddWorkspace` calls in the running program.

import { createRemoteWorkspace } from '$lib/api/commands/sync';
import { switchToWorkspace } from '$lib/stores/active.svelte';
import { joinAndOpenFromInviteLink } from '$lib/stores/invite';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { startServices } from '$lib/start/services';
import { showToast } from '$lib/ui/toasts.svelte';
import type { AddWorkspaceDeps } from './add-workspace';

export const pageAddWorkspaceDeps: AddWorkspaceDeps = {
  createWorkspace: (name) => workspaceRegistry.createWorkspace(name),
  createRemoteWorkspace: (request) => createRemoteWorkspace(request),
  importWorkspaceDb: (name, dbPath) => workspaceRegistry.importWorkspaceDb(name, dbPath),
  loadWorkspaces: () => workspaceRegistry.loadWorkspaces(),
  profile: () => preferencesStore.profile,
  openWorkspace: (id) => switchToWorkspace(id),
  applyOnboardingChoice: (id, usage, preset) => startServices.applyOnboardingChoice(id, usage, preset),
  joinWithInviteLink: (link) => joinAndOpenFromInviteLink(link),
  toast: (message) => showToast(message, 'success')
};
