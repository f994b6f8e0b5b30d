// How an element looks and where it is, shared by the canvas, the SVG preview
// and the clipboard: theme inks and the "auto" colour, text over coloured
// backgrounds, text styles and boxes, links and their badge, card sizes and
// the box of each kind of element.

import { isValidBlockList, plainTextFromBlocks, sharedLinkOf } from '$lib/editor/blocks/model';
import { sanitizeLinkAddress, wholeTextAddress } from '$lib/editor/blocks/links';
import { shapeTextInset } from '../geometry/shapes';

export type Box = { x: number; y: number; width: number; height: number };
type Fields = Record<string, unknown>;

const themes = {
  light: { ink: '#000000', muted: '#5f6368', accent: '#1a66d2', warning: '#b45309', paper: 'rgb(255, 255, 255)', paperRgb: [255, 255, 255] },
  dark: { ink: '#ffffff', muted: '#b4b8bc', accent: '#8ab4f8', warning: '#f59e0b', paper: 'rgb(13, 13, 13)', paperRgb: [13, 13, 13] }
} as const;

export const DEFAULT_FONT_FAMILY = 'Inter, sans-serif';
/** The stored colour that follows the theme's ink (black on light, white on dark). */
export const AUTO_COLOR = 'auto';
/** The fonts a board offers, in menu order; a stored font outside this list is drawn and shown as the default. */
export const WHITEBOARD_FONTS: readonly { label: string; value: string }[] = Object.freeze([
  { label: 'Inter', value: DEFAULT_FONT_FAMILY },
  { label: 'Sans', value: 'sans-serif' },
  { label: 'Serif', value: 'serif' },
  { label: 'Mono', value: 'monospace' },
  { label: 'Georgia', value: 'Georgia, serif' },
  { label: 'Courier', value: '"Courier New", monospace' }
]);
export const LINE_HEIGHT = 1.3;
export const fontSizeSteps = { s: 14, m: 18, l: 24, xl: 36 } as const;
export type FontSizeStep = keyof typeof fontSizeSteps;
export const defaultFontSizes: Record<string, number> = { note: 14, shape: 16, text: 18 };
export const textAlignments = ['left', 'center', 'right'] as const;
export const NOTE_PADDING = { x: 10, y: 8 } as const;
export const SHAPE_PADDING = { x: 8, y: 8 } as const;
export const DEFAULT_CARD_SIZE = { width: 240, height: 72 } as const;
export const MIN_CARD_SIZE = { width: 120, height: 48 } as const;
export const ELLIPSIS = '…';

export function isDarkTheme(): boolean {
  const root = globalThis.document?.documentElement;
  return root?.getAttribute('data-theme') === 'dark';
}

const theme = (dark: boolean) => (dark ? themes.dark : themes.light);
export const inkColor = (dark = isDarkTheme()): string => theme(dark).ink;
export const mutedInkColor = (dark = isDarkTheme()): string => theme(dark).muted;
export const accentInkColor = (dark = isDarkTheme()): string => theme(dark).accent;
export const warningInkColor = (dark = isDarkTheme()): string => theme(dark).warning;
export const paperColor = (dark = isDarkTheme()): string => theme(dark).paper;

export function resolveInk(colour: unknown, dark = isDarkTheme()): string {
  return typeof colour === 'string' && colour !== '' && colour !== AUTO_COLOR ? colour : inkColor(dark);
}

function parseHexColour(text: unknown): { rgb: [number, number, number]; alpha: number } | null {
  if (typeof text !== 'string') return null;
  const match = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(text.trim());
  if (!match) return null;
  let hex = match[1];
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join('');
  const byte = (i: number) => parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return { rgb: [byte(0), byte(1), byte(2)], alpha: hex.length === 8 ? byte(3) / 255 : 1 };
}

/**
 * A shape's or frame's fill as drawn. The white that fills shapes by default is
 * the light theme's paper: in the dark theme it is drawn in that theme's paper
 * (its transparency kept), so the shape stays a sheet of the board with its
 * outline and text in the theme's ink instead of a white block.
 */
