// The catalogue of shape geometries and the path operations every drawer
// shares (canvas, SVG preview, toolbar icons): a shape is a list of path
// commands in the unit square, mapped to its size and mirrored on demand.

export type PathCommand =
  | ['M', number, number]
  | ['L', number, number]
  | ['C', number, number, number, number, number, number]
  | ['Z'];
export type Path = PathCommand[];
export type Point = { x: number; y: number };

export type ShapeGroup = 'basic' | 'diagram' | 'arrows';
export type ShapeGeom = 'rect' | 'ellipse' | 'diamond' | 'triangle' | 'pill';
export type TextInset = { left: number; top: number; right: number; bottom: number };

export type ShapeDefinition = {
  kind: string;
  label: string;
  group: ShapeGroup;
  unitPath: Path;
  details?: Path;
  textInset: TextInset;
  geom?: ShapeGeom;
  iconAspect?: number;
};

export type ShapeOutline =
  | { kind: 'rect'; cornerRadius?: number }
  | { kind: 'ellipse' }
  | { kind: 'diamond' }
  | { kind: 'triangle'; inverted?: boolean }
  | { kind: 'polygon'; points: Point[] };

export type ShapeOptions = { cornerRadius?: number; flipX?: boolean; flipY?: boolean };

/** Control-point distance of a quarter circle drawn as one cubic curve. */
export const BEZIER_K = 0.5522847498;

export const shapeGroupLabels: Record<ShapeGroup, string> = {
  basic: 'Formes de base',
  diagram: 'Schémas',
  arrows: 'Flèches'
};

/** Kinds offered when a connector is dropped on empty space (a note follows them). */
export const connectorDropKinds: readonly string[] = ['rect', 'ellipse', 'diamond', 'triangle'];

function polygon(points: readonly (readonly [number, number])[]): Path {
  const path: Path = points.map(([x, y], i) => (i === 0 ? ['M', x, y] : ['L', x, y]) as PathCommand);
  path.push(['Z']);
  return path;
}

function ellipsePath(cx: number, cy: number, rx: number, ry: number): Path {
  const k = BEZIER_K;
  return [
    ['M', cx, cy - ry],
    ['C', cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy],
    ['C', cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry],
    ['C', cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy],
    ['C', cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry],
    ['Z']
  ];
}

/** A regular polygon (or a star with an inner radius), point up, normalised into the unit square. */
function regularPoints(count: number, innerRadius?: number): [number, number][] {
  const total = innerRadius === undefined ? count : count * 2;
  const raw: [number, number][] = [];
  for (let c = 0; c < total; c++) {
    const angle = ((-90 + (c * 360) / total) * Math.PI) / 180;
    const radius = innerRadius !== undefined && c % 2 === 1 ? innerRadius : 1;
    raw.push([Math.cos(angle) * radius, Math.sin(angle) * radius]);
  }
  const xs = raw.map((p) => p[0]);
  const ys = raw.map((p) => p[1]);
  const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  return raw.map(([x, y]) => [(x - minX) / (maxX - minX), (y - minY) / (maxY - minY)]);
}

const E = 0.12;
const k = BEZIER_K;
const cylinderPath: Path = [
  ['M', 0, E],
  ['C', 0, E - E * k, 0.5 - 0.5 * k, 0, 0.5, 0],
  ['C', 0.5 + 0.5 * k, 0, 1, E - E * k, 1, E],
  ['L', 1, 1 - E],
  ['C', 1, 1 - E + E * k, 0.5 + 0.5 * k, 1, 0.5, 1],
  ['C', 0.5 - 0.5 * k, 1, 0, 1 - E + E * k, 0, 1 - E],
  ['Z']
];
const cylinderDetails: Path = [
  ['M', 0, E],
  ['C', 0, E + E * k, 0.5 - 0.5 * k, 2 * E, 0.5, 2 * E],
  ['C', 0.5 + 0.5 * k, 2 * E, 1, E + E * k, 1, E]
];
const documentPath: Path = [
  ['M', 0, 0],
  ['L', 1, 0],
  ['L', 1, 0.8],
  ['C', 5 / 6, 0.6, 4 / 6, 0.6, 0.5, 0.8],
  ['C', 2 / 6, 1.6 / 1.5, 1 / 6, 1.6 / 1.5, 0, 0.8],
  ['Z']
];

const inset = (left: number, top: number, right: number, bottom: number): TextInset => ({ left, top, right, bottom });
const even = (v: number): TextInset => inset(v, v, v, v);

