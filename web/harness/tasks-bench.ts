// The task list measure (bench/page/task_list_bench.mjs): the project
// store loaded with many tasks over a fake transport, the Overview's list
// and board mounted from it, and the baseline the list is held to: the same
// tasks sorted with the same collator and the visible rows drawn as static
// markup.
import '../src/app.css';
import '$lib/styles/project.css';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { PmTask } from '$lib/api/commands/pm';
import ProjectBoardView from '$lib/screens/pm/ProjectBoardView.svelte';
import StragglersView from '$lib/screens/pm/StragglersView.svelte';
import { titleOrder } from '$lib/stores/pm-lists';
import { pmStore } from '$lib/stores/pm.svelte';

const statuses = [
  { id: 'todo', label: 'À faire', category: 'todo', color: '#6b7280', position: 0 },
  { id: 'doing', label: 'En cours', category: 'in_progress', color: '#2563eb', position: 1 },
  { id: 'review', label: 'En validation', category: 'in_validation', color: '#d97706', position: 2 },
  { id: 'done', label: 'Terminé', category: 'done', color: '#16a34a', position: 3 }
];
const words = ['Écrire', 'relire', 'la', 'page', 'du', 'serveur', 'échange', 'réseau', 'tableau', 'synchro', 'maquette', 'éditeur', 'index'];
let seed = 11;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed / 2147483648);
const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];

/** A deadline in the past: every such task is late. */
const pastDeadline = () => `2024-${String(1 + Math.floor(random() * 12)).padStart(2, '0')}-${String(1 + Math.floor(random() * 28)).padStart(2, '0')}`;

function makeTasks(n: number, workstreams: number): PmTask[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `t${i}`,
    title: Array.from({ length: 3 + Math.floor(random() * 5) }, () => pick(words)).join(' '),
    type_id: `y${i % 3}`,
    status: pick(statuses).id,
    workstream_id: `w${i % workstreams}`,
    milestone_id: null,
    disciplines: '[]',
    deadline: random() < 0.2 ? null : `2026-${String(1 + Math.floor(random() * 12)).padStart(2, '0')}-${String(1 + Math.floor(random() * 28)).padStart(2, '0')}`,
    assignee: random() < 0.5 ? 'anne.martin' : null,
    checklist: '[]',
    author: 'anne.martin',
    validated_by: null,
    archived_at: null,
    position: i,
    created_at: 1_700_000_000 + i,
    status_changed_at: 1_700_000_000,
    number: i + 1
  }));
}

const host = document.getElementById('host')!;
let current: ReturnType<typeof mount> | null = null;
const clear = () => {
  if (current) unmount(current);
  current = null;
  host.replaceChildren();
};
const settled = () => {
  flushSync();
  void host.getBoundingClientRect().height;
};

/** `n` tasks, all late and open when `overdue` is set (the stragglers measure). */
function tasksFor(n: number, workstreams: number, overdue: boolean): PmTask[] {
  const tasks = makeTasks(n, workstreams);
  if (overdue) for (const task of tasks) Object.assign(task, { status: random() < 0.5 ? 'todo' : 'doing', deadline: pastDeadline() });
  return tasks;
}

const bench = {
  async prepare(n: number, workstreams: number, overdue = false) {
    const tasks = tasksFor(n, workstreams, overdue);
    const byId = new Map(tasks.map((task) => [task.id, task]));
    setTransport(
      tableTransport({
        get_workspace_setting: ({ key }: { key: string }) => (key === 'pm.enabled' ? 'true' : null),
        pm_get_state: () => ({
          workstreams: Array.from({ length: workstreams }, (_, i) => ({
            id: `w${i}`, name: `Chantier ${i}`, description: null, archived_at: null, created_at: 1, created_by: 'anne', position: i, category: null
          })),
          tasks,
          task_statuses: statuses,
          milestones: [],
          task_types: [0, 1, 2].map((i) => ({ id: `y${i}`, name: ['Tâche', 'Bug', 'Amélioration'][i], color: '#64748b', position: i })),
          disciplines: [],
          test_cases: [],
          links: [],
          test_case_bugs: []
        }),
        pm_take_notifications: () => [],
        pm_update_task: ({ id, update }: { id: string; update: Partial<PmTask> }) => ({ ...byId.get(id)!, ...update })
      })
    );
    await pmStore.load();
  },
  /** Mounts the Overview in the given render; ms to the end of layout. */
  mountOverview(render: 'list' | 'board'): number {
    clear();
    pmStore.setBoardRender(render);
    const start = performance.now();
    current = mount(ProjectBoardView, { target: host, props: {} });
    settled();
    return performance.now() - start;
  },
  /** Mounts "Ce qui traîne"; ms to the end of layout. */
  mountStragglers(): number {
    clear();
    const start = performance.now();
    current = mount(StragglersView, { target: host, props: {} });
    settled();
    return performance.now() - start;
  },
  /** One task renamed through the store (its tables sort again); ms to the end of layout. */
  async rename(id: string, title: string): Promise<number> {
    const start = performance.now();
    await pmStore.updateTask(id, { title });
    settled();
    return performance.now() - start;
  },
  /** One click on a sortable heading; ms to the end of layout. */
  resort(label: string): number {
    const heading = [...host.querySelectorAll<HTMLButtonElement>('th.sortable button')].find((b) => b.textContent?.startsWith(label))!;
    const start = performance.now();
    heading.click();
    settled();
    return performance.now() - start;
  },
  /** The baseline: the same tasks sorted by title with the same collator, and `rows` rows drawn as static markup. */
  baseline(rows: number): number {
    clear();
    const start = performance.now();
    const sorted = [...pmStore.lists.boardTasks(null)].sort((a, b) => titleOrder.compare(a.title, b.title));
    const table = document.createElement('table');
    table.className = 'pm-list-table';
    const body = document.createElement('tbody');
    for (const task of sorted.slice(0, rows)) {
      const tr = document.createElement('tr');
      for (const text of [task.type_id ?? '', task.title, task.workstream_id ?? '', task.status, '', '', task.deadline ?? '', task.assignee ?? '', '']) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      body.append(tr);
    }
    table.append(body);
    host.append(table);
    settled();
    return performance.now() - start;
  },
  drawnRows: () => host.querySelectorAll('tbody tr[data-task-id]').length,
  scroller: () => '.pm-view'
};
(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
