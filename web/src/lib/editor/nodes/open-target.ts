// Opening an object from a chip or a card the way its type asks: a task in
// the project space on its workstream's board, anything else in the content
// space.

import { pmState } from '$lib/stores/pm-state.svelte';
import { recentObjects } from '$lib/stores/recent.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import type { PmSpace, PmView } from '$lib/stores/pm-state.svelte';

export type OpenTargetOptions = { whiteboardSearchQuery?: string; inNewTab?: boolean };
export type OpenTargetDeps = {
  pm: {
    readonly space: PmSpace;
    readonly tasks: readonly { id: string; workstream_id: string | null }[];
    setSpace(space: PmSpace): void;
    openView(view: PmView): void;
    openTask(taskId: string | null): void;
  };
  workspace: {
    openObject(id: string, options?: { inNewTab?: boolean }): void;
    openWhiteboard(id: string, options?: { inNewTab?: boolean; searchQuery?: string }): void;
  };
  recent: { recordOpening(objectId: string): unknown };
};

export function createObjectOpener(deps: OpenTargetDeps) {
  return (object: { id: string; objectTypeId: string }, options: OpenTargetOptions = {}): void => {
    if (object.objectTypeId === 'task') {
      deps.pm.setSpace('project');
      const workstream = deps.pm.tasks.find((task) => task.id === object.id)?.workstream_id ?? null;
      deps.pm.openView(workstream ? { kind: 'workstream', id: workstream } : { kind: 'board' });
      deps.pm.openTask(object.id);
      deps.recent.recordOpening(object.id);
      return;
    }
    if (deps.pm.space !== 'content') deps.pm.setSpace('content');
    const inNewTab = options.inNewTab ?? false;
    if (options.whiteboardSearchQuery !== undefined && object.objectTypeId === 'whiteboard') {
      deps.workspace.openWhiteboard(object.id, { inNewTab, searchQuery: options.whiteboardSearchQuery });
    } else deps.workspace.openObject(object.id, { inNewTab });
  };
}

export const openObjectTarget = createObjectOpener({ pm: pmState, workspace: workspaceStore, recent: recentObjects });
