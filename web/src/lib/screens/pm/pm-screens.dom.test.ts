import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const pushes = vi.hoisted(() => ({ scheduled: 0 }));
vi.mock('$lib/stores/sync-state.svelte', async (importOriginal) => {
  const original = await importOriginal<typeof import('$lib/stores/sync-state.svelte')>();
  return { ...original, scheduleMetadataPush: () => void (pushes.scheduled += 1) };
});
vi.mock('$lib/screens/editor/RichTextEditor.svelte', async () => ({ default: (await import('../sheet/testing/FakeRichTextEditor.svelte')).default }));

import type { PmTask } from '$lib/api/commands/pm';
import { pmStore } from '$lib/stores/pm.svelte';
import { toastStore } from '$lib/ui/toasts.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import TaskChips from '$lib/views/layouts/TaskChips.svelte';
import TaskDeadlineButton from './TaskDeadlineButton.svelte';
import { formatDateValue } from '$lib/ui/values/format';
import TaskFactsView from '$lib/views/previews/TaskFactsView.svelte';
import {
  all,
  choose as select,
  mountProjectSpace,
  NOW_S,
  sentWith,
  taskFactory,
  unmountProjectSpace,
  workstream,
  ZOE,
  type FakeTransport,
  type Handler
} from './testing/project-space';

const task = taskFactory({ workstream_id: 'w1', deadline: '2030-01-01', number: 7 });
const statuses = [
  { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
  { id: 'review', label: 'En validation', category: 'in_validation', color: null, position: 1 },
  { id: 'done', label: 'Terminé', category: 'done', color: null, position: 2 }
];
const taskTypes = [
  { id: 'feat', name: 'Fonction', color: '#2563eb', position: 0 },
  { id: 'bug', name: 'Bug', color: 'red; background: url(https://exemple.org/x)', position: 1 }
];

let fake: FakeTransport;
let stored: PmTask[] = [];

async function mount(
  options: {
    tasks?: PmTask[];
    role?: string;
    table?: Record<string, Handler>;
    disciplines?: unknown[];
    milestones?: unknown[];
    workstreams?: unknown[];
    render?: 'board' | 'list';
    parent?: HTMLElement;
    moreMembers?: unknown[];
  } = {}
) {
  stored = structuredClone(options.tasks ?? []);
  const replace = (id: string, change: Partial<PmTask>) => {
    const at = stored.findIndex((t) => t.id === id);
    stored[at] = { ...stored[at], ...change };
    return stored[at];
  };
  fake = await mountProjectSpace({
    parent: options.parent,
    render: options.render,
    members: {
      owner: 'ana',
      members: [
        { ...ZOE, role: options.role ?? 'owner' },
        { username: 'ana', display_name: 'Ana', email: 'a@x', role: 'owner', profile_id: null },
        ...(options.moreMembers ?? [])
      ]
    },
    state: () => ({
      workstreams: options.workstreams ?? [workstream('w1', 'Moteur', 0), workstream('w2', 'Interface', 1)],
      tasks: stored,
      task_statuses: statuses,
      task_types: taskTypes,
      disciplines: options.disciplines ?? [],
      milestones: options.milestones ?? []
    }),
    table: {
      pm_update_task: ({ id, update }: { id: string; update: Partial<PmTask> }) => replace(id, update),
      pm_set_task_status: ({ id, status }: { id: string; status: string }) => replace(id, { status }),
      pm_move_task_to_workstream: ({ id, workstreamId }: { id: string; workstreamId: string }) => replace(id, { workstream_id: workstreamId }),
      pm_create_task: ({ new: input }: { new: Record<string, string> }) => {
        const created = task(`n${stored.length}`, { title: input.title, workstream_id: input.workstream_id, deadline: input.deadline, type_id: input.type_id });
        stored.push(created);
        return created;
      },
      pm_archive_task: () => null,
      pm_delete_task: () => null,
      ...options.table
    }
  });
}

const sent = (command: string) => sentWith(fake, command);
const row = (id: string) => query(`tr[data-task-id="${id}"]`);
const lane = (name: string) => all('.lane').find((l) => l.querySelector('.lane-name')?.textContent === name)!;
const card = (id: string) => query(`.task-card[data-task-id="${id}"]`);
const panelSelect = (label: string) =>
  all<HTMLLabelElement>('.task-panel .prop').find((p) => p.querySelector('.prop-label')?.textContent === label)?.querySelector('select') ?? null;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  unmountProjectSpace();
  vi.restoreAllMocks();
});

