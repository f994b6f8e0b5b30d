// Asset commands: files stored in the workspace database (images, videos)
// and the address the page loads them from. Asset ids come from peers'
// documents and the clipboard, so they reach the page only through
// `assetUrl`, percent-encoded into one path segment, never into markup.

import { invokeCommand, invokeCommandWithBytes } from '../command';
import type { CommandKeys } from './keys';

export const assetsKeys = {
  pick_and_insert_asset: ['workspaceId', 'kind'],
  insert_asset_from_bytes: ['workspaceId', 'data', 'mimeType'],
  insert_asset_raw: { raw: ['x-workspace-id', 'x-mime-type', 'x-file-name'] },
  get_asset_data_url: ['workspaceId', 'assetId'],
  ensure_asset_cached: ['workspaceId', 'assetId'],
  restore_pointer_visibility: [],
  delete_asset: ['workspaceId', 'assetId']
} as const satisfies CommandKeys;

export type PickedAsset = { asset_id: string; file_name: string };

/** `media`: an image or a video, in one dialog. */
export const pickAndInsertAsset = (workspaceId: string, kind: 'image' | 'video' | 'media' | 'any') =>
  invokeCommand<PickedAsset | null>('pick_and_insert_asset', { workspaceId, kind });
export const insertAssetFromBytes = (workspaceId: string, data: Uint8Array, mimeType: string) =>
  invokeCommand<string>('insert_asset_from_bytes', { workspaceId, data: Array.from(data), mimeType });
/** `fileName`: the user's file, named to them if its server ever refuses it ('' when it has none). */
export const insertAssetRaw = (workspaceId: string, bytes: Uint8Array, mimeType: string, fileName = '') =>
  invokeCommandWithBytes<string>('insert_asset_raw', bytes, {
    'x-workspace-id': workspaceId,
    'x-mime-type': mimeType,
    'x-file-name': encodeURIComponent(fileName)
  });
export const getAssetDataUrl = (workspaceId: string, assetId: string) =>
  invokeCommand<string | null>('get_asset_data_url', { workspaceId, assetId });
export const ensureAssetCached = async (workspaceId: string, assetId: string) =>
  (await invokeCommand<unknown>('ensure_asset_cached', { workspaceId, assetId })) === true;
// Native file dialogs can leave the pointer hidden; where the command has no
// body it answers "not found", which the caller ignores.
export const restorePointerVisibility = () => invokeCommand<null>('restore_pointer_visibility', {});

export const deleteAsset = (workspaceId: string, assetId: string) => invokeCommand<null>('delete_asset', { workspaceId, assetId });

/** Base of asset addresses: the window's own scheme, else the loopback host's route that answers like it. */
export function assetBase(protocol: string): string {
  return protocol === 'ombrel:' ? 'ombrel-asset://localhost/' : '/ombrel-asset/';
}

/** The address of a stored asset; the separator travels encoded ("%2F") as the scheme handler expects. */
export function assetUrl(workspaceId: string, assetId: string, protocol: string = globalThis.location?.protocol ?? ''): string {
  return assetBase(protocol) + encodeURIComponent(`${workspaceId}/${assetId}`);
}
