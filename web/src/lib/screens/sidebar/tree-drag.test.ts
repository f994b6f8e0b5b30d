import { describe, expect, it, vi } from 'vitest';
import { buildTree, type TreeNode } from '../../api/model';
import type { TreeListEntry } from '../../api/records';
import {
  applyTreeOperations,
  createRowMark,
  displayName,
  dropPositionIn,
  dropTargetAt,
  pastDragThreshold,
  planDrop,
  renamedName,
  sourceParentOf,
  type DropInfo,
  type RowHit
} from './tree-drag';

const entry = (id: string, parentEntryId: string | null, position: number, objectTypeId: string | null = 'page'): TreeListEntry => ({
  id,
  name: id,
  entryKind: objectTypeId === null ? 'folder' : objectTypeId === 'whiteboard' ? 'whiteboard' : 'object',
  parentEntryId,
  position,
  icon: null,
  objectTypeId,
  isTemplate: false
});

// root: folder (page p1 (page p2), board w1), page p3, page p4, board w2
const tree: TreeNode[] = buildTree([
  entry('folder', null, 0, null),
  entry('p1', 'folder', 0),
  entry('p2', 'p1', 0),
  entry('w1', 'folder', 1, 'whiteboard'),
  entry('p3', null, 1),
  entry('p4', null, 2),
  entry('w2', null, 3, 'whiteboard')
]);

const row = (path: string, parentPath: string, index: number, canHold = true): RowHit => ({ path, parentPath, index, canHold, top: 100, height: 20 });

describe('tree drag threshold', () => {
  it.each([
    { to: { x: 3, y: 3 }, drags: false },
    { to: { x: 0, y: 4.9 }, drags: false },
    { to: { x: 3, y: 4 }, drags: true },
    { to: { x: -5, y: 0 }, drags: true }
  ])('a press moved to $to drags: $drags', ({ to, drags }) => {
    expect(pastDragThreshold({ x: 0, y: 0 }, to)).toBe(drags);
  });
});

describe('drop position in a row (100 to 120)', () => {
  it.each([
    { y: 101, canHold: true, position: 'before' },
    { y: 105.9, canHold: true, position: 'before' },
    { y: 110, canHold: true, position: 'into' },
    { y: 113.9, canHold: true, position: 'into' },
    { y: 114.1, canHold: true, position: 'after' },
    { y: 119, canHold: true, position: 'after' },
    { y: 109, canHold: false, position: 'before' },
    { y: 110, canHold: false, position: 'after' },
    { y: 119, canHold: false, position: 'after' }
  ])('y $y, can hold children: $canHold → $position', ({ y, canHold, position }) => {
    expect(dropPositionIn({ top: 100, height: 20, canHold }, y)).toBe(position);
  });
});

describe('drop target', () => {
  it.each([
    { name: 'over nothing', hit: null, dragged: 'p3', target: null },
    { name: 'over itself', hit: row('folder', '', 0), dragged: 'folder', target: null },
    { name: 'over its own child', hit: row('p1', 'folder', 0), dragged: 'folder', target: null },
    { name: 'over its own grandchild', hit: row('p2', 'p1', 0), dragged: 'folder', target: null },
    { name: 'over its parent', hit: row('folder', '', 0), dragged: 'p1', target: 'into' },
    { name: 'over a whiteboard row (no into zone)', hit: row('w2', '', 3, false), dragged: 'p3', target: 'after' },
    { name: 'an object from a view, not in the tree', hit: row('folder', '', 0), dragged: 'elsewhere', target: 'into' }
  ])('$name', ({ hit, dragged, target }) => {
    const found = dropTargetAt(tree, hit, 110, dragged);
    expect(found?.position ?? null).toBe(target);
  });
});

const target = (targetPath: string, parentPath: string, index: number, position: DropInfo['position']): DropInfo => ({
  targetPath,
  parentPath,
  index,
  position
});

