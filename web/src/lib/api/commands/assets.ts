// Stored assets as the page shows and adds them, and the pointer fix that
// goes with native file dialogs.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const assetsKeys = {
  get_asset_data_url: ['workspaceId', 'assetId'],
  pick_and_insert_asset: ['workspaceId', 'kind'],
  restore_pointer_visibility: []
} as const satisfies CommandKeys;

/** The asset as an address an image element can show, or null. */
export async function getAssetDataUrl(workspaceId: string, assetId: string): Promise<string | null> {
  const address = await invokeCommand<unknown>('get_asset_data_url', { workspaceId, assetId });
  return typeof address === 'string' && address !== '' ? address : null;
}

/** Lets the user choose a file and stores it; the stored asset's id, or null when cancelled. */
export async function pickAndInsertAsset(workspaceId: string, kind: 'image'): Promise<string | null> {
  const record = await invokeCommand<unknown>('pick_and_insert_asset', { workspaceId, kind });
  if (record === null || typeof record !== 'object') return null;
  const id = (record as { asset_id?: unknown }).asset_id;
  return typeof id === 'string' && id !== '' ? id : null;
}

export const restorePointerVisibility = () => invokeCommand<null>('restore_pointer_visibility', {});
