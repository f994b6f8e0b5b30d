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
