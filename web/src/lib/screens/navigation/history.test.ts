import { describe, expect, it } from 'vitest';
import { MAX_HISTORY_ENTRIES, NavigationHistory, NavigationTrail, type NavigationLocation } from './history';

const object = (id: string): NavigationLocation => ({ kind: 'object', id });
const ids = (history: NavigationHistory) => history.entries.map((entry) => ('id' in entry ? entry.id : entry.kind));
const always = () => true;

type Case = {
  name: string;
  run(trail: NavigationTrail, gone: Set<string>): void;
  entries: string[];
  index: number;
  back?: boolean;
  forward?: boolean;
};

const valid = (gone: Set<string>) => (location: NavigationLocation) => !('id' in location) || !gone.has(location.id);

const cases: Case[] = [
  {
    name: 'the same place twice in a row is recorded once',
    run: (trail) => ['a', 'a'].forEach((id) => trail.record(object(id))),
    entries: ['a'],
    index: 0
  },
  {
    name: 'the same kind with another id is a new place',
    run: (trail) => ['a', 'b'].forEach((id) => trail.record(object(id))),
    entries: ['a', 'b'],
    index: 1
  },
  {
    name: 'back, then a new place, drops the forward entries',
    run: (trail) => {
      ['a', 'b', 'c'].forEach((id) => trail.record(object(id)));
      trail.record(trail.step(-1, always));
      trail.record(trail.step(-1, always));
      trail.record({ kind: 'trash' });
    },
    entries: ['a', 'trash'],
    index: 1
  },
  {
    name: 'a place reached by back is not visited again',
    run: (trail) => {
      ['a', 'b', 'c'].forEach((id) => trail.record(object(id)));
      trail.record(trail.step(-1, always));
    },
    entries: ['a', 'b', 'c'],
    index: 1,
    forward: true
  },
  {
    name: 'a deleted object is skipped and removed going back, the index stays on its entry',
    run: (trail, gone) => {
      ['a', 'b', 'c'].forEach((id) => trail.record(object(id)));
      gone.add('b');
      trail.record(trail.step(-1, valid(gone)));
    },
    entries: ['a', 'c'],
    index: 0,
    back: false,
    forward: true
  },
  {
    name: 'a deleted object is skipped and removed going forward',
    run: (trail, gone) => {
      ['a', 'b', 'c'].forEach((id) => trail.record(object(id)));
      trail.record(trail.step(-1, always));
      trail.record(trail.step(-1, always));
      gone.add('b');
      trail.record(trail.step(1, valid(gone)));
    },
    entries: ['a', 'c'],
    index: 1,
    back: true,
    forward: false
  },
  {
    name: 'only deleted entries behind: back is not offered',
    run: (trail, gone) => {
      ['a', 'b', 'c'].forEach((id) => trail.record(object(id)));
      gone.add('a').add('b');
    },
    entries: ['a', 'b', 'c'],
    index: 2,
    back: false
  },
  {
    name: 'after 101 distinct visits the oldest is gone',
    run: (trail) => {
      for (let i = 0; i <= MAX_HISTORY_ENTRIES; i++) trail.record(object(`o${i}`));
    },
    entries: Array.from({ length: MAX_HISTORY_ENTRIES }, (_, i) => `o${i + 1}`),
    index: MAX_HISTORY_ENTRIES - 1
  },
  {
    name: 'a workspace switch empties the history; its first place is the only entry',
    run: (trail) => {
      ['a', 'b'].forEach((id) => trail.record(object(id)));
      trail.reset();
      trail.record({ kind: 'home' });
    },
    entries: ['home'],
    index: 0,
    back: false,
    forward: false
  },
  {
    name: 'no place (nothing shown) records nothing',
    run: (trail) => trail.record(null),
    entries: [],
    index: -1,
    back: false
  }
];

describe('navigation history', () => {
  it.each(cases)('$name', ({ run, entries, index, back, forward }) => {
    const trail = new NavigationTrail();
    const gone = new Set<string>();
    run(trail, gone);
    expect(ids(trail.history)).toEqual(entries);
    expect(trail.history.index).toBe(index);
    if (back !== undefined) expect(trail.history.canMove(-1, valid(gone))).toBe(back);
    if (forward !== undefined) expect(trail.history.canMove(1, valid(gone))).toBe(forward);
  });

  it('a move with nothing valid left returns nothing and keeps the current entry', () => {
    const history = new NavigationHistory();
    ['a', 'b'].forEach((id) => history.visit(object(id)));
    expect(history.move(-1, (location) => 'id' in location && location.id !== 'a')).toBeNull();
    expect(ids(history)).toEqual(['b']);
    expect(history.index).toBe(0);
  });
});
