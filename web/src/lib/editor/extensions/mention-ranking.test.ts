import { describe, expect, it } from 'vitest';
import { matchWordSequence, searchWords } from '$lib/content/words';
import { foldAccents } from '$lib/ui/fold';
import {
  atWordEnd,
  ghostSuffix,
  lastWordOffset,
  mentionCandidates,
  mentionIndexReady,
  prepareMentionIndex,
  rankMentionCandidates,
  trailingWordSpans,
  type MentionCandidate
} from './mention-ranking';

const object = (id: string, name: string, updatedAt = 0): MentionCandidate => ({ kind: 'object', id, name, objectTypeId: 'page', updatedAt });
const type = (id: string, name: string): MentionCandidate => ({ kind: 'type', id, name });
const names = (typed: string, candidates: readonly MentionCandidate[], limit?: number) => rankMentionCandidates(typed, candidates, limit).map((r) => r.candidate.name);

const meeting = object('m', "Réunion d'équipe");
const workspace = [
  object('a', 'Plan de charge'),
  meeting,
  object('b', 'Équipe produit'),
  object('c', 'Réunions passées'),
  object('d', 'Heure du café'),
  object('e', 'Eurêka'),
  object('f', 'Journal'),
  type('t', 'Réunion')
];

describe('rankMentionCandidates', () => {
  it.each([
    ['accents and a left-out word do not count', 'reunion equipe', ["Réunion d'équipe"]],
    ['two letters swapped', 'reuinon', ['Réunion', "Réunion d'équipe", 'Réunions passées']],
    ['a prefix', 'reu', ['Réunion', "Réunion d'équipe", 'Réunions passées']],
    ['substrings after the names they begin', 'eu', ['Eurêka', 'Réunion', 'Heure du café', "Réunion d'équipe", 'Réunions passées']],
    ['exact before longer', 'journal', ['Journal']],
    ['no typed word, nothing', ' ,; ', []]
  ])('%s', (_label, typed, expected) => {
    expect(names(typed, workspace)).toEqual(expected);
  });

  it('puts a name equal to the typed words before a longer one that only begins with them', () => {
    const list = [object('1', 'Budget annuel'), object('2', 'Budget')];
    expect(names('budget', list)).toEqual(['Budget', 'Budget annuel']);
    const ranked = rankMentionCandidates('budget', list);
    expect(ranked.map((r) => r.tier)).toEqual([0, 1]);
  });

  it.each<[string, MentionCandidate[], string, string[]]>([
    ['tier before edits', [object('1', 'Réunoin'), object('2', 'Réunion plénière du lundi')], 'reunion', ['2', '1']],
    ['then the shorter name', [object('1', 'Alpha longue'), object('2', 'Alpha')], 'alp', ['2', '1']],
    ['then the more recent, types last', [type('t', 'Note'), object('1', 'Note', 5), object('2', 'Note', 9)], 'note', ['2', '1', 't']],
    ['then French order', [object('1', 'Éte'), object('2', 'Ete'), object('3', 'Etc')], 'et', ['3', '2', '1']]
  ])('orders %s', (_label, list, typed, expected) => {
    expect(rankMentionCandidates(typed, list).map((r) => r.candidate.id)).toEqual(expected);
  });

  it('keeps a match of fewer edits over the worst of a full list, though its name is longer', () => {
    // Both typos of "projets": two letters swapped twice, then one letter changed.
    const list = [object('1', 'Porjest'), object('2', 'Projetz longue')];
    expect(rankMentionCandidates('projets', list, 1).map((r) => [r.candidate.id, r.tier, r.edits])).toEqual([['2', 5, 1]]);
  });

  it('keeps the best eight of many, the same as sorting them all', () => {
    const many = Array.from({ length: 400 }, (_, i) => object(`o${i}`, `Projet ${String((i * 37) % 400).padStart(3, '0')} ${i % 3 === 0 ? 'alpha' : 'beta'}`, i));
    const ranked = rankMentionCandidates('projet', many);
    expect(ranked).toHaveLength(8);
    const all = rankMentionCandidates('projet', many, many.length);
    expect(ranked).toEqual(all.slice(0, 8));
    expect(all.slice(0, 3).map((r) => r.candidate.id)).toEqual(['o398', 'o397', 'o395']);
  });
});

