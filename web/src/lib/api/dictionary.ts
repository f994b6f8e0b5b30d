// The custom spell-check dictionary: word syntax, normalisation, and the
// page-wide set of normalised words with its change listeners. Single page
// thread; listeners run synchronously after each rebuild.

// A run of letters, marks and digits, then joiner-and-run groups, so that
// "aujourd’hui", "peut-être" and "l'été" are one word each.
const WORD = /[\p{L}\p{M}\p{N}]+(?:['’-][\p{L}\p{M}\p{N}]+)*/gu;
const MAX_WORD_CHARACTERS = 64;

export type WordRange = { start: number; end: number };

export function normalizeDictionaryWord(text: string): string {
  return text.normalize('NFC').replace(/’/g, "'").trim().toLowerCase();
}

export function findWordRanges(text: string): WordRange[] {
  return Array.from(text.matchAll(WORD), (match) => ({ start: match.index, end: match.index + match[0].length }));
}

/** The first word whose range holds the offset, both ends included. */
export function wordAtOffset(text: string, offset: number): string | null {
  const range = findWordRanges(text).find((r) => offset >= r.start && offset <= r.end);
  return range ? text.slice(range.start, range.end) : null;
}

export function isValidDictionaryWord(text: string): boolean {
  const trimmed = text.trim();
  const length = Array.from(trimmed).length;
  if (length < 1 || length > MAX_WORD_CHARACTERS) return false;
  const ranges = findWordRanges(trimmed);
  return ranges.length === 1 && ranges[0].start === 0 && ranges[0].end === trimmed.length;
}

let words = new Set<string>();
const listeners = new Set<() => void>();

export function setDictionaryWords(list: readonly string[]): void {
  words = new Set(list.map(normalizeDictionaryWord).filter((word) => word !== ''));
  for (const listener of [...listeners]) listener();
}

export function dictionaryWordCount(): number {
  return words.size;
}

export function isDictionaryWord(text: string): boolean {
  return words.has(normalizeDictionaryWord(text));
}

export function onDictionaryChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
