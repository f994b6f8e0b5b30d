import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { scrollBox } from '$lib/ui/testing/scroll-box';

// The open workspace's access, switched per test (read-only hides every changing control).
const access = vi.hoisted(() => ({ locked: false }));
vi.mock('$lib/stores/sync-state.svelte', async (importOriginal) => {
  const original = await importOriginal<typeof import('$lib/stores/sync-state.svelte')>();
  const sync = new Proxy(original.remoteWorkspaceSync, {
    get: (target, key) => (key === 'activeStructureLocked' ? access.locked : Reflect.get(target, key))
  });
  return { ...original, remoteWorkspaceSync: sync, scheduleMetadataPush: () => {} };
});

type Handler = (payload: any) => unknown;

const nativeObject = (id: string, type = 'page', name = id, over: Record<string, unknown> = {}) => ({
  id,
  object_type_id: type,
  name,
  icon: null,
  is_template: false,
  template_target_type_id: null,
  created_at: 1,
  updated_at: 1,
  created_by: null,
  updated_by: null,
  ...over
});
const nativeEntry = (id: string, parent: string | null, type: string | null, position: number, name = id) => ({
  id,
  name,
  entry_kind: type === null ? 'folder' : type === 'whiteboard' ? 'whiteboard' : 'object',
  parent_entry_id: parent,
  position,
  icon: null,
  object_type_id: type,
  is_template: false
});
const nativeType = (id: string, name: string, position: number) => ({
  id,
  name,
  plural_name: name,
  icon: null,
  color: 'red;background:url(x)',
  is_built_in: false,
  position,
  created_at: 1,
  updated_at: 1,
  created_by: null,
  description: ''
});

// Tree: folder "dossier" holding page "enfant", then page "note" and whiteboard "tableau" at the root;
// "loose" is an object outside the tree; a type "Livre" with the view "Toutes"; a template.
const objects = [
  nativeObject('dossier'),
  nativeObject('enfant'),
  nativeObject('note', 'page', 'Note.md'),
  nativeObject('tableau', 'whiteboard'),
  nativeObject('loose'),
  nativeObject('modele', 'page', 'Modèle de livre', { is_template: true, template_target_type_id: 't-livre' })
];
const entries = [
  nativeEntry('dossier', null, 'page', 0),
  nativeEntry('enfant', 'dossier', 'page', 0),
  nativeEntry('note', null, 'page', 1, 'Note.md'),
  nativeEntry('tableau', null, 'whiteboard', 2)
];

function baseTable(full: boolean): Record<string, Handler> {
  return {
    get_profile: () => ({ id: 'p-1', name: '' }),
    list_tree_entries: () => (full ? entries : []),
    list_all_objects: () => (full ? objects : []),
    list_object_types: () => (full ? [nativeType('t-livre', 'Livre', 0)] : []),
    list_all_property_definitions: () => [],
    list_object_type_views: ({ objectTypeId }) =>
      full && objectTypeId === 't-livre' ? [{ id: 'v1', object_type_id: 't-livre', name: 'Toutes', view_kind: 'template', config: '{}', position: 0 }] : [],
    list_favorites: () => [],
    create_object: ({ object }) => nativeObject('nouvelle', 'page', object.name),
    place_object_in_tree: ({ objectId }) => ({ id: objectId, entry_kind: 'object', parent_entry_id: null, position: 9 }),
    move_tree_entry: () => null,
    reorder_tree_entries: () => null,
    rename_object: () => null
  };
}

type Env = Awaited<ReturnType<typeof mountSidebar>>;
let env: Env | null = null;

async function mountSidebar(
  options: { locked?: boolean; workspace?: string; full?: boolean; pm?: boolean; table?: Record<string, Handler>; parent?: HTMLElement } = {}
) {
  vi.resetModules();
  access.locked = options.locked ?? false;
  const workspace = options.workspace ?? 'ws';
  const bridge = await import('$lib/api/bridge');
  const fake = bridge.tableTransport({ ...baseTable(options.full ?? true), ...options.table });
  bridge.setTransport(fake);
  const { workspaceRegistry } = await import('$lib/stores/workspaces.svelte');
  const { workspaceStore } = await import('$lib/stores/workspace.svelte');
  const { objectTypeStore } = await import('$lib/stores/object-types.svelte');
  const { favoritesStore } = await import('$lib/stores/favorites.svelte');
  const toasts = await import('$lib/ui/toasts.svelte');
  workspaceRegistry.repoPath = workspace;
  if (workspace) {
    await workspaceStore.reloadTree();
    await workspaceStore.reloadAll();
    await objectTypeStore.load();
    await favoritesStore.load(workspace);
  }
  const { pmStore } = await import('$lib/stores/pm.svelte');
  if (options.pm) await pmStore.load();
  const dom = await import('$lib/ui/testing/dom');
  const Sidebar = (await import('./Sidebar.svelte')).default;
  dom.render(Sidebar, {}, options.parent);
  await dom.settle();
  await dom.settle();
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const shownToasts = () => toasts.toastStore.toasts.map((toast) => toast.message);
  return { fake, sent, dom, workspaceStore, favoritesStore, pmStore, shownToasts };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  // A page made here has no sheet whose title takes the keys held for it: a press elsewhere ends the hold.
  window.dispatchEvent(new Event('pointerdown'));
  env?.dom.cleanup();
  env = null;
  vi.restoreAllMocks();
});

const text = () => document.body.textContent ?? '';
const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const rowOf = (name: string) => {
  const row = all('li.node > .row').find((candidate) => candidate.querySelector('.name')?.textContent === name);
  if (!row) throw new Error(`pas de ligne « ${name} »`);
  return row;
};
const ctrlN = (over: KeyboardEventInit = {}) =>
  new KeyboardEvent('keydown', { key: 'n', code: 'KeyN', ctrlKey: true, bubbles: true, cancelable: true, ...over });

function dropEvent(kind: string, id: string): DragEvent {
  const event = new MouseEvent(kind, { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }) as DragEvent;
  const data = { 'application/x-ombrel-object-id': id };
  Object.defineProperty(event, 'dataTransfer', {
    value: { types: Object.keys(data), dropEffect: 'none', getData: (type: string) => data[type as keyof typeof data] ?? '', setData() {} }
  });
  return event;
}

describe('sidebar hints', () => {
  it.each([
    { name: 'no workspace', workspace: '', full: false, shown: ['Ouvre un workspace pour commencer.'], hidden: ['Corbeille', 'Organiser'] },
    {
      name: 'an empty workspace',
      workspace: 'ws',
      full: false,
      shown: ['Crée ton premier fichier avec +', 'Aucun Type. Clique sur +', 'Aucun modèle. Depuis une fiche : « Enregistrer comme modèle ».', "L'étoile d'une fiche l'ajoute ici.", 'Corbeille'],
      hidden: ['Ouvre un workspace pour commencer.']
    },
    {
      // A reader has no + to click: the empty texts point to none.
      name: 'an empty read-only workspace',
      workspace: 'ws',
      full: false,
      locked: true,
      shown: ['Aucun fichier pour l’instant.', 'Aucun Type pour l’instant.'],
      hidden: ['Crée ton premier fichier avec +', 'Aucun Type. Clique sur +']
    },
    {
      name: 'a workspace with content',
      workspace: 'ws',
      full: true,
      shown: ['dossier', 'Note', 'Livre', 'Modèle de livre'],
      hidden: ['Crée ton premier fichier avec +', 'Aucun Type. Clique sur +', 'Note.md']
    }
  ])('$name', async ({ workspace, full, locked, shown, hidden }) => {
    env = await mountSidebar({ workspace, full, locked });
    for (const line of shown) expect(text()).toContain(line);
    for (const line of hidden) expect(text()).not.toContain(line);
  });

  // A workspace being opened is no empty one: its sections say they are
  // empty once what they list was read, not while it is.
  it('a workspace whose stars, tree, objects and Types are still being read says none of its sections is empty', async () => {
    const held: (() => void)[] = [];
    const later = (answer: unknown) => () => new Promise((resolve) => held.push(() => resolve(answer)));
    env = await mountSidebar({
      workspace: '',
      full: false,
      table: { list_tree_entries: later([]), list_all_objects: later([]), list_object_types: later([]), list_favorites: later([]) }
    });
    const { workspaceRegistry } = await import('$lib/stores/workspaces.svelte');
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    const { objectTypeStore } = await import('$lib/stores/object-types.svelte');
    const { favoritesStore } = await import('$lib/stores/favorites.svelte');
    workspaceRegistry.repoPath = 'ws';
    const reads = Promise.all([workspaceStore.reloadTree(), workspaceStore.reloadAll(), objectTypeStore.load(), favoritesStore.load('ws')]);
    await env.dom.settle();
    const empties = ['Crée ton premier fichier avec +', 'Aucun Type. Clique sur +', 'Aucun modèle. Depuis une fiche : « Enregistrer comme modèle ».', "L'étoile d'une fiche l'ajoute ici."];
    expect([text().includes('Organiser'), empties.filter((line) => text().includes(line))]).toEqual([true, []]);
    while (held.length > 0) held.shift()!();
    await reads;
    await env.dom.settle();
    expect(empties.filter((line) => text().includes(line))).toEqual(empties);
  });

  // The objects read, "no star" waits for the stars themselves.
  it('stars whose read failed, or that are still being read, are not told as no star', async () => {
    let answer: (ids: string[]) => void = () => {};
    let fail = true;
    const listFavorites = () => (fail ? Promise.reject('app.db verrouillée') : new Promise((resolve) => (answer = resolve)));
    env = await mountSidebar({ workspace: '', full: false, table: { list_favorites: listFavorites } });
    const { workspaceRegistry } = await import('$lib/stores/workspaces.svelte');
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    const { favoritesStore } = await import('$lib/stores/favorites.svelte');
    workspaceRegistry.repoPath = 'ws';
    await Promise.all([workspaceStore.reloadTree(), workspaceStore.reloadAll(), favoritesStore.load('ws')]);
    await env.dom.settle();
    const told = () => [text().includes('Aucun modèle.'), text().includes("L'étoile d'une fiche l'ajoute ici.")];
    const failed = told();
    fail = false;
    const reading = favoritesStore.load('ws');
    await env.dom.settle();
    const whileRead = told();
    answer([]);
    await reading;
    await env.dom.settle();
    expect([failed, whileRead, told()]).toEqual([[true, false], [true, false], [true, true]]);
  });

  it('a type colour that is not a colour never reaches the style', async () => {
    env = await mountSidebar();
    expect(document.body.innerHTML).not.toContain('url(x)');
  });
});

describe('section header buttons', () => {
  it('every header button shows a drawing or a glyph, "Nouvelle page" and "Nouveau whiteboard" among them', async () => {
    env = await mountSidebar();
    const buttons = all('.section-action');
    expect(buttons.map((button) => button.title)).toEqual(expect.arrayContaining(['Nouvelle page', 'Nouveau whiteboard']));
    for (const button of buttons) {
      const drawn = button.querySelectorAll('svg path').length > 0 || (button.textContent ?? '').trim() !== '';
      expect(drawn, button.title).toBe(true);
    }
  });
});

