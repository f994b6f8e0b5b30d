import { describe, expect, it } from 'vitest';
import { buildHistoryTimeline, chooseTextSource, historyAuthors, natureOf, type HistoryEvent, type HistoryNature, type VersionMeta } from './history';

const MIN = 60_000;
const ev = (id: string, at: number, by: string | null, extra: Partial<HistoryEvent> = {}): HistoryEvent => ({
  id, object_id: 'o', event_kind: 'property', property_definition_id: 'd', property_name: 'P', element_id: null,
  previous_value: null, next_value: null, changed_at_ms: at, ordinal: 0, changed_by: by, is_baseline: false, caused_by: null, ...extra
});
const ver = (id: string, seconds: number, contributors: string[] = ['a']): VersionMeta => ({
  id, target_id: 'o', kind: 'auto', label: null, title: 'T', contributors, created_at: seconds, created_by: contributors[0] ?? null
});
const filter = (natures: HistoryNature[] = [], authors: string[] = []) => ({ natures: new Set(natures), authors: new Set(authors) });
const shape = (entries: ReturnType<typeof buildHistoryTimeline>) =>
  entries.map((e) => (e.kind === 'group' ? `${e.key}@${e.atMs}[${e.events.map((x) => x.id).join(',')}]` : `${e.key}@${e.atMs}`));

describe('buildHistoryTimeline', () => {
  const base = 1_000_000;
  const cases: { name: string; versions: VersionMeta[]; events: HistoryEvent[]; filter?: ReturnType<typeof filter>; expected: string[] }[] = [
    {
      name: 'groups edits of one author within 5 minutes of the first, inclusive',
      versions: [],
      events: [ev('e1', base, 'a'), ev('e2', base + 4 * MIN, 'a'), ev('e3', base + 5 * MIN, 'a'), ev('e4', base + 5 * MIN + 1, 'a')],
      expected: [`e:e4@${base + 5 * MIN + 1}`, `g:e1@${base + 5 * MIN}[e1,e2,e3]`]
    },
    {
      name: 'keeps edits of two authors apart',
      versions: [],
      events: [ev('e2', base + 1000, 'b'), ev('e1', base, 'a')],
      expected: [`e:e2@${base + 1000}`, `e:e1@${base}`]
    },
    {
      name: 'puts a version after an event of the same millisecond',
      versions: [ver('v1', base / 1000)],
      events: [ev('e1', base, 'a')],
      expected: [`v:v1@${base}`, `e:e1@${base}`]
    },
    {
      name: 'hides caused events and rekeys',
      versions: [],
      events: [
        ev('t1', base, 'a', { event_kind: 'type_change' }),
        ev('c1', base, 'a', { caused_by: 't1', ordinal: 1 }),
        ev('k1', base + MIN, 'a', { event_kind: 'rekey' }),
        ev('r1', base + 2 * MIN, 'a', { event_kind: 'restoration' }),
        ev('c2', base + 2 * MIN, 'a', { caused_by: 'r1', ordinal: 1, event_kind: 'tag' })
      ],
      expected: [`r:r1@${base + 2 * MIN}`, `t:t1@${base}`]
    },
    {
      name: 'keeps a restoration whose caused events pass the nature filter, drops the rest',
      versions: [ver('v1', 1)],
      events: [
        ev('t1', base, 'a', { event_kind: 'type_change' }),
        ev('r1', base + MIN, 'a', { event_kind: 'restoration' }),
        ev('c1', base + MIN, 'a', { caused_by: 'r1', ordinal: 1, event_kind: 'erasure', element_id: 'x', property_definition_id: null }),
        ev('r2', base + 2 * MIN, 'a', { event_kind: 'restoration' }),
        ev('c2', base + 2 * MIN, 'a', { caused_by: 'r2', ordinal: 1 }),
        ev('n1', base + 3 * MIN, 'a', { event_kind: 'name' })
      ],
      filter: filter(['tag']),
      expected: [`r:r1@${base + MIN}`]
    },
    {
      name: 'lets a version through the author filter when any contributor is chosen',
      versions: [ver('v1', 10, ['x', 'b']), ver('v2', 20, ['x'])],
      events: [ev('e1', 5000, 'b'), ev('e2', 6000, 'x')],
      filter: filter([], ['b']),
      expected: ['v:v1@10000', 'e:e1@5000']
    },
    {
      name: 'orders the events of one millisecond by their ordinal',
      versions: [],
      events: [ev('a', base, 'x', { ordinal: 2 }), ev('b', base, 'x', { ordinal: 1 })],
      expected: [`g:b@${base}[b,a]`]
    },
    {
      name: 'merges versions listed newest first, as the native side lists them',
      versions: [ver('v2', 30), ver('v1', 10)],
      events: [ev('e1', 20_000, 'a')],
      expected: ['v:v2@30000', 'e:e1@20000', 'v:v1@10000']
    },
    {
      name: 'puts a version before a later type change with no edit between them',
      versions: [ver('v1', base / 1000 - 60)],
      events: [ev('t1', base, 'a', { event_kind: 'type_change' })],
      expected: [`t:t1@${base}`, `v:v1@${base - MIN}`]
    },
    {
      name: 'lets the edits of the chosen nature through',
      versions: [],
      events: [ev('e1', base, 'a'), ev('n1', base + MIN, 'a', { event_kind: 'name' })],
      filter: filter(['property']),
      expected: [`e:e1@${base}`]
    },
    {
      name: 'shows a type change under the type nature alone, whatever its caused events',
      versions: [],
      events: [ev('t1', base, 'a', { event_kind: 'type_change' }), ev('c1', base, 'a', { caused_by: 't1', ordinal: 1 })],
      filter: filter(['property']),
      expected: []
    },
    {
      name: 'keeps a restoration when one of its caused events passes the nature filter',
      versions: [],
      events: [
        ev('r1', base, 'a', { event_kind: 'restoration' }),
        ev('c1', base, 'a', { caused_by: 'r1', ordinal: 1 }),
        ev('c2', base, 'a', { caused_by: 'r1', ordinal: 2, event_kind: 'tag' })
      ],
      filter: filter(['tag']),
      expected: [`r:r1@${base}`]
    },
    {
      // Versions kept from before contributors were recorded list none.
      name: 'shows a version without contributors unless an author is chosen',
      versions: [ver('v1', base / 1000, [])],
      events: [],
      expected: [`v:v1@${base}`]
    },
    {
      name: 'leaves a version without contributors out of an author filter',
      versions: [ver('v1', base / 1000, [])],
      events: [],
      filter: filter([], ['a']),
      expected: []
    }
  ];
  for (const c of cases) {
    it(c.name, () => {
      const entries = buildHistoryTimeline(c.versions, c.events, c.filter);
      expect(shape(entries)).toEqual(c.expected);
      if (c.name.startsWith('hides')) {
        const restoration = entries[0];
        expect(restoration.kind === 'restoration' && restoration.caused.map((e) => e.id)).toEqual(['c2']);
      }
    });
  }

  it.each<[string, Partial<HistoryEvent>, HistoryNature | null]>([
    ['a property', {}, 'property'],
    ['a relation', { event_kind: 'relation' }, 'relation'],
    ['a tag', { event_kind: 'tag' }, 'tag'],
    ['a name', { event_kind: 'name' }, 'name'],
    ['a type change', { event_kind: 'type_change' }, 'type'],
    ['a rekey', { event_kind: 'rekey' }, 'type'],
    ['an erasure of a value', { event_kind: 'erasure', element_id: null }, 'property'],
    ['an erasure of a value, its record lacking the element', { event_kind: 'erasure', element_id: undefined }, 'property'],
    ['an erasure of a relation', { event_kind: 'erasure', element_id: 'x', property_definition_id: 'd' }, 'relation'],
    ['an erasure of a tag', { event_kind: 'erasure', element_id: 'x', property_definition_id: null }, 'tag'],
    ['an erasure of a tag, its record lacking the definition', { event_kind: 'erasure', element_id: 'x', property_definition_id: undefined }, 'tag'],
    ['a restoration', { event_kind: 'restoration' }, null]
  ])('the nature of %s', (_case, extra, nature) => {
    expect(natureOf(ev('e', 1, 'a', extra))).toBe(nature);
  });

  it('lists authors once, versions first, skipping empty ids', () => {
    expect(historyAuthors([ver('v', 1, ['b', 'a'])], [ev('e', 1, 'c'), ev('f', 2, null), ev('g', 3, ''), ev('h', 4, 'a')])).toEqual(['b', 'a', 'c']);
  });
});

