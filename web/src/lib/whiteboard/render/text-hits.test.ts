import { describe, expect, it } from 'vitest';
import type { RichTextBlock } from '$lib/editor/blocks/model';
import type { Point } from '../geometry/shapes';
import { layoutRichText } from './text-layout';
import { linkAtPointer, taskBlockAtPointer, type TextHitNode } from './text-hits';

type Matrix = [number, number, number, number, number, number];
const apply = ([a, b, c, d, e, f]: Matrix, p: Point): Point => ({ x: a * p.x + c * p.y + e, y: b * p.x + d * p.y + f });
function invert([a, b, c, d, e, f]: Matrix): Matrix {
  const det = a * d - b * c;
  return [d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det];
}
/** A node placed at (x, y), rotated by degrees and scaled, as the canvas would compose it. */
function node(attrs: Record<string, unknown>, x: number, y: number, degrees: number, scale: number): TextHitNode & { toStage(p: Point): Point } {
  const r = (degrees * Math.PI) / 180;
  const m: Matrix = [Math.cos(r) * scale, Math.sin(r) * scale, -Math.sin(r) * scale, Math.cos(r) * scale, x, y];
  return {
    getAttr: (name) => attrs[name],
    getAbsoluteTransform: () => ({ copy: () => ({ invert: () => ({ point: (p: Point) => apply(invert(m), p) }) }) }),
    toStage: (p) => apply(m, p)
  };
}

const style = { fontSize: 10, fontFamily: 'T', fontWeight: 'normal', fontStyle: 'normal', align: 'left', lineHeight: 2, color: '#000' };
const blocks: RichTextBlock[] = [
  { kind: 'paragraph', runs: [{ text: 'see ' }, { text: 'here', marks: { link: 'https://a.example' } }] },
  { kind: 'task', checked: false, runs: [{ text: 'todo' }] }
];
const layout = layoutRichText(blocks, { style, measure: (t) => t.length * 10 });
const attrs = { richLayout: layout, richOffsetY: 5, richFontSize: 10 };

describe('hits on a drawn text node', () => {
  it.each([
    [0, 1],
    [90, 1],
    [33, 2.5],
    [-120, 0.4]
  ])('finds the task box and the link when rotated %s° and scaled %s', (degrees, scale) => {
    const text = node(attrs, 300, 200, degrees, scale);
    const box = text.toStage({ x: 4.5, y: 5 + 30 });
    expect(taskBlockAtPointer(text, box)).toBe(1);
    expect(linkAtPointer(text, text.toStage({ x: 60, y: 5 + 10 }))).toBe('https://a.example');
    expect(linkAtPointer(text, text.toStage({ x: 10, y: 5 + 10 }))).toBeNull();
    expect(taskBlockAtPointer(text, text.toStage({ x: 4.5, y: 5 + 10 }))).toBeNull();
  });

  it('answers null for a node without a kept layout', () => {
    const bare = node({}, 0, 0, 0, 1);
    expect(taskBlockAtPointer(bare, { x: 1, y: 1 })).toBeNull();
    expect(linkAtPointer(bare, { x: 1, y: 1 })).toBeNull();
  });
});
