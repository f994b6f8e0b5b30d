// Word matching shared by quick access and the mention autocomplete: one
// normalisation (accents folded, lower case, cut on everything that is not a
// letter or a digit), a per-word match, and the best way of matching typed
// words, in order, to the words of a name.

import { foldAccents } from '../ui/fold';

const SEPARATORS = /[^\p{L}\p{N}]+/u;
// Printable ASCII folds to its lower case alone, and its letters and digits are [a-z0-9]:
// most names, read over every object of a large workspace, take this short way.
const PLAIN_ASCII = /^[\x20-\x7e]*$/;
const ASCII_SEPARATORS = /[^a-z0-9]+/;

/** The normalised words of a text; empty pieces dropped. */
export function searchWords(text: string): string[] {
  if (PLAIN_ASCII.test(text)) return text.toLowerCase().split(ASCII_SEPARATORS).filter((word) => word !== '');
  return foldAccents(text)
    .split(SEPARATORS)
    .filter((word) => word !== '');
}

/** The length of a text once folded (`foldAccents`). */
export const foldedLength = (text: string): number => (PLAIN_ASCII.test(text) ? text.length : foldAccents(text).length);

/** A name's words and folded length; shared, never to be changed. */
export type NameWords = { readonly words: readonly string[]; readonly length: number };
// Quick access's title index and the mention index read the same names, each
// over every object of the workspace: a name is split once for both. Enough
// for every name of a large workspace (a cache smaller than the list emptied
// itself at every lookup, and each lookup split every name again).
const MAX_CACHED_NAMES = 250_000;
const nameCache = new Map<string, NameWords>();

/** The words and folded length of a name, kept by name for the page. */
export function nameWords(name: string): NameWords {
  let entry = nameCache.get(name);
  if (entry) return entry;
  if (nameCache.size >= MAX_CACHED_NAMES) nameCache.clear();
  entry = { words: searchWords(name), length: foldedLength(name) };
  nameCache.set(name, entry);
  return entry;
}

export type WordMatchKind = 'exact' | 'prefix' | 'substring' | 'typo';
export type WordMatch = { kind: WordMatchKind; edits: number };

/**
 * Optimal string alignment distance: insertions, deletions, substitutions and
 * swaps of two adjacent characters each cost 1, no substring edited twice.
 */
export function osaDistance(a: string, b: string): number {
  const n = a.length;
  const m = b.length;
  if (n === 0) return m;
  if (m === 0) return n;
  let before = new Array<number>(m + 1).fill(0);
  let previous = Array.from({ length: m + 1 }, (_, j) => j);
  let current = new Array<number>(m + 1).fill(0);
  for (let i = 1; i <= n; i += 1) {
    current[0] = i;
    for (let j = 1; j <= m; j += 1) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      let best = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) best = Math.min(best, before[j - 2] + 1);
      current[j] = best;
    }
    [before, previous, current] = [previous, current, before];
  }
  return previous[m];
}

const EXACT: WordMatch = { kind: 'exact', edits: 0 };
const PREFIX: WordMatch = { kind: 'prefix', edits: 0 };
const SUBSTRING: WordMatch = { kind: 'substring', edits: 0 };

/** Exact, prefix or substring; never a typo. */
export function plainWordMatch(typed: string, candidate: string): WordMatch | null {
  if (typed === candidate) return EXACT;
  if (candidate.startsWith(typed)) return PREFIX;
  if (typed.length >= 2 && candidate.includes(typed)) return SUBSTRING;
  return null;
}

function allowedEdits(length: number): number {
  if (length <= 2) return 0;
  return length <= 6 ? 1 : 2;
}

const sortedLetters = (text: string) => [...text].sort().join('');

/**
 * Whether more of the typed word's distinct characters than `allowance` are
 * missing from the candidate: each of them takes an edit of its own, so no
 * alignment within the allowance exists, against the word or its start.
 */
function tooManyMissing(typed: string, candidate: string, allowance: number): boolean {
  let missing = 0;
  for (let i = 0; i < typed.length; i += 1) {
    const ch = typed[i];
    if (typed.indexOf(ch) !== i || candidate.includes(ch)) continue;
    missing += 1;
    if (missing > allowance) return true;
  }
  return false;
}