const catalogue: readonly ShapeDefinition[] = [
  { kind: 'rect', label: 'Rectangle', group: 'basic', geom: 'rect', iconAspect: 1.3, textInset: even(0), unitPath: [] },
  { kind: 'ellipse', label: 'Ellipse', group: 'basic', geom: 'ellipse', iconAspect: 1.3, textInset: even(0.146), unitPath: ellipsePath(0.5, 0.5, 0.5, 0.5) },
  { kind: 'diamond', label: 'Losange', group: 'basic', geom: 'diamond', iconAspect: 1, textInset: even(0.25), unitPath: polygon([[0.5, 0], [1, 0.5], [0.5, 1], [0, 0.5]]) },
  { kind: 'triangle', label: 'Triangle', group: 'basic', geom: 'triangle', iconAspect: 1.15, textInset: inset(0.25, 0.5, 0.25, 0), unitPath: polygon([[0.5, 0], [1, 1], [0, 1]]) },
  { kind: 'rightTriangle', label: 'Triangle rectangle', group: 'basic', iconAspect: 1, textInset: inset(0, 0.5, 0.5, 0), unitPath: polygon([[0, 0], [1, 1], [0, 1]]) },
  { kind: 'pill', label: 'Pilule', group: 'basic', geom: 'pill', iconAspect: 2, textInset: inset(0.1, 0, 0.1, 0), unitPath: [] },
  { kind: 'pentagon', label: 'Pentagone', group: 'basic', iconAspect: 1, textInset: inset(0.18, 0.25, 0.18, 0.05), unitPath: polygon(regularPoints(5)) },
  { kind: 'hexagon', label: 'Hexagone', group: 'basic', iconAspect: 1.15, textInset: inset(0.15, 0, 0.15, 0), unitPath: polygon([[0.25, 0], [0.75, 0], [1, 0.5], [0.75, 1], [0.25, 1], [0, 0.5]]) },
  {
    kind: 'octagon', label: 'Octogone', group: 'basic', iconAspect: 1, textInset: even(0.1),
    unitPath: polygon([[0.29, 0], [0.71, 0], [1, 0.29], [1, 0.71], [0.71, 1], [0.29, 1], [0, 0.71], [0, 0.29]])
  },
  { kind: 'star', label: 'Étoile', group: 'basic', iconAspect: 1, textInset: inset(0.3, 0.35, 0.3, 0.2), unitPath: polygon(regularPoints(5, 0.45)) },
  {
    kind: 'cross', label: 'Croix', group: 'basic', iconAspect: 1, textInset: even(0.25),
    unitPath: polygon([[0.3, 0], [0.7, 0], [0.7, 0.3], [1, 0.3], [1, 0.7], [0.7, 0.7], [0.7, 1], [0.3, 1], [0.3, 0.7], [0, 0.7], [0, 0.3], [0.3, 0.3]])
  },
  { kind: 'parallelogram', label: 'Parallélogramme', group: 'diagram', iconAspect: 1.4, textInset: inset(0.18, 0, 0.18, 0), unitPath: polygon([[0.2, 0], [1, 0], [0.8, 1], [0, 1]]) },
  { kind: 'trapezoid', label: 'Trapèze', group: 'diagram', iconAspect: 1.4, textInset: inset(0.18, 0, 0.18, 0), unitPath: polygon([[0.2, 0], [0.8, 0], [1, 1], [0, 1]]) },
  { kind: 'cylinder', label: 'Cylindre', group: 'diagram', iconAspect: 0.85, textInset: inset(0, 0.25, 0, 0.1), unitPath: cylinderPath, details: cylinderDetails },
  { kind: 'document', label: 'Document', group: 'diagram', iconAspect: 1.2, textInset: inset(0, 0, 0, 0.18), unitPath: documentPath },
  {
    kind: 'speech', label: 'Bulle', group: 'diagram', iconAspect: 1.2, textInset: inset(0, 0, 0, 0.25),
    unitPath: polygon([[0, 0], [1, 0], [1, 0.75], [0.45, 0.75], [0.22, 1], [0.27, 0.75], [0, 0.75]])
  },
  {
    kind: 'arrowRight', label: 'Flèche droite', group: 'arrows', iconAspect: 1.4, textInset: inset(0, 0.28, 0.3, 0.28),
    unitPath: polygon([[0, 0.3], [0.6, 0.3], [0.6, 0], [1, 0.5], [0.6, 1], [0.6, 0.7], [0, 0.7]])
  },
  {
    kind: 'arrowLeft', label: 'Flèche gauche', group: 'arrows', iconAspect: 1.4, textInset: inset(0.3, 0.28, 0, 0.28),
    unitPath: polygon([[1, 0.3], [0.4, 0.3], [0.4, 0], [0, 0.5], [0.4, 1], [0.4, 0.7], [1, 0.7]])
  },
  {
    kind: 'arrowBoth', label: 'Double flèche', group: 'arrows', iconAspect: 1.6, textInset: inset(0.22, 0.28, 0.22, 0.28),
    unitPath: polygon([[0, 0.5], [0.25, 0], [0.25, 0.3], [0.75, 0.3], [0.75, 0], [1, 0.5], [0.75, 1], [0.75, 0.7], [0.25, 0.7], [0.25, 1]])
  },
  { kind: 'chevron', label: 'Chevron', group: 'arrows', iconAspect: 1.3, textInset: inset(0.3, 0, 0.25, 0), unitPath: polygon([[0, 0], [0.7, 0], [1, 0.5], [0.7, 1], [0, 1], [0.3, 0.5]]) }
];

