// Uploaded icons: bitmaps reduced so that their longest side is at most
// 256 px; vector images go up byte for byte.

export const ICON_UPLOAD_TYPES = 'image/png,image/jpeg,image/gif,image/webp,image/svg+xml,image/avif';
export const ICON_MAX_SIDE = 256;

export type PreparedIcon = { bytes: number[]; mimeType: string };

/** The reduced size of a bitmap, or null when it already fits. */
export function reducedSize(width: number, height: number, max = ICON_MAX_SIDE): { width: number; height: number } | null {
  const longest = Math.max(width, height);
  if (longest <= max) return null;
  const scale = max / longest;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

const bytesOf = async (blob: Blob) => Array.from(new Uint8Array(await blob.arrayBuffer()));

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('Image illisible'));
    image.src = url;
  });
}

export async function prepareIconImage(file: File): Promise<PreparedIcon> {
  const mimeType = file.type || 'image/png';
  if (mimeType === 'image/svg+xml') return { bytes: await bytesOf(file), mimeType };
  const url = URL.createObjectURL(file);
  try {
    const image = await decode(url);
    const size = reducedSize(image.naturalWidth, image.naturalHeight);
    if (!size) return { bytes: await bytesOf(file), mimeType };
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) return { bytes: await bytesOf(file), mimeType };
    context.drawImage(image, 0, 0, size.width, size.height);
    const encoded = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!encoded) return { bytes: await bytesOf(file), mimeType };
    return { bytes: await bytesOf(encoded), mimeType: 'image/png' };
  } catch (error) {
    console.warn('iconPicker: downscale impossible, image conservée telle quelle', String(error));
    return { bytes: await bytesOf(file), mimeType };
  } finally {
    URL.revokeObjectURL(url);
  }
}
