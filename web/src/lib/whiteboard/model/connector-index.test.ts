import { describe, expect, it } from 'vitest';
import { ConnectorIndex, classifyElementChange } from './connector-index';

const setsOf = (index: ConnectorIndex) => Object.fromEntries([...index.byElement].map(([id, set]) => [id, [...set].sort()]));

describe('connector index', () => {
  it('lists a connector attached twice to one element once, and forgets the set with it', () => {
    const index = new ConnectorIndex();
    index.set('c', 'a', 'a');
    expect(setsOf(index)).toEqual({ a: ['c'] });
    index.remove('c');
    expect(index.byElement.size).toBe(0);
    expect(index.has('c')).toBe(false);
  });

  it('moves a re-pointed end from the old element to the new one', () => {
    const index = new ConnectorIndex();
    index.set('c', 'a', 'b');
    index.set('c', 'a', 'c2');
    expect(setsOf(index)).toEqual({ a: ['c'], c2: ['c'] });
    expect(index.ends.get('c')).toEqual({ from: 'a', to: 'c2' });
  });

  it.each([
    ['free ends', null, undefined, {}],
    ['an empty id', '', 'b', { b: ['c'] }],
    ['a value that is no id', 7, 'b', { b: ['c'] }]
  ])('records %s as unattached', (_, from, to, sets) => {
    const index = new ConnectorIndex();
    index.set('c', from, to);
    expect(index.has('c')).toBe(true);
    expect(setsOf(index)).toEqual(sets);
  });

  it('keeps the sets of other connectors when one goes', () => {
    const index = new ConnectorIndex();
    index.set('c1', 'a', 'b');
    index.set('c2', 'b', null);
    index.remove('c1');
    index.remove('missing');
    expect(setsOf(index)).toEqual({ b: ['c2'] });
    expect(index.all()).toEqual(['c2']);
  });

  it.each([
    ['a connector and its element', ['c1', 'a'], ['c1']],
    ['an element with two connectors', ['b'], ['c1', 'c2']],
    ['a connector alone', ['c2'], ['c2']],
    ['an element without connectors', ['z'], []],
    ['nothing', [], []]
  ])('affectedBy %s', (_, ids, affected) => {
    const index = new ConnectorIndex();
    index.set('c1', 'a', 'b');
    index.set('c2', 'b', null);
    expect([...index.affectedBy(ids)].sort()).toEqual(affected);
  });

  it('empties both maps on clear', () => {
    const index = new ConnectorIndex();
    index.set('c1', 'a', 'b');
    index.clear();
    expect([index.ends.size, index.byElement.size]).toEqual([0, 0]);
  });
});

describe('change classification', () => {
  it.each([
    ['note', ['x', 'y'], 'patch'],
    ['note', ['x', 'text'], 'rebuild'],
    ['shape', ['mindmapCollapsed', 'mindmapOrder', 'z'], 'patch'],
    ['image', ['rotation', 'opacity', 'locked', 'groupId'], 'patch'],
    ['frame', ['width'], 'rebuild'],
    ['connector', ['x'], 'rebuild'],
    ['connector', ['z', 'opacity', 'locked', 'groupId'], 'patch'],
    ['connector', ['label'], 'rebuild'],
    ['note', [], 'rebuild'],
    [undefined, ['x'], 'rebuild'],
    ['', ['x'], 'rebuild']
  ])('%s changing %j: %s', (type, keys, kind) => {
    expect(classifyElementChange(type, new Set(keys))).toBe(kind);
  });
});
