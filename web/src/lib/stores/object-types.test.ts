import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PropertyDefinition } from '../api/values';
import { uniqueTypeName } from './object-types.svelte';

type Handler = (payload: any) => unknown;

const nativeType = (id: string, name: string, plural = name, over: Record<string, unknown> = {}) => ({
  id, name, plural_name: plural, icon: null, color: null, is_built_in: false, position: 0,
  created_at: 1, updated_at: 1, created_by: 'p-1', description: null, ...over
});
const definitionRow = { id: 'd1', object_type_id: 't1', owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
  is_required: false, is_shown_in_header: false, default_value: null, select_options: [], allowed_object_type_ids: [], position: 0 };
const authorDefinition: PropertyDefinition = { id: 'd1', objectTypeId: 't1', ownerObjectId: null, name: 'Auteur', valueKind: 'text', containerKind: 'single', isRequired: false,
  isShownInHeader: false, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0 };
const nativeView = (id: string, name: string) => ({ id, object_type_id: 't1', name, view_kind: 'template', config: '{}', position: 0 });

type Surface = { kind: 'none' | 'object' | 'objectType'; id?: string };

async function setup(table: Record<string, Handler> = {}, options: { viewer?: boolean; surface?: Surface; trashOpen?: boolean; names?: Record<string, string>; otherwise?: Handler } = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const known: Record<string, Handler> = { get_profile: () => ({ id: 'p-1' }), list_all_property_definitions: () => [], ...table };
  const { otherwise } = options;
  const fake = bridge.tableTransport(otherwise ? new Proxy(known, { get: (_, command: string) => known[command] ?? otherwise }) : known);
  bridge.setTransport(fake);
  const mod = await import('./object-types.svelte');
  const ui = await import('../ui/toasts.svelte');
  const log: string[] = [];
  const workspace = {
    activeSurface: options.surface ?? { kind: 'none' },
    isTrashOpen: options.trashOpen === true,
    nameOf: (id: string) => options.names?.[id] ?? '',
    closeSurface: () => void log.push('close'),
    reloadAll: async () => void log.push('reloadAll'),
    reloadTree: async () => void log.push('reloadTree'),
    reloadLoadedTypes: async () => (log.push('reloadLoadedTypes'), { typeIds: [], valuesOf: null }),
    loadTrash: async () => void log.push('loadTrash'),
    loadDefinitionsOf: async (id: string) => void log.push(`definitions ${id}`),
    loadValuesOf: async (id: string) => void log.push(`values ${id}`),
    loadRelationsOf: async (id: string) => void log.push(`relations ${id}`),
    followTypeDefinitions: () => {}
  };
  const store = mod.createObjectTypeStore({
    workspace: () => workspace as never,
    schedulePush: () => void log.push('push'),
    isViewer: () => options.viewer === true,
    guardReadOnly: () => options.viewer === true
  });
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  return { store, fake, log, sent, toasts };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('uniqueTypeName', () => {
  const types = [
    { id: 'page', name: 'Page' },
    { id: 'whiteboard', name: 'Whiteboard' },
    { id: 'task', name: 'Tâche' },
    { id: 'a', name: 'Nouveau Type' },
    { id: 'b', name: 'nouveau type 2' }
  ];
  it.each([
    ['Nouveau Type', 'Nouveau Type 3'],
    ['NOUVEAU TYPE', 'NOUVEAU TYPE 3'],
    ['Livre', 'Livre'],
    ['page', 'page 2'],
    // The whiteboard and task built-ins never take a name.
    ['Whiteboard', 'Whiteboard'],
    ['tâche', 'tâche']
  ])('%s gives %s', (base, expected) => {
    expect(uniqueTypeName(types, base)).toBe(expected);
  });
});

describe('object type store', () => {
  it.each([
    ['a plural that repeats the name follows it', 'Livre', 'update_object_type', { id: 't1', update: { name: 'Roman', plural_name: 'Roman' } }],
    ['a plural of its own stays', 'Livres', 'rename_object_type', { id: 't1', name: 'Roman' }]
  ])('rename: %s', async (_case, plural, command, payload) => {
    const reply = nativeType('t1', 'Roman', plural === 'Livre' ? 'Roman' : plural);
    const env = await setup({
      list_object_types: () => [nativeType('t1', 'Livre', plural)],
      update_object_type: () => reply,
      rename_object_type: () => reply
    });
    await env.store.load();
    expect(await env.store.rename('t1', 'Roman')).toBe(true);
    expect(env.fake.calls.filter((call) => call.command.includes('object_type') && call.command !== 'list_object_types')).toEqual([
      { command, payload }
    ]);
    expect(env.store.byId('t1')?.name).toBe('Roman');
    expect(env.log).toContain('push');
  });

  it('a rename then a description typed quickly, the rename answered late: the description stays', async () => {
    // The native side applies each change as it comes; the answer holds the whole Type.
    let stored = nativeType('t1', 'Livre', 'Livres');
    let releaseRename: () => void = () => {};
    const env = await setup({
      list_object_types: () => [stored],
      rename_object_type: async ({ name }) => {
        stored = { ...stored, name };
        const answer = stored;
        await new Promise<void>((resolve) => (releaseRename = resolve));
        return answer;
      },
      update_object_type: ({ update }) => (stored = { ...stored, ...update })
    });
    await env.store.load();
    const rename = env.store.rename('t1', 'Roman');
    const described = env.store.updateDescription('t1', 'Les romans lus');
    await new Promise((resolve) => setTimeout(resolve, 20));
    releaseRename();
    await Promise.all([rename, described]);
    expect([env.store.byId('t1')?.name, env.store.byId('t1')?.description]).toEqual(['Roman', 'Les romans lus']);
  });

  it('two renames of a view typed quickly, the first answered late: the second name stays', async () => {
    // The native side applies each rename as it comes; the answer holds the whole view.
    let stored = nativeView('v1', 'Lecture');
    let releaseFirst: () => void = () => {};
    let renames = 0;
    const env = await setup({
      list_object_type_views: () => [stored],
      rename_object_type_view: async ({ name }) => {
        stored = { ...stored, name };
        const answer = stored;
        renames += 1;
        if (renames === 1) await new Promise<void>((resolve) => (releaseFirst = resolve));
        return answer;
      }
    });
    await env.store.loadViews('t1');
    const first = env.store.renameView('t1', 'v1', 'Lecture A');
    const second = env.store.renameView('t1', 'v1', 'Lecture B');
    await new Promise((resolve) => setTimeout(resolve, 20));
    releaseFirst();
    await Promise.all([first, second]);
    expect([stored.name, env.store.viewsOf('t1').map((view) => view.name)]).toEqual(['Lecture B', ['Lecture B']]);
  });

  it('load groups the definitions of types by position and leaves out local ones', async () => {
    const definition = (id: string, type: string | null, position: number) => ({
      id, object_type_id: type, owner_object_id: type ? null : 'o1', name: id, value_kind: 'text', container_kind: 'single',
      is_required: false, is_shown_in_header: false, default_value: null, select_options: null, allowed_object_type_ids: null, position
    });
    const env = await setup({
      list_object_types: () => [nativeType('t1', 'Livre')],
      list_all_property_definitions: () => [definition('b', 't1', 2), definition('l', null, 0), definition('a', 't1', 1)]
    });
    await env.store.load();
    expect(env.store.definitionsOf('t1').map((d) => d.id)).toEqual(['a', 'b']);
    expect(env.store.definitionsOf('t2')).toEqual([]);
  });

  // Another workspace opening: nothing of the one left, not even a read of
  // it still under way, and its Types unread until read.
  it('reset forgets the Types, their definitions and views, and a read sent before it answers nothing', async () => {
    let release = () => {};
    let held = false;
    const env = await setup({
      list_object_types: () => (held ? new Promise((resolve) => (release = () => resolve([nativeType('t9', 'Ancien')]))) : [nativeType('t1', 'Livre')]),
      list_all_property_definitions: () => [definitionRow],
      list_object_type_views: () => [nativeView('v1', 'Fiche')]
    });
    await env.store.load();
    await env.store.loadViews('t1');
    expect([env.store.typesRead, env.store.all.length, env.store.definitionsOf('t1').length, env.store.viewsOf('t1').length]).toEqual([true, 1, 1, 1]);
    held = true;
    const late = env.store.load();
    env.store.reset();
    expect([env.store.typesRead, env.store.all, env.store.definitionsOf('t1'), env.store.viewsOf('t1')]).toEqual([false, [], [], []]);
    release();
    await late;
    expect([env.store.typesRead, env.store.all]).toEqual([false, []]);
  });

  it('createView puts the new view in its alphabetical place', async () => {
    const env = await setup({
      list_object_type_views: () => [nativeView('v1', 'Carte'), nativeView('v2', 'Zoom')],
      create_object_type_view: () => nativeView('v3', 'Détail')
    });
    await env.store.loadViews('t1');
    const view = await env.store.createView('t1', 'Détail');
    expect(view?.id).toBe('v3');
    expect(env.sent('create_object_type_view')[0].payload).toEqual({ objectTypeId: 't1', name: 'Détail', viewKind: 'template', config: '{}' });
    expect(env.store.viewsOf('t1').map((v) => v.name)).toEqual(['Carte', 'Détail', 'Zoom']);
  });

  it('removeDefinition "localize" reloads the definitions, values and relations of every returned object', async () => {
    const env = await setup({ remove_property_definition: () => ['o1', 'o2'] });
    await env.store.removeDefinition('d1', 'localize');
    expect(env.sent('remove_property_definition')[0].payload).toEqual({ id: 'd1', mode: 'localize', changedBy: 'p-1' });
    expect(env.sent('list_all_property_definitions')).toHaveLength(1);
    expect(env.log).toEqual([
      'reloadLoadedTypes',
      'definitions o1', 'values o1', 'relations o1',
      'definitions o2', 'values o2', 'relations o2',
      'push'
    ]);
  });

  it.each<[string, (store: any) => Promise<unknown>, unknown]>([
    ['create', (s) => s.create('Livre'), null],
    ['rename', (s) => s.rename('t1', 'Roman'), false],
    ['updatePlural', (s) => s.updatePlural('t1', 'Romans'), undefined],
    ['updateDescription', (s) => s.updateDescription('t1', 'Des livres'), false],
    ['updateAppearance', (s) => s.updateAppearance('t1', { color: '#fff' }), undefined],
    ['convertAndRemove', (s) => s.convertAndRemove('t1', 't2'), false],
    ['trashObjectsAndRemove', (s) => s.trashObjectsAndRemove('t1'), false],
    ['undoRemove', (s) => s.undoRemove('t1'), false],
    ['reorder', (s) => s.reorder(['t2', 't1']), undefined],
    ['upsertDefinition', (s) => s.upsertDefinition({ id: 'd1', objectTypeId: 't1' }), false],
    ['removeDefinition', (s) => s.removeDefinition('d1', 'delete'), undefined],
    ['promoteToType', (s) => s.promoteToType('d1'), undefined],
    ['copyDefinitions', (s) => s.copyDefinitions(['d1'], 't2'), undefined],
    ['reorderDefinitionsOfType', (s) => s.reorderDefinitionsOfType(['d2', 'd1']), undefined],
    ['createView', (s) => s.createView('t1', 'Vue'), null],
    ['renameView', (s) => s.renameView('t1', 'v1', 'Autre'), null],
    ['deleteView', (s) => s.deleteView('t1', 'v1'), undefined],
    ['saveViewTemplate', (s) => s.saveViewTemplate('v1', '# Titre'), false],
    ['dismissSuggestion', (s) => s.dismissSuggestion({ signature: 's', objectIds: ['o1'] }), undefined],
    ['acceptSuggestion', (s) => s.acceptSuggestion({ signature: 's', objectIds: ['o1'], commonPropertyNames: [], suggestedExistingTypeId: null }), undefined]
  ])('%s on a read-only workspace sends nothing', async (_name, change, neutral) => {
    const env = await setup({}, { viewer: true });
    expect(await change(env.store)).toBe(neutral);
    expect(env.fake.calls).toEqual([]);
    expect(env.log).toEqual([]);
  });

  it('checkTypeSuggestions on a read-only workspace calls nothing and keeps the suggestions', async () => {
    const env = await setup({ suggest_object_types: () => [] }, { viewer: true });
    await env.store.checkTypeSuggestions();
    expect(env.fake.calls).toEqual([]);
    expect(env.store.suggestions).toEqual([]);
  });

  it.each([
    [
      'attached to an existing type',
      's-1', 't1',
      'attach_objects_to_type_from_suggestion',
      { existingTypeId: 't1', objectIds: ['o1', 'o2', 'o3'], propertyNames: ['Auteur'], changedBy: 'p-1' },
      'success: Rattaché à « Livre » : 3 livres de poche.'
    ],
    [
      'made into a new type',
      's-2', null,
      'create_type_from_suggestion',
      { objectIds: ['o1', 'o2', 'o3'], propertyNames: ['Auteur'], newTypeName: 'Nouveau Type 2', changedBy: 'p-1' },
      'success: Type « Livre » créé — renommez-le depuis la section Types.'
    ]
  ])('acceptSuggestion %s', async (_case, signature, existing, command, payload, toast) => {
    const type = nativeType('t1', 'Livre', 'Livres de poche');
    const suggestion = { signature, common_property_names: ['Auteur'], object_ids: ['o1', 'o2', 'o3'], suggested_existing_type_id: existing };
    let listed = [nativeType('n', 'Nouveau Type')];
    const env = await setup({
      list_object_types: () => listed,
      suggest_object_types: () => [suggestion],
      [command]: () => {
        listed = [...listed, type];
        return type;
      }
    });
    await env.store.load();
    await env.store.checkTypeSuggestions();
    await env.store.acceptSuggestion(env.store.suggestions[0]);
    expect(env.sent(command)[0].payload).toEqual(payload);
    expect(env.store.suggestions).toEqual([]);
    expect(env.log).toEqual(['reloadAll', 'reloadTree', 'push']);
    expect(env.toasts()).toContain(toast);
  });

  it('dismissSuggestion drops it before the command and lets a refusal through', async () => {
    const suggestion = { signature: 's', common_property_names: [], object_ids: ['o1'], suggested_existing_type_id: null };
    const env = await setup({ suggest_object_types: () => [suggestion, { ...suggestion, object_ids: ['o2'] }], dismiss_type_suggestion: () => {
      throw 'refusé';
    } });
    await env.store.checkTypeSuggestions();
    await expect(env.store.dismissSuggestion(env.store.suggestions[0])).rejects.toThrow('refusé');
    expect(env.store.suggestions).toEqual([]);
    expect(env.log).not.toContain('push');
  });

  const definition = { id: 'd1', valueKind: 'number' as const, containerKind: 'single' as const };
  const tally = { converted: 3, removed: 1 };
  it.each([
    ['countObjects', 'count_objects_of_type', (s: any) => s.countObjects('t1'), 4],
    ['countReferences', 'count_references_to_object_type', (s: any) => s.countReferences('t1'), 4],
    ['countDefinitionUsage', 'count_property_definition_usage', (s: any) => s.countDefinitionUsage('d1'), 4],
    ['countValuesToConform', 'count_property_values_to_conform', (s: any) => s.countValuesToConform(definition), tally]
  ])('%s answers the count, and null without a toast when it cannot count', async (_name, command, run, answer) => {
    let fail = false;
    const env = await setup({
      [command]: () => {
        if (fail) throw 'erreur SQLite : database is locked';
        return answer;
      }
    });
    expect(await run(env.store)).toEqual(answer);
    fail = true;
    // A 0 here would let a dialog say that nothing is concerned.
    expect(await run(env.store)).toBeNull();
    expect(env.toasts()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(`[${command}] erreur SQLite : database is locked`);
  });

  it('a failed change toasts its sentence and leaves the types as they were', async () => {
    const env = await setup({ list_object_types: () => [nativeType('t1', 'Livre', 'Livres')], rename_object_type: () => {
      throw 'un Type porte déjà ce nom';
    } });
    await env.store.load();
    expect(await env.store.rename('t1', 'Page')).toBe(false);
    expect(env.store.byId('t1')?.name).toBe('Livre');
    expect(env.toasts()).toContain('error: un Type porte déjà ce nom');
    expect(env.log).not.toContain('push');
  });

  it.each([
    ['a plural that repeats the name', 'Livre'],
    ['a plural of its own', 'Livres']
  ])('a rename that got no answer, with %s, says the store\'s own line', async (_case, plural) => {
    const noAnswer = () => {
      throw new TypeError('Failed to fetch');
    };
    const env = await setup({ list_object_types: () => [nativeType('t1', 'Livre', plural)], update_object_type: noAnswer, rename_object_type: noAnswer });
    await env.store.load();
    expect(await env.store.rename('t1', 'Roman')).toBe(false);
    expect(env.toasts()).toEqual(['error: Impossible de renommer le Type.']);
  });

  it.each([
    ['saved', () => ({ ...definitionRow, name: 'Autrice' }), true, [], ['push']],
    ['refused', () => {
      throw 'Type introuvable : « t1 ».';
    }, false, ['error: Type introuvable : « t1 ».'], []]
  ])('a definition %s answers so, for the field that keeps what was typed', async (_case, answer, saved, toasts, log) => {
    const env = await setup({ upsert_property_definition: answer });
    expect(await env.store.upsertDefinition({ ...authorDefinition, name: 'Autrice' })).toBe(saved);
    expect([env.toasts(), env.log]).toEqual([toasts, log]);
  });

  it('reorder sorts by the given order, types left out by their position', async () => {
    const env = await setup({
      list_object_types: () => [nativeType('a', 'A', 'A', { position: 0 }), nativeType('b', 'B', 'B', { position: 1 }), nativeType('c', 'C', 'C', { position: 5 })],
      reorder_object_types: () => null
    });
    await env.store.load();
    await env.store.reorder(['c', 'a']);
    expect(env.store.all.map((t) => t.id)).toEqual(['c', 'a', 'b']);
  });

  it('a change answered for one Type leaves the others as they were', async () => {
    const env = await setup({
      list_object_types: () => [nativeType('t1', 'Livre', 'Livres'), nativeType('t2', 'Film')],
      rename_object_type: () => nativeType('t1', 'Roman', 'Livres')
    });
    await env.store.load();
    await env.store.rename('t1', 'Roman');
    expect(env.store.all.map((type) => type.name)).toEqual(['Roman', 'Film']);
  });

  it.each<[string, (store: any) => Promise<unknown>, string, unknown]>([
    ['updatePlural', (s) => s.updatePlural('t1', 'Romans'), 'update_object_type', { id: 't1', update: { plural_name: 'Romans' } }],
    ['updateAppearance', (s) => s.updateAppearance('t1', { color: '#fff' }), 'update_object_type', { id: 't1', update: { color: '#fff' } }]
  ])('%s sends its fields and keeps the Type answered', async (_name, change, command, payload) => {
    const env = await setup({
      list_object_types: () => [nativeType('t1', 'Livre')],
      [command]: () => nativeType('t1', 'Livre', 'Romans', { color: '#fff' })
    });
    await env.store.load();
    await change(env.store);
    expect(env.sent(command).map((call) => call.payload)).toEqual([payload]);
    expect([env.store.byId('t1')?.pluralName, env.store.byId('t1')?.color]).toEqual(['Romans', '#fff']);
    expect(env.log).toEqual(['push']);
  });

  it('create adds the Type after those known, with no definitions yet', async () => {
    const env = await setup({ list_object_types: () => [nativeType('t1', 'Livre')], create_object_type: () => nativeType('t2', 'Film') });
    await env.store.load();
    expect((await env.store.create('Film'))?.id).toBe('t2');
    expect([env.store.all.map((type) => type.id), env.store.definitionsOf('t2'), env.log]).toEqual([['t1', 't2'], [], ['push']]);
  });

  it.each<[string, (store: any) => Promise<boolean>, string, string[]]>([
    ['convertAndRemove', (s) => s.convertAndRemove('t1', 't2'), 'convert_and_delete_object_type', ['reloadAll', 'push']],
    ['trashObjectsAndRemove', (s) => s.trashObjectsAndRemove('t1'), 'trash_objects_and_delete_object_type', ['reloadAll', 'reloadTree', 'push']]
  ])('%s drops that Type alone and closes its screen when it is open', async (_name, remove, command, reloads) => {
    for (const [surface, closed] of [
      [{ kind: 'objectType', id: 't1' }, ['close']],
      [{ kind: 'objectType', id: 't2' }, []],
      [{ kind: 'object', id: 't1' }, []]
    ] as [Surface, string[]][]) {
      const env = await setup({ list_object_types: () => [nativeType('t1', 'Livre'), nativeType('t2', 'Film')], [command]: () => null }, { surface });
      await env.store.load();
      expect(await remove(env.store)).toBe(true);
      expect([env.store.all.map((type) => type.id), env.log]).toEqual([['t2'], [...closed, ...reloads]]);
    }
  });

  it.each<['undoRemove' | 'trashObjectsAndRemove', string, boolean, string[], string[]]>([
    ['undoRemove', 'the trash open, it is read again', true, ['reloadAll', 'reloadTree', 'loadTrash', 'push'], ['t1']],
    ['undoRemove', 'the trash closed, it is left', false, ['reloadAll', 'reloadTree', 'push'], ['t1']],
    ['trashObjectsAndRemove', 'the trash open, it is read again', true, ['reloadAll', 'reloadTree', 'loadTrash', 'push'], []],
    ['trashObjectsAndRemove', 'the trash closed, it is left', false, ['reloadAll', 'reloadTree', 'push'], []]
  ])('%s: %s', async (operation, _case, trashOpen, log, typesAfter) => {
    const env = await setup(
      { undo_delete_object_type: () => null, trash_objects_and_delete_object_type: () => null, list_object_types: () => [nativeType('t1', 'Livre')] },
      { trashOpen }
    );
    if (operation === 'trashObjectsAndRemove') await env.store.load();
    expect(await env.store[operation]('t1')).toBe(true);
    expect([env.store.all.map((type) => type.id), env.log]).toEqual([typesAfter, log]);
  });

  it.each<[string, Surface, string]>([
    ['a Type screen', { kind: 'objectType', id: 't1' }, 't1'],
    ['a Type screen without its Type', { kind: 'objectType' }, ''],
    ['an object', { kind: 'object', id: 'o1' }, ''],
    ['nothing', { kind: 'none' }, '']
  ])('selectedTypeId with %s open', async (_case, surface, selected) => {
    const env = await setup({}, { surface });
    expect(env.store.selectedTypeId).toBe(selected);
  });

  it('nameOfAny says an object\'s name, else a Type\'s', async () => {
    const env = await setup({ list_object_types: () => [nativeType('t1', 'Livre')] }, { names: { o1: 'Dune' } });
    await env.store.load();
    expect(['o1', 't1', 'x'].map((id) => env.store.nameOfAny(id))).toEqual(['Dune', 'Livre', '']);
  });

  it('the definitions read back drop a Type that has none left', async () => {
    let rows = [definitionRow];
    const env = await setup({ list_all_property_definitions: () => rows });
    await env.store.reloadDefinitions();
    expect(env.store.definitionsOf('t1').map((d) => d.id)).toEqual(['d1']);
    rows = [];
    await env.store.reloadDefinitions();
    expect(env.store.definitionsOf('t1')).toEqual([]);
  });

  it.each<[string, unknown]>([
    ['a text', '4'],
    ['an endless number', Infinity],
    ['nothing', null]
  ])('a count answered as %s reads as not counted', async (_case, answer) => {
    const env = await setup({ count_objects_of_type: () => answer, count_property_values_to_conform: () => ({ converted: answer, removed: 1 }) });
    expect([await env.store.countObjects('t1'), await env.store.countValuesToConform({ id: 'd1', valueKind: 'number', containerKind: 'single' })]).toEqual([null, null]);
  });

  it.each<[string, Partial<PropertyDefinition>, string[]]>([
    ['its name', { name: 'Autrice' }, ['push']],
    ['its kind of value', { valueKind: 'number' }, ['reloadLoadedTypes', 'push']],
    ['its container', { containerKind: 'list' }, ['reloadLoadedTypes', 'push']]
  ])('a definition saved with a change of %s reads the loaded objects again only for a kind change', async (_case, change, log) => {
    // The Type's first definition holds another kind: only the one saved is compared.
    const first = { ...definitionRow, id: 'd0', value_kind: 'date', container_kind: 'list', position: 0 };
    const env = await setup({
      list_all_property_definitions: () => [first, { ...definitionRow, position: 1 }],
      upsert_property_definition: () => definitionRow
    });
    await env.store.reloadDefinitions();
    expect(await env.store.upsertDefinition({ ...authorDefinition, position: 1, ...change })).toBe(true);
    expect(env.log).toEqual(log);
  });

  it.each<[string, unknown, string[]]>([
    ['deleted', ['o1'], ['push']],
    ['localized, answered with no list', null, ['reloadLoadedTypes', 'push']]
  ])('removeDefinition %s reads again only what it changed', async (mode, answer, log) => {
    const env = await setup({ remove_property_definition: () => answer });
    await env.store.removeDefinition('d1', mode === 'deleted' ? 'delete' : 'localize');
    expect([env.sent('list_all_property_definitions').length, env.log]).toEqual([1, log]);
  });

  it.each<[string, (store: any) => Promise<void>, string, unknown, unknown]>([
    ['promoteToType', (s) => s.promoteToType('d1'), 'promote_property_to_type', { id: 'd1' }, definitionRow],
    ['copyDefinitions', (s) => s.copyDefinitions(['d1'], 't2'), 'copy_property_definitions', { definitionIds: ['d1'], targetTypeId: 't2' }, [definitionRow]],
    ['reorderDefinitionsOfType', (s) => s.reorderDefinitionsOfType(['d2', 'd1']), 'reorder_property_definitions', { orderedIds: ['d2', 'd1'] }, null]
  ])('%s sends its command and reads the definitions again', async (_name, change, command, payload, answer) => {
    let rows: unknown[] = [];
    const env = await setup({
      list_all_property_definitions: () => rows,
      [command]: () => {
        rows = [definitionRow];
        return answer;
      }
    });
    await change(env.store);
    expect(env.sent(command).map((call) => call.payload)).toEqual([payload]);
    expect([env.store.definitionsOf('t1').map((d) => d.id), env.log]).toEqual([['d1'], ['push']]);
  });

  it.each<[string, unknown, string[]]>([
    ['a list', ['o1', 'o2'], ['o1', 'o2']],
    ['nothing', null, []]
  ])('listIncompleteObjectIds answered with %s', async (_case, answer, ids) => {
    const env = await setup({ list_incomplete_objects_for_type: () => answer });
    expect(await env.store.listIncompleteObjectIds('t1')).toEqual(ids);
  });

  it('renameView keeps the other views and puts the renamed one in its alphabetical place', async () => {
    const env = await setup({
      list_object_type_views: () => [nativeView('v1', 'Carte'), nativeView('v2', 'Lecture')],
      rename_object_type_view: () => nativeView('v1', 'Zoom')
    });
    await env.store.loadViews('t1');
    expect((await env.store.renameView('t1', 'v1', 'Zoom'))?.name).toBe('Zoom');
    expect(env.store.viewsOf('t1').map((view) => view.id)).toEqual(['v2', 'v1']);
  });

  it('deleteView drops that view alone', async () => {
    const env = await setup({ list_object_type_views: () => [nativeView('v1', 'Carte'), nativeView('v2', 'Lecture')], delete_object_type_view: () => null });
    await env.store.loadViews('t1');
    await env.store.deleteView('t1', 'v1');
    expect([env.sent('delete_object_type_view')[0].payload, env.store.viewsOf('t1').map((view) => view.id), env.log]).toEqual([{ id: 'v1' }, ['v2'], ['push']]);
  });

  it('a view\'s template is saved into its configuration, and a view gone reads as empty', async () => {
    const env = await setup({ update_object_type_view_config: () => null, get_object_type_view: () => null });
    expect(await env.store.saveViewTemplate('v1', '# Titre', '{"columns":["a"]}')).toBe(true);
    const saved = JSON.parse((env.sent('update_object_type_view_config')[0].payload as { config: string }).config);
    expect([saved.columns, env.log]).toEqual([['a'], ['push']]);
    expect(await env.store.readViewConfig('v1')).toBe('');
  });

  const suggestionRow = (signature: string, objectIds: string[]) => ({ signature, common_property_names: [], object_ids: objectIds, suggested_existing_type_id: null });
  it.each<[string, (store: any) => Promise<void>]>([
    ['dismissed', (s) => s.dismissSuggestion(s.suggestions[0])],
    ['accepted', (s) => s.acceptSuggestion(s.suggestions[0])]
  ])('a suggestion %s takes away those of its signature alone', async (_case, answer) => {
    const env = await setup({
      suggest_object_types: () => [suggestionRow('s-1', ['o1']), suggestionRow('s-1', ['o2']), suggestionRow('s-2', ['o3'])],
      dismiss_type_suggestion: () => null,
      create_type_from_suggestion: () => nativeType('t1', 'Nouveau Type'),
      list_object_types: () => [nativeType('t1', 'Nouveau Type')]
    });
    await env.store.checkTypeSuggestions();
    await answer(env.store);
    expect(env.store.suggestions.map((suggestion) => suggestion.objectIds)).toEqual([['o3']]);
  });

  it.each<[string, string, string, string | null | undefined, unknown]>([
    ['csv', 'export_view_as_csv', 'a;b', undefined, null],
    ['csv', 'export_view_as_csv', 'a;b', 'o1', 'o1'],
    ['json', 'export_view_as_json', '[]', 'o1', 'o1'],
    ['json', 'export_view_as_json', '[]', undefined, null]
  ])('exportViewText as %s (%s, answering %s, hosted by %s)', async (format, command, text, host, hostObjectId) => {
    const env = await setup({ [command]: () => text });
    const { exportViewText } = await import('./object-types.svelte');
    expect(await exportViewText(format, {}, host)).toBe(text);
    expect((env.sent(command)[0].payload as { hostObjectId: unknown }).hostObjectId).toBe(hostObjectId);
  });

  it.each<[string, (store: any) => Promise<unknown>, unknown, string]>([
    ['load', (s) => s.load(), undefined, 'info: Erreur lors du chargement des Types.'],
    ['reloadDefinitions', (s) => s.reloadDefinitions(), undefined, 'info: Erreur lors du chargement des propriétés.'],
    ['loadViews', (s) => s.loadViews('t1'), undefined, 'info: Erreur lors du chargement des vues.'],
    ['create', (s) => s.create('Livre'), null, 'error: Impossible de créer le Type.'],
    ['updatePlural', (s) => s.updatePlural('t1', 'Romans'), undefined, 'error: Impossible de mettre à jour le pluriel du Type.'],
    ['updateDescription', (s) => s.updateDescription('t1', 'Des livres'), false, 'error: Impossible de mettre à jour la description du Type.'],
    ['updateAppearance', (s) => s.updateAppearance('t1', { color: '#fff' }), undefined, "error: Impossible de mettre à jour l'apparence du Type."],
    ['convertAndRemove', (s) => s.convertAndRemove('t1', 't2'), false, 'error: Impossible de supprimer le Type.'],
    ['trashObjectsAndRemove', (s) => s.trashObjectsAndRemove('t1'), false, 'error: Impossible de supprimer le Type.'],
    ['undoRemove', (s) => s.undoRemove('t1'), false, "error: Impossible d'annuler la suppression du Type."],
    ['reorder', (s) => s.reorder(['t2', 't1']), undefined, "error: Impossible d'enregistrer le nouvel ordre."],
    ['upsertDefinition', (s) => s.upsertDefinition(authorDefinition), false, 'error: Impossible de mettre à jour la propriété.'],
    ['removeDefinition', (s) => s.removeDefinition('d1', 'delete'), undefined, 'error: Impossible de supprimer la propriété.'],
    ['promoteToType', (s) => s.promoteToType('d1'), undefined, 'error: Impossible d’ajouter la propriété au Type.'],
    ['copyDefinitions', (s) => s.copyDefinitions(['d1'], 't2'), undefined, 'error: Impossible de reprendre ces propriétés.'],
    ['reorderDefinitionsOfType', (s) => s.reorderDefinitionsOfType(['d2', 'd1']), undefined, "error: Impossible d'enregistrer le nouvel ordre."],
    ['createView', (s) => s.createView('t1', 'Vue'), null, 'error: Impossible de créer la vue.'],
    ['renameView', (s) => s.renameView('t1', 'v1', 'Autre'), null, 'error: Impossible de renommer la vue.'],
    ['deleteView', (s) => s.deleteView('t1', 'v1'), undefined, 'error: Impossible de supprimer la vue.'],
    ['saveViewTemplate', (s) => s.saveViewTemplate('v1', '# Titre'), false, 'error: Impossible de sauvegarder la vue.'],
    ['acceptSuggestion', (s) => s.acceptSuggestion({ signature: 's', objectIds: ['o1'], commonPropertyNames: [], suggestedExistingTypeId: null }), undefined, 'error: Impossible de créer le Type.']
  ])('%s that gets no answer says the store\'s own line and changes nothing', async (_name, change, neutral, toast) => {
    const noAnswer = () => {
      throw new TypeError('Failed to fetch');
    };
    const env = await setup({ list_all_property_definitions: noAnswer }, { otherwise: noAnswer });
    expect(await change(env.store)).toBe(neutral);
    expect([env.toasts(), env.log]).toEqual([[toast], []]);
  });

  it('the page\'s Type store asks for a metadata push after a change', async () => {
    vi.resetModules();
    const scheduleMetadataPush = vi.fn();
    vi.doMock('./sync-state.svelte', async (original) => ({ ...(await original<object>()), scheduleMetadataPush }));
    try {
      const bridge = await import('../api/bridge');
      bridge.setTransport(bridge.tableTransport({ create_object_type: () => nativeType('t1', 'Livre') }));
      const { objectTypeStore } = await import('./object-types.svelte');
      expect((await objectTypeStore.create('Livre'))?.id).toBe('t1');
      expect(scheduleMetadataPush).toHaveBeenCalledTimes(1);
    } finally {
      vi.doUnmock('./sync-state.svelte');
    }
  });

  it('a definition being saved shows as given in its Type\'s list, and the lists it is not in stay as held', async () => {
    let answer: ((row: unknown) => void) | null = null;
    const env = await setup({
      list_all_property_definitions: () => [definitionRow, { ...definitionRow, id: 'd2', object_type_id: 't2' }],
      upsert_property_definition: () => new Promise((resolve) => (answer = resolve))
    });
    await env.store.reloadDefinitions();
    const [ownBefore, otherBefore] = [env.store.definitionsOf('t1'), env.store.definitionsOf('t2')];
    const saved = env.store.upsertDefinition({ ...authorDefinition, name: 'Autrice' });
    const [own, other] = [env.store.definitionsOf('t1'), env.store.definitionsOf('t2')];
    while (!answer) await new Promise((resolve) => setTimeout(resolve, 0));
    (answer as (row: unknown) => void)({ ...definitionRow, name: 'Autrice' });
    await saved;
    expect([own.map((d) => d.name), own === ownBefore, other === otherBefore]).toEqual([['Autrice'], false, true]);
  });
});
