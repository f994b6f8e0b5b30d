// Free texts that end up inside a style attribute pass here first. The
// colour check lives with the page's colour helpers, where the icons reach it too.

export { safeCssColor } from '$lib/ui/color';

/** A finite number above 0, else null (column fractions, media widths). */
export function positiveNumber(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
}
