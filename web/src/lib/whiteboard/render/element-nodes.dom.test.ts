import Konva from 'konva';
import { beforeAll, describe, expect, it } from 'vitest';
import { inkColor, paperColor } from './appearance';
import { NODE_ATTRS, NODE_NAMES } from './element-base';
import {
  buildDrawNode,
  buildElementNode,
  buildFrameNodes,
  buildFramePageNodes,
  buildShapePlaceholder,
  buildShapePreview,
  buildVoteBadge,
  freehandOutline,
  textElementHeight
} from './element-nodes';
import { canvasCalls, installFakeCanvas } from './testing/fake-canvas';

beforeAll(() => installFakeCanvas());

type Fields = Record<string, unknown>;

function drawOnStage(node: Konva.Group, scale = 1) {
  const stage = new Konva.Stage({ container: document.createElement('div'), width: 400, height: 400, scaleX: scale, scaleY: scale });
  const layer = new Konva.Layer();
  stage.add(layer);
  layer.add(node);
  layer.draw();
  return { stage, layer, scene: layer.getCanvas()._canvas as HTMLCanvasElement };
}

const names = (group: Konva.Group) => group.getChildren().map((child) => child.name() || child.className);

describe('element groups', () => {
  it('gives an unknown kind an empty group with its base attributes', () => {
    const group = buildElementNode({ id: 'u1', type: 'comet', x: 5, y: 6, rotation: 30, opacity: 0.5, z: 7 });
    expect(group.name()).toBe(NODE_NAMES.element);
    expect(group.id()).toBe('u1');
    expect(group.getChildren()).toHaveLength(0);
    expect([group.x(), group.y(), group.rotation(), group.opacity()]).toEqual([5, 6, 30, 0.5]);
    expect([group.getAttr(NODE_ATTRS.type), group.getAttr(NODE_ATTRS.z)]).toEqual(['comet', 7]);
  });

  it.each([
    ['NaN', Number.NaN],
    ['Infinity', Number.POSITIVE_INFINITY],
    ['a string', '12'],
    ['null', null],
    ['missing', undefined]
  ])('draws a peer element whose numbers are %s at the defaults, leaving the record alone', (_label, bad) => {
    const record: Fields = { id: 'n1', type: 'note', x: bad, y: bad, rotation: bad, opacity: bad, z: bad, width: bad, height: bad, text: 'salut' };
    const before = { ...record };
    const group = buildElementNode(record);
    expect([group.x(), group.y(), group.rotation(), group.opacity(), group.getAttr(NODE_ATTRS.z)]).toEqual([0, 0, 0, 1, 0]);
    const rect = group.getChildren()[0] as Konva.Rect;
    expect([rect.width(), rect.height()]).toEqual([200, 200]);
    const text = group.findOne(`.${NODE_NAMES.elementText}`)!;
    expect(Number.isFinite(text.width()) && Number.isFinite(text.height())).toBe(true);
    expect(Object.values(group.getClientRect()).every(Number.isFinite)).toBe(true);
    expect(record).toEqual(before);
  });

  it.each([
    ['shape', { shape: 'star', text: 'a' }, [120, 80]],
    ['frame', {}, [400, 300]],
    ['image', { asset: 'a' }, [320, 240]],
    ['video', { asset: 'v' }, [320, 180]],
    ['text', { text: 'a', linkUrl: 'https://exemple.fr' }, null]
  ])('gives a %s with NaN numbers finite bounds and its kind size', (type, fields, size) => {
    const group = buildElementNode({ id: 'k', type, x: Number.NaN, y: Number.NaN, rotation: Number.NaN, width: Number.NaN, height: Number.NaN, z: Number.NaN, ...fields });
    drawOnStage(group);
    expect(Object.values(group.getClientRect()).every(Number.isFinite)).toBe(true);
    if (size) expect([(group.getChildren()[0] as Konva.Shape).width(), (group.getChildren()[0] as Konva.Shape).height()]).toEqual(size);
  });

  it.each([
    [2, 1],
    [-0.5, 0]
  ])('clamps opacity %s to %s', (opacity, expected) => {
    expect(buildElementNode({ id: 'o', type: 'note', opacity }).opacity()).toBe(expected);
  });

  it.each([
    [{ type: 'shape', shape: 'ellipse', width: 100, height: 60 }, [NODE_NAMES.shapeBody]],
    [{ type: 'shape', shape: 'rect', width: 100, height: 60, text: 'A' }, [NODE_NAMES.shapeBody, NODE_NAMES.elementText]],
    [{ type: 'note', width: 100, height: 100, text: 'A' }, ['Rect', NODE_NAMES.elementText]],
    [{ type: 'text', width: 100, text: 'A' }, [NODE_NAMES.elementText]],
    [{ type: 'frame', width: 100, height: 100 }, ['Rect', NODE_NAMES.frameTitle]],
    [{ type: 'draw', points: [0, 0, 10, 10, 20, 5] }, ['Line']],
    [{ type: 'note', width: 100, height: 100, linkUrl: 'https://example.org' }, ['Rect', NODE_NAMES.elementText, NODE_NAMES.linkBadge]],
    [{ type: 'note', width: 100, height: 100, 'react:u1': 1 }, ['Rect', NODE_NAMES.elementText, NODE_NAMES.voteIcon]]
  ])('builds the pieces of %o', (fields, expected) => {
    expect(names(buildElementNode({ id: 'e', ...fields }))).toEqual(expected);
  });

  it('draws frames as pages in a presentation', () => {
    const frame = { id: 'f', type: 'frame', width: 50, height: 40 };
    expect((buildElementNode(frame, { framesAsPages: true }).getChildren()[0] as Konva.Rect).fill()).toBe(paperColor());
    expect(buildFramePageNodes(frame, true)[0].getAttr('fill')).toBeUndefined();
    expect(buildFramePageNodes({ ...frame, fill: '#123456' }, true)[0].getAttr('fill')).toBe('#123456');
  });

  it('text nodes keep their layout, offset, plain text and size, and only text elements listen', () => {
    const note = buildElementNode({ id: 'n', type: 'note', width: 120, height: 80, text: 'un\ndeux' });
    const text = buildElementNode({ id: 't', type: 'text', width: 120, text: 'trois' });
    const noteText = note.findOne(`.${NODE_NAMES.elementText}`)!;
    expect(noteText.getAttr(NODE_ATTRS.richPlainText)).toBe('un\ndeux');
    expect(noteText.getAttr(NODE_ATTRS.richFontSize)).toBe(14);
    expect(noteText.getAttr(NODE_ATTRS.richLayout).lines).toHaveLength(2);
    expect(noteText.getAttr(NODE_ATTRS.richOffsetY)).toBe(0);
    expect(noteText.listening()).toBe(false);
    expect(text.findOne(`.${NODE_NAMES.elementText}`)!.listening()).toBe(true);
  });
});

