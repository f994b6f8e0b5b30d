import { describe, expect, it } from 'vitest';
import { freehandOptions, outlineInput, pressuresFor, splitKeptRuns, splitStrokeForErase, toElementLocal } from './strokes';

const points = [0, 0, 10, 0, 20, 0, 30, 0, 40, 0];

describe('freehand strokes', () => {
  it.each([
    [10, undefined],
    [9, undefined],
    [5, [0.1, 0.2, 0.3, 0.4, 0.5]]
  ])('with %s pressures for 5 points uses %j', (count, expected) => {
    const pressures = Array.from({ length: count }, (_, i) => (i + 1) / 10);
    expect(pressuresFor(points, pressures)).toEqual(expected);
  });

  it('simulates pressure for 10 points with 9 pressures', () => {
    const ten = Array.from({ length: 20 }, (_, i) => i);
    const nine = Array.from({ length: 9 }, () => 0.5);
    expect(outlineInput(ten, nine).every((p) => p.length === 2)).toBe(true);
    expect(freehandOptions(4, pressuresFor(ten, nine) !== undefined, false)).toMatchObject({ simulatePressure: true, thinning: 0.6 });
    expect(freehandOptions(4, false, true)).toMatchObject({ simulatePressure: false, thinning: 0 });
    expect(outlineInput([1, 2, 3, 4], [0.2, 0.8])).toEqual([[1, 2, 0.2], [3, 4, 0.8]]);
  });

  it.each([
    [[true, true, false, true, true], 2],
    [[true, false, true, false, true], 0],
    [[true, true, true, true, true], 1],
    [[false, false, false, false, false], 0]
  ])('erasing with kept %j leaves %s strokes', (kept, count) => {
    expect(splitKeptRuns(points, kept)).toHaveLength(count);
  });

  it('keeps runs relative to their first point with their pressures', () => {
    const runs = splitKeptRuns(points, [true, true, false, true, true], [1, 2, 3, 4, 5]);
    expect(runs).toEqual([
      { offset: { x: 0, y: 0 }, points: [0, 0, 10, 0], pressures: [1, 2] },
      { offset: { x: 30, y: 0 }, points: [0, 0, 10, 0], pressures: [4, 5] }
    ]);
  });

  it('places kept pieces of a rotated stroke where they were drawn', () => {
    const draw = { x: 100, y: 50, rotation: 90 };
    const [, second] = splitStrokeForErase(draw, points, [true, true, false, true, true]);
    expect(second.x).toBeCloseTo(100);
    expect(second.y).toBeCloseTo(80);
    expect(second.rotation).toBe(90);
    const local = toElementLocal({ x: second.x, y: second.y }, draw);
    expect(local.x).toBeCloseTo(30);
    expect(local.y).toBeCloseTo(0);
  });

  it('reads a stroke with broken numbers as placed at the origin', () => {
    const [piece] = splitStrokeForErase({ x: NaN, y: 'a', rotation: Infinity }, points, [true, true, true, true, true]);
    expect(piece).toMatchObject({ x: 0, y: 0, rotation: 0 });
  });
});
