import { describe, expect, it } from 'vitest';
import {
  decodeImageDataUrl,
  fallbackImageAssets,
  imageAssetFor,
  imageQualityOptions,
  imageTypeOf,
  isAssetId,
  isTooLarge,
  mediaKindOf,
  qualityOfImages,
  videoTypeOf
} from './types';

describe('file types', () => {
  it.each([
    [{ type: 'IMAGE/PNG', name: 'x.mp4' }, 'image/png', null, { kind: 'image', mimeType: 'image/png' }],
    [{ type: 'video/webm', name: 'x.png' }, null, 'video/webm', { kind: 'video', mimeType: 'video/webm' }],
    [{ type: 'application/pdf', name: 'x.png' }, null, null, null],
    [{ type: '', name: 'photo.JPEG' }, 'image/jpeg', null, { kind: 'image', mimeType: 'image/jpeg' }],
    [{ type: '', name: 'icone.ico' }, 'image/x-icon', null, { kind: 'image', mimeType: 'image/x-icon' }],
    [{ type: '', name: 'dessin.svg' }, 'image/svg+xml', null, { kind: 'image', mimeType: 'image/svg+xml' }],
    [{ name: 'film.M4V' }, null, 'video/mp4', { kind: 'video', mimeType: 'video/mp4' }],
    [{ name: 'film.mkv' }, null, 'video/x-matroska', { kind: 'video', mimeType: 'video/x-matroska' }],
    [{ name: 'film.mov' }, null, 'video/quicktime', { kind: 'video', mimeType: 'video/quicktime' }],
    [{ name: 'sans-extension' }, null, null, null],
    [{ name: 'x.constructor' }, null, null, null],
    [{ name: 'archive.png.zip' }, null, null, null]
  ])('%j', (file, image, video, kind) => {
    expect(imageTypeOf(file)).toBe(image);
    expect(videoTypeOf(file)).toBe(video);
    expect(mediaKindOf(file)).toEqual(kind);
  });

  it('refuses files above 64 MiB', () => {
    expect([isTooLarge(64 * 1024 * 1024), isTooLarge(64 * 1024 * 1024 + 1)]).toEqual([false, true]);
  });

  it('offers the three qualities', () => {
    expect(imageQualityOptions.map((o) => [o.id, o.label, o.detail])).toEqual([
      ['eco', 'Économe', '800 px'],
      ['normal', 'Normale', '1600 px'],
      ['high', 'Haute', 'Original']
    ]);
  });
});

describe('which copy of an image to show', () => {
  const both = { asset: 'full', variants: { normal: 'n', eco: 'e' } };
  const normalOnly = { asset: 'full', variants: { normal: 'n' } };
  const none = { asset: 'full' };
  it.each([
    [both, 'high', 'full'],
    [both, 'eco', 'e'],
    [both, 'normal', 'n'],
    [both, 'bizarre', 'n'],
    [{ ...both, quality: 'eco' }, undefined, 'e'],
    [normalOnly, 'eco', 'n'],
    [{ ...normalOnly, quality: 'eco' }, undefined, 'n'],
    [none, 'eco', 'full'],
    [none, 'normal', 'full'],
    [{ asset: 'full', variants: { eco: 'e' } }, undefined, 'full'],
    [{ variants: 'oops' }, 'high', null]
  ])('%j at %s shows %s', (image, quality, expected) => {
    expect(imageAssetFor(image, quality)).toBe(expected);
  });

  it.each([
    [{ ...both, quality: 'high' }, ['n', 'e']],
    [{ ...both, quality: 'eco' }, ['n', 'full']],
    [both, ['e', 'full']],
    [{ ...normalOnly, quality: 'eco' }, ['full']],
    [none, []]
  ])('fallbacks of %j', (image, expected) => {
    expect(fallbackImageAssets(image)).toEqual(expected);
  });

  it.each([
    [[], null],
    [[{}, { quality: 'normal' }], 'normal'],
    [[{ quality: 'eco' }, { quality: 'eco' }], 'eco'],
    [[{ quality: 'eco' }, {}], 'mixed']
  ])('quality of %j', (images, expected) => {
    expect(qualityOfImages(images)).toBe(expected);
  });
});

describe('data addresses', () => {
  const png = [137, 80, 78, 71, 13, 10, 26, 10, 0, 1];
  const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
  it.each([
    ['declared png', `data:image/png;base64,${b64(png)}`, 'image/png', png],
    ['octet-stream with a PNG signature', `data:application/octet-stream;base64,${b64(png)}`, 'image/png', png],
    ['base64 in any case, spaces in the payload', `data:Image/JPEG ; BASE64 ,${b64([255, 216, 255, 1]).replace(/(.{2})/, '$1 \n')}`, 'image/jpeg', [255, 216, 255, 1]],
    ['percent-encoded base64', `data:;base64,${encodeURIComponent(b64([71, 73, 70, 56, 57, 97]))}`, 'image/gif', [71, 73, 70, 56, 57, 97]],
    ['webp signature', `data:;base64,${b64([82, 73, 70, 70, 0, 0, 0, 0, 87, 69, 66, 80])}`, 'image/webp', [82, 73, 70, 70, 0, 0, 0, 0, 87, 69, 66, 80]],
    ['bmp needs more than 14 bytes', `data:;base64,${b64([66, 77, ...new Array(13).fill(0)])}`, 'image/bmp', [66, 77, ...new Array(13).fill(0)]],
    ['short bmp', `data:;base64,${b64([66, 77, 0, 0])}`, null, null],
    ['svg text after a byte-order mark and spaces', 'data:text/plain,%EF%BB%BF  %3CSVG xmlns="x"/>', 'image/svg+xml', null],
    ['xml text', 'data:,<?xml version="1.0"?><svg/>', 'image/svg+xml', null],
    ['plain text', 'data:,bonjour', null, null],
    ['unknown header bytes', `data:application/octet-stream;base64,${b64([1, 2, 3, 4])}`, null, null],
    ['no comma', 'data:image/png;base64', null, null],
    ['not a data address', 'https://exemple.fr/x.png', null, null],
    ['broken base64', 'data:image/png;base64,@@@', null, null],
    ['empty payload', 'data:image/png;base64,', null, null],
    ['utf-8 characters', 'data:image/svg+xml,<svg>é</svg>', 'image/svg+xml', [...new TextEncoder().encode('<svg>é</svg>')]]
  ])('%s', (_name, text, mimeType, bytes) => {
    const decoded = decodeImageDataUrl(text);
    expect(decoded?.mimeType ?? null).toBe(mimeType);
    if (bytes) expect([...decoded!.bytes]).toEqual(bytes);
  });

  it.each([
    ['0f8fad5b-d9cb-469f-a165-70867728950e', true],
    ['0F8FAD5B-D9CB-469F-A165-70867728950E', true],
    ['0f8fad5b-d9cb-469f-a165-70867728950', false],
    ['0f8fad5bd9cb469fa16570867728950e', false],
    [' 0f8fad5b-d9cb-469f-a165-70867728950e', false],
    ['../../etc/passwd', false],
    [42, false]
  ])('isAssetId %j', (text, expected) => {
    expect(isAssetId(text)).toBe(expected);
  });
});
