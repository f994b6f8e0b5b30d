import { describe, expect, it } from 'vitest';
import type { RichTextBlock } from '$lib/editor/blocks/model';
import type { TextStyle } from './appearance';
import {
  hasShapeText,
  layoutElementText,
  linkColorOf,
  paintRichText,
  richBlocksOf,
  TASK_BOX_STYLE,
  taskBoxCssVars,
  taskCheckSvg,
  toLayoutStyle
} from './rich-text';
import { layoutRichText, type LayoutStyle } from './text-layout';
import { createRecordingContext } from './testing/recording-context';

const measure = (text: string) => text.length * 10;
const layoutStyle: LayoutStyle = { fontSize: 10, fontFamily: 'Test', fontWeight: 'normal', fontStyle: 'normal', align: 'left', lineHeight: 2, color: '#222222' };
const textStyle = (box: TextStyle['box'], verticalAlign: 'top' | 'middle' = 'top'): TextStyle => ({
  fontSize: 10,
  fontFamily: 'Test',
  fontWeight: 'normal',
  fontStyle: 'normal',
  align: 'left',
  verticalAlign,
  lineHeight: 2,
  color: '#222222',
  box
});
const para = (text: string): RichTextBlock => ({ kind: 'paragraph', runs: [{ text }] });

function paint(blocks: RichTextBlock[], style = layoutStyle, alpha = 1) {
  const context = createRecordingContext();
  context.globalAlpha = alpha;
  paintRichText(context, { layout: layoutRichText(blocks, { style, measure }), offsetY: 0 }, style, '#00aa00');
  return context;
}

describe('paintRichText', () => {
  it('draws a checked task box at full opacity and its struck text at 55 %', () => {
    const context = paint([{ kind: 'task', checked: true, runs: [{ text: 'done' }] }], layoutStyle, 0.8);
    const boxFill = context.ops('fill')[0];
    expect(boxFill).toMatchObject({ fillStyle: '#00aa00', globalAlpha: 0.8 });
    const text = context.ops('fillText')[0];
    expect(text.args[0]).toBe('done');
    expect(text.globalAlpha).toBeCloseTo(0.8 * 0.55);
    const strike = context.ops('moveTo').at(-1);
    expect(strike?.args).toEqual([15, 10]);
    expect(context.globalAlpha).toBe(0.8);
  });

  it('draws an unchecked box white with a grey border', () => {
    const context = paint([{ kind: 'task', checked: false, runs: [{ text: 'x' }] }]);
    expect(context.ops('fill')[0].fillStyle).toBe('#ffffff');
    expect(context.ops('stroke')[0]).toMatchObject({ strokeStyle: '#767676', lineWidth: 9 / 13 });
  });

  it('draws list markers, a numbered line without number as 1.', () => {
    const layout = layoutRichText([{ kind: 'numbered', level: 0, runs: [{ text: 'a' }] }], { style: layoutStyle, measure });
    delete layout.lines[0].number;
    const context = createRecordingContext();
    paintRichText(context, { layout, offsetY: 0 }, layoutStyle, null);
    expect(context.ops('fillText')[0].args).toEqual(['1.', 0, 10]);
    expect(paint([{ kind: 'bullet', level: 0, runs: [{ text: 'a' }] }]).ops('fillText')[0].args[0]).toBe('•');
  });

  it('fills highlights before the text and underlines links', () => {
    const context = paint([{ kind: 'paragraph', runs: [{ text: 'go', marks: { link: 'https://a.example', highlight: '#ffff00' } }] }]);
    const ops = context.calls.map((c) => c.op);
    expect(ops.indexOf('fillRect')).toBeLessThan(ops.indexOf('fillText'));
    expect(context.ops('moveTo')[0].args).toEqual([0, 10 + 5]);
  });

  it.each(['red;background:url(x)', 'url(javascript:1)'])('keeps a peer colour %s off the context', (colour) => {
    const context = paint([{ kind: 'paragraph', runs: [{ text: 'a', marks: { color: colour, highlight: colour } }] }]);
    expect(context.ops('fillText')[0].fillStyle).toBe('#222222');
    expect(context.ops('fillRect')).toHaveLength(0);
  });
});

