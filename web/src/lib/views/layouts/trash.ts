// Trashing an object from a collection table.

import { currentProfileId } from '$lib/api/command';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { showToast } from '$lib/ui/toasts.svelte';
import { displayName } from './items';

/** True when the object went to the trash; a refusal is reported by the store and shows no success. */
export async function moveObjectToTrash(object: { id: string; name: string }): Promise<boolean> {
  const profileId = (await currentProfileId().catch(() => null)) ?? '';
  const moved = await workspaceStore.moveToTrash(object.id, profileId);
  if (moved) showToast(`« ${displayName(object.name)} » mis à la corbeille`, 'success');
  return moved;
}
