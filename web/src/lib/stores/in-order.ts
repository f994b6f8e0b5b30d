// Changes of one record sent one after the other. A change's answer holds the
// whole record, which the store then holds: with two changes of a record on
// their way at once, the earlier one's answer arriving last would put back
// what the later one changed.

/** Runs each change of a key once the changes of that key started before it have settled. */
export function recordChains() {
  const tails = new Map<string, Promise<unknown>>();
  return <R>(key: string, run: () => Promise<R>): Promise<R> => {
    const done = (tails.get(key) ?? Promise.resolve()).then(run);
    const tail = done.catch(() => {});
    tails.set(key, tail);
    void tail.then(() => {
      if (tails.get(key) === tail) tails.delete(key);
    });
    return done;
  };
}
