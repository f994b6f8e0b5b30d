// The property definitions being saved. The page holds a definition in two
// places, the type store's lists and each object's own list; both show it
// from here while a save is in flight, so the popover that edits it builds
// its next change on the change before.

import type { PropertyDefinition } from '../api/values';
import { changesFrom, pendingWrites } from './pending-writes.svelte';

export const definitionWrites = pendingWrites<PropertyDefinition>();

/**
 * Queues the save of `definition`, which the user made from the definition
 * shown: what it changed goes onto the definition the saves before it left,
 * so a change refused meanwhile is not sent again inside it. `stored`: the
 * definition as read, where it starts when nothing of it is on its way.
 */
export function writeDefinition(definition: PropertyDefinition, stored: PropertyDefinition | undefined, send: (next: PropertyDefinition) => Promise<boolean>): Promise<boolean> {
  const read = stored ?? definition;
  return definitionWrites.write(definition.id, read, changesFrom(definitionWrites.shown(definition.id, read), definition), send);
}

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
