// Resizing a home row: the two cells around a handle share their joint
// width, each keeping at least 160 px (or half of the pair when narrower).

/** The new pixel widths of the cells before and after the handle, dx from the press. */
export function resizedPair(a: number, b: number, dx: number): [number, number] {
  const total = a + b;
  const min = Math.min(160, total / 2);
  const left = Math.min(Math.max(a + dx, min), total - min);
  return [left, total - left];
}

/** Pixel widths as shares of their total, to four decimals; equal shares when the total is not above 0. */
export function widthsAsShares(widths: readonly number[]): number[] {
  const total = widths.reduce((sum, w) => sum + w, 0);
  if (!(total > 0)) return widths.map(() => Math.round(10000 / widths.length) / 10000);
  return widths.map((w) => Math.round((w / total) * 10000) / 10000);
}

/** Whether some cell moved by half a pixel or more, which is worth a write. */
export const widthsChanged = (before: readonly number[], after: readonly number[]): boolean =>
  before.some((w, i) => Math.abs(w - after[i]) >= 0.5);