// Every name matched against the typed words and all matches sorted: what
// the ranking must answer, however it finds the names.
function everyNameRanked(typed: string, candidates: readonly MentionCandidate[], limit: number) {
  const collator = new Intl.Collator('fr');
  const recency = (candidate: MentionCandidate) => (candidate.kind === 'object' ? candidate.updatedAt : -1);
  const ranked = candidates.flatMap((candidate, order) => {
    const match = matchWordSequence(searchWords(typed), searchWords(candidate.name));
    return match ? [{ candidate, tier: match.tier, edits: match.edits, length: foldAccents(candidate.name).length, order }] : [];
  });
  ranked.sort(
    (a, b) =>
      a.tier - b.tier ||
      a.edits - b.edits ||
      a.length - b.length ||
      recency(b.candidate) - recency(a.candidate) ||
      collator.compare(a.candidate.name, b.candidate.name) ||
      a.order - b.order
  );
  return ranked.slice(0, limit).map(({ candidate, tier, edits, length }) => ({ candidate, tier, edits, length }));
}

describe('rankMentionCandidates over many names', () => {
  // Names and typed texts from a few words, their typos and pieces: many
  // names match several ways at once. Prints the seed and the smallest
  // failing case it finds.
  const words = ['réunion', 'reunoin', 'équipe', 'plan', 'planning', 'de', 'la', 'charge', 'budget', 'bugdet', 'été', 'ete', 'journal', 'jour', 'eu', 'note', 'notes', 'café'];
  const seeded = (seed: number) => () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

  it.each([1, 7, 42, 2026])('answers as ranking every name would, seed %i', (seed) => {
    const random = seeded(seed);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    const text = (most: number) => Array.from({ length: 1 + Math.floor(random() * most) }, () => pick(words)).join(' ');
    const candidates: MentionCandidate[] = Array.from({ length: 300 }, (_, i) =>
      random() < 0.1 ? type(`t${i}`, text(2)) : object(`o${i}`, text(4), Math.floor(random() * 5))
    );
    for (let round = 0; round < 60; round += 1) {
      const typed = random() < 0.3 ? pick(words).slice(0, 1 + Math.floor(random() * 6)) : text(3);
      const limit = random() < 0.2 ? 300 : 8;
      const found = rankMentionCandidates(typed, candidates, limit);
      const expected = everyNameRanked(typed, candidates, limit);
      if (JSON.stringify(found) !== JSON.stringify(expected)) {
        // The fewest candidates that still differ.
        let kept = [...candidates];
        for (let i = kept.length - 1; i >= 0; i -= 1) {
          const fewer = kept.filter((_, at) => at !== i);
          if (JSON.stringify(rankMentionCandidates(typed, fewer, limit)) !== JSON.stringify(everyNameRanked(typed, fewer, limit))) kept = fewer;
        }
        console.error(`graine ${seed}, saisie ${JSON.stringify(typed)}, noms ${JSON.stringify(kept.map((candidate) => candidate.name))}`);
      }
      expect(found, `seed ${seed}, typed ${JSON.stringify(typed)}`).toEqual(expected);
    }
  });

  it('makes the index ahead in slices of a few milliseconds, and a lookup before the end finishes it', () => {
    let reads = 0;
    const counted = (id: string, name: string): MentionCandidate => ({
      kind: 'object',
      id,
      objectTypeId: 'page',
      updatedAt: 0,
      get name() {
        reads += 1;
        return name;
      }
    });
    const list = Array.from({ length: 20_000 }, (_, i) => counted(`o${i}`, `Carnet ${i} de route ${i % 7}`));
    const slices: (() => void)[] = [];
    prepareMentionIndex(list, (run) => slices.push(run));
    // One slice: some names read, far from all; then the lookup reads the rest once.
    slices.shift()!();
    const first = reads;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(list.length);
    expect(mentionIndexReady(list)).toBe(false);
    expect(names('carnet 12345', list)[0]).toBe('Carnet 12345 de route 4');
    const byLookup = reads - first;
    expect(byLookup).toBeLessThan(list.length + 50);
    // What was left to do is done: the pending slice reads nothing, another lookup neither.
    reads = 0;
    while (slices.length > 0) slices.shift()!();
    names('route', list);
    expect(reads).toBeLessThan(50);
    expect(mentionIndexReady(list)).toBe(true);
  });

  it('asks for no more slices for a list whose index is under way or made', () => {
    const list = Array.from({ length: 2000 }, (_, i) => object(`o${i}`, `Bloc ${i} de notes`));
    const slices: (() => void)[] = [];
    const prepare = () => prepareMentionIndex(list, (run) => slices.push(run));
    prepare();
    prepare();
    expect(slices).toHaveLength(1);
    while (slices.length > 0) slices.shift()!();
    expect(mentionIndexReady(list)).toBe(true);
    prepare();
    expect(slices).toHaveLength(0);
  });

  it('goes on with the index under way when a new list of the same names comes, and drops it for other names', () => {
    let reads = 0;
    const counted = (id: string, name: string, updatedAt: number): MentionCandidate => ({
      kind: 'object',
      id,
      objectTypeId: 'page',
      updatedAt,
      get name() {
        reads += 1;
        return name;
      }
    });
    const listAt = (updatedAt: number, nameOf = (i: number) => `Cahier ${i} de bord`) => Array.from({ length: 20_000 }, (_, i) => counted(`o${i}`, nameOf(i), updatedAt));
    const slices: (() => void)[] = [];
    const runAll = () => {
      while (slices.length > 0) slices.shift()!();
    };
    const first = listAt(1);
    prepareMentionIndex(first, (run) => slices.push(run));
    reads = 0;
    slices.shift()!();
    const readFirst = reads;
    expect(readFirst).toBeLessThan(first.length);
    // An edit stamp: the same names, one change time moved. The names read
    // so far are compared, the others read once; the first list's slices stop.
    const stamped = listAt(2);
    prepareMentionIndex(stamped, (run) => slices.push(run));
    reads = 0;
    runAll();
    expect(reads).toBe(stamped.length - readFirst);
    expect([mentionIndexReady(stamped), mentionIndexReady(first)]).toEqual([true, true]);
    expect(rankMentionCandidates('cahier 123', stamped)[0].candidate).toBe(stamped[123]);
    // A rename under way: a new index, the names it holds found.
    const renamed = listAt(3, (i) => (i === 7 ? 'Carnet de voyage' : `Cahier ${i} de bord`));
    prepareMentionIndex(stamped.slice(1), (run) => slices.push(run));
    prepareMentionIndex(renamed, (run) => slices.push(run));
    runAll();
    expect([mentionIndexReady(renamed), mentionIndexReady(stamped.slice(1))]).toEqual([true, false]);
    expect(names('carnet voyage', renamed)).toEqual(['Carnet de voyage']);
    expect(rankMentionCandidates('cahier 7 de bord', renamed, renamed.length).map((r) => r.candidate.id)).not.toContain('o7');
  });

  it.each<[string, (list: MentionCandidate[]) => MentionCandidate[], boolean, [string, string[]][]]>([
    ['a change time moved', (list) => list.map((c, i) => (i === 1 ? { ...c, updatedAt: 9 } : c)), true, [['budget', ['Budget']]]],
    ['a name changed', (list) => list.map((c, i) => (i === 1 ? { ...c, name: 'Journal de bord' } : c)), false, [['budget', []], ['journal', ['Journal de bord']]]],
    ['an object added', (list) => [...list, object('4', 'Budget 2027', 1)], false, [['budget', ['Budget', 'Budget 2027']]]],
    ['an object removed', (list) => list.filter((c) => c.id !== '2'), false, [['budget', []], ['plan', ['Plan de charge']]]]
  ])('after %s, the index is kept only while the names are the same, and the results follow', (_label, change, kept, lookups) => {
    const before = [object('1', 'Plan de charge', 1), object('2', 'Budget', 1), object('3', 'Café', 1)];
    expect(names('budget', before)).toEqual(['Budget']);
    const after = change(before);
    expect(mentionIndexReady(after)).toBe(kept);
    expect(lookups.map(([typed]) => [typed, names(typed, after)])).toEqual(lookups);
  });

  it('keeps the index of a list whose names stay where they were, and follows a renamed one', () => {
    const first = [object('1', 'Plan de charge', 1), object('2', 'Budget', 1)];
    expect(names('plan', first)).toEqual(['Plan de charge']);
    // The same names, another change time: a new list, ranked from its own records.
    const later = [object('1', 'Plan de charge', 9), object('2', 'Budget', 9)];
    expect(rankMentionCandidates('plan', later)[0].candidate).toBe(later[0]);
    const renamed = [object('1', 'Journal', 9), object('2', 'Budget', 9)];
    expect([names('plan', renamed), names('journal', renamed)]).toEqual([[], ['Journal']]);
  });
});

