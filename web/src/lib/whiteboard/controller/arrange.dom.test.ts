import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { boardElements, insertElement } from '../model/document';
import { frameGrowth } from './arrange';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();
type Seed = Record<string, unknown> & { id: string; type: string };
const seed = (doc: Y.Doc, ...elements: Seed[]) => {
  for (const element of elements) insertElement(doc, element, 'seed');
};
const at = (doc: Y.Doc, id: string) => [boardElements(doc).get(id)!.get('x'), boardElements(doc).get(id)!.get('y')];
const note = (id: string, x: number, y: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'note', x, y, width: 100, height: 80, ...extra });

describe('arranging', () => {
  it('four notes of one size: two rows of two with gaps of 24 from the top-left of their union, then nothing left to do', () => {
    const made = board();
    seed(made.doc, note('a', 500, 0), note('b', 0, 10), note('c', 900, 700), note('d', 30, 400));
    made.controller.setSelection(['a', 'b', 'c', 'd']);
    expect(made.controller.arrangeSelection('grid')).toBe(true);
    expect(['b', 'a', 'd', 'c'].map((id) => at(made.doc, id))).toEqual([
      [0, 0],
      [124, 0],
      [0, 104],
      [124, 104]
    ]);
    const update = vi.fn();
    made.doc.on('update', update);
    expect(made.controller.arrangeSelection('grid')).toBe(true);
    expect(update).not.toHaveBeenCalled();
    // The second arrangement added no step: one undo goes back before the first.
    made.controller.undo();
    expect(at(made.doc, 'a')).toEqual([500, 0]);
  });

  it.each([
    ['the selection', false, 0],
    ["a sole selected frame's content", true, -100 + 32]
  ])('by colour (%s): greys by lightness first, then by hue, uncoloured last, reading order among equals', (_what, framed, origin) => {
    const made = board();
    const notes = ['blue', 'none', 'white', 'red', 'black'];
    if (framed) seed(made.doc, { id: 'f', type: 'frame', x: -100, y: -100, width: 1200, height: 600 });
    seed(
      made.doc,
      note('blue', 0, 0, { color: '#3b82f6' }),
      note('none', 200, 0, { color: '' }),
      note('white', 400, 0, { color: '#ffffff' }),
      note('red', 600, 0, { color: '#ef4444' }),
      note('black', 800, 0, { color: '#111111' })
    );
    made.controller.setSelection(framed ? ['f'] : notes);
    expect(made.controller.arrangeSelection('color')).toBe(true);
    // Three columns: black, white, red / blue, none.
    expect(['black', 'white', 'red', 'blue', 'none'].map((id) => at(made.doc, id))).toEqual(
      [
        [0, 0],
        [124, 0],
        [248, 0],
        [0, 104],
        [124, 104]
      ].map(([x, y]) => [origin + x, origin + y])
    );
  });

  it('a frame\'s content from 32 inside its corner; the frame grows to keep 32 past the last note, a locked one does not', () => {
    for (const locked of [false, true]) {
      const made = board();
      seed(made.doc, { id: 'f', type: 'frame', name: 'F', x: 0, y: 0, width: 200, height: 600, locked }, note('a', 60, 300), note('b', 40, 50), note('c', 50, 450));
      made.controller.setSelection(['f']);
      expect(made.controller.arrangeSelection('grid')).toBe(true);
      expect(['b', 'a', 'c'].map((id) => at(made.doc, id))).toEqual([
        [32, 32],
        [156, 32],
        [32, 136]
      ]);
      expect(boardElements(made.doc).get('f')!.get('width')).toBe(locked ? 200 : 288);
      expect(boardElements(made.doc).get('f')!.get('height')).toBe(600);
    }
  });

  it('frames grow and never shrink', () => {
    const frame = { x: 0, y: 0, width: 500, height: 500 };
    const units = [{ ids: ['a'], rect: { x: 0, y: 0, width: 100, height: 100 } }];
    expect(frameGrowth(frame, units, [{ ids: units[0].ids, dx: 0, dy: 0 }])).toEqual({});
    expect(frameGrowth(frame, units, [{ ids: units[0].ids, dx: 400, dy: 368.4 }])).toEqual({ width: 532 });
  });

  it('nothing to arrange: one note, or a viewer', () => {
    const made = board();
    seed(made.doc, note('a', 0, 0), note('b', 300, 0));
    made.controller.setSelection(['a']);
    expect(made.controller.arrangeSelection('grid')).toBe(false);
    expect(made.controller.arrangePlan()).toBeNull();
    const viewer = board({ doc: made.doc, readonly: true });
    viewer.controller.setSelection(['a', 'b']);
    expect(viewer.controller.arrangeSelection('grid')).toBe(false);
  });
});

describe('aligning and distributing', () => {
  it('a group is one unit; two units do not distribute; overlapping units get a negative gap', () => {
    const made = board();
    seed(made.doc, note('g1', 0, 0, { groupId: 'g' }), note('g2', 100, 50, { groupId: 'g' }), note('x', 400, 300));
    made.controller.setSelection(['g1', 'g2', 'x']);
    made.controller.alignSelection('top');
    expect([at(made.doc, 'g1'), at(made.doc, 'g2'), at(made.doc, 'x')]).toEqual([
      [0, 0],
      [100, 50],
      [400, 0]
    ]);
    const update = vi.fn();
    made.doc.on('update', update);
    made.controller.distributeSelection('h');
    expect(update).not.toHaveBeenCalled();
    made.doc.off('update', update);

    seed(made.doc, note('p', 0, 500, { width: 300 }), note('q', 100, 500, { width: 300 }), note('r', 200, 500, { width: 300 }));
    made.controller.setSelection(['r', 'p', 'q']);
    made.controller.distributeSelection('h');
    // Span 500, sizes 900: the gap is −200.
    expect(['p', 'q', 'r'].map((id) => at(made.doc, id)[0])).toEqual([0, 100, 200]);
    boardElements(made.doc).get('q')!.set('x', 150);
    made.controller.distributeSelection('h');
    expect(at(made.doc, 'q')[0]).toBe(100);
  });

  it('a mind-map root and its child selected and aligned: the branch moves once, by the root\'s offset', () => {
    const made = board();
    const node = (id: string, x: number, y: number, extra: Record<string, unknown> = {}): Seed => ({ id, type: 'shape', shape: 'rect', mindmapRoot: 'root', x, y, width: 100, height: 40, ...extra });
    seed(made.doc, node('root', 0, 100), node('kid', 200, 100, { mindmapParent: 'root', mindmapManual: true }), node('leaf', 400, 100, { mindmapParent: 'kid', mindmapManual: true }), note('n', 600, 0));
    made.controller.setSelection(['root', 'kid', 'n']);
    made.controller.alignSelection('top');
    expect(['root', 'kid', 'leaf', 'n'].map((id) => at(made.doc, id)[1])).toEqual([0, 0, 0, 0]);
  });

  it('aligning a frame with a note moves the frame\'s content with it, in one undo step', () => {
    const made = board();
    seed(made.doc, { id: 'f', type: 'frame', name: 'F', x: 0, y: 200, width: 300, height: 300 }, note('in', 50, 250), note('n', 500, 0));
    made.controller.setSelection(['f', 'n']);
    made.controller.alignSelection('top');
    expect([at(made.doc, 'f'), at(made.doc, 'in'), at(made.doc, 'n')]).toEqual([
      [0, 0],
      [50, 50],
      [500, 0]
    ]);
    made.controller.undo();
    expect(at(made.doc, 'in')).toEqual([50, 250]);
  });
});
