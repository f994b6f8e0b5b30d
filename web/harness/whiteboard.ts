// Board media in a real browser for the checks of whiteboard-checks.mjs:
// images and videos are made here, stored through a fake transport that
// keeps the asset bytes, and read back through the page's own functions.
import { setTransport, tableTransport } from '$lib/api/bridge';
import { readImageFile, rgbaToPng, storeImageFile } from '$lib/whiteboard/media/images';
import { RESOLVER_RETRY_DELAY_MS, createImageResolver } from '$lib/whiteboard/media/resolver';
import { posterTime, readVideoFile, storeVideoFile } from '$lib/whiteboard/media/video';
import { drawBoard, drawSceneBoard, playRecordedVideo } from './whiteboard-drawing';
import { moveBoard } from './whiteboard-motion';
import * as Y from 'yjs';
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from 'y-protocols/awareness';
import { CursorLayer } from '$lib/whiteboard/controller/presence';

type Held = { bytes: Uint8Array; type: string };
const assets = new Map<string, Held>();
let ensureCalls = 0;
let available = true;

setTransport(
  tableTransport({
    insert_asset_raw: (body, headers) => {
      const id = crypto.randomUUID();
      assets.set(id, { bytes: body as Uint8Array, type: headers?.['x-mime-type'] ?? '' });
      return id;
    },
    ensure_asset_cached: (args) => {
      ensureCalls++;
      return available && assets.has((args as { assetId: string }).assetId);
    }
  })
);

async function sizeOf(held: Held): Promise<{ width: number; height: number }> {
  const bitmap = await createImageBitmap(new Blob([held.bytes as BlobPart], { type: held.type }));
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
}

function canvasBlob(width: number, height: number, type: string): Promise<Blob> {
  const canvas = Object.assign(document.createElement('canvas'), { width, height });
  const context = canvas.getContext('2d')!;
  context.fillStyle = '#3a7';
  context.fillRect(0, 0, width, height);
  context.fillStyle = '#fff';
  context.fillRect(width / 4, height / 4, width / 2, height / 2);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob!), type));
}

// A 2 × 1 GIF.
const GIF = Uint8Array.from(atob('R0lGODlhAgABAIAAAP8AAAAA/ywAAAAAAgABAAACAkQKADs='), (c) => c.charCodeAt(0));
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="3000" height="1500"><rect width="3000" height="1500" fill="teal"/></svg>';

async function storeAndDescribe(file: Blob) {
  assets.clear();
  const read = await readImageFile(file);
  const stored = await storeImageFile('w1', read);
  const kept = await Promise.all(
    [...assets].map(async ([id, held]) => ({ id, type: held.type, ...(held.type.startsWith('image/') && held.type !== 'image/svg+xml' ? await sizeOf(held) : {}) }))
  );
  return { stored, kept };
}

/** Every video time set by the page while `run` goes on. */
async function recordingSeeks<T>(run: () => Promise<T>): Promise<{ result: T; seeks: number[] }> {
  const descriptor = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'currentTime')!;
  const seeks: number[] = [];
  Object.defineProperty(HTMLMediaElement.prototype, 'currentTime', {
    configurable: true,
    get() {
      return descriptor.get!.call(this);
    },
    set(value: number) {
      seeks.push(value);
      descriptor.set!.call(this, value);
    }
  });
  try {
    return { result: await run(), seeks };
  } finally {
    Object.defineProperty(HTMLMediaElement.prototype, 'currentTime', descriptor);
  }
}

