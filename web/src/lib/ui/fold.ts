// Accent-insensitive comparison of texts, as the native search index folds them.

/** Decomposed, without the combining accents, in lower case. */
export function foldMarks(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/**
 * foldMarks, and œ and æ, which have no decomposition, written as their two
 * letters, as the native search index folds them ("oeuf" finds "Œuf").
 */
export function foldAccents(text: string): string {
  return foldMarks(text).replace(/œ/g, 'oe').replace(/æ/g, 'ae');
}
