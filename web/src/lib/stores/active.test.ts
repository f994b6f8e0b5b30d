import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

const local = { id: 'A', name: 'Mon espace', serverUrl: null, dbPath: '/w/A.db', lastOpened: null };
const other = { id: 'B', name: 'Autre', serverUrl: null, dbPath: '/w/B.db', lastOpened: null };
const remote = { id: 'R', name: 'Équipe', serverUrl: 'wss://serveur:3001', dbPath: '/w/R.db', lastOpened: null };

function gate() {
  const waiting: (() => void)[] = [];
  return { pass: () => new Promise<void>((resolve) => waiting.push(resolve)), release: () => waiting.shift()?.(), get waiting() { return waiting.length; } };
}

const batch = { alreadyDone: false, items: [], resolutions: [], notes: [] };

/** Opens the chosen workspace, chooses `next` once the opening waits at `slow`, lets it go on and waits for both openings. */
async function overtakenBy(
  next: string,
  active: { refreshWorkspace(): Promise<void> },
  registry: { repoPath: string },
  slow: ReturnType<typeof gate>
): Promise<void> {
  const opening = active.refreshWorkspace();
  await vi.waitFor(() => expect(slow.waiting).toBe(1));
  registry.repoPath = next;
  const following = active.refreshWorkspace();
  slow.release();
  await Promise.all([opening, following]);
}

const noteObject = (id = 'o1', name = 'Note') => ({ id, object_type_id: 'page', name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: null, updated_by: null });

/** The commands that open local workspace A holding `objects` (the first tagged « Urgent »), each a root of the tree. */
function localWorkspaceTable(objects: ReturnType<typeof noteObject>[], extra: Record<string, Handler> = {}): Record<string, Handler> {
  const entry = { id: 'A', name: 'Mon espace', db_path: '/w/A.db', server_url: null, auth_token: null, last_opened: null, position: 0 };
  return {
    app_list_workspaces: () => [entry],
    open_workspace: () => null,
    read_content_migration_batch: () => ({ alreadyDone: true }),
    read_wikilink_migration_batch: () => ({ alreadyDone: true }),
    read_toggle_migration_batch: () => ({ alreadyDone: true }),
    local_sync_secret: () => 's',
    local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
    get_profile: () => ({ id: 'p-1' }),
    list_tree_entries: () =>
      objects.map((object, position) => ({ id: object.id, name: object.name, entry_kind: 'object', parent_entry_id: null, position, icon: null, object_type_id: 'page', is_template: false })),
    list_all_objects: () => [...objects],
    list_tags: () => [{ id: 't1', name: 'Urgent', color: null }],
    list_tags_by_object: () => ({ o1: ['t1'] }),
    get_members: () => ({ owner: 'ana', members: [] }),
    build_search_index: () => null,
    rebuild_reference_index: () => null,
    ...extra
  };
}

