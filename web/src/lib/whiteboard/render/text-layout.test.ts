import { describe, expect, it, vi } from 'vitest';
import { plainTextFromBlocks, type RichTextBlock, type RichTextRun } from '$lib/editor/blocks/model';
import {
  fontString,
  layoutRichText,
  measureText,
  memoizeMeasure,
  rangeRects,
  segmentAt,
  taskLineAt,
  type LayoutStyle
} from './text-layout';

const style: LayoutStyle = {
  fontSize: 10,
  fontFamily: 'Test',
  fontWeight: 'normal',
  fontStyle: 'normal',
  align: 'left',
  lineHeight: 2,
  color: '#111111',
  linkColor: '#0000ff'
};
// Ten pixels per UTF-16 unit: easy widths, and an emoji is twice a letter.
const measure = (text: string) => text.length * 10;
const para = (...runs: RichTextRun[]): RichTextBlock => ({ kind: 'paragraph', runs });
const t = (text: string, marks?: Record<string, unknown>): RichTextRun => (marks ? { text, marks } : { text });
const lineTexts = (blocks: RichTextBlock[], width?: number) =>
  layoutRichText(blocks, { width, style, measure }).lines.map((line) => line.segments.map((s) => s.text).join(''));

describe('layoutRichText', () => {
  it('gives nothing for no blocks and one empty line for an empty paragraph', () => {
    expect(layoutRichText([], { style, measure })).toEqual({ lines: [], height: 0, contentWidth: 0, truncated: false });
    const single = layoutRichText([para()], { style, measure });
    expect(single.lines).toHaveLength(1);
    expect(single.lines[0].segments).toEqual([]);
    expect(single.height).toBe(20);
  });

  it.each([0, -5, NaN, Infinity, undefined])('does not wrap at width %s and aligns within the widest line', (width) => {
    const blocks = [para(t('aaa bbb ccc')), para(t('d'))];
    const layout = layoutRichText(blocks, { width, style: { ...style, align: 'right' }, measure });
    expect(layout.lines.map((l) => l.segments.map((s) => s.text).join(''))).toEqual(['aaa bbb ccc', 'd']);
    expect(layout.contentWidth).toBe(110);
    expect(layout.lines[1].x).toBe(100);
  });

  it('drops the space at a wrap on both sides', () => {
    expect(lineTexts([para(t('abc def'))], 50)).toEqual(['abc', 'def']);
  });

  it('keeps leading spaces of the first line and trailing spaces of the last', () => {
    expect(lineTexts([para(t('  ab  '))], 200)).toEqual(['  ab  ']);
  });

  it('cuts a long word at code points, never inside a surrogate pair', () => {
    const word = '😀😀😀😀';
    const layout = layoutRichText([para(t(word))], { width: 45, style, measure });
    const texts = layout.lines.map((l) => l.segments.map((s) => s.text).join(''));
    expect(texts).toEqual(['😀😀', '😀😀']);
    expect(layout.lines[1].segments[0].start).toBe(4);
  });

  it('places a single code point wider than the line anyway', () => {
    expect(lineTexts([para(t('😀'))], 5)).toEqual(['😀']);
  });

  it('fills a cut line as far as it fits', () => {
    expect(lineTexts([para(t('abcdefgh'))], 30)).toEqual(['abc', 'def', 'gh']);
  });

  it.each([
    [40, 2, false],
    [40.01, 2, false],
    [39.98, 1, true],
    [40.02, 2, false]
  ])('with maxHeight %s keeps %s lines (truncated %s)', (maxHeight, kept, truncated) => {
    const layout = layoutRichText([para(t('a')), para(t('b'))], { style, measure, maxHeight });
    expect(layout.lines).toHaveLength(kept);
    expect(layout.truncated).toBe(truncated);
  });

  it('truncates only when a further line existed', () => {
    const layout = layoutRichText([para(t('a')), para(t('b')), para(t('c'))], { style, measure, maxHeight: 40 });
    expect(layout.lines).toHaveLength(2);
    expect(layout.truncated).toBe(true);
  });

  it('numbers per level and restarts after another kind of block', () => {
    const n = (level: number): RichTextBlock => ({ kind: 'numbered', level, runs: [t('x')] });
    const blocks = [n(0), n(0), n(1), n(0), n(1), para(t('p')), n(0)];
    const numbers = layoutRichText(blocks, { style, measure }).lines.map((l) => l.number);
    expect(numbers).toEqual([1, 2, 1, 3, 1, undefined, 1]);
  });

  it('indents list markers and text columns by level', () => {
    const layout = layoutRichText([{ kind: 'bullet', level: 2, runs: [t('x')] }], { style, measure });
    expect(layout.lines[0]).toMatchObject({ prefix: 'bullet', indent: 30, x: 45 });
  });

  it('draws a link in the link colour, underlined, over its own colour mark', () => {
    const [segment] = layoutRichText([para(t('go', { link: 'https://a.example', color: '#ff0000' }))], { style, measure }).lines[0].segments;
    expect(segment).toMatchObject({ color: '#0000ff', underline: true, link: 'https://a.example' });
  });

  it('keeps the column, strike and checked flag on a continued checked task without its box', () => {
    const blocks: RichTextBlock[] = [
      { kind: 'task', checked: true, runs: [t('a')] },
      { kind: 'task', checked: true, continued: true, runs: [t('b')] }
    ];
    const [first, second] = layoutRichText(blocks, { style, measure }).lines;
    expect(first).toMatchObject({ prefix: 'task', checked: true, x: 15 });
    expect(second.prefix).toBeUndefined();
    expect(second).toMatchObject({ checked: true, x: 15 });
    expect(second.segments[0].strike).toBe(true);
  });

  it('counts offsets in the plain text of the blocks', () => {
    const blocks = [para(t('ab')), para(t('cd'), { hardBreak: true }, t('e'))];
    const lines = layoutRichText(blocks, { style, measure }).lines;
    const plain = plainTextFromBlocks(blocks);
    expect(lines[1].segments[0].start).toBe(3);
    expect(plain[lines[2].segments[0].start]).toBe('e');
  });

  it('merges adjacent pieces of one look and splits where the look changes', () => {
    const [line] = layoutRichText([para(t('a b'), t('c', { bold: true }))], { style, measure }).lines;
    expect(line.segments.map((s) => [s.text, s.font, s.start, s.end])).toEqual([
      ['a b', '10px Test', 0, 3],
      ['c', 'bold 10px Test', 3, 4]
    ]);
  });

  it('centres lines within a finite width and moves the marker along', () => {
    const layout = layoutRichText([{ kind: 'bullet', level: 0, runs: [t('ab')] }], { width: 100, style: { ...style, align: 'center' }, measure });
    expect(layout.lines[0].x).toBe(15 + (100 - 15 - 20) / 2);
    expect(layout.lines[0].indent).toBe(layout.lines[0].x - 15);
  });
});

