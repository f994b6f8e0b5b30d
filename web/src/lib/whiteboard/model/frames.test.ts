import { describe, expect, it } from 'vitest';
import {
  connectorsCarriedByFrames,
  dropUnitsCarriedByFrames,
  frameCapturedIds,
  frameRectAroundRects,
  liftIntoFrames,
  nestedFrameContent,
  nextFrameName,
  rectsOverlap,
  restackRun,
  sortByStacking,
  stackingForNewFrame,
  stepStacking,
  uniqueName,
  type FrameItem,
  type StackingItem
} from './frames';

const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const frame = (id: string, r: ReturnType<typeof rect>, more: Partial<FrameItem> = {}): FrameItem => ({ id, rect: r, isFrame: true, z: 0, ...more });
const el = (id: string, r: ReturnType<typeof rect>, more: Partial<FrameItem> = {}): FrameItem => ({ id, rect: r, isFrame: false, z: 0, ...more });
const broken = rect(NaN, 0, Infinity, 10);

describe('frame membership', () => {
  const outer = frame('outer', rect(0, 0, 1000, 1000));
  const inner = frame('inner', rect(100, 100, 300, 300));
  const note = el('note', rect(150, 150, 50, 50));
  const outside = el('outside', rect(2000, 0, 10, 10));

  it.each([
    ['the outer frame carries the inner frame and the note', 'outer', [outer, inner, note, outside], ['inner', 'note']],
    ['the inner frame carries the note', 'inner', [outer, inner, note, outside], ['note']],
    ['a locked inner frame keeps its note, and is not carried itself', 'outer', [outer, { ...inner, locked: true }, note], []],
    ['locked elements are not carried', 'inner', [inner, { ...note, locked: true }], []],
    ['an element with an unreadable rectangle lies nowhere', 'outer', [outer, el('bad', broken), note], ['note']]
  ])('%s', (_name, id, items, expected) => {
    const f = items.find((item) => item.id === id)!;
    expect(frameCapturedIds(id, f.rect, items)).toEqual(expected);
  });

  describe('groups', () => {
    const f = frame('f', rect(0, 0, 200, 200));
    it.each([
      [
        'half inside, the group centre outside: not carried',
        [el('a', rect(150, 50, 100, 50), { groupId: 'g' }), el('b', rect(250, 50, 100, 50), { groupId: 'g' })],
        []
      ],
      [
        'the group centre inside: every unlocked member, even one whose own centre is outside',
        [el('c', rect(100, 100, 50, 50), { groupId: 'h' }), el('d', rect(190, 100, 50, 50), { groupId: 'h' }), el('e', rect(120, 100, 5, 5), { groupId: 'h', locked: true })],
        ['c', 'd']
      ],
      [
        'a member frame at least as large as the frame keeps the group out',
        [el('c', rect(100, 100, 10, 10), { groupId: 'h' }), frame('big', rect(-50, -50, 300, 300), { groupId: 'h' })],
        []
      ],
      [
        'a member with an unreadable rectangle does not spoil the group centre',
        [el('c', rect(100, 100, 10, 10), { groupId: 'h' }), el('bad', broken, { groupId: 'h' })],
        ['c', 'bad']
      ]
    ])('%s', (_name, members, expected) => {
      expect(frameCapturedIds('f', f.rect, [f, ...members, el('loose', rect(10, 10, 5, 5))])).toEqual(['loose', ...expected]);
    });

    it('a locked inner frame holding the group centre keeps the group', () => {
      const lockedInner = frame('li', rect(90, 90, 100, 100), { locked: true });
      const members = [el('c', rect(100, 100, 20, 20), { groupId: 'h' }), el('d', rect(140, 140, 20, 20), { groupId: 'h' })];
      expect(frameCapturedIds('f', f.rect, [f, lockedInner, ...members])).toEqual([]);
    });
  });

  it('gathers nested content breadth first, without the starting frames', () => {
    const big = frame('big', rect(0, 0, 1000, 1000));
    const mid = frame('mid', rect(100, 100, 500, 500));
    const small = frame('small', rect(150, 150, 100, 100));
    const dot = el('dot', rect(190, 190, 10, 10));
    const items = [dot, small, mid, big];
    expect(nestedFrameContent(['mid'], items)).toEqual(['dot', 'small']);
    expect(nestedFrameContent(['big', 'mid'], items)).toEqual(['dot', 'small']);
    expect(nestedFrameContent(['missing'], items)).toEqual([]);
  });

  describe('dropUnitsCarriedByFrames', () => {
    const outer = frame('outer', rect(0, 0, 1000, 1000));
    const inner = frame('inner', rect(100, 100, 300, 300));
    const note = el('note', rect(150, 150, 50, 50));
    const away = el('away', rect(2000, 0, 10, 10));
    const items = [outer, inner, note, away];
    const unit = (...ids: string[]) => ({ ids, rect: rect(0, 0, 1, 1) });
    it.each([
      ['content moving with its frame is dropped', [unit('outer'), unit('note'), unit('away')], ['outer', 'away']],
      ['a frame carried by another moving frame is dropped too', [unit('outer'), unit('inner'), unit('note')], ['outer']],
      ['a unit only partly carried stays', [unit('inner'), unit('note', 'away')], ['inner', 'note+away']],
      ['without a moving unlocked frame nothing is dropped', [unit('note'), unit('away')], ['note', 'away']]
    ])('%s', (_name, units, expected) => {
      expect(dropUnitsCarriedByFrames(units, items).map((u) => u.ids.join('+'))).toEqual(expected);
    });

    it('a locked frame does not carry its content along', () => {
      const units = [unit('inner'), unit('note')];
      expect(dropUnitsCarriedByFrames(units, [{ ...inner, locked: true }, note])).toEqual(units);
    });
  });

  it('carries connectors whose free ends lie in a moved frame and whose attached ends move', () => {
    const c = (id: string, from: string | null, to: string | null, x1: number, y1: number, x2: number, y2: number, locked = false) => ({ id, from, to, x1, y1, x2, y2, locked });
    const connectors = [
      c('free', null, null, 10, 10, 100, 100),
      c('half', 'moved', null, 0, 0, 50, 50),
      c('stays', 'still', null, 0, 0, 50, 50),
      c('locked', null, null, 10, 10, 20, 20, true),
      c('attached', 'moved', 'moved', 0, 0, 0, 0),
      c('outside', null, null, 10, 10, 500, 500),
      c('edge', null, null, 0, 0, 100, 100)
    ];
    const frames = [rect(0, 0, 100, 100)];
    expect(connectorsCarriedByFrames(connectors, new Set(['moved']), frames)).toEqual([
      { id: 'free', from: true, to: true },
      { id: 'half', from: false, to: true },
      { id: 'edge', from: true, to: true }
    ]);
    expect(connectorsCarriedByFrames(connectors, new Set(['moved']), [])).toEqual([]);
  });
});

