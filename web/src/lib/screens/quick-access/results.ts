// The list the palette shows, as a pure function of the query, the mode,
// the filters, the loaded objects, the content hits and the commands. Titles
// are matched here at every keystroke through an index of the list's names,
// made once per list of objects (ahead, while the page is idle): each
// object's words (kept while its name stays the same), the objects in the
// order of rank once matched (shorter names, then the most recent) and the
// names by their whole words. A keystroke looks at the objects in that
// order and stops once its best names cannot be bettered (the rest is
// looked at after the key); one that narrows the query looks only at the
// names the last scan found holding its words; the cheap filters run before
// the word match, and the recent list is a bounded selection.

import type { ContentHit } from '$lib/api/commands/search';
import type { ObjectRecord } from '$lib/api/records';
import { matchWordSequence, nameWords, plainWordMatch, searchWords, TIER_ALL_EXACT, TIER_FROM_START, type SequenceMatch } from '$lib/content/words';
import type { QuickAccessFilterState, QuickAccessMode } from '$lib/stores/quick-access.svelte';
import { SLICE_MS } from '$lib/stores/reuse';
import { foldAccents } from '$lib/ui/fold';

export type QuickAccessSection = 'recent' | 'name' | 'commands' | 'content';

export const SECTION_LABELS: Readonly<Record<QuickAccessSection, string>> = {
  recent: 'Récents',
  name: 'Objets',
  commands: 'Commandes',
  content: 'Dans le contenu et les propriétés'
};

export type QuickAccessCommand = {
  id: string;
  label: string;
  keywords: readonly string[];
  icon: string;
  available(): boolean;
  run(): void;
};

export type HeaderItem = { kind: 'header'; key: string; section: QuickAccessSection; label: string };
export type ObjectItem = {
  kind: 'object';
  key: string;
  section: QuickAccessSection;
  object: ObjectRecord;
  isCurrent: boolean;
  excerpt: string | null;
  property: { name: string; value: string | null } | null;
};
export type CommandItem = { kind: 'command'; key: string; command: QuickAccessCommand };
export type QuickAccessItem = HeaderItem | ObjectItem | CommandItem;

export const RECENT_LIMIT = 10;
export const NAME_LIMIT = 30;

// ---- words of names --------------------------------------------------------------

/** `joined`: the words joined by a blank, made once per name (a typed word in none of them is in no word of the name). */
type NameEntry = { name: string; words: readonly string[]; joined: string; length: number };
const nameWordsById = new Map<string, NameEntry>();

function nameEntry(object: Pick<ObjectRecord, 'id' | 'name'>): NameEntry {
  const kept = nameWordsById.get(object.id);
  if (kept && kept.name === object.name) return kept;
  // The words the mention index splits too, split once for both.
  const { words, length } = nameWords(object.name);
  const entry = { name: object.name, words, joined: words.join(' '), length };
  nameWordsById.set(object.id, entry);
  return entry;
}

/** An object's name words, computed again only when its name changed. */
export function objectNameWords(object: Pick<ObjectRecord, 'id' | 'name'>): readonly string[] {
  return nameEntry(object).words;
}

// The index of one list of objects, side by side with it: a keystroke
// over the same list reads the entries by index, with no lookup per
// object. It is made ahead, a slice at a time, while the palette is open
// or the page idle (`prepareNameWords`); a keystroke that comes first makes
// the rest.
type TitleIndex = {
  entries: NameEntry[];
  /** The indexes by rank among names of one tier: shorter first, then the most recent, then the list's order. */
  order: Int32Array | null;
  /** The indexes of the names whose words are these words exactly, joined by a blank, in `order`. */
  exact: Map<string, number[]> | null;
  /**
   * For each character (UTF-16 unit) of the names' words, the indexes of
   * the names holding it, in `order`: a name a query matches holds every
   * character of its words, so a key looks at the names holding its rarest
   * one alone. Made last, a slice at a time (`unitsAt` in `order`); until
   * then a key looks at every name.
   */
  units: Map<number, Int32Array> | null;
  unitLists: Map<number, number[]>;
  unitsAt: number;
};
const indexByList = new WeakMap<readonly ObjectRecord[], TitleIndex>();

