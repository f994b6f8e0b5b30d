import { describe, expect, it } from 'vitest';
import { createShapeBodyPainter, shapeBodyStyle } from './shape-body';
import { createRecordingContext } from './testing/recording-context';

const shape = (over: Record<string, unknown> = {}) => ({ id: 's1', type: 'shape', shape: 'rect', width: 100, height: 60, stroke: '#333333', strokeWidth: 2, ...over });

function paint(element: Record<string, unknown>, width = 100, height = 60) {
  const made: string[] = [];
  const painter = createShapeBodyPainter(shapeBodyStyle(element, false), (d) => {
    made.push(d);
    return { d };
  });
  const context = createRecordingContext();
  painter.paint(context, width, height);
  return { context, made, painter };
}

describe('shape bodies', () => {
  it.each([
    [0, 60],
    [100, 0],
    [-5, 60],
    [NaN, 60]
  ])('draw nothing at size %s × %s but keep their hit region', (w, h) => {
    const { context, painter } = paint(shape({ sketch: true, fill: '#ff0000' }), w, h);
    expect(context.calls).toEqual([]);
    const hitContext = createRecordingContext();
    painter.hit(hitContext, 100, 60);
    expect(hitContext.ops('moveTo').length).toBeGreaterThan(0);
  });

  it('fill and stroke a plain body from the outline, with no fill when absent', () => {
    const filled = paint(shape({ fill: '#ff0000' })).context;
    expect(filled.ops('fill')[0].fillStyle).toBe('#ff0000');
    expect(filled.ops('stroke')[0]).toMatchObject({ strokeStyle: '#333333', lineWidth: 2 });
    expect(paint(shape()).context.ops('fill')).toHaveLength(0);
  });

  it('draw only the jittered fill polygon for a sketch without stroke', () => {
    const { context, made } = paint(shape({ sketch: true, strokeStyle: 'none', fill: '#ff0000' }));
    expect(made).toHaveLength(1);
    expect(context.ops('fill')).toHaveLength(1);
    expect(context.ops('stroke')).toHaveLength(0);
  });

  it('draw nothing visible for a transparent sketch without stroke', () => {
    const { context } = paint(shape({ sketch: true, strokeStyle: 'none', fill: 'transparent' }));
    expect(context.ops('fill')).toHaveLength(0);
    expect(context.ops('stroke')).toHaveLength(0);
  });

  it('hatch in the fill colour and then stroke the clean outline when not sketched', () => {
    const { context } = paint(shape({ fillStyle: 'hachure', fill: '#00aa00' }));
    const strokes = context.ops('stroke');
    expect(strokes[0]).toMatchObject({ strokeStyle: '#00aa00', lineWidth: 1 });
    expect(strokes[1]).toMatchObject({ strokeStyle: '#333333', lineWidth: 2 });
    expect(context.ops('fill')).toHaveLength(0);
  });

  it('build the path objects once per size', () => {
    const { context, made, painter } = paint(shape({ sketch: true, fill: '#ff0000' }));
    const count = made.length;
    painter.paint(context, 100, 60);
    expect(made).toHaveLength(count);
    painter.paint(context, 120, 60);
    expect(made).toHaveLength(2 * count);
  });

  it('keep peer colours that are no colours off the context', () => {
    const style = shapeBodyStyle(shape({ fill: 'red;background:url(x)', stroke: 'url(x)' }), false);
    expect(style.fill).toBeUndefined();
    expect(style.stroke.stroke).toBe('#000000');
  });

  it('dash a dashed stroke', () => {
    const { context } = paint(shape({ strokeStyle: 'dashed', strokeWidth: 2 }));
    expect(context.ops('setLineDash')[0].args[0]).toEqual([5, 4]);
  });
});
