// The scene group of a connector: its line in one of the three routes (or the
// S-curve of a mind-map link), the caps at both ends and the label at the
// middle of the route. The controller redraws the same group when the route
// moves instead of rebuilding it.

import Konva from 'konva';
import { safeCssColor } from '$lib/editor/marks/css';
import { inkColor, paperColor, resolveInk } from './appearance';
import {
  capShape,
  CONNECTOR_LABEL,
  connectorCaps,
  connectorLabelPosition,
  connectorLabelStyle,
  connectorLineAttrs,
  connectorRoute,
  connectorStrokeWidth,
  ELBOW_RADIUS,
  isMindmapCurve,
  labelFontStyle,
  mindmapCurvePoints,
  traceRoundedElbow,
  type ConnectorLineAttrs
} from './connector-style';
import { elementBaseAttrs, NODE_ATTRS, NODE_NAMES } from './element-base';

type Fields = Record<string, unknown>;
type Point = { x: number; y: number };

/** The connector with its stroke made drawable: a peer's colour passes the CSS colour check. */
const styleOf = (connector: Fields): Fields => ({ ...connector, stroke: safeCssColor(resolveInk(connector.stroke)) ?? inkColor() });

export function buildConnectorNode(connector: Fields, points: readonly number[]): Konva.Group {
  const base = elementBaseAttrs(connector);
  const group = new Konva.Group({ id: base.id, name: NODE_NAMES.element, x: 0, y: 0, opacity: base.opacity });
  group.setAttr(NODE_ATTRS.type, 'connector');
  group.setAttr(NODE_ATTRS.z, base.wbZ);
  drawConnector(group, connector, points);
  return group;
}

export function drawConnector(group: Konva.Group, connector: Fields, points: readonly number[]): void {
  group.destroyChildren();
  // A route is in board units; the group may stand where a drag carried its last one.
  if (group.x() !== 0 || group.y() !== 0) group.position({ x: 0, y: 0 });
  group.setAttr(NODE_ATTRS.route, points.join(' '));
  if (points.length < 4 || !points.every(Number.isFinite)) return;
  const style = styleOf(connector);
  group.add(buildConnectorLine(style, points));
  for (const cap of connectorCaps(style, points)) addConnectorCap(group, cap.kind, cap.x, cap.y, cap.angle, style);
  if (typeof connector.label === 'string' && connector.label !== '') group.add(buildConnectorLabel(connector.label, style, connectorLabelPosition(points)));
}

/** The box of a drawn polyline: shapes drawn by hand have none of their own, and culling and bounds read it. */
function pointsRect(points: readonly number[]): { x: number; y: number; width: number; height: number } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    minX = Math.min(minX, points[i]);
    maxX = Math.max(maxX, points[i]);
    minY = Math.min(minY, points[i + 1]);
    maxY = Math.max(maxY, points[i + 1]);
  }
  return minX <= maxX ? { x: minX, y: minY, width: maxX - minX, height: maxY - minY } : { x: 0, y: 0, width: 0, height: 0 };
}

const withPointsRect = (shape: Konva.Shape, points: readonly number[]): Konva.Shape => {
  const rect = pointsRect(points);
  shape.getSelfRect = () => rect;
  return shape;
};

export function buildMindmapCurve(points: readonly number[], attrs: Konva.ShapeConfig): Konva.Shape {
  const curve = mindmapCurvePoints(points);
  return withPointsRect(new Konva.Shape({
    ...attrs,
    sceneFunc(context, shape) {
      if (!curve) return;
      context.beginPath();
      context.moveTo(curve[0], curve[1]);
      context.bezierCurveTo(curve[2], curve[3], curve[4], curve[5], curve[6], curve[7]);
      context.strokeShape(shape);
    }
  }), curve ?? points);
}

export function buildConnectorLine(style: Fields, points: readonly number[]): Konva.Shape {
  const line: ConnectorLineAttrs = connectorLineAttrs(style);
  const attrs: Konva.ShapeConfig = { stroke: style.stroke as string, ...line };
  if (isMindmapCurve(style)) return buildMindmapCurve(points, attrs);
  const route = connectorRoute(style);
  if (route === 'curve') return new Konva.Line({ ...attrs, points: [...points], tension: 0.5 });
  if (route === 'straight') return new Konva.Line({ ...attrs, points: [...points] });
  return withPointsRect(
    new Konva.Shape({
      ...attrs,
      sceneFunc(context, shape) {
        context.beginPath();
        traceRoundedElbow(context, points, ELBOW_RADIUS);
        context.strokeShape(shape);
      }
    }),
    points
  );
}

export function addConnectorCap(group: Konva.Group, kind: string, x: number, y: number, angle: number, style: Fields): void {
  const strokeWidth = connectorStrokeWidth(style);
  const colour = style.stroke as string;
  const cap = capShape(kind, strokeWidth);
  if (cap.shape === 'none') return;
  if (cap.shape === 'circle') {
    group.add(new Konva.Circle({ x, y, radius: cap.radius, fill: colour }));
    return;
  }
  const rotation = (angle * 180) / Math.PI;
  if (cap.filled) {
    group.add(new Konva.Line({ x, y, rotation, points: cap.points, closed: true, fill: colour }));
    return;
  }
  group.add(new Konva.Line({ x, y, rotation, points: cap.points, stroke: colour, strokeWidth, lineJoin: 'round', lineCap: 'round' }));
}

export function buildConnectorLabel(text: string, style: Fields, position: Point): Konva.Label {
  const labelStyle = connectorLabelStyle(style);
  const label = new Konva.Label({ name: NODE_NAMES.connectorLabel, x: position.x, y: position.y });
  label.add(new Konva.Tag({ fill: paperColor(), cornerRadius: CONNECTOR_LABEL.radius }));
  label.add(
    new Konva.Text({
      text,
      fontSize: labelStyle.fontSize,
      fontFamily: labelStyle.fontFamily,
      fontStyle: labelFontStyle(labelStyle),
      textDecoration: labelStyle.strike ? 'line-through' : '',
      fill: style.stroke as string,
      padding: CONNECTOR_LABEL.padding
    })
  );
  label.offset({ x: label.width() / 2, y: label.height() / 2 });
  return label;
}