function extendEntries(objects: readonly ObjectRecord[], entries: NameEntry[], until: () => boolean): boolean {
  while (entries.length < objects.length) {
    if (until()) return false;
    const end = Math.min(objects.length, entries.length + 256);
    for (let index = entries.length; index < end; index += 1) entries.push(nameEntry(objects[index]));
  }
  // Forget the words of objects that are gone once the cache holds twice as many as there are objects.
  if (nameWordsById.size > Math.max(1024, objects.length * 2)) {
    const live = new Set(objects.map((object) => object.id));
    for (const id of nameWordsById.keys()) if (!live.has(id)) nameWordsById.delete(id);
  }
  return true;
}

/** The rank order and the names by their words, once every entry is made. */
function completeIndex(objects: readonly ObjectRecord[], index: TitleIndex): void {
  if (index.order) return;
  const { entries } = index;
  const order = new Int32Array(objects.length);
  // The keys side by side in arrays of their own: read through the entries
  // and the objects, the sort of 100,000 names took twice as long.
  const lengths = new Float64Array(objects.length);
  const updated = new Float64Array(objects.length);
  for (let i = 0; i < order.length; i += 1) {
    order[i] = i;
    lengths[i] = entries[i].length;
    updated[i] = objects[i].updatedAt;
  }
  order.sort((a, b) => lengths[a] - lengths[b] || updated[b] - updated[a] || a - b);
  const exact = new Map<string, number[]>();
  for (let at = 0; at < order.length; at += 1) {
    const i = order[at];
    const key = entries[i].joined;
    const same = exact.get(key);
    if (same) same.push(i);
    else exact.set(key, [i]);
  }
  index.order = order;
  index.exact = exact;
  lastIndexed = { objects, index };
}

// The last list whose order was made, and its index: the store's next list
// is most often the same objects with one of them changed or added (an
// edit's stamp, a rename, a creation), and its index is then that one
// mended, not made again (at 100,000 objects the sort alone was a task of
// 50 to 100 ms after every such change).
let lastIndexed: { objects: readonly ObjectRecord[]; index: TitleIndex } | null = null;
/** Past this many changed names, the index is made again. */
const MENDED_AT_MOST = 256;

const emptyIndex = (): TitleIndex => ({ entries: [], order: null, exact: null, units: null, unitLists: new Map(), unitsAt: 0 });

/**
 * The index of `objects` mended from the last one made, when `objects` is
 * that list with some objects changed in place or added at its end; null
 * otherwise. Its parts are taken over, and the last list's index is emptied
 * (made again if that list is ever asked for again).
 */
