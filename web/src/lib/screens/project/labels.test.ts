import { describe, expect, it } from 'vitest';
import { colorInputValue, deletionText, LABEL_PALETTE, labelDotColor, movedLabels, newLabel, renamedLabel, tasksUsing, type Label } from './labels';

const label = (id: string, position: number, name = id, color = '#6b7fd7'): Label => ({ id, name, color, position });
const list = (...positions: number[]) => positions.map((position, i) => label(`l${i}`, position));

describe('a new label', () => {
  it.each([
    { labels: [], colour: LABEL_PALETTE[0], position: 0 },
    { labels: list(0, 4, 2), colour: LABEL_PALETTE[3], position: 5 },
    { labels: list(0, 1, 2, 3, 4, 5, 6, 7, 8, 9), colour: LABEL_PALETTE[0], position: 10 },
    { labels: list(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), colour: LABEL_PALETTE[2], position: 12 },
    { labels: list(-3, -5), colour: LABEL_PALETTE[2], position: -2 }
  ])('after $labels.length labels takes $colour at $position', ({ labels, colour, position }) => {
    expect(newLabel(labels, '  Recette ', 'id-1')).toEqual({ id: 'id-1', name: 'Recette', color: colour, position });
  });

  it('is nothing for blanks', () => {
    expect(newLabel([], ' \t ', 'id-1')).toBeNull();
  });
});

describe('renaming', () => {
  it.each([
    ['  Bug  ', null],
    ['   ', null],
    ['', null],
    [' Anomalie ', 'Anomalie']
  ])('%j gives %j', (text, name) => {
    const renamed = renamedLabel(label('t', 3, 'Bug', '#d76b6b'), text);
    expect(renamed).toEqual(name === null ? null : { id: 't', name, color: '#d76b6b', position: 3 });
  });
});

describe('moving', () => {
  const ids = (labels: Label[]) => labels.map((l) => `${l.id}@${l.position}`);

  it.each([
    { step: -1 as const, id: 'l0', saves: [] },
    { step: 1 as const, id: 'l2', saves: [] },
    { step: -1 as const, id: 'missing', saves: [] },
    // The moved label first, with its neighbour's position; then the neighbour with the former one.
    { step: -1 as const, id: 'l1', saves: ['l1@0', 'l0@5'] },
    { step: 1 as const, id: 'l1', saves: ['l1@9', 'l2@5'] }
  ])('$id by $step saves $saves', ({ step, id, saves }) => {
    expect(ids(movedLabels(list(0, 5, 9), id, step))).toEqual(saves);
  });

  it('labels sharing a position are numbered afresh, so the move happens', () => {
    // Two labels added at once on two machines, both at 1.
    expect(ids(movedLabels(list(0, 1, 1, 2), 'l2', -1))).toEqual(['l1@2', 'l3@3']);
    expect(ids(movedLabels(list(0, 1, 1), 'l1', 1))).toEqual(['l1@2']);
  });
});

describe('tasks carrying a label', () => {
  const tasks = [
    { type_id: 't1', disciplines: '["d1","d2"]' },
    { type_id: 't1', disciplines: '[]' },
    { type_id: null, disciplines: 'not json' },
    { type_id: 't2', disciplines: '{"d1":true}' },
    { type_id: 't1', disciplines: '["d1"]' }
  ];
  it.each([
    ['type', 't1', 3],
    ['type', 't3', 0],
    ['discipline', 'd1', 2],
    ['discipline', 'd2', 1]
  ] as const)('%s %s: %i', (kind, id, count) => {
    expect(tasksUsing(tasks, kind, id)).toBe(count);
  });
});

describe('the deletion sentence', () => {
  it.each([
    ['type', 0, 'Supprimer « Bug » ?'],
    ['discipline', 0, 'Supprimer « Bug » ?'],
    ['type', 1, '1 tâche utilise ce type. Les basculer sur :'],
    ['type', 3, '3 tâches utilisent ce type. Les basculer sur :'],
    ['discipline', 1, '1 tâche porte cette étiquette — elle la perdra.'],
    ['discipline', 2, '2 tâches portent cette étiquette — elles la perdront.']
  ] as const)('%s used by %i', (kind, count, text) => {
    expect(deletionText(kind, count, 'Bug')).toBe(text);
  });
});

describe('colours from peers', () => {
  it.each([
    ['#6b7fd7', '#6b7fd7'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
    ['red;background:url(x)', 'transparent'],
    ['url(https://x/y)', 'transparent'],
    ['', 'transparent']
  ])('a dot of %j is drawn with %j', (colour, drawn) => {
    expect(labelDotColor(colour)).toBe(drawn);
  });

  it.each([
    ['#6B7FD7', '#6b7fd7'],
    ['#abc', '#000000'],
    ['rgb(1,2,3)', '#000000']
  ])('the free colour input starts %j at %j', (colour, start) => {
    expect(colorInputValue(colour)).toBe(start);
  });
});
