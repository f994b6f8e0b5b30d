// A whiteboard as a small static picture for cards and hover previews, with
// no session and no canvas: a scene of the largest elements (frames first)
// and the connectors between them, and the pure layout the SVG component
// draws from (text lines by character counts, arrow heads, table grid).

import type * as Y from 'yjs';
import { boardElements, elementPlainText, sortedElementSnapshots, type WhiteboardElement } from '../model/document';
import { routeConnector } from '../connectors/routing';
import { elementBounds, elementTextStyle, isFiniteBox, lineHeightOf, type Box, type TextStyle } from './appearance';

export const PREVIEW_ELEMENT_LIMIT = 300;
export const PREVIEW_PADDING = 24;
export const PREVIEW_CHAR_WIDTH = 0.55;
export const PREVIEW_MAX_LINES = 12;
export const FRAME_NAME_SIZE = 14;
export const FRAME_STROKE = '#9aa0a6';

export type PreviewItem = { element: WhiteboardElement; points?: number[] };
export type PreviewScene = { bounds: Box | null; items: PreviewItem[] };

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const fontSizeOf = (element: WhiteboardElement): number => (finite(element.fontSize) ? element.fontSize : 18);

export function wrapPreviewText(text: string, width: number, fontSize: number): string[] {
  const perLine = Math.max(1, Math.floor(width / (fontSize * PREVIEW_CHAR_WIDTH)) || 1);
  const lines: string[] = [];
  for (const source of text.split('\n')) {
    if (lines.length >= PREVIEW_MAX_LINES) break;
    const words = source.split(/\s+/).filter((w) => w !== '');
    if (words.length === 0) {
      lines.push('');
      continue;
    }
    let current: string[] = [];
    const close = () => {
      if (current.length > 0) lines.push(current.join(''));
      current = [];
    };
    for (const word of words) {
      const chars = [...word];
      const joined = current.length === 0 ? chars.length : current.length + 1 + chars.length;
      if (joined <= perLine) {
        if (current.length > 0) current.push(' ');
        current.push(...chars);
        continue;
      }
      close();
      for (let i = 0; i < chars.length; i += perLine) {
        if (current.length > 0) close();
        current = chars.slice(i, i + perLine);
      }
    }
    close();
  }
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.slice(0, PREVIEW_MAX_LINES);
}

export function previewBounds(element: WhiteboardElement): Box | null {
  const bounds = elementBounds(element);
  if (!bounds || element.type !== 'text') return bounds;
  const fontSize = fontSizeOf(element);
  const lines = wrapPreviewText(typeof element.text === 'string' ? element.text : '', bounds.width, fontSize).length;
  return { ...bounds, height: Math.max(bounds.height, lines * lineHeightOf(fontSize)) };
}

const connectorEnd = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/**
 * The scene of a board. An element whose box is not a finite number (a peer
 * wrote a text or nothing where a position belongs) is left out, so that one
 * bad element cannot turn the whole view box into NaN.
 */
export function buildPreviewScene(doc: Y.Doc, limit = PREVIEW_ELEMENT_LIMIT): PreviewScene {
  // Items are keyed by id when drawn: an entry without an id, or repeating
  // one another entry already holds, is not drawn twice.
  const seen = new Set<string>();
  const snapshots = sortedElementSnapshots(boardElements(doc)).filter((e) => {
    if (typeof e.id !== 'string' || e.id === '' || seen.has(e.id)) return false;
    seen.add(e.id);
    return true;
  });
  const boxes = new Map<string, Box>();
  const ranked: { at: number; frame: boolean; area: number; id: string }[] = [];
  snapshots.forEach((element, at) => {
    if (element.type === 'connector') return;
    const bounds = previewBounds(element);
    if (bounds && !isFiniteBox(bounds)) return;
    if (bounds) boxes.set(element.id, bounds);
    ranked.push({ at, frame: element.type === 'frame', area: bounds ? Math.abs(bounds.width * bounds.height) : 0, id: element.id });
  });
  ranked.sort((a, b) => Number(b.frame) - Number(a.frame) || b.area - a.area || a.at - b.at);
  const kept = new Set(ranked.slice(0, Math.max(0, limit)).map((r) => r.id));
  const byId = new Map(snapshots.map((e) => [e.id, e]));

  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  const grow = (x: number, y: number) => {
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  };
  const items: PreviewItem[] = [];
  for (const element of snapshots) {
    if (element.type === 'connector') {
      const from = connectorEnd(element.from);
      const to = connectorEnd(element.to);
      if ((from && !kept.has(from)) || (to && !kept.has(to))) continue;
      const fromRect = from ? (elementBounds(byId.get(from)!) ?? null) : null;
      const toRect = to ? (elementBounds(byId.get(to)!) ?? null) : null;
      const points = routeConnector(element, fromRect, toRect).points;
      if (points.length < 4 || !points.every(Number.isFinite)) continue;
      for (let i = 0; i + 1 < points.length; i += 2) grow(points[i], points[i + 1]);
      items.push({ element, points });
      continue;
    }
    if (!kept.has(element.id)) continue;
    const bounds = boxes.get(element.id);
    if (!bounds) continue;
    grow(bounds.x, bounds.y);
    grow(bounds.x + bounds.width, bounds.y + bounds.height);
    items.push({ element });
  }
  if (items.length === 0) return { bounds: null, items };
  return {
    bounds: { x: minX - PREVIEW_PADDING, y: minY - PREVIEW_PADDING, width: maxX - minX + 2 * PREVIEW_PADDING, height: maxY - minY + 2 * PREVIEW_PADDING },
    items
  };
}