function mendedIndex(objects: readonly ObjectRecord[]): TitleIndex | null {
  if (!lastIndexed || lastIndexed.objects === objects) return null;
  const { objects: before, index: was } = lastIndexed;
  const n = objects.length;
  const m = before.length;
  if (n < m || n - m > MENDED_AT_MOST || !was.order || !was.exact || was.entries.length !== m) return null;
  const entries: NameEntry[] = new Array(n);
  const changed: number[] = [];
  for (let i = 0; i < n; i += 1) {
    const object = objects[i];
    if (i < m && object === before[i]) {
      entries[i] = was.entries[i];
      continue;
    }
    if (i < m && object.id !== before[i].id) return null;
    const entry = nameEntry(object);
    entries[i] = entry;
    if (i >= m || entry.joined !== was.entries[i].joined || entry.length !== was.entries[i].length || object.updatedAt !== before[i].updatedAt) {
      changed.push(i);
      if (changed.length > MENDED_AT_MOST) return null;
    }
  }
  const index = emptyIndex();
  index.entries = entries;
  const moved = new Uint8Array(n);
  for (const i of changed) moved[i] = 1;
  // The order `completeIndex` sorts by (there from arrays of its keys, for the sort's speed).
  const rank = (a: number, b: number) => entries[a].length - entries[b].length || objects[b].updatedAt - objects[a].updatedAt || a - b;
  changed.sort(rank);
  // The names that did not change keep their places among themselves: the changed ones are merged in.
  const order = new Int32Array(n);
  let written = 0;
  let next = 0;
  for (const i of was.order) {
    if (moved[i]) continue;
    while (next < changed.length && rank(changed[next], i) < 0) order[written++] = changed[next++];
    order[written++] = i;
  }
  while (next < changed.length) order[written++] = changed[next++];
  const place = new Int32Array(n);
  for (let at = 0; at < n; at += 1) place[order[at]] = at;
  const byPlace = (a: number, b: number) => place[a] - place[b];
  /** `list` (in order) without the changed names, with `added` (in order) merged in. */
  const merged = (list: ArrayLike<number>, added: readonly number[]): number[] => {
    const out: number[] = [];
    let k = 0;
    for (let at = 0; at < list.length; at += 1) {
      const i = list[at];
      if (moved[i]) continue;
      while (k < added.length && place[added[k]] < place[i]) out.push(added[k++]);
      out.push(i);
    }
    while (k < added.length) out.push(added[k++]);
    return out;
  };
  const exact = was.exact;
  const keys = new Set<string>();
  for (const i of changed) {
    if (i < m) keys.add(was.entries[i].joined);
    keys.add(entries[i].joined);
  }
  for (const key of keys) {
    const added = changed.filter((i) => entries[i].joined === key).sort(byPlace);
    const list = merged(exact.get(key) ?? [], added);
    if (list.length > 0) exact.set(key, list);
    else exact.delete(key);
  }
  if (was.units) {
    const units = was.units;
    const touched = new Map<number, number[]>();
    const unitsOf = (text: string, add: (unit: number) => void) => {
      for (let c = 0; c < text.length; c += 1) if (text.charCodeAt(c) !== 32) add(text.charCodeAt(c));
    };
    for (const i of changed) {
      if (i < m) unitsOf(was.entries[i].joined, (unit) => touched.has(unit) || touched.set(unit, []));
      unitsOf(entries[i].joined, (unit) => {
        const list = touched.get(unit);
        if (!list) touched.set(unit, [i]);
        else if (list[list.length - 1] !== i) list.push(i);
      });
    }
    for (const [unit, added] of touched) {
      const list = merged(units.get(unit) ?? EMPTY, added.sort(byPlace));
      if (list.length > 0) units.set(unit, Int32Array.from(list));
      else units.delete(unit);
    }
    index.units = units;
  }
  index.order = order;
  index.exact = exact;
  // Its parts are this index's now.
  indexByList.set(before, emptyIndex());
  lastIndexed = { objects, index };
  return index;
}

function heldIndex(objects: readonly ObjectRecord[]): TitleIndex {
  let index = indexByList.get(objects);
  if (!index) {
    index = mendedIndex(objects) ?? emptyIndex();
    indexByList.set(objects, index);
  }
  return index;
}

function indexOf(objects: readonly ObjectRecord[]): { index: TitleIndex; entries: NameEntry[]; order: Int32Array; exact: Map<string, number[]> } {
  const index = heldIndex(objects);
  if (index.entries.length < objects.length) extendEntries(objects, index.entries, () => false);
  completeIndex(objects, index);
  return { index, entries: index.entries, order: index.order!, exact: index.exact! };
}

/** Adds the names from `unitsAt` on to the lists of their characters until `until` says stop; whether they are made. */
function extendUnits(index: TitleIndex, until: () => boolean): boolean {
  const { entries, order, unitLists } = index;
  if (index.units || !order) return index.units !== null;
  while (index.unitsAt < order.length) {
    if (until()) return false;
    const end = Math.min(order.length, index.unitsAt + 512);
    for (let at = index.unitsAt; at < end; at += 1) {
      const i = order[at];
      const text = entries[i].joined;
      for (let c = 0; c < text.length; c += 1) {
        const unit = text.charCodeAt(c);
        if (unit === 32) continue;
        const list = unitLists.get(unit);
        if (!list) unitLists.set(unit, [i]);
        // A name is looked at once per list: its character seen before pushed it last.
        else if (list[list.length - 1] !== i) list.push(i);
      }
    }
    index.unitsAt = end;
  }
  const units = new Map<number, Int32Array>();
  for (const [unit, list] of unitLists) units.set(unit, Int32Array.from(list));
  unitLists.clear();
  index.units = units;
  return true;
}

/** The names that may hold every one of `words`: those holding their rarest character, or every name until those lists are made. */
function candidates(index: TitleIndex, order: Int32Array, words: readonly string[]): ArrayLike<number> {
  const { units } = index;
  if (!units) return order;
  let fewest: ArrayLike<number> = order;
  for (const word of words)
    for (let c = 0; c < word.length; c += 1) {
      const list = units.get(word.charCodeAt(c));
      if (!list) return EMPTY;
      if (list.length < fewest.length) fewest = list;
    }
  return fewest;
}
const EMPTY = new Int32Array(0);

