import { describe, expect, it } from 'vitest';
import {
  alignmentLines,
  equalSpacingSnap,
  gridStepForScale,
  guideSpan,
  horizontalSnapLines,
  nearestSnap,
  nextGridOffset,
  snapMove,
  snapResize,
  snapToGrid,
  verticalSnapLines,
  type AlignmentLine
} from './snapping';

const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const edges = (...moving: ('left' | 'right' | 'top' | 'bottom')[]) => ({
  left: moving.includes('left'),
  right: moving.includes('right'),
  top: moving.includes('top'),
  bottom: moving.includes('bottom')
});
const line = (pos: number, min = 0, max = 10): AlignmentLine => ({ pos, min, max });

describe('grid', () => {
  it.each([
    [0, 10],
    [-2, 10],
    [NaN, 10],
    [1, 10],
    [4, 10],
    [0.5, 20],
    [0.3, 50],
    [0.1, 100],
    [0.01, 1000]
  ])('gridStepForScale(%d) is %d', (scale, step) => {
    expect(gridStepForScale(scale)).toBe(step);
  });

  it.each([
    [14, 10, 10],
    [15, 10, 20],
    [-4, 10, 0],
    [-26, 20, -20]
  ])('snapToGrid(%d, %d) is %d', (value, step, expected) => {
    expect(Object.is(snapToGrid(value, step), expected)).toBe(true);
  });

  it.each([
    [20, 1, 10, 10],
    [20, -1, 10, -10],
    [23, -1, 10, -3],
    [23, 1, 10, 7],
    [19.9999999, 1, 10, 10.0000001],
    [-5, 1, 10, 5]
  ])('nextGridOffset(%d, %d, %d) is %d', (value, direction, step, expected) => {
    expect(nextGridOffset(value, direction, step)).toBeCloseTo(expected, 9);
  });
});

describe('alignment lines', () => {
  it('gives three lines per rectangle and side, each spanning the rectangle across', () => {
    expect(verticalSnapLines(rect(10, 0, 20, 5))).toEqual([10, 20, 30]);
    expect(horizontalSnapLines(rect(0, 10, 5, 20))).toEqual([10, 20, 30]);
    const set = alignmentLines([rect(10, 20, 100, 40), rect(NaN, 0, 5, 5)]);
    expect(set.vert).toEqual([line(10, 20, 60), line(60, 20, 60), line(110, 20, 60)]);
    expect(set.horiz).toEqual([line(20, 10, 110), line(40, 10, 110), line(60, 10, 110)]);
  });

  it.each([
    ['the nearest pair wins', [0, 50], [line(5), line(49)], 6, { delta: -1, pos: 49 }],
    ['an equally near later pair does not replace the first', [0], [line(3), line(-3)], 6, { delta: 3, pos: 3 }],
    ['an earlier candidate wins a tie over a later one', [0, 10], [line(13), line(3)], 6, { delta: 3, pos: 3 }],
    ['the tolerance itself counts', [0], [line(6)], 6, { delta: 6, pos: 6 }],
    ['nothing within the tolerance', [0], [line(6.01)], 6, null]
  ])('nearestSnap: %s', (_name, candidates, lines, tolerance, expected) => {
    expect(nearestSnap(candidates, lines, tolerance)).toEqual(expected);
  });

  it('merges the lines at a position with the given span into one guide', () => {
    const lines = [line(100, 50, 80), line(100.4, -20, 10), line(101, -500, 500)];
    expect(guideSpan(lines, 100, 0, 60)).toEqual([{ pos: 100, min: -20, max: 80 }]);
    expect(guideSpan(lines, 200, 0, 60)).toEqual([]);
  });
});

