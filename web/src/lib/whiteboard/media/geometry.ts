// Geometry of media elements: crops (fractions of the source image), the
// placement of several media dropped at once, the frame of a replaced file,
// the video control bar and the time labels beside it.

export type Rect = { x: number; y: number; width: number; height: number };
export type Size = { width: number; height: number };
export type Crop = Rect;
export type MediaFrame = Rect & { rotation?: number; flipX?: boolean; flipY?: boolean; crop?: unknown };

export const CROP_MINIMUM = 0.01;
export const CROP_TOLERANCE = 0.0001;
export const MEDIA_CELL = 320;
export const MEDIA_GAP = 24;
export const VIDEO_BAR = { height: 32, margin: 8, maxWidth: 460, minElementWidth: 200 } as const;

const WHOLE: Crop = { x: 0, y: 0, width: 1, height: 1 };
const clamp01 = (n: number): number => Math.min(1, Math.max(0, n));

export function normalizeCrop(crop: unknown): Crop {
  if (typeof crop !== 'object' || crop === null) return { ...WHOLE };
  const { x, y, width, height } = crop as Record<string, unknown>;
  const numbers = [x, y, width, height];
  if (!numbers.every((n) => typeof n === 'number' && Number.isFinite(n))) return { ...WHOLE };
  const [left, top] = [clamp01(x as number), clamp01(y as number)];
  const [right, bottom] = [clamp01((x as number) + (width as number)), clamp01((y as number) + (height as number))];
  const w = Math.max(CROP_MINIMUM, right - left);
  const h = Math.max(CROP_MINIMUM, bottom - top);
  return { x: Math.min(left, 1 - w), y: Math.min(top, 1 - h), width: w, height: h };
}

const near = (a: number, b: number): boolean => Math.abs(a - b) <= CROP_TOLERANCE;
const sameRect = (a: Crop, b: Crop): boolean => near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);

export const isFullCrop = (crop: unknown): boolean => crop === undefined || crop === null || sameRect(normalizeCrop(crop), WHOLE);
export const sameCrop = (a: unknown, b: unknown): boolean => sameRect(normalizeCrop(a), normalizeCrop(b));

export function cropInPixels(crop: unknown, imageWidth: number, imageHeight: number): Rect {
  const c = normalizeCrop(crop);
  return { x: c.x * imageWidth, y: c.y * imageHeight, width: c.width * imageWidth, height: c.height * imageHeight };
}

function mirrored(crop: Crop, flipX: boolean | undefined, flipY: boolean | undefined): Crop {
  return {
    x: flipX ? 1 - crop.x - crop.width : crop.x,
    y: flipY ? 1 - crop.y - crop.height : crop.y,
    width: crop.width,
    height: crop.height
  };
}

/** Where the whole source lies in the element's own coordinates so that the crop fills the element. */
export function cropSourceRect(element: MediaFrame): Rect {
  const crop = mirrored(normalizeCrop(element.crop), element.flipX, element.flipY);
  const width = element.width / crop.width;
  const height = element.height / crop.height;
  return { x: -crop.x * width, y: -crop.y * height, width, height };
}

/** The crop a rectangle drawn over the source placement selects. */
export function cropFromRect(rect: Rect, sourceRect: Rect, flipX?: boolean, flipY?: boolean): Crop {
  const relative = normalizeCrop({
    x: (rect.x - sourceRect.x) / sourceRect.width,
    y: (rect.y - sourceRect.y) / sourceRect.height,
    width: rect.width / sourceRect.width,
    height: rect.height / sourceRect.height
  });
  return normalizeCrop(mirrored(relative, flipX, flipY));
}

export function clampCropRect(rect: Rect, bounds: Rect, minWidth = 1, minHeight = 1): Rect {
  const axis = (start: number, size: number, lo: number, extent: number, minimum: number): [number, number] => {
    const hi = lo + extent;
    let a = Math.min(hi, Math.max(lo, start));
    let b = Math.min(hi, Math.max(lo, start + size));
    const least = Math.min(minimum, extent);
    if (b - a < least) {
      b = a + least;
      if (b > hi) {
        b = hi;
        a = hi - least;
      }
    }
    return [a, b - a];
  };
  const [x, width] = axis(rect.x, rect.width, bounds.x, bounds.width, minWidth);
  const [y, height] = axis(rect.y, rect.height, bounds.y, bounds.height, minHeight);
  return { x, y, width, height };
}