/** Makes the title index of `objects` ahead, a slice of time per task; what it answers stops it. */
export function prepareNameWords(objects: readonly ObjectRecord[], later: (run: () => void) => unknown = (run) => setTimeout(run, 0)): () => void {
  let stopped = false;
  const slice = () => {
    if (stopped) return;
    const end = performance.now() + SLICE_MS;
    const index = heldIndex(objects);
    if (!extendEntries(objects, index.entries, () => performance.now() > end)) later(slice);
    // The order is one sort, in a task of its own; the lists of characters come after it.
    else if (!index.order) later(() => !stopped && (completeIndex(objects, index), later(slice)));
    else if (!extendUnits(index, () => performance.now() > end)) later(slice);
  };
  later(slice);
  return () => {
    stopped = true;
  };
}

/** A name against the query words: exact, prefix and substring matches only. */
export function matchName(name: string | readonly string[], words: readonly string[]): SequenceMatch | null {
  return matchWordSequence(words, typeof name === 'string' ? searchWords(name) : name, plainWordMatch);
}

// ---- visibility and filters ---------------------------------------------------

export type VisibilityInput = {
  filters: QuickAccessFilterState;
  archivedTaskIds: ReadonlySet<string>;
  includeTasks: boolean;
  propertyMatchIds: ReadonlySet<string> | null;
};

/** Visible (templates never; tasks only with the module on and unarchived) and passing every filter. */
export function isKept(object: ObjectRecord, input: VisibilityInput): boolean {
  if (object.isTemplate) return false;
  if (object.objectTypeId === 'task' && (!input.includeTasks || input.archivedTaskIds.has(object.id))) return false;
  const { filters } = input;
  if (filters.updatedAfter !== null && object.updatedAt < filters.updatedAfter) return false;
  if (filters.updatedBefore !== null && object.updatedAt > filters.updatedBefore) return false;
  if (filters.objectTypeIds.length > 0 && !filters.objectTypeIds.includes(object.objectTypeId)) return false;
  if (filters.createdBy.length > 0 && (!object.createdBy || !filters.createdBy.includes(object.createdBy))) return false;
  if (filters.updatedBy.length > 0 && (!object.updatedBy || !filters.updatedBy.includes(object.updatedBy))) return false;
  if (input.propertyMatchIds && !input.propertyMatchIds.has(object.id)) return false;
  return true;
}

// ---- the list -----------------------------------------------------------------------

export type QuickAccessInput = VisibilityInput & {
  query: string;
  mode: QuickAccessMode;
  /** The same list from one keystroke to the next keeps the words of its names. */
  objects: readonly ObjectRecord[];
  /** An object of `objects` by its id: a content hit's, looked up without going through them all at each key. */
  objectById: (id: string) => ObjectRecord | undefined;
  contentHits: readonly ContentHit[];
  commands: readonly QuickAccessCommand[];
  currentObjectId: string | null;
};

/** The `limit` newest objects, newest first, without sorting them all. */
function newest(objects: Iterable<ObjectRecord>, keep: (object: ObjectRecord) => boolean, limit: number): ObjectRecord[] {
  const chosen: ObjectRecord[] = [];
  for (const object of objects) {
    if (chosen.length === limit && object.updatedAt <= chosen[limit - 1].updatedAt) continue;
    if (!keep(object)) continue;
    let at = chosen.length;
    while (at > 0 && chosen[at - 1].updatedAt < object.updatedAt) at -= 1;
    chosen.splice(at, 0, object);
    if (chosen.length > limit) chosen.pop();
  }
  return chosen;
}

type Ranked = { object: ObjectRecord; match: SequenceMatch; length: number };

/**
 * Whether every name that `next` matches holds the words of `previous`:
 * the same words, the last one of `previous` maybe extended, and maybe
 * words after it. A typed word matches only a name word that holds it.
 */
export function narrows(previous: readonly string[], next: readonly string[]): boolean {
  if (previous.length === 0 || next.length < previous.length) return false;
  const last = previous.length - 1;
  for (let i = 0; i < last; i += 1) if (next[i] !== previous[i]) return false;
  return next[last].startsWith(previous[last]);
}

