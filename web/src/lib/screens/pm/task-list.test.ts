import { describe, expect, it } from 'vitest';
import type { PmTask } from '$lib/api/commands/pm';
import { createFrozenOrder, nextSort, sortTasks, type SortContext, type SortState } from './task-list';

const task = (id: string, over: Partial<PmTask> = {}): PmTask => ({
  id, title: id, type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: 1,
  status_changed_at: 1, number: 1, ...over
});
const names: Record<string, string> = { w1: 'Zèbre', w2: 'Éléphant', w3: 'arbre' };
const ranks: Record<string, number> = { todo: 0, doing: 1, done: 2, s1: 1, s2: 2, s10: 10 };
const context: SortContext = { workstreamName: (id) => (id ? (names[id] ?? '') : ''), statusRank: (id) => ranks[id] ?? 3 };
const ids = (tasks: readonly { id: string }[]) => tasks.map((t) => t.id);
const asc = (key: SortState['key']): SortState => ({ key, direction: 'asc' });
const desc = (key: SortState['key']): SortState => ({ key, direction: 'desc' });

describe('task table comparisons', () => {
  const accents = [task('a', { title: 'école' }), task('b', { title: 'Zoo' }), task('c', { title: 'étage' }), task('d', { title: 'abri' })];
  const workstreams = [task('a', { workstream_id: 'w1' }), task('b', { workstream_id: 'gone' }), task('c', { workstream_id: 'w2' }), task('d', { workstream_id: null }), task('e', { workstream_id: 'w3' })];
  const statuses = [task('a', { status: 'done' }), task('b', { status: 'vanished' }), task('c', { status: 'todo' }), task('d', { status: 'doing' })];
  const deadlines = [task('a', { deadline: '2026-03-10' }), task('b'), task('c', { deadline: '2026-01-02' }), task('d'), task('e', { deadline: '2026-03-10' })];
  it.each([
    ['titles with accents, French order', accents, asc('title'), ['d', 'a', 'c', 'b']],
    ['titles descending', accents, desc('title'), ['b', 'c', 'a', 'd']],
    ['workstream gone or none counts as an empty name', workstreams, asc('workstream'), ['b', 'd', 'e', 'c', 'a']],
    ['a vanished status ranks after every existing one', statuses, asc('status'), ['c', 'd', 'a', 'b']],
    ['deadlines ascending: undated last, ties in input order', deadlines, asc('deadline'), ['c', 'a', 'e', 'b', 'd']],
    ['deadlines descending: undated first, ties in input order', deadlines, desc('deadline'), ['b', 'd', 'a', 'e', 'c']],
    ['no key keeps the input order', deadlines, asc(null), ['a', 'b', 'c', 'd', 'e']],
    // Ranks are numbers: the tenth status comes after the third, not between the first and the second.
    ['statuses by rank as a number', [task('a', { status: 's10' }), task('b', { status: 's2' }), task('c', { status: 's1' })], asc('status'), ['c', 'b', 'a']]
  ])('%s', (_case, tasks, sort, expected) => {
    expect(ids(sortTasks(tasks, sort, context))).toEqual(expected);
  });

  it('a heading flips its own direction, another key starts ascending', () => {
    expect(nextSort(asc('title'), 'title')).toEqual(desc('title'));
    expect(nextSort(desc('title'), 'title')).toEqual(asc('title'));
    expect(nextSort(desc('title'), 'deadline')).toEqual(asc('deadline'));
  });
});

describe('frozen row order', () => {
  const start = [task('a', { deadline: '2026-03-01' }), task('b', { deadline: '2026-02-01' }), task('c')];
  const rowsOf = (order: ReturnType<typeof createFrozenOrder>, tasks: PmTask[], matching: PmTask[], sort: SortState, filterKey = 'k') =>
    order.rows({ tasks, matching, filterKey, sort, context }).map((row) => (row.filteredOut ? `(${row.task.id})` : row.task.id));

  it('a status change that stops a task matching keeps its row, dimmed, until the next recomputation', () => {
    const order = createFrozenOrder();
    expect(rowsOf(order, start, start, asc('deadline'))).toEqual(['b', 'a', 'c']);
    const changed = start.map((t) => (t.id === 'a' ? { ...t, status: 'done' } : t));
    const matching = changed.filter((t) => t.status !== 'done');
    expect(rowsOf(order, changed, matching, asc('deadline'))).toEqual(['b', '(a)', 'c']);
    // A new deadline does not move a row either.
    const moved = changed.map((t) => (t.id === 'c' ? { ...t, deadline: '2026-01-01' } : t));
    expect(rowsOf(order, moved, moved.filter((t) => t.status !== 'done'), asc('deadline'))).toEqual(['b', '(a)', 'c']);
    // The sort changes: recomputed from what matches now.
    expect(rowsOf(order, moved, moved.filter((t) => t.status !== 'done'), desc('deadline'))).toEqual(['b', 'c']);
  });

  it('creating or deleting a task re-sorts at once', () => {
    const order = createFrozenOrder();
    rowsOf(order, start, start, asc('deadline'));
    const edited = start.map((t) => (t.id === 'c' ? { ...t, deadline: '2026-01-01' } : t));
    expect(rowsOf(order, edited, edited, asc('deadline'))).toEqual(['b', 'a', 'c']);
    const created = [...edited, task('d', { deadline: '2026-02-15' })];
    expect(rowsOf(order, created, created, asc('deadline'))).toEqual(['c', 'b', 'd', 'a']);
    const deleted = created.filter((t) => t.id !== 'b');
    expect(rowsOf(order, deleted, deleted, asc('deadline'))).toEqual(['c', 'd', 'a']);
  });

  it('a filter change re-sorts; a task starting to match waits for it', () => {
    const order = createFrozenOrder();
    expect(rowsOf(order, start, [start[0]], asc('deadline'), 'type=x')).toEqual(['a']);
    const typed = start.map((t) => (t.id === 'b' ? { ...t, type_id: 'x' } : t));
    expect(rowsOf(order, typed, [typed[0], typed[1]], asc('deadline'), 'type=x')).toEqual(['a']);
    expect(rowsOf(order, typed, typed, asc('deadline'), 'none')).toEqual(['b', 'a', 'c']);
  });

  it('another key, in the same direction, re-sorts', () => {
    const order = createFrozenOrder();
    expect(rowsOf(order, start, start, asc('deadline'))).toEqual(['b', 'a', 'c']);
    expect(rowsOf(order, start, start, asc('title'))).toEqual(['a', 'b', 'c']);
  });

  it('the same tasks in another order keep their rows; one task swapped for another re-sorts', () => {
    const order = createFrozenOrder();
    rowsOf(order, start, start, asc('deadline'));
    const edited = [start[2], { ...start[0], deadline: '2026-01-01' }, start[1]];
    expect(rowsOf(order, edited, edited, asc('deadline'))).toEqual(['b', 'a', 'c']);
    const swapped = [edited[0], edited[1], task('d', { deadline: '2025-12-01' })];
    expect(rowsOf(order, swapped, swapped, asc('deadline'))).toEqual(['d', 'a', 'c']);
  });

  it('a task that leaves the scope is skipped without a recomputation of the others', () => {
    const order = createFrozenOrder();
    rowsOf(order, start, start, asc(null));
    expect(order.rowIds).toEqual(['a', 'b', 'c']);
    // The same set arrives with 'b' archived out of the scope: the set changed, so a recomputation runs.
    const scope = start.filter((t) => t.id !== 'b');
    expect(rowsOf(order, scope, scope, asc(null))).toEqual(['a', 'c']);
  });
});