describe('stacking of new and dropped elements', () => {
  it.each([
    ['between the holding frame and what it covers', [frame('holder', rect(0, 0, 1000, 1000), { z: 1 }), el('n', rect(10, 10, 10, 10), { z: 3 })], 2],
    ['above the holding frame when what it covers is not above it', [frame('holder', rect(0, 0, 1000, 1000), { z: 3 }), el('n', rect(10, 10, 10, 10), { z: 3 })], 3.5],
    ['below what it covers without a holding frame', [el('n', rect(10, 10, 10, 10), { z: 4 }), frame('inside', rect(5, 5, 20, 20), { z: 2 })], 1],
    ['above the holding frame when it covers nothing', [frame('holder', rect(0, 0, 1000, 1000), { z: 7 })], 7.5],
    ['undefined when nothing constrains it', [el('far', rect(500, 500, 10, 10), { z: 4 })], undefined],
    [
      'elements with unreadable numbers do not count',
      [frame('holder', rect(0, 0, 1000, 1000), { z: 1 }), el('n', rect(10, 10, 10, 10), { z: 3 }), el('bad', broken, { z: -5 }), frame('badf', broken, { z: 9 })],
      2
    ],
    ['an unreadable z counts as 0', [frame('holder', rect(0, 0, 1000, 1000), { z: NaN }), el('n', rect(10, 10, 10, 10), { z: 3 })], 1.5]
  ])('stackingForNewFrame: %s', (_name, items, expected) => {
    expect(stackingForNewFrame(rect(0, 0, 100, 100), items)).toBe(expected);
  });

  it.each([
    ['just above the frame, below the next element', [frame('f', rect(0, 0, 100, 100), { z: 5 }), el('e', rect(40, 40, 10, 10), { z: 1 }), el('next', rect(500, 0, 1, 1), { z: 6 })], ['e'], [{ id: 'e', z: 5.5 }]],
    ['nothing above the frame: ceiling frame + 1', [frame('f', rect(0, 0, 100, 100), { z: 5 }), el('e', rect(40, 40, 10, 10), { z: 1 })], ['e'], [{ id: 'e', z: 5.5 }]],
    [
      'several elements share the space, by z then id',
      [frame('f', rect(0, 0, 100, 100), { z: 5 }), el('b', rect(40, 40, 10, 10), { z: 1 }), el('a', rect(40, 40, 10, 10), { z: 1 }), el('c', rect(0, 0, 10, 10), { z: 0 })],
      ['a', 'b', 'c'],
      [
        { id: 'c', z: 5.25 },
        { id: 'a', z: 5.5 },
        { id: 'b', z: 5.75 }
      ]
    ],
    ['an element already above stays', [frame('f', rect(0, 0, 100, 100), { z: 5 }), el('e', rect(40, 40, 10, 10), { z: 8 })], ['e'], []],
    ['an element outside every frame stays', [frame('f', rect(0, 0, 100, 100), { z: 5 }), el('e', rect(400, 40, 10, 10), { z: 1 })], ['e'], []],
    [
      'dropped frames go first, outermost first, and later passes see their new z',
      [frame('room', rect(-1000, -1000, 5000, 5000), { z: 10 }), frame('a', rect(0, 0, 500, 500), { z: 1 }), frame('b', rect(100, 100, 100, 100), { z: 0 }), el('n', rect(120, 120, 10, 10), { z: 0 })],
      ['b', 'a', 'n'],
      [
        { id: 'a', z: 10.5 },
        { id: 'b', z: 11 },
        { id: 'n', z: 11.5 }
      ]
    ],
    [
      'each frame level gets its own ceiling',
      [
        frame('low', rect(0, 0, 100, 100), { z: 5 }),
        frame('high', rect(500, 0, 100, 100), { z: 8 }),
        el('x', rect(900, 0, 1, 1), { z: 6 }),
        el('e2', rect(540, 40, 10, 10), { z: 0 }),
        el('e1', rect(40, 40, 10, 10), { z: 0 })
      ],
      ['e1', 'e2'],
      [
        { id: 'e1', z: 5.5 },
        { id: 'e2', z: 8.5 }
      ]
    ],
    ['a frame with an unreadable rectangle holds nothing', [frame('bad', broken, { z: 5 }), el('e', rect(40, 40, 10, 10), { z: 1 })], ['e'], []]
  ])('liftIntoFrames: %s', (_name, items, dropped, expected) => {
    expect(liftIntoFrames(dropped, items)).toEqual(expected);
  });
});