export const previewViewBox = (scene: PreviewScene): string =>
  scene.bounds ? `${scene.bounds.x} ${scene.bounds.y} ${scene.bounds.width} ${scene.bounds.height}` : '0 0 1 1';

export function positionTransform(element: WhiteboardElement): string {
  const x = finite(element.x) ? element.x : 0;
  const y = finite(element.y) ? element.y : 0;
  return `translate(${x} ${y}) rotate(${finite(element.rotation) ? element.rotation : 0})`;
}

export const dashArray = (dashed: boolean, width: number): string | undefined => (dashed ? `${3 * width} ${2 * width}` : undefined);

export const pointsAttribute = (points: readonly number[]): string => {
  const pairs: string[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) pairs.push(`${points[i]},${points[i + 1]}`);
  return pairs.join(' ');
};

/** The triangle of an arrow head at the start or the end of a route, turned along its last segment. */
export function arrowHead(points: readonly number[], at: 'start' | 'end', strokeWidth: number): string {
  const n = points.length;
  const [tipX, tipY, fromX, fromY] = at === 'end' ? [points[n - 2], points[n - 1], points[n - 4], points[n - 3]] : [points[0], points[1], points[2], points[3]];
  const angle = Math.atan2(tipY - fromY, tipX - fromX);
  const length = Math.max(8, 4 * strokeWidth);
  const corner = (turn: number) => `${tipX - length * Math.cos(angle + turn)},${tipY - length * Math.sin(angle + turn)}`;
  return `${tipX},${tipY} ${corner(0.45)} ${corner(-0.45)}`;
}

export const hasStartCap = (element: WhiteboardElement): boolean => typeof element.startCap === 'string' && element.startCap !== 'none';
export const hasEndCap = (element: WhiteboardElement): boolean => element.endCap !== 'none';

export type TextSegment = { text: string; match: boolean };
export type TextLayout = {
  style: TextStyle;
  lines: { text: string; x: number; y: number; segments: TextSegment[]; barWidth: number; barX: number; barY: number }[];
  lineHeight: number;
  anchor: 'start' | 'middle' | 'end';
  highlight: Box | null;
};

/** The words of a line, marked where one holds a searched term (any case). */
export function highlightSegments(line: string, terms: readonly string[]): TextSegment[] {
  const wanted = terms.map((t) => t.trim().toLocaleLowerCase('fr')).filter((t) => t !== '');
  if (wanted.length === 0) return [{ text: line, match: false }];
  const segments: TextSegment[] = [];
  for (const part of line.split(/(\s+)/)) {
    if (part === '') continue;
    const match = !/^\s+$/.test(part) && wanted.some((t) => part.toLocaleLowerCase('fr').includes(t));
    const last = segments[segments.length - 1];
    if (last && last.match === match) last.text += part;
    else segments.push({ text: part, match });
  }
  return segments;
}

export function previewTextLayout(element: WhiteboardElement, dark: boolean, terms: readonly string[] = []): TextLayout | null {
  const style = elementTextStyle(element, dark);
  if (!style) return null;
  const { box, fontSize } = style;
  const lines = wrapPreviewText(elementPlainText(element), box.width, fontSize);
  if (lines.length === 0) return null;
  const lineHeight = lineHeightOf(fontSize);
  const top = style.verticalAlign === 'middle' && box.height !== undefined ? box.y + (box.height - lines.length * lineHeight) / 2 : box.y;
  const anchor = style.align === 'center' ? 'middle' : style.align === 'right' ? 'end' : 'start';
  const x = anchor === 'middle' ? box.x + box.width / 2 : anchor === 'end' ? box.x + box.width : box.x;
  let anyMatch = false;
  const laid = lines.map((text, i) => {
    const segments = highlightSegments(text, terms);
    if (segments.some((s) => s.match)) anyMatch = true;
    const barWidth = Math.min(box.width, [...text].length * fontSize * PREVIEW_CHAR_WIDTH);
    const barX = anchor === 'middle' ? x - barWidth / 2 : anchor === 'end' ? x - barWidth : x;
    return { text, x, y: top + (i + 0.78) * lineHeight, segments, barWidth, barX, barY: top + i * lineHeight + lineHeight * 0.25 };
  });
  return {
    style,
    lines: laid,
    lineHeight,
    anchor,
    highlight: anyMatch ? { x: box.x - 4, y: top - 4, width: box.width + 8, height: lines.length * lineHeight + 8 } : null
  };
}

export type TableGrid = { rows: number; rowLines: number[]; columnLines: number[]; headerHeight: number };

export function previewTableGrid(element: WhiteboardElement): TableGrid {
  const width = finite(element.width) ? element.width : 0;
  const height = finite(element.height) ? element.height : 0;
  const model = element.table as { columnWidths?: unknown; rows?: unknown } | undefined;
  const rows = Array.isArray(model?.rows) ? model.rows.length : 0;
  const widths = Array.isArray(model?.columnWidths) ? model.columnWidths.map((w) => (finite(w) ? w : 0)) : [];
  const total = widths.reduce((a, b) => a + b, 0) || 1;
  const rowLines: number[] = [];
  for (let k = 1; k < rows; k++) rowLines.push((height * k) / rows);
  const columnLines: number[] = [];
  let sum = 0;
  for (let k = 0; k < widths.length - 1; k++) {
    sum += widths[k];
    columnLines.push((sum / total) * width);
  }
  return { rows, rowLines, columnLines, headerHeight: rows > 0 ? height / rows : 0 };
}
