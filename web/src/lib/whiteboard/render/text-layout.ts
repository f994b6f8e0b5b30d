// Rich text laid out for the canvas: blocks become positioned lines and
// segments of one look, measured through one cached measure shared by the
// whole engine. Offsets count UTF-16 units of the blocks' plain text, so a
// search match maps straight onto the drawn text.

import { isTextRun, type RichTextBlock, type RunMarks } from '$lib/editor/blocks/model';

export type Measure = (text: string, font: string) => number;
export type MemoizedMeasure = Measure & { clear(): void };

export type LayoutStyle = {
  fontSize: number;
  fontFamily: string;
  fontWeight: string;
  fontStyle: string;
  align: string;
  lineHeight: number;
  color: string;
  linkColor?: string;
  strike?: boolean;
};

export type LayoutOptions = { width?: number; style: LayoutStyle; measure?: Measure; maxHeight?: number };

export type Segment = {
  x: number;
  width: number;
  text: string;
  font: string;
  underline: boolean;
  strike: boolean;
  link?: string;
  color: string;
  highlight?: string;
  start: number;
  end: number;
};

export type LinePrefix = 'bullet' | 'number' | 'task';

export type LayoutLine = {
  y: number;
  x: number;
  width: number;
  height: number;
  baseline: number;
  prefix?: LinePrefix;
  number?: number;
  checked?: true;
  block: number;
  indent: number;
  segments: Segment[];
};

export type TextLayout = { lines: LayoutLine[]; height: number; contentWidth: number; truncated: boolean };
export type TextRect = { x: number; y: number; width: number; height: number };

export const LIST_INDENT = 1.5;
export const TASK_BOX_SCALE = 0.9;
export const TASK_HIT_TOLERANCE = 0.2;
export const MEASURE_CACHE_LIMIT = 20_000;
export const FALLBACK_CHAR_WIDTH = 8;

type Context2D = { font: string; measureText(text: string): { width: number } };
/** Fonts measured on a context of their own; past it, they start again. */
const MEASURE_FONTS_KEPT = 64;
let contexts = new Map<string, Context2D>();
let noContext = false;

function newContext(): Context2D | null {
  try {
    const canvas = globalThis.document?.createElement('canvas');
    if (!canvas) return null;
    // Measures need no pixels.
    canvas.width = canvas.height = 1;
    const context = canvas.getContext('2d') as Context2D | null | undefined;
    return context && typeof context.measureText === 'function' ? context : null;
  } catch {
    return null;
  }
}

// Each font measures on a context of its own, its font set once: a canvas
// given another font picks that font's faces again, and a board's texts
// change size or weight from one word to the next.
function contextFor(font: string): Context2D | null {
  const kept = contexts.get(font);
  if (kept) return kept;
  if (noContext) return null;
  const context = newContext();
  if (!context) {
    noContext = true;
    return null;
  }
  if (contexts.size >= MEASURE_FONTS_KEPT) contexts = new Map();
  context.font = font;
  contexts.set(font, context);
  return context;
}

function measureRaw(text: string, font: string): number {
  const context = contextFor(font);
  if (!context) return text.length * FALLBACK_CHAR_WIDTH;
  const width = context.measureText(text).width;
  return Number.isFinite(width) ? width : text.length * FALLBACK_CHAR_WIDTH;
}

/** A cached measure; the cache is emptied whole at the limit, which is cheaper than evicting one by one. `cleared` runs after `clear`. */
export function memoizeMeasure(measure: Measure, limit = MEASURE_CACHE_LIMIT, cleared: () => void = () => {}): MemoizedMeasure {
  let cache = new Map<string, number>();
  const memoized = ((text: string, font: string): number => {
    const key = `${font}|${text}`;
    const hit = cache.get(key);
    if (hit !== undefined) return hit;
    if (cache.size >= limit) cache = new Map();
    const width = measure(text, font);
    cache.set(key, width);
    return width;
  }) as MemoizedMeasure;
  memoized.clear = () => {
    cache = new Map();
    cleared();
  };
  return memoized;
}

/** The one measure of the engine; emptied once the page's fonts have loaded, with its contexts, whose fonts then take the faces loaded since. */
export const measureText: MemoizedMeasure = memoizeMeasure(measureRaw, MEASURE_CACHE_LIMIT, () => {
  contexts = new Map();
  noContext = false;
});

export function fontString(style: Pick<LayoutStyle, 'fontSize' | 'fontFamily'>, bold: boolean, italic: boolean): string {
  return `${italic ? 'italic ' : ''}${bold ? 'bold ' : ''}${style.fontSize}px ${style.fontFamily}`;
}

type Piece = { text: string; marks: RunMarks | undefined; start: number; space: boolean; font: string; width: number };

const pieceFont = (style: LayoutStyle, marks: RunMarks | undefined): string =>
  fontString(style, style.fontWeight === 'bold' || marks?.bold === true, style.fontStyle === 'italic' || marks?.italic === true);