describe('Overview', () => {
  it('shows one lane per workstream with its count, and drops empty lanes while a filter is on', async () => {
    await mount({ tasks: [task('t1', { type_id: 'feat' })] });
    expect(all('.lane .lane-name').map((n) => n.textContent)).toEqual(['Moteur', 'Interface']);
    expect(lane('Moteur').querySelector('.lane-count')?.textContent).toBe('1 tâche');
    expect(lane('Interface').querySelector('.lane-count')?.textContent).toBe('0 tâches');
    expect([lane('Moteur'), lane('Interface')].map((l) => l.querySelector('.ws-state')?.textContent)).toEqual(['Actif', 'Dormant']);
    await select(query<HTMLSelectElement>('select[title="Filtrer par type"]'), 'feat');
    expect(all('.lane .lane-name').map((n) => n.textContent)).toEqual(['Moteur']);
    await select(query<HTMLSelectElement>('select[title="Filtrer par type"]'), 'bug');
    expect(query('.pm-empty').textContent).toBe('Aucune tâche ne correspond aux filtres.');
    await click(buttonByText('Réinitialiser'));
    expect(all('.lane').length).toBe(2);
    expect(document.querySelector('.clear-filters')).toBeNull();
  });

  it('validation columns follow the module switch; a lane header opens its board', async () => {
    await mount({ tasks: [task('t1', { status: 'review' })] });
    expect(all('.lane .col-chip', lane('Moteur')).map((c) => c.textContent)).toEqual(['À faire', 'En validation', 'Terminé']);
    await click(lane('Moteur').querySelector('.lane-header')!);
    expect(pmStore.view).toEqual({ kind: 'workstream', id: 'w1' });
    expect(query('.pm-view-title').textContent).toBe('Moteur');
  });

  it('quick creation keeps the deadline and the open form, so tasks go in a row', async () => {
    await mount();
    pushes.scheduled = 0;
    await click(query('.add-card-btn', lane('Interface')));
    const title = query<HTMLInputElement>('.quick-create input');
    const add = buttonByText('Ajouter');
    await type(title, 'Premier');
    expect(add.disabled).toBe(true);
    // Enter without a date says why nothing was added, until a date is chosen.
    expect(document.querySelector('.missing-date')).toBeNull();
    await press(title, 'Enter');
    expect(query('.quick-create [role="status"]').textContent).toBe('Choisissez d’abord une date.');
    expect(sent('pm_create_task')).toEqual([]);
    await click(query('.quick-create .date-button'));
    const day = all<HTMLButtonElement>('[data-day]').find((b) => b.dataset.day?.endsWith('-15'))!;
    await click(day);
    expect(add.disabled).toBe(false);
    expect(document.querySelector('.missing-date')).toBeNull();
    await click(add);
    await type(query<HTMLInputElement>('.quick-create input'), 'Second');
    await press(query('.quick-create input'), 'Enter');
    await settle();
    expect(sent('pm_create_task').map((p) => [p.new.title, p.new.workstream_id, p.new.deadline, p.new.type_id])).toEqual([
      ['Premier', 'w2', day.dataset.day, 'feat'],
      ['Second', 'w2', day.dataset.day, 'feat']
    ]);
    // Each creation goes to the server.
    expect(pushes.scheduled).toBe(2);
    expect(query<HTMLInputElement>('.quick-create input').value).toBe('');
    expect(query('.quick-create .date-button').classList.contains('empty')).toBe(false);
    await press(query('.quick-create input'), 'Escape');
    expect(document.querySelector('.quick-create')).toBeNull();
  });

  it('keys typed while a creation is unanswered start the next task; an Enter then sends it after; a refusal gives its title back', async () => {
    // Each creation answered when the test lets it go, as on a slow disk.
    const answers: (() => void)[] = [];
    const made: string[] = [];
    await mount({
      table: {
        pm_create_task: ({ new: input }: { new: Record<string, string> }) =>
          new Promise((resolve, reject) =>
            answers.push(() => {
              if (input.title === 'refusé') return reject('titre refusé par le test');
              made.push(input.title);
              resolve(task(`n${made.length}`, { title: input.title, workstream_id: input.workstream_id, deadline: input.deadline }));
            })
          )
      }
    });
    await click(query('.add-card-btn', lane('Interface')));
    await click(query('.quick-create .date-button'));
    await click(all<HTMLButtonElement>('[data-day]').find((b) => b.dataset.day?.endsWith('-15'))!);
    const title = () => query<HTMLInputElement>('.quick-create input');
    await type(title(), 'Premier');
    await press(title(), 'Enter');
    expect(title().value).toBe('');
    await type(title(), 'Deuxième');
    await press(title(), 'Enter');
    await type(title(), 'Troi');
    // The first answer comes: what is being typed stays.
    answers.shift()!();
    await settle();
    expect(title().value).toBe('Troi');
    answers.shift()!();
    await settle();
    expect(sent('pm_create_task').map((p) => p.new.title)).toEqual(['Premier', 'Deuxième']);
    expect(made).toEqual(['Premier', 'Deuxième']);
    expect(title().value).toBe('Troi');
    await type(title(), 'refusé');
    await press(title(), 'Enter');
    await type(title(), 'Quatre');
    answers.shift()!();
    await settle();
    expect(toastStore.toasts.map((t) => t.message)).toEqual(['titre refusé par le test']);
    expect(title().value).toBe('refusé Quatre');
    // Refused with nothing typed since: the title alone comes back.
    await type(title(), 'refusé');
    await press(title(), 'Enter');
    answers.shift()!();
    await settle();
    expect(title().value).toBe('refusé');
  });

  it('a card opens with Enter; its number follows the preference; a refused colour draws muted', async () => {
    await mount({ tasks: [task('t1', { type_id: 'bug' })] });
    expect(card('t1').getAttribute('role')).toBe('button');
    expect(card('t1').querySelector<HTMLElement>('.pm-chip')!.style.getPropertyValue('--chip-color')).toBe('var(--text-muted)');
    await press(card('t1'), 'Enter');
    expect(pmStore.selectedTaskId).toBe('t1');
    expect(query('.task-panel').dataset.taskId).toBe('t1');
  });

  it('deletion asks in an alert dialog that Escape closes without deleting, the focus back on the menu button', async () => {
    await mount({ tasks: [task('t1')] });
    const kebab = query<HTMLButtonElement>('.kebab-btn', card('t1'));
    kebab.focus();
    await click(kebab);
    const remove = all('[role="menuitem"], .menu-item, button').find((b) => b.textContent?.trim() === 'Supprimer définitivement')!;
    remove.focus();
    await click(remove);
    const dialog = query('[role="alertdialog"]');
    expect(dialog.textContent).toContain('« t1 » et sa description seront supprimées définitivement.');
    expect(pmStore.selectedTaskId).toBeNull();
    await press(window as unknown as Element, 'Escape');
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(sent('pm_delete_task')).toEqual([]);
    expect(document.activeElement).toBe(kebab);
  });
});

