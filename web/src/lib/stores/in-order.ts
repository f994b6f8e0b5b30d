// Changes of one record sent one after the other. Where a change's answer
// holds the whole record, which the store then holds, two changes of a record
// on their way at once would let the earlier one's answer, arriving last, put
// back what the later one changed; where a change is built on the record the
// one before it saved (pending-writes), it must wait for that save.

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