describe('mentionCandidates', () => {
  it('lists named objects with their date, then named types', () => {
    const found = mentionCandidates({
      objects: [
        { id: 'a', name: 'A', objectTypeId: 'page' },
        { id: 'b', name: '  ', objectTypeId: 'page' },
        { id: 'c', name: 'C', objectTypeId: 'task' }
      ],
      types: [{ id: 't', name: 'Type' }, { id: 'u', name: '' }, { id: 'v', name: ' \t' }],
      updatedAtOf: (id) => (id === 'a' ? 42 : undefined)
    });
    // The change time is read through the candidate (its class's getter), the other fields are its own.
    expect(found.map((candidate) => (candidate.kind === 'object' ? { ...candidate, updatedAt: candidate.updatedAt } : candidate))).toEqual([
      { kind: 'object', id: 'a', name: 'A', objectTypeId: 'page', updatedAt: 42 },
      { kind: 'object', id: 'c', name: 'C', objectTypeId: 'task', updatedAt: 0 },
      { kind: 'type', id: 't', name: 'Type' }
    ]);
  });

  it('reads the change time of an object at each ranking: a stamp that moved keeps the list and shows in its order', () => {
    const stamps = new Map([['a', 1], ['b', 2]]);
    const objects = [{ id: 'a', name: 'Note', objectTypeId: 'page' }, { id: 'b', name: 'Note', objectTypeId: 'page' }];
    const of = () => mentionCandidates({ objects, types: [], updatedAtOf: (id) => stamps.get(id) });
    const list = of();
    expect(rankMentionCandidates('note', list).map((ranked) => ranked.candidate.id)).toEqual(['b', 'a']);
    stamps.set('a', 3);
    expect(of()).toBe(list);
    expect(rankMentionCandidates('note', list).map((ranked) => ranked.candidate.id)).toEqual(['a', 'b']);
  });

  it('ranks the candidates it makes, their change times read from the store at each lookup', () => {
    // Id, name and change time.
    const named: [string, string, number][] = [
      ['a', "Réunion d'équipe", 5], ['b', 'Réunion', 1], ['c', 'réunion', 9], ['d', 'Équipe produit', 3], ['e', 'Plan de charge', 2],
      ['f', 'Planning', 4], ['g', 'Café', 7], ['h', 'Cafe', 6], ['i', 'Notes du café', 8]
    ];
    const stamps = new Map(named.map(([id, , stamp]) => [id, stamp]));
    const list = mentionCandidates({
      objects: named.map(([id, name]) => ({ id, name, objectTypeId: 'page' })),
      types: [{ id: 't', name: 'Réunion' }],
      updatedAtOf: (id) => stamps.get(id)
    });
    const ids = (typed: string, limit?: number) => rankMentionCandidates(typed, list, limit).map(({ candidate }) => candidate.id);
    const table: [string, number | undefined, string[]][] = [
      ['reunion', undefined, ['c', 'b', 't', 'a']],
      ['REUNION', undefined, ['c', 'b', 't', 'a']],
      ['reunion', 2, ['c', 'b']],
      ['reunion', 0, []],
      ['cafe', undefined, ['g', 'h', 'i']],
      ['equipe', undefined, ['d', 'a']],
      ['plan', undefined, ['f', 'e']],
      ['reunion equipe', undefined, ['a']],
      ['', undefined, []]
    ];
    expect(table.map(([typed, limit]) => [typed, limit, ids(typed, limit)])).toEqual(table);
    stamps.set('b', 10);
    stamps.delete('c');
    expect(ids('reunion')).toEqual(['b', 'c', 't', 'a']);
    expect(list.map((candidate) => (candidate.kind === 'object' ? candidate.updatedAt : null))).toEqual([5, 10, 0, 3, 2, 4, 7, 6, 8, null]);
  });

  it('gives the same list again for the same objects and the same type records, a new one once either changes', () => {
    const objects = [{ id: 'a', name: 'A', objectTypeId: 'page' }];
    const note = { id: 't', name: 'Note' };
    const of = (list: typeof objects, types: { id: string; name: string }[]) => mentionCandidates({ objects: list, types, updatedAtOf: () => 0 });
    const first = of(objects, [note]);
    expect(of(objects, [note])).toBe(first);
    expect(of(objects, [{ id: 't', name: 'Carnet' }]).map((candidate) => candidate.name)).toEqual(['A', 'Carnet']);
    expect(of([...objects, { id: 'b', name: 'B', objectTypeId: 'page' }], [note]).map((candidate) => candidate.name)).toEqual(['A', 'B', 'Note']);
  });
});