async function setup(table: Record<string, Handler> = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const log: string[] = [];
  const native = { open: '' };
  const passesAsked: string[] = [];
  const logged = (name: string, answer: unknown = null): Handler => () => {
    log.push(name);
    return answer;
  };
  const fake = bridge.tableTransport({
    open_workspace: ({ workspaceId }: any) => {
      log.push(`open_workspace ${workspaceId}`);
      native.open = workspaceId;
    },
    read_content_migration_batch: logged('model read', batch),
    apply_content_migration_batch: logged('model apply', { failures: 0 }),
    read_wikilink_migration_batch: logged('wikilink read', batch),
    apply_wikilink_migration_batch: logged('wikilink apply', { failures: 0 }),
    read_toggle_migration_batch: logged('toggle read', batch),
    apply_toggle_migration_batch: logged('toggle apply', { failures: 0 }),
    build_search_index: logged('build_search_index'),
    rebuild_reference_index: logged('rebuild_reference_index'),
    ...table
  });
  bridge.setTransport(fake);
  const mod = await import('./active.svelte');
  const migrations = await import('../content/migrations');
  const ui = await import('../ui/toasts.svelte');
  const registry = { repoPath: 'A', workspaces: [local, other, remote] };
  // The steps a test may hold back: each waits for what `hold` gives it for its workspace.
  const deps = { hold: (_step: string, _id: string): Promise<void> | void => {} };
  const active: ReturnType<typeof mod.createActiveWorkspace> = mod.createActiveWorkspace({
    registry,
    resetStores: () => void log.push('reset'),
    cancelDownload: () => void log.push('cancel download'),
    // Each pass run asked for, by the workspace the native side holds open then.
    runMigrations: (heldOnServer, proceed) => (passesAsked.push(native.open), migrations.runContentMigrations(heldOnServer, proceed)),
    configureContentSync: async (id) => {
      await deps.hold('configure', id);
      log.push(`configure ${id}`);
    },
    readModules: async () => {
      await deps.hold('modules', registry.repoPath);
      log.push(`modules (ready ${active.id})`);
    },
    refresh: async (id) => {
      await deps.hold('refresh', id);
      log.push(`refresh ${id} (ready ${active.id})`);
    }
  });
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  const background = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { active, registry, log, native, toasts, background, logged, ui, deps, passesAsked };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('opening a workspace', () => {
  it('local: reset, native open, the three passes, content sync, ready, one refresh, both index rebuilds', async () => {
    const { active, log, background, toasts } = await setup();
    await active.refreshWorkspace();
    await background();
    expect(log).toEqual([
      'cancel download', 'reset', 'open_workspace A',
      'model read', 'model apply', 'wikilink read', 'wikilink apply', 'toggle read', 'toggle apply',
      'configure A', 'modules (ready )', 'refresh A (ready A)', 'build_search_index', 'rebuild_reference_index'
    ]);
    expect(active.isReady).toBe(true);
    expect(toasts()).toEqual([]);
  });

  it('held on a server: no content pass and no reference rebuild, but the search index', async () => {
    const { active, registry, log, background } = await setup();
    registry.repoPath = 'R';
    await active.refreshWorkspace();
    await background();
    expect(log).toEqual(['cancel download', 'reset', 'open_workspace R', 'configure R', 'modules (ready )', 'refresh R (ready R)', 'build_search_index']);
  });

  it.each([
    // Opening at start says it too: the file's trouble, in the native words.
    [{ silent: true }, ['error: Erreur lors du chargement du workspace. base illisible']],
    [{}, ['error: Erreur lors du chargement du workspace. base illisible']]
  ])('a failed native open (%o) leaves no workspace ready', async (options, shown) => {
    const { active, log, toasts, ui } = await setup({
      open_workspace: () => {
        throw 'base illisible';
      }
    });
    active.markReady('old');
    await active.refreshWorkspace(options);
    expect(active.isReady).toBe(false);
    expect(active.id).toBe('');
    expect(toasts()).toEqual(shown);
    expect(ui.toastStore.toasts.map((toast) => toast.persistent)).toEqual([true]);
    expect(log).toEqual(['cancel download', 'reset']);
    expect(console.error).toHaveBeenCalledWith('[open_workspace] base illisible');
  });

  it('no chosen workspace, or one the registry does not list: stores emptied, nothing opened', async () => {
    const { active, registry, log } = await setup();
    registry.repoPath = '';
    await active.refreshWorkspace();
    registry.repoPath = 'gone';
    await active.refreshWorkspace();
    expect(log).toEqual(['cancel download', 'reset', 'cancel download', 'reset']);
    expect(console.error).toHaveBeenCalledWith('Workspace introuvable dans le registre :', 'gone');
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['model', 'read_content_migration_batch', "La migration du contenu a échoué : le contenu n'a pas été modifié.", '[migration de contenu]'],
    ['wikilink', 'read_wikilink_migration_batch', 'La conversion des liens [[…]] a échoué : le contenu n\'a pas été modifié.', '[conversion des wikilinks]'],
    ['toggle', 'read_toggle_migration_batch', 'La conversion des blocs Toggle a échoué : le contenu n\'a pas été modifié.', '[conversion des toggles]']
  ])('a failed %s pass shows its error toast and the other passes still run', async (pass, command, text, prefix) => {
    const { active, log, toasts } = await setup({
      [command]: () => {
        throw 'base verrouillée';
      }
    });
    await active.refreshWorkspace();
    expect(toasts()).toEqual([`error: ${text}`]);
    expect(console.error).toHaveBeenCalledWith(prefix, expect.stringContaining('base verrouillée'));
    const passes = ['model', 'wikilink', 'toggle'].filter((name) => name !== pass);
    for (const name of passes) expect(log).toContain(`${name} apply`);
    expect(active.id).toBe('A');
  });

  it.each([
    ['apply_content_migration_batch', "info: 2 document(s) n'ont pas pu être migrés — ils sont intacts et signalés."],
    ['apply_wikilink_migration_batch', "info: 2 document(s) n'ont pas pu être convertis — ils sont intacts et signalés."],
    ['apply_toggle_migration_batch', "info: 2 document(s) n'ont pas pu être convertis — ils sont intacts et signalés."]
  ])('%s reporting 2 failures shows the count, and the next passes run', async (command, text) => {
    const { active, log, toasts } = await setup({ [command]: () => (log.push('counted'), { failures: 2 }) });
    await active.refreshWorkspace();
    expect(toasts()).toEqual([text]);
    for (const read of ['model read', 'wikilink read', 'toggle read', 'refresh A (ready A)']) expect(log).toContain(read);
    expect(log.filter((line) => line === 'counted')).toHaveLength(1);
  });

  it('an opening overtaken during its native open stops; the native side and the page end on the latest choice', async () => {
    const slow = gate();
    const { active, registry, log, native, passesAsked } = await setup({
      open_workspace: async ({ workspaceId }) => {
        if (workspaceId === 'A') await slow.pass();
        log.push(`open_workspace ${workspaceId}`);
        native.open = workspaceId;
      }
    });
    registry.repoPath = 'A';
    const first = active.refreshWorkspace();
    await new Promise((resolve) => setTimeout(resolve, 0));
    registry.repoPath = 'B';
    const second = active.refreshWorkspace();
    await new Promise((resolve) => setTimeout(resolve, 0));
    slow.release();
    await Promise.all([first, second]);
    expect(native.open).toBe('B');
    expect(active.id).toBe('B');
    expect(log.filter((line) => line.startsWith('open_workspace') || line.startsWith('refresh') || line === 'model read')).toEqual([
      'open_workspace A', 'open_workspace B', 'model read', 'refresh B (ready B)'
    ]);
    // The stores emptied at each choice, and once more once the overtaken opening stopped writing into them.
    expect(log.filter((line) => line === 'reset')).toHaveLength(3);
    // A's open answered after B was chosen: A stops there, before asking for any pass.
    expect(passesAsked).toEqual(['B']);
  });

  it('an opening overtaken during a content pass finishes that pass on its own workspace, then stops', async () => {
    const slow = gate();
    let first = true;
    const { active, registry, log, native } = await setup({
      read_content_migration_batch: async () => {
        const opened = native.open;
        if (first) {
          first = false;
          await slow.pass();
        }
        log.push(`model read on ${opened}`);
        return batch;
      },
      apply_content_migration_batch: () => (log.push(`model apply on ${native.open}`), { failures: 0 })
    });
    const opening = active.refreshWorkspace();
    await new Promise((resolve) => setTimeout(resolve, 0));
    registry.repoPath = 'B';
    const next = active.refreshWorkspace();
    await new Promise((resolve) => setTimeout(resolve, 0));
    slow.release();
    await Promise.all([opening, next]);
    expect(log.filter((line) => /^(open_workspace|model|wikilink read|refresh)/.test(line))).toEqual([
      'open_workspace A', 'model read on A', 'model apply on A',
      'open_workspace B', 'model read on B', 'model apply on B', 'wikilink read', 'refresh B (ready B)'
    ]);
    expect(active.id).toBe('B');
  });

  it('of three quick choices, the middle one, overtaken while it waited, is never opened', async () => {
    const slow = gate();
    const { active, registry, log } = await setup({
      open_workspace: async ({ workspaceId }) => {
        if (workspaceId === 'A') await slow.pass();
        log.push(`open_workspace ${workspaceId}`);
      }
    });
    const openings = [active.refreshWorkspace()];
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const chosen of ['B', 'R']) {
      registry.repoPath = chosen;
      openings.push(active.refreshWorkspace());
    }
    slow.release();
    await Promise.all(openings);
    expect([log.filter((line) => line.startsWith('open_workspace')), active.id]).toEqual([['open_workspace A', 'open_workspace R'], 'R']);
  });

  it.each([
    ['its content sync is set up', 'configure', ['configure A']],
    ['its modules are read', 'modules', ['configure A', 'modules (ready )']],
    ['its refresh runs', 'refresh', ['configure A', 'modules (ready )', 'refresh A (ready )']]
  ])('an opening overtaken while %s goes no further', async (_case, step, before) => {
    const slow = gate();
    const { active, registry, log, deps, background } = await setup();
    deps.hold = (held, id) => (held === step && id === 'A' ? slow.pass() : undefined);
    await overtakenBy('B', active, registry, slow);
    await background();
    expect([log.filter((line) => /^(configure|modules|refresh|build|rebuild)/.test(line)), active.id]).toEqual([
      [...before, 'configure B', 'modules (ready )', 'refresh B (ready B)', 'build_search_index', 'rebuild_reference_index'],
      'B'
    ]);
  });

  it('an opening overtaken during a content pass sets up no content sync for its workspace', async () => {
    const slow = gate();
    let first = true;
    const { active, registry, log } = await setup({
      read_content_migration_batch: async () => {
        if (first) {
          first = false;
          await slow.pass();
        }
        return batch;
      }
    });
    await overtakenBy('B', active, registry, slow);
    expect(log.filter((line) => line.startsWith('configure'))).toEqual(['configure B']);
  });

  it('a native open that fails after the user chose another workspace says nothing of it', async () => {
    const slow = gate();
    const { active, registry, toasts } = await setup({
      open_workspace: async ({ workspaceId }) => {
        if (workspaceId !== 'A') return null;
        await slow.pass();
        throw 'base illisible';
      }
    });
    await overtakenBy('B', active, registry, slow);
    expect([toasts(), active.id]).toEqual([[], 'B']);
  });

  it('no workspace is open before the first is marked ready; markClosed empties the id and cancels the background download', async () => {
    const { active, log } = await setup();
    const before = [active.id, active.isReady];
    active.markReady('A');
    active.markClosed();
    expect([before, active.id, active.isReady, log]).toEqual([['', false], '', false, ['cancel download']]);
  });
});

