// Two quick edits of one task whose answers come late, under the page's
// refresh cycle, with the real stores and command layer. The native side
// here applies each command when it is sent and answers it when the test
// lets it go, as the real one does under a slow disk: a read of the project
// sent before an edit was saved can come back after that edit's answer, and
// must not put the older task back on screen.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandHandler } from '$lib/api/bridge';
import type { PmTask, PmTaskUpdate, PmWorkstream } from '$lib/api/commands/pm';
import { pmStore } from '$lib/stores/pm.svelte';
import { metadataRefresh } from '$lib/stores/sync-state.svelte';
import { closeUnderRefresh, openUnderRefresh, WORKSPACE, workspaceCommands } from './testing/refresh-cycle';

const workstream = (id: string, name: string, position: number): PmWorkstream => ({
  id, name, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position, category: null
});

const initialTask = (): PmTask => ({
  id: 't1', title: 'Écrire', type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]',
  deadline: '2027-02-01', assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0,
  created_at: 1, status_changed_at: 1, number: 1
});

const statuses = [
  { id: 'todo', label: 'À faire', category: 'todo', position: 0 },
  { id: 'doing', label: 'En cours', category: 'in_progress', position: 1 },
  { id: 'review', label: 'En revue', category: 'in_progress', position: 2 }
];

type Held = { command: string; release: () => void };

/** A workspace whose calls `hold` names wait to be let go. */
function nativeWorkspace() {
  let held = initialTask();
  let projectRevision = 1;
  let localRevision = 1;
  // Of each command, the numbers (from 1) of the calls whose answers wait.
  const heldCalls = new Map<string, { seen: number; held: Set<number> }>();
  const waiting: Held[] = [];
  /** Holds the answers of the `nth` (from 1) calls of `command` still to come. */
  const hold = (command: string, ...nth: number[]) => {
    const known = heldCalls.get(command) ?? { seen: 0, held: new Set<number>() };
    for (const n of nth) known.held.add(known.seen + n);
    heldCalls.set(command, known);
  };
  // Applied at once, answered when let go.
  const answer = <T>(command: string, value: T): T | Promise<T> => {
    const known = heldCalls.get(command);
    if (!known) return value;
    known.seen += 1;
    if (!known.held.delete(known.seen)) return value;
    return new Promise<T>((resolve) => waiting.push({ command, release: () => resolve(value) }));
  };
  let workstreams = [workstream('w1', 'Moteur', 0), workstream('w2', 'Interface', 1)];
  const write = (fields: Partial<PmTask>) => {
    held = { ...held, ...fields };
    projectRevision += 1;
    localRevision += 1;
    return { ...held };
  };
  const table: Record<string, CommandHandler> = {
    ...workspaceCommands(() => localRevision),
    pm_state_revision: () => answer('pm_state_revision', projectRevision),
    pm_get_state: () =>
      answer('pm_get_state', {
        workstreams: workstreams.map((ws) => ({ ...ws })), tasks: [{ ...held }], task_statuses: statuses, milestones: [], task_types: [],
        disciplines: [], test_cases: [], links: [], test_case_bugs: []
      }),
    pm_update_task: (payload) => answer('pm_update_task', write((payload as { update: PmTaskUpdate }).update as Partial<PmTask>)),
    pm_archive_task: () => answer('pm_archive_task', void write({ archived_at: 5 })),
    // A status no column has is refused, once its answer is let go.
    pm_set_task_status: (payload) => {
      const status = (payload as { status: string }).status;
      if (statuses.some((known) => known.id === status)) return answer('pm_set_task_status', write({ status }));
      return Promise.resolve(answer('pm_set_task_status', null)).then(() => Promise.reject('statut inconnu'));
    },
    pm_organize_workstreams: (payload) => {
      const items = (payload as { items: { id: string; category: string | null }[] }).items;
      workstreams = items.map(({ id, category }, position) => ({ ...workstreams.find((ws) => ws.id === id)!, position, category }));
      projectRevision += 1;
      localRevision += 1;
      return answer('pm_organize_workstreams', null);
    }
  };
  /** A peer's write of the task, which moves the project's revision. */
  const peerWrites = (fields: Partial<PmTask>) => void write(fields);
  /** Lets go the oldest waiting answer of `command`. */
  const release = async (command: string) => {
    const at = waiting.findIndex((entry) => entry.command === command);
    if (at < 0) throw new Error(`aucune réponse en attente pour ${command}`);
    waiting.splice(at, 1)[0].release();
    await settle();
  };
  const calls = (command: string) => heldCalls.get(command)?.seen ?? 0;
  return { table, hold, waiting, release, calls, peerWrites, task: () => held };
}

/** Lets every promise chain that can move move. */
const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

let native: ReturnType<typeof nativeWorkspace>;

async function openWorkspace() {
  native = nativeWorkspace();
  await openUnderRefresh(native.table);
}

beforeEach(() => {
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
  closeUnderRefresh();
  vi.restoreAllMocks();
});

type Field = 'title' | 'status' | 'deadline' | 'assignee';
const fields: { field: Field; values: [string, string]; edit: (value: string) => Promise<boolean> }[] = [
  { field: 'title', values: ['Écrire vite', 'Écrire bien'], edit: (title) => pmStore.updateTask('t1', { title }) },
  { field: 'status', values: ['doing', 'review'], edit: (status) => pmStore.setTaskStatus('t1', status) },
  { field: 'deadline', values: ['2027-03-01', '2027-04-15'], edit: (deadline) => pmStore.updateTask('t1', { deadline }) },
  { field: 'assignee', values: ['zoe', 'lea'], edit: (assignee) => pmStore.updateTask('t1', { assignee }) }
];

