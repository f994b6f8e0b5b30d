import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PropertyDefinition } from '../api/values';

type Handler = (payload: any) => unknown;

const nativeObject = (id: string, type = 'page', name = id.toUpperCase(), over: Record<string, unknown> = {}) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1', ...over
});
const nativeEntry = (id: string, parent: string | null = null, type: string | null = 'page', name = id.toUpperCase(), position = 0) => ({
  id, name, entry_kind: type ? 'object' : 'folder', parent_entry_id: parent, position, icon: null, object_type_id: type, is_template: false
});

/** Calls of one command held until released, in arrival order. */
function gate() {
  const waiting: (() => void)[] = [];
  return {
    pass: () => new Promise<void>((resolve) => waiting.push(resolve)),
    release: () => waiting.shift()?.(),
    get waiting() {
      return waiting.length;
    }
  };
}

/** Answers of the reads a change makes after it: nothing held anywhere. */
const quietReads: Record<string, Handler> = {
  list_all_objects: () => [],
  list_tree_entries: () => [],
  list_trash_entries: () => [],
  list_objects_by_type: () => [],
  list_property_values_by_type: () => [],
  list_relations_resolved_by_type: () => [],
  list_property_values: () => [],
  list_property_definitions_for_object: () => [],
  list_local_definitions_for_objects: () => [],
  list_relations_resolved_for_object: () => [],
  list_relation_values: () => [],
  is_object_incomplete: () => false,
  get_object: () => null
};
const localDefinition = (): PropertyDefinition => ({
  id: 'd9', objectTypeId: null, ownerObjectId: 'a', name: 'Note', valueKind: 'text', containerKind: 'single',
  isRequired: false, isShownInHeader: false, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0
});
const fromDefinition = (d: PropertyDefinition) => ({
  id: d.id, object_type_id: d.objectTypeId, owner_object_id: d.ownerObjectId, name: d.name, value_kind: d.valueKind, container_kind: d.containerKind,
  is_required: d.isRequired, is_shown_in_header: d.isShownInHeader, default_value: d.defaultValue, select_options: d.selectOptions,
  allowed_object_type_ids: d.allowedObjectTypeIds, position: d.position
});

async function setup(table: Record<string, Handler> = {}, options: { readOnly?: boolean; slicing?: { now(): number; nextTask(): Promise<void> } } = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport({ get_profile: () => ({ id: 'p-1' }), ...table });
  bridge.setTransport(fake);
  const mod = await import('./workspace.svelte');
  const { systemClock } = await import('./clock');
  const ui = await import('../ui/toasts.svelte');
  const log: string[] = [];
  const store = mod.createWorkspaceStore({
    guardReadOnly: () => options.readOnly === true,
    // A push of changes applied here whole needs no read of them again.
    schedulePush: (applied) => void log.push(applied ? 'push applied' : 'push'),
    recordOpening: (id) => void log.push(`opening ${id}`),
    hideHome: () => void log.push('home hidden'),
    clock: options.slicing ? { ...systemClock, now: options.slicing.now } : systemClock,
    nextTask: options.slicing?.nextTask
  });
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  return { store, fake, log, sent, toasts };
}

