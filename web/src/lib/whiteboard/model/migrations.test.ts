import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { boardElements, boardMeta, elementSnapshot, whiteboardMigrationOrigin } from './document';
import {
  completedMigrationSteps,
  convertLegacyImages,
  convertLegacyTexts,
  migrateWhiteboard,
  schemaVersionOf,
  type LegacyImageStore
} from './migrations';

afterEach(() => vi.restoreAllMocks());

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const UUID = '0F8FAD5B-D9CB-469F-A165-70867728950E';

/** A board as an older client wrote it: raw maps, no migration helpers. */
function legacyBoard(elements: Record<string, Record<string, unknown>>, meta: Record<string, unknown> = {}): Y.Doc {
  const doc = new Y.Doc();
  doc.transact(() => {
    for (const [id, fields] of Object.entries(elements)) {
      const map = new Y.Map<unknown>();
      for (const [key, value] of Object.entries({ id, ...fields })) map.set(key, value);
      boardElements(doc).set(id, map);
    }
    for (const [key, value] of Object.entries(meta)) boardMeta(doc).set(key, value);
  });
  return doc;
}

const snap = (doc: Y.Doc, id: string) => elementSnapshot(boardElements(doc).get(id)!);
const metaOf = (doc: Y.Doc) => boardMeta(doc).toJSON();

function store(result: (source: string) => Promise<{ asset: string; variants?: { normal?: string; eco?: string } }>) {
  const calls: string[] = [];
  const imageStore: LegacyImageStore = {
    storeLegacyImage: (source) => {
      calls.push(source);
      return result(source);
    }
  };
  return { calls, imageStore };
}

describe('schema progress', () => {
  it.each<[string, Record<string, Record<string, unknown>>, Record<string, unknown>, boolean, number[], Record<string, unknown>]>([
    ['an empty board reaches 3', {}, {}, true, [1, 2, 3], { schemaVersion: 3 }],
    ['an empty board without image store also reaches 3', {}, {}, false, [1, 2, 3], { schemaVersion: 3 }],
    ['legacy images without image store stop at 1 with [3]', { i: { type: 'image', src: PNG } }, {}, false, [1, 3], { schemaVersion: 1, doneSteps: [3] }],
    ['the image step completes a board left at 1 with [3]', { i: { type: 'image', src: PNG } }, { schemaVersion: 1, doneSteps: [3] }, true, [2], { schemaVersion: 3 }],
    ['a board at 3 has nothing to do', { n: { type: 'note', text: 'x' } }, { schemaVersion: 3 }, true, [], { schemaVersion: 3 }],
    ['a board of a newer schema is left untouched', { n: { type: 'note', text: 'x' } }, { schemaVersion: 4 }, true, [], { schemaVersion: 4 }],
    ['a non-numeric version counts as 0', {}, { schemaVersion: 'trois' }, true, [1, 2, 3], { schemaVersion: 3 }]
  ])('%s', async (_name, elements, meta, withStore, applied, after) => {
    const doc = legacyBoard(elements, meta);
    const { imageStore } = store(async () => ({ asset: 'a-1', variants: { eco: 'a-eco' } }));
    expect(await migrateWhiteboard(doc, withStore ? { imageStore } : {})).toEqual(applied);
    expect(metaOf(doc)).toEqual(after);
  });

  it('leaves the elements of a newer board as they are', async () => {
    const doc = legacyBoard({ n: { type: 'note', text: 'x' }, d: { type: 'draw', stroke: '#1F2937' } }, { schemaVersion: 4 });
    await migrateWhiteboard(doc, {});
    expect(boardElements(doc).get('n')!.get('text')).toBe('x');
    expect(boardElements(doc).get('d')!.get('stroke')).toBe('#1F2937');
  });

  it('skips a step a peer completed while the images were being stored', async () => {
    const doc = legacyBoard({ i: { type: 'image', src: PNG }, n: { type: 'note', text: 'x' } });
    const { imageStore } = store(async () => {
      // The peer's whole migration arrives meanwhile.
      const peer = new Y.Doc();
      Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
      boardMeta(peer).set('schemaVersion', 3);
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer));
      return { asset: 'a-1' };
    });
    expect(await migrateWhiteboard(doc, { imageStore })).toEqual([]);
    expect(boardElements(doc).get('n')!.get('text')).toBe('x');
    expect(metaOf(doc)).toEqual({ schemaVersion: 3 });
  });

  it('counts steps in doneSteps as completed and writes only with the migration origin', async () => {
    const doc = legacyBoard({}, { schemaVersion: 1, doneSteps: [3] });
    expect([...completedMigrationSteps(doc)].sort()).toEqual([1, 3]);
    const origins = new Set<unknown>();
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.add(tr.origin));
    await migrateWhiteboard(doc, {});
    expect(schemaVersionOf(doc)).toBe(3);
    expect([...origins]).toEqual([whiteboardMigrationOrigin]);
  });

  it('does nothing read-only, and a second run of the same board waits its turn', async () => {
    const doc = legacyBoard({ i: { type: 'image', src: PNG } });
    expect(await migrateWhiteboard(doc, { readonly: true })).toEqual([]);
    let release: () => void = () => {};
    const { imageStore } = store(() => new Promise((resolve) => (release = () => resolve({ asset: 'a-1' }))));
    const first = migrateWhiteboard(doc, { imageStore });
    expect(await migrateWhiteboard(doc, { imageStore })).toEqual([]);
    release();
    expect(await first).toEqual([1, 2, 3]);
  });
});