describe('trailingWordSpans', () => {
  it.each([
    ['one word', 'bonjour', '', [[0, 'bonjour']]],
    ['up to four words, longest first', 'un deux trois quatre cinq', '', [[3, 'deux trois quatre cinq'], [8, 'trois quatre cinq'], [14, 'quatre cinq'], [21, 'cinq']]],
    ['joined by two spaces', 'plan  de charge', '', [[0, 'plan  de charge'], [6, 'de charge'], [9, 'charge']]],
    ['joined by apostrophes, hyphens and no-break spaces', "voir réunion d’équipe-x\u00a0y", '', [[13, 'd’équipe-x\u00a0y'], [15, 'équipe-x\u00a0y'], [22, 'x\u00a0y'], [24, 'y']]],
    ['stops at other punctuation', 'fin. Projet alpha', '', [[5, 'Projet alpha'], [12, 'alpha']]],
    ['stops at an inline chip', 'voir \ufffc plan', '', [[7, 'plan']]],
    ['nothing after a space', 'bonjour ', '', []],
    ['nothing inside a word', 'bonj', 'our', []],
    ['a word may end before punctuation', 'bonjour', '.', [[0, 'bonjour']]],
    ['nothing at the block start', '', 'x', []],
    ['nothing in an empty block', '', '', []]
  ])('%s', (_label, before, after, expected) => {
    expect(trailingWordSpans(before as string, after as string).map((s) => [s.offset, s.text])).toEqual(expected);
  });
});

