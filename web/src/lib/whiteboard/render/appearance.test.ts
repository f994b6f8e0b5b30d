import { describe, expect, it } from 'vitest';
import {
  cardSignature,
  cardSize,
  contrastInk,
  elementBounds,
  elementRect,
  elementTextStyle,
  fontStyleString,
  linkTarget,
  nearestFontSizeStep,
  resolveInk,
  showsLinkBadge,
  textElementLink,
  voteBadgeInk,
  wrapWithEllipsis
} from './appearance';

describe('inks', () => {
  it.each([
    ['#fff3b0', false, '#000000'],
    ['#1a66d2', false, '#ffffff'],
    ['  #FFF ', false, '#000000'],
    ['#00000000', false, '#000000'],
    ['#00000000', true, '#ffffff'],
    ['transparent', false, '#000000'],
    ['transparent', true, '#ffffff'],
    ['#ffffff80', true, '#000000'],
    ['#00000080', false, '#000000'],
    [undefined, true, '#ffffff']
  ])('contrast ink over %j (dark %s) is %s', (background, dark, ink) => {
    expect(contrastInk(background, dark)).toBe(ink);
  });

  it.each([
    ['auto', false, '#000000'],
    [undefined, true, '#ffffff'],
    ['', true, '#ffffff'],
    ['#ff0000', true, '#ff0000']
  ])('resolves %j (dark %s) to %s', (colour, dark, ink) => {
    expect(resolveInk(colour, dark)).toBe(ink);
  });

  it('gives vote badges a softened ink unless the vote is mine', () => {
    expect(voteBadgeInk('#fff3b0', true, false)).toBe('#000000');
    expect(voteBadgeInk('#fff3b0', false, false)).toBe('rgba(0, 0, 0, 0.6)');
    expect(voteBadgeInk('#1a66d2', false, false)).toBe('rgba(255, 255, 255, 0.78)');
  });
});

describe('text styles', () => {
  it.each([
    [{ fontStyle: 'italic', fontWeight: 'bold' }, 'italic bold'],
    [{ fontWeight: 'bold' }, 'bold'],
    [{}, 'normal']
  ])('font string of %j', (style, text) => expect(fontStyleString(style)).toBe(text));

  it.each([
    [16, 's'],
    [30, 'l'],
    [18, 'm'],
    [100, 'xl'],
    [1, 's']
  ])('nearest step of %d is %s', (size, step) => expect(nearestFontSizeStep(size)).toBe(step));

  it('insets a note and picks its ink by contrast', () => {
    const style = elementTextStyle({ type: 'note', width: 200, height: 100, color: '#1a66d2' }, false)!;
    expect(style).toMatchObject({ fontSize: 14, align: 'left', verticalAlign: 'top', color: '#ffffff', fontFamily: 'Inter, sans-serif' });
    expect(style.box).toEqual({ x: 10, y: 8, width: 180, height: 84 });
  });

  it.each([
    ['solid fill', { fill: '#1a66d2' }, '#ffffff'],
    ['hachure fill', { fill: '#1a66d2', fillStyle: 'hachure' }, '#000000'],
    ['own text colour', { fill: '#1a66d2', fillStyle: 'hachure', textColor: '#123456' }, '#123456']
  ])('shape text colour with %s', (_name, fields, colour) => {
    expect(elementTextStyle({ type: 'shape', shape: 'rect', width: 100, height: 50, ...fields }, false)!.color).toBe(colour);
  });

  it('centres the text box inside the shape insets', () => {
    expect(elementTextStyle({ type: 'shape', shape: 'triangle', width: 100, height: 100 }, false)!.box).toEqual({ x: 33, y: 58, width: 34, height: 34 });
    expect(elementTextStyle({ type: 'shape', shape: 'rect', width: 100, height: 10 }, false)!.box.height).toBeCloseTo(20.8);
  });

  it('colours a linked text with the accent ink', () => {
    expect(elementTextStyle({ type: 'text', width: 100, text: 'https://exemple.fr' }, true)!.color).toBe('#8ab4f8');
    expect(elementTextStyle({ type: 'text', width: 100, text: 'bonjour', fill: 'auto' }, true)!.color).toBe('#ffffff');
    expect(elementTextStyle({ type: 'draw' }, true)).toBeNull();
  });
});

