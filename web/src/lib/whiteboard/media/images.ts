// Reading and storing images: the full file is always kept, and reduced
// copies (`normal` 1600 px, `eco` 800 px on the longest side) are made in the
// browser so a board shows light copies and loads the original only for the
// "high" quality. A copy that cannot be made or stored is dropped alone.

import { insertAssetRaw } from '$lib/api/commands/assets';
import { decodeImageDataUrl, UNREDUCED_TYPES, VARIANT_QUALITY, VARIANT_SIZES, type ImageVariants, type VariantName } from './types';

export type ReadImage = {
  width: number;
  height: number;
  original: { bytes: Uint8Array; mimeType: string };
  variants: { normal?: Blob; eco?: Blob };
};
export type StoredImage = { asset: string; variants?: ImageVariants; width: number; height: number };

type FileLike = Blob & { name?: string };
type Drawable = CanvasImageSource & { width: number; height: number; close?: () => void };

/** The reduced sizes to make for an image of this size and type. */
export function planVariants(width: number, height: number, mimeType: string): Partial<Record<VariantName, { width: number; height: number }>> {
  const plan: Partial<Record<VariantName, { width: number; height: number }>> = {};
  if (UNREDUCED_TYPES.has(mimeType) || !(width > 0) || !(height > 0)) return plan;
  const longest = Math.max(width, height);
  for (const name of ['normal', 'eco'] as const) {
    const limit = VARIANT_SIZES[name];
    if (longest <= limit) continue;
    const scale = limit / longest;
    plan[name] = { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
  }
  return plan;
}

async function decode(file: Blob): Promise<Drawable> {
  if (typeof createImageBitmap === 'function') {
    try {
      return (await createImageBitmap(file)) as Drawable;
    } catch {
      // SVG and some formats only decode through an image element.
    }
  }
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    image.decoding = 'async';
    image.src = url;
    await image.decode();
    return Object.assign(image, { width: image.naturalWidth, height: image.naturalHeight }) as Drawable;
  } finally {
    URL.revokeObjectURL(url);
  }
}

type Canvas2D = { canvas: HTMLCanvasElement | OffscreenCanvas; context: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D };

export function canvasOf(width: number, height: number): Canvas2D {
  const canvas: HTMLCanvasElement | OffscreenCanvas =
    typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
  const context = canvas.getContext('2d') as Canvas2D['context'] | null;
  if (!context) throw new Error('Canvas 2D indisponible');
  return { canvas, context };
}

async function encode(canvas: Canvas2D['canvas'], type: string, quality?: number): Promise<Blob | null> {
  if ('convertToBlob' in canvas) return canvas.convertToBlob({ type, quality });
  return new Promise((resolve) => (canvas as HTMLCanvasElement).toBlob(resolve, type, quality));
}

/** Draws the image at the size and encodes it as WebP, PNG where WebP is not produced. */
export async function encodeScaled(image: CanvasImageSource, width: number, height: number, quality: number): Promise<Blob> {
  const { canvas, context } = canvasOf(width, height);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, 0, 0, width, height);
  let blob = await encode(canvas, 'image/webp', quality);
  if (!blob || blob.type !== 'image/webp') blob = await encode(canvas, 'image/png');
  if (!blob || blob.size === 0) throw new Error('Encodage impossible');
  return blob;
}

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

export async function readImageFile(file: FileLike): Promise<ReadImage> {
  const mimeType = file.type;
  if (!mimeType.startsWith('image/')) throw new Error(`Pas une image : « ${mimeType} »`);
  const image = await decode(file);
  try {
    const bytes = await bytesOf(file);
    const width = image.width;
    const height = image.height;
    const plan = planVariants(width, height, mimeType);
    const variants: ReadImage['variants'] = {};
    for (const name of ['normal', 'eco'] as const) {
      const size = plan[name];
      if (!size) continue;
      try {
        variants[name] = await encodeScaled(image, size.width, size.height, VARIANT_QUALITY[name]);
      } catch (error) {
        console.warn(`[whiteboard] variante « ${name} » impossible :`, error);
      }
    }
    return { width, height, original: { bytes, mimeType }, variants };
  } finally {
    image.close?.();
  }
}

/**
 * `fileName`: the user's file, which its variants share (one name to tell of if the server refuses them).
 * `stored`: the asset the original already is (the program's dialog stored it), so only its variants are written.
 */
export async function storeImageFile(workspaceId: string, read: ReadImage, fileName = '', stored?: string): Promise<StoredImage> {
  const asset = stored ?? (await insertAssetRaw(workspaceId, read.original.bytes, read.original.mimeType, fileName));
  const names = (['normal', 'eco'] as const).filter((name) => read.variants[name]);
  const written = await Promise.all(
    names.map(async (name) => {
      const blob = read.variants[name]!;
      try {
        return [name, await insertAssetRaw(workspaceId, await bytesOf(blob), blob.type || 'image/png', fileName)] as const;
      } catch (error) {
        console.warn(`[whiteboard] variante « ${name} » non enregistrée :`, error);
        return null;
      }
    })
  );
  const variants: ImageVariants = {};
  for (const entry of written) if (entry) variants[entry[0]] = entry[1];
  return { asset, ...(variants.normal || variants.eco ? { variants } : {}), width: read.width, height: read.height };
}

/** Stores the image of a data address with its variants; undecodable bytes are stored as they are. */
export async function storeImageDataUrl(workspaceId: string, dataAddress: string): Promise<{ asset: string; variants?: ImageVariants }> {
  const decoded = decodeImageDataUrl(dataAddress);
  if (!decoded) throw new Error('Source d’image illisible');
  let read: ReadImage;
  try {
    read = await readImageFile(new Blob([decoded.bytes as BlobPart], { type: decoded.mimeType }));
  } catch {
    read = { width: 0, height: 0, original: decoded, variants: {} };
  }
  const stored = await storeImageFile(workspaceId, read);
  return stored.variants ? { asset: stored.asset, variants: stored.variants } : { asset: stored.asset };
}

/** Raw RGBA pixels (an image read from the system clipboard) as a PNG. */
export async function rgbaToPng(rgba: Uint8Array | Uint8ClampedArray, width: number, height: number): Promise<Blob> {
  const { canvas, context } = canvasOf(width, height);
  const pixels = new Uint8ClampedArray(rgba.buffer as ArrayBuffer, rgba.byteOffset, width * height * 4);
  context.putImageData(new ImageData(pixels, width, height), 0, 0);
  const blob = await encode(canvas, 'image/png');
  if (!blob) throw new Error('Encodage impossible');
  return blob;
}
