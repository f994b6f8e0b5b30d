import { describe, expect, it, vi } from 'vitest';
import { CommandError } from '$lib/api/command';
import { insertElement } from '../model/document';
import type { WhiteboardImageResolver } from '../media/resolver';
import { failedImagesMessage, tooLargeMessage } from './media';
import { pickedFile, storedAssetOf } from '../media/picked';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();

type Stored = { width: number; height: number; fail?: boolean; refusal?: string };

/** A media store that stores by name: sizes from the table, "fail" failing to read, "refusal" the native side's answer. */
function fakeStore(sizes: Record<string, Stored> = {}) {
  const stored: { name: string; type: string }[] = [];
  let next = 0;
  const store = async (blob: Blob) => {
    const name = (blob as File).name ?? '';
    const size = sizes[name] ?? { width: 100, height: 100 };
    if (size.fail) throw new Error('illisible');
    if (size.refusal) throw new CommandError('insert_asset_raw', { byteLength: blob.size }, size.refusal);
    stored.push({ name, type: blob.type });
    return { asset: `asset-${++next}`, width: size.width, height: size.height };
  };
  const images = {
    workspaceId: 'ws',
    peek: () => null,
    load: () => new Promise(() => {}),
    storeImage: store,
    storeVideo: async (blob: Blob) => ({ ...(await store(blob)), poster: 'poster-1', duration: 12 }),
    importAsset: async () => null,
    importVideo: async () => null,
    videoSource: async () => null,
    dispose: () => {}
  };
  return { images: images as unknown as WhiteboardImageResolver, stored };
}

const file = (name: string, type: string, size?: number) => {
  const made = new File([new Uint8Array(4)], name, { type });
  if (size !== undefined) Object.defineProperty(made, 'size', { value: size });
  return made;
};

const elementsOf = (made: ReturnType<typeof board>) =>
  [...made.doc.getMap('elements').values()].map((map) => Object.fromEntries((map as unknown as Map<string, unknown>).entries()));

describe('the messages', () => {
  it.each([
    [1, 1, 'L’image n’a pas pu être ajoutée'],
    [3, 3, 'Les images n’ont pas pu être ajoutées'],
    [1, 3, '1 image sur 3 n’a pas pu être ajoutée'],
    [2, 5, '2 images sur 5 n’ont pas pu être ajoutées'],
    [0, 4, null]
  ])('%s failed of %s images', (failed, images, text) => {
    expect(failedImagesMessage(failed, images)).toBe(text);
  });

  it.each([
    ['clip.mp4', 'video', '« clip.mp4 » dépasse 64 Mo : vidéo non ajoutée'],
    ['a.png', 'image', '« a.png » dépasse 64 Mo : image non ajoutée'],
    [undefined, 'image', 'Image trop lourde (plus de 64 Mo) : non ajoutée'],
    [undefined, 'video', 'Vidéo trop lourde (plus de 64 Mo) : non ajoutée']
  ] as const)('too large: %s (%s)', (name, kind, text) => {
    expect(tooLargeMessage(name, kind)).toBe(text);
  });
});

