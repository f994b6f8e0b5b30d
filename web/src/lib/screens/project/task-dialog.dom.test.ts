import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import CreateTaskDialog from './CreateTaskDialog.svelte';

const workstream = (id: string, name: string, position: number) => ({
  id, name, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position, category: null
});
const taskTypes = [
  { id: 'bug', name: 'Bug', color: '#c00', position: 0 },
  { id: 't', name: 'Tâche', color: '#0a0', position: 1 }
];
const state = (over: Record<string, unknown> = {}) => ({
  workstreams: [workstream('w1', 'Pistolet', 0)],
  tasks: [],
  task_statuses: [{ id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 }],
  milestones: [
    { id: 'm1', name: 'Alpha', due_date: '2026-05-01', closed_at: null, closed_done: null, closed_total: null, archived_at: null, created_at: 1 },
    { id: 'm0', name: 'Fermée', due_date: '2026-01-01', closed_at: 5, closed_done: 1, closed_total: 1, archived_at: null, created_at: 1 }
  ],
  task_types: taskTypes,
  disciplines: [
    { id: 'd1', name: 'Code', color: 'red;background:url(x)', position: 0 },
    { id: 'd2', name: 'Art', color: '#00f', position: 1 }
  ],
  test_cases: [],
  links: [],
  test_case_bugs: [],
  ...over
});
const createdTask = (title: string) => ({
  id: 'task-1', title, type_id: 't', status: 'todo', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: 1,
  status_changed_at: 1, number: 1
});

type Handler = (payload: any) => unknown;
let fake: ReturnType<typeof tableTransport>;
async function world(pm: Record<string, unknown> = {}, table: Record<string, Handler> = {}) {
  const handlers: Record<string, Handler> = {
    get_profile: () => ({ id: 'p-1' }),
    get_members: () => ({
      owner: 'zoe',
      members: [
        { username: 'zoe', display_name: 'Zoé', email: 'z@x', role: 'owner', profile_id: 'p-1' },
        { username: 'max', display_name: '', email: 'm@x', role: 'editor', profile_id: null }
      ]
    }),
    get_workspace_setting: ({ key }: { key: string }) => (key === 'pm.enabled' ? 'true' : null),
    pm_get_state: () => state(pm),
    pm_take_notifications: () => [],
    pm_create_task: ({ new: task }: { new: { title: string } }) => createdTask(task.title),
    pm_update_task: ({ id }: { id: string }) => ({ ...createdTask('x'), id }),
    insert_content_update: () => null,
    ...table
  };
  fake = tableTransport(handlers);
  setTransport(fake);
  activeWorkspace.markReady('ws');
  await memberStore.load('ws');
  pmStore.reset();
  await pmStore.load();
}
const sent = (command: string) => fake.calls.filter((call) => call.command === command).map((call) => call.payload as Record<string, unknown>);
const changes = () => fake.calls.map((call) => call.command).filter((command) => command.startsWith('pm_') && command !== 'pm_get_state' && command !== 'pm_state_revision' && command !== 'pm_take_notifications' || command === 'insert_content_update');

function open(props: { initialWorkstreamId?: string } = {}) {
  const onclose = vi.fn();
  render(CreateTaskDialog, { ...props, onclose });
  return onclose;
}
const field = <E extends HTMLElement>(selector: string) => query<E>(`.task-dialog ${selector}`);
const createButton = () => buttonByText('Créer');
async function choose(select: HTMLSelectElement, value: string) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  await settle();
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  activeWorkspace.markClosed();
  vi.restoreAllMocks();
});

