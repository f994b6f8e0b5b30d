// What the option panel draws: sections of option buttons and a row of
// swatches. An option's icon is drawn as markup, so it can only be one of
// the page's own drawings: `OptionIcon` is made here and nowhere else, and a
// name read from a document or a peer cannot become one.
import { isClearColor, isLightColor } from './color';
import { libraryIcon } from './icons/library.svelte';
import { uiIconSvg } from './icons/svg';

declare const pageDrawing: unique symbol;
export type OptionIcon = string & { readonly [pageDrawing]: true };

/** An interface drawing by name (nothing for an unknown name). */
export const drawingIcon = (name: string): OptionIcon => uiIconSvg(name) as OptionIcon;

/** A catalogue drawing by name, framed as the catalogue draws it (nothing for an unknown name). */
export function catalogueIcon(name: string): OptionIcon {
  const record = libraryIcon(name);
  if (!record) return '' as OptionIcon;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="currentColor">${record.body}</svg>` as OptionIcon;
}

export type Option = { id: string; label?: string; icon?: OptionIcon; active?: boolean; disabled?: boolean; draggable?: boolean };

export type OptionGroup = { options: readonly Option[]; onOption: (id: string) => void; newLine?: boolean };

/**
 * A plain colour; a colour `named` in words and drawn as `background` (a
 * theme's shade of it), outlined when pale; or a symbolic entry whose value
 * is a word of the caller.
 */
export type PaletteEntry = string | { value: string; label: string; background: string; named?: boolean; outlined?: boolean };

export type Swatch = { value: string; label: string; background: string; light: boolean; transparent: boolean; symbolic: boolean };

export type CustomPicker = {
  onOpenChange?: (open: boolean) => void;
  onPreview?: (color: string) => void;
  onCommit: (color: string) => void;
  onCancel?: () => void;
};

/** The non-empty sections in drawing order: options, extra options (own line), then the groups. */
export function optionSections(
  options: readonly Option[],
  extraOptions: readonly Option[],
  groups: readonly OptionGroup[],
  onOption: ((id: string) => void) | undefined,
  onExtraOption: ((id: string) => void) | undefined
): OptionGroup[] {
  const noop = () => {};
  return [
    { options, onOption: onOption ?? noop, newLine: false },
    { options: extraOptions, onOption: onExtraOption ?? noop, newLine: true },
    ...groups
  ].filter((section) => section.options.length > 0);
}

export function swatchOf(entry: PaletteEntry): Swatch {
  if (typeof entry !== 'string') {
    const { value, label, background, named = false, outlined = false } = entry;
    return { value, label, background, light: outlined, transparent: named && isClearColor(value), symbolic: !named };
  }
  return { value: entry, label: entry, background: entry, light: isLightColor(entry), transparent: isClearColor(entry), symbolic: false };
}

export const sameColor = (a: string | null | undefined, b: string | null | undefined): boolean =>
  typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();

/** The native colour input only takes "#rrggbb". */
export const nativeInputValue = (value: string | null | undefined): string =>
  typeof value === 'string' && /^#[0-9a-f]{6}$/i.test(value) ? value : '#000000';
