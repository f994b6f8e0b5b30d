// Files the server refused for good. A new file of a workspace held on a
// server is sent after the sync round that found it; when the server refuses
// it (too large, of a refused type, over the workspace's quota), the others
// will never see it, though it stays on this computer. The native upload
// then sends the event "asset-upload-refused" {workspaceId, assetId,
// fileName, message}, once per file, and the page shows its message until
// the user closes it: read once and gone, it must not slip by unseen.

import { listen, type Unlisten } from '../api/bridge';
import { showToast } from '../ui/toasts.svelte';

export const ASSET_UPLOAD_REFUSED_EVENT = 'asset-upload-refused';

export type AssetRefusalDeps = {
  listen(name: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  show(message: string): void;
};

const pageDeps: AssetRefusalDeps = { listen, show: (message) => showToast(message, 'error', true) };

/** The message of an event's payload, or null when it carries none. */
export function refusalMessage(payload: unknown): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const message = (payload as { message?: unknown }).message;
  return typeof message === 'string' && message.trim() !== '' ? message : null;
}

/** Shows each refusal the native side tells of; resolves with the function that stops. */
export function watchAssetRefusals(deps: AssetRefusalDeps = pageDeps): Promise<Unlisten> {
  return deps.listen(ASSET_UPLOAD_REFUSED_EVENT, (payload) => {
    const message = refusalMessage(payload);
    if (message) deps.show(message);
  });
}
