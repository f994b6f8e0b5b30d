import { describe, expect, it } from 'vitest';
import type { ContentHit } from '$lib/api/commands/search';
import type { ObjectRecord } from '$lib/api/records';
import { emptyQuickAccessFilters, type QuickAccessFilterState, type QuickAccessMode } from '$lib/stores/quick-access.svelte';
import { foldedLength, matchWordSequence, plainWordMatch, searchWords } from '$lib/content/words';
import {
  buildQuickAccessResults,
  highlightRanges,
  finishTitleScan,
  narrows,
  nextSelectableIndex,
  prepareNameWords,
  type QuickAccessCommand,
  type QuickAccessInput,
  type QuickAccessItem
} from './results';

const object = (id: string, name: string, fields: Partial<ObjectRecord> = {}): ObjectRecord => ({
  id,
  objectTypeId: 'page',
  name,
  icon: null,
  isTemplate: false,
  templateTargetTypeId: null,
  createdAt: 1,
  updatedAt: 100,
  createdBy: 'p1',
  updatedBy: 'p1',
  ...fields
});

const command = (id: string, label: string, keywords: string[] = [], available = true): QuickAccessCommand => ({
  id,
  label,
  keywords,
  icon: 'research',
  available: () => available,
  run: () => {}
});

const commands = [
  command('search-titles', 'Rechercher un objet', ['titre', 'chercher']),
  command('create-page', 'Créer une nouvelle page', ['créer', 'nouveau']),
  command('hidden', 'Créer une tâche', ['créer'], false)
];

function build(partial: Partial<QuickAccessInput>): QuickAccessItem[] {
  return buildQuickAccessResults({
    query: '',
    mode: 'all',
    filters: emptyQuickAccessFilters(),
    objects: [],
    objectById: (id) => (partial.objects ?? []).find((object) => object.id === id),
    contentHits: [],
    commands,
    currentObjectId: null,
    archivedTaskIds: new Set(),
    includeTasks: true,
    propertyMatchIds: null,
    ...partial
  });
}

const keys = (items: QuickAccessItem[]) => items.map((item) => item.key);
const hit = (id: string, excerpt = ''): ContentHit => ({ object_id: id, excerpt, property: null });

describe('buildQuickAccessResults with no query', () => {
  const objects = Array.from({ length: 14 }, (_, i) => object(`o${i}`, `Objet ${i}`, { updatedAt: 100 + ((i * 7) % 14) }));
  const newestTen = [...objects].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, 10).map((o) => `object:recent:${o.id}`);

  it.each<[QuickAccessMode, string[]]>([
    ['all', ['command:search-titles', 'command:create-page', 'header:recent', ...newestTen]],
    ['titles', ['header:recent', ...newestTen]],
    ['content', []]
  ])('mode %s', (mode, expected) => {
    expect(keys(build({ mode, objects }))).toEqual(expected);
  });
});

