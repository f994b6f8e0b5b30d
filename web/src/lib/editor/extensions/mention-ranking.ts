// What the mention autocomplete offers: the candidates of a workspace, their
// ranking against the words typed before the caret, the spans of those words
// and the ghost text of the chosen name. Pure; the extension reads the stores.

import { foldMarks } from '$lib/ui/fold';
import { matchWordSequence, nameWords, oneWordTier, searchWords, wordMatch, type NameWords, type WordMatch } from '$lib/content/words';
import { sameItems, SLICE_MS } from '$lib/stores/reuse';

export type MentionCandidate =
  | { kind: 'object'; id: string; name: string; objectTypeId: string; updatedAt: number }
  | { kind: 'type'; id: string; name: string };

export type MentionSources = {
  objects: readonly { id: string; name: string; objectTypeId: string }[];
  types: readonly { id: string; name: string }[];
  /** Read at each ranking, the reader given with the objects that made the list. */
  updatedAtOf(id: string): number | undefined;
};

/**
 * An object as a candidate, its change time read at each ranking: a change
 * stamp of an object keeps the list, and its index. The reader is the
 * class's, one for all: a getter of each object's own made the list of
 * 100,000 objects in a long task (a function and an accessor per object,
 * some ten times the time of plain fields).
 */
class ObjectCandidate {
  readonly kind = 'object';
  readonly #updatedAtOf: MentionSources['updatedAtOf'];

  constructor(
    readonly id: string,
    readonly name: string,
    readonly objectTypeId: string,
    updatedAtOf: MentionSources['updatedAtOf']
  ) {
    this.#updatedAtOf = updatedAtOf;
  }

  get updatedAt(): number {
    return this.#updatedAtOf(this.id) ?? 0;
  }
}

// The candidates made last, kept while the objects are the same list and the
// types the same records (a store's filter of its types is a new list each time).
let made: { objects: MentionSources['objects']; types: MentionSources['types']; list: MentionCandidate[] } | null = null;

/** Objects with a name first, then user-defined types with a name. */
export function mentionCandidates(sources: MentionSources): MentionCandidate[] {
  if (made && made.objects === sources.objects && sameItems(made.types, sources.types)) return made.list;
  const found: MentionCandidate[] = [];
  const { updatedAtOf } = sources;
  for (const object of sources.objects) {
    const { name } = object;
    if (name.trim() !== '') found.push(new ObjectCandidate(object.id, name, object.objectTypeId, updatedAtOf));
  }
  for (const type of sources.types) if (type.name.trim() !== '') found.push({ kind: 'type', id: type.id, name: type.name });
  made = { objects: sources.objects, types: sources.types, list: found };
  return found;
}

// ---- the index of a list of candidates ------------------------------------------------
//
// The distinct words of the names, each with the places it stands in
// (candidate, word position). A lookup matches a typed word against each
// distinct word once and reaches only the candidates holding a match: at
// 100,000 names, going through every name at every lookup took 0.5 s.

type CandidateIndex = {
  names: NameWords[];
  vocabulary: string[];
  /** The places of distinct word v: from `starts[v]` to `starts[v + 1]` in `holders` (candidates) and `positions`. */
  starts: Int32Array;
  holders: Int32Array;
  positions: Int32Array;
  /** The matches of the words typed last against the vocabulary, by typed word. */
  typed: Map<string, VocabularyMatches>;
};
/** The distinct words a typed word matches, with how; `byWord` made once a name's words are matched one by one. */
type VocabularyMatches = { ids: Int32Array; found: WordMatch[]; byWord?: Map<string, WordMatch> };
const TYPED_KEPT = 16;

const indexes = new WeakMap<readonly MentionCandidate[], CandidateIndex>();
// The index made last, with the names it was made from by place: a new list
// with the same names in the same places (an object's change time moved)
// takes it over instead of making its own.
let last: { names: string[]; index: CandidateIndex } | null = null;

/** Whether the first `count` names of `candidates` are `names`, and the list is `length` long. */
function sameNames(candidates: readonly MentionCandidate[], names: readonly string[], length: number, count = length): boolean {
  if (candidates.length !== length) return false;
  for (let c = 0; c < count; c += 1) if (candidates[c].name !== names[c]) return false;
  return true;
}