describe('inserting files', () => {
  it.each([
    ['storing media', true],
    ['that stores no media', false]
  ])('skips a file whose declared type is not media, whatever its name, without a word, on a board %s', async (_board, storing) => {
    const onNotify = vi.fn();
    const { images, stored } = fakeStore();
    const made = board({ onNotify, ...(storing ? { images } : {}) });
    await made.controller.insertMediaFiles([file('photo.png', 'application/octet-stream')], { x: 10, y: 10 });
    expect(stored).toEqual([]);
    expect(onNotify).not.toHaveBeenCalled();
    expect(made.doc.getMap('elements').size).toBe(0);
  });

  it('hands the store a file the program\'s dialog stored still marked as stored, once typed by its name', async () => {
    const { images } = fakeStore();
    const seen: (string | undefined)[] = [];
    const store = images.storeImage;
    const made = board({ images: { ...images, storeImage: (blob: Blob) => (seen.push(storedAssetOf(blob)), store(blob)) } as WhiteboardImageResolver });
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Uint8Array([1, 2, 3])));
    const picked = await pickedFile('ws', { asset_id: 'stored-1', file_name: 'photo.JPG' });
    await made.controller.insertMediaFiles([picked]);
    expect(seen).toEqual(['stored-1']);
    expect(elementsOf(made)).toHaveLength(1);
  });

  it('lays five images out in three columns and two rows around the drop point, each 320 on its long side', async () => {
    const sizes = { 'wide.png': { width: 1000, height: 500 } };
    const { images } = fakeStore(sizes);
    const made = board({ images });
    const files = ['wide.png', 'b.png', 'c.png', 'd.png', 'e.png'].map((name) => file(name, 'image/png'));
    await made.controller.insertMediaFilesAt(files, { x: 500, y: 400 });
    const placed = elementsOf(made).sort((a, b) => (a.y as number) - (b.y as number) || (a.x as number) - (b.x as number));
    expect(placed).toHaveLength(5);
    expect(new Set(placed.map((e) => e.y)).size).toBeGreaterThanOrEqual(2);
    const wide = placed.find((e) => e.width === 320 && e.height === 160)!;
    expect(wide).toMatchObject({ type: 'image', quality: 'normal' });
    const left = Math.min(...placed.map((e) => e.x as number));
    const right = Math.max(...placed.map((e) => (e.x as number) + (e.width as number)));
    expect((left + right) / 2).toBeCloseTo(500);
    expect(right - left).toBeCloseTo(3 * 320 + 2 * 24);
    expect(made.controller.getSelection()).toHaveLength(5);
  });

  it('images added while the pen is in hand give the select tool back, the images selected', async () => {
    const onToolChange = vi.fn();
    const made = board({ images: fakeStore().images, onToolChange });
    made.controller.setTool('pen');
    await made.controller.insertMediaFilesAt([file('a.png', 'image/png')], { x: 0, y: 0 });
    expect(made.controller.getTool()).toBe('select');
    expect(onToolChange).toHaveBeenLastCalledWith('select');
    expect(made.controller.getSelection()).toEqual([elementsOf(made)[0].id]);
  });

  it('adds and selects the two images that stored when one of three fails, with one message', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onNotify = vi.fn();
    const { images } = fakeStore({ 'bad.png': { width: 1, height: 1, fail: true } });
    const made = board({ onNotify, images });
    await made.controller.insertMediaFilesAt([file('a.png', 'image/png'), file('bad.png', 'image/png'), file('c.png', 'image/png')], { x: 0, y: 0 });
    expect(onNotify).toHaveBeenCalledWith('1 image sur 3 n’a pas pu être ajoutée', 'error');
    expect(elementsOf(made)).toHaveLength(2);
    expect(made.controller.getSelection()).toHaveLength(2);
  });

  const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
  const FULL = 'Espace disque insuffisant.';
  it.each<[string, Record<string, Stored>, string[], [string, string][]]>([
    ['one image', { 'a.png': { width: 1, height: 1, refusal: READ_ONLY } }, ['a.png'], [[READ_ONLY, 'error']]],
    [
      'every image, for the same reason',
      { 'a.png': { width: 1, height: 1, refusal: READ_ONLY }, 'b.png': { width: 1, height: 1, refusal: READ_ONLY } },
      ['a.png', 'b.png'],
      [[READ_ONLY, 'error']]
    ],
    [
      'one image of three, another unreadable',
      { 'a.png': { width: 1, height: 1, refusal: FULL }, 'bad.png': { width: 1, height: 1, fail: true } },
      ['a.png', 'bad.png', 'c.png'],
      [[FULL, 'error'], ['1 image sur 3 n’a pas pu être ajoutée', 'error']]
    ],
    ['a video', { 'clip.mp4': { width: 1, height: 1, refusal: FULL } }, ['clip.mp4'], [['Ajout de la vidéo…', 'info'], [FULL, 'error']]],
    [
      'a video beside an unreadable image',
      { 'clip.mp4': { width: 1, height: 1, refusal: FULL }, 'bad.png': { width: 1, height: 1, fail: true } },
      ['clip.mp4', 'bad.png', 'c.png'],
      [['Ajout de la vidéo…', 'info'], [FULL, 'error'], ['1 image sur 2 n’a pas pu être ajoutée', 'error']]
    ],
    [
      'no video, one it could not read',
      { 'clip.mp4': { width: 1, height: 1, fail: true } },
      ['clip.mp4'],
      [['Ajout de la vidéo…', 'info'], ['« clip.mp4 » n’est pas lisible : vidéo non ajoutée', 'error']]
    ]
  ])('says why the native side refused to store %s', async (_, sizes, names, told) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onNotify = vi.fn();
    const { images, stored } = fakeStore(sizes);
    const made = board({ onNotify, images, videoPlayback: false });
    await made.controller.insertMediaFilesAt(names.map((name) => file(name, name.endsWith('.mp4') ? 'video/mp4' : 'image/png')), { x: 0, y: 0 });
    expect(onNotify.mock.calls).toEqual(told);
    expect(elementsOf(made)).toHaveLength(stored.length);
  });

  it('refuses a 70 MB video by name and still inserts the other files, typed by their extension', async () => {
    const onNotify = vi.fn();
    const { images, stored } = fakeStore();
    const made = board({ onNotify, images });
    await made.controller.insertMediaFiles([file('clip.mp4', 'video/mp4', 70_000_000), file('photo.JPG', '')]);
    expect(onNotify).toHaveBeenCalledWith('« clip.mp4 » dépasse 64 Mo : vidéo non ajoutée', 'error');
    expect(stored).toEqual([{ name: 'photo.JPG', type: 'image/jpeg' }]);
    expect(elementsOf(made)).toHaveLength(1);
  });

  it('writes a video with its poster and duration, after saying it is being added', async () => {
    const onNotify = vi.fn();
    const { images } = fakeStore();
    const made = board({ onNotify, images, videoPlayback: false });
    await made.controller.insertMediaFiles([file('film.webm', 'video/webm')]);
    expect(onNotify).toHaveBeenCalledWith('Ajout de la vidéo…', 'info');
    expect(elementsOf(made)[0]).toMatchObject({ type: 'video', asset: 'asset-1', poster: 'poster-1', duration: 12 });
  });

  it.each([
    ['a pointer gesture', (made: ReturnType<typeof board>) => made.controller.beginGesture({ kind: 'shape', start: { x: 0, y: 0 } })],
    ['a text being typed', (made: ReturnType<typeof board>) => made.controller.history.begin()]
  ])('inserts during %s without touching the tool or the selection', async (_case, busy) => {
    const { images } = fakeStore();
    const made = board({ images });
    insertElement(made.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 100 }, 'seed');
    made.controller.setTool('note');
    made.controller.setSelection(['n']);
    busy(made);
    await made.controller.insertMediaFiles([file('a.png', 'image/png')]);
    if (made.controller.history.isSessionOpen()) made.controller.history.end();
    made.controller.cancelActiveGesture();
    expect(made.controller.getTool()).toBe('note');
    expect(made.controller.getSelection()).toEqual(['n']);
    expect(elementsOf(made)).toHaveLength(2);
  });

  it('writes nothing once the view is gone while storing', async () => {
    const { images } = fakeStore();
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const slow = { ...images, storeImage: async (blob: Blob) => (await gate, images.storeImage(blob)) };
    const made = board({ images: slow as WhiteboardImageResolver });
    const inserting = made.controller.insertMediaFiles([file('a.png', 'image/png')]);
    made.controller.destroy();
    release();
    await inserting;
    expect(made.doc.getMap('elements').size).toBe(0);
  });

  it('says the media are unavailable without a media store', async () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    await made.controller.insertMediaFiles([file('a.png', 'image/png')]);
    expect(onNotify).toHaveBeenCalledWith('Images indisponibles ici', 'error');
  });
});

