// Reading and storing videos: the file is kept whole, with a WebP still taken
// near the start as its poster. A poster that cannot be made or stored is
// left out; the video itself is still stored.

import { assetUrl, ensureAssetCached, insertAssetRaw } from '$lib/api/commands/assets';
import { canvasOf, encodeScaled, planVariants } from './images';

export const VIDEO_DECODE_LIMIT_MS = 20_000;
const POSTER_QUALITY = 0.9;
/** How long a video with no frame to draw yet waits for one before it is looked at again (its engine may not signal frames). */
const FRAME_LOOK_AGAIN_MS = 50;

export type ReadVideo = {
  width: number;
  height: number;
  duration: number;
  poster: Blob | null;
  original: { bytes: Uint8Array; mimeType: string };
};
export type StoredVideo = { asset: string; poster?: string; width: number; height: number; duration?: number };

/** Where the poster is taken: a little after the start, within the first half of short clips. */
export const posterTime = (duration: number): number => (duration > 0 ? Math.min(0.1, duration / 2) : 0);

function waitFor(video: HTMLVideoElement, event: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = (outcome: () => void) => {
      clearTimeout(timer);
      video.removeEventListener(event, onEvent);
      video.removeEventListener('error', onError);
      outcome();
    };
    const onEvent = () => done(resolve);
    const onError = () => done(() => reject(new Error('Vidéo illisible')));
    const timer = setTimeout(() => done(() => reject(new Error('Vidéo trop longue à décoder'))), VIDEO_DECODE_LIMIT_MS);
    video.addEventListener(event, onEvent);
    video.addEventListener('error', onError);
  });
}

/** A drawing of the video gives a picture: some pixel is not empty. */
function givesPicture(video: HTMLVideoElement): boolean {
  const { context } = canvasOf(8, 8);
  context.drawImage(video, 0, 0, 8, 8);
  const { data } = context.getImageData(0, 0, 8, 8);
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
  return false;
}

/**
 * A loaded engine tells a video's data or seek before its frame is presented,
 * and a canvas then gets nothing from it: the poster waits for a frame that
 * gives a picture, looked at again at each frame presented.
 */
async function presentedFrame(video: HTMLVideoElement): Promise<void> {
  const deadline = Date.now() + VIDEO_DECODE_LIMIT_MS;
  while (!givesPicture(video)) {
    if (Date.now() >= deadline) throw new Error('Vidéo sans image');
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, FRAME_LOOK_AGAIN_MS);
      video.requestVideoFrameCallback?.(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
}

export async function readVideoFile(file: Blob): Promise<ReadVideo> {
  const mimeType = file.type;
  if (!mimeType.startsWith('video/')) throw new Error(`Pas une vidéo : « ${mimeType} »`);
  const url = URL.createObjectURL(file);
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  video.preload = 'auto';
  try {
    const metadata = waitFor(video, 'loadedmetadata');
    video.src = url;
    await metadata;
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!(width > 0) || !(height > 0)) throw new Error('Vidéo sans image');
    const duration = Number.isFinite(video.duration) ? video.duration : 0;
    const at = posterTime(duration);
    if (at > 0) {
      const seeked = waitFor(video, 'seeked');
      video.currentTime = at;
      await seeked;
    } else if (video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) {
      await waitFor(video, 'loadeddata');
    }
    let poster: Blob | null = null;
    try {
      await presentedFrame(video);
      const size = planVariants(width, height, mimeType).normal ?? { width, height };
      poster = await encodeScaled(video, size.width, size.height, POSTER_QUALITY);
    } catch (error) {
      console.warn('[whiteboard] aperçu de vidéo impossible :', error);
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    return { width, height, duration, poster, original: { bytes, mimeType } };
  } finally {
    video.removeAttribute('src');
    video.load();
    URL.revokeObjectURL(url);
  }
}

/** `fileName`: the user's file, which its poster shares. */
/** `stored`: the asset the video already is (the program's dialog stored it), so only its poster is written. */
export async function storeVideoFile(workspaceId: string, read: ReadVideo, fileName = '', stored?: string): Promise<StoredVideo> {
  let poster: string | undefined;
  if (read.poster) {
    try {
      poster = await insertAssetRaw(workspaceId, new Uint8Array(await read.poster.arrayBuffer()), read.poster.type || 'image/webp', fileName);
    } catch (error) {
      console.warn('[whiteboard] aperçu de vidéo non enregistré :', error);
    }
  }
  const asset = stored ?? (await insertAssetRaw(workspaceId, read.original.bytes, read.original.mimeType, fileName));
  return {
    asset,
    ...(poster ? { poster } : {}),
    width: read.width,
    height: read.height,
    ...(read.duration > 0 ? { duration: read.duration } : {})
  };
}

/** The address to play a video from, once its bytes are on this machine. */
export async function videoSourceUrl(workspaceId: string, assetId: string): Promise<string | null> {
  try {
    return (await ensureAssetCached(workspaceId, assetId)) ? assetUrl(workspaceId, assetId) : null;
  } catch {
    return null;
  }
}
