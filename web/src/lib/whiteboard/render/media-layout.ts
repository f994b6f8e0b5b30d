// Sizes and placements of the media pieces of the board (play button, media
// placeholder and its glyph), and the order in which an image's stored
// copies are shown: the preferred copy, else any copy already decoded at
// once, then loads in order until one arrives.

import { videoStatusMessage } from '../media/geometry';
import type { VideoState } from '../media/players';
import { fallbackImageAssets, imageAssetFor, type ImageLike } from '../media/types';

export const PLAY_BUTTON = { max: 56, share: 0.4, min: 16, fill: 'rgba(0, 0, 0, 0.6)', glyph: '#fff' } as const;
export const VIDEO_STATUS_LABEL = { y: 8, fill: 'rgba(0, 0, 0, 0.7)', radius: 4, fontSize: 12, padding: 6, color: '#fff' } as const;

/** Diameter of a video's play button, or null when it would be smaller than 16. */
export function playButtonDiameter(width: number, height: number): number | null {
  const d = Math.min(PLAY_BUTTON.max, Math.min(width, height) * PLAY_BUTTON.share);
  return d >= PLAY_BUTTON.min ? d : null;
}

/** The play triangle around the button's centre, as flat points. */
export function playTrianglePoints(diameter: number): number[] {
  const s = (0.45 * diameter) / 2;
  return [-0.7 * s, -s, 1.1 * s, 0, -0.7 * s, s];
}

export const placeholderRadius = (width: number, height: number): number => Math.max(0, Math.min(8, width / 4, height / 4));

export type PlaceholderGlyph = { sun: { x: number; y: number; radius: number }; mountain: { x: number; y: number }[] };

export function placeholderGlyph(width: number, height: number): PlaceholderGlyph | null {
  const g = Math.min(width, height) * 0.3;
  if (!(g >= 10)) return null;
  const c = (width - g) / 2;
  const u = (height - 0.75 * g) / 2;
  return {
    sun: { x: c + 0.72 * g, y: u + 0.18 * g, radius: 0.11 * g },
    mountain: [
      { x: c, y: u + 0.75 * g },
      { x: c + 0.35 * g, y: u + 0.3 * g },
      { x: c + 0.58 * g, y: u + 0.55 * g },
      { x: c + 0.75 * g, y: u + 0.4 * g },
      { x: c + g, y: u + 0.75 * g }
    ]
  };
}

export type PictureSource<P> = { peek(key: string): P | null | undefined; load(key: string): Promise<P> };

/**
 * Shows the best copy of an image: at once the preferred copy when decoded,
 * else the first decoded fallback; then loads the preferred copy and the
 * fallbacks in order until one arrives. A cancelled chain shows nothing more.
 */
export async function showImageCopies<P>(
  image: ImageLike,
  source: PictureSource<P>,
  show: (picture: P, key: string) => void,
  isCancelled: () => boolean = () => false
): Promise<string | null> {
  const preferred = imageAssetFor(image);
  if (preferred === null) return null;
  const fallbacks = fallbackImageAssets(image);
  const ready = source.peek(preferred);
  if (ready) {
    show(ready, preferred);
    return preferred;
  }
  const instant = fallbacks.find((key) => source.peek(key));
  if (instant !== undefined) show(source.peek(instant) as P, instant);
  for (const key of [preferred, ...fallbacks]) {
    try {
      const picture = await source.load(key);
      if (isCancelled()) return null;
      show(picture, key);
      return key;
    } catch {
      if (isCancelled()) return null;
    }
  }
  return instant ?? null;
}

export type VideoPieces<P> = { picture: P | null; placeholderVisible: boolean; playVisible: boolean; playOpacity: number; status: string | null };

/** What a video element shows: the playing frame, else its poster; the play button unless playing; the status text. */
export function videoPieces<P>(frame: P | null | undefined, poster: P | null | undefined, state: VideoState | null | undefined): VideoPieces<P> {
  const picture = frame ?? poster ?? null;
  return {
    picture,
    placeholderVisible: picture === null,
    playVisible: state?.playing !== true,
    playOpacity: state?.status === 'loading' ? 0.5 : 1,
    status: videoStatusMessage(state?.status)
  };
}
