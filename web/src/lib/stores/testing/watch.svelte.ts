// What a reader of a store sees, each time it runs: the tests of which
// changes wake the page's readers (a badge, a list) and which do not. A
// store read as a screen reads it, inside an effect, also keeps what it
// derives between reads, where a read outside any effect would compute it
// afresh each time.
import { flushSync } from 'svelte';

let stops: (() => void)[] = [];

// Runs `run` as an effect would, now and whenever what it reads changes;
// the function that ends it.
function effectRoot(run: () => void): () => void {
  const stop = $effect.root(() => {
    $effect(run);
  });
  flushSync();
  return stop;
}

/** Runs `read` as an effect would, now and whenever what it reads changes; the list of what it read. */
export function watch<T>(read: () => T): T[] {
  const seen: T[] = [];
  stops.push(effectRoot(() => void seen.push(read())));
  return seen;
}

/** Ends every watch: each test's `afterEach`. */
export function stopWatching(): void {
  for (const stop of stops) stop();
  stops = [];
}

/** Keeps `read` watched until the returned function is called. */
export function watched(read: () => unknown): () => void {
  return effectRoot(() => void read());
}

/** Watches `read` as `watched` does, counting the runs of its effect: one at the start, one more each time what it read changed. */
export function watchedRuns(read: () => unknown): { runs(): number; stop(): void } {
  let runs = 0;
  const stop = effectRoot(() => {
    read();
    runs += 1;
  });
  return { runs: () => runs, stop };
}
