// Deleting the selection: locked elements are kept and reported, connectors
// attached to anything removed go with it, and mind-map branches follow
// their node. One command is one undo step and one transaction.

import { deleteElement } from '../model/document';
import type { ControllerCore } from './core';
import type { SelectionModel } from './selection';
import { addMindmapBranchesForRemoval, repairMindmaps } from './mindmap-repair';

/** What deleting the selection needs of the board view, and of its selection. */
export type DeletionHost = Pick<ControllerCore, 'destroyed' | 'doc' | 'elements' | 'history' | 'localOrigin' | 'notify' | 'readonly' | 'transact'>;
export type DeletedSelection = Pick<SelectionModel, 'clear' | 'ids'>;

export type ElementFields = { type?: unknown; locked?: unknown; from?: unknown; to?: unknown };

/** "Élément verrouillé" for one, else the count and " éléments verrouillés". */
export const lockedNotice = (count: number): string => (count === 1 ? 'Élément verrouillé' : `${count} éléments verrouillés`);

/** Tells the user that `count` locked elements were left as they are. */
export function notifyLocked(core: Pick<ControllerCore, 'notify'>, count: number): void {
  if (count < 1) return;
  core.notify(lockedNotice(count));
}

/**
 * The ids removed for a selection: unlocked ones (an id without element
 * counts as unlocked) plus every connector whose end is among them. `locked`
 * counts the selected elements kept.
 */
export function removalSet(
  selected: Iterable<string>,
  fieldsOf: (id: string) => ElementFields | null,
  allElements: Iterable<[string, ElementFields]>,
  widen: (ids: Set<string>) => void = () => {}
): { ids: Set<string>; locked: number } {
  const ids = new Set<string>();
  let locked = 0;
  for (const id of selected) {
    if (fieldsOf(id)?.locked === true) locked++;
    else ids.add(id);
  }
  if (ids.size === 0) return { ids, locked };
  widen(ids);
  for (const [id, fields] of allElements) {
    if (fields.type !== 'connector' || ids.has(id)) continue;
    if ((typeof fields.from === 'string' && ids.has(fields.from)) || (typeof fields.to === 'string' && ids.has(fields.to))) ids.add(id);
  }
  return { ids, locked };
}

function fieldsOfMap(map: { get(key: string): unknown } | undefined | null): ElementFields | null {
  if (!map) return null;
  return { type: map.get('type'), locked: map.get('locked'), from: map.get('from'), to: map.get('to') };
}

export function deleteSelection(core: DeletionHost, selection: DeletedSelection): void {
  if (core.readonly || core.destroyed || selection.ids.size === 0) return;
  let roots: Set<string> = new Set();
  const entries = function* (): Iterable<[string, ElementFields]> {
    for (const [id, map] of core.elements.entries()) yield [id, fieldsOfMap(map) ?? {}];
  };
  const { ids, locked } = removalSet(
    selection.ids,
    (id) => fieldsOfMap(core.elements.get(id)),
    entries(),
    (kept) => {
      roots = addMindmapBranchesForRemoval(core, kept);
    }
  );
  if (locked > 0) notifyLocked(core, locked);
  if (ids.size === 0) return;
  core.history.atomic(() => {
    selection.clear();
    core.transact(() => {
      for (const id of ids) deleteElement(core.doc, id, core.localOrigin);
      if (roots.size > 0) repairMindmaps(core, roots);
    });
  });
}
