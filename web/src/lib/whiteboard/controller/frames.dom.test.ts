import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, insertElement } from '../model/document';
import { followPatch } from './frames';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';

const board = boardsPerTest();
type Seed = Record<string, unknown> & { id: string; type: string };
const seed = (doc: Y.Doc, ...elements: Seed[]) => {
  for (const element of elements) insertElement(doc, element, 'seed');
};
const field = (doc: Y.Doc, id: string, key: string) => boardElements(doc).get(id)?.get(key);
const frame = (id: string, x: number, y: number, width: number, height: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'frame', name: id, x, y, width, height, ...extra });
const note = (id: string, x: number, y: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'note', x, y, width: 100, height: 80, ...extra });

describe('renaming a frame', () => {
  it.each([
    ['  Idées  beside idées', '  Idées  ', ['idées'], 'Idées (2)'],
    ['Plan beside "plan "', 'Plan', ['plan '], 'Plan (2)'],
    ['Plan (2) beside Plan (2) and Plan (3)', 'Plan (2)', ['Plan (2)', 'Plan (3)'], 'Plan (4)'],
    ['an empty name', '   ', ['Frame 1'], 'Frame 2']
  ])('%s', (_name, requested, others, given) => {
    const made = board();
    seed(made.doc, frame('f', 0, 0, 100, 100, { name: 'Ancien' }), ...others.map((name, i) => frame(`o${i}`, 500 * (i + 1), 0, 100, 100, { name })));
    expect(made.controller.renameFrame('f', requested)).toBe(given);
    expect(field(made.doc, 'f', 'name')).toBe(given);
    made.controller.undo();
    expect(field(made.doc, 'f', 'name')).toBe('Ancien');
  });

  it('the same name writes nothing; a viewer or a note gets null', () => {
    const made = board();
    seed(made.doc, frame('f', 0, 0, 100, 100, { name: 'Plan' }), note('n', 300, 0));
    const update = vi.fn();
    made.doc.on('update', update);
    expect(made.controller.renameFrame('f', ' Plan ')).toBe('Plan');
    expect(made.controller.renameFrame('n', 'X')).toBeNull();
    expect(update).not.toHaveBeenCalled();
    const viewer = board({ doc: made.doc, readonly: true });
    expect(viewer.controller.renameFrame('f', 'Autre')).toBeNull();
  });

  it('the name field renames on Enter and leaves the name on Escape', () => {
    const editorLayerEl = document.createElement('div');
    document.body.append(editorLayerEl);
    const made = board({ editorLayerEl });
    seed(made.doc, frame('f', 0, 0, 300, 200, { name: 'Plan' }));
    made.controller.setSelection(['f']);
    expect(made.controller.editSelection()).toBe(true);
    const input = editorLayerEl.querySelector('input')!;
    expect(input.value).toBe('Plan');
    expect(made.controller.smallEditorOpen()).toBe(true);
    input.value = 'Idées';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(field(made.doc, 'f', 'name')).toBe('Idées');
    expect(editorLayerEl.querySelector('input')).toBeNull();
    made.controller.openFrameNameEditor('f');
    editorLayerEl.querySelector('input')!.value = 'Perdu';
    editorLayerEl.querySelector('input')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(editorLayerEl.querySelector('input')).toBeNull();
    expect(field(made.doc, 'f', 'name')).toBe('Idées');
  });

  it('the board closed while the name field is open takes the field away and keeps the name typed in it', () => {
    const editorLayerEl = document.createElement('div');
    document.body.append(editorLayerEl);
    const made = board({ editorLayerEl });
    seed(made.doc, frame('f', 0, 0, 300, 200, { name: 'Plan' }));
    made.controller.openFrameNameEditor('f');
    editorLayerEl.querySelector('input')!.value = 'À moitié';
    made.controller.destroy();
    expect(editorLayerEl.querySelector('input')).toBeNull();
    expect(field(made.doc, 'f', 'name')).toBe('À moitié');
  });
});

describe('a frame around the selection', () => {
  it('is drawn with its margins below the notes it encloses and above the frame holding it, selected, one undo step', () => {
    const onToolChange = vi.fn();
    const made = board({ onToolChange });
    seed(made.doc, frame('outer', -1000, -1000, 3000, 3000, { z: 1 }), note('a', 0, 0, { z: 5 }), note('b', 200, 100, { z: 6 }), note('c', 400, 0, { z: 7 }));
    made.controller.setSelection(['a', 'b', 'c']);
    const id = made.controller.frameAroundSelection()!;
    expect(id).toBeTruthy();
    expect(made.controller.snapshot(id)).toMatchObject({ type: 'frame', name: 'Frame 1', x: -32, y: -56, width: 564, height: 268 });
    const z = field(made.doc, id, 'z') as number;
    expect(z).toBeGreaterThan(1);
    expect(z).toBeLessThan(5);
    expect(made.controller.getSelection()).toEqual([id]);
    made.controller.undo();
    expect(boardElements(made.doc).has(id)).toBe(false);
  });

  it('is not drawn around connectors alone', () => {
    const made = board();
    seed(made.doc, { id: 'c', type: 'connector', x1: 0, y1: 0, x2: 100, y2: 100 });
    made.controller.setSelection(['c']);
    expect(made.controller.frameAroundSelection()).toBeNull();
    expect(boardElements(made.doc).size).toBe(1);
  });
});

