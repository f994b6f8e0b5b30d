import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/stores/sync-state.svelte', async (importOriginal) => {
  const original = await importOriginal<typeof import('$lib/stores/sync-state.svelte')>();
  return { ...original, scheduleMetadataPush: () => {} };
});

import type { PmTask } from '$lib/api/commands/pm';
import { pmStore, type PmView } from '$lib/stores/pm.svelte';
import { toastStore } from '$lib/ui/toasts.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { homeLayoutStore } from '$lib/screens/home/home-layout.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import WorkstreamPulse from './WorkstreamPulse.svelte';
import { cutScopeMessage } from './milestones';
import { TASK_CARD_GAP } from './board';
import { deadlineTime, lateLabel, sortStragglers } from './stragglers';
import {
  all,
  choose as select,
  mountProjectSpace,
  NOW_S,
  sentWith,
  statuses,
  taskFactory,
  taskTypes as types,
  unmountProjectSpace,
  workstream as ws,
  type FakeTransport,
  type Handler
} from './testing/project-space';

const HOUR = 3600;
const DAY = 86_400;
const task = taskFactory();

let fake: FakeTransport;

async function open(view: PmView, state: Record<string, unknown> = {}, table: Record<string, Handler> = {}) {
  fake = await mountProjectSpace({
    view,
    state: () => ({ workstreams: [ws('w1', 'Moteur', 0), ws('w2', 'Interface', 1)], task_statuses: statuses, task_types: types, ...state }),
    table
  });
}

const sent = (command: string) => sentWith(fake, command);
const texts = (selector: string) => all(selector).map((element) => element.textContent?.trim());
const row = (id: string) => query(`tr[data-task-id="${id}"]`);
const titles = () => all('tbody tr[data-task-id] .cell-title').map((cell) => cell.textContent?.trim());
const pickDay = async (button: Element, ending: string) => {
  await click(button);
  const day = all<HTMLButtonElement>('[data-day]').find((b) => b.dataset.day?.endsWith(ending))!;
  await click(day);
  return day.dataset.day!;
};

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  unmountProjectSpace();
  vi.restoreAllMocks();
});

describe('triage queue', () => {
  const queue = [
    task('hours', { title: 'Bêta', created_at: NOW_S - 3 * HOUR }),
    task('almost', { title: 'alpha', created_at: NOW_S - 7 * DAY + HOUR, type_id: 'bug' }),
    task('week', { title: 'Gamma', created_at: NOW_S - 7 * DAY }),
    task('sorted', { workstream_id: 'w1', deadline: '2030-01-01' })
  ];

  it('ages and the header: under a day, 6 days 23 hours, 7 days', async () => {
    await open({ kind: 'triage' }, { tasks: queue });
    expect(query('.pm-view-title').textContent).toBe('À trier');
    expect(query('.pm-view-count').textContent).toBe("3 · 1 depuis plus d'une semaine");
    expect(
      ['hours', 'almost', 'week'].map((id) => {
        const age = query('.cell-muted', row(id));
        return [age.textContent, age.classList.contains('cell-late')];
      })
    ).toEqual([["aujourd'hui", false], ['6 j', false], ['7 j', true]]);
    expect(row('almost').querySelector('.pm-chip')?.textContent).toBe('Bug');
    expect(row('hours').querySelector('.cell-type')?.textContent?.trim()).toBe('');
  });

  it('ages follow the clock while the queue stays open', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    try {
      await open({ kind: 'triage' }, { tasks: [task('late', { created_at: Math.floor(Date.now() / 1000) - DAY + 60 })] });
      expect(query('.cell-muted', row('late')).textContent).toBe("aujourd'hui");
      vi.advanceTimersByTime(2 * 60_000);
      await settle();
      expect(query('.cell-muted', row('late')).textContent).toBe('1 j');
    } finally {
      vi.useRealTimers();
    }
  });

  it('oldest first, then by title and by age in both directions', async () => {
    await open({ kind: 'triage' }, { tasks: queue });
    expect(titles()).toEqual(['Gamma', 'alpha', 'Bêta']);
    const heading = (label: string) => all('th.sortable').find((th) => th.textContent === label)!;
    await click(query('button', heading('Titre')));
    expect(titles()).toEqual(['alpha', 'Bêta', 'Gamma']);
    expect(heading('Titre').getAttribute('aria-sort')).toBe('ascending');
    await click(query('button', heading('Titre')));
    expect(titles()).toEqual(['Gamma', 'Bêta', 'alpha']);
    await click(query('button', heading('Âge')));
    expect(titles()).toEqual(['Gamma', 'alpha', 'Bêta']);
    expect(heading('Titre').getAttribute('aria-sort')).toBeNull();
    await click(query('button', heading('Âge')));
    expect(titles()).toEqual(['Bêta', 'alpha', 'Gamma']);
  });

  it('capture: blanks do nothing; the type stays chosen for the next capture', async () => {
    let made = 0;
    await open({ kind: 'triage' }, {}, { pm_create_task: ({ new: input }) => task(`c${++made}`, { title: input.title, type_id: input.type_id }) });
    expect(query('.pm-empty').textContent).toBe('Rien à trier.');
    const input = query<HTMLInputElement>('.capture input');
    const capture = buttonByText('Capturer');
    await type(input, '   ');
    expect(capture.disabled).toBe(true);
    await press(input, 'Enter');
    expect(sent('pm_create_task')).toEqual([]);
    await select(query<HTMLSelectElement>('.capture select'), 'bug');
    await type(input, '  Plantage au démarrage ');
    await press(input, 'Enter');
    expect(input.value).toBe('');
    await type(input, 'Idée');
    await click(capture);
    expect(sent('pm_create_task').map((p) => [p.new.title, p.new.type_id, p.new.workstream_id, p.new.deadline])).toEqual([
      ['Plantage au démarrage', 'bug', null, null],
      ['Idée', 'bug', null, null]
    ]);
    expect(query<HTMLSelectElement>('.capture select').value).toBe('bug');
    expect(titles()).toEqual(['Plantage au démarrage', 'Idée']);
  });

  it('capture: what is typed while a capture is unanswered stays, and its Enter sends it next', async () => {
    const answers: (() => void)[] = [];
    let made = 0;
    await open({ kind: 'triage' }, {}, {
      pm_create_task: ({ new: input }) => new Promise((resolve) => answers.push(() => resolve(task(`c${++made}`, { title: input.title }))))
    });
    const input = query<HTMLInputElement>('.capture input');
    await type(input, 'Plantage');
    await press(input, 'Enter');
    await type(input, 'Idée');
    await press(input, 'Enter');
    await type(input, 'Encore');
    answers.shift()!();
    await settle();
    answers.shift()!();
    await settle();
    expect(sent('pm_create_task').map((p) => p.new.title)).toEqual(['Plantage', 'Idée']);
    expect(input.value).toBe('Encore');
    expect(titles()).toEqual(['Plantage', 'Idée']);
  });

  it('without a live workstream every "Trier" is disabled and says why', async () => {
    await open({ kind: 'triage' }, { tasks: queue, workstreams: [{ ...ws('w1', 'Ancien', 0), archived_at: 5 }] });
    const buttons = all<HTMLButtonElement>('tbody .pm-mini-btn.primary');
    expect(buttons.map((b) => [b.disabled, b.title])).toEqual(Array(3).fill([true, "Crée d'abord un chantier"]));
  });

  it('one form, preset to the first workstream; a refused triage keeps it and its choices; a sorted task leaves', async () => {
    let refuse = true;
    await open({ kind: 'triage' }, { tasks: queue }, {
      pm_triage_task: ({ id, workstreamId, deadline }) => {
        if (refuse) throw 'chantier archivé';
        return task(id, { workstream_id: workstreamId, deadline });
      }
    });
    await click(query('.pm-mini-btn.primary', row('hours')));
    await click(query('.pm-mini-btn.primary', row('week')));
    expect(all('.triage-form')).toHaveLength(1);
    const form = query('.triage-form-row');
    expect(form.previousElementSibling?.getAttribute('data-task-id')).toBe('week');
    expect(query('td', form).getAttribute('colspan')).toBe('5');
    const wsSelect = query<HTMLSelectElement>('select', form);
    expect(wsSelect.value).toBe('w1');
    const go = buttonByText('Trier', form);
    expect(go.disabled).toBe(true);
    await select(wsSelect, 'w2');
    const day = await pickDay(query('.date-button', form), '-20');
    expect(go.disabled).toBe(false);
    await click(go);
    expect(toastStore.toasts.map((t) => t.message)).toEqual(['chantier archivé']);
    expect(query<HTMLSelectElement>('.triage-form select').value).toBe('w2');
    expect(query('.triage-form .date-button').classList.contains('empty')).toBe(false);

    refuse = false;
    await click(buttonByText('Trier', query('.triage-form')));
    expect(sent('pm_triage_task').at(-1)).toEqual({ id: 'week', workstreamId: 'w2', deadline: day });
    expect(document.querySelector('.triage-form')).toBeNull();
    expect(titles()).toEqual(['alpha', 'Bêta']);
    expect(query('.pm-view-count').textContent).toBe('2');
  });

  it('2,000 to triage: the rows in view and a margin, then those scrolled to, whose form opens under its own row', async () => {
    const ROW = 32;
    const many = Array.from({ length: 2_000 }, (_, i) => task(`q${i}`, { title: `Idée ${i}`, created_at: NOW_S - 10_000 + i }));
    const scroller = scrollBox(640, ROW);
    try {
      fake = await mountProjectSpace({
        view: { kind: 'triage' },
        state: () => ({ workstreams: [ws('w1', 'Moteur', 0)], task_statuses: statuses, task_types: types, tasks: many }),
        parent: scroller.box
      });
      const drawn = () => all('tbody tr[data-task-id]').map((tr) => tr.getAttribute('data-task-id'));
      expect(drawn()[0]).toBe('q0');
      expect(drawn().length).toBeGreaterThanOrEqual(640 / ROW);
      expect(drawn().length).toBeLessThan(60);
      scroller.place(query('.triage-view tbody'), 150);
      scroller.scrollTo(150 + 1_500 * ROW);
      await settle();
      expect(drawn()).toContain('q1500');
      expect(drawn()).not.toContain('q0');
      expect(drawn().length).toBeLessThan(60);
      await click(query('.pm-mini-btn.primary', row('q1503')));
      expect(query('.triage-form-row').previousElementSibling?.getAttribute('data-task-id')).toBe('q1503');
    } finally {
      scroller.box.remove();
    }
  });

  it('"Rejeter" archives at once without opening the task; the row opens it; deletion asks with its own text', async () => {
    await open({ kind: 'triage' }, { tasks: queue }, { pm_archive_task: () => null, pm_delete_task: () => null });
    await click(buttonByText('Rejeter', row('hours')));
    expect(sent('pm_archive_task')).toEqual([{ id: 'hours' }]);
    expect(pmStore.selectedTaskId).toBeNull();
    expect(titles()).toEqual(['Gamma', 'alpha']);
    expect(pmStore.lists.archivedTasks.map((t) => t.id)).toEqual(['hours']);

    await click(query('.kebab', row('week')));
    expect(texts('[role="menuitem"]')).toEqual(['Supprimer définitivement']);
    await click(all('[role="menuitem"]')[0]);
    const dialog = query('[role="alertdialog"]');
    expect(dialog.textContent).toContain(
      '« Gamma » sera supprimée définitivement. Cette action est irréversible (différent de « Rejeter », qui archive).'
    );
    await click(buttonByText('Supprimer', dialog));
    expect(sent('pm_delete_task')).toEqual([{ id: 'week' }]);
    expect(pmStore.selectedTaskId).toBeNull();

    await click(query('.cell-title', row('almost')));
    expect(pmStore.selectedTaskId).toBe('almost');
  });
});