describe('peer input', () => {
  const hostile = 'red;background:url(https://evil.example/x)';

  it.each([
    ['note colour', { type: 'note', color: hostile, width: 80, height: 80 }, (g: Konva.Group) => (g.getChildren()[0] as Konva.Rect).fill(), '#fff3b0'],
    ['frame fill', { type: 'frame', fill: hostile, width: 80, height: 80 }, (g: Konva.Group) => (g.getChildren()[0] as Konva.Rect).fill(), 'rgba(0,0,0,0.015)'],
    ['frame stroke', { type: 'frame', stroke: hostile, width: 80, height: 80 }, (g: Konva.Group) => (g.getChildren()[0] as Konva.Rect).stroke(), '#9aa0a6'],
    ['stroke colour', { type: 'draw', stroke: hostile, points: [0, 0, 5, 5] }, (g: Konva.Group) => (g.getChildren()[0] as Konva.Line).fill(), inkColor()]
  ])('a %s that is not a colour falls back', (_label, fields, read, expected) => {
    expect(read(buildElementNode({ id: 'p', ...fields }))).toBe(expected);
  });

  it('draws a peer frame name as canvas text', () => {
    const name = '<img src=x onerror=alert(1)>';
    const group = buildElementNode({ id: 'f', type: 'frame', width: 100, height: 60, name });
    const { scene } = drawOnStage(group);
    expect(canvasCalls(scene).filter((c) => c.op === 'fillText').map((c) => c.args[0])).toContain(name);
    expect(document.body.innerHTML).not.toContain('onerror');
  });

  it.each([
    ['no colour', undefined],
    ['a colour that is not one', 'red;x:url(y)']
  ])('writes dark text on the default yellow of a note with %s, in the dark theme too', (_label, color) => {
    document.documentElement.setAttribute('data-theme', 'dark');
    try {
      const { scene } = drawOnStage(buildElementNode({ id: 'n', type: 'note', width: 120, height: 80, text: 'lisible', color }));
      expect(canvasCalls(scene).find((c) => c.op === 'fillText' && c.args[0] === 'lisible')?.fillStyle).toBe('#000000');
    } finally {
      document.documentElement.removeAttribute('data-theme');
    }
  });

  it('paints a note text as canvas text', () => {
    const { scene } = drawOnStage(buildElementNode({ id: 'n', type: 'note', width: 120, height: 80, text: '<b>x</b>' }));
    expect(canvasCalls(scene).some((c) => c.op === 'fillText' && String(c.args[0]).includes('<b>x</b>'))).toBe(true);
  });
});