const byKind = new Map(catalogue.map((definition) => [definition.kind, definition]));

export const shapeCatalogue = (): readonly ShapeDefinition[] => catalogue;

export const isShapeKind = (value: unknown): boolean => typeof value === 'string' && byKind.has(value);

/** The entry of a kind; an unknown kind draws as a rectangle. */
export function shapeDefinition(kind: unknown): ShapeDefinition {
  return (typeof kind === 'string' && byKind.get(kind)) || catalogue[0];
}

export const shapeLabel = (kind: unknown): string => shapeDefinition(kind).label;

export function shapeGroups(): { group: ShapeGroup; label: string; kinds: string[] }[] {
  const groups: { group: ShapeGroup; label: string; kinds: string[] }[] = [];
  for (const definition of catalogue) {
    let entry = groups.find((g) => g.group === definition.group);
    if (!entry) groups.push((entry = { group: definition.group, label: shapeGroupLabels[definition.group], kinds: [] }));
    entry.kinds.push(definition.kind);
  }
  return groups;
}

export function roundedRectPath(w: number, h: number, radius: number): Path {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  if (!(r > 0)) return polygon([[0, 0], [w, 0], [w, h], [0, h]]);
  const c = r * BEZIER_K;
  return [
    ['M', r, 0],
    ['L', w - r, 0],
    ['C', w - r + c, 0, w, r - c, w, r],
    ['L', w, h - r],
    ['C', w, h - r + c, w - r + c, h, w - r, h],
    ['L', r, h],
    ['C', r - c, h, 0, h - r + c, 0, h - r],
    ['L', 0, r],
    ['C', 0, r - c, r - c, 0, r, 0],
    ['Z']
  ];
}

function mapUnitPath(path: Path, width: number, height: number, flipX: boolean, flipY: boolean): Path {
  const px = (x: number) => (flipX ? 1 - x : x) * width;
  const py = (y: number) => (flipY ? 1 - y : y) * height;
  return path.map((command): PathCommand => {
    switch (command[0]) {
      case 'M':
      case 'L':
        return [command[0], px(command[1]), py(command[2])];
      case 'C':
        return ['C', px(command[1]), py(command[2]), px(command[3]), py(command[4]), px(command[5]), py(command[6])];
      default:
        return ['Z'];
    }
  });
}

export function shapePath(kind: unknown, width: number, height: number, options: ShapeOptions = {}): Path {
  const definition = shapeDefinition(kind);
  if (definition.geom === 'rect') return roundedRectPath(width, height, options.cornerRadius ?? 0);
  if (definition.geom === 'pill') return roundedRectPath(width, height, Math.min(width, height) / 2);
  return mapUnitPath(definition.unitPath, width, height, options.flipX === true, options.flipY === true);
}

export function shapeDetailPath(kind: unknown, width: number, height: number, options: ShapeOptions = {}): Path {
  const details = shapeDefinition(kind).details;
  return details ? mapUnitPath(details, width, height, options.flipX === true, options.flipY === true) : [];
}