/** The block's runs cut at hard breaks, each line a list of whitespace and word pieces. */
function hardLines(block: RichTextBlock, start: number, style: LayoutStyle, measure: Measure): { lines: Piece[][]; end: number } {
  const lines: Piece[][] = [];
  let current: Piece[] = [];
  let at = start;
  for (const run of block.runs ?? []) {
    if (!isTextRun(run)) {
      lines.push(current);
      current = [];
      at += 1;
      continue;
    }
    const text = typeof run.text === 'string' ? run.text : '';
    const font = pieceFont(style, run.marks);
    for (const match of text.matchAll(/\s+|\S+/gu)) {
      const piece = match[0];
      current.push({ text: piece, marks: run.marks, start: at + (match.index ?? 0), space: /^\s/u.test(piece), font, width: measure(piece, font) });
    }
    at += text.length;
  }
  lines.push(current);
  return { lines, end: at };
}

/** Cuts a piece at code points so its head fits the width; null when it has a single code point. */
function splitPieceToFit(piece: Piece, width: number, measure: Measure): { head: Piece; tail: Piece } | null {
  const points = Array.from(piece.text);
  const n = points.length;
  if (n < 2) return null;
  let lo = 1;
  let hi = n - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (measure(points.slice(0, mid).join(''), piece.font) <= width) lo = mid;
    else hi = mid - 1;
  }
  const headText = points.slice(0, lo).join('');
  const tailText = points.slice(lo).join('');
  return {
    head: { ...piece, text: headText, width: measure(headText, piece.font) },
    tail: { ...piece, text: tailText, start: piece.start + headText.length, width: measure(tailText, piece.font) }
  };
}

function wrapPieces(pieces: readonly Piece[], available: number, measure: Measure): Piece[][] {
  const lines: Piece[][] = [];
  let line: Piece[] = [];
  let width = 0;
  let wrapped = false;
  const breakLine = () => {
    while (line.length > 0 && line[line.length - 1].space) line.pop();
    lines.push(line);
    line = [];
    width = 0;
    wrapped = true;
  };
  const append = (piece: Piece) => {
    line.push(piece);
    width += piece.width;
  };
  let i = 0;
  while (i < pieces.length) {
    const piece = pieces[i];
    if (piece.space) {
      if (!(wrapped && line.length === 0)) append(piece);
      i += 1;
      continue;
    }
    let j = i;
    let wordWidth = 0;
    while (j < pieces.length && !pieces[j].space) wordWidth += pieces[j++].width;
    const word = pieces.slice(i, j);
    i = j;
    if (line.length > 0 && width + wordWidth > available) breakLine();
    if (wordWidth <= available) {
      word.forEach(append);
      continue;
    }
    let room = available;
    const queue = [...word];
    while (queue.length > 0) {
      const next = queue.shift() as Piece;
      if (next.width <= room) {
        append(next);
        room -= next.width;
        continue;
      }
      const split = splitPieceToFit(next, room, measure);
      if (split && (split.head.width <= room || line.length === 0)) {
        append(split.head);
        queue.unshift(split.tail);
      } else if (line.length > 0) {
        queue.unshift(next);
      } else {
        append(next);
        room -= next.width;
        continue;
      }
      breakLine();
      room = available;
    }
  }
  lines.push(line);
  return lines;
}

function sameLook(a: Segment, b: Omit<Segment, 'x' | 'width' | 'text' | 'start' | 'end'>): boolean {
  return a.font === b.font && a.underline === b.underline && a.strike === b.strike && a.link === b.link && a.color === b.color && a.highlight === b.highlight;
}

function segmentsOf(pieces: readonly Piece[], style: LayoutStyle, checked: boolean): { segments: Segment[]; width: number } {
  const segments: Segment[] = [];
  let x = 0;
  for (const piece of pieces) {
    const link = typeof piece.marks?.link === 'string' ? piece.marks.link : undefined;
    const look = {
      font: piece.font,
      underline: piece.marks?.underline === true || link !== undefined,
      strike: piece.marks?.strike === true || style.strike === true || checked,
      link,
      color: link !== undefined ? (style.linkColor ?? style.color) : (piece.marks?.color ?? style.color),
      highlight: piece.marks?.highlight
    };
    const last = segments[segments.length - 1];
    if (last && sameLook(last, look) && last.end === piece.start) {
      last.text += piece.text;
      last.width += piece.width;
      last.end += piece.text.length;
    } else {
      const segment: Segment = { x, width: piece.width, text: piece.text, start: piece.start, end: piece.start + piece.text.length, ...look };
      if (segment.link === undefined) delete segment.link;
      if (segment.highlight === undefined) delete segment.highlight;
      segments.push(segment);
    }
    x += piece.width;
  }
  return { segments, width: x };
}

type RawLine = { column: number; marker: number; pieces: Piece[]; block: number; prefix?: LinePrefix; number?: number; checked: boolean };