describe('shape and frame fills in each theme', () => {
  // What the canvas painted: the body's fills and strokes, and the colour of the text "lisible".
  const painted = (element: Fields, dark: boolean) => {
    if (dark) document.documentElement.setAttribute('data-theme', 'dark');
    try {
      const calls = canvasCalls(drawOnStage(buildElementNode(element)).scene);
      return {
        fills: [...new Set(calls.filter((c) => c.op === 'fill').map((c) => c.fillStyle))],
        strokes: [...new Set(calls.filter((c) => c.op === 'stroke').map((c) => c.strokeStyle))],
        text: calls.find((c) => c.op === 'fillText' && c.args[0] === 'lisible')?.fillStyle
      };
    } finally {
      document.documentElement.removeAttribute('data-theme');
    }
  };
  // A rectangle as the shape tool makes it by default.
  const rect = (fields: Fields = {}): Fields => ({ id: 's', type: 'shape', shape: 'rect', width: 120, height: 80, fill: '#ffffff', stroke: 'auto', strokeWidth: 2, strokeStyle: 'solid', text: 'lisible', ...fields });

  it.each([
    ['the default white, light', rect(), false, { fills: ['#ffffff'], strokes: ['#000000'], text: '#000000' }],
    ['the default white, dark: the dark paper, light ink', rect(), true, { fills: ['#0d0d0d'], strokes: ['#ffffff'], text: '#ffffff' }],
    ['short white, dark', rect({ fill: '#FFF' }), true, { fills: ['#0d0d0d'], strokes: ['#ffffff'], text: '#ffffff' }],
    ['half-transparent white, dark', rect({ fill: '#ffffff80' }), true, { fills: ['#0d0d0d80'], strokes: ['#ffffff'], text: '#ffffff' }],
    ['a chosen colour, dark', rect({ fill: '#1e1e1e' }), true, { fills: ['#1e1e1e'], strokes: ['#ffffff'], text: '#ffffff' }],
    ['a pale chosen colour, dark', rect({ fill: '#fde047' }), true, { fills: ['#fde047'], strokes: ['#ffffff'], text: '#000000' }]
  ])('%s', (_label, element, dark, expected) => {
    expect(painted(element, dark)).toEqual(expected);
  });

  it('draws a white-filled frame in the paper of the dark theme', () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    try {
      expect((buildFrameNodes({ width: 10, height: 10, fill: '#ffffff' })[0] as Konva.Rect).fill()).toBe('#0d0d0d');
      expect((buildFramePageNodes({ width: 10, height: 10, fill: '#ffffff' })[0] as Konva.Rect).fill()).toBe('#0d0d0d');
      expect((buildFrameNodes({ width: 10, height: 10, fill: '#fca5a5' })[0] as Konva.Rect).fill()).toBe('#fca5a5');
    } finally {
      document.documentElement.removeAttribute('data-theme');
    }
    expect((buildFrameNodes({ width: 10, height: 10, fill: '#ffffff' })[0] as Konva.Rect).fill()).toBe('#ffffff');
  });
});

describe('frames', () => {
  it('titles a frame without a name "Frame" in the muted ink, not listening', () => {
    const label = buildFrameNodes({ width: 10, height: 10 })[1] as Konva.Label;
    expect([label.x(), label.y()]).toEqual([2, -18]);
    expect(label.getText().text()).toBe('Frame');
    expect(label.getText().listening()).toBe(false);
  });

  it.each([1, 0.1, 4])('keeps the border hit at 8 screen pixels and the interior empty at zoom %s', (zoom) => {
    const group = buildElementNode({ id: 'f', type: 'frame', x: 10, y: 10, width: 200, height: 200 });
    drawOnStage(group, zoom);
    const rect = group.getChildren()[0] as Konva.Rect;
    const recorded = { lineWidth: 0, filled: false };
    const context = {
      beginPath() {},
      rect() {},
      closePath() {},
      setAttr(name: string, value: number) {
        if (name === 'lineWidth') recorded.lineWidth = value;
      },
      stroke() {},
      fill() {
        recorded.filled = true;
      }
    };
    rect.hitFunc()!.call(rect, context as unknown as Konva.Context, rect);
    expect(recorded.lineWidth * zoom).toBeGreaterThanOrEqual(8 - 1e-9);
    expect(recorded.filled).toBe(false);
  });
});