describe('atWordEnd and lastWordOffset', () => {
  it.each([
    ['after a letter beyond the first plane', 'note \u{20000}', '', true],
    ['after such a letter alone', '\u{20000}', '', true],
    ['after the last letter of its surrogates', 'note \u{203FF}', '', true],
    ['not after a sign beyond the first plane', 'note \u{1F600}', '', false],
    ['not after a wide punctuation mark', 'note\uFF01', '', false],
    ['not before a letter beyond the first plane', 'note', '\u{20000}', false]
  ])('a word ends %s', (_label, before, after, expected) => {
    expect(atWordEnd(before, after)).toBe(expected);
  });

  it.each([
    ['', -1],
    [' ,; ', -1],
    ['fin.', 0],
    ['un deux', 3],
    ["d'équipe", 2]
  ])('the last word of %j starts at %i', (text, expected) => {
    expect(lastWordOffset(text)).toBe(expected);
  });
});

describe('ghostSuffix', () => {
  it.each([
    ['the rest after the typed text', 'reunion eq', "Réunion d'équipe", null],
    ['accents ignored for the comparison', 'reu', 'Réunion', 'nion'],
    ['case ignored', 'PLAN', 'Plan de charge', ' de charge'],
    ['not when the name is no longer', 'plan', 'Plan', null],
    ['not when normalisation changes a length', 'stra', 'Straße', 'ße'],
    ['not when the name does not begin with the text', 'equipe', "Réunion d'équipe", null],
    ['a ligature typed as itself', 'Œu', 'Œuf mollet', 'f mollet'],
    ['not when the typed text folds to fewer characters', 're\u0301u', 'Réunion', null]
  ])('%s', (_label, typed, name, expected) => {
    expect(ghostSuffix(typed, name)).toBe(expected);
  });

  it('refuses a name whose normalised form is longer', () => {
    expect(ghostSuffix('a', 'a한국')).toBeNull();
    expect(ghostSuffix('한', '한국')).toBeNull();
  });
});
