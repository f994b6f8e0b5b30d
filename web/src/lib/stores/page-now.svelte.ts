// The time the page's ages are drawn against. Reading `current` inside a
// component subscribes it to a minute's tick, so an age shown on a screen
// left open (past midnight, for days) moves on by itself; the tick stops
// when nothing on screen reads it any more.
import { createSubscriber } from 'svelte/reactivity';
import { systemClock, type Clock } from './clock';

export const AGE_TICK_MS = 60_000;

export class PageNow {
  readonly #clock: Clock;
  readonly #subscribe: () => void;

  constructor(clock: Clock = systemClock, tickMs = AGE_TICK_MS) {
    this.#clock = clock;
    this.#subscribe = createSubscriber((update) => {
      const timer = clock.setInterval(update, tickMs);
      return () => clock.clearInterval(timer);
    });
  }

  /** Milliseconds since the epoch, as of the last tick when read on screen. */
  get current(): number {
    this.#subscribe();
    return this.#clock.now();
  }
}

export const pageNow = new PageNow();
