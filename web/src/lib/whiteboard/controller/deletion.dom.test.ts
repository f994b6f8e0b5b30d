import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, insertElement } from '../model/document';
import { deleteSelection, lockedNotice, removalSet } from './deletion';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();

function seed(doc: Y.Doc): void {
  const add = (element: Record<string, unknown> & { id: string; type: string }) => insertElement(doc, element, 'seed');
  add({ id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 });
  add({ id: 'b', type: 'note', x: 300, y: 0, width: 100, height: 80 });
  add({ id: 'l1', type: 'note', x: 0, y: 300, width: 100, height: 80, locked: true });
  add({ id: 'l2', type: 'shape', x: 300, y: 300, width: 100, height: 80, locked: true });
  add({ id: 'ab', type: 'connector', from: 'a', to: 'b' });
  add({ id: 'bl', type: 'connector', from: 'l1', to: 'b' });
  add({ id: 'free', type: 'connector', x1: 0, y1: 0, x2: 50, y2: 50 });
}

describe('the lock notice', () => {
  it.each([
    [1, 'Élément verrouillé'],
    [2, '2 éléments verrouillés'],
    [12, '12 éléments verrouillés']
  ])('%s → %s', (count, text) => {
    expect(lockedNotice(count)).toBe(text);
  });
});

describe('what a deletion removes', () => {
  const fields: Record<string, { type: string; locked?: boolean; from?: string; to?: string }> = {
    a: { type: 'note' },
    l: { type: 'note', locked: true },
    c1: { type: 'connector', from: 'a', to: 'x' },
    c2: { type: 'connector', from: 'x', to: 'l' },
    c3: { type: 'connector', from: 'gone', to: 'a' }
  };
  const all = () => Object.entries(fields);

  it('keeps locked elements, counts them, and takes the connectors of what goes', () => {
    const result = removalSet(['a', 'l', 'gone'], (id) => fields[id] ?? null, all());
    expect([...result.ids].sort()).toEqual(['a', 'c1', 'c3', 'gone']);
    expect(result.locked).toBe(1);
  });

  it('removes nothing when only locked elements are selected', () => {
    expect(removalSet(['l'], (id) => fields[id] ?? null, all())).toEqual({ ids: new Set(), locked: 1 });
  });

  it('lets the mind-map step widen the set before connectors are gathered', () => {
    const result = removalSet(['x'], (id) => fields[id] ?? null, all(), (ids) => ids.add('a'));
    expect([...result.ids].sort()).toEqual(['a', 'c1', 'c2', 'c3', 'x']);
  });
});

describe('deleting the selection', () => {
  it('keeps locked elements and reports them, removes attached connectors, in one undo step', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc);
    made.controller.selection.selectIds(['a', 'l1', 'l2']);
    deleteSelection(made.controller, made.controller.selection);
    const left = [...boardElements(made.doc).keys()].sort();
    expect(left).toEqual(['b', 'bl', 'free', 'l1', 'l2']);
    expect(onNotify.mock.calls).toEqual([['2 éléments verrouillés', undefined]]);
    expect([...made.controller.selection.ids]).toEqual([]);
    expect(made.controller.nodes.has('a')).toBe(false);
    made.controller.history.undo();
    expect([...boardElements(made.doc).keys()].sort()).toEqual(['a', 'ab', 'b', 'bl', 'free', 'l1', 'l2']);
    expect([...made.controller.selection.ids].sort()).toEqual(['a', 'l1', 'l2']);
  });

  it('with only locked elements selected shows the notice and deletes nothing', () => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made.doc);
    made.controller.selection.selectIds(['l1']);
    deleteSelection(made.controller, made.controller.selection);
    expect(boardElements(made.doc).size).toBe(7);
    expect(onNotify).toHaveBeenCalledWith('Élément verrouillé', undefined);
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it('does nothing on a read-only board', () => {
    const made = board({ readonly: true });
    seed(made.doc);
    made.controller.selection.selectIds(['a']);
    deleteSelection(made.controller, made.controller.selection);
    expect(boardElements(made.doc).size).toBe(7);
  });
});
