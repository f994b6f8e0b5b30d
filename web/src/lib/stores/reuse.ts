// What a reload reads back unchanged stays the value the stores already
// hold: the same record, the same list. Readers compare by identity, so a
// refresh that finds nothing new wakes nothing and redraws nothing, and one
// that finds one changed record wakes only what shows that record.
//
// Records are data read from JSON: texts, numbers, booleans, null, lists and
// plain objects, nothing else.

/** Whether two values read from JSON hold the same data. */
export function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameData(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  let count = 0;
  for (const key in left) {
    if (!Object.hasOwn(right, key) || !sameData(left[key], right[key])) return false;
    count++;
  }
  return count === Object.keys(right).length;
}

/** Whether two lists hold the same members (by identity) in the same order. */
export const sameItems = <T>(a: readonly T[], b: readonly T[]): boolean => a.length === b.length && a.every((item, index) => item === b[index]);

/** `held` when it holds the same data as `fresh`, else `fresh`. */
export function reuse<T>(held: T | undefined, fresh: T): T {
  return held !== undefined && sameData(held, fresh) ? held : fresh;
}

/**
 * The list read back, each member that holds the same data as the held
 * member of its key being that held member; the held list itself when
 * every member and the order are the same.
 */
export function reuseList<L extends readonly unknown[]>(held: L, fresh: L, keyOf: (item: L[number]) => string): L {
  if (held.length === fresh.length && held.every((item, index) => sameData(item, fresh[index]))) return held;
  const byKey = new Map<string, L[number]>();
  for (const item of held) byKey.set(keyOf(item), item);
  return fresh.map((item) => reuse(byKey.get(keyOf(item)), item)) as unknown as L;
}

/** How a long comparison lets the page run: its clock, and the step to a later task. */
export type Slicing = { now(): number; nextTask(): Promise<void> };

/** Work done a slice at a time (a comparison, an index) runs this long at most before the page gets a turn. */
export const SLICE_MS = 8;

/** One entry read back: its key, the value to hold from now on, and the value held when it was compared. */
export type ReadBack<V> = { key: string; next: V; held: V | undefined };

/**
 * Compares what a reload read back with what `held` holds, key by key, a
 * slice of the time at most before letting the page run: each entry's value
 * to hold is the held one when it holds the same data. Nothing is changed
 * here; the caller applies the answer in one step, once the last slice is
 * compared (`applyReadBack`).
 */
export async function compareReadBack<V>(held: ReadonlyMap<string, V>, fresh: Iterable<readonly [string, V]>, slicing: Slicing): Promise<ReadBack<V>[]> {
  const read: ReadBack<V>[] = [];
  let sliceStart = slicing.now();
  for (const [key, value] of fresh) {
    const before = held.get(key);
    read.push({ key, next: reuse(before, value), held: before });
    // The clock is read every few entries: reading it costs more than one comparison.
    if ((read.length & 255) === 0 && slicing.now() - sliceStart >= SLICE_MS) {
      await slicing.nextTask();
      sliceStart = slicing.now();
    }
  }
  return read;
}

/**
 * Sets in `map` each entry read back that changed, unless the map's entry
 * changed since it was compared (a later load or a change of the user's
 * knows better) or `mayApply` refuses its key. `mayApply` is asked of every
 * key, the unchanged ones too (a claim of the key by the load).
 */
export function applyReadBack<V>(map: Map<string, V>, read: readonly ReadBack<V>[], mayApply?: (key: string) => boolean): void {
  for (const { key, next, held } of read) {
    if (mayApply && !mayApply(key)) continue;
    if (next === held || map.get(key) !== held) continue;
    map.set(key, next);
  }
}

/**
 * The entries read back that changed, when they are the keys of `held` in
 * its order (the held map walked beside them: no lookup per record), else
 * null. An entry whose record changed since it was compared is left out: the
 * held one knows better.
 */
export function changedInOrder<V>(held: ReadonlyMap<string, V>, read: readonly ReadBack<V>[]): ReadBack<V>[] | null {
  if (read.length !== held.size) return null;
  const changed: ReadBack<V>[] = [];
  let index = 0;
  for (const [key, now] of held) {
    const entry = read[index++];
    if (entry.key !== key) return null;
    if (now === entry.held && entry.next !== now) changed.push(entry);
  }
  return changed;
}

/** A copy of `map`, a slice of the time at most before letting the page run. */
export async function copyInSlices<V>(map: ReadonlyMap<string, V>, slicing: Slicing): Promise<Map<string, V>> {
  const copy = new Map<string, V>();
  let sliceStart = slicing.now();
  for (const [key, value] of map) {
    copy.set(key, value);
    if ((copy.size & 1023) === 0 && slicing.now() - sliceStart >= SLICE_MS) {
      await slicing.nextTask();
      sliceStart = slicing.now();
    }
  }
  return copy;
}
