import { describe, expect, it, vi } from 'vitest';
import { matchWordSequence, nameWords, osaDistance, plainWordMatch, searchWords, typoMatch, wordMatch, type SequenceMatch, type WordMatcher } from './words';

describe('searchWords', () => {
  it.each([
    ['Réunion du lundi', ['reunion', 'du', 'lundi']],
    ["Réunion d’équipe", ['reunion', 'd', 'equipe']],
    ['  Compte-rendu: 2026/03  ', ['compte', 'rendu', '2026', '03']],
    ['ÉTÉ', ['ete']],
    // Outside plain ASCII too, a separator at either end leaves no empty word.
    ['« Été », dit-il', ['ete', 'dit', 'il']],
    // The ligatures fold to their letters, as the native search index folds them.
    ['Œuf mollet', ['oeuf', 'mollet']],
    ['Un cœur, des Æthers', ['un', 'coeur', 'des', 'aethers']],
    // A name with no ASCII at all keeps its words.
    ['Москва — Минск', ['москва', 'минск']],
    ['東京', ['東京']],
    ['***', []],
    ['', []]
  ])('%j → %j', (text, words) => {
    expect(searchWords(text)).toEqual(words);
  });
});

describe('nameWords', () => {
  it('splits a name once, its folded length beside its words, and lets go of the names past what a large workspace holds', () => {
    expect(nameWords('Été 2026')).toEqual({ words: ['ete', '2026'], length: 8 });
    expect(nameWords('Cœur')).toEqual({ words: ['coeur'], length: 5 });
    const split = vi.spyOn(String.prototype, 'split');
    try {
      const first = nameWords('Carnet de bord');
      expect(nameWords('Carnet de bord')).toBe(first);
      expect(split).toHaveBeenCalledTimes(1);
      // 250,000 other names: the first is split again, the cache having started over.
      for (let i = 0; i < 250_000; i += 1) nameWords(`n${i}`);
      split.mockClear();
      expect(nameWords('Carnet de bord')).toEqual(first);
      expect(split).toHaveBeenCalledTimes(1);
    } finally {
      split.mockRestore();
    }
  });
});

describe('osaDistance', () => {
  it.each([
    ['reunion', 'reunion', 0],
    ['reuinon', 'reunion', 1],
    ['ca', 'abc', 3],
    ['kitten', 'sitting', 3],
    ['', 'abc', 3]
  ])('%s / %s = %i', (a, b, d) => {
    expect(osaDistance(a, b)).toBe(d);
  });
});

describe('wordMatch', () => {
  it.each([
    ['reunion', 'reunion', 'exact', 0],
    ['reu', 'reunion', 'prefix', 0],
    ['un', 'reunion', 'substring', 0],
    ['u', 'reunion', null, 0],
    ['rue', 'reunion', 'typo', 1],
    ['rxe', 'reunion', null, 0],
    ['reuinon', 'reunion', 'typo', 1],
    ['reunoin', 'reunion', 'typo', 1],
    ['reunoin', 'reunions', 'typo', 2],
    ['equpie', 'equipe', 'typo', 1],
    ['xyzxyzxyz', 'reunion', null, 0]
  ])('%s against %s', (typed, candidate, kind, edits) => {
    const found = wordMatch(typed, candidate);
    expect(found?.kind ?? null).toBe(kind);
    if (found) expect(found.edits).toBe(edits);
  });

  it('refuses far words before any alignment, answering as the alignments would over many near ones', () => {
    let seed = 11;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const letter = () => 'aeinrstu'[Math.floor(random() * 8)];
    const word = () => Array.from({ length: 1 + Math.floor(random() * 9) }, letter).join('');
    // A few random edits away, and sometimes longer: the words typos reach.
    const near = (text: string) => {
      let out = text;
      for (let edits = Math.floor(random() * 4); edits > 0; edits -= 1) {
        const at = Math.floor(random() * (out.length + 1));
        const step = Math.floor(random() * 3);
        out = step === 0 ? out.slice(0, at) + letter() + out.slice(at) : step === 1 ? out.slice(0, at) + out.slice(at + 1) : out.slice(0, at) + letter() + out.slice(at + 1);
      }
      return random() < 0.3 ? out + word() : out;
    };
    let typos = 0;
    for (let i = 0; i < 20000; i += 1) {
      const typed = word();
      const candidate = random() < 0.2 ? word() : near(typed);
      const expected = plainWordMatch(typed, candidate) ?? typoMatch(typed, candidate);
      if (expected?.kind === 'typo') typos += 1;
      expect(wordMatch(typed, candidate), `${typed} against ${candidate}`).toEqual(expected);
    }
    expect(typos).toBeGreaterThan(100);
  });

  it('plain matching refuses typos', () => {
    expect(plainWordMatch('reunoin', 'reunion')).toBeNull();
    expect(plainWordMatch('reu', 'reunion')?.kind).toBe('prefix');
  });
});