describe('read-only workspace', () => {
  it.each([
    { locked: false, controls: true },
    { locked: true, controls: false }
  ])('locked: $locked', async ({ locked, controls }) => {
    env = await mountSidebar({ locked });
    const count = (selector: string) => all(selector).length;
    expect(count('button[title="Nouvelle page"]') > 0).toBe(controls);
    expect(count('button[title="Nouveau whiteboard"]') > 0).toBe(controls);
    expect(count('button[title="Nouveau Type"]') > 0).toBe(controls);
    expect(count('button[title="Options du Type"]') > 0).toBe(controls);
    expect(count('button[title="Supprimer ce modèle"]') > 0).toBe(controls);
    expect(count('button[title="Nouvelle page dedans"]') > 0).toBe(controls);
    // Other rows keep their menu (to open in a new tab); a whiteboard's goes.
    expect(rowOf('tableau').querySelector('button[title="Plus d\'options"]') !== null).toBe(controls);
    expect(rowOf('Note').querySelector('button[title="Plus d\'options"]')).not.toBeNull();

    window.dispatchEvent(ctrlN());
    await env.dom.settle();
    expect(env.sent('create_object').length > 0).toBe(controls);

    const zone = document.querySelector('.organiser-dropzone')!;
    zone.dispatchEvent(dropEvent('drop', 'loose'));
    await env.dom.settle();
    expect(env.sent('place_object_in_tree').length > 0).toBe(controls);
  });

  it('the row menu of a read-only workspace only opens in a new tab', async () => {
    env = await mountSidebar({ locked: true });
    rowOf('Note').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    await env.dom.settle();
    expect(all('[role="menuitem"]').map((item) => item.textContent?.trim())).toEqual(['Ouvrir dans un nouvel onglet']);
  });
});

describe('Ctrl+N', () => {
  it.each([
    { name: 'physical N key', event: { key: 'n', code: 'KeyN' }, handled: false, creates: true },
    { name: 'N key of another layout on the N position', event: { key: 'ñ', code: 'KeyN' }, handled: false, creates: true },
    { name: 'an "n" typed on another physical key', event: { key: 'n', code: 'KeyB' }, handled: false, creates: false },
    { name: 'a key another component already handled', event: { key: 'n', code: 'KeyN' }, handled: true, creates: false }
  ])('$name', async ({ event, handled, creates }) => {
    env = await mountSidebar();
    const key = ctrlN(event);
    if (handled) key.preventDefault();
    window.dispatchEvent(key);
    await env.dom.settle();
    await env.dom.settle();
    expect(env.sent('create_object').length).toBe(creates ? 1 : 0);
    if (!creates) return;
    expect(key.defaultPrevented).toBe(true);
    expect(env.sent('create_object')[0].payload).toMatchObject({ object: { name: 'Nouvelle page', placement: { parent_entry_id: null } } });
    expect(env.workspaceStore.pendingTitleFocus).toBe('nouvelle');
  });
});

describe('a double click on a create button', () => {
  it.each([
    { button: 'Nouvelle page', command: 'create_object', answer: (payload: any) => nativeObject('nouvelle', 'page', payload.object.name) },
    { button: 'Nouveau whiteboard', command: 'create_whiteboard', answer: () => nativeEntry('wb', null, 'whiteboard', 9) }
  ])('$button makes one', async ({ button, command, answer }) => {
    const held: (() => void)[] = [];
    const later = (payload: any) => new Promise((resolve) => held.push(() => resolve(answer(payload))));
    env = await mountSidebar({ table: { [command]: later } });
    const target = document.querySelector<HTMLButtonElement>(`button[title="${button}"]`)!;
    target.click();
    await env.dom.settle();
    target.click();
    await env.dom.settle();
    for (const release of held) release();
    await env.dom.settle();
    await env.dom.settle();
    expect(env.sent(command)).toHaveLength(1);
  });
});

describe('drop on Organiser', () => {
  it.each([
    { name: 'an entry of the tree moves to the root', id: 'enfant', command: 'move_tree_entry', payload: { id: 'enfant', parentEntryId: null } },
    { name: 'a known object outside the tree is placed at the root', id: 'loose', command: 'place_object_in_tree', payload: { objectId: 'loose', parentEntryId: null, position: null } },
    // An id from another window or workspace: placing it would make a tree entry for nothing.
    { name: 'an id the store does not know does nothing', id: 'from-elsewhere', command: null, payload: null }
  ])('$name', async ({ id, command, payload }) => {
    env = await mountSidebar();
    const zone = document.querySelector('.organiser-dropzone')!;
    const over = dropEvent('dragover', id);
    zone.dispatchEvent(over);
    await env.dom.settle();
    expect(zone.classList.contains('drop-active')).toBe(true);
    zone.dispatchEvent(dropEvent('drop', id));
    await env.dom.settle();
    expect(zone.classList.contains('drop-active')).toBe(false);
    const changes = [...env.sent('move_tree_entry'), ...env.sent('place_object_in_tree')];
    if (command === null) expect(changes).toEqual([]);
    else expect(changes).toEqual([{ command, payload: payload }]);
  });
});

describe('dragging over Organiser', () => {
  it('marks the zone for an object, says it moves, and unmarks it once left, not while over its own rows or one of them took the drag', async () => {
    env = await mountSidebar();
    const zone = document.querySelector<HTMLElement>('.organiser-dropzone')!;
    const marked = () => zone.classList.contains('drop-active');
    const before = marked();
    const over = dropEvent('dragover', 'loose');
    zone.dispatchEvent(over);
    await env.dom.settle();
    const entered = [marked(), over.defaultPrevented, over.dataTransfer!.dropEffect];
    const intoRow = new MouseEvent('dragleave', { bubbles: true, relatedTarget: zone.querySelector('li.node > .row') });
    zone.dispatchEvent(intoRow);
    await env.dom.settle();
    const overRow = marked();
    zone.dispatchEvent(new MouseEvent('dragleave', { bubbles: true, relatedTarget: document.body }));
    await env.dom.settle();
    const left = marked();
    zone.dispatchEvent(dropEvent('dragover', 'loose'));
    await env.dom.settle();
    const takenByRow = dropEvent('dragover', 'loose');
    takenByRow.preventDefault();
    zone.dispatchEvent(takenByRow);
    await env.dom.settle();
    expect([before, entered, overRow, left, marked()]).toEqual([false, [true, true, 'move'], true, false, false]);
  });
});