describe('buildQuickAccessResults with a query', () => {
  const monday = object('monday', 'Réunion du lundi', { updatedAt: 100 });
  const minutes = object('minutes', 'Compte rendu de réunion', { updatedAt: 300 });
  const union = object('union', 'Syndicat reunion', { updatedAt: 200 });

  it('ranks by tier, then shorter names, then the most recent', () => {
    const short = object('short', 'Réunion', { updatedAt: 50 });
    const twin = object('twin', 'Réunion du mardi', { updatedAt: 900 });
    expect(keys(build({ query: 'réu', mode: 'titles', objects: [minutes, monday, short, twin, union] }))).toEqual([
      'header:name',
      'object:name:short',
      'object:name:twin',
      'object:name:monday',
      'object:name:union',
      'object:name:minutes'
    ]);
  });

  it.each([
    ['words out of order', 'lundi réu'],
    ['swapped letters', 'reunoin']
  ])('finds nothing by title with %s', (_name, query) => {
    expect(build({ query, mode: 'titles', objects: [monday, minutes] })).toEqual([]);
  });

  it('keeps names of one rank in the order of the list', () => {
    const notes = ['b', 'c', 'a'].map((id) => object(id, `Note ${id}`));
    expect(keys(build({ query: 'note', mode: 'titles', objects: notes }))).toEqual(['header:name', 'object:name:b', 'object:name:c', 'object:name:a']);
  });

  it('keeps at most 30 names', () => {
    const many = Array.from({ length: 40 }, (_, i) => object(`m${i}`, `Note ${i}`));
    expect(build({ query: 'note', mode: 'titles', objects: many }).filter((item) => item.kind === 'object')).toHaveLength(30);
  });

  it('lists the matching available commands after the objects', () => {
    expect(keys(build({ query: 'créer', objects: [object('c', 'Créer un budget')] }))).toEqual([
      'header:name',
      'object:name:c',
      'header:commands',
      'command:create-page'
    ]);
  });

  it('turns content hits into rows, skipping unknown, filtered out and already listed objects', () => {
    const hidden = object('hidden', 'Plan', { objectTypeId: 'secret' });
    const template = object('template', 'Modèle', { isTemplate: true });
    const items = build({
      query: 'réunion',
      objects: [monday, object('body', 'Notes'), hidden, template],
      filters: { ...emptyQuickAccessFilters(), objectTypeIds: ['page'] },
      contentHits: [hit('ghost'), hit('monday', 'x'), hit('hidden'), hit('template'), hit('body', 'la <b>réunion</b>'), hit('body')]
    });
    expect(keys(items)).toEqual(['header:name', 'object:name:monday', 'header:content', 'object:content:body']);
    const row = items[3];
    expect(row.kind === 'object' && row.excerpt).toBe('la <b>réunion</b>');
  });

  it.each([
    ['titles', ['header:name', 'object:name:c']],
    ['content', ['header:content', 'object:content:c']]
  ] as const)('lists no command in %s mode', (mode, expected) => {
    expect(keys(build({ query: 'créer', mode, objects: [object('c', 'Créer un budget')], contentHits: [hit('c')] }))).toEqual(expected);
  });

  it('lists first the commands whose label starts with the word, the others in their own order', () => {
    const listed = [command('new', 'Nouvelle page'), command('other', 'Autre page'), command('blank', 'Page blanche')];
    expect(keys(build({ query: 'page', commands: listed }))).toEqual(['header:commands', 'command:blank', 'command:new', 'command:other']);
  });

  it('shows only content in content mode and no content in titles mode', () => {
    const input = { query: 'réunion', objects: [monday, object('body', 'Notes')], contentHits: [hit('body'), hit('monday')] };
    expect(keys(build({ ...input, mode: 'content' }))).toEqual(['header:content', 'object:content:body', 'object:content:monday']);
    expect(keys(build({ ...input, mode: 'titles' }))).toEqual(['header:name', 'object:name:monday']);
  });

  it('marks the current object', () => {
    const items = build({ query: 'réunion', mode: 'titles', objects: [monday, minutes], currentObjectId: 'minutes' });
    expect(items.map((item) => item.kind === 'object' && item.isCurrent)).toEqual([false, false, true]);
  });
});

describe('visibility and filters', () => {
  const task = object('task', 'Tâche rapide', { objectTypeId: 'task' });
  const archived = object('old', 'Tâche ancienne', { objectTypeId: 'task' });
  const template = object('tpl', 'Tâche modèle', { isTemplate: true });
  const own = object('own', 'Tâche à moi', { createdBy: 'me', updatedBy: 'me', updatedAt: 500, objectTypeId: 'note' });
  const orphan = object('orphan', 'Tâche sans auteur', { createdBy: null, updatedBy: null, updatedAt: 50 });
  const all = [task, archived, template, own, orphan];
  const base = emptyQuickAccessFilters();
  const names = (partial: Partial<QuickAccessInput>) =>
    build({ query: 'tache', mode: 'titles', objects: all, archivedTaskIds: new Set(['old']), ...partial })
      .filter((item) => item.kind === 'object')
      .map((item) => (item.kind === 'object' ? item.object.id : ''))
      .sort();

  it.each<[string, Partial<QuickAccessInput>, string[]]>([
    ['templates and archived tasks never', {}, ['orphan', 'own', 'task']],
    ['no task with the module off', { includeTasks: false }, ['orphan', 'own']],
    ['types', { filters: { ...base, objectTypeIds: ['note'] } }, ['own']],
    ['authors (unknown ones fail)', { filters: { ...base, createdBy: ['me'] } }, ['own']],
    ['editors (unknown ones fail)', { filters: { ...base, updatedBy: ['p1'] } }, ['task']],
    ['modified after', { filters: { ...base, updatedAfter: 100 } }, ['own', 'task']],
    ['modified before', { filters: { ...base, updatedBefore: 99 } }, ['orphan']],
    ['property matches', { propertyMatchIds: new Set(['orphan']) }, ['orphan']],
    ['property matches pending', { propertyMatchIds: new Set() }, []]
  ])('%s', (_name, partial, expected) => {
    expect(names(partial as Partial<QuickAccessInput> & { filters?: QuickAccessFilterState })).toEqual(expected);
  });
});

