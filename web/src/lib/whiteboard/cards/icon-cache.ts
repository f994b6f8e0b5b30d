// Decoded card icons of one workspace, drawn once into 48 × 48 canvases: a
// library icon in its type's colour (each colour its own entry), or an
// uploaded image. The 96 most recently used stay; a key that failed is not
// tried again, an asset not yet on this machine is asked for again after
// 30 seconds. The icon's colour comes from peers' type records: it passes
// the colour check and is escaped before it reaches the SVG text.

import { assetUrl, ensureAssetCached } from '$lib/api/commands/assets';
import { libraryIcon, loadLibraryIcons } from '$lib/ui/icons/library.svelte';
import { ASSET_KEY_PREFIX, DEFAULT_ICON_COLOR, LIBRARY_KEY_PREFIX, validIconColor } from './card-info';

export const ICON_SIZE = 48;
export const ICON_CACHE_LIMIT = 96;
export const MISSING_ASSET_RETRY_MS = 30_000;

export type IconRaster = HTMLCanvasElement | HTMLImageElement;

export type CardIconCache = {
  peek(key: string): IconRaster | null;
  load(key: string): Promise<IconRaster | null>;
  dispose(): void;
};

export type IconCacheDeps = {
  loadLibrary(): Promise<void>;
  librarySvgBody(name: string): string | null;
  ensureAsset(workspaceId: string, assetId: string): Promise<boolean>;
  assetAddress(workspaceId: string, assetId: string): string;
  /** Decodes an address as an image (anonymous cross-origin). */
  decode(address: string): Promise<HTMLImageElement>;
  /** Draws the image into a 48 × 48 raster; the image itself when no canvas is available. */
  rasterize(image: HTMLImageElement): IconRaster;
  now(): number;
};

const escapeHtml = (text: string): string => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** The SVG text of a library icon in a colour; an unusable colour gives the grey default. */
export function iconSvgMarkup(body: string, colour: unknown, size = ICON_SIZE): string {
  const fill = escapeHtml(validIconColor(colour) ?? DEFAULT_ICON_COLOR);
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="${size}" height="${size}" fill="${fill}" color="${fill}">${body}</svg>`;
}

function decodeImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`Icône illisible : ${address}`));
    image.src = address;
  });
}

function rasterizeIcon(image: HTMLImageElement): IconRaster {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = ICON_SIZE;
  const context = canvas.getContext('2d');
  if (!context) return image;
  const width = image.naturalWidth || image.width || ICON_SIZE;
  const height = image.naturalHeight || image.height || ICON_SIZE;
  const scale = Math.min(ICON_SIZE / width, ICON_SIZE / height);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, (ICON_SIZE - width * scale) / 2, (ICON_SIZE - height * scale) / 2, width * scale, height * scale);
  return canvas;
}

const browserDeps: IconCacheDeps = {
  loadLibrary: loadLibraryIcons,
  librarySvgBody: (name) => libraryIcon(name)?.body ?? null,
  ensureAsset: (workspaceId, assetId) => ensureAssetCached(workspaceId, assetId),
  assetAddress: (workspaceId, assetId) => assetUrl(workspaceId, assetId),
  decode: decodeImage,
  rasterize: rasterizeIcon,
  now: () => Date.now()
};

type ParsedKey = { kind: 'library'; name: string; colour: string } | { kind: 'asset'; assetId: string } | null;

function parseKey(key: string): ParsedKey {
  if (key.startsWith(LIBRARY_KEY_PREFIX)) {
    const rest = key.slice(LIBRARY_KEY_PREFIX.length);
    const bar = rest.indexOf('|');
    const name = bar < 0 ? rest : rest.slice(0, bar);
    return name ? { kind: 'library', name, colour: bar < 0 ? '' : rest.slice(bar + 1) } : null;
  }
  if (key.startsWith(ASSET_KEY_PREFIX)) {
    const assetId = key.slice(ASSET_KEY_PREFIX.length);
    return assetId ? { kind: 'asset', assetId } : null;
  }
  return null;
}

export function createCardIconCache(workspaceId: string, deps: IconCacheDeps = browserDeps): CardIconCache {
  const rasters = new Map<string, IconRaster>();
  const running = new Map<string, Promise<IconRaster | null>>();
  const failed = new Set<string>();
  const missingSince = new Map<string, number>();
  let disposed = false;

  const remember = (key: string, raster: IconRaster) => {
    rasters.delete(key);
    rasters.set(key, raster);
    while (rasters.size > ICON_CACHE_LIMIT) rasters.delete(rasters.keys().next().value as string);
  };

  async function decodeKey(key: string): Promise<IconRaster | null> {
    const parsed = parseKey(key);
    if (!parsed) throw new Error('clé d’icône illisible');
    let address: string;
    if (parsed.kind === 'library') {
      await deps.loadLibrary();
      const body = deps.librarySvgBody(parsed.name);
      if (body === null) throw new Error(`icône inconnue : ${parsed.name}`);
      address = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(iconSvgMarkup(body, parsed.colour))}`;
    } else {
      let present = false;
      try {
        present = await deps.ensureAsset(workspaceId, parsed.assetId);
      } catch {
        present = false;
      }
      if (!present) {
        missingSince.set(key, deps.now());
        return null;
      }
      address = deps.assetAddress(workspaceId, parsed.assetId);
    }
    const image = await deps.decode(address);
    if (disposed) return null;
    const raster = deps.rasterize(image);
    remember(key, raster);
    return raster;
  }

  const cache: CardIconCache = {
    peek(key) {
      const raster = rasters.get(key);
      if (!raster) return null;
      remember(key, raster);
      return raster;
    },
    load(key) {
      const ready = cache.peek(key);
      if (ready) return Promise.resolve(ready);
      if (disposed || failed.has(key)) return Promise.resolve(null);
      const since = missingSince.get(key);
      if (since !== undefined && deps.now() - since < MISSING_ASSET_RETRY_MS) return Promise.resolve(null);
      const shared = running.get(key);
      if (shared) return shared;
      const started = decodeKey(key)
        .catch((error: unknown) => {
          console.warn('[whiteboard] icône de carte illisible :', key, error);
          failed.add(key);
          return null;
        })
        .then((raster) => (disposed ? null : raster))
        .finally(() => running.delete(key));
      running.set(key, started);
      return started;
    },
    dispose() {
      disposed = true;
      rasters.clear();
      running.clear();
      missingSince.clear();
      failed.clear();
    }
  };
  return cache;
}
