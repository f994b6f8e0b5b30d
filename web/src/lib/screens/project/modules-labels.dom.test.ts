import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import type { PmDiscipline, PmTask, PmTaskType } from '$lib/api/commands/pm';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import LabelsDialog from './LabelsDialog.svelte';
import ModulesDialog from './ModulesDialog.svelte';

// ---- a workspace with the project module, over the fake command table ---------------------------

const member = (username: string, email: string, role: string) => ({ username, display_name: username, email, role, profile_id: null });
const entry = (id: string, serverUrl: string | null = null) => ({
  id, name: id, db_path: '', server_url: serverUrl, auth_token: null, last_opened: 1, position: 0
});
const type_ = (id: string, name: string, position: number, color = '#6b7fd7'): PmTaskType => ({ id, name, color, position });
const task = (id: string, typeId: string | null, disciplines: string[] = []): PmTask => ({
  id, title: id, type_id: typeId, status: 's-todo', workstream_id: null, milestone_id: null, disciplines: JSON.stringify(disciplines),
  deadline: null, assignee: null, checklist: '[]', author: 'ana', validated_by: null, archived_at: null, position: 0,
  created_at: 1, status_changed_at: 1, number: 1
});

type World = {
  settings: Record<string, string>;
  types: PmTaskType[];
  disciplines: PmDiscipline[];
  tasks: PmTask[];
};

const worldOf = (over: Partial<World> = {}): World => ({
  settings: { 'pm.enabled': 'true' },
  types: [type_('t-tache', 'Tâche', 0), type_('t-bug', 'Bug', 1, '#d76b6b'), type_('t-doc', 'Doc', 2, 'red;background:url(x)')],
  disciplines: [type_('d-front', 'Front', 0, '#6bd78f'), type_('d-back', 'Back', 1, '#d7b96b')],
  tasks: [task('k1', 't-bug', ['d-front']), task('k2', 't-bug'), { ...task('k3', 't-bug'), archived_at: 5 }, task('k4', 't-tache')],
  ...over
});

const upsertIn = <T extends { id: string }>(list: T[], record: T) => {
  const at = list.findIndex((known) => known.id === record.id);
  if (at >= 0) list[at] = record;
  else list.push(record);
};

// The payloads as the commands send them.
type Handler = (payload: any) => unknown;

async function openWorkspace(options: { world?: World; role?: string; workspace?: string; table?: Record<string, Handler> } = {}) {
  const world = options.world ?? worldOf();
  const workspace = options.workspace ?? 'ws-1';
  const table: Record<string, Handler> = {
    app_list_workspaces: () => [entry('ws-1'), entry('ws-r', 'ws://h:3001')],
    get_preferences: () => ({ profile: { name: 'Ana', username: 'ana', email: 'a@x.fr' } }),
    get_profile: () => ({ id: 'p-1', name: 'Ana', email: 'a@x.fr', avatar: null, color: '' }),
    get_members: () => ({ owner: 'olga', members: [member('olga', 'o@x.fr', 'owner'), member('ana', 'a@x.fr', options.role ?? 'owner')] }),
    get_workspace_setting: ({ key }) => world.settings[key as string] ?? null,
    set_workspace_setting: ({ key, value }) => void (world.settings[key as string] = value as string),
    pm_enable_module: () => void (world.settings['pm.enabled'] = 'true'),
    pm_get_state: () => ({ task_types: structuredClone(world.types), disciplines: structuredClone(world.disciplines), tasks: structuredClone(world.tasks) }),
    pm_take_notifications: () => [],
    pm_upsert_task_type: ({ taskType }) => upsertIn(world.types, taskType as PmTaskType),
    pm_upsert_discipline: ({ discipline }) => upsertIn(world.disciplines, discipline as PmDiscipline),
    pm_delete_task_type: ({ id, fallbackId }) => {
      world.types = world.types.filter((known) => known.id !== id);
      for (const t of world.tasks) if (t.type_id === id) t.type_id = (fallbackId as string | null) ?? null;
    },
    pm_delete_discipline: ({ id }) => {
      world.disciplines = world.disciplines.filter((known) => known.id !== id);
    },
    ...options.table
  };
  const fake = tableTransport(table as Record<string, CommandHandler>);
  setTransport(fake);
  await preferencesStore.load();
  await workspaceRegistry.loadWorkspaces();
  workspaceRegistry.repoPath = workspace;
  activeWorkspace.markReady(workspace);
  await memberStore.load(workspace);
  await pmStore.load();
  return { world, fake, sent: (command: string) => fake.calls.filter((call) => call.command === command).map((call) => call.payload) };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  pmStore.reset();
  for (const id of ['ws-1', 'ws-r']) memberStore.invalidate(id);
  remoteWorkspaceSync.setMyRole('ws-r', null);
  activeWorkspace.markClosed();
  workspaceRegistry.repoPath = '';
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  vi.restoreAllMocks();
});

