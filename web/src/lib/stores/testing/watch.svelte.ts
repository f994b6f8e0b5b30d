// What a reader of a store sees, each time it runs: the tests of which
// changes wake the page's readers (a badge, a list) and which do not.
import { flushSync } from 'svelte';

let stops: (() => void)[] = [];

/** Runs `read` as an effect would, now and whenever what it reads changes; the list of what it read. */
export function watch<T>(read: () => T): T[] {
  const seen: T[] = [];
  stops.push(
    $effect.root(() => {
      $effect(() => {
        seen.push(read());
      });
    })
  );
  flushSync();
  return seen;
}

/** Ends every watch: each test's `afterEach`. */
export function stopWatching(): void {
  for (const stop of stops) stop();
  stops = [];
}
