import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The open workspace's access, switched per test (read-only hides every changing control).
const access = vi.hoisted(() => ({ locked: false }));
vi.mock('$lib/stores/sync-state.svelte', async (importOriginal) => {
  const original = await importOriginal<typeof import('$lib/stores/sync-state.svelte')>();
  const sync = new Proxy(original.remoteWorkspaceSync, {
    get: (target, key) => (key === 'activeStructureLocked' ? access.locked : Reflect.get(target, key))
  });
  return { ...original, remoteWorkspaceSync: sync, scheduleMetadataPush: () => {} };
});

import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { COLLAPSED_CATEGORIES_KEY } from './project-sidebar';
import ProjectSidebar from './ProjectSidebar.svelte';
import { createTaskDialog } from '../lazy-screens';

const NOW_S = Math.floor(Date.now() / 1000);
const workstream = (id: string, name: string, category: string | null, position: number) => ({
  id, name, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position, category
});
const task = (id: string, workstreamId: string | null, over: Record<string, unknown> = {}) => ({
  id, title: id, type_id: null, status: 'todo', workstream_id: workstreamId, milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: NOW_S,
  status_changed_at: NOW_S, number: 1, ...over
});
// Pistolet, then the category "Armes" (Fusil, Arc: their texts differ in case and spaces), Scie, then "Outils" (Marteau).
const workstreams = [
  workstream('pistolet', 'Pistolet', null, 0),
  workstream('fusil', 'Fusil', 'Armes', 1),
  workstream('arc', 'Arc', ' armes ', 2),
  workstream('scie', 'Scie', null, 3),
  workstream('marteau', 'Marteau', 'Outils', 4)
];
const tasks = [
  task('t1', 'fusil'),
  task('t2', 'fusil'),
  task('old', 'scie', { archived_at: NOW_S }),
  task('fresh', null),
  task('stale', null, { created_at: NOW_S - 8 * 86_400 })
];

type Handler = (payload: any) => unknown;
let fake: ReturnType<typeof tableTransport>;
let workspaceCount = 0;
let workspaceId = '';
async function mount(options: { locked?: boolean; table?: Record<string, Handler>; stored?: string; sameCase?: boolean } = {}) {
  access.locked = options.locked ?? false;
  // A workspace of its own per test: folded categories are kept per workspace for the page's run.
  workspaceId = `ws-${++workspaceCount}`;
  if (options.stored !== undefined) localStorage.setItem(COLLAPSED_CATEGORIES_KEY + workspaceId, options.stored);
  const handlers: Record<string, Handler> = {
    get_profile: () => ({ id: 'p-1' }),
    get_members: () => ({ owner: 'zoe', members: [{ username: 'zoe', display_name: 'Zoé', email: 'z@x', role: 'owner', profile_id: 'p-1' }] }),
    get_workspace_setting: ({ key }: { key: string }) => (key === 'pm.enabled' ? 'true' : null),
    pm_get_state: () => ({
      // Spelled alike, the stored categories are what a drop would write back.
      workstreams: structuredClone(workstreams).map((ws) => (options.sameCase && ws.category === ' armes ' ? { ...ws, category: 'Armes' } : ws)),
      tasks: structuredClone(tasks),
      task_statuses: [{ id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 }],
      milestones: [],
      task_types: [],
      disciplines: [],
      test_cases: [],
      links: [],
      test_case_bugs: []
    }),
    pm_take_notifications: () => [],
    pm_create_workstream: ({ name }: { name: string }) => workstream('nouveau', name, null, 9),
    pm_update_workstream: ({ id, name }: { id: string; name: string }) => ({ ...workstreams.find((ws) => ws.id === id)!, name }),
    pm_set_workstreams_category: () => null,
    pm_organize_workstreams: () => null,
    pm_archive_workstream: () => null,
    pm_delete_workstream: () => null,
    ...options.table
  };
  fake = tableTransport(handlers);
  setTransport(fake);
  activeWorkspace.markReady(workspaceId);
  await memberStore.load(workspaceId);
  pmStore.reset();
  await pmStore.load();
  pmStore.setSpace('project');
  render(ProjectSidebar, {});
  await settle();
}
const sent = (command: string) => fake.calls.filter((call) => call.command === command).map((call) => call.payload);
const changes = () => fake.calls.map((call) => call.command).filter((command) => /^pm_(create|update|set|organize|archive|delete)/.test(command));
const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const text = () => document.body.textContent ?? '';
const wsRow = (name: string) => {
  const row = all('[data-pm-ws]').find((candidate) => candidate.querySelector('.ws-name')?.textContent === name);
  if (!row) throw new Error(`pas de chantier « ${name} »`);
  return row;
};
const categoryRow = (name: string) => {
  const row = all('[data-pm-category]').find((candidate) => candidate.querySelector('.category-name')?.textContent === name);
  if (!row) throw new Error(`pas de catégorie « ${name} »`);
  return row;
};
/** The list as drawn: loose names, and categories as [name, count, shown members]. */
const drawn = () =>
  all('.ws-list:not(.members) > li').map((item) => {
    if (item.classList.contains('category-block')) {
      return [
        item.querySelector('.category-name')?.textContent,
        item.querySelector('.category-count')?.textContent,
        [...item.querySelectorAll('.members .ws-name')].map((name) => name.textContent)
      ];
    }
    return item.querySelector('.ws-name')?.textContent ?? (item.classList.contains('end-slot') ? '(fin)' : '?');
  });
