// Decoded images for one open board. An asset of a remote workspace may not
// be on this machine yet, so a load retries for about 40 seconds; loads of
// one asset share one request, and the last 48 decoded images stay in memory
// so redrawing never decodes again. Disposing wakes every wait at once.

import { assetUrl, ensureAssetCached, getAssetDataUrl, insertAssetRaw } from '$lib/api/commands/assets';
import { readImageFile, storeImageDataUrl, storeImageFile, type StoredImage } from './images';
import { storedAssetOf } from './picked';
import type { ImageVariants } from './types';
import { readVideoFile, storeVideoFile, videoSourceUrl, type StoredVideo } from './video';

export const RESOLVER_RETRY_DELAY_MS = 2_500;
export const RESOLVER_RETRIES = 16;
export const RESOLVER_MEMORY = 48;
export const RESOLVER_CLOSED = 'Résolveur d’images fermé';

export type LoadedImage = { width: number; height: number } & object;

export type ResolverDeps = {
  /** Loads an address as an image (anonymous cross-origin); rejects when it cannot be decoded. */
  loadImage(url: string): Promise<LoadedImage>;
  fetch(url: string): Promise<Response>;
};

function loadImageElement(url: string): Promise<LoadedImage> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image illisible'));
    image.src = url;
  });
}

/** A dropped or picked file's name; a pasted picture may have none. */
const fileNameOf = (file: Blob): string => (typeof File !== 'undefined' && file instanceof File ? file.name : '');

const browserDeps: ResolverDeps = { loadImage: loadImageElement, fetch: (url) => globalThis.fetch(url) };

export type WhiteboardImageResolver = {
  workspaceId: string;
  peek(assetId: string): LoadedImage | null;
  load(assetId: string): Promise<LoadedImage>;
  storeImage(file: Blob): Promise<StoredImage>;
  importAsset(fromWorkspaceId: string, assetId: string): Promise<{ asset: string; variants?: ImageVariants } | null>;
  storeVideo(file: Blob): Promise<StoredVideo>;
  videoSource(assetId: string): Promise<string | null>;
  importVideo(fromWorkspaceId: string, assetId: string, posterId?: string | null): Promise<{ asset: string; poster?: string } | null>;
  dispose(): void;
};

export function createImageResolver(workspaceId: string, deps: ResolverDeps = browserDeps): WhiteboardImageResolver {
  const decoded = new Map<string, LoadedImage>();
  const pending = new Map<string, Promise<LoadedImage>>();
  const pendingVideos = new Map<string, Promise<string | null>>();
  const broken = new Set<string>();
  const waits = new Set<{ timer: ReturnType<typeof setTimeout>; wake: () => void }>();
  let disposed = false;

  const remember = (assetId: string, image: LoadedImage) => {
    decoded.delete(assetId);
    decoded.set(assetId, image);
    while (decoded.size > RESOLVER_MEMORY) decoded.delete(decoded.keys().next().value as string);
  };

  const wait = (ms: number) =>
    new Promise<void>((resolve) => {
      const entry = {
        timer: setTimeout(() => {
          waits.delete(entry);
          resolve();
        }, ms),
        wake: resolve
      };
      waits.add(entry);
    });

  const available = async (assetId: string): Promise<boolean> => {
    try {
      return await ensureAssetCached(workspaceId, assetId);
    } catch {
      return false;
    }
  };

  async function attempts(assetId: string): Promise<LoadedImage> {
    for (let attempt = 1; ; attempt++) {
      if (disposed) throw new Error(RESOLVER_CLOSED);
      if (await available(assetId)) {
        let image: LoadedImage;
        try {
          image = await deps.loadImage(assetUrl(workspaceId, assetId));
        } catch {
          broken.add(assetId);
          throw new Error(`Image illisible : ${assetId}`);
        }
        if (!disposed) remember(assetId, image);
        return image;
      }
      if (disposed) throw new Error(RESOLVER_CLOSED);
      if (attempt > RESOLVER_RETRIES) throw new Error(`Asset introuvable : ${assetId}`);
      await wait(RESOLVER_RETRY_DELAY_MS);
    }
  }

  async function copyAcross(fromWorkspaceId: string, assetId: string): Promise<string | null> {
    if (!(await ensureAssetCached(fromWorkspaceId, assetId))) return null;
    const response = await deps.fetch(assetUrl(fromWorkspaceId, assetId));
    if (!response.ok) return null;
    const bytes = new Uint8Array(await response.arrayBuffer());
    return insertAssetRaw(workspaceId, bytes, response.headers.get('content-type') || 'application/octet-stream');
  }

  const resolver: WhiteboardImageResolver = {
    workspaceId,
    peek(assetId) {
      const image = decoded.get(assetId);
      if (!image) return null;
      remember(assetId, image);
      return image;
    },
    load(assetId) {
      const image = resolver.peek(assetId);
      if (image) return Promise.resolve(image);
      if (broken.has(assetId)) return Promise.reject(new Error(`Image illisible : ${assetId}`));
      const running = pending.get(assetId);
      if (running) return running;
      const started = attempts(assetId).finally(() => pending.delete(assetId));
      pending.set(assetId, started);
      return started;
    },
    async storeImage(file) {
      return storeImageFile(workspaceId, await readImageFile(file), fileNameOf(file), storedAssetOf(file));
    },
    async storeVideo(file) {
      return storeVideoFile(workspaceId, await readVideoFile(file), fileNameOf(file), storedAssetOf(file));
    },
    async importAsset(fromWorkspaceId, assetId) {
      if (fromWorkspaceId === workspaceId) return { asset: assetId };
      try {
        const dataAddress = await getAssetDataUrl(fromWorkspaceId, assetId);
        if (!dataAddress || disposed) return null;
        return await storeImageDataUrl(workspaceId, dataAddress);
      } catch (error) {
        // Passed on: a refusal is told to the user in its own words.
        console.warn('[whiteboard] image d’un autre workspace non recopiée :', error);
        throw error;
      }
    },
    async importVideo(fromWorkspaceId, assetId, posterId) {
      if (fromWorkspaceId === workspaceId) return { asset: assetId, ...(posterId ? { poster: posterId } : {}) };
      try {
        const asset = await copyAcross(fromWorkspaceId, assetId);
        if (!asset) return null;
        let poster: string | null = null;
        if (posterId) poster = await copyAcross(fromWorkspaceId, posterId).catch(() => null);
        return { asset, ...(poster ? { poster } : {}) };
      } catch (error) {
        console.warn('[whiteboard] vidéo d’un autre workspace non recopiée :', error);
        throw error;
      }
    },
    videoSource(assetId) {
      const running = pendingVideos.get(assetId);
      if (running) return running;
      const started = videoSourceUrl(workspaceId, assetId).finally(() => pendingVideos.delete(assetId));
      pendingVideos.set(assetId, started);
      return started;
    },
    dispose() {
      disposed = true;
      for (const entry of waits) {
        clearTimeout(entry.timer);
        entry.wake();
      }
      waits.clear();
      decoded.clear();
    }
  };
  return resolver;
}
