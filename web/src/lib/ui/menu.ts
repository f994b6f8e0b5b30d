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
 * The rows of the drawn list, group headings included; an item's top is
 * where its separator (if any) begins. `itemTop` is where each item's own
 * line begins, by index in `items`.
 */
export function menuRows(items: readonly MenuItem[]): { rows: MenuRow[]; total: number; itemTop: Map<number, number> } {
  const rows: MenuRow[] = [];
  const itemTop = new Map<number, number>();
  let top = 0;
  const add = (item: MenuItem, index: number) => {
    rows.push({ kind: 'item', item, index, top });
    if (item.separator) top += SEPARATOR_HEIGHT;
    itemTop.set(index, top);
    top += ITEM_HEIGHT;
  };
  const groups = groupMenuItems(items);
  if (!groups) items.forEach(add);
  else
    for (const group of groups) {
      if (group.name !== '') {
        rows.push({ kind: 'group', name: group.name, top });
        top += GROUP_HEIGHT;
      }
      for (const { item, index } of group.entries) add(item, index);
    }
  return { rows, total: top, itemTop };
}

/** The last row starting at or above y. */
function rowAt(rows: readonly MenuRow[], y: number): number {
  let low = 0;
  let high = rows.length - 1;
  let found = 0;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (rows[mid].top <= y) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}

/** The slice of rows to draw for a scroll position, a few rows of margin each side, and the spacers around it. */
export function menuWindow(rows: readonly MenuRow[], total: number, scrollTop: number, height: number): { from: number; to: number; above: number; below: number } {
  if (rows.length === 0) return { from: 0, to: 0, above: 0, below: 0 };
  const from = Math.max(0, rowAt(rows, Math.max(0, scrollTop)) - WINDOW_MARGIN);
  const to = Math.min(rows.length, rowAt(rows, scrollTop + height) + WINDOW_MARGIN + 1);
  return { from, to, above: rows[from].top, below: total - (to < rows.length ? rows[to].top : total) };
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

export type PickerEntries = { filtered: PickerItem[]; creation: string | null; menu: MenuItem[] };

/**
 * What the object picker shows for a typed text: the items whose type or
 * name holds it (lower case, as typed), then the creation entry when the
 * trimmed text names no object at all.
 */
export function pickerEntries(items: readonly PickerItem[], text: string, canCreate: boolean): PickerEntries {
  const q = text.toLowerCase();
  const filtered = q === '' ? [...items] : items.filter((i) => i.db_name.toLowerCase().includes(q) || i.slug.toLowerCase().includes(q));
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  const creation = canCreate && trimmed !== '' && !items.some((i) => i.slug.toLowerCase() === lower) ? trimmed : null;
  const menu: MenuItem[] = filtered.map((i) => ({ label: i.slug, group: i.db_name }));
  if (creation !== null) menu.push({ label: `Créer « ${creation} »`, group: NEW_PAGE_GROUP });
  return { filtered, creation, menu };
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
