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
