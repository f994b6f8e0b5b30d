// A file chosen in the program's own dialog, which stores it as it reads it:
// the board reads its bytes back to measure it and make its variants or
// poster, and keeps the stored asset as its original, so that nothing is
// stored twice.

import { assetUrl, type PickedAsset } from '$lib/api/commands/assets';

const storedAssets = new WeakMap<Blob, string>();

/** The asset a file is already stored as, when the program's dialog stored it. */
export function storedAssetOf(file: Blob): string | undefined {
  return storedAssets.get(file);
}

/** `copy` stands for the same stored file as `file` (a copy typed otherwise). */
export function keepStoredAsset<B extends Blob>(file: Blob, copy: B): B {
  const asset = storedAssets.get(file);
  if (asset !== undefined) storedAssets.set(copy, asset);
  return copy;
}

/** The picked file as a file of the page, named as the user's and typed as stored. */
export async function pickedFile(workspaceId: string, picked: PickedAsset, fetchAsset: typeof fetch = (url) => globalThis.fetch(url)): Promise<File> {
  const response = await fetchAsset(assetUrl(workspaceId, picked.asset_id));
  if (!response.ok) throw new Error(`Fichier choisi illisible (${response.status})`);
  const type = response.headers.get('content-type') ?? '';
  const file = new File([await response.blob()], picked.file_name, { type });
  storedAssets.set(file, picked.asset_id);
  return file;
}
