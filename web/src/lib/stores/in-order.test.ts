import { describe, expect, it } from 'vitest';
import { recordChains } from './in-order';

/** A change that runs when its turn comes and settles when the test says. */
function change(log: string[], name: string) {
  let settle!: (fail?: boolean) => void;
  const run = () =>
    new Promise<string>((resolve, reject) => {
      log.push(`${name} runs`);
      settle = (fail) => (fail ? reject(new Error(name)) : resolve(name));
    });
  return { run, settle: (fail?: boolean) => settle(fail) };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('recordChains', () => {
  it('a change of a record waits for every change of it started before, the first one settling early or failing included', async () => {
    for (const fails of [false, true]) {
      const chain = recordChains();
      const log: string[] = [];
      const [a, b, c] = ['a', 'b', 'c'].map((name) => change(log, name));
      const first = chain('k', a.run);
      const second = chain('k', b.run);
      await turn();
      expect(log).toEqual(['a runs']);
      a.settle(fails);
      await first.catch(() => {});
      await turn();
      expect(log).toEqual(['a runs', 'b runs']);
      // Started once the first settled, the third still waits for the second.
      const third = chain('k', c.run);
      await turn();
      expect(log).toEqual(['a runs', 'b runs']);
      b.settle();
      await second;
      await turn();
      expect(log).toEqual(['a runs', 'b runs', 'c runs']);
      c.settle();
      await expect(third).resolves.toBe('c');
    }
  });

  it('changes of other records do not wait for each other', async () => {
    const chain = recordChains();
    const log: string[] = [];
    const [a, b] = ['a', 'b'].map((name) => change(log, name));
    void chain('k1', a.run);
    void chain('k2', b.run);
    await turn();
    expect(log).toEqual(['a runs', 'b runs']);
  });
});