describe('hits and ranges', () => {
  const layout = layoutRichText(
    [para(t('ab '), t('link', { link: 'https://l.example' })), { kind: 'task', checked: false, runs: [t('task')] }],
    { style, measure }
  );

  it.each([
    [5, 10, 'ab '],
    [31, 10, 'link'],
    [70, 10, 'link'],
    [71, 10, null],
    [5, 40, null]
  ])('segmentAt(%s, %s) is %s', (x, y, text) => {
    expect(segmentAt(layout, x, y)?.text ?? null).toBe(text);
  });

  it.each([
    [4, 30, 1],
    [-1.9, 30, 1],
    [10.9, 30, 1],
    [11.1, 30, null],
    [4, 10, null]
  ])('taskLineAt(%s, %s) finds block %s', (x, y, block) => {
    expect(taskLineAt(layout, x, y, 10)?.block ?? null).toBe(block);
  });

  it('maps ranges onto segments in line, segment, range order', () => {
    expect(rangeRects(layout, [[1, 5], [8, 10]], measure)).toEqual([
      { x: 10, y: 0, width: 20, height: 20 },
      { x: 30, y: 0, width: 20, height: 20 },
      { x: 15, y: 20, width: 20, height: 20 }
    ]);
  });
});

describe('measurement', () => {
  it('writes font strings italic first', () => {
    expect(fontString(style, true, true)).toBe('italic bold 10px Test');
    expect(fontString(style, false, false)).toBe('10px Test');
  });

  it('caches by font and text and empties whole at the limit', () => {
    const raw = vi.fn((text: string) => text.length);
    const cached = memoizeMeasure(raw, 2);
    cached('a', 'f');
    cached('a', 'f');
    cached('a', 'g');
    expect(raw).toHaveBeenCalledTimes(2);
    cached('b', 'f');
    cached('a', 'f');
    expect(raw).toHaveBeenCalledTimes(4);
    cached.clear();
    cached('b', 'f');
    expect(raw).toHaveBeenCalledTimes(5);
  });

  it('measures each font on a context whose font is set once, and on new contexts once the fonts have loaded', () => {
    const made: { sets: string[] }[] = [];
    const getContext = () => {
      let font = '10px sans-serif';
      const context = {
        sets: [] as string[],
        get font() {
          return font;
        },
        set font(value: string) {
          font = value;
          context.sets.push(value);
        },
        // As wide as the font's size, per UTF-16 unit.
        measureText: (text: string) => ({ width: text.length * Number(/(\d+)px/.exec(font)![1]) })
      };
      made.push(context);
      return context;
    };
    vi.stubGlobal('document', { createElement: () => ({ width: 300, height: 150, getContext }) });
    try {
      measureText.clear();
      const widths = ['un', 'deux', 'trois', 'quatre'].map((word, i) => measureText(word, i % 2 ? '20px X' : 'bold 10px X'));
      expect(widths).toEqual([20, 80, 50, 120]);
      expect(made.map((context) => context.sets)).toEqual([['bold 10px X'], ['20px X']]);
      measureText.clear();
      expect(measureText('un', '20px X')).toBe(40);
      expect(made.map((context) => context.sets)).toEqual([['bold 10px X'], ['20px X'], ['20px X']]);
    } finally {
      vi.unstubAllGlobals();
      measureText.clear();
    }
  });

  it('measures 8 pixels per UTF-16 unit without a 2D context', () => {
    expect(measureText('a😀', '12px X')).toBe(24);
  });
});
