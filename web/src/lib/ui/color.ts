// Colour texts as the pickers read them: hexadecimal and rgb() forms become
// "#rrggbb", and the picker works in hue, saturation and brightness. Nothing
// here knows about the editor or the board; both swatch rows share it.

export type Hsv = { h: number; s: number; v: number };

const hexPattern = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;
const rgbPattern = /^rgba?\(\s*([-+]?\d*\.?\d+)\s*[,\s]\s*([-+]?\d*\.?\d+)\s*[,\s]\s*([-+]?\d*\.?\d+)\s*(?:[,/]\s*[-+]?\d*\.?\d+%?\s*)?\)$/i;

/** "#rrggbb" in lower case for 3 or 6 hexadecimal digits (hash optional), else null. */
export function normalizeHexColor(text: string): string | null {
  const found = hexPattern.exec(text.trim());
  if (!found) return null;
  const digits = found[1].toLowerCase();
  return '#' + (digits.length === 3 ? [...digits].map((d) => d + d).join('') : digits);
}

const channel = (text: string) => Math.min(255, Math.max(0, Math.round(Number(text))));
const hex2 = (n: number) => n.toString(16).padStart(2, '0');

/** The colour as "#rrggbb" when it is a hexadecimal or rgb()/rgba() text, else null. */
export function cssColorToHex(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  const hex = normalizeHexColor(text);
  if (hex) return hex;
  const rgb = rgbPattern.exec(text.trim());
  if (!rgb) return null;
  return '#' + [rgb[1], rgb[2], rgb[3]].map((c) => hex2(channel(c))).join('');
}

/** Hue 0..360, saturation and brightness 0..1 of a "#rrggbb" colour (null when unreadable). */
export function hexToHsv(text: string): Hsv | null {
  const hex = normalizeHexColor(text);
  if (!hex) return null;
  const r = parseInt(hex.slice(1, 3), 16) / 255;
  const g = parseInt(hex.slice(3, 5), 16) / 255;
  const b = parseInt(hex.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const range = max - Math.min(r, g, b);
  let h = 0;
  if (range > 0) {
    if (max === r) h = 60 * (((g - b) / range) % 6);
    else if (max === g) h = 60 * ((b - r) / range + 2);
    else h = 60 * ((r - g) / range + 4);
  }
  if (h < 0) h += 360;
  return { h, s: max === 0 ? 0 : range / max, v: max };
}

/** "#rrggbb" of a hue (any degrees, wrapped) and saturation and brightness (clamped to 0..1). */
export function hsvToHex({ h, s, v }: Hsv): string {
  const hue = ((h % 360) + 360) % 360;
  const sat = Math.min(1, Math.max(0, s));
  const val = Math.min(1, Math.max(0, v));
  const c = val * sat;
  const x = c * (1 - Math.abs(((hue / 60) % 2) - 1));
  const m = val - c;
  const sector = Math.floor(hue / 60);
  const [r, g, b] = [
    [c, x, 0],
    [x, c, 0],
    [0, c, x],
    [0, x, c],
    [x, 0, c],
    [c, 0, x]
  ][sector];
  return '#' + [r, g, b].map((n) => hex2(Math.round((n + m) * 255))).join('');
}

const zeroNumber = /^(?:0+(?:\.0*)?|\.0+)%?$/;

// The alpha is the part after "/" or, in the comma form, the fourth
// argument: "rgb(0, 0, 0)" also ends in ", 0)" and is black, not clear.
function alphaIsZero(text: string): boolean {
  const open = text.indexOf('(');
  if (open < 0 || !text.endsWith(')')) return false;
  const inner = text.slice(open + 1, -1);
  const slash = inner.lastIndexOf('/');
  if (slash >= 0) return zeroNumber.test(inner.slice(slash + 1).trim());
  const parts = inner.split(',');
  return parts.length === 4 && zeroNumber.test(parts[3].trim());
}

/** Empty, "transparent", or a colour function whose alpha is zero. */
export function isClearColor(value: string | null | undefined): boolean {
  if (value === null || value === undefined) return true;
  const text = value.trim().toLowerCase();
  return text === '' || text === 'transparent' || alphaIsZero(text);
}

/** A swatch needs a dark outline when its colour is this bright (first six hex digits). */
export function isLightColor(value: string): boolean {
  const digits = /^#?([0-9a-f]{6})/i.exec(value.trim())?.[1] ?? cssColorToHex(value)?.slice(1) ?? null;
  if (!digits) return false;
  const r = parseInt(digits.slice(0, 2), 16);
  const g = parseInt(digits.slice(2, 4), 16);
  const b = parseInt(digits.slice(4, 6), 16);
  return 0.299 * r + 0.587 * g + 0.114 * b > 200;
}

const styleSafeColour = /^[#a-z0-9(),.%\s/-]+$/i;
const urlCall = /url\s*\(/i;

/**
 * The colour when it is safe to write into a style, else null: a peer's
 * record or a paste may hold anything, and "red;background:url(x)" must never
 * become a declaration of its own.
 */
export function safeCssColor(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const colour = value.trim();
  if (colour === '' || !styleSafeColour.test(colour) || urlCall.test(colour)) return null;
  return colour;
}
