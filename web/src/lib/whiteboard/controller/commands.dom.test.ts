import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, elementSnapshot, insertElement } from '../model/document';
import { frontBackChanges } from './commands';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();
type Seed = Record<string, unknown> & { id: string; type: string };
const seed = (doc: Y.Doc, ...elements: Seed[]) => {
  for (const element of elements) insertElement(doc, element, 'seed');
};
const field = (doc: Y.Doc, id: string, key: string) => boardElements(doc).get(id)?.get(key);
const zs = (doc: Y.Doc, ...ids: string[]) => ids.map((id) => field(doc, id, 'z'));
const note = (id: string, x: number, y: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'note', x, y, width: 100, height: 80, ...extra });

describe('stacking order', () => {
  it('to the front numbers the selection from the highest z plus one, keeping its order; to the back below the lowest', () => {
    expect(frontBackChanges([{ id: 'c', z: 9 }, { id: 'a', z: 2 }, { id: 'b', z: 5 }], 'front', 0, 12)).toEqual([
      { id: 'a', z: 13 },
      { id: 'b', z: 14 },
      { id: 'c', z: 15 }
    ]);
    expect(frontBackChanges([{ id: 'a', z: 2 }, { id: 'b', z: 5 }], 'back', -3, 12)).toEqual([
      { id: 'a', z: -5 },
      { id: 'b', z: -4 }
    ]);
  });

  it.each([
    ['front', [13, 14, 15]],
    ['back', [-3, -2, -1]]
  ] as const)('%s on the board is one undo step', (kind, expected) => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { z: 2 }), note('b', 0, 0, { z: 5 }), note('c', 0, 0, { z: 9 }), note('top', 500, 0, { z: 12 }), note('low', 900, 0, { z: 0 }));
    made.controller.setSelection(['c', 'a', 'b']);
    if (kind === 'front') made.controller.bringSelectionToFront();
    else made.controller.sendSelectionToBack();
    expect(zs(made.doc, 'a', 'b', 'c')).toEqual(expected);
    made.controller.undo();
    expect(zs(made.doc, 'a', 'b', 'c')).toEqual([2, 5, 9]);
  });

  it('A, B and C at z 1: A forward leaves no room, so the board becomes B, A, C and only A and C are written', () => {
    const made = board();
    seed(made.doc, note('A', 0, 0, { z: 1 }), note('B', 10, 10, { z: 1 }), note('C', 20, 20, { z: 1 }));
    const writes: string[] = [];
    boardElements(made.doc).observeDeep((events) => {
      for (const event of events) if (event.path.length === 1) writes.push(String(event.path[0]));
    });
    made.controller.setSelection(['A']);
    made.controller.bringSelectionForward();
    expect(zs(made.doc, 'B', 'A', 'C')).toEqual([1, 2, 3]);
    expect(writes.sort()).toEqual(['A', 'C']);
  });

  it('forward jumps over a whole overlapping group in one step', () => {
    const made = board();
    seed(
      made.doc,
      note('a', 0, 0, { z: 1 }),
      note('g1', 20, 20, { z: 2, groupId: 'g' }),
      note('g2', 400, 400, { z: 3, groupId: 'g' }),
      note('far', 800, 0, { z: 4 })
    );
    made.controller.setSelection(['a']);
    made.controller.bringSelectionForward();
    const z = (id: string) => field(made.doc, id, 'z') as number;
    expect(z('a')).toBeGreaterThan(z('g2'));
    expect(z('a')).toBeLessThan(z('far'));
  });

  it('nothing selected, everything selected or already on top writes nothing', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { z: 1 }), note('b', 0, 0, { z: 2 }));
    const changes = vi.fn();
    made.doc.on('update', changes);
    made.controller.bringSelectionForward();
    made.controller.setSelection(['a', 'b']);
    made.controller.bringSelectionForward();
    made.controller.setSelection(['b']);
    made.controller.bringSelectionForward();
    expect(changes).not.toHaveBeenCalled();
  });
});

