import { describe, expect, it, vi } from 'vitest';
import { GROUP_HEIGHT, groupMenuItems, ITEM_HEIGHT, menuRows, menuWindow, moveHighlight, pickerChoice, pickerEntries, pickerItems, pickerKeys, runsBetween, isNotTask, scrollToShow, SEPARATOR_HEIGHT, sourceItems, type MenuItem, type MenuRows, type PickerItem } from './menu';

const item = (slug: string, db_name = 'Page', id = slug): PickerItem => ({ slug, db_name, id, db_path: 'page' });

describe('menu groups', () => {
  it('is flat when no item names a group', () => {
    expect(groupMenuItems([{ label: 'a' }, { label: 'b', group: null }])).toBeNull();
  });

  it('one grouped item groups the whole list, the ungrouped ones at their first place', () => {
    const groups = groupMenuItems([{ label: 'a' }, { label: 'b', group: 'G' }, { label: 'c' }, { label: 'd', group: 'G' }]);
    expect(groups?.map((g) => [g.name, g.entries.map((e) => e.index)])).toEqual([
      ['', [0, 2]],
      ['G', [1, 3]]
    ]);
  });
});

describe('windowed layout', () => {
  // Three groups taking turns and some items of none, each group far longer than a window.
  const many: MenuItem[] = Array.from({ length: 400 }, (_, i) => ({ label: `l${i}`, group: i % 7 === 3 ? null : ['G', 'H', 'K'][i % 3] }));
  // Headings and items in drawing order: a heading as `#name`, an item as its index.
  const indexes = (rows: MenuRows) => Array.from({ length: rows.count }, (_, r) => rows.indexAt(r));
  const tops = (rows: MenuRows) => Array.from({ length: rows.count }, (_, r) => rows.topOf(r));
  const itemTops = (rows: MenuRows, n: number) => Array.from({ length: n }, (_, i) => rows.itemTopOf(i));
  const drawnOrder = (rows: MenuRows) => indexes(rows).map((index, r) => (index < 0 ? `#${rows.headings.get(r)}` : index));

  it.each([
    ['flat', [{ label: 'a' }, { label: 'b' }], [0, 1]],
    ['interleaved groups, in the order of their first item', [{ label: 'a', group: 'G' }, { label: 'b', group: 'H' }, { label: 'c', group: 'G' }, { label: 'd', group: 'H' }], ['#G', 0, 2, '#H', 1, 3]],
    ['runs of one group', [{ label: 'a', group: 'G' }, { label: 'b', group: 'G' }, { label: 'c', group: 'H' }, { label: 'd', group: 'G' }], ['#G', 0, 1, 3, '#H', 2]],
    ['the unnamed group has no heading', [{ label: 'a' }, { label: 'b', group: 'G' }, { label: 'c', group: '' }], [0, 2, '#G', 1]],
    ['groups longer than the rows an opening draws', many, null]
  ] as [string, MenuItem[], (string | number)[] | null][])('%s: the same order as the grouped display', (_label, items, order) => {
    const rows = menuRows(items);
    const groups = groupMenuItems(items);
    const displayed = groups ? groups.flatMap((g) => [...(g.name ? [`#${g.name}`] : []), ...g.entries.map((e) => e.index)]) : items.map((_, i) => i);
    if (order) expect(drawnOrder(rows)).toEqual(order);
    expect(drawnOrder(rows)).toEqual(displayed);
  });

  it('a separator lengthens its row, and each item knows where its own line starts', () => {
    const rows = menuRows([{ label: 'a', group: 'G' }, { label: 'b', group: 'G', separator: true }]);
    expect(tops(rows)).toEqual([0, 24, 52]);
    expect(itemTops(rows, 2)).toEqual([24, 61]);
    expect(rows.total).toBe(89);
  });

  it.each([
    ['flat', [{ label: 'a' }, { label: 'b' }, { label: 'c' }]],
    ['flat with a separator', [{ label: 'a' }, { label: 'b', separator: true }, { label: 'c' }]],
    ['interleaved groups', [{ label: 'a', group: 'G' }, { label: 'b', group: 'H' }, { label: 'c', group: 'G' }, { label: 'd', group: 'H' }, { label: 'e', group: 'K' }]],
    ['unnamed group among named ones', [{ label: 'a', group: 'G' }, { label: 'b' }, { label: 'c', group: 'G' }, { label: 'd' }]],
    ['separators in two interleaved groups', [{ label: 'a', group: 'G' }, { label: 'b', group: 'H', separator: true }, { label: 'c', group: 'G', separator: true }, { label: 'd', group: 'H' }]],
    ['groups longer than the rows an opening draws', many],
    ['long groups with separators', many.map((item, i) => ({ ...item, separator: i % 50 === 7 }))]
  ] as [string, MenuItem[]][])('%s: each row starts where the rows above it end', (_label, items) => {
    const rows = menuRows(items);
    let top = 0;
    const expectedTops: number[] = [];
    const itemTop: number[] = [];
    for (const index of indexes(rows)) {
      expectedTops.push(top);
      if (index < 0) {
        top += GROUP_HEIGHT;
        continue;
      }
      if (items[index].separator) top += SEPARATOR_HEIGHT;
      itemTop[index] = top;
      top += ITEM_HEIGHT;
    }
    expect(tops(rows)).toEqual(expectedTops);
    expect(itemTops(rows, items.length)).toEqual(itemTop);
    expect(rows.total).toBe(top);
    // Each row is found from any point of its height.
    expectedTops.forEach((rowTop, r) => {
      expect(rows.rowAt(rowTop)).toBe(r);
      expect(rows.rowAt(rowTop + 1)).toBe(r);
    });
    expect(rows.rowAt(top + 100)).toBe(rows.count - 1);
  });

  it.each([
    ['from the top', 0, 8],
    ['within a group, below its heading', 5, 12],
    ['across the end of a group', 130, 160],
    ['ending on a heading', 0, 1],
    ['the last rows', 380, 403]
  ])('a slice %s is drawn as the runs of its groups, headings only where their row is', (_label, from, to) => {
    const source = { length: many.length, at: (i: number) => many[i], groupAt: (i: number) => many[i].group, separatorAt: () => false, separators: false };
    const rows = menuRows(source);
    const runs = runsBetween(rows, source, from, to);
    const drawn = runs.flatMap((run) => [...(run.heading ? [`#${run.name}`] : []), ...run.entries.map((e) => e.index)]);
    expect(drawn).toEqual(drawnOrder(rows).slice(from, to));
    for (const run of runs) for (const { item, index } of run.entries) expect([item, item.group ?? '']).toEqual([many[index], run.name]);
    // A group's rows are contiguous: its name keys its run.
    expect(new Set(runs.map((run) => run.name)).size).toBe(runs.length);
  });

  it('a flat slice is one run without heading', () => {
    const flat = Array.from({ length: 300 }, (_, i) => ({ label: `l${i}` }));
    const runs = runsBetween(menuRows(flat), { length: 300, at: (i) => flat[i], groupAt: () => null, separatorAt: () => false }, 40, 60);
    expect(runs.map((run) => [run.name, run.heading, run.entries.length, run.entries[0].index])).toEqual([['', false, 20, 40]]);
  });

  it('a source that has no separator is laid out without asking any item for one', () => {
    const separatorAt = vi.fn(() => false);
    const rows = menuRows({ length: 500, at: (i) => ({ label: `l${i}` }), groupAt: () => null, separatorAt, separators: false });
    expect([rows.count, rows.total]).toEqual([500, 500 * ITEM_HEIGHT]);
    expect(separatorAt).not.toHaveBeenCalled();
  });

  // A flat list of 1000 rows, one with a separator every 40 items, each seen in a view of 220 px.
  const flat = Array.from({ length: 1000 }, (_, i) => ({ label: `l${i}` }));
  const separated = flat.map((row, i) => ({ ...row, separator: i % 40 === 39 }));
  it.each([
    ['an empty list', [], 0, { from: 0, to: 0, above: 0, below: 0 }],
    ['the top of a long list', flat, 0, { from: 0, to: 14, above: 0, below: 1000 * 28 - 14 * 28 }],
    ['the middle of a long list', flat, 280, { from: 4, to: 24, above: 4 * 28, below: 1000 * 28 - 24 * 28 }],
    ['the end of a long list', flat, 1000 * 28 - 220, { from: 986, to: 1000, above: 986 * 28, below: 0 }],
    ['the end of a list with separators', separated, 1000 * 28 + 25 * 9 - 220, { from: 986, to: 1000, above: 986 * 28 + 24 * 9, below: 0 }]
  ] as [string, MenuItem[], number, ReturnType<typeof menuWindow>][])('the window over %s draws a margin of rows each side and spacers for the rest', (_label, items, scrollTop, expected) => {
    const rows = menuRows(items);
    expect(menuWindow(rows, scrollTop, 220)).toEqual(expected);
    if (items.length === 0) expect(rows.rowAt(100)).toBe(0);
  });

  it.each([
    ['above the view: brought to its top', 50, 50],
    ['at the top edge: no scroll', 100, 100],
    ['inside the view: no scroll', 150, 100],
    ['ending at the bottom edge: no scroll', 272, 100],
    ['below the view: brought to its bottom', 290, 118]
  ])('a highlighted line %s', (_label, top, scrollTop) => {
    expect(scrollToShow(top, 28, 100, 200)).toBe(scrollTop);
  });

  it('lays out the picker menu as it lays out the same items given whole', () => {
    const items = [item('Un'), item('Deux', 'Tâche', 't2'), item('Trois'), item('Quatre', 'Contact', 'c4')];
    const entries = pickerEntries(items, 'u', true);
    const whole = menuRows(sourceItems(entries.menu));
    const read = menuRows(entries.menu);
    expect(indexes(read)).toEqual(indexes(whole));
    expect(tops(read)).toEqual(tops(whole));
    expect([...read.headings]).toEqual([...whole.headings]);
  });
});

