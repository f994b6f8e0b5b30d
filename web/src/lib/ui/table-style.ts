// The cell style bar's model: what a set of cells has in common, what each
// button sends, and where its flyouts open. Shared by the page's tables and
// the board's table style pill, so it knows neither the editor nor the board.
import { isClearColor } from './color';

export type Mixed = 'mixed';
export type CellFontSize = 'small' | 'large' | 'xlarge';
export type CellTextAlign = 'center' | 'right';

/** The common style of the cells, each key "mixed" when they differ. */
export type CommonCellStyle = {
  backgroundColor: string | null | Mixed;
  textColor: string | null | Mixed;
  fontSize: CellFontSize | null | Mixed;
  textAlign: CellTextAlign | 'left' | null | Mixed;
  bold: boolean | Mixed;
  italic: boolean | Mixed;
  strike: boolean | Mixed;
  blockType: string | Mixed;
};

export type CellStylePatch = Partial<{
  backgroundColor: string | null;
  textColor: string | null;
  fontSize: CellFontSize | null;
  textAlign: CellTextAlign | null;
  bold: boolean;
  italic: boolean;
  strike: boolean;
}>;

export type CellBlockKind = 'bullet' | 'numbered' | 'task';

export const TEXT_SIZES: readonly { value: CellFontSize | null; label: string }[] = [
  { value: 'small', label: 'Petit' },
  { value: null, label: 'Normal' },
  { value: 'large', label: 'Grand' },
  { value: 'xlarge', label: 'Très grand' }
];

/** A toggle sends the negation; "mixed" counts as off, so it sends true. */
export const toggledValue = (value: boolean | Mixed | undefined): boolean => value !== true;

/** The colour a flyout sends: none for "Par défaut" or a clear colour. */
export const chosenColor = (value: string): string | null => (value === 'reset' || isClearColor(value) ? null : value);

/** The current alignment as a button knows it: none is left; mixed matches no button. */
export function currentAlignment(style: CommonCellStyle | null): 'left' | 'center' | 'right' | null {
  const align = style?.textAlign;
  if (align === 'mixed') return null;
  return align === 'center' || align === 'right' ? align : 'left';
}

export const colorOrNone = (value: string | null | Mixed | undefined): string | null => (value === 'mixed' || value === undefined ? null : value);

/**
 * Where a flyout opens for its button: above it (a 10 px gap, `top` being
 * the flyout's bottom edge) when the button stands more than 220 px down,
 * else 6 px below; its left edge stays between 8 px and the width minus 260.
 */
export function cellFlyoutPosition(button: { left: number; top: number; bottom: number }, viewWidth: number): { left: number; top: number; above: boolean } {
  const left = Math.max(8, Math.min(button.left, viewWidth - 260));
  return button.top > 220 ? { left, top: button.top - 10, above: true } : { left, top: button.bottom + 6, above: false };
}