describe('the clipboard image', () => {
  it.each([
    ['no image', () => Promise.reject(new Error('vide')), false, 0],
    ['an image', async () => ({ rgba: new Uint8Array(16), width: 2, height: 2 }), true, 1]
  ])('%s', async (_case, read, answer, count) => {
    const { images } = fakeStore();
    const made = board({ images });
    const media = made.controller.media.media as unknown as { host: Record<string, unknown> };
    media.host.readClipboardImage = read;
    media.host.encodePng = async () => new File([new Uint8Array(8)], '', { type: 'image/png' });
    expect(await made.controller.pasteImageFromClipboard({ x: 0, y: 0 })).toBe(answer);
    expect(made.doc.getMap('elements').size).toBe(count);
  });

  it('stores a PNG of the browser’s clipboard as it is, encoding nothing', async () => {
    const { images } = fakeStore();
    const storeImage = vi.spyOn(images, 'storeImage');
    const made = board({ images });
    const media = made.controller.media.media as unknown as { host: Record<string, unknown> };
    const png = new Blob([new Uint8Array(8)], { type: 'image/png' });
    const encodePng = vi.fn();
    media.host.readClipboardImage = async () => ({ png });
    media.host.encodePng = encodePng;
    expect(await made.controller.pasteImageFromClipboard({ x: 0, y: 0 })).toBe(true);
    expect(encodePng).not.toHaveBeenCalled();
    expect(storeImage).toHaveBeenCalledWith(png);
    expect(elementsOf(made)).toMatchObject([{ type: 'image', asset: 'asset-1' }]);
  });
});

