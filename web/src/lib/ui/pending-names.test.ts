import { describe, expect, it } from 'vitest';
import { pendingNames } from './pending-names.svelte';

// A save held until its answer is let go, which settles it as given.
function heldSave() {
  let settle: (ok: boolean) => void = () => {};
  const done = new Promise<boolean>((resolve, reject) => (settle = (ok) => (ok ? resolve(true) : reject(new Error('refusé')))));
  return { run: () => done, answer: (ok = true) => settle(ok) };
}

describe('pendingNames', () => {
  it('shows the asked name while its save runs, the stored one before and after, a refusal included', async () => {
    const names = pendingNames();
    for (const ok of [true, false]) {
      const save = heldSave();
      expect(names.shown('t1', 'Livre')).toBe('Livre');
      const saved = names.save('t1', 'Roman', save.run);
      expect([names.shown('t1', 'Livre'), names.shown('t2', 'Film')]).toEqual(['Roman', 'Film']);
      save.answer(ok);
      await saved.catch(() => null);
      expect(names.shown('t1', ok ? 'Roman' : 'Livre')).toBe(ok ? 'Roman' : 'Livre');
      expect(names.shown('t1', 'stocké')).toBe('stocké');
    }
  });

  it('two saves of one key, the first answered last: the second name shows until its own answer, never the first', async () => {
    const names = pendingNames();
    const first = heldSave();
    const second = heldSave();
    const one = names.save('v1', 'Lecture A', first.run);
    const two = names.save('v1', 'Lecture B', second.run);
    expect(names.shown('v1', 'Lecture')).toBe('Lecture B');
    first.answer();
    await one;
    expect(names.shown('v1', 'Lecture A')).toBe('Lecture B');
    second.answer();
    await two;
    expect(names.shown('v1', 'Lecture B')).toBe('Lecture B');
    expect(names.shown('v1', 'autre')).toBe('autre');
  });

  it('answers what the save answered', async () => {
    const names = pendingNames();
    expect(await names.save('t1', 'Roman', async () => 42)).toBe(42);
  });
});