describe('links', () => {
  const linkedRuns = [{ kind: 'paragraph', runs: [{ text: 'site', marks: { link: 'https://exemple.fr/' } }] }];
  it.each([
    ['same address as its runs', { type: 'text', rich: linkedRuns, text: 'site', linkUrl: 'https://exemple.fr/' }, false],
    ['another address', { type: 'text', rich: linkedRuns, text: 'site', linkUrl: 'https://autre.fr/' }, true],
    ['an object link', { type: 'note', linkObjectId: 'o1' }, true],
    ['a refused address', { type: 'shape', linkUrl: 'javascript:alert(1)' }, false],
    ['a kind without links', { type: 'frame', linkUrl: 'https://exemple.fr/' }, false]
  ])('badge with %s', (_name, element, badge) => {
    expect(showsLinkBadge(element)).toBe(badge);
  });

  it.each([
    [{ type: 'card', objectId: 'o1' }, { kind: 'object', id: 'o1' }],
    [{ type: 'card' }, null],
    [{ type: 'image', linkUrl: 'https://exemple.fr' }, { kind: 'url', url: 'https://exemple.fr/' }],
    [{ type: 'image', linkUrl: 'javascript:alert(1)' }, null],
    [{ type: 'text', text: 'www.exemple.fr' }, { kind: 'url', url: 'https://www.exemple.fr/' }],
    [{ type: 'text', text: 'www.exemple' }, null],
    [{ type: 'note', linkObjectId: 'o2', linkUrl: 'https://exemple.fr' }, { kind: 'object', id: 'o2' }],
    [{ type: 'draw', linkUrl: 'https://exemple.fr' }, null]
  ])('target of %j', (element, target) => {
    expect(linkTarget(element)).toEqual(target);
  });

  it('reads the shared link of rich runs', () => {
    expect(textElementLink({ type: 'text', rich: linkedRuns })).toBe('https://exemple.fr/');
    expect(textElementLink({ type: 'text', rich: [{ kind: 'paragraph', runs: [{ text: 'x', marks: { link: 'javascript:x' } }] }] })).toBeNull();
  });
});

describe('cards and wrapping', () => {
  it.each([
    [{ width: 0 }, { width: 240, height: 72 }],
    [{ width: -5, height: 100 }, { width: 240, height: 100 }],
    [{ width: 300, height: 'x' }, { width: 300, height: 72 }]
  ])('card size of %j', (card, size) => expect(cardSize(card)).toEqual(size));

  it('signs a card from what its drawing shows', () => {
    expect(cardSignature(null)).toBe('');
    expect(cardSignature({ status: 'ok', kind: 'page', title: 'T', icon: { kind: 'emoji', emoji: '📄' } })).toBe('["ok","page","T","","","e:📄"]');
    expect(cardSignature({ status: 'ok', kind: 'page', title: 'T', typeName: 'Note', color: '#f00', icon: { kind: 'image', key: 'k' } })).toBe('["ok","page","T","Note","#f00","i:k"]');
    // A default icon changes with its glyph: a card whose object becomes a whiteboard is drawn again.
    const glyph = (g: 'object' | 'whiteboard') => cardSignature({ status: 'ok', kind: 'object', title: 'T', icon: { kind: 'default', glyph: g } });
    expect(glyph('object')).toBe('["ok","object","T","","","d:object"]');
    expect(glyph('object')).not.toBe(glyph('whiteboard'));
  });

  const measure = (text: string) => [...text].length * 10;
  it('ends the last kept line with an ellipsis within the width', () => {
    const lines = wrapWithEllipsis('un titre vraiment beaucoup trop long pour deux lignes', 100, 2, measure);
    expect(lines).toHaveLength(2);
    expect(lines[1].endsWith('…')).toBe(true);
    for (const line of lines) expect(measure(line)).toBeLessThanOrEqual(100);
  });

  it.each([
    ['fits', 'a b c', 50, 3, ['a b c']],
    ['long word broken by characters', 'abcdefghijkl', 50, 3, ['abcde', 'fghij', 'kl']],
    ['no words', '   ', 50, 3, []],
    ['no lines allowed', 'abc', 50, 0, []],
    // The ellipsis alone is wider than the width: the line stops at empty.
    ['ellipsis wider than the width', 'aaaa bbbb', 5, 1, ['…']]
  ])('%s', (_name, text, width, lines, expected) => {
    expect(wrapWithEllipsis(text, width, lines, measure)).toEqual(expected);
  });
});

describe('bounds', () => {
  it.each([
    [{ type: 'card', x: 1, y: 2, width: 0 }, { x: 1, y: 2, width: 240, height: 72 }],
    [{ type: 'text', x: 0, y: 0, width: 50 }, { x: 0, y: 0, width: 50, height: 18 * 1.3 }],
    [{ type: 'text', x: 0, y: 0, width: 50, fontSize: 10 }, { x: 0, y: 0, width: 50, height: 13 }],
    [{ type: 'draw', x: 10, y: 10, points: [0, 0, 5, -5, 20, 3] }, { x: 10, y: 5, width: 20, height: 8 }],
    [{ type: 'draw', x: 10, y: 10, points: [0] }, { x: 10, y: 10, width: 1, height: 1 }],
    [{ type: 'note', x: 1, y: 2, width: 3, height: 4 }, { x: 1, y: 2, width: 3, height: 4 }],
    [{ type: 'connector', x1: 0, y1: 0, x2: 1, y2: 1 }, null]
  ])('of %j', (element, box) => expect(elementBounds(element)).toEqual(box));

  it('takes a connector rectangle from its ends and falls back to a point', () => {
    expect(elementRect({ type: 'connector', x1: 10, y1: 5, x2: 0, y2: 20 })).toEqual({ x: 0, y: 5, width: 10, height: 15 });
    expect(elementRect({ type: 'unknown', x: 3 })).toEqual({ x: 3, y: 0, width: 0, height: 0 });
    expect(elementRect({ type: 'note' }, () => ({ x: 1, y: 1, width: 1, height: 1 }))).toEqual({ x: 1, y: 1, width: 1, height: 1 });
  });
});