const plain = (query: string, name: string) => matchWordSequence(searchWords(query), searchWords(name), plainWordMatch);

describe('matchWordSequence without typos', () => {
  it.each([
    ['réu', 'Réunion du lundi', 1],
    ['réu', 'Compte rendu de réunion', 2],
    ['reunion du lundi', 'Réunion du lundi', 0],
    ['reunion lundi', 'Réunion du lundi', 3],
    ['du lundi', 'Réunion du lundi', 2],
    ['union', 'Réunion du lundi', 4],
    ['reunion equipe', "Réunion d'équipe", 3],
    ['lundi réu', 'Réunion du lundi', null],
    ['reunoin', 'Réunion du lundi', null],
    ['reunion du lundi matin', 'Réunion du lundi', null],
    ['', 'Réunion', null]
  ])('%j in %j → tier %j', (query, name, tier) => {
    expect(plain(query, name)?.tier ?? null).toBe(tier);
  });

  it('takes the best of the possible assignments', () => {
    // "re" could take "rendu" (gapless from the start) or "reunion".
    expect(plain('re', 'rendu de reunion')).toEqual({ tier: 1, edits: 0 });
    // "a b" first found with a gap (a₀ b₂), but a₁ b₂ is contiguous.
    expect(plain('a b', 'a a b')).toEqual({ tier: 2, edits: 0 });
  });
});

/** Every assignment of the typed words to increasing positions, as first written. */
function exhaustive(typed: readonly string[], candidate: readonly string[], match: WordMatcher): SequenceMatch | null {
  if (typed.length === 0 || typed.length > candidate.length) return null;
  let best: SequenceMatch | null = null;
  const walk = (i: number, from: number, positions: number[], kinds: string[], edits: number) => {
    if (i === typed.length) {
      const consecutive = positions.every((p, k) => k === 0 || p === positions[k - 1] + 1);
      const tier = kinds.includes('typo')
        ? 5
        : kinds.includes('substring')
          ? 4
          : typed.length === candidate.length && kinds.every((kind) => kind === 'exact')
            ? 0
            : consecutive && positions[0] === 0
              ? 1
              : consecutive
                ? 2
                : 3;
      if (!best || tier < best.tier || (tier === best.tier && edits < best.edits)) best = { tier, edits };
      return;
    }
    for (let j = from; j < candidate.length; j += 1) {
      const found = match(typed[i], candidate[j]);
      if (found) walk(i + 1, j + 1, [...positions, j], [...kinds, found.kind], edits + found.edits);
    }
  };
  walk(0, 0, [], [], 0);
  return best;
}

function randomWords(random: () => number, count: number, alphabet: string, maxLength: number): string[] {
  return Array.from({ length: count }, () => {
    const length = 1 + Math.floor(random() * maxLength);
    return Array.from({ length }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
  });
}

function seeded(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

describe('matchWordSequence agrees with trying every assignment', () => {
  it.each([
    ['plain matches', plainWordMatch, 'ab', 3],
    ['with typos', wordMatch, 'abcd', 8]
  ])('%s', (_name, match, alphabet, maxLength) => {
    const random = seeded(42);
    for (let round = 0; round < 1500; round += 1) {
      const candidate = randomWords(random, 1 + Math.floor(random() * 7), alphabet, maxLength);
      const typed = randomWords(random, 1 + Math.floor(random() * 4), alphabet, maxLength);
      expect(matchWordSequence(typed, candidate, match), `${typed} / ${candidate}`).toEqual(exhaustive(typed, candidate, match));
    }
  });

  it('stays quick on a name of hundreds of words', () => {
    const candidate = Array.from({ length: 400 }, (_, i) => (i % 2 === 0 ? 'aa' : 'ab'));
    const typed = Array.from({ length: 12 }, () => 'a');
    // Trying every assignment here means C(400, 12) ways; the programme answers at once.
    expect(matchWordSequence(typed, candidate, plainWordMatch)).toEqual({ tier: 1, edits: 0 });
  });
});
