import { afterEach, describe, expect, it } from 'vitest';
import { pmStore } from './pm.svelte';
import { stopWatching, watch } from './testing/watch.svelte';

// Every cell of a long task list reads the project's lists (a status's
// label, its rank): derived again at each reading, a list of n tasks costs n².
describe('the readers of the project\'s lists', () => {
  afterEach(() => stopWatching());

  it('find the same lists at each reading while nothing changed', () => {
    const seen = watch(() => pmStore.lists === pmStore.lists);
    expect(seen).toEqual([true]);
  });
});
