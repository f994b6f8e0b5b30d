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

export type MenuRow = { kind: 'group'; name: string; top: number } | { kind: 'item'; item: MenuItem; index: number; top: number };

/**
 * The drawn list's rows (group headings included) as flat arrays, built in
 * one pass: `tops[r]` is where row r (an item's separator included) begins,
 * `indexes[r]` the item's index in `items` or -1 for a heading. `itemTop[i]`
 * is where item i's own line begins.
 */
export type MenuRows = { tops: Float64Array; indexes: Int32Array; headings: Map<number, string>; total: number; itemTop: Float64Array };

/**
 * A list read one item at a time, so that a long windowed list makes item
 * records only for the rows it draws; its layout reads groups and
 * separators alone.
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

export function menuRows(list: readonly MenuItem[] | MenuSource): MenuRows {
  const source = isMenuSource(list) ? list : itemsSource(list);
  const n = source.length;
  // One read of each item's group: its rank among the groups in the order of
  // their first item, and each group's size. Runs of one group (the usual
  // order of a sorted list) skip the lookup.
  const rankOf = new Int32Array(n);
  const names: string[] = [];
  const sizes: number[] = [];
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
      }
      last = rank;
      lastName = name;
    }
    rankOf[i] = last;
    sizes[last]++;
    if (asked && !separators && source.separatorAt(i)) separators = true;
  }
  // Each group's first row (its heading, unless it is the unnamed one),
  // then its items in their order (a counting sort). Without separators
  // every row's height is known, so the rows are placed in the same pass.
  const headings = new Map<number, string>();
  const named = grouped ? names.filter((name) => name !== '').length : 0;
  const count = n + named;
  const order = new Int32Array(count);
  const tops = new Float64Array(count);
  const itemTop = new Float64Array(n);
  const nextRow = new Int32Array(names.length);
  const nextTop = new Float64Array(names.length);
  let r = 0;
  let top = 0;
  for (let g = 0; g < names.length; g++) {
    if (grouped && names[g] !== '') {
      headings.set(r, names[g]);
      order[r] = -1;
      tops[r++] = top;
      top += GROUP_HEIGHT;
    }
    nextRow[g] = r;
    nextTop[g] = top;
    r += sizes[g];
    top += sizes[g] * ITEM_HEIGHT;
  }
  for (let i = 0; i < n; i++) {
    const g = rankOf[i];
    const at = nextRow[g]++;
    order[at] = i;
    if (separators) continue;
    const y = nextTop[g];
    tops[at] = y;
    itemTop[i] = y;
    nextTop[g] = y + ITEM_HEIGHT;
  }
  if (separators) {
    // A separator lengthens its item's row: every row below moves down.
    top = 0;
    for (let row = 0; row < count; row++) {
      tops[row] = top;
      const index = order[row];
      if (index < 0) {
        top += GROUP_HEIGHT;
        continue;
      }
      if (source.separatorAt(index)) top += SEPARATOR_HEIGHT;
      itemTop[index] = top;
      top += ITEM_HEIGHT;
    }
  }
  return { tops, indexes: order, headings, total: top, itemTop };
}

/** The rows from `from` to `to` as records to draw. */
export function rowsBetween(layout: MenuRows, source: MenuSource, from: number, to: number): MenuRow[] {
  const rows: MenuRow[] = [];
  for (let r = from; r < to; r++) {
    const index = layout.indexes[r];
    rows.push(index < 0 ? { kind: 'group', name: layout.headings.get(r) ?? '', top: layout.tops[r] } : { kind: 'item', item: source.at(index), index, top: layout.tops[r] });
  }
  return rows;
}

/** The last row starting at or above y. */
function rowAt(tops: Float64Array, y: number): number {
  let low = 0;
  let high = tops.length - 1;
  let found = 0;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (tops[mid] <= y) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}

/** The slice of rows to draw for a scroll position, a few rows of margin each side, and the spacers around it. */
export function menuWindow(layout: MenuRows, scrollTop: number, height: number): { from: number; to: number; above: number; below: number } {
  const { tops, total } = layout;
  if (tops.length === 0) return { from: 0, to: 0, above: 0, below: 0 };
  const from = Math.max(0, rowAt(tops, Math.max(0, scrollTop)) - WINDOW_MARGIN);
  const to = Math.min(tops.length, rowAt(tops, scrollTop + height) + WINDOW_MARGIN + 1);
  return { from, to, above: tops[from], below: total - (to < tops.length ? tops[to] : total) };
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

/** Picker items of the objects, pages first, then whiteboards, tasks and the rest (stable). */
export function pickerItems(objects: readonly PickableObject[], typeNameOf: (typeId: string) => string): PickerItem[] {
  const items = objects.map((o) => ({ db_name: typeNameOf(o.objectTypeId), slug: o.name, id: o.id, db_path: o.objectTypeId }));
  return items.sort((a, b) => rankOf(a.db_path) - rankOf(b.db_path));
}

export const isNotTask = (object: Pick<PickableObject, 'objectTypeId'>): boolean => object.objectTypeId !== 'task';

export function withoutTasks<T extends Pick<PickableObject, 'objectTypeId'>>(objects: readonly T[], pmEnabled: boolean): T[] {
  return pmEnabled ? [...objects] : objects.filter(isNotTask);
}

export type PickerEntries = { filtered: readonly PickerItem[]; creation: string | null; menu: MenuSource };

/** The lower-case names and type names of the items, in their order, for the filter. */
export type PickerKeys = { names: string[]; types: string[] };

export function pickerKeys(items: readonly PickerItem[]): PickerKeys {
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
  if (text === '') return { filtered: items, creation: null, menu: pickerMenu(items, null) };
  const keys = keysOf();
  const q = text.toLowerCase();
  const filtered: PickerItem[] = [];
  for (let i = 0; i < items.length; i++) if (keys.types[i].includes(q) || keys.names[i].includes(q)) filtered.push(items[i]);
  const trimmed = text.trim();
  const creation = canCreate && trimmed !== '' && !keys.names.includes(trimmed.toLowerCase()) ? trimmed : null;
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
