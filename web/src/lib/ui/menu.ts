// Items of the page's menus, and how a list of them is grouped for drawing.

export type MenuItem = {
  label: string;
  id?: string;
  group?: string | null;
  separator?: boolean;
  icon?: string;
  /** Markup drawn as the icon: only the page's own drawings, never built from a name. */
  iconHtml?: string;
  sublabel?: string;
  sublabelVariant?: 'note';
  disabled?: boolean;
  variant?: 'danger';
};

export type MenuGroup = { name: string; entries: { item: MenuItem; index: number }[] };

/** Groups in the order of their first item, or null when no item names a group (a flat list). */
export function groupMenuItems(items: readonly MenuItem[]): MenuGroup[] | null {
  if (!items.some((item) => item.group !== null && item.group !== undefined)) return null;
  const groups = new Map<string, MenuGroup>();
  items.forEach((item, index) => {
    const name = item.group ?? '';
    let group = groups.get(name);
    if (!group) groups.set(name, (group = { name, entries: [] }));
    group.entries.push({ item, index });
  });
  return [...groups.values()];
}

// ---- long lists -------------------------------------------------------------
// A list with a height limit and many items draws only its visible rows; the
// rows then have fixed heights so that their positions are known.

export const WINDOWED_FROM = 150;
export const ITEM_HEIGHT = 28;
export const GROUP_HEIGHT = 24;
export const SEPARATOR_HEIGHT = 9;
const WINDOW_MARGIN = 6;

/**
 * The drawn list's rows, group headings included: `indexAt(r)` is the item
 * drawn at row r (its index in the items) or -1 for a heading, `topOf(r)`
 * where row r (an item's separator included) begins, `itemTopOf(i)` where
 * item i's own line begins, `rowAt(y)` the last row starting at or above y.
 */
export type MenuRows = {
  readonly count: number;
  readonly total: number;
  readonly headings: ReadonlyMap<number, string>;
  indexAt(row: number): number;
  topOf(row: number): number;
  itemTopOf(index: number): number;
  rowAt(y: number): number;
};

/**
 * A list read one item at a time, so that a long windowed list makes item
 * records only for the rows it draws; its layout reads groups and
 * separators alone. A source is a snapshot: its layout is made once and
 * kept with it, so a list of the same source is laid out again for free.
 */
export type MenuSource = {
  readonly length: number;
  at(index: number): MenuItem;
  groupAt(index: number): string | null | undefined;
  separatorAt(index: number): boolean;
  /** False when no item has a separator: a long list's layout then asks no item. */
  readonly separators?: boolean;
};

export const isMenuSource = (items: readonly MenuItem[] | MenuSource): items is MenuSource => !Array.isArray(items);

export function itemsSource(items: readonly MenuItem[]): MenuSource {
  return {
    length: items.length,
    at: (index) => items[index],
    groupAt: (index) => items[index].group,
    separatorAt: (index) => items[index].separator === true
  };
}

export function sourceItems(source: MenuSource): MenuItem[] {
  const items = new Array<MenuItem>(source.length);
  for (let i = 0; i < items.length; i++) items[i] = source.at(i);
  return items;
}

/** Items of each group known from the first pass, enough for the rows an opening draws. */
const GROUP_PREFIX = 32;