describe('tree rows', () => {
  it('rows are focusable, Enter opens, the chevron says and toggles its state', async () => {
    env = await mountSidebar();
    const row = rowOf('dossier');
    expect(row.tabIndex).toBe(0);
    const chevron = row.querySelector<HTMLButtonElement>('button.chevron')!;
    expect(chevron.getAttribute('aria-expanded')).toBe('false');
    expect(chevron.title).toBe('Déplier');
    expect(text()).not.toContain('enfant');
    // A folded parent is marked without a hover; a leaf is not.
    expect(row.querySelector('.icon-slot')!.classList.contains('folded')).toBe(true);
    expect(rowOf('Note').querySelector('.icon-slot')!.classList.contains('folded')).toBe(false);
    await env.dom.click(chevron);
    expect(row.querySelector('.icon-slot')!.classList.contains('folded')).toBe(false);
    expect(chevron.getAttribute('aria-expanded')).toBe('true');
    expect(chevron.title).toBe('Replier');
    expect(text()).toContain('enfant');
    // The chevron's click toggles without opening.
    expect(env.workspaceStore.activeSurface.kind).toBe('none');
    await env.dom.press(rowOf('Note'), 'Enter');
    expect(env.workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'note' });
    await env.dom.press(rowOf('tableau'), 'Enter');
    expect(env.workspaceStore.activeSurface).toEqual({ kind: 'whiteboard', id: 'tableau' });
  });

  it('a row opened comes first among the recent objects, and the disk is told', async () => {
    env = await mountSidebar({ table: { list_recent_objects: () => ['tableau'], record_recent_object: () => null } });
    const { recentObjects } = await import('$lib/stores/recent.svelte');
    await recentObjects.load('ws');
    await env.dom.press(rowOf('Note'), 'Enter');
    expect(recentObjects.ids).toEqual(['note', 'tableau']);
    expect(env.sent('record_recent_object').map((call) => call.payload)).toEqual([{ workspaceId: 'ws', objectId: 'note' }]);
  });

  it('an open folder’s rows come under it, set in by their depth, following expand and collapse below it', async () => {
    const deeper = [...entries, nativeEntry('sous', 'dossier', 'page', 1), nativeEntry('a', 'sous', 'page', 0), nativeEntry('b', 'sous', 'page', 1)];
    env = await mountSidebar({ table: { list_tree_entries: () => deeper } });
    const toggle = (name: string) => env!.dom.click(rowOf(name).querySelector<HTMLButtonElement>('button.chevron')!);
    const rows = () => all('li.node').map((item) => `${item.querySelector('.name')!.textContent}:${item.style.getPropertyValue('--depth')}:${item.firstElementChild!.getAttribute('aria-level')}`);
    await toggle('dossier');
    expect(rows()).toEqual(['dossier:0:1', 'enfant:1:2', 'sous:1:2', 'Note:0:1', 'tableau:0:1']);
    await toggle('sous');
    expect(rows()).toEqual(['dossier:0:1', 'enfant:1:2', 'sous:1:2', 'a:2:3', 'b:2:3', 'Note:0:1', 'tableau:0:1']);
    await toggle('sous');
    expect(rows()).toEqual(['dossier:0:1', 'enfant:1:2', 'sous:1:2', 'Note:0:1', 'tableau:0:1']);
  });

  it('the rows follow the tree, a row kept staying the same element', async () => {
    let shown = entries;
    env = await mountSidebar({ table: { list_tree_entries: () => shown } });
    const names = () => all('li.node > .row .name').map((name) => name.textContent);
    const kept = { dossier: rowOf('dossier'), tableau: rowOf('tableau') };
    const steps = [
      {
        name: 'renamed and moved last',
        tree: [entries[0], entries[1], nativeEntry('tableau', null, 'whiteboard', 1), nativeEntry('note', null, 'page', 2, 'Plan.md')],
        names: ['dossier', 'tableau', 'Plan']
      },
      {
        name: 'one placed first, one gone',
        tree: [nativeEntry('loose', null, 'page', -1), entries[0], entries[1], nativeEntry('tableau', null, 'whiteboard', 1)],
        names: ['loose', 'dossier', 'tableau']
      },
      {
        name: 'a child placed in a leaf',
        tree: [nativeEntry('loose', null, 'page', -1), entries[0], entries[1], nativeEntry('tableau', null, 'whiteboard', 1), nativeEntry('note', 'loose', 'page', 0)],
        names: ['loose', 'dossier', 'tableau']
      }
    ];
    for (const step of steps) {
      shown = step.tree;
      await env.workspaceStore.reloadTree();
      await env.dom.settle();
      expect(names(), step.name).toEqual(step.names);
      expect(all('li.node').map((item) => item.dataset.index), step.name).toEqual(step.names.map((_, index) => String(index)));
      expect([rowOf('dossier'), rowOf('tableau')], step.name).toEqual([kept.dossier, kept.tableau]);
    }
    const parent = rowOf('loose');
    expect([parent.getAttribute('aria-expanded'), parent.querySelector<HTMLButtonElement>('button.chevron')?.title]).toEqual(['false', 'Déplier']);
    expect(parent.querySelector('.icon-slot')!.classList.contains('folded')).toBe(true);
    // Its only child gone, it is a leaf again: nothing to fold or unfold.
    shown = steps[1].tree;
    await env.workspaceStore.reloadTree();
    await env.dom.settle();
    expect(rowOf('loose')).toBe(parent);
    expect([parent.hasAttribute('aria-expanded'), parent.querySelector('button.chevron')]).toEqual([false, null]);
    expect(parent.querySelector('.icon-slot')!.classList.contains('folded')).toBe(false);
  });

  it('the rows are tree items at their level, their drawings hidden, their controls named, each drawing with ids of its own', async () => {
    env = await mountSidebar({ table: { list_tree_entries: () => [...entries, nativeEntry('sous', 'note', 'page', 0)] } });
    const items = all('ul.file-tree > li.node');
    expect(items.map((item) => item.getAttribute('role'))).toEqual(items.map(() => 'none'));
    for (const name of ['dossier', 'Note', 'tableau']) {
      const row = rowOf(name);
      expect([row.getAttribute('role'), row.getAttribute('tabindex'), row.getAttribute('aria-level'), row.getAttribute('aria-selected')], name).toEqual(['treeitem', '0', '1', 'false']);
      for (const drawing of row.querySelectorAll('.icon-slot .ui-icon, .icon .ui-icon')) expect(drawing.getAttribute('aria-hidden'), name).toBe('true');
    }
    const named = (name: string) => [...rowOf(name).querySelectorAll('.actions button')].map((button) => button.getAttribute('aria-label'));
    expect(named('Note')).toEqual(['Nouvelle page dedans', 'Nouveau whiteboard dedans', "Plus d'options"]);
    const ids = all('ul.file-tree [id]').map((element) => element.id);
    expect(ids.length).toBeGreaterThan(0);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("a type's own drawing shows on its rows, and the file drawing once it has none", async () => {
    let icon: string | null = '📚';
    env = await mountSidebar({
      table: {
        list_object_types: () => [{ ...nativeType('t-livre', 'Livre', 0), icon }],
        list_all_objects: () => [...objects, nativeObject('livre', 't-livre', 'Livre 1')],
        list_tree_entries: () => [...entries, nativeEntry('livre', null, 't-livre', 3, 'Livre 1')]
      }
    });
    const iconOf = (name: string) => rowOf(name).querySelector('.icon')!;
    expect(iconOf('Livre 1').querySelector('.icon-emoji')?.textContent).toBe('📚');
    expect(iconOf('Note').querySelector('svg path')).not.toBeNull();
    icon = null;
    await (await import('$lib/stores/object-types.svelte')).objectTypeStore.load();
    await env.dom.settle();
    expect(iconOf('Livre 1').querySelector('.icon-emoji')).toBeNull();
    expect(iconOf('Livre 1').querySelector('svg path')).not.toBeNull();
  });

  it.each([
    {
      control: 'Nouvelle page dedans',
      sent: ['create_object', { object: expect.objectContaining({ name: 'Nouvelle page', placement: { parent_entry_id: 'note', position: null } }) }]
    },
    { control: 'Nouveau whiteboard dedans', sent: ['create_whiteboard', { name: 'Nouveau whiteboard', parentEntryId: 'note', createdBy: 'p-1' }] }
  ])('"$control" makes it inside the row, opened, and opens nothing else', async ({ control, sent }) => {
    env = await mountSidebar({ table: { create_whiteboard: () => nativeEntry('wb', 'note', 'whiteboard', 0) } });
    await env.dom.click(rowOf('Note').querySelector(`button[title="${control}"]`)!);
    await env.dom.settle();
    expect(env.fake.calls.filter((call) => call.command === sent[0]).map((call) => [call.command, call.payload])).toEqual([sent]);
    expect(env.workspaceStore.isExpanded('note')).toBe(true);
    expect(env.workspaceStore.activeSurface).not.toEqual({ kind: 'object', id: 'note' });
  });

  it('"Plus d\'options" opens the row\'s menu, not the row; a key other than Enter, or Enter on a control, opens nothing', async () => {
    env = await mountSidebar();
    await env.dom.click(rowOf('Note').querySelector('button[title="Plus d\'options"]')!);
    expect(all('[role="menuitem"]').map((item) => item.textContent?.trim())).toEqual(['Ouvrir dans un nouvel onglet', 'Renommer', 'Retirer de la sidebar', 'Mettre à la corbeille']);
    expect(env.workspaceStore.activeSurface.kind).toBe('none');
    await env.dom.press(document.body, 'Escape');
    for (const key of [' ', 'ArrowDown', 'a']) await env.dom.press(rowOf('Note'), key);
    await env.dom.press(rowOf('Note').querySelector('button.more')!, 'Enter');
    expect(env.workspaceStore.activeSurface.kind).toBe('none');
  });

  it('a whiteboard row offers no creation inside', async () => {
    env = await mountSidebar();
    expect(rowOf('tableau').querySelector('button[title="Nouvelle page dedans"]')).toBeNull();
    expect(rowOf('Note').querySelector('button[title="Nouvelle page dedans"]')).not.toBeNull();
  });
});

describe('a tree of many roots', () => {
  // 1,200 roots in a sidebar 600 px high; every hundredth root holds two pages.
  const ROOTS = 1200;
  const ROW = 28;
  const VIEW = 600;
  const pad = (i: number) => String(i).padStart(4, '0');
  const rootName = (i: number) => `Racine ${pad(i)}`;
  const many = Array.from({ length: ROOTS }, (_, i) => nativeEntry(`r${pad(i)}`, null, 'page', i, rootName(i))).concat(
    Array.from({ length: ROOTS / 100 }, (_, k) => ['a', 'b'].map((letter, at) => nativeEntry(`r${pad(k * 100 + 5)}${letter}`, `r${pad(k * 100 + 5)}`, 'page', at, `Enfant ${pad(k * 100 + 5)} ${letter}`))).flat()
  );
  const table = {
    list_tree_entries: () => many,
    list_all_objects: () => many.map((entry) => nativeObject(entry.id, 'page', entry.name))
  };
  const drawnNames = () => all('li.node > .row .name').map((name) => name.textContent);
  /** The sidebar in a box 600 px high, its tree 100 px down. */
  async function mountInBox() {
    const scroller = scrollBox(VIEW, ROW);
    const mounted = await mountSidebar({ table, parent: scroller.box });
    scroller.place(mounted.dom.query('ul.file-tree'), 100);
    scroller.scrollTo(0);
    await mounted.dom.settle();
    return [scroller, mounted] as const;
  }

  it('draws the rows in view and a margin; expanding, collapsing and scrolling show the rows a whole tree would show there', async () => {
    const [scroller, mounted] = await mountInBox();
    env = mounted;
    const first = drawnNames();
    expect(first[0]).toBe(rootName(0));
    expect(first.length).toBeGreaterThanOrEqual(VIEW / ROW);
    expect(first.length).toBeLessThan(80);

    // Expanded, a root's pages come right under it, one level in.
    await env.dom.click(rowOf(rootName(5)).querySelector<HTMLButtonElement>('button.chevron')!);
    await env.dom.settle();
    const shown = drawnNames();
    expect(shown.slice(shown.indexOf(rootName(5)), shown.indexOf(rootName(5)) + 4)).toEqual([rootName(5), 'Enfant 0005 a', 'Enfant 0005 b', rootName(6)]);
    expect(rowOf('Enfant 0005 a').getAttribute('aria-level')).toBe('2');
    expect(rowOf(rootName(6)).getAttribute('aria-level')).toBe('1');
    expect(shown.length).toBeLessThan(80);

    // Far down, the rows drawn are those a whole tree puts there: the two pages shown above push every root two rows down.
    scroller.scrollTo(100 + 700 * ROW);
    await env.dom.settle();
    const later = drawnNames();
    expect(later).toContain(rootName(698));
    expect(later).toContain(rootName(698 + Math.floor(VIEW / ROW) - 1));
    expect(later).not.toContain(rootName(0));
    expect(later.length).toBeLessThan(80);
    await env.dom.click(rowOf(rootName(705)).querySelector<HTMLButtonElement>('button.chevron')!);
    await env.dom.settle();
    expect(drawnNames()).toContain('Enfant 0705 b');
    await env.dom.click(rowOf(rootName(705)).querySelector<HTMLButtonElement>('button.chevron')!);
    await env.dom.settle();
    expect(drawnNames()).not.toContain('Enfant 0705 a');

    // Collapsed again far above, the rows in view move up by two.
    env.workspaceStore.toggleEntry('r0005');
    await env.dom.settle();
    expect(drawnNames()).toContain(rootName(700));
    expect(drawnNames()).not.toContain('Enfant 0005 a');
  });

  it('scrolled down and back, holds one spacer at the most and the whole height; a folder opened above gives each drawn row its new place', async () => {
    const [scroller, mounted] = await mountInBox();
    env = mounted;
    const spacers = () => all('ul.file-tree > li.spacer');
    const rows = () => all('ul.file-tree > li.node');
    const held = () => rows().length * ROW + spacers().reduce((sum, spacer) => sum + parseFloat(spacer.style.height), 0);
    for (const [at, most] of [[100 + 700 * ROW, 2], [100 + 300 * ROW, 2], [0, 1]] as const) {
      scroller.scrollTo(at);
      await env.dom.settle();
      expect(spacers().length).toBeLessThanOrEqual(most);
      expect(held()).toBe(ROOTS * ROW);
    }
    expect(spacers()).toHaveLength(1);

    // Drawn again where it stands (another page opened), the window keeps its spacers.
    scroller.scrollTo(100 + 700 * ROW);
    await env.dom.settle();
    const standing = spacers();
    // Only the row that becomes the open page is written to.
    const written: Node[] = [];
    const writes = new MutationObserver((records) => written.push(...records.map((record) => record.target)));
    writes.observe(env.dom.query('ul.file-tree'), { subtree: true, childList: true, attributes: true, characterData: true });
    env.workspaceStore.openObject('r0701');
    await env.dom.settle();
    written.push(...writes.takeRecords().map((record) => record.target));
    writes.disconnect();
    const opened = rowOf(rootName(701));
    expect(written.length).toBeGreaterThan(0);
    expect(written.filter((target) => target !== opened && target !== opened.parentElement)).toEqual([]);
    expect(rowOf(rootName(701)).getAttribute('aria-selected')).toBe('true');
    expect(spacers()).toEqual(standing);
    expect(standing.map((spacer) => [spacer.getAttribute('role'), spacer.getAttribute('aria-hidden')])).toEqual(standing.map(() => ['none', 'true']));
    expect(held()).toBe(ROOTS * ROW);
    scroller.scrollTo(0);
    await env.dom.settle();

    // Root 5's two pages open under it: every root after it moves two places on.
    await env.dom.click(rowOf(rootName(5)).querySelector<HTMLButtonElement>('button.chevron')!);
    await env.dom.settle();
    const placeOf = (name: string) => {
      const child = /^Enfant 0005 ([ab])$/.exec(name);
      if (child) return 6 + (child[1] === 'a' ? 0 : 1);
      const root = Number(name.slice('Racine '.length));
      return root <= 5 ? root : root + 2;
    };
    const drawn = rows().map((row) => [row.querySelector('.name')!.textContent!, row.getAttribute('data-window-index')] as const);
    expect(drawn.length).toBeGreaterThan(VIEW / ROW);
    expect(drawn).toEqual(drawn.map(([name]) => [name, String(placeOf(name))]));
    expect(held()).toBe((ROOTS + 2) * ROW);
  });

  it('stays attached to its box while the tree changes under it: the box is listened to once', async () => {
    let listed = many;
    const box = document.createElement('div');
    const listened = vi.spyOn(box, 'addEventListener');
    const scroller = scrollBox(VIEW, ROW, box);
    env = await mountSidebar({ table: { ...table, list_tree_entries: () => listed }, parent: box });
    scroller.place(env.dom.query('ul.file-tree'), 100);
    scroller.scrollTo(0);
    await env.dom.settle();
    const scrollListeners = () => listened.mock.calls.filter(([type]) => type === 'scroll').length;
    const before = scrollListeners();
    for (const name of ['Un', 'Deux', 'Trois']) {
      listed = [nativeEntry('r0000', null, 'page', 0, name), ...many.slice(1)];
      await env.workspaceStore.reloadTree();
      await env.dom.settle();
      expect(drawnNames()[0]).toBe(name);
    }
    env.workspaceStore.toggleEntry('r0005');
    await env.dom.settle();
    expect(drawnNames()).toContain('Enfant 0005 a');
    expect(scrollListeners()).toBe(before);
  });

  it('a row dragged with the pointer stays drawn and marked while the tree scrolls away, and goes once dropped', async () => {
    const [scroller, mounted] = await mountInBox();
    env = mounted;
    const press = (kind: string, y: number) => new PointerEvent(kind, { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: y });
    const elementFromPoint = document.elementFromPoint;
    onTestFinished(() => {
      document.elementFromPoint = elementFromPoint;
    });
    document.elementFromPoint = () => null;
    const dragged = rowOf(rootName(2));
    dragged.dispatchEvent(press('pointerdown', 150));
    window.dispatchEvent(press('pointermove', 170));
    await env.dom.settle();
    scroller.scrollTo(100 + 890 * ROW);
    await env.dom.settle();
    expect(drawnNames()).toContain(rootName(2));
    expect(drawnNames()).not.toContain(rootName(3));
    expect(rowOf(rootName(2)).closest('li.node')?.classList.contains('dragging')).toBe(true);
    window.dispatchEvent(press('pointerup', 170));
    await env.dom.settle();
    await env.dom.settle();
    expect(drawnNames()).not.toContain(rootName(2));
  });

  it('the page open is marked on its row once scrolled to, and a focused row stays drawn when scrolled away', async () => {
    const [scroller, mounted] = await mountInBox();
    env = mounted;
    env.workspaceStore.openObject('r0900');
    await env.dom.settle();
    rowOf(rootName(2)).focus();
    scroller.scrollTo(100 + 890 * ROW);
    await env.dom.settle();
    expect(rowOf(rootName(900)).getAttribute('aria-selected')).toBe('true');
    expect(rowOf(rootName(901)).getAttribute('aria-selected')).toBe('false');
    expect(document.activeElement).toBe(rowOf(rootName(2)));
    expect(drawnNames()).not.toContain(rootName(3));
    // Enter on the focused row still opens it.
    await env.dom.press(rowOf(rootName(2)), 'Enter');
    expect(env.workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'r0002' });
  });
});

