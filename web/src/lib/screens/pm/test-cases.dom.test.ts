import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/stores/sync-state.svelte', async (importOriginal) => {
  const original = await importOriginal<typeof import('$lib/stores/sync-state.svelte')>();
  return { ...original, scheduleMetadataPush: () => {} };
});
vi.mock('$lib/screens/editor/RichTextEditor.svelte', async () => ({ default: (await import('../sheet/testing/FakeRichTextEditor.svelte')).default }));

import type { PmTestCase, PmTestCaseBug } from '$lib/api/commands/pm';
import { pmStore } from '$lib/stores/pm.svelte';
import { toastStore } from '$lib/ui/toasts.svelte';
import { buttonByText, click, press, query, settle, type } from '$lib/ui/testing/dom';
import { all, mountProjectSpace, NOW_S, sentWith, statuses, taskFactory, taskTypes as types, unmountProjectSpace, workstream, type FakeTransport, type Handler } from './testing/project-space';

const task = taskFactory({ workstream_id: 'w1', deadline: '2030-01-01' });
const testCase = (id: string, over: Partial<PmTestCase> = {}): PmTestCase => ({
  id, workstream_id: 'w1', title: id, expected: '', last_result: null, last_run_at: null, archived_at: null, position: 0, number: 50,
  prerequisites: '[]', steps: '[]', observed: '', severity: 'major', disciplines: '[]', ...over
});

let fake: FakeTransport;
let cases: PmTestCase[];
let links: PmTestCaseBug[];

async function board(options: { cases?: PmTestCase[]; links?: PmTestCaseBug[]; tasks?: ReturnType<typeof task>[]; table?: Record<string, Handler>; id?: string } = {}) {
  cases = structuredClone(options.cases ?? []);
  links = structuredClone(options.links ?? []);
  const tasks = options.tasks ?? [];
  let made = 0;
  const replace = (id: string, change: Partial<PmTestCase>) => {
    const at = cases.findIndex((c) => c.id === id);
    cases[at] = { ...cases[at], ...change };
    return cases[at];
  };
  fake = await mountProjectSpace({
    view: { kind: 'workstream', id: options.id ?? 'w1' },
    state: () => ({
      workstreams: [workstream('w1', 'Moteur', 0), workstream('w2', 'Interface', 1)],
      tasks, task_statuses: statuses, task_types: types, test_cases: cases, test_case_bugs: links
    }),
    table: {
      pm_set_test_case_result: ({ id, result }: { id: string; result: PmTestCase['last_result'] }) => replace(id, { last_result: result, last_run_at: NOW_S }),
      pm_update_test_case: ({ id, ...fields }: { id: string } & Partial<PmTestCase>) => replace(id, fields),
      pm_create_test_case: ({ workstreamId, ...fields }: { workstreamId: string } & Partial<PmTestCase>) => {
        const created = testCase(`new${++made}`, { workstream_id: workstreamId, ...fields });
        cases.push(created);
        return created;
      },
      pm_create_task: ({ new: input }: { new: Record<string, string> }) =>
        task(`bug${++made}`, { title: input.title, type_id: input.type_id, workstream_id: input.workstream_id, number: 90 }),
      pm_link_bug: ({ testCaseId, taskId }: { testCaseId: string; taskId: string }) => ({
        id: `l-${taskId}`, test_case_id: testCaseId, task_id: taskId, created_at: NOW_S, created_by: 'zoe'
      }),
      pm_unlink_bug: () => null,
      pm_delete_test_case: () => null,
      ...options.table
    }
  });
}

const sent = (command: string) => sentWith(fake, command);
const item = (id: string) => query(`[data-test-case-id="${id}"]`);
const section = () => query('.test-cases');
const openCase = (id: string) => click(query('.main', item(id)));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  unmountProjectSpace();
  vi.restoreAllMocks();
});

