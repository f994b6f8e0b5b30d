import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { RESOLVER_RETRY_DELAY_MS, createImageResolver, type ResolverDeps } from './resolver';

const { transport, calls } = commandTableFixture();

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('image resolver', () => {
  const image = { width: 4, height: 2 };
  const deps = (loadImage: ResolverDeps['loadImage'] = async () => image, fetch: ResolverDeps['fetch'] = async () => new Response('')): ResolverDeps => ({ loadImage, fetch });

  it('retries a missing asset every 2.5 s and gives up after the 17th attempt', async () => {
    vi.useFakeTimers();
    transport({ ensure_asset_cached: () => false });
    const resolver = createImageResolver('w1', deps());
    const loading = resolver.load('a1');
    const outcome = loading.then(
      () => 'chargé',
      (error: Error) => error.message
    );
    await vi.advanceTimersByTimeAsync(RESOLVER_RETRY_DELAY_MS * 15);
    expect(calls('ensure_asset_cached')).toHaveLength(16);
    expect(resolver.load('a1')).toBe(loading);
    await vi.advanceTimersByTimeAsync(RESOLVER_RETRY_DELAY_MS);
    expect(await outcome).toBe('Asset introuvable : a1');
    expect(calls('ensure_asset_cached')).toHaveLength(17);
  });

  it('loads once the asset arrives, shares the load and remembers the image', async () => {
    vi.useFakeTimers();
    let arrived = false;
    transport({ ensure_asset_cached: () => arrived, get_profile: () => null });
    const loadImage = vi.fn(async () => image);
    const resolver = createImageResolver('w1', deps(loadImage));
    const first = resolver.load('a1');
    const second = resolver.load('a1');
    await vi.advanceTimersByTimeAsync(RESOLVER_RETRY_DELAY_MS);
    arrived = true;
    await vi.advanceTimersByTimeAsync(RESOLVER_RETRY_DELAY_MS);
    expect(await first).toBe(image);
    expect(await second).toBe(image);
    expect(loadImage).toHaveBeenCalledTimes(1);
    expect(loadImage.mock.calls[0]).toEqual(['/ombrel-asset/w1%2Fa1']);
    expect(resolver.peek('a1')).toBe(image);
    expect(await resolver.load('a1')).toBe(image);
    expect(calls('ensure_asset_cached')).toHaveLength(3);
  });

  it('dispose wakes every wait at once and later loads fail', async () => {
    vi.useFakeTimers();
    transport({ ensure_asset_cached: () => false });
    const resolver = createImageResolver('w1', deps());
    const outcomes = ['a1', 'a2'].map((id) => resolver.load(id).catch((error: Error) => error.message));
    await vi.advanceTimersByTimeAsync(10);
    resolver.dispose();
    expect(await Promise.all(outcomes)).toEqual(['Résolveur d’images fermé', 'Résolveur d’images fermé']);
    expect(vi.getTimerCount()).toBe(0);
    await expect(resolver.load('a3')).rejects.toThrow('Résolveur d’images fermé');
  });

  it('marks an undecodable asset broken and counts a failing lookup as not there yet', async () => {
    vi.useFakeTimers();
    let lookups = 0;
    transport({
      ensure_asset_cached: () => {
        if (++lookups === 1) throw 'réseau';
        return true;
      }
    });
    const loadImage = vi.fn(async () => {
      throw new Error('decode');
    });
    const resolver = createImageResolver('w1', deps(loadImage));
    const outcome = resolver.load('a1').catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(RESOLVER_RETRY_DELAY_MS);
    expect(await outcome).toBe('Image illisible : a1');
    await expect(resolver.load('a1')).rejects.toThrow('Image illisible : a1');
    expect(loadImage).toHaveBeenCalledTimes(1);
  });

  it('keeps the 48 most recently used images', async () => {
    transport({ ensure_asset_cached: () => true });
    const resolver = createImageResolver('w1', deps(async (url) => ({ width: 1, height: 1, url })));
    for (let i = 0; i < 48; i++) await resolver.load(`a${i}`);
    resolver.peek('a0');
    await resolver.load('a48');
    expect(resolver.peek('a0')).not.toBeNull();
    expect(resolver.peek('a1')).toBeNull();
    expect(resolver.peek('a48')).not.toBeNull();
  });

  it.each([
    ['same workspace keeps the id', 'w1', null, { asset: 'a1' }],
    ['another workspace stores a new copy', 'w2', 'data:image/gif;base64,' + btoa('GIF89a'), { asset: 'n1' }],
    ['another workspace without the asset gives none', 'w2', null, null]
  ])('importAsset: %s', async (_name, from, dataUrl, expected) => {
    transport({ get_asset_data_url: () => dataUrl, insert_asset_raw: () => 'n1' });
    const resolver = createImageResolver('w1', deps());
    expect(await resolver.importAsset(from, 'a1')).toEqual(expected);
  });

  it('copies a video and its poster across workspaces with their content types', async () => {
    let n = 0;
    transport({ ensure_asset_cached: (args) => (args as { assetId: string }).assetId !== 'missing', insert_asset_raw: () => `n${++n}` });
    const fetched: string[] = [];
    const resolver = createImageResolver(
      'w1',
      deps(undefined, async (url) => {
        fetched.push(url);
        return new Response(new Uint8Array([1, 2]), { headers: url.includes('poster') ? { 'content-type': 'image/webp' } : {} });
      })
    );
    expect(await resolver.importVideo('w1', 'v', 'p')).toEqual({ asset: 'v', poster: 'p' });
    expect(await resolver.importVideo('w2', 'v', 'poster')).toEqual({ asset: 'n1', poster: 'n2' });
    expect(fetched).toEqual(['/ombrel-asset/w2%2Fv', '/ombrel-asset/w2%2Fposter']);
    expect(calls('insert_asset_raw').map((c) => c.headers!['x-mime-type'])).toEqual(['application/octet-stream', 'image/webp']);
    expect(await resolver.importVideo('w2', 'v', 'missing')).toEqual({ asset: 'n3' });
    expect(await resolver.importVideo('w2', 'missing', null)).toBeNull();
  });

  it('looks a video address up once per asset at a time', async () => {
    transport({ ensure_asset_cached: () => true });
    const resolver = createImageResolver('w1', deps());
    const [a, b] = [resolver.videoSource('v'), resolver.videoSource('v')];
    expect(a).toBe(b);
    expect(await a).toBe('/ombrel-asset/w1%2Fv');
    expect(calls('ensure_asset_cached')).toHaveLength(1);
  });
});
