// Which workstream categories are folded in the open workspace: read from
// this machine's storage the first time a workspace asks, then kept for the
// page's run and written back on every change.

import { activeWorkspace } from '$lib/stores/active.svelte';
import { readCollapsedCategories, withCollapsed, writeCollapsedCategories, type KeyValueStorage } from './project-sidebar';

export function createCollapsedCategories(storage: () => KeyValueStorage | null, workspaceId: () => string) {
  // A plain cache, so the first read may happen while a template is drawn;
  // the counter is what readers follow.
  const cache = new Map<string, readonly string[]>();
  let changes = $state(0);

  const keysOf = (id: string): readonly string[] => {
    void changes;
    let keys = cache.get(id);
    if (!keys) cache.set(id, (keys = readCollapsedCategories(storage(), id)));
    return keys;
  };

  const self = {
    isCollapsed(key: string): boolean {
      return keysOf(workspaceId()).includes(key);
    },
    setCollapsed(key: string, collapsed: boolean): void {
      const id = workspaceId();
      if (id === '') return;
      const keys = keysOf(id);
      const next = withCollapsed(keys, key, collapsed);
      if (next === keys) return;
      cache.set(id, next);
      writeCollapsedCategories(storage(), id, next);
      changes += 1;
    },
    toggle(key: string): void {
      self.setCollapsed(key, !self.isCollapsed(key));
    }
  };
  return self;
}

export type CollapsedCategories = ReturnType<typeof createCollapsedCategories>;

const pageStorage = (): KeyValueStorage | null => {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
};

export const pmCollapsedCategories: CollapsedCategories = createCollapsedCategories(pageStorage, () => activeWorkspace.id);