async function chooseMenu(opener: HTMLElement, label: string) {
  await click(opener);
  await click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === label)!);
  await settle();
}

const pointer = (kind: string, y: number, button = 0) => new PointerEvent(kind, { bubbles: true, cancelable: true, button, clientX: 20, clientY: y });
/** Every row 30 px high at y = 100; the pointer ends over `under` at `y`, then the click that follows a release lands on the pressed row. */
async function drag(source: HTMLElement, under: () => Element | null, y: number) {
  for (const row of all('[data-pm-ws], [data-pm-category]')) {
    row.getBoundingClientRect = () => ({ top: 100, bottom: 130, left: 0, right: 200, width: 200, height: 30, x: 0, y: 100, toJSON() {} }) as DOMRect;
  }
  document.elementFromPoint = () => under();
  source.dispatchEvent(pointer('pointerdown', 100));
  window.dispatchEvent(pointer('pointermove', 103));
  window.dispatchEvent(pointer('pointermove', y));
  await settle();
  // Once more, now that the end slot is drawn.
  window.dispatchEvent(pointer('pointermove', y));
  await settle();
  const during = { bodyClass: document.body.classList.contains('pm-dragging'), ghost: document.querySelector('.pm-drag-ghost')?.textContent?.trim() };
  window.dispatchEvent(pointer('pointerup', y));
  source.querySelector<HTMLButtonElement>('button')!.click();
  await settle();
  await settle();
  return during;
}

