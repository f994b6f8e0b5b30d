// What a dropped or pasted file is, which stored copy of an image to show,
// and the reading of data addresses. Data addresses and asset ids come from
// peers' documents and the clipboard: they are checked here and only ever
// turned into bytes or asset addresses, never into markup.

export const VARIANT_SIZES = { normal: 1600, eco: 800 } as const;
export const VARIANT_QUALITY = { normal: 0.9, eco: 0.8 } as const;
export const DEFAULT_IMAGE_QUALITY = 'normal';
export const MEDIA_SIZE_LIMIT = 64 * 1024 * 1024;
export const UNREDUCED_TYPES: ReadonlySet<string> = new Set(['image/gif', 'image/svg+xml']);

export type VariantName = keyof typeof VARIANT_SIZES;
export type ImageQuality = 'eco' | 'normal' | 'high';
export type ImageVariants = { normal?: string; eco?: string };
export type ImageLike = { asset?: unknown; variants?: unknown; quality?: unknown };

export const imageQualityOptions: readonly { id: ImageQuality; label: string; detail: string }[] = [
  { id: 'eco', label: 'Économe', detail: `${VARIANT_SIZES.eco} px` },
  { id: 'normal', label: 'Normale', detail: `${VARIANT_SIZES.normal} px` },
  { id: 'high', label: 'Haute', detail: 'Original' }
];

type FileLike = { type?: string; name?: string };

const imageExtensions: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  avif: 'image/avif',
  ico: 'image/x-icon'
};
const videoExtensions: Readonly<Record<string, string>> = {
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  webm: 'video/webm',
  mov: 'video/quicktime',
  mkv: 'video/x-matroska'
};

function typeOf(file: FileLike, prefix: string, extensions: Readonly<Record<string, string>>): string | null {
  const type = (file.type ?? '').toLowerCase();
  if (type !== '') return type.startsWith(prefix) ? type : null;
  const match = /\.([a-z0-9]+)$/i.exec(file.name ?? '');
  if (!match) return null;
  return Object.hasOwn(extensions, match[1].toLowerCase()) ? extensions[match[1].toLowerCase()] : null;
}

export const imageTypeOf = (file: FileLike): string | null => typeOf(file, 'image/', imageExtensions);
export const videoTypeOf = (file: FileLike): string | null => typeOf(file, 'video/', videoExtensions);

export function mediaKindOf(file: FileLike): { kind: 'image' | 'video'; mimeType: string } | null {
  const image = imageTypeOf(file);
  if (image) return { kind: 'image', mimeType: image };
  const video = videoTypeOf(file);
  if (video) return { kind: 'video', mimeType: video };
  return null;
}

export const isTooLarge = (byteSize: number): boolean => byteSize > MEDIA_SIZE_LIMIT;

function variantsOf(image: ImageLike): ImageVariants {
  const v = image.variants;
  if (typeof v !== 'object' || v === null) return {};
  const { normal, eco } = v as Record<string, unknown>;
  return { ...(typeof normal === 'string' && normal !== '' ? { normal } : {}), ...(typeof eco === 'string' && eco !== '' ? { eco } : {}) };
}

const assetOf = (image: ImageLike): string | null => (typeof image.asset === 'string' && image.asset !== '' ? image.asset : null);

/** The asset to show for a quality (the element's own when not given). */
export function imageAssetFor(image: ImageLike, quality?: unknown): string | null {
  const wanted = quality ?? image.quality ?? DEFAULT_IMAGE_QUALITY;
  const variants = variantsOf(image);
  if (wanted === 'high') return assetOf(image);
  if (wanted === 'eco') return variants.eco ?? variants.normal ?? assetOf(image);
  return variants.normal ?? assetOf(image);
}

/** The other assets to try, in order, when the chosen one cannot be loaded. */
export function fallbackImageAssets(image: ImageLike): string[] {
  const quality = image.quality ?? DEFAULT_IMAGE_QUALITY;
  const chosen = imageAssetFor(image);
  const order: ImageQuality[] = quality === 'high' ? ['high', 'normal', 'eco'] : quality === 'eco' ? ['eco', 'normal', 'high'] : ['normal', 'eco', 'high'];
  const out: string[] = [];
  for (const q of order) {
    const asset = imageAssetFor(image, q);
    if (asset !== null && asset !== chosen && !out.includes(asset)) out.push(asset);
  }
  return out;
}

export function qualityOfImages(images: readonly ImageLike[]): ImageQuality | 'mixed' | null {
  if (images.length === 0) return null;
  const qualities = new Set(images.map((image) => (image.quality ?? DEFAULT_IMAGE_QUALITY) as ImageQuality));
  return qualities.size === 1 ? [...qualities][0] : 'mixed';
}

export const isAssetId = (text: unknown): text is string =>
  typeof text === 'string' && /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(text);

// Data addresses

export type DecodedImage = { mimeType: string; bytes: Uint8Array };

function base64Bytes(payload: string): Uint8Array {
  const text = (payload.includes('%') ? decodeURIComponent(payload) : payload).replace(/\s+/g, '');
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function percentBytes(payload: string): Uint8Array {
  const out: number[] = [];
  const encoder = new TextEncoder();
  for (let i = 0; i < payload.length; ) {
    if (payload[i] === '%' && /^[0-9a-f]{2}$/i.test(payload.slice(i + 1, i + 3))) {
      out.push(Number.parseInt(payload.slice(i + 1, i + 3), 16));
      i += 3;
      continue;
    }
    const char = String.fromCodePoint(payload.codePointAt(i)!);
    for (const byte of encoder.encode(char)) out.push(byte);
    i += char.length;
  }
  return Uint8Array.from(out);
}

const startsWith = (bytes: Uint8Array, prefix: readonly number[], at = 0): boolean => prefix.every((b, i) => bytes[at + i] === b);
const ascii = (text: string): number[] => [...text].map((c) => c.charCodeAt(0));

/** The image type the bytes announce, or null. */
export function sniffImageType(bytes: Uint8Array): string | null {
  if (startsWith(bytes, [137, 80, 78, 71, 13, 10, 26, 10])) return 'image/png';
  if (startsWith(bytes, [255, 216, 255])) return 'image/jpeg';
  if (startsWith(bytes, ascii('GIF8'))) return 'image/gif';
  if (startsWith(bytes, ascii('RIFF')) && startsWith(bytes, ascii('WEBP'), 8)) return 'image/webp';
  if (startsWith(bytes, ascii('BM')) && bytes.length > 14) return 'image/bmp';
  const head = new TextDecoder('utf-8', { ignoreBOM: false }).decode(bytes.subarray(0, 256)).trimStart().toLowerCase();
  if (head.startsWith('<svg') || head.startsWith('<?xml')) return 'image/svg+xml';
  return null;
}

export function decodeImageDataUrl(text: unknown): DecodedImage | null {
  if (typeof text !== 'string' || !text.startsWith('data:')) return null;
  const comma = text.indexOf(',');
  if (comma < 0) return null;
  const parts = text.slice(5, comma).split(';').map((part) => part.trim());
  const isBase64 = parts.slice(1).some((part) => part.toLowerCase() === 'base64');
  const declared = parts[0].toLowerCase() || 'text/plain';
  let bytes: Uint8Array;
  try {
    bytes = isBase64 ? base64Bytes(text.slice(comma + 1)) : percentBytes(text.slice(comma + 1));
  } catch {
    return null;
  }
  if (bytes.length === 0) return null;
  const mimeType = declared.startsWith('image/') ? declared : sniffImageType(bytes);
  return mimeType ? { mimeType, bytes } : null;
}