describe('test case section', () => {
  it('starts expanded only when the workstream has test cases', async () => {
    await board({ cases: [testCase('c1')] });
    expect(query('.section-head', section()).getAttribute('aria-expanded')).toBe('true');
    expect(query('.section-head .count').textContent).toBe('1');
    expect(all('[data-test-case-id]')).toHaveLength(1);
    unmountProjectSpace();

    await board({ cases: [testCase('c1')], id: 'w2' });
    expect(query('.section-head').getAttribute('aria-expanded')).toBe('false');
    expect(document.querySelector('.test-cases .pm-empty')).toBeNull();
    await click(query('.section-head'));
    expect(query('.test-cases .pm-empty').textContent).toContain('Aucun cas de test.');
  });

  it('the "ran" time moves on while the board stays open', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    try {
      await board({ cases: [testCase('c1', { last_result: 'passed', last_run_at: Math.floor(Date.now() / 1000) - 86_400 + 60 })] });
      expect(query('.main .ran', item('c1')).textContent).toBe("testé aujourd'hui");
      vi.advanceTimersByTime(2 * 60_000);
      await settle();
      expect(query('.main .ran', item('c1')).textContent).toBe('testé il y a 1 j');
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads an unknown severity as Majeur and names its result buttons in the "Dernier résultat" group', async () => {
    await board({ cases: [testCase('c1', { severity: 'critical', last_result: 'passed', last_run_at: NOW_S - 3 * 86_400 })] });
    const group = query('[role="group"][aria-label="Dernier résultat"]', item('c1'));
    expect(all('button', group).map((b) => [b.getAttribute('aria-label'), b.getAttribute('aria-pressed')])).toEqual([
      ['Passé', 'true'], ['Échoué', 'false'], ['Non exécuté', 'false']
    ]);
    expect(query('.main .pm-severity', item('c1')).textContent).toBe('Majeur');
    expect(query('.main .ran', item('c1')).textContent).toBe('testé il y a 3 j');
    expect(item('c1').classList.contains('passed')).toBe(true);
  });

  it('a failed test shows "à signaler" until a bug found through "#00" is linked, then "1 BUG"', async () => {
    const tasks = [...Array.from({ length: 11 }, (_, i) => task(`t${i + 1}`, { title: `Tâche ${i + 1}`, number: i + 1 })), task('t42', { title: 'Recul', number: 42 })];
    await board({ cases: [testCase('c1')], tasks, links: [{ id: 'l0', test_case_id: 'c1', task_id: 't1', created_at: 1, created_by: 'zoe' }] });
    // t1 is linked already: it counts, so unlink it first to see the flag.
    expect(query('.flag', item('c1')).textContent).toBe('1 BUG');
    await openCase('c1');
    await click(query('.cell-actions button[aria-label="Retirer le lien"]', item('c1')));
    expect(sent('pm_unlink_bug')).toEqual([{ id: 'l0' }]);
    await click(query('button[aria-label="Échoué"]', item('c1')));
    expect(sent('pm_set_test_case_result')).toEqual([{ id: 'c1', result: 'failed' }]);
    expect(query('.flag', item('c1')).textContent?.trim()).toBe('à signaler');
    expect(query('.flag', item('c1')).title).toBe('Test échoué sans bug lié');

    await click(buttonByText('Relier un bug existant', item('c1')));
    const search = query<HTMLInputElement>('input[placeholder="Rechercher par #num ou titre…"]');
    expect(document.activeElement).toBe(search);
    await type(search, '#00');
    expect(all('.candidate-title', item('c1')).map((t) => t.textContent)).toEqual(
      ['Tâche 1', 'Tâche 2', 'Tâche 3', 'Tâche 4', 'Tâche 5', 'Tâche 6', 'Tâche 7', 'Tâche 8']
    );
    await click(all('.candidate', item('c1'))[1]);
    expect(sent('pm_link_bug')).toEqual([{ testCaseId: 'c1', taskId: 't2', createdBy: 'zoe' }]);
    expect(document.querySelector('input[placeholder="Rechercher par #num ou titre…"]')).toBeNull();
    expect(query('.flag', item('c1')).textContent).toBe('1 BUG');
    expect(query('.flag', item('c1')).title).toBe('1 bug(s) lié(s)');

    // Reopened, the picker is empty again and leaves out the linked task.
    await click(buttonByText('Relier un bug existant', item('c1')));
    expect(query<HTMLInputElement>('input[placeholder="Rechercher par #num ou titre…"]').value).toBe('');
    await type(query<HTMLInputElement>('input[placeholder="Rechercher par #num ou titre…"]'), 'tâche 2');
    expect(all('.candidate-title', item('c1')).map((t) => t.textContent)).toEqual([]);
    expect(query('.picker .pm-empty', item('c1')).textContent).toBe('Aucune tâche à relier.');
  });

  it('"Signaler un bug" creates "Bug — <title>" of the bug type and opens its title in edit', async () => {
    await board({ cases: [testCase('c1', { title: 'Tir au pistolet', last_result: 'failed' })] });
    await openCase('c1');
    await click(buttonByText('Signaler un bug', item('c1')));
    await settle();
    expect(sent('pm_create_task')[0].new).toMatchObject({ title: 'Bug — Tir au pistolet', type_id: 'bug', workstream_id: 'w1' });
    expect(sent('pm_link_bug')).toEqual([{ testCaseId: 'c1', taskId: 'bug1', createdBy: 'zoe' }]);
    const edit = query<HTMLInputElement>('tr[data-task-id="bug1"] input.title-edit', item('c1'));
    expect(edit.value).toBe('Bug — Tir au pistolet');
    expect(document.activeElement).toBe(edit);
    expect(query('.flag', item('c1')).textContent).toBe('1 BUG');
  });

  it('an open case heads only the parts it has', async () => {
    await board({ cases: [testCase('c1', { steps: '[{"id":"s1","text":"tirer"}]' }), testCase('c2')] });
    const headings = async (id: string) => {
      await openCase(id);
      return [...item(id).querySelectorAll('.details .pm-field-label')].map((label) => label.textContent);
    };
    expect(await headings('c1')).toContain('Étapes');
    expect(await headings('c2')).not.toContain('Étapes');
  });

  it('saves the observed result on blur with every other field as stored', async () => {
    await board({ cases: [testCase('c1', { severity: 'critical', steps: '[{"id":"s1","text":"tirer"}]', observed: 'rien' })] });
    await openCase('c1');
    const observed = query<HTMLTextAreaElement>('.observed textarea', item('c1'));
    expect(observed.value).toBe('rien');
    observed.value = '  dégâts = 30  ';
    observed.dispatchEvent(new Event('input', { bubbles: true }));
    observed.dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(sent('pm_update_test_case')).toEqual([
      { id: 'c1', title: 'c1', expected: '', observed: 'dégâts = 30', prerequisites: '[]', steps: '[{"id":"s1","text":"tirer"}]', severity: 'major', disciplines: '[]' }
    ]);
  });

  it('creates a test case with its steps, a blank step left out, and keeps the form open and empty', async () => {
    await board();
    await click(query('.section-head'));
    await click(query('.add-case'));
    const title = query<HTMLInputElement>('.case-form input[placeholder^="Intitulé"]');
    expect(document.activeElement).toBe(title);
    expect(buttonByText('Ajouter').disabled).toBe(true);
    await type(title, '  Au tir  ');
    await click(buttonByText('Ajouter une étape'));
    const first = all<HTMLInputElement>('.case-form .line-input')[0];
    expect(document.activeElement).toBe(first);
    await type(first, 'tirer à 5 m');
    await press(first, 'Enter');
    expect(all('.case-form .line-input')).toHaveLength(2);
    // A step taken out with its "Retirer" goes, and it alone.
    await type(all<HTMLInputElement>('.case-form .line-input')[1], 'recharger');
    await press(all<HTMLInputElement>('.case-form .line-input')[1], 'Enter');
    await click(all<HTMLButtonElement>('.case-form .lines button[aria-label="Retirer"]')[1]);
    expect(all<HTMLInputElement>('.case-form .line-input').map((input) => input.value)).toEqual(['tirer à 5 m', '']);
    await click(query('.case-form [aria-label="Sévérité"] [data-severity="blocker"]'));
    await click(buttonByText('Ajouter'));
    const created = sent('pm_create_test_case')[0];
    expect(created).toMatchObject({ workstreamId: 'w1', title: 'Au tir', severity: 'blocker', prerequisites: '[]', disciplines: '[]' });
    expect(JSON.parse(created.steps).map((line: { text: string }) => line.text)).toEqual(['tirer à 5 m']);
    expect(query<HTMLInputElement>('.case-form input[placeholder^="Intitulé"]').value).toBe('');
    expect(all('[data-test-case-id]')).toHaveLength(1);
  });

  it('keeps the edit form open until the store answers, and every typed field when the save is refused', async () => {
    let answer: (value: unknown) => void = () => {};
    await board({
      cases: [testCase('c1', { title: 'Tir', steps: '[{"id":"s1","text":"tirer"}]' })],
      table: { pm_update_test_case: () => new Promise((resolve, reject) => (answer = (ok) => (ok ? resolve(ok) : reject('Cas de test introuvable')))) }
    });
    await openCase('c1');
    await click(buttonByText('Modifier', item('c1')));
    const title = query<HTMLInputElement>('.case-form input[placeholder^="Intitulé"]', item('c1'));
    await type(title, 'Tir au pistolet');
    await type(query<HTMLInputElement>('.case-form .line-input', item('c1')), 'tirer deux fois');
    await click(buttonByText('Enregistrer', item('c1')));
    // Waiting for the answer: still open, the button in its "…" form.
    expect(buttonByText('Enregistrement…', item('c1')).disabled).toBe(true);
    answer(null);
    await settle();
    await settle();
    expect(toastStore.toasts.map((t) => t.message)).toContain('Cas de test introuvable');
    expect(query<HTMLInputElement>('.case-form input[placeholder^="Intitulé"]', item('c1')).value).toBe('Tir au pistolet');
    expect(query<HTMLInputElement>('.case-form .line-input', item('c1')).value).toBe('tirer deux fois');
    expect(buttonByText('Enregistrer', item('c1')).disabled).toBe(false);
  });

  it('ends the edit once the save succeeds; Escape in the title cancels it', async () => {
    await board({ cases: [testCase('c1', { title: 'Tir' })] });
    await openCase('c1');
    await click(buttonByText('Modifier', item('c1')));
    await type(query<HTMLInputElement>('.case-form input[placeholder^="Intitulé"]'), 'Tir rapide');
    await click(buttonByText('Enregistrer'));
    await settle();
    expect(document.querySelector('.case-form')).toBeNull();
    expect(query('.main .title', item('c1')).textContent).toBe('Tir rapide');
    await click(buttonByText('Modifier', item('c1')));
    await press(query('.case-form input[placeholder^="Intitulé"]'), 'Escape');
    expect(document.querySelector('.case-form')).toBeNull();
    expect(sent('pm_update_test_case')).toHaveLength(1);
  });

  it('opens the test case focused from a task panel, once', async () => {
    await board({
      cases: [testCase('c1'), testCase('c2', { observed: 'dégâts = 30' })],
      tasks: [task('t1', { title: 'Crash' })],
      links: [{ id: 'l1', test_case_id: 'c2', task_id: 't1', created_at: 1, created_by: 'zoe' }],
      id: 'w2'
    });
    pmStore.openTask('t1');
    await settle();
    await click(query('.task-panel .test-open'));
    expect(query('.pm-view-title').textContent).toBe('Moteur');
    expect(document.querySelector('.task-panel')).toBeNull();
    expect(query<HTMLTextAreaElement>('.observed textarea', item('c2')).value).toBe('dégâts = 30');
    expect(document.querySelector('[data-test-case-id="c1"] .observed')).toBeNull();
    expect(pmStore.focusTestCaseId).toBeNull();
  });

  it('asks before deleting, in an alert dialog named by its title that Escape closes', async () => {
    await board({ cases: [testCase('c1', { title: 'Tir' })] });
    await click(query('.kebab', item('c1')));
    await click(buttonByText('Supprimer définitivement'));
    const dialog = query('[role="alertdialog"]');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Supprimer définitivement ce cas de test ?');
    expect(dialog.textContent).toContain('« Tir » sera supprimé définitivement. Cette action est irréversible.');
    await press(document.body, 'Escape');
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    await click(query('.kebab', item('c1')));
    await click(buttonByText('Supprimer définitivement'));
    await click(buttonByText('Supprimer', query('[role="alertdialog"]')));
    expect(sent('pm_delete_test_case')).toEqual([{ id: 'c1' }]);
    expect(all('[data-test-case-id]')).toHaveLength(0);
  });
});