describe('object picker entries', () => {
  const items = [item('idées'), item('Projet', 'Tâche', 't1'), item('Plan')];

  it.each([
    ['spaces kept by the filter, no creation for an existing name', '  Idées ', [], null],
    ['the type name matches too', 'tâch', ['Projet'], 'tâch'],
    ['lower case, as typed', 'PL', ['Plan'], 'PL'],
    ['no accent folding', 'idees', [], 'idees'],
    ['empty text shows all, offers nothing', '', ['idées', 'Projet', 'Plan'], null],
    ['blank text offers nothing', '   ', [], null]
  ])('%s', (_label, text, shown, creation) => {
    const entries = pickerEntries(items, text, true);
    expect(entries.filtered.map((i) => i.slug)).toEqual(shown);
    expect(entries.creation).toBe(creation);
  });

  it.each([
    ['empty text', '', [['idées', 'Page'], ['Projet', 'Tâche'], ['Plan', 'Page']]],
    ['filtered, then the creation entry', 'pl', [['Plan', 'Page'], ['Créer « pl »', 'Nouvelle page']]],
    ['an existing name offers no creation', 'plan', [['Plan', 'Page']]]
  ])('the menu lists the filtered items as label and group: %s', (_label, text, menu) => {
    expect(sourceItems(pickerEntries(items, text, true).menu).map((m) => [m.label, m.group])).toEqual(menu);
  });

  it('an empty text reads no key; typed text gives the same entries with keys made once', () => {
    const keysOf = vi.fn(() => pickerKeys(items));
    expect(pickerEntries(items, '', true, keysOf).filtered).toHaveLength(3);
    expect(keysOf).not.toHaveBeenCalled();
    const keys = pickerKeys(items);
    for (const text of ['P', 'tâ', ' Idées ', 'idées', 'zz']) {
      const given = pickerEntries(items, text, true, () => keys);
      const own = pickerEntries(items, text, true);
      expect([given.filtered, given.creation]).toEqual([own.filtered, own.creation]);
    }
  });

  it('without onCreate there is never a creation entry', () => {
    expect(pickerEntries(items, 'nouveau', false).creation).toBeNull();
  });

  it('with nothing matching, the creation entry alone is at index 0 and chosen there', () => {
    const entries = pickerEntries(items, ' Réunion ', true);
    expect(sourceItems(entries.menu)).toEqual([{ label: 'Créer « Réunion »', group: 'Nouvelle page' }]);
    expect(pickerChoice(entries, 0)).toEqual({ kind: 'create', name: 'Réunion' });
  });

  it('outside names stay labels: the menu item carries them as text only', () => {
    const entries = pickerEntries([item('<img src=x onerror=alert(1)>')], '<img', true);
    expect(entries.menu.at(0)).toEqual({ label: '<img src=x onerror=alert(1)>', group: 'Page' });
  });

  it.each([
    ['ArrowDown stops at the last entry', 2, 'ArrowDown', 3, 2],
    ['ArrowDown moves on', 0, 'ArrowDown', 3, 1],
    ['ArrowUp stops at 0', 0, 'ArrowUp', 3, 0],
    ['ArrowDown on an empty list stays at 0', 0, 'ArrowDown', 0, 0],
    ['other keys change nothing', 1, 'a', 3, 1]
  ])('%s', (_label, from, key, count, to) => {
    expect(moveHighlight(from, key, count)).toBe(to);
  });

  it('with a match and the creation entry, each index chooses its own entry', () => {
    const entries = pickerEntries(items, 'pl', true);
    expect([pickerChoice(entries, 0), pickerChoice(entries, 1)]).toEqual([{ kind: 'select', item: items[2] }, { kind: 'create', name: 'pl' }]);
  });

  it('choosing on an empty list without creation does nothing', () => {
    expect(pickerChoice(pickerEntries(items, 'zzz', false), 0)).toBeNull();
  });
});

