// Native file dialogs can leave the mouse pointer hidden; while one is open
// the native side is asked twice to show it again. Where that command has no
// body (it answers "not found") the answer is ignored, and the timers run the
// same on every platform.

import { attemptCommand } from '../../api/command';
import { getAssetDataUrl, pickAndInsertAsset, restorePointerVisibility, type PickedAsset } from '../../api/commands/assets';
import { reportCommandError } from '../../ui/toasts.svelte';

export const POINTER_RESTORE_DELAYS_MS = [150, 450] as const;

export async function withPointerRestore<T>(action: () => Promise<T>, restore: () => Promise<unknown> = restorePointerVisibility): Promise<T> {
  const timers = POINTER_RESTORE_DELAYS_MS.map((delay) =>
    setTimeout(() => {
      restore().catch(() => {});
    }, delay)
  );
  try {
    return await action();
  } finally {
    for (const timer of timers) clearTimeout(timer);
  }
}

export type PickedKind = 'image' | 'video';

const PICK_FAILED: Record<PickedKind, string> = { image: 'Impossible d’ajouter l’image.', video: 'Impossible d’ajouter la vidéo.' };

/**
 * Lets the user choose a file and stores it in the workspace: the native
 * side's answer, or null when the dialog was closed or the file refused. A
 * refusal (a reader's copy, a type the workspace does not take) is told to
 * the user in the native side's own words: nothing else would say why
 * nothing was added.
 */
export async function pickStoredAsset(workspaceId: string, kind: PickedKind): Promise<PickedAsset | null> {
  const outcome = await attemptCommand(() => withPointerRestore(() => pickAndInsertAsset(workspaceId, kind)));
  if (outcome.ok) return outcome.value;
  reportCommandError(outcome.error, PICK_FAILED[kind]);
  return null;
}

/** Lets the user choose an image and stores it in the workspace: its asset id, or null. */
export async function pickImageAsset(workspaceId: string | null | undefined): Promise<string | null> {
  if (!workspaceId) return null;
  const picked = await pickStoredAsset(workspaceId, 'image');
  const id = picked && typeof picked === 'object' ? picked.asset_id : null;
  return typeof id === 'string' && id !== '' ? id : null;
}

export { getAssetDataUrl };
