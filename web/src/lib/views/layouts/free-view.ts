// The actions of a free view (objects chosen by hand) as the layouts use them.

import type { ObjectRecord } from '$lib/api/records';
import type { Anchor } from '$lib/ui/placement';

export type FreeView = {
  itemIds(): readonly string[];
  addExisting(anchor: Anchor): void;
  create(typeId: string): void;
  remove(object: Pick<ObjectRecord, 'id' | 'name'>): void;
};

export type AddMenuEntry = { label: string; id: string; group?: string };

/** The entries of the add menu: the existing-object entry first, then every type (tasks only with the project module). */
export function addMenuEntries(
  types: readonly { id: string; name: string }[],
  includeExisting: boolean,
  projectModuleOn: boolean
): AddMenuEntry[] {
  const offered = types.filter((type) => type.id !== 'task' || projectModuleOn);
  const entries: AddMenuEntry[] = [];
  if (includeExisting) entries.push({ label: 'Ajouter un objet existant…', id: '', group: 'Existant' });
  for (const type of offered) entries.push(includeExisting ? { label: type.name, id: type.id, group: 'Nouveau' } : { label: type.name, id: type.id });
  return entries;
}

export const rectOf = (element: Element): Anchor => {
  const rect = element.getBoundingClientRect();
  return { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right };
};