describe('legacy images', () => {
  it('stores data addresses, keeps asset ids without storage and drops src beside an asset', async () => {
    const doc = legacyBoard({
      a: { type: 'image', src: PNG },
      b: { type: 'image', src: UUID, quality: 'eco' },
      c: { type: 'image', src: PNG, asset: 'kept' }
    });
    const { calls, imageStore } = store(async () => ({ asset: 'a-1', variants: { normal: 'a-n' } }));
    expect(await migrateWhiteboard(doc, { imageStore })).toEqual([1, 2, 3]);
    expect(calls).toEqual([PNG]);
    expect(snap(doc, 'a')).toMatchObject({ asset: 'a-1', variants: { normal: 'a-n' }, quality: 'normal' });
    expect(snap(doc, 'b')).toMatchObject({ asset: UUID, quality: 'eco' });
    expect(snap(doc, 'c')).toMatchObject({ asset: 'kept' });
    for (const id of ['a', 'b', 'c']) expect('src' in snap(doc, id)).toBe(false);
  });

  it('an image whose src is an asset id converts without any storage call', async () => {
    const doc = legacyBoard({ b: { type: 'image', src: UUID } });
    const { calls, imageStore } = store(async () => ({ asset: 'never' }));
    expect(await migrateWhiteboard(doc, { imageStore })).toEqual([1, 2, 3]);
    expect(calls).toEqual([]);
    expect(snap(doc, 'b').asset).toBe(UUID);
    expect('variants' in snap(doc, 'b')).toBe(false);
  });

  it('leaves an unreadable source in place for good and a failed one for later', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const doc = legacyBoard({ bad: { type: 'image', src: 'https://ailleurs/x.png' }, fail: { type: 'image', src: PNG } });
    const skip = new Set<string>();
    const failing = store(async () => {
      throw new Error('disque plein');
    });
    expect(await migrateWhiteboard(doc, { imageStore: failing.imageStore, skip })).toEqual([1, 3]);
    expect(metaOf(doc)).toEqual({ schemaVersion: 1, doneSteps: [3] });
    expect(skip).toEqual(new Set(['https://ailleurs/x.png']));
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      '[whiteboard] source d’image illisible, laissée telle quelle :',
      '[whiteboard] image non convertie (nouvel essai plus tard) :'
    ]);
    const working = store(async () => ({ asset: 'a-1' }));
    expect(await migrateWhiteboard(doc, { imageStore: working.imageStore, skip })).toEqual([2]);
    expect(working.calls).toEqual([PNG]);
    expect(metaOf(doc)).toEqual({ schemaVersion: 3 });
    expect(snap(doc, 'bad').src).toBe('https://ailleurs/x.png');
  });

  it('converts images an older client added later without touching meta', async () => {
    const doc = legacyBoard({ a: { type: 'image', src: PNG } }, { schemaVersion: 3 });
    const { imageStore } = store(async () => ({ asset: 'a-1' }));
    expect(await convertLegacyImages(doc, {})).toBe(0);
    expect(await convertLegacyImages(doc, { imageStore, readonly: true })).toBe(0);
    expect(await convertLegacyImages(doc, { imageStore })).toBe(1);
    expect(snap(doc, 'a').asset).toBe('a-1');
    expect(metaOf(doc)).toEqual({ schemaVersion: 3 });
  });
});