/** A workspace of pages a, b, c and d, whiteboard w, and the entry t known to the tree only. */
async function loaded(table: Record<string, Handler> = {}) {
  const objects = ['a', 'b', 'c', 'd'].map((id) => nativeObject(id)).concat([nativeObject('w', 'whiteboard', 'Tableau')]);
  const entries = [nativeEntry('a'), nativeEntry('b'), nativeEntry('w', null, 'whiteboard', 'Tableau'), nativeEntry('t', null, 'page', 'Seul')];
  const env = await setup({ list_all_objects: () => objects, list_tree_entries: () => entries, ...table });
  await env.store.reloadTree();
  await env.store.reloadAll();
  return { ...env, objects, entries };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('tabs and surfaces', () => {
  type Step = (store: any) => void;
  const open = (id: string, inNewTab = false): Step => (store) => store.openObject(id, { inNewTab });
  it.each([
    ['an object tab active: another object replaces it in place', [open('a'), open('b')], ['b'], 'object b'],
    ['with inNewTab it is appended', [open('a'), open('b', true)], ['a', 'b'], 'object b'],
    ['an object that has a tab only changes the surface', [open('a'), open('b', true), open('a')], ['a', 'b'], 'object a'],
    ['while the trash is shown the tab is appended', [open('a'), (s) => s.openTrash(), open('b')], ['a', 'b'], 'object b'],
    ['while a type page is shown the tab is appended', [open('a'), (s) => s.openObjectType('page'), open('b')], ['a', 'b'], 'object b'],
    ['an id known only as a tree entry opens', [open('t')], ['t'], 'object t'],
    ['of two tabs, the one shown is replaced, the other kept', [open('a'), open('b', true), open('c')], ['a', 'c'], 'object c'],
    ['an id known nowhere does nothing', [open('zz')], [], 'none'],
    ['a whiteboard opens as a whiteboard tab', [open('a'), open('w', true)], ['a', 'w'], 'whiteboard w'],
    ['a whiteboard opened as such replaces the object tab shown in place', [open('a'), (s) => s.openWhiteboard('w')], ['w'], 'whiteboard w'],
    ['an object replaces the whiteboard tab shown in place', [open('w'), open('a')], ['a'], 'object a']
  ] as [string, Step[], string[], string][])('%s', async (_name, steps, tabs, surface) => {
    const { store, fake } = await loaded({ list_objects_by_type: () => [], list_property_values_by_type: () => [], list_relations_resolved_by_type: () => [] });
    for (const step of steps) step(store);
    expect(store.openTabs.map((tab: any) => tab.id)).toEqual(tabs);
    const shown = store.activeSurface;
    expect(shown.id ? `${shown.kind} ${shown.id}` : shown.kind).toBe(surface);
    expect(fake.calls.some((call) => call.command === 'record_recent_object')).toBe(false);
  });

  it('a type page or the trash shown stays shown after a reload of the objects, its tabs kept', async () => {
    const { store } = await loaded({ list_objects_by_type: () => [], list_property_values_by_type: () => [], list_relations_resolved_by_type: () => [], list_trash_entries: () => [] });
    store.openObject('a');
    for (const show of [() => store.openObjectType('page'), () => store.openTrash()]) {
      show();
      const shown = store.activeSurface;
      await store.reloadAll();
      expect([store.activeSurface, store.openTabs.map((tab) => tab.id)]).toEqual([shown, ['a']]);
    }
  });

  it('opening hides the home screen and records the opening; tab names are the tree names', async () => {
    const { store, log } = await loaded();
    store.openObject('w');
    expect(log).toEqual(['home hidden', 'opening w']);
    expect(store.openTabs).toEqual([{ id: 'w', name: 'Tableau', kind: 'whiteboard' }]);
  });

  it.each([
    ['the active last tab shows the tab before it', ['a', 'b', 'c'], 'c', 'c', ['a', 'b'], 'object b'],
    ['the active middle tab shows the one now at its place, not the last', ['a', 'b', 'c', 'd'], 'b', 'b', ['a', 'c', 'd'], 'object c'],
    ['the only tab leaves the surface none', ['a'], 'a', 'a', [], 'none'],
    ['an inactive tab leaves the surface alone', ['a', 'b', 'c'], 'c', 'a', ['b', 'c'], 'object c'],
    ['an id that is not open changes nothing', ['a', 'b'], 'b', 'zz', ['a', 'b'], 'object b']
  ])('closing: %s', async (_name, tabs, active, closed, left, surface) => {
    const { store } = await loaded();
    for (const id of tabs) store.openObject(id, { inNewTab: true });
    store.activateTab(active);
    store.closeTab(closed);
    expect(store.openTabs.map((tab) => tab.id)).toEqual(left);
    const shown = store.activeSurface;
    expect(shown.id ? `${shown.kind} ${shown.id}` : shown.kind).toBe(surface);
  });

  it('restoreTabs: drops deleted objects, recomputes the kind, shows the saved active tab', async () => {
    const { store, log } = await loaded();
    store.restoreTabs({ tabs: [{ id: 'gone', kind: 'object' }, { id: 'w', kind: 'object' }, { id: 'a', kind: 'object' }], activeId: 'a' });
    expect(store.openTabs).toEqual([
      { id: 'w', name: 'Tableau', kind: 'whiteboard' },
      { id: 'a', name: 'A', kind: 'object' }
    ]);
    expect(store.activeSurface).toEqual({ kind: 'object', id: 'a' });
    expect(log).toEqual(['home hidden']);
  });

  it('restoreTabs does nothing with tabs already open, or when no saved tab is alive', async () => {
    const { store } = await loaded();
    store.restoreTabs({ tabs: [{ id: 'gone', kind: 'object' }], activeId: 'gone' });
    expect(store.openTabs).toEqual([]);
    store.openObject('a');
    store.restoreTabs({ tabs: [{ id: 'b', kind: 'object' }], activeId: 'b' });
    expect(store.openTabs.map((tab) => tab.id)).toEqual(['a']);
  });

  it('after reloadAll the tab of a deleted object goes and the surface moves to the first tab', async () => {
    let objects = ['a', 'b', 'c'].map((id) => nativeObject(id));
    const { store } = await setup({ list_all_objects: () => objects, list_tree_entries: () => [] });
    await store.reloadAll();
    for (const id of ['a', 'b', 'c']) store.openObject(id, { inNewTab: true });
    objects = objects.filter((object) => object.id !== 'c');
    await store.reloadAll();
    expect(store.openTabs.map((tab) => tab.id)).toEqual(['a', 'b']);
    expect(store.activeSurface).toEqual({ kind: 'object', id: 'a' });
  });

  it('moving the shown object to the trash shows the first remaining tab, not its neighbour', async () => {
    let entries = [nativeEntry('a'), nativeEntry('b'), nativeEntry('c')];
    const { store, log } = await setup({
      list_all_objects: () => ['a', 'b', 'c'].map((id) => nativeObject(id)),
      list_tree_entries: () => entries,
      move_tree_entry_to_trash: ({ entryId }) => void (entries = entries.filter((entry) => entry.id !== entryId))
    });
    await store.reloadTree();
    await store.reloadAll();
    for (const id of ['a', 'b', 'c']) store.openObject(id, { inNewTab: true });
    store.activateTab('b');
    expect(await store.moveToTrash('b')).toBe(true);
    expect(store.openTabs.map((tab) => tab.id)).toEqual(['a', 'c']);
    expect(store.activeSurface).toEqual({ kind: 'object', id: 'a' });
    expect(store.byId('b')).toBeUndefined();
    expect(log.at(-1)).toBe('push');
  });

  it('a read of one object renamed elsewhere renames its tab alone; an unchanged tree keeps the tab list', async () => {
    let entries = [nativeEntry('a'), nativeEntry('b')];
    const { store } = await setup({
      list_all_objects: () => [nativeObject('a'), nativeObject('b')],
      list_tree_entries: () => entries,
      get_object: () => nativeObject('a', 'page', 'Ailleurs')
    });
    await store.reloadTree();
    await store.reloadAll();
    for (const id of ['a', 'b']) store.openObject(id, { inNewTab: true });
    const held = store.openTabs;
    await store.reloadTree();
    expect(store.openTabs).toBe(held);
    await store.refreshObject('a');
    expect(store.openTabs.map((tab) => tab.name)).toEqual(['Ailleurs', 'B']);
    // The tree's names win once it is read again: one of two tabs renamed there.
    entries = [nativeEntry('a', null, 'page', 'Ailleurs'), nativeEntry('b', null, 'page', 'Bis')];
    await store.reloadTree();
    expect(store.openTabs.map((tab) => tab.name)).toEqual(['Ailleurs', 'Bis']);
  });

  it('a read of one object answered after a rename made since leaves the newer name on its tab', async () => {
    let entries = [nativeEntry('a')];
    const read = gate();
    let reads = 0;
    const { store } = await setup({
      ...quietReads,
      list_all_objects: () => [nativeObject('a')],
      list_tree_entries: () => entries,
      // The first read is held with the name it read; the rename's read back is not.
      get_object: async () => {
        if (reads++ > 0) return nativeObject('a', 'page', entries[0].name);
        await read.pass();
        return nativeObject('a', 'page', 'Ancien');
      },
      rename_object: ({ name }) => {
        entries = [nativeEntry('a', null, 'page', name)];
        return null;
      }
    });
    await store.reloadTree();
    await store.reloadAll();
    store.openObject('a');
    const refresh = store.refreshObject('a');
    await vi.waitFor(() => expect(read.waiting).toBe(1));
    expect(await store.renameTreeEntry('a', 'Nouveau')).toBe(true);
    read.release();
    await refresh;
    expect([store.byId('a')?.name, store.openTabs.map((tab) => tab.name)]).toEqual(['Nouveau', ['Nouveau']]);
  });

  it('a read of one object that another store deleted drops it', async () => {
    const { store } = await setup({ list_all_objects: () => [nativeObject('a'), nativeObject('b')], get_object: () => null });
    await store.reloadAll();
    await store.refreshObject('a');
    expect([store.byId('a'), store.allObjects().map((object) => object.id)]).toEqual([undefined, ['b']]);
  });

  it('a shown whiteboard deleted shows the first tab once the list is loaded, and stays shown before', async () => {
    let entries = [nativeEntry('a'), nativeEntry('w', null, 'whiteboard')];
    let objects = [nativeObject('a'), nativeObject('w', 'whiteboard')];
    const { store } = await setup({ list_all_objects: () => objects, list_tree_entries: () => entries });
    await store.reloadTree();
    for (const id of ['a', 'w']) store.openObject(id, { inNewTab: true });
    entries = [nativeEntry('a')];
    objects = [nativeObject('a')];
    // Known from the tree alone: the list may still bring it.
    await store.reloadTree();
    expect([store.openTabs.map((tab) => tab.id), store.activeSurface]).toEqual([['a'], { kind: 'whiteboard', id: 'w' }]);
    await store.reloadAll();
    expect(store.activeSurface).toEqual({ kind: 'object', id: 'a' });
  });

  it('an object opened while the surface shown has lost its tab gets a tab of its own', async () => {
    let entries = [nativeEntry('a'), nativeEntry('b'), nativeEntry('w', null, 'whiteboard')];
    const { store } = await setup({ list_tree_entries: () => entries });
    await store.reloadTree();
    for (const id of ['a', 'w']) store.openObject(id, { inNewTab: true });
    entries = [nativeEntry('a'), nativeEntry('b')];
    await store.reloadTree();
    store.openObject('b');
    expect(store.openTabs.map((tab) => tab.id)).toEqual(['a', 'b']);
  });

  it('tab names follow renames made elsewhere after a tree reload', async () => {
    let entries = [nativeEntry('a')];
    const { store } = await setup({ list_tree_entries: () => entries });
    await store.reloadTree();
    store.openObject('a');
    entries = [nativeEntry('a', null, 'page', 'Renommé')];
    await store.reloadTree();
    expect(store.openTabs[0].name).toBe('Renommé');
  });

  it.each<[string, ((store: any) => void)[], string, { object: string; whiteboard: string; trash: boolean; focus: unknown }]>([
    ['the trash shown, then closed: the surface before it comes back', [(s) => s.openObject('a'), (s) => s.openTrash(), (s) => s.openTrash(), (s) => s.closeTrash()], 'object a', { object: 'a', whiteboard: '', trash: false, focus: null }],
    ['the trash shown', [(s) => s.openWhiteboard('w'), (s) => s.openTrash()], 'trash', { object: '', whiteboard: '', trash: true, focus: null }],
    ['closing the trash while it is not shown changes nothing', [(s) => s.openObject('a'), (s) => s.closeTrash()], 'object a', { object: 'a', whiteboard: '', trash: false, focus: null }],
    ['closing the surface', [(s) => s.openObject('a'), (s) => s.closeSurface()], 'none', { object: '', whiteboard: '', trash: false, focus: null }],
    ['a whiteboard shown', [(s) => s.openObject('a'), (s) => s.openWhiteboard('w')], 'whiteboard w', { object: '', whiteboard: 'w', trash: false, focus: null }],
    ['no whiteboard id, no type id: nothing opens', [(s) => s.openObject('a'), (s) => s.openWhiteboard(''), (s) => s.openObjectType('')], 'object a', { object: 'a', whiteboard: '', trash: false, focus: null }],
    ['a whiteboard asked with a frame and a search', [(s) => s.openWhiteboard('w', { focusFrameId: 'f1', searchQuery: ' mot ' })], 'whiteboard w', { object: '', whiteboard: 'w', trash: false, focus: { whiteboardId: 'w', frameId: 'f1', searchQuery: ' mot ' } }],
    ['a whiteboard asked with a blank search', [(s) => s.openWhiteboard('w', { searchQuery: '  ' })], 'whiteboard w', { object: '', whiteboard: 'w', trash: false, focus: null }],
    ['a whiteboard asked with a frame alone', [(s) => s.openWhiteboard('w', { focusFrameId: 'f1' })], 'whiteboard w', { object: '', whiteboard: 'w', trash: false, focus: { whiteboardId: 'w', frameId: 'f1' } }],
    ['a whiteboard asked with a search alone', [(s) => s.openWhiteboard('w', { searchQuery: 'mot' })], 'whiteboard w', { object: '', whiteboard: 'w', trash: false, focus: { whiteboardId: 'w', searchQuery: 'mot' } }],
    ['a whiteboard opened again without a focus drops the one asked before', [(s) => s.openWhiteboard('w', { focusFrameId: 'f1' }), (s) => s.openWhiteboard('w')], 'whiteboard w', { object: '', whiteboard: 'w', trash: false, focus: null }]
  ])('surfaces: %s', async (_name, steps, surface, readers) => {
    const { store } = await loaded({ list_objects_by_type: () => [], list_property_values_by_type: () => [], list_relations_resolved_by_type: () => [] });
    for (const step of steps) step(store);
    const shown = store.activeSurface;
    expect(shown.id ? `${shown.kind} ${shown.id}` : shown.kind).toBe(surface);
    expect({ object: store.activeObjectId, whiteboard: store.activeWhiteboardId, trash: store.isTrashOpen, focus: store.pendingWhiteboardFocus }).toStrictEqual(readers);
  });

  it('expanding an entry already expanded keeps the same set', async () => {
    const { store } = await loaded();
    store.expandEntry('a');
    const held = store.expandedEntries;
    store.expandEntry('a');
    expect(store.expandedEntries).toBe(held);
    expect(store.isExpanded('a')).toBe(true);
  });

  it('moveTab reorders and keeps the same list when nothing moves', async () => {
    const { store } = await loaded();
    for (const id of ['a', 'b', 'c']) store.openObject(id, { inNewTab: true });
    const before = store.openTabs;
    store.moveTab('a', 1);
    expect(store.openTabs).toBe(before);
    store.moveTab('a', 3);
    expect(store.openTabs.map((tab) => tab.id)).toEqual(['b', 'c', 'a']);
  });
});

describe('the tab strip relies on', () => {
  it.each([
    ['a drop before the first tab', 'c', 0, ['c', 'a', 'b']],
    ['an index under 0 is taken as 0', 'c', -4, ['c', 'a', 'b']],
    ['an index past the end is taken as the end', 'a', 99, ['b', 'c', 'a']],
    ['the position after the tab itself changes nothing', 'b', 2, ['a', 'b', 'c']],
    ['an id that is not open changes nothing', 'zz', 0, ['a', 'b', 'c']]
  ])('moveTab: %s', async (_name, id, index, order) => {
    const { store } = await loaded();
    for (const open of ['a', 'b', 'c']) store.openObject(open, { inNewTab: true });
    store.moveTab(id, index);
    expect(store.openTabs.map((tab) => tab.id)).toEqual(order);
  });

  it('activateTab shows a tab and records it; an id without a tab changes nothing', async () => {
    const { store, log } = await loaded();
    store.openObject('a', { inNewTab: true });
    store.openObject('w', { inNewTab: true });
    log.length = 0;
    store.activateTab('a');
    expect([store.activeSurface, log]).toEqual([{ kind: 'object', id: 'a' }, ['home hidden', 'opening a']]);
    store.activateTab('b');
    expect([store.activeSurface, log.length]).toEqual([{ kind: 'object', id: 'a' }, 2]);
    store.activateTab('w');
    expect(store.activeSurface).toEqual({ kind: 'whiteboard', id: 'w' });
  });
});

describe('changes', () => {
  it.each([
    [3, 'info: Les 3 éléments rangés dessous ont remonté d\'un niveau.'],
    [1, "info: L'élément rangé dessous a remonté d'un niveau."],
    [0, null]
  ])('removeFromTree with %i entries under it', async (children, notice) => {
    const entries = [nativeEntry('p'), ...Array.from({ length: children }, (_, i) => nativeEntry(`k${i}`, 'p')), nativeEntry('other')];
    const { store, toasts, log } = await setup({ list_tree_entries: () => entries, remove_object_from_tree: () => null });
    await store.reloadTree();
    await store.removeFromTree('p');
    expect(toasts()).toEqual(notice ? [notice] : []);
    expect(log).toEqual(['push']);
  });

  it.each([
    [3, 'info: Les 3 éléments rangés dessous ont remonté d\'un niveau.'],
    [1, "info: L'élément rangé dessous a remonté d'un niveau."],
    [0, null]
  ])('moveToTrash with %i entries under it', async (children, notice) => {
    const entries = [nativeEntry('p'), ...Array.from({ length: children }, (_, i) => nativeEntry(`k${i}`, 'p')), nativeEntry('other')];
    const { store, toasts } = await setup({ list_tree_entries: () => entries, move_tree_entry_to_trash: () => null, get_profile: () => ({ id: 'me' }) });
    await store.reloadTree();
    expect(await store.moveToTrash('p', 'me')).toBe(true);
    expect(toasts()).toEqual(notice ? [notice] : []);
  });

  it('a refused trash move tells nothing of the entries under it', async () => {
    const entries = [nativeEntry('p'), nativeEntry('k', 'p')];
    const { store, toasts } = await setup({
      list_tree_entries: () => entries,
      move_tree_entry_to_trash: () => {
        throw 'refusé';
      }
    });
    await store.reloadTree();
    expect(await store.moveToTrash('p', 'me')).toBe(false);
    expect(toasts()).toEqual(['error: refusé']);
  });

  it('a failed move shows its toast and still reloads the tree and asks for a push', async () => {
    const { store, sent, toasts, log } = await setup({
      list_tree_entries: () => [],
      move_tree_entry: () => {
        throw 'entrée introuvable';
      }
    });
    await store.moveTreeEntry('a', 'b');
    expect(toasts()).toEqual(['error: entrée introuvable']);
    expect(sent('list_tree_entries')).toHaveLength(1);
    expect(log).toEqual(['push']);
  });

  it.each([
    [null, 'clear_property_value', { objectId: 'a', propertyDefinitionId: 'd1', changedBy: 'p-1' }],
    [undefined, 'clear_property_value', { objectId: 'a', propertyDefinitionId: 'd1', changedBy: 'p-1' }],
    [{ n: 1 }, 'set_property_value', { objectId: 'a', propertyDefinitionId: 'd1', value: '{"n":1}', changedBy: 'p-1' }]
  ])('setValue(%o) sends %s and answers true', async (value, command, payload) => {
    const { store, sent, log } = await setup({
      set_property_value: () => null,
      clear_property_value: () => null,
      list_property_values: () => [{ object_id: 'a', property_definition_id: 'd1', value: '"x"' }],
      is_object_incomplete: () => true,
      get_object: () => null
    });
    expect(await store.setValue('a', 'd1', value)).toBe(true);
    expect(sent(command).map((call) => call.payload)).toEqual([payload]);
    expect(store.valuesOf('a')).toEqual([{ objectId: 'a', propertyDefinitionId: 'd1', value: '"x"' }]);
    await vi.waitFor(() => expect(store.isIncomplete('a')).toBe(true));
    expect(log).toEqual(['push']);
  });

  it.each<[string, Record<string, Handler>, string]>([
    ['every read after it answered: the push takes the edit as applied', {}, 'push applied'],
    ['the values read refused: a plain push', { list_property_values: () => { throw 'refusé'; } }, 'push'],
    ['the flag read refused: a plain push', { is_object_incomplete: () => { throw 'refusé'; } }, 'push'],
    ['the stamp read refused: a plain push', { get_object: () => { throw 'refusé'; } }, 'push'],
    ['the object not found again: a plain push', { get_object: () => null }, 'push'],
    ["a task's value, which the project holds too: a plain push", { list_all_objects: () => [nativeObject('a', 'task')], get_object: () => nativeObject('a', 'task') }, 'push']
  ])('setValue with %s', async (_name, table, push) => {
    const { store, log } = await setup({
      ...quietReads,
      list_all_objects: () => [nativeObject('a')],
      get_object: () => nativeObject('a'),
      set_property_value: () => null,
      ...table
    });
    await store.reloadAll();
    expect(await store.setValue('a', 'd1', 'x')).toBe(true);
    expect(log).toEqual([push]);
  });

  it.each<[string, Record<string, Handler>, string]>([
    ['read back whole: the push takes it as applied', {}, 'push applied'],
    ['read back refused: a plain push', { get_object: () => { throw 'refusé'; } }, 'push'],
    ['no longer found: a plain push', { get_object: () => null }, 'push'],
    ['a task, which the project holds too: a plain push', { list_all_objects: () => [nativeObject('a', 'task'), nativeObject('b')], get_object: () => nativeObject('a', 'task', 'Autre') }, 'push'],
    ['an object this store does not hold: a plain push', { list_all_objects: () => [nativeObject('b')] }, 'push'],
    ['the target of a relation held here: a plain push', { list_relations_resolved_for_object: () => [{ object_id: 'b', property_definition_id: 'r', target_object_id: 'a', position: 0, target: { name: 'A', icon: null, object_type_id: 'page', is_trashed: false } }] }, 'push'],
    ['while relations to another object are held: taken as applied', { list_relations_resolved_for_object: () => [{ object_id: 'b', property_definition_id: 'r', target_object_id: 'c', position: 0, target: { name: 'C', icon: null, object_type_id: 'page', is_trashed: false } }] }, 'push applied']
  ])('a rename %s', async (_name, table, push) => {
    const { store, log } = await setup({
      ...quietReads,
      list_all_objects: () => [nativeObject('a'), nativeObject('b')],
      get_object: () => nativeObject('a', 'page', 'Autre'),
      rename_object: () => null,
      ...table
    });
    await store.reloadAll();
    await store.loadRelationsOf('b');
    expect(await store.renameTreeEntry('a', 'Autre')).toBe(true);
    expect(log).toEqual([push]);
  });

  it('a rename renames its tab, and leaves the tabs as they are when it has none', async () => {
    const { store } = await setup({ ...quietReads, list_all_objects: () => [nativeObject('a'), nativeObject('b')], rename_object: () => null });
    await store.reloadAll();
    store.openObject('b');
    const tabs = store.openTabs;
    expect(await store.renameTreeEntry('a', 'Autre')).toBe(true);
    expect(store.openTabs).toBe(tabs);
    expect(await store.renameTreeEntry('b', 'Nouveau')).toBe(true);
    expect(store.openTabs.map((tab) => tab.name)).toEqual(['Nouveau']);
  });

  it('a value shown while its save runs: a cleared one goes, a set one replaces the held one, the others stay', async () => {
    const slow = gate();
    const { store } = await setup({
      ...quietReads,
      list_property_values: () => [
        { object_id: 'a', property_definition_id: 'd1', value: '"un"' },
        { object_id: 'a', property_definition_id: 'd2', value: '"deux"' }
      ],
      set_property_value: () => slow.pass(),
      clear_property_value: () => slow.pass()
    });
    await store.loadValuesOf('a');
    const shown = () => store.valuesOf('a').map((held) => `${held.propertyDefinitionId}=${held.value}`);
    const cleared = store.setValue('a', 'd1', null);
    expect(shown()).toEqual(['d2="deux"']);
    const set = store.setValue('a', 'd2', 'trois');
    expect(shown()).toEqual(['d2="trois"']);
    for (let i = 0; i < 2; i++) {
      await vi.waitFor(() => expect(slow.waiting).toBe(1));
      slow.release();
    }
    await Promise.all([cleared, set]);
  });

  it('relations shown while their save runs: the others kept, a known target as held, a new one from the objects', async () => {
    const slow = gate();
    const { store } = await setup({
      ...quietReads,
      list_all_objects: () => [nativeObject('a'), nativeObject('b', 'page', 'Bé')],
      list_relations_resolved_for_object: () => [
        { object_id: 'a', property_definition_id: 'other', target_object_id: 'x', position: 0, target: { name: 'X', icon: null, object_type_id: 'page', is_trashed: false } },
        { object_id: 'a', property_definition_id: 'rel', target_object_id: 't', position: 0, target: { name: 'Jeté', icon: null, object_type_id: 'page', is_trashed: true } }
      ],
      list_relation_values: () => slow.pass().then(() => [])
    });
    await store.reloadAll();
    await store.loadRelationsOf('a');
    const saved = store.setRelations('a', 'rel', ['t', 'b']);
    expect(store.relationsOf('a').map((relation) => `${relation.propertyDefinitionId}:${relation.targetObjectId}:${relation.target?.name}:${relation.target?.isTrashed}`)).toEqual([
      'other:x:X:false',
      'rel:t:Jeté:true',
      'rel:b:Bé:false'
    ]);
    await vi.waitFor(() => expect(slow.waiting).toBe(1));
    slow.release();
    await saved;
  });

  it('two quick value edits, the first save still unanswered: both show at once and both are kept once answered', async () => {
    const first = gate();
    const stored = new Map<string, string>();
    const { store, sent } = await loaded({
      set_property_value: async ({ propertyDefinitionId, value }: any) => {
        if (propertyDefinitionId === 'd1') await first.pass();
        stored.set(propertyDefinitionId, value);
        return null;
      },
      list_property_values: () => [...stored].map(([definition, value]) => ({ object_id: 'a', property_definition_id: definition, value })),
      is_object_incomplete: () => false
    });
    const shown = () => store.valuesOf('a').map((held) => `${held.propertyDefinitionId}=${held.value}`).sort();
    const edits = [store.setValue('a', 'd1', 'Haute'), store.setValue('a', 'd2', 'Lundi')];
    await vi.waitFor(() => expect(first.waiting).toBe(1));
    expect(shown()).toEqual(['d1="Haute"', 'd2="Lundi"']);
    // The second waits behind the first, whose save is unanswered.
    expect(sent('set_property_value')).toHaveLength(1);
    first.release();
    expect(await Promise.all(edits)).toEqual([true, true]);
    expect([shown(), [...stored.keys()].sort()]).toEqual([['d1="Haute"', 'd2="Lundi"'], ['d1', 'd2']]);
  });

  it('setValue answers false when refused or read-only, so the typed text can stay', async () => {
    const refused = await setup({
      set_property_value: () => {
        throw 'base verrouillée';
      }
    });
    expect(await refused.store.setValue('a', 'd1', 'x')).toBe(false);
    expect(refused.toasts()).toEqual(['error: base verrouillée']);
    expect(refused.log).toEqual([]);
    const readOnly = await setup({ set_property_value: () => null }, { readOnly: true });
    expect(await readOnly.store.setValue('a', 'd1', 'x')).toBe(false);
    expect(readOnly.sent('set_property_value')).toHaveLength(0);
  });

  // The server refuses a reader's push, and the next snapshot undoes the change: none is sent.
  it.each<[string, (store: any) => Promise<unknown>, unknown]>([
    ['create', (s) => s.create('page', 'Nouvelle'), null],
    ['createUnplacedWhiteboard', (s) => s.createUnplacedWhiteboard('Tableau'), null],
    ['createWhiteboard', (s) => s.createWhiteboard(null, 'Tableau'), null],
    ['setType', (s) => s.setType('a', 't'), null],
    ['setRelations', (s) => s.setRelations('a', 'd1', ['b']), false],
    ['upsertLocalDefinition', (s) => s.upsertLocalDefinition({ id: 'd9', ownerObjectId: 'a' }), false],
    ['removeLocalProperty', (s) => s.removeLocalProperty('d9', 'a'), undefined],
    ['saveAsTemplate', (s) => s.saveAsTemplate('a', 'Modèle'), null],
    ['applyTemplate', (s) => s.applyTemplate('m', 'a'), null],
    ['remove', (s) => s.remove('a'), undefined],
    ['moveTreeEntry', (s) => s.moveTreeEntry('a', 'b'), undefined],
    ['reorderTreeEntries', (s) => s.reorderTreeEntries(['b', 'a']), undefined],
    ['placeInTree', (s) => s.placeInTree('a', null), undefined],
    ['removeFromTree', (s) => s.removeFromTree('a'), undefined],
    ['moveToTrash', (s) => s.moveToTrash('a'), false],
    ['restoreFromTrash', (s) => s.restoreFromTrash('tr-1'), false],
    ['deleteTrashEntry', (s) => s.deleteTrashEntry('tr-1'), false],
    ['emptyTrash', (s) => s.emptyTrash(), false],
    ['renameTreeEntry', (s) => s.renameTreeEntry('a', 'Autre'), false],
    ['setValue', (s) => s.setValue('a', 'd1', 'x'), false]
  ])('%s on a read-only workspace sends nothing and answers its neutral value', async (_name, change, neutral) => {
    const { store, fake, log } = await setup({}, { readOnly: true });
    expect(await change(store)).toBe(neutral);
    expect(fake.calls.map((call) => call.command)).toEqual([]);
    expect(log).toEqual([]);
  });

  // No answer (the transport failed): each operation's own line, and its neutral answer.
  it.each<[string, string, (store: any) => Promise<unknown>, unknown, string]>([
    ['loadValuesOf', 'list_property_values', (s) => s.loadValuesOf('a'), undefined, 'info: Erreur lors du chargement des propriétés.'],
    ['loadType', 'list_objects_by_type', (s) => s.loadType('page'), undefined, 'info: Erreur lors du chargement des objets.'],
    ['loadDefinitionsOf', 'list_property_definitions_for_object', (s) => s.loadDefinitionsOf('a'), undefined, 'info: Erreur lors du chargement des propriétés.'],
    ['loadLocalDefinitionsFor', 'list_local_definitions_for_objects', (s) => s.loadLocalDefinitionsFor(['a']), undefined, 'info: Erreur lors du chargement des propriétés.'],
    ['loadRelationsOf', 'list_relations_resolved_for_object', (s) => s.loadRelationsOf('a'), undefined, 'info: Erreur lors du chargement des relations.'],
    ['queryForView', 'query_objects_for_view', (s) => s.queryForView({}), [], 'info: Erreur lors du chargement de la vue.'],
    ['loadTrash', 'list_trash_entries', (s) => s.loadTrash(), undefined, 'info: Erreur lors du chargement de la corbeille.'],
    ['create', 'create_object', (s) => s.create('page', 'Nouvelle'), null, "error: Impossible de créer l'objet."],
    ['createUnplacedWhiteboard', 'create_unplaced_whiteboard', (s) => s.createUnplacedWhiteboard('Tableau'), null, 'error: Impossible de créer le whiteboard.'],
    ['createWhiteboard', 'create_whiteboard', (s) => s.createWhiteboard(null, 'Tableau'), null, 'error: Impossible de créer le whiteboard.'],
    ['planTypeChange', 'plan_type_change', (s) => s.planTypeChange('a', 't'), null, 'error: Impossible de préparer le changement de Type.'],
    ['setType', 'set_object_type', (s) => s.setType('a', 't'), null, 'error: Impossible de changer le Type.'],
    ['setValue', 'set_property_value', (s) => s.setValue('a', 'd1', 'x'), false, "error: Impossible de mettre à jour l'objet."],
    ['setRelations', 'list_relation_values', (s) => s.setRelations('a', 'd1', ['b']), false, 'error: Impossible de mettre à jour la relation.'],
    ['upsertLocalDefinition', 'upsert_property_definition', (s) => s.upsertLocalDefinition(localDefinition()), false, 'error: Impossible de mettre à jour la propriété.'],
    ['removeLocalProperty', 'remove_property_definition', (s) => s.removeLocalProperty('d9', 'a'), undefined, 'error: Impossible de supprimer la propriété.'],
    ['saveAsTemplate', 'save_object_as_template', (s) => s.saveAsTemplate('a', 'Modèle'), null, "error: Impossible d'enregistrer ce modèle."],
    ['applyTemplate', 'apply_template', (s) => s.applyTemplate('m', 'a'), null, "error: Impossible d'appliquer ce modèle."],
    ['remove', 'remove_object', (s) => s.remove('a'), undefined, "error: Impossible de supprimer l'objet."],
    ['moveTreeEntry', 'move_tree_entry', (s) => s.moveTreeEntry('a', 'b'), undefined, 'error: Impossible de déplacer cet élément.'],
    ['reorderTreeEntries', 'reorder_tree_entries', (s) => s.reorderTreeEntries(['b', 'a']), undefined, "error: Impossible d'enregistrer le nouvel ordre."],
    ['placeInTree', 'place_object_in_tree', (s) => s.placeInTree('a', null), undefined, "error: Impossible de ranger l'objet."],
    ['removeFromTree', 'remove_object_from_tree', (s) => s.removeFromTree('a'), undefined, "error: Impossible de retirer l'objet de l'arbre."],
    ['moveToTrash', 'move_tree_entry_to_trash', (s) => s.moveToTrash('a', 'p-1'), false, 'error: Impossible de déplacer vers la corbeille.']
  ])('%s unanswered says its own line', async (_name, command, run, neutral, line) => {
    const { store, toasts } = await setup({
      ...quietReads,
      [command]: () => {
        throw new TypeError('Failed to fetch');
      }
    });
    expect(await run(store)).toEqual(neutral);
    expect(toasts()).toEqual([line]);
  });

  it.each<[string, Partial<PropertyDefinition>, number, PropertyDefinition[]]>([
    ['its kind changed: the values are read again', { valueKind: 'number' }, 1, []],
    ['its container changed: the same', { containerKind: 'list' }, 1, []],
    ['only its name changed: the values are left', { name: 'Autre' }, 0, []],
    ['its kind changed to that of another held before it: the values are read again', { valueKind: 'number' }, 1, [{ ...localDefinition(), id: 'd8', valueKind: 'number' }]]
  ])('a local definition saved with %s', async (_name, change, valueReads, before) => {
    let held = localDefinition();
    const { store, sent, log } = await setup({
      ...quietReads,
      list_property_definitions_for_object: () => [...before, held].map(fromDefinition),
      upsert_property_definition: ({ definition }: any) => {
        held = { ...held, ...change };
        return definition;
      }
    });
    await store.loadDefinitionsOf('a');
    expect(await store.upsertLocalDefinition({ ...localDefinition(), ...change })).toBe(true);
    expect(store.definitionsOf('a')).toEqual([...before, { ...localDefinition(), ...change }]);
    expect(sent('list_property_values')).toHaveLength(valueReads);
    expect(log).toEqual(['push']);
  });

  it.each([
    ['a rename and values', { renamedTo: 'Remise', valuesChanged: true }, 'Remise', ['list_tree_entries', 'list_property_values', 'list_relations_resolved_for_object', 'is_object_incomplete', 'get_object']],
    ['values alone', { renamedTo: null, valuesChanged: true }, 'A', ['list_property_values', 'list_relations_resolved_for_object', 'is_object_incomplete', 'get_object']],
    ['nothing but the stamp', { renamedTo: null, valuesChanged: false }, 'A', ['get_object']]
  ])('a version put back with %s reads again what it changed', async (_name, outcome, name, reads) => {
    const { store, fake, log } = await setup({ ...quietReads, list_all_objects: () => [nativeObject('a')] });
    await store.reloadAll();
    store.openObject('a');
    fake.calls.length = 0;
    await store.applyRestoration('a', outcome);
    await vi.waitFor(() => expect(fake.calls.map((call) => call.command).sort()).toEqual([...reads].sort()));
    expect([store.byId('a')?.name, store.openTabs[0].name]).toEqual([name, name]);
    expect(log.at(-1)).toBe('push');
  });

  const retyped = { carried: [], converted: [], localized: [], emptied: [], absorbed: [] };
  it.each<[string, (store: any) => Promise<unknown>, string, (payload: any) => unknown, unknown, string[]]>([
    ['create by its author, unplaced', (s) => s.create('page', 'N', null, 'p-2'), 'create_object', (p) => p.object.created_by, 'p-2', []],
    ['create by the profile, placed', (s) => s.create('page', 'N', { parentEntryId: null, position: 0 }), 'create_object', (p) => p.object.created_by, 'p-1', ['list_tree_entries']],
    ['createWhiteboard by its author', (s) => s.createWhiteboard(null, 'T', 'p-2'), 'create_whiteboard', (p) => p.createdBy, 'p-2', ['get_object', 'list_tree_entries']],
    ['createWhiteboard by the profile', (s) => s.createWhiteboard(null, 'T'), 'create_whiteboard', (p) => p.createdBy, 'p-1', ['get_object', 'list_tree_entries']],
    ['setType with no conversions', (s) => s.setType('a', 't'), 'set_object_type', (p) => p.conversions, [], ['get_object', 'list_property_definitions_for_object', 'list_property_values', 'list_relations_resolved_for_object']],
    ['remove', (s) => s.remove('a'), 'remove_object', (p) => p.id ?? p.objectId, 'a', []],
    ['removeLocalProperty', (s) => s.removeLocalProperty('d9', 'a'), 'remove_property_definition', (p) => p.mode, 'delete', ['list_property_definitions_for_object', 'list_property_values']]
  ])('%s sends what it names, reads what it changed and asks for a push', async (_name, change, command, field, expected, reads) => {
    const { store, fake, log } = await setup({
      ...quietReads,
      list_all_objects: () => [nativeObject('a')],
      create_object: () => nativeObject('n'),
      create_whiteboard: () => nativeEntry('n', null, 'whiteboard'),
      set_object_type: () => retyped,
      remove_object: () => null,
      remove_property_definition: () => []
    });
    await store.reloadAll();
    fake.calls.length = 0;
    await change(store);
    expect(field(fake.calls.find((call) => call.command === command)!.payload)).toEqual(expected);
    await vi.waitFor(() => expect(fake.calls.map((call) => call.command).filter((name) => name !== command && name !== 'get_profile').sort()).toEqual([...reads].sort()));
    expect(log).toEqual(['push']);
    if (command === 'remove_object') expect(store.byId('a')).toBeUndefined();
  });

  it.each([
    [true, true],
    [false, false]
  ])('the incomplete flag read as %s shows so; an object never read is complete', async (flag, shown) => {
    const { store, sent } = await setup({ ...quietReads, is_object_incomplete: () => flag, get_object: () => nativeObject('a') });
    await store.refreshIncompleteFlagOf('a');
    expect([store.isIncomplete('a'), store.isIncomplete('zz')]).toEqual([shown, false]);
    store.noteLocalModification('a');
    await vi.waitFor(() => expect(sent('get_object')).toHaveLength(1));
  });

  it('renameTreeEntry answers true and renames object and tab, or false and keeps the old name', async () => {
    let fail = true;
    const { store, toasts } = await loaded({
      rename_object: () => {
        if (fail) throw 'nom refusé';
        return null;
      }
    });
    store.openObject('b');
    expect(await store.renameTreeEntry('b', 'Nouveau')).toBe(false);
    expect(store.byId('b')!.name).toBe('B');
    expect(toasts()).toEqual(['error: nom refusé']);
    fail = false;
    expect(await store.renameTreeEntry('b', 'Nouveau')).toBe(true);
    expect(store.byId('b')!.name).toBe('Nouveau');
  });

  it('setRelations keeps the other definitions and numbers the targets 0, 1, 2 in the given order', async () => {
    const { store, sent } = await setup({
      list_relation_values: () => [
        { object_id: 'a', property_definition_id: 'other', target_object_id: 'x', position: 0 },
        { object_id: 'a', property_definition_id: 'rel', target_object_id: 'old', position: 0 }
      ],
      replace_relation_values: () => null,
      list_relations_resolved_for_object: () => [],
      is_object_incomplete: () => false,
      get_object: () => null
    });
    expect(await store.setRelations('a', 'rel', ['t3', 't1', 't2'])).toBe(true);
    expect(sent('replace_relation_values')[0].payload).toEqual({
      objectId: 'a',
      changedBy: 'p-1',
      relations: [
        { object_id: 'a', property_definition_id: 'other', target_object_id: 'x', position: 0 },
        { object_id: 'a', property_definition_id: 'rel', target_object_id: 't3', position: 0 },
        { object_id: 'a', property_definition_id: 'rel', target_object_id: 't1', position: 1 },
        { object_id: 'a', property_definition_id: 'rel', target_object_id: 't2', position: 2 }
      ]
    });
  });

  it('two quick relation changes of one object both stay: the second reads after the first wrote', async () => {
    let rows: any[] = [];
    const reads = gate();
    const { store } = await setup({
      // The native side reads the rows when the call arrives; the answer travels back later.
      list_relation_values: async () => {
        const read = rows;
        await reads.pass();
        return read;
      },
      replace_relation_values: ({ relations }) => void (rows = relations),
      list_relations_resolved_for_object: () => [],
      is_object_incomplete: () => false,
      get_object: () => null
    });
    const first = store.setRelations('a', 'author', ['p1']);
    const second = store.setRelations('a', 'reviewer', ['p2']);
    while (reads.waiting === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    reads.release();
    await first;
    while (reads.waiting === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    reads.release();
    await second;
    expect(rows.map((row) => `${row.property_definition_id}:${row.target_object_id}`)).toEqual(['author:p1', 'reviewer:p2']);
  });

  it('ten text edits within six seconds cause one get_object, 6,000 ms after the last', async () => {
    vi.useFakeTimers();
    const { store, sent } = await setup({ get_object: () => nativeObject('a', 'page', 'A', { updated_at: 9 }) });
    for (let i = 0; i < 10; i++) {
      store.noteLocalTextEdit('a');
      await vi.advanceTimersByTimeAsync(500);
    }
    await vi.advanceTimersByTimeAsync(5_499);
    expect(sent('get_object')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('get_object')).toHaveLength(1);
  });

  it.each([
    ['the time alone', { updated_at: 7, updated_by: 'p-1' }],
    ['the author alone', { updated_at: 1, updated_by: 'p-2' }],
    ['both', { updated_at: 7, updated_by: 'p-2' }]
  ])('a stamp refresh takes updatedAt and updatedBy only when they changed: a change of %s is taken', async (_label, next) => {
    let stamp = { updated_at: 1, updated_by: 'p-1' };
    const { store } = await setup({ list_all_objects: () => [nativeObject('a')], get_object: () => nativeObject('a', 'page', 'Autre', stamp) });
    await store.reloadAll();
    const before = store.byId('a');
    await store.refreshStampOf('a');
    expect(store.byId('a')).toBe(before);
    // The summary lists hold no stamp: the same lists after one moved (what is kept by list stays).
    const lists = [store.summaries(), store.mentionables()];
    stamp = next;
    await store.refreshStampOf('a');
    expect(store.byId('a')).toMatchObject({ name: 'A', updatedAt: next.updated_at, updatedBy: next.updated_by });
    expect(store.summaries() === lists[0] && store.mentionables() === lists[1]).toBe(true);
    expect(store.allObjects()).toEqual([store.byId('a')]);
  });
});

describe('loading', () => {
  // The native side's pages: by name folded to lower case (ASCII), ties by id.
  function pagedObjects(objects: ReturnType<typeof nativeObject>[]) {
    const key = (o: { name: string; id: string }) => [o.name.replace(/[A-Z]/g, (c) => c.toLowerCase()), o.id] as const;
    const before = (a: readonly [string, string], b: readonly [string, string]) => a[0] < b[0] || (a[0] === b[0] && a[1] < b[1]);
    return ({ afterName, afterId, limit }: { afterName: string | null; afterId: string | null; limit?: number }) => {
      const sorted = [...objects].sort((a, b) => (before(key(a), key(b)) ? -1 : 1));
      const from = afterName === null ? sorted : sorted.filter((o) => before(key({ name: afterName, id: afterId ?? '' }), key(o)));
      return limit === undefined ? from : from.slice(0, limit);
    };
  }
  const many = (count: number, prefix = 'o') => Array.from({ length: count }, (_, i) => nativeObject(`${prefix}${String(i).padStart(5, '0')}`));

  it('a full load reads a large workspace in pages, each at most a page long, and keeps every object', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    const objects = many(2 * OBJECT_PAGE + 3);
    const { store, sent } = await setup({ list_all_objects: pagedObjects(objects), list_tree_entries: () => [], local_metadata_revision: () => 5 });
    await store.reloadAll();
    const calls = sent('list_all_objects');
    expect(calls).toHaveLength(3);
    expect(calls.map((call) => (call.payload as { limit: number }).limit)).toEqual([OBJECT_PAGE, OBJECT_PAGE, OBJECT_PAGE]);
    expect(store.allObjects().map((o) => o.id)).toEqual(objects.map((o) => o.id));
    // Read again unchanged: the same records, the same list.
    const held = store.allObjects();
    await store.reloadAll();
    expect(store.allObjects().every((object, i) => object === held[i])).toBe(true);
  });

  it('a full load takes the records that changed and keeps the others, the same records', async () => {
    let listed = [nativeObject('a'), nativeObject('b'), nativeObject('c')];
    const { store } = await setup({ list_all_objects: () => listed, list_tree_entries: () => [] });
    await store.reloadAll();
    const [a, b, c] = ['a', 'b', 'c'].map((id) => store.byId(id));
    await store.reloadAll();
    expect(['a', 'b', 'c'].map((id) => store.byId(id))).toEqual([a, b, c]);
    listed = [nativeObject('a', 'page', 'Changée ailleurs'), nativeObject('b'), nativeObject('c')];
    await store.reloadAll();
    expect(store.byId('a')?.name).toBe('Changée ailleurs');
    expect(store.byId('b')).toBe(b);
    expect(store.byId('c')).toBe(c);
    expect(store.allObjects().map((o) => o.id)).toEqual(['a', 'b', 'c']);
  });

  it('answers the same list of objects while they stay the same, and a new one once one changes', async () => {
    let listed = [nativeObject('a'), nativeObject('b')];
    const { store } = await setup({ list_all_objects: () => listed, list_tree_entries: () => [] });
    await store.reloadAll();
    const held = store.allObjects();
    expect(store.allObjects()).toBe(held);
    await store.reloadAll();
    expect(store.allObjects()).toBe(held);
    listed = [nativeObject('a', 'page', 'Changée ailleurs'), nativeObject('b')];
    await store.reloadAll();
    expect(store.allObjects()).not.toBe(held);
    expect(store.allObjects().map((o) => o.name)).toEqual(['Changée ailleurs', store.byId('b')!.name]);
    expect(held[0].name).not.toBe('Changée ailleurs');
  });

  it('a full load of a large workspace applies one object changed elsewhere and keeps every other record', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE + 1);
    const { store } = await setup({ list_all_objects: (payload) => pagedObjects(objects)(payload), list_tree_entries: () => [], local_metadata_revision: () => 5 });
    await store.reloadAll();
    const held = store.allObjects();
    const target = objects[7].id;
    objects = objects.map((o) => (o.id === target ? { ...o, updated_at: 99 } : o));
    await store.reloadAll();
    expect(store.byId(target)?.updatedAt).toBe(99);
    expect(store.allObjects().every((object, i) => (object.id === target) !== (object === held[i]))).toBe(true);
  });

  it.each([
    ['nothing changed while the pages were read: an object gone is dropped', 5, 5, false],
    ['a change came while the pages were read: the objects not read are kept for the next refresh', 5, 6, true],
    ['the revision could not be read: the same', null, null, true]
  ] as const)('%s', async (_name, revisionBefore, revisionAfter, kept) => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE + 10);
    const gone = objects[3].id;
    const revisions: (number | null)[] = [revisionBefore];
    const { store } = await setup({
      list_all_objects: (payload) => pagedObjects(objects)(payload),
      list_tree_entries: () => [],
      local_metadata_revision: () => {
        const revision = revisions.length > 0 ? revisions.shift() : revisionAfter;
        if (revision === null) throw 'base verrouillée';
        return revision;
      }
    });
    await store.reloadAll();
    objects = objects.filter((o) => o.id !== gone);
    await store.reloadAll();
    expect(store.byId(gone) !== undefined).toBe(kept);
    expect(store.allObjects()).toHaveLength(OBJECT_PAGE + (kept ? 10 : 9));
  });

  it("a Type's load reads its values in pages, each at most a page long, and keeps every value and the lists read unchanged", async () => {
    const { VALUE_PAGE } = await import('./workspace.svelte');
    const listed = many(VALUE_PAGE + 2, 'l').map((o) => ({ ...o, object_type_id: 'livre' }));
    // Two values of each object, in the native side's order: object id, then definition id.
    const values = listed.flatMap((o) => ['d1', 'd2'].map((d) => ({ object_id: o.id, property_definition_id: d, value: `"${o.id}-${d}"` })));
    const after = (v: { object_id: string; property_definition_id: string }, objectId: string, definitionId: string) =>
      v.object_id > objectId || (v.object_id === objectId && v.property_definition_id > definitionId);
    const { store, sent } = await setup({
      list_objects_by_type: () => listed,
      list_property_values_by_type: ({ afterObjectId, afterDefinitionId, limit }: { afterObjectId: string | null; afterDefinitionId: string | null; limit?: number }) => {
        const from = afterObjectId === null ? values : values.filter((v) => after(v, afterObjectId, afterDefinitionId ?? ''));
        return limit === undefined ? from : from.slice(0, limit);
      },
      list_relations_resolved_by_type: () => []
    });
    await store.loadType('livre');
    const calls = sent('list_property_values_by_type').map((call) => call.payload as { limit: number });
    expect(calls).toHaveLength(3);
    expect(calls.every((call) => call.limit === VALUE_PAGE)).toBe(true);
    expect(store.valuesOf(listed[0].id).map((v) => v.value)).toEqual([`"${listed[0].id}-d1"`, `"${listed[0].id}-d2"`]);
    const last = listed[listed.length - 1].id;
    expect(store.valuesOf(last).map((v) => v.value)).toEqual([`"${last}-d1"`, `"${last}-d2"`]);
    const held = listed.map((o) => store.valuesOf(o.id));
    await store.loadType('livre');
    expect(listed.every((o, i) => store.valuesOf(o.id) === held[i])).toBe(true);
  });

  it('two concurrent ensureAllLoaded calls cause one list_all_objects', async () => {
    const { store, sent } = await setup({ list_all_objects: () => [nativeObject('a')], list_tree_entries: () => [] });
    await Promise.all([store.ensureAllLoaded(), store.ensureAllLoaded()]);
    await store.ensureAllLoaded();
    expect(sent('list_all_objects')).toHaveLength(1);
    expect(store.allLoaded).toBe(true);
  });

  it('a full load overtaken by a newer one (a refresh\'s) leaves ensureAllLoaded waiting for that one, not giving up without the list', async () => {
    const slow = gate();
    const { store, sent } = await setup({
      list_all_objects: async () => {
        await slow.pass();
        return [nativeObject('a')];
      }
    });
    let settled: boolean | null = null;
    const ensured = store.ensureAllLoaded().then(() => (settled = store.allLoaded));
    const refresh = store.reloadAll();
    // The first answer comes while the refresh's request is out: it is not applied, and the wait goes on.
    slow.release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).toBeNull();
    slow.release();
    await refresh;
    await ensured;
    expect(settled).toBe(true);
    expect(store.allObjects().map((object) => object.id)).toEqual(['a']);
    expect(sent('list_all_objects')).toHaveLength(2);
  });

  it('after a reset, ensureAllLoaded loads the next workspace\'s list rather than wait for one asked before', async () => {
    const slow = gate();
    let workspace = 'w1';
    const { store } = await setup({
      list_all_objects: async () => {
        const asked = workspace;
        if (asked === 'w1') await slow.pass();
        return [nativeObject(asked === 'w1' ? 'a' : 'b')];
      }
    });
    const first = store.ensureAllLoaded();
    store.reset();
    workspace = 'w2';
    await store.ensureAllLoaded();
    expect(store.allLoaded).toBe(true);
    expect(store.allObjects().map((object) => object.id)).toEqual(['b']);
    slow.release();
    await first;
    expect(store.allObjects().map((object) => object.id)).toEqual(['b']);
  });

  it('ensureAllLoaded gives up with a failed load, which says so', async () => {
    const { store, toasts } = await setup({
      list_all_objects: () => {
        throw 'disque plein';
      }
    });
    await store.ensureAllLoaded();
    expect(store.allLoaded).toBe(false);
    expect(toasts()).toEqual(['info: disque plein']);
  });

  it('loadLocalDefinitionsFor of nothing sends nothing', async () => {
    const { store, fake } = await setup();
    await store.loadLocalDefinitionsFor([]);
    expect(fake.calls).toEqual([]);
  });

  it('loadLocalDefinitionsFor keeps the shared definitions and puts each object’s own after them', async () => {
    const shared = { id: 'd0', object_type_id: 'page', owner_object_id: null, name: 'Statut', value_kind: 'text', container_kind: 'single', position: 0 };
    const own = { id: 'd9', object_type_id: null, owner_object_id: 'a', name: 'Note', value_kind: 'text', container_kind: 'single', position: 0 };
    const { store } = await setup({
      list_property_definitions_for_object: () => [shared, { ...own, id: 'stale' }],
      list_local_definitions_for_objects: () => [own]
    });
    await store.loadDefinitionsOf('a');
    await store.loadLocalDefinitionsFor(['a', 'b']);
    expect(store.definitionsOf('a').map((definition) => definition.id)).toEqual(['d0', 'd9']);
    expect(store.localDefinitionsOf('a').map((definition) => definition.id)).toEqual(['d9']);
    expect(store.definitionsOf('b')).toEqual([]);
  });

  it('a slow reload asked before a change never puts back the old value', async () => {
    let stored = '"ancien"';
    const slow = gate();
    let first = true;
    const { store } = await setup({
      list_property_values: async () => {
        const answer = [{ object_id: 'a', property_definition_id: 'd1', value: stored }];
        if (first) {
          first = false;
          await slow.pass();
        }
        return answer;
      },
      set_property_value: ({ value }) => void (stored = value),
      is_object_incomplete: () => false,
      get_object: () => null
    });
    const reload = store.loadValuesOf('a');
    expect(await store.setValue('a', 'd1', 'nouveau')).toBe(true);
    expect(store.valuesOf('a')[0].value).toBe('"nouveau"');
    slow.release();
    await reload;
    expect(store.valuesOf('a')[0].value).toBe('"nouveau"');
  });

  it.each([
    {
      road: 'an object created meanwhile stays',
      change: (store: any) => store.create('page', 'Neuf'),
      shown: ['a:A', 'b:B', 'n:Neuf']
    },
    {
      road: 'an object moved to the trash meanwhile stays gone',
      change: (store: any) => store.moveToTrash('b'),
      shown: ['a:A']
    },
    {
      road: 'an object created meanwhile stays, and what the load brings of the others is taken: a rename made elsewhere',
      elsewhere: (listed: any[]) => void (listed[0] = nativeObject('a', 'page', 'Renommé ailleurs', { updated_at: 2 })),
      change: (store: any) => store.create('page', 'Neuf'),
      shown: ['a:Renommé ailleurs', 'b:B', 'n:Neuf']
    }
  ])('a full load asked before a change and answered after it: $road, the list held kept when it brings nothing else', async ({ elsewhere, change, shown }) => {
    const listed = [nativeObject('a'), nativeObject('b')];
    const slow = gate();
    let held = true;
    const { store } = await setup({
      ...quietReads,
      list_all_objects: async () => {
        const answer = [...listed];
        if (!held) await slow.pass();
        return answer;
      },
      create_object: ({ object }) => {
        listed.push(nativeObject('n', 'page', object.name));
        return listed[listed.length - 1];
      },
      move_tree_entry_to_trash: ({ entryId }) => void listed.splice(listed.findIndex((o) => o.id === entryId), 1)
    });
    await store.reloadAll();
    held = false;
    elsewhere?.(listed);
    const reload = store.reloadAll();
    await vi.waitFor(() => expect(slow.waiting).toBe(1));
    await change(store);
    const before = store.allObjects();
    slow.release();
    await reload;
    expect(store.allObjects().map((object: any) => `${object.id}:${object.name}`)).toEqual(shown);
    if (!elsewhere) expect(store.allObjects()).toBe(before);
  });

  it('an answer sent before what the store took since tells it nothing: a rename answered last, a creation answered after a load', async () => {
    const listed = [nativeObject('t', 'task', 'Tâche')];
    const renames: (() => void)[] = [];
    const creation = gate();
    const { store } = await setup({
      ...quietReads,
      list_all_objects: () => [...listed],
      rename_object: ({ name }) => {
        listed[0] = nativeObject('t', 'task', name);
        return new Promise<void>((resolve) => renames.push(resolve));
      },
      create_object: async ({ object }) => {
        const made = nativeObject('n', 'page', object.name);
        listed.push(made);
        await creation.pass();
        return made;
      }
    });
    await store.reloadAll();
    store.openObject('t');
    const first = store.renameTreeEntry('t', 'Premier');
    const second = store.renameTreeEntry('t', 'Second');
    await vi.waitFor(() => expect(renames.length).toBe(2));
    renames[1]();
    await second;
    renames[0]();
    await first;
    expect(store.byId('t')?.name).toBe('Second');
    expect(store.openTabs.map((tab) => tab.name)).toEqual(['Second']);

    const created = store.create('page', 'Neuf');
    await vi.waitFor(() => expect(creation.waiting).toBe(1));
    // Another member renames the new object; a refresh reads it before the creation is answered.
    listed[1] = nativeObject('n', 'page', 'Renommé ailleurs');
    await store.reloadAll();
    creation.release();
    await created;
    expect(store.byId('n')?.name).toBe('Renommé ailleurs');
  });

  it.each([
    // The object renamed twice: the slow read has the first name, the Type load the second.
    { road: 'a Type load', asked: 'Ancien', meanwhile: 'Neuf', read: (store: any) => store.loadType('page'), name: 'Neuf' },
    // The object in the trash when the slow read was asked, restored since.
    { road: 'a restore', asked: null, meanwhile: 'A', read: (store: any) => store.restoreFromTrash('tr-a'), name: 'A' }
  ])('a read of one object asked before $road and answered after it leaves the object as that read it', async ({ asked, meanwhile, read, name }) => {
    let listed = [nativeObject('a')];
    const slow = gate();
    const { store } = await setup({
      ...quietReads,
      list_all_objects: () => listed,
      list_objects_by_type: () => listed,
      get_object: async () => {
        const answer = listed[0] ?? null;
        await slow.pass();
        return answer;
      },
      restore_trash_entry: () => 'a'
    });
    await store.reloadAll();
    listed = asked === null ? [] : [nativeObject('a', 'page', asked)];
    const refresh = store.refreshObject('a');
    await vi.waitFor(() => expect(slow.waiting).toBe(1));
    listed = [nativeObject('a', 'page', meanwhile)];
    await read(store);
    slow.release();
    await refresh;
    expect(store.byId('a')?.name).toBe(name);
  });

  it('a load that brings new change stamps alone keeps the summary lists, one that brings a new name makes them again', async () => {
    let rows = [nativeObject('a', 'page', 'Alpha'), nativeObject('b', 'page', 'Beta')];
    const { store } = await setup({
      list_all_objects: () => rows,
      list_objects_by_type: () => rows,
      list_property_values_by_type: () => [],
      list_relations_resolved_by_type: () => []
    });
    await store.reloadAll();
    const lists = () => [store.summaries(), store.mentionables()];
    const before = lists();
    rows = [nativeObject('a', 'page', 'Alpha', { updated_at: 5 }), rows[1]];
    await store.loadType('page');
    expect(store.byId('a')?.updatedAt).toBe(5);
    expect(lists().every((list, i) => list === before[i])).toBe(true);
    // The same through a full load.
    rows = [nativeObject('a', 'page', 'Alpha', { updated_at: 7 }), rows[1]];
    await store.reloadAll();
    expect(store.byId('a')?.updatedAt).toBe(7);
    expect(lists().every((list, i) => list === before[i])).toBe(true);
    rows = [nativeObject('a', 'page', 'Alpha bis', { updated_at: 6 }), rows[1]];
    await store.loadType('page');
    expect(lists().map((list) => list.map((summary) => summary.name))).toEqual([['Alpha bis', 'Beta'], ['Alpha bis', 'Beta']]);
  });

  it('the summary lists follow a name changed before a change of stamps alone, and a rename or a template among several changes', async () => {
    let rows = [nativeObject('a', 'page', 'Alpha'), nativeObject('b', 'page', 'Beta')];
    const { store } = await setup({ ...quietReads, list_all_objects: () => rows, list_objects_by_type: () => rows });
    await store.reloadAll();
    const names = () => store.summaries().map((summary) => summary.name);
    const mentioned = () => store.mentionables().map((summary) => summary.name);
    expect([names(), mentioned()]).toEqual([['Alpha', 'Beta'], ['Alpha', 'Beta']]);
    // Renamed, no list read since, then a stamp alone: the lists made before the rename are not kept.
    rows = [nativeObject('a', 'page', 'Alpha bis'), rows[1]];
    await store.loadType('page');
    rows = [nativeObject('a', 'page', 'Alpha bis', { updated_at: 5 }), rows[1]];
    await store.loadType('page');
    expect([names(), mentioned()]).toEqual([['Alpha bis', 'Beta'], ['Alpha bis', 'Beta']]);
    rows = [nativeObject('a', 'page', 'Alpha bis', { updated_at: 6 }), nativeObject('b', 'page', 'Beta bis')];
    await store.reloadAll();
    expect(names()).toEqual(['Alpha bis', 'Beta bis']);
    rows = [rows[0], nativeObject('b', 'page', 'Beta bis', { is_template: true })];
    await store.reloadAll();
    expect([names(), mentioned()]).toEqual([['Alpha bis'], ['Alpha bis']]);
  });

  it('a full load that lists the same objects in another order takes that order', async () => {
    let rows = [nativeObject('a'), nativeObject('b'), nativeObject('c')];
    const { store } = await setup({ ...quietReads, list_all_objects: () => rows });
    await store.reloadAll();
    rows = [rows[2], rows[0], rows[1]];
    await store.reloadAll();
    expect(store.allObjects().map((object) => object.id)).toEqual(['c', 'a', 'b']);
  });

  it.each([
    ['a Type', (store: any) => store.loadType('page')],
    ['a view', (store: any) => store.queryForView({})]
  ])('a load of %s keeps the objects of other Types, the same map when nothing changed, and follows the Type\'s new objects', async (_name, load) => {
    let pages = [nativeObject('a')];
    const { store, sent } = await setup({
      ...quietReads,
      list_all_objects: () => [...pages, nativeObject('k', 'task')],
      list_objects_by_type: () => pages,
      query_objects_for_view: () => pages
    });
    await store.reloadAll();
    await load(store);
    const held = store.allObjects();
    await load(store);
    expect(store.allObjects()).toBe(held);
    expect(store.byId('k')).toBeDefined();
    pages = [...pages, nativeObject('b')];
    await load(store);
    expect(store.objectsOfType('page').map((object) => object.id)).toEqual(['a', 'b']);
    // A view over objects whose Type and details are all read asks for no Type again.
    const typeReads = sent('list_objects_by_type').length;
    await store.queryForView({});
    expect(sent('list_objects_by_type')).toHaveLength(typeReads);
    // One whose details were read one by one but whose Type never was: the Type is read.
    pages = [nativeObject('k', 'task')];
    await Promise.all([store.loadValuesOf('k'), store.loadRelationsOf('k')]);
    await store.queryForView({});
    expect(sent('list_objects_by_type').map((call) => (call.payload as { objectTypeId: string }).objectTypeId).at(-1)).toBe('task');
  });

  it('a type load never overwrites the values of an object loaded after it began', async () => {
    const slow = gate();
    const { store } = await setup({
      list_objects_by_type: async () => {
        await slow.pass();
        return [nativeObject('a'), nativeObject('b')];
      },
      list_property_values_by_type: () => [
        { object_id: 'a', property_definition_id: 'd1', value: '"vieux"' },
        { object_id: 'b', property_definition_id: 'd1', value: '"b"' }
      ],
      list_relations_resolved_by_type: () => [],
      list_property_values: () => [{ object_id: 'a', property_definition_id: 'd1', value: '"frais"' }]
    });
    const typeLoad = store.loadType('page');
    await store.loadValuesOf('a');
    slow.release();
    await typeLoad;
    expect(store.valuesOf('a')[0].value).toBe('"frais"');
    expect(store.valuesOf('b')[0].value).toBe('"b"');
    expect(store.objectsOfType('page').map((object) => object.id)).toEqual(['a', 'b']);
  });

  it('a reply asked before a reset is not applied to the next workspace', async () => {
    const slow = gate();
    const { store } = await setup({
      list_all_objects: async () => {
        await slow.pass();
        return [nativeObject('a')];
      }
    });
    const reload = store.reloadAll();
    store.reset();
    slow.release();
    await reload;
    expect(store.allObjects()).toEqual([]);
    expect(store.allLoaded).toBe(false);
  });

  it.each<[string, Record<string, Handler>, (store: any) => Promise<unknown>]>([
    ['a read bringing an object unchanged', { get_object: () => nativeObject('a') }, (s) => s.refreshObject('a')],
    ['the removal of an object not held', { remove_object: () => null }, (s) => s.remove('zz')]
  ])('%s keeps the object list and what is built from it', async (_name, table, act) => {
    const { store } = await setup({ ...quietReads, list_all_objects: () => [nativeObject('a'), nativeObject('b')], ...table });
    await store.reloadAll();
    const [lists, held] = [[store.summaries(), store.mentionables()], store.byId('a')];
    await act(store);
    expect(store.summaries() === lists[0] && store.mentionables() === lists[1] && store.byId('a') === held).toBe(true);
  });

  // A full load tells of every object, a partial read only of those it lists.
  it.each<[string, string[], (store: any) => Promise<unknown>, string[]]>([
    ['a full load that no longer lists it', ['a'], (store) => store.reloadAll(), ['a']],
    ['a view query listing only another', ['a', 'b'], (store) => store.queryForView({}), ['a', 'b:Ancien']]
  ])('a read of b answered after %s sent after it keeps what that told', async (_name, listed, read, shown) => {
    const slow = gate();
    let held = ['a', 'b'];
    const { store } = await setup({
      ...quietReads,
      list_all_objects: () => held.map((id) => nativeObject(id)),
      query_objects_for_view: () => [nativeObject('a')],
      get_object: async ({ id }) => {
        const answer = nativeObject(id, 'page', 'Ancien');
        await slow.pass();
        return answer;
      }
    });
    await store.reloadAll();
    const late = store.refreshObject('b');
    await vi.waitFor(() => expect(slow.waiting).toBe(1));
    held = listed;
    await read(store);
    slow.release();
    await late;
    expect(store.allObjects().map((object: any) => (object.name === object.id.toUpperCase() ? object.id : `${object.id}:${object.name}`))).toEqual(shown);
  });

  // The old workspace answers late what the user did in it just before leaving.
  it.each<[string, string, (store: any) => Promise<unknown>]>([
    ['a creation', 'create_object', (store) => store.create('page', 'N')],
    ['a read of one object', 'get_object', (store) => store.refreshObject('a')],
    ['a view query', 'query_objects_for_view', (store) => store.queryForView({})]
  ])('%s answered after a reset puts nothing of the old workspace in the next one', async (_name, command, act) => {
    const slow = gate();
    let workspace = 'w1';
    const { store } = await setup({
      ...quietReads,
      list_all_objects: () => [nativeObject(workspace === 'w1' ? 'a' : 'b')],
      [command]: async () => {
        await slow.pass();
        return command === 'query_objects_for_view' ? [nativeObject('a')] : nativeObject('a');
      }
    });
    await store.reloadAll();
    const late = act(store);
    await vi.waitFor(() => expect(slow.waiting).toBe(1));
    store.reset();
    slow.release();
    await late;
    expect(store.allObjects()).toEqual([]);
    workspace = 'w2';
    await store.reloadAll();
    expect(store.allObjects().map((object) => object.id)).toEqual(['b']);
  });

  it.each([
    ['objects', 'list_all_objects', () => [nativeObject('a')], (store: any) => store.reloadAll(), (store: any) => store.allObjects().map((object: any) => object.id), 'Erreur lors du chargement des objets.'],
    ['tree', 'list_tree_entries', () => [nativeEntry('a')], (store: any) => store.reloadTree(), (store: any) => store.tree.map((node: any) => node.id), "Erreur lors du chargement de l'arborescence."]
  ])('a failed load of the %s reports "info" and leaves the state as it was', async (_name, command, answer, load, read, line) => {
    let fail = false;
    const { store, toasts } = await setup({
      // No answer (the transport failed): the store's own line.
      [command]: () => {
        if (fail) throw new TypeError('Failed to fetch');
        return answer();
      }
    });
    await load(store);
    fail = true;
    await load(store);
    expect(read(store)).toEqual(['a']);
    expect(toasts()).toEqual([`info: ${line}`]);
  });

  it('a tree read back unchanged is the same tree; a late answer of an older read is not applied', async () => {
    const slow = gate();
    let entries = [nativeEntry('a'), nativeEntry('b')];
    let calls = 0;
    const { store } = await setup({
      list_tree_entries: async () => {
        const answer = entries;
        if (++calls === 3) await slow.pass();
        return answer;
      }
    });
    await store.reloadTree();
    const held = store.tree;
    await store.reloadTree();
    expect(store.tree).toBe(held);
    const older = store.reloadTree();
    entries = [nativeEntry('b')];
    await store.reloadTree();
    slow.release();
    await older;
    expect(store.tree.map((node) => node.id)).toEqual(['b']);
  });

  it('a local definitions load refused after a newer load of one of its objects says so for the others; one answered late takes only theirs', async () => {
    const slow = gate();
    let refuse = true;
    let calls = 0;
    const { store, toasts } = await setup({
      ...quietReads,
      list_property_definitions_for_object: () => [fromDefinition({ ...localDefinition(), id: 'neuve' })],
      list_local_definitions_for_objects: async () => {
        if (++calls === 1 || !refuse) await slow.pass();
        if (refuse) throw new TypeError('Failed to fetch');
        return [fromDefinition({ ...localDefinition(), id: 'vieille' }), fromDefinition({ ...localDefinition(), id: 'b1', ownerObjectId: 'b' })];
      }
    });
    const older = store.loadLocalDefinitionsFor(['a', 'b']);
    await store.loadDefinitionsOf('a');
    slow.release();
    await older;
    expect(toasts()).toEqual(['info: Erreur lors du chargement des propriétés.']);
    refuse = false;
    const late = store.loadLocalDefinitionsFor(['a', 'b']);
    await store.loadDefinitionsOf('a');
    slow.release();
    await late;
    expect([store.definitionsOf('a'), store.definitionsOf('b')].map((list) => list.map((definition) => definition.id))).toEqual([['neuve'], ['b1']]);
  });

  it('a stamp that cannot be read says so in its own line', async () => {
    const { store } = await setup({
      get_object: () => {
        throw 'base verrouillée';
      }
    });
    await store.refreshStampOf('a');
    expect(vi.mocked(console.error).mock.calls.map((call) => call[0])).toContain('[objects] tampon de modification illisible pour a :');
  });

  it('a read of one object asked before the list is loaded sends nothing', async () => {
    const { store, sent } = await setup({ get_object: () => nativeObject('a') });
    await store.refreshObject('a');
    expect([sent('get_object'), store.byId('a')]).toEqual([[], undefined]);
  });

  it('a Type read under way is shared, the newest one once an older one ended', async () => {
    const slow = gate();
    const { store, sent } = await setup({
      list_objects_by_type: async () => {
        await slow.pass();
        return [];
      },
      list_property_values_by_type: () => [],
      list_relations_resolved_by_type: () => []
    });
    const first = store.loadType('page');
    const second = store.loadType('page');
    slow.release();
    await first;
    const shared = store.loadTypeUnlessUnderway('page');
    slow.release();
    await Promise.all([second, shared]);
    expect(sent('list_objects_by_type')).toHaveLength(2);
  });

  it('reloading the loaded Types reads each of them again', async () => {
    let pages = [nativeObject('a')];
    const { store } = await setup({ ...quietReads, list_all_objects: () => pages, list_objects_by_type: () => pages });
    await store.loadType('page');
    pages = [...pages, nativeObject('b')];
    const read = await store.reloadLoadedTypes();
    expect([read.typeIds, store.objectsOfType('page').map((object) => object.id)]).toEqual([['page'], ['a', 'b']]);
  });

  it.each([
    ['an object', (store: any) => store.openObject('a'), 1],
    ['a whiteboard', (store: any) => store.openWhiteboard('w'), 0]
  ])('reloading the loaded Types reads again the values of the surface shown only when it is %s', async (_name, open, reads) => {
    const { store, sent } = await loaded({ list_property_values: () => [] });
    open(store);
    await store.reloadLoadedTypes();
    expect(sent('list_property_values')).toHaveLength(reads);
  });

  it('a load of a single page is whole even when a change came meanwhile: an object gone is dropped', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE + 10);
    let revision = 5;
    const { store } = await setup({
      list_all_objects: (payload) => pagedObjects(objects)(payload),
      list_tree_entries: () => [],
      local_metadata_revision: () => revision++
    });
    await store.reloadAll();
    objects = objects.slice(0, 3);
    await store.reloadAll();
    expect(store.allObjects()).toHaveLength(3);
  });

  it('a full load of a workspace of exactly a page held asks the revision too: an object gone while a change came is kept', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE);
    const revisions = [5];
    const { store } = await setup({
      list_all_objects: (payload) => pagedObjects(objects)(payload),
      list_tree_entries: () => [],
      local_metadata_revision: () => revisions.shift() ?? 6
    });
    await store.reloadAll();
    // Still a full page listed: the load reads a second one and cannot take them as whole.
    const gone = objects[3].id;
    objects = [...objects.filter((o) => o.id !== gone), nativeObject('zz-new')];
    await store.reloadAll();
    expect(store.byId(gone)).toBeDefined();
  });

  // A clock that moves on at each reading: every check of a slice's time lets the page run, through `nextTask`.
  function slicedBy(onTask: () => Promise<void> | void) {
    let now = 0;
    return { now: () => (now += 10), nextTask: async () => void (await onTask()) };
  }

  it('a full load overtaken while it compares its first page reads no further page', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    const objects = many(OBJECT_PAGE + 10);
    let newer: Promise<void> | null = null;
    const { store, sent } = await setup(
      { list_all_objects: (payload) => pagedObjects(objects)(payload), list_tree_entries: () => [] },
      { slicing: slicedBy(() => void (newer ??= store.reloadAll())) }
    );
    await store.reloadAll();
    await newer;
    expect(sent('list_all_objects')).toHaveLength(3);
    expect(store.allObjects()).toHaveLength(OBJECT_PAGE + 10);
  });

  it('a full load overtaken while it copies a large map leaves what the newer load took', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE + 1);
    let revisionReads = 0;
    let overtake = false;
    let newer: Promise<void> | null = null;
    const { store } = await setup(
      {
        list_all_objects: (payload) => pagedObjects(objects)(payload),
        list_tree_entries: () => [],
        // The older load's second read, just before its copy, arms the overtaking.
        local_metadata_revision: () => {
          if (++revisionReads === 2) overtake = true;
          return 5;
        }
      },
      {
        slicing: slicedBy(() => {
          if (!overtake || newer) return;
          objects = [...objects, nativeObject('zz-new')];
          newer = store.reloadAll();
          return newer;
        })
      }
    );
    await store.reloadAll();
    objects = objects.map((o, i) => (i === 7 ? { ...o, updated_at: 99 } : o));
    await store.reloadAll();
    expect(newer).not.toBeNull();
    expect(store.byId('zz-new')).toBeDefined();
    expect(store.byId(objects[7].id)?.updatedAt).toBe(99);
  });

  it.each<[string, (store: any, rows: { list: ReturnType<typeof nativeObject>[] }) => Promise<void>, (store: any) => unknown, unknown]>([
    [
      'a newer read of the Type: its list of the Type is kept',
      async (store, rows) => {
        rows.list = [...rows.list, nativeObject('zz-new')];
        await store.loadType('page');
      },
      (store) => store.objectsOfType('page').some((object: any) => object.id === 'zz-new'),
      true
    ],
    [
      'a rename read meanwhile: the newer name is kept',
      async (store) => {
        await store.refreshObject('o00007');
      },
      (store) => store.byId('o00007')?.name,
      'Renommé'
    ]
  ])("a Type's load overtaken while it compares its objects by %s", async (_name, meanwhile, read, expected) => {
    const rows = { list: many(300) };
    let overtake = false;
    let done = false;
    const { store } = await setup(
      {
        ...quietReads,
        list_all_objects: () => rows.list,
        list_objects_by_type: () => rows.list,
        get_object: ({ id }: { id: string }) => nativeObject(id, 'page', 'Renommé')
      },
      {
        slicing: slicedBy(async () => {
          if (!overtake || done) return;
          done = true;
          await meanwhile(store, rows);
        })
      }
    );
    await store.reloadAll();
    overtake = true;
    await store.loadType('page');
    expect(done).toBe(true);
    expect(read(store)).toEqual(expected);
  });

  // A change stamp read while a full load compares or copies is newer than
  // that load's rows, and takes no mark of its own.
  it.each([
    ['while it compares the rows, of a list grown meanwhile', 300, 1, (objects: ReturnType<typeof nativeObject>[]) => [...objects, nativeObject('zz-new')]],
    ['while it copies a large map, with another row changed', 'page', 2, (objects: ReturnType<typeof nativeObject>[]) =>
      objects.map((o, i) => (i === 7 ? { ...o, updated_at: 99 } : o))]
  ] as const)('a full load keeps the change stamp read %s', async (_name, size, readsBefore, edit) => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(size === 'page' ? OBJECT_PAGE + 1 : size);
    const stamped = objects[3].id;
    let loads = 0;
    let revisionReads = 0;
    let refreshed: Promise<void> | null = null;
    const { store } = await setup(
      {
        list_all_objects: (payload) => {
          if (payload.afterName === null) loads++;
          return pagedObjects(objects)(payload);
        },
        list_tree_entries: () => [],
        local_metadata_revision: () => {
          revisionReads++;
          return 5;
        },
        get_object: ({ id }: { id: string }) => nativeObject(id, 'page', id.toUpperCase(), { updated_at: 77, updated_by: 'p-2' })
      },
      {
        slicing: slicedBy(() => {
          const due = size === 'page' ? revisionReads === readsBefore : loads === 2;
          if (!due || refreshed) return;
          refreshed = store.refreshStampOf(stamped);
          return refreshed;
        })
      }
    );
    await store.reloadAll();
    objects = edit(objects);
    await store.reloadAll();
    expect(refreshed).not.toBeNull();
    expect([store.byId(stamped)?.updatedAt, store.byId(stamped)?.updatedBy]).toEqual([77, 'p-2']);
  });

  it('a full load of a large workspace keeps a rename read while its first page was on the way', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE + 1);
    const renamed = objects[30].id;
    let loads = 0;
    const { store } = await setup({
      // The second load's first page, as the native side read it, comes after the rename's read.
      list_all_objects: async (payload) => {
        const page = pagedObjects(objects)(payload);
        if (payload.afterName === null && ++loads === 2) await store.refreshObject(renamed);
        return page;
      },
      list_tree_entries: () => [],
      local_metadata_revision: () => 5,
      get_object: ({ id }: { id: string }) => nativeObject(id, 'page', 'Renommé')
    });
    await store.reloadAll();
    objects = objects.map((o, i) => (i === 7 ? { ...o, updated_at: 99 } : o));
    await store.reloadAll();
    expect([store.byId(renamed)?.name, store.byId(objects[7].id)?.updatedAt]).toEqual(['Renommé', 99]);
  });

  it('a full load of a large workspace with a change copies the map in slices, the page running between them', async () => {
    const { OBJECT_PAGE } = await import('./workspace.svelte');
    let objects = many(OBJECT_PAGE + 1);
    let revisionReads = 0;
    let tasksAfterRead = 0;
    const { store } = await setup(
      {
        list_all_objects: (payload) => pagedObjects(objects)(payload),
        list_tree_entries: () => [],
        local_metadata_revision: () => {
          revisionReads++;
          return 5;
        }
      },
      {
        // After the second load's last read of the revision: only its copy is left to slice.
        slicing: slicedBy(() => {
          if (revisionReads === 2) tasksAfterRead++;
        })
      }
    );
    await store.reloadAll();
    objects = objects.map((o, i) => (i === 7 ? { ...o, updated_at: 99 } : o));
    await store.reloadAll();
    expect(store.byId(objects[7].id)?.updatedAt).toBe(99);
    expect(tasksAfterRead).toBeGreaterThan(0);
  });

  it.each([
    ['objects', 'list_all_objects', () => [nativeObject('a')], (store: any) => store.reloadAll(), (store: any) => store.allObjects().map((object: any) => object.id)],
    ['tree', 'list_tree_entries', () => [nativeEntry('a')], (store: any) => store.reloadTree(), (store: any) => store.tree.map((node: any) => node.id)],
    ['trash', 'list_trash_entries', () => [{ id: 'a', original_entry_id: 'a', name: 'A', entry_kind: 'object', content_state: null, deleted_at: 1, deleted_by: null }], (store: any) => store.loadTrash(), (store: any) => store.trashEntries.map((entry: any) => entry.id)],
    ['definitions', 'list_property_definitions_for_object', () => [fromDefinition({ ...localDefinition(), id: 'a' })], (store: any) => store.loadDefinitionsOf('a'), (store: any) => store.definitionsOf('a').map((definition: any) => definition.id)],
    ['relations', 'list_relations_resolved_for_object', () => [{ object_id: 'a', property_definition_id: 'r', target_object_id: 'a', position: 0, target: null }], (store: any) => store.loadRelationsOf('a'), (store: any) => store.relationsOf('a').map((relation: any) => relation.targetObjectId)],
    ['local definitions', 'list_local_definitions_for_objects', () => [fromDefinition({ ...localDefinition(), id: 'a' })], (store: any) => store.loadLocalDefinitionsFor(['a']), (store: any) => store.definitionsOf('a').map((definition: any) => definition.id)]
  ])('a load of the %s refused after a newer one began says nothing and leaves the newer one its state', async (_name, command, answer, load, read) => {
    const slow = gate();
    let calls = 0;
    const { store, toasts } = await setup({
      [command]: async () => {
        if (++calls > 1) return answer();
        await slow.pass();
        throw 'disque plein';
      }
    });
    const older = load(store);
    await load(store);
    slow.release();
    await older;
    expect([read(store), toasts()]).toEqual([['a'], []]);
  });

  it('readers: pages, whiteboards, summaries and openByName', async () => {
    const { store } = await setup({
      list_all_objects: () => [nativeObject('a', 'page', 'Alpha'), nativeObject('w', 'whiteboard'), nativeObject('x', 'whiteboard', 'Hors arbre'), nativeObject('k', 'task'), nativeObject('m', 'page', 'Modèle', { is_template: true }), nativeObject('mt', 'task', 'Modèle de tâche', { is_template: true, template_target_type_id: 'task' })],
      list_tree_entries: () => [nativeEntry('a', null, 'page', 'Alpha'), nativeEntry('w', null, 'whiteboard', 'Plan'), nativeEntry('b', null, 'page', ' Beta ')],
      rename_object: () => null
    });
    await store.reloadTree();
    await store.reloadAll();
    expect(store.pages).toEqual([{ id: 'a', name: 'Alpha' }, { id: 'b', name: ' Beta ' }]);
    expect(store.whiteboards.map((board) => `${board.id}:${board.name}`)).toEqual(['w:Plan', 'x:Hors arbre']);
    expect(store.summaries().map((summary) => summary.id)).toEqual(['a']);
    expect(store.mentionables().map((summary) => summary.id)).toEqual(['a', 'w', 'x', 'k']);
    // The same lists while no object changed (the pickers keep what they made of them), new ones after.
    const [summaries, mentionables] = [store.summaries(), store.mentionables()];
    expect([store.summaries(), store.mentionables()]).toEqual([summaries, mentionables]);
    expect(store.summaries() === summaries && store.mentionables() === mentionables).toBe(true);
    await store.renameTreeEntry('a', 'Alpha bis');
    expect([store.summaries()[0].name, store.mentionables()[0].name]).toEqual(['Alpha bis', 'Alpha bis']);
    expect([store.templates, store.templatesForType('task')].map((list) => list.map((object) => object.id))).toEqual([['m', 'mt'], ['mt']]);
    expect(store.openByName('  alpha ')).toBe(true);
    expect(store.activeObjectId).toBe('a');
    expect(store.openByName('beta')).toBe(true);
    expect(store.activeObjectId).toBe('b');
    expect(store.openByName('Gamma')).toBe(false);
  });
});

