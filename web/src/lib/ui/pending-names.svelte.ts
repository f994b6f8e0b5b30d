// Names sent to be saved, shown in place of the stored ones until their
// answer comes. Without them a rename field shows the old name again as soon
// as it is left, for as long as the save runs: on a slow link the user takes
// the rename for lost and types it again. The latest name asked for a key
// wins: the late answer of an earlier save does not put back what it named.
import { SvelteMap } from 'svelte/reactivity';

export type PendingNames = {
  /** The name waiting for its answer under `key`, else `stored`. */
  shown(key: string, stored: string): string;
  /** Runs `save` for `name`, showing `name` under `key` until it settles (refused included). */
  save<T>(key: string, name: string, save: () => Promise<T>): Promise<T>;
};

export function pendingNames(): PendingNames {
  const asked = new SvelteMap<string, { name: string }>();
  return {
    shown: (key, stored) => asked.get(key)?.name ?? stored,
    async save(key, name, save) {
      const mine = { name };
      asked.set(key, mine);
      try {
        return await save();
      } finally {
        if (asked.get(key) === mine) asked.delete(key);
      }
    }
  };
}