/** A typed word against a candidate word, typos included. */
export function wordMatch(typed: string, candidate: string): WordMatch | null {
  const plain = plainWordMatch(typed, candidate);
  if (plain) return plain;
  // Most words of a large workspace are far from the typed one: refused
  // before any alignment is computed.
  if (tooManyMissing(typed, candidate, allowedEdits(typed.length))) return null;
  return typoMatch(typed, candidate);
}

/** A typo within the allowance of the typed word's length, every alignment computed; plain matches aside. */
export function typoMatch(typed: string, candidate: string): WordMatch | null {
  const allowance = allowedEdits(typed.length);
  if (allowance === 0) return null;
  if (typed.length === 3) {
    // Three letters: only two letters swapped, against the word or its first three letters.
    const swapped = (other: string) => other.length === 3 && other !== typed && sortedLetters(other) === sortedLetters(typed) && osaDistance(typed, other) === 1;
    return swapped(candidate) || swapped(candidate.slice(0, 3)) ? { kind: 'typo', edits: 1 } : null;
  }
  let best = Infinity;
  if (Math.abs(candidate.length - typed.length) <= allowance) best = osaDistance(typed, candidate);
  if (candidate.length > typed.length + allowance) best = Math.min(best, osaDistance(typed, candidate.slice(0, typed.length)));
  return best <= allowance ? { kind: 'typo', edits: best } : null;
}

/** A match of a whole name: the smaller the tier, the better. */
export type SequenceMatch = { tier: number; edits: number };

export const TIER_ALL_EXACT = 0;
export const TIER_FROM_START = 1;
export const TIER_CONTIGUOUS = 2;
export const TIER_GAPS = 3;
export const TIER_SUBSTRING = 4;
export const TIER_TYPO = 5;

// Shapes of a partial assignment, and the strongest kind of match it used.
const FROM_START = 0;
const CONTIGUOUS = 1;
const GAPS = 2;
const CLASS_PLAIN = 0;
const CLASS_SUBSTRING = 1;
const CLASS_TYPO = 2;
const STATES = 9;

const classOf = (match: WordMatch) => (match.kind === 'typo' ? CLASS_TYPO : match.kind === 'substring' ? CLASS_SUBSTRING : CLASS_PLAIN);
const tierOf = (shape: number, kind: number) =>
  kind === CLASS_TYPO ? TIER_TYPO : kind === CLASS_SUBSTRING ? TIER_SUBSTRING : shape === FROM_START ? TIER_FROM_START : shape === CONTIGUOUS ? TIER_CONTIGUOUS : TIER_GAPS;

/** The tier of one typed word matched at word `position` of a name of `count` words, as `matchWordSequence` ranks it. */
export function oneWordTier(match: WordMatch, position: number, count: number): number {
  if (count === 1 && match.kind === 'exact') return TIER_ALL_EXACT;
  return tierOf(position === 0 ? FROM_START : CONTIGUOUS, classOf(match));
}

export type WordMatcher = (typed: string, candidate: string) => WordMatch | null;

// Answers without edits are shared: ranking a large workspace matches most names.
const WITHOUT_EDITS: readonly SequenceMatch[] = [0, 1, 2, 3, 4, 5].map((tier) => Object.freeze({ tier, edits: 0 }));
const answer = (tier: number, edits: number): SequenceMatch => (edits === 0 ? WITHOUT_EDITS[tier] : { tier, edits });

let rowA = new Float64Array(0);
let rowB = new Float64Array(0);
const gapBest = new Float64Array(3);

/**
 * The best way of giving each typed word, in order, a different word of the
 * candidate at increasing positions: lower tier, then fewer edits. A dynamic
 * programme over (typed word, candidate word) keeping, for each shape of the
 * assignment so far and kind of match used, the fewest edits: the same answer
 * as trying every assignment, in time linear in the candidate's words.
 */
