import Konva from 'konva';
import { beforeAll, describe, expect, it } from 'vitest';
import { inkColor } from './appearance';
import { buildConnectorNode, drawConnector } from './connector-node';
import { NODE_ATTRS, NODE_NAMES } from './element-base';
import { canvasCalls, installFakeCanvas } from './testing/fake-canvas';

beforeAll(() => installFakeCanvas());

const kinds = (group: Konva.Group) => group.getChildren().map((child) => child.name() || child.className);

describe('connector nodes', () => {
  it('places the group at the origin with its base attributes', () => {
    const group = buildConnectorNode({ id: 'c', type: 'connector', opacity: 0.5, z: 3, x: 40 }, [0, 0, 100, 0]);
    expect([group.name(), group.id(), group.x(), group.opacity(), group.getAttr(NODE_ATTRS.type), group.getAttr(NODE_ATTRS.z)]).toEqual([
      NODE_NAMES.element,
      'c',
      0,
      0.5,
      'connector',
      3
    ]);
  });

  it.each([
    ['one point', [10, 10]],
    ['a NaN point', [0, 0, Number.NaN, 5]]
  ])('draws nothing for %s', (_label, points) => {
    expect(buildConnectorNode({ id: 'c', label: 'x', startCap: 'circle' }, points).getChildren()).toHaveLength(0);
  });

  it('draws default caps: none at the start, an open arrow 11 long and 6.05 wide at the end', () => {
    const group = buildConnectorNode({ id: 'c', strokeWidth: 2, route: 'straight' }, [0, 0, 100, 0]);
    expect(kinds(group)).toEqual(['Line', 'Line']);
    const arrow = group.getChildren()[1] as Konva.Line;
    expect(arrow.closed()).toBe(false);
    expect(arrow.points()[0]).toBe(-11);
    expect(arrow.points()[1]).toBeCloseTo(-6.05);
    expect([arrow.x(), arrow.y(), arrow.rotation()]).toEqual([100, 0, 0]);
  });

  it.each([
    ['circle', 'Circle'],
    ['diamond', 'Line'],
    ['triangle', 'Line'],
    ['arrow', 'Line']
  ])('adds a %s start cap pointing away from the line', (cap, className) => {
    const group = buildConnectorNode({ id: 'c', route: 'straight', startCap: cap, endCap: 'none' }, [0, 0, 100, 0]);
    const node = group.getChildren()[1];
    expect(node.className).toBe(className);
    if (cap !== 'circle') expect(node.rotation()).toBe(180);
    expect(group.getChildren()).toHaveLength(2);
  });

  it('dashes a dashed 3-pixel connector [7.5, 6] and keeps a wide hit', () => {
    const line = buildConnectorNode({ id: 'c', strokeWidth: 3, strokeStyle: 'dashed', route: 'straight', endCap: 'none' }, [0, 0, 10, 0]).getChildren()[0] as Konva.Line;
    expect(line.dash()).toEqual([7.5, 6]);
    expect(line.hitStrokeWidth()).toBe(13);
  });

  it.each([
    [{ route: 'curve' }, 0.5],
    [{ route: 'straight' }, 0]
  ])('draws route %o with tension %s', (fields, tension) => {
    expect((buildConnectorNode({ id: 'c', ...fields }, [0, 0, 50, 50, 100, 0]).getChildren()[0] as Konva.Line).tension()).toBe(tension);
  });

  it.each([
    [{ route: 'elbow', mindmap: true }, 'arcTo'],
    [{ route: 'curve', mindmap: true }, 'bezierCurveTo']
  ])('draws %o with %s', (fields, op) => {
    const group = buildConnectorNode({ id: 'c', endCap: 'none', ...fields }, [0, 0, 0, 6, 100, 6]);
    const stage = new Konva.Stage({ container: document.createElement('div'), width: 200, height: 200 });
    const layer = new Konva.Layer();
    stage.add(layer);
    layer.add(group);
    layer.draw();
    const calls = canvasCalls(layer.getCanvas()._canvas as HTMLCanvasElement);
    expect(calls.some((c) => c.op === op)).toBe(true);
    if (op === 'arcTo') expect(calls.find((c) => c.op === 'arcTo')!.args[4]).toBe(3);
  });

  it('centres the label at half the route length, in the stroke colour, a peer colour checked first', () => {
    const group = buildConnectorNode({ id: 'c', route: 'curve', label: 'oui', stroke: 'url(javascript:x)', labelStrike: true }, [0, 0, 100, 0, 100, 100]);
    const label = group.findOne(`.${NODE_NAMES.connectorLabel}`) as Konva.Label;
    expect([label.x(), label.y()]).toEqual([100, 0]);
    expect(label.offsetX()).toBeCloseTo(label.width() / 2);
    expect(label.getText().fill()).toBe(inkColor());
    expect(label.getText().textDecoration()).toBe('line-through');
  });

  it('redraws the same group when the route changes', () => {
    const group = buildConnectorNode({ id: 'c', label: 'a' }, [0, 0, 10, 0]);
    drawConnector(group, { id: 'c' }, [0, 0, 20, 20]);
    expect(group.getChildren()).toHaveLength(2);
    expect(group.findOne(`.${NODE_NAMES.connectorLabel}`)).toBeUndefined();
  });
});
