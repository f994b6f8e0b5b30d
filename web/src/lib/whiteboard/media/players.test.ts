import { describe, expect, it, vi } from 'vitest';
import { IDLE_VIDEO_STATE, VideoPlayerRegistry, type PlayerVideo, type VideoPlayerHost } from './players';

/** A video element whose events the test fires. */
class FakeVideo implements PlayerVideo {
  crossOrigin: string | null = null;
  preload = '';
  playsInline = false;
  muted = false;
  volume = 1;
  src = '';
  currentTime = 0;
  duration = NaN;
  paused = true;
  ended = false;
  removed: string[] = [];
  /** Called when the engine presents its next frame. */
  frameCallbacks: (() => void)[] = [];
  loads = 0;
  plays = 0;
  /** Answers of the next play() calls: undefined plays, an error name refuses. */
  refusals: (string | undefined)[] = [];
  private listeners = new Map<string, { listener: () => void; signal?: AbortSignal }[]>();

  play(): Promise<void> {
    this.plays += 1;
    const refusal = this.refusals.shift();
    if (refusal) return Promise.reject(Object.assign(new Error(refusal), { name: refusal }));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  load() {
    this.loads += 1;
  }
  requestVideoFrameCallback?: (callback: () => void) => number;
  /** The engine tells each frame it presents. */
  signalFrames() {
    this.requestVideoFrameCallback = (callback) => this.frameCallbacks.push(callback);
  }
  presentFrame() {
    for (const callback of this.frameCallbacks.splice(0)) callback();
  }
  removeAttribute(name: string) {
    this.removed.push(name);
  }
  addEventListener(type: string, listener: () => void, options?: { signal?: AbortSignal }) {
    const list = this.listeners.get(type) ?? [];
    list.push({ listener, signal: options?.signal });
    this.listeners.set(type, list);
  }
  fire(type: string) {
    for (const { listener, signal } of this.listeners.get(type) ?? []) if (!signal?.aborted) listener();
  }
}

function setup(source: (asset: string) => Promise<string | null> = async (asset) => `asset://${asset}`) {
  const videos: FakeVideo[] = [];
  const frames: (() => void)[] = [];
  const host = {
    source: vi.fn(source),
    onFrame: vi.fn(),
    onStateChange: vi.fn(),
    onAutoplayBlocked: vi.fn(),
    createVideo: () => {
      const video = new FakeVideo();
      videos.push(video);
      return video;
    },
    nextFrame: (callback: () => void) => frames.push(callback)
  } satisfies VideoPlayerHost;
  return { registry: new VideoPlayerRegistry(host), host, videos, frames };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('VideoPlayerRegistry', () => {
  it('answers the idle state for an unknown id and the player settings without a video', () => {
    const { registry } = setup(() => new Promise(() => {}));
    expect(registry.state('nobody')).toEqual(IDLE_VIDEO_STATE);
    registry.setVolume('v', 'a1', 0.4);
    expect(registry.state('v')).toEqual({ ...IDLE_VIDEO_STATE, volume: 0.4 });
  });

  it('goes idle, loading, ready and starts playing once data arrives', async () => {
    const { registry, videos } = setup();
    registry.play('v', 'a1');
    expect(registry.state('v').status).toBe('loading');
    registry.play('v', 'a1');
    await settle();
    const [video] = videos;
    expect(videos).toHaveLength(1);
    expect(video).toMatchObject({ src: 'asset://a1', crossOrigin: 'anonymous', preload: 'auto', playsInline: true });
    expect(video.plays).toBe(0);
    video.fire('loadeddata');
    expect(registry.state('v').status).toBe('ready');
    expect(video.plays).toBe(1);
    video.fire('playing');
    expect(registry.frameOf('v')).toBe(video);
    expect(registry.state('v').playing).toBe(true);
  });

  it('ends missing without a source and asks again on the next play', async () => {
    let answer: string | null = null;
    const { registry, host, videos } = setup(async () => answer);
    registry.play('v', 'a1');
    await settle();
    expect(registry.state('v').status).toBe('missing');
    answer = 'asset://a1';
    registry.play('v', 'a1');
    await settle();
    expect(host.source).toHaveBeenCalledTimes(2);
    videos[0].fire('loadeddata');
    expect(registry.state('v').status).toBe('ready');
    expect(videos[0].plays).toBe(1);
  });

  it('ends unreadable on a decoding error and shows no frame', async () => {
    const { registry, videos } = setup();
    registry.prepare('v', 'a1');
    await settle();
    videos[0].fire('playing');
    videos[0].fire('error');
    expect(registry.state('v').status).toBe('unreadable');
    expect(registry.frameOf('v')).toBeUndefined();
  });

  it('retries muted once when the autoplay policy refuses sound', async () => {
    const { registry, host, videos } = setup();
    registry.play('v', 'a1');
    await settle();
    const [video] = videos;
    video.refusals = ['NotAllowedError'];
    video.fire('loadeddata');
    await settle();
    expect(host.onAutoplayBlocked).toHaveBeenCalledTimes(1);
    expect(video.muted).toBe(true);
    expect(video.plays).toBe(2);
    expect(registry.state('v')).toMatchObject({ muted: true, playing: true });
  });

  it.each([['AbortError'], ['NotSupportedError']])('ignores a %s refusal', async (name) => {
    const { registry, host, videos } = setup();
    registry.play('v', 'a1');
    await settle();
    videos[0].refusals = [name];
    videos[0].fire('loadeddata');
    await settle();
    expect(host.onAutoplayBlocked).not.toHaveBeenCalled();
    expect(videos[0].plays).toBe(1);
  });

  it('ignores a source answer that arrives after remove', async () => {
    let answer: (url: string) => void = () => {};
    const { registry, videos } = setup(() => new Promise((resolve) => (answer = resolve)));
    registry.play('v', 'a1');
    registry.remove('v');
    answer('asset://a1');
    await settle();
    expect(videos).toHaveLength(0);
    expect(registry.state('v')).toEqual(IDLE_VIDEO_STATE);
  });

  it('ignores a muted retry for a player removed meanwhile', async () => {
    const { registry, host, videos } = setup();
    registry.play('v', 'a1');
    await settle();
    const [video] = videos;
    let refuse: (error: unknown) => void = () => {};
    video.play = () => new Promise((_, reject) => (refuse = reject));
    video.fire('loadeddata');
    registry.remove('v');
    refuse(Object.assign(new Error(), { name: 'NotAllowedError' }));
    await settle();
    expect(host.onAutoplayBlocked).not.toHaveBeenCalled();
  });

  it('releases the previous player when the asset changes', async () => {
    const { registry, videos } = setup();
    registry.prepare('v', 'a1');
    await settle();
    const [old] = videos;
    registry.toggle('v', 'a2');
    await settle();
    expect(old.removed).toEqual(['src']);
    expect(old.loads).toBe(1);
    expect(videos[1].src).toBe('asset://a2');
    old.fire('loadeddata');
    expect(registry.state('v').status).toBe('loading');
  });

  it.each([
    [1.5, false, 1, false],
    [0, true, 0, true],
    [0, false, 0, false],
    [0.3, true, 0.3, false]
  ])('setVolume(%s) from muted %s stores %s, muted %s', (volume, mutedBefore, stored, mutedAfter) => {
    const { registry } = setup();
    if (mutedBefore) registry.toggleMuted('v', 'a1');
    registry.setVolume('v', 'a1', volume);
    expect(registry.state('v')).toMatchObject({ volume: stored, muted: mutedAfter });
  });

  it('stop rewinds a ready paused player without showing its first frame; a paused seek shows the frame', async () => {
    const { registry, host, videos } = setup();
    registry.prepare('v', 'a1');
    await settle();
    const [video] = videos;
    video.fire('loadeddata');
    video.currentTime = 4;
    registry.stop('v');
    expect(video.currentTime).toBe(0);
    video.fire('seeked');
    expect(registry.frameOf('v')).toBeUndefined();
    registry.seek('v', 10);
    video.fire('seeked');
    expect(video.currentTime).toBe(10);
    expect(registry.frameOf('v')).toBe(video);
    expect(host.onFrame).toHaveBeenCalledWith('v');
  });

  // A loaded engine tells the seek before its frame is presented: a drawing then shows nothing.
  it('a paused seek draws again once its frame is presented, and a removed player draws nothing', async () => {
    const { registry, host, videos } = setup();
    registry.prepare('v', 'a1');
    await settle();
    const [video] = videos;
    video.signalFrames();
    video.fire('loadeddata');
    registry.seek('v', 3);
    video.fire('seeked');
    expect(host.onFrame).toHaveBeenCalledTimes(1);
    video.presentFrame();
    expect(host.onFrame).toHaveBeenCalledTimes(2);
    registry.seek('v', 5);
    video.fire('seeked');
    registry.remove('v');
    video.presentFrame();
    expect(host.onFrame).toHaveBeenCalledTimes(3);
  });

  it('runs one frame loop while playing and stops it on pause', async () => {
    const { registry, host, videos, frames } = setup();
    registry.play('v', 'a1');
    await settle();
    const [video] = videos;
    video.fire('loadeddata');
    video.fire('playing');
    video.fire('playing');
    expect(frames).toHaveLength(1);
    frames.shift()?.();
    expect(host.onFrame).toHaveBeenCalledTimes(1);
    registry.pause('v');
    frames.shift()?.();
    expect(frames).toHaveLength(0);
    expect(host.onFrame).toHaveBeenCalledTimes(1);
  });

  it('pauses on toggle and stops every other player', async () => {
    const { registry, videos } = setup();
    registry.play('a', 'x');
    registry.play('b', 'y');
    await settle();
    for (const video of videos) video.fire('loadeddata');
    registry.toggle('a', 'x');
    expect(registry.state('a').playing).toBe(false);
    registry.stopAllExcept(new Set(['a']));
    expect(registry.state('b').playing).toBe(false);
    registry.destroy();
    expect(registry.state('a')).toEqual(IDLE_VIDEO_STATE);
  });

  it('reports 0 for a duration that is not finite', async () => {
    const { registry, videos } = setup();
    registry.prepare('v', 'a1');
    await settle();
    videos[0].duration = Infinity;
    expect(registry.state('v').duration).toBe(0);
    videos[0].duration = 12.5;
    expect(registry.state('v').duration).toBe(12.5);
  });
});
