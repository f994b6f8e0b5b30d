// Whether a board opens read-only: for a reader of a shared workspace (or one
// whose access was revoked), and for a local board while the program's own
// server is down, since its room is there and nothing drawn on it could be
// saved. The page builds the board's screen anew when this changes.

import { localServerDown } from '$lib/content/local-server.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';

export const boardReadOnly = (workspaceId: string): boolean =>
  remoteWorkspaceSync.isViewer(workspaceId) || (!remoteWorkspaceSync.isRemote(workspaceId) && localServerDown());