describe('snapMove', () => {
  const other = rect(0, 0, 100, 100);
  const lines = alignmentLines([other]);

  it('snaps a left edge 4 from another right edge, the guide spanning both', () => {
    const result = snapMove(rect(104, 150, 50, 50), lines, 10, 6);
    expect(result.dx).toBe(-4);
    expect(result.guidesV).toEqual([{ pos: 100, min: 0, max: 200 }]);
    expect(result.dy).toBe(0);
    expect(result.guidesH).toEqual([]);
  });

  it('agrees with nearestSnap over the three candidates of each axis', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 400;
    const set = alignmentLines(Array.from({ length: 30 }, () => rect(random(), random(), random() / 4, random() / 4)));
    for (let i = 0; i < 200; i++) {
      const moved = rect(random(), random(), random() / 4, random() / 4);
      const result = snapMove(moved, set, 0, 6);
      const x = nearestSnap([moved.x, moved.x + moved.width / 2, moved.x + moved.width], set.vert, 6);
      const y = nearestSnap([moved.y, moved.y + moved.height / 2, moved.y + moved.height], set.horiz, 6);
      expect(result.dx).toBeCloseTo(x?.delta ?? 0, 9);
      expect(result.dy).toBeCloseTo(y?.delta ?? 0, 9);
      expect(result.guidesV.map((g) => g.pos)).toEqual(x ? [x.pos] : []);
      expect(result.guidesH.map((g) => g.pos)).toEqual(y ? [y.pos] : []);
    }
  });

  it('neither snaps nor draws on the fixed axis', () => {
    const result = snapMove(rect(103, 2, 50, 50), lines, 10, 6, { fixedAxis: 'x' });
    expect(result.dx).toBe(0);
    expect(result.guidesV).toEqual([]);
    expect(result.dy).toBe(-2);
  });

  it('prefers alignment to spacing and spacing to the grid', () => {
    const row = [rect(0, 0, 100, 100), rect(140, 0, 100, 100)];
    // No line near: repeating the gap of 40 after the pair (x = 280) wins over the grid.
    const spaced = snapMove(rect(283, 0, 100, 100), alignmentLines([]), 10, 6, { spacingRects: row });
    expect(spaced.dx).toBe(-3);
    expect(spaced.spacing).toHaveLength(1);
    // A line at 285 nearer than the spacing target: alignment wins and no spacing guide is drawn.
    const aligned = snapMove(rect(283, 300, 100, 100), alignmentLines([rect(285, 600, 10, 10)]), 10, 6, { spacingRects: row });
    expect(aligned.dx).toBe(2);
    expect(aligned.spacing).toEqual([]);
    // Nothing else: the grid moves the left edge onto it.
    const gridded = snapMove(rect(333, 300, 100, 100), alignmentLines([]), 10, 6, { spacingRects: row });
    expect(gridded.dx).toBe(-3);
    expect(snapMove(rect(333, 300, 100, 100), alignmentLines([]), 0, 6).dx).toBe(0);
  });
});

describe('equal spacing', () => {
  it('repeats a gap of 40 after three rectangles and reports two gaps of 40', () => {
    const row = [rect(0, 0, 100, 100), rect(140, 0, 100, 100), rect(280, 10, 100, 50)];
    const result = equalSpacingSnap(rect(423, 20, 100, 100), row, 'x', 6)!;
    expect(result.delta).toBe(-3);
    expect(result.guide.distance).toBe(40);
    expect(result.guide.gaps).toEqual([
      { from: 240, to: 280, at: 35 },
      { from: 380, to: 420, at: 40 }
    ]);
  });

  it('centres between two neighbours', () => {
    const result = equalSpacingSnap(rect(152, 0, 100, 40), [rect(0, 0, 100, 100), rect(300, 20, 100, 100)], 'x', 6)!;
    expect(result.delta).toBe(-2);
    expect(result.guide).toEqual({
      axis: 'x',
      distance: 50,
      gaps: [
        { from: 100, to: 150, at: 20 },
        { from: 250, to: 300, at: 30 }
      ]
    });
  });

  it('repeats the gap of a pair on the right, along y', () => {
    const column = [rect(0, 200, 50, 100), rect(0, 330, 50, 100)];
    const result = equalSpacingSnap(rect(10, 72, 50, 100), column, 'y', 6)!;
    expect(result.delta).toBe(-2);
    expect(result.guide.axis).toBe('y');
    expect(result.guide.gaps).toEqual([
      { from: 170, to: 200, at: 30 },
      { from: 300, to: 330, at: 25 }
    ]);
  });

  it('keeps the earlier candidate when a later one is as near', () => {
    // Centring between L and R gives 286, repeating the gap of P and L gives 280: both 3 away from 283.
    const others = [rect(0, 0, 100, 100), rect(140, 0, 100, 100), rect(432, 0, 100, 100)];
    const result = equalSpacingSnap(rect(283, 0, 100, 100), others, 'x', 6)!;
    expect(result.delta).toBe(3);
    expect(result.guide.distance).toBe(46);
  });

  it.each([
    ['nothing beside it', [rect(0, 500, 100, 100), rect(140, 500, 100, 100)], rect(283, 0, 100, 100)],
    ['too far from the target', [rect(0, 0, 100, 100), rect(140, 0, 100, 100)], rect(290, 0, 100, 100)],
    ['overlapping neighbours give no gap', [rect(0, 0, 100, 100), rect(80, 0, 100, 100)], rect(165, 0, 100, 100)]
  ])('gives nothing when %s', (_name, others, moved) => {
    expect(equalSpacingSnap(moved, others, 'x', 6)).toBeNull();
  });
});

