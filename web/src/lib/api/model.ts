// The three built-in object types and what the page allows each, and the
// nested sidebar tree built from the flat list of tree entries. Pure
// functions over the records of records.ts.

import type { ObjectTypeRecord, TreeListEntry } from './records';

export type ContentKind = 'canvas' | 'richText';

type BuiltInType = { contentKind: ContentKind; ownSurface: boolean };

/** Fixed ids of the built-in types; whiteboards and tasks have a screen of their own. */
export const builtInTypes: ReadonlyMap<string, BuiltInType> = new Map([
  ['page', { contentKind: 'richText', ownSurface: false }],
  ['whiteboard', { contentKind: 'canvas', ownSurface: true }],
  ['task', { contentKind: 'richText', ownSurface: true }]
]);

export const isBuiltInTypeId = (typeId: string | null | undefined): boolean => !!typeId && builtInTypes.has(typeId);
export const contentKindOf = (typeId: string | null | undefined): ContentKind =>
  (typeId && builtInTypes.get(typeId)?.contentKind) || 'richText';
export const hasOwnSurface = (typeId: string | null | undefined): boolean => !!typeId && builtInTypes.get(typeId)?.ownSurface === true;

/**
 * What a screen may do with objects of a type. Types with their own surface
 * refuse everything a rich-text page offers; the schema of every built-in
 * type is fixed.
 */
export function typeCapabilities(typeId: string) {
  const open = !hasOwnSurface(typeId);
  return {
    changeObjectType: open,
    saveAsTemplate: open,
    deletionTarget: open,
    countsForUniqueName: open,
    listedInSummaries: open,
    createFromTypePage: open,
    editSchema: !isBuiltInTypeId(typeId),
    history: contentKindOf(typeId) !== 'canvas'
  };
}

/** Why the history of an object of this type cannot be consulted, or null. */
export function historyRefusal(typeId: string): string | null {
  return contentKindOf(typeId) === 'canvas' ? "L'historique d'un whiteboard n'est pas encore consultable." : null;
}

export function visibleTypes<T extends Pick<ObjectTypeRecord, 'id'>>(types: readonly T[], tasksEnabled: boolean): T[] {
  return tasksEnabled ? [...types] : types.filter((type) => type.id !== 'task');
}

export function typeDisplayPlural(type: Pick<ObjectTypeRecord, 'pluralName' | 'name'> | null | undefined): string {
  return type?.pluralName || type?.name || '';
}

/**
 * The noun after a count of objects of a type: its plural name when it has
 * one of its own; else its name, made plural for any count but one by the
 * common rule on its first word ("Fiche de lecture", "fiches de lecture").
 */
export function typeCountNoun(type: { name: string; pluralName: string | null }, count: number): string {
  const plural = type.pluralName?.trim() ?? '';
  if (plural !== '' && plural !== type.name.trim()) return plural;
  if (count === 1) return type.name;
  return type.name.replace(/^\S+/, (word) => {
    if (/[sxz]$/i.test(word)) return word;
    if (/al$/i.test(word)) return `${word.slice(0, -2)}aux`;
    if (/(eau|au|eu)$/i.test(word)) return `${word}x`;
    return `${word}s`;
  });
}

type TreeShape = Pick<TreeListEntry, 'objectTypeId'>;

export const isWhiteboardEntry = (entry: TreeShape): boolean => !!entry.objectTypeId && contentKindOf(entry.objectTypeId) === 'canvas';
/** Folders (no object type) and every entry whose content is not a canvas. */
export const canHoldChildren = (entry: TreeShape): boolean => !entry.objectTypeId || contentKindOf(entry.objectTypeId) !== 'canvas';

export type TreeNode = TreeListEntry & { children: TreeNode[] };

const nameOrder = new Intl.Collator(undefined);

function byPositionThenName(a: TreeListEntry, b: TreeListEntry): number {
  return a.position - b.position || nameOrder.compare(a.name, b.name);
}

/**
 * Entries whose parent chain comes back to themselves (their own parent, or
 * A under B under A, which a peer's tree can bring). Each entry has one
 * parent, so one pass that follows chains finds every loop in linear time.
 */
function loopMembers(entries: readonly TreeListEntry[], parentOf: (entry: TreeListEntry) => string | null): Set<string> {
  const byId = new Map(entries.map((entry) => [entry.id, entry]));
  const state = new Map<string, 'walking' | 'done'>();
  const members = new Set<string>();
  for (const start of entries) {
    const path: string[] = [];
    let id: string | null = start.id;
    while (id !== null && !state.has(id)) {
      state.set(id, 'walking');
      path.push(id);
      const entry = byId.get(id);
      id = entry ? parentOf(entry) : null;
    }
    if (id !== null && state.get(id) === 'walking') {
      for (let i = path.indexOf(id); i < path.length; i++) members.add(path[i]);
    }
    for (const walked of path) state.set(walked, 'done');
  }
  return members;
}

/**
 * The nested sidebar tree. An entry whose parent is missing or cannot hold
 * children sits at the root. An entry caught in a parent loop would never be
 * reached from the root and would vanish from the sidebar: it goes to the
 * root instead, ordered like the root group, and what hangs below it stays
 * below it.
 */
export function buildTree(entries: readonly TreeListEntry[]): TreeNode[] {
  const holders = new Set(entries.filter(canHoldChildren).map((entry) => entry.id));
  const declaredParent = (entry: TreeListEntry) =>
    entry.parentEntryId !== null && holders.has(entry.parentEntryId) ? entry.parentEntryId : null;
  const looping = loopMembers(entries, declaredParent);
  const groups = new Map<string | null, TreeListEntry[]>();
  for (const entry of entries) {
    const parent = looping.has(entry.id) ? null : declaredParent(entry);
    let group = groups.get(parent);
    if (!group) groups.set(parent, (group = []));
    group.push(entry);
  }
  for (const group of groups.values()) group.sort(byPositionThenName);
  // Fields named one by one: a spread of each of ten thousand entries costs
  // more than the rest of the tree together.
  const build = (entry: TreeListEntry): TreeNode => ({
    id: entry.id,
    name: entry.name,
    entryKind: entry.entryKind,
    parentEntryId: entry.parentEntryId,
    position: entry.position,
    icon: entry.icon,
    objectTypeId: entry.objectTypeId,
    isTemplate: entry.isTemplate,
    children: canHoldChildren(entry) ? (groups.get(entry.id) ?? []).map(build) : []
  });
  return (groups.get(null) ?? []).map(build);
}