// The last title scan: the indexes of the kept objects whose name holds
// each of its words (in rank order, and only once every object was looked
// at), and the best of them. Every name a narrowing key matches holds them
// too: that key looks at these alone (and one that leaves the words as they
// were, a blank typed, takes the best as they are).
type TitleScan = { objects: readonly ObjectRecord[]; visibility: VisibilityInput; words: readonly string[]; holding: number[] | null; ranked: Ranked[] };
let lastScan: TitleScan | null = null;

// A scan that stopped once its best names could not be bettered has looked
// at part of the names only, and the next key would look at them all again
// (at 100,000 objects, every key): the rest is looked at after the key is
// painted, a slice at a time, and the scan's list is then whole.
type ScanRest = { scan: TitleScan; source: ArrayLike<number>; at: number; holding: number[]; holds: (index: number) => boolean };
let scanRest: ScanRest | null = null;
let restScheduled = false;
const REST_SLICE_MS = 6;

/** Looks at the rest of the last stopped scan until `until` says stop; whether it is done. */
function lookAtRest(until: () => boolean): boolean {
  const rest = scanRest;
  if (!rest) return true;
  if (lastScan !== rest.scan) {
    scanRest = null;
    return true;
  }
  const { source, holding, holds } = rest;
  while (rest.at < source.length) {
    const end = Math.min(source.length, rest.at + 1024);
    for (; rest.at < end; rest.at += 1) if (holds(source[rest.at])) holding.push(source[rest.at]);
    if (rest.at < source.length && until()) return false;
  }
  rest.scan.holding = holding;
  scanRest = null;
  return true;
}

// The first slice waits for the frame after the one that paints the key: a
// task queued right away would often run before that paint, and one queued
// right after it, with the paint of the rows a key draws anew (its first one
// above all), would often hold the next frame past its time.
const afterPaint = (run: () => void): void => {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(run, 0)));
  else setTimeout(run, 0);
};

function scheduleRest(): void {
  if (restScheduled) return;
  restScheduled = true;
  afterPaint(function slice() {
    const end = performance.now() + REST_SLICE_MS;
    if (lookAtRest(() => performance.now() > end)) restScheduled = false;
    else setTimeout(slice, 0);
  });
}

/** Looks at the whole rest of the last stopped scan at once (what the page does a slice at a time after a key). */
export function finishTitleScan(): void {
  lookAtRest(() => false);
}

const sameVisibility = (a: VisibilityInput, b: VisibilityInput) =>
  a.filters === b.filters && a.archivedTaskIds === b.archivedTaskIds && a.includeTasks === b.includeTasks && a.propertyMatchIds === b.propertyMatchIds;

const byRank = (a: Ranked, b: Ranked) =>
  a.match.tier - b.match.tier || a.length - b.length || b.object.updatedAt - a.object.updatedAt;

/** Whether a match with these keys comes strictly before `other`. */
const ranksBefore = (tier: number, length: number, updatedAt: number, other: Ranked) =>
  tier !== other.match.tier ? tier < other.match.tier : length !== other.length ? length < other.length : updatedAt > other.object.updatedAt;

// The commands' labels and keywords never change: their words are made once, not at every key.
const commandTextWords = new Map<string, string[]>();
const commandWords = (text: string): string[] => {
  let words = commandTextWords.get(text);
  if (!words) commandTextWords.set(text, (words = searchWords(text)));
  return words;
};

function commandRank(command: QuickAccessCommand, words: readonly string[]): number | null {
  let best: number | null = null;
  for (const text of [command.label, ...command.keywords]) {
    const found = matchName(commandWords(text), words);
    if (found && (best === null || found.tier < best)) best = found.tier;
  }
  return best;
}

function hasFilters(input: VisibilityInput): boolean {
  const { filters } = input;
  return (
    input.propertyMatchIds !== null ||
    filters.updatedAfter !== null ||
    filters.updatedBefore !== null ||
    filters.objectTypeIds.length > 0 ||
    filters.createdBy.length > 0 ||
    filters.updatedBy.length > 0
  );
}

