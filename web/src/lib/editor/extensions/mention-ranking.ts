// What the mention autocomplete offers: the candidates of a workspace, their
// ranking against the words typed before the caret, the spans of those words
// and the ghost text of the chosen name. Pure; the extension reads the stores.

import { foldAccents, foldMarks } from '$lib/ui/fold';
import { matchWordSequence, searchWords, wordMatch, type WordMatch } from '$lib/content/words';

export type MentionCandidate =
  | { kind: 'object'; id: string; name: string; objectTypeId: string; updatedAt: number }
  | { kind: 'type'; id: string; name: string };

export type MentionSources = {
  objects: readonly { id: string; name: string; objectTypeId: string }[];
  types: readonly { id: string; name: string }[];
  updatedAtOf(id: string): number | undefined;
};

/** Objects with a name first, then user-defined types with a name. */
export function mentionCandidates(sources: MentionSources): MentionCandidate[] {
  const found: MentionCandidate[] = [];
  for (const object of sources.objects) {
    if (object.name.trim() === '') continue;
    found.push({ kind: 'object', id: object.id, name: object.name, objectTypeId: object.objectTypeId, updatedAt: sources.updatedAtOf(object.id) ?? 0 });
  }
  for (const type of sources.types) if (type.name.trim() !== '') found.push({ kind: 'type', id: type.id, name: type.name });
  return found;
}

// ---- words of names ---------------------------------------------------------------

type NameWords = { words: string[]; length: number };
const MAX_CACHED_NAMES = 50_000;
const nameCache = new Map<string, NameWords>();

function wordsOfName(name: string): NameWords {
  let entry = nameCache.get(name);
  if (entry) return entry;
  if (nameCache.size >= MAX_CACHED_NAMES) nameCache.clear();
  entry = { words: searchWords(name), length: foldAccents(name).length };
  nameCache.set(name, entry);
  return entry;
}

// ---- ranking ----------------------------------------------------------------------

export type RankedCandidate = { candidate: MentionCandidate; tier: number; edits: number; length: number };

export const MENTION_LIMIT = 8;
const collator = new Intl.Collator('fr');
const recency = (candidate: MentionCandidate) => (candidate.kind === 'object' ? candidate.updatedAt : -1);

/** Negative when `a` ranks before `b`. */
function compareRanked(a: RankedCandidate, b: RankedCandidate): number {
  return (
    a.tier - b.tier ||
    a.edits - b.edits ||
    a.length - b.length ||
    recency(b.candidate) - recency(a.candidate) ||
    collator.compare(a.candidate.name, b.candidate.name)
  );
}

/**
 * The best `limit` candidates for the typed text, best first. One pass over
 * the candidates keeping the best few in order: a record is made only for a
 * candidate that enters them, and each pair of words is matched once.
 */
export function rankMentionCandidates(typed: string, candidates: readonly MentionCandidate[], limit = MENTION_LIMIT): RankedCandidate[] {
  const typedWords = searchWords(typed);
  if (typedWords.length === 0 || limit <= 0) return [];
  const cache = new Map<string, Map<string, WordMatch | null>>();
  for (const word of typedWords) if (!cache.has(word)) cache.set(word, new Map());
  const cachedMatch = (word: string, candidateWord: string): WordMatch | null => {
    const known = cache.get(word)!;
    const found = known.get(candidateWord);
    if (found !== undefined) return found;
    const computed = wordMatch(word, candidateWord);
    known.set(candidateWord, computed);
    return computed;
  };
  const best: RankedCandidate[] = [];
  for (const candidate of candidates) {
    const name = wordsOfName(candidate.name);
    const match = matchWordSequence(typedWords, name.words, cachedMatch);
    if (!match) continue;
    if (best.length === limit) {
      // Cheap refusals first: most matches rank below a full list.
      const worst = best[limit - 1];
      if (match.tier > worst.tier || (match.tier === worst.tier && match.edits > worst.edits)) continue;
    }
    const ranked = { candidate, tier: match.tier, edits: match.edits, length: name.length };
    let at = best.length;
    while (at > 0 && compareRanked(ranked, best[at - 1]) < 0) at -= 1;
    if (at >= limit) continue;
    best.splice(at, 0, ranked);
    if (best.length > limit) best.pop();
  }
  return best;
}

// ---- words before the caret ---------------------------------------------------------

export type TrailingSpan = { offset: number; text: string };

const WORD_CHARACTER = /[\p{L}\p{N}]/u;
const RUN = /[\p{L}\p{N}]+/gu;
const JOINER = /^[ \u00a0'’-]+$/;
const MAX_WORDS = 4;

/** The character of `text` that ends at `end` (a surrogate pair counts as one). */
function characterBefore(text: string, end: number): string {
  if (end <= 0) return '';
  const low = text.charCodeAt(end - 1);
  return low >= 0xdc00 && low <= 0xdfff && end >= 2 ? text.slice(end - 2, end) : text.slice(end - 1, end);
}

/** True when the caret between `before` and `after` ends a word. */
export function atWordEnd(before: string, after: string): boolean {
  return WORD_CHARACTER.test(characterBefore(before, before.length)) && !WORD_CHARACTER.test(String.fromCodePoint(after.codePointAt(0) ?? 0x20));
}

/**
 * The last one to four words before the caret, joined only by spaces,
 * apostrophes and hyphens: from each word's start to the caret, longest first.
 */
export function trailingWordSpans(before: string, after: string): TrailingSpan[] {
  if (!atWordEnd(before, after)) return [];
  const runs: [number, number][] = [];
  for (const match of before.matchAll(RUN)) runs.push([match.index, match.index + match[0].length]);
  let first = runs.length - 1;
  while (first > 0 && runs.length - first < MAX_WORDS && JOINER.test(before.slice(runs[first - 1][1], runs[first][0]))) first -= 1;
  const spans: TrailingSpan[] = [];
  for (let i = first; i < runs.length; i += 1) spans.push({ offset: runs[i][0], text: before.slice(runs[i][0]) });
  return spans;
}

/** The start of the last word of a text (its last run of letters and digits), or -1. */
export function lastWordOffset(text: string): number {
  let offset = -1;
  for (const match of text.matchAll(RUN)) offset = match.index;
  return offset;
}

/** The rest of the name to draw after the typed text, or null when the name does not simply continue it. */
export function ghostSuffix(typed: string, name: string): string | null {
  if (name.length <= typed.length) return null;
  // Without the ligatures written out, so that a ligature typed as itself still cuts the rest where it ends.
  const foldedName = foldMarks(name);
  const foldedTyped = foldMarks(typed);
  if (foldedName.length !== name.length || foldedTyped.length !== typed.length || !foldedName.startsWith(foldedTyped)) return null;
  return name.slice(typed.length);
}
