// Freehand strokes: the outline options of the pen, and the partial eraser's
// cut of a stroke into the runs of points it keeps, placed so that every kept
// piece stays where it was drawn.

import type { Point } from '../geometry/shapes';
import { finiteOr } from './element-base';

export type FlatPoints = readonly number[];

/** Options of the stroke outline: a highlighter keeps an even width, a pen without pressures simulates them. */
export function freehandOptions(size: number, hasPressures: boolean, highlighter: boolean) {
  return { size, thinning: highlighter ? 0 : 0.6, smoothing: 0.5, streamline: 0.5, simulatePressure: !hasPressures && !highlighter };
}

/** The pressures when there is exactly one per point, else none. */
export function pressuresFor(points: FlatPoints, pressures: unknown): number[] | undefined {
  if (!Array.isArray(pressures) || pressures.length * 2 !== points.length) return undefined;
  return pressures as number[];
}

/** Points of a stroke as the outline builder takes them: [x, y] or [x, y, pressure]. */
export function outlineInput(points: FlatPoints, pressures: unknown): number[][] {
  const valid = pressuresFor(points, pressures);
  const input: number[][] = [];
  for (let i = 0; i + 1 < points.length; i += 2) input.push(valid ? [points[i], points[i + 1], valid[i / 2]] : [points[i], points[i + 1]]);
  return input;
}

export type KeptRun = { offset: Point; points: number[]; pressures?: number[] };

export function splitKeptRuns(points: FlatPoints, kept: readonly boolean[], pressures?: unknown): KeptRun[] {
  const valid = pressuresFor(points, pressures);
  const runs: KeptRun[] = [];
  const count = Math.floor(points.length / 2);
  let i = 0;
  while (i < count) {
    if (!kept[i]) {
      i += 1;
      continue;
    }
    let j = i;
    while (j < count && kept[j]) j += 1;
    if (j - i >= 2) {
      const offset = { x: points[2 * i], y: points[2 * i + 1] };
      const run: KeptRun = { offset, points: [] };
      for (let k = i; k < j; k++) run.points.push(points[2 * k] - offset.x, points[2 * k + 1] - offset.y);
      if (valid) run.pressures = valid.slice(i, j);
      runs.push(run);
    }
    i = j;
  }
  return runs;
}

type Placed = { x?: unknown; y?: unknown; rotation?: unknown };

/** A board point in the element's own unrotated frame. */
export function toElementLocal(point: Point, element: Placed): Point {
  const dx = point.x - finiteOr(element.x, 0);
  const dy = point.y - finiteOr(element.y, 0);
  const r = (-finiteOr(element.rotation, 0) * Math.PI) / 180;
  return { x: dx * Math.cos(r) - dy * Math.sin(r), y: dx * Math.sin(r) + dy * Math.cos(r) };
}

export type StrokePlacement = { x: number; y: number; rotation: number; points: number[]; pressures?: number[] };

export function splitStrokeForErase(draw: Placed, points: FlatPoints, kept: readonly boolean[], pressures?: unknown): StrokePlacement[] {
  const rotation = finiteOr(draw.rotation, 0);
  const r = (rotation * Math.PI) / 180;
  const x = finiteOr(draw.x, 0);
  const y = finiteOr(draw.y, 0);
  return splitKeptRuns(points, kept, pressures).map((run) => {
    const placement: StrokePlacement = {
      x: x + run.offset.x * Math.cos(r) - run.offset.y * Math.sin(r),
      y: y + run.offset.x * Math.sin(r) + run.offset.y * Math.cos(r),
      rotation,
      points: run.points
    };
    if (run.pressures) placement.pressures = run.pressures;
    return placement;
  });
}
