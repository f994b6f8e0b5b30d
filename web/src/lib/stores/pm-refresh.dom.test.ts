// The project's lists under the page's refresh cycle, with the real stores
// and command layer over a native side that keeps, as the real one does, a
// count every write of the project's rows moves: a refresh that follows an
// edit of no project row (a page's text) must not read the project again.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { insertContentUpdate } from '$lib/api/commands/content';
import type { PmTask } from '$lib/api/commands/pm';
import { toastStore } from '$lib/ui/toasts.svelte';
import { pmState } from '$lib/stores/pm-state.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { metadataRefresh } from '$lib/stores/sync-state.svelte';
import { closeUnderRefresh, openUnderRefresh, WORKSPACE, workspaceCommands } from './testing/refresh-cycle';
import { watched } from './testing/watch.svelte';

const task = (id: string, title: string): PmTask => ({
  id, title, type_id: null, status: 'todo', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: 1,
  status_changed_at: 1, number: 1
});

/** A workspace with project management on and two tasks; `peerRenames` is a peer's write of a task. */
function nativeWorkspace() {
  const tasks = [task('t1', 'Écrire'), task('t2', 'Relire')];
  let projectRevision = 1;
  // The workspace's count, which every change moves.
  let localRevision = 1;
  const contents: number[][] = [];
  const table: Record<string, CommandHandler> = {
    ...workspaceCommands(() => localRevision),
    pm_state_revision: () => projectRevision,
    pm_get_state: () => ({
      workstreams: [], tasks: tasks.map((held) => ({ ...held })), task_statuses: [], milestones: [], task_types: [],
      disciplines: [], test_cases: [], links: [], test_case_bugs: []
    }),
    // A page's text is no row of the project.
    insert_content_update: (payload) => {
      contents.push((payload as { updateBytes: number[] }).updateBytes);
      localRevision += 1;
    }
  };
  const peerRenames = (id: string, title: string) => {
    tasks.find((held) => held.id === id)!.title = title;
    projectRevision += 1;
    localRevision += 1;
  };
  // Another workspace's file, at the same count as this one.
  const becomeAnotherWorkspace = () => void tasks.splice(0, tasks.length, task('t9', 'Ailleurs'));
  return { table, contents, peerRenames, becomeAnotherWorkspace };
}

let native: ReturnType<typeof nativeWorkspace>;
let transport: Awaited<ReturnType<typeof openUnderRefresh>>;
const stateReads = () => transport.calls.filter((call) => call.command === 'pm_get_state').length;

async function openWorkspace() {
  native = nativeWorkspace();
  transport = await openUnderRefresh(native.table);
}

beforeEach(() => {
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
  closeUnderRefresh();
  vi.restoreAllMocks();
});

describe('the project under the refresh cycle', () => {
  it('is not read again by the refresh that follows an edit of a page', async () => {
    await openWorkspace();
    expect(stateReads()).toBe(1);
    expect(pmState.tasks.map((held) => held.title)).toEqual(['Écrire', 'Relire']);
    const shown = pmState.tasks;

    await insertContentUpdate('page', new Uint8Array([1, 2, 3]));
    await metadataRefresh.refresh(WORKSPACE);
    await metadataRefresh.refresh(WORKSPACE);

    expect(native.contents).toHaveLength(1);
    expect(stateReads()).toBe(1);
    expect(pmState.tasks).toBe(shown);
  });

  it('is read again, and shows it, once a peer changed a task', async () => {
    await openWorkspace();
    native.peerRenames('t2', 'Relire deux fois');
    await metadataRefresh.refresh(WORKSPACE);
    expect(stateReads()).toBe(2);
    expect(pmState.tasks.map((held) => held.title)).toEqual(['Écrire', 'Relire deux fois']);
    // Read once for that change, not at each refresh after it.
    await metadataRefresh.refresh(WORKSPACE);
    expect(stateReads()).toBe(2);
  });

  it('is read again in another workspace whose count happens to be the same', async () => {
    await openWorkspace();
    native.becomeAnotherWorkspace();
    pmState.reset();
    await metadataRefresh.refresh(WORKSPACE);
    expect(pmState.tasks.map((held) => held.title)).toEqual(['Ailleurs']);
  });
});

describe('the project’s lists and the day', () => {
  it('a task due today is overdue the next day, on a page left open with nothing changed', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 0, 1, 23, 59));
    try {
      const due = { ...task('t1', 'Écrire'), deadline: '2027-01-01' };
      transport = await openUnderRefresh({
        ...workspaceCommands(() => 1),
        pm_state_revision: () => 1,
        pm_get_state: () => ({
          workstreams: [], tasks: [due], task_statuses: [], milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: []
        })
      });
      const stop = watched(() => pmStore.lists.overdueTasks);
      const overdue = () => pmStore.lists.overdueTasks.map((held) => held.id);
      expect(overdue()).toEqual([]);
      vi.setSystemTime(new Date(2027, 0, 2, 0, 1));
      expect(overdue()).toEqual(['t1']);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the project’s notifications and the page', () => {
  // Shown in the page only while it is visible and has the focus; else left to the system, which refuses here.
  it.each([
    ['visible and focused: shown as a toast', 'visible', true, true],
    ['visible, without the focus: left to the system', 'visible', false, false],
    ['hidden, with the focus: left to the system', 'hidden', true, false]
  ] as const)('%s', async (name, visibility, focused, toasted) => {
    setTransport(tableTransport({ 'plugin:notification|is_permission_granted': () => false, 'plugin:notification|request_permission': () => 'denied' }));
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(visibility);
    vi.spyOn(document, 'hasFocus').mockReturnValue(focused);
    const context = `Tâche ${name}`;
    await pmState.deliverPmNotifications([
      { id: 'n1', kind: 'assignment', target: 'zoe', actor: 'ana', task_id: null, node_id: null, context, created_at: 1 }
    ]);
    expect(toastStore.toasts.some((toast) => toast.message === `ana vous a assigné « ${context} »`)).toBe(toasted);
  });
});
