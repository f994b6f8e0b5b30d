import { describe, expect, it } from 'vitest';
import { columnMove, groupByOptions, groupByStatuses, groupIntoColumns } from './board';

type Item = { id: string; value?: unknown; status?: string };
const items: Item[] = [
  { id: 'a', value: 'Lu' },
  { id: 'b', value: 'Retiré' },
  { id: 'c', value: 'À lire' },
  { id: 'd' },
  { id: 'e', value: 'Lu' },
  { id: 'f', value: ['Lu'] }
];

describe('board grouping', () => {
  it('puts objects under their option in incoming order, the rest (removed option, empty, not a text) uncategorized', () => {
    const grouping = groupByOptions(items, ['À lire', 'Lu'], (item) => item.value);
    expect(grouping.columns.map((column) => [column.key, column.label, column.color, column.objects.map((o) => o.id)])).toEqual([
      ['À lire', 'À lire', null, ['c']],
      ['Lu', 'Lu', null, ['a', 'e']]
    ]);
    expect(grouping.uncategorized.map((o) => o.id)).toEqual(['b', 'd', 'f']);
  });

  it('groups tasks by the active statuses with their labels and colours', () => {
    const tasks: Item[] = [{ id: 't1', status: 'doing' }, { id: 't2' }, { id: 't3', status: 'todo' }];
    const grouping = groupByStatuses(
      tasks,
      [
        { id: 'todo', label: 'À faire', color: null },
        { id: 'doing', label: 'En cours', color: '#f80' }
      ],
      (task) => task.status
    );
    expect(grouping.columns.map((c) => [c.key, c.label, c.color, c.objects.map((o) => o.id)])).toEqual([
      ['todo', 'À faire', null, ['t3']],
      ['doing', 'En cours', '#f80', ['t1']]
    ]);
    expect(grouping.uncategorized.map((o) => o.id)).toEqual(['t2']);
  });

  it('a key listed twice fills its first column only', () => {
    const twice = [
      { key: 'k', label: 'K', color: null },
      { key: 'k', label: 'K bis', color: null }
    ];
    expect(groupIntoColumns([{ id: 'x' }], twice, () => 'k').columns.map((column) => column.objects.length)).toEqual([1, 0]);
  });

  it('sends an unknown key to uncategorized', () => {
    expect(groupIntoColumns([{ id: 'x' }], [{ key: 'k', label: 'K', color: null }], () => 'other').uncategorized).toEqual([{ id: 'x' }]);
  });
});

describe('columnMove', () => {
  const grouping = groupByOptions(items, ['À lire', 'Lu'], (item) => item.value);
  const cases: [string, string, string, { id: string; target: string } | null][] = [
    ['another column', 'a', 'À lire', { id: 'a', target: 'À lire' }],
    ['a removed option to a column', 'b', 'Lu', { id: 'b', target: 'Lu' }],
    ['its own column', 'a', 'Lu', null],
    ['a key that is no column', 'a', 'Sans catégorie', null],
    ['an id that is not an object of the board', 'elsewhere', 'Lu', null],
    ['an empty id', '', 'Lu', null]
  ];
  it.each(cases)('%s', (_label, id, target, expected) => {
    const move = columnMove(grouping, id, target);
    expect(move && { id: move.object.id, target: move.targetKey }).toEqual(expected);
  });
});
