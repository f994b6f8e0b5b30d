// Painting a laid-out rich text on a 2D context, the task boxes of the canvas
// and of the overlay editor, and the text of an element as the canvas reads
// it. Colours come from peers' documents, so each passes the CSS colour check
// before reaching the context.

import { blocksFromPlainText, type RichTextBlock } from '$lib/editor/blocks/model';
import { safeCssColor } from '$lib/editor/marks/css';
import { accentInkColor, inkColor, type TextStyle } from './appearance';
import { fontString, layoutRichText, measureText, TASK_BOX_SCALE, type LayoutStyle, type Measure, type TextLayout } from './text-layout';

export const TASK_BOX_STYLE = {
  border: '#767676',
  fill: '#ffffff',
  check: '#ffffff',
  radius: 2 / 13,
  borderWidth: 1 / 13,
  checkWidth: 1.6 / 13,
  checkPoints: [
    [0.24, 0.52],
    [0.42, 0.7],
    [0.76, 0.32]
  ] as const,
  doneTextOpacity: 0.55,
  fallbackAccent: '#4a90d9'
} as const;

/** The slice of a 2D context the text painter uses. */
export type PaintContext = {
  globalAlpha: number;
  font: string;
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  lineCap: string;
  lineJoin: string;
  textBaseline: string;
  textAlign: string;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, r: number, start: number, end: number): void;
  closePath(): void;
  fill(): void;
  stroke(): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
};

export type PlacedLayout = { layout: TextLayout; offsetY: number };

const colourOr = (colour: unknown, fallback: string): string => safeCssColor(colour) ?? fallback;

function roundedSquare(context: PaintContext, x: number, y: number, side: number, radius: number): void {
  const r = Math.max(0, Math.min(radius, side / 2));
  context.beginPath();
  context.arc(x + side - r, y + r, r, -Math.PI / 2, 0);
  context.arc(x + side - r, y + side - r, r, 0, Math.PI / 2);
  context.arc(x + r, y + side - r, r, Math.PI / 2, Math.PI);
  context.arc(x + r, y + r, r, Math.PI, (3 * Math.PI) / 2);
  context.closePath();
}

export function paintTaskBox(context: PaintContext, x: number, middle: number, size: number, checked: boolean, accent: string): void {
  const top = middle - size / 2;
  const radius = size * TASK_BOX_STYLE.radius;
  if (checked) {
    roundedSquare(context, x, top, size, radius);
    context.fillStyle = colourOr(accent, TASK_BOX_STYLE.fallbackAccent);
    context.fill();
    context.beginPath();
    TASK_BOX_STYLE.checkPoints.forEach(([px, py], i) => {
      if (i === 0) context.moveTo(x + size * px, top + size * py);
      else context.lineTo(x + size * px, top + size * py);
    });
    context.strokeStyle = TASK_BOX_STYLE.check;
    context.lineWidth = size * TASK_BOX_STYLE.checkWidth;
    context.lineJoin = 'round';
    context.lineCap = 'round';
    context.stroke();
    return;
  }
  const border = size * TASK_BOX_STYLE.borderWidth;
  const inset = border / 2;
  roundedSquare(context, x + inset, top + inset, size - 2 * inset, Math.max(0, radius - inset));
  context.fillStyle = TASK_BOX_STYLE.fill;
  context.fill();
  context.strokeStyle = TASK_BOX_STYLE.border;
  context.lineWidth = border;
  context.stroke();
}