describe('snapResize', () => {
  const lines = alignmentLines([rect(200, 300, 100, 100)]);

  it('snaps a moving edge to a line with a guide across the box', () => {
    const result = snapResize(rect(0, 0, 197, 50), edges('right'), lines, 10, 6);
    expect(result.box).toEqual(rect(0, 0, 200, 50));
    expect(result.guidesV).toEqual([{ pos: 200, min: 0, max: 400 }]);
    expect(result.guidesH).toEqual([]);
  });

  it('falls back on the grid without a guide, and leaves still edges alone', () => {
    const result = snapResize(rect(3, 7, 41, 52), edges('right', 'bottom'), lines, 10, 6);
    expect(result.box).toEqual(rect(3, 7, 37, 53));
    expect(result.guidesV).toEqual([]);
    expect(result.guidesH).toEqual([]);
  });

  it.each([
    ['a left edge that would leave width 1', rect(199, 0, 1.9, 50), edges('left')],
    ['a right edge that would leave width 1', rect(199.5, 0, 5, 50), edges('right')],
    ['a top edge that would leave height 0.5', rect(0, 299.5, 50, 1), edges('top')]
  ])('refuses %s', (_name, box, moving) => {
    const result = snapResize(box, moving, lines, 10, 6);
    expect(result.box).toEqual(box);
    expect(result.guidesV).toEqual([]);
    expect(result.guidesH).toEqual([]);
  });

  it('keeps the ratio when a corner is dragged: the nearest edge of all wins', () => {
    const result = snapResize(rect(0, 0, 196, 98), edges('right', 'bottom'), lines, 10, 6, { keepRatio: true });
    expect(result.box).toEqual(rect(0, 0, 200, 100));
    expect(result.guidesV).toEqual([{ pos: 200, min: 0, max: 400 }]);
    expect(result.guidesH).toEqual([]);
  });

  it('keeps the far edge when only the start edge moves', () => {
    const result = snapResize(rect(302, 0, 100, 50), edges('left', 'top'), lines, 10, 6, { keepRatio: true });
    expect(result.box.x).toBeCloseTo(300, 9);
    expect(result.box.width).toBeCloseTo(102, 9);
    expect(result.box.height).toBeCloseTo(51, 9);
    expect(result.box.y + result.box.height).toBeCloseTo(50, 9);
  });

  it('resizes about the centre, doubling the shift', () => {
    const result = snapResize(rect(0, 0, 196, 50), edges('right'), lines, 10, 6, { centered: true });
    expect(result.box).toEqual(rect(-4, 0, 204, 50));
    expect(result.guidesV).toEqual([{ pos: 200, min: 0, max: 400 }]);
  });

  it('uses no grid with a kept ratio, and an edge drag snaps each axis on its own', () => {
    expect(snapResize(rect(3, 7, 41, 52), edges('right', 'bottom'), lines, 10, 6, { keepRatio: true }).box).toEqual(rect(3, 7, 41, 52));
    const edge = snapResize(rect(0, 0, 197, 50), edges('right'), lines, 10, 6, { keepRatio: true });
    expect(edge.box).toEqual(rect(0, 0, 200, 50));
  });
});