// The index under way: the names read so far, with each place's word.
type Building = {
  candidates: readonly MentionCandidate[];
  next: number;
  names: NameWords[];
  texts: string[];
  ids: Map<string, number>;
  vocabulary: string[];
  counts: number[];
  placeWords: number[];
};
// One at a time: a list that comes while one is under way (the edit stamps
// of the open page each hand a new one) goes on with it when the names read
// so far are its own, and replaces it otherwise; so no name is read twice,
// nor for a list nobody asks about any longer.
let pending: Building | null = null;

/** The index of a list already made, or made for a list of the same names; null when it is still to make. */
function madeIndex(candidates: readonly MentionCandidate[]): CandidateIndex | null {
  const index = indexes.get(candidates);
  if (index) return index;
  if (last && sameNames(candidates, last.names, last.names.length)) {
    indexes.set(candidates, last.index);
    return last.index;
  }
  return null;
}

/** The index under way for `candidates`: the one there, taken over when its names so far are theirs, or a new one. */
function buildingOf(candidates: readonly MentionCandidate[]): Building {
  if (pending && pending.candidates !== candidates && sameNames(candidates, pending.texts, pending.texts.length, pending.next)) pending.candidates = candidates;
  if (pending?.candidates !== candidates) {
    pending = { candidates, next: 0, names: new Array<NameWords>(candidates.length), texts: new Array<string>(candidates.length), ids: new Map(), vocabulary: [], counts: [], placeWords: [] };
  }
  return pending;
}

/** Reads names until `deadline` (a `performance.now()` time); once all are read, makes the index and answers it. */
function build(candidates: readonly MentionCandidate[], deadline: number): CandidateIndex | null {
  const state = buildingOf(candidates);
  const { names, texts, ids, vocabulary, counts, placeWords } = state;
  while (state.next < candidates.length) {
    // The clock is read once per hundred names.
    if (state.next % 100 === 0 && performance.now() > deadline) return null;
    const c = state.next++;
    texts[c] = candidates[c].name;
    const name = nameWords(texts[c]);
    names[c] = name;
    for (const word of name.words) {
      let id = ids.get(word);
      if (id === undefined) {
        ids.set(word, (id = vocabulary.length));
        vocabulary.push(word);
        counts.push(0);
      }
      counts[id] += 1;
      placeWords.push(id);
    }
  }
  // One array for every place, each word's places side by side.
  const starts = new Int32Array(vocabulary.length + 1);
  for (let v = 0; v < vocabulary.length; v += 1) starts[v + 1] = starts[v] + counts[v];
  const next = starts.slice(0, vocabulary.length);
  const holders = new Int32Array(placeWords.length);
  const positions = new Int32Array(placeWords.length);
  let place = 0;
  for (let c = 0; c < candidates.length; c += 1) {
    for (let position = 0; position < names[c].words.length; position += 1) {
      const slot = next[placeWords[place++]]++;
      holders[slot] = c;
      positions[slot] = position;
    }
  }
  const index: CandidateIndex = { names, vocabulary, starts, holders, positions, typed: new Map() };
  pending = null;
  indexes.set(candidates, index);
  last = { names: texts, index };
  return index;
}

/** Whether the index of `candidates` is made (`prepareMentionIndex` makes it in slices). */
export const mentionIndexReady = (candidates: readonly MentionCandidate[]): boolean => madeIndex(candidates) !== null;

function indexOf(candidates: readonly MentionCandidate[]): CandidateIndex {
  return madeIndex(candidates) ?? build(candidates, Infinity)!;
}

/**
 * Makes the index of `candidates` ahead, a slice of time per task, so that
 * the first pause of the typing does not wait for it (100,000 names take a
 * few hundred milliseconds); a lookup before it is done makes the rest at once.
 */
export function prepareMentionIndex(candidates: readonly MentionCandidate[], later: (run: () => void) => unknown = (run) => setTimeout(run, 0)): void {
  if (madeIndex(candidates) || pending?.candidates === candidates) return;
  buildingOf(candidates);
  const run = () => {
    // Another list took the work over (and makes its own slices), or a lookup finished it.
    if (pending?.candidates !== candidates) return;
    if (!build(candidates, performance.now() + SLICE_MS)) later(run);
  };
  later(run);
}