export function buildQuickAccessResults(input: QuickAccessInput): QuickAccessItem[] {
  const words = searchWords(input.query);
  // Without filters only the visibility rules apply: the common case, kept short.
  const keep = hasFilters(input)
    ? (object: ObjectRecord) => isKept(object, input)
    : (object: ObjectRecord) =>
        !object.isTemplate && (object.objectTypeId !== 'task' || (input.includeTasks && !input.archivedTaskIds.has(object.id)));
  const items: QuickAccessItem[] = [];
  const objectRow = (section: QuickAccessSection, object: ObjectRecord, hit: ContentHit | null): ObjectItem => ({
    kind: 'object',
    key: `object:${section}:${object.id}`,
    section,
    object,
    isCurrent: input.currentObjectId !== null && object.id === input.currentObjectId,
    excerpt: hit ? (hit.excerpt ?? '') : null,
    property: hit ? (hit.property ?? null) : null
  });
  const pushSection = (section: QuickAccessSection, rows: QuickAccessItem[]) => {
    if (rows.length === 0) return;
    items.push({ kind: 'header', key: `header:${section}`, section, label: SECTION_LABELS[section] }, ...rows);
  };
  const available = input.commands.filter((command) => command.available());

  if (words.length === 0) {
    if (input.mode === 'content') return items;
    if (input.mode === 'all') for (const command of available) items.push({ kind: 'command', key: `command:${command.id}`, command });
    pushSection('recent', newest(input.objects, keep, RECENT_LIMIT).map((object) => objectRow('recent', object, null)));
    return items;
  }

  const listed = new Set<string>();
  if (input.mode !== 'content') {
    // The best 30 are kept in order while scanning: no sort of every match.
    const ranked: Ranked[] = [];
    const { index: titleIndex, entries, order, exact } = indexOf(input.objects);
    const same =
      lastScan !== null &&
      lastScan.objects === input.objects &&
      sameVisibility(lastScan.visibility, input) &&
      lastScan.words.length === words.length &&
      lastScan.words.every((word, i) => word === words[i]);
    const narrowing =
      !same && lastScan !== null && lastScan.objects === input.objects && sameVisibility(lastScan.visibility, input) && narrows(lastScan.words, words);
    const earlier = narrowing && lastScan!.holding ? lastScan!.holding : null;
    // A key that comes before the last scan's rest was looked at takes what
    // that scan found holding its words so far, then the names it has not
    // looked at yet: in rank order still, and never more than every name.
    const pending = narrowing && earlier === null && scanRest !== null && scanRest.scan === lastScan ? scanRest : null;
    let holding: number[] | null = same ? lastScan!.holding : [];
    let rest: Omit<ScanRest, 'scan'> | null = null;
    const insert = (object: ObjectRecord, match: SequenceMatch, length: number) => {
      if (ranked.length === NAME_LIMIT && !ranksBefore(match.tier, length, object.updatedAt, ranked[NAME_LIMIT - 1])) return;
      const candidate = { object, match, length };
      // After the last one it does not rank before: ties keep the rank order.
      let low = 0;
      let high = ranked.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (byRank(candidate, ranked[middle]) < 0) high = middle;
        else low = middle + 1;
      }
      ranked.splice(low, 0, candidate);
      if (ranked.length > NAME_LIMIT) ranked.pop();
    };
    if (same) ranked.push(...lastScan!.ranked);
    else {
      // The names made of the query's words exactly come first, found by their words.
      const exactly = (exact.get(words.join(' ')) ?? []).filter((index) => keep(input.objects[index]));
      for (const index of exactly) insert(input.objects[index], { tier: TIER_ALL_EXACT, edits: 0 }, entries[index].length);
      // Then the others in rank order: once the best names all start as the
      // query does, no name further on can rank before them.
      const held: number[] = [];
      let stoppedAt = -1;
      const source = earlier ?? (pending ? [...pending.holding, ...Array.prototype.slice.call(pending.source, pending.at)] : candidates(titleIndex, order, words));
      // Most names hold not every typed word: one look at their text each,
      // before the object and its words are read. The names of `earlier`
      // were all kept already.
      const holds = (index: number): boolean => {
        const text = entries[index].joined;
        for (let w = words.length - 1; w >= 0; w -= 1) if (!text.includes(words[w])) return false;
        return earlier !== null || keep(input.objects[index]);
      };
      for (let at = 0; at < source.length; at += 1) {
        if (ranked.length === NAME_LIMIT && ranked[NAME_LIMIT - 1].match.tier <= TIER_FROM_START) {
          stoppedAt = at;
          break;
        }
        const index = source[at];
        if (!holds(index)) continue;
        held.push(index);
        const match = matchWordSequence(words, entries[index].words, plainWordMatch);
        if (match && match.tier !== TIER_ALL_EXACT) insert(input.objects[index], match, entries[index].length);
      }
      holding = stoppedAt < 0 ? held : null;
      rest = stoppedAt < 0 ? null : { source, at: stoppedAt, holding: held, holds };
    }
    const previous = lastScan;
    lastScan = {
      objects: input.objects,
      visibility: { filters: input.filters, archivedTaskIds: input.archivedTaskIds, includeTasks: input.includeTasks, propertyMatchIds: input.propertyMatchIds },
      words,
      holding,
      ranked: [...ranked]
    };
    if (same) {
      // The same words (a blank typed): what is left to look at is this scan's now.
      if (scanRest && scanRest.scan === previous) scanRest.scan = lastScan;
    } else if (rest) {
      scanRest = { ...rest, scan: lastScan };
      scheduleRest();
    } else scanRest = null;
    const rows = ranked.map(({ object }) => {
      listed.add(object.id);
      return objectRow('name', object, null);
    });
    pushSection('name', rows);
  }
  if (input.mode === 'all') {
    const matching = available
      .map((command, order) => ({ command, order, tier: commandRank(command, words) }))
      .filter((entry): entry is { command: QuickAccessCommand; order: number; tier: number } => entry.tier !== null)
      .sort((a, b) => a.tier - b.tier || a.order - b.order);
    pushSection('commands', matching.map(({ command }) => ({ kind: 'command', key: `command:${command.id}`, command })));
  }
  if (input.mode !== 'titles' && input.contentHits.length > 0) {
    const rows: ObjectItem[] = [];
    for (const hit of input.contentHits) {
      const object = input.objectById(hit.object_id);
      if (!object || listed.has(object.id) || !keep(object)) continue;
      listed.add(object.id);
      rows.push(objectRow('content', object, hit));
    }
    pushSection('content', rows);
  }
  return items;
}

