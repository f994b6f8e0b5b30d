// The shared action that puts an object in the trash, for the ⋯ menu and
// the row menus.

import { currentProfileId } from '$lib/api/command';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { showToast } from '$lib/ui/toasts.svelte';
import { UNTITLED } from './object-actions';

/** True when the object went to the trash; the store reports a refusal itself. */
export async function trashObject(objectId: string): Promise<boolean> {
  const name = workspaceStore.nameOf(objectId) || UNTITLED;
  const profileId = await currentProfileId();
  const moved = await workspaceStore.moveToTrash(objectId, profileId ?? '');
  if (moved) showToast(`« ${name} » mis à la corbeille`, 'success');
  return moved;
}
