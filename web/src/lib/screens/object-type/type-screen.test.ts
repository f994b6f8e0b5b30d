import { describe, expect, it, vi } from 'vitest';
import type { ObjectRecord } from '$lib/api/records';
import { newTypeDefinition, type PropertyDefinition } from '$lib/api/values';
import { committedName, createDescriptionSaver, gridObjects, missingDefinitions, objectsHeading, swappedOrder, typeScreenRights } from './type-screen';

const definition = (name: string, id = name): PropertyDefinition => ({ ...newTypeDefinition('t', 0), id, name });

describe('typeScreenRights', () => {
  it.each([
    ['page', false, { identity: false, createView: true, createObjects: true, editValues: true }],
    ['whiteboard', false, { identity: false, createView: true, createObjects: false, editValues: true }],
    ['task', false, { identity: false, createView: true, createObjects: false, editValues: true }],
    ['t-livre', false, { identity: true, createView: true, createObjects: true, editValues: true }],
    ['t-livre', true, { identity: false, createView: false, createObjects: false, editValues: false }]
  ])('%s, viewer %s', (typeId, viewer, expected) => {
    expect(typeScreenRights(viewer, typeId)).toEqual(expected);
  });
});

describe('committedName', () => {
  it.each([
    ['   ', 'Livre', null],
    ['Livre', 'Livre', null],
    ['  Livre ', 'Livre', null],
    [' Roman ', 'Livre', 'Roman']
  ])('%j over %j', (draft, stored, expected) => {
    expect(committedName(draft, stored)).toBe(expected);
  });
});

it('titles the objects with the name when the plural is empty', () => {
  expect(objectsHeading({ name: 'Livre', pluralName: '' }, 3)).toBe('Livre (3)');
  expect(objectsHeading({ name: 'Livre', pluralName: 'Livres' }, 0)).toBe('Livres (0)');
});

it('sorts the grid in French order and keeps only the incomplete when asked', () => {
  const object = (id: string, name: string) => ({ id, name }) as ObjectRecord;
  const objects = [object('1', 'éclair'), object('2', 'Zèbre'), object('3', 'abeille'), object('4', 'item 10'), object('5', 'item 9')];
  expect(gridObjects(objects, false, new Set()).map((o) => o.name)).toEqual(['abeille', 'éclair', 'item 9', 'item 10', 'Zèbre']);
  expect(gridObjects(objects, true, new Set(['2', '3'])).map((o) => o.id)).toEqual(['3', '2']);
});

it('lends only the definitions whose name this type lacks, in any case', () => {
  expect(missingDefinitions([definition('Auteur'), definition('ISBN')], [definition('auteur'), definition('isbn')])).toEqual([]);
  expect(missingDefinitions([definition('Auteur'), definition('Pages')], [definition('AUTEUR')]).map((d) => d.name)).toEqual(['Pages']);
});

it.each([
  [0, -1, null],
  [2, 1, null],
  [0, 1, ['b', 'a', 'c']],
  [2, -1, ['a', 'c', 'b']]
] as const)('swaps row %i by %i', (index, delta, expected) => {
  expect(swappedOrder(['a', 'b', 'c'], index, delta)).toEqual(expected);
});

describe('the description saver', () => {
  function saver(stored: Record<string, string> = {}) {
    vi.useFakeTimers();
    const saved: [string, string][] = [];
    const made = createDescriptionSaver({
      stored: (id) => stored[id] ?? '',
      save: (id, text) => saved.push([id, text]),
      clock: { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) }
    });
    return { made, saved };
  }

  it('saves 600 ms after the last key, trimmed', () => {
    const { made, saved } = saver();
    made.type('a', 'Des');
    vi.advanceTimersByTime(500);
    made.type('a', ' Des livres ');
    vi.advanceTimersByTime(599);
    expect(saved).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(saved).toEqual([['a', 'Des livres']]);
    vi.useRealTimers();
  });

  it('saves to the first type when typing goes on for another within 600 ms', () => {
    const { made, saved } = saver();
    made.type('a', 'Pour a');
    vi.advanceTimersByTime(200);
    made.type('b', 'Pour b');
    expect(saved).toEqual([['a', 'Pour a']]);
    made.flush();
    expect(saved).toEqual([['a', 'Pour a'], ['b', 'Pour b']]);
    vi.useRealTimers();
  });

  it('writes nothing when the text equals the stored one', () => {
    const { made, saved } = saver({ a: 'Même' });
    made.type('a', ' Même ');
    made.flush();
    expect(saved).toEqual([]);
    vi.useRealTimers();
  });
});