describe('task creation dialog', () => {
  it('opens named, on "Tâche", in triage, focused on its title; types offered after "—"', async () => {
    await world();
    open();
    const dialog = query('[role="dialog"]');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Créer une tâche');
    expect(document.activeElement).toBe(field('.title-input'));
    const types = field<HTMLSelectElement>('.type-select');
    expect([...types.options].map((o) => o.textContent)).toEqual(['—', 'Bug', 'Tâche']);
    expect(types.value).toBe('t');
    expect(field<HTMLSelectElement>('.workstream-select').value).toBe('');
    expect(document.body.textContent).toContain('Sans chantier, la tâche atterrit dans « À trier ».');
    // Only open milestones; members by display name, else user name.
    expect([...field<HTMLSelectElement>('.milestone-select').options].map((o) => o.textContent)).toEqual(['Aucune', 'Alpha']);
    expect([...field<HTMLSelectElement>('.assignee-select').options].map((o) => [o.value, o.textContent])).toEqual([
      ['', 'Personne'], ['zoe', 'Zoé'], ['max', 'max']
    ]);
    // A peer's colour that is not a plain colour never reaches the style.
    const chips = [...document.querySelectorAll<HTMLElement>('.discipline-chip')];
    expect(chips.map((chip) => chip.style.getPropertyValue('--chip-color'))).toEqual(['var(--text-muted)', '#00f']);
  });

  it.each([
    ['no type named "Tâche": the first', [taskTypes[0]], 'bug'],
    ['no types at all: "—"', [], '']
  ])('%s', async (_case, types, expected) => {
    await world({ task_types: types });
    open();
    expect(field<HTMLSelectElement>('.type-select').value).toBe(expected);
  });

  it('a project without disciplines offers no discipline field', async () => {
    await world({ disciplines: [] });
    open();
    expect([...document.querySelectorAll('.task-dialog .field-label')].map((label) => label.textContent)).not.toContain('Disciplines');
    cleanup();
    await world();
    open();
    expect([...document.querySelectorAll('.task-dialog .field-label')].map((label) => label.textContent)).toContain('Disciplines');
  });

  it('a title alone sends one command, with no change and no description, then closes', async () => {
    await world();
    const onclose = open();
    await type(field<HTMLInputElement>('.title-input'), '  Écrire la doc  ');
    await click(createButton());
    await settle();
    expect(changes()).toEqual(['pm_create_task']);
    expect(sent('pm_create_task')[0]).toEqual({ new: { title: 'Écrire la doc', type_id: 't', workstream_id: null, deadline: null, author: 'zoe' } });
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('a workstream needs a deadline; back in triage none is needed and none is sent', async () => {
    await world();
    open();
    await type(field<HTMLInputElement>('.title-input'), 'Régler');
    expect(createButton().disabled).toBe(false);
    await choose(field<HTMLSelectElement>('.workstream-select'), 'w1');
    expect(createButton().disabled).toBe(true);
    expect(document.body.textContent).toContain('Deadline — pour quand ?');
    await click(field('.date-button'));
    await click(buttonByText("Aujourd'hui"));
    expect(createButton().disabled).toBe(false);
    await choose(field<HTMLSelectElement>('.workstream-select'), '');
    await click(createButton());
    await settle();
    expect(sent('pm_create_task')[0]).toMatchObject({ new: { workstream_id: null, deadline: null } });
  });

  it('every field filled: the creation, one change with the filled fields, then the description', async () => {
    await world();
    const onclose = open({ initialWorkstreamId: 'w1' });
    expect(field<HTMLSelectElement>('.workstream-select').value).toBe('w1');
    await type(field<HTMLInputElement>('.title-input'), 'Régler le recul');
    await click(field('.date-button'));
    await click(buttonByText("Aujourd'hui"));
    await choose(field<HTMLSelectElement>('.assignee-select'), 'max');
    await choose(field<HTMLSelectElement>('.milestone-select'), 'm1');
    await click(buttonByText('Art'));
    const criterion = field<HTMLInputElement>('.criterion-input');
    await type(criterion, '  Testé en jeu ');
    expect((await press(criterion, 'Enter')).defaultPrevented).toBe(true);
    await type(criterion, 'Relu');
    await press(criterion, 'Enter');
    await click(buttonByText('Retirer', document.querySelectorAll('.criterion')[1]));
    expect(criterion.value).toBe('');
    const editor = (field('.description .ProseMirror') as HTMLElement & { editor: { commands: { setContent(html: string): void } } }).editor;
    editor.commands.setContent('<p>Le <strong>recul</strong> est trop fort.</p>');
    await click(createButton());
    await settle();

    expect(changes()).toEqual(['pm_create_task', 'pm_update_task', 'insert_content_update']);
    const created = sent('pm_create_task')[0] as { new: { workstream_id: string; deadline: string } };
    expect(created.new.workstream_id).toBe('w1');
    expect(created.new.deadline).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    const update = sent('pm_update_task')[0] as { id: string; update: Record<string, string>; actor: string };
    expect(update.id).toBe('task-1');
    expect(update.actor).toBe('zoe');
    expect(update.update.assignee).toBe('max');
    expect(update.update.milestone_id).toBe('m1');
    expect(update.update.disciplines).toBe('["d2"]');
    expect(JSON.parse(update.update.checklist)).toEqual([{ id: expect.any(String), text: 'Testé en jeu', done: false }]);
    const seed = sent('insert_content_update')[0] as { targetId: string; updateBytes: number[] };
    expect(seed.targetId).toBe('task-1');
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Uint8Array.from(seed.updateBytes));
    expect(doc.getXmlFragment(RICH_TEXT_ROOT).toString()).toContain('recul');
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('a refused creation keeps the dialog open with what was typed, and the error shown', async () => {
    await world({}, { pm_create_task: () => Promise.reject('titre refusé par le serveur') });
    const onclose = open();
    await type(field<HTMLInputElement>('.title-input'), 'Écrire');
    await type(field<HTMLInputElement>('.criterion-input'), 'Relu');
    await press(field('.criterion-input'), 'Enter');
    await click(createButton());
    await settle();
    expect(onclose).not.toHaveBeenCalled();
    expect(field<HTMLInputElement>('.title-input').value).toBe('Écrire');
    expect(document.querySelectorAll('.criterion')).toHaveLength(1);
    expect(createButton().disabled).toBe(false);
    expect(changes()).toEqual(['pm_create_task']);
    expect(toastStore.toasts.some((toast) => toast.message.includes('titre refusé par le serveur'))).toBe(true);
  });

  // After the task is made, a refused step keeps the dialog with what it still has to store, the reason shown;
  // "Créer" again stores only that, on the same task, and then closes.
  it.each([
    ['the change', 'pm_update_task', 'Assigné inconnu.', ['pm_create_task', 'pm_update_task'], 'Assigné inconnu.', ['pm_update_task', 'insert_content_update']],
    [
      'the description', 'insert_content_update', 'Contenu trop grand.', ['pm_create_task', 'pm_update_task', 'insert_content_update'],
      'La description de la tâche n’a pas été enregistrée : Contenu trop grand.', ['insert_content_update']
    ]
  ])('%s refused after the task is made keeps the dialog and what was typed; "Créer" again stores the rest on the same task', async (_step, command, reason, first, told, then) => {
    let refuse = true;
    const ok = command === 'pm_update_task' ? ({ id }: { id: string }) => ({ ...createdTask('x'), id }) : () => null;
    await world({}, { [command]: (payload: unknown) => (refuse ? Promise.reject(reason) : ok(payload as { id: string })) });
    const onclose = open();
    await type(field<HTMLInputElement>('.title-input'), 'Écrire');
    await type(field<HTMLInputElement>('.criterion-input'), 'Relu');
    await press(field('.criterion-input'), 'Enter');
    const host = field('.description .ProseMirror') as HTMLElement & { editor: { commands: { setContent(html: string): void }; getText(): string } };
    host.editor.commands.setContent('<p>Étapes pour reproduire</p>');
    await click(createButton());
    await settle();
    expect(changes()).toEqual(first);
    expect(onclose).not.toHaveBeenCalled();
    expect(toastStore.toasts.map((toast) => [toast.message, toast.type])).toContainEqual([told, 'error']);
    expect(document.querySelectorAll('.criterion')).toHaveLength(1);
    expect(host.editor.getText()).toBe('Étapes pour reproduire');
    // The task is made: what it was made with no longer changes, nor its change once stored; a refused change stays to mend.
    expect(field<HTMLInputElement>('.title-input').disabled).toBe(true);
    const changeStored = command === 'insert_content_update';
    expect([field<HTMLSelectElement>('.assignee-select').disabled, field<HTMLInputElement>('.criterion-input').disabled]).toEqual([changeStored, changeStored]);
    expect(createButton().disabled).toBe(false);
    refuse = false;
    await click(createButton());
    await settle();
    expect(changes()).toEqual([...first, ...then]);
    expect(sent('insert_content_update').map((payload) => payload.targetId)).toEqual(then.length === 2 ? ['task-1'] : ['task-1', 'task-1']);
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('Escape while the task is being written leaves the dialog until it is done', async () => {
    let finish: (task: unknown) => void = () => {};
    await world({}, { pm_create_task: ({ new: task }: { new: { title: string } }) => new Promise((resolve) => (finish = () => resolve(createdTask(task.title)))) });
    const onclose = open();
    await type(field<HTMLInputElement>('.title-input'), 'Écrire');
    await click(createButton());
    await press(field('.title-input'), 'Escape');
    expect(onclose).not.toHaveBeenCalled();
    finish(null);
    await settle();
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('Enter again while the task is being made, or in an empty title, makes no other task', async () => {
    let finish: () => void = () => {};
    await world({}, { pm_create_task: ({ new: task }: { new: { title: string } }) => new Promise((resolve) => (finish = () => resolve(createdTask(task.title)))) });
    open();
    const title = field<HTMLInputElement>('.title-input');
    await press(title, 'Enter');
    await type(title, 'Écrire');
    await press(title, 'Enter');
    await press(title, 'Enter');
    finish();
    await settle();
    expect(sent('pm_create_task')).toHaveLength(1);
  });

  it('Enter in the title creates, unless it ends a composition', async () => {
    await world();
    open();
    const title = field<HTMLInputElement>('.title-input');
    await type(title, 'かな');
    title.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));
    await settle();
    expect(sent('pm_create_task')).toHaveLength(0);
    const enter = await press(title, 'Enter');
    await settle();
    expect(enter.defaultPrevented).toBe(true);
    expect(sent('pm_create_task')).toHaveLength(1);
  });

  it.each([
    ['Escape in the title', () => press(field('.title-input'), 'Escape')],
    ['Escape in the criterion field', () => press(field('.criterion-input'), 'Escape')],
    ['the backdrop', () => click(query('.task-dialog-backdrop'))],
    ['"Fermer"', () => click(query('.task-dialog button[title="Fermer"]'))],
    ['"Annuler"', () => click(buttonByText('Annuler'))]
  ])('%s closes without creating', async (_case, act) => {
    await world();
    const onclose = open();
    await type(field<HTMLInputElement>('.title-input'), 'Écrire');
    await act();
    expect(onclose).toHaveBeenCalledTimes(1);
    expect(sent('pm_create_task')).toHaveLength(0);
  });

  it('Escape in the description keeps the dialog and what was written; Ctrl+Z there undoes the typing', async () => {
    await world();
    const onclose = open();
    const host = field('.description .ProseMirror') as HTMLElement & { editor: { commands: { insertContent(text: string): void }; getText(): string } };
    host.focus();
    host.editor.commands.insertContent('Étapes pour reproduire');
    await settle();
    await press(host, 'Escape');
    expect(onclose).not.toHaveBeenCalled();
    expect(host.editor.getText()).toBe('Étapes pour reproduire');
    const undo = new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, metaKey: /Mac/.test(navigator.platform), bubbles: true, cancelable: true });
    host.dispatchEvent(undo);
    await settle();
    expect(undo.defaultPrevented).toBe(true);
    expect(host.editor.getText()).toBe('');
  });

  it('is drawn at the top of the page, focused on its title', async () => {
    await world();
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    render(CreateTaskDialog, { onclose: () => {} });
    await settle();
    const dialog = query('[role="dialog"][aria-modal="true"]');
    expect(dialog.parentElement?.parentElement).toBe(document.body);
    expect(document.activeElement).toBe(field('.title-input'));
    cleanup();
  });

  it('a click inside the panel does not close it', async () => {
    await world();
    const onclose = open();
    await click(query('.task-dialog'));
    expect(onclose).not.toHaveBeenCalled();
  });
});