describe('nextSelectableIndex', () => {
  const header = (key: string): QuickAccessItem => ({ kind: 'header', key, section: 'name', label: 'Objets' });
  const row = (id: string): QuickAccessItem => ({ kind: 'command', key: id, command: command(id, id) });
  const items = [header('h1'), row('a'), row('b'), header('h2'), row('c')];

  it.each([
    ['from a header forwards', 0, 1, 1],
    ['past the end wraps over the first header', 5, 1, 1],
    ['skips a header forwards', 3, 1, 4],
    ['skips a header backwards', 3, -1, 2],
    ['before the start wraps to the last', -1, -1, 4],
    ['backwards over the first header wraps', 0, -1, 4]
  ])('%s', (_name, start, step, expected) => {
    expect(nextSelectableIndex(items, start, step as 1 | -1)).toBe(expected);
  });

  it('answers -1 with headers only', () => {
    expect(nextSelectableIndex([header('h')], 0, 1)).toBe(-1);
    expect(nextSelectableIndex([], 0, 1)).toBe(-1);
  });
});

describe('highlightRanges', () => {
  it.each<[string, string[], [number, number][]]>([
    ['Réunion du lundi', ['reu'], [[0, 3]]],
    ['Compte rendu de réunion', ['reu'], [[16, 19]]],
    ['Préréunion', ['reu'], [[3, 6]]],
    ['Réunion du lundi', ['du', 'lun'], [[8, 10], [11, 14]]],
    ['abcdef', ['abc', 'bcd'], [[0, 4]]],
    ['abcdef', ['ab', 'cd'], [[0, 4]]],
    ['Re\u0301union', ['reu'], [[0, 4]]],
    ['Œuf mollet', ['oeuf'], [[0, 3]]],
    ['Un œuf, une cœurée', ['oeuf', 'coeur'], [[3, 6], [12, 16]]],
    ['Æther', ['aeth'], [[0, 3]]],
    ['Réunion', [], []],
    // The bold goes on a word that starts with the typed letters, past their earlier place inside a word.
    ['Préréunion puis réunion', ['reu'], [[16, 19]]],
    ['Réunion puis réunie', ['reu'], [[0, 3]]],
    // An accent written as a mark of its own is bold with its letter.
    ['Re\u0301union', ['re'], [[0, 3]]],
    // In the name's order, whatever the order of the words typed.
    ['Réunion du lundi', ['lun', 'du'], [[8, 10], [11, 14]]],
    // A word found elsewhere than in the name (its content) puts nothing in bold.
    ['Réunion', ['budget'], []]
  ])('%j for %j', (name, words, ranges) => {
    expect(highlightRanges(name, words)).toEqual(ranges);
  });
});

describe('a keystroke that narrows the query', () => {
  it.each<[string[], string[], boolean]>([
    [['re'], ['reu'], true],
    [['r'], ['ru'], true], // a name "ru" matches holds "r", even where "r" starts no word ("bruit")
    [['note'], ['note', '1'], true],
    [['note', '1'], ['note', '12'], true],
    [['note', '12'], ['note', '23'], false],
    [['note', '12'], ['note', '123'], true],
    [['ab'], ['ab'], true],
    [['a', 'b'], ['a', 'c'], false],
    [['ab', 'c'], ['ab'], false],
    [[], ['a'], false]
  ])('%j then %j narrows: %s', (previous, next, expected) => {
    expect(narrows(previous, next)).toBe(expected);
  });

  it('finds, key by key, what a scan of every name finds, filters and archived tasks included', () => {
    const names = ['Réunion du lundi', 'Compte rendu de réunion', 'Bruit', 'rue', 'Note 1', 'Note 12', 'Note 123', 'Note 2123', 'Notes', 'réu', 'Lundi réunion'];
    const objects = names.map((name, i) => object(`o${i}`, name, { updatedAt: 100 + i, objectTypeId: i === 6 ? 'task' : 'page' }));
    const archivedTaskIds = new Set(['o6']);
    const filters = emptyQuickAccessFilters();
    for (const query of ['ru', 'réu lundi', 'note 123', 'no 2', 'note  1 ']) {
      const prefixes = Array.from(query, (_, i) => query.slice(0, i + 1));
      // Typed over one list, each key after the last; then each alone, over a list of its own.
      const typed = prefixes.map((prefix) => keys(build({ query: prefix, objects, archivedTaskIds, filters })));
      const alone = prefixes.map((prefix) => keys(build({ query: prefix, objects: [...objects], archivedTaskIds, filters })));
      expect(typed, query).toEqual(alone);
    }
  });
});

