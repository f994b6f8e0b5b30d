// A value sent to the others at most once an interval (a caret, a pointer):
// one offered within the interval of the last one sent is held, a newer one
// replacing it, and the one held is sent when the interval ends, so the
// others always get where it stopped. While one is held a newer joins it,
// whatever the clock says: a page too busy to run the timer on time sends no
// more for it. Single-threaded, like the page.

export type LatestWithin<T> = {
  /** Sends `value` now if the interval since the last send is over and nothing waits; else holds it. */
  offer(value: T): void;
  /** Sends `value` at once, in place of what was held, and starts the interval again. */
  sendNow(value: T): void;
  /** Forgets what was held, sending nothing. */
  drop(): void;
  /** The value held for the end of the interval, if any. */
  readonly held: T | undefined;
};

export function latestWithin<T>(intervalMs: number, send: (value: T) => void, now: () => number = () => performance.now()): LatestWithin<T> {
  let held: { value: T } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastSent = Number.NEGATIVE_INFINITY;
  const drop = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    held = null;
  };
  const sendNow = (value: T) => {
    drop();
    lastSent = now();
    send(value);
  };
  const sendHeld = () => {
    const waiting = held;
    timer = null;
    held = null;
    if (waiting) {
      lastSent = now();
      send(waiting.value);
    }
  };
  return {
    offer(value) {
      const wait = lastSent + intervalMs - now();
      if (timer === null && wait <= 0) {
        sendNow(value);
        return;
      }
      held = { value };
      timer ??= setTimeout(sendHeld, Math.max(wait, 0));
    },
    sendNow,
    drop,
    get held() {
      return held?.value;
    }
  };
}
