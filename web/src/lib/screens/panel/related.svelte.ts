// The objects that point at the active object (texts citing it, relation
// properties pointing to it), reloaded when the active object changes or
// the workspace's data or references moved on. An answer for an object that
// is no longer the one followed is dropped.

import type { LinkHit } from '$lib/api/commands/search';

export type RelatedObjects = { readonly items: readonly LinkHit[]; readonly loading: boolean };

export function createRelatedObjectsLoader(command: (objectId: string) => Promise<LinkHit[]>) {
  let items = $state.raw<readonly LinkHit[]>([]);
  let loading = $state(false);
  let following = '';
  let request = 0;

  return {
    get items(): readonly LinkHit[] {
      return items;
    },
    get loading(): boolean {
      return loading;
    },
    /** Loads the list of `objectId` (none: empty); call again when the generations move. */
    async follow(objectId: string): Promise<void> {
      const asked = ++request;
      // Another object's rows never show under this one, even while it loads.
      if (following !== objectId) items = [];
      following = objectId;
      if (objectId === '') {
        loading = false;
        return;
      }
      loading = true;
      let answer: LinkHit[] = [];
      try {
        const reply = await command(objectId);
        answer = Array.isArray(reply) ? reply : [];
      } catch {
        answer = [];
      }
      if (asked !== request || following !== objectId) return;
      items = distinctRows(answer);
      loading = false;
    }
  };
}

/** One row per object and property: a repeated answer row would draw twice under one key. */
function distinctRows(hits: readonly LinkHit[]): LinkHit[] {
  const seen = new Set<string>();
  return hits.filter((hit) => {
    const key = linkKey(hit);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export const linkKey = (hit: LinkHit): string => `${hit.object_id}:${hit.property_name ?? ''}`;
