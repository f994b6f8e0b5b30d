// The hand-drawn look and hatching of shape bodies as path texts. The random
// numbers come from a generator seeded by the element id and are drawn in a
// fixed order, with coordinates rounded to hundredths, so every peer and every
// redraw writes the same texts; a bounded cache keeps redraws from drawing
// new numbers at all.

import { flattenPath, shapeDetailPath, shapePath, shortNumber, type Path, type Point } from '../geometry/shapes';

export const SKETCH_ROUGHNESS = 1.2;
export const SKETCH_MAX_OFFSET = 2;
export const SKETCH_BOWING = 1;
export const HATCH_ANGLE = -41;
export const CROSS_HATCH_ANGLE = 49;
export const CURVE_SAMPLES = 8;
export const SKETCH_CACHE_LIMIT = 400;

export const hatchGap = (strokeWidth: number): number => Math.max(6, strokeWidth * 3.5);
export const hatchLineWidth = (strokeWidth: number): number => Math.max(1, strokeWidth / 2);
export const dashPattern = (strokeWidth: number): number[] => [strokeWidth * 2.5, strokeWidth * 2];

export type SketchRole = 'fill' | 'hatch' | 'line';
export type SketchPath = { d: string; role: SketchRole; strokeWidth?: number; dash?: number[] };

export type SketchOptions = {
  kind: string;
  width: number;
  height: number;
  cornerRadius?: number;
  flipX?: boolean;
  flipY?: boolean;
  seed: number;
  sketch: boolean;
  filled: boolean;
  fillStyle: string;
  strokeWidth: number;
  strokeStyle: string;
};

/** Mulberry32: a small generator whose sequence is the same in every runtime. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 1831565813) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Path text numbers: hundredths, halves upward, shortest form, never "-0". */
export const pathNumber = shortNumber;

const pt = (p: Point): string => `${pathNumber(p.x)} ${pathNumber(p.y)}`;

export class SketchPen {
  constructor(
    readonly rand: () => number,
    readonly roughness: number
  ) {}

  jitter(e: number, n = 1): number {
    return this.roughness * n * (this.rand() * 2 * e - e);
  }

  line(a: Point, b: Point, double = false): string {
    if (this.roughness === 0) return `M${pt(a)} L${pt(b)}`;
    const first = this.roughSegment(a, b, false);
    return double ? `${first} ${this.roughSegment(a, b, true)}` : first;
  }

  path(commands: Path, second: boolean): string {
    const pieces: string[] = [];
    let start: Point = { x: 0, y: 0 };
    let at: Point = { x: 0, y: 0 };
    for (const command of commands) {
      if (command[0] === 'M') {
        start = at = { x: command[1], y: command[2] };
      } else if (command[0] === 'L') {
        const to = { x: command[1], y: command[2] };
        pieces.push(this.roughSegment(at, to, second));
        at = to;
      } else if (command[0] === 'C') {
        const end = { x: command[5], y: command[6] };
        pieces.push(this.roughCurve(at, { x: command[1], y: command[2] }, { x: command[3], y: command[4] }, end, second));
        at = end;
      } else {
        if (Math.hypot(at.x - start.x, at.y - start.y) > 1e-6) pieces.push(this.roughSegment(at, start, second));
        at = start;
      }
    }
    return pieces.join(' ');
  }

  polygon(points: readonly Point[]): string {
    const pieces = points.map((p, i) => {
      const x = p.x + this.jitter(1);
      const y = p.y + this.jitter(1);
      return `${i === 0 ? 'M' : 'L'}${pathNumber(x)} ${pathNumber(y)}`;
    });
    return `${pieces.join(' ')} Z`;
  }

  roughSegment(a: Point, b: Point, second: boolean): string {
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    const f = length < 200 ? 1 : length > 500 ? 0.4 : 1.233334 - 0.0016668 * length;
    let offset = SKETCH_MAX_OFFSET;
    if (offset * offset * 100 > length * length) offset = length / 10;
    const half = offset / 2;
    const t = 0.2 + this.rand() * 0.2;
    const bend = SKETCH_BOWING * SKETCH_MAX_OFFSET;
    const bx = this.jitter((bend * (b.y - a.y)) / 200, f);
    const by = this.jitter((bend * (a.x - b.x)) / 200, f);
    const k = second ? half : offset;
    const j = () => this.jitter(k, f);
    const start = { x: a.x + j(), y: a.y + j() };
    const c1 = { x: bx + a.x + (b.x - a.x) * t + j(), y: by + a.y + (b.y - a.y) * t + j() };
    const c2 = { x: bx + a.x + 2 * (b.x - a.x) * t + j(), y: by + a.y + 2 * (b.y - a.y) * t + j() };
    const end = { x: b.x + j(), y: b.y + j() };
    return `M${pt(start)} C${pt(c1)} ${pt(c2)} ${pt(end)}`;
  }