export function keepRectInside(rect: Rect, bounds: Rect): Rect {
  const x = Math.min(bounds.x + Math.max(0, bounds.width - rect.width), Math.max(bounds.x, rect.x));
  const y = Math.min(bounds.y + Math.max(0, bounds.height - rect.height), Math.max(bounds.y, rect.y));
  return { x, y, width: rect.width, height: rect.height };
}

function rotate(px: number, py: number, degrees: number): [number, number] {
  const r = (degrees * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  return [px * cos - py * sin, px * sin + py * cos];
}

/** The element's board frame after cropping. */
export function croppedElementRect(element: MediaFrame, crop: unknown): Rect {
  const source = cropSourceRect(element);
  const c = mirrored(normalizeCrop(crop), element.flipX, element.flipY);
  const localX = source.x + c.x * source.width;
  const localY = source.y + c.y * source.height;
  const [dx, dy] = rotate(localX, localY, element.rotation ?? 0);
  return { x: element.x + dx, y: element.y + dy, width: c.width * source.width, height: c.height * source.height };
}

// Several media dropped together

export function mediaGridLayout(sizes: readonly Size[], centre: { x: number; y: number }): Rect[] {
  const n = sizes.length;
  if (n === 0) return [];
  const fitted = sizes.map(({ width, height }) => {
    if (!(width > 0) || !(height > 0)) return { width: MEDIA_CELL, height: MEDIA_CELL };
    return width >= height ? { width: MEDIA_CELL, height: (MEDIA_CELL * height) / width } : { width: (MEDIA_CELL * width) / height, height: MEDIA_CELL };
  });
  const columns = Math.ceil(Math.sqrt(n));
  const rows = Math.ceil(n / columns);
  const widths = new Array<number>(columns).fill(0);
  const heights = new Array<number>(rows).fill(0);
  fitted.forEach((size, i) => {
    widths[i % columns] = Math.max(widths[i % columns], size.width);
    heights[Math.floor(i / columns)] = Math.max(heights[Math.floor(i / columns)], size.height);
  });
  const total = (list: number[]) => list.reduce((a, b) => a + b, 0) + MEDIA_GAP * (list.length - 1);
  const left = centre.x - total(widths) / 2;
  const top = centre.y - total(heights) / 2;
  const offsets = (list: number[], start: number) => list.map((_, i) => start + list.slice(0, i).reduce((a, b) => a + b + MEDIA_GAP, 0));
  const xs = offsets(widths, left);
  const ys = offsets(heights, top);
  return fitted.map((size, i) => {
    const c = i % columns;
    const r = Math.floor(i / columns);
    return { x: xs[c] + (widths[c] - size.width) / 2, y: ys[r] + (heights[r] - size.height) / 2, width: size.width, height: size.height };
  });
}

/** The new frame of an image or video whose file is replaced: same width and centre, the new aspect. */
export function fitReplacement(element: MediaFrame, newSize: Size): Rect {
  const aspect =
    newSize.width > 0 && newSize.height > 0 ? newSize.height / newSize.width : element.width > 0 && element.height > 0 ? element.height / element.width : 1;
  const width = element.width;
  const height = width * aspect;
  const rotation = element.rotation ?? 0;
  const [cx, cy] = rotate(element.width / 2, element.height / 2, rotation);
  const centreX = element.x + cx;
  const centreY = element.y + cy;
  const [hx, hy] = rotate(width / 2, height / 2, rotation);
  return { x: centreX - hx, y: centreY - hy, width, height };
}

export function videoControlsRect(rect: Rect): Rect | null {
  if (rect.width < VIDEO_BAR.minElementWidth) return null;
  const width = Math.min(VIDEO_BAR.maxWidth, rect.width - 16);
  return {
    x: rect.x + (rect.width - width) / 2,
    y: rect.y + rect.height - VIDEO_BAR.height - VIDEO_BAR.margin,
    width,
    height: VIDEO_BAR.height
  };
}

export function timeLabel(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function remainingTimeLabel(duration: number, currentTime: number): string {
  const left = Math.max(0, Math.ceil((Number.isFinite(duration) ? duration : 0) - (Number.isFinite(currentTime) ? currentTime : 0)));
  return `-${timeLabel(left)}`;
}

export function videoStatusMessage(status: unknown): string | null {
  if (status === 'missing') return 'Vidéo pas encore disponible';
  if (status === 'unreadable') return 'Vidéo non lisible sur ce poste';
  return null;
}

/** Runs `fn` over the items with a bounded number in flight; results keep the items' order. */
export async function mapWithConcurrency<T, R>(items: readonly T[], limit: number, fn: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  const width = Math.max(1, Math.min(limit, items.length));
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await fn(items[index], index);
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return results;
}