export function paintRichText(context: PaintContext, placed: PlacedLayout, style: LayoutStyle, accent: string | null | undefined): void {
  const { layout, offsetY } = placed;
  const alpha = context.globalAlpha;
  const ink = colourOr(style.color, inkColor());
  const decoration = Math.max(1, style.fontSize / 15);
  const markerFont = fontString(style, style.fontWeight === 'bold', false);
  context.textBaseline = 'middle';
  context.textAlign = 'left';
  for (const line of layout.lines) {
    const centre = offsetY + line.baseline;
    context.globalAlpha = alpha;
    if (line.prefix === 'bullet' || line.prefix === 'number') {
      context.font = markerFont;
      context.fillStyle = ink;
      context.fillText(line.prefix === 'bullet' ? '•' : `${line.number ?? 1}.`, line.indent, centre);
    } else if (line.prefix === 'task') {
      paintTaskBox(context, line.indent, centre, style.fontSize * TASK_BOX_SCALE, line.checked === true, accent ?? TASK_BOX_STYLE.fallbackAccent);
    }
    if (line.checked) context.globalAlpha = alpha * TASK_BOX_STYLE.doneTextOpacity;
    for (const segment of line.segments) {
      const colour = colourOr(segment.color, ink);
      const highlight = segment.highlight !== undefined ? safeCssColor(segment.highlight) : null;
      if (highlight) {
        context.fillStyle = highlight;
        context.fillRect(segment.x, line.y + offsetY, segment.width, line.height);
      }
      context.font = segment.font;
      context.fillStyle = colour;
      context.fillText(segment.text, segment.x, centre);
      if (segment.underline || segment.strike) {
        context.beginPath();
        if (segment.underline) {
          const y = centre + Math.round(style.fontSize / 2);
          context.moveTo(segment.x, y);
          context.lineTo(segment.x + segment.width, y);
        }
        if (segment.strike) {
          context.moveTo(segment.x, centre);
          context.lineTo(segment.x + segment.width, centre);
        }
        context.strokeStyle = colour;
        context.lineWidth = decoration;
        context.stroke();
      }
    }
  }
  context.globalAlpha = alpha;
}

export function toLayoutStyle(style: TextStyle, linkColor?: string | null): LayoutStyle {
  const layoutStyle: LayoutStyle = {
    fontSize: style.fontSize,
    fontFamily: style.fontFamily,
    fontWeight: style.fontWeight,
    fontStyle: style.fontStyle,
    align: style.align,
    lineHeight: style.lineHeight,
    color: style.color
  };
  if (linkColor) layoutStyle.linkColor = linkColor;
  return layoutStyle;
}

export function layoutElementText(
  blocks: readonly RichTextBlock[],
  style: TextStyle,
  linkColor?: string | null,
  measure: Measure = measureText
): PlacedLayout & { height: number } {
  const boxHeight = style.box.height;
  const layout = layoutRichText(blocks, { width: style.box.width, style: toLayoutStyle(style, linkColor), measure, maxHeight: boxHeight });
  const height = boxHeight !== undefined ? boxHeight : Math.max(layout.height, style.fontSize * style.lineHeight);
  const offsetY = boxHeight !== undefined && style.verticalAlign === 'middle' ? Math.max(0, (boxHeight - layout.height) / 2) : 0;
  return { layout, offsetY, height };
}

type Fields = Record<string, unknown>;

export function richBlocksOf(element: Fields): RichTextBlock[] {
  if (Array.isArray(element.rich)) return element.rich as RichTextBlock[];
  return blocksFromPlainText(typeof element.text === 'string' ? element.text : '');
}

export function hasShapeText(element: Fields): boolean {
  if (typeof element.text === 'string' && element.text !== '') return true;
  if (!Array.isArray(element.rich)) return false;
  return (element.rich as RichTextBlock[]).some(
    (block) => block?.kind !== 'paragraph' || (block.runs ?? []).some((run) => 'hardBreak' in run || (typeof run.text === 'string' && run.text !== ''))
  );
}

/** Links follow the text's own colour when it has one, else the theme's link colour. */
export function linkColorOf(element: Fields, style: Pick<TextStyle, 'color'>, dark?: boolean): string {
  const own = element.type === 'text' ? element.fill : element.textColor;
  if (own === undefined || own === null || own === '' || own === 'auto') return accentInkColor(dark);
  return style.color;
}

export function taskCheckSvg(): string {
  const points = TASK_BOX_STYLE.checkPoints.map(([x, y]) => `${Math.round(x * 100)},${Math.round(y * 100)}`).join(' ');
  const width = String(TASK_BOX_STYLE.checkWidth * 100);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">` +
    `<polyline points="${points}" fill="none" stroke="${TASK_BOX_STYLE.check}" stroke-width="${width}" stroke-linecap="round" stroke-linejoin="round"/></svg>`
  );
}

export function taskBoxCssVars(size: number): Record<string, string> {
  const px = (value: number) => `${value}px`;
  return {
    '--wb-task-size': px(size),
    '--wb-task-radius': px(size * TASK_BOX_STYLE.radius),
    '--wb-task-border-width': px(size * TASK_BOX_STYLE.borderWidth),
    '--wb-task-border': TASK_BOX_STYLE.border,
    '--wb-task-fill': TASK_BOX_STYLE.fill,
    '--wb-task-check': `url("data:image/svg+xml,${encodeURIComponent(taskCheckSvg())}")`,
    '--wb-task-done-opacity': String(TASK_BOX_STYLE.doneTextOpacity)
  };
}