/** The distinct words `word` matches; the few typed last are kept, the spans of one lookup sharing their words. */
function matchesOf(index: CandidateIndex, word: string): VocabularyMatches {
  const kept = index.typed.get(word);
  if (kept) return kept;
  const ids: number[] = [];
  const found: WordMatch[] = [];
  const { vocabulary } = index;
  for (let v = 0; v < vocabulary.length; v += 1) {
    const match = wordMatch(word, vocabulary[v]);
    if (!match) continue;
    ids.push(v);
    found.push(match);
  }
  const matches = { ids: Int32Array.from(ids), found };
  if (index.typed.size >= TYPED_KEPT) index.typed.delete(index.typed.keys().next().value!);
  index.typed.set(word, matches);
  return matches;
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

/** Keeps a match among the best `limit`, in order; an equal one found earlier stays first. */
function keepBest(best: RankedCandidate[], candidate: MentionCandidate, tier: number, edits: number, length: number, limit: number): void {
  if (best.length === limit) {
    // Cheap refusals first, before any record: most matches rank below a full list.
    const worst = best[limit - 1];
    if (tier !== worst.tier) {
      if (tier > worst.tier) return;
    } else if (edits !== worst.edits) {
      if (edits > worst.edits) return;
    } else if (length > worst.length) return;
  }
  const ranked = { candidate, tier, edits, length };
  let at = best.length;
  while (at > 0 && compareRanked(ranked, best[at - 1]) < 0) at -= 1;
  if (at >= limit) return;
  best.splice(at, 0, ranked);
  if (best.length > limit) best.pop();
}

const NO_MATCH = 0x7fffffff;
// A match as one number, tier first: the smaller, the better.
const code = (tier: number, edits: number) => tier * 1024 + edits;

/**
 * The best `limit` candidates for the typed text, best first: by tier, then
 * edits, then the shorter name, the more recent object, the name. Only the
 * candidates holding a match of every typed word are looked at; one typed
 * word is ranked from the places of its matches alone.
 */
export function rankMentionCandidates(typed: string, candidates: readonly MentionCandidate[], limit = MENTION_LIMIT): RankedCandidate[] {
  const typedWords = searchWords(typed);
  if (typedWords.length === 0 || limit <= 0 || candidates.length === 0) return [];
  const index = indexOf(candidates);
  const { names, vocabulary, starts, holders, positions } = index;
  const matches = typedWords.map((word) => matchesOf(index, word));
  const best: RankedCandidate[] = [];
  if (typedWords.length === 1) {
    // One word: its best place alone decides, as `matchWordSequence` ranks it.
    const single = new Int32Array(candidates.length).fill(NO_MATCH);
    const { ids, found } = matches[0];
    for (let k = 0; k < ids.length; k += 1) {
      const v = ids[k];
      const match = found[k];
      for (let slot = starts[v]; slot < starts[v + 1]; slot += 1) {
        const c = holders[slot];
        const value = code(oneWordTier(match, positions[slot], names[c].words.length), match.edits);
        if (value < single[c]) single[c] = value;
      }
    }
    for (let c = 0; c < candidates.length; c += 1) {
      const value = single[c];
      if (value !== NO_MATCH) keepBest(best, candidates[c], Math.floor(value / 1024), value % 1024, names[c].length, limit);
    }
    return best;
  }
  // Several words: only a candidate holding a match of each, in the typed
  // order of the passes, can match them all; the sequence decides for those.
  const reached = new Int32Array(candidates.length);
  matches.forEach(({ ids }, i) => {
    for (let k = 0; k < ids.length; k += 1) {
      const v = ids[k];
      for (let slot = starts[v]; slot < starts[v + 1]; slot += 1) if (reached[holders[slot]] === i) reached[holders[slot]] = i + 1;
    }
  });
  const known = matches.map((held) => {
    if (!held.byWord) {
      held.byWord = new Map();
      for (let k = 0; k < held.ids.length; k += 1) held.byWord.set(vocabulary[held.ids[k]], held.found[k]);
    }
    return held.byWord;
  });
  // Every word of the names is in the vocabulary: a word not among a typed word's matches does not match it.
  const indexedMatch = (word: string, candidateWord: string): WordMatch | null => known[typedWords.indexOf(word)].get(candidateWord) ?? null;
  for (let c = 0; c < candidates.length; c += 1) {
    if (reached[c] !== typedWords.length) continue;
    const name = names[c];
    const match = matchWordSequence(typedWords, name.words, indexedMatch);
    if (match) keepBest(best, candidates[c], match.tier, match.edits, name.length, limit);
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