describe('replacing the selected media', () => {
  it('keeps the width and the centre, takes the new aspect and drops the crop', async () => {
    const { images } = fakeStore({ 'square.png': { width: 1000, height: 1000 } });
    const made = board({ images });
    insertElement(
      made.doc,
      { id: 'img', type: 'image', asset: 'old', variants: { normal: 'old-n' }, crop: { x: 0.1, y: 0, width: 0.5, height: 1 }, x: 100, y: 100, width: 400, height: 300 },
      'seed'
    );
    made.controller.setSelection(['img']);
    await made.controller.replaceSelectedImage(file('square.png', 'image/png'));
    const image = made.controller.snapshot('img')!;
    expect(image).toMatchObject({ asset: 'asset-1', x: 100, y: 50, width: 400, height: 400 });
    expect(image.crop).toBeUndefined();
    expect(image.variants).toBeUndefined();
    made.controller.undo();
    expect(made.controller.snapshot('img')).toMatchObject({ asset: 'old', height: 300 });
  });

  it('removes the old poster when the new video has none', async () => {
    const { images } = fakeStore();
    const noPoster = { ...images, storeVideo: async () => ({ asset: 'v2', width: 100, height: 100 }) };
    const made = board({ images: noPoster as WhiteboardImageResolver, videoPlayback: false });
    insertElement(made.doc, { id: 'v', type: 'video', asset: 'v1', poster: 'p1', duration: 3, x: 0, y: 0, width: 100, height: 100 }, 'seed');
    made.controller.setSelection(['v']);
    await made.controller.replaceSelectedVideo(file('b.mp4', 'video/mp4'));
    const video = made.controller.snapshot('v')!;
    expect(video.asset).toBe('v2');
    expect(video.poster).toBeUndefined();
    expect(video.duration).toBeUndefined();
  });

  it.each([
    ['a file that is not an image', file('notes.txt', 'text/plain'), 'Ce fichier n’est pas une image', 'error'],
    ['a locked image', file('a.png', 'image/png'), 'Élément verrouillé', undefined]
  ])('refuses %s', async (name, replacement, text, kind) => {
    const onNotify = vi.fn();
    const { images, stored } = fakeStore();
    const made = board({ images, onNotify });
    insertElement(made.doc, { id: 'img', type: 'image', asset: 'old', x: 0, y: 0, width: 10, height: 10, locked: name.includes('locked') }, 'seed');
    made.controller.setSelection(['img']);
    await made.controller.replaceSelectedImage(replacement);
    expect(onNotify).toHaveBeenCalledWith(text, kind);
    expect(stored).toEqual([]);
  });

  it.each([
    ['image', 'a.png', 'image/png'],
    ['video', 'b.mp4', 'video/mp4']
  ] as const)('says why the native side refused to store the new %s, and keeps the old one', async (kind, name, type) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onNotify = vi.fn();
    const { images } = fakeStore({ [name]: { width: 1, height: 1, refusal: 'Espace disque insuffisant.' } });
    const made = board({ images, onNotify, videoPlayback: false });
    insertElement(made.doc, { id: 'm', type: kind, asset: 'old', x: 0, y: 0, width: 10, height: 10 }, 'seed');
    made.controller.setSelection(['m']);
    await (kind === 'image' ? made.controller.replaceSelectedImage(file(name, type)) : made.controller.replaceSelectedVideo(file(name, type)));
    expect(onNotify.mock.calls.filter(([, level]) => level === 'error')).toEqual([['Espace disque insuffisant.', 'error']]);
    expect(made.controller.snapshot('m')!.asset).toBe('old');
  });

  it('writes a quality only where it differs, and nothing the second time', () => {
    const made = board();
    insertElement(made.doc, { id: 'a', type: 'image', asset: 'x', quality: 'eco', x: 0, y: 0, width: 10, height: 10 }, 'seed');
    insertElement(made.doc, { id: 'b', type: 'image', asset: 'y', x: 20, y: 0, width: 10, height: 10 }, 'seed');
    made.controller.setSelection(['a', 'b']);
    const updates = vi.fn();
    made.doc.on('update', updates);
    made.controller.setSelectedImagesQuality('eco');
    expect(updates).toHaveBeenCalledTimes(1);
    expect(made.controller.snapshot('b')!.quality).toBe('eco');
    made.controller.setSelectedImagesQuality('eco');
    expect(updates).toHaveBeenCalledTimes(1);
  });

  it('a read-only board writes no quality', () => {
    const made = board({ readonly: true });
    insertElement(made.doc, { id: 'a', type: 'image', asset: 'x', x: 0, y: 0, width: 10, height: 10 }, 'seed');
    made.controller.setSelection(['a']);
    made.controller.setSelectedImagesQuality('eco');
    expect(made.controller.snapshot('a')!.quality).toBeUndefined();
  });
});