/** The last index in [low, high) whose value is at or below y, or low. */
function lastAtOrBelow(values: ArrayLike<number>, low: number, high: number, y: number): number {
  let found = low;
  let hi = high - 1;
  while (low <= hi) {
    const mid = (low + hi) >> 1;
    if (values[mid] <= y) {
      found = mid;
      low = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

const layouts = new WeakMap<MenuSource, MenuRows>();

export function menuRows(list: readonly MenuItem[] | MenuSource): MenuRows {
  if (!isMenuSource(list)) return layOut(itemsSource(list));
  let rows = layouts.get(list);
  if (!rows) layouts.set(list, (rows = layOut(list)));
  return rows;
}

function layOut(source: MenuSource): MenuRows {
  const n = source.length;
  // One read of each item's group: its rank among the groups in the order of
  // their first item, each group's size and its first items. Runs of one
  // group (the usual order of a sorted list) skip the lookup. An item's rank
  // is not kept: the rows an opening draws are known without it.
  const names: string[] = [];
  const sizes: number[] = [];
  const prefixes: number[][] = [];
  const ranks = new Map<string, number>();
  let grouped = false;
  let separators = false;
  const asked = source.separators !== false;
  let lastName: string | null = null;
  let last = -1;
  for (let i = 0; i < n; i++) {
    const group = source.groupAt(i);
    if (group !== null && group !== undefined) grouped = true;
    const name = group ?? '';
    if (name !== lastName) {
      let rank = ranks.get(name);
      if (rank === undefined) {
        rank = names.length;
        ranks.set(name, rank);
        names.push(name);
        sizes.push(0);
        prefixes.push([]);
      }
      last = rank;
      lastName = name;
    }
    if (sizes[last]++ < GROUP_PREFIX) prefixes[last].push(i);
    if (asked && !separators && source.separatorAt(i)) separators = true;
  }
  // Each group's first row (its heading, unless it is the unnamed one or the
  // list has no group), where that row begins, and its first item's row.
  const groups = names.length;
  const headRow = new Int32Array(groups);
  const headTop = new Float64Array(groups);
  const firstRow = new Int32Array(groups);
  const headings = new Map<number, string>();
  let r = 0;
  let top = 0;
  for (let g = 0; g < groups; g++) {
    headRow[g] = r;
    headTop[g] = top;
    if (grouped && names[g] !== '') {
      headings.set(r++, names[g]);
      top += GROUP_HEIGHT;
    }
    firstRow[g] = r;
    r += sizes[g];
    top += sizes[g] * ITEM_HEIGHT;
  }
  const count = r;

  // Every row's item, by a counting sort that keeps the items' order; made
  // the first time a row past a group's first items is asked for.
  let order: Int32Array | null = null;
  const groupRankOf = (index: number): number => ranks.get(source.groupAt(index) ?? '') ?? 0;
  const wholeOrder = (): Int32Array => {
    if (order) return order;
    const next = firstRow.slice();
    order = new Int32Array(count).fill(-1);
    for (let i = 0; i < n; i++) order[next[groupRankOf(i)]++] = i;
    return order;
  };
  const groupOfRow = (row: number) => lastAtOrBelow(headRow, 0, groups, row);
  const indexAt = (row: number): number => {
    const g = groupOfRow(row);
    const k = row - firstRow[g];
    if (k < 0) return -1;
    return k < prefixes[g].length ? prefixes[g][k] : wholeOrder()[row];
  };
  // The item's place among its group's items (they keep their order, so a search finds it).
  const placeInGroup = (index: number): number => {
    const g = groupRankOf(index);
    const prefix = prefixes[g];
    if (index <= prefix[prefix.length - 1]) return lastAtOrBelow(prefix, 0, prefix.length, index);
    return lastAtOrBelow(wholeOrder(), firstRow[g], firstRow[g] + sizes[g], index) - firstRow[g];
  };

  if (!separators) {
    // Every row has its known height: positions are sums, not stored.
    return {
      count,
      total: top,
      headings,
      indexAt,
      topOf: (row) => {
        const g = groupOfRow(row);
        return row === headRow[g] ? headTop[g] : headTop[g] + (firstRow[g] - headRow[g]) * GROUP_HEIGHT + (row - firstRow[g]) * ITEM_HEIGHT;
      },
      itemTopOf: (index) => {
        const g = groupRankOf(index);
        return headTop[g] + (firstRow[g] - headRow[g]) * GROUP_HEIGHT + placeInGroup(index) * ITEM_HEIGHT;
      },
      rowAt: (y) => {
        if (count === 0) return 0;
        const g = lastAtOrBelow(headTop, 0, groups, y);
        const heading = firstRow[g] - headRow[g];
        const within = y - headTop[g] - heading * GROUP_HEIGHT;
        if (within < 0) return headRow[g];
        return Math.min(firstRow[g] + Math.floor(within / ITEM_HEIGHT), firstRow[g] + sizes[g] - 1, count - 1);
      }
    };
  }

  // A separator lengthens its item's row: every row below moves down.
  const rows = wholeOrder();
  const tops = new Float64Array(count);
  const itemTop = new Float64Array(n);
  top = 0;
  for (let row = 0; row < count; row++) {
    tops[row] = top;
    const index = rows[row];
    if (index < 0) {
      top += GROUP_HEIGHT;
      continue;
    }
    if (source.separatorAt(index)) top += SEPARATOR_HEIGHT;
    itemTop[index] = top;
    top += ITEM_HEIGHT;
  }
  return {
    count,
    total: top,
    headings,
    indexAt: (row) => rows[row],
    topOf: (row) => tops[row],
    itemTopOf: (index) => itemTop[index],
    rowAt: (y) => lastAtOrBelow(tops, 0, count, y)
  };
}

/**
 * The rows from `from` to `to` as the runs of their groups, drawn as the
 * grouped list is: a run's heading when its heading row is in the slice,
 * then its items. A group's items are contiguous in the drawn order, so its
 * name keys its run while the slice moves.
 */
export type MenuRun = { name: string; heading: boolean; entries: { item: MenuItem; index: number }[] };

export function runsBetween(layout: MenuRows, source: MenuSource, from: number, to: number): MenuRun[] {
  const runs: MenuRun[] = [];
  let run: MenuRun | null = null;
  for (let r = from; r < to; r++) {
    const index = layout.indexAt(r);
    if (index < 0) runs.push((run = { name: layout.headings.get(r) ?? '', heading: true, entries: [] }));
    else {
      if (!run) runs.push((run = { name: source.groupAt(index) ?? '', heading: false, entries: [] }));
      run.entries.push({ item: source.at(index), index });
    }
  }
  return runs;
}

/** The slice of rows to draw for a scroll position, a few rows of margin each side, and the spacers around it. */
export function menuWindow(layout: MenuRows, scrollTop: number, height: number): { from: number; to: number; above: number; below: number } {
  const { count, total } = layout;
  if (count === 0) return { from: 0, to: 0, above: 0, below: 0 };
  const from = Math.max(0, layout.rowAt(Math.max(0, scrollTop)) - WINDOW_MARGIN);
  const to = Math.min(count, layout.rowAt(scrollTop + height) + WINDOW_MARGIN + 1);
  return { from, to, above: layout.topOf(from), below: total - (to < count ? layout.topOf(to) : total) };
}

/** The scroll position that shows the line [top, top + lineHeight) in a view of `height`. */
export function scrollToShow(top: number, lineHeight: number, scrollTop: number, height: number): number {
  if (top < scrollTop) return top;
  if (top + lineHeight > scrollTop + height) return top + lineHeight - height;
  return scrollTop;
}

// ---- object picker -----------------------------------------------------------

export type PickerItem = { db_name: string; slug: string; id: string; db_path: string };
export type PickableObject = { id: string; name: string; objectTypeId: string };

export const NEW_PAGE_GROUP = 'Nouvelle page';

const typeRank: Readonly<Record<string, number>> = { page: 0, whiteboard: 1, task: 2 };
const rankOf = (typeId: string) => typeRank[typeId] ?? 3;

// The last items made, where each kind begins among them, and each type's name.
type MadeItems = { items: PickerItem[]; starts: number[]; typeNames: Map<string, string> };
let lastMade: MadeItems | null = null;

/**
 * Picker items of the objects `keep` accepts, pages first, then whiteboards,
 * tasks and the rest, each kind in the objects' order: one pass into a list
 * per kind (ranks are few), each type's name asked once. The same objects
 * with the same type names as at the last call give the same array back,
 * so that what the picker keeps with its items serves again.
 */
export function pickerItems(objects: readonly PickableObject[], typeNameOf: (typeId: string) => string, keep: (object: PickableObject) => boolean = () => true): PickerItem[] {
  if (lastMade && sameObjects(lastMade, objects, typeNameOf, keep)) return lastMade.items;
  const byRank: PickerItem[][] = [[], [], [], []];
  const typeNames = new Map<string, string>();
  for (const o of objects) {
    if (!keep(o)) continue;
    const typeId = o.objectTypeId;
    let name = typeNames.get(typeId);
    if (name === undefined) typeNames.set(typeId, (name = typeNameOf(typeId)));
    byRank[rankOf(typeId)].push({ db_name: name, slug: o.name, id: o.id, db_path: typeId });
  }
  const starts = [0, byRank[0].length, byRank[0].length + byRank[1].length, byRank[0].length + byRank[1].length + byRank[2].length];
  lastMade = { items: byRank[0].concat(byRank[1], byRank[2], byRank[3]), starts, typeNames };
  return lastMade.items;
}

/** Whether the kept objects are, in their order, those the items were made from: each kind's next item is the next object of that kind. */
function sameObjects(made: MadeItems, objects: readonly PickableObject[], typeNameOf: (typeId: string) => string, keep: (object: PickableObject) => boolean): boolean {
  for (const [typeId, name] of made.typeNames) if (typeNameOf(typeId) !== name) return false;
  const { items, starts } = made;
  const next = starts.slice();
  const ends = [starts[1], starts[2], starts[3], items.length];
  for (const o of objects) {
    if (!keep(o)) continue;
    const rank = rankOf(o.objectTypeId);
    if (next[rank] === ends[rank]) return false;
    const item = items[next[rank]++];
    if (item.id !== o.id || item.slug !== o.name || item.db_path !== o.objectTypeId) return false;
  }
  return next.every((at, rank) => at === ends[rank]);
}

export const isNotTask = (object: Pick<PickableObject, 'objectTypeId'>): boolean => object.objectTypeId !== 'task';

// The lower-case names of a list, made once per list and kept with it: the
// pickers of objects filter a large workspace's names at each key, and
// lowering 100,000 names took longer than the key.
const loweredNamesOf = new WeakMap<readonly { name: string }[], string[]>();

/** The names of `list` in lower case, in its order. */
export function lowerCaseNames(list: readonly { name: string }[]): readonly string[] {
  let names = loweredNamesOf.get(list);
  if (!names) loweredNamesOf.set(list, (names = list.map((item) => item.name.toLowerCase())));
  return names;
}

export type PickerEntries = { filtered: readonly PickerItem[]; creation: string | null; menu: MenuSource };

/** The lower-case names and type names of the items, in their order, for the filter. */
export type PickerKeys = { names: string[]; types: string[] };

// The picker's items are a snapshot of the objects (a new list is a new
// array): what is made from them alone is kept with them, so that opening
// the picker again over the same objects lays out and lowers nothing.
const keysOfItems = new WeakMap<readonly PickerItem[], PickerKeys>();
const unfiltered = new WeakMap<readonly PickerItem[], PickerEntries>();

export function pickerKeys(items: readonly PickerItem[]): PickerKeys {
  let keys = keysOfItems.get(items);
  if (!keys) keysOfItems.set(items, (keys = lowered(items)));
  return keys;
}

function lowered(items: readonly PickerItem[]): PickerKeys {
  // Few type names for many objects: each is lowered once.
  const lowered = new Map<string, string>();
  const names = new Array<string>(items.length);
  const types = new Array<string>(items.length);
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    names[i] = item.slug.toLowerCase();
    let type = lowered.get(item.db_name);
    if (type === undefined) lowered.set(item.db_name, (type = item.db_name.toLowerCase()));
    types[i] = type;
  }
  return { names, types };
}

/** The menu of the filtered items and the creation entry; item records are made as rows are drawn. */
function pickerMenu(filtered: readonly PickerItem[], creation: string | null): MenuSource {
  const n = filtered.length;
  return {
    length: creation === null ? n : n + 1,
    at: (index) => (index < n ? { label: filtered[index].slug, group: filtered[index].db_name } : { label: `Créer « ${creation} »`, group: NEW_PAGE_GROUP }),
    groupAt: (index) => (index < n ? filtered[index].db_name : NEW_PAGE_GROUP),
    separatorAt: () => false,
    separators: false
  };
}

/**
 * What the object picker shows for a typed text: the items whose type or
 * name holds it (lower case, as typed), then the creation entry when the
 * trimmed text names no object at all. The keys are asked for only when
 * there is text, so that an opening reads no name.
 */
export function pickerEntries(items: readonly PickerItem[], text: string, canCreate: boolean, keysOf: () => PickerKeys = () => pickerKeys(items)): PickerEntries {
  if (text === '') {
    let entries = unfiltered.get(items);
    if (!entries) unfiltered.set(items, (entries = { filtered: items, creation: null, menu: pickerMenu(items, null) }));
    return entries;
  }
  const keys = keysOf();
  const q = text.toLowerCase();
  const trimmed = text.trim();
  // The name the creation entry would take, looked for among all the names in the filter's own pass.
  const wanted = canCreate && trimmed !== '' ? trimmed.toLowerCase() : null;
  let named = false;
  const filtered: PickerItem[] = [];
  for (let i = 0; i < items.length; i++) {
    const name = keys.names[i];
    if (keys.types[i].includes(q) || name.includes(q)) filtered.push(items[i]);
    if (name === wanted) named = true;
  }
  const creation = wanted !== null && !named ? trimmed : null;
  return { filtered, creation, menu: pickerMenu(filtered, creation) };
}

/** The highlight after an arrow key: within [0, count - 1], and 0 on an empty list. */
export function moveHighlight(index: number, key: string, count: number): number {
  if (key === 'ArrowDown') return Math.max(0, Math.min(index + 1, count - 1));
  if (key === 'ArrowUp') return Math.max(index - 1, 0);
  return index;
}

export type PickerChoice = { kind: 'create'; name: string } | { kind: 'select'; item: PickerItem } | null;

export function pickerChoice(entries: PickerEntries, index: number): PickerChoice {
  if (entries.creation !== null && index === entries.filtered.length) return { kind: 'create', name: entries.creation };
  const item = entries.filtered[index];
  return item ? { kind: 'select', item } : null;
}