const all = <E extends HTMLElement = HTMLElement>(selector: string, root: ParentNode = document) => [...root.querySelectorAll<E>(selector)];
const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
const byLabel = <E extends HTMLElement = HTMLButtonElement>(label: string) => query<E>(`[aria-label="${label}"]`);
const deferred = () => {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
};

// ---- modules -------------------------------------------------------------------------------------

function mountModules() {
  const onclose = vi.fn();
  const onManageLabels = vi.fn();
  render(ModulesDialog, { onclose, onManageLabels });
  return { onclose, onManageLabels };
}

/** Every switch as "label: on|off (disabled)". */
const switches = () =>
  all<HTMLButtonElement>('[role="switch"]').map(
    (s) => `${s.getAttribute('aria-label')}: ${s.getAttribute('aria-checked') === 'true' ? 'on' : 'off'}${s.disabled ? ' (disabled)' : ''}`
  );

describe('the modules dialog', () => {
  it('is a modal named "Modules du workspace" that Escape, the backdrop and "Fermer" close', async () => {
    await openWorkspace();
    const { onclose } = mountModules();
    const dialog = query('[role="dialog"]');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('aria-label')).toBe('Modules du workspace');
    expect(dialog.contains(document.activeElement)).toBe(true);
    await press(dialog, 'Escape');
    await click(query('.modules-backdrop'));
    await click(dialog);
    await click(byLabel('Fermer'));
    expect(onclose).toHaveBeenCalledTimes(3);
  });

  it('with the module off shows only its row; switching it on shows the stored features', async () => {
    const { sent } = await openWorkspace({ world: worldOf({ settings: { 'pm.milestones': 'false' } }) });
    mountModules();
    expect(switches()).toEqual(['Activer la gestion de projet: off']);
    expect(document.body.textContent).not.toContain('Gérer les types et disciplines…');
    await click(byLabel('Activer la gestion de projet'));
    expect(sent('pm_enable_module')).toHaveLength(1);
    expect(switches()).toEqual([
      'Désactiver la gestion de projet: on',
      'Validation par un tiers: on',
      'Milestones: off',
      'Cas de test: on'
    ]);
    expect(all('.feature-switch').map((s) => s.title)).toEqual([
      'Désactiver : Validation par un tiers',
      'Activer : Milestones',
      'Désactiver : Cas de test'
    ]);
  });

  it('a member who is not the owner sees every switch disabled and the owner note, and changes nothing', async () => {
    const { sent } = await openWorkspace({ role: 'member' });
    mountModules();
    expect(switches()).toEqual([
      'Désactiver la gestion de projet: on (disabled)',
      'Validation par un tiers: on (disabled)',
      'Milestones: on (disabled)',
      'Cas de test: on (disabled)'
    ]);
    expect(document.body.textContent).toContain('Les réglages du module sont réservés au propriétaire du workspace.');
    for (const s of all('[role="switch"]')) await click(s);
    expect(sent('set_workspace_setting')).toEqual([]);
    expect(pmStore.enabled).toBe(true);
  });

  it('a feature switch writes its setting; switching the module off keeps only its row and leaves the project space', async () => {
    const { sent } = await openWorkspace();
    mountModules();
    expect(document.body.textContent).not.toContain('réservés au propriétaire');
    pmStore.setSpace('project');
    await click(byLabel('Cas de test'));
    expect(pmStore.testCasesEnabled).toBe(false);
    expect(byLabel('Cas de test').title).toBe('Activer : Cas de test');
    await click(byLabel('Désactiver la gestion de projet'));
    expect(sent('set_workspace_setting')).toEqual([
      { key: 'pm.test_cases', value: 'false' },
      { key: 'pm.enabled', value: 'false' }
    ]);
    expect(pmStore.space).toBe('content');
    expect(switches()).toEqual(['Activer la gestion de projet: off']);
  });

  it.each([
    ['validation', 'Validation par un tiers'],
    ['milestones', 'Milestones'],
    ['test_cases', 'Cas de test']
  ])('a feature stored off (pm.%s) shows its own switch off, and that switch alone turns it on', async (key, name) => {
    const { sent } = await openWorkspace({ world: worldOf({ settings: { 'pm.enabled': 'true', [`pm.${key}`]: 'false' } }) });
    mountModules();
    const names = ['Validation par un tiers', 'Milestones', 'Cas de test'];
    expect(switches().slice(1)).toEqual(names.map((feature) => `${feature}: ${feature === name ? 'off' : 'on'}`));
    await click(byLabel(name));
    expect(sent('set_workspace_setting')).toEqual([{ key: `pm.${key}`, value: 'true' }]);
    expect(switches().slice(1)).toEqual(names.map((feature) => `${feature}: on`));
  });

  it('the module switch is disabled while it works; a refusal shows its text and keeps the state', async () => {
    const gate = deferred();
    await openWorkspace({
      world: worldOf({ settings: {} }),
      table: {
        pm_enable_module: async () => {
          await gate.promise;
          throw 'Le module ne peut pas être activé.';
        }
      }
    });
    mountModules();
    await click(byLabel('Activer la gestion de projet'));
    expect(byLabel('Activer la gestion de projet').disabled).toBe(true);
    gate.resolve();
    await settle();
    expect(toasts()).toEqual(['error: Le module ne peut pas être activé.']);
    expect(switches()).toEqual(['Activer la gestion de projet: off']);
  });

  it('"Gérer les types et disciplines…" hands over', async () => {
    await openWorkspace();
    const { onManageLabels, onclose } = mountModules();
    await click(buttonByText('Gérer les types et disciplines…'));
    expect(onManageLabels).toHaveBeenCalledTimes(1);
    expect(onclose).not.toHaveBeenCalled();
  });
});

