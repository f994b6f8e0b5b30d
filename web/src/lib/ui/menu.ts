// Items of the page's menus, and how a list of them is grouped for drawing.

export type MenuItem = {
  label: string;
  id?: string;
  group?: string | null;
  separator?: boolean;
  icon?: string;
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
