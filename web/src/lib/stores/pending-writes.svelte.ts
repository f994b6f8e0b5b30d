// Writes of one record that the user makes faster than the native side
// answers (a save takes 100–200 ms on a real disk or server). A store that
// built each write from the record it last read back would drop the first
// of two quick edits: the second is built before the first is read back.
//
// Here each edit is a step from the record before it. The steps of one
// record are sent one after the other, each applied to the record as the
// previous saved step left it, and until the last one is answered the
// record is shown with every unanswered step applied: what a screen builds
// its next edit from is what the user sees. A step whose save fails is
// dropped, and the steps after it go on without it.

import { SvelteMap } from 'svelte/reactivity';
import { recordChains } from './in-order';

type Entry<T> = {
  /** The record after the last saved step (the confirmed record at first). */
  base: T;
  /** The steps not yet answered, in the order they were made. */
  steps: ((record: T) => T)[];
};

export type PendingWrites<T> = {
  /** The record as the user sees it: `confirmed` with every unanswered step applied. */
  shown(key: string, confirmed: T): T;
  /** Whether a step of some record is unanswered. */
  readonly any: boolean;
  /**
   * Queues one step of the record `key` (read as `confirmed` when nothing is
   * held for it). `send` saves the record the step makes and reads it back;
   * it answers whether it saved, or throws. The promise settles as `send` did.
   */
  write(key: string, confirmed: T, step: (record: T) => T, send: (next: T) => Promise<boolean>): Promise<boolean>;
};

export function pendingWrites<T>(): PendingWrites<T> {
  const entries = new Map<string, Entry<T>>();
  const inOrder = recordChains();
  // What is shown of each record with unanswered steps; the one reactive part.
  const shownRecords = new SvelteMap<string, T>();

  const show = (key: string, entry: Entry<T>) => {
    if (entry.steps.length === 0) {
      entries.delete(key);
      shownRecords.delete(key);
    } else shownRecords.set(key, entry.steps.reduce((record, step) => step(record), entry.base));
  };

  return {
    shown(key, confirmed) {
      return shownRecords.has(key) ? (shownRecords.get(key) as T) : confirmed;
    },
    get any() {
      return shownRecords.size > 0;
    },
    write(key, confirmed, step, send) {
      let entry = entries.get(key);
      if (!entry) {
        entry = { base: confirmed, steps: [] };
        entries.set(key, entry);
      }
      const held = entry;
      held.steps.push(step);
      show(key, held);
      return inOrder(key, async () => {
        try {
          const next = step(held.base);
          const saved = await send(next);
          if (saved) held.base = next;
          return saved;
        } finally {
          held.steps.splice(held.steps.indexOf(step), 1);
          show(key, held);
        }
      });
    }
  };
}

const same = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * The step of a whole record the user made from the record `shown`: what it
 * changed of `shown` goes onto the record the step is applied to. That record
 * lacks a step before it that was refused, where `shown` held it: sent whole,
 * the record made would carry the refused step again. A list changed there
 * too gains and loses the items the user added and took off.
 */
export function changesFrom<T extends object>(shown: T, made: T): (record: T) => T {
  return (record) => {
    const next = { ...record };
    for (const key of Object.keys(made) as (keyof T)[]) {
      const [was, wanted, now] = [shown[key], made[key], record[key]];
      if (same(wanted, was)) continue;
      if (same(now, was) || !Array.isArray(wanted) || !Array.isArray(was) || !Array.isArray(now)) {
        next[key] = wanted;
        continue;
      }
      const added = wanted.filter((item) => !was.some((old) => same(old, item)));
      const kept = now.filter((item) => wanted.some((kept) => same(kept, item)) || !was.some((old) => same(old, item)));
      next[key] = [...kept, ...added.filter((item) => !kept.some((old) => same(old, item)))] as T[keyof T];
    }
    return next;
  };
}
