import { describe, expect, it } from 'vitest';
import {
  capShape,
  connectorCaps,
  connectorLabelPosition,
  connectorLabelStyle,
  connectorLineAttrs,
  isMindmapCurve,
  labelSizePatch,
  labelStyleSummary,
  mindmapCurvePoints,
  nearestLabelSize,
  traceRoundedElbow
} from './connector-style';
import { createRecordingContext } from './testing/recording-context';

describe('connector lines and caps', () => {
  it('draws nothing for a route of one point', () => {
    expect(connectorCaps({}, [5, 5])).toEqual([]);
    expect(mindmapCurvePoints([5, 5])).toBeNull();
    const context = createRecordingContext();
    traceRoundedElbow(context, [5, 5]);
    expect(context.calls).toEqual([]);
  });

  it('puts no cap at the start and an open arrow at the end by default, pointing away from the line', () => {
    const [start, end] = connectorCaps({}, [0, 0, 10, 0, 10, 10]);
    expect(start).toMatchObject({ kind: 'none', x: 0, y: 0, angle: Math.PI });
    expect(end).toMatchObject({ kind: 'arrow', x: 10, y: 10, angle: Math.PI / 2 });
  });

  it.each([
    ['arrow', { shape: 'polygon', points: [-11, -6.05, 0, 0, -11, 6.05], closed: false, filled: false }],
    ['triangle', { shape: 'polygon', points: [0, 0, -11, -6.05, -11, 6.05], closed: true, filled: true }],
    ['diamond', { shape: 'polygon', points: [0, 0, -6.05, -6.05, -11, 0, -6.05, 6.05], closed: true, filled: true }],
    ['circle', { shape: 'circle', radius: 6.05 }],
    ['none', { shape: 'none' }],
    ['unknown', { shape: 'polygon', points: [-11, -6.05, 0, 0, -11, 6.05], closed: false, filled: false }]
  ])('a %s cap of a 2-pixel stroke', (kind, shape) => {
    const found = capShape(kind, 2);
    if ('points' in shape) expect((found as { points: number[] }).points.map((v) => Math.round(v * 1000) / 1000)).toEqual(shape.points);
    expect(found).toMatchObject({ ...shape, ...('points' in shape ? { points: expect.any(Array) } : {}), ...('radius' in shape ? { radius: expect.closeTo(6.05, 9) } : {}) });
  });

  it.each([
    [{ strokeWidth: 3, strokeStyle: 'dashed' }, { strokeWidth: 3, dash: [7.5, 6], hitStrokeWidth: 13 }],
    [{ strokeWidth: 1 }, { strokeWidth: 1, hitStrokeWidth: 12 }],
    [{ strokeWidth: NaN }, { strokeWidth: 2, hitStrokeWidth: 12 }]
  ])('line attributes of %j', (connector, attrs) => {
    const found = connectorLineAttrs(connector);
    expect(found).toMatchObject(attrs);
    if (!('dash' in attrs)) expect(found.dash).toBeUndefined();
  });

  it('rounds an elbow with a 6-pixel segment with radius 3 at its ends', () => {
    const context = createRecordingContext();
    traceRoundedElbow(context, [0, 0, 100, 0, 100, 6, 200, 6]);
    expect(context.ops('arcTo').map((c) => c.args[4])).toEqual([3, 3]);
    expect(context.ops('lineTo')[0].args).toEqual([200, 6]);
  });

  it.each([
    [{ mindmap: true, route: 'curve' }, true],
    [{ mindmap: true, route: 'elbow' }, false],
    [{ route: 'curve' }, false]
  ])('a link %j is an S-curve: %s', (connector, curve) => {
    expect(isMindmapCurve(connector)).toBe(curve);
  });

  it('draws a mind-map link as one horizontal S-curve through its ends', () => {
    expect(mindmapCurvePoints([0, 0, 50, 80, 100, 40])).toEqual([0, 0, 50, 0, 50, 40, 100, 40]);
  });

  it('places the label at half the length of the points', () => {
    expect(connectorLabelPosition([0, 0, 100, 0, 100, 100])).toEqual({ x: 100, y: 0 });
  });
});

describe('label style', () => {
  it.each([
    [{}, { fontSize: 12, fontFamily: 'sans-serif', fontWeight: 'normal', fontStyle: 'normal', strike: false }],
    [{ labelFontSize: 22, labelFontFamily: 'Serif', labelFontWeight: 'bold', labelFontStyle: 'italic', labelStrike: true }, { fontSize: 22, fontFamily: 'Serif', fontWeight: 'bold', fontStyle: 'italic', strike: true }],
    [{ labelFontSize: -3, labelFontFamily: '', labelStrike: 'yes' }, { fontSize: 12, fontFamily: 'sans-serif', strike: false }]
  ])('of %j', (connector, style) => {
    expect(connectorLabelStyle(connector)).toMatchObject(style);
  });

  it.each([
    [14, 's'],
    [19, 'm'],
    [40, 'xl'],
    [22, 'l'],
    [0, 's']
  ])('nearestLabelSize(%s) is %s', (px, step) => {
    expect(nearestLabelSize(px)).toBe(step);
  });

  it('patches the size and sums up a selection', () => {
    expect(labelSizePatch('l')).toEqual({ labelFontSize: 22 });
    expect(labelStyleSummary([])).toEqual({ size: null, font: null, bold: null, italic: null, strike: null });
    expect(labelStyleSummary([{ labelFontSize: 16, labelFontWeight: 'bold' }, { labelFontSize: 17 }])).toEqual({
      size: 'm',
      font: 'sans-serif',
      bold: null,
      italic: false,
      strike: false
    });
  });
});