export function themedFill<T>(fill: T, dark = isDarkTheme()): T | string {
  if (!dark || typeof fill !== 'string') return fill;
  const parsed = parseHexColour(fill);
  if (!parsed || parsed.rgb.some((channel) => channel !== 255)) return fill;
  const hex = fill.trim();
  return `${THEMED_PAPER}${hex.length === 9 ? hex.slice(7).toLowerCase() : ''}`;
}
const THEMED_PAPER = `#${themes.dark.paperRgb.map((channel) => channel.toString(16).padStart(2, '0')).join('')}`;

function channelLuminance(value: number): number {
  const v = value / 255;
  return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
}

/** Black or white, whichever reads better over the background composited on the theme's paper. */
export function contrastInk(background: unknown, dark = isDarkTheme()): string {
  const parsed = parseHexColour(background);
  if (!parsed || parsed.alpha === 0) return inkColor(dark);
  const paper = theme(dark).paperRgb;
  const [r, g, b] = parsed.rgb.map((c, i) => c * parsed.alpha + paper[i] * (1 - parsed.alpha));
  const luminance = 0.2126 * channelLuminance(r) + 0.7152 * channelLuminance(g) + 0.0722 * channelLuminance(b);
  return luminance > 0.179 ? '#000000' : '#ffffff';
}

export function voteBadgeInk(noteColour: unknown, mine: boolean, dark = isDarkTheme()): string {
  const ink = contrastInk(noteColour, dark);
  if (mine) return ink;
  return ink === '#000000' ? 'rgba(0, 0, 0, 0.6)' : 'rgba(255, 255, 255, 0.78)';
}

export function onThemeChange(callback: () => void): () => void {
  const root = globalThis.document?.documentElement;
  if (!root || typeof MutationObserver === 'undefined') return () => {};
  const observer = new MutationObserver(() => callback());
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}

// Text

export type TextStyle = {
  fontSize: number;
  fontFamily: string;
  fontWeight: string;
  fontStyle: string;
  align: string;
  verticalAlign: 'top' | 'middle';
  lineHeight: number;
  color: string;
  box: { x: number; y: number; width: number; height?: number };
};

export const lineHeightOf = (fontSize: number): number => fontSize * LINE_HEIGHT;

export function fontStyleString(style: { fontStyle?: unknown; fontWeight?: unknown }): string {
  const parts: string[] = [];
  if (style.fontStyle === 'italic') parts.push('italic');
  if (style.fontWeight === 'bold') parts.push('bold');
  return parts.length > 0 ? parts.join(' ') : 'normal';
}