describe('kept with the items', () => {
  const items = Array.from({ length: 200 }, (_, i) => item(`Objet ${i}`, i % 3 ? 'Page' : 'Contact', `o${i}`));

  it('opening again over the same items makes no new menu, layout or keys', () => {
    const first = pickerEntries(items, '', true);
    expect(pickerEntries(items, '', false)).toBe(first);
    expect(menuRows(first.menu)).toBe(menuRows(first.menu));
    expect(pickerKeys(items)).toBe(pickerKeys(items));
  });

  it('a new list of the objects is read afresh', () => {
    const before = pickerEntries(items, '', true);
    const renamed = items.map((it, i) => (i === 0 ? { ...it, db_name: 'Tâche' } : it));
    const after = pickerEntries(renamed, '', true);
    expect(after).not.toBe(before);
    expect(menuRows(after.menu)).not.toBe(menuRows(before.menu));
    expect([...menuRows(after.menu).headings.values()]).toEqual(['Tâche', 'Page', 'Contact']);
    expect(pickerKeys(renamed).types[0]).toBe('tâche');
  });

  it('plain items are laid out at each call, so a list changed in place is seen', () => {
    const list: MenuItem[] = [{ label: 'a', group: 'G' }];
    expect(menuRows(list).count).toBe(2);
    list.push({ label: 'b', group: 'H' });
    expect(menuRows(list).count).toBe(4);
  });
});

