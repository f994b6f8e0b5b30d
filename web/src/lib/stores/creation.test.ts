import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

const nativeObject = (id: string, over: Record<string, unknown> = {}) => ({
  id, object_type_id: 'page', name: id, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: null, ...over
});
const nativeType = (id: string, name: string) => ({
  id, name, plural_name: name, icon: null, color: null, is_built_in: id === 'page' || id === 'task' || id === 'whiteboard',
  position: 0, created_at: 1, updated_at: 1, created_by: null, description: null
});

async function setup(table: Record<string, Handler>, options: { workspaceChosen?: boolean; author?: string } = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport({ get_profile: () => ({ id: 'p-1' }), list_tree_entries: () => [], list_all_property_definitions: () => [], ...table });
  bridge.setTransport(fake);
  const { createWorkspaceStore } = await import('./workspace.svelte');
  const { createObjectTypeStore } = await import('./object-types.svelte');
  const { createPmStore } = await import('./pm.svelte');
  const { createObjectCreation } = await import('./creation');
  const { systemClock } = await import('./clock');
  const ui = await import('../ui/toasts.svelte');
  const workspace = createWorkspaceStore({
    guardReadOnly: () => false, schedulePush: () => {}, recordOpening: () => {}, hideHome: () => {}, clock: systemClock
  });
  const types = createObjectTypeStore({ workspace: () => workspace, schedulePush: () => {}, isViewer: () => false, guardReadOnly: () => false });
  const pm = createPmStore({
    guardReadOnly: () => false, schedulePush: () => {}, memberName: () => 'zoe', role: () => null, hideHome: () => {},
    notificationPreferences: () => ({ assignment: true, mention: true }), pageHasFocus: () => true,
    notifications: { isPermissionGranted: async () => false, requestPermission: async () => 'denied', notify: async () => {} },
    nowMs: () => 0, today: () => '2026-01-01'
  });
  const creation = createObjectCreation({
    workspace, types, createTask: (input) => pm.createTask(input), author: async () => options.author ?? 'p-1', workspaceChosen: () => options.workspaceChosen !== false
  });
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  return { workspace, types, pm, creation, sent, toasts };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('a creation pressed twice while in flight', () => {
  it('makes one type, under the free name, and no false refusal', async () => {
    const held: (() => void)[] = [];
    const env = await setup({
      list_object_types: () => [],
      create_object_type: ({ name }) => new Promise((resolve) => held.push(() => resolve(nativeType('t-neuf', name))))
    });
    const first = env.creation.createObjectType();
    const second = env.creation.createObjectType();
    await Promise.resolve();
    while (held.length === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    for (const release of held) release();
    const [a, b] = await Promise.all([first, second]);
    expect(env.sent('create_object_type')).toHaveLength(1);
    expect(a?.id).toBe('t-neuf');
    expect(b).toBe(a);
    expect(env.toasts().filter((toast) => toast.startsWith('error'))).toEqual([]);
    // Once answered, the next press makes the next one.
    held.length = 0;
    const third = env.creation.createObjectType();
    while (held.length === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    held[0]();
    await third;
    expect(env.sent('create_object_type')).toHaveLength(2);
  });

  it('makes one page for the same place and name, two for two places', async () => {
    const env = await setup({ list_all_objects: () => [], create_object: ({ object }) => nativeObject(`n-${object.placement?.parent_entry_id}`) });
    await Promise.all([env.creation.createPageInTree('f1', 'Nouvelle page'), env.creation.createPageInTree('f1', 'Nouvelle page'), env.creation.createPageInTree('f2', 'Nouvelle page')]);
    const parents = env.sent('create_object').map((call) => (call.payload as { object: { placement: { parent_entry_id: string } } }).object.placement.parent_entry_id);
    expect(parents).toEqual(['f1', 'f2']);
  });
});

describe('object creation', () => {
  it.each([
    ['two templates: none used', ['t1', 't2'], null],
    ['one template: used', ['t1'], 't1'],
    ['no template', [], null]
  ])('a new page in the tree, %s', async (_case, templates, templateId) => {
    const all = templates.map((id) => nativeObject(id, { is_template: true, template_target_type_id: 'page' }));
    const env = await setup({ list_all_objects: () => all, create_object: () => nativeObject('n1') });
    await env.workspace.reloadAll();
    const page = await env.creation.createPageInTree('f1', 'Nouvelle page');
    expect(env.sent('create_object')[0].payload).toEqual({
      object: {
        object_type_id: 'page', name: 'Nouvelle page', icon: null, created_by: 'p-1',
        placement: { parent_entry_id: 'f1', position: null }, template_id: templateId
      }
    });
    expect(page?.id).toBe('n1');
    expect(env.workspace.pendingTitleFocus).toBe('n1');
    expect(env.workspace.activeSurface).toEqual({ kind: 'object', id: 'n1' });
  });

  it.each<[string, (env: Awaited<ReturnType<typeof setup>>) => Promise<unknown>, string, (payload: any) => unknown]>([
    ['a page in the tree', (env) => env.creation.createPageInTree('f1', 'Nouvelle page'), 'create_object', (p) => p.object.created_by],
    ['a page outside the tree', (env) => env.creation.createUnplacedPage('Nouvelle page'), 'create_object', (p) => p.object.created_by],
    ['an object of a Type', (env) => env.creation.createObjectOfType('livre'), 'create_object', (p) => p.object.created_by],
    ['a whiteboard outside the tree', (env) => env.creation.createUnplacedWhiteboard('Nouveau whiteboard'), 'create_unplaced_whiteboard', (p) => p.createdBy]
  ])('%s made while no profile can be read is sent with no author, not an empty one', async (_case, make, command, author) => {
    const env = await setup({
      get_profile: () => {
        throw 'profil illisible';
      },
      list_all_objects: () => [],
      create_object: ({ object }) => nativeObject('n1', { object_type_id: object.object_type_id, created_by: null }),
      create_unplaced_whiteboard: () => nativeObject('wb', { object_type_id: 'whiteboard', created_by: null })
    }, { author: '' });
    await make(env);
    expect(env.sent(command).map((call) => author(call.payload))).toEqual([null]);
  });

  it('a new type takes the first free number and opens with its title focused', async () => {
    const env = await setup({
      list_object_types: () => [nativeType('page', 'Page'), nativeType('a', 'nouveau type'), nativeType('b', 'Nouveau Type 2')],
      create_object_type: ({ name }) => nativeType('c', name)
    });
    await env.types.load();
    const type = await env.creation.createObjectType();
    expect(env.sent('create_object_type')[0].payload).toEqual({ name: 'Nouveau Type 3' });
    expect(type?.name).toBe('Nouveau Type 3');
    expect(env.types.definitionsOf('c')).toEqual([]);
    expect(env.workspace.pendingTitleFocus).toBe('c');
    expect(env.workspace.activeSurface).toEqual({ kind: 'objectType', id: 'c' });
  });

  it('a task the project store refuses gives nothing', async () => {
    const env = await setup({ pm_create_task: () => {
      throw 'aucun statut dans la catégorie todo';
    } });
    expect(await env.creation.createObjectOfType('task')).toBeNull();
    expect(env.sent('pm_create_task')[0].payload).toEqual({
      new: { title: 'Nouvelle tâche', type_id: null, workstream_id: null, deadline: null, author: 'zoe' }
    });
    expect(env.pm.tasks).toEqual([]);
    expect(env.toasts()).toEqual(['error: aucun statut dans la catégorie todo']);
  });

  it('a whiteboard for a view is made without opening', async () => {
    const env = await setup({ create_unplaced_whiteboard: () => nativeObject('wb', { object_type_id: 'whiteboard' }) });
    expect(await env.creation.createSpecialObject('whiteboard')).toEqual({ id: 'wb', objectTypeId: 'whiteboard' });
    expect(env.sent('create_unplaced_whiteboard')[0].payload).toEqual({ name: 'Nouveau whiteboard', createdBy: 'p-1' });
    expect(env.workspace.activeSurface).toEqual({ kind: 'none' });
    expect(await env.creation.createSpecialObject('page')).toBeNull();
  });

  it('a refused page opens nothing', async () => {
    const env = await setup({ list_all_objects: () => [], create_object: () => {
      throw 'modèle introuvable';
    } });
    expect(await env.creation.createUnplacedPage('Nouvelle page')).toBeNull();
    expect(env.workspace.pendingTitleFocus).toBe('');
    expect(env.toasts()).toEqual(['error: modèle introuvable']);
  });

  it('a new type with no workspace chosen is not made', async () => {
    const env = await setup({ list_object_types: () => [], create_object_type: ({ name }) => nativeType('c', name) }, { workspaceChosen: false });
    expect(await env.creation.createObjectType()).toBeNull();
    expect(env.sent('create_object_type')).toEqual([]);
  });

  it('a page made outside the tree is a page, with the only template of pages, opened', async () => {
    const template = nativeObject('m1', { is_template: true, template_target_type_id: 'page' });
    const env = await setup({ list_all_objects: () => [template], create_object: () => nativeObject('n1') });
    await env.workspace.reloadAll();
    await env.creation.createUnplacedPage('Nouvelle page');
    expect(env.sent('create_object')[0].payload).toEqual({
      object: { object_type_id: 'page', name: 'Nouvelle page', icon: null, created_by: 'p-1', placement: null, template_id: 'm1' }
    });
    expect(env.workspace.activeSurface).toEqual({ kind: 'object', id: 'n1' });
  });

  it.each<[string, string, object]>([
    ['a whiteboard', 'whiteboard', { id: 'wb', objectTypeId: 'whiteboard' }],
    ['a task', 'task', { id: 'tk', objectTypeId: 'task' }],
    ['an object of a Type', 'livre', { id: 'o1', objectTypeId: 'livre' }]
  ])('%s made for a view goes through its own command, unnamed, and opens nothing', async (_case, typeId, made) => {
    const env = await setup({
      list_all_objects: () => [],
      create_unplaced_whiteboard: () => nativeObject('wb', { object_type_id: 'whiteboard' }),
      pm_create_task: ({ new: task }) => ({ id: 'tk', ...task, status: 'todo', disciplines: '[]', checklist: '[]', position: 0, created_at: 1, status_changed_at: 1, number: 1 }),
      create_object: ({ object }) => nativeObject('o1', { object_type_id: object.object_type_id, name: object.name })
    });
    expect(await env.creation.createObjectOfType(typeId)).toMatchObject(made);
    const commands = ['create_unplaced_whiteboard', 'pm_create_task', 'create_object'].filter((command) => env.sent(command).length > 0);
    expect(commands).toEqual([{ whiteboard: 'create_unplaced_whiteboard', task: 'pm_create_task' }[typeId] ?? 'create_object']);
    if (typeId === 'livre') expect((env.sent('create_object')[0].payload as { object: { name: string } }).object.name).toBe('');
    expect(env.workspace.activeSurface).toEqual({ kind: 'none' });
  });

  it('a page asked of a view\'s special creation is no task', async () => {
    const env = await setup({ pm_create_task: () => ({ id: 'tk' }) });
    expect(await env.creation.createSpecialObject('page')).toBeNull();
    expect(env.sent('pm_create_task')).toEqual([]);
  });

  it.each<[string, (creation: any) => Promise<unknown>[], string]>([
    ['whiteboards in two folders', (c) => [c.createWhiteboardInTree('f1', 'Tableau'), c.createWhiteboardInTree('f2', 'Tableau')], 'create_whiteboard'],
    ['pages of two names outside the tree', (c) => [c.createUnplacedPage('Une'), c.createUnplacedPage('Deux')], 'create_object'],
    ['whiteboards of two names outside the tree', (c) => [c.createUnplacedWhiteboard('Un'), c.createUnplacedWhiteboard('Deux')], 'create_unplaced_whiteboard']
  ])('two creations in flight of %s make two', async (_case, both, command) => {
    let made = 0;
    const board = () => nativeObject(`wb${++made}`, { object_type_id: 'whiteboard' });
    const env = await setup({
      list_all_objects: () => [],
      create_object: () => nativeObject(`p${++made}`),
      create_unplaced_whiteboard: board,
      create_whiteboard: ({ parentEntryId }) => ({ id: `wb${++made}`, parent_id: parentEntryId, position: 0, object_id: `wb${made}` }),
      get_object: ({ id }) => nativeObject(id, { object_type_id: 'whiteboard' })
    });
    const [a, b] = await Promise.all(both(env.creation));
    expect(env.sent(command)).toHaveLength(2);
    expect(a).not.toBe(b);
  });

  it('the page\'s creation opens what it made in the page\'s workspace, once one is open', async () => {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const fake = bridge.tableTransport({
      get_profile: () => ({ id: 'p-1' }), list_object_types: () => [], list_all_property_definitions: () => [],
      create_object_type: () => nativeType('c', 'Nouveau Type'), create_object: () => nativeObject('n1')
    });
    bridge.setTransport(fake);
    const { objectCreation } = await import('./creation');
    const { activeWorkspace } = await import('./active.svelte');
    const { workspaceStore } = await import('./workspace.svelte');
    expect(await objectCreation.createObjectType()).toBeNull();
    expect(fake.calls.filter((call) => call.command === 'create_object_type')).toEqual([]);
    activeWorkspace.markReady('w1');
    await objectCreation.createObjectType();
    const typeOpened = workspaceStore.activeSurface;
    await objectCreation.createUnplacedPage('Nouvelle page');
    expect([typeOpened, workspaceStore.activeSurface]).toEqual([{ kind: 'objectType', id: 'c' }, { kind: 'object', id: 'n1' }]);
  });
});
