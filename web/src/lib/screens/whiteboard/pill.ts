// What the style pill edits and shows, from the selection alone: which
// elements (the selection, or the active tool's sample), where it anchors,
// whether it shows, which triggers it offers for the kind of elements, and
// the common values its triggers display. Colours and fonts read from a
// document (a peer may have written anything there) reach the page's
// styles only once checked.

import { allRunsHaveMark, plainTextFromBlocks, type RichTextBlock } from '$lib/editor/blocks/model';
import { safeCssColor } from '$lib/editor/marks/css';
import { imageQualityOptions, qualityOfImages, type ImageLike } from '$lib/whiteboard/media/types';
import {
  AUTO_COLOR,
  DEFAULT_FONT_FAMILY,
  WHITEBOARD_FONTS,
  elementFontSize,
  nearestFontSizeStep,
  type FontSizeStep
} from '$lib/whiteboard/render/appearance';
import { AUTO_SWATCH, fillBase, fillModeOf, type FillMode } from './catalogues';
import type { Rect } from './overlay-placement';

export type PillElement = { id?: string; type?: string; [field: string]: unknown };
export type EraserState = { radius: number; mode: string };
export type PenMode = 'pen' | 'highlighter' | 'eraser';

const PEN_TOOLS: ReadonlySet<string> = new Set(['pen', 'highlighter', 'eraser']);
const TEXT_TYPES: ReadonlySet<string> = new Set(['shape', 'note', 'text']);
const SHOWN_TYPES: ReadonlySet<string> = new Set(['shape', 'note', 'draw', 'frame', 'text', 'connector', 'image', 'table']);
const LINK_TYPES: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'image', 'video', 'table']);

export function pillInputs(state: {
  selection: readonly PillElement[];
  selectionRect: Rect | null;
  toolDescriptor: PillElement | null;
  dockRect: Rect | null;
  tool: string;
  tableEditorOpen: boolean;
}): { elements: readonly PillElement[]; anchor: Rect | null; penMode: PenMode | null; oneTextual: boolean } {
  const selected = state.selection.length > 0;
  const elements = state.tableEditorOpen ? [] : selected ? state.selection : state.toolDescriptor ? [state.toolDescriptor] : [];
  const anchor = selected ? state.selectionRect : state.toolDescriptor ? state.dockRect : null;
  const penMode = !selected && PEN_TOOLS.has(state.tool) ? (state.tool as PenMode) : null;
  const oneTextual = state.selection.length === 1 && TEXT_TYPES.has(String(state.selection[0].type));
  return { elements, anchor, penMode, oneTextual };
}

/** The elements' type when they all share one, else null. */
export function singleType(elements: readonly PillElement[]): string | null {
  const first = elements[0]?.type;
  if (typeof first !== 'string') return null;
  return elements.every((element) => element.type === first) ? first : null;
}

export function pillVisible(elements: readonly PillElement[], anchor: Rect | null, readonly: boolean): boolean {
  if (readonly || !anchor || elements.length === 0) return false;
  if (elements.length >= 2) return true;
  const type = singleType(elements);
  return type !== null && (SHOWN_TYPES.has(type) || type === 'video' || type === 'card');
}

export type Trigger =
  | 'align'
  | 'shape'
  | 'fill'
  | 'contour'
  | 'sketch'
  | 'note-color'
  | 'pen-mode'
  | 'eraser-size'
  | 'eraser-mode'
  | 'draw-color'
  | 'draw-width'
  | 'text-color'
  | 'line-color'
  | 'line-style'
  | 'route'
  | 'start-cap'
  | 'end-cap'
  | 'text-size'
  | 'font'
  | 'text-align'
  | 'bold'
  | 'italic'
  | 'strike'
  | 'text-ink'
  | 'label-size'
  | 'label-font'
  | 'label-bold'
  | 'label-italic'
  | 'label-strike'
  | 'image-replace'
  | 'image-crop'
  | 'image-quality'
  | 'video-playback'
  | 'video-sound'
  | 'video-replace'
  | 'table-style'
  | 'open-card'
  | 'link'
  | '|';

const textGroup = (type: string): Trigger[] => ['|', 'text-size', 'font', 'text-align', 'bold', 'italic', 'strike', ...(type === 'text' ? [] : (['text-ink'] as Trigger[]))];