export function layoutRichText(blocks: readonly RichTextBlock[], options: LayoutOptions): TextLayout {
  const { style } = options;
  const measure = options.measure ?? measureText;
  const wrapWidth = typeof options.width === 'number' && Number.isFinite(options.width) && options.width > 0 ? options.width : Infinity;
  const lineHeight = style.fontSize * style.lineHeight;
  const raw: RawLine[] = [];
  let counters: number[] = [];
  let offset = 0;
  blocks.forEach((block, index) => {
    const listed = block.kind === 'bullet' || block.kind === 'numbered';
    const depth = listed ? (block as { level: number }).level || 0 : 0;
    const marker = depth * LIST_INDENT * style.fontSize;
    const column = marker + (block.kind !== 'paragraph' ? LIST_INDENT * style.fontSize : 0);
    const task = block.kind === 'task' ? block : null;
    const prefix: LinePrefix | undefined =
      block.kind === 'bullet' ? 'bullet' : block.kind === 'numbered' ? 'number' : task && task.continued !== true ? 'task' : undefined;
    let number: number | undefined;
    if (block.kind === 'numbered') {
      counters[depth] = (counters[depth] ?? 0) + 1;
      counters = counters.slice(0, depth + 1);
      number = counters[depth];
    } else {
      counters = [];
    }
    const available = Number.isFinite(wrapWidth) ? Math.max(wrapWidth - column, 1) : Infinity;
    const { lines, end } = hardLines(block, offset, style, measure);
    let first = true;
    for (const pieces of lines) {
      for (const wrappedLine of wrapPieces(pieces, available, measure)) {
        const line: RawLine = { column, marker, pieces: wrappedLine, block: index, checked: task?.checked === true };
        if (first) {
          if (prefix) line.prefix = prefix;
          if (number !== undefined) line.number = number;
          first = false;
        }
        raw.push(line);
      }
    }
    offset = end + 1;
  });
  const built = raw.map((line) => ({ line, ...segmentsOf(line.pieces, style, line.checked) }));
  const contentWidth = built.reduce((widest, { line, width }) => Math.max(widest, line.column + width), 0);
  const alignWidth = Number.isFinite(wrapWidth) ? wrapWidth : contentWidth;
  const factor = style.align === 'center' ? 0.5 : style.align === 'right' ? 1 : 0;
  const lines: LayoutLine[] = [];
  let truncated = false;
  for (const [i, { line, segments, width }] of built.entries()) {
    const y = i * lineHeight;
    if (options.maxHeight !== undefined && y + lineHeight > options.maxHeight + 0.01) {
      truncated = true;
      break;
    }
    const x = line.column + Math.max(0, alignWidth - line.column - width) * factor;
    for (const segment of segments) segment.x += x;
    const placed: LayoutLine = { y, x, width, height: lineHeight, baseline: y + lineHeight / 2, block: line.block, indent: line.marker + (x - line.column), segments };
    if (line.prefix) placed.prefix = line.prefix;
    if (line.number !== undefined) placed.number = line.number;
    if (line.checked) placed.checked = true;
    lines.push(placed);
  }
  return { lines, height: lines.length * lineHeight, contentWidth, truncated };
}

export function segmentAt(layout: TextLayout, x: number, y: number): Segment | null {
  const line = layout.lines.find((l) => y >= l.y && y < l.y + l.height);
  if (!line) return null;
  return line.segments.find((s) => x >= s.x && x <= s.x + s.width) ?? null;
}

export function taskBoxRect(line: Pick<LayoutLine, 'indent' | 'baseline'>, fontSize: number): TextRect {
  const size = fontSize * TASK_BOX_SCALE;
  return { x: line.indent, y: line.baseline - size / 2, width: size, height: size };
}

export function taskLineAt(layout: TextLayout, x: number, y: number, fontSize: number): LayoutLine | null {
  const grow = fontSize * TASK_HIT_TOLERANCE;
  for (const line of layout.lines) {
    if (line.prefix !== 'task') continue;
    const box = taskBoxRect(line, fontSize);
    if (x >= box.x - grow && x <= box.x + box.width + grow && y >= box.y - grow && y <= box.y + box.height + grow) return line;
  }
  return null;
}

export function rangeRects(layout: TextLayout, ranges: readonly (readonly [number, number])[], measure: Measure = measureText): TextRect[] {
  const rects: TextRect[] = [];
  for (const line of layout.lines) {
    for (const segment of line.segments) {
      for (const [a, b] of ranges) {
        const from = Math.max(a, segment.start);
        const to = Math.min(b, segment.end);
        if (!(to > from)) continue;
        const before = segment.text.slice(0, from - segment.start);
        const overlap = segment.text.slice(from - segment.start, to - segment.start);
        rects.push({ x: segment.x + measure(before, segment.font), y: line.y, width: measure(overlap, segment.font), height: line.height });
      }
    }
  }
  return rects;
}