describe('trashing a row', () => {
  it('tells once of the entry that moved up in its place', async () => {
    env = await mountSidebar({ table: { move_tree_entry_to_trash: () => null, get_object: () => null } });
    rowOf('dossier').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    await env.dom.settle();
    await env.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Mettre à la corbeille')!);
    await env.dom.settle();
    expect(env.sent('move_tree_entry_to_trash').map((call) => call.payload)).toEqual([{ entryId: 'dossier', deletedBy: 'p-1' }]);
    expect(env.shownToasts()).toEqual(["L'élément rangé dessous a remonté d'un niveau."]);
  });

  // One press on the bin shown on hover: the template must come back from the
  // trash, not be gone for good with its history and versions.
  it('puts a template in the trash from its bin, and tells it', async () => {
    env = await mountSidebar({ table: { move_tree_entry_to_trash: () => null, remove_object: () => null, get_object: () => null } });
    await env.dom.click(document.querySelector<HTMLElement>('button[title="Supprimer ce modèle"]')!);
    await env.dom.settle();
    expect(env.sent('remove_object')).toEqual([]);
    expect(env.sent('move_tree_entry_to_trash').map((call) => call.payload)).toEqual([{ entryId: 'modele', deletedBy: 'p-1' }]);
    expect(env.shownToasts()).toEqual(['« Modèle de livre » mis à la corbeille']);
    expect(text()).not.toContain('Modèle de livre');
  });
});

describe('the row menu', () => {
  it.each([
    { item: 'Ouvrir dans un nouvel onglet', sent: [], tabs: ['note', 'dossier'] },
    { item: 'Retirer de la sidebar', sent: [['remove_object_from_tree', { objectId: 'note' }]], tabs: ['dossier'] }
  ])('"$item"', async ({ item, sent, tabs }) => {
    env = await mountSidebar({ table: { remove_object_from_tree: () => null } });
    env.workspaceStore.openObject('dossier');
    rowOf('Note').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    await env.dom.settle();
    await env.dom.click(all('[role="menuitem"]').find((candidate) => candidate.textContent?.trim() === item)!);
    await env.dom.settle();
    expect(env.fake.calls.filter((call) => ['remove_object_from_tree', 'move_tree_entry_to_trash'].includes(call.command)).map((call) => [call.command, call.payload])).toEqual(sent);
    expect(env.workspaceStore.openTabs.map((tab) => tab.id).sort()).toEqual(tabs.sort());
  });
});

describe('renaming a row', () => {
  async function startRename(name: string) {
    const row = rowOf(name);
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    await env!.dom.settle();
    await env!.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Renommer')!);
    await env!.dom.settle();
    return env!.dom.query<HTMLInputElement>('input.rename-input');
  }

  it('starts with the name less ".md"; Escape closes without saving and the blur after it sends nothing', async () => {
    env = await mountSidebar();
    const input = await startRename('Note');
    expect(input.value).toBe('Note');
    await env.dom.type(input, 'Autre nom');
    // Keys that move in the text leave the field as it is.
    await env.dom.press(input, 'ArrowLeft');
    expect(document.querySelector('input.rename-input')).toBe(input);
    await env.dom.press(input, 'Escape');
    input.dispatchEvent(new FocusEvent('blur'));
    await env.dom.settle();
    expect(document.querySelector('input.rename-input')).toBeNull();
    expect(env.sent('rename_object')).toEqual([]);
  });

  it('starts with a name holding ".md" elsewhere than at its end as it is', async () => {
    env = await mountSidebar({
      table: {
        list_tree_entries: () => [nativeEntry('plan', null, 'page', 0, 'Plan.mdx')],
        list_all_objects: () => [nativeObject('plan', 'page', 'Plan.mdx')]
      }
    });
    expect((await startRename('Plan.mdx')).value).toBe('Plan.mdx');
  });

  it.each([
    { typed: '<>:"/\\|?*', sent: null },
    { typed: '.md', sent: null },
    { typed: 'Plan: v2.md', sent: 'Plan v2' }
  ])('Enter with "$typed" sends $sent', async ({ typed, sent }) => {
    env = await mountSidebar();
    const input = await startRename('Note');
    await env.dom.type(input, typed);
    const enter = await env.dom.press(input, 'Enter');
    await env.dom.settle();
    expect(enter.defaultPrevented).toBe(true);
    expect(env.sent('rename_object').map((call) => (call.payload as { name: string }).name)).toEqual(sent === null ? [] : [sent]);
    // Saved or left as it was, the field is gone.
    expect(document.querySelector('input.rename-input')).toBeNull();
  });

  it('keeps its field, with what is typed and the focus, and the rows their controls, while the rows are drawn again', async () => {
    env = await mountSidebar();
    const more = rowOf('dossier').querySelector('button.more');
    const input = await startRename('Note');
    await env.dom.type(input, 'Nom en cours');
    input.focus();
    env.workspaceStore.openObject('dossier');
    await env.dom.settle();
    expect(rowOf('dossier').getAttribute('aria-selected')).toBe('true');
    expect(env.dom.query('input.rename-input')).toBe(input);
    expect([input.value, document.activeElement]).toEqual(['Nom en cours', input]);
    expect(rowOf('dossier').querySelector('button.more')).toBe(more);
    await env.dom.press(input, 'Escape');
    expect(document.querySelector('input.rename-input')).toBeNull();
    expect(rowOf('Note').querySelector('.name')).not.toBeNull();
  });

  // The row showed its stored name again as soon as the field was left, until the answer.
  it('shows the name sent while its rename is on its way', async () => {
    let answer = () => {};
    env = await mountSidebar({ table: { rename_object: () => new Promise((resolve) => (answer = () => resolve(null))) } });
    const input = await startRename('Note');
    await env.dom.type(input, 'Plan v2');
    await env.dom.press(input, 'Enter');
    await env.dom.settle();
    const meanwhile = [document.querySelector('input.rename-input'), rowOf('Plan v2').querySelector('.name')?.textContent];
    answer();
    for (let i = 0; i < 4; i++) await env.dom.settle();
    expect([meanwhile, env.sent('rename_object').map((call) => (call.payload as { name: string }).name)]).toEqual([[null, 'Plan v2'], ['Plan v2']]);
  });

  // The first name is refused once the second is typed, or sent: it does
  // not come back over it, to be sent again in its place.
  it.each([
    ['typed', false],
    ['sent', true]
  ])('a rename refused once the next one is %s leaves that one alone', async (_when, sentFirst) => {
    const answers: (() => void)[] = [];
    let asked = 0;
    env = await mountSidebar({
      table: {
        rename_object: () => {
          const refused = asked++ === 0;
          return new Promise((resolve, reject) => answers.push(() => (refused ? reject('Nom refusé') : resolve(null))));
        }
      }
    });
    const first = await startRename('Note');
    await env.dom.type(first, 'Premier nom');
    await env.dom.press(first, 'Enter');
    await env.dom.settle();
    // The row shows the name sent while its answer is awaited.
    const second = await startRename('Premier nom');
    await env.dom.type(second, 'Second nom');
    if (sentFirst) await env.dom.press(second, 'Enter');
    answers.shift()!();
    for (let i = 0; i < 4; i++) await env.dom.settle();
    if (!sentFirst) {
      expect(env.dom.query<HTMLInputElement>('input.rename-input').value).toBe('Second nom');
      await env.dom.press(second, 'Enter');
    }
    while (answers.length > 0) {
      answers.shift()!();
      for (let i = 0; i < 4; i++) await env.dom.settle();
    }
    expect(env.sent('rename_object').map((call) => (call.payload as { name: string }).name)).toEqual(['Premier nom', 'Second nom']);
    expect(document.querySelector('input.rename-input')).toBeNull();
    expect(env.shownToasts()).toContain('Nom refusé');
  });

  it('a refused rename keeps the typed text in the field', async () => {
    env = await mountSidebar({
      table: {
        rename_object: () => {
          throw 'Nom refusé';
        }
      }
    });
    const input = await startRename('Note');
    await env.dom.type(input, 'Nom refusé ici');
    await env.dom.press(input, 'Enter');
    await env.dom.settle();
    await env.dom.settle();
    expect(env.sent('rename_object')).toHaveLength(1);
    const again = env.dom.query<HTMLInputElement>('input.rename-input');
    expect(again.value).toBe('Nom refusé ici');
    expect(env.shownToasts()).toContain('Nom refusé');
  });
});

