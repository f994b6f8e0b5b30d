// The open workspace's stores as a collection view controller sees them.

import { contentKindOf } from '../api/model';
import { openObjectTarget } from '../editor/nodes/open-target';
import { activeWorkspace } from '../stores/active.svelte';
import { objectCreation } from '../stores/creation';
import { favoritesStore } from '../stores/favorites.svelte';
import { memberStore } from '../stores/members.svelte';
import { objectTypeStore } from '../stores/object-types.svelte';
import { pmStore } from '../stores/pm.svelte';
import { recentObjects } from '../stores/recent.svelte';
import { metadataRefresh, remoteWorkspaceSync } from '../stores/sync-state.svelte';
import { tagStore } from '../stores/tags.svelte';
import { workspaceStore } from '../stores/workspace.svelte';
import { showToast } from '../ui/toasts.svelte';
import type { ViewCatalog } from './catalog';
import type { ControllerDeps } from './controller.svelte';

/** A member's display name by profile id or username; the raw author text when no member matches. */
function authorName(authorId: string): string {
  const members = memberStore.forWorkspace(activeWorkspace.id)?.members ?? [];
  const member = members.find((held) => held.profile_id === authorId || held.username === authorId);
  return member?.display_name || member?.username || authorId;
}

export function storeControllerDeps(): ControllerDeps {
  return {
    workspace: workspaceStore,
    types: objectTypeStore,
    pm: pmStore,
    favoriteIds: () => favoritesStore.ids,
    recentIds: () => recentObjects.ids,
    refreshGeneration: () => metadataRefresh.generation,
    readOnly: () => remoteWorkspaceSync.activeReadOnly,
    authorName,
    createObjectOfType: (typeId) => objectCreation.createObjectOfType(typeId),
    // The page's one object-opening action: a task in the project space,
    // anything else in a new tab of the content space.
    openElsewhere: (objectId, typeId) => openObjectTarget({ id: objectId, objectTypeId: typeId }, { inNewTab: true }),
    toast: (message, type, action, durationMs) => void showToast(message, type, false, action, durationMs)
  };
}

export function storeCatalog(): ViewCatalog {
  return {
    types: () => objectTypeStore.all,
    definitionsOf: (typeId) => objectTypeStore.definitionsOf(typeId),
    tags: () => tagStore.all,
    objects: () => workspaceStore.allObjects(),
    objectName: (id) => workspaceStore.byId(id)?.name,
    isWhiteboard: (object) => contentKindOf(object.objectTypeId) === 'canvas',
    projectModuleOn: () => pmStore.enabled,
    loadForFilters: () => {
      void tagStore.load();
      void workspaceStore.ensureAllLoaded();
    }
  };
}
