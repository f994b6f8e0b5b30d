import { afterEach, describe, expect, it, vi } from 'vitest';
import { readVideoFile, VIDEO_DECODE_LIMIT_MS } from './video';

// An engine's video element as the poster sees it: it tells its metadata,
// then its data (or its seek), and gives a canvas its picture only once its
// first frame is presented, which a loaded engine does some time after.
type FrameArrival = 'with the data' | 'a presented frame later' | 'later, without a frame signal' | 'never';

class PosterTestVideo extends EventTarget {
  muted = false;
  playsInline = false;
  preload = '';
  readyState = 0;
  videoWidth = 0;
  videoHeight = 0;
  duration = Number.NaN;
  /** What a canvas gets from a drawing of it. */
  drawable = false;
  private frameCallbacks: (() => void)[] = [];
  requestVideoFrameCallback?: (callback: () => void) => number;

  constructor(
    private readonly arrival: FrameArrival,
    private readonly length: number
  ) {
    super();
    if (arrival !== 'later, without a frame signal') {
      this.requestVideoFrameCallback = (callback) => this.frameCallbacks.push(callback);
    }
  }

  set src(_url: string) {
    setTimeout(() => {
      Object.assign(this, { readyState: 1, videoWidth: 160, videoHeight: 90, duration: this.length });
      this.dispatchEvent(new Event('loadedmetadata'));
      if (this.length === Number.POSITIVE_INFINITY) this.dataArrives('loadeddata');
    });
  }

  set currentTime(_seconds: number) {
    setTimeout(() => this.dataArrives('seeked'));
  }

  private dataArrives(event: string): void {
    this.readyState = 2;
    if (this.arrival === 'with the data') this.drawable = true;
    this.dispatchEvent(new Event(event));
    if (this.arrival === 'with the data' || this.arrival === 'never') return;
    setTimeout(() => {
      this.drawable = true;
      for (const callback of this.frameCallbacks.splice(0)) callback();
    }, 120);
  }

  removeAttribute(): void {}
  load(): void {}
}

/** A canvas whose pixels say whether the video drawn on it had a picture to give. */
class PosterTestCanvas {
  private painted = false;
  constructor(
    readonly width: number,
    readonly height: number
  ) {}
  getContext() {
    const canvas = this;
    return {
      imageSmoothingEnabled: false,
      imageSmoothingQuality: 'low',
      drawImage(source: PosterTestVideo) {
        canvas.painted = source.drawable;
      },
      getImageData(_x: number, _y: number, width: number, height: number) {
        return { data: new Uint8ClampedArray(width * height * 4).fill(canvas.painted ? 255 : 0) };
      }
    };
  }
  async convertToBlob({ type }: { type: string }) {
    return new Blob([this.painted ? 'picture' : 'empty'], { type });
  }
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the poster of a video', () => {
  it.each([
    ['with the data', Number.POSITIVE_INFINITY],
    ['a presented frame later', Number.POSITIVE_INFINITY],
    ['a presented frame later', 4],
    ['later, without a frame signal', Number.POSITIVE_INFINITY],
    ['later, without a frame signal', 4]
  ] as const)('is the first picture when the frame comes %s (length %d s)', async (arrival, length) => {
    vi.stubGlobal('document', { createElement: () => new PosterTestVideo(arrival, length) });
    vi.stubGlobal('OffscreenCanvas', PosterTestCanvas);
    vi.stubGlobal('HTMLMediaElement', { HAVE_CURRENT_DATA: 2 });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:video');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const read = await readVideoFile(new Blob(['x'], { type: 'video/webm' }));
    expect(read).toMatchObject({ width: 160, height: 90 });
    expect(await read.poster?.text()).toBe('picture');
  });

  it('is left out for a video that never gives a picture, and the video is still read', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('document', { createElement: () => new PosterTestVideo('never', Number.POSITIVE_INFINITY) });
    vi.stubGlobal('OffscreenCanvas', PosterTestCanvas);
    vi.stubGlobal('HTMLMediaElement', { HAVE_CURRENT_DATA: 2 });
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:video');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const reading = readVideoFile(new Blob(['x'], { type: 'video/webm' }));
    await vi.advanceTimersByTimeAsync(VIDEO_DECODE_LIMIT_MS + 1_000);
    const read = await reading;
    vi.useRealTimers();
    expect(read).toMatchObject({ width: 160, height: 90, poster: null });
    expect(warn.mock.calls[0][0]).toBe('[whiteboard] aperçu de vidéo impossible :');
  });
});