describe('picker items', () => {
  it('orders pages, whiteboards, tasks, then the rest, keeping the order within a type', () => {
    const objects = [
      { id: 'c', name: 'Contact', objectTypeId: 'contact' },
      { id: 't', name: 'Tâche', objectTypeId: 'task' },
      { id: 'p1', name: 'Page 1', objectTypeId: 'page' },
      { id: 'w', name: 'Tableau', objectTypeId: 'whiteboard' },
      { id: 'b', name: 'Livre', objectTypeId: 'book' },
      { id: 'p2', name: 'Page 2', objectTypeId: 'page' }
    ];
    const names: Record<string, string> = { page: 'Page', whiteboard: 'Tableau blanc', task: 'Tâche', contact: 'Contact', book: 'Livre' };
    const items = pickerItems(objects, (t) => names[t]);
    expect(items.map((i) => i.id)).toEqual(['p1', 'p2', 'w', 't', 'c', 'b']);
    expect(items[0]).toEqual({ db_name: 'Page', slug: 'Page 1', id: 'p1', db_path: 'page' });
  });

  it('leaves out the objects not kept', () => {
    const objects = [
      { id: 'p', name: 'P', objectTypeId: 'page' },
      { id: 't', name: 'T', objectTypeId: 'task' },
      { id: 'q', name: 'Q', objectTypeId: 'page' }
    ];
    expect(pickerItems(objects, () => 'Page', (o) => isNotTask(o) && o.id !== 'q').map((i) => i.id)).toEqual(['p']);
  });

  describe('made again only when the objects change', () => {
    const objects = () => [
      { id: 'c', name: 'Contact', objectTypeId: 'contact' },
      { id: 'p1', name: 'Page 1', objectTypeId: 'page' },
      { id: 'p2', name: 'Page 2', objectTypeId: 'page' }
    ];
    const names = { page: 'Page', contact: 'Contact' } as Record<string, string>;
    it.each([
      ['an object renamed', (o: ReturnType<typeof objects>) => o.map((x) => (x.id === 'p2' ? { ...x, name: 'Autre' } : x)), names, ['Page 1', 'Autre', 'Contact'], ['Page', 'Page', 'Contact']],
      ['an object added', (o: ReturnType<typeof objects>) => [...o, { id: 'w', name: 'Plan', objectTypeId: 'whiteboard' }], { ...names, whiteboard: 'Tableau blanc' }, ['Page 1', 'Page 2', 'Plan', 'Contact'], ['Page', 'Page', 'Tableau blanc', 'Contact']],
      ['an object gone', (o: ReturnType<typeof objects>) => o.slice(1), names, ['Page 1', 'Page 2'], ['Page', 'Page']],
      ['a type renamed', (o: ReturnType<typeof objects>) => o, { ...names, contact: 'Personne' }, ['Page 1', 'Page 2', 'Contact'], ['Page', 'Page', 'Personne']],
      ['an object changing type', (o: ReturnType<typeof objects>) => o.map((x) => (x.id === 'c' ? { ...x, objectTypeId: 'page' } : x)), names, ['Contact', 'Page 1', 'Page 2'], ['Page', 'Page', 'Page']],
      ['an object changing to a type of the same rank', (o: ReturnType<typeof objects>) => o.map((x) => (x.id === 'c' ? { ...x, objectTypeId: 'book' } : x)), { ...names, book: 'Livre' }, ['Page 1', 'Page 2', 'Contact'], ['Page', 'Page', 'Livre']],
      ['an object replaced by another of the same name and type', (o: ReturnType<typeof objects>) => o.map((x) => (x.id === 'p2' ? { ...x, id: 'p3' } : x)), names, ['Page 1', 'Page 2', 'Contact'], ['Page', 'Page', 'Contact']]
    ] as [string, (o: ReturnType<typeof objects>) => ReturnType<typeof objects>, Record<string, string>, string[], string[]][])('%s', (_label, change, typeNames, slugs, types) => {
      const first = pickerItems(objects(), (t) => names[t]);
      // A new list of the same objects gives the same items back.
      expect(pickerItems(objects(), (t) => names[t])).toBe(first);
      const next = pickerItems(change(objects()), (t) => typeNames[t]);
      expect(next).not.toBe(first);
      expect([next.map((i) => i.slug), next.map((i) => i.db_name)]).toEqual([slugs, types]);
    });

    it('objects of every kind given again and again give the same items back', () => {
      const every = () => [
        { id: 't', name: 'Tâche', objectTypeId: 'task' },
        { id: 'w', name: 'Plan', objectTypeId: 'whiteboard' },
        { id: 'c', name: 'Contact', objectTypeId: 'contact' },
        { id: 'p', name: 'Page', objectTypeId: 'page' },
        { id: 'w2', name: 'Plan 2', objectTypeId: 'whiteboard' }
      ];
      const typeNameOf = (t: string) => t;
      const first = pickerItems(every(), typeNameOf);
      expect(first.map((i) => i.id)).toEqual(['p', 'w', 'w2', 't', 'c']);
      for (let call = 0; call < 3; call++) expect(pickerItems(every(), typeNameOf)).toBe(first);
    });

    it('a different choice of objects is a change too', () => {
      const all = pickerItems(objects(), (t) => names[t]);
      const some = pickerItems(objects(), (t) => names[t], (o) => o.id !== 'p1');
      expect(some.map((i) => i.id)).toEqual(['p2', 'c']);
      expect(pickerItems(objects(), (t) => names[t])).not.toBe(all);
    });
  });

  it('tells tasks apart, which the picker leaves out unless the project module is on', () => {
    expect(isNotTask({ objectTypeId: 'page' })).toBe(true);
    expect(isNotTask({ objectTypeId: 'task' })).toBe(false);
  });
});