describe('ink colour and texts', () => {
  it.each([
    ['draw', 'stroke', '#1F2937', 'auto'],
    ['text', 'fill', '#1f2937', 'auto'],
    ['shape', 'stroke', '#1f2937', 'auto'],
    ['connector', 'stroke', '#1f2937', 'auto'],
    ['shape', 'fill', '#1f2937', '#1f2937'],
    ['note', 'color', '#1f2937', '#1f2937'],
    ['draw', 'stroke', '#1f2938', '#1f2938']
  ])('%s.%s %s becomes %s', async (type, field, before, after) => {
    const doc = legacyBoard({ e: { type, [field]: before } });
    await migrateWhiteboard(doc, {});
    expect(boardElements(doc).get('e')!.get(field)).toBe(after);
  });

  it.each([
    ['a string', 'un\ndeux', [[{ text: 'un' }], [{ text: 'deux' }]]],
    ['a plain CRDT text', new Y.Text('vieux'), [[{ text: 'vieux' }]]],
    ['missing text', undefined, []],
    ['an address inside a line', 'voir https://a.fr ici', [[{ text: 'voir ' }, { text: 'https://a.fr', marks: { link: 'https://a.fr/' } }, { text: ' ici' }]]]
  ])('a note with %s becomes rich text', async (_name, text, runs) => {
    const doc = legacyBoard({ n: { type: 'note', ...(text === undefined ? {} : { text }) } });
    await migrateWhiteboard(doc, {});
    expect(boardElements(doc).get('n')!.get('text')).toBeInstanceOf(Y.XmlFragment);
    expect(snap(doc, 'n').rich!.map((b) => b.runs)).toEqual(runs);
  });

  it.each<[string, string, string, string | null, string | undefined]>([
    ['equal to its address', 'https://exemple.fr/page', 'https://exemple.fr/page', 'https://exemple.fr/page', undefined],
    ['trimmed text equal to the address', '  https://exemple.fr  ', ' https://exemple.fr ', 'https://exemple.fr/', undefined],
    ['www form normalising to the address', 'www.exemple.fr', 'https://www.exemple.fr/', 'https://www.exemple.fr/', undefined],
    ['mailto address', 'mailto:a@b.fr', 'mailto:a@b.fr', 'mailto:a@b.fr', undefined],
    ['address pointing elsewhere', 'Notre site', 'https://exemple.fr', null, 'https://exemple.fr'],
    ['text holding another address', 'https://autre.fr', 'https://exemple.fr', 'https://autre.fr/', 'https://exemple.fr'],
    ['address without host', 'http:', 'http:', null, 'http:'],
    ['unaccepted scheme', 'ftp://x.fr', 'ftp://x.fr', null, 'ftp://x.fr']
  ])('a text element %s', async (_name, text, linkUrl, mark, keptLinkUrl) => {
    const doc = legacyBoard({ t: { type: 'text', text, linkUrl } });
    await migrateWhiteboard(doc, {});
    const snapshot = snap(doc, 't');
    const links = snapshot.rich!.flatMap((b) => b.runs).map((r) => ('text' in r ? (r.marks?.link ?? null) : null));
    expect(links.every((link) => link === mark)).toBe(true);
    expect(snapshot.linkUrl).toBe(keptLinkUrl);
  });

  it('converts texts an older client wrote later, and nothing when none need it', () => {
    const doc = legacyBoard({ a: { type: 'note', text: 'x' }, b: { type: 'shape', text: 'y' }, c: { type: 'frame', name: 'z' } }, { schemaVersion: 3 });
    expect(convertLegacyTexts(doc, { readonly: true })).toBe(0);
    expect(convertLegacyTexts(doc, {})).toBe(2);
    expect(convertLegacyTexts(doc, {})).toBe(0);
    expect(snap(doc, 'b').text).toBe('y');
  });
});