/** The pill's row, left to right; "|" is a divider. */
export function pillTriggers(elements: readonly PillElement[], options: { penMode?: PenMode | null; allowLinks?: boolean; videoControls?: boolean } = {}): Trigger[] {
  const type = singleType(elements);
  const row: Trigger[] = [];
  if (elements.length >= 2) {
    row.push('align');
    if (type !== null && type !== 'card') row.push('|');
  }
  switch (type) {
    case 'shape':
      row.push('shape', '|', 'fill', 'contour', 'sketch', ...textGroup(type));
      break;
    case 'frame':
      row.push('fill', 'contour');
      break;
    case 'note':
      row.push('note-color', ...textGroup(type));
      break;
    case 'draw':
      if (options.penMode) row.push('pen-mode', '|');
      if (options.penMode === 'eraser') row.push('eraser-size', 'eraser-mode');
      else row.push('draw-color', 'draw-width');
      break;
    case 'text':
      row.push('text-color', ...textGroup(type));
      break;
    case 'image':
      if (elements.length === 1) row.push('image-replace', 'image-crop', '|');
      row.push('image-quality');
      break;
    case 'video':
      if (elements.length === 1) {
        if (options.videoControls) row.push('video-playback', 'video-sound', '|');
        row.push('video-replace');
      }
      break;
    case 'connector':
      row.push('line-color', 'line-style', 'route', '|', 'start-cap', 'end-cap', '|', 'label-size', 'label-font', 'label-bold', 'label-italic', 'label-strike');
      break;
    case 'table':
      row.push('table-style');
      break;
    case 'card':
      if (elements.length === 1) row.push('open-card');
      break;
  }
  if (options.allowLinks && elements.length > 0 && elements.every((element) => LINK_TYPES.has(String(element.type)))) row.push('|', 'link');
  // No divider at either end.
  while (row[0] === '|') row.shift();
  while (row[row.length - 1] === '|') row.pop();
  return row;
}

/** The value every element has for the key (a missing one counting as the fallback), else null. */
export function commonValue(elements: readonly PillElement[], key: string, fallback?: unknown): unknown {
  let common: unknown;
  let first = true;
  for (const element of elements) {
    const value = element[key] ?? fallback;
    if (first) {
      common = value;
      first = false;
    } else if (value !== common) return null;
  }
  return first ? null : (common ?? null);
}

export type TextStyleSummary = { size: FontSizeStep | null; font: string | null; align: string | null; bold: boolean; italic: boolean; strike: boolean };

const richOf = (element: PillElement): RichTextBlock[] => (Array.isArray(element.rich) ? (element.rich as RichTextBlock[]) : []);

/** The common text style of the notes, shapes and texts of the selection. */
export function selectionTextStyle(elements: readonly PillElement[]): TextStyleSummary {
  const textual = elements.filter((element) => TEXT_TYPES.has(String(element.type)));
  const common = <T>(read: (element: PillElement) => T): T | null => {
    if (textual.length === 0) return null;
    const first = read(textual[0]);
    return textual.every((element) => read(element) === first) ? first : null;
  };
  return {
    size: common((element) => nearestFontSizeStep(elementFontSize(element))),
    font: common((element) => (typeof element.fontFamily === 'string' ? element.fontFamily : DEFAULT_FONT_FAMILY)),
    align: common((element) => (typeof element.textAlign === 'string' ? element.textAlign : element.type === 'shape' ? 'center' : 'left')),
    bold: textual.length > 0 && textual.every((element) => element.fontWeight === 'bold'),
    italic: textual.length > 0 && textual.every((element) => element.fontStyle === 'italic'),
    // Struck when every element that has text is struck through all of it; empty ones have no say.
    strike: (() => {
      const written = textual.map(richOf).filter((blocks) => plainTextFromBlocks(blocks).trim() !== '');
      return written.length > 0 && written.every((blocks) => allRunsHaveMark(blocks, 'strike'));
    })()
  };
}

/** A trigger swatch's CSS value: the automatic gradient, a checked colour, or null (shown as no colour). */
export function swatchBackground(colour: unknown): string | null {
  if (colour === AUTO_COLOR) return AUTO_SWATCH;
  return safeCssColor(colour);
}

/** The fill trigger's look: the base colour (checked) and whether it shows crossed. */
export function fillSwatch(fill: unknown): { colour: string | null; crossed: boolean; mode: FillMode } {
  const mode = fillModeOf(fill);
  return { colour: mode === 'none' ? null : safeCssColor(fillBase(fill)), crossed: mode === 'none', mode };
}

/** The font a trigger writes "Aa" in: one of the board's fonts, else the default. */
export function displayFont(font: unknown): string {
  return WHITEBOARD_FONTS.some((entry) => entry.value === font) ? (font as string) : DEFAULT_FONT_FAMILY;
}

/** The stroke widths offered: the highlighter's when every selected stroke is a highlighter stroke. */
export const usesHighlighterWidths = (elements: readonly PillElement[]): boolean =>
  elements.length > 0 && elements.every((element) => element.type === 'draw' && element.highlighter === true);

/** The image quality trigger: the common preset's label (or "Qualité") and its title. */
export function qualityTrigger(images: readonly PillElement[]): { quality: string; label: string; title: string } {
  const quality = qualityOfImages(images as readonly ImageLike[]) ?? 'mixed';
  const preset = imageQualityOptions.find((option) => option.id === quality);
  return preset
    ? { quality, label: preset.label, title: `Qualité de l’image : ${preset.label} (${preset.detail})` }
    : { quality, label: 'Qualité', title: 'Qualité de l’image : mixte' };
}

/** The cell style the selected tables share: a field they disagree on is "mixed"; null without tables. */
export function commonTableStyle<T extends Record<string, unknown>>(styles: readonly (T | null)[]): T | null {
  const known = styles.filter((style): style is T => style !== null);
  if (known.length === 0) return null;
  const common: Record<string, unknown> = { ...known[0] };
  for (const style of known.slice(1)) for (const key of Object.keys(common)) if (common[key] !== style[key]) common[key] = 'mixed';
  return common as T;
}
