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

