import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { boardElements, insertElement, updateElement, whiteboardLocalOrigin, whiteboardMigrationOrigin } from './document';
import { WhiteboardHistory, type HistoryState } from './history';

let selection: string[] = [];
let restored: string[][] = [];

function setup(extra: unknown[] = []) {
  const doc = new Y.Doc();
  const elements = boardElements(doc);
  const history = new WhiteboardHistory({
    elements,
    getSelection: () => selection,
    restoreSelection: (ids) => restored.push(ids),
    extraTrackedOrigins: extra
  });
  const x = (id: string) => elements.get(id)?.get('x');
  return { doc, elements, history, x };
}

beforeEach(() => {
  vi.useFakeTimers();
  selection = [];
  restored = [];
});
afterEach(() => vi.useRealTimers());

const move = (doc: Y.Doc, id: string, x: number, origin: unknown = whiteboardLocalOrigin) => updateElement(doc, id, { x }, origin);

describe('edit sessions and atomic blocks', () => {
  it('cancel after begin and two edits removes both and leaves the redo stack empty', () => {
    const { doc, history, x } = setup();
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    vi.advanceTimersByTime(1000);
    history.begin();
    move(doc, 'a', 10);
    vi.advanceTimersByTime(1000);
    move(doc, 'a', 20);
    history.cancel();
    expect(x('a')).toBe(0);
    expect(history.canRedo()).toBe(false);
    expect(history.undoManager.undoStack).toHaveLength(1);
    expect(history.isSessionOpen()).toBe(false);
  });

  it('cancel also takes back an atomic block run inside the edit', () => {
    const { doc, history, x } = setup();
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    insertElement(doc, { id: 'b', type: 'shape', x: 0 });
    vi.advanceTimersByTime(1000);
    history.begin();
    move(doc, 'a', 10);
    history.atomic(() => move(doc, 'b', 5));
    move(doc, 'a', 20);
    history.cancel();
    expect([x('a'), x('b')]).toEqual([0, 0]);
    expect(history.undoManager.undoStack).toHaveLength(1);
    expect(history.canRedo()).toBe(false);
  });

  it('makes one step of an atomic block of many transactions, whatever the time between them', () => {
    const { doc, history, x } = setup();
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    vi.advanceTimersByTime(1000);
    const result = history.atomic(() => {
      move(doc, 'a', 1);
      vi.advanceTimersByTime(2000);
      history.atomic(() => move(doc, 'a', 2));
      return 'fait';
    });
    expect(result).toBe('fait');
    expect(history.undoManager.undoStack).toHaveLength(2);
    expect(history.undo()).toBe(true);
    expect(x('a')).toBe(0);
  });

  it('records the selection before and after a step and restores the ids still present', () => {
    const { doc, history } = setup();
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    insertElement(doc, { id: 'b', type: 'shape', x: 0 });
    vi.advanceTimersByTime(1000);
    selection = ['a', 'gone'];
    history.begin();
    move(doc, 'a', 5);
    selection = ['b'];
    history.end();
    expect(history.undo()).toBe(true);
    expect(history.redo()).toBe(true);
    expect(restored).toEqual([['a'], ['b']]);
  });
});

describe('coalescing', () => {
  it.each([
    ['same key 300 ms apart', 'k', 'k', 300, 1],
    ['same key 500 ms apart', 'k', 'k', 500, 2],
    ['different keys 300 ms apart', 'k', 'j', 300, 2],
    ['different keys 10 ms apart', 'k', 'j', 10, 2]
  ])('%s', (_name, first, second, gap, steps) => {
    const { doc, history } = setup();
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    vi.advanceTimersByTime(1000);
    const before = history.undoManager.undoStack.length;
    history.coalesce(first, () => move(doc, 'a', 1));
    vi.advanceTimersByTime(gap);
    history.coalesce(second, () => move(doc, 'a', 2));
    expect(history.undoManager.undoStack.length - before).toBe(steps);
  });
});

describe('undo and redo', () => {
  it('drops a step whose changes a peer overwrote and keeps the older ones for the next undo', () => {
    const { doc, history, x } = setup();
    insertElement(doc, { id: 'a', type: 'shape', x: 0, y: 0 });
    vi.advanceTimersByTime(1000);
    move(doc, 'a', 10);
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
    boardElements(peer).get('a')!.set('x', 99);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer, Y.encodeStateVector(doc)), 'peer');
    expect(history.undoManager.undoStack).toHaveLength(2);
    expect(history.undo()).toBe(false);
    expect(x('a')).toBe(99);
    expect(history.undoManager.undoStack).toHaveLength(1);
    expect(history.undo()).toBe(true);
    expect(boardElements(doc).has('a')).toBe(false);
  });

  it('records neither migrations nor peers, and the editor binding origin only when tracked', () => {
    const binding = { name: 'binding' };
    const { doc, history } = setup([binding]);
    insertElement(doc, { id: 'a', type: 'shape', x: 0 }, whiteboardMigrationOrigin);
    move(doc, 'a', 1, 'peer');
    expect(history.canUndo()).toBe(false);
    move(doc, 'a', 2, binding);
    expect(history.canUndo()).toBe(true);
  });

  it('refuses to stop tracking the local origin and stops tracking another', () => {
    const other = Symbol('other');
    const { doc, history } = setup([other]);
    history.untrackOrigin(whiteboardLocalOrigin);
    history.untrackOrigin(other);
    insertElement(doc, { id: 'a', type: 'shape', x: 0 }, other);
    expect(history.canUndo()).toBe(false);
    insertElement(doc, { id: 'b', type: 'shape', x: 0 });
    expect(history.canUndo()).toBe(true);
    history.trackOrigin(other);
    vi.advanceTimersByTime(1000);
    move(doc, 'a', 3, other);
    expect(history.undoManager.undoStack).toHaveLength(2);
  });

  it('tells subscribers the state at once and again only when it changes', () => {
    const { doc, history } = setup();
    const states: HistoryState[] = [];
    const off = history.subscribe((state) => states.push(state));
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    vi.advanceTimersByTime(1000);
    move(doc, 'a', 1);
    history.undo();
    history.undo();
    off();
    history.redo();
    expect(states).toEqual([
      { canUndo: false, canRedo: false },
      { canUndo: true, canRedo: false },
      { canUndo: true, canRedo: true },
      { canUndo: false, canRedo: true }
    ]);
  });

  it('detach ends an open edit and forgets the listeners and accessors', () => {
    const { doc, history } = setup();
    const listener = vi.fn();
    history.subscribe(listener);
    history.begin();
    history.detach();
    expect(history.isSessionOpen()).toBe(false);
    insertElement(doc, { id: 'a', type: 'shape', x: 0 });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(history.undoManager.undoStack[0].meta.get('selectionAfter')).toEqual([]);
  });
});
