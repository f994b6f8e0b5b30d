import { describe, expect, it, vi } from 'vitest';
import { BROKEN_PREVIEW_HTML, contentBytes, deletionLine, NO_PREVIEW_HTML, previewHtml } from './trash';

describe('trash entry texts', () => {
  it.each([
    [new Date(2026, 2, 5, 14, 7).getTime() / 1000, 'Supprimé le 05/03/2026 14:07'],
    [0, null],
    [undefined, null],
    [null, null],
    [Number.NaN, null],
    ['1700000000', null]
  ])('deletion time %j', (deletedAt, expected) => {
    expect(deletionLine(deletedAt)).toBe(expected);
  });

  it.each<[string, unknown, Uint8Array | null | 'throws']>([
    ['no content', null, null],
    ['absent', undefined, null],
    ['an empty list', [], null],
    ['bytes', [1, 2, 255], new Uint8Array([1, 2, 255])],
    ['a byte array', new Uint8Array([7]), new Uint8Array([7])],
    ['a value out of range', [1, 256], 'throws'],
    ['a text in the list', [1, 'a'], 'throws'],
    ['a text', 'AQID', 'throws']
  ])('content of %s', (_case, state, expected) => {
    if (expected === 'throws') expect(() => contentBytes(state)).toThrow();
    else expect(contentBytes(state)).toEqual(expected);
  });

  it('previews through the renderer, and says when there is nothing or it breaks', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const render = vi.fn(() => '<p>texte</p>');
    expect(previewHtml([1, 2], render)).toBe('<p>texte</p>');
    expect(render).toHaveBeenCalledWith(new Uint8Array([1, 2]));
    expect(previewHtml(null, render)).toBe(NO_PREVIEW_HTML);
    expect(previewHtml([1, 2], () => { throw new Error('mise à jour corrompue'); })).toBe(BROKEN_PREVIEW_HTML);
    expect(previewHtml({ bytes: [1] }, render)).toBe(BROKEN_PREVIEW_HTML);
    expect(render).toHaveBeenCalledTimes(1);
  });
});
