import { describe, expect, it } from 'vitest';
import { badgeGlyphPlacement, frameBorderHitWidth, frameTitleHitRect, frameTitleOf, linkBadgeOf, noteTextStyle, OBJECT_LINK_GLYPH, textBoxBesideBadge, URL_LINK_GLYPH, voteBadgeOf } from './badges';

const note = (over: Record<string, unknown> = {}) => ({ id: 'n', type: 'note', x: 0, y: 0, width: 200, height: 150, ...over });
const countWidth = (text: string) => text.length * 7;

describe('link badge', () => {
  it.each([
    [{ type: 'shape', width: 100, height: 100, linkObjectId: 'o1' }, { x: 78, y: 4, size: 18, glyph: OBJECT_LINK_GLYPH }],
    [{ type: 'shape', width: 100, height: 100, linkUrl: 'https://a.example' }, { x: 78, y: 4, size: 18, glyph: URL_LINK_GLYPH }],
    [{ type: 'shape', width: 100, height: 16, linkObjectId: 'o1' }, null],
    [{ type: 'shape', width: 100, height: 100, linkUrl: 'javascript:alert(1)' }, null],
    [{ type: 'text', width: 18, fontSize: 10, linkObjectId: 'o1' }, { x: 5, y: 0, size: 13, glyph: OBJECT_LINK_GLYPH }],
    [{ type: 'shape', width: NaN, height: 100, linkObjectId: 'o1' }, null]
  ])('of %j is %j', (element, badge) => {
    const found = linkBadgeOf({ x: 0, y: 0, ...element });
    if (badge === null) expect(found).toBeNull();
    else {
      expect(found).toMatchObject({ ...badge, size: expect.closeTo(badge.size, 6), x: expect.closeTo(badge.x, 6) });
    }
  });

  it.each([
    [{ linkObjectId: 'o' }, { canOpenObjects: false }],
    [{ linkUrl: 'https://a.example' }, { canOpenUrls: false }]
  ])('is hidden for %j when the board cannot open it', (link, context) => {
    expect(linkBadgeOf({ type: 'shape', x: 0, y: 0, width: 100, height: 100, ...link }, context)).toBeNull();
  });

  it('keeps the glyph line 1.6 on screen at any badge size', () => {
    for (const size of [10, 18]) {
      const placed = badgeGlyphPlacement(size);
      expect(placed.strokeWidth * placed.scale).toBeCloseTo(1.6);
      expect(placed.offset * 2 + 16 * placed.scale).toBeCloseTo(size);
    }
  });

  it.each([
    [100, 78],
    [40, 40]
  ])('narrows a %s-wide text beside the badge only when 24 remain', (width, boxWidth) => {
    const element = { type: 'text', x: 0, y: 0, width, fontSize: 18 };
    expect(textBoxBesideBadge(element, { x: 0, y: 0, size: 18, glyph: '' })?.box.width).toBe(boxWidth);
  });
});

describe('vote badge', () => {
  it.each([
    [note({ height: 20, 'react:u1': 1 }), {}, null],
    [note(), {}, null],
    [note(), { voteHover: true }, { x: 181, y: 128, width: 13, count: 0, interactive: true }],
    [note({ 'react:u1': 1, 'react:u2': 2, 'react:u3': null }), { userKey: 'u1' }, { x: 171, width: 23, count: 2, mine: true, interactive: false }],
    [note({ width: 30, 'react:u1': 1 }), {}, null]
  ])('of %j with %j is %j', (element, context, badge) => {
    const found = voteBadgeOf(element, context, countWidth);
    if (badge === null) expect(found).toBeNull();
    else expect(found).toMatchObject(badge);
  });

  it('stops the note text above the badge', () => {
    const element = note();
    const badge = voteBadgeOf(element, { voteHover: true }, countWidth);
    const style = noteTextStyle(element, badge);
    expect(style?.box.y).toBe(8);
    expect(style?.box.height).toBe(128 - 2 - 8);
    expect(noteTextStyle(element, null)?.box.height).toBe(150 - 16);
  });
});

describe('frames', () => {
  it.each([
    [0.1, 1.5, 80],
    [1, 1.5, 8],
    [4, 1.5, 3.5],
    [0, 1.5, 8],
    [NaN, 1.5, 8]
  ])('border hit width at zoom %s with stroke %s is %s', (scale, stroke, width) => {
    expect(frameBorderHitWidth(scale, stroke)).toBeCloseTo(width);
  });

  it('keeps the title hit area at screen size', () => {
    expect(frameTitleHitRect(40, 14, 0.1)).toEqual({ x: -60, y: (14 - 220) / 2, width: 160, height: 220 });
    expect(frameTitleHitRect(40, 14, 1)).toEqual({ x: -6, y: -4, width: 52, height: 22 });
  });

  it.each([[{}, 'Frame'], [{ name: '' }, 'Frame'], [{ name: 'Plan' }, 'Plan'], [{ name: 3 }, 'Frame']])('titles %j as %s', (frame, title) => {
    expect(frameTitleOf(frame)).toBe(title);
  });
});
