import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

const NOW_MS = 1_773_100_000_000;

const statuses = [
  { id: 'todo', label: 'À faire', category: 'todo', color: null, position: 0 },
  { id: 'done', label: 'Terminé', category: 'done', color: null, position: 1 }
];
const workstream = (id: string, position: number, category: string | null) => ({
  id, name: id, description: null, archived_at: null, created_at: 1, created_by: 'zoe', position, category
});
const task = (id: string, over: Record<string, unknown> = {}) => ({
  id, title: id, type_id: null, status: 'todo', workstream_id: 'w1', milestone_id: null, disciplines: '[]', deadline: null,
  assignee: null, checklist: '[]', author: 'zoe', validated_by: null, archived_at: null, position: 0, created_at: 1,
  status_changed_at: 1, number: 1, ...over
});
const notification = (id: string, kind: string, context: string) => ({
  id, kind, target: 'zoe', actor: 'ana', task_id: null, node_id: null, context, created_at: 1
});

type Options = {
  settings?: Record<string, string>;
  readOnly?: boolean;
  focused?: boolean | (() => boolean);
  prefs?: { assignment: boolean; mention: boolean };
  /** 'fails': the question to the system throws. */
  permission?: boolean | 'fails';
  state?: Record<string, unknown>;
  role?: string;
  memberName?: string;
  /** The system notifications with this body are refused. */
  refusedBody?: string;
};