describe('layoutElementText', () => {
  const lines = [para('a'), para('b'), para('c')];

  it('shows only the lines that fit a box with a height and centres them', () => {
    const placed = layoutElementText(lines, textStyle({ x: 0, y: 0, width: 100, height: 50 }, 'middle'), null, measure);
    expect(placed.layout.lines).toHaveLength(2);
    expect(placed.layout.truncated).toBe(true);
    expect(placed.offsetY).toBe(5);
    expect(placed.height).toBe(50);
  });

  it('grows with its text without a height, keeping one line when empty', () => {
    expect(layoutElementText(lines, textStyle({ x: 0, y: 0, width: 100 }), null, measure).height).toBe(60);
    expect(layoutElementText([], textStyle({ x: 0, y: 0, width: 100 }), null, measure).height).toBe(20);
  });

  it('carries the link colour into the layout style only when given', () => {
    expect(toLayoutStyle(textStyle({ x: 0, y: 0, width: 1 }), '#0000ff').linkColor).toBe('#0000ff');
    expect('linkColor' in toLayoutStyle(textStyle({ x: 0, y: 0, width: 1 }))).toBe(false);
  });
});

describe('element text', () => {
  it.each([
    [{ text: 'x' }, true],
    [{ text: '' }, false],
    [{ rich: [para('')] }, false],
    [{ rich: [para('y')] }, true],
    [{ rich: [{ kind: 'paragraph', runs: [{ hardBreak: true }] }] }, true],
    [{ rich: [{ kind: 'bullet', level: 0, runs: [] }] }, true],
    [{}, false]
  ])('hasShapeText(%j) is %s', (element, expected) => {
    expect(hasShapeText(element)).toBe(expected);
  });

  it('reads rich blocks first, then the plain text', () => {
    expect(richBlocksOf({ rich: [para('r')], text: 't' })).toEqual([para('r')]);
    expect(richBlocksOf({ text: 't' })).toEqual([para('t')]);
    expect(richBlocksOf({})).toEqual([]);
  });

  it.each([
    [{ type: 'text' }, false, '#1a66d2'],
    [{ type: 'text', fill: 'auto' }, true, '#8ab4f8'],
    [{ type: 'text', fill: '#ff0000' }, false, '#ff0000'],
    [{ type: 'note', textColor: '#00ff00' }, false, '#ff0000'],
    [{ type: 'note', fill: '#00ff00' }, false, '#1a66d2']
  ])('linkColorOf(%j) in dark %s is %s', (element, dark, colour) => {
    expect(linkColorOf(element, { color: '#ff0000' }, dark)).toBe(colour);
  });
});

describe('task box look of the overlay', () => {
  it('writes the check mark as SVG', () => {
    const svg = taskCheckSvg();
    expect(svg).toContain('xmlns="http://www.w3.org/2000/svg"');
    expect(svg).toContain('viewBox="0 0 100 100"');
    expect(svg).toContain('points="24,52 42,70 76,32"');
    expect(svg).toContain(`stroke-width="${(1.6 / 13) * 100}"`);
  });

  it('gives the CSS variables of a 13 px box', () => {
    const vars = taskBoxCssVars(13);
    expect(vars).toMatchObject({ '--wb-task-size': '13px', '--wb-task-radius': '2px', '--wb-task-border-width': '1px', '--wb-task-done-opacity': '0.55' });
    expect(vars['--wb-task-check']).toBe(`url("data:image/svg+xml,${encodeURIComponent(taskCheckSvg())}")`);
    expect(TASK_BOX_STYLE.fallbackAccent).toBe('#4a90d9');
  });
});