describe('lock and groups', () => {
  it('a mixed selection locks both, locking again unlocks both, each with its notice', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc, note('a', 0, 0, { locked: true }), note('b', 200, 0));
    made.controller.setSelection(['a', 'b']);
    made.controller.toggleLockSelection();
    expect([field(made.doc, 'a', 'locked'), field(made.doc, 'b', 'locked')]).toEqual([true, true]);
    expect(made.controller.transformer.nodes()).toHaveLength(0);
    made.controller.toggleLockSelection();
    expect([field(made.doc, 'a', 'locked'), field(made.doc, 'b', 'locked')]).toEqual([false, false]);
    expect(onNotify.mock.calls.map((call) => call[0])).toEqual(['Verrouillé', 'Déverrouillé']);
  });

  it('groups two or more under one new id, ungroups by removing the key', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { groupId: 'old' }), note('b', 200, 0), note('c', 400, 0));
    made.controller.setSelection(['a']);
    made.controller.groupSelection();
    expect(field(made.doc, 'a', 'groupId')).toBe('old');
    made.controller.setSelection(['a', 'b']);
    made.controller.groupSelection();
    const id = field(made.doc, 'a', 'groupId');
    expect(id).not.toBe('old');
    expect(field(made.doc, 'b', 'groupId')).toBe(id);
    made.controller.setSelection(['a']);
    made.controller.ungroupSelection();
    expect(boardElements(made.doc).get('a')!.has('groupId')).toBe(false);
    expect(field(made.doc, 'b', 'groupId')).toBe(id);
  });

  it('select all takes unlocked elements, widened to groups', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { groupId: 'g' }), note('b', 200, 0, { groupId: 'g' }), note('l', 400, 0, { locked: true }), note('c', 600, 0));
    made.controller.selectAll();
    expect(made.controller.getSelection().sort()).toEqual(['a', 'b', 'c']);
  });
});

