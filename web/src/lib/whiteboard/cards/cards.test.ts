import { describe, expect, it, vi } from 'vitest';
import { cardSignature } from '../render/appearance';
import { cardIconOf, describeObjectCard, displayTitle, type CardStores } from './card-info';
import { createCardIconCache, iconSvgMarkup, ICON_CACHE_LIMIT, MISSING_ASSET_RETRY_MS, type IconCacheDeps } from './icon-cache';

const types: Record<string, { name: string; icon: string | null; color: string | null }> = {
  note: { name: 'Note', icon: '📝', color: '#22aa22' },
  old: { name: 'Ancien', icon: 'lucide:file', color: '#ff0000' },
  red: { name: 'Rouge', icon: 'reicon:star', color: '#ff0000' },
  plain: { name: 'Neutre', icon: 'reicon:star', color: null },
  pic: { name: 'Photo', icon: 'asset:abc', color: null }
};

function stores(objects: Record<string, { name: string; objectTypeId: string }>, allLoaded = true, tree: Record<string, { name: string; objectTypeId: string | null }> = {}): CardStores {
  return { byId: (id) => objects[id], treeNodeOf: (id) => tree[id], typeById: (id) => types[id], allLoaded };
}

describe('card data', () => {
  it.each([
    ['a deleted object once all are loaded', 'gone', stores({}), { status: 'missing', title: 'Objet introuvable', kind: 'object', icon: { kind: 'default', glyph: 'object' }, color: null }],
    ['an object not loaded yet', 'gone', stores({}, false), { status: 'loading', title: '…', kind: 'object' }],
    ['a whiteboard', 'wb', stores({ wb: { name: ' Plan ', objectTypeId: 'whiteboard' } }), { status: 'ok', kind: 'whiteboard', title: 'Plan', typeName: 'Whiteboard', color: null, icon: { kind: 'default', glyph: 'whiteboard' } }],
    ['a blank name', 'o', stores({ o: { name: '   ', objectTypeId: 'note' } }), { title: 'Sans titre' }],
    ['an emoji type: the emoji and the type colour', 'o', stores({ o: { name: 'A', objectTypeId: 'note' } }), { icon: { kind: 'emoji', emoji: '📝' }, color: '#22aa22', typeName: 'Note' }],
    ['a retired icon value: the default glyph and no colour', 'o', stores({ o: { name: 'A', objectTypeId: 'old' } }), { icon: { kind: 'default', glyph: 'object' }, color: null }],
    ['an uploaded icon', 'o', stores({ o: { name: 'A', objectTypeId: 'pic' } }), { icon: { kind: 'image', key: 'asset:abc' } }],
    ['a tree node only', 't', stores({}, true, { t: { name: 'Dossier', objectTypeId: null } }), { status: 'ok', title: 'Dossier' }]
  ])('%s', (_case, id, from, expected) => {
    expect(describeObjectCard(id, from)).toMatchObject(expected);
  });

  it('keys a library icon by its colour, so each colour is drawn and refreshed apart', () => {
    const red = cardIconOf(types.red.icon, types.red.color);
    const plain = cardIconOf(types.plain.icon, types.plain.color);
    expect(red).toEqual({ kind: 'image', key: 'reicon:star|#ff0000' });
    expect(plain).toEqual({ kind: 'image', key: 'reicon:star|' });
    const info = (icon: typeof red) => cardSignature({ status: 'ok', kind: 'object', title: 'A', icon });
    expect(info(red)).not.toBe(info(plain));
  });

  it.each([
    ['  Titre ', 'Titre'],
    ['', 'Sans titre'],
    [null, 'Sans titre']
  ])('displayTitle(%j) is %j', (name, title) => {
    expect(displayTitle(name)).toBe(title);
  });
});

describe('the colour of a library icon', () => {
  it.each([
    ['#f00', 'fill="#f00"'],
    ['rebeccapurple', 'fill="rebeccapurple"'],
    ['rgb(1, 2, 3)', 'fill="rgb(1, 2, 3)"'],
    ['url(https://traceur.example/x.png)', 'fill="#8a8a8a"'],
    ['red" onload="alert(1)', 'fill="#8a8a8a"'],
    ['', 'fill="#8a8a8a"']
  ])('%j', (colour, attribute) => {
    const svg = iconSvgMarkup('<path d="M0 0"/>', colour);
    expect(svg).toContain(attribute);
    expect(svg).not.toContain('onload');
    expect(svg).toContain('viewBox="0 0 24 24" width="48" height="48"');
  });
});

function iconDeps(overrides: Partial<IconCacheDeps> = {}) {
  let clock = 0;
  const decoded: string[] = [];
  const deps: IconCacheDeps = {
    loadLibrary: async () => {},
    librarySvgBody: (name) => (name === 'unknown' ? null : '<path/>'),
    ensureAsset: async () => true,
    assetAddress: (ws, asset) => `ombrel-asset://${ws}/${asset}`,
    decode: async (address) => {
      decoded.push(address);
      return { width: 24, height: 24 } as HTMLImageElement;
    },
    rasterize: (image) => ({ ...image }) as unknown as HTMLImageElement,
    now: () => clock,
    ...overrides
  };
  return { deps, decoded, advance: (ms: number) => (clock += ms) };
}

describe('the card icon cache', () => {
  it('keeps the 96 most recently used icons: the 97th evicts the oldest', async () => {
    const { deps } = iconDeps();
    const cache = createCardIconCache('ws', deps);
    for (let i = 0; i < ICON_CACHE_LIMIT; i++) await cache.load(`reicon:i${i}|`);
    cache.peek('reicon:i0|');
    await cache.load('reicon:new|');
    expect(cache.peek('reicon:i0|')).not.toBeNull();
    expect(cache.peek('reicon:i1|')).toBeNull();
    expect(cache.peek('reicon:new|')).not.toBeNull();
  });

  it('asks again for an asset not on this machine only after 30 s', async () => {
    const ensureAsset = vi.fn(async () => false);
    const { deps, advance } = iconDeps({ ensureAsset });
    const cache = createCardIconCache('ws', deps);
    expect(await cache.load('asset:a')).toBeNull();
    advance(MISSING_ASSET_RETRY_MS - 1);
    expect(await cache.load('asset:a')).toBeNull();
    expect(ensureAsset).toHaveBeenCalledTimes(1);
    advance(1);
    ensureAsset.mockResolvedValueOnce(true);
    expect(await cache.load('asset:a')).not.toBeNull();
    expect(ensureAsset).toHaveBeenCalledTimes(2);
  });

  it('never retries a key that failed, shares a running load and answers null once disposed', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { deps, decoded } = iconDeps();
    const cache = createCardIconCache('ws', deps);
    expect(await cache.load('reicon:unknown|')).toBeNull();
    expect(await cache.load('reicon:unknown|')).toBeNull();
    expect(await cache.load('nonsense')).toBeNull();
    const [a, b] = [cache.load('reicon:star|#f00'), cache.load('reicon:star|#f00')];
    expect(a).toBe(b);
    await a;
    expect(decoded.filter((address) => address.startsWith('data:image/svg+xml'))).toHaveLength(1);
    cache.dispose();
    expect(await cache.load('reicon:star|#f00')).toBeNull();
  });
});
