// The sidebar's small rules, apart from its markup.

/** Ctrl with the physical N key, not already handled by another component. */
export const isCreatePageShortcut = (event: Pick<KeyboardEvent, 'ctrlKey' | 'code' | 'defaultPrevented' | 'altKey' | 'shiftKey'>): boolean =>
  event.ctrlKey && !event.altKey && !event.shiftKey && event.code === 'KeyN' && !event.defaultPrevented;

/**
 * What a drop on the Organiser area does with a dropped id: an entry of
 * the tree moves to the root, an object the store holds outside the tree
 * is placed at the root, and anything else (an empty text, an id from
 * another window or workspace) does nothing: placing it would make a tree
 * entry for no object.
 */
export function organiserDrop(
  id: string,
  known: { treeNodeOf(id: string): unknown; byId(id: string): unknown }
): 'move' | 'place' | null {
  if (id === '') return null;
  if (known.treeNodeOf(id) !== undefined) return 'move';
  if (known.byId(id) !== undefined) return 'place';
  return null;
}

/** The first letters of the first two words, in upper case; "?" for no name. */
export function profileInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((word) => [...word][0])
    .join('')
    .toUpperCase();
}

/** The name a type rename sends, or null for blanks or the same name. */
export function renamedTypeName(text: string, currentName: string): string | null {
  const name = text.trim();
  return name === '' || name === currentName ? null : name;
}