describe('scoped views', () => {
  const scoped = [
    task('m1', { title: 'Mienne tard', assignee: 'zoe', workstream_id: 'w1', deadline: '2030-05-01', number: 1 }),
    task('m2', { title: 'Mienne tôt', assignee: 'zoe', workstream_id: 'w1', deadline: '2030-01-01', number: 2 }),
    task('m3', { title: 'Mienne finie', assignee: 'zoe', workstream_id: 'w1', status: 'done', number: 3 }),
    task('o1', { title: 'Autre', assignee: 'ana', workstream_id: 'w1', type_id: 'bug', number: 4 }),
    task('b2', { title: 'Bug fini', type_id: 'bug', status: 'done', workstream_id: 'w2', created_at: NOW_S - 10, number: 5 })
  ];

  it.each([
    ['mine', 'Mes tâches', ['Mienne tôt', 'Mienne tard'], ['Mienne tôt', 'Mienne tard', 'Mienne finie']],
    ['bugs', 'Bugs', ['Autre'], ['Autre', 'Bug fini']]
  ] as const)('%s: title, open tasks, then all of them as a list', async (kind, title, open1, all1) => {
    await open({ kind }, { tasks: scoped });
    expect(query('.pm-view-title').textContent).toBe(title);
    expect(query('.pm-view-count').textContent).toBe(String(open1.length));
    expect(all('.task-card').map((c) => c.getAttribute('data-task-id'))).toHaveLength(open1.length);
    expect(document.querySelector('.add-card-btn')).toBeNull();
    await click(buttonByText('Liste'));
    expect(titles()).toEqual(open1);
    await click(buttonByText('Toutes'));
    // The filter key changed: the table sorts again and shows the finished ones.
    expect(titles()).toEqual(all1);
    expect(query('.pm-view-count').textContent).toBe(String(all1.length));
    expect(pmStore.boardRender).toBe('list');
  });

  it('empty texts per scope, the open filter starting again when the kind changes, and a bug type named "bug "', async () => {
    await open({ kind: 'mine' }, { tasks: [scoped[2], scoped[4]], task_types: [{ id: 'bug', name: ' bug ', color: '#f00', position: 0 }] });
    expect(query('.pm-empty').textContent).toBe('Aucune tâche ouverte. Affiche « Toutes » pour voir les terminées.');
    await click(buttonByText('Toutes'));
    expect(all('.task-card')).toHaveLength(1);
    pmStore.openView({ kind: 'bugs' });
    await settle();
    expect(query('[aria-label="Filtre d\'état"] .active').textContent).toBe('Ouvertes');
    expect(query('.pm-empty').textContent).toBe('Aucun bug ouvert. Affiche « Toutes » pour voir les terminés.');
    await click(buttonByText('Liste'));
    expect(query('.empty').textContent).toBe('Aucun bug ouvert. Affiche « Toutes » pour voir les terminés.');
  });

  it('without a bug type, "Bugs" says so; a user with no task reads the empty text', async () => {
    await open({ kind: 'bugs' }, { tasks: scoped, task_types: [types[0]] });
    expect(query('.pm-empty').textContent).toBe('Aucun Type « Bug » dans ce workspace. Crée-le dans Types & disciplines.');
    pmStore.openView({ kind: 'mine' });
    await settle();
    expect(all('.task-card')).toHaveLength(2);
    cleanup();
    await open({ kind: 'mine' }, { tasks: [scoped[3]] });
    expect(query('.pm-empty').textContent).toBe("Aucune tâche ne t'est assignée.");
  });
});