// Each case twice: before the index's lists of characters are made (a key
// looks at every name) and once they are (it looks at the names holding
// its rarest character).
describe.each([
  ['before the lists of characters are made', false],
  ['once the lists of characters are made', true]
])('the title index over many objects, %s', (_, prepared) => {
  // 10,000 names of one to three words, of many lengths and dates.
  const words = ['note', 'notes', 'réunion', 'compte', 'rendu', 'lundi', 'plan', 'noël', 'annonce', 'bruit'];
  const many = Array.from({ length: 10_000 }, (_, i) =>
    object(`m${i}`, [words[i % 10], words[(i * 7) % 10], String(i % 997)].slice(0, 1 + (i % 3)).join(' '), { updatedAt: (i * 7919) % 5000 })
  ).concat(
    // And a few with characters that are rare, folded or outside the basic plane.
    Array.from({ length: 60 }, (_, i) => object(`r${i}`, [`Œuvre ${i}`, `x² ${i}`, `note 𝔸${i % 3}`][i % 3], { updatedAt: i }))
  );
  /** A list of its own, its index made ahead or not as the case says. */
  const own = (list: readonly ObjectRecord[]): ObjectRecord[] => {
    const copy = [...list];
    if (prepared) prepareNameWords(copy, (run) => run());
    return copy;
  };
  // The reference: every name matched, sorted by tier, length, most recent, then the list's order.
  function reference(query: string, list: readonly ObjectRecord[] = many): string[] {
    const typed = searchWords(query);
    return list
      .map((o, i) => ({ o, i }))
      .filter(({ o }) => !o.isTemplate)
      .map(({ o, i }) => ({ o, i, match: matchWordSequence(typed, searchWords(o.name), plainWordMatch), length: foldedLength(o.name) }))
      .filter((r) => r.match !== null)
      .sort((a, b) => a.match!.tier - b.match!.tier || a.length - b.length || b.o.updatedAt - a.o.updatedAt || a.i - b.i)
      .slice(0, 30)
      .map((r) => `object:name:${r.o.id}`);
  }
  const names = (items: QuickAccessItem[]) => keys(items).filter((key) => key.startsWith('object:name:'));

  it('finds, key by key, the best names a sort of every match gives', () => {
    const list = own(many);
    for (const query of ['note 12', 'n', 'plan lundi', 'xyz', 'renu', 'noel 9', 'note', 'oeuvre 1', 'x2 9', 'q', 'note 𝔸1']) {
      for (let i = 1; i <= query.length; i += 1) {
        const prefix = query.slice(0, i);
        expect(names(build({ query: prefix, mode: 'titles', objects: list })), prefix).toEqual(reference(prefix));
      }
    }
  });

  it('finds the same once a stopped scan has looked at the rest of the names, which the next key narrows', () => {
    // One list and one visibility for every key, as the palette gives them: each key may narrow the last.
    const seen = { objects: own(many), filters: emptyQuickAccessFilters(), archivedTaskIds: new Set<string>() };
    for (const query of ['note 12', 'plan lundi', 'renu', 'noel 9', 'note', 'no 9', 'rendu 4', 'œuvre x']) {
      for (let i = 1; i <= query.length; i += 1) {
        const prefix = query.slice(0, i);
        expect(names(build({ query: prefix, mode: 'titles', ...seen })), prefix).toEqual(reference(prefix));
        finishTitleScan();
      }
    }
  });

  it('finds the same when each key comes before the last scan has looked at the rest of the names', () => {
    // A seventh of them templates, which the palette never lists.
    const list = own(many.map((o, i) => (i % 7 === 3 ? { ...o, isTemplate: true } : o)));
    const seen = { objects: list, filters: emptyQuickAccessFilters(), archivedTaskIds: new Set<string>() };
    for (const query of ['note 12', 'plan lundi', 'renu', 'noel 9', 'n', 'no 9', 'rendu 4', 'x²', 'b']) {
      for (let i = 1; i <= query.length; i += 1) {
        const prefix = query.slice(0, i);
        expect(names(build({ query: prefix, mode: 'titles', ...seen })), prefix).toEqual(reference(prefix, list));
      }
    }
    finishTitleScan();
  });

  it('finds the same through the changes the store makes to the list, one seeded run after another', () => {
    // The store's next list is most often the last one with an object changed in place or added:
    // the index is then mended rather than made again. A run of such lists, each asked a few keys
    // (an older list now and then, which must still be answered right).
    const base = many.slice(0, 2000);
    const pieces = ['note', 'réunion', 'plan', 'noël', 'x²', 'lundi', '12', '7', 'Œuvre', 'rendu'];
    const queries = ['n', 'no', 'note 1', 're', 'x', 'oeu', 'plan l', '12', 'r', 'e'];
    type Step = { op: string; at: number; word: number; fresh: number };
    const random = (seed: number) => () => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    const ops = ['stamp', 'rename', 'add', 'copy', 'remove', 'template', 'many'];
    const stepsOf = (seed: number, count: number): Step[] => {
      const next = random(seed);
      return Array.from({ length: count }, () => ({ op: ops[Math.floor(next() * ops.length)], at: Math.floor(next() * 1e9), word: Math.floor(next() * 1e9), fresh: Math.floor(next() * 1e9) }));
    };
    // The first key whose names differ from a sort of every match, or null.
    const failure = (steps: readonly Step[]): string | null => {
      let list: ObjectRecord[] = own(base);
      const older: ObjectRecord[][] = [];
      let stamp = 10_000;
      for (const [n, step] of steps.entries()) {
        const next = [...list];
        const at = step.at % next.length;
        const name = `${pieces[step.word % pieces.length]} ${pieces[(step.word >> 4) % pieces.length]}`;
        if (step.op === 'stamp') next[at] = { ...next[at], updatedAt: (stamp += 1) };
        else if (step.op === 'rename') next[at] = { ...next[at], name, updatedAt: (stamp += 1) };
        else if (step.op === 'add') next.push(object(`n${n}-${step.fresh}`, name, { updatedAt: (stamp += 1) }));
        else if (step.op === 'remove') next.splice(at, 1);
        else if (step.op === 'template') next[at] = { ...next[at], isTemplate: !next[at].isTemplate };
        else if (step.op === 'many') for (let k = 0; k < 300; k += 1) next[(at + k * 7) % next.length] = { ...next[(at + k * 7) % next.length], updatedAt: (stamp += 1) };
        older.push(list);
        list = own(next);
        const asked = step.fresh % 10 === 0 ? older[step.fresh % older.length] : list;
        // The name given at this step too: the names made of its words exactly come first.
        for (const query of [queries[step.word % queries.length], queries[step.fresh % queries.length], name]) {
          const got = names(build({ query, mode: 'titles', objects: asked }));
          if (JSON.stringify(got) !== JSON.stringify(reference(query, asked))) return `« ${query} » after step ${n} (${step.op})`;
        }
      }
      return null;
    };
    for (const seed of [1, 2, 3, 4, 5, 6]) {
      let steps = stepsOf(seed, 40);
      const found = failure(steps);
      if (found === null) continue;
      // The shortest run that still fails, one step taken out at a time.
      for (let i = steps.length - 1; i >= 0; i -= 1) {
        const shorter = steps.filter((_, k) => k !== i);
        if (failure(shorter) !== null) steps = shorter;
      }
      expect.fail(`seed ${seed}: ${found}; shortest failing steps: ${JSON.stringify(steps)} (${failure(steps)})`);
    }
  });

  /** The names in a list that counts the objects read from it, by index, its index made. */
  function countedNames() {
    const counter = { reads: 0 };
    const list = new Proxy([...many], {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) counter.reads++;
        return Reflect.get(target, key, receiver);
      }
    });
    prepareNameWords(list, (run) => run());
    return { list, counter };
  }

  it('a key matching many names looks at a few of them once the index is made', () => {
    const { list, counter } = countedNames();
    for (const query of ['n', 'no', 'not', 'note']) {
      counter.reads = 0;
      expect(names(build({ query, mode: 'titles', objects: list })), query).toEqual(reference(query));
      expect(counter.reads, query).toBeLessThan(1000);
    }
  });

  it('finds the objects of content hits by their ids, without going through every name at each key', () => {
    const { list, counter } = countedNames();
    const hits = [many[7], many[many.length - 1]].map((object) => hit(object.id, 'une <b>note</b>'));
    // The store's own map, as the palette hands it.
    const byId = new Map(many.map((object) => [object.id, object]));
    const readsFor = (contentHits: ContentHit[]) => {
      counter.reads = 0;
      const items = build({ query: 'note', objects: list, objectById: (id) => byId.get(id), contentHits });
      return { reads: counter.reads, content: items.filter((item) => item.kind === 'object' && item.section === 'content').length };
    };
    const without = readsFor([]);
    const withHits = readsFor(hits);
    expect(withHits.content).toBeGreaterThan(0);
    expect(withHits.reads - without.reads).toBeLessThan(10);
  });
});
