// How a connector is drawn, apart from the scene nodes: line attributes, the
// rounded elbow path, cap outlines, the horizontal S-curve of mind-map links,
// the label's place and font, and the label size steps of its toolbar.

import { polylineMidpoint } from '../connectors/routing';
import type { Point } from '../geometry/shapes';
import { fontStyleString } from './appearance';
import { dashPattern } from './sketch';

export const ELBOW_RADIUS = 10;
export const labelSizeSteps = { s: 12, m: 16, l: 22, xl: 32 } as const;
export type LabelSizeStep = keyof typeof labelSizeSteps;
export const CONNECTOR_LABEL = { padding: 4, radius: 4, defaultSize: 12, defaultFamily: 'sans-serif' } as const;

type Fields = Record<string, unknown>;

export type CapKind = 'none' | 'arrow' | 'triangle' | 'circle' | 'diamond';
export type ConnectorLineAttrs = { strokeWidth: number; dash?: number[]; hitStrokeWidth: number; lineJoin: 'round'; lineCap: 'round' };

const positive = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback);

export const connectorStrokeWidth = (connector: Fields): number => positive(connector.strokeWidth, 2);

export function connectorLineAttrs(connector: Fields): ConnectorLineAttrs {
  const strokeWidth = connectorStrokeWidth(connector);
  const attrs: ConnectorLineAttrs = { strokeWidth, hitStrokeWidth: Math.max(12, strokeWidth + 10), lineJoin: 'round', lineCap: 'round' };
  if (connector.strokeStyle === 'dashed') attrs.dash = dashPattern(strokeWidth);
  return attrs;
}

export const connectorRoute = (connector: Fields): 'elbow' | 'curve' | 'straight' =>
  connector.route === 'curve' || connector.route === 'straight' ? connector.route : 'elbow';

export const isMindmapCurve = (connector: Fields): boolean => connector.mindmap === true && connector.route === 'curve';

/** Start and end caps with their directions, pointing away from the line; none under two points. */
export function connectorCaps(connector: Fields, points: readonly number[]): { kind: string; x: number; y: number; angle: number }[] {
  const n = points.length;
  if (n < 4) return [];
  const start = typeof connector.startCap === 'string' ? connector.startCap : 'none';
  const end = typeof connector.endCap === 'string' ? connector.endCap : 'arrow';
  return [
    { kind: start, x: points[0], y: points[1], angle: Math.atan2(points[1] - points[3], points[0] - points[2]) },
    { kind: end, x: points[n - 2], y: points[n - 1], angle: Math.atan2(points[n - 1] - points[n - 3], points[n - 2] - points[n - 4]) }
  ];
}

export type CapShape =
  | { shape: 'none' }
  | { shape: 'circle'; radius: number }
  | { shape: 'polygon'; points: number[]; closed: boolean; filled: boolean };

/** A cap in its own frame: tip at (0, 0), pointing along +x, before rotation by the cap's angle. */
export function capShape(kind: string, strokeWidth: number): CapShape {
  const length = 9 + strokeWidth;
  const half = 0.55 * length;
  switch (kind) {
    case 'none':
      return { shape: 'none' };
    case 'circle':
      return { shape: 'circle', radius: half };
    case 'diamond':
      return { shape: 'polygon', points: [0, 0, -half, -half, -length, 0, -half, half], closed: true, filled: true };
    case 'triangle':
      return { shape: 'polygon', points: [0, 0, -length, -half, -length, half], closed: true, filled: true };
    default:
      return { shape: 'polygon', points: [-length, -half, 0, 0, -length, half], closed: false, filled: false };
  }
}

type ArcContext = { moveTo(x: number, y: number): void; lineTo(x: number, y: number): void; arcTo(x1: number, y1: number, x2: number, y2: number, r: number): void };

/** An elbow line whose corners are rounded, tighter on short segments so that arcs never overlap. */
export function traceRoundedElbow(context: ArcContext, points: readonly number[], radius = ELBOW_RADIUS): void {
  const n = Math.floor(points.length / 2);
  if (n < 2) return;
  context.moveTo(points[0], points[1]);
  for (let i = 1; i < n - 1; i++) {
    const [ax, ay, px, py, bx, by] = [points[2 * i - 2], points[2 * i - 1], points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3]];
    const r = Math.min(radius, Math.hypot(px - ax, py - ay) / 2, Math.hypot(bx - px, by - py) / 2);
    context.arcTo(px, py, bx, by, r);
  }
  context.lineTo(points[2 * n - 2], points[2 * n - 1]);
}

export function mindmapCurvePoints(points: readonly number[]): number[] | null {
  const n = points.length;
  if (n < 4) return null;
  const [x0, y0, xn, yn] = [points[0], points[1], points[n - 2], points[n - 1]];
  const s = (xn - x0) / 2;
  return [x0, y0, x0 + s, y0, xn - s, yn, xn, yn];
}

/** The label sits at half the length of the route's points, not of the drawn curve. */
export const connectorLabelPosition = (points: readonly number[]): Point => polylineMidpoint(points);

export type LabelStyle = { fontSize: number; fontFamily: string; fontWeight: 'bold' | 'normal'; fontStyle: 'italic' | 'normal'; strike: boolean };

export function connectorLabelStyle(connector: Fields): LabelStyle {
  return {
    fontSize: positive(connector.labelFontSize, CONNECTOR_LABEL.defaultSize),
    fontFamily: typeof connector.labelFontFamily === 'string' && connector.labelFontFamily !== '' ? connector.labelFontFamily : CONNECTOR_LABEL.defaultFamily,
    fontWeight: connector.labelFontWeight === 'bold' ? 'bold' : 'normal',
    fontStyle: connector.labelFontStyle === 'italic' ? 'italic' : 'normal',
    strike: connector.labelStrike === true
  };
}

export const labelFontStyle = (style: LabelStyle): string => fontStyleString(style);

export function nearestLabelSize(px: number): LabelSizeStep {
  let best: LabelSizeStep = 's';
  for (const step of Object.keys(labelSizeSteps) as LabelSizeStep[]) {
    if (Math.abs(labelSizeSteps[step] - px) < Math.abs(labelSizeSteps[best] - px)) best = step;
  }
  return best;
}

export const labelSizePatch = (step: LabelSizeStep): { labelFontSize: number } => ({ labelFontSize: labelSizeSteps[step] });

export type LabelStyleSummary = { size: LabelSizeStep | null; font: string | null; bold: boolean | null; italic: boolean | null; strike: boolean | null };

export function labelStyleSummary(connectors: readonly Fields[]): LabelStyleSummary {
  const styles = connectors.map(connectorLabelStyle);
  const common = <T>(read: (style: LabelStyle) => T): T | null => {
    if (styles.length === 0) return null;
    const first = read(styles[0]);
    return styles.every((style) => read(style) === first) ? first : null;
  };
  return {
    size: common((s) => nearestLabelSize(s.fontSize)),
    font: common((s) => s.fontFamily),
    bold: common((s) => s.fontWeight === 'bold'),
    italic: common((s) => s.fontStyle === 'italic'),
    strike: common((s) => s.strike)
  };
}