describe('stragglers', () => {
  const validation = [
    { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
    { id: 'review', label: 'En validation', category: 'in_validation', color: null, position: 1 },
    { id: 'done', label: 'Terminé', category: 'done', color: null, position: 2 }
  ];
  const stuck = [
    task('late1', { title: 'Mars', workstream_id: 'w2', deadline: '2026-03-02' }),
    task('late2', { title: 'Janvier', workstream_id: 'w1', deadline: '2026-01-15' }),
    task('review', { title: 'Relue', workstream_id: 'w1', status: 'review', status_changed_at: NOW_S - 3 * DAY }),
    task('six', { title: 'Six jours', created_at: NOW_S - 6 * DAY }),
    task('seven', { title: 'Sept jours', created_at: NOW_S - 7 * DAY })
  ];
  const section = (label: string) => all('.pm-section-title').find((h) => h.textContent?.startsWith(label)) ?? null;
  const tableAfter = (label: string) => section(label)!.nextElementSibling as HTMLElement;
  const rowTitles = (label: string) => all('tbody tr[data-task-id]', tableAfter(label)).map((tr) => tr.getAttribute('data-task-id'));

  it('three tables with their metrics: a late date from its text, ages, and 6 days not yet aging', async () => {
    await open({ kind: 'stragglers' }, { tasks: stuck, task_statuses: validation });
    expect(query('.pm-view-title').textContent).toBe('Ce qui traîne');
    expect(texts('.pm-section-title')).toEqual(['En retard · 2', 'Validations qui stagnent · 1', 'À trier qui vieillit · 1']);
    const metric = (label: string) => all('.cell-metric', tableAfter(label)).map((cell) => [cell.textContent, cell.classList.contains('cell-late')]);
    expect(metric('En retard')).toEqual([['15/01/26 · en retard', true], ['02/03/26 · en retard', true]]);
    expect(metric('Validations')).toEqual([['3 j', false]]);
    expect(metric('À trier')).toEqual([['7 j', false]]);
    expect(all('th', tableAfter('En retard')).map((th) => th.textContent)).toEqual(['Type', 'ID', 'Titre', 'Chantier', 'Deadline', '']);
  });

  it('validation off hides the stagnating table; nothing stuck reads "Rien ne traîne."', async () => {
    await open({ kind: 'stragglers' }, { tasks: stuck.slice(0, 3), task_statuses: validation }, {
      get_workspace_setting: ({ key }) => (key === 'pm.enabled' ? 'true' : key === 'pm.validation' ? 'false' : null)
    });
    expect(texts('.pm-section-title')).toEqual(['En retard · 2']);
    cleanup();
    await open({ kind: 'stragglers' }, { tasks: [stuck[3]] });
    expect(query('.pm-empty').textContent).toBe('Rien ne traîne.');
  });

  it('the pin flips the home section and saves the preference', async () => {
    await open({ kind: 'stragglers' }, { tasks: stuck.slice(0, 1) }, { get_home_layout: () => null, save_home_layout: () => null, save_preferences: () => null });
    await homeLayoutStore.load(activeWorkspace.id);
    const pin = () => query<HTMLButtonElement>('.pm-view-header .pin');
    const before = homeLayoutStore.stragglersPinned;
    expect(pin().textContent?.trim()).toBe(before ? 'Épinglé sur l’accueil' : 'Épingler sur l’accueil');
    await click(pin());
    expect(homeLayoutStore.stragglersPinned).toBe(!before);
    expect(pin().getAttribute('aria-pressed')).toBe(String(!before));
    expect(sent('save_preferences').at(-1)?.prefs.pin_stragglers_home).toBe(!before);
    await click(pin());
    expect(homeLayoutStore.stragglersPinned).toBe(before);
    expect(pin().textContent?.trim()).toBe(before ? 'Épinglé sur l’accueil' : 'Épingler sur l’accueil');
    // The home layout writes 300 ms after a change: send it now, while this
    // test's table still answers it, rather than into a later test's.
    homeLayoutStore.flush();
    await settle();
    expect(sent('save_home_layout').length).toBeGreaterThan(0);
  });

  it('the late metric: local midnight of the text, infinite without a deadline, which sorts last either way up', () => {
    expect(deadlineTime('2026-03-02')).toBe(new Date(2026, 2, 2).getTime());
    expect([deadlineTime(null), deadlineTime('bientôt')]).toEqual([Infinity, Infinity]);
    expect(lateLabel({ deadline: null })).toBe('en retard');
    const list = [task('a', { deadline: null }), task('b', { deadline: '2026-03-02' }), task('c', { deadline: '2026-01-15' })];
    const input = { metricValue: (t: PmTask) => deadlineTime(t.deadline), workstreamName: () => '' };
    expect(sortStragglers(list, { key: 'metric', direction: 'asc' }, input).map((t) => t.id)).toEqual(['c', 'b', 'a']);
    expect(sortStragglers(list, { key: 'metric', direction: 'desc' }, input).map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(sortStragglers(list, { key: null, direction: 'asc' }, input).map((t) => t.id)).toEqual(['a', 'b', 'c']);
  });

  it('sorts by the metric, by workstream name, and again after a change', async () => {
    const late = stuck.slice(0, 2);
    await open({ kind: 'stragglers' }, { tasks: late }, { pm_update_task: ({ id, update }) => ({ ...late.find((t) => t.id === id), ...update }) });
    const heading = (label: string) => all('th.sortable', tableAfter('En retard')).find((th) => th.textContent === label)!;
    await click(query('button', heading('Deadline')));
    expect(rowTitles('En retard')).toEqual(['late2', 'late1']);
    await click(query('button', heading('Chantier')));
    expect(rowTitles('En retard')).toEqual(['late1', 'late2']);
    await click(query('button', heading('Chantier')));
    expect(rowTitles('En retard')).toEqual(['late2', 'late1']);
    await click(query('button', heading('Titre')));
    expect(rowTitles('En retard')).toEqual(['late2', 'late1']);
    await pmStore.updateTask('late2', { title: 'Zèbre' });
    await settle();
    expect(rowTitles('En retard')).toEqual(['late1', 'late2']);
  });

  it('the aging triage, whose tasks have no workstream, sorts by "Chantier" in its own order', async () => {
    const aging = [
      task('old1', { title: 'Un', created_at: NOW_S - 9 * DAY }),
      task('old2', { title: 'Deux', created_at: NOW_S - 8 * DAY })
    ];
    await open({ kind: 'stragglers' }, { tasks: aging });
    const heading = all('th.sortable', tableAfter('À trier qui vieillit')).find((th) => th.textContent === 'Chantier')!;
    await click(query('button', heading));
    expect(rowTitles('À trier qui vieillit')).toEqual(['old1', 'old2']);
  });
});

describe('archive', () => {
  const old = { ...ws('w3', 'Ancien', 2), archived_at: NOW_S - 5 * DAY };
  const older = { ...ws('w4', 'Vide', 3), archived_at: NOW_S - 9 * DAY };
  const archived = {
    workstreams: [ws('w1', 'Moteur', 0), old, older],
    tasks: [
      task('rejected', { title: 'Rejetée', archived_at: NOW_S - 2 * DAY }),
      task('withws', { title: 'Avec chantier', workstream_id: 'w3', archived_at: NOW_S - DAY, type_id: 'bug' }),
      task('live', { title: 'Vivante', workstream_id: 'w1', archived_at: NOW_S - 3 * DAY })
    ],
    test_cases: [
      { id: 'c1', workstream_id: 'w3', title: 'Connexion', expected: '', last_result: null, last_run_at: null, archived_at: NOW_S - DAY, position: 0,
        number: 2, prerequisites: '[]', steps: '[]', observed: '', severity: 'major', disciplines: '[]' }
    ],
    milestones: [{ id: 'm1', name: 'V1', due_date: '2026-04-01', closed_at: null, closed_done: null, closed_total: null, archived_at: NOW_S - DAY, created_at: 1 }]
  };
  const sectionRows = (section: string) => all(`table[data-section="${section}"] tbody tr`).map((tr) => tr.getAttribute('data-id'));
  const cells = (section: string, column: string) => all(`table[data-section="${section}"] tbody .${column}`).map((td) => td.textContent?.trim());

  it('four tables, most recent first; "à trier" and " (archivé)" in the workstream cells; dates in local time', async () => {
    await open({ kind: 'archive' }, archived);
    expect(texts('.pm-section-title')).toEqual(['Chantiers', 'Tâches', 'Milestones', 'Cas de test']);
    expect(sectionRows('workstreams')).toEqual(['w3', 'w4']);
    expect(sectionRows('tasks')).toEqual(['withws', 'rejected', 'live']);
    expect(cells('tasks', 'cell-ws')).toEqual(['Ancien (archivé)', 'à trier', 'Moteur']);
    expect(cells('testCases', 'cell-ws')).toEqual(['Ancien (archivé)']);
    const day = new Date((NOW_S - DAY) * 1000);
    const expected = `${String(day.getDate()).padStart(2, '0')}/${String(day.getMonth() + 1).padStart(2, '0')}/${day.getFullYear()}`;
    expect(cells('milestones', 'cell-muted')).toEqual([expected]);

    const heading = (section: string, label: string) =>
      all(`table[data-section="${section}"] th.sortable`).find((th) => th.textContent === label)!;
    await click(query('button', heading('tasks', 'Archivée le')));
    expect(sectionRows('tasks')).toEqual(['live', 'rejected', 'withws']);
    await click(query('button', heading('tasks', 'Titre')));
    expect(sectionRows('tasks')).toEqual(['withws', 'rejected', 'live']);
    await click(query('button', heading('tasks', 'Titre')));
    expect(sectionRows('tasks')).toEqual(['live', 'rejected', 'withws']);
    // Each table keeps its own sort.
    expect(sectionRows('workstreams')).toEqual(['w3', 'w4']);
  });

  it('a workstream that still holds archived tasks or test cases cannot be deleted, and the dialog says why', async () => {
    await open({ kind: 'archive' }, archived, { pm_delete_workstream: () => null });
    const row = query('table[data-section="workstreams"] tr[data-id="w3"]');
    await click(query('.kebab', row));
    await click(all('[role="menuitem"]')[0]);
    let dialog = query('[role="alertdialog"]');
    expect(dialog.textContent).toContain('Supprimer définitivement « Ancien » ?');
    expect(dialog.textContent).toContain(
      "Ce chantier contient encore des tâches ou cas de test (archivés compris). Supprimez-les définitivement d'abord."
    );
    expect(buttonByText('Supprimer', dialog).disabled).toBe(true);
    await press(dialog, 'Escape');
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();

    await click(query('.kebab', query('table[data-section="workstreams"] tr[data-id="w4"]')));
    await click(all('[role="menuitem"]')[0]);
    dialog = query('[role="alertdialog"]');
    expect(dialog.textContent).toContain('Cet élément sera supprimé définitivement. Cette action est irréversible.');
    await click(buttonByText('Supprimer', dialog));
    expect(sent('pm_delete_workstream')).toEqual([{ id: 'w4' }]);
    expect(sectionRows('workstreams')).toEqual(['w3']);
  });

  it.each([
    ['tasks', 'rejected', 'pm_delete_task'],
    ['milestones', 'm1', 'pm_delete_milestone'],
    ['testCases', 'c1', 'pm_delete_test_case']
  ])('a row of %s is deleted by its own command once confirmed', async (section, id, command) => {
    const none = () => null;
    await open({ kind: 'archive' }, archived, { pm_delete_task: none, pm_delete_milestone: none, pm_delete_test_case: none, pm_delete_workstream: none });
    await click(query('.kebab', query(`table[data-section="${section}"] tr[data-id="${id}"]`)));
    await click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Supprimer définitivement')!);
    await click(buttonByText('Supprimer', query('[role="alertdialog"]')));
    await settle();
    const commands = ['pm_delete_task', 'pm_delete_milestone', 'pm_delete_test_case', 'pm_delete_workstream'];
    expect(commands.filter((name) => sent(name).length > 0)).toEqual([command]);
    expect(sent(command)).toEqual([{ id }]);
    expect(sectionRows(section)).not.toContain(id);
  });

  it('"Restaurer" brings a rejected task back to the queue; a refused restore keeps its row', async () => {
    let refuse = true;
    await open({ kind: 'archive' }, archived, {
      pm_restore_task: ({ id }) => {
        if (refuse) throw 'tâche introuvable';
        return task(id, { title: 'Rejetée' });
      }
    });
    const restore = () => buttonByText('Restaurer', query('table[data-section="tasks"] tr[data-id="rejected"]'));
    await click(restore());
    expect(sectionRows('tasks')).toContain('rejected');
    expect(toastStore.toasts.map((t) => t.message)).toEqual(['tâche introuvable']);
    refuse = false;
    await click(restore());
    expect(sectionRows('tasks')).toEqual(['withws', 'live']);
    expect(pmStore.lists.triageTasks.map((t) => t.id)).toEqual(['rejected']);
  });
  it.each([
    ['workstreams', (i: number) => ({ ...ws(`x${i}`, `Chantier ${i}`, i), archived_at: NOW_S - i })],
    ['milestones', (i: number) => ({ ...archived.milestones[0], id: `x${i}`, name: `Étape ${i}`, archived_at: NOW_S - i })],
    ['testCases', (i: number) => ({ ...archived.test_cases[0], id: `x${i}`, title: `Cas ${i}`, workstream_id: null, archived_at: NOW_S - i })]
  ] as const)('3,000 archived %s: the rows in view and a margin', async (section, make) => {
    const many = Array.from({ length: 3_000 }, (_, i) => make(i));
    const scroller = scrollBox(640, 32);
    const key = { workstreams: 'workstreams', milestones: 'milestones', testCases: 'test_cases' }[section];
    try {
      fake = await mountProjectSpace({
        view: { kind: 'archive' },
        state: () => ({ workstreams: [ws('w1', 'Moteur', 0)], task_statuses: statuses, task_types: types, [key]: section === 'workstreams' ? [ws('w1', 'Moteur', 0), ...many] : many }),
        parent: scroller.box
      });
      const drawn = () => sectionRows(section).filter((id) => id !== null);
      expect(drawn()[0]).toBe('x0');
      expect(drawn().length).toBeGreaterThanOrEqual(640 / 32);
      expect(drawn().length).toBeLessThan(60);
    } finally {
      scroller.box.remove();
    }
  });

  it('10,000 archived tasks: the rows in view and a margin, then those scrolled to, whose "Restaurer" restores their own task', async () => {
    const ROW = 32;
    const many = Array.from({ length: 10_000 }, (_, i) => task(`a${i}`, { title: `Tâche ${i}`, workstream_id: 'w1', archived_at: NOW_S - i }));
    const scroller = scrollBox(640, ROW);
    try {
      fake = await mountProjectSpace({
        view: { kind: 'archive' },
        state: () => ({ workstreams: [ws('w1', 'Moteur', 0)], task_statuses: statuses, task_types: types, tasks: many }),
        table: { pm_restore_task: ({ id }) => task(id, { title: 'Restaurée', workstream_id: 'w1' }) },
        parent: scroller.box
      });
      const drawn = () => sectionRows('tasks').filter((id) => id !== null);
      expect(drawn()[0]).toBe('a0');
      expect(drawn().length).toBeGreaterThanOrEqual(640 / ROW);
      expect(drawn().length).toBeLessThan(60);
      scroller.place(query('table[data-section="tasks"] tbody'), 100);
      scroller.scrollTo(100 + 7000 * ROW);
      await settle();
      expect(drawn()).toContain('a7000');
      expect(drawn()).not.toContain('a0');
      expect(drawn().length).toBeLessThan(60);
      await click(buttonByText('Restaurer', query('table[data-section="tasks"] tr[data-id="a7004"]')));
      expect(sent('pm_restore_task')).toEqual([{ id: 'a7004' }]);
      expect(drawn()).not.toContain('a7004');
      expect(pmStore.lists.archivedTasks).toHaveLength(9_999);
    } finally {
      scroller.box.remove();
    }
  });
});

describe('milestones', () => {
  const milestone = (id: string, over: Record<string, unknown> = {}) => ({
    id, name: id, due_date: '2030-04-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1, ...over
  });
  const attached = [
    task('a1', { workstream_id: 'w1', milestone_id: 'm1', status: 'done' }),
    task('a2', { workstream_id: 'w1', milestone_id: 'm1' }),
    task('a3', { workstream_id: 'w1', milestone_id: 'm1' }),
    task('a4', { workstream_id: 'w2', milestone_id: 'm1' })
  ];
  const item = (id: string) => query(`[data-milestone-id="${id}"]`);
  const buttons = (root: Element) => all<HTMLButtonElement>('.foot button', root).map((b) => b.textContent?.trim());

  it('with the milestones turned off, their view shows the overview', async () => {
    await open({ kind: 'milestones' }, { milestones: [milestone('m1')] }, {
      get_workspace_setting: ({ key }: { key: string }) => (key === 'pm.enabled' ? 'true' : key === 'pm.milestones' ? 'false' : null)
    });
    expect(texts('.pm-view-title')).toEqual(['Overview']);
  });

  it('percentages, "À revoir" when due before today, and a closed one: frozen counts, a fixed date, only "Archiver"', async () => {
    await open({ kind: 'milestones' }, {
      tasks: attached,
      milestones: [
        milestone('m1', { name: 'Démo' }),
        milestone('m0', { name: 'Passée', due_date: '2026-03-02' }),
        milestone('m2', { name: 'Gelée', due_date: '2026-03-02', closed_at: 5, closed_done: 3, closed_total: 3 })
      ]
    });
    expect(all('[data-milestone-id]').map((el) => el.getAttribute('data-milestone-id'))).toEqual(['m0', 'm2', 'm1']);
    expect(query('.figures', item('m1')).textContent).toBe('1/4 · 25 %');
    expect(query('.figures', item('m0')).textContent).toBe('0/0 · 0 %');
    expect(query('.badge', item('m0')).textContent).toBe('À revoir');
    expect(item('m1').querySelector('.badge')).toBeNull();
    expect(buttons(item('m1'))).toEqual(['Clôturer', 'Couper le scope', 'Archiver']);
    const frozen = item('m2');
    expect(query('.badge', frozen).textContent).toBe('Clôturée');
    expect(query('.fixed-date', frozen).textContent).toBe('02/03/2026');
    expect(frozen.querySelector('.date-button')).toBeNull();
    expect(query('.figures', frozen).textContent).toBe('3/3 · 100 %');
    expect(query('.fill', frozen).classList.contains('full')).toBe(true);
    expect(buttons(frozen)).toEqual(['Archiver']);
  });

  it('closing freezes the progress: finishing another task afterwards leaves the counts', async () => {
    await open({ kind: 'milestones' }, { tasks: attached, milestones: [milestone('m1')] }, {
      pm_close_milestone: ({ id }) => milestone(id, { closed_at: NOW_S, closed_done: 1, closed_total: 4 }),
      pm_set_task_status: ({ id, status }) => ({ ...attached.find((t) => t.id === id), status })
    });
    await click(buttonByText('Clôturer'));
    expect(query('.figures', item('m1')).textContent).toBe('1/4 · 25 %');
    await pmStore.setTaskStatus('a2', 'done');
    await settle();
    expect(query('.figures', item('m1')).textContent).toBe('1/4 · 25 %');
    expect(query('.badge', item('m1')).textContent).toBe('Clôturée');
  });

  it('expanded: tasks grouped by status with their workstream, or the empty text', async () => {
    await open({ kind: 'milestones' }, { tasks: attached, milestones: [milestone('m1'), milestone('m3', { due_date: '2030-05-01' })] });
    const caret = query<HTMLButtonElement>('.caret', item('m1'));
    expect(caret.getAttribute('aria-label')).toBe('Voir les tâches');
    await click(caret);
    expect(caret.getAttribute('aria-label')).toBe('Replier');
    expect(texts('.group-label')).toEqual(['À faire · 3', 'Terminé · 1']);
    expect(all('.task-card', item('m1')).every((card) => card.getAttribute('draggable') === 'false')).toBe(true);
    await click(query('.name', item('m3')));
    expect(item('m1').querySelector('.tasks')).toBeNull();
    expect(query('.pm-empty', item('m3')).textContent).toBe('Aucune tâche. Rattache des tâches à cette milestone depuis leur panneau.');
  });

  // A milestone of 2,000 tasks (1,500 to do, 500 done) in `parent`, expanded unless told.
  const expandMany = async (parent: HTMLElement, expand = true) => {
    const many = Array.from({ length: 2_000 }, (_, i) =>
      task(`t${i}`, { title: `Tâche ${i}`, workstream_id: 'w1', milestone_id: 'm1', status: i < 1_500 ? 'todo' : 'done', position: i })
    );
    fake = await mountProjectSpace({
      view: { kind: 'milestones' },
      state: () => ({ workstreams: [ws('w1', 'Moteur', 0)], task_statuses: statuses, task_types: types, tasks: many, milestones: [milestone('m1')] }),
      parent
    });
    if (expand) await click(query('.caret', item('m1')));
  };

  // A resize observer that reports each element observed at the size it is drawn at (`box` at 640 px high), as the
  // engine does after its layout, `width()` wide; `tell()` reports them all again. `restore()` puts the real one back.
  const sizeObserver = (box: Element, drawnAt: (element: Element) => number, width: () => number = () => 800) => {
    const observed: (() => void)[] = [];
    const Observer = window.ResizeObserver;
    window.ResizeObserver = class {
      constructor(private readonly report: ResizeObserverCallback) {}
      observe(target: Element) {
        const tell = () => {
          const height = target === box ? 640 : drawnAt(target);
          const size = [{ blockSize: height, inlineSize: width() }];
          const entry = { target, borderBoxSize: size, contentBoxSize: size, contentRect: { width: width(), height } };
          this.report([entry as unknown as ResizeObserverEntry], this as unknown as ResizeObserver);
        };
        observed.push(tell);
        queueMicrotask(tell);
      }
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
    return { tell: () => observed.forEach((tell) => tell()), restore: () => (window.ResizeObserver = Observer) };
  };

  it('2,000 tasks expanded: the cards in view and a margin under their status labels, then those scrolled to', async () => {
    const scroller = scrollBox(640, 95);
    try {
      await expandMany(scroller.box);
      const cards = () => all('.task-card', item('m1')).map((card) => card.getAttribute('data-task-id'));
      expect(texts('.group-label')).toEqual(['À faire · 1500']);
      expect(cards()[0]).toBe('t0');
      expect(cards().length).toBeGreaterThanOrEqual(640 / 95);
      expect(cards().length).toBeLessThan(60);
      // Still cards: the same values, no picker, pencil or menu, until the pointer or the focus reaches one.
      const first = query('.task-card[data-task-id="t1"]', item('m1'));
      expect(first.querySelector('.pm-assignee-none')?.getAttribute('title')).toBe('Non assigné');
      expect(all('.task-card .kebab-btn, .task-card .menu-trigger, .task-card button[title="Modifier le titre"]', item('m1'))).toEqual([]);
      expect(first.textContent).toContain('Tâche 1');
      expect(first.textContent).toContain('Moteur');
      first.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
      await settle();
      expect(first.querySelector('.kebab-btn')).not.toBeNull();
      expect(first.querySelector('button[aria-label="Modifier le type"]')).not.toBeNull();
      expect(first.querySelector('button[aria-label="Modifier la deadline"]')).not.toBeNull();
      expect(all('.task-card .kebab-btn', item('m1'))).toHaveLength(1);
      const second = query<HTMLElement>('.task-card[data-task-id="t2"]', item('m1'));
      second.focus();
      await settle();
      expect(second.querySelector('.kebab-btn')).not.toBeNull();
      expect(first.querySelector('.kebab-btn')).toBeNull();
      scroller.place(query('.lines', item('m1')), 100);
      scroller.scrollTo(100 + 1_495 * 95);
      await settle();
      expect(texts('.group-label')).toEqual(['Terminé · 500']);
      expect(cards()).toEqual(expect.arrayContaining(['t1499', 't1500']));
      expect(cards()).not.toContain('t0');
      expect(cards().length).toBeLessThan(60);
    } finally {
      scroller.box.remove();
    }
  });

  it('2,000 tasks expanded keep the height of their first drawn lines while they scroll in, and change the lines drawn in steps', async () => {
    // The heights the page's fonts draw the lines at, not the window's first guesses.
    const drawnAt = (element: Element) => (element.matches('.group-label') ? 22 : element.matches('.grid') ? 95 : 0);
    const scroller = scrollBox(640, 95, undefined, false, { sizeOf: drawnAt });
    const observer = sizeObserver(scroller.box, drawnAt);
    try {
      await expandMany(scroller.box);
      await settle();
      scroller.place(query('.lines', item('m1')), 100);
      // The height a browser lays the lines out at: the spacers, the drawn lines and the flex gaps between them.
      const laidOut = () => {
        const children = [...query('.lines', item('m1')).children] as HTMLElement[];
        const sizes = children.map((child) => (child.matches('.window-gap') ? parseFloat(child.style.height) : drawnAt(child)));
        return Math.round(sizes.reduce((sum, size) => sum + size, 0) + TASK_CARD_GAP * (children.length - 1));
      };
      const heights = new Set<number>();
      const drawn = new Set<string>();
      const drawnLines = () => all('[data-window-index]', item('m1')).map((line) => line.getAttribute('data-window-index')).join();
      let lines = drawnLines();
      let changes = 0;
      const STEPS = 40;
      for (let step = 1; step <= STEPS; step += 1) {
        scroller.scrollTo(step * 90);
        await settle();
        for (const card of all('.task-card', item('m1'))) drawn.add(card.getAttribute('data-task-id') ?? '');
        heights.add(laidOut());
        if (drawnLines() !== lines) changes += 1;
        lines = drawnLines();
      }
      // On to the second status: its label, never drawn before, was reckoned at the first label's height.
      scroller.scrollTo(100 + 22 + 500 * (95 + TASK_CARD_GAP) - 300);
      await settle();
      expect(texts('.group-label')).toEqual(['Terminé · 500']);
      heights.add(laidOut());
      // Lines scrolled in that were never drawn before, the height the same throughout.
      expect(drawn.size).toBeGreaterThan(40);
      expect([...heights]).toHaveLength(1);
      // The drawn lines change in steps of lines, not at each line crossed: each change lays them all out again.
      const crossed = (STEPS * 90) / (95 + TASK_CARD_GAP);
      expect(changes).toBeLessThan(0.75 * crossed);
    } finally {
      observer.restore();
      scroller.box.remove();
    }
  });

  // The task panel opening narrows the list: cut again into fewer cards a line at the same scroll offset,
  // the lines in view held tasks far before the one just opened, which went out of view.
  it('2,000 tasks expanded: the task opened stays drawn when the list narrows to fewer cards a line', async () => {
    const drawnAt = (element: Element) => (element.matches('.group-label') ? 22 : element.matches('.grid') ? 95 : 0);
    const scroller = scrollBox(640, 95, undefined, false, { sizeOf: drawnAt });
    let width = 800;
    const observer = sizeObserver(scroller.box, drawnAt, () => width);
    // The opened task's description joins its room: no server here, a socket that never opens.
    vi.stubGlobal('WebSocket', class { readyState = 0; send() {} close() {} });
    try {
      await expandMany(scroller.box);
      await settle();
      scroller.place(query('.lines', item('m1')), 100);
      // Three cards a line at 800 px: t108 is on the 37th line of cards.
      scroller.scrollTo(100 + 22 + 36 * (95 + TASK_CARD_GAP));
      await settle();
      const cards = () => all('.task-card', item('m1')).map((card) => card.getAttribute('data-task-id'));
      await click(query('.task-card[data-task-id="t108"]', item('m1')));
      expect(pmStore.selectedTaskId).toBe('t108');
      width = 500;
      observer.tell();
      await settle();
      await settle();
      expect(query('.grid', item('m1')).children).toHaveLength(2);
      expect(cards()).toContain('t108');
    } finally {
      vi.unstubAllGlobals();
      observer.restore();
      scroller.box.remove();
    }
  });

  // The task open in the panel was moved to a milestone never expanded yet: expanding it shows its start, where
  // the click was, the lines cut for the first time, not cut again.
  it('2,000 tasks: a first expansion with one of its tasks open draws the milestone from its start', async () => {
    const drawnAt = (element: Element) => (element.matches('.group-label') ? 22 : element.matches('.grid') ? 95 : 0);
    const scroller = scrollBox(640, 95, undefined, false, { sizeOf: drawnAt });
    const observer = sizeObserver(scroller.box, drawnAt);
    // A browser gives the list its width as it is drawn.
    const width = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientWidth')!;
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get() { return (this as HTMLElement).matches('.lines') ? 800 : 0; } });
    vi.stubGlobal('WebSocket', class { readyState = 0; send() {} close() {} });
    try {
      await expandMany(scroller.box, false);
      pmStore.openTask('t108');
      await settle();
      await click(query('.caret', item('m1')));
      await settle();
      await settle();
      const cards = all('.task-card', item('m1')).map((card) => card.getAttribute('data-task-id'));
      expect(query('.grid', item('m1')).children).toHaveLength(3);
      expect(cards).toContain('t0');
      expect(cards).not.toContain('t108');
      expect(scroller.box.scrollTop).toBe(0);
    } finally {
      Object.defineProperty(HTMLElement.prototype, 'clientWidth', width);
      vi.unstubAllGlobals();
      observer.restore();
      scroller.box.remove();
    }
  });

  it('a card\'s delete dialog in a closed milestone is drawn at the top of the page, out of the dimmed milestone', async () => {
    await open({ kind: 'milestones' }, { tasks: attached, milestones: [milestone('m1', { closed_at: 5, closed_done: 1, closed_total: 4 })] });
    await click(query('.caret', item('m1')));
    await click(query('.kebab-btn', query('.task-card', item('m1'))));
    await click(all('button, [role="menuitem"]').find((b) => b.textContent?.trim() === 'Supprimer définitivement')!);
    const dialog = query('[role="alertdialog"]');
    expect(dialog.closest('.milestone, [data-milestone-id]')).toBeNull();
    expect(dialog.parentElement?.parentElement).toBe(document.body);
  });

  it('renaming: blanks keep the name; a refused rename opens again with the typed name', async () => {
    let refuse = true;
    await open({ kind: 'milestones' }, { milestones: [milestone('m1', { name: 'Démo' })] }, {
      pm_update_milestone: ({ id, name }) => {
        if (refuse) throw 'nom refusé';
        return milestone(id, { name });
      }
    });
    await click(query('.pencil', item('m1')));
    const input = query<HTMLInputElement>('.rename');
    await type(input, '   ');
    await press(input, 'Enter');
    expect(sent('pm_update_milestone')).toEqual([]);
    expect(query('.name', item('m1')).textContent).toBe('Démo');

    await click(query('.pencil', item('m1')));
    await type(query<HTMLInputElement>('.rename'), 'Démo verticale');
    await press(query('.rename'), 'Enter');
    await settle();
    expect(sent('pm_update_milestone')).toEqual([{ id: 'm1', name: 'Démo verticale', dueDate: null }]);
    expect(query<HTMLInputElement>('.rename').value).toBe('Démo verticale');
    refuse = false;
    // Leaving the field saves it too.
    query('.rename').dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(document.querySelector('.rename')).toBeNull();
    expect(query('.name', item('m1')).textContent).toBe('Démo verticale');
  });

  it('the cut confirmation counts the unfinished tasks, then cuts; creation needs a name and a date', async () => {
    let made = 0;
    await open({ kind: 'milestones' }, { tasks: attached, milestones: [milestone('m1', { name: 'Démo' })] }, {
      pm_cut_milestone_scope: ({ id }) => milestone(id, { closed_at: NOW_S, closed_done: 1, closed_total: 1 }),
      pm_create_milestone: ({ name, dueDate }) => milestone(`n${++made}`, { name, due_date: dueDate })
    });
    await click(buttonByText('Couper le scope'));
    const dialog = query('[role="alertdialog"]');
    expect(dialog.textContent).toContain('Couper le scope de « Démo » ?');
    expect(dialog.textContent).toContain(
      'Les 3 tâches non faites retournent au chantier (sans milestone). La milestone est ensuite clôturée et gelée sur le travail effectivement livré.'
    );
    await click(buttonByText('Couper et clôturer', dialog));
    expect(sent('pm_cut_milestone_scope')).toEqual([{ id: 'm1' }]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();

    await click(buttonByText('Milestone'));
    const create = buttonByText('Créer');
    await type(query<HTMLInputElement>('.create-name'), 'Bêta');
    expect(create.disabled).toBe(true);
    const day = await pickDay(query('.create .date-button'), '-10');
    await click(create);
    expect(sent('pm_create_milestone')).toEqual([{ name: 'Bêta', dueDate: day }]);
    expect(document.querySelector('.create')).toBeNull();
  });

  it('the caret is named for what it does: "Voir les tâches", then "Replier" once open', async () => {
    await open({ kind: 'milestones' }, { tasks: attached, milestones: [milestone('m1')] });
    const caret = query<HTMLButtonElement>('.caret', item('m1'));
    expect([caret.getAttribute('aria-label'), caret.getAttribute('aria-expanded')]).toEqual(['Voir les tâches', 'false']);
    await click(caret);
    expect([caret.getAttribute('aria-label'), caret.title, caret.getAttribute('aria-expanded')]).toEqual(['Replier', 'Replier', 'true']);
  });

  it('a refused creation keeps the form, its name and its date; the kebab asks before deleting, then deletes', async () => {
    let refuse = true;
    await open({ kind: 'milestones' }, { milestones: [milestone('m1', { name: 'Démo' })] }, {
      pm_create_milestone: ({ name, dueDate }) => {
        if (refuse) throw 'refusé';
        return milestone('n1', { name, due_date: dueDate });
      },
      pm_delete_milestone: () => null
    });
    await click(buttonByText('Milestone'));
    await type(query<HTMLInputElement>('.create-name'), 'Bêta');
    const day = await pickDay(query('.create .date-button'), '-10');
    await click(buttonByText('Créer'));
    await settle();
    expect(sent('pm_create_milestone')).toEqual([{ name: 'Bêta', dueDate: day }]);
    expect(query<HTMLInputElement>('.create-name').value).toBe('Bêta');
    refuse = false;
    await click(buttonByText('Créer'));
    await settle();
    expect(sent('pm_create_milestone')).toEqual([{ name: 'Bêta', dueDate: day }, { name: 'Bêta', dueDate: day }]);
    expect(document.querySelector('.create')).toBeNull();

    await click(query('.row > .kebab', item('m1')));
    await click(all('button, [role="menuitem"]').find((b) => b.textContent?.trim() === 'Supprimer définitivement')!);
    const dialog = query('[role="alertdialog"]');
    expect(dialog.textContent).toContain('Supprimer définitivement « Démo » ?');
    expect(sent('pm_delete_milestone')).toEqual([]);
    await click(buttonByText('Supprimer', dialog));
    await settle();
    expect(sent('pm_delete_milestone')).toEqual([{ id: 'm1' }]);
    expect(document.querySelector('[data-milestone-id="m1"]')).toBeNull();
  });

  it.each([
    [0, 'Toutes les tâches sont faites.'],
    [1, 'La tâche non faite retourne au chantier (sans milestone).'],
    [2, 'Les 2 tâches non faites retournent au chantier (sans milestone).']
  ])('cut text for %i unfinished', (count, first) => {
    expect(cutScopeMessage(count)).toBe(`${first} La milestone est ensuite clôturée et gelée sur le travail effectivement livré.`);
  });
});

describe('workstream pulse', () => {
  const link = (id: string, workstreamId: string, isSpec = true) => ({ id, workstream_id: workstreamId, target_kind: 'object', target_id: 'page', is_spec: isSpec });
  const state = {
    workstreams: [ws('w1', 'Moteur', 0), ws('w2', 'Interface', 1), { ...ws('w3', 'Ancien', 2), archived_at: 5 }],
    links: [link('l1', 'w1'), link('l2', 'w2'), link('l3', 'w3'), link('l4', 'w1', false)],
    tasks: [task('t1', { workstream_id: 'w1' }), task('t2', { workstream_id: 'w1', status: 'done' })]
  };
  const mountPulse = async (table: Record<string, Handler> = {}) => {
    await open({ kind: 'board' }, state, table);
    cleanup();
    pmStore.setSpace('content');
    render(WorkstreamPulse, { targetId: 'page' });
    await settle();
  };
  const bar = (id: string) => query(`.pulse[data-workstream-id="${id}"]`);

  it('a bar per pulse page of a live workstream, with done/total and a count per status (0 when none)', async () => {
    await mountPulse({ pm_set_link_spec: ({ id, isSpec }) => ({ ...link(id, 'w2'), is_spec: isSpec }) });
    expect(all('.pulse').map((el) => el.getAttribute('data-workstream-id'))).toEqual(['w1', 'w2']);
    expect(query('.pulse-total', bar('w1')).textContent).toBe('1/2');
    expect(query('.pulse-dot', bar('w1')).classList.contains('active')).toBe(true);
    expect(all('.pulse-num', bar('w1')).map((n) => n.textContent)).toEqual(['1', '1']);
    expect(query('.pulse-total', bar('w2')).textContent).toBe('0/0');
    expect(all('.pulse-num', bar('w2')).map((n) => n.textContent)).toEqual(['0', '0']);
    expect(query('.pulse-dot', bar('w2')).classList.contains('active')).toBe(false);

    await click(query('.pulse-unspec', bar('w2')));
    expect(sent('pm_set_link_spec')).toEqual([{ id: 'l2', isSpec: false }]);
    expect(all('.pulse')).toHaveLength(1);

    await click(all('.pulse-stat', bar('w1'))[1]);
    expect([pmStore.space, pmStore.view]).toEqual(['project', { kind: 'workstream', id: 'w1' }]);
  });

  it('a reader sees the bars and opens boards, without the task and star buttons', async () => {
    vi.spyOn(remoteWorkspaceSync, 'activeReadOnly', 'get').mockReturnValue(true);
    await mountPulse();
    expect(all('.pulse')).toHaveLength(2);
    expect(document.querySelector('.pulse-add, .pulse-unspec')).toBeNull();
    await click(query('.pulse-title', bar('w2')));
    expect(pmStore.view).toEqual({ kind: 'workstream', id: 'w2' });
  });
});

describe('a reader of the workspace', () => {
  const milestone = { id: 'm1', name: 'Bêta', due_date: '2030-01-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 };
  const caseOf = (id: string) => ({
    id, workstream_id: 'w1', title: id, expected: '', last_result: null, last_run_at: null, archived_at: null, position: 0, number: 50,
    prerequisites: '[]', steps: '[]', observed: '', severity: 'major', disciplines: '[]'
  });
  const controls: [string, PmView, Record<string, unknown>, string[]][] = [
    ['a workstream board', { kind: 'workstream', id: 'w1' }, { tasks: [task('t1', { workstream_id: 'w1', deadline: '2030-01-01' })], test_cases: [caseOf('c1')] },
      ['.add-card-btn', '.task-card .kebab-btn', '.task-card button[title="Modifier le titre"]', '.task-card[draggable="true"]', '.add-case', '.test-cases button[aria-label="Archiver"]']],
    ['the triage queue', { kind: 'triage' }, { tasks: [task('t1')] }, ['.capture', '.row-actions']],
    ['the milestones', { kind: 'milestones' }, { milestones: [milestone] }, ['.milestones-view .add', '.milestone .pencil', '.milestone .kebab-btn, .milestone .foot .actions']],
    ['the archive', { kind: 'archive' }, { tasks: [task('t1', { archived_at: NOW_S })] }, ['.row-actions']]
  ];

  it.each(controls)('%s shows its creating, archiving and deleting controls to an editor', async (_name, view, state, selectors) => {
    await open(view, state);
    expect(selectors.filter((selector) => document.querySelector(selector) === null)).toEqual([]);
  });

  it.each(controls)('%s hides them from a reader', async (_name, view, state, selectors) => {
    vi.spyOn(remoteWorkspaceSync, 'activeReadOnly', 'get').mockReturnValue(true);
    await open(view, state);
    expect(document.querySelector('.pm-view')).not.toBeNull();
    expect(selectors.filter((selector) => document.querySelector(selector) !== null)).toEqual([]);
  });

  it.each([
    ['an editor', false, 'Aucun document ni objet lié. « Lier » pour rattacher une spec.'],
    ['a reader', true, 'Aucun document ni objet lié.']
  ])('the linked items of an empty board, for %s, name only the controls shown', async (_who, reader, text) => {
    vi.spyOn(remoteWorkspaceSync, 'activeReadOnly', 'get').mockReturnValue(reader);
    await open({ kind: 'workstream', id: 'w1' });
    expect(query('.linked-items .pm-empty').textContent).toBe(text);
    expect(all('.linked-items .head button').length).toBe(reader ? 0 : 1);
  });

  it('the task panel of a reader shows every field, changes none, and offers no archiving', async () => {
    vi.spyOn(remoteWorkspaceSync, 'activeReadOnly', 'get').mockReturnValue(true);
    const checklist = JSON.stringify([{ id: 'a', text: 'A', done: false }]);
    await open({ kind: 'workstream', id: 'w1' }, { tasks: [task('t1', { workstream_id: 'w1', deadline: '2030-01-01', checklist })] });
    pmStore.openTask('t1');
    await settle();
    expect(all<HTMLSelectElement>('.task-panel select').map((s) => s.disabled)).toEqual([true, true, true, true]);
    expect(query<HTMLInputElement>('.task-panel .panel-title').readOnly).toBe(true);
    expect(query<HTMLButtonElement>('.task-panel .date-button').disabled).toBe(true);
    expect(query<HTMLInputElement>('.check-line input').disabled).toBe(true);
    expect(document.querySelector('.task-panel .archive, .task-panel .new-line, .check-line .remove')).toBeNull();
    // Its cards keep their values, without the editors' triggers.
    expect(all<HTMLButtonElement>('.task-card button[aria-label^="Modifier"]').filter((b) => !b.disabled)).toEqual([]);
  });
});