describe('stepping through the stacking order', () => {
  const s = (id: string, z: number, r = rect(0, 0, 100, 100), groupId?: string): StackingItem => ({ id, z, rect: r, groupId });
  const far = (n: number) => rect(1000 * n, 0, 10, 10);
  it.each([
    ['forward past the next overlapping element', [s('a', 1), s('b', 2), s('c', 3)], ['a'], 'forward', [{ id: 'a', z: 2.5 }]],
    ['forward, skipping elements it does not overlap', [s('a', 1), s('b', 2, far(1)), s('c', 3)], ['a'], 'forward', [{ id: 'a', z: 4 }]],
    ['forward past the nearest block when none overlaps', [s('a', 1), s('b', 2, far(1)), s('c', 3, far(2))], ['a'], 'forward', [{ id: 'a', z: 2.5 }]],
    ['already on top', [s('a', 1), s('b', 2)], ['b'], 'forward', []],
    ['already at the bottom', [s('a', 1), s('b', 2)], ['a'], 'backward', []],
    ['nothing selected', [s('a', 1), s('b', 2)], [], 'forward', []],
    ['everything selected', [s('a', 1), s('b', 2)], ['a', 'b'], 'forward', []],
    ['backward below the next overlapping element', [s('a', 1), s('b', 2), s('c', 3)], ['c'], 'backward', [{ id: 'c', z: 1.5 }]],
    ['backward to the bottom', [s('a', 1), s('b', 2)], ['b'], 'backward', [{ id: 'b', z: 0 }]],
    [
      'forward past a whole group it overlaps',
      [s('a', 1), s('g1', 2, undefined, 'g'), s('x', 3, far(1)), s('g2', 4, far(2), 'g'), s('e', 6)],
      ['a'],
      'forward',
      [{ id: 'a', z: 5 }]
    ],
    [
      'a run keeps its order',
      [s('a', 1), s('b', 2), s('c', 3), s('d', 4)],
      ['a', 'c'],
      'forward',
      [
        { id: 'a', z: 5 },
        { id: 'c', z: 6 }
      ]
    ],
    [
      'equal z around the run renumbers the board from the floor of the lowest z',
      [s('a', 1.5), s('b', 1.5), s('c', 1.5)],
      ['a'],
      'forward',
      [
        { id: 'b', z: 1 },
        { id: 'a', z: 2 },
        { id: 'c', z: 3 }
      ]
    ],
    [
      'renumbering returns only what changes',
      [s('a', 1), s('b', 1), s('c', 1)],
      ['a'],
      'forward',
      [
        { id: 'a', z: 2 },
        { id: 'c', z: 3 }
      ]
    ]
  ] as const)('%s', (_name, items, selected, direction, expected) => {
    expect(stepStacking(items, new Set<string>(selected), direction)).toEqual(expected);
  });

  it('places a run below the first item between nothing and it', () => {
    const order = [s('r1', 9), s('r2', 8), s('b', 3), s('c', 4)];
    expect(restackRun(order, 0, 2, order)).toEqual([
      { id: 'r1', z: 1 },
      { id: 'r2', z: 2 }
    ]);
  });

  it('sorts by z, equal z by id, a missing or unreadable z as 0', () => {
    const sorted = sortByStacking([{ id: 'b', z: 1 }, { id: 'a', z: 1 }, { id: 'c' }, { id: 'd', z: NaN }, { id: 'e', z: -1 }]);
    expect(sorted.map((i) => i.id)).toEqual(['e', 'c', 'd', 'a', 'b']);
  });

  it.each([
    [rect(0, 0, 10, 10), rect(10, 0, 10, 10), false],
    [rect(0, 0, 10, 10), rect(9.9, 9.9, 10, 10), true]
  ])('rectsOverlap %j %j is %s', (a, b, expected) => {
    expect(rectsOverlap(a, b)).toBe(expected);
  });
});

