// Drawing a shape body on a 2D context: cleanly from its outline, hatched, or
// in the hand-drawn look. The geometry and the generated path objects are
// kept per size, so redraws (panning, zooming, selection) compute nothing and
// draw no new random numbers.

import { safeCssColor } from '$lib/editor/marks/css';
import { shapeDetailPath, shapePath, sketchSeed, tracePath, type Path, type PathContext } from '../geometry/shapes';
import { resolveInk, themedFill } from './appearance';
import { finiteOr } from './element-base';
import { isVisibleFill, sketchPaths, strokeAttrs, type SketchPath, type StrokeAttrs } from './sketch';

export type ShapeBodyStyle = {
  kind: string;
  seed: number;
  fill: string | undefined;
  stroke: StrokeAttrs;
  strokeStyle: string;
  fillStyle: string;
  sketch: boolean;
  cornerRadius?: number;
  flipX: boolean;
  flipY: boolean;
  strokeWidth: number;
};

type Fields = Record<string, unknown>;

/** The drawing style of a shape element; colours from peers pass the CSS colour check. */
export function shapeBodyStyle(element: Fields, dark?: boolean): ShapeBodyStyle {
  const strokeStyle = typeof element.strokeStyle === 'string' ? element.strokeStyle : 'solid';
  const strokeWidth = Math.max(0, finiteOr(element.strokeWidth, 2));
  const colour = safeCssColor(resolveInk(element.stroke, dark)) ?? resolveInk(undefined, dark);
  const fill = typeof element.fill === 'string' ? (safeCssColor(themedFill(element.fill, dark)) ?? undefined) : undefined;
  return {
    kind: typeof element.shape === 'string' ? element.shape : 'rect',
    seed: sketchSeed(typeof element.id === 'string' ? element.id : ''),
    fill,
    stroke: strokeAttrs(strokeStyle, colour, strokeWidth),
    strokeStyle,
    fillStyle: typeof element.fillStyle === 'string' ? element.fillStyle : 'solid',
    sketch: element.sketch === true,
    cornerRadius: typeof element.cornerRadius === 'number' && Number.isFinite(element.cornerRadius) ? element.cornerRadius : undefined,
    flipX: element.flipX === true,
    flipY: element.flipY === true,
    strokeWidth
  };
}

export const needsGeneratedPaths = (style: ShapeBodyStyle): boolean => style.sketch || style.fillStyle !== 'solid';

export type BodyContext = PathContext & {
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  lineCap: string;
  lineJoin: string;
  beginPath(): void;
  fill(path?: unknown): void;
  stroke(path?: unknown): void;
  save(): void;
  restore(): void;
  setLineDash(dash: number[]): void;
};

type Geometry<P> = { width: number; height: number; outline: Path; details: Path; generated: { item: SketchPath; path: P }[] };

/** A painter for one body; it keeps the geometry of the last size it drew. */
export function createShapeBodyPainter<P = Path2D>(style: ShapeBodyStyle, makePath: (d: string) => P = (d) => new Path2D(d) as unknown as P) {
  let geometry: Geometry<P> | null = null;
  const options = { cornerRadius: style.cornerRadius, flipX: style.flipX, flipY: style.flipY };

  function geometryFor(width: number, height: number): Geometry<P> {
    if (geometry && geometry.width === width && geometry.height === height) return geometry;
    const generated = needsGeneratedPaths(style)
      ? sketchPaths({
          kind: style.kind,
          width,
          height,
          cornerRadius: style.cornerRadius,
          flipX: style.flipX,
          flipY: style.flipY,
          seed: style.seed,
          sketch: style.sketch,
          filled: isVisibleFill(style.fill),
          fillStyle: style.fillStyle,
          strokeWidth: style.strokeWidth,
          strokeStyle: style.strokeStyle
        }).map((item) => ({ item, path: makePath(item.d) }))
      : [];
    geometry = { width, height, outline: shapePath(style.kind, width, height, options), details: shapeDetailPath(style.kind, width, height, options), generated };
    return geometry;
  }

  function strokeClean(context: BodyContext, g: Geometry<P>): void {
    if (!(style.stroke.strokeWidth > 0) || !style.stroke.stroke) return;
    context.strokeStyle = style.stroke.stroke;
    context.lineWidth = style.stroke.strokeWidth;
    context.lineJoin = 'round';
    context.setLineDash(style.stroke.dash ?? []);
    context.beginPath();
    tracePath(context, g.outline);
    context.stroke();
    if (g.details.length > 0) {
      context.beginPath();
      tracePath(context, g.details);
      context.stroke();
    }
  }

  function paint(context: BodyContext, width: number, height: number): void {
    if (!(width > 0) || !(height > 0)) return;
    const g = geometryFor(width, height);
    if (!needsGeneratedPaths(style)) {
      context.beginPath();
      tracePath(context, g.outline);
      if (isVisibleFill(style.fill)) {
        context.fillStyle = style.fill;
        context.fill();
      }
      strokeClean(context, g);
      return;
    }
    context.save();
    context.lineCap = 'round';
    context.lineJoin = 'round';
    for (const { item, path } of g.generated) {
      if (item.role === 'fill') {
        context.fillStyle = style.fill;
        context.fill(path);
        continue;
      }
      context.strokeStyle = item.role === 'hatch' ? style.fill : style.stroke.stroke;
      context.lineWidth = item.strokeWidth ?? 1;
      context.setLineDash(item.dash ?? []);
      context.stroke(path);
    }
    context.restore();
    if (!style.sketch) strokeClean(context, g);
  }

  /** Traces the hit region: the whole outline reacts, whatever the fill; the caller fills and strokes it. */
  function hit(context: BodyContext, width: number, height: number): void {
    const g = geometryFor(Math.max(0, width), Math.max(0, height));
    context.beginPath();
    tracePath(context, g.outline);
  }

  return { paint, hit, geometryFor };
}
