// The page's one versions store, wired to the editor's renderer, the
// workspace it shows and the page's one preview (which the first screen
// reads without this store). The renderer (a headless editor and the
// sanitiser) is fetched the first time a version is shown.

import { memberStore } from '$lib/stores/members.svelte';
import { versionPreview } from '$lib/stores/version-preview.svelte';
import { createVersionsStore } from '$lib/stores/versions.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

export const versionsStore = createVersionsStore({
  renderVersionHtml: async (data) => (await import('./version-html')).safeVersionHtml(data),
  objectTypeOf: (objectId) => workspaceStore.byId(objectId)?.objectTypeId,
  membersOf: (workspaceId) => memberStore.forWorkspace(workspaceId)?.members ?? [],
  preview: versionPreview
});
