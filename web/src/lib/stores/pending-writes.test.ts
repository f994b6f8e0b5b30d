import { describe, expect, it } from 'vitest';
import { changesFrom, pendingWrites } from './pending-writes.svelte';

describe('pending writes of one record', () => {
  // Each row: which of three quick steps (append a, b, c) the native side refuses, and what ends up saved.
  it.each([
    ['none', [], ['a', 'a,b', 'a,b,c']],
    ['the first', [0], ['a', 'b', 'b,c']],
    ['the middle one', [1], ['a', 'a,b', 'a,c']]
  ])('with %s refused, the later steps are built without it', async (_, refused: number[], sent: string[]) => {
    const writes = pendingWrites<string[]>();
    const seen: string[] = [];
    const results = ['a', 'b', 'c'].map((item, index) =>
      writes.write('r', [], (held) => [...held, item], async (next) => {
        seen.push(next.join(','));
        return !refused.includes(index);
      })
    );
    // Shown at once with every step, before any answer.
    expect(writes.shown('r', [])).toEqual(['a', 'b', 'c']);
    expect(await Promise.all(results)).toEqual([0, 1, 2].map((index) => !refused.includes(index)));
    expect(seen).toEqual(sent);
    expect(writes.any).toBe(false);
    expect(writes.shown('r', ['lu'])).toEqual(['lu']);
  });

  it('says a step waits until the last is answered; the next edit then starts from the record read back', async () => {
    const writes = pendingWrites<string[]>();
    const answers: ((saved: boolean) => void)[] = [];
    const send = () => new Promise<boolean>((resolve) => answers.push(resolve));
    const first = writes.write('r', [], (held) => [...held, 'a'], send);
    const second = writes.write('r', [], (held) => [...held, 'b'], send);
    expect(writes.any).toBe(true);
    await Promise.resolve();
    answers[0](true);
    expect(await first).toBe(true);
    expect([writes.any, writes.shown('r', [])]).toEqual([true, ['a', 'b']]);
    await Promise.resolve();
    answers[1](true);
    expect(await second).toBe(true);
    expect(writes.any).toBe(false);
    // Another member changed the record meanwhile: what was read back is the base now.
    let sent: string[] = [];
    await writes.write('r', ['x'], (held) => [...held, 'c'], async (next) => ((sent = next), true));
    expect(sent).toEqual(['x', 'c']);
  });

  it('a send that throws drops its step and hands the error on', async () => {
    const writes = pendingWrites<number>();
    const failed = writes.write('r', 1, (held) => held + 1, async () => {
      throw new Error('disque plein');
    });
    let sent = 0;
    const next = writes.write('r', 1, (held) => held * 10, async (value) => ((sent = value), true));
    expect(writes.shown('r', 1)).toBe(20);
    await expect(failed).rejects.toThrow('disque plein');
    expect(await next).toBe(true);
    expect(sent).toBe(10);
    expect(writes.any).toBe(false);
  });
});

// A whole record the user made from the one shown, applied to the record a
// refused step before it left: what the user changed goes on, the refused
// step does not come back.
describe('the changes of a record made from the one shown', () => {
  type Held = { name: string; options: string[] };
  it.each<[string, Held, Held, Held, Held]>([
    ['another field changed leaves the refused one out', { name: 'A', options: ['x'] }, { name: 'A', options: ['x', 'y'] }, { name: 'old', options: ['x'] }, { name: 'old', options: ['x', 'y'] }],
    ['an equal list built anew is no change', { name: 'A', options: ['x'] }, { name: 'B', options: ['x'] }, { name: 'old', options: ['x', 'z'] }, { name: 'B', options: ['x', 'z'] }],
    ['an item taken off goes, an item refused stays out', { name: 'n', options: ['a', 'b', 'c'] }, { name: 'n', options: ['a', 'c'] }, { name: 'n', options: ['a', 'b'] }, { name: 'n', options: ['a'] }],
    ['an item the record holds and the shown did not stays', { name: 'n', options: ['a', 'b'] }, { name: 'n', options: ['a', 'b', 'c'] }, { name: 'n', options: ['a', 'z'] }, { name: 'n', options: ['a', 'z', 'c'] }],
    ['with nothing refused the record made goes as made, its order too', { name: 'n', options: ['a', 'b'] }, { name: 'm', options: ['b', 'a'] }, { name: 'n', options: ['a', 'b'] }, { name: 'm', options: ['b', 'a'] }]
  ])('%s', (_, shown, made, record, sent) => {
    expect(changesFrom(shown, made)({ ...record, options: [...record.options] })).toEqual(sent);
  });
});
