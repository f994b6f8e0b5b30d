import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { saveHomeLayout } from '$lib/api/commands/favorites';
import {
  createHomeLayoutStore,
  defaultHomeLayout,
  normalizeWidths,
  readHomeLayout,
  shownHomeRows,
  writeHomeLayout,
  type HomeLayoutDeps,
  type HomeRow
} from './home-layout.svelte';

const titles = (rows: readonly HomeRow[]) => rows.map((row) => row.cells.map((cell) => cell.title));
const ids = (rows: readonly HomeRow[]) => rows.map((row) => `${row.id}:${row.cells.map((cell) => cell.id).join(',')}`);

function world(stored: Record<string, string | null | Error> = {}, refusesWrites: boolean | HomeLayoutDeps['write'] = false) {
  const writes: [string, string | null][] = [];
  const toasts: string[] = [];
  const preferenceSaves: boolean[] = [];
  const reads: Record<string, (value: string | null | Error) => void> = {};
  let counter = 0;
  let settings = { pm: false, pin: false };
  const deps: HomeLayoutDeps = {
    read: (id) => {
      if (id in stored) {
        const value = stored[id];
        return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
      }
      return new Promise((resolve, reject) => {
        reads[id] = (value) => (value instanceof Error ? reject(value) : resolve(value));
      });
    },
    write: async (id, layout) => {
      writes.push([id, layout]);
      if (typeof refusesWrites === 'function') return refusesWrites(id, layout);
      if (refusesWrites) throw new Error('disque plein');
    },
    projectModuleOn: () => settings.pm,
    pinStragglersHome: () => settings.pin,
    savePinStragglersHome: (on) => {
      preferenceSaves.push(on);
      settings = { ...settings, pin: on };
    },
    toast: (message) => toasts.push(message),
    randomId: () => `id${++counter}`
  };
  return { store: createHomeLayoutStore(deps), writes, toasts, reads, preferenceSaves, set: (next: typeof settings) => (settings = next) };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('default layout', () => {
  it.each([
    [false, false, [['Favoris'], ['Récents']]],
    [false, true, [['Favoris'], ['Récents']]],
    [true, false, [['À faire', 'En retard'], ['Favoris'], ['Récents']]],
    [true, true, [['À faire', 'En retard'], ['Ce qui traîne'], ['Favoris'], ['Récents']]]
  ])('module %s, pinned stragglers %s', (pm, pin, expected) => {
    expect(titles(defaultHomeLayout(pm, pin))).toEqual(expected);
  });

  it('draws the task lists as lists and the favourites and recents as carousels', () => {
    const cells = defaultHomeLayout(true, true).flatMap((row) => row.cells);
    expect(cells.map((cell) => [cell.id, cell.source, cell.autoSource, cell.viewType])).toEqual([
      ['default-tasks-to-do', 'auto', 'tasksToDo', 'list'],
      ['default-tasks-overdue', 'auto', 'tasksOverdue', 'list'],
      ['default-stragglers', 'auto', 'stragglers', 'list'],
      ['default-favorites', 'auto', 'favorites', 'carousel'],
      ['default-recent', 'auto', 'recent', 'carousel']
    ]);
  });

  it('gives the default limits as text and the single-section row ids', () => {
    const rows = defaultHomeLayout(true, true);
    expect(rows.map((row) => row.id)).toEqual(['row-default-tasks-to-do', 'row-default-stragglers', 'row-default-favorites', 'row-default-recent']);
    expect(rows.flatMap((row) => row.cells.map((cell) => cell.limit))).toEqual(['', '', '10', '', '10']);
  });

  it('hides the project sections while the module is off, except while customising', () => {
    const rows = defaultHomeLayout(true, true);
    expect(titles(shownHomeRows(rows, false))).toEqual([['Favoris'], ['Récents']]);
    expect(shownHomeRows(rows, true)).toBe(rows);
  });

  it('leaves every other attribute of a default section blank', () => {
    const written = JSON.parse(writeHomeLayout(defaultHomeLayout(true, true))).rows.flatMap((row: { sections: object[] }) => row.sections);
    const set = ['id', 'title', 'viewType', 'source', 'autoSource', 'limit'];
    expect(written.flatMap((section: object) => Object.keys(section).filter((key) => !set.includes(key)))).toEqual([]);
  });

  it('keeps on the home a manual section that once listed tasks or stragglers and an automatic one of no kind, and does not count them as pinned', async () => {
    const stored =
      '{"version":2,"rows":[{"id":"r","sections":[{"id":"t","title":"T","source":"manual","autoSource":"tasksToDo"},{"id":"s","title":"S","source":"manual","autoSource":"stragglers"},{"id":"n","title":"N","source":"auto"}]}]}';
    expect(titles(shownHomeRows(readHomeLayout(stored)!, false))).toEqual([['T', 'S', 'N']]);
    const { store } = world({ w: stored });
    await store.load('w');
    expect(store.stragglersPinned).toBe(false);
  });

  it('keeps the widths of a row shown whole while the module is off', () => {
    const rows = readHomeLayout('{"version":2,"rows":[{"id":"r","sections":[{"id":"a","source":"type","objectTypeId":"t"},{"id":"b","source":"type","objectTypeId":"t"}],"widths":[3,1]}]}')!;
    expect(shownHomeRows(rows, false).map((row) => row.widths)).toEqual([[0.75, 0.25]]);
  });
});

describe('reading the stored text', () => {
  it('keeps four sections of a row of six, drops the duplicate and moves the rest to its own row', () => {
    const rows = readHomeLayout(
      '{"version":2,"rows":[{"id":"r","sections":[{"id":"a"},{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"id":"e"}],"widths":[1,1]}]}'
    )!;
    expect(ids(rows)).toEqual(['r:a,b,c,d', 'row-e:e']);
    expect(rows.map((row) => row.widths)).toEqual([null, null]);
  });

  it('keeps each known kind of view, reads an unknown one as a gallery, and a row id without its spaces', () => {
    const kinds = ['table', 'kanban', 'gallery', 'carousel', 'list', 'grille'];
    const rows = readHomeLayout(JSON.stringify({ version: 2, rows: kinds.map((viewType) => ({ id: ` r-${viewType} `, sections: [{ id: viewType, viewType }] })) }))!;
    expect(rows.map((row) => [row.id, row.cells[0].viewType])).toEqual(kinds.map((kind) => [`r-${kind}`, kind === 'grille' ? 'gallery' : kind]));
  });

  it.each([
    ['not json', '{', null, '[homeLayout] unreadable layout, default used'],
    ['an unknown shape', '{"version":3,"rows":[]}', null, '[homeLayout] unknown layout shape, default used'],
    ['a later version with a section list', '{"version":3,"sections":[{"id":"a"}]}', null, '[homeLayout] unknown layout shape, default used']
  ])('falls back to the default for %s', (_label, stored, expected, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(readHomeLayout(stored)).toBe(expected);
    expect(warn).toHaveBeenCalledWith(warning);
    warn.mockRestore();
  });

  it('passes over rows and sections that are no objects, and rows left empty', () => {
    const rows = readHomeLayout(JSON.stringify({ version: 2, rows: [null, 5, { id: 'r', sections: [null, { id: 'a' }, 'b'] }, { id: 'vide', sections: [null] }] }));
    expect(ids(rows!)).toEqual(['r:a']);
  });

  it('reads version 1 as one row per section and canonicalises the attributes', () => {
    const rows = readHomeLayout(
      '{"version":1,"sections":[{"id":" s ","title":7,"viewType":"cube","source":"none","limit":"-3","cards":"{\\"size\\":\\"medium\\"}"},5,{"id":""}]}'
    )!;
    expect(ids(rows)).toEqual(['row-s:s']);
    expect(rows[0].cells[0]).toMatchObject({ title: '', viewType: 'gallery', source: 'manual', limit: '', cards: '' });
  });

  it('keeps the source "type" when stored and round-trips through the writer', () => {
    const rows = readHomeLayout('{"version":2,"rows":[{"id":"r","sections":[{"id":"a","title":"A","source":"type","objectTypeId":"t"},{"id":"b"}],"widths":[3,1]}]}')!;
    expect(rows[0].cells[0].source).toBe('type');
    expect(rows[0].widths).toEqual([0.75, 0.25]);
    expect(readHomeLayout(writeHomeLayout(rows))).toEqual(rows);
  });

  it('keeps stored filters, leaves an unfiltered or sourceless section blank, and writes no blank attribute', () => {
    const rows = readHomeLayout(
      '{"version":2,"rows":[{"id":"r","sections":[{"id":"a","title":"A"},{"id":"b","title":"B","source":"type","objectTypeId":"t","filters":"{\\"tagIds\\":[\\"x\\"]}"}]}]}'
    )!;
    const [plain, filtered] = rows[0].cells;
    expect([plain.source, plain.filters]).toEqual(['', '']);
    expect(filtered.source).toBe('type');
    expect(JSON.parse(filtered.filters)).toMatchObject({ tagIds: ['x'] });
    const written = JSON.parse(writeHomeLayout(rows)).rows[0].sections as Record<string, string>[];
    expect(written[0]).toEqual({ id: 'a', title: 'A', viewType: 'gallery' });
    expect(Object.values(written[1])).not.toContain('');
  });
});

describe('widths', () => {
  it.each([
    [[2, 1, 1], 3, [0.5, 0.25, 0.25]],
    [[1, 2], 2, [0.3333, 0.6667]],
    [[1, 0], 2, null],
    [[1, 1], 3, null],
    [[1, Number.NaN], 2, null],
    [[1, Number.POSITIVE_INFINITY], 2, null],
    [[1, -1], 2, null],
    [[1], 1, null]
  ])('%j for %i cells', (widths, cells, expected) => {
    expect(normalizeWidths(widths, cells)).toEqual(expected);
  });

  it('leaves a row unchanged and writes nothing for invalid widths', async () => {
    const { store, writes } = world({ w: '{"version":2,"rows":[{"id":"r","sections":[{"id":"a"},{"id":"b"},{"id":"c"}]}]}' });
    await store.load('w');
    store.setRowWidths('r', [1, 0, 1]);
    store.setRowWidths('r', [1, 1]);
    vi.advanceTimersByTime(300);
    expect(writes).toEqual([]);
    store.setRowWidths('r', [2, 1, 1]);
    expect(store.rows[0].widths).toEqual([0.5, 0.25, 0.25]);
  });

  it('gives the widths to the row named, not to the first', async () => {
    const { store } = world({ w: '{"version":2,"rows":[{"id":"r","sections":[{"id":"a"},{"id":"b"}]},{"id":"s","sections":[{"id":"y"},{"id":"z"}]}]}' });
    await store.load('w');
    store.setRowWidths('s', [1, 3]);
    expect(store.rows.map((row) => row.widths)).toEqual([null, [0.25, 0.75]]);
  });
});

describe('homeLayoutStore', () => {
  it('writes the edited default 300 ms after the last change of a burst', async () => {
    const { store, writes } = world({ w: null });
    await store.load('w');
    expect(store.ready).toBe(true);
    expect(store.isCustomized).toBe(false);
    store.renameSection('default-favorites', '  Mes favoris ');
    vi.advanceTimersByTime(200);
    store.renameSection('default-recent', 'Vus');
    vi.advanceTimersByTime(299);
    expect(writes).toEqual([]);
    vi.advanceTimersByTime(1);
    await settle();
    expect(writes).toHaveLength(1);
    expect(titles(readHomeLayout(writes[0][1])!)).toEqual([['Mes favoris'], ['Vus']]);
  });

  it.each([
    ['blanks', '   ', 'Sans titre', 1],
    ['its current title', 'Favoris', 'Favoris', 0]
  ])('renaming a section to %s', async (_label, title, expected, writeCount) => {
    const { store, writes } = world({ w: null });
    await store.load('w');
    store.renameSection('default-favorites', title);
    vi.advanceTimersByTime(300);
    await settle();
    expect(store.sectionById('default-favorites')?.title).toBe(expected);
    expect(writes).toHaveLength(writeCount);
  });

  it('writes an edit to the first workspace before reading the second', async () => {
    const { store, writes, reads } = world({ a: null });
    await store.load('a');
    store.addFreeSection();
    const loading = store.load('b');
    await settle();
    expect(writes.map(([id]) => id)).toEqual(['a']);
    expect(store.ready).toBe(false);
    reads.b(null);
    await loading;
    expect(store.ready).toBe(true);
    vi.advanceTimersByTime(1000);
    await settle();
    expect(writes).toHaveLength(1);
  });

  // The edit is written once its own delay is over, be the read slower or quicker.
  it.each([
    ['after a read slower than the delay', 300, 0],
    ['after a read quicker than the delay', 100, 200]
  ])('keeps an edit made during the read and drops the late answer, written %s', async (_label, beforeAnswer, afterAnswer) => {
    const { store, writes, reads } = world();
    const loading = store.load('w');
    store.setStragglersPinned(true);
    vi.advanceTimersByTime(beforeAnswer);
    await settle();
    expect(writes).toEqual([]);
    reads.w('{"version":2,"rows":[{"id":"x","sections":[{"id":"stored"}]}]}');
    await loading;
    await settle();
    expect(store.sectionById('stored')).toBeNull();
    expect(store.stragglersPinned).toBe(true);
    expect(writes).toHaveLength(afterAnswer === 0 ? 1 : 0);
    vi.advanceTimersByTime(afterAnswer);
    await settle();
    expect(writes).toHaveLength(1);
  });

  it('drops an edit whose read never answered, even once that workspace is open again', async () => {
    const { store, writes, reads } = world({ b: null });
    void store.load('a');
    store.renameSection('default-favorites', 'Mes favoris');
    vi.advanceTimersByTime(300);
    await store.load('b');
    const again = store.load('a');
    reads.a(null);
    await again;
    store.flush();
    await settle();
    expect(writes).toEqual([]);
    expect(titles(store.rows)).toEqual([['Favoris'], ['Récents']]);
  });

  it("tells once that the stored layout could not be read, and writes the user's new layout", async () => {
    const { store, writes, toasts } = world({ w: new Error('disque'), other: null });
    await store.load('w');
    expect(toasts).toEqual(["Impossible de lire l'accueil personnalisé."]);
    expect(store.ready).toBe(true);
    expect(titles(store.rows)).toEqual([['Favoris'], ['Récents']]);
    const id = store.addFreeSection()!;
    store.removeSection('default-recent');
    store.renameSection(id, 'Gardée');
    vi.advanceTimersByTime(300);
    await settle();
    expect(writes.map(([workspace, text]) => [workspace, titles(readHomeLayout(text)!)])).toEqual([['w', [['Favoris'], ['Gardée']]]]);
    // Read again in the same run and refused again: it was said already.
    await store.load('other');
    await store.load('w');
    expect(toasts).toEqual(["Impossible de lire l'accueil personnalisé."]);
  });

  it('writes nothing over a layout that failed to read while the user changes nothing', async () => {
    const { store, writes } = world({ w: new Error('disque'), other: null });
    await store.load('w');
    vi.advanceTimersByTime(1000);
    await store.load('other');
    await settle();
    expect(writes).toEqual([]);
  });

  it('writes an edit made during a read that then failed', async () => {
    const { store, writes, reads, toasts } = world();
    const loading = store.load('w');
    store.setStragglersPinned(true);
    vi.advanceTimersByTime(300);
    await settle();
    expect(writes).toEqual([]);
    reads.w(new Error('disque'));
    await loading;
    await settle();
    expect(store.stragglersPinned).toBe(true);
    expect(writes).toHaveLength(1);
    expect(toasts).toEqual([]);
  });

  it('restoring the default writes null and turns the menu item off', async () => {
    const { store, writes } = world({ w: '{"version":2,"rows":[{"id":"r","sections":[{"id":"a"}]}]}' });
    await store.load('w');
    expect(store.isCustomized).toBe(true);
    store.restoreDefault();
    vi.advanceTimersByTime(300);
    await settle();
    expect(writes).toEqual([['w', null]]);
    expect(store.isCustomized).toBe(false);
    expect(titles(store.rows)).toEqual([['Favoris'], ['Récents']]);
  });

  it('a section\'s settings change its own known attributes only, and a free section is a manual gallery', async () => {
    const { store, writes } = world({ w: null });
    await store.load('w');
    store.patchSection('default-recent', { viewType: 'table', limit: '25', title: 'Ignoré', height: 3, unknown: 'x' });
    store.patchSection('absente', { viewType: 'kanban' });
    const id = store.addFreeSection()!;
    vi.advanceTimersByTime(300);
    await settle();
    const cells = readHomeLayout(writes.at(-1)![1])!.flatMap((row) => row.cells);
    const recent = cells.find((cell) => cell.id === 'default-recent')!;
    expect([recent.title, recent.viewType, recent.limit, recent.height]).toEqual(['Récents', 'table', '25', '']);
    expect(cells.find((cell) => cell.id === 'default-favorites')!.viewType).toBe('carousel');
    const free = cells.find((cell) => cell.id === id)!;
    expect([free.title, free.viewType, free.source]).toEqual(['Nouvelle section', 'gallery', 'manual']);
    // As the screen gets it, not only as read back.
    expect(store.sectionById(id)!.viewType).toBe('gallery');
  });

  it.each([
    ['never opened', false],
    ['closed', true]
  ])('ignores every edit and reads nothing while no workspace is set: %s', async (_label, opened) => {
    const { store, writes, toasts } = world({ w: null, '': new Error('aucun workspace') });
    if (opened) {
      await store.load('w');
      await store.load('');
    }
    expect(store.ready).toBe(false);
    store.restoreDefault();
    vi.advanceTimersByTime(300);
    await settle();
    expect(writes).toEqual([]);
    expect(toasts).toEqual([]);
    expect(store.addFreeSection()).toBeNull();
    expect(store.removeSection('default-favorites')).toBeNull();
  });

  it('the open workspace loaded again keeps its rows as edited', async () => {
    const { store } = world({ w: null });
    await store.load('w');
    store.renameSection('default-favorites', 'Mes favoris');
    await store.load('w');
    expect(titles(store.rows)).toEqual([['Mes favoris'], ['Récents']]);
  });

  it("a workspace's read answering after another was opened changes nothing of the other", async () => {
    const { store, reads } = world({ b: '{"version":2,"rows":[{"id":"r","sections":[{"id":"de-b","title":"B"}]}]}' });
    const first = store.load('a');
    await store.load('b');
    reads.a('{"version":2,"rows":[{"id":"r","sections":[{"id":"de-a","title":"A"}]}]}');
    await first;
    expect([store.workspaceId, store.ready, titles(store.rows)]).toEqual(['b', true, [['B']]]);
  });
});

describe('removing and restoring', () => {
  const stored = '{"version":2,"rows":[{"id":"r","sections":[{"id":"a"},{"id":"b"},{"id":"c"}],"widths":[1,1,1]},{"id":"s","sections":[{"id":"z"}]}]}';

  it('puts the section back in its row and place', async () => {
    const { store } = world({ w: stored });
    await store.load('w');
    const removed = store.removeSection('b')!;
    expect(removed).toMatchObject({ rowId: 'r', rowIndex: 0, index: 1, workspaceId: 'w' });
    expect(store.rows[0].widths).toBeNull();
    store.restoreSection(removed);
    expect(ids(store.rows)).toEqual(['r:a,b,c', 's:z']);
    store.restoreSection(removed);
    expect(ids(store.rows)).toEqual(['r:a,b,c', 's:z']);
  });

  it('comes back in a row of its own at the same height when its row was filled to four', async () => {
    const { store } = world({ w: stored });
    await store.load('w');
    const removed = store.removeSection('b')!;
    store.placeSection('z', { kind: 'inRow', rowId: 'r', index: 2 });
    store.addFreeSection();
    const extra = store.rows[1].cells[0].id;
    store.placeSection(extra, { kind: 'inRow', rowId: 'r', index: 0 });
    expect(store.rows[0].cells).toHaveLength(4);
    store.restoreSection(removed);
    expect(ids(store.rows)).toEqual(['id3:b', 'r:id1,a,c,z']);
  });

  it('takes back the old row id when the row disappeared, and ignores another workspace', async () => {
    const { store } = world({ w: stored, v: stored });
    await store.load('w');
    const removed = store.removeSection('z')!;
    store.restoreSection({ ...removed, workspaceId: 'v' });
    expect(store.sectionById('z')).toBeNull();
    store.restoreSection(removed);
    expect(ids(store.rows)).toEqual(['r:a,b,c', 's:z']);
  });
});

/** The rows once the section `id` is placed as `placement` in the layout `stored`. */
async function placed(stored: string, id: string, placement: Parameters<ReturnType<typeof world>['store']['placeSection']>[1]) {
  const { store } = world({ w: stored });
  await store.load('w');
  store.placeSection(id, placement);
  return store.rows;
}

// Each row as its id, its sections and, when kept, its widths.
const shapes = (rows: readonly HomeRow[]) => rows.map((row) => `${row.id}:${row.cells.map((cell) => cell.id).join(',')}${row.widths ? `|${row.widths.length}` : ''}`);

describe('placing a section', () => {
  const stored = '{"version":2,"rows":[{"id":"r","sections":[{"id":"a"},{"id":"b"}],"widths":[1,3]},{"id":"s","sections":[{"id":"z"}]}]}';
  // A drop that leaves the section where it is keeps the row's widths and writes nothing.
  it.each([
    ['its own index', 'a', { kind: 'inRow', rowId: 'r', index: 0 }, ['r:a,b|2', 's:z'], 0],
    ['the next index', 'a', { kind: 'inRow', rowId: 'r', index: 1 }, ['r:a,b|2', 's:z'], 0],
    ['the next index of the second', 'b', { kind: 'inRow', rowId: 'r', index: 2 }, ['r:a,b|2', 's:z'], 0],
    ['to the right in its row', 'a', { kind: 'inRow', rowId: 'r', index: 2 }, ['r:b,a', 's:z'], 1],
    ['one to the left in its row', 'b', { kind: 'inRow', rowId: 'r', index: 0 }, ['r:b,a', 's:z'], 1],
    ['beside another', 'z', { kind: 'inRow', rowId: 'r', index: 1 }, ['r:a,z,b'], 1],
    ['just before its lone row', 'z', { kind: 'newRow', beforeRowId: 's' }, ['r:a,b|2', 's:z'], 0],
    ['at the end while alone last', 'z', { kind: 'newRow', beforeRowId: null }, ['r:a,b|2', 's:z'], 0],
    ['into a new first row', 'b', { kind: 'newRow', beforeRowId: 'r' }, ['id1:b', 'r:a', 's:z'], 1],
    ['into a new row between two', 'a', { kind: 'newRow', beforeRowId: 's' }, ['r:b', 'id1:a', 's:z'], 1],
    ['an unknown row', 'a', { kind: 'inRow', rowId: 'q', index: 0 }, ['r:a,b|2', 's:z'], 0]
  ] as const)('%s', async (_label, id, placement, expected, writeCount) => {
    const { store, writes } = world({ w: stored });
    await store.load('w');
    store.placeSection(id, placement);
    vi.advanceTimersByTime(300);
    await settle();
    expect(shapes(store.rows)).toEqual(expected);
    expect(writes).toHaveLength(writeCount);
  });
});

describe('placing a section in a full layout', () => {
  const stored = JSON.stringify({
    version: 2,
    rows: [
      { id: 'f', sections: ['a', 'b', 'c', 'd'].map((id) => ({ id })), widths: [1, 1, 1, 1] },
      { id: 's', sections: [{ id: 'z' }] },
      { id: 't', sections: [{ id: 'y' }, { id: 'x' }], widths: [1, 2] }
    ]
  });
  it.each([
    ['into a full row: nothing', 'z', { kind: 'inRow', rowId: 'f', index: 1 }, ['f:a,b,c,d|4', 's:z', 't:y,x|2']],
    ['to the left within a full row', 'c', { kind: 'inRow', rowId: 'f', index: 0 }, ['f:c,a,b,d', 's:z', 't:y,x|2']],
    ['to the far right within its row', 'a', { kind: 'inRow', rowId: 'f', index: 4 }, ['f:b,c,d,a', 's:z', 't:y,x|2']],
    ['to the right within its row, between two', 'a', { kind: 'inRow', rowId: 'f', index: 2 }, ['f:b,a,c,d', 's:z', 't:y,x|2']],
    ['past the end of another row, its own row gone', 'z', { kind: 'inRow', rowId: 't', index: 9 }, ['f:a,b,c,d|4', 't:y,x,z']],
    ['a lone section into a new row right after its own: nothing', 'z', { kind: 'newRow', beforeRowId: 't' }, ['f:a,b,c,d|4', 's:z', 't:y,x|2']],
    ['a lone section into a new first row', 'z', { kind: 'newRow', beforeRowId: 'f' }, ['id1:z', 'f:a,b,c,d|4', 't:y,x|2']],
    ['one of a row into a new row right after it', 'y', { kind: 'newRow', beforeRowId: null }, ['f:a,b,c,d|4', 's:z', 't:x', 'id1:y']],
    ['before an unknown row: nothing', 'a', { kind: 'newRow', beforeRowId: 'q' }, ['f:a,b,c,d|4', 's:z', 't:y,x|2']],
    ['an unknown section: nothing', 'q', { kind: 'inRow', rowId: 'f', index: 0 }, ['f:a,b,c,d|4', 's:z', 't:y,x|2']]
  ] as const)('%s', async (_label, id, placement, expected) => {
    expect(shapes(await placed(stored, id, placement))).toEqual(expected);
  });
});

describe('a write the disk refuses', () => {
  it('says so in French, and the layout stays as edited', async () => {
    const { store, writes, toasts } = world({ w: null }, true);
    await store.load('w');
    store.renameSection('default-recent', 'Vus');
    vi.advanceTimersByTime(300);
    await settle();
    expect(writes).toHaveLength(1);
    expect(toasts).toEqual(["Impossible d'enregistrer l'accueil."]);
    expect(titles(store.rows)).toContainEqual(['Vus']);
  });

  it('says the native side’s own sentence when it answered one', async () => {
    const refusal = 'Écriture impossible : plus de place sur le disque.';
    setTransport(tableTransport({ save_home_layout: () => Promise.reject(refusal) }));
    const { store, toasts } = world({ w: null }, (id: string, layout: string | null) => saveHomeLayout(id, layout));
    await store.load('w');
    store.renameSection('default-recent', 'Vus');
    vi.advanceTimersByTime(300);
    await settle();
    expect(toasts).toEqual([refusal]);
    setTransport(null);
  });
});

describe('stragglers', () => {
  it('pins after the leading project rows, saves the preference and unpins', async () => {
    const { store, set } = world({ w: null });
    set({ pm: true, pin: false });
    await store.load('w');
    store.setStragglersPinned(true);
    expect(titles(store.rows)).toEqual([['À faire', 'En retard'], ['Ce qui traîne'], ['Favoris'], ['Récents']]);
    expect(store.rows[1].id).toBe('row-default-stragglers');
    expect(store.rows[1].cells[0].viewType).toBe('list');
    store.setStragglersPinned(false);
    expect(store.stragglersPinned).toBe(false);
    expect(titles(store.rows)).toEqual([['À faire', 'En retard'], ['Favoris'], ['Récents']]);
  });

  it('pinned twice, shows once; unpinned from a row it shares, leaves the others of that row', async () => {
    const stored = JSON.stringify({
      version: 2,
      rows: [{ id: 'r', sections: [{ id: 'a' }, { id: 's', source: 'auto', autoSource: 'stragglers' }], widths: [1, 2] }, { id: 't', sections: [{ id: 'b' }] }]
    });
    const { store, set } = world({ w: stored });
    set({ pm: true, pin: true });
    await store.load('w');
    // Sharing its row, it is pinned all the same.
    expect(store.stragglersPinned).toBe(true);
    store.setStragglersPinned(true);
    expect(ids(store.rows)).toEqual(['r:a,s', 't:b']);
    store.setStragglersPinned(false);
    expect(ids(store.rows)).toEqual(['r:a', 't:b']);
    expect(store.rows[0].widths).toBeNull();
  });

  const task = (id: string) => ({ id, source: 'auto', autoSource: 'tasksToDo' });
  it.each([
    ['its id taken by another section', [{ id: 'r', sections: [{ id: 'default-stragglers', source: 'manual' }] }], ['row-id1:id1', 'r:default-stragglers']],
    [
      'its row id taken by another row',
      [{ id: 'row-default-stragglers', sections: [{ id: 'x' }] }, { id: 'q', sections: [{ id: 'y' }] }],
      ['row-default-stragglers-2:default-stragglers', 'row-default-stragglers:x', 'q:y']
    ],
    ['after rows that are all project lists', [{ id: 'r', sections: [task('t')] }], ['r:t', 'row-default-stragglers:default-stragglers']],
    ['before a row that mixes tasks and favourites', [{ id: 'r', sections: [task('t'), { id: 'f' }] }], ['row-default-stragglers:default-stragglers', 'r:t,f']]
  ])('pins %s', async (_label, rows, expected) => {
    const { store, set } = world({ w: JSON.stringify({ version: 2, rows }) });
    set({ pm: true, pin: false });
    await store.load('w');
    store.setStragglersPinned(true);
    expect(shapes(store.rows)).toEqual(expected);
  });

  it('unpinned, keeps the widths of the rows without it, and saves the preference only when it changes', async () => {
    const stored = JSON.stringify({
      version: 2,
      rows: [{ id: 'r', sections: [{ id: 'a' }, { id: 'b' }], widths: [1, 3] }, { id: 's', sections: [{ id: 'p', source: 'auto', autoSource: 'stragglers' }] }]
    });
    const { store, set, preferenceSaves } = world({ w: stored });
    set({ pm: true, pin: true });
    await store.load('w');
    store.setStragglersPinned(true);
    store.setStragglersPinned(false);
    expect(shapes(store.rows)).toEqual(['r:a,b|2']);
    expect(preferenceSaves).toEqual([false]);
  });

  it('unpinned while not pinned, leaves the default as it is and writes nothing', async () => {
    const { store, writes } = world({ w: null });
    await store.load('w');
    store.setStragglersPinned(false);
    vi.advanceTimersByTime(300);
    await settle();
    expect([store.isCustomized, writes]).toEqual([false, []]);
  });
});
