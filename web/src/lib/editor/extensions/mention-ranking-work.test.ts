import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as words from '$lib/content/words';
import { rankMentionCandidates, type MentionCandidate } from './mention-ranking';

// The word matching of the real module, its calls counted: the work a lookup
// does over 100,000 names is in how many words and names it matches.
vi.mock('$lib/content/words', async (original) => {
  const real = await original<typeof import('$lib/content/words')>();
  return { ...real, wordMatch: vi.fn(real.wordMatch), matchWordSequence: vi.fn(real.matchWordSequence) };
});
const wordMatches = vi.mocked(words.wordMatch);
const sequences = vi.mocked(words.matchWordSequence);

const object = (id: string, name: string): MentionCandidate => ({ kind: 'object', id, name, objectTypeId: 'page', updatedAt: 0 });
// 600 names of eight distinct words: "carnet" in a third, "route" in a quarter, both in a twelfth.
const heads = ['Carnet', 'Cahier', 'Agenda'];
const tails = ['route', 'bord', 'voyage', 'classe'];
const list = Array.from({ length: 600 }, (_, i) => object(`o${i}`, `${heads[i % 3]} de ${tails[i % 4]}`));
const calls = (spy: typeof wordMatches | typeof sequences, lookup: () => unknown) => {
  spy.mockClear();
  lookup();
  return spy.mock.calls.length;
};

beforeEach(() => {
  wordMatches.mockClear();
  sequences.mockClear();
});

describe('the work of a mention lookup', () => {
  it('matches a typed word against each distinct word of the names once, kept for the next lookups but not for ever', () => {
    expect(calls(wordMatches, () => rankMentionCandidates('carnet', list))).toBe(8);
    expect(calls(wordMatches, () => rankMentionCandidates('carnet route', list))).toBe(8);
    expect(calls(wordMatches, () => rankMentionCandidates('carnet route', list))).toBe(0);
    // Many other words typed since: the first is matched again.
    for (let i = 0; i < 40; i += 1) rankMentionCandidates(`mot${i}`, list);
    expect(calls(wordMatches, () => rankMentionCandidates('carnet', list))).toBe(8);
  });

  it('ranks one typed word from the places of its matches alone, and several over the names holding a match of each', () => {
    expect(calls(sequences, () => expect(rankMentionCandidates('route', list, 600)).toHaveLength(150))).toBe(0);
    expect(calls(sequences, () => expect(rankMentionCandidates('carnet route', list, 600)).toHaveLength(50))).toBe(50);
  });
});
