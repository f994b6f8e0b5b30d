import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport } from '../api/bridge';
import { createMemberStore } from './members.svelte';
import { stopWatching, watch } from './testing/watch.svelte';

const reply = { owner: 'zoe', members: [{ username: 'zoe', display_name: 'Zoé', email: 'z@x.fr', role: 'owner', profile_id: 'p-1' }] };

// The sharing screen and every role check read the members: a second load
// under way, or a failed one of another workspace, wakes none of them.
describe('the readers of the members', () => {
  afterEach(() => {
    stopWatching();
    setTransport(null);
  });

  it('are not woken by a second load under way, nor by a failed load of a workspace without members held', async () => {
    const answers: (() => void)[] = [];
    setTransport(tableTransport({
      get_profile: () => ({ id: 'p-1' }),
      get_members: ({ workspaceId }: any) => {
        if (workspaceId === 'w2') throw 'refusé';
        return new Promise((resolve) => answers.push(() => resolve(reply)));
      }
    }));
    const store = createMemberStore({ profile: { name: 'Zoé', username: 'zoe', email: 'z@x.fr' } });
    const loading = watch(() => store.isLoading('w1'));
    const replies = watch(() => store.forWorkspace('w1'));
    const first = store.load('w1');
    flushSync();
    const second = store.load('w1');
    flushSync();
    expect(loading).toEqual([false, true]);
    await expect(store.load('w2')).rejects.toThrow('refusé');
    flushSync();
    expect(replies).toEqual([null]);
    while (answers.length < 2) await Promise.resolve();
    for (const answer of answers) answer();
    await Promise.all([first, second]);
    flushSync();
    expect([loading.at(-1), replies]).toEqual([false, [null, reply]]);
  });
});
