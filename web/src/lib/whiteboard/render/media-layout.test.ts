import { describe, expect, it } from 'vitest';
import { placeholderGlyph, placeholderRadius, playButtonDiameter, showImageCopies, videoPieces } from './media-layout';
import { IDLE_VIDEO_STATE } from '../media/players';
import { cropInPixels } from '../media/geometry';

describe('media pieces', () => {
  it.each([
    [30, 30, null],
    [40, 40, 16],
    [500, 300, 56],
    [100, 60, 24]
  ])('a %s × %s video has a play button of %s', (w, h, d) => {
    expect(playButtonDiameter(w, h)).toBe(d);
  });

  it('rounds the placeholder and draws its glyph only from 10 pixels', () => {
    expect(placeholderRadius(400, 200)).toBe(8);
    expect(placeholderRadius(20, 12)).toBe(3);
    expect(placeholderGlyph(30, 30)).toBeNull();
    const glyph = placeholderGlyph(100, 100);
    expect(glyph?.sun).toEqual({ x: 35 + 0.72 * 30, y: 38.75 + 0.18 * 30, radius: 0.11 * 30 });
    expect(glyph?.mountain).toHaveLength(5);
  });

  it('crops (0.25, 0, 0.5, 1) of a 400 × 200 picture to (100, 0, 200, 200)', () => {
    expect(cropInPixels({ x: 0.25, y: 0, width: 0.5, height: 1 }, 400, 200)).toEqual({ x: 100, y: 0, width: 200, height: 200 });
  });
});

describe('showImageCopies', () => {
  const source = (decoded: Record<string, string>, loadable: Record<string, string>) => ({
    peek: (key: string) => decoded[key] ?? null,
    load: (key: string) => (key in loadable ? Promise.resolve(loadable[key]) : Promise.reject(new Error('absent')))
  });

  it('shows an eco-only copy at once for "high", then switches to the full picture', async () => {
    const shown: string[] = [];
    const image = { asset: 'full', variants: { eco: 'eco' }, quality: 'high' };
    const key = await showImageCopies(image, source({ eco: 'eco-picture' }, { full: 'full-picture' }), (p) => shown.push(p));
    expect(shown).toEqual(['eco-picture', 'full-picture']);
    expect(key).toBe('full');
  });

  it('keeps the fallback when the full picture never loads', async () => {
    const shown: string[] = [];
    const image = { asset: 'full', variants: { eco: 'eco' }, quality: 'high' };
    const key = await showImageCopies(image, source({ eco: 'eco-picture' }, {}), (p) => shown.push(p));
    expect(shown).toEqual(['eco-picture']);
    expect(key).toBe('eco');
  });

  it('tries the copies in order and shows nothing after a cancel', async () => {
    const shown: string[] = [];
    const image = { asset: 'full', variants: { normal: 'normal', eco: 'eco' } };
    expect(await showImageCopies(image, source({}, { eco: 'eco-picture' }), (p) => shown.push(p))).toBe('eco');
    expect(shown).toEqual(['eco-picture']);
    expect(await showImageCopies(image, source({}, { normal: 'n' }), (p) => shown.push(p), () => true)).toBeNull();
    expect(shown).toEqual(['eco-picture']);
  });

  it('shows a decoded preferred copy without loading', async () => {
    const shown: string[] = [];
    await showImageCopies({ asset: 'a' }, { peek: () => 'pic', load: () => Promise.reject(new Error('no')) }, (p) => shown.push(p));
    expect(shown).toEqual(['pic']);
  });
});

describe('videoPieces', () => {
  it.each([
    ['missing, with poster', null, 'poster', 'missing', false, { picture: 'poster', placeholderVisible: false, playVisible: true, status: 'Vidéo pas encore disponible' }],
    ['missing, without poster', null, null, 'missing', false, { picture: null, placeholderVisible: true, status: 'Vidéo pas encore disponible' }],
    ['unreadable', null, null, 'unreadable', false, { status: 'Vidéo non lisible sur ce poste' }],
    ['playing', 'frame', 'poster', 'ready', true, { picture: 'frame', placeholderVisible: false, playVisible: false, status: null }],
    ['loading', null, 'poster', 'loading', false, { playVisible: true, playOpacity: 0.5 }]
  ])('shows a %s video', (_label, frame, poster, status, playing, expected) => {
    expect(videoPieces(frame, poster, { ...IDLE_VIDEO_STATE, status: status as 'ready', playing })).toMatchObject(expected);
  });
});