export function nearestFontSizeStep(fontSize: number): FontSizeStep {
  let best: FontSizeStep = 's';
  for (const step of Object.keys(fontSizeSteps) as FontSizeStep[]) {
    if (Math.abs(fontSizeSteps[step] - fontSize) < Math.abs(fontSizeSteps[best] - fontSize)) best = step;
  }
  return best;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';
const num = (value: unknown, fallback = 0): number => (finite(value) ? value : fallback);

export function elementFontSize(element: Fields): number {
  return finite(element.fontSize) ? element.fontSize : (defaultFontSizes[element.type as string] ?? 18);
}

function shapeTextBox(element: Fields, fontSize: number): TextStyle['box'] {
  const width = num(element.width);
  const height = num(element.height);
  const { left, top, right, bottom } = shapeTextInset(element.shape, { flipX: element.flipX === true, flipY: element.flipY === true });
  const x = width * left + SHAPE_PADDING.x;
  const boxWidth = Math.max(0, width * (1 - left - right) - 2 * SHAPE_PADDING.x);
  const centreY = height * (top + (1 - top - bottom) / 2);
  const boxHeight = Math.max(height - 2 * SHAPE_PADDING.y - Math.abs(top - bottom) * height, lineHeightOf(fontSize), 0);
  return { x, y: centreY - boxHeight / 2, width: boxWidth, height: boxHeight };
}

export function elementTextStyle(element: Fields, dark = isDarkTheme()): TextStyle | null {
  const kind = element.type;
  if (kind !== 'note' && kind !== 'shape' && kind !== 'text') return null;
  const fontSize = elementFontSize(element);
  const base = {
    fontSize,
    fontFamily: nonEmptyText(element.fontFamily) ? element.fontFamily : DEFAULT_FONT_FAMILY,
    fontWeight: nonEmptyText(element.fontWeight) ? element.fontWeight : 'normal',
    fontStyle: nonEmptyText(element.fontStyle) ? element.fontStyle : 'normal',
    lineHeight: LINE_HEIGHT
  };
  const ownColour = nonEmptyText(element.textColor) && element.textColor !== 'auto' ? element.textColor : null;
  if (kind === 'note') {
    const width = num(element.width);
    const height = num(element.height);
    return {
      ...base,
      align: nonEmptyText(element.textAlign) ? element.textAlign : 'left',
      verticalAlign: 'top',
      color: ownColour ?? contrastInk(element.color, dark),
      box: { x: NOTE_PADDING.x, y: NOTE_PADDING.y, width: Math.max(0, width - 2 * NOTE_PADDING.x), height: Math.max(0, height - 2 * NOTE_PADDING.y) }
    };
  }
  if (kind === 'shape') {
    const solid = element.fillStyle === undefined || element.fillStyle === 'solid';
    return {
      ...base,
      align: nonEmptyText(element.textAlign) ? element.textAlign : 'center',
      verticalAlign: 'middle',
      color: ownColour ?? (solid ? contrastInk(themedFill(element.fill, dark), dark) : inkColor(dark)),
      box: shapeTextBox(element, fontSize)
    };
  }
  const autoFill = !nonEmptyText(element.fill) || element.fill === 'auto';
  return {
    ...base,
    align: nonEmptyText(element.textAlign) ? element.textAlign : 'left',
    verticalAlign: 'top',
    color: textCarriesLink(element) && autoFill ? accentInkColor(dark) : resolveInk(element.fill, dark),
    box: { x: 0, y: 0, width: num(element.width) }
  };
}

// Links

export type LinkTarget = { kind: 'object'; id: string } | { kind: 'url'; url: string };

const linkableKinds: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'image', 'video', 'table']);

export function textElementLink(element: Fields): string | null {
  const own = sanitizeLinkAddress(typeof element.linkUrl === 'string' ? element.linkUrl : null);
  if (own !== null) return own;
  if (Array.isArray(element.rich) && element.rich.length > 0 && isValidBlockList(element.rich)) {
    // A link over the whole text, else the whole text when it is one address.
    return sanitizeLinkAddress(sharedLinkOf(element.rich)) ?? wholeTextAddress(plainTextFromBlocks(element.rich));
  }
  if (typeof element.text === 'string') return wholeTextAddress(element.text);
  return null;
}

function textCarriesLink(element: Fields): boolean {
  return nonEmptyText(element.linkObjectId) || textElementLink(element) !== null;
}

/** Where a click on the element's link goes; an address from outside is used only when it is a valid web or mail address. */
export function linkTarget(element: Fields): LinkTarget | null {
  if (element.type === 'card') return nonEmptyText(element.objectId) ? { kind: 'object', id: element.objectId } : null;
  if (!linkableKinds.has(element.type as string)) return null;
  if (nonEmptyText(element.linkObjectId)) return { kind: 'object', id: element.linkObjectId };
  const url = element.type === 'text' ? textElementLink(element) : sanitizeLinkAddress(typeof element.linkUrl === 'string' ? element.linkUrl : null);
  return url !== null ? { kind: 'url', url } : null;
}

export function showsLinkBadge(element: Fields): boolean {
  if (!linkableKinds.has(element.type as string)) return false;
  if (nonEmptyText(element.linkObjectId)) return true;
  const url = sanitizeLinkAddress(typeof element.linkUrl === 'string' ? element.linkUrl : null);
  if (url === null) return false;
  if (element.type === 'text') {
    const own = textElementLink({ ...element, linkUrl: undefined });
    if (own === url) return false;
  }
  return true;
}

// Cards

export function cardSize(card: Fields): { width: number; height: number } {
  return {
    width: finite(card.width) && card.width > 0 ? card.width : DEFAULT_CARD_SIZE.width,
    height: finite(card.height) && card.height > 0 ? card.height : DEFAULT_CARD_SIZE.height
  };
}

export type CardIcon = { kind: 'emoji'; emoji: string } | { kind: 'image'; key: string } | { kind: 'default'; glyph: 'object' | 'whiteboard' } | { kind: string; [k: string]: unknown };
export type CardInfo = { status: string; kind: string; title: string; typeName?: string | null; color?: string | null; icon: CardIcon };