describe('favourites', () => {
  const heights = (list: Element) =>
    list.querySelectorAll<HTMLElement>(':scope > li').forEach((item, index) => {
      item.getBoundingClientRect = () => ({ top: index * 28, bottom: index * 28 + 28, left: 0, right: 200, width: 200, height: 28, x: 0, y: index * 28, toJSON() {} }) as DOMRect;
    });
  const pointer = (kind: string, y: number) => new PointerEvent(kind, { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: y });

  async function drag(fromY: number, toY: number) {
    const list = document.querySelector('.favorites')!;
    heights(list);
    const buttons = all('.favorites .favorite');
    buttons[Math.floor(fromY / 28)].dispatchEvent(pointer('pointerdown', fromY));
    window.dispatchEvent(pointer('pointermove', fromY + 2));
    window.dispatchEvent(pointer('pointermove', toY));
    await env!.dom.settle();
    window.dispatchEvent(pointer('pointerup', toY));
    await env!.dom.settle();
  }
  const names = () => all('.favorites .favorite .name').map((name) => name.textContent);

  it.each([
    { name: 'the first dropped after the last', fromY: 5, toY: 80, sent: [['note', 'tableau', 'dossier']] },
    { name: 'a move under 5 px is a click, not a drag', fromY: 5, toY: 8, sent: [] },
    { name: 'dropped on its own lower half: nothing', fromY: 5, toY: 20, sent: [] }
  ])('$name', async ({ fromY, toY, sent }) => {
    env = await mountSidebar({ table: { list_favorites: () => ['dossier', 'note', 'tableau'], reorder_favorites: () => null } });
    await drag(fromY, toY);
    expect(env.sent('reorder_favorites').map((call) => (call.payload as { objectIds: string[] }).objectIds)).toEqual(sent);
  });

  it('a refused reorder puts the previous order back with its toast', async () => {
    env = await mountSidebar({
      table: {
        list_favorites: () => ['dossier', 'note', 'tableau'],
        reorder_favorites: () => {
          throw 'refusé';
        }
      }
    });
    await drag(5, 80);
    await env.dom.settle();
    expect(env.sent('reorder_favorites')).toHaveLength(1);
    expect(names()).toEqual(['dossier', 'Note', 'tableau']);
    expect(env.shownToasts()).toContain('refusé');
  });

  it('a click opens a favourite, a page as a page and a whiteboard as a whiteboard', async () => {
    env = await mountSidebar({ table: { list_favorites: () => ['note', 'tableau'] } });
    const opened: unknown[] = [];
    for (const favourite of all('.favorites .favorite')) {
      await env.dom.click(favourite);
      opened.push(env.workspaceStore.activeSurface);
    }
    expect(opened).toEqual([
      { kind: 'object', id: 'note' },
      { kind: 'whiteboard', id: 'tableau' }
    ]);
  });

  it('a favourite dragged is marked where it would land and follows the pointer; the click ending the drag opens nothing', async () => {
    env = await mountSidebar({ table: { list_favorites: () => ['dossier', 'note', 'tableau'], reorder_favorites: () => null } });
    heights(document.querySelector('.favorites')!);
    const first = all('.favorites .favorite')[0];
    first.dispatchEvent(pointer('pointerdown', 5));
    window.dispatchEvent(pointer('pointermove', 7));
    window.dispatchEvent(pointer('pointermove', 80));
    await env.dom.settle();
    const dragging = [document.querySelector('.favorite-ghost')?.textContent?.trim(), all('.favorites > li').map((item) => item.className.includes('drop-below'))];
    window.dispatchEvent(pointer('pointerup', 80));
    first.click();
    await env.dom.settle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await env.dom.settle();
    expect([dragging, env.workspaceStore.activeSurface.kind, document.querySelector('.favorite-ghost'), names()]).toEqual([
      ['dossier', [false, false, true]],
      'none',
      null,
      ['Note', 'tableau', 'dossier']
    ]);
  });

  it.each([
    ['a favourite', '.favorites .favorite', '.favorites > li', 'reorder_favorites'],
    ['a Type', 'li.type-item .type-item-btn', 'li.type-item', 'reorder_object_types']
  ])('%s dragged when the sidebar goes is not moved by the release', async (_case, pressed, items, command) => {
    env = await mountSidebar({
      table: { list_favorites: () => ['dossier', 'note'], list_object_types: () => [nativeType('t-livre', 'Livre', 0), nativeType('t-film', 'Film', 1)], reorder_favorites: () => null, reorder_object_types: () => null }
    });
    all(items).forEach((item, index) => {
      item.getBoundingClientRect = () => ({ top: index * 28, bottom: index * 28 + 28, left: 0, right: 200, width: 200, height: 28, x: 0, y: index * 28, toJSON() {} }) as DOMRect;
    });
    all(pressed)[0].dispatchEvent(pointer('pointerdown', 5));
    window.dispatchEvent(pointer('pointermove', 7));
    window.dispatchEvent(pointer('pointermove', 80));
    await env.dom.settle();
    env.dom.cleanup();
    window.dispatchEvent(pointer('pointerup', 80));
    await env.dom.settle();
    expect(env.sent(command)).toEqual([]);
  });

  it('a favourite outside the tree shows once every object is read, which only such a favourite asks for', async () => {
    let favourites = ['note'];
    env = await mountSidebar({ workspace: '', table: { list_favorites: () => favourites } });
    const { workspaceRegistry } = await import('$lib/stores/workspaces.svelte');
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    const { favoritesStore } = await import('$lib/stores/favorites.svelte');
    workspaceRegistry.repoPath = 'ws';
    await workspaceStore.reloadTree();
    await favoritesStore.load('ws');
    await env.dom.settle();
    const inTree = [names(), env.sent('list_all_objects').length];
    favourites = ['note', 'loose'];
    await favoritesStore.load('ws');
    await env.dom.settle();
    await env.dom.settle();
    expect([inTree, names(), env.sent('list_all_objects').length]).toEqual([[['Note'], 0], ['Note', 'loose'], 1]);
  });

  it('a favourite no store knows is skipped', async () => {
    env = await mountSidebar({ table: { list_favorites: () => ['note', 'gone'] } });
    expect(names()).toEqual(['Note']);
  });
});