describe('trash operations', () => {
  const trashRow = (id: string) => ({ id, original_entry_id: id, name: id, entry_kind: 'object', content_state: null, deleted_at: 1, deleted_by: null });
  type Run = (store: Awaited<ReturnType<typeof setup>>['store']) => Promise<boolean>;
  it.each<[string, string, Run, string]>([
    ['restore', 'restore_trash_entry', (store) => store.restoreFromTrash('t1'), 'error: Impossible de restaurer cet élément.'],
    ['delete', 'delete_trash_entry', (store) => store.deleteTrashEntry('t1'), 'error: Impossible de supprimer définitivement.'],
    ['empty', 'empty_trash', (store) => store.emptyTrash(), 'error: Impossible de vider la corbeille.']
  ])('%s answers true on success and false with its own toast on a refusal', async (_name, command, run, failure) => {
    let refuse = false;
    let rows = [trashRow('t1')];
    const { store, toasts } = await setup({
      list_all_objects: () => [],
      list_tree_entries: () => [],
      list_trash_entries: () => rows,
      [command]: () => {
        // No answer (the transport failed): each operation's own line.
        if (refuse) throw new TypeError('Failed to fetch');
        rows = [];
      }
    });
    await store.loadTrash();
    refuse = true;
    expect(await run(store)).toBe(false);
    expect(toasts()).toEqual([failure]);
    expect(store.trashEntries.map((entry) => entry.id)).toEqual(['t1']);
    refuse = false;
    expect(await run(store)).toBe(true);
    expect(store.trashEntries).toEqual([]);
    expect(toasts()).toEqual([failure]);
  });
});
