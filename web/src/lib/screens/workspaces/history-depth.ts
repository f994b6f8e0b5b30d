// The history depth of a workspace: how many days every change is kept
// before the native thinning keeps one state per day. Stored as the text of
// a whole number of days.

export const HISTORY_DEPTH_KEY = 'history_depth_days';
export const DEFAULT_HISTORY_DEPTH = '90';
export const INVALID_DEPTH = 'Indique un nombre de jours valide (au moins 1).';

/**
 * The stored text of a typed depth, or null when it is no valid day count.
 * The number field accepts "1e3" and "30.5": both are read as numbers
 * (1000, 30), never cut at the first non-digit; a value beyond a safe
 * integer would be written in exponent form, which no day count reads.
 */
export function historyDepthText(typed: string): string | null {
  const trimmed = typed.trim();
  if (trimmed === '') return null;
  const days = Math.trunc(Number(trimmed));
  if (!Number.isFinite(days) || days < 1 || days > Number.MAX_SAFE_INTEGER) return null;
  return String(days);
}