/** A short WebM recorded from a canvas being drawn. */
async function recordWebm(ms: number): Promise<Blob> {
  const canvas = Object.assign(document.createElement('canvas'), { width: 320, height: 180 });
  const context = canvas.getContext('2d')!;
  const stream = canvas.captureStream(30);
  const recorder = new MediaRecorder(stream, { mimeType: 'video/webm' });
  const chunks: Blob[] = [];
  recorder.ondataavailable = (event) => chunks.push(event.data);
  let frame = 0;
  const draw = () => {
    context.fillStyle = `hsl(${(frame++ * 12) % 360} 70% 50%)`;
    context.fillRect(0, 0, 320, 180);
  };
  draw();
  const painter = setInterval(draw, 30);
  const stopped = new Promise((resolve) => (recorder.onstop = resolve));
  recorder.start(100);
  // Time-based: the recording lasts as long as the video it makes.
  await new Promise((resolve) => setTimeout(resolve, ms));
  recorder.stop();
  await stopped;
  clearInterval(painter);
  stream.getTracks().forEach((track) => track.stop());
  return new Blob(chunks, { type: 'video/webm' });
}

const harness = {
  drawBoard,
  drawSceneBoard,
  playRecordedVideo: () => playRecordedVideo(recordWebm),
  pngImage: async (width: number, height: number) => storeAndDescribe(await canvasBlob(width, height, 'image/png')),
  /** As on an engine that cannot encode WebP: the canvas answers PNG whatever is asked. */
  async pngImageWithoutWebp(width: number, height: number) {
    const convert = OffscreenCanvas.prototype.convertToBlob;
    const toBlob = HTMLCanvasElement.prototype.toBlob;
    OffscreenCanvas.prototype.convertToBlob = function (options?: ImageEncodeOptions) {
      return convert.call(this, { ...options, type: options?.type === 'image/webp' ? 'image/png' : options?.type });
    };
    HTMLCanvasElement.prototype.toBlob = function (callback: BlobCallback, type?: string, quality?: number) {
      return toBlob.call(this, callback, type === 'image/webp' ? 'image/png' : type, quality);
    };
    try {
      return await storeAndDescribe(await canvasBlob(width, height, 'image/png'));
    } finally {
      OffscreenCanvas.prototype.convertToBlob = convert;
      HTMLCanvasElement.prototype.toBlob = toBlob;
    }
  },
  gifImage: () => storeAndDescribe(new Blob([GIF], { type: 'image/gif' })),
  svgImage: () => storeAndDescribe(new Blob([SVG], { type: 'image/svg+xml' })),
  /** A recorded WebM; `claimedDuration` stands in for the duration recorders leave unknown. */
  async webmVideo(claimedDuration?: number) {
    assets.clear();
    const file = await recordWebm(600);
    const durationDescriptor = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'duration')!;
    if (claimedDuration !== undefined) Object.defineProperty(HTMLMediaElement.prototype, 'duration', { configurable: true, get: () => claimedDuration });
    const { result: read, seeks } = await recordingSeeks(() => readVideoFile(file)).finally(() =>
      Object.defineProperty(HTMLMediaElement.prototype, 'duration', durationDescriptor)
    );
    const stored = await storeVideoFile('w1', read);
    const poster = stored.poster ? assets.get(stored.poster)! : null;
    return {
      duration: read.duration,
      expectedPosterTime: posterTime(read.duration),
      seeks,
      width: read.width,
      height: read.height,
      posterType: poster?.type ?? null,
      posterSize: poster ? await sizeOf(poster) : null,
      videoType: assets.get(stored.asset)?.type ?? null
    };
  },
  /** Raw clipboard pixels as a PNG, read back. */
  async rgbaPng() {
    const pixels = Uint8Array.from([255, 0, 0, 255, 0, 0, 255, 128]);
    const blob = await rgbaToPng(pixels, 2, 1);
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(2, 1);
    const context = canvas.getContext('2d')!;
    context.drawImage(bitmap, 0, 0);
    return { type: blob.type, width: bitmap.width, height: bitmap.height, first: [...context.getImageData(0, 0, 1, 1).data] };
  },
  /** A file that says it is a video and is not. */
  async unreadableVideo() {
    return readVideoFile(new Blob([new Uint8Array(64).fill(7)], { type: 'video/webm' })).then(
      () => 'lue',
      (error: Error) => error.message
    );
  },
  /** A missing asset, retried without the waits (each 2.5 s wait runs at once), then given up. */
  async missingAsset() {
    const realTimeout = window.setTimeout;
    const waits: number[] = [];
    window.setTimeout = ((fn: () => void, delay?: number) => {
      if (delay === RESOLVER_RETRY_DELAY_MS) {
        waits.push(delay);
        return realTimeout(fn, 0);
      }
      return realTimeout(fn, delay);
    }) as typeof window.setTimeout;
    ensureCalls = 0;
    try {
      const resolver = createImageResolver('w1');
      const message = await resolver.load('0f8fad5b-d9cb-469f-a165-70867728950e').then(
        () => 'chargé',
        (error: Error) => error.message
      );
      return { message, attempts: ensureCalls, waits: waits.length };
    } finally {
      window.setTimeout = realTimeout;
    }
  },
  /**
   * Two peers' pointers drawn by the board's cursor layer over a layer laid
   * out as the board's: where each cursor and its label land, and the
   * label's colours as the page computed them.
   */
  peerCursors(peers: { name: string; color: string; at: { x: number; y: number } }[]) {
    document.querySelector('.wb-harness-cursors')?.remove();
    const host = document.body.appendChild(document.createElement('div'));
    host.className = 'wb-harness-cursors';
    host.style.cssText = 'position: relative; width: 800px; height: 600px; margin: 40px 0 0 30px;';
    const layerEl = host.appendChild(document.createElement('div'));
    layerEl.style.cssText = 'position: absolute; inset: 0; pointer-events: none; overflow: hidden;';
    const own = new Awareness(new Y.Doc());
    const layer = new CursorLayer(own, layerEl);
    const view = { x: 15, y: -10, scale: 1.5 };
    layer.setProjection((p) => ({ x: p.x * view.scale + view.x, y: p.y * view.scale + view.y }));
    for (const peer of peers) {
      const remote = new Awareness(new Y.Doc());
      remote.setLocalState({ cursor: peer.at, color: peer.color, user: { name: peer.name } });
      applyAwarenessUpdate(own, encodeAwarenessUpdate(remote, [remote.clientID]), 'remote');
    }
    const origin = layerEl.getBoundingClientRect();
    const drawn = [...layerEl.querySelectorAll<HTMLElement>('.wb-cursor')].map((cursor) => {
      const box = cursor.getBoundingClientRect();
      const label = cursor.querySelector<HTMLElement>('.wb-cursor-label')!;
      const labelBox = label.getBoundingClientRect();
      const style = getComputedStyle(label);
      return {
        name: label.textContent,
        at: { x: box.left - origin.left, y: box.top - origin.top },
        label: { x: labelBox.left - origin.left, y: labelBox.top - origin.top, width: labelBox.width, height: labelBox.height },
        ink: style.color,
        background: style.backgroundColor
      };
    });
    const expected = peers.map((peer) => ({ name: peer.name, at: { x: peer.at.x * view.scale + view.x, y: peer.at.y * view.scale + view.y } }));
    layer.destroy();
    host.remove();
    return { drawn, expected };
  },
  moveBoard,
  /** A stored image decoded through the resolver, from the bytes the transport holds. */
  async loadStored() {
    assets.clear();
    const read = await readImageFile(await canvasBlob(40, 20, 'image/png'));
    const { asset } = await storeImageFile('w1', read);
    const resolver = createImageResolver('w1', {
      fetch: (url) => fetch(url),
      loadImage: (url) =>
        new Promise((resolve, reject) => {
          const id = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1)).split('/')[1];
          const held = assets.get(id);
          if (!held) return reject(new Error('absent'));
          const image = new Image();
          const objectUrl = URL.createObjectURL(new Blob([held.bytes as BlobPart], { type: held.type }));
          image.onload = () => resolve(image);
          image.onerror = () => reject(new Error('illisible'));
          image.src = objectUrl;
        })
    });
    const image = (await resolver.load(asset)) as HTMLImageElement;
    return { width: image.naturalWidth, height: image.naturalHeight, remembered: resolver.peek(asset) === image };
  }
};

Object.assign(window, { wbHarness: harness });
document.body.dataset.ready = 'true';
