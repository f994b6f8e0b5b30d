// A store read as a screen reads it: inside an effect, so that what it
// derives is kept between reads as on the page, where a read outside any
// effect would compute it afresh each time.
import { flushSync } from 'svelte';

/** Keeps `read` watched until the returned function is called. */
export function watched(read: () => unknown): () => void {
  const stop = $effect.root(() => {
    $effect(() => void read());
  });
  flushSync();
  return stop;
}

/** Watches `read` as `watched` does, counting the runs of its effect: one at the start, one more each time what it read changed. */
export function watchedRuns(read: () => unknown): { runs(): number; stop(): void } {
  let runs = 0;
  const stop = $effect.root(() => {
    $effect(() => {
      read();
      runs += 1;
    });
  });
  flushSync();
  return { runs: () => runs, stop };
}