/** Two decimals at most, halves upward, no trailing zeros, no "-0". */
export function shortNumber(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

export function pathToSvg(path: Path): string {
  return path.map((command) => command[0] + (command.slice(1) as number[]).map(shortNumber).join(' ')).join(' ');
}

/** The slice of a 2D context that replays a path. */
export type PathContext = {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  bezierCurveTo(x1: number, y1: number, x2: number, y2: number, x: number, y: number): void;
  closePath(): void;
};

export function tracePath(context: PathContext, path: Path): void {
  for (const command of path) {
    if (command[0] === 'M') context.moveTo(command[1], command[2]);
    else if (command[0] === 'L') context.lineTo(command[1], command[2]);
    else if (command[0] === 'C') context.bezierCurveTo(command[1], command[2], command[3], command[4], command[5], command[6]);
    else context.closePath();
  }
}

const MERGE = 1e-9;

export function flattenPath(path: Path, segments = 12): Point[] {
  const points: Point[] = [];
  let current: Point = { x: 0, y: 0 };
  const add = (p: Point) => {
    const last = points[points.length - 1];
    if (last && Math.abs(last.x - p.x) <= MERGE && Math.abs(last.y - p.y) <= MERGE) return;
    points.push(p);
  };
  for (const command of path) {
    if (command[0] === 'M' || command[0] === 'L') {
      current = { x: command[1], y: command[2] };
      add(current);
    } else if (command[0] === 'C') {
      const [, x1, y1, x2, y2, x, y] = command;
      const { x: x0, y: y0 } = current;
      for (let i = 1; i <= segments; i++) {
        const t = i / segments;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const c = 3 * u * t * t;
        const d = t * t * t;
        add({ x: a * x0 + b * x1 + c * x2 + d * x, y: a * y0 + b * y1 + c * y2 + d * y });
      }
      current = { x, y };
    }
  }
  if (points.length >= 2) {
    const first = points[0];
    const last = points[points.length - 1];
    if (Math.abs(last.x - first.x) <= MERGE && Math.abs(last.y - first.y) <= MERGE) points.pop();
  }
  return points;
}

const outlineCache = new Map<string, Point[]>();

export function shapeOutline(kind: unknown, options: ShapeOptions = {}): ShapeOutline {
  const definition = shapeDefinition(kind);
  switch (definition.geom) {
    case 'rect':
      return { kind: 'rect', cornerRadius: options.cornerRadius };
    case 'pill':
      return { kind: 'rect', cornerRadius: Infinity };
    case 'ellipse':
      return { kind: 'ellipse' };
    case 'diamond':
      return { kind: 'diamond' };
    case 'triangle':
      return options.flipY ? { kind: 'triangle', inverted: true } : { kind: 'triangle' };
  }
  const flipX = options.flipX === true;
  const flipY = options.flipY === true;
  const key = `${definition.kind}|${flipX ? 1 : 0}|${flipY ? 1 : 0}`;
  let points = outlineCache.get(key);
  if (!points) {
    points = flattenPath(mapUnitPath(definition.unitPath, 1, 1, flipX, flipY), 12);
    outlineCache.set(key, points);
  }
  return { kind: 'polygon', points };
}

export function shapeTextInset(kind: unknown, options: ShapeOptions = {}): TextInset {
  const { left, top, right, bottom } = shapeDefinition(kind).textInset;
  return {
    left: options.flipX ? right : left,
    right: options.flipX ? left : right,
    top: options.flipY ? bottom : top,
    bottom: options.flipY ? top : bottom
  };
}

function translatePath(path: Path, dx: number, dy: number): Path {
  return path.map((command): PathCommand => {
    switch (command[0]) {
      case 'M':
      case 'L':
        return [command[0], command[1] + dx, command[2] + dy];
      case 'C':
        return ['C', command[1] + dx, command[2] + dy, command[3] + dx, command[4] + dy, command[5] + dx, command[6] + dy];
      default:
        return ['Z'];
    }
  });
}

export function shapeIconPath(kind: unknown): string {
  const a = shapeDefinition(kind).iconAspect ?? 1;
  const [w, h] = a >= 1 ? [17, 17 / a] : [17 * a, 17];
  const path = [...shapePath(kind, w, h, { cornerRadius: 1.5 }), ...shapeDetailPath(kind, w, h)];
  return pathToSvg(translatePath(path, (24 - w) / 2, (24 - h) / 2));
}

/** The seed of an element's hand-drawn rendering: FNV-1a of its id, the same on every peer. */
export function sketchSeed(elementId: string): number {
  let hash = 2166136261;
  for (let i = 0; i < elementId.length; i++) {
    hash ^= elementId.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash % 2147483646) + 1;
}
