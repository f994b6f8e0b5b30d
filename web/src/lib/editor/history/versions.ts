// The page's one versions store, wired to the editor's renderer and the
// workspace it shows.

import { memberStore } from '$lib/stores/members.svelte';
import { createVersionsStore } from '$lib/stores/versions.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { safeVersionHtml } from './version-html';

export const versionsStore = createVersionsStore({
  renderVersionHtml: safeVersionHtml,
  objectTypeOf: (objectId) => workspaceStore.byId(objectId)?.objectTypeId,
  membersOf: (workspaceId) => memberStore.forWorkspace(workspaceId)?.members ?? []
});
