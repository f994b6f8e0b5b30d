import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type CommandHandler } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { planVariants, readImageFile, storeImageDataUrl, storeImageFile } from './images';
import { posterTime, readVideoFile, storeVideoFile } from './video';

const { transport, calls } = commandTableFixture();

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('variant plans', () => {
  it.each([
    [1000, 500, 'image/png', { eco: { width: 800, height: 400 } }],
    [400, 300, 'image/jpeg', {}],
    [3200, 1000, 'image/webp', { normal: { width: 1600, height: 500 }, eco: { width: 800, height: 250 } }],
    [1000, 3, 'image/png', { eco: { width: 800, height: 2 } }],
    [5000, 1, 'image/png', { normal: { width: 1600, height: 1 }, eco: { width: 800, height: 1 } }],
    [4000, 4000, 'image/gif', {}],
    [4000, 4000, 'image/svg+xml', {}],
    [0, 4000, 'image/png', {}]
  ])('%d × %d %s', (width, height, type, plan) => {
    expect(planVariants(width, height, type)).toEqual(plan);
  });
});

describe('reading files', () => {
  it.each([
    [() => readImageFile(new Blob(['x'], { type: 'video/mp4' })), 'Pas une image : « video/mp4 »'],
    [() => readImageFile(new Blob(['x'])), 'Pas une image : «  »'],
    [() => readVideoFile(new Blob(['x'], { type: 'image/png' })), 'Pas une vidéo : « image/png »']
  ])('refuses a file of another kind (%#)', async (read, message) => {
    await expect(read()).rejects.toThrow(message);
  });
});

describe('storing images and videos', () => {
  let next = 0;
  beforeEach(() => {
    next = 0;
  });
  const inserting = (failOn?: string): CommandHandler => (_body, headers) => {
    if (headers?.['x-mime-type'] === failOn) throw 'disque plein';
    return `a${++next}`;
  };

  it('stores the full file first, then the variants under its name, dropping one that fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    transport({ insert_asset_raw: inserting('image/webp') });
    const stored = await storeImageFile(
      'w1',
      {
        width: 3200,
        height: 1000,
        original: { bytes: new Uint8Array([1]), mimeType: 'image/png' },
        variants: { normal: new Blob([new Uint8Array([2])], { type: 'image/webp' }), eco: new Blob([new Uint8Array([3])]) }
      },
      'vue.png'
    );
    expect(calls('insert_asset_raw').map((c) => c.headers)).toEqual([
      { 'x-workspace-id': 'w1', 'x-mime-type': 'image/png', 'x-file-name': 'vue.png' },
      { 'x-workspace-id': 'w1', 'x-mime-type': 'image/webp', 'x-file-name': 'vue.png' },
      { 'x-workspace-id': 'w1', 'x-mime-type': 'image/png', 'x-file-name': 'vue.png' }
    ]);
    expect(stored).toEqual({ asset: 'a1', variants: { eco: 'a2' }, width: 3200, height: 1000 });
    expect(warn).toHaveBeenCalledWith('[whiteboard] variante « normal » non enregistrée :', expect.anything());
  });

  it.each([
    ['an image', 'variants', ['image/webp']],
    ['a video', 'poster', ['image/webp']]
  ] as const)('%s the program\'s dialog already stored keeps that asset and stores only its %s', async (kind, _, stored) => {
    transport({ insert_asset_raw: inserting() });
    const original = { bytes: new Uint8Array([1]), mimeType: kind === 'an image' ? 'image/png' : 'video/webm' };
    const made =
      kind === 'an image'
        ? await storeImageFile('w1', { width: 1000, height: 500, original, variants: { eco: new Blob([new Uint8Array([2])], { type: 'image/webp' }) } }, 'vue.png', 'picked-1')
        : await storeVideoFile('w1', { width: 640, height: 360, duration: 0, poster: new Blob([new Uint8Array([2])], { type: 'image/webp' }), original }, 'clip.webm', 'picked-1');
    expect(made.asset).toBe('picked-1');
    expect(calls('insert_asset_raw').map((c) => c.headers?.['x-mime-type'])).toEqual(stored);
  });

  it('carries no variants when none was stored', async () => {
    transport({ insert_asset_raw: inserting() });
    const stored = await storeImageFile('w1', { width: 10, height: 10, original: { bytes: new Uint8Array([1]), mimeType: 'image/gif' }, variants: {} });
    expect(stored).toEqual({ asset: 'a1', width: 10, height: 10 });
  });

  it('stores the bytes of a data address as they are when they cannot be decoded here', async () => {
    transport({ insert_asset_raw: inserting() });
    const png = 'data:application/octet-stream;base64,' + btoa(String.fromCharCode(137, 80, 78, 71, 13, 10, 26, 10, 9));
    expect(await storeImageDataUrl('w1', png)).toEqual({ asset: 'a1' });
    expect(calls('insert_asset_raw')[0].headers).toEqual({ 'x-workspace-id': 'w1', 'x-mime-type': 'image/png', 'x-file-name': '' });
    await expect(storeImageDataUrl('w1', 'data:,bonjour')).rejects.toThrow('Source d’image illisible');
  });

  it('stores the poster first and the video without it when the poster fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    transport({ insert_asset_raw: inserting('image/webp') });
    const read = { width: 640, height: 360, duration: 0, poster: new Blob([new Uint8Array([1])]), original: { bytes: new Uint8Array([2]), mimeType: 'video/webm' } };
    expect(await storeVideoFile('w1', read)).toEqual({ asset: 'a1', width: 640, height: 360 });
    expect(warn.mock.calls[0][0]).toBe('[whiteboard] aperçu de vidéo non enregistré :');
    transport({ insert_asset_raw: inserting() });
    expect(await storeVideoFile('w1', { ...read, duration: 2.5 }, 'clip.webm')).toEqual({ asset: 'a3', poster: 'a2', width: 640, height: 360, duration: 2.5 });
    expect(calls('insert_asset_raw').slice(-2).map((c) => c.headers?.['x-file-name'])).toEqual(['clip.webm', 'clip.webm']);
  });

  it.each([
    [0.15, 0.075],
    [10, 0.1],
    [0, 0],
    [-1, 0]
  ])('a video of %d s takes its poster at %d s', (duration, at) => {
    expect(posterTime(duration)).toBe(at);
  });
});