  roughCurve(p0: Point, c1: Point, c2: Point, p3: Point, second: boolean): string {
    const offset = second ? 1 : 2;
    const move = (p: Point): Point => {
      const x = p.x + this.jitter(offset);
      return { x, y: p.y + this.jitter(offset) };
    };
    const [a, b, c, d] = [move(p0), move(c1), move(c2), move(p3)];
    return `M${pt(a)} C${pt(b)} ${pt(c)} ${pt(d)}`;
  }
}

export function hatchSegments(polygon: readonly Point[], gap: number, angle: number): [Point, Point][] {
  if (polygon.length < 3 || !(gap > 0)) return [];
  const radians = (angle * Math.PI) / 180;
  const cos = Math.cos(radians);
  const sin = Math.sin(radians);
  const rotated = polygon.map((p) => ({ x: p.x * cos + p.y * sin, y: -p.x * sin + p.y * cos }));
  const back = (x: number, y: number): Point => ({ x: x * cos - y * sin, y: x * sin + y * cos });
  const ys = rotated.map((p) => p.y);
  const minY = Math.min(...ys);
  const maxY = Math.max(...ys);
  const segments: [Point, Point][] = [];
  for (let y = minY + gap / 2; y < maxY; y += gap) {
    const crossings: number[] = [];
    for (let i = 0; i < rotated.length; i++) {
      const p = rotated[i];
      const q = rotated[(i + 1) % rotated.length];
      if (p.y <= y !== q.y <= y) crossings.push(p.x + ((y - p.y) / (q.y - p.y)) * (q.x - p.x));
    }
    crossings.sort((a, b) => a - b);
    for (let i = 0; i + 1 < crossings.length; i += 2) {
      if (crossings[i + 1] - crossings[i] < 1e-6) continue;
      segments.push([back(crossings[i], y), back(crossings[i + 1], y)]);
    }
  }
  return segments;
}

export function isVisibleFill(colour: unknown): boolean {
  if (typeof colour !== 'string' || colour === '' || colour === 'transparent' || colour === 'none') return false;
  return !/^#[0-9a-f]{6}00$/i.test(colour);
}

export type StrokeAttrs = { strokeWidth: number; stroke?: string; dash?: number[] };

export function strokeAttrs(strokeStyle: unknown, colour: string, width: number): StrokeAttrs {
  if (strokeStyle === 'none') return { strokeWidth: 0 };
  if (strokeStyle === 'dashed') return { stroke: colour, strokeWidth: width, dash: dashPattern(width) };
  return { stroke: colour, strokeWidth: width };
}

function buildSketchPaths(options: SketchOptions): SketchPath[] {
  const rand = seededRandom(options.seed);
  const shapeOptions = { cornerRadius: options.cornerRadius, flipX: options.flipX, flipY: options.flipY };
  const outline = shapePath(options.kind, options.width, options.height, shapeOptions);
  const pen = new SketchPen(rand, options.sketch ? SKETCH_ROUGHNESS : 0);
  const dash = options.strokeStyle === 'dashed' ? dashPattern(options.strokeWidth) : undefined;
  const paths: SketchPath[] = [];
  if (options.filled) {
    const polygon = flattenPath(outline, CURVE_SAMPLES);
    if (options.fillStyle === 'solid') {
      if (options.sketch) paths.push({ d: pen.polygon(polygon), role: 'fill' });
    } else if (options.fillStyle === 'hachure' || options.fillStyle === 'cross') {
      const angles = options.fillStyle === 'cross' ? [HATCH_ANGLE, CROSS_HATCH_ANGLE] : [HATCH_ANGLE];
      const texts: string[] = [];
      for (const angle of angles) {
        for (const [p, q] of hatchSegments(polygon, hatchGap(options.strokeWidth), angle)) texts.push(pen.line(p, q, options.sketch));
      }
      if (texts.length > 0) paths.push({ d: texts.join(' '), role: 'hatch', strokeWidth: hatchLineWidth(options.strokeWidth) });
    }
  }
  if (options.sketch && options.strokeStyle !== 'none' && options.strokeWidth > 0) {
    const details = shapeDetailPath(options.kind, options.width, options.height, shapeOptions);
    for (const path of details.length > 0 ? [outline, details] : [outline]) {
      for (const second of [false, true]) {
        const item: SketchPath = { d: pen.path(path, second), role: 'line', strokeWidth: options.strokeWidth };
        if (dash) item.dash = dash;
        paths.push(item);
      }
    }
  }
  return paths;
}

const sketchCache = new Map<string, SketchPath[]>();

/** The generated paths of a body, most recently used kept. */
export function sketchPaths(options: SketchOptions): SketchPath[] {
  const key = JSON.stringify(options);
  const hit = sketchCache.get(key);
  if (hit) {
    sketchCache.delete(key);
    sketchCache.set(key, hit);
    return hit;
  }
  const built = buildSketchPaths(options);
  sketchCache.set(key, built);
  if (sketchCache.size > SKETCH_CACHE_LIMIT) sketchCache.delete(sketchCache.keys().next().value as string);
  return built;
}

export const sketchCacheSize = (): number => sketchCache.size;
export const clearSketchCache = (): void => sketchCache.clear();

/** The outline a connector attaches to is the landed one. */
export { elementOutlineOf as anchorGeometryOf } from '../geometry/outlines';