describe('duplication', () => {
  it('(16, 16) first, then the step the user gave the previous copy, in one undo step each', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0));
    made.controller.setSelection(['a']);
    made.controller.duplicateSelection();
    const [first] = made.controller.getSelection();
    expect([field(made.doc, first, 'x'), field(made.doc, first, 'y')]).toEqual([16, 16]);
    boardElements(made.doc).get(first)!.set('x', 116);
    made.controller.duplicateSelection();
    const [second] = made.controller.getSelection();
    expect([field(made.doc, second, 'x'), field(made.doc, second, 'y')]).toEqual([232, 32]);
    expect(field(made.doc, second, 'z') as number).toBeGreaterThan(field(made.doc, first, 'z') as number);
    made.controller.undo();
    expect(boardElements(made.doc).has(second)).toBe(false);
    expect(boardElements(made.doc).has(first)).toBe(true);
  });

  it.each([
    ['one member of a group', ['a'], (copies: string[][]) => expect(copies[0][1]).toBeUndefined()],
    ['the whole group', ['a', 'b'], (copies: string[][]) => {
      expect(copies[0][1]).toBeTruthy();
      expect(copies[0][1]).not.toBe('g');
      expect(copies[1][1]).toBe(copies[0][1]);
    }]
  ])('copies of %s', (_name, selected, check) => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { groupId: 'g' }), note('b', 200, 0, { groupId: 'g' }));
    made.controller.setSelection(selected);
    made.controller.duplicateSelection();
    check(made.controller.getSelection().map((id) => [id, field(made.doc, id, 'groupId') as string]));
  });

  it('a locked element is copied unlocked; copied frames get free names', () => {
    const made = board();
    seed(
      made.doc,
      note('l', 0, 0, { locked: true }),
      { id: 'f', type: 'frame', name: 'Plan', x: 1000, y: 0, width: 300, height: 200 },
      { id: 'u', type: 'frame', name: '  ', x: 2000, y: 0, width: 300, height: 200 }
    );
    made.controller.setSelection(['l', 'f', 'u']);
    made.controller.duplicateSelection();
    const copies = made.controller.getSelection();
    expect(copies).toHaveLength(3);
    expect(copies.map((id) => field(made.doc, id, 'locked') ?? false)).toEqual([false, false, false]);
    expect(copies.map((id) => field(made.doc, id, 'name')).filter(Boolean).sort()).toEqual(['Frame 1', 'Plan (2)']);
  });

  it('a copied frame alone is stacked behind what it now encloses; one copied with its content stays above it', () => {
    const made = board();
    seed(made.doc, { id: 'f', type: 'frame', name: 'F', x: 0, y: 0, width: 300, height: 300, z: 1 }, note('n', 100, 100, { z: 5 }), note('far', 2000, 0, { z: 9 }));
    made.controller.setSelection(['f']);
    made.controller.duplicateSelection();
    const [alone] = made.controller.getSelection();
    expect(field(made.doc, alone, 'z') as number).toBeLessThan(5);
    made.controller.setSelection(['f', 'n']);
    made.controller.duplicateSelection();
    const copies = made.controller.getSelection();
    const [frameCopy] = copies.filter((id) => field(made.doc, id, 'type') === 'frame');
    const [noteCopy] = copies.filter((id) => field(made.doc, id, 'type') === 'note');
    expect(field(made.doc, frameCopy, 'z') as number).toBeGreaterThan(9);
    expect(field(made.doc, noteCopy, 'z') as number).toBeGreaterThan(field(made.doc, frameCopy, 'z') as number);
  });

  it('a frame copied with the empty frame inside it keeps that copy above its own', () => {
    const made = board();
    seed(
      made.doc,
      { id: 'outer', type: 'frame', name: 'A', x: 0, y: 0, width: 600, height: 400, z: 1 },
      { id: 'inner', type: 'frame', name: 'B', x: 50, y: 50, width: 200, height: 150, z: 2 }
    );
    made.controller.setSelection(['outer', 'inner']);
    made.controller.duplicateSelection();
    const copies = made.controller.getSelection();
    const byName = (name: string) => copies.find((id) => (field(made.doc, id, 'name') as string).startsWith(name))!;
    expect(field(made.doc, byName('B'), 'z') as number).toBeGreaterThan(field(made.doc, byName('A'), 'z') as number);
  });

  it.each([
    ['duplicated', (made: TestBoard) => made.controller.duplicateSelection()],
    [
      'cloned as a paste or an Alt-copy is',
      (made: TestBoard) => {
        const records = ['a', 'b', 'ab'].map((id) => ({ ...elementSnapshot(boardElements(made.doc).get(id)!), id }));
        made.controller.history.atomic(() => made.controller.setSelection(made.controller.commands.cloneFromSnapshots(records, 16, 16)));
      }
    ]
  ])('a connector %s stacked just under the copies it joins', (_label, copy) => {
    const made = board();
    seed(made.doc, note('a', 0, 0, { z: 3 }), note('b', 300, 0, { z: 5 }), { id: 'ab', type: 'connector', from: 'a', to: 'b', x1: 0, y1: 0, x2: 0, y2: 0, z: 10 });
    made.controller.setSelection(['a', 'b', 'ab']);
    copy(made);
    const copies = made.controller.getSelection();
    const [link] = copies.filter((id) => field(made.doc, id, 'type') === 'connector');
    const lowest = Math.min(...copies.filter((id) => id !== link).map((id) => field(made.doc, id, 'z') as number));
    expect(field(made.doc, link, 'z')).toBe(lowest - 0.5);
  });

  it('a connector between copied notes follows the copies; one to an outside note stays on it', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0), note('b', 300, 0), note('out', 600, 0), { id: 'ab', type: 'connector', from: 'a', to: 'b', x1: 0, y1: 0, x2: 0, y2: 0 }, { id: 'bo', type: 'connector', from: 'b', to: 'out', x1: 0, y1: 0, x2: 0, y2: 0 });
    made.controller.setSelection(['a', 'b', 'ab', 'bo']);
    made.controller.duplicateSelection();
    const copies = made.controller.getSelection();
    const connectors = copies.filter((id) => field(made.doc, id, 'type') === 'connector');
    const notes = new Set(copies.filter((id) => field(made.doc, id, 'type') === 'note'));
    const ends = connectors.map((id) => [field(made.doc, id, 'from'), field(made.doc, id, 'to')]);
    expect(ends.filter(([from, to]) => notes.has(from as string) && notes.has(to as string))).toHaveLength(1);
    expect(ends.filter(([from, to]) => notes.has(from as string) && to === 'out')).toHaveLength(1);
  });
});

