// Native file dialogs can leave the mouse pointer hidden; while one is open
// the native side is asked twice to show it again. Where that command has no
// body (it answers "not found") the answer is ignored, and the timers run the
// same on every platform.

import { getAssetDataUrl, pickAndInsertAsset, restorePointerVisibility } from '../../api/commands/assets';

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

/** Lets the user choose an image and stores it in the workspace: its asset id, or null. */
export async function pickImageAsset(workspaceId: string | null | undefined): Promise<string | null> {
  if (!workspaceId) return null;
  const picked = await withPointerRestore(() => pickAndInsertAsset(workspaceId, 'image'));
  const id = picked && typeof picked === 'object' ? picked.asset_id : null;
  return typeof id === 'string' && id !== '' ? id : null;
}

export { getAssetDataUrl };