describe('space switch', () => {
  it('is a tablist whose selected tab follows the space; the project space hides the trash and the sections', async () => {
    env = await mountSidebar({
      pm: true,
      table: { get_workspace_setting: ({ key }) => (key === 'pm.enabled' ? 'true' : null), pm_get_state: () => ({}), pm_take_notifications: () => [] }
    });
    const tabs = all('[role="tablist"] [role="tab"]');
    expect(tabs.map((tab) => [tab.textContent?.trim(), tab.getAttribute('aria-selected')])).toEqual([
      ['Contenu', 'true'],
      ['Projet', 'false']
    ]);
    expect(text()).toContain('Corbeille');
    await env.dom.click(tabs[1]);
    expect(env.pmStore.space).toBe('project');
    expect(tabs.map((tab) => tab.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    expect(text()).not.toContain('Corbeille');
    expect(document.querySelector('.sidebar-sections')).toBeNull();
    await env.dom.click(tabs[0]);
    expect([env.pmStore.space, text().includes('Corbeille')]).toEqual(['content', true]);
  });

  it('is absent without project management', async () => {
    env = await mountSidebar();
    expect(document.querySelector('[role="tablist"]')).toBeNull();
  });
});

describe('types', () => {
  // The deletion dialog arrives when first opened, as after the page's preload here.
  beforeAll(async () => void (await (await import('../lazy-screens')).typeDeletionDialog.load()));

  const typeRow = () => document.querySelector<HTMLElement>('li.type-item')!;
  async function chooseTypeMenu(label: string) {
    await env!.dom.click(typeRow().querySelector('button[title="Options du Type"]')!);
    await env!.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === label)!);
    await env!.dom.settle();
  }

  it('a type with a view can be expanded to its views, which open the view editor', async () => {
    env = await mountSidebar();
    const expand = typeRow().querySelector<HTMLButtonElement>('.type-expand-btn')!;
    expect(expand.getAttribute('aria-expanded')).toBe('false');
    expect(expand.title).toBe('Développer les vues');
    await env.dom.click(expand);
    expect(expand.getAttribute('aria-expanded')).toBe('true');
    expect(expand.title).toBe('Réduire');
    expect(all('.view-item .view-name').map((name) => name.textContent)).toEqual(['Toutes']);
    // Expanding does not open the type.
    expect(env.workspaceStore.activeSurface.kind).toBe('none');
  });

  it('"Modifier le schéma" opens the type\'s own schema in the side panel', async () => {
    env = await mountSidebar();
    await chooseTypeMenu('Modifier le schéma');
    const { layoutStore } = await import('$lib/stores/layout.svelte');
    expect(layoutStore.panelOpen).toBe(true);
    expect(layoutStore.panelOverride).toEqual({ kind: 'type-schema', objectTypeId: 't-livre' });
  });

  it("a view's menu: Escape leaves its renaming unsent; \"Supprimer\" deletes it only once confirmed", async () => {
    env = await mountSidebar({ table: { rename_object_type_view: () => null, delete_object_type_view: () => null } });
    await env.dom.click(typeRow().querySelector<HTMLButtonElement>('.type-expand-btn')!);
    const chooseViewMenu = async (label: string) => {
      await env!.dom.click(document.querySelector<HTMLElement>('.view-item button[title="Options de la vue"]')!);
      await env!.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === label)!);
      await env!.dom.settle();
    };
    await chooseViewMenu('Renommer');
    const field = env.dom.query<HTMLInputElement>('.view-rename-input');
    await env.dom.type(field, 'Par auteur');
    await env.dom.press(field, 'Escape');
    await env.dom.settle();
    expect(document.querySelector('.view-rename-input')).toBeNull();
    expect(env.sent('rename_object_type_view')).toEqual([]);
    expect(all('.view-item .view-name').map((name) => name.textContent)).toEqual(['Toutes']);

    // jsdom has no window.confirm of its own.
    const confirm = vi.fn(() => false);
    vi.stubGlobal('confirm', confirm);
    try {
      await chooseViewMenu('Supprimer');
      expect(confirm).toHaveBeenCalledWith('Supprimer la vue « Toutes » ?');
      expect(env.sent('delete_object_type_view')).toEqual([]);
      confirm.mockReturnValue(true);
      await chooseViewMenu('Supprimer');
      expect(env.sent('delete_object_type_view').map((call) => call.payload)).toEqual([{ id: 'v1' }]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a type with no view has no expand button, and "Nouvelle vue" expands it before any view exists', async () => {
    env = await mountSidebar({ table: { list_object_type_views: () => [], create_object_type_view: ({ name }) => ({ id: 'v2', object_type_id: 't-livre', name, view_kind: 'template', config: '{}', position: 0 }) } });
    expect(typeRow().querySelector('.type-expand-btn')).toBeNull();
    await chooseTypeMenu('Nouvelle vue');
    expect(typeRow().classList.contains('expanded')).toBe(true);
    const input = env.dom.query<HTMLInputElement>('.view-create-row input');
    expect(input.placeholder).toBe('nom de la vue');
    await env.dom.type(input, '  Par auteur ');
    await env.dom.press(input, 'Enter');
    await env.dom.settle();
    expect(env.sent('create_object_type_view').map((call) => call.payload)).toEqual([
      { objectTypeId: 't-livre', name: 'Par auteur', viewKind: 'template', config: '{}' }
    ]);
  });

  it.each([
    { typed: 'Livre', sent: false },
    { typed: '   ', sent: false },
    { typed: ' Roman ', sent: true }
  ])('renaming the type to "$typed" sends: $sent', async ({ typed, sent }) => {
    env = await mountSidebar({ table: { update_object_type: () => nativeType('t-livre', 'Roman', 0), rename_object_type: () => nativeType('t-livre', 'Roman', 0) } });
    await chooseTypeMenu('Renommer');
    const input = env.dom.query<HTMLInputElement>('#type-rename-input');
    await env.dom.type(input, typed);
    await env.dom.press(input, 'Enter');
    await env.dom.settle();
    expect(env.sent('update_object_type').length + env.sent('rename_object_type').length > 0).toBe(sent);
  });

  // Another member removed the Type or the view meanwhile, or the copy is a reader's.
  const readOnly = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
  const fields: { field: string; gone: string; open: () => Promise<HTMLInputElement | null>; reopened: () => HTMLInputElement | null }[] = [
    {
      field: "the type's rename",
      gone: 'Type introuvable : « t-livre ».',
      open: async () => {
        await chooseTypeMenu('Renommer');
        return document.querySelector<HTMLInputElement>('#type-rename-input');
      },
      reopened: () => document.querySelector<HTMLInputElement>('#type-rename-input')
    },
    {
      field: "a view's rename",
      gone: 'Vue introuvable : « v1 ».',
      open: async () => {
        const expand = typeRow().querySelector('.type-expand-btn')!;
        if (expand.getAttribute('aria-expanded') !== 'true') await env!.dom.click(expand);
        await env!.dom.click(document.querySelector('.view-item button[title="Options de la vue"]')!);
        await env!.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Renommer')!);
        return document.querySelector<HTMLInputElement>('.view-rename-input');
      },
      reopened: () => document.querySelector<HTMLInputElement>('.view-rename-input')
    },
    {
      field: "a new view's name",
      gone: 'Type introuvable : « t-livre ».',
      open: async () => {
        await chooseTypeMenu('Nouvelle vue');
        return document.querySelector<HTMLInputElement>('.view-create-row input');
      },
      reopened: () => document.querySelector<HTMLInputElement>('.view-create-row input')
    }
  ];
  /** Mounts the sidebar over `table`, types `typed` in the field `open` shows and leaves it with Enter. */
  async function nameEntered(open: () => Promise<HTMLInputElement | null>, table: Record<string, Handler>, typed: string) {
    env = await mountSidebar({ table });
    const input = (await open())!;
    await env.dom.type(input, typed);
    await env.dom.press(input, 'Enter');
    await env.dom.settle();
    await env.dom.settle();
  }
  /** The commands of the three fields, all answered by `answer`. */
  const naming = (answer: Handler) =>
    Object.fromEntries(['update_object_type', 'rename_object_type', 'rename_object_type_view', 'create_object_type_view'].map((command) => [command, answer]));

  it.each(fields.flatMap((field) => [readOnly, field.gone].map((refusal) => ({ ...field, refusal }))))(
    '$field refused « $refusal » shows it and keeps the typed name in its field',
    async ({ open, reopened, refusal }) => {
      const refuse = () => {
        throw refusal;
      };
      await nameEntered(open, naming(refuse), 'Romans lus');
      expect(env!.shownToasts()).toEqual([refusal]);
      expect(reopened()?.value).toBe('Romans lus');
    }
  );

  const savedView = (id: string, name: string) => ({ id, object_type_id: 't-livre', name, view_kind: 'template', config: '{}', position: 0 });
  it.each(fields)('$field saved sends the name without the spaces around it and closes the field', async ({ open, reopened }) => {
    const names: string[] = [];
    await nameEntered(
      open,
      {
        update_object_type: ({ update }) => (names.push(update.name), nativeType('t-livre', update.name, 0)),
        rename_object_type: ({ name }) => (names.push(name), nativeType('t-livre', name, 0)),
        rename_object_type_view: ({ name }) => (names.push(name), savedView('v1', name)),
        create_object_type_view: ({ name }) => (names.push(name), savedView('v2', name))
      },
      '  Romans lus  '
    );
    expect([names, reopened(), env!.shownToasts()]).toEqual([['Romans lus'], null, []]);
  });

  it.each(fields)('$field refused once opened again keeps what is typed there now', async ({ open, reopened }) => {
    const refusals: (() => void)[] = [];
    await nameEntered(open, naming(() => new Promise((_, reject) => refusals.push(() => reject(readOnly)))), 'Romans lus');
    await env!.dom.type((await open())!, 'Autre nom');
    expect(refusals).toHaveLength(1);
    refusals[0]();
    await env!.dom.settle();
    await env!.dom.settle();
    expect([env!.shownToasts(), reopened()?.value]).toEqual([[readOnly], 'Autre nom']);
  });

  // The refused name came back over the one sent since, to be sent again in its place.
  it.each(fields)('$field refused once another name was sent from it leaves that one alone', async ({ open, reopened }) => {
    const answers: (() => void)[] = [];
    const names: string[] = [];
    const held = (saved: (name: string) => unknown) => (name: string) => {
      const refused = names.push(name) === 1;
      return new Promise((resolve, reject) => answers.push(() => (refused ? reject(readOnly) : resolve(saved(name)))));
    };
    await nameEntered(
      open,
      {
        update_object_type: ({ update }) => held((name) => nativeType('t-livre', name, 0))(update.name),
        rename_object_type: ({ name }) => held((saved) => nativeType('t-livre', saved, 0))(name),
        rename_object_type_view: ({ name }) => held((saved) => savedView('v1', saved))(name),
        create_object_type_view: ({ name }) => held((saved) => savedView('v2', saved))(name)
      },
      'Romans lus'
    );
    const again = (await open())!;
    await env!.dom.type(again, 'Autre nom');
    await env!.dom.press(again, 'Enter');
    while (answers.length > 0) {
      answers.shift()!();
      for (let i = 0; i < 4; i++) await env!.dom.settle();
    }
    expect([names, env!.shownToasts(), reopened()]).toEqual([['Romans lus', 'Autre nom'], [readOnly], null]);
  });

  it('the rename field opens focused, its name selected and no error told; Escape or a blur after it sends nothing, other keys only type', async () => {
    env = await mountSidebar({ table: { update_object_type: () => nativeType('t-livre', 'Roman', 0), rename_object_type: () => nativeType('t-livre', 'Roman', 0) } });
    await chooseTypeMenu('Renommer');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const input = env.dom.query<HTMLInputElement>('#type-rename-input');
    const opened = [document.activeElement === input, input.value.slice(input.selectionStart ?? 0, input.selectionEnd ?? 0), document.querySelector('.type-rename-error')];
    await env.dom.type(input, 'Roman');
    await env.dom.press(input, 'a');
    const typing = document.querySelector('#type-rename-input') !== null;
    await env.dom.press(input, 'Escape');
    await env.dom.settle();
    input.dispatchEvent(new FocusEvent('blur'));
    await env.dom.settle();
    expect([opened, typing, document.querySelector('#type-rename-input'), env.sent('update_object_type').length + env.sent('rename_object_type').length]).toEqual([
      [true, 'Livre', null],
      true,
      null,
      0
    ]);
  });

  it('leaving the rename field of a Type or a view saves what is typed there', async () => {
    const names: string[] = [];
    env = await mountSidebar({
      table: {
        update_object_type: ({ update }) => (names.push(update.name), nativeType('t-livre', update.name, 0)),
        rename_object_type: ({ name }) => (names.push(name), nativeType('t-livre', name, 0)),
        rename_object_type_view: ({ name }) => (names.push(name), { id: 'v1', object_type_id: 't-livre', name, view_kind: 'template', config: '{}', position: 0 })
      }
    });
    await chooseTypeMenu('Renommer');
    const typeField = env.dom.query<HTMLInputElement>('#type-rename-input');
    await env.dom.type(typeField, 'Roman');
    typeField.dispatchEvent(new FocusEvent('blur'));
    await env.dom.settle();
    await env.dom.click(typeRow().querySelector('.type-expand-btn')!);
    await env.dom.click(document.querySelector('.view-item button[title="Options de la vue"]')!);
    await env.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Renommer')!);
    const viewField = env.dom.query<HTMLInputElement>('.view-rename-input');
    await env.dom.type(viewField, 'Par auteur');
    viewField.dispatchEvent(new FocusEvent('blur'));
    await env.dom.settle();
    expect([names, document.querySelector('#type-rename-input'), document.querySelector('.view-rename-input')]).toEqual([['Roman', 'Par auteur'], null, null]);
  });

  it('the new view field opens empty; Escape, a blur after it, or a blank name make no view, a letter key only types, a blur makes it', async () => {
    const made = (payload: any) => ({ id: 'v2', object_type_id: 't-livre', name: payload.name, view_kind: 'template', config: '{}', position: 0 });
    env = await mountSidebar({ table: { create_object_type_view: made } });
    const field = () => document.querySelector<HTMLInputElement>('.view-create-row input');
    await chooseTypeMenu('Nouvelle vue');
    const empty = field()!.value;
    await env.dom.type(field()!, 'Par auteur');
    await env.dom.press(field()!, 'a');
    const typing = field() !== null;
    const escaped = field()!;
    await env.dom.press(escaped, 'Escape');
    await env.dom.settle();
    escaped.dispatchEvent(new FocusEvent('blur'));
    await env.dom.settle();
    await chooseTypeMenu('Nouvelle vue');
    await env.dom.type(field()!, '   ');
    await env.dom.press(field()!, 'Enter');
    await env.dom.settle();
    const blank = env.sent('create_object_type_view').length;
    await chooseTypeMenu('Nouvelle vue');
    await env.dom.type(field()!, 'Par année');
    field()!.dispatchEvent(new FocusEvent('blur'));
    await env.dom.settle();
    expect([empty, typing, blank, env.sent('create_object_type_view').map((call) => (call.payload as { name: string }).name)]).toEqual(['', true, 0, ['Par année']]);
  });

  it.each([
    { typed: '   ', sent: [] },
    { typed: 'Toutes', sent: [] },
    { typed: ' Par auteur ', sent: ['Par auteur'] }
  ])('a view renamed to "$typed" sends $sent', async ({ typed, sent }) => {
    env = await mountSidebar({ table: { rename_object_type_view: ({ name }) => ({ id: 'v1', object_type_id: 't-livre', name, view_kind: 'template', config: '{}', position: 0 }) } });
    await env.dom.click(typeRow().querySelector('.type-expand-btn')!);
    await env.dom.click(document.querySelector('.view-item button[title="Options de la vue"]')!);
    await env.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Renommer')!);
    const field = env.dom.query<HTMLInputElement>('.view-rename-input');
    await env.dom.type(field, typed);
    await env.dom.press(field, 'a');
    const typing = document.querySelector('.view-rename-input') !== null;
    await env.dom.press(field, 'Enter');
    await env.dom.settle();
    expect([typing, env.sent('rename_object_type_view').map((call) => (call.payload as { name: string }).name)]).toEqual([true, sent]);
  });

  it('a view opens its editor; from the home its Type opens too, as "Modifier le schéma" does', async () => {
    env = await mountSidebar();
    const { homeScreen } = await import('$lib/stores/home.svelte');
    const { layoutStore } = await import('$lib/stores/layout.svelte');
    homeScreen.hide();
    await env.dom.click(typeRow().querySelector('.type-expand-btn')!);
    await env.dom.click(env.dom.query('.view-item .view-btn'));
    const elsewhere = [layoutStore.panelOverride, layoutStore.editingView, env.workspaceStore.activeSurface.kind];
    homeScreen.show();
    await chooseTypeMenu('Modifier le schéma');
    expect([elsewhere, layoutStore.panelOverride, env.workspaceStore.activeSurface]).toEqual([
      [{ kind: 'view-editor' }, { viewPath: 'v1', dbPath: 't-livre', viewName: 'Toutes' }, 'none'],
      { kind: 'type-schema', objectTypeId: 't-livre' },
      { kind: 'objectType', id: 't-livre' }
    ]);
  });

  it('the expand button says what it does and folds the views away again; opening it reads the views anew', async () => {
    let views = [{ id: 'v1', object_type_id: 't-livre', name: 'Toutes', view_kind: 'template', config: '{}', position: 0 }];
    env = await mountSidebar({ table: { list_object_type_views: () => views } });
    const expand = typeRow().querySelector<HTMLButtonElement>('.type-expand-btn')!;
    const folded = expand.getAttribute('aria-label');
    views = [...views, { ...views[0], id: 'v2', name: 'Par auteur' }];
    await env.dom.click(expand);
    const open = [expand.getAttribute('aria-label'), all('.view-item .view-name').map((name) => name.textContent)];
    await env.dom.click(expand);
    expect([folded, open, expand.getAttribute('aria-expanded'), all('.view-item').length]).toEqual([
      'Développer les vues',
      ['Réduire', ['Toutes', 'Par auteur']],
      'false',
      0
    ]);
  });

  it('each Type’s views are read, and the Type and view menus close with Escape', async () => {
    env = await mountSidebar({
      table: {
        list_object_types: () => [nativeType('t-livre', 'Livre', 0), nativeType('t-film', 'Film', 1)],
        list_object_type_views: ({ objectTypeId }) => [{ id: `v-${objectTypeId}`, object_type_id: objectTypeId, name: 'Toutes', view_kind: 'template', config: '{}', position: 0 }]
      }
    });
    const read = env.sent('list_object_type_views').map((call) => (call.payload as { objectTypeId: string }).objectTypeId);
    await env.dom.click(typeRow().querySelector('button[title="Options du Type"]')!);
    const escaped = async () => {
      const opened = document.querySelector('.popover') !== null;
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      await env!.dom.settle();
      return [opened, document.querySelector('.popover')];
    };
    const typeMenu = await escaped();
    await env.dom.click(typeRow().querySelector('.type-expand-btn')!);
    await env.dom.click(document.querySelector('.view-item button[title="Options de la vue"]')!);
    const viewMenu = await escaped();
    expect([[...new Set(read)].sort(), all('li.type-item .type-expand-btn').length, typeMenu, viewMenu]).toEqual([['t-film', 't-livre'], 2, [true, null], [true, null]]);
  });

  it('"Supprimer" opens the deletion dialog, and closing it puts the focus back on the type menu', async () => {
    env = await mountSidebar({ table: { count_objects_of_type: () => 0, count_references_to_object_type: () => 0, preview_type_deletion: () => null } });
    const menuButton = typeRow().querySelector<HTMLButtonElement>('button[title="Options du Type"]')!;
    await chooseTypeMenu('Supprimer');
    expect(env.dom.query('[role="alertdialog"]').textContent).toContain('Supprimer le Type « Livre » ?');
    await env.dom.click(env.dom.query('.btn-cancel-confirm'));
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(document.activeElement).toBe(menuButton);
  });
});