/** The first index from `start`, going by `step` around the list, that is not a header; -1 with none. */
export function nextSelectableIndex(items: readonly QuickAccessItem[], start: number, step: 1 | -1): number {
  const count = items.length;
  if (count === 0) return -1;
  let index = ((start % count) + count) % count;
  for (let seen = 0; seen < count; seen += 1) {
    if (items[index].kind !== 'header') return index;
    index = (((index + step) % count) + count) % count;
  }
  return -1;
}

const isWordChar = (char: string) => /[\p{L}\p{N}]/u.test(char);

// The folded name, with where each of its letters comes from in the name:
// folding may shorten a name (accents written as marks of their own) or
// lengthen it (œ, æ), and a highlight found in the folded name is drawn on
// the name as written.
function foldedWithOrigins(name: string): { folded: string; starts: number[]; ends: number[] } {
  let folded = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let at = 0;
  for (const char of name) {
    const piece = foldAccents(char);
    for (let i = 0; i < piece.length; i += 1) {
      starts.push(at);
      ends.push(at + char.length);
    }
    folded += piece;
    at += char.length;
  }
  return { folded, starts, ends };
}

const isMark = (char: string | undefined) => char !== undefined && /[\u0300-\u036f]/.test(char);

/** The [start, end) ranges of a name to show in bold for the query words, merged. */
export function highlightRanges(name: string, words: readonly string[]): [number, number][] {
  const { folded, starts, ends } = foldedWithOrigins(name);
  const ranges: [number, number][] = [];
  for (const word of words) {
    if (word === '') continue;
    let at = -1;
    for (let from = folded.indexOf(word); from !== -1; from = folded.indexOf(word, from + 1)) {
      if (from === 0 || !isWordChar(folded[from - 1])) {
        at = from;
        break;
      }
    }
    if (at === -1) at = folded.indexOf(word);
    if (at === -1) continue;
    // A range ends past the accent marks written after its last letter.
    let end = ends[at + word.length - 1];
    while (isMark(name[end])) end += 1;
    ranges.push([starts[at], end]);
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}
