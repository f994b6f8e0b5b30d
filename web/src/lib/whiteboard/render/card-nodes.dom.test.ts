import Konva from 'konva';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { mutedInkColor, type CardInfo } from './appearance';
import { CARD_NAMES, relayoutCardLive } from './card-nodes';
import { buildElementNode } from './element-nodes';
import { canvasCalls, installFakeCanvas } from './testing/fake-canvas';

beforeAll(() => installFakeCanvas());

const known: CardInfo = { status: 'ok', kind: 'object', title: 'Plan', typeName: 'Projet', color: '#ff8800', icon: { kind: 'emoji', emoji: '📁' } };
const cardsOf = (info: CardInfo | null, extra: Record<string, unknown> = {}) => ({ cards: { resolve: () => info, ...extra } });
const texts = (group: Konva.Group) => group.find('Text').map((node) => node as Konva.Text);

describe('card nodes', () => {
  it('draws a card without a size 240 by 72', () => {
    const body = buildElementNode({ id: 'c', type: 'card', objectId: 'o' }, cardsOf(known)).findOne(`.${CARD_NAMES.body}`) as Konva.Rect;
    expect([body.width(), body.height(), body.cornerRadius()]).toEqual([240, 72, 10]);
  });

  it.each([
    ['missing', { ...known, status: 'missing' }, 'Objet introuvable', 'line-through'],
    ['loading', null, '…', '']
  ])('a %s object shows its title in grey', (_label, info, title, decoration) => {
    const [titleNode] = texts(buildElementNode({ id: 'c', type: 'card', objectId: 'o' }, cardsOf(info as CardInfo | null))).filter((node) => node.x() === 46);
    expect([titleNode.text(), titleNode.fill(), titleNode.textDecoration()]).toEqual([title, mutedInkColor(), decoration]);
  });

  it('shows the emoji, title and type of a known object, emoji and title as canvas text', () => {
    const hostile = '<b>x</b>';
    const group = buildElementNode({ id: 'c', type: 'card', objectId: 'o' }, cardsOf({ ...known, title: hostile, color: 'url(x)' }));
    expect(texts(group).map((node) => node.text())).toEqual(['📁', hostile, 'Projet']);
  });

  it.each([
    [{ kind: 'default', glyph: 'whiteboard' }, 'stroke'],
    [{ kind: 'default', glyph: 'object' }, 'fill']
  ])('draws the default %o glyph in the type colour', (icon, attr) => {
    const path = buildElementNode({ id: 'c', type: 'card', objectId: 'o' }, cardsOf({ ...known, icon } as CardInfo)).findOne('Path') as Konva.Path;
    expect(path.getAttr(attr)).toBe('#ff8800');
  });

  it('reports an icon that cannot be loaded once per attempt and leaves the icon empty', async () => {
    const onIconMissing = vi.fn();
    const icons = { peek: () => null, load: vi.fn(async () => Promise.reject(new Error('absent'))) };
    const group = buildElementNode({ id: 'c', type: 'card', objectId: 'o' }, cardsOf({ ...known, icon: { kind: 'image', key: 'k' } }, { icons, onIconMissing }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onIconMissing).toHaveBeenCalledTimes(1);
    expect(onIconMissing).toHaveBeenCalledWith('c');
    expect((group.findOne('Image') as Konva.Image).image()).toBeUndefined();
  });

  it('paints an opaque card body with its shadow straight onto the layer, not through a buffer', () => {
    const stage = new Konva.Stage({ container: document.createElement('div'), width: 400, height: 200 });
    const layer = new Konva.Layer();
    stage.add(layer);
    layer.add(buildElementNode({ id: 'c', type: 'card', objectId: 'o' }, cardsOf(known)));
    layer.draw();
    const calls = canvasCalls(layer.getCanvas()._canvas as HTMLCanvasElement);
    expect(calls.some((c) => c.op === 'drawImage')).toBe(false);
    expect(calls.filter((c) => c.op === 'roundRect' || c.op === 'arcTo' || c.op === 'arc').length).toBeGreaterThan(0);
    stage.destroy();
  });

  it('lays a resized card out at its on-screen size under a counter-scaled group', () => {
    const group = new Konva.Group({ scaleX: 2, scaleY: 0.5 });
    relayoutCardLive(group, { id: 'c', type: 'card', objectId: 'o' }, cardsOf(known));
    const live = group.getChildren()[0] as Konva.Group;
    expect([live.name(), live.scaleX(), live.scaleY()]).toEqual([CARD_NAMES.live, 0.5, 2]);
    const body = live.findOne(`.${CARD_NAMES.body}`) as Konva.Rect;
    expect([body.width(), body.height()]).toEqual([480, 36]);
  });
});
