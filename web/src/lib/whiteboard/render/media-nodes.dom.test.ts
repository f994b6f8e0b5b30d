import Konva from 'konva';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { VideoState } from '../media/players';
import { NODE_NAMES } from './element-base';
import { buildElementNode } from './element-nodes';
import { applyVideoState, buildPlayButton, MEDIA_NAMES } from './media-nodes';
import { installFakeCanvas } from './testing/fake-canvas';

beforeAll(() => installFakeCanvas());

type Pic = { key: string; width: number; height: number };
const pic = (key: string, width = 400, height = 200): Pic => ({ key, width, height });

function fakeImages(cached: Record<string, Pic>, loadable: Record<string, Pic>) {
  return {
    peek: (key: string) => cached[key] ?? null,
    load: vi.fn(async (key: string) => {
      if (loadable[key]) return loadable[key];
      throw new Error('absent');
    })
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const imageOf = (group: Konva.Group) => group.findOne(`.${NODE_NAMES.image}`) as Konva.Image;

describe('images', () => {
  it('shows the eco copy of a "high" image at once, then switches to the full picture when it loads', async () => {
    const onImageLoad = vi.fn();
    const images = fakeImages({ eco: pic('eco') }, { full: pic('full') });
    const group = buildElementNode({ id: 'i', type: 'image', asset: 'full', variants: { eco: 'eco' }, quality: 'high', width: 100, height: 50 }, { images, onImageLoad });
    const [placeholder] = group.getChildren();
    expect((imageOf(group).image() as unknown as Pic).key).toBe('eco');
    expect(placeholder.visible()).toBe(false);
    await flush();
    expect((imageOf(group).image() as unknown as Pic).key).toBe('full');
    expect(onImageLoad).toHaveBeenCalledTimes(1);
    expect(images.load.mock.calls[0][0]).toBe('full');
  });

  it('keeps the placeholder when no copy loads', async () => {
    const group = buildElementNode({ id: 'i', type: 'image', asset: 'a', width: 100, height: 50 }, { images: fakeImages({}, {}) });
    await flush();
    expect(imageOf(group).image()).toBeUndefined();
    expect(group.getChildren()[0].visible()).toBe(true);
  });

  it.each([
    [undefined, undefined],
    [{ x: 0, y: 0, width: 1, height: 1 }, undefined],
    [{ x: 0.25, y: 0, width: 0.5, height: 1 }, { x: 100, y: 0, width: 200, height: 200 }]
  ])('crops %o to %o picture pixels', (crop, pixels) => {
    const group = buildElementNode({ id: 'i', type: 'image', asset: 'a', crop, width: 100, height: 50 }, { images: fakeImages({ a: pic('a') }, {}) });
    const crops = imageOf(group).crop();
    if (pixels) expect(crops).toEqual(pixels);
    else expect(crops.width ?? 0).toBe(0);
  });

  it.each([
    [{ flipX: true }, [100, 0, -1, 1]],
    [{ flipY: true }, [0, 50, 1, -1]],
    [{}, [0, 0, 1, 1]]
  ])('mirrors %o in place', (flips, expected) => {
    const node = imageOf(buildElementNode({ id: 'i', type: 'image', width: 100, height: 50, ...flips }));
    expect([node.x(), node.y(), node.scaleX(), node.scaleY()]).toEqual(expected);
    expect(node.getClientRect({ relativeTo: node.getParent()! })).toMatchObject({ x: 0, y: 0, width: 100, height: 50 });
  });
});

describe('videos', () => {
  const state = (fields: Partial<VideoState>): VideoState => ({ status: 'idle', playing: false, currentTime: 0, duration: 0, volume: 1, muted: false, ...fields });
  const registry = (s: VideoState, frame?: object) => ({ state: () => s, frameOf: () => frame as never });

  it.each([
    [30, 30, null],
    [500, 300, 56]
  ])('a %s by %s video has a play button of %s', (w, h, d) => {
    const button = buildPlayButton(w, h);
    expect(button ? (button.getChildren()[0] as Konva.Circle).radius() * 2 : null).toBe(d);
  });

  it('shows the poster and "Vidéo pas encore disponible" when the asset never arrived', () => {
    const group = buildElementNode(
      { id: 'v', type: 'video', asset: 'a', poster: 'p', width: 320, height: 180 },
      { images: fakeImages({ p: pic('p') }, {}), videos: registry(state({ status: 'missing' })), videoPlayButton: true }
    );
    const video = group.findOne(`.${MEDIA_NAMES.video}`) as Konva.Image;
    expect((video.image() as unknown as Pic).key).toBe('p');
    expect(group.findOne(`.${MEDIA_NAMES.videoPlaceholder}`)!.visible()).toBe(false);
    const label = group.findOne(`.${MEDIA_NAMES.videoStatus}`) as Konva.Label;
    expect([label.visible(), label.getText().text()]).toEqual([true, 'Vidéo pas encore disponible']);
    expect(label.x()).toBeCloseTo((320 - label.width()) / 2);
  });

  it('a playing video shows its frame, no play button and no placeholder', () => {
    const frame = { key: 'frame', width: 320, height: 180 };
    const group = buildElementNode({ id: 'v', type: 'video', asset: 'a', width: 320, height: 180 }, { videos: registry(state({ status: 'ready', playing: true }), frame), videoPlayButton: true });
    expect((group.findOne(`.${MEDIA_NAMES.video}`) as Konva.Image).image()).toBe(frame);
    expect(group.findOne(`.${NODE_NAMES.videoPlay}`)!.visible()).toBe(false);
    expect(group.findOne(`.${MEDIA_NAMES.videoPlaceholder}`)!.visible()).toBe(false);
    applyVideoState(group, null, state({ status: 'loading' }));
    expect(group.findOne(`.${NODE_NAMES.videoPlay}`)!.visible()).toBe(true);
    expect(group.findOne(`.${NODE_NAMES.videoPlay}`)!.opacity()).toBe(0.5);
    expect(group.findOne(`.${MEDIA_NAMES.videoPlaceholder}`)!.visible()).toBe(true);
  });

  it('stores a poster that arrives later and redraws', async () => {
    const onImageLoad = vi.fn();
    const group = buildElementNode({ id: 'v', type: 'video', asset: 'a', poster: 'p', width: 320, height: 180 }, { images: fakeImages({}, { p: pic('p') }), onImageLoad });
    await flush();
    expect(((group.findOne(`.${MEDIA_NAMES.video}`) as Konva.Image).image() as unknown as Pic).key).toBe('p');
    expect(onImageLoad).toHaveBeenCalledTimes(1);
  });
});