// ---- labels --------------------------------------------------------------------------------------

function mountLabels() {
  const onclose = vi.fn();
  render(LabelsDialog, { onclose });
  return { onclose };
}

const section = (kind: 'type' | 'discipline') => query(`.label-section[data-kind="${kind}"]`);
const names = (kind: 'type' | 'discipline') => [...section(kind).querySelectorAll('.label-name')].map((b) => b.textContent);
const addField = (kind: 'type' | 'discipline') => query<HTMLInputElement>('.label-add', section(kind));
async function add(kind: 'type' | 'discipline', text: string) {
  await type(addField(kind), text);
  return press(addField(kind), 'Enter');
}
const nameButton = (name: string) => all('.label-name').find((b) => b.textContent === name)!;
const confirmText = () => query('.confirm-text').textContent;

describe('the task types and disciplines dialog', () => {
  it('lists both sorted by position; a peer colour reaches a dot only when it is a plain colour', async () => {
    await openWorkspace({ world: worldOf({ types: [type_('b', 'Bug', 4, '#D76B6B'), type_('a', 'Tâche', 1), type_('c', 'Doc', 2, 'red;background:url(x)')] }) });
    mountLabels();
    const dialog = query('[role="dialog"]');
    expect(dialog.getAttribute('aria-label')).toBe('Types et disciplines');
    expect(names('type')).toEqual(['Tâche', 'Doc', 'Bug']);
    expect(names('discipline')).toEqual(['Front', 'Back']);
    expect((['type', 'discipline'] as const).map((kind) => [query('h3', section(kind)).textContent, addField(kind).getAttribute('aria-label')])).toEqual([
      ['Types de tâches', 'Ajouter un type de tâche'],
      ['Disciplines', 'Ajouter une discipline']
    ]);
    const dots = all('.label-dot', section('type'));
    expect(dots.map((dot) => dot.getAttribute('aria-label'))).toEqual(['Couleur de Tâche', 'Couleur de Doc', 'Couleur de Bug']);
    expect(dots[1].getAttribute('style') ?? '').not.toContain('url');
    expect(dots[2].style.background.toLowerCase()).toContain('#d76b6b');
  });

  it('adds with Enter: trimmed, the next palette colour (the eleventh takes the first again), after the last position', async () => {
    const ten = Array.from({ length: 10 }, (_, i) => type_(`t${i}`, `Type ${i}`, i * 2));
    const { sent } = await openWorkspace({ world: worldOf({ types: ten, disciplines: [] }) });
    mountLabels();
    // The other keys, and an Enter that ends a composition, add nothing.
    await type(addField('type'), 'Rec');
    await press(addField('type'), 'e');
    addField('type').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true }));
    await settle();
    expect(sent('pm_upsert_task_type')).toEqual([]);
    const enter = await add('type', '  Recette  ');
    expect(enter.defaultPrevented).toBe(true);
    await add('type', '   ');
    await add('discipline', 'Design');
    expect(sent('pm_upsert_task_type').map((p: any) => ({ ...p.taskType, id: typeof p.taskType.id }))).toEqual([
      { id: 'string', name: 'Recette', color: '#6b7fd7', position: 19 }
    ]);
    expect(sent('pm_upsert_discipline').map((p: any) => [p.discipline.name, p.discipline.color, p.discipline.position])).toEqual([['Design', '#6b7fd7', 0]]);
    expect(addField('type').value).toBe('');
    expect(names('type').at(-1)).toBe('Recette');
    await add('type', 'Douzième');
    expect((sent('pm_upsert_task_type')[1] as any).taskType).toMatchObject({ color: '#d76b6b', position: 20 });
  });

  it('"Monter" on the first and "Descendre" on the last do nothing; a move exchanges two positions', async () => {
    const { sent } = await openWorkspace();
    mountLabels();
    await click(byLabel('Monter Tâche'));
    await click(byLabel('Descendre Doc'));
    expect(sent('pm_upsert_task_type')).toEqual([]);
    await click(byLabel('Monter Doc'));
    expect(sent('pm_upsert_task_type').map((p: any) => `${p.taskType.id}@${p.taskType.position}`)).toEqual(['t-doc@1', 't-bug@2']);
    expect(names('type')).toEqual(['Tâche', 'Doc', 'Bug']);
  });

  it('a refused move shows the text and sends nothing more; the list stays', async () => {
    const { sent } = await openWorkspace({ table: { pm_upsert_task_type: () => Promise.reject('Écriture refusée.') } });
    mountLabels();
    await click(byLabel('Descendre Tâche'));
    expect(sent('pm_upsert_task_type')).toHaveLength(1);
    expect(toasts()).toEqual(['error: Écriture refusée.']);
    expect(names('type')).toEqual(['Tâche', 'Bug', 'Doc']);
  });

  it('renames: the field shows selected; Enter or leaving commits the trimmed text; Escape ends the renaming only', async () => {
    const { sent } = await openWorkspace();
    const { onclose } = mountLabels();
    await click(nameButton('Bug'));
    const field = query<HTMLInputElement>('.label-rename');
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);
    await type(field, 'Anomalie');
    const escape = await press(field, 'Escape');
    expect(escape.defaultPrevented).toBe(true);
    expect(onclose).not.toHaveBeenCalled();
    expect(document.querySelector('.label-rename')).toBeNull();
    expect(names('type')).toEqual(['Tâche', 'Bug', 'Doc']);

    await click(nameButton('Bug'));
    await type(query<HTMLInputElement>('.label-rename'), '  Anomalie ');
    await press(query('.label-rename'), 'Enter');
    await click(nameButton('Doc'));
    await type(query<HTMLInputElement>('.label-rename'), '   ');
    query('.label-rename').blur();
    await click(nameButton('Tâche'));
    await type(query<HTMLInputElement>('.label-rename'), 'Tâches');
    query('.label-rename').blur();
    await settle();
    expect(sent('pm_upsert_task_type').map((p: any) => [p.taskType.id, p.taskType.name])).toEqual([
      ['t-bug', 'Anomalie'],
      ['t-tache', 'Tâches']
    ]);
    expect(names('type')).toEqual(['Tâches', 'Anomalie', 'Doc']);
  });

  it('the colour flyout sets a palette or free colour; a click outside closes it', async () => {
    const { sent } = await openWorkspace();
    mountLabels();
    await click(byLabel('Couleur de Bug'));
    const flyout = query('.popover');
    expect(flyout.querySelectorAll('.swatch').length).toBe(11);
    expect(query('.swatch.active', flyout).title).toBe('#d76b6b');
    await click(query('[aria-label="#5ec9b4"]', flyout));
    const free = query<HTMLInputElement>('input[type="color"]', flyout);
    expect(free.value).toBe('#5ec9b4');
    free.value = '#123456';
    free.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(sent('pm_upsert_task_type').map((p: any) => p.taskType.color)).toEqual(['#5ec9b4', '#123456']);
    await click(nameButton('Tâche'));
    expect(document.querySelector('.popover')).toBeNull();
    // Another dot opens its own flyout, even with one open.
    await click(byLabel('Couleur de Bug'));
    await click(byLabel('Couleur de Front'));
    expect(query('.popover').getAttribute('aria-label')).toBe('Couleur de Front');
  });

  it('Escape closes the colour flyout, then the deletion box, then the dialog', async () => {
    await openWorkspace();
    const { onclose } = mountLabels();
    await click(byLabel('Supprimer Doc'));
    await click(byLabel('Couleur de Bug'));
    await press(document.body, 'Escape');
    expect(document.querySelector('.popover')).toBeNull();
    expect(document.querySelector('.confirm-box')).not.toBeNull();
    await press(document.body, 'Escape');
    expect(document.querySelector('.confirm-box')).toBeNull();
    expect(onclose).not.toHaveBeenCalled();
    await press(document.body, 'Escape');
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it.each([
    { replacement: '', fallbackId: null, types: [null, null, null, 't-tache'] },
    { replacement: 't-doc', fallbackId: 't-doc', types: ['t-doc', 't-doc', 't-doc', 't-tache'] }
  ])('a type used by 3 tasks goes to $fallbackId', async ({ replacement, fallbackId, types }) => {
    const { sent } = await openWorkspace();
    mountLabels();
    await click(byLabel('Supprimer Bug'));
    expect(confirmText()).toBe('3 tâches utilisent ce type. Les basculer sur :');
    const select = query<HTMLSelectElement>('.replacement');
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['', 'Aucun type'],
      ['t-tache', 'Tâche'],
      ['t-doc', 'Doc']
    ]);
    select.value = replacement;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await click(buttonByText('Supprimer', query('.confirm-box')));
    expect(sent('pm_delete_task_type')).toEqual([{ id: 't-bug', fallbackId }]);
    expect(pmStore.tasks.map((t) => t.type_id)).toEqual(types);
    expect(names('type')).toEqual(['Tâche', 'Doc']);
    expect(document.querySelector('.confirm-box')).toBeNull();
  });

  it.each([
    { kind: 'discipline' as const, name: 'Front', text: '1 tâche porte cette étiquette — elle la perdra.' },
    { kind: 'discipline' as const, name: 'Back', text: 'Supprimer « Back » ?' },
    { kind: 'type' as const, name: 'Doc', text: 'Supprimer « Doc » ?' }
  ])('deleting $kind $name asks "$text"', async ({ kind, name, text }) => {
    const { sent } = await openWorkspace();
    mountLabels();
    await click(byLabel(`Supprimer ${name}`));
    expect(confirmText()).toBe(text);
    expect(document.querySelector('.replacement')).toBeNull();
    await click(buttonByText('Annuler', query('.confirm-box')));
    expect(document.querySelector('.confirm-box')).toBeNull();
    await click(byLabel(`Supprimer ${name}`));
    await click(buttonByText('Supprimer', query('.confirm-box')));
    const id = kind === 'type' ? 't-doc' : name === 'Front' ? 'd-front' : 'd-back';
    expect(sent(kind === 'type' ? 'pm_delete_task_type' : 'pm_delete_discipline')).toEqual([kind === 'type' ? { id, fallbackId: null } : { id }]);
    expect(names(kind)).not.toContain(name);
  });

  it('three disciplines-carrying tasks are counted in the plural', async () => {
    const tasks = [task('k1', null, ['d-back']), task('k2', null, ['d-back', 'd-front']), { ...task('k3', null, ['d-back']), archived_at: 3 }];
    await openWorkspace({ world: worldOf({ tasks }) });
    mountLabels();
    await click(byLabel('Supprimer Back'));
    expect(confirmText()).toBe('3 tâches portent cette étiquette — elles la perdront.');
  });

  it('a viewer sees the lists with no way to change them', async () => {
    remoteWorkspaceSync.setMyRole('ws-r', 'viewer');
    const { sent } = await openWorkspace({ workspace: 'ws-r' });
    mountLabels();
    expect(names('type')).toEqual(['Tâche', 'Bug', 'Doc']);
    expect(document.querySelector('.label-add')).toBeNull();
    expect(document.querySelector('.row-action')).toBeNull();
    expect(all<HTMLButtonElement>('.label-dot').every((dot) => dot.disabled)).toBe(true);
    expect(nameButton('Bug').title).toBe('Bug');
    await click(nameButton('Bug'));
    expect(document.querySelector('.label-rename')).toBeNull();
    expect(sent('pm_upsert_task_type')).toEqual([]);
  });

  it('the backdrop and "Fermer" close it', async () => {
    await openWorkspace();
    const { onclose } = mountLabels();
    await click(query('[role="dialog"]'));
    await click(query('.labels-backdrop'));
    await click(byLabel('Fermer'));
    expect(onclose).toHaveBeenCalledTimes(2);
  });
});