const shown = (field: Field) => pmStore.tasks.find((task) => task.id === 't1')?.[field];
const editCommand = (field: Field) => (field === 'status' ? 'pm_set_task_status' : 'pm_update_task');

type Step = (command: string) => Promise<void>;
const letOneGo: Step = (command) => native.release(command);
/** A refresh whose read of the project is sent now and answers only at the end; awaited there. */
let lateRead: Promise<void> | null = null;
const refreshWithLateRead: Step = async () => {
  native.hold('pm_get_state', 1);
  lateRead = metadataRefresh.refresh(WORKSPACE);
  await settle();
};

/** Which of the two edits' answers wait, and what happens once both are sent or queued. */
const timings: { name: string; late: number[]; steps: Step[] }[] = [
  { name: 'the first answer late', late: [1], steps: [refreshWithLateRead, letOneGo] },
  { name: 'the second answer late', late: [2], steps: [refreshWithLateRead, letOneGo] },
  { name: 'both answers late with a refresh between', late: [1, 2], steps: [refreshWithLateRead, letOneGo, letOneGo] }
];

describe('two quick edits of one task under the refresh', () => {
  for (const { field, values, edit } of fields) {
    for (const { name, late, steps } of timings) {
      it(`show the latest ${field} with ${name}, and keep it after every refresh`, async () => {
        await openWorkspace();
        const command = editCommand(field);
        const [first, second] = values;
        // Every value the store showed, in order: it never goes back to an older one.
        const seen: unknown[] = [shown(field)];
        const look = () => {
          const now = shown(field);
          if (now !== seen.at(-1)) seen.push(now);
        };

        lateRead = null;
        native.hold(command, ...late);
        const firstDone = edit(first);
        const secondDone = edit(second);
        await settle();
        look();
        for (const step of steps) {
          await step(command);
          look();
        }
        expect(await firstDone).toBe(true);
        expect(await secondDone).toBe(true);
        expect(native.task()[field]).toBe(second);
        expect(shown(field)).toBe(second);

        // The read sent while an older task was saved answers last.
        while (native.waiting.length > 0) await native.release(native.waiting[0].command);
        await lateRead;
        look();
        expect(shown(field)).toBe(second);

        await metadataRefresh.refresh(WORKSPACE);
        look();
        expect(pmStore.tasks).toEqual([native.task()]);
        // Some values may pass unseen between two looks; none comes back.
        const order: unknown[] = [initialTask()[field], first, second];
        const places = seen.map((value) => order.indexOf(value));
        expect(places).toEqual(places.toSorted());
        expect(seen.at(-1)).toBe(second);
      });
    }
  }

  it('gives up reading while changes land during every read, and reads again at the next refresh', async () => {
    await openWorkspace();
    native.hold('pm_update_task', 1, 2, 3, 4);
    const reads = () => native.calls('pm_get_state');
    const before = reads();
    // Four renames whose answers each land while a read of the project is out.
    const renames = ['Un', 'Deux', 'Trois', 'Quatre'].map((title) => pmStore.updateTask('t1', { title }));
    await settle();
    native.hold('pm_get_state', 1, 2, 3);
    const refreshing = metadataRefresh.refresh(WORKSPACE);
    for (let read = 1; read <= 3; read++) {
      await settle();
      await native.release('pm_update_task');
      await native.release('pm_get_state');
    }
    await refreshing;
    expect(reads() - before).toBe(3);
    // No read was taken (each holds a rename), and the answers wait for the last one.
    expect(shown('title')).toBe('Écrire');
    await native.release('pm_update_task');
    await Promise.all(renames);
    expect(shown('title')).toBe('Quatre');
    await metadataRefresh.refresh(WORKSPACE);
    expect(reads() - before).toBe(4);
    expect(pmStore.tasks).toEqual([native.task()]);
  });

  it('keeps the workstreams in the order just given when a read taken before it answers after', async () => {
    await openWorkspace();
    native.peerWrites({ title: 'Écrit ailleurs' });
    native.hold('pm_get_state', 1);
    const refreshing = metadataRefresh.refresh(WORKSPACE);
    await settle();
    await pmStore.organizeWorkstreams([{ id: 'w2', category: null }, { id: 'w1', category: 'Socle' }]);
    await native.release('pm_get_state');
    await refreshing;
    const order = () => pmStore.lists.liveWorkstreams.map((ws) => [ws.id, ws.category]);
    expect(order()).toEqual([['w2', null], ['w1', 'Socle']]);
    expect(shown('title')).toBe('Écrit ailleurs');
  });

  it('shows a change read after an answer it held back, once the change after that answer is refused', async () => {
    await openWorkspace();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    native.hold('pm_set_task_status', 2);
    const first = pmStore.setTaskStatus('t1', 'doing');
    const refused = pmStore.setTaskStatus('t1', 'perdu');
    await settle();
    // A peer assigns the task; the refresh reads it with the first status.
    native.peerWrites({ assignee: 'lea' });
    await metadataRefresh.refresh(WORKSPACE);
    await native.release('pm_set_task_status');
    expect(await first).toBe(true);
    expect(await refused).toBe(false);
    await metadataRefresh.refresh(WORKSPACE);
    expect(pmStore.tasks).toEqual([native.task()]);
    expect(shown('assignee')).toBe('lea');
  });

  it('archives the task as its rename left it when the archive was queued behind the rename', async () => {
    await openWorkspace();
    const renamed = pmStore.updateTask('t1', { title: 'Écrire vite' });
    const archived = pmStore.archiveTask('t1');
    expect(await renamed).toBe(true);
    expect(await archived).toBe(true);
    expect(shown('title')).toBe('Écrire vite');
    expect(pmStore.tasks[0].archived_at).not.toBeNull();
  });
});