async function setup(table: Record<string, Handler> = {}, options: Options = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const settings = options.settings ?? { 'pm.enabled': 'true' };
  const fake = bridge.tableTransport({
    get_workspace_setting: (payload: any) => settings[payload.key] ?? null,
    set_workspace_setting: () => null,
    pm_get_state: () => ({
      workstreams: [], tasks: [], task_statuses: statuses, milestones: [], task_types: [], disciplines: [], test_cases: [],
      links: [], test_case_bugs: [], ...options.state
    }),
    pm_take_notifications: () => [],
    ...table
  });
  bridge.setTransport(fake);
  const mod = await import('./pm.svelte');
  const ui = await import('../ui/toasts.svelte');
  const log: string[] = [];
  const system: { title: string; body: string }[] = [];
  // The tasks whose object the store said changed.
  const objects: string[] = [];
  let permissionAsks = 0;
  const store = mod.createPmStore({
    guardReadOnly: () => options.readOnly === true,
    schedulePush: () => void log.push('push'),
    memberName: () => options.memberName ?? 'zoe',
    role: () => options.role ?? 'member',
    hideHome: () => void log.push('home hidden'),
    notificationPreferences: () => options.prefs ?? { assignment: true, mention: true },
    pageHasFocus: () => (typeof options.focused === 'function' ? options.focused() : options.focused !== false),
    notifications: {
      isPermissionGranted: async () => {
        permissionAsks += 1;
        if (options.permission === 'fails') throw new Error('service de notifications absent');
        return options.permission !== false;
      },
      requestPermission: async () => 'denied',
      notify: async (shown) => {
        if (shown.body === options.refusedBody) throw new Error('notification refusée');
        system.push(shown);
      }
    },
    taskObjectChanged: (id) => void objects.push(id),
    nowMs: () => NOW_MS,
    today: () => '2026-03-10'
  });
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const commands = () => fake.calls.map((call) => call.command);
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  const errors = () => vi.mocked(console.error).mock.calls.map((call) => call[0]);
  return { store, fake, log, system, objects, sent, commands, toasts, errors, permissionAsks: () => permissionAsks };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('project store: module and load', () => {
  it.each([
    ['nothing stored', {}, [false, true, true, true]],
    ['only the exact text "true" enables', { 'pm.enabled': 'TRUE' }, [false, true, true, true]],
    ['enabled, options on unless "false"', { 'pm.enabled': 'true', 'pm.validation': 'no', 'pm.milestones': 'false' }, [true, true, false, true]],
    ['every option off', { 'pm.enabled': 'true', 'pm.validation': 'false', 'pm.milestones': 'false', 'pm.test_cases': 'false' }, [true, false, false, false]]
  ])('flags: %s', async (_case, settings, flags) => {
    const env = await setup({}, { settings });
    await env.store.load();
    expect([env.store.enabled, env.store.validationEnabled, env.store.milestonesEnabled, env.store.testCasesEnabled]).toEqual(flags);
    expect(env.sent('get_workspace_setting').map((call) => (call.payload as { key: string }).key)).toEqual([
      'pm.enabled', 'pm.validation', 'pm.milestones', 'pm.test_cases'
    ]);
  });

  // The answers of the successive reads of "pm.enabled"; an error: that read fails.
  it.each<[string, (string | null | Error)[], boolean]>([
    ['on', ['true'], true],
    ['off', [null], false],
    ['off once it cannot be read', ['true', new Error('base fermée')], false]
  ])('read alone as a workspace opens, the module is %s, and nothing else is read', async (_case, answers, enabled) => {
    let read = 0;
    const env = await setup({
      get_workspace_setting: (payload: any) => {
        if (payload.key !== 'pm.enabled') return 'true';
        const answer = answers[read++];
        if (answer instanceof Error) throw answer;
        return answer;
      }
    });
    for (const _ of answers) await env.store.readEnabled();
    const keys = env.sent('get_workspace_setting').map((call) => (call.payload as { key: string }).key);
    expect([env.store.enabled, keys, env.commands().length, env.toasts()]).toEqual([enabled, answers.map(() => 'pm.enabled'), answers.length, []]);
  });

  it('before any load, and after a reset, the options are on and the module off', async () => {
    const env = await setup({}, { settings: { 'pm.enabled': 'true', 'pm.validation': 'false', 'pm.milestones': 'false', 'pm.test_cases': 'false' } });
    const flags = () => [env.store.enabled, env.store.validationEnabled, env.store.milestonesEnabled, env.store.testCasesEnabled];
    const before = flags();
    await env.store.load();
    env.store.reset();
    expect([before, flags()]).toEqual([[false, true, true, true], [false, true, true, true]]);
  });

  it('the settings of other screens go through the workspace’s settings', async () => {
    const env = await setup();
    expect(await env.store.getWorkspaceSetting('pm.enabled')).toBe('true');
    await env.store.setWorkspaceSetting('pm.validation', 'false');
    expect(env.sent('set_workspace_setting').map((call) => call.payload)).toEqual([{ key: 'pm.validation', value: 'false' }]);
  });

  it('a disabled module loads nothing else and goes back to the content space', async () => {
    const env = await setup({}, { settings: {} });
    env.store.setSpace('project');
    await env.store.load();
    expect(env.store.space).toBe('content');
    expect(env.commands().filter((name) => name !== 'get_workspace_setting')).toEqual([]);
  });

  it('a reload keeps what it read unchanged: the same lists, and in a changed list the same records but the changed one', async () => {
    let titles = ['Relire', 'Publier', 'Archiver'];
    const state = () => ({ tasks: titles.map((title, i) => task(`k${i}`, { title, number: i })), task_statuses: statuses.map((status) => ({ ...status })) });
    const env = await setup({ pm_get_state: () => ({ workstreams: [], milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: [], ...state() }) });
    await env.store.load();
    const [tasks, statusList] = [env.store.tasks, env.store.taskStatuses];
    await env.store.load();
    expect(env.store.tasks).toBe(tasks);
    expect(env.store.taskStatuses).toBe(statusList);
    titles = ['Relire', 'Publier le guide', 'Archiver'];
    await env.store.load();
    expect(env.store.tasks).not.toBe(tasks);
    expect(env.store.tasks.map((t) => t.title)).toEqual(titles);
    expect(env.store.tasks.map((t, i) => t === tasks[i])).toEqual([true, false, true]);
    expect(env.store.taskStatuses).toBe(statusList);
    expect(env.store.lists.taskById('k1')?.title).toBe('Publier le guide');
  });

  it('a failed state load leaves the module disabled', async () => {
    const env = await setup({ pm_get_state: () => {
      throw 'erreur SQLite : disk I/O error';
    } });
    env.store.setSpace('project');
    await env.store.load();
    expect([env.store.enabled, env.store.space]).toEqual([false, 'content']);
    expect(env.sent('pm_take_notifications')).toEqual([]);
    expect(env.errors()).toEqual(['[pm_get_state]']);
  });

  it.each([
    ['no notification waits: no push', {}, {}, []],
    ['the member is unknown in the workspace: nothing taken', { pm_take_notifications: () => [notification('n1', 'assignment', 'A')] }, { memberName: '' }, []],
    [
      'taking them fails: written to the log',
      { pm_take_notifications: () => Promise.reject('base verrouillée') },
      {},
      ['[pm_take_notifications]']
    ]
  ])('after a load, %s', async (_name, table: Record<string, Handler>, options: Options, errors) => {
    const env = await setup(table, options);
    await env.store.load();
    expect([env.log, env.toasts(), env.errors()]).toEqual([[], [], errors]);
    if (options.memberName === '') expect(env.sent('pm_take_notifications')).toEqual([]);
  });

  const four = [notification('n1', 'assignment', 'A'), notification('n2', 'mention', 'B'), notification('n3', 'assignment', 'C'), notification('n4', 'mention', 'D')];
  it('four notifications while focused: three toasts and the rest counted', async () => {
    const env = await setup({ pm_take_notifications: () => four });
    await env.store.load();
    expect(env.sent('pm_take_notifications')[0].payload).toEqual({ username: 'zoe' });
    expect(env.toasts()).toEqual([
      'info: ana vous a assigné « A »',
      'info: ana vous a mentionné dans « B »',
      'info: ana vous a assigné « C »',
      'info: 1 autres notifications'
    ]);
    expect(env.system).toEqual([]);
    expect(env.log).toEqual(['push']);
  });

  it('three notifications while focused: three toasts, nothing counted', async () => {
    const env = await setup({ pm_take_notifications: () => four.slice(0, 3) });
    await env.store.load();
    expect(env.toasts()).toHaveLength(3);
    expect(env.toasts().at(-1)).toBe('info: ana vous a assigné « C »');
  });

  it('four notifications while hidden: one system notification', async () => {
    const env = await setup({ pm_take_notifications: () => four }, { focused: false });
    await env.store.load();
    expect(env.system).toEqual([{ title: 'Ombrel', body: '4 nouvelles notifications' }]);
    expect(env.toasts()).toEqual([]);
  });

  it('hidden with three or fewer: one system notification each, shown once; none without permission', async () => {
    const env = await setup({ pm_take_notifications: () => four.slice(0, 3) }, { focused: false });
    await env.store.load();
    expect(env.system).toEqual([
      { title: 'Ombrel', body: 'ana vous a assigné « A »' },
      { title: 'Ombrel', body: 'ana vous a mentionné dans « B »' },
      { title: 'Ombrel', body: 'ana vous a assigné « C »' }
    ]);
    await env.store.deliverWaitingNotifications();
    expect([env.system.length, env.errors()]).toEqual([3, []]);
    const refused = await setup({ pm_take_notifications: () => four.slice(0, 2) }, { focused: false, permission: false });
    await refused.store.load();
    expect(refused.system).toEqual([]);
  });

  it.each([
    ['at the next load', (env: Awaited<ReturnType<typeof setup>>) => env.store.load()],
    ['when the window gets the focus back', (env: Awaited<ReturnType<typeof setup>>) => env.store.deliverWaitingNotifications()]
  ])('notifications taken while hidden and refused by the system wait and show %s', async (_case, next) => {
    // The native side deletes them as it hands them over: dropping them here would lose them.
    let answer = [notification('n1', 'assignment', 'A')];
    const page = { focused: false };
    const env = await setup({ pm_take_notifications: () => answer }, { focused: () => page.focused, permission: false });
    await env.store.load();
    expect([env.system, env.toasts()]).toEqual([[], []]);
    answer = [];
    page.focused = true;
    await next(env);
    expect(env.toasts()).toEqual(['info: ana vous a assigné « A »']);
    await env.store.deliverWaitingNotifications();
    expect(env.toasts()).toHaveLength(1);
  });

  it.each([
    ['the second is refused: it waits alone', { refusedBody: 'ana vous a mentionné dans « B »' }, ['ana vous a assigné « A »'], ['ana vous a mentionné dans « B »']],
    ['asking the system fails: both wait', { permission: 'fails' as const }, [], ['ana vous a assigné « A »', 'ana vous a mentionné dans « B »']]
  ])('two notifications while hidden, %s for the focus, and the failure is written to the log', async (_name, options, shown, waiting) => {
    const page = { focused: false };
    const env = await setup({ pm_take_notifications: () => four.slice(0, 2) }, { focused: () => page.focused, ...options });
    await env.store.load();
    expect(env.system.map((notice) => notice.body)).toEqual(shown);
    expect(env.errors()).toEqual(['[pm_take_notifications] notification système']);
    page.focused = true;
    await env.store.deliverWaitingNotifications();
    expect(env.toasts()).toEqual(waiting.map((body) => `info: ${body}`));
  });

  it('notifications all turned off: nothing shown, the system not even asked', async () => {
    const env = await setup({ pm_take_notifications: () => four.slice(0, 2) }, { focused: false, prefs: { assignment: false, mention: false } });
    await env.store.load();
    expect([env.system, env.toasts(), env.permissionAsks()]).toEqual([[], [], 0]);
  });

  it('a notification without context names an empty one', async () => {
    const { pmNotificationText } = await import('./pm-state.svelte');
    expect(pmNotificationText({ kind: 'assignment', actor: 'ana', context: null })).toBe('ana vous a assigné «  »');
  });

  it('a mention is dropped when mentions are off, assignments kept', async () => {
    const env = await setup({ pm_take_notifications: () => four.slice(0, 2) }, { prefs: { assignment: true, mention: false } });
    await env.store.load();
    expect(env.toasts()).toEqual(['info: ana vous a assigné « A »']);
  });

  it.each([
    [{ validation: false, milestones: true, testCases: false }],
    [{ validation: true, milestones: false, testCases: true }]
  ])('activateWithSettings enables the module, then writes the three options in order (%o)', async (options) => {
    const settings: Record<string, string> = {};
    const env = await setup(
      { pm_enable_module: () => void (settings['pm.enabled'] = 'true'), set_workspace_setting: ({ key, value }) => void (settings[key] = value) },
      { settings }
    );
    await env.store.activateWithSettings(options);
    expect(env.sent('set_workspace_setting').map((call) => call.payload)).toEqual([
      { key: 'pm.validation', value: String(options.validation) },
      { key: 'pm.milestones', value: String(options.milestones) },
      { key: 'pm.test_cases', value: String(options.testCases) }
    ]);
    expect([env.store.enabled, env.store.validationEnabled, env.store.milestonesEnabled, env.store.testCasesEnabled]).toEqual([
      true, options.validation, options.milestones, options.testCases
    ]);
  });
});

describe('project store: navigation', () => {
  it.each([
    ['a type', (store: any) => store.setFilterTypeId('ty1')],
    ['a discipline', (store: any) => store.setFilterDisciplineId('d1')],
    ['a milestone', (store: any) => store.setFilterMilestoneId('m1')]
  ])('a filter on %s alone is an active filter, until cleared', async (_name, set) => {
    const { store } = await setup();
    set(store);
    const active = store.hasActiveFilters;
    store.clearFilters();
    expect([active, store.hasActiveFilters, store.filterTypeId, store.filterDisciplineId, store.filterMilestoneId]).toEqual([true, false, null, null, null]);
  });

  it('opening a task hides the home, closing it does not; the task dragged is held', async () => {
    const { store, log } = await setup();
    store.openTask(null);
    expect(log).toEqual([]);
    store.openTask('t1');
    store.setDraggingTask('t1');
    expect([log, store.selectedTaskId, store.draggingTaskId]).toEqual([['home hidden'], 't1', 't1']);
  });
});

describe('project store: changes', () => {
  const loaded = async (table: Record<string, Handler>, state: Record<string, unknown>, options: Options = {}) => {
    const env = await setup(table, { ...options, state });
    await env.store.load();
    env.log.length = 0;
    return env;
  };

  it('a failed organizeWorkstreams puts positions and categories back', async () => {
    const env = await loaded(
      { pm_organize_workstreams: () => {
        throw 'chantier introuvable';
      } },
      { workstreams: [workstream('a', 0, 'Design'), workstream('b', 1, null)] }
    );
    const pending = env.store.organizeWorkstreams([{ id: 'b', category: 'Design' }, { id: 'a', category: null }]);
    // Applied at once, before the answer.
    expect(env.store.workstreams.map((ws) => [ws.id, ws.position, ws.category])).toEqual([['a', 1, null], ['b', 0, 'Design']]);
    await pending;
    expect(env.store.workstreams.map((ws) => [ws.id, ws.position, ws.category])).toEqual([['a', 0, 'Design'], ['b', 1, null]]);
    expect(env.toasts()).toEqual(['error: chantier introuvable']);
    expect(env.log).toEqual([]);
  });

  it('setCategoryOfMembers with a blank name dissolves the category, and only it', async () => {
    const env = await loaded({ pm_set_workstreams_category: () => null }, {
      workstreams: [workstream('a', 0, 'Design'), workstream('b', 1, 'Produit'), workstream('c', 2, ' design ')]
    });
    await env.store.setCategoryOfMembers('design', '   ');
    expect(env.sent('pm_set_workstreams_category')[0].payload).toEqual({ ids: ['a', 'c'], category: null });
    expect(env.store.workstreams.map((ws) => ws.category)).toEqual([null, 'Produit', null]);
    expect(env.log).toEqual(['push']);
  });

  it('createTestCase without options sends empty lists and "major"', async () => {
    const env = await loaded({ pm_create_test_case: () => ({ id: 'c1' }) }, {});
    await env.store.createTestCase('w1', 'Connexion', 'On entre');
    expect(env.sent('pm_create_test_case')[0].payload).toEqual({
      workstreamId: 'w1', title: 'Connexion', expected: 'On entre', prerequisites: '[]', steps: '[]', severity: 'major', disciplines: '[]'
    });
    expect(env.store.testCases.map((t) => t.id)).toEqual(['c1']);
  });

  it.each([
    ['with a bug type', [{ id: 'y1', name: ' BUG ', color: '#f00', position: 0 }], 'y1'],
    ['without one', [{ id: 'y2', name: 'Tâche', color: '#000', position: 0 }], null]
  ])('reportBugFromTestCase %s', async (_case, taskTypes, typeId) => {
    const env = await loaded(
      { pm_create_task: ({ new: input }) => task('k9', { title: input.title, type_id: input.type_id }), pm_link_bug: () => ({ id: 'l1', test_case_id: 'c1', task_id: 'k9' }) },
      { task_types: taskTypes }
    );
    const created = await env.store.reportBugFromTestCase({ id: 'c1', title: 'Connexion', workstream_id: 'w1' });
    expect(created?.id).toBe('k9');
    expect(env.sent('pm_create_task')[0].payload).toEqual({
      new: { title: 'Bug — Connexion', type_id: typeId, workstream_id: 'w1', deadline: null, author: 'zoe' }
    });
    expect(env.sent('pm_link_bug')[0].payload).toEqual({ testCaseId: 'c1', taskId: 'k9', createdBy: 'zoe' });
    expect(env.store.testCaseBugs.map((link) => link.id)).toEqual(['l1']);
  });

  it('deleteTask removes its bug links; deleteWorkstream its links', async () => {
    const env = await loaded({ pm_delete_task: () => null, pm_delete_workstream: () => null }, {
      workstreams: [workstream('w1', 0, null), workstream('w2', 1, null)],
      tasks: [task('k1'), task('k2')],
      test_case_bugs: [{ id: 'b1', test_case_id: 'c1', task_id: 'k1' }, { id: 'b2', test_case_id: 'c1', task_id: 'k2' }],
      links: [{ id: 'l1', workstream_id: 'w1', target_kind: 'object', target_id: 'o1', is_spec: true }, { id: 'l2', workstream_id: 'w2', target_kind: 'object', target_id: 'o1', is_spec: false }]
    });
    env.store.openTask('k1');
    env.store.openView({ kind: 'workstream', id: 'w1' });
    env.store.openTask('k1');
    expect(await env.store.deleteTask('k1')).toBe(true);
    expect(env.store.testCaseBugs.map((link) => link.id)).toEqual(['b2']);
    expect(env.store.selectedTaskId).toBeNull();
    expect(await env.store.deleteWorkstream('w1')).toBe(true);
    expect(env.store.links.map((link) => link.id)).toEqual(['l2']);
    expect(env.store.view).toEqual({ kind: 'board' });
  });

  it('two quick edits of one task, the first answer late: the second keeps the first', async () => {
    // The native side applies each edit as it comes; were both sent at once, the first's answer could come last.
    let stored = task('k1', { title: 'Relire', deadline: null });
    let releaseFirst: () => void = () => {};
    const env = await loaded({
      pm_update_task: async ({ update }) => {
        stored = { ...stored, ...update };
        const answer = stored;
        if (update.title !== undefined) await new Promise<void>((resolve) => (releaseFirst = resolve));
        return answer;
      }
    }, { tasks: [stored] });
    const first = env.store.updateTask('k1', { title: 'Relire le guide' });
    const second = env.store.updateTask('k1', { deadline: '2030-01-15' });
    await vi.advanceTimersByTimeAsync(50);
    // The first's answer, late.
    releaseFirst();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect([env.store.tasks[0].title, env.store.tasks[0].deadline]).toEqual(['Relire le guide', '2030-01-15']);
  });

  it('archiving stamps the local record in whole seconds', async () => {
    const env = await loaded({ pm_archive_task: () => null }, { tasks: [task('k1')] });
    await env.store.archiveTask('k1');
    expect(env.store.tasks[0].archived_at).toBe(NOW_MS / 1000);
    expect(env.store.lists.archivedTasks.map((t) => t.id)).toEqual(['k1']);
  });

  it('a refused change shows the whole error and leaves the lists alone', async () => {
    const env = await loaded({ pm_set_task_status: () => {
      throw 'la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire';
    } }, { tasks: [task('k1')] });
    expect(await env.store.setTaskStatus('k1', 'done')).toBe(false);
    expect(env.store.tasks[0].status).toBe('todo');
    expect(env.toasts()).toEqual([
      'error: la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire'
    ]);
  });

  it('derived lists follow a local change', async () => {
    const env = await loaded({ pm_set_task_status: ({ id }) => task(id, { status: 'done' }) }, { tasks: [task('k1'), task('k2')] });
    expect(env.store.lists.workstreamPulse('w1')).toEqual({ byStatus: { todo: 2 }, done: 0, total: 2 });
    await env.store.setTaskStatus('k1', 'done');
    expect(env.store.lists.workstreamPulse('w1')).toEqual({ byStatus: { todo: 1, done: 1 }, done: 1, total: 2 });
  });

  it('a read-only workspace gets neutral values and no command', async () => {
    const env = await loaded({}, { tasks: [task('k1')], workstreams: [workstream('a', 0, 'X')] }, { readOnly: true });
    const before = env.fake.calls.length;
    const results = await Promise.all([
      env.store.createWorkstream('W'),
      env.store.createTask({ title: 'T' }),
      env.store.createMilestone('M', '2026-04-01'),
      env.store.createTestCase('w1', 'T', 'E'),
      env.store.linkBug('c1', 'k1'),
      env.store.createWorkstreamLink('w1', 'o1'),
      env.store.reportBugFromTestCase({ id: 'c1', title: 'T', workstream_id: 'w1' }),
      env.store.setTaskStatus('k1', 'done'),
      env.store.triageTask('k1', 'w1', '2026-04-01'),
      env.store.deleteTask('k1'),
      env.store.deleteWorkstream('w1'),
      env.store.deleteMilestone('m1'),
      env.store.deleteTestCase('c1'),
      env.store.archiveTask('k1'),
      env.store.updateTask('k1', { title: 'U' }),
      env.store.organizeWorkstreams([{ id: 'a', category: null }]),
      env.store.setCategoryOfMembers('x', null),
      env.store.enableModule(),
      env.store.disableModule(),
      env.store.setModuleSetting('validation', false),
      env.store.activateWithSettings({ validation: true, milestones: true, testCases: true })
    ]);
    expect(results).toEqual([null, null, null, null, null, null, null, ...Array(8).fill(false), ...Array(6).fill(undefined)]);
    expect(env.fake.calls.length).toBe(before);
    expect(env.store.tasks[0].archived_at).toBeNull();
    expect(env.store.workstreams[0].category).toBe('X');
    expect(env.log).toEqual([]);
  });

  // Screens act on the answer (a drop changes the status only after a move went
  // through; a title editor reopens on a refused rename), so each task change
  // tells success from refusal, and a refusal changes nothing.
  const answers: [string, string, (store: any) => Promise<unknown>, (t: any) => unknown][] = [
    ['updateTask', 'pm_update_task', (store) => store.updateTask('k1', { title: 'Nouveau' }), (t) => t.title],
    ['moveTaskToWorkstream', 'pm_move_task_to_workstream', (store) => store.moveTaskToWorkstream('k1', 'w2'), (t) => t.workstream_id],
    ['untriageTask', 'pm_untriage_task', (store) => store.untriageTask('k1'), (t) => t.workstream_id],
    ['archiveTask', 'pm_archive_task', (store) => store.archiveTask('k1'), (t) => t.archived_at]
  ];
  it.each(answers)('%s answers true once the command went through', async (_name, command, run, field) => {
    const answer: Record<string, Handler> = {
      pm_update_task: ({ id, update }) => task(id, update),
      pm_move_task_to_workstream: ({ id, workstreamId }) => task(id, { workstream_id: workstreamId }),
      pm_untriage_task: ({ id }) => task(id, { workstream_id: null, deadline: null }),
      pm_archive_task: () => null
    };
    const env = await loaded({ [command]: answer[command] }, { tasks: [task('k1')] });
    env.store.openTask('k1');
    env.log.length = 0;
    expect(await run(env.store)).toBe(true);
    expect(field(env.store.tasks[0])).not.toEqual(field(task('k1')));
    expect(env.log).toEqual(['push']);
    expect(env.toasts()).toEqual([]);
  });
  it.each(answers)('%s answers false on a refusal and changes nothing', async (_name, command, run, field) => {
    const env = await loaded({ [command]: () => {
      throw 'tâche introuvable';
    } }, { tasks: [task('k1')] });
    env.store.openTask('k1');
    env.log.length = 0;
    expect(await run(env.store)).toBe(false);
    expect(field(env.store.tasks[0])).toEqual(field(task('k1')));
    expect(env.store.selectedTaskId).toBe('k1');
    expect(env.log).toEqual([]);
    expect(env.toasts()).toEqual([`error: tâche introuvable`]);
  });

  // The test case form and the milestone rename stay open on a refusal, and the
  // archive keeps a row whose restore failed: they need the answer too.
  const testCase = (id: string, over: Record<string, unknown> = {}) => ({
    id, workstream_id: 'w1', title: 'Connexion', expected: 'On entre', prerequisites: '[]', steps: '[]', severity: 'major',
    disciplines: '[]', last_result: null, last_run_at: null, archived_at: null, position: 0, created_at: 1, ...over
  });
  const milestone = (id: string, over: Record<string, unknown> = {}) => ({
    id, name: 'V1', due_date: '2026-04-01', closed_at: null, archived_at: null, created_at: 1, ...over
  });
  const fields = { title: 'Nouveau', expected: 'E', prerequisites: '[]', steps: '[]', severity: 'minor', disciplines: '[]' };
  const recordAnswers: [string, string, (store: any) => Promise<unknown>, (store: any) => unknown, Handler][] = [
    ['updateTestCase', 'pm_update_test_case', (store) => store.updateTestCase('c1', fields), (store) => store.testCases[0].title,
      ({ id, title }) => testCase(id, { title })],
    ['setTestCaseResult', 'pm_set_test_case_result', (store) => store.setTestCaseResult('c1', 'failed'),
      (store) => store.testCases[0].last_result, ({ id, result }) => testCase(id, { last_result: result })],
    ['updateMilestone', 'pm_update_milestone', (store) => store.updateMilestone('m1', { name: 'V2' }),
      (store) => store.milestones[0].name, ({ id, name }) => milestone(id, { name })],
    ['restoreTask', 'pm_restore_task', (store) => store.restoreTask('k1'), (store) => store.tasks[0].archived_at,
      ({ id }) => task(id)]
  ];
  const recordState = () => ({ tasks: [task('k1', { archived_at: 5 })], test_cases: [testCase('c1')], milestones: [milestone('m1')] });
  it.each(recordAnswers)('%s answers true once stored, false on a refusal', async (_name, command, run, read, answer) => {
    const refused = await loaded({ [command]: () => {
      throw 'introuvable';
    } }, recordState());
    const before = read(refused.store);
    expect(await run(refused.store)).toBe(false);
    expect(read(refused.store)).toEqual(before);
    expect(refused.toasts()).toEqual(['error: introuvable']);
    expect(refused.log).toEqual([]);

    const env = await loaded({ [command]: answer }, recordState());
    expect(await run(env.store)).toBe(true);
    expect(read(env.store)).not.toEqual(before);
    expect(env.log).toEqual(['push']);
  });

  // The ⋯ menu says « créé et lié » on a workstream answered: a link refused
  // after the workstream was made answers none, the refusal told alone.
  it('createWorkstreamForObject answers no workstream when the link is refused, the workstream made still opened', async () => {
    const env = await loaded({
      pm_create_workstream: () => workstream('w3', 2, null),
      pm_create_link: () => {
        throw 'objet introuvable';
      }
    }, project());
    expect(await env.store.createWorkstreamForObject('o1', 'Refonte')).toBeNull();
    expect([ids(env.store.workstreams), env.store.view, env.toasts()]).toEqual([['w1', 'w2', 'w3'], { kind: 'workstream', id: 'w3' }, ['error: objet introuvable']]);
  });

  it('canValidate: an assignee who is not the owner cannot validate their own task', async () => {
    const env = await loaded({}, {});
    expect([env.store.canValidate({ assignee: 'zoe' }), env.store.canValidate({ assignee: 'ana' }), env.store.canValidate({ assignee: null })]).toEqual([
      false, true, true
    ]);
  });

  it.each([
    ['the owner', { 'pm.enabled': 'true' }, 'owner'],
    ['anyone once validation is off', { 'pm.enabled': 'true', 'pm.validation': 'false' }, 'member']
  ])('canValidate: %s may validate their own task', async (_name, settings, role) => {
    const env = await loaded({}, {}, { settings, role });
    expect(env.store.canValidate({ assignee: 'zoe' })).toBe(true);
  });

  // Each change shows in the lists the screens read as soon as it is answered, on its own record only.
  const link = (id: string, workstreamId: string, isSpec = false) => ({ id, workstream_id: workstreamId, target_kind: 'object', target_id: 'o1', is_spec: isSpec });
  const bug = (id: string, testCaseId: string, taskId: string) => ({ id, test_case_id: testCaseId, task_id: taskId, created_at: 1, created_by: 'zoe' });
  const discipline = (id: string, position: number) => ({ id, name: id, color: '#000', position });
  const project = () => ({
    workstreams: [workstream('w1', 0, null), workstream('w2', 1, null)],
    tasks: [task('k1'), task('k2', { number: 2 })],
    milestones: [milestone('m1'), milestone('m2', { archived_at: 7 })],
    test_cases: [testCase('c1'), testCase('c2', { archived_at: 7 })],
    disciplines: [discipline('d1', 1), discipline('d2', 2)],
    links: [link('l1', 'w1'), link('l2', 'w2')],
    test_case_bugs: [bug('b1', 'c1', 'k1'), bug('b2', 'c2', 'k2')]
  });
  type Env = Awaited<ReturnType<typeof setup>>;
  const ids = (list: readonly { id: string }[]) => list.map((item) => item.id);
  const stamps = (list: readonly { archived_at: number | null }[]) => list.map((item) => item.archived_at);
  const reads = (env: Env) => env.sent('pm_get_state').length;
  it.each<[string, Record<string, Handler>, (store: any) => Promise<unknown>, (env: Env) => unknown, unknown]>([
    ['upsertDiscipline puts a new discipline at its place', { pm_upsert_discipline: () => null }, (s) => s.upsertDiscipline(discipline('d0', 0)), (env) => ids(env.store.disciplines), ['d0', 'd1', 'd2']],
    ['deleteDiscipline', { pm_delete_discipline: () => null }, (s) => s.deleteDiscipline('d2'), (env) => ids(env.store.disciplines), ['d1']],
    ['updateWorkstream', { pm_update_workstream: ({ id, name }) => ({ ...workstream(id, 1, null), name }) }, (s) => s.updateWorkstream('w2', { name: 'Refonte' }),
      (env) => env.store.workstreams.map((ws) => ws.name), ['w1', 'Refonte']],
    ['archiveWorkstream reads the project again and closes its view', { pm_archive_workstream: () => null }, async (s) => {
      s.openView({ kind: 'workstream', id: 'w1' });
      await s.archiveWorkstream('w1');
    }, (env) => [reads(env), env.store.view], [2, { kind: 'board' }]],
    ['restoreWorkstream reads the project again', { pm_restore_workstream: () => null }, (s) => s.restoreWorkstream('w1'), reads, 2],
    ['deleteWorkstreamLink', { pm_delete_link: () => null }, (s) => s.deleteWorkstreamLink('l1'), (env) => ids(env.store.links), ['l2']],
    ['createWorkstreamLink, a plain link unless asked otherwise', { pm_create_link: ({ workstreamId, isSpec }) => link('l3', workstreamId, isSpec) }, (s) => s.createWorkstreamLink('w2', 'o1'),
      (env) => env.store.links.map((l) => [l.id, l.is_spec]), [['l1', false], ['l2', false], ['l3', false]]],
    ['createWorkstreamForObject links the object as the workstream’s own document and opens it', {
      pm_create_workstream: () => workstream('w3', 2, null),
      pm_create_link: ({ workstreamId, isSpec }) => link('l3', workstreamId, isSpec)
    }, (s) => s.createWorkstreamForObject('o1', 'Refonte'), (env) => [env.sent('pm_create_link')[0].payload, env.store.space, env.store.view],
    [{ workstreamId: 'w3', targetId: 'o1', isSpec: true }, 'project', { kind: 'workstream', id: 'w3' }]],
    ['triageTask answers true', { pm_triage_task: ({ id, workstreamId, deadline }) => task(id, { workstream_id: workstreamId, deadline }) },
      (s) => s.triageTask('k2', 'w2', '2026-04-01'), (env) => env.store.tasks.map((t) => [t.workstream_id, t.deadline]), [['w1', null], ['w2', '2026-04-01']]],
    ['archiveTask stamps that task, not the first', { pm_archive_task: () => null }, (s) => s.archiveTask('k2'), (env) => stamps(env.store.tasks), [null, NOW_MS / 1000]],
    ['archiveTask of a task no longer listed changes no other', { pm_archive_task: () => null }, (s) => s.archiveTask('k9'),
      (env) => [ids(env.store.tasks), stamps(env.store.tasks)], [['k1', 'k2'], [null, null]]],
    ['deleteTask removes that task and its bug links only', { pm_delete_task: () => null }, (s) => s.deleteTask('k1'),
      (env) => [ids(env.store.tasks), ids(env.store.testCaseBugs)], [['k2'], ['b2']]],
    ['cutMilestoneScope reads the project again', { pm_cut_milestone_scope: ({ id }) => milestone(id) }, (s) => s.cutMilestoneScope('m1'), reads, 2],
    ['archiveMilestone stamps it in whole seconds', { pm_archive_milestone: () => null }, (s) => s.archiveMilestone('m1'), (env) => stamps(env.store.milestones), [NOW_MS / 1000, 7]],
    ['restoreMilestone clears its stamp', { pm_restore_milestone: () => null }, (s) => s.restoreMilestone('m2'), (env) => stamps(env.store.milestones), [null, null]],
    ['deleteMilestone', { pm_delete_milestone: () => null }, (s) => s.deleteMilestone('m2'), (env) => ids(env.store.milestones), ['m1']],
    ['archiveTestCase stamps it in whole seconds', { pm_archive_test_case: () => null }, (s) => s.archiveTestCase('c1'), (env) => stamps(env.store.testCases), [NOW_MS / 1000, 7]],
    ['restoreTestCase sets the test case answered', { pm_restore_test_case: ({ id }) => testCase(id) }, (s) => s.restoreTestCase('c2'), (env) => stamps(env.store.testCases), [null, null]],
    ['deleteTestCase removes it and its bug links only', { pm_delete_test_case: () => null }, (s) => s.deleteTestCase('c1'),
      (env) => [ids(env.store.testCases), ids(env.store.testCaseBugs)], [['c2'], ['b2']]],
    ['unlinkBug', { pm_unlink_bug: () => null }, (s) => s.unlinkBug('b1'), (env) => ids(env.store.testCaseBugs), ['b2']]
  ])('%s', async (_name, table, run, read, expected) => {
    const env = await loaded(table, project());
    const answer = await run(env.store);
    expect(read(env)).toEqual(expected);
    if (typeof answer === 'boolean') expect(answer).toBe(true);
    expect(env.log).toContain('push');
  });

  // The native side takes its calls in the order sent: a read of the project
  // sent after a change holds it, and what another member did after it.
  it.each<[string, string, (store: any) => Promise<boolean>]>([
    ['a quick edit', 'pm_update_task', (s) => s.updateTask('t1', { deadline: '2026-04-01' })],
    ['a status change', 'pm_set_task_status', (s) => s.setTaskStatus('t1', 'done')]
  ])('%s answered after a read sent after it keeps what the read brought', async (_name, command, edit) => {
    let held: Record<string, unknown> = task('t1');
    let revision = 1;
    let release = () => {};
    const env = await setup({
      pm_state_revision: () => revision,
      pm_get_state: () => ({ workstreams: [], tasks: [held], task_statuses: statuses, milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: [] }),
      [command]: ({ update, status }) => {
        held = { ...held, ...(update ?? { status }) };
        revision += 1;
        const answer = { ...held };
        return new Promise((resolve) => (release = () => resolve(answer)));
      }
    });
    await env.store.load();
    const saved = edit(env.store);
    await vi.waitFor(() => expect(revision).toBe(2));
    held = { ...held, assignee: 'ana' };
    revision += 1;
    await env.store.load();
    release();
    expect(await saved).toBe(true);
    await env.store.load();
    expect([env.store.tasks[0].assignee, env.store.tasks[0].deadline ?? env.store.tasks[0].status]).toEqual(['ana', held.deadline ?? held.status]);
  });

  it('a removal that finds nothing to remove keeps the list it would have changed', async () => {
    const env = await loaded({ pm_delete_task: () => null, pm_delete_test_case: () => null }, project());
    const [tasks, bugs] = [env.store.tasks, env.store.testCaseBugs];
    await env.store.deleteTask('k9');
    await env.store.deleteTestCase('c9');
    expect([env.store.tasks, env.store.testCaseBugs]).toEqual([tasks, bugs]);
    expect(env.store.tasks).toBe(tasks);
    expect(env.store.testCaseBugs).toBe(bugs);
  });

  it('a task’s object is said changed when its title is, not for another field', async () => {
    const env = await loaded({ pm_update_task: ({ id, update }) => task(id, update) }, project());
    await env.store.updateTask('k1', { deadline: '2026-04-01' });
    await env.store.updateTask('k2', { title: 'Publier' });
    expect(env.objects).toEqual(['k2']);
  });

  it.each<[string, Record<string, Handler>, string, string, (string | null)[], number, string[]]>([
    ['a refused category puts every category back', { pm_set_workstreams_category: () => {
      throw 'chantier introuvable';
    } }, 'design', 'Produit', ['Design', null, ' design '], 1, ['error: chantier introuvable']],
    ['a category no workstream has sends nothing', {}, 'produit', 'Produit', ['Design', null, ' design '], 0, []]
  ])('setCategoryOfMembers: %s', async (_name, table, key, name, categories, calls, toasts) => {
    const env = await loaded(table, { workstreams: [workstream('a', 0, 'Design'), workstream('b', 1, null), workstream('c', 2, ' design ')] });
    await env.store.setCategoryOfMembers(key, name);
    expect(env.store.workstreams.map((ws) => ws.category)).toEqual(categories);
    expect([env.sent('pm_set_workstreams_category').length, env.toasts(), env.log]).toEqual([calls, toasts, []]);
  });

  it('activateWithSettings writes no option when the module could not be enabled', async () => {
    const env = await setup({ pm_enable_module: () => {
      throw 'base en lecture seule';
    } }, { settings: {} });
    await env.store.activateWithSettings({ validation: false, milestones: false, testCases: false });
    expect([env.sent('set_workspace_setting'), env.store.enabled, env.toasts()]).toEqual([[], false, ['error: base en lecture seule']]);
  });

  it.each([
    ['deleting another workstream', 'pm_delete_workstream', (store: any) => store.deleteWorkstream('w2'), 'w1', 't1'],
    ['deleting the open workstream', 'pm_delete_workstream', (store: any) => store.deleteWorkstream('w1'), null, 't1'],
    ['deleting another task', 'pm_delete_task', (store: any) => store.deleteTask('t2'), 'w1', 't1'],
    ['deleting the open task', 'pm_delete_task', (store: any) => store.deleteTask('t1'), 'w1', null]
  ])('%s closes only what showed it', async (_name, command, run, view, selected) => {
    const env = await loaded({ [command]: () => null }, { workstreams: [workstream('w1', 0, null), workstream('w2', 1, null)], tasks: [task('t1'), task('t2')] });
    env.store.openView({ kind: 'workstream', id: 'w1' });
    env.store.openTask('t1');
    await run(env.store);
    expect([env.store.view.kind === 'workstream' ? env.store.view.id : null, env.store.selectedTaskId]).toEqual([view, selected]);
  });
});

describe('the page’s project state', () => {
  it('without a page to ask, counts as focused and shows toasts; its navigation hides the home', async () => {
    vi.resetModules();
    const { pmState } = await import('./pm-state.svelte');
    const { homeScreen } = await import('./home.svelte');
    const ui = await import('../ui/toasts.svelte');
    await pmState.deliverPmNotifications([notification('n1', 'assignment', 'A')]);
    expect(ui.toastStore.toasts.map((toast) => toast.message)).toEqual(['ana vous a assigné « A »']);
    homeScreen.show();
    pmState.setSpace('project');
    expect(homeScreen.open).toBe(false);
  });
});