const elementFromPoint = document.elementFromPoint;
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  document.elementFromPoint = elementFromPoint;
  document.body.classList.remove('pm-dragging');
  activeWorkspace.markClosed();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('project sidebar', () => {
  it('draws the task button, the views with the triage badge, and the workstreams grouped in one category per key', async () => {
    await mount();
    expect(buttonByText('Créer une tâche')).toBeTruthy();
    expect(all('.pm-nav-btn .pm-nav-label').map((label) => label.textContent)).toEqual([
      'Overview', 'Mes tâches', 'Bugs', 'À trier', 'Milestones', 'Ce qui traîne', 'Archive'
    ]);
    const badge = query('.pm-nav-btn .pm-badge');
    expect([badge.textContent, badge.classList.contains('stale')]).toEqual(['2', true]);
    expect(drawn()).toEqual(['Pistolet', ['Armes', '2', ['Fusil', 'Arc']], 'Scie', ['Outils', '1', ['Marteau']]]);
    expect([wsRow('Fusil'), wsRow('Scie')].map((row) => row.querySelector('.ws-dot')?.getAttribute('title'))).toEqual(['Actif', 'Dormant']);
    expect(query('button[title="Nouveau chantier"]')).toBeTruthy();
  });

  it('keeps the task dialog open through the double click that opened it', async () => {
    await mount();
    const button = buttonByText('Créer une tâche');
    // The dialog's module loads on first use: loaded here before the press.
    await createTaskDialog.load();
    button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    await settle();
    // The dialog's backdrop now lies under the pointer: the second press lands there.
    query('.task-dialog-backdrop').dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }));
    await settle();
    expect(document.querySelector('.task-dialog')).not.toBeNull();
    query('.task-dialog-backdrop').dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    await settle();
    expect(document.querySelector('.task-dialog')).toBeNull();
  });

  it('read-only: no task button, no "+", no menus, and a press drags nothing', async () => {
    await mount({ locked: true });
    expect(text()).not.toContain('Créer une tâche');
    expect(document.querySelector('button[title="Nouveau chantier"]')).toBeNull();
    expect(document.querySelector('.pm-menu-btn')).toBeNull();
    await drag(wsRow('Pistolet'), () => categoryRow('Outils'), 125);
    expect(changes()).toEqual([]);
    expect(pmStore.view).toEqual({ kind: 'workstream', id: 'pistolet' });
  });

  it('the views and workstream rows open their view, marked active', async () => {
    await mount();
    await click(buttonByText('Mes tâches'));
    expect(pmStore.view).toEqual({ kind: 'mine' });
    expect(query('.pm-nav-btn.active').textContent).toContain('Mes tâches');
    await click(wsRow('Arc').querySelector('button')!);
    expect(pmStore.view).toEqual({ kind: 'workstream', id: 'arc' });
    expect(wsRow('Arc').classList.contains('active')).toBe(true);
    expect(document.querySelector('.pm-nav-btn.active')).toBeNull();
  });

  it('a folded category hides its members, is remembered for the workspace and shows when it holds the shown workstream', async () => {
    await mount();
    await click(wsRow('Arc').querySelector('button')!);
    const toggle = categoryRow('Armes').querySelector<HTMLButtonElement>('.category-toggle')!;
    expect([toggle.title, toggle.getAttribute('aria-expanded')]).toEqual(['Réduire', 'true']);
    await click(toggle);
    expect([toggle.title, toggle.getAttribute('aria-expanded')]).toEqual(['Développer', 'false']);
    expect(drawn()[1]).toEqual(['Armes', '2', []]);
    expect(categoryRow('Armes').classList.contains('has-active')).toBe(true);
    expect(localStorage.getItem(COLLAPSED_CATEGORIES_KEY + workspaceId)).toBe('["armes"]');
    await click(toggle);
    expect(localStorage.getItem(COLLAPSED_CATEGORIES_KEY + workspaceId)).toBeNull();
  });

  it.each([
    ['a stored fold', '["outils"]', ['Marteau' /* hidden */]],
    ['a stored value that is not a list', '{"outils":true}', []]
  ])('%s is read when the workspace opens', async (_case, stored, hidden) => {
    await mount({ stored });
    const shownMembers = all('.members .ws-name').map((name) => name.textContent);
    for (const name of hidden) expect(shownMembers).not.toContain(name);
    expect(shownMembers).toContain('Fusil');
    if (hidden.length === 0) expect(shownMembers).toContain('Marteau');
  });

  it('creates a workstream from the typed text and opens it; Escape and an empty text do nothing', async () => {
    await mount();
    await click(query('button[title="Nouveau chantier"]'));
    let input = query<HTMLInputElement>('.pm-create-input');
    expect(input.placeholder).toBe('Pistolet, Armes|Pistolet…');
    await press(input, 'Escape');
    expect(document.querySelector('.pm-create-input')).toBeNull();
    await click(query('button[title="Nouveau chantier"]'));
    input = query<HTMLInputElement>('.pm-create-input');
    await type(input, '   ');
    await press(input, 'Enter');
    expect(sent('pm_create_workstream')).toEqual([]);
    await click(query('button[title="Nouveau chantier"]'));
    input = query<HTMLInputElement>('.pm-create-input');
    await type(input, ' Armes|Pistolet ');
    // A key moving in the text creates nothing.
    await press(input, 'ArrowLeft');
    expect([sent('pm_create_workstream'), document.querySelector('.pm-create-input')]).toEqual([[], input]);
    const enter = await press(input, 'Enter');
    input.dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(enter.defaultPrevented).toBe(true);
    expect(sent('pm_create_workstream')).toEqual([{ name: 'Armes|Pistolet', createdBy: 'zoe' }]);
    expect(pmStore.view).toEqual({ kind: 'workstream', id: 'nouveau' });
  });

  it("a workstream's menu is named \"Options\" and narrower than a category's, \"Options de la catégorie\"", async () => {
    await mount();
    const opened = async (opener: Element) => {
      await click(opener as HTMLElement);
      const box = query<HTMLElement>('[role="dialog"]');
      const seen = [box.getAttribute('aria-label'), box.style.minWidth];
      await press(document.body, 'Escape');
      return seen;
    };
    expect([await opened(wsRow('Scie').querySelector('.pm-menu-btn')!), await opened(categoryRow('Armes').querySelector('button[title="Options de la catégorie"]')!)]).toEqual([
      ['Options', '140px'],
      ['Options de la catégorie', '160px']
    ]);
  });

  it('renames a workstream once, whatever follows the Enter', async () => {
    await mount();
    await chooseMenu(wsRow('Scie').querySelector('.pm-menu-btn')!, 'Renommer');
    const input = query<HTMLInputElement>('.pm-rename-input');
    expect(input.value).toBe('Scie');
    await type(input, ' Outils|Scie ');
    await press(input, 'Enter');
    input.dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(sent('pm_update_workstream')).toEqual([{ id: 'scie', name: 'Outils|Scie', description: null }]);
  });

  // The native side reads the text after the bar as the name: « Armes| » names nothing.
  const blankName = 'le nom du chantier ne peut pas être vide';
  it.each<{ field: string; open: () => Promise<unknown>; selector: string; table: Record<string, Handler> }>([
    {
      field: 'a new workstream',
      open: () => click(query('button[title="Nouveau chantier"]')),
      selector: '.pm-create-input',
      table: { pm_create_workstream: () => Promise.reject(blankName) }
    },
    {
      field: 'a workstream renamed',
      open: () => chooseMenu(wsRow('Scie').querySelector('.pm-menu-btn')!, 'Renommer'),
      selector: '.pm-rename-input',
      table: { pm_update_workstream: () => Promise.reject(blankName) }
    }
  ])('$field refused comes back in its field with what was typed, the refusal told', async ({ open, selector, table }) => {
    await mount({ table });
    await open();
    await type(query<HTMLInputElement>(selector), 'Armes| ');
    await press(query<HTMLInputElement>(selector), 'Enter');
    await settle();
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual([blankName]);
    expect(document.querySelector<HTMLInputElement>(selector)?.value).toBe('Armes| ');
  });

  const fields = [
    { field: 'a new workstream', open: () => click(query('button[title="Nouveau chantier"]')), selector: '.pm-create-input', empty: '', command: 'pm_create_workstream' },
    {
      field: 'a workstream renamed',
      open: () => chooseMenu(wsRow('Scie').querySelector('.pm-menu-btn')!, 'Renommer'),
      selector: '.pm-rename-input',
      empty: 'Scie',
      command: 'pm_update_workstream'
    }
  ];
  const keyCases = [
    { key: 'ArrowLeft', composing: false, stays: true },
    { key: 'Enter', composing: true, stays: true },
    { key: 'Escape', composing: false, stays: false }
  ];
  it.each(fields.flatMap((field) => keyCases.map((keys) => ({ ...field, ...keys }))))(
    '$field: $key (composing: $composing) sends nothing and leaves the field open: $stays',
    async ({ open, selector, empty, command, key, composing, stays }) => {
      await mount();
      await open();
      await type(query<HTMLInputElement>(selector), 'Armes');
      query(selector).dispatchEvent(new KeyboardEvent('keydown', { key, isComposing: composing, bubbles: true, cancelable: true }));
      await settle();
      expect([document.querySelector<HTMLInputElement>(selector)?.value ?? null, sent(command)]).toEqual([stays ? 'Armes' : null, []]);
      if (stays) return;
      // Opened again, the field shows what it starts from, not what was typed and left.
      await open();
      expect(query<HTMLInputElement>(selector).value).toBe(empty);
    }
  );

  /** A refusal that comes once the test says so. */
  function heldRefusal() {
    let refuse = () => {};
    const handler = () => new Promise((_resolve, reject) => (refuse = () => reject(blankName)));
    return { handler, refuse: () => refuse() };
  }
  it.each([
    {
      meanwhile: 'the rename of another workstream',
      open: () => chooseMenu(wsRow('Pistolet').querySelector('.pm-menu-btn')!, 'Renommer'),
      selector: '.pm-rename-input'
    },
    { meanwhile: 'a new workstream again', open: () => click(query('button[title="Nouveau chantier"]')), selector: '.pm-create-input' }
  ])('a new workstream refused once the user opened $meanwhile leaves that field as the user left it', async ({ open, selector }) => {
    const held = heldRefusal();
    await mount({ table: { pm_create_workstream: held.handler } });
    await click(query('button[title="Nouveau chantier"]'));
    await type(query<HTMLInputElement>('.pm-create-input'), 'Armes| ');
    await press(query<HTMLInputElement>('.pm-create-input'), 'Enter');
    await open();
    await type(query<HTMLInputElement>(selector), 'Autre');
    held.refuse();
    await settle();
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual([blankName]);
    expect(all('.pm-create-input, .pm-rename-input').map((input) => [input.className.split(' ')[0], (input as HTMLInputElement).value])).toEqual([
      [selector.slice(1), 'Autre']
    ]);
  });

  // The refused text came back in its field over the one sent since, to be sent again from there.
  it.each([
    { meanwhile: 'another workstream made', open: () => click(query('button[title="Nouveau chantier"]')), selector: '.pm-create-input' },
    {
      meanwhile: 'another workstream renamed',
      open: () => chooseMenu(wsRow('Pistolet').querySelector('.pm-menu-btn')!, 'Renommer'),
      selector: '.pm-rename-input'
    }
  ])('a new workstream refused once $meanwhile opens no field, the refusal told', async ({ open, selector }) => {
    const held = heldRefusal();
    let made = 0;
    await mount({ table: { pm_create_workstream: (payload) => (made++ === 0 ? held.handler() : workstream('nouveau', payload.name, null, 9)) } });
    await click(query('button[title="Nouveau chantier"]'));
    await type(query<HTMLInputElement>('.pm-create-input'), 'Armes| ');
    await press(query<HTMLInputElement>('.pm-create-input'), 'Enter');
    await open();
    await type(query<HTMLInputElement>(selector), 'Autre');
    await press(query<HTMLInputElement>(selector), 'Enter');
    await settle();
    held.refuse();
    for (let i = 0; i < 4; i++) await settle();
    expect([toastStore.toasts.map((toast) => toast.message), all('.pm-create-input, .pm-rename-input'), changes()]).toEqual([
      [blankName],
      [],
      ['pm_create_workstream', selector === '.pm-create-input' ? 'pm_create_workstream' : 'pm_update_workstream']
    ]);
  });

  it('a rename refused once its workstream is gone opens no field, nor when the workstream comes back', async () => {
    const held = heldRefusal();
    await mount({ table: { pm_update_workstream: held.handler } });
    await chooseMenu(wsRow('Scie').querySelector('.pm-menu-btn')!, 'Renommer');
    await type(query<HTMLInputElement>('.pm-rename-input'), 'Armes| ');
    await press(query<HTMLInputElement>('.pm-rename-input'), 'Enter');
    // Archived elsewhere: the next read of the project no longer holds it; restored, the one after does.
    let gone = true;
    const call = fake.call.bind(fake);
    fake.call = async (command, ...rest) => {
      const answer = await call(command, ...rest);
      if (command !== 'pm_get_state' || !gone) return answer;
      const state = answer as { workstreams: { id: string }[] };
      return { ...state, workstreams: state.workstreams.filter((ws) => ws.id !== 'scie') };
    };
    await pmStore.load();
    held.refuse();
    await settle();
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual([blankName]);
    expect(document.querySelector('.pm-rename-input')).toBeNull();
    gone = false;
    await pmStore.load();
    await settle();
    expect(drawn()).toEqual(['Pistolet', ['Armes', '2', ['Fusil', 'Arc']], 'Scie', ['Outils', '1', ['Marteau']]]);
    expect(document.querySelector('.pm-rename-input')).toBeNull();
  });

  it.each([
    ['renamed', 'Renommer la catégorie', 'Armement', 'Enter', [{ ids: ['fusil', 'arc'], category: 'Armement' }]],
    ['renamed by leaving the field', 'Renommer la catégorie', 'Armement', 'blur', [{ ids: ['fusil', 'arc'], category: 'Armement' }]],
    ['renamed to nothing: nothing sent', 'Renommer la catégorie', '   ', 'Enter', []],
    ['dissolved', 'Dissoudre la catégorie', null, null, [{ ids: ['fusil', 'arc'], category: null }]]
  ])('a category %s', async (_case, label, typed, ends, expected) => {
    await mount();
    await chooseMenu(categoryRow('Armes').querySelector('button[title="Options de la catégorie"]')!, label);
    if (typed !== null) {
      const input = query<HTMLInputElement>('.pm-rename-input');
      expect(input.value).toBe('Armes');
      await type(input, typed);
      if (ends === 'Enter') await press(input, 'Enter');
      else input.dispatchEvent(new FocusEvent('blur'));
      await settle();
    }
    expect(sent('pm_set_workstreams_category')).toEqual(expected);
  });

  it('archiving asks with the count of live tasks, then archives', async () => {
    await mount();
    await chooseMenu(wsRow('Fusil').querySelector('.pm-menu-btn')!, 'Archiver');
    const dialog = query('[role="alertdialog"]');
    expect(dialog.querySelector('h2')?.textContent).toBe('Archiver « Fusil » ?');
    expect(dialog.textContent).toContain("Le chantier et ses 2 tâches partent dans l'Archive. Rien n'est supprimé : tout se restaure d'un clic.");
    await click(buttonByText('Archiver', dialog));
    await settle();
    expect(sent('pm_archive_workstream')).toEqual([{ id: 'fusil' }]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it.each([
    ['holding only an archived task', 'Scie', true, "Ce chantier contient encore des tâches ou des cas de test. Archivez-les ou supprimez-les d'abord — le chantier ne peut pas être supprimé tant qu'il n'est pas vide."],
    ['empty', 'Pistolet', false, 'Le chantier et ses liens vers le savoir seront supprimés définitivement. Cette action est irréversible.']
  ])('deleting a workstream %s', async (_case, name, disabled, message) => {
    await mount();
    await chooseMenu(wsRow(name).querySelector('.pm-menu-btn')!, 'Supprimer définitivement');
    const dialog = query('[role="alertdialog"]');
    expect(dialog.querySelector('h2')?.textContent).toBe(`Supprimer définitivement « ${name} » ?`);
    expect(dialog.textContent).toContain(message);
    const confirm = buttonByText('Supprimer', dialog);
    expect(confirm.disabled).toBe(disabled);
    await click(confirm);
    await settle();
    expect(sent('pm_delete_workstream')).toEqual(disabled ? [] : [{ id: 'pistolet' }]);
    // Deleted, the workstream leaves the list; every other stays.
    expect(drawn()).toEqual([...(disabled ? ['Pistolet'] : []), ['Armes', '2', ['Fusil', 'Arc']], 'Scie', ['Outils', '1', ['Marteau']]]);
  });
});

describe('dragging workstreams and categories', () => {
  const organized = () => sent('pm_organize_workstreams').map((payload) => (payload as { items: { id: string; category: string | null }[] }).items);

  it('a loose workstream dropped on the lower half of a member joins its category after it; the ending click opens nothing', async () => {
    await mount();
    const during = await drag(wsRow('Pistolet'), () => wsRow('Arc'), 125);
    expect(during).toEqual({ bodyClass: true, ghost: 'Pistolet' });
    expect(document.body.classList.contains('pm-dragging')).toBe(false);
    expect(organized()).toEqual([
      [
        { id: 'fusil', category: 'Armes' },
        { id: 'arc', category: 'Armes' },
        { id: 'pistolet', category: 'Armes' },
        { id: 'scie', category: null },
        { id: 'marteau', category: 'Outils' }
      ]
    ]);
    expect(pmStore.view).toEqual({ kind: 'board' });
    expect(drawn()).toEqual([['Armes', '3', ['Fusil', 'Arc', 'Pistolet']], 'Scie', ['Outils', '1', ['Marteau']]]);
  });

  // A click that comes while the drag runs (a key pressed on the focused row) is the drag's, not the row's.
  it('while a drag runs, a click on a workstream or a category opens and folds nothing', async () => {
    await mount();
    const shown = () => ({ view: pmStore.view, open: all('.category-toggle').map((toggle) => toggle.getAttribute('aria-expanded')) });
    const before = shown();
    const source = wsRow('Scie');
    source.dispatchEvent(pointer('pointerdown', 100));
    window.dispatchEvent(pointer('pointermove', 140));
    await settle();
    expect(document.querySelector('.pm-drag-ghost')?.textContent?.trim()).toBe('Scie');
    source.querySelector<HTMLButtonElement>('button')!.click();
    categoryRow('Outils').querySelector<HTMLButtonElement>('.category-toggle')!.click();
    await settle();
    expect(shown()).toEqual(before);
    window.dispatchEvent(pointer('pointercancel', 140));
    await settle();
  });

  it('a workstream dropped on the lower two thirds of a folded category goes last in it and unfolds it', async () => {
    await mount({ stored: '["outils"]' });
    await drag(wsRow('Scie'), () => categoryRow('Outils'), 111);
    expect(organized()).toEqual([
      [
        { id: 'pistolet', category: null },
        { id: 'fusil', category: 'Armes' },
        { id: 'arc', category: 'Armes' },
        { id: 'marteau', category: 'Outils' },
        { id: 'scie', category: 'Outils' }
      ]
    ]);
    expect(localStorage.getItem(COLLAPSED_CATEGORIES_KEY + workspaceId)).toBeNull();
    expect(drawn()[2]).toEqual(['Outils', '2', ['Marteau', 'Scie']]);
  });

  it('a category dropped on one of its own members does nothing; on the lower half of another it lands just after it', async () => {
    await mount();
    await drag(categoryRow('Armes'), () => wsRow('Arc'), 125);
    expect(organized()).toEqual([]);
    await drag(categoryRow('Armes'), () => categoryRow('Outils'), 116);
    expect(organized().map((items) => items.map((item) => item.id))).toEqual([['pistolet', 'scie', 'marteau', 'fusil', 'arc']]);
  });

  it.each([
    ['a drop that changes nothing', (): Element => categoryRow('Armes'), 105, 'Pistolet', false],
    ['a member dropped where it stands', (): Element => wsRow('Fusil'), 125, 'Arc', false],
    ['a move under 5 px', (): Element => wsRow('Marteau'), 104, 'Pistolet', true],
    ['a drop over nothing', (): Element => document.body, 125, 'Pistolet', false]
  ])('%s sends nothing', async (_case, under, y, name, opens) => {
    await mount({ sameCase: true });
    await drag(wsRow(name), under, y);
    expect(changes()).toEqual([]);
    expect(pmStore.view).toEqual(opens ? { kind: 'workstream', id: 'pistolet' } : { kind: 'board' });
  });

  it('the end slot takes a workstream last, out of its category', async () => {
    await mount();
    let slot: Element | null = null;
    await drag(wsRow('Fusil'), () => (slot ??= document.querySelector('[data-pm-end]')), 125);
    expect(organized().map((items) => items.map((item) => [item.id, item.category]))).toEqual([
      [['pistolet', null], ['arc', 'Armes'], ['scie', null], ['marteau', 'Outils'], ['fusil', null]]
    ]);
  });

  it('a refused arrangement is put back and its error shown', async () => {
    await mount({ table: { pm_organize_workstreams: () => Promise.reject('ordre refusé') } });
    await drag(wsRow('Pistolet'), () => wsRow('Arc'), 125);
    expect(drawn()).toEqual(['Pistolet', ['Armes', '2', ['Fusil', 'Arc']], 'Scie', ['Outils', '1', ['Marteau']]]);
  });
});