describe('applying a drop', () => {
  it.each([
    {
      name: 'into a folder: moved under it, then it is expanded',
      id: 'p3',
      source: '',
      target: target('folder', '', 0, 'into'),
      operations: [
        { kind: 'move', id: 'p3', parentId: 'folder' },
        { kind: 'expand', id: 'folder' }
      ]
    },
    {
      name: 'same parent, before an earlier sibling',
      id: 'p4',
      source: '',
      target: target('p3', '', 1, 'before'),
      operations: [{ kind: 'reorder', ids: ['folder', 'p4', 'p3', 'w2'] }]
    },
    {
      name: 'same parent, after a later sibling',
      id: 'p3',
      source: '',
      target: target('w2', '', 3, 'after'),
      operations: [{ kind: 'reorder', ids: ['folder', 'p4', 'w2', 'p3'] }]
    },
    { name: 'just after its previous sibling sends nothing', id: 'p4', source: '', target: target('p3', '', 1, 'after'), operations: [] },
    { name: 'just before its next sibling sends nothing', id: 'p3', source: '', target: target('p4', '', 2, 'before'), operations: [] },
    { name: 'same parent but the node is not among the siblings sends nothing', id: 'ghost', source: '', target: target('p3', '', 1, 'before'), operations: [] },
    {
      name: 'another parent: moved there, then placed before the target',
      id: 'p2',
      source: 'p1',
      target: target('p4', '', 2, 'before'),
      operations: [
        { kind: 'move', id: 'p2', parentId: null },
        { kind: 'reorder', ids: ['folder', 'p3', 'p2', 'p4', 'w2'] }
      ]
    },
    {
      name: 'another parent: after the target inside a folder',
      id: 'p3',
      source: '',
      target: target('p1', 'folder', 0, 'after'),
      operations: [
        { kind: 'move', id: 'p3', parentId: 'folder' },
        { kind: 'reorder', ids: ['p1', 'p3', 'w1'] }
      ]
    },
    {
      name: 'another parent whose target is gone: only the move',
      id: 'p3',
      source: '',
      target: target('vanished', 'folder', 4, 'after'),
      operations: [{ kind: 'move', id: 'p3', parentId: 'folder' }]
    },
    {
      name: 'an object not in the tree is placed, not moved',
      id: 'fromView',
      source: null,
      target: target('p3', '', 1, 'before'),
      operations: [
        { kind: 'place', id: 'fromView', parentId: null },
        { kind: 'reorder', ids: ['folder', 'fromView', 'p3', 'p4', 'w2'] }
      ]
    },
    {
      name: 'an object not in the tree dropped into a folder is placed there',
      id: 'fromView',
      source: null,
      target: target('folder', '', 0, 'into'),
      operations: [
        { kind: 'place', id: 'fromView', parentId: 'folder' },
        { kind: 'expand', id: 'folder' }
      ]
    }
  ])('$name', ({ id, source, target, operations }) => {
    expect(planDrop(tree, id, source, target)).toEqual(operations);
  });

  it('runs the operations in order, each awaited', async () => {
    const order: string[] = [];
    const store = {
      moveTreeEntry: vi.fn(async () => void order.push('move')),
      placeInTree: vi.fn(async () => void order.push('place')),
      reorderTreeEntries: vi.fn(async () => void order.push('reorder')),
      expandEntry: vi.fn(() => void order.push('expand'))
    };
    await applyTreeOperations(planDrop(tree, 'p2', 'p1', target('p4', '', 2, 'before')), store);
    await applyTreeOperations(planDrop(tree, 'x', null, target('folder', '', 0, 'into')), store);
    expect(order).toEqual(['move', 'reorder', 'place', 'expand']);
  });
});

describe('where a dropped object comes from', () => {
  const knows = (id: string) => id === 'loose';
  it.each([
    { id: 'p3', source: '' },
    { id: 'p2', source: 'p1' },
    { id: 'loose', source: null },
    { id: 'from-another-window', source: undefined }
  ])('$id → $source', ({ id, source }) => {
    expect(sourceParentOf(tree, id, knows)).toBe(source);
  });
});

describe('renaming', () => {
  it.each([
    { text: '  Notes  ', current: 'Old', sent: 'Notes' },
    { text: 'Plan.md', current: 'Old', sent: 'Plan' },
    { text: 'a<b>c:d"e/f\\g|h?i*j', current: 'Old', sent: 'abcdefghij' },
    { text: '<>:"/\\|?*', current: 'Old', sent: null },
    { text: '.md', current: 'Old', sent: null },
    { text: ' ?.md ', current: 'Old', sent: null },
    { text: '   ', current: 'Old', sent: null },
    { text: 'Old', current: 'Old', sent: null },
    { text: 'Old.md', current: 'Old', sent: null }
  ])('"$text" (was "$current") sends $sent', ({ text, current, sent }) => {
    expect(renamedName(text, current)).toBe(sent);
  });

  it.each([
    { name: 'Plan.md', shown: 'Plan' },
    { name: ' ', shown: 'Sans titre' },
    { name: '.md', shown: 'Sans titre' }
  ])('"$name" is shown as "$shown"', ({ name, shown }) => {
    expect(displayName(name)).toBe(shown);
  });
});

describe('the row mark a drag moves', () => {
  // Rows as far as the mark sees them: their classes.
  const fakeRow = () => {
    const classes = new Set<string>(['node']);
    const classList = { add: (name: string) => void classes.add(name), remove: (name: string) => void classes.delete(name) };
    return { row: { classList } as unknown as Element, classes };
  };
  const [a, b] = [fakeRow(), fakeRow()];
  const marks = () => [[...a.classes], [...b.classes]];
  const mark = createRowMark();

  it.each([
    { step: 'first row marked', row: a.row, className: 'drop-into', after: [['node', 'drop-into'], ['node']] },
    { step: 'other class on the same row', row: a.row, className: 'drop-above', after: [['node', 'drop-above'], ['node']] },
    { step: 'moved to the next row', row: b.row, className: 'drop-above', after: [['node'], ['node', 'drop-above']] },
    { step: 'no class: cleared', row: b.row, className: null, after: [['node'], ['node']] },
    { step: 'marked again', row: a.row, className: 'drop-below', after: [['node', 'drop-below'], ['node']] },
    { step: 'no row: cleared', row: null, className: 'drop-below', after: [['node'], ['node']] }
  ])('$step', ({ row, className, after }) => {
    mark.set(row, className);
    expect(marks()).toEqual(after);
  });

  it('clear leaves no row marked, and marks again after it', () => {
    const local = createRowMark();
    local.set(b.row, 'dragging');
    local.clear();
    expect([...b.classes]).toEqual(['node']);
    local.set(b.row, 'dragging');
    expect([...b.classes]).toEqual(['node', 'dragging']);
    local.clear();
  });
});