describe('frame around a selection', () => {
  it.each([
    [[rect(0, 0, 100, 50)], undefined, undefined, rect(-32, -56, 164, 138)],
    [[rect(0, 0, 100, 50), rect(200, 100, 10, 10), broken], 10, 0, rect(-10, -10, 230, 130)],
    [[], undefined, undefined, null],
    [[broken], undefined, undefined, null]
  ])('frameRectAroundRects(%j)', (rects, margin, title, expected) => {
    expect(frameRectAroundRects(rects, margin, title)).toEqual(expected);
  });
});

describe('frame names', () => {
  it.each([
    ['Plan', ['plan'], 'Plan (2)'],
    ['Plan (2)', ['Plan', 'Plan (2)'], 'Plan (3)'],
    ['  Plan  ', [], 'Plan'],
    ['Plan', ['Autre'], 'Plan'],
    ['ÉTÉ', ['été', 'Été (2)'], 'ÉTÉ (3)'],
    ['Plan(4)', ['plan(4)'], 'Plan (2)'],
    ['(2)', ['(2)'], '(2) (2)']
  ])('uniqueName(%j, %j) is %j', (wanted, existing, expected) => {
    expect(uniqueName(wanted, existing)).toBe(expected);
  });

  it.each([
    [[], 'Frame 1'],
    [['frame 1', 'Frame 3'], 'Frame 2'],
    [[' FRAME 1 ', 'Frame 2'], 'Frame 3']
  ])('nextFrameName(%j) is %j', (existing, expected) => {
    expect(nextFrameName(existing)).toBe(expected);
  });
});
