import Konva from 'konva';
import { beforeAll, describe, expect, it } from 'vitest';
import type { RichTextBlock } from '$lib/editor/blocks/model';
import { NODE_ATTRS, NODE_NAMES } from './element-base';
import { buildElementNode } from './element-nodes';
import { taskBoxRect, type TextLayout } from './text-layout';
import { linkAtPointer, taskBlockAtPointer } from './text-hits';
import { buildPlainTextNode } from './text-nodes';
import { installFakeCanvas } from './testing/fake-canvas';

beforeAll(() => installFakeCanvas());

const rich: RichTextBlock[] = [
  { kind: 'paragraph', runs: [{ text: 'voir ' }, { text: 'ici', marks: { link: 'https://exemple.fr' } }] },
  { kind: 'task', checked: false, runs: [{ text: 'faire' }] }
];

describe('text nodes on a rotated, scaled board', () => {
  it.each([
    [0, 1],
    [30, 2],
    [-90, 0.5]
  ])('finds the task box and the link under the pointer at rotation %s and zoom %s', (rotation, zoom) => {
    const stage = new Konva.Stage({ container: document.createElement('div'), width: 500, height: 500, scaleX: zoom, scaleY: zoom, x: 40, y: 25 });
    const layer = new Konva.Layer();
    stage.add(layer);
    const group = buildElementNode({ id: 't', type: 'text', x: 100, y: 80, rotation, width: 300, rich });
    layer.add(group);
    const text = group.findOne(`.${NODE_NAMES.elementText}`) as Konva.Shape;
    const layout = text.getAttr(NODE_ATTRS.richLayout) as TextLayout;
    const offsetY = text.getAttr(NODE_ATTRS.richOffsetY) as number;
    const toStage = (x: number, y: number) => text.getAbsoluteTransform().point({ x, y: y + offsetY });
    const box = taskBoxRect(layout.lines[1], 18);
    expect(taskBlockAtPointer(text, toStage(box.x + box.width / 2, box.y + box.height / 2))).toBe(1);
    const link = layout.lines[0].segments.find((segment) => segment.link)!;
    expect(linkAtPointer(text, toStage(link.x + link.width / 2, layout.lines[0].y + layout.lines[0].height / 2))).toBe('https://exemple.fr');
    expect(linkAtPointer(text, toStage(1, layout.lines[0].y + 2))).toBeNull();
    expect(taskBlockAtPointer(text, toStage(box.x + box.width / 2, layout.lines[0].baseline))).toBeNull();
  });
});

describe('plain text nodes', () => {
  it.each([
    [{ fontStyle: 'italic', fontWeight: 'bold' }, 'italic bold'],
    [{ fontStyle: 'normal', fontWeight: 'bold' }, 'bold'],
    [{ fontStyle: 'normal', fontWeight: 'normal' }, 'normal']
  ])('writes %o as the font style %s, a bad colour falling back', (fonts, expected) => {
    const style = { fontSize: 14, fontFamily: 'Inter', align: 'left', verticalAlign: 'top' as const, lineHeight: 1.3, color: 'url(x)', box: { x: 3, y: 4, width: 50 }, ...fonts };
    const node = buildPlainTextNode('a', style, { name: 'n' });
    expect([node.fontStyle(), node.x(), node.y(), node.width(), node.wrap(), node.name()]).toEqual([expected, 3, 4, 50, 'word', 'n']);
    expect(node.fill()).not.toContain('url');
  });
});