// ---- the sidebar's footer --------------------------------------------------------------------------

describe('the modules button of the sidebar', () => {
  const sidebarTable: Record<string, Handler> = {
    list_tree_entries: () => [],
    list_all_objects: () => [],
    list_object_types: () => [],
    list_all_property_definitions: () => [],
    list_favorites: () => []
  };

  it('opens the modules, whose manage-labels action closes them and opens the labels', async () => {
    await openWorkspace({ table: sidebarTable });
    const Sidebar = (await import('$lib/screens/sidebar/Sidebar.svelte')).default;
    render(Sidebar, {});
    await settle();
    const footer = query('.sidebar-footer');
    const button = query<HTMLButtonElement>('.modules-btn', footer);
    expect(button.title).toBe('Modules du workspace');
    expect(button.nextElementSibling?.classList.contains('profile-btn')).toBe(true);
    await click(button);
    expect(query('[role="dialog"]').getAttribute('aria-label')).toBe('Modules du workspace');
    await click(buttonByText('Gérer les types et disciplines…'));
    expect(all('[role="dialog"]').map((d) => d.getAttribute('aria-label'))).toEqual(['Types et disciplines']);
    await press(document.body, 'Escape');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  // The role comes down while a menu is open: what it offers no longer changes anything.
  it.each([
    ['the Type menu', 'button[title="Options du Type"]', '#type-rename-input'],
    ['the view menu', 'button[title="Options de la vue"]', '.view-rename-input']
  ])('%s chosen after the workspace became read-only opens no rename', async (_case, opener, field) => {
    const type = { id: 't-livre', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 1, updated_at: 1, created_by: null, description: '' };
    remoteWorkspaceSync.setMyRole('ws-r', 'editor');
    await openWorkspace({
      workspace: 'ws-r',
      table: {
        ...sidebarTable,
        list_object_types: () => [type],
        list_object_type_views: () => [{ id: 'v1', object_type_id: 't-livre', name: 'Toutes', view_kind: 'template', config: '{}', position: 0 }]
      }
    });
    const { objectTypeStore } = await import('$lib/stores/object-types.svelte');
    await objectTypeStore.load();
    const Sidebar = (await import('$lib/screens/sidebar/Sidebar.svelte')).default;
    render(Sidebar, {});
    await settle();
    await click(query('.type-expand-btn'));
    await click(query(opener));
    remoteWorkspaceSync.setMyRole('ws-r', 'viewer');
    await settle();
    await click(all<HTMLElement>('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Renommer')!);
    expect(document.querySelector(field)).toBeNull();
  });

  it('closes the modules it opened with their « Fermer »', async () => {
    await openWorkspace({ table: sidebarTable });
    const Sidebar = (await import('$lib/screens/sidebar/Sidebar.svelte')).default;
    render(Sidebar, {});
    await settle();
    await click(query('.sidebar-footer .modules-btn'));
    const opened = document.querySelector('[role="dialog"]')?.getAttribute('aria-label');
    await click(byLabel('Fermer'));
    expect([opened, document.querySelector('[role="dialog"]')]).toEqual(['Modules du workspace', null]);
  });

  it.each([
    { when: 'no workspace is open', workspace: '' },
    { when: 'the workspace is read-only', workspace: 'ws-r' }
  ])('is not there when $when', async ({ workspace }) => {
    remoteWorkspaceSync.setMyRole('ws-r', 'viewer');
    await openWorkspace({ table: sidebarTable, workspace: workspace || 'ws-1' });
    if (workspace === '') workspaceRegistry.repoPath = '';
    const Sidebar = (await import('$lib/screens/sidebar/Sidebar.svelte')).default;
    render(Sidebar, {});
    await settle();
    expect(query('.sidebar-footer .profile-btn')).toBeTruthy();
    expect(document.querySelector('.modules-btn')).toBeNull();
  });
});