describe('chooseTextSource', () => {
  const v1 = ver('v1', 100);
  const v2 = ver('v2', 200);
  const v2b = ver('v2b', 200);
  const cases: [string, VersionMeta[], { atMs: number; versionId?: string }, boolean, string][] = [
    ['the named version when it covers the point', [v1, v2], { atMs: 250_000, versionId: 'v1' }, true, 'v1'],
    ['the named version, listed after another that covers the point', [v2, v1], { atMs: 250_000, versionId: 'v1' }, true, 'v1'],
    ['a named version later than the point falls back', [v1, v2], { atMs: 150_000, versionId: 'v2' }, true, 'v1'],
    ['the latest covering version, first of equals', [v1, v2, v2b], { atMs: 200_000 }, true, 'v2'],
    ['no versions and an empty editor', [], { atMs: 1 }, false, 'no_text'],
    ['no versions but text now', [], { atMs: 1 }, true, 'not_viewable'],
    ['a point before the first version', [v1], { atMs: 1 }, false, 'not_viewable']
  ];
  for (const [name, versions, point, hasText, expected] of cases) {
    it(name, () => {
      const source = chooseTextSource(versions, { entryKey: 'k', ...point }, hasText);
      expect(source.kind === 'version' ? source.version.id : source.kind).toBe(expected);
    });
  }
});

describe('formatVersionDate', () => {
  it('writes day, month, year, hours and minutes in two digits, nothing for no date', async () => {
    const { formatVersionDate } = await import('./history');
    const local = new Date(2026, 2, 4, 7, 5).getTime() / 1000;
    expect(formatVersionDate(local)).toMatch(/^04\/03\/2026( à|,)? 07:05$/);
    expect(formatVersionDate(0)).toBe('');
    expect(formatVersionDate(undefined)).toBe('');
  });
});