describe('what a moved frame carries', () => {
  function carrying() {
    const made = board();
    seed(
      made.doc,
      frame('f', 0, 0, 1000, 800),
      note('in', 100, 100),
      frame('lockedInner', 500, 400, 400, 300, { locked: true }),
      note('shielded', 600, 500),
      { id: 'free', type: 'connector', from: null, to: null, x1: 50, y1: 50, x2: 300, y2: 50 },
      { id: 'tied', type: 'connector', from: 'outside', to: null, x1: 50, y1: 50, x2: 300, y2: 50 },
      note('outside', 2000, 0)
    );
    return made;
  }

  it('nested content and connectors whose free ends lie in it, not what a locked inner frame keeps', () => {
    const made = carrying();
    const set = made.controller.withFrameContent(new Set(['f']));
    expect([...set].sort()).toEqual(['f', 'free', 'in']);
    expect(made.controller.frames.followEnds?.ends.get('free')).toMatchObject({ from: true, to: true });
  });

  it('a dragged mind-map node carries its branch, without what a locked node holds', () => {
    const made = board();
    const node = (id: string, parent?: string, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'shape', shape: 'rect', mindmapRoot: 'root', ...(parent ? { mindmapParent: parent } : {}), x: 0, y: 0, width: 100, height: 40, ...extra });
    seed(made.doc, node('root'), node('kid', 'root'), node('held', 'root', { locked: true }), node('under', 'held'));
    expect([...made.controller.withFrameContent(new Set(['root']))].sort()).toEqual(['kid', 'root']);
  });

  it('moving the frame as a unit moves its content and the free connector in one write', () => {
    const made = carrying();
    made.controller.history.atomic(() => made.controller.frames.moveUnits([{ ids: ['f'], dx: 10, dy: 20 }]));
    expect([field(made.doc, 'f', 'x'), field(made.doc, 'in', 'x'), field(made.doc, 'in', 'y')]).toEqual([10, 110, 120]);
    expect([field(made.doc, 'free', 'x1'), field(made.doc, 'free', 'y2')]).toEqual([60, 70]);
    expect([field(made.doc, 'shielded', 'x'), field(made.doc, 'tied', 'x2'), field(made.doc, 'lockedInner', 'x')]).toEqual([600, 300, 500]);
    made.controller.undo();
    expect(field(made.doc, 'in', 'x')).toBe(100);
  });

  it('at the drop of a dragged frame, the followed free ends land where the frame went, in the drag\'s undo step', () => {
    const made = carrying();
    made.controller.history.begin();
    const set = made.controller.withFrameContent(new Set(['f']));
    made.controller.transact(() => {
      for (const id of ['f', 'in']) boardElements(made.doc).get(id)!.set('x', (field(made.doc, id, 'x') as number) + 40);
    });
    made.controller.liftDropped(set);
    made.controller.history.end();
    expect([field(made.doc, 'free', 'x1'), field(made.doc, 'free', 'x2'), field(made.doc, 'tied', 'x2')]).toEqual([90, 340, 300]);
    expect(made.controller.frames.followEnds).toBeNull();
    made.controller.undo();
    expect([field(made.doc, 'f', 'x'), field(made.doc, 'free', 'x1')]).toEqual([0, 50]);
  });

  it('a frame away from the top, dropped lower, takes its free ends down as far', () => {
    const made = board();
    seed(made.doc, frame('f', 0, 100, 1000, 800), { id: 'free', type: 'connector', from: null, to: null, x1: 50, y1: 150, x2: 300, y2: 150 });
    const set = made.controller.withFrameContent(new Set(['f']));
    made.controller.transact(() => boardElements(made.doc).get('f')!.set('y', 130));
    made.controller.liftDropped(set);
    expect([field(made.doc, 'free', 'y1'), field(made.doc, 'free', 'y2')]).toEqual([180, 180]);
  });

  it('a nudged frame writes the free ends it carries with each live write, not only at the end', () => {
    vi.useFakeTimers();
    try {
      const made = carrying();
      made.controller.setSelection(['f']);
      keyDown('ArrowRight', { shiftKey: true });
      expect(made.controller.history.isSessionOpen()).toBe(true);
      expect([field(made.doc, 'f', 'x'), field(made.doc, 'free', 'x1'), field(made.doc, 'free', 'x2'), field(made.doc, 'tied', 'x2')]).toEqual([1, 51, 301, 300]);
      vi.advanceTimersByTime(500);
      expect([field(made.doc, 'free', 'x1'), field(made.doc, 'free', 'x2')]).toEqual([51, 301]);
      made.controller.undo();
      expect([field(made.doc, 'f', 'x'), field(made.doc, 'free', 'x1')]).toEqual([0, 50]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a drag that ends without a drop forgets the followed ends', () => {
    const made = carrying();
    made.controller.withFrameContent(new Set(['f']));
    made.controller.stage.fire('dragend');
    expect(made.controller.frames.followEnds).toBeNull();
    made.controller.liftDropped(new Set(['f']));
    expect(field(made.doc, 'free', 'x1')).toBe(50);
  });

  it.each([
    ['both ends free', { from: true, to: true }, { x1: 11, y1: 22, x2: 13, y2: 24 }],
    ['start free', { from: true, to: false }, { x1: 11, y1: 22 }],
    ['end free', { from: false, to: true }, { x2: 13, y2: 24 }]
  ])('the follow patch with %s', (_name, ends, patch) => {
    expect(followPatch({ x1: 1, y1: 2, x2: 3, y2: 4, ...ends }, 10, 20)).toEqual(patch);
  });

  it('a note dropped onto a frame above it is lifted just above that frame', () => {
    const made = board();
    seed(made.doc, note('n', 100, 100, { z: 1 }), frame('f', 0, 0, 500, 500, { z: 4 }), note('top', 2000, 0, { z: 6 }));
    made.controller.frames.liftDropped(new Set(['n']));
    const z = field(made.doc, 'n', 'z') as number;
    expect(z).toBeGreaterThan(4);
    expect(z).toBeLessThan(6);
  });
});