export function matchWordSequence(typed: readonly string[], candidate: readonly string[], match: WordMatcher = wordMatch): SequenceMatch | null {
  const n = typed.length;
  const m = candidate.length;
  if (n === 0 || n > m) return null;
  if (n === m) {
    // One way only: word i on word i.
    let edits = 0;
    let kind = CLASS_PLAIN;
    let allExact = true;
    for (let i = 0; i < n; i += 1) {
      const found = match(typed[i], candidate[i]);
      if (!found) return null;
      edits += found.edits;
      kind = Math.max(kind, classOf(found));
      if (found.kind !== 'exact') allExact = false;
    }
    return answer(allExact ? TIER_ALL_EXACT : tierOf(FROM_START, kind), edits);
  }
  if (n === 1 && match === plainWordMatch) {
    // The plain matcher on one word, spelled out: this runs over every name
    // at each keystroke. A name word that begins with it decides at once.
    const word = typed[0];
    for (let j = 0; j < m; j += 1) {
      if (candidate[j].startsWith(word)) return WITHOUT_EDITS[j === 0 ? TIER_FROM_START : TIER_CONTIGUOUS];
    }
    if (word.length < 2) return null;
    for (let j = 0; j < m; j += 1) if (candidate[j].includes(word)) return WITHOUT_EDITS[TIER_SUBSTRING];
    return null;
  }
  if (n === 1) {
    // One word: its best place alone decides. A plain match at the first
    // word, or else at any later word, cannot be bettered.
    let best: SequenceMatch | null = null;
    for (let j = 0; j < m; j += 1) {
      const found = match(typed[0], candidate[j]);
      if (!found) continue;
      const kind = classOf(found);
      const tier = oneWordTier(found, j, m);
      if (kind === CLASS_PLAIN) return best && best.tier < tier ? best : answer(tier, 0);
      if (!best || tier < best.tier || (tier === best.tier && found.edits < best.edits)) best = answer(tier, found.edits);
    }
    return best;
  }
  // Some assignment exists only if the earliest one found greedily does: most names stop here.
  const plain = match === plainWordMatch;
  for (let i = 0, j = 0; i < n; i += 1, j += 1) {
    const word = typed[i];
    if (plain) while (j < m && !candidate[j].startsWith(word) && (word.length < 2 || !candidate[j].includes(word))) j += 1;
    else while (j < m && !match(word, candidate[j])) j += 1;
    if (j === m) return null;
  }
  // at[j * STATES + state]: fewest edits with the current typed word on word j.
  // The two rows are kept between calls: allocating them for every name of a
  // large workspace would cost more than the matching itself.
  const size = m * STATES;
  if (rowA.length < size) {
    rowA = new Float64Array(size * 2);
    rowB = new Float64Array(size * 2);
  }
  let at = rowA;
  let next = rowB;
  at.fill(Infinity, 0, size);
  for (let j = 0; j <= m - n; j += 1) {
    const found = match(typed[0], candidate[j]);
    if (found) at[j * STATES + (j === 0 ? FROM_START : CONTIGUOUS) * 3 + classOf(found)] = found.edits;
  }
  // gapBest: the best over positions before j - 1, per kind (any earlier word makes a gap).
  for (let i = 1; i < n; i += 1) {
    next.fill(Infinity, 0, size);
    gapBest.fill(Infinity);
    let any = false;
    for (let j = i; j <= m - n + i; j += 1) {
      if (j >= 2) {
        const base = (j - 2) * STATES;
        for (let state = 0; state < STATES; state += 1) {
          const value = at[base + state];
          if (value < gapBest[state % 3]) gapBest[state % 3] = value;
        }
      }
      const found = match(typed[i], candidate[j]);
      if (!found) continue;
      const own = classOf(found);
      const target = j * STATES;
      const before = (j - 1) * STATES;
      for (let state = 0; state < STATES; state += 1) {
        const value = at[before + state];
        if (value === Infinity) continue;
        const shape = Math.floor(state / 3);
        const slot = target + shape * 3 + Math.max(own, state % 3);
        const edits = value + found.edits;
        if (edits < next[slot]) next[slot] = edits;
        any = true;
      }
      for (let kind = 0; kind < 3; kind += 1) {
        if (gapBest[kind] === Infinity) continue;
        const slot = target + GAPS * 3 + Math.max(own, kind);
        const edits = gapBest[kind] + found.edits;
        if (edits < next[slot]) next[slot] = edits;
        any = true;
      }
    }
    if (!any) return null;
    [at, next] = [next, at];
  }
  let best: SequenceMatch | null = null;
  for (let j = n - 1; j < m; j += 1) {
    for (let state = 0; state < STATES; state += 1) {
      const edits = at[j * STATES + state];
      if (edits === Infinity) continue;
      const tier = tierOf(Math.floor(state / 3), state % 3);
      if (!best || tier < best.tier || (tier === best.tier && edits < best.edits)) best = answer(tier, edits);
    }
  }
  return best;
}