describe('the page’s instances', () => {
  it('switchToWorkspace opens through the registry and fills the stores with one refresh cycle', async () => {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const fake = bridge.tableTransport(localWorkspaceTable([noteObject()]));
    bridge.setTransport(fake);
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const active = await import('./active.svelte');
    const { workspaceStore } = await import('./workspace.svelte');
    const { tagStore } = await import('./tags.svelte');
    const { metadataRefresh, remoteWorkspaceSync } = await import('./sync-state.svelte');
    await workspaceRegistry.loadWorkspaces();
    await active.switchToWorkspace('A', { silent: true });
    expect(active.activeWorkspace.id).toBe('A');
    expect(workspaceStore.byId('o1')?.name).toBe('Note');
    expect(workspaceStore.tree.map((node) => node.id)).toEqual(['o1']);
    expect(tagStore.tagsOf('o1').map((tag) => tag.name)).toEqual(['Urgent']);
    expect(metadataRefresh.generation).toBe(1);
    expect(remoteWorkspaceSync.isRemote('A')).toBe(false);
    expect(remoteWorkspaceSync.guardReadOnly()).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.calls.map((call) => call.command)).toContain('rebuild_reference_index');
  });
});

describe('the page’s instances, switching and refreshing', () => {
  /** The page's own stores over `table`, workspace A opened through the registry. */
  async function pageOpenOnA(table: Record<string, Handler>) {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const fake = bridge.tableTransport(table);
    bridge.setTransport(fake);
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const active = await import('./active.svelte');
    const { workspaceStore } = await import('./workspace.svelte');
    const { tagStore } = await import('./tags.svelte');
    const { metadataRefresh } = await import('./sync-state.svelte');
    await workspaceRegistry.loadWorkspaces();
    await active.switchToWorkspace('A', { silent: true });
    return { fake, active, workspaceStore, tagStore, metadataRefresh };
  }

  it('closing the page\'s workspace stops its content download', async () => {
    const { active } = await pageOpenOnA(localWorkspaceTable([noteObject()]));
    const { contentDownloader } = await import('../content/download');
    const cancel = vi.spyOn(contentDownloader, 'cancel');
    active.activeWorkspace.markClosed();
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it('a switch to a workspace that cannot open leaves nothing of the one before in the stores', async () => {
    const table = localWorkspaceTable([noteObject()]);
    const entries = table.app_list_workspaces(null) as Record<string, unknown>[];
    const { active, workspaceStore, tagStore } = await pageOpenOnA({
      ...table,
      app_list_workspaces: () => [...entries, { ...entries[0], id: 'B', name: 'Autre', db_path: '/w/B.db', position: 1 }],
      open_workspace: ({ workspaceId }: any) => {
        if (workspaceId === 'B') throw 'base illisible';
        return null;
      }
    });
    const before = [workspaceStore.byId('o1')?.name, tagStore.tagsOf('o1').length];
    await active.switchToWorkspace('B', { silent: true });
    expect([before, workspaceStore.byId('o1'), tagStore.tagsOf('o1'), active.activeWorkspace.id]).toEqual([['Note', 1], undefined, [], '']);
  });

  it('a refresh with an object open reads its definitions, values and relations again', async () => {
    const details = ['list_property_definitions_for_object', 'list_property_values', 'list_relations_resolved_for_object'];
    const { fake, workspaceStore, metadataRefresh } = await pageOpenOnA(localWorkspaceTable([noteObject()], {
      ...Object.fromEntries(details.map((command) => [command, () => []])),
      get_object: () => noteObject(),
      is_object_incomplete: () => false
    }));
    workspaceStore.openObject('o1');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const before = fake.calls.length;
    await metadataRefresh.refresh('A');
    const read = new Set(fake.calls.slice(before).filter((call) => details.includes(call.command)).map((call) => `${call.command} ${(call.payload as { objectId: string }).objectId}`));
    expect([...read].sort()).toEqual(details.map((command) => `${command} o1`).sort());
  });
});

describe('forced ticks of an open local workspace', () => {
  // `before`, ahead of the next forced tick: a change made outside this
  // page's stores (another window, a pull), or one this page made through a
  // command no store applies, both answered as changes; `own`: a rename made
  // through the store of a page, of a task (whose title the project holds) or
  // of a relation's target (whose name the relation holds), or a value edited
  // through the store (of a page, of a task). Whether read again or taken as
  // read, what follows the refresh generation (a view's filtered query) is
  // asked again once.
  it.each([
    ['a rename made here, which the stores applied, is not read back', null, 'page', 1],
    ['a change made elsewhere (the local revision only) is read at the next forced tick', 'elsewhere', null, 2],
    ['a change made elsewhere just before a rename made here is read and shown', 'elsewhere', 'page', 2],
    ['a change made here that no store applied, then a rename, is read and shown', 'unapplied', 'page', 2],
    ['a rename of a task, which the project holds too, is read back', null, 'task', 2],
    ['a rename of a relation’s target, whose name the relation holds too, is read back', null, 'target', 2],
    ['a value edited here, which the store applied, is not read back', null, 'value', 1],
    ['a change made elsewhere just before a value edited here is read and shown', 'elsewhere', 'value', 2],
    ['a value of a task, which the project holds too, is read back', null, 'taskValue', 2]
  ] as const)('%s', async (_name, before, own, reads) => {
    vi.resetModules();
    vi.useFakeTimers();
    const bridge = await import('../api/bridge');
    const ofTask = own === 'task' || own === 'taskValue';
    const typed = (id: string, name: string) => ({ ...noteObject(id, name), object_type_id: ofTask && id === 'o1' ? 'task' : 'page' });
    const renamed = own === 'page' || own === 'task' || own === 'target';
    let storedValues: { object_id: string; property_definition_id: string; value: string }[] = [];
    const objects = [typed('o1', 'Note')];
    let revision = 7;
    const change = (value: unknown) => {
      revision += 1;
      return bridge.answerWithRevisions(value, { workspaceId: 'A', from: revision - 1, to: revision });
    };
    const table = localWorkspaceTable(objects, {
      local_metadata_revision: () => revision,
      peer_metadata_revision: () => 0,
      get_object: ({ id }: any) => objects.find((object) => object.id === id) ?? null,
      create_object: () => {
        objects.push(typed('o2', "Tableau d'Ana"));
        return change(objects.at(-1));
      },
      list_relations_resolved_for_object: () => [
        { object_id: 'o1', property_definition_id: 'd1', target_object_id: 'o1', position: 0, target: { name: 'Note', icon: null, object_type_id: 'page', is_trashed: false } }
      ],
      rename_object: ({ id, name }: any) => {
        objects[objects.findIndex((object) => object.id === id)] = typed(id, name);
        return change(null);
      },
      set_property_value: ({ objectId, propertyDefinitionId, value }: any) => {
        storedValues = [{ object_id: objectId, property_definition_id: propertyDefinitionId, value }];
        return change(null);
      },
      list_property_values: ({ objectId }: any) => storedValues.filter((held) => held.object_id === objectId),
      is_object_incomplete: () => false
    });
    const fake = bridge.tableTransport(table);
    bridge.setTransport(fake);
    const { invokeCommand } = await import('../api/command');
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const active = await import('./active.svelte');
    const { workspaceStore } = await import('./workspace.svelte');
    const { metadataRefresh } = await import('./sync-state.svelte');
    await workspaceRegistry.loadWorkspaces();
    await active.switchToWorkspace('A', { silent: true });
    const stop = metadataRefresh.startPolling('A');
    await vi.advanceTimersByTimeAsync(2_000);
    if (before === 'elsewhere') {
      // A board another member made, pulled meanwhile.
      objects.push(typed('o2', "Tableau d'Ana"));
      revision += 1;
    }
    if (before === 'unapplied') await invokeCommand('create_object', { object: { object_type_id: 'page', name: "Tableau d'Ana" } });
    if (own === 'target') await workspaceStore.loadRelationsOf('o1');
    const generation = metadataRefresh.generation;
    if (renamed) expect(await workspaceStore.renameTreeEntry('o1', 'Note renommée')).toBe(true);
    if (own === 'value' || own === 'taskValue') expect(await workspaceStore.setValue('o1', 'd1', 'Haute')).toBe(true);
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    const objectReads = fake.calls.filter((call) => call.command === 'list_all_objects').length;
    expect([
      objectReads,
      metadataRefresh.generation - generation,
      workspaceStore.byId('o1')?.name,
      workspaceStore.byId('o2')?.name,
      workspaceStore.valuesOf('o1').map((held) => held.value)
    ]).toEqual([
      reads,
      1,
      renamed ? 'Note renommée' : 'Note',
      before ? "Tableau d'Ana" : undefined,
      own === 'value' || own === 'taskValue' ? ['"Haute"'] : []
    ]);
    vi.useRealTimers();
  });

  it('two quick renames, the first answered after the second, end on the second name everywhere', async () => {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const objects = [noteObject('o1', 'Note')];
    let revision = 7;
    let answerFirst: () => void = () => {};
    let renames = 0;
    const table = localWorkspaceTable(objects, {
      local_metadata_revision: () => revision,
      peer_metadata_revision: () => 0,
      get_object: ({ id }: any) => objects.find((object) => object.id === id) ?? null,
      rename_object: ({ id, name }: any) => {
        // Stored at once, in the order sent; only the first answer is late.
        objects[objects.findIndex((object) => object.id === id)] = noteObject(id, name);
        revision += 1;
        const answer = bridge.answerWithRevisions(null, { workspaceId: 'A', from: revision - 1, to: revision });
        renames += 1;
        return renames === 1 ? new Promise((resolve) => (answerFirst = () => resolve(answer))) : answer;
      }
    });
    bridge.setTransport(bridge.tableTransport(table));
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const active = await import('./active.svelte');
    const { workspaceStore } = await import('./workspace.svelte');
    await workspaceRegistry.loadWorkspaces();
    await active.switchToWorkspace('A', { silent: true });
    const first = workspaceStore.renameTreeEntry('o1', 'Premier nom');
    await vi.waitFor(() => expect(renames).toBe(1));
    const second = workspaceStore.renameTreeEntry('o1', 'Second nom');
    await vi.waitFor(() => expect(renames).toBe(2));
    expect(await second).toBe(true);
    answerFirst();
    expect(await first).toBe(true);
    expect([workspaceStore.byId('o1')?.name, objects[0]?.name]).toEqual(['Second nom', 'Second nom']);
  });
});
