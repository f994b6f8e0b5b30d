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

async function setup(table: Record<string, Handler> = {}, options: { viewer?: boolean } = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport({ get_profile: () => ({ id: 'p-1' }), list_all_property_definitions: () => [], ...table });
  bridge.setTransport(fake);
  const mod = await import('./object-types.svelte');
  const ui = await import('../ui/toasts.svelte');
  const log: string[] = [];
  const workspace = {
    activeSurface: { kind: 'none' as const },
    isTrashOpen: false,
    nameOf: () => '',
    closeSurface: () => void log.push('close'),
    reloadAll: async () => void log.push('reloadAll'),
    reloadTree: async () => void log.push('reloadTree'),
    reloadLoadedTypes: async () => void log.push('reloadLoadedTypes'),
    loadTrash: async () => void log.push('loadTrash'),
    loadDefinitionsOf: async (id: string) => void log.push(`definitions ${id}`),
    loadValuesOf: async (id: string) => void log.push(`values ${id}`),
    loadRelationsOf: async (id: string) => void log.push(`relations ${id}`)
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
});