export function cardSignature(info: CardInfo | null | undefined): string {
  if (!info) return '';
  const icon = info.icon as Record<string, unknown>;
  const iconKey = icon.kind === 'emoji' ? `e:${icon.emoji}` : icon.kind === 'image' ? `i:${icon.key}` : `d:${icon.glyph ?? ''}`;
  return JSON.stringify([info.status, info.kind, info.title, info.typeName ?? '', info.color ?? '', iconKey]);
}

/**
 * Greedy wrapping into at most maxLines lines, the last one ending with an
 * ellipsis when text was left out. When even the ellipsis is wider than
 * maxWidth, the shortened line stops at empty and shows the ellipsis alone
 * rather than searching for a line that cannot exist.
 */
export function wrapWithEllipsis(text: string, maxWidth: number, maxLines: number, measure: (text: string) => number): string[] {
  const words = text.replace(/\s+/g, ' ').trim().split(' ').filter((w) => w !== '');
  if (words.length === 0 || maxLines < 1) return [];
  const lines: string[] = [];
  let current = '';
  const fits = (candidate: string) => measure(candidate) <= maxWidth;
  for (const word of words) {
    const joined = current === '' ? word : `${current} ${word}`;
    if (fits(joined)) {
      current = joined;
      continue;
    }
    if (current !== '') lines.push(current);
    current = '';
    if (fits(word)) {
      current = word;
      continue;
    }
    let piece = '';
    for (const char of word) {
      if (piece !== '' && !fits(piece + char)) {
        lines.push(piece);
        piece = '';
      }
      piece += char;
    }
    current = piece;
  }
  if (current !== '') lines.push(current);
  if (lines.length <= maxLines) return lines;
  const kept = lines.slice(0, maxLines);
  let last = [...kept[maxLines - 1]];
  while (last.length > 0 && measure(last.join('') + ELLIPSIS) > maxWidth) last.pop();
  kept[maxLines - 1] = last.join('').trimEnd() + ELLIPSIS;
  return kept;
}

// Bounds

/** A stored number as it is; anything else is NaN, so that callers can tell a box they cannot draw. */
const raw = (value: unknown): number => (typeof value === 'number' ? value : NaN);

export function elementBounds(element: Fields): Box | null {
  const x = num(element.x);
  const y = num(element.y);
  switch (element.type) {
    case 'shape':
    case 'note':
    case 'image':
    case 'video':
    case 'frame':
    case 'table':
      return { x: raw(element.x), y: raw(element.y), width: raw(element.width), height: raw(element.height) };
    case 'card':
      return { x: raw(element.x), y: raw(element.y), ...cardSize(element) };
    case 'text':
      return { x: raw(element.x), y: raw(element.y), width: raw(element.width), height: lineHeightOf(finite(element.fontSize) ? element.fontSize : 18) };
    case 'draw': {
      const points = Array.isArray(element.points) ? (element.points as number[]) : [];
      if (points.length < 2) return { x, y, width: 1, height: 1 };
      let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
      for (let i = 0; i + 1 < points.length; i += 2) {
        minX = Math.min(minX, points[i]);
        maxX = Math.max(maxX, points[i]);
        minY = Math.min(minY, points[i + 1]);
        maxY = Math.max(maxY, points[i + 1]);
      }
      return { x: x + minX, y: y + minY, width: maxX - minX, height: maxY - minY };
    }
    default:
      return null;
  }
}

export function elementRect(element: Fields, rectOf?: (element: Fields) => Box | null | undefined): Box {
  const given = rectOf?.(element);
  if (given) return given;
  if (element.type === 'connector') {
    const [x1, y1, x2, y2] = [num(element.x1), num(element.y1), num(element.x2), num(element.y2)];
    return { x: Math.min(x1, x2), y: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
  }
  return elementBounds(element) ?? { x: num(element.x), y: num(element.y), width: 0, height: 0 };
}

export const isFiniteBox = (box: Box | null | undefined): box is Box =>
  !!box && Number.isFinite(box.x) && Number.isFinite(box.y) && Number.isFinite(box.width) && Number.isFinite(box.height);