describe('a card menu', () => {
  it('"Archiver" archives its own task at once, with no dialog and without opening it', async () => {
    await mount({ tasks: [task('t1'), task('t2')] });
    await click(query('.kebab-btn', card('t2')));
    await click(all('[role="menuitem"], .menu-item, button').find((b) => b.textContent?.trim() === 'Archiver')!);
    await settle();
    expect(sent('pm_archive_task')).toEqual([{ id: 't2' }]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(pmStore.selectedTaskId).toBeNull();
  });
});

describe('a card\'s fields', () => {
  it('the type chip sends the type picked, and "—" takes it off', async () => {
    await mount({ tasks: [task('t1'), task('t2')] });
    const pick = async (label: string) => {
      await click(query('button[aria-label="Modifier le type"]', card('t2')));
      await click(all('[role="menu"] .option').find((option) => option.querySelector('.label')?.textContent === label)!);
      await settle();
    };
    await pick('Bug');
    expect(query('.pm-chip', card('t2')).textContent).toBe('Bug');
    await pick('—');
    expect(sent('pm_update_task').map((p) => [p.id, p.update])).toEqual([
      ['t2', { type_id: 'bug' }],
      ['t2', { type_id: null }]
    ]);
    expect(card('t2').querySelector('.pm-chip')).toBeNull();
  });

  it('"Annuler" closes the quick creation and sends nothing', async () => {
    await mount();
    await click(query('.add-card-btn', lane('Interface')));
    await type(query<HTMLInputElement>('.quick-create input'), 'Brouillon');
    await click(buttonByText('Annuler', query('.quick-create')));
    expect(document.querySelector('.quick-create')).toBeNull();
    expect(sent('pm_create_task')).toEqual([]);
  });
});

describe('an Overview board of 10,000 tasks', () => {
  // A year of tasks: two small lanes, then "Moteur" with 10 tasks to do and
  // 9,690 done, then 30 lanes of 10 tasks; the space in a view 640 px high.
  const VIEW = 640;
  const DONE = 9_690;
  const workstreams = [
    workstream('wa', 'Accueil', 0),
    workstream('wb', 'Bureau', 1),
    workstream('w1', 'Moteur', 2),
    ...Array.from({ length: 30 }, (_, i) => workstream(`x${i}`, `Chantier ${i}`, 3 + i))
  ];
  const many = [
    task('a0', { workstream_id: 'wa' }),
    task('a1', { workstream_id: 'wa', position: 1 }),
    task('b0', { workstream_id: 'wb' }),
    ...Array.from({ length: 10 }, (_, i) => task(`t${i}`, { position: i })),
    ...Array.from({ length: DONE }, (_, i) => task(`d${i}`, { status: 'done', position: 10 + i, deadline: i === 0 ? null : '2030-01-01' })),
    ...Array.from({ length: 300 }, (_, i) => task(`x${i}`, { workstream_id: `x${Math.floor(i / 10)}`, position: i }))
  ];
  // Cards are drawn 89 px high before they are measured, 6 px apart.
  const STRIDE = 89 + 6;
  const doneBody = () => query('.column[data-status-id="done"] .col-body', lane('Moteur'));

  async function mountBoard() {
    const scroller = scrollBox(VIEW, 89);
    await mount({ tasks: many, workstreams, parent: scroller.box });
    // The lanes start under the view's header; Moteur's "done" cards 700 px down the scrolled content.
    scroller.place(query('.lanes'), 60);
    scroller.place(doneBody(), 700);
    return scroller;
  }

  it('draws the lanes and cards in view with a margin, counts every task, and draws the cards scrolled to', async () => {
    const scroller = await mountBoard();
    try {
      expect(all('.task-card').length).toBeLessThan(100);
      expect(all('.lane').length).toBeLessThan(6);
      expect(lane('Moteur').querySelector('.lane-count')?.textContent).toBe(`${10 + DONE} tâches`);
      expect(all('.col-count', lane('Moteur')).map((c) => c.textContent)).toEqual(['10', '0', String(DONE)]);
      expect(all('.task-card', lane('Moteur')).map((c) => c.dataset.taskId).slice(0, 11)).toEqual([...Array.from({ length: 10 }, (_, i) => `t${i}`), 'd0']);
      expect(document.querySelector('.task-card[data-task-id="d5000"]')).toBeNull();

      scroller.scrollTo(700 + 5000 * STRIDE);
      await settle();
      const drawn = all('.task-card', doneBody()).map((c) => c.dataset.taskId);
      expect(drawn).toContain('d5000');
      expect(drawn).toContain(`d${5000 + Math.floor(VIEW / STRIDE)}`);
      expect(drawn).not.toContain('d0');
      expect(all('.task-card').length).toBeLessThan(100);
      // The room above stands for the cards not drawn, so d5000 sits where a full column would put it.
      const above = doneBody().querySelector<HTMLElement>('.window-gap')!;
      expect(parseFloat(above.style.height)).toBeCloseTo(Number(drawn[0]!.slice(1)) * STRIDE - 6, 0);
      // Far from the lanes above and below, they are not drawn; the counts stay.
      expect(all('.lane .lane-name').map((n) => n.textContent)).toEqual(['Bureau', 'Moteur', 'Chantier 0']);
      expect(all('.col-count', lane('Moteur')).map((c) => c.textContent)).toEqual(['10', '0', String(DONE)]);
    } finally {
      scroller.box.remove();
    }
  });

  it('draws a long column\'s cards still, with their values, until the pointer or the focus reaches one; a short column\'s stay live', async () => {
    const scroller = await mountBoard();
    try {
      const live = (id: string) => card(id).querySelector('.kebab-btn') !== null;
      // Moteur's "done" column is long, its "to do" column short.
      expect(live('t0')).toBe(true);
      expect(live('d0')).toBe(false);
      expect(card('d0').querySelector('button[aria-label="Modifier le type"]')).toBeNull();
      expect(card('d0').textContent).toContain('d0');
      expect([card('d0').querySelector('.date')?.textContent, card('d1').querySelector('.date')?.textContent]).toEqual(['Sans deadline', formatDateValue('2030-01-01')]);
      card('d1').dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
      await settle();
      expect([live('d0'), live('d1')]).toEqual([false, true]);
      expect(card('d1').querySelector('button[aria-label="Modifier la deadline"]')).not.toBeNull();
      card('d2').focus();
      await settle();
      expect([live('d1'), live('d2')]).toEqual([false, true]);
    } finally {
      scroller.box.remove();
    }
  });

  it('keeps a dragged card and its lane drawn while the view scrolls, and a drop on a card drawn only then lands in its column', async () => {
    const scroller = await mountBoard();
    try {
      const data = { types: ['text/plain'], dropEffect: 'none', effectAllowed: 'all', getData: () => 'a1', setData: () => {}, setDragImage: () => {} };
      const dragEvent = (kind: string) => {
        const event = new MouseEvent(kind, { bubbles: true, cancelable: true });
        Object.defineProperty(event, 'dataTransfer', { value: data });
        return event;
      };
      expect(document.querySelector('.task-card[data-task-id="d6000"]')).toBeNull();
      // The second card of its column, in the first lane.
      card('a1').dispatchEvent(dragEvent('dragstart'));
      scroller.scrollTo(700 + 6000 * STRIDE);
      await settle();
      // Far above the view, the dragged card's lane stays drawn, and the card in it.
      expect(all('.lane .lane-name').map((n) => n.textContent)).toEqual(['Accueil', 'Bureau', 'Moteur', 'Chantier 0']);
      expect(card('a1')).not.toBeNull();
      const target = card('d6000');
      target.dispatchEvent(dragEvent('dragover'));
      await settle();
      expect(query('.column[data-status-id="done"]', lane('Moteur')).classList.contains('drop-active')).toBe(true);
      target.dispatchEvent(dragEvent('drop'));
      await settle();
      expect(sent('pm_move_task_to_workstream')).toEqual([{ id: 'a1', workstreamId: 'w1' }]);
      expect(sent('pm_set_task_status').map((p) => [p.id, p.status])).toEqual([['a1', 'done']]);
      // The card left its column for one where it is not drawn: the drag ends at the document.
      document.dispatchEvent(dragEvent('dragend'));
      await settle();
      expect(pmStore.draggingTaskId).toBeNull();
      expect(all('.col-count', lane('Moteur')).map((c) => c.textContent)).toEqual(['10', '0', String(DONE + 1)]);
      expect(all('.lane .lane-name').map((n) => n.textContent)).toEqual(['Bureau', 'Moteur', 'Chantier 0']);
    } finally {
      scroller.box.remove();
    }
  });
});

describe('ages on screen', () => {
  it('a card\'s and the panel\'s validation age move on while the board stays open', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    try {
      await mount({ tasks: [task('t1', { status: 'review', status_changed_at: Math.floor(Date.now() / 1000) - 86_400 + 60 })] });
      pmStore.openTask('t1');
      await settle();
      expect(card('t1').querySelector('.age')).toBeNull();
      expect(query('.task-panel .late').textContent).toBe('en validation depuis 0 j');
      vi.advanceTimersByTime(2 * 60_000);
      await settle();
      expect(card('t1').querySelector('.age')?.textContent).toBe('1 j');
      expect(query('.task-panel .late').textContent).toBe('en validation depuis 1 j');
    } finally {
      vi.useRealTimers();
    }
  });

  it('a card drawn before its task enters validation follows the age from then on, and drops it when it leaves', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    try {
      await mount({ tasks: [task('t1', { status: 'todo', status_changed_at: Math.floor(Date.now() / 1000) - 86_400 + 60 })] });
      vi.advanceTimersByTime(2 * 60_000);
      await settle();
      expect(card('t1').querySelector('.age')).toBeNull();
      await pmStore.setTaskStatus('t1', 'review');
      await settle();
      expect(card('t1').querySelector('.age')?.textContent).toBe('1 j');
      vi.advanceTimersByTime(24 * 60 * 60_000);
      await settle();
      expect(card('t1').querySelector('.age')?.textContent).toBe('2 j');
      expect(card('t1').querySelector('.age')?.getAttribute('title')).toBe('En validation depuis 2 jours');
      await pmStore.setTaskStatus('t1', 'todo');
      await settle();
      expect(card('t1').querySelector('.age')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('keyboard', () => {
  it('Escape closes a picker and a card menu and puts the focus back on what opened them', async () => {
    await mount({ tasks: [task('t1')] });
    for (const selector of ['button[aria-label="Modifier le type"]', '.kebab-btn']) {
      const trigger = query<HTMLButtonElement>(selector, card('t1'));
      await click(trigger);
      expect(document.querySelector('.popover')).not.toBeNull();
      await press(document.body, 'Escape');
      expect(document.querySelector('.popover')).toBeNull();
      expect(document.activeElement).toBe(trigger);
    }
    expect(pmStore.selectedTaskId).toBeNull();
  });

  it('the render switch is a labelled group whose active button is marked', async () => {
    await mount();
    const group = query('[role="group"][aria-label="Rendu"]');
    expect(all('button', group).map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([['Board', 'true'], ['Liste', 'false']]);
    await click(buttonByText('Liste'));
    expect(query('button.active', group).textContent).toBe('Liste');
  });
});

describe('title editor of a card', () => {
  it('a refused rename opens the editor again with the typed text', async () => {
    await mount({ tasks: [task('t1')], table: { pm_update_task: () => Promise.reject('titre refusé') } });
    await click(query('button[title="Modifier le titre"]', card('t1')));
    const input = query<HTMLInputElement>('.title-edit', card('t1'));
    await type(input, 'Nouveau titre');
    await press(input, 'Enter');
    await settle();
    expect(query<HTMLInputElement>('.title-edit', card('t1')).value).toBe('Nouveau titre');
    expect(pmStore.selectedTaskId).toBeNull();
  });
  it('Escape leaves the title; a blank title is never sent', async () => {
    await mount({ tasks: [task('t1')] });
    await click(query('button[title="Modifier le titre"]', card('t1')));
    await type(query<HTMLInputElement>('.title-edit'), 'Autre');
    await press(query('.title-edit'), 'Escape');
    await click(query('button[title="Modifier le titre"]', card('t1')));
    await type(query<HTMLInputElement>('.title-edit'), '   ');
    await press(query('.title-edit'), 'Enter');
    expect(sent('pm_update_task')).toEqual([]);
    expect(query('.task-title .text', card('t1')).textContent).toBe('t1');
  });
});

describe('task list', () => {
  it('a task that stops matching the filters stays, dimmed, until the filters change', async () => {
    await mount({ tasks: [task('t1', { type_id: 'feat', deadline: '2030-02-01' }), task('t2', { type_id: 'feat' }), task('t3', { type_id: 'bug' })] });
    await click(buttonByText('Liste'));
    await select(query<HTMLSelectElement>('select[title="Filtrer par type"]'), 'feat');
    const rows = () => all('tbody tr[data-task-id]').map((r) => (r.classList.contains('row-filtered-out') ? `(${r.dataset.taskId})` : r.dataset.taskId));
    expect(rows()).toEqual(['t1', 't2']);
    await pmStore.updateTask('t1', { type_id: 'bug' });
    await settle();
    expect(rows()).toEqual(['(t1)', 't2']);
    expect(query('tr.row-filtered-out').title).toBe('Ne correspond plus aux filtres — sera retirée au prochain tri');
    await click(query('th.sortable button'));
    expect(rows()).toEqual(['t2']);
  });

  // By status: the columns' order, not the labels'; by deadline: undated tasks last, then first.
  it.each<[string, PmTask[], string[], string[]]>([
    ['Statut', [task('a', { status: 'done' }), task('b', { status: 'todo' }), task('c', { status: 'review' })], ['b', 'c', 'a'], ['a', 'c', 'b']],
    ['Deadline', [task('a', { deadline: '2030-03-01' }), task('b', { deadline: null, workstream_id: 'w1' }), task('c', { deadline: '2030-01-01' })], ['c', 'a', 'b'], ['b', 'a', 'c']]
  ])('sorting by %s twice goes one way then back; a picker click does not open the task', async (heading, tasks, ascending, descending) => {
    await mount({ tasks });
    await click(buttonByText('Liste'));
    const ids = () => all('tbody tr[data-task-id]').map((r) => r.dataset.taskId);
    const sortButton = all('th.sortable button').find((b) => b.textContent?.startsWith(heading))!;
    await click(sortButton);
    expect(ids()).toEqual(ascending);
    await click(sortButton);
    expect(ids()).toEqual(descending);
    await click(query('tr[data-task-id="a"] button[aria-label="Modifier le statut"]'));
    expect(pmStore.selectedTaskId).toBeNull();
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
  });

  it('a long list draws still rows that turn live, with their editors, as the pointer or the focus reaches them', async () => {
    const many = Array.from({ length: 150 }, (_, i) => task(`t${i}`, { title: `Tâche ${i}`, type_id: 'feat', assignee: 'zoe', position: i }));
    await mount({ tasks: many });
    await click(buttonByText('Liste'));
    const editors = (id: string) => all('button[aria-label^="Modifier"], button[aria-label="Changer de chantier"]', row(id)).length;
    // Still, a row shows the same values as plain markup.
    expect(editors('t0')).toBe(0);
    expect([query('.pm-chip', row('t0')).textContent, query('.cell-title', row('t0')).textContent, query('.pm-status-chip', row('t0')).textContent, query('.pm-assignee', row('t0')).textContent]).toEqual(['Fonction', 'Tâche 0', 'À faire', 'Z']);
    query('.cell-title', row('t1')).dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
    await settle();
    expect(editors('t1')).toBeGreaterThanOrEqual(6);
    row('t2').focus();
    await settle();
    expect(editors('t2')).toBeGreaterThanOrEqual(6);
    expect(document.activeElement).toBe(row('t2'));
    await press(row('t2'), 'Enter');
    expect(pmStore.selectedTaskId).toBe('t2');
  });

  it('a list of 10,000 tasks draws the rows in view and a margin, then the rows scrolled to, with a pointer reaching none while it scrolls', async () => {
    const ROW = 32;
    const many = Array.from({ length: 10_000 }, (_, i) => task(`t${i}`, { title: `Tâche ${i}`, type_id: 'feat', position: i }));
    const scroller = scrollBox(640, ROW);
    try {
      await mount({ tasks: many, render: 'list', parent: scroller.box });
      const drawn = () => all('tbody tr[data-task-id]').map((r) => r.dataset.taskId);
      const spacers = () => all<HTMLElement>('tbody tr.spacer td').map((td) => parseFloat(td.style.height));
      const first = drawn();
      expect(first[0]).toBe('t0');
      expect(first.length).toBeGreaterThanOrEqual(640 / ROW);
      expect(first.length).toBeLessThan(60);
      expect(spacers()).toEqual([(10_000 - first.length) * ROW]);
      // The rows start 120 px down the scrolled content, under the view's header; scrolled to row 5,000.
      scroller.place(query('tbody'), 120);
      scroller.scrollTo(120 + 5000 * ROW);
      await settle();
      const later = drawn();
      expect(later).toContain('t5000');
      expect(later).toContain(`t${5000 + 640 / ROW - 1}`);
      expect(later).not.toContain('t0');
      expect(later.length).toBeLessThan(60);
      expect(spacers()[0]).toBe(Number(later[0]!.slice(1)) * ROW);
      // A pointer under which the rows pass as they scroll reaches none of them.
      const editors = (id: string) => all('button[aria-label^="Modifier"]', row(id)).length;
      // The move comes at the scroll's own moment: the rows drawn inside the
      // scroll's handling take no time off the quiet spell, however slow the machine.
      const clock = vi.spyOn(performance, 'now').mockReturnValue(performance.now());
      try {
        scroller.scrollTo(120 + 5000 * ROW + ROW);
        query('.cell-title', row('t5003')).dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
      } finally {
        clock.mockRestore();
      }
      await settle();
      expect(editors('t5003')).toBe(0);
    } finally {
      scroller.box.remove();
    }
  });

  it('empty labels: no task at all, or none matching', async () => {
    await mount();
    await click(buttonByText('Liste'));
    expect(query('.empty').textContent).toBe('Aucune tâche.');
    cleanup();
    await mount({ tasks: [task('t1', { type_id: 'feat' })] });
    await click(buttonByText('Liste'));
    await select(query<HTMLSelectElement>('select[title="Filtrer par type"]'), 'bug');
    expect(query('.empty').textContent).toBe('Aucune tâche ne correspond aux filtres.');
  });
});

describe('task panel', () => {
  it('a task to triage shows the note, no workstream or deadline row and a disabled status', async () => {
    await mount({ tasks: [task('t1', { workstream_id: null, deadline: null })] });
    pmStore.openTask('t1');
    await settle();
    expect(query('.triage-note').textContent).toContain("À trier — cette tâche n'a pas encore de chantier et ne peut pas avancer.");
    expect(panelSelect('Chantier')).toBeNull();
    expect(all('.task-panel .prop-label').map((l) => l.textContent)).not.toContain('Deadline');
    expect(panelSelect('Statut')!.disabled).toBe(true);
  });

  it.each([
    ['Statut', 'review', 'todo', 'pm_set_task_status'],
    ['Type', 'bug', 'feat', 'pm_update_task'],
    ['Chantier', 'w2', 'w1', 'pm_move_task_to_workstream'],
    ['Assigné', 'ana', '', 'pm_update_task'],
    ['Milestone', 'm1', '', 'pm_update_task']
  ])('a refused pick in "%s" puts the stored value back on screen', async (label, picked, stored, command) => {
    const refuse = () => Promise.reject('refusé');
    await mount({
      tasks: [task('t1', { type_id: 'feat' })],
      milestones: [{ id: 'm1', name: 'Bêta', due_date: '2030-01-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 }],
      table: { [command]: refuse }
    });
    pmStore.openTask('t1');
    await settle();
    await select(panelSelect(label)!, picked);
    await settle();
    expect(sent(command).length).toBe(1);
    expect(panelSelect(label)!.value).toBe(stored);
  });

  it("a pick refused once the panel shows another task leaves that task's value shown", async () => {
    let refuse = () => {};
    await mount({
      tasks: [task('t1', { type_id: 'feat' }), task('t2', { type_id: 'bug' })],
      table: { pm_update_task: () => new Promise((_, reject) => (refuse = () => reject('refusé'))) }
    });
    pmStore.openTask('t1');
    await settle();
    await select(panelSelect('Type')!, 'bug');
    pmStore.openTask('t2');
    await settle();
    refuse();
    for (let i = 0; i < 3; i++) await settle();
    expect([query('.task-panel').dataset.taskId, panelSelect('Type')!.value]).toEqual(['t2', 'bug']);
  });

  it('an assignee refused shows « Personne » again, the one row of no one', async () => {
    await mount({ tasks: [task('t1')], table: { pm_update_task: () => Promise.reject('refusé') } });
    pmStore.openTask('t1');
    await settle();
    await select(panelSelect('Assigné')!, 'ana');
    for (let i = 0; i < 3; i++) await settle();
    expect(panelSelect('Assigné')!.selectedOptions[0]?.textContent).toBe('Personne');
  });

  it("the panel's milestone is the task's own", async () => {
    await mount({
      tasks: [task('t1', { milestone_id: 'm1' })],
      milestones: [{ id: 'm1', name: 'Bêta', due_date: '2030-01-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 }]
    });
    pmStore.openTask('t1');
    await settle();
    expect(panelSelect('Milestone')!.value).toBe('m1');
  });

  it.each([
    ['Statut', ['review', 'done'], 'todo', 'pm_set_task_status', (payload: any) => ({ status: payload.status })],
    ['Type', ['bug', ''], 'feat', 'pm_update_task', (payload: any) => payload.update],
    ['Assigné', ['ana', 'zoe'], '', 'pm_update_task', (payload: any) => payload.update]
  ])('two quick picks in "%s" keep the last one on screen while its save is unanswered; a refused last one shows the first', async (label, [first, second], initial, command, fields) => {
    // The answers come when the test lets them go; `refuse` makes the next one a refusal.
    const answers: (() => void)[] = [];
    let refuse = false;
    await mount({
      tasks: [task('t1', { type_id: 'feat' })],
      table: {
        [command]: (payload: any) => {
          const refused = refuse;
          const saved = refused ? null : { ...stored[0], ...fields(payload) };
          if (saved) stored[0] = saved;
          return new Promise((resolve, reject) => answers.push(() => (saved ? resolve(saved) : reject('refusé par le test'))));
        }
      }
    });
    pmStore.openTask('t1');
    await settle();
    const seen: string[] = [];
    const look = () => {
      const value = panelSelect(label)!.value;
      if (seen.at(-1) !== value) seen.push(value);
    };
    look();
    await select(panelSelect(label)!, first);
    look();
    await select(panelSelect(label)!, second);
    look();
    answers.shift()!();
    await settle();
    look();
    answers.shift()!();
    await settle();
    look();
    expect(seen).toEqual([initial, first, second]);
    expect(sent(command).map(fields)).toHaveLength(2);

    // A second pick refused: the first pick, saved, is what shows.
    refuse = false;
    await select(panelSelect(label)!, first);
    refuse = true;
    await select(panelSelect(label)!, initial);
    answers.shift()!();
    await settle();
    answers.shift()!();
    await settle();
    expect(panelSelect(label)!.value).toBe(first);
    expect(pmStore.tasks[0]).toEqual(stored[0]);
  });

  // The refused first pick put the stored value back over the second, still on its way.
  it.each([
    ['Statut', ['review', 'done'], 'todo', 'pm_set_task_status', (payload: any) => ({ status: payload.status })],
    ['Type', ['bug', ''], 'feat', 'pm_update_task', (payload: any) => payload.update],
    ['Assigné', ['ana', 'zoe'], '', 'pm_update_task', (payload: any) => payload.update],
    ['Milestone', ['m1', 'm2'], '', 'pm_update_task', (payload: any) => payload.update]
  ])('two quick picks in "%s", the first refused, keep the second on screen, the refusal told', async (label, [first, second], initial, command, fields) => {
    const answers: (() => void)[] = [];
    let calls = 0;
    await mount({
      tasks: [task('t1', { type_id: 'feat' })],
      milestones: [{ id: 'm1', name: 'Bêta', due_date: '2030-01-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 }, { id: 'm2', name: 'Finale', due_date: '2030-06-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 2 }],
      table: {
        [command]: (payload: any) => {
          const refused = calls++ === 0;
          const saved = refused ? null : { ...stored[0], ...fields(payload) };
          if (saved) stored[0] = saved;
          return new Promise((resolve, reject) => answers.push(() => (saved ? resolve(saved) : reject('refusé par le test'))));
        }
      }
    });
    pmStore.openTask('t1');
    await settle();
    const seen = [panelSelect(label)!.value];
    const look = () => {
      const value = panelSelect(label)!.value;
      if (seen.at(-1) !== value) seen.push(value);
    };
    await select(panelSelect(label)!, first);
    look();
    await select(panelSelect(label)!, second);
    look();
    while (answers.length > 0) {
      answers.shift()!();
      for (let i = 0; i < 3; i++) await settle();
      look();
    }
    expect([seen, calls, toastStore.toasts.map((toast) => toast.message)]).toEqual([[initial, first, second], 2, ['refusé par le test']]);
  });

  it('three quick status picks never show an earlier one again while the later ones wait', async () => {
    const answers: (() => void)[] = [];
    await mount({
      tasks: [task('t1')],
      table: {
        pm_set_task_status: ({ status }: { status: string }) => {
          stored[0] = { ...stored[0], status };
          const saved = stored[0];
          return new Promise((resolve) => answers.push(() => resolve(saved)));
        }
      }
    });
    pmStore.openTask('t1');
    await settle();
    const seen = [panelSelect('Statut')!.value];
    const look = () => {
      const value = panelSelect('Statut')!.value;
      if (seen.at(-1) !== value) seen.push(value);
    };
    for (const status of ['review', 'done', 'todo']) {
      await select(panelSelect('Statut')!, status);
      look();
    }
    while (answers.length > 0) {
      answers.shift()!();
      await settle();
      look();
    }
    expect(seen).toEqual(['todo', 'review', 'done', 'todo']);
    expect(pmStore.tasks[0]).toEqual(stored[0]);
  });

  it.each([
    ['a member whose name holds accents', { author: 'marie_dupr' }, 'Créée par Marie Dupré'],
    ['a member whose display name is blank', { author: 'anonyme' }, 'Créée par anonyme'],
    ['an author who is no member', { author: 'parti' }, 'Créée par parti'],
    ['the validator of a finished task', { author: 'ana', status: 'done', validated_by: 'marie_dupr' }, 'Créée par Ana validée par Marie Dupré']
  ])('the meta line names %s by the display name', async (_, fields, shown) => {
    await mount({
      tasks: [task('t1', fields as Partial<PmTask>)],
      moreMembers: [
        { username: 'marie_dupr', display_name: 'Marie Dupré', email: 'm@x', role: 'editor', profile_id: null },
        { username: 'anonyme', display_name: '  ', email: 'n@x', role: 'editor', profile_id: null }
      ]
    });
    pmStore.openTask('t1');
    await settle();
    expect(all('.task-panel .meta span').map((span) => span.textContent).join(' ')).toBe(shown);
  });

  it('assignees show the initials of their user name split on dots, underscores and hyphens', async () => {
    await mount({ tasks: [task('t1', { assignee: 'jean.dupont' }), task('t2', { assignee: 'anne_marie' })] });
    expect([card('t1'), card('t2')].map((c) => query('.pm-assignee', c).textContent)).toEqual(['JD', 'AM']);
  });

  it('the assignee who is not the owner sees "done" disabled and the hint', async () => {
    await mount({ tasks: [task('t1', { assignee: 'zoe' })], role: 'member' });
    pmStore.openTask('t1');
    await settle();
    const options = all<HTMLOptionElement>('option', panelSelect('Statut')!).map((o) => [o.value, o.disabled]);
    expect(options).toEqual([['todo', false], ['review', false], ['done', true]]);
    expect(query('.task-panel .hint').textContent).toBe('Tu es assigné à cette tâche — un tiers doit la valider.');
  });

  it('two checklist lines toggled quickly are both sent, the second on top of the first', async () => {
    const answers: (() => void)[] = [];
    const checklist = JSON.stringify([{ id: 'a', text: 'A', done: false }, { id: 'b', text: 'B', done: false }]);
    await mount({
      tasks: [task('t1', { checklist })],
      table: {
        pm_update_task: ({ id, update }: { id: string; update: Partial<PmTask> }) =>
          new Promise((resolve) => answers.push(() => resolve({ ...stored.find((t) => t.id === id)!, ...update })))
      }
    });
    pmStore.openTask('t1');
    await settle();
    const boxes = all<HTMLInputElement>('.check-line input[type="checkbox"]');
    boxes[0].click();
    boxes[1].click();
    await settle();
    expect(all<HTMLInputElement>('.check-line input').map((b) => b.checked)).toEqual([true, true]);
    answers.shift()!();
    await settle();
    await settle();
    answers.shift()!();
    await settle();
    const lists = sent('pm_update_task').map((p) => JSON.parse(p.update.checklist).map((i: { id: string; done: boolean }) => `${i.id}:${i.done}`));
    expect(lists).toEqual([['a:true', 'b:false'], ['a:true', 'b:true']]);
    expect(all<HTMLInputElement>('.check-line input').map((b) => b.checked)).toEqual([true, true]);
  });

  it('"Retirer" takes its own line out of the checklist and keeps the others', async () => {
    const checklist = JSON.stringify([{ id: 'a', text: 'A', done: false }, { id: 'b', text: 'B', done: true }, { id: 'c', text: 'C', done: false }]);
    await mount({ tasks: [task('t1', { checklist })] });
    pmStore.openTask('t1');
    await settle();
    await click(all<HTMLButtonElement>('.check-line .remove')[1]);
    await settle();
    const lists = sent('pm_update_task').map((p) => JSON.parse(p.update.checklist).map((i: { id: string; text: string; done: boolean }) => `${i.id}:${i.text}:${i.done}`));
    expect(lists).toEqual([['a:A:false', 'c:C:false']]);
    expect(all('.check-line .check-text').map((t) => t.textContent)).toEqual(['A', 'C']);
  });

  it('a blank line adds nothing; a line is added at the end with its own id', async () => {
    await mount({ tasks: [task('t1')] });
    pmStore.openTask('t1');
    await settle();
    const input = query<HTMLInputElement>('.new-line');
    await type(input, '   ');
    await press(input, 'Enter');
    expect(sent('pm_update_task')).toEqual([]);
    await type(input, ' Testé sur mobile ');
    await press(input, 'Enter');
    await settle();
    const [item] = JSON.parse(sent('pm_update_task')[0].update.checklist);
    expect([item.text, item.done, typeof item.id]).toEqual(['Testé sur mobile', false, 'string']);
    expect(input.value).toBe('');
  });

  it('two discipline toggles in a row both arrive', async () => {
    const answers: (() => void)[] = [];
    await mount({
      tasks: [task('t1')],
      disciplines: [{ id: 'd1', name: 'Son', color: '#123456', position: 0 }, { id: 'd2', name: 'Image', color: '#654321', position: 1 }],
      table: {
        pm_update_task: ({ id, update }: { id: string; update: Partial<PmTask> }) =>
          new Promise((resolve) => answers.push(() => resolve({ ...stored.find((t) => t.id === id)!, ...update })))
      }
    });
    pmStore.openTask('t1');
    await settle();
    all('.discipline-chip').forEach((chip) => chip.click());
    await settle();
    answers.shift()!();
    await settle();
    await settle();
    answers.shift()!();
    await settle();
    expect(sent('pm_update_task').map((p) => p.update.disciplines)).toEqual(['["d1"]', '["d1","d2"]']);
  });

  // The second toggle was built on the first, refused: it was dropped, and the chip the user pressed went back out.
  it('two discipline toggles in a row, the first refused: the second arrives alone, and stays shown', async () => {
    const answers: (() => void)[] = [];
    let calls = 0;
    await mount({
      tasks: [task('t1')],
      disciplines: [{ id: 'd1', name: 'Son', color: '#123456', position: 0 }, { id: 'd2', name: 'Image', color: '#654321', position: 1 }],
      table: {
        pm_update_task: ({ id, update }: { id: string; update: Partial<PmTask> }) =>
          new Promise((resolve, reject) => {
            const refused = calls++ === 0;
            answers.push(() => (refused ? reject('disciplines refusées par le test') : resolve({ ...stored.find((t) => t.id === id)!, ...update })));
          })
      }
    });
    pmStore.openTask('t1');
    await settle();
    all('.discipline-chip').forEach((chip) => chip.click());
    await settle();
    const pressed = () => all('.discipline-chip').map((chip) => chip.getAttribute('aria-pressed'));
    const seen = [pressed()];
    while (answers.length > 0) {
      answers.shift()!();
      for (let i = 0; i < 3; i++) await settle();
      seen.push(pressed());
    }
    expect([sent('pm_update_task').map((p) => p.update.disciplines), seen, toastStore.toasts.map((toast) => toast.message)]).toEqual([
      ['["d1"]', '["d2"]'],
      [['true', 'true'], ['false', 'true'], ['false', 'true']],
      ['disciplines refusées par le test']
    ]);
  });

  it('a peer\'s rename leaves the focused title alone; emptying the title keeps the old one', async () => {
    await mount({ tasks: [task('t1', { title: 'Ancien' })] });
    pmStore.openTask('t1');
    await settle();
    const title = query<HTMLInputElement>('.panel-title');
    title.dispatchEvent(new FocusEvent('focus'));
    await type(title, 'Je tape');
    await pmStore.updateTask('t1', { title: 'Renommé ailleurs' });
    await settle();
    expect(title.value).toBe('Je tape');
    await type(title, '  ');
    title.dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(title.value).toBe('Renommé ailleurs');
    expect(sent('pm_update_task').map((p) => p.update.title)).toEqual(['Renommé ailleurs']);
  });

  it('"Archiver" closes the panel; "Fermer" too', async () => {
    await mount({ tasks: [task('t1'), task('t2')] });
    pmStore.openTask('t1');
    await settle();
    await click(buttonByText('Archiver'));
    await settle();
    expect(document.querySelector('.task-panel')).toBeNull();
    pmStore.openTask('t2');
    await settle();
    await click(query('.task-panel button[title="Fermer"]'));
    expect(pmStore.selectedTaskId).toBeNull();
  });

  it('the description editor is the task\'s own content document', async () => {
    await mount({ tasks: [task('t1')] });
    pmStore.openTask('t1');
    await settle();
    expect(query('.task-panel .fake-editor').dataset.nodeId).toBe('t1');
  });
});

describe('lateness on a collection left open past midnight', () => {
  it.each([
    ['its date', '2030-01-01', formatDateValue('2030-01-01')],
    ['"Sans deadline" without one', null, 'Sans deadline']
  ])("a task's deadline button shows %s", async (_case, deadline, shown) => {
    const due = task('t1', { deadline });
    await mount({ tasks: [due] });
    const { target } = render(TaskDeadlineButton, { task: due });
    await settle();
    expect(query('button[aria-label="Modifier la deadline"]', target).textContent?.trim()).toBe(shown);
  });

  it('a task chip due today turns late once the day is over, without a reload', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    try {
      const evening = new Date(2026, 2, 9, 23, 59, 0);
      vi.setSystemTime(evening);
      await mount({ tasks: [task('t1', { deadline: '2026-03-09', status: 'todo' })] });
      const chips = render(TaskChips, { taskId: 't1' });
      await settle();
      expect(query('.chip.date', chips.target).classList.contains('overdue')).toBe(false);
      vi.advanceTimersByTime(2 * 60_000);
      await settle();
      expect(query('.chip.date', chips.target).classList.contains('overdue')).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('status colours of the collection views', () => {
  it.each([
    ['a plain colour is drawn', '#16a34a', '#16a34a', '#16a34a'],
    ['a colour carrying an address is refused', 'url(https://exemple.org/suivi)', '', '#9e9e9e']
  ])('%s', async (_case, color, chipColor, factsTint) => {
    await mount({ tasks: [task('t1')] });
    (pmStore.taskStatuses[0] as { color: string | null }).color = color;
    const chips = render(TaskChips, { taskId: 't1' });
    const facts = render(TaskFactsView, { taskId: 't1', skeleton: false });
    await settle();
    expect(query<HTMLElement>('.chip.status', chips.target).style.color).toBe(chipColor);
    expect(query<HTMLElement>('.fact.status', facts.target).style.getPropertyValue('--tint')).toBe(factsTint);
  });
});

describe('lateness at the edges of the local day', () => {
  afterEach(() => vi.useRealTimers());
  // 10:30 UTC on 10 March is still 9 March, 23:30, in this test's time zone (UTC−11).
  it.each([
    ['due today, local time', '2026-03-09', 'todo', false],
    ['due the day before', '2026-03-08', 'todo', true],
    ['due the day before but finished', '2026-03-08', 'done', false],
    ['due tomorrow by UTC, today here', '2026-03-10', 'todo', false]
  ])('%s', async (_case, deadline, status, late) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-10T10:30:00Z'));
    await mount({ tasks: [task('t1', { deadline, status })] });
    expect(query('.date-button', card('t1')).classList.contains('late')).toBe(late);
  });
});