describe('the sidebar’s own controls', () => {
  it('"Corbeille" opens the trash and reads it, and closes it once pressed again', async () => {
    env = await mountSidebar({ table: { list_trash_entries: () => [] } });
    const trash = document.querySelector<HTMLElement>('.trash-btn')!;
    await env.dom.click(trash);
    const opened = [env.workspaceStore.isTrashOpen, trash.classList.contains('active'), env.sent('list_trash_entries').length];
    await env.dom.click(trash);
    expect([opened, env.workspaceStore.isTrashOpen, trash.classList.contains('active')]).toEqual([[true, true, 1], false, false]);
  });

  it('a template opens in a tab of its own, beside the page open', async () => {
    env = await mountSidebar();
    env.workspaceStore.openObject('note');
    await env.dom.click(env.dom.query('.template-btn'));
    expect([env.workspaceStore.activeSurface, env.workspaceStore.openTabs.map((tab) => tab.id)]).toEqual([{ kind: 'object', id: 'modele' }, ['note', 'modele']]);
  });

  it('"Nouveau Type" creates a Type and opens it', async () => {
    env = await mountSidebar({ table: { create_object_type: ({ name }) => nativeType('t-neuf', name, 1) } });
    (await import('$lib/stores/active.svelte')).activeWorkspace.markReady('ws');
    await env.dom.click(document.querySelector('button[title="Nouveau Type"]')!);
    await env.dom.settle();
    expect([env.sent('create_object_type').map((call) => call.payload), env.workspaceStore.activeSurface]).toEqual([
      [{ name: 'Nouveau Type' }],
      { kind: 'objectType', id: 't-neuf' }
    ]);
  });

  it.each([
    ['a name', { name: '  Ana Lopez ' }, 'Ana Lopez', 'AL'],
    ['only spaces', { name: '   ' }, 'Profil', '?'],
    ['no name at all', { email: 'ana@example.fr' }, 'Profil', '?']
  ])('a profile with %s is shown by its name or as « Profil »', async (_case, profile, shown, initials) => {
    env = await mountSidebar({ table: { get_preferences: () => ({ profile }) } });
    const { preferencesStore } = await import('$lib/stores/preferences.svelte');
    await preferencesStore.load();
    await env.dom.settle();
    expect([env.dom.query('.profile-name').textContent, env.dom.query('.avatar').textContent, env.dom.query('.profile-btn').title]).toEqual([
      shown,
      initials,
      `${shown} · Paramètres du compte`
    ]);
  });

  it('the profile opens the account settings, and their « Fermer » closes them', async () => {
    await (await import('../lazy-screens')).settingsDialog.load();
    env = await mountSidebar();
    await env.dom.click(env.dom.query('.profile-btn'));
    await env.dom.settle();
    const opened = document.querySelector('.settings-header') !== null;
    await env.dom.click(env.dom.query('.settings-header button[aria-label="Fermer"]'));
    await env.dom.settle();
    expect([opened, document.querySelector('.settings-header')]).toEqual([true, null]);
  });

  it('the Type and view menus open at their button, "Supprimer" marked as dangerous', async () => {
    env = await mountSidebar();
    const at = (button: HTMLElement, left: number) => {
      button.getBoundingClientRect = () => ({ top: 100, bottom: 120, left, right: left + 20, width: 20, height: 20, x: left, y: 100, toJSON() {} }) as DOMRect;
    };
    const typeButton = document.querySelector<HTMLElement>('li.type-item button[title="Options du Type"]')!;
    at(typeButton, 30);
    await env.dom.click(typeButton);
    const placed = () => [env!.dom.query('.popover').style.top, env!.dom.query('.popover').style.left];
    const typeMenu = [placed(), all('[role="menuitem"].danger').map((item) => item.textContent?.trim())];
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await env.dom.settle();
    await env.dom.click(document.querySelector('.type-expand-btn')!);
    const viewButton = document.querySelector<HTMLElement>('.view-item button[title="Options de la vue"]')!;
    at(viewButton, 60);
    await env.dom.click(viewButton);
    const viewMenu = [placed(), all('[role="menuitem"].danger').map((item) => item.textContent?.trim())];
    expect([typeMenu, viewMenu]).toEqual([
      [['124px', '30px'], ['Supprimer']],
      [['124px', '60px'], ['Supprimer']]
    ]);
  });
});

describe('another workspace', () => {
  it('leaves nothing of the Types expanded, renamed or with a menu open in the one before', async () => {
    env = await mountSidebar();
    const { workspaceRegistry } = await import('$lib/stores/workspaces.svelte');
    await env.dom.click(document.querySelector('.type-expand-btn')!);
    await env.dom.click(document.querySelector('li.type-item button[title="Options du Type"]')!);
    await env.dom.click(all('[role="menuitem"]').find((item) => item.textContent?.trim() === 'Renommer')!);
    await env.dom.click(document.querySelector('.view-item button[title="Options de la vue"]')!);
    const before = [all('.view-item').length, document.querySelector('#type-rename-input') !== null, document.querySelector('.popover') !== null];
    workspaceRegistry.repoPath = 'autre';
    await env.dom.settle();
    expect([before, all('.view-item').length, document.querySelector('#type-rename-input'), document.querySelector('.popover'), document.querySelector('.type-rename-error')]).toEqual([
      [1, true, true],
      0,
      null,
      null,
      null
    ]);
  });
});

describe('dragging types', () => {
  const twoTypes = { list_object_types: () => [nativeType('t-livre', 'Livre', 0), nativeType('t-film', 'Film', 1)], reorder_object_types: () => null };
  const pointer = (kind: string, y: number) => new PointerEvent(kind, { bubbles: true, cancelable: true, button: 0, clientX: 10, clientY: y });
  const typeNames = () => all('li.type-item .type-name').map((name) => name.textContent);

  // Pressed on the first type (Livre) at what `press` picks in its row, moved to `toY` and released there, then the click that ends a press.
  it.each([
    { name: 'its name, dropped after the last: moved there, and the click ending the drag opens nothing', press: '.type-item-btn', toY: 80, sent: [['t-film', 't-livre']], opened: 'none' },
    { name: 'its name, moved under 5 px: a click, which opens the type', press: '.type-item-btn', toY: 8, sent: [], opened: 'objectType' },
    { name: 'its expand button: no drag', press: '.type-expand-btn', toY: 80, sent: [], opened: 'none' },
    { name: 'its menu button: no drag', press: 'button[title="Options du Type"]', toY: 80, sent: [], opened: 'none' },
    { name: 'its name, in a read-only workspace: no drag', press: '.type-item-btn', toY: 80, sent: [], opened: 'objectType', locked: true }
  ])('a type pressed on $name', async ({ press, toY, sent, opened, locked }) => {
    env = await mountSidebar({ table: twoTypes, locked });
    all('li.type-item').forEach((item, index) => {
      item.getBoundingClientRect = () => ({ top: index * 28, bottom: index * 28 + 28, left: 0, right: 200, width: 200, height: 28, x: 0, y: index * 28, toJSON() {} }) as DOMRect;
    });
    const pressed = document.querySelector<HTMLElement>(`li.type-item ${press}`)!;
    pressed.dispatchEvent(pointer('pointerdown', 5));
    window.dispatchEvent(pointer('pointermove', 7));
    window.dispatchEvent(pointer('pointermove', toY));
    await env.dom.settle();
    // While it is dragged, the type is marked and its name follows the pointer.
    const dragging = [document.querySelector('li.type-item')!.classList.contains('type-dragging'), document.querySelector('.type-drag-ghost')?.textContent?.trim() ?? null];
    window.dispatchEvent(pointer('pointerup', toY));
    if (press === '.type-item-btn') pressed.click();
    await env.dom.settle();
    await env.dom.settle();
    const moved = sent.length > 0;
    expect([dragging, env.sent('reorder_object_types').map((call) => (call.payload as { orderedIds: string[] }).orderedIds), env.workspaceStore.activeSurface.kind, typeNames()]).toEqual([
      moved ? [true, 'Livre'] : [false, null],
      sent,
      opened,
      moved ? ['Film', 'Livre'] : ['Livre', 'Film']
    ]);
  });
});