describe('flipping', () => {
  it('a shape turned 30° mirrors to −30 with flipX, and twice is back where it was', () => {
    const made = board();
    seed(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 100, y: 50, width: 120, height: 80, rotation: 30 }, note('n', 500, 0));
    made.controller.setSelection(['s', 'n']);
    made.controller.flipSelection('horizontal');
    expect(field(made.doc, 's', 'rotation')).toBe(-30);
    expect(field(made.doc, 's', 'flipX')).toBe(true);
    made.controller.flipSelection('horizontal');
    expect(field(made.doc, 's', 'rotation')).toBe(30);
    expect(field(made.doc, 's', 'flipX')).toBe(false);
    expect(field(made.doc, 's', 'x')).toBeCloseTo(100, 6);
    expect(field(made.doc, 's', 'y')).toBeCloseTo(50, 6);
  });

  it('an attached end changes side; a free end moves only on a selected connector', () => {
    const made = board();
    seed(
      made.doc,
      { id: 'img', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 100 },
      { id: 'sel', type: 'connector', from: 'img', fromAnchor: 'left', to: null, x1: 0, y1: 50, x2: -100, y2: 50 },
      { id: 'other', type: 'connector', from: null, to: 'img', toAnchor: 'top', toT: 0.2, x1: 300, y1: 300, x2: 20, y2: 0 }
    );
    made.controller.setSelection(['img', 'sel']);
    made.controller.flipSelection('horizontal');
    expect([field(made.doc, 'sel', 'fromAnchor'), field(made.doc, 'sel', 'fromT')]).toEqual(['right', 0.5]);
    expect(field(made.doc, 'sel', 'x2')).toBe(200);
    expect(field(made.doc, 'other', 'toAnchor')).toBe('top');
    expect(field(made.doc, 'other', 'toT')).toBeCloseTo(0.8, 9);
    expect(field(made.doc, 'other', 'x1')).toBe(300);
  });

  it('a locked connector in the selection keeps its free ends where they are', () => {
    const made = board();
    seed(
      made.doc,
      { id: 's', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 100 },
      { id: 'held', type: 'connector', from: null, to: null, x1: 10, y1: 10, x2: 60, y2: 10, locked: true }
    );
    made.controller.setSelection(['s', 'held']);
    made.controller.flipSelection('horizontal');
    expect(field(made.doc, 's', 'flipX')).toBe(true);
    expect(['x1', 'y1', 'x2', 'y2'].map((key) => field(made.doc, 'held', key))).toEqual([10, 10, 60, 10]);
  });

  it('locked elements are left out and counted', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 0, y: 0, width: 10, height: 10, locked: true });
    made.controller.setSelection(['s']);
    made.controller.flipSelection('vertical');
    expect(field(made.doc, 's', 'flipY')).toBeUndefined();
    expect(onNotify).toHaveBeenCalledWith('Élément verrouillé', undefined);
  });
});

describe('read-only boards', () => {
  it('change nothing', () => {
    const doc = boardsPerTestDoc();
    const made = board({ doc, readonly: true });
    made.controller.setSelection(['a']);
    const changes = vi.fn();
    doc.on('update', changes);
    for (const run of [
      () => made.controller.bringSelectionToFront(),
      () => made.controller.toggleLockSelection(),
      () => made.controller.duplicateSelection(),
      () => made.controller.flipSelection('horizontal'),
      () => made.controller.groupSelection()
    ])
      run();
    expect(changes).not.toHaveBeenCalled();
  });
});

function boardsPerTestDoc(): Y.Doc {
  const made = board();
  seed(made.doc, note('a', 0, 0), note('b', 200, 0));
  return made.doc;
}
