// Board search: which elements hold every word of a query, in reading order,
// and where the words sit in the texts drawn on the canvas. Comparison ignores
// case and accents. Folding may change a text's length (a Hangul syllable
// decomposes into two or three letters, "É" into "E" and a mark), so texts are
// folded one character at a time and each folded code unit remembers the
// character it came from: a match found in folded text maps back onto the
// characters as written.

import type { Box } from '../render/appearance';
import { elementPlainText, type WhiteboardElement } from './document';
import { readingOrderExcept } from './reading-order';

export type SearchField = 'card' | 'name' | 'label' | 'text';
export type SearchResult = { id: string; field: SearchField; text: string };
export type SearchOptions = {
  /** The title of the object a card shows; a card without one is not searched. */
  cardTitle?: (objectId: string) => string | null | undefined;
  /** The element's rectangle as drawn, when the caller knows it better than the stored geometry. */
  rectOf?: (element: WhiteboardElement) => Box | null | undefined;
};
/** [first, end) — indexes of runs, or code-unit offsets of a text. */
export type Range = [number, number];
export type LinePlace = { text: string; start: number };

const combiningMarks = /[\u0300-\u036f]/g;
const asciiOnly = /^[\x00-\x7f]*$/;
const foldedCharacters = new Map<string, string>();
const FOLD_CACHE_LIMIT = 4096;

/** One character (a code point) folded: decomposed, lower-cased, its combining marks removed. */
function foldCharacter(character: string): string {
  const known = foldedCharacters.get(character);
  if (known !== undefined) return known;
  const folded = character.normalize('NFD').toLowerCase().replace(combiningMarks, '');
  if (foldedCharacters.size >= FOLD_CACHE_LIMIT) foldedCharacters.clear();
  foldedCharacters.set(character, folded);
  return folded;
}

/** The text without case or accents, folded character by character (so as `foldWithOrigins` places it). */
export function foldForSearch(text: string): string {
  if (typeof text !== 'string' || text === '') return '';
  if (asciiOnly.test(text)) return text.toLowerCase();
  let out = '';
  for (const character of text) out += character.charCodeAt(0) < 0x80 ? character.toLowerCase() : foldCharacter(character);
  return out;
}

export type FoldedText = {
  folded: string;
  /** For each code unit of `folded`, the offset of the character of the source it came from. */
  origins: Int32Array;
};

/** The folded text with, for every folded code unit, the offset of its source character. */
export function foldWithOrigins(text: string): FoldedText {
  if (asciiOnly.test(text)) {
    const origins = new Int32Array(text.length);
    for (let i = 0; i < origins.length; i++) origins[i] = i;
    return { folded: text.toLowerCase(), origins };
  }
  let folded = '';
  const origins: number[] = [];
  let offset = 0;
  for (const character of text) {
    const chunk = character.charCodeAt(0) < 0x80 ? character.toLowerCase() : foldCharacter(character);
    folded += chunk;
    for (let k = 0; k < chunk.length; k++) origins.push(offset);
    offset += character.length;
  }
  return { folded, origins: Int32Array.from(origins) };
}

export function searchTerms(query: string): string[] {
  if (typeof query !== 'string') return [];
  return foldForSearch(query).split(/\s+/).filter((word) => word !== '');
}

const fieldOf = (type: unknown): SearchField => (type === 'card' ? 'card' : type === 'frame' ? 'name' : type === 'connector' ? 'label' : 'text');

/** The text searched in an element; null for a card whose object's title the caller does not give. */
function searchedText(element: WhiteboardElement, cardTitle: SearchOptions['cardTitle']): string | null {
  if (element.type !== 'card') return elementPlainText(element);
  const objectId = element.objectId;
  if (typeof objectId !== 'string' || objectId === '' || !cardTitle) return null;
  const title = cardTitle(objectId);
  return typeof title === 'string' ? title : null;
}

export function searchableTextOf(element: WhiteboardElement, options: Pick<SearchOptions, 'cardTitle'> = {}): { field: SearchField; text: string } | null {
  const text = searchedText(element, options.cardTitle);
  return text === null ? null : { field: fieldOf(element.type), text };
}

export function searchBoardElements(elements: readonly WhiteboardElement[], query: string, options: SearchOptions = {}): SearchResult[] {
  const words = searchTerms(query);
  if (words.length === 0) return [];
  const found = new Map<string, SearchResult>();
  const matched: WhiteboardElement[] = [];
  for (const element of elements) {
    const text = searchedText(element, options.cardTitle);
    if (text === null || text === '' || found.has(element.id)) continue;
    const folded = foldForSearch(text);
    if (!words.every((word) => folded.includes(word))) continue;
    found.set(element.id, { id: element.id, field: fieldOf(element.type), text });
    matched.push(element);
  }
  if (matched.length < 2) return [...found.values()];
  return readingOrderExcept(matched, new Set(), options.rectOf).map((id) => found.get(id)!);
}

/** Every occurrence of every word in the folded text as [start, end) folded offsets; overlapping ones count. */
function occurrences(folded: string, words: readonly string[]): Range[] {
  const spans: Range[] = [];
  for (const word of words) {
    for (let at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1)) spans.push([at, at + word.length]);
  }
  return spans;
}

/** Sorted by start then end; a range starting at or before the previous end extends it. */
function mergeRanges(ranges: Range[]): Range[] {
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: Range[] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}

/** The runs (styled parts, table cells) that the query's words fall on, as merged run ranges. */
export function matchRuns(runs: readonly string[], query: string): Range[] {
  const words = searchTerms(query);
  if (words.length === 0 || runs.length === 0) return [];
  let folded = '';
  const runOf: number[] = [];
  const emptyRun: boolean[] = [];
  runs.forEach((run, index) => {
    const chunk = foldForSearch(typeof run === 'string' ? run : '');
    folded += chunk;
    for (let k = 0; k < chunk.length; k++) runOf.push(index);
    emptyRun.push(chunk === '');
  });
  const ranges = occurrences(folded, words).map(([start, end]): Range => {
    let last = runOf[end - 1] + 1;
    while (last < runs.length && emptyRun[last]) last++;
    return [runOf[start], last];
  });
  return mergeRanges(ranges);
}

/**
 * The parts of a text that match the query, as merged [start, end) offsets of
 * the text as written: a match covers whole characters, and goes on over the
 * characters after it that fold to nothing.
 */
export function searchRanges(text: string, query: string): Range[] {
  const words = searchTerms(query);
  if (words.length === 0 || typeof text !== 'string' || text === '') return [];
  const { folded, origins } = foldWithOrigins(text);
  const ranges = occurrences(folded, words).map(([start, end]): Range => {
    const lastSource = origins[end - 1];
    let after = end;
    while (after < origins.length && origins[after] === lastSource) after++;
    return [origins[start], after < origins.length ? origins[after] : text.length];
  });
  return mergeRanges(ranges);
}

/** Where each wrapped line of a text block starts in its full text; a line not found ends the list. */
export function locateRuns(text: string, lines: readonly string[]): LinePlace[] {
  const places: LinePlace[] = [];
  let cursor = 0;
  for (const line of lines) {
    if (line === '') {
      places.push({ text: line, start: cursor });
      continue;
    }
    const at = text.indexOf(line, cursor);
    if (at < 0) break;
    places.push({ text: line, start: at });
    cursor = at + line.length;
  }
  return places;
}
