// The property definitions being saved. The page holds a definition in two
// places, the type store's lists and each object's own list; both show it
// from here while a save is in flight, so the popover that edits it builds
// its next change on the change before.

import type { PropertyDefinition } from '../api/values';
import { pendingWrites } from './pending-writes.svelte';

export const definitionWrites = pendingWrites<PropertyDefinition>();

/** A list of definitions as the user sees it: the list itself when none of it is being saved. */
export function definitionsShown<L extends readonly PropertyDefinition[]>(list: L): L {
  if (!definitionWrites.any) return list;
  let changed = false;
  const shown = list.map((definition) => {
    const held = definitionWrites.shown(definition.id, definition);
    if (held !== definition) changed = true;
    return held;
  });
  return changed ? (shown as unknown as L) : list;
}
