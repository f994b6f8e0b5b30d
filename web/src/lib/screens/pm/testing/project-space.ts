// The project space mounted on a fake transport for the DOM tests: the
// records' factories, a workspace with project management on, and the
// helpers that read what was sent.

import { setTransport, tableTransport } from '$lib/api/bridge';
import type { PmTask } from '$lib/api/commands/pm';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { pmStore, type PmView } from '$lib/stores/pm.svelte';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import ProjectSpace from '../ProjectSpace.svelte';

export const NOW_S = Math.floor(Date.now() / 1000);

export const workstream = (id: string, name: string, position: number) => ({
  id, name, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position, category: null
});

/** A task factory whose records start from `defaults`. */
export const taskFactory =
  (defaults: Partial<PmTask> = {}) =>
  (id: string, over: Partial<PmTask> = {}): PmTask => ({
    id, title: id, type_id: null, status: 'todo', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: null,
    assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: NOW_S,
    status_changed_at: NOW_S, number: 1, ...defaults, ...over
  });

/** A to-do and a done status, and two task types, one of them the bug type. */
export const statuses = [
  { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
  { id: 'done', label: 'Terminé', category: 'done', color: null, position: 1 }
];
export const taskTypes = [
  { id: 'feat', name: 'Fonction', color: '#2563eb', position: 0 },
  { id: 'bug', name: 'Bug', color: '#dc2626', position: 1 }
];

export const ZOE = { username: 'zoe', display_name: 'Zoé', email: 'z@x', role: 'owner', profile_id: 'p-1' };

export type Handler = (payload: any) => unknown;
export type FakeTransport = ReturnType<typeof tableTransport>;

let counter = 0;

/**
 * Mounts the project space on `view` (the default one when none) over a
 * fake transport answering `table`; `state` gives the project state the
 * store loads, read at each load.
 */
export async function mountProjectSpace(options: {
  state: () => Record<string, unknown>;
  table?: Record<string, Handler>;
  members?: { owner: string; members: unknown[] };
  view?: PmView;
  /** How the task views draw their tasks, the board by default. */
  render?: 'board' | 'list';
  /** The element the space is mounted in (the document's body by default). */
  parent?: HTMLElement;
}): Promise<FakeTransport> {
  const workspaceId = `pm-${++counter}`;
  const table: Record<string, Handler> = {
    get_profile: () => ({ id: 'p-1' }),
    get_members: () => options.members ?? { owner: 'zoe', members: [ZOE] },
    get_workspace_setting: ({ key }: { key: string }) => (key === 'pm.enabled' ? 'true' : null),
    pm_get_state: () => ({
      workstreams: [], tasks: [], task_statuses: [], milestones: [], task_types: [], disciplines: [], test_cases: [], links: [],
      test_case_bugs: [], ...structuredClone(options.state())
    }),
    pm_take_notifications: () => [],
    ...options.table
  };
  const fake = tableTransport(table);
  setTransport(fake);
  activeWorkspace.markReady(workspaceId);
  await memberStore.load(workspaceId);
  pmStore.reset();
  await pmStore.load();
  pmStore.setSpace('project');
  if (options.view) pmStore.openView(options.view);
  if (options.render) pmStore.setBoardRender(options.render);
  render(ProjectSpace, {}, options.parent);
  await settle();
  return fake;
}

/** The payloads sent with `command`. */
export const sentWith = (fake: FakeTransport, command: string): any[] =>
  fake.calls.filter((call) => call.command === command).map((call) => call.payload);

export const all = <E extends Element = HTMLElement>(selector: string, root: ParentNode = document) => [...root.querySelectorAll<E>(selector)];

export async function choose(element: HTMLSelectElement, value: string) {
  element.value = value;
  element.dispatchEvent(new Event('change', { bubbles: true }));
  await settle();
}

/** What every test leaves behind: the page, the workspace and its toasts. */
export function unmountProjectSpace() {
  cleanup();
  activeWorkspace.markClosed();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
}