describe('dragging tree rows', () => {
  const elementFromPoint = document.elementFromPoint;
  afterEach(() => {
    document.elementFromPoint = elementFromPoint;
  });
  const pointer = (kind: string, x: number, y: number) => new PointerEvent(kind, { bubbles: true, cancelable: true, button: 0, clientX: x, clientY: y });
  /** Every row 20 px high at y = 100; the pointer is over `under`. */
  function pointAt(under: () => Element | null) {
    all('li.node > .row').forEach((row) => {
      row.getBoundingClientRect = () => ({ top: 100, bottom: 120, left: 0, right: 200, width: 200, height: 20, x: 0, y: 100, toJSON() {} }) as DOMRect;
    });
    document.elementFromPoint = () => under();
  }
  async function dragRow(name: string, moves: [number, number][], under: () => Element | null) {
    pointAt(under);
    const row = rowOf(name);
    row.dispatchEvent(pointer('pointerdown', 10, 100));
    for (const [x, y] of moves) window.dispatchEvent(pointer('pointermove', x, y));
    await env!.dom.settle();
    const [x, y] = moves[moves.length - 1];
    window.dispatchEvent(pointer('pointerup', x, y));
    row.click();
    await env!.dom.settle();
    await env!.dom.settle();
  }
  const changes = () => env!.fake.calls.filter((call) => ['move_tree_entry', 'place_object_in_tree', 'reorder_tree_entries'].includes(call.command));

  it('a press moved less than 5 px and released opens the row', async () => {
    env = await mountSidebar();
    await dragRow('Note', [[13, 103]], () => rowOf('dossier'));
    expect(changes()).toEqual([]);
    expect(env.workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'note' });
  });

  it('dropped in the middle of a folder row: moved into it, and the click ending the drag opens nothing', async () => {
    env = await mountSidebar();
    await dragRow('Note', [[10, 108], [10, 110]], () => rowOf('dossier'));
    expect(changes().map((call) => [call.command, call.payload])).toEqual([['move_tree_entry', { id: 'note', parentEntryId: 'dossier' }]]);
    expect(env.workspaceStore.isExpanded('dossier')).toBe(true);
    expect(env.workspaceStore.activeSurface.kind).toBe('none');
  });

  it('dropped on its own row: nothing', async () => {
    env = await mountSidebar();
    await dragRow('dossier', [[10, 110]], () => rowOf('dossier'));
    expect(changes()).toEqual([]);
  });

  it('ending over nothing but a whiteboard drops a card there', async () => {
    env = await mountSidebar();
    const board = document.createElement('div');
    board.setAttribute('data-wb-drop', '');
    document.body.append(board);
    const received: unknown[] = [];
    board.addEventListener('wb-drop-node', (event) => received.push((event as CustomEvent).detail));
    let overBoard = false;
    await dragRow('Note', [[10, 110], [400, 300]], () => {
      const over = overBoard ? board : rowOf('Note');
      overBoard = true;
      return over;
    });
    expect(changes()).toEqual([]);
    expect(received).toEqual([{ id: 'note', clientX: 400, clientY: 300 }]);
  });

  it('a locked workspace does not drag', async () => {
    env = await mountSidebar({ locked: true });
    await dragRow('Note', [[10, 110]], () => rowOf('dossier'));
    expect(changes()).toEqual([]);
  });

  it('a press of another button does not drag', async () => {
    env = await mountSidebar();
    pointAt(() => rowOf('dossier'));
    rowOf('Note').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 2, clientX: 10, clientY: 100 }));
    window.dispatchEvent(pointer('pointermove', 10, 110));
    await env.dom.settle();
    window.dispatchEvent(pointer('pointerup', 10, 110));
    await env.dom.settle();
    expect(changes()).toEqual([]);
    expect(document.querySelector('.drag-ghost')).toBeNull();
  });

  it('the page is marked as dragging until the drop, and once dropped, moves do nothing and a click opens its row again', async () => {
    env = await mountSidebar();
    pointAt(() => rowOf('dossier'));
    rowOf('Note').dispatchEvent(pointer('pointerdown', 10, 100));
    window.dispatchEvent(pointer('pointermove', 10, 110));
    await env.dom.settle();
    expect(document.body.classList.contains('ft-dragging')).toBe(true);
    expect(document.querySelector('.drag-ghost')?.textContent).toContain('Note');
    window.dispatchEvent(pointer('pointerup', 10, 110));
    await env.dom.settle();
    await env.dom.settle();
    expect(document.body.classList.contains('ft-dragging')).toBe(false);
    expect(changes()).toHaveLength(1);
    window.dispatchEvent(pointer('pointermove', 10, 150));
    window.dispatchEvent(pointer('pointerup', 10, 150));
    await env.dom.settle();
    expect(changes()).toHaveLength(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    await env.dom.click(rowOf('tableau'));
    expect(env.workspaceStore.activeSurface).toEqual({ kind: 'whiteboard', id: 'tableau' });
  });
});

describe('objects dragged onto tree rows from other screens', () => {
  function dropOnRow(name: string, kind: string, id: string, y: number) {
    const row = rowOf(name);
    row.getBoundingClientRect = () => ({ top: 100, bottom: 120, left: 0, right: 200, width: 200, height: 20, x: 0, y: 100, toJSON() {} }) as DOMRect;
    const event = dropEvent(kind, id);
    Object.defineProperty(event, 'clientY', { value: y });
    row.querySelector('.name')!.dispatchEvent(event);
    return event;
  }
  const changes = () =>
    env!.fake.calls.filter((call) => ['move_tree_entry', 'place_object_in_tree', 'reorder_tree_entries'].includes(call.command)).map((call) => [call.command, call.payload]);

  it.each<{ name: string; id: string; y: number; sent: unknown[]; row?: string; open?: string }>([
    { name: 'an object outside the tree, into a folder: placed there', id: 'loose', y: 110, sent: [['place_object_in_tree', { objectId: 'loose', parentEntryId: 'dossier', position: null }]] },
    // A whiteboard holds no entry: the middle of its row is the second half of it.
    { name: 'an entry, onto the middle of a whiteboard row: put after it, never into it', row: 'tableau', id: 'note', y: 110, sent: [['reorder_tree_entries', { orderedIds: ['dossier', 'tableau', 'note'] }]] },
    {
      name: 'an object outside the tree, before a row inside a folder: placed in that folder, first',
      row: 'enfant',
      open: 'dossier',
      id: 'loose',
      y: 101,
      sent: [
        ['place_object_in_tree', { objectId: 'loose', parentEntryId: 'dossier', position: null }],
        ['reorder_tree_entries', { orderedIds: ['loose', 'enfant'] }]
      ]
    },
    {
      name: 'an entry already in the tree, before a root row: moved, not placed',
      id: 'enfant',
      y: 101,
      sent: [
        ['move_tree_entry', { id: 'enfant', parentEntryId: null }],
        ['reorder_tree_entries', { orderedIds: ['enfant', 'dossier', 'note', 'tableau'] }]
      ]
    },
    { name: 'an id no store knows: nothing, not even at the root', id: 'from-elsewhere', y: 110, sent: [] }
  ])('$name', async ({ id, y, sent, row = 'dossier', open }) => {
    env = await mountSidebar();
    if (open) {
      env.workspaceStore.expandEntry(open);
      await env.dom.settle();
    }
    const over = dropOnRow(row, 'dragover', id, y);
    expect(over.defaultPrevented).toBe(true);
    await env.dom.settle();
    dropOnRow(row, 'drop', id, y);
    for (let i = 0; i < 3; i++) await env.dom.settle();
    expect(changes()).toEqual(sent);
  });

  it.each([
    { name: 'an object, in a workspace that can change', locked: false, types: ['application/x-ombrel-object-id'], taken: true },
    { name: 'an object, in a read-only workspace', locked: true, types: ['application/x-ombrel-object-id'], taken: false },
    { name: 'a file or a text, not an object', locked: false, types: ['Files', 'text/plain'], taken: false }
  ])('$name: taken over a row, $taken', async ({ locked, types, taken }) => {
    env = await mountSidebar({ locked });
    const row = rowOf('dossier');
    row.getBoundingClientRect = () => ({ top: 100, bottom: 120, left: 0, right: 200, width: 200, height: 20, x: 0, y: 100, toJSON() {} }) as DOMRect;
    const transfer = { types, dropEffect: 'none', getData: (type: string) => (types.includes(type) ? 'loose' : ''), setData() {} };
    const over = new MouseEvent('dragover', { bubbles: true, cancelable: true, clientY: 110 });
    Object.defineProperty(over, 'dataTransfer', { value: transfer });
    row.dispatchEvent(over);
    await env.dom.settle();
    expect([over.defaultPrevented, transfer.dropEffect]).toEqual(taken ? [true, 'move'] : [false, 'none']);
    expect(row.closest('li')!.className.includes('drop')).toBe(taken);
    const drop = new MouseEvent('drop', { bubbles: true, cancelable: true, clientY: 110 });
    Object.defineProperty(drop, 'dataTransfer', { value: transfer });
    row.dispatchEvent(drop);
    for (let i = 0; i < 3; i++) await env.dom.settle();
    expect(changes()).toEqual(taken ? [['place_object_in_tree', { objectId: 'loose', parentEntryId: 'dossier', position: null }]] : []);
  });

  it('a row moved into a folder and out again takes drops for where it is now', async () => {
    let tree = [entries[0], entries[1], nativeEntry('note', 'dossier', 'page', 1, 'Note.md'), entries[3]];
    env = await mountSidebar({ table: { list_tree_entries: () => tree } });
    env.workspaceStore.expandEntry('dossier');
    await env.dom.settle();
    const kept = rowOf('Note');
    const placedBeforeNote = async () => {
      env!.fake.calls.length = 0;
      dropOnRow('Note', 'drop', 'loose', 101);
      for (let i = 0; i < 3; i++) await env!.dom.settle();
      return changes()[0];
    };
    expect(await placedBeforeNote()).toEqual(['place_object_in_tree', { objectId: 'loose', parentEntryId: 'dossier', position: null }]);
    tree = entries;
    await env.workspaceStore.reloadTree();
    await env.dom.settle();
    expect(rowOf('Note')).toBe(kept);
    expect(await placedBeforeNote()).toEqual(['place_object_in_tree', { objectId: 'loose', parentEntryId: null, position: null }]);
    tree = [entries[0], entries[1], nativeEntry('note', 'dossier', 'page', 1, 'Note.md'), entries[3]];
    await env.workspaceStore.reloadTree();
    await env.dom.settle();
    expect(await placedBeforeNote()).toEqual(['place_object_in_tree', { objectId: 'loose', parentEntryId: 'dossier', position: null }]);
  });
});

