import { describe, expect, it } from 'vitest';
import { answerOrder } from './answer-order';

type Kind = 'objects' | 'values';

describe('which answer a store may still apply', () => {
  // Numbers as sent: 1 a read of `a`, 2 a read of `b`, 3 a whole read of the kind, 4 a change of `a`.
  function sent() {
    const order = answerOrder<Kind>();
    const readA = order.ask('values', 'a');
    const readB = order.ask('values', 'b');
    const whole = order.ask('values');
    const change = order.send();
    return { order, readA, readB, whole, change };
  }

  it('an answer tells more of a key up to the number that last touched it, and from a whole read taken on', () => {
    const { order, readA, readB, whole, change } = sent();
    expect([order.tellsMore('values', readA, 'a'), order.tellsMore('values', readA, 'b'), order.tellsMore('values', readB, 'b')]).toEqual([true, false, true]);
    order.takeWhole('values', whole);
    // The whole read's own answer still tells more of every key; what was sent before it, nothing.
    expect([order.tellsMore('values', whole, 'a'), order.tellsMore('values', readB, 'b'), order.tellsMore('objects', readA, 'a')]).toEqual([true, false, true]);
    expect(order.take('values', 'a', change)).toBe(true);
    expect([order.take('values', 'a', whole), order.take('values', 'b', whole)]).toEqual([false, true]);
  });

  it('nothing newer than an answer is what no key was touched after it', () => {
    const { order, readA, change } = sent();
    expect([order.nothingNewerThan('objects', readA), order.nothingNewerThan('values', readA), order.nothingNewerThan('values', change)]).toEqual([true, false, true]);
    const order2 = answerOrder<Kind>();
    const only = order2.ask('values', 'a');
    expect(order2.nothingNewerThan('values', only)).toBe(true);
    order2.takeWhole('values', only + 1);
    expect(order2.nothingNewerThan('values', only)).toBe(false);
  });

  it('the keys taken after an answer are those touched later, not at its own number', () => {
    const order = answerOrder<Kind>();
    const first = order.send();
    const second = order.send();
    order.take('objects', 'a', first);
    order.take('objects', 'b', second);
    expect([order.takenAfter('objects', first), order.takenAfter('objects', 0)]).toEqual([['b'], ['a', 'b']]);
  });

  it('a reset makes every answer sent before it stale and forgets what was taken', () => {
    const { order, change } = sent();
    order.take('objects', 'a', change);
    order.reset();
    expect([order.tellsMore('values', change, 'a'), order.nothingNewerThan('values', change), order.takenAfter('objects', 0)]).toEqual([false, false, []]);
    const after = order.send();
    expect([order.tellsMore('values', after, 'a'), order.nothingNewerThan('objects', after)]).toEqual([true, true]);
  });
});