describe('votes', () => {
  it('gives a note 20 pixels high no vote badge', () => {
    const group = buildElementNode({ id: 'n', type: 'note', width: 200, height: 20, 'react:u': 1 }, { voteHover: true });
    expect(group.findOne(`.${NODE_NAMES.voteIcon}`)).toBeUndefined();
  });

  it('shows an invisible badge on a note without votes where votes can be cast, with the text stopping above it', () => {
    const group = buildElementNode({ id: 'n', type: 'note', width: 200, height: 100, text: 'x' }, { voteHover: true, userKey: 'me' });
    const badge = group.findOne(`.${NODE_NAMES.voteIcon}`)!;
    expect(badge.visible()).toBe(false);
    expect(badge.listening()).toBe(true);
    const text = group.findOne(`.${NODE_NAMES.elementText}`)!;
    expect(text.y() + text.height()).toBeLessThanOrEqual(badge.y() - 2);
    expect(buildElementNode({ id: 'n', type: 'note', width: 200, height: 100 }).findOne(`.${NODE_NAMES.voteIcon}`)).toBeUndefined();
  });

  it.each([
    [true, '700', true],
    [false, '600', false]
  ])('marks my vote (mine %s) in the count weight and the filled thumb', (mine, weight, filled) => {
    const badge = buildVoteBadge({ x: 0, y: 0, width: 30, height: 16, count: 3, interactive: false, mine }, '#fff3b0');
    const [, thumb, count] = badge.getChildren() as [Konva.Rect, Konva.Path, Konva.Text];
    expect(count.text()).toBe('3');
    expect(count.fontStyle()).toBe(weight);
    expect(thumb.fill() !== undefined).toBe(filled);
    expect(badge.listening()).toBe(false);
  });
});

describe('shapes', () => {
  it('adds the placeholder as a non-listening plain text', () => {
    const placeholder = buildShapePlaceholder({ type: 'shape', shape: 'rect', width: 100, height: 60 })!;
    expect([placeholder.text(), placeholder.fill(), placeholder.name(), placeholder.listening()]).toEqual(['Ajouter du texte', '#9aa0a6', NODE_NAMES.shapePlaceholder, false]);
  });

  it('lets an unfilled shape react on its whole outline', () => {
    const { layer } = drawOnStage(buildElementNode({ id: 's2', type: 'shape', shape: 'rect', width: 80, height: 50 }));
    expect(canvasCalls(layer.getHitCanvas()._canvas as HTMLCanvasElement).some((c) => c.op === 'fill')).toBe(true);
  });

  it('draws the same body on every build', () => {
    const shape = { id: 's1', type: 'shape', shape: 'star', width: 120, height: 100, sketch: true, fill: '#ff0000' };
    const pathsOf = () => {
      const { scene } = drawOnStage(buildElementNode(shape));
      return canvasCalls(scene).map((c) => `${c.op}:${JSON.stringify(c.args)}`);
    };
    expect(pathsOf()).toEqual(pathsOf());
  });

  it('builds a 0 by 0 non-listening preview that the tool resizes', () => {
    const preview = buildShapePreview('ellipse', { fill: '#00ff00' });
    expect([preview.width(), preview.height(), preview.listening(), preview.name()]).toEqual([0, 0, false, NODE_NAMES.shapeBody]);
  });
});

describe('strokes', () => {
  const points = Array.from({ length: 10 }, (_, i) => [i * 10, (i % 2) * 10]).flat();

  it('draws 10 points with 9 pressures as with none (simulated pressure)', () => {
    const pressures9 = Array.from({ length: 9 }, () => 0.2);
    expect(freehandOutline(points, 4, { pressures: pressures9 })).toEqual(freehandOutline(points, 4));
    expect(freehandOutline(points, 4, { pressures: [...pressures9, 0.2] })).not.toEqual(freehandOutline(points, 4));
  });

  it('fills a closed outline, faded for the highlighter', () => {
    const pen = buildDrawNode({ points, stroke: '#ff0000', strokeWidth: 4 });
    const marker = buildDrawNode({ points, stroke: '#ff0000', strokeWidth: 4, highlighter: true });
    expect([pen.closed(), pen.fill(), pen.opacity()]).toEqual([true, '#ff0000', 1]);
    expect(pen.points().length % 2).toBe(0);
    expect(pen.points().every(Number.isFinite)).toBe(true);
    expect(marker.opacity()).toBe(0.4);
  });
});

describe('text elements', () => {
  it('grows with its text and makes room for the link badge', () => {
    const one = textElementHeight({ type: 'text', width: 200, text: 'a' });
    const three = textElementHeight({ type: 'text', width: 200, text: 'a\nb\nc' });
    expect(three).toBeCloseTo(3 * one);
    const linked = buildElementNode({ id: 't', type: 'text', width: 200, text: 'voir', linkObjectId: 'obj-1' });
    expect(linked.findOne(`.${NODE_NAMES.elementText}`)!.width()).toBe(200 - 18 - 4);
    expect(buildElementNode({ id: 't', type: 'text', width: 200, text: 'voir', linkObjectId: 'obj-1' }, { canOpenObjects: false }).findOne(`.${NODE_NAMES.linkBadge}`)).toBeUndefined();
  });
});
