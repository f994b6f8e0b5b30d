// Free texts that end up inside a style attribute pass here first: a peer's
// document or a paste may hold anything, and "red;background:url(x)" must
// never become a declaration of its own.

const colourPattern = /^[#a-z0-9(),.%\s/-]+$/i;
const urlCall = /url\s*\(/i;

/** The colour when it is safe to write into a style, else null. */
export function safeCssColor(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const colour = value.trim();
  if (colour === '' || !colourPattern.test(colour) || urlCall.test(colour)) return null;
  return colour;
}

/** A finite number above 0, else null (column fractions, media widths). */
export function positiveNumber(value: unknown): number | null {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
}
