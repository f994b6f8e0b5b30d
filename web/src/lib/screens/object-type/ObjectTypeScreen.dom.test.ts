import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { OBJECT_DRAG_TYPE } from '$lib/ui/drag';
import { holdTypedKeys } from '$lib/ui/held-keys';
import { changingProps } from '$lib/screens/sheet/testing/props.svelte';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { iconPicker } from '$lib/ui/icon-picker/LazyIconPicker.svelte';
import { objectContextMenu } from '$lib/ui/object-context-menu.svelte';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import ObjectTypeScreen from './ObjectTypeScreen.svelte';
import TypeSchemaPanel from './TypeSchemaPanel.svelte';
import ObjectContextMenu from '../toolbar/ObjectContextMenu.svelte';

const nativeType = (id: string, name: string, plural: string, builtIn = false, color: string | null = null) => ({
  id, name, plural_name: plural, icon: null, color, is_built_in: builtIn, position: 0, created_at: 1, updated_at: 1, created_by: null, description: ''
});
const nativeDefinition = (id: string, type: string, name: string, kind = 'text', container = 'single', position = 0) => ({
  id, object_type_id: type, owner_object_id: null, name, value_kind: kind, container_kind: container, is_required: false,
  is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: [], position
});
const nativeObject = (id: string, type: string, name: string) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: null, updated_by: null
});

type World = {
  openedFirst?: boolean;
  refuseRename?: boolean;
  definitions?: unknown[];
  objects?: Record<string, { id: string; name: string }[]>;
  incomplete?: string[];
  types?: unknown[];
  usage?: number;
  // Commands the back end refuses, as a full disk or a taken name would.
  refuse?: string[];
  // Answers of the back end in place of the usual ones (one that comes late, say).
  answers?: Parameters<typeof tableTransport>[0];
  // The incomplete objects of each type, when they differ by type or come late.
  incompleteOf?: (typeId: string) => string[] | Promise<string[]>;
};

// Props given as an object may change after mounting (another type opened in the same screen).
async function screen(
  shown: string | { objectTypeId: string },
  world: World = {},
  component: typeof ObjectTypeScreen | typeof TypeSchemaPanel = ObjectTypeScreen,
  parent?: HTMLElement
) {
  const props = typeof shown === 'string' ? { objectTypeId: shown } : shown;
  const typeId = props.objectTypeId;
  let created = 0;
  const table: Parameters<typeof tableTransport>[0] = {
    get_profile: () => ({ id: 'p-1' }),
    list_object_types: () =>
      world.types ?? [
        nativeType('page', 'Page', 'Pages', true),
        nativeType('whiteboard', 'Whiteboard', 'Whiteboards', true),
        nativeType('task', 'Tâche', 'Tâches', true),
        nativeType('t-livre', 'Livre', '', false, 'red;background:url(x)')
      ],
    list_all_property_definitions: () => world.definitions ?? [],
    list_objects_by_type: (payload) => {
      const typeId = (payload as { objectTypeId: string }).objectTypeId;
      return (world.objects?.[typeId] ?? []).map((o) => nativeObject(o.id, typeId, o.name));
    },
    list_property_values_by_type: () => [],
    list_relations_resolved_by_type: () => [],
    list_object_type_views: () => [],
    list_incomplete_objects_for_type: (payload) => world.incompleteOf?.((payload as { objectTypeId: string }).objectTypeId) ?? world.incomplete ?? [],
    update_object_type: () => null,
    rename_object_type: (payload) => {
      if (world.refuseRename) throw new Error('refusé');
      return nativeType('t-livre', (payload as { name: string }).name, '');
    },
    update_object_type_description: () => null,
    rename_object: () => null,
    set_property_value: () => null,
    get_tree: () => [],
    count_property_definition_usage: () => world.usage ?? 0,
    remove_property_definition: () => [],
    export_object_type_as_csv: () => 'a',
    save_text_file: () => '/tmp/Livre.csv',
    restore_pointer_visibility: () => null,
    list_templates: () => [],
    upsert_property_definition: (payload) => (payload as { definition: unknown }).definition,
    create_object_type_view: (payload) => ({ id: 'v-new', object_type_id: 't-livre', name: (payload as { name: string }).name, view_kind: 'template', config: '{}', position: 0 }),
    create_object: () => {
      const made = { id: `new-${(created += 1)}`, name: 'Nouvel objet' };
      world.objects = { ...world.objects, 't-livre': [...(world.objects?.['t-livre'] ?? []), made] };
      return nativeObject(made.id, 't-livre', made.name);
    }
  };
  Object.assign(table, world.answers);
  for (const command of world.refuse ?? [])
    table[command] = () => {
      throw `refusé : ${command}`;
    };
  const fake = tableTransport(table);
  setTransport(fake);
  workspaceStore.reset();
  activeWorkspace.markReady('ws-1');
  await objectTypeStore.load();
  // As a link or the sidebar does: the store is told first, the screen mounts after.
  if (world.openedFirst) workspaceStore.openObjectType(typeId);
  render(component, props, parent);
  await settle();
  // A long list read back is compared in slices of time, one task each: as many as the machine's speed makes.
  const expected = world.objects?.[typeId]?.length ?? 0;
  for (let i = 0; i < 200 && workspaceStore.objectsOfType(typeId).length < expected; i += 1) await settle();
  await settle();
  return { sent: (command: string) => fake.calls.filter((call) => call.command === command) };
}

/** Asks the open property editor to remove its property, answers with `choice`, and returns the question asked. */
async function removeFromEditor(choice: 'Supprimer' | 'Rendre locale'): Promise<string | null> {
  const dialog = query('[aria-label="Définition de la propriété"]');
  await click(buttonByText('Supprimer', dialog));
  await settle();
  const asked = query('.confirmation .title', dialog).textContent;
  await click(buttonByText(choice, query('.confirmation', dialog)));
  await settle();
  await settle();
  return asked;
}

const buttonTexts = () => [...document.querySelectorAll('.header-actions > button, .header-actions .export-wrap > button')].map((b) => b.textContent?.trim());

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  activeWorkspace.markClosed();
});

describe('ObjectTypeScreen', () => {
  it.each([
    ['page', ['Exporter…', '+ Nouvelle vue', '+ Nouvel objet'], true],
    ['whiteboard', ['Exporter…', '+ Nouvelle vue'], true],
    ['task', ['Exporter…', '+ Nouvelle vue'], true],
    ['t-livre', ['Exporter…', 'Modifier le schéma', '+ Nouvelle vue', '+ Nouvel objet'], false]
  ])('offers on %s: %j', async (typeId, actions, identityLocked) => {
    await screen(typeId);
    // An empty description has no field where it cannot be written.
    expect(document.querySelector('textarea[aria-label="Description du Type"]') === null).toBe(identityLocked);
    expect(buttonTexts()).toEqual(actions);
    expect(query<HTMLInputElement>('input.type-name').readOnly).toBe(identityLocked);
    expect(query<HTMLButtonElement>('button.type-icon-button').disabled).toBe(identityLocked);
    expect(document.querySelector('.add-property') === null).toBe(identityLocked);
  });

  it.each<[string, string, string, () => void]>([
    [
      "the type's icon",
      'button.type-icon-button',
      '.appearance-popover',
      // Under the icon.
      () => expect([query<HTMLElement>('.appearance-popover').style.top, query<HTMLElement>('.appearance-popover').style.left]).toEqual(['54px', '30px'])
    ],
    [
      '"Exporter…"',
      '.export-wrap > button',
      '.export-menu',
      () => {
        expect(query('.export-wrap > button').getAttribute('aria-expanded')).toBe('true');
        expect([...document.querySelectorAll('.export-menu [role="menuitem"]')].map((b) => b.textContent)).toEqual(['Exporter en CSV…', 'Exporter en JSON…']);
      }
    ]
  ])('%s opens its popover, which a second press or one elsewhere closes', async (_, button, popover, opened) => {
    await screen('t-livre');
    const opener = query<HTMLButtonElement>(button);
    vi.spyOn(opener, 'getBoundingClientRect').mockReturnValue(new DOMRect(30, 10, 40, 40));
    await click(opener);
    opened();
    // A press inside it, on its own entries, leaves it open.
    query(popover).dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    await settle();
    opened();
    await click(opener);
    expect(document.querySelector(popover)).toBeNull();
    await click(opener);
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    await settle();
    expect(document.querySelector(popover)).toBeNull();
  });

  it("an object's name opens it, and a nameless one reads \"Sans titre\"", async () => {
    await screen('t-livre', { objects: { 't-livre': [{ id: 'b1', name: 'Dune' }, { id: 'b2', name: '' }] } });
    const names = [...document.querySelectorAll<HTMLButtonElement>('button.object-name')];
    expect(names.map((b) => b.textContent).sort()).toEqual(['Dune', 'Sans titre']);
    const drag = new DragEvent('dragstart', { bubbles: true });
    Object.defineProperty(drag, 'dataTransfer', { value: new DataTransfer() });
    names.find((b) => b.textContent === 'Dune')!.dispatchEvent(drag);
    expect(drag.dataTransfer!.getData(OBJECT_DRAG_TYPE)).toBe('b1');
    await click(names.find((b) => b.textContent === 'Dune')!);
    expect(workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'b1' });
  });

  it('heads a nameless column "Sans nom", in its text and its hint', async () => {
    await screen('t-livre', { definitions: [nativeDefinition('d1', 't-livre', 'Auteur'), nativeDefinition('d2', 't-livre', '')], objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } });
    const heads = [...document.querySelectorAll<HTMLElement>('.column-name')].map((name) => [name.textContent, name.closest('button')!.title]);
    expect(heads).toEqual([['Auteur', 'Auteur'], ['Sans nom', 'Sans nom']]);
    // A track for the names, one for each column and the rest of the width: the rows line up under the headers.
    expect(query('.object-grid').style.gridTemplateColumns).toBe('fit-content(320px) 150px 150px minmax(40px, 1fr)');
  });

  it.each<[string, string, boolean]>([
    ['a built-in type', 'page', false],
    ['a type, to a viewer', 't-livre', true]
  ])("shows the definitions of %s, without a way to change them", async (_, typeId, viewer) => {
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(viewer);
    await screen(typeId, { definitions: [nativeDefinition('d1', typeId, 'Auteur')] });
    const said = [...document.querySelectorAll('p.empty')].map((p) => p.textContent);
    expect([document.querySelectorAll('tr[data-definition-id="d1"]').length, said.includes('Aucune propriété.'), document.querySelector('.add-property')]).toEqual([1, false, null]);
  });

  it('shows a viewer the export only, read-only values and "Aucune propriété."', async () => {
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(true);
    await screen('t-livre', { objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } });
    expect(buttonTexts()).toEqual(['Exporter…']);
    expect(query('.type-body section p.empty').textContent).toBe('Aucune propriété.');
    expect(query('button.object-name').getAttribute('draggable')).toBe('false');
  });

  it('opened as a link opens it, reads its objects, values and relations once', async () => {
    const { sent } = await screen('t-livre', { openedFirst: true, objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } });
    expect(['list_objects_by_type', 'list_property_values_by_type', 'list_relations_resolved_by_type'].map((command) => sent(command).length)).toEqual([1, 1, 1]);
    expect(query('button.object-name').textContent).toBe('Dune');
    // A read asked once the first is done is a new read.
    await workspaceStore.loadTypeUnlessUnderway('t-livre');
    expect(sent('list_objects_by_type')).toHaveLength(2);
  });

  it('filters on the three incomplete objects and titles them with the name when the plural is empty', async () => {
    await screen('t-livre', {
      objects: { 't-livre': ['Zola', 'Alpha', 'Beta', 'Gamma', 'Delta'].map((name, i) => ({ id: `o${i}`, name })) },
      incomplete: ['o0', 'o2', 'o4']
    });
    const names = () => [...document.querySelectorAll('button.object-name')].map((b) => b.textContent);
    expect(names()).toEqual(['Alpha', 'Beta', 'Delta', 'Gamma', 'Zola']);
    expect(query('.objects-head .section-title').textContent).toBe('Livre (5)');
    const toggle = query('.incomplete-toggle');
    expect(toggle.textContent?.trim()).toBe('Objets incomplets seulement (3)');
    await click(query('input', toggle));
    expect(names()).toEqual(['Beta', 'Delta', 'Zola']);
    expect(query('.objects-head .section-title').textContent).toBe('Livre (3)');
  });

  it('keeps the name on a blank or unchanged rename, and renames otherwise', async () => {
    const { sent } = await screen('t-livre');
    const input = query<HTMLInputElement>('input.type-name');
    for (const [typed, key] of [['   ', 'Enter'], ['Livre', 'Enter'], ['Autre', 'Escape']] as const) {
      input.focus();
      input.value = typed;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      await settle();
      expect([typed, input.value, document.activeElement === input]).toEqual([typed, 'Livre', false]);
    }
    expect(sent('rename_object_type')).toHaveLength(0);
    input.focus();
    input.value = ' Roman ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.blur();
    await settle();
    expect(sent('rename_object_type').map((call) => call.payload)).toEqual([{ id: 't-livre', name: 'Roman' }]);
    expect(input.value).toBe('Roman');
  });

  it('asks the new view\'s name in its own field: Enter creates it, Escape and an empty name make nothing', async () => {
    const prompt = vi.fn(() => null);
    window.prompt = prompt;
    const { sent } = await screen('t-livre');
    const button = () => [...document.querySelectorAll<HTMLButtonElement>('.header-actions button')].find((b) => b.textContent?.trim() === '+ Nouvelle vue')!;
    await click(button());
    const field = query<HTMLInputElement>('input.new-view-name');
    expect(document.activeElement).toBe(field);
    await press(field, 'Escape');
    expect(document.querySelector('input.new-view-name')).toBeNull();
    await click(button());
    await press(query<HTMLInputElement>('input.new-view-name'), 'Enter');
    expect(sent('create_object_type_view')).toHaveLength(0);
    await click(button());
    await type(query<HTMLInputElement>('input.new-view-name'), '  Par auteur ');
    await press(query<HTMLInputElement>('input.new-view-name'), 'Enter');
    await settle();
    expect(sent('create_object_type_view').map((call) => (call.payload as { name: string }).name)).toEqual(['Par auteur']);
    expect(prompt).not.toHaveBeenCalled();
  });

  it('opens the view it made in the side panel\'s editor, the screen listing no views', async () => {
    layoutStore.closePanel();
    await screen('t-livre');
    await click([...document.querySelectorAll<HTMLButtonElement>('.header-actions button')].find((b) => b.textContent?.trim() === '+ Nouvelle vue')!);
    await type(query<HTMLInputElement>('input.new-view-name'), 'Par auteur');
    await press(query<HTMLInputElement>('input.new-view-name'), 'Enter');
    await settle();
    expect([layoutStore.panelOpen, layoutStore.panelOverride?.kind, layoutStore.editingView]).toEqual([
      true,
      'view-editor',
      { viewPath: 'v-new', dbPath: 't-livre', viewName: 'Par auteur' }
    ]);
  });

  it('makes one object for a double click on "+ Nouvel objet"', async () => {
    const { sent } = await screen('t-livre', { objects: { 't-livre': [] } });
    const button = query<HTMLButtonElement>('.header-actions button.primary');
    button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 2 }));
    await settle();
    await settle();
    expect(sent('create_object')).toHaveLength(1);
  });

  it('creates an object, opens it with its title ready, and opens the row menu at the pointer', async () => {
    const { sent } = await screen('t-livre', { objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } });
    await click(query('.header-actions button.primary'));
    await settle();
    expect((sent('create_object')[0].payload as { object: { name: string } }).object.name).toBe('Nouvel objet');
    expect(workspaceStore.pendingTitleFocus).toBe('new-1');
    expect(workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'new-1' });
    const { objectContextMenu } = await import('$lib/ui/object-context-menu.svelte');
    const row = query('.list-row');
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    query('button.object-name', row).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(objectContextMenu.target).toMatchObject({ objectId: 'o1', x: 40, y: 50 });
    objectContextMenu.close();
  });

  it("a new Type's name field takes the keys typed until it has the focus, those typed while it is drawn too", async () => {
    await screen('t-livre');
    const key = (k: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    // As « Nouveau Type » does: the keys held from the click on, the field asked for once the Type is made.
    holdTypedKeys();
    key('R');
    workspaceStore.setPendingTitleFocus('t-livre');
    flushSync();
    // The field is drawn, not focused yet: a fast typist goes on.
    key('e');
    key('c');
    await settle();
    const input = query<HTMLInputElement>('input.type-name');
    expect([input.value, document.activeElement === input, input.selectionStart]).toEqual(['Rec', true, 3]);
  });

  it('"Renommer l\'objet" from a row renames in the grid; blanks, the same name and Escape send nothing', async () => {
    render(ObjectContextMenu, {});
    const { sent } = await screen('t-livre', { objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } });
    async function renameFromMenu(typed: string, key: string) {
      query('.list-row').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 }));
      await settle();
      await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.trim() === "Renommer l'objet")!);
      await settle();
      const input = query<HTMLInputElement>('input.object-name-input');
      expect([document.activeElement === input, input.selectionStart, input.selectionEnd]).toEqual([true, 0, 4]);
      input.value = typed;
      input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      input.blur();
      await settle();
      expect(document.querySelector('input.object-name-input')).toBeNull();
    }
    for (const [typed, key] of [['   ', 'Enter'], ['Dune', 'Enter'], ['Autre', 'Escape']]) await renameFromMenu(typed, key);
    expect(sent('rename_object')).toHaveLength(0);
    expect(workspaceStore.activeSurface.kind).not.toBe('object');
    await renameFromMenu('  Dune, tome 2 ', 'Enter');
    expect(sent('rename_object').map((call) => (call.payload as { name: string }).name)).toEqual(['Dune, tome 2']);
    // Saved: the field stays closed once the rename is through (the object read back last).
    for (let i = 0; i < 50 && sent('get_object').length === 0; i += 1) await settle();
    await settle();
    expect([sent('get_object').length, document.querySelector('input.object-name-input')]).toEqual([1, null]);
  });

  it('draws only the rows in view of a long grid, and the others once scrolled to', async () => {
    const many = Array.from({ length: 600 }, (_, i) => ({ id: `o${i}`, name: `Objet ${String(i).padStart(3, '0')}` }));
    const scroller = scrollBox(680, 34);
    await screen('t-livre', { objects: { 't-livre': many } }, ObjectTypeScreen, scroller.box);
    const drawnNames = () => [...document.querySelectorAll('button.object-name')].map((b) => b.textContent);
    const spacers = () => [...document.querySelectorAll<HTMLElement>('.grid-spacer')].map((spacer) => spacer.style.height);
    expect(query('.objects-head .section-title').textContent).toBe('Livre (600)');
    const first = drawnNames();
    expect(first.length).toBeLessThan(60);
    expect(first[0]).toBe('Objet 000');
    expect(spacers()).toEqual([`${(600 - first.length) * 34}px`]);
    // The grid lies 200 px down the body; scrolled so that row 400 is at the top of the view (under the grid's header row).
    scroller.place(query('.object-grid'), 200);
    scroller.scrollTo(200 + 34 + 400 * 34);
    await settle();
    const later = drawnNames();
    expect(later[0]).toBe('Objet 388');
    expect(later).toContain('Objet 419');
    expect(spacers()[0]).toBe(`${388 * 34}px`);
  });

  it('a cell reached by Tab takes the letters typed on it, and keeps the focus after Enter', async () => {
    const { sent } = await screen('t-livre', { definitions: [nativeDefinition('d-auteur', 't-livre', 'Auteur')], objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } });
    // Tab lands on the plain cell, which hands the focus to its value's button.
    query<HTMLElement>('.object-value[data-plain]').focus();
    await settle();
    const button = query('.object-value [aria-label="Modifier Auteur"]');
    expect(document.activeElement).toBe(button);
    await press(button, 'H');
    const input = query<HTMLInputElement>('.object-value input.value-input');
    expect([document.activeElement, input.value]).toEqual([input, 'H']);
    await type(input, 'Herbert');
    await press(input, 'Enter');
    await settle();
    expect(document.activeElement).toBe(query('.object-value [aria-label="Modifier Auteur"]'));
    expect(sent('set_property_value').map((call) => (call.payload as { value: string }).value)).toEqual(['"Herbert"']);
  });

  it('never puts an unsafe type colour into the style', async () => {
    await screen('t-livre');
    expect(query('button.type-icon-button').innerHTML).not.toContain('url(');
  });

  it('asks before changing the nature of a list definition, whose checkbox kinds are disabled', async () => {
    const { sent } = await screen('t-livre', { definitions: [nativeDefinition('d1', 't-livre', 'Auteurs', 'text', 'list')] });
    const upserts = () => sent('upsert_property_definition');
    await click(query('tr[data-definition-id="d1"] button[aria-label="Changer la nature de la propriété"]'));
    const options = [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] button')];
    const disabled = options.filter((option) => option.disabled).map((option) => option.textContent?.trim());
    expect(disabled).toEqual(['Case à cocher', 'Choix multiple']);
    await click(options.find((option) => option.textContent?.trim() === 'Nombre')!);
    await settle();
    expect(query('tr.confirm-row').textContent).toContain('Changer la nature de « Auteurs »');
    expect(upserts()).toHaveLength(0);
    await click([...query('tr.confirm-row').querySelectorAll('button')].find((button) => button.textContent?.trim() === 'Modifier')!);
    await settle();
    expect(document.querySelector('tr.confirm-row')).toBeNull();
    expect(upserts().map((call) => (call.payload as { definition: { value_kind: string; container_kind: string } }).definition)).toMatchObject([
      { value_kind: 'number', container_kind: 'list' }
    ]);
  });
});

describe('ObjectTypeScreen, as its user meets it', () => {
  const toasts = () => toastStore.toasts.map((toast) => toast.message);
  const headerButton = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('.header-actions button')].find((b) => b.textContent?.trim() === text)!;
  const quietErrors = () => vi.spyOn(console, 'error').mockImplementation(() => {});
  afterEach(() => {
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    objectContextMenu.close();
  });

  it.each<[string, World, string | null, string | null]>([
    ['no object', {}, 'Aucun objet de ce Type. Cliquez sur « + Nouvel objet » pour commencer.', null],
    ['objects, none incomplete', { objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } }, null, null],
    // The only incomplete object is no longer among the type's (moved to the trash since).
    ['an incomplete object gone', { objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] }, incomplete: ['o9'] }, 'Aucun objet incomplet.', 'Objets incomplets seulement (1)']
  ])('with %s, says so and offers the filter only when there is something to filter', async (_, world, said, toggle) => {
    await screen('t-livre', world);
    if (toggle) await click(query('.incomplete-toggle input'));
    const empty = [...document.querySelectorAll('p.empty')].map((p) => p.textContent);
    expect(empty.filter((text) => text !== 'Aucune propriété.')).toEqual(said ? [said] : []);
    expect(document.querySelector('.incomplete-toggle')?.textContent?.trim() ?? null).toBe(toggle);
    expect(document.querySelector('.object-grid') !== null).toBe(said === null);
  });

  it('shows the stored name, keeps what is typed over a rename made elsewhere, and lets letters in', async () => {
    const { sent } = await screen('t-livre');
    const input = query<HTMLInputElement>('input.type-name');
    expect(input.value).toBe('Livre');
    input.focus();
    await settle();
    expect(input.value).toBe('Livre');
    await type(input, 'Roman');
    expect(await press(input, 'a')).toMatchObject({ defaultPrevented: false });
    expect(document.activeElement).toBe(input);
    // The schema panel renames it meanwhile.
    await objectTypeStore.rename('t-livre', 'Essai');
    await settle();
    expect(input.value).toBe('Roman');
    await press(input, 'Enter');
    expect(sent('rename_object_type').map((call) => (call.payload as { name: string }).name)).toEqual(['Essai', 'Roman']);
  });

  it('opens a column\'s definition from its header: a change is saved, "Supprimer" asks with the count, then removes', async () => {
    const { sent } = await screen('t-livre', {
      definitions: [nativeDefinition('d1', 't-livre', 'Auteur'), nativeDefinition('d2', 't-livre', 'Année', 'number', 'single', 1)],
      objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] },
      usage: 3
    });
    const dialog = () => document.querySelector<HTMLElement>('[aria-label="Définition de la propriété"]');
    await click([...document.querySelectorAll('button.column-header')].find((b) => b.textContent === 'Année')!);
    expect(query('.row input, .row button', dialog()!).closest('.row')!.textContent).toContain('Année');
    const required = [...dialog()!.querySelectorAll<HTMLLabelElement>('label.check')].find((label) => label.textContent?.includes('Obligatoire'))!.querySelector('input')!;
    await click(required);
    await settle();
    expect(sent('upsert_property_definition').map((call) => (call.payload as { definition: { id: string; is_required: boolean } }).definition)).toMatchObject([
      { id: 'd2', is_required: true }
    ]);
    await press(dialog()!, 'Escape');
    expect(dialog()).toBeNull();
    await click([...document.querySelectorAll('button.column-header')].find((b) => b.textContent === 'Auteur')!);
    expect(await removeFromEditor('Supprimer')).toBe('Retirer « Auteur » — 3 objet(s) ont une valeur pour cette propriété.');
    expect(sent('remove_property_definition').map((call) => call.payload)).toMatchObject([{ id: 'd1', mode: 'delete' }]);
    expect(dialog()).toBeNull();
  });

  it("closes a column's editor when a peer removes its definition", async () => {
    const world: World = { definitions: [nativeDefinition('d1', 't-livre', 'Auteur')], objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] } };
    await screen('t-livre', world);
    await click(query('button.column-header'));
    expect(document.querySelector('[aria-label="Définition de la propriété"]')).not.toBeNull();
    world.definitions = [];
    await objectTypeStore.reloadDefinitions();
    await settle();
    expect([document.querySelector('[aria-label="Définition de la propriété"]'), document.querySelectorAll('button.column-header').length]).toEqual([null, 0]);
  });

  it("another type's late list of incomplete objects is not shown on the type opened since", async () => {
    let answerLivre: (ids: string[]) => void = () => {};
    const props = changingProps({ objectTypeId: 't-livre' });
    await screen(props, {
      objects: { 't-livre': [{ id: 'o1', name: 'Dune' }], 't-roman': [{ id: 'r1', name: 'Nana' }] },
      types: [nativeType('t-livre', 'Livre', 'Livres'), nativeType('t-roman', 'Roman', 'Romans')],
      incompleteOf: (typeId) => (typeId === 't-livre' ? new Promise<string[]>((resolve) => (answerLivre = resolve)) : ['r1'])
    });
    props.objectTypeId = 't-roman';
    for (let i = 0; i < 5; i += 1) await settle();
    expect(query('.incomplete-toggle').textContent?.trim()).toBe('Objets incomplets seulement (1)');
    answerLivre(['o1', 'o2', 'o3']);
    await settle();
    expect(query('.incomplete-toggle').textContent?.trim()).toBe('Objets incomplets seulement (1)');
  });

  it('keeps the row being renamed drawn, its field and what it holds, when the grid scrolls far from it', async () => {
    render(ObjectContextMenu, {});
    const many = Array.from({ length: 600 }, (_, i) => ({ id: `o${i}`, name: `Objet ${String(i).padStart(3, '0')}` }));
    const scroller = scrollBox(680, 34);
    await screen('t-livre', { objects: { 't-livre': many } }, ObjectTypeScreen, scroller.box);
    const row = [...document.querySelectorAll('.list-row')].find((r) => r.textContent?.includes('Objet 005'))!;
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    await settle();
    await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.trim() === "Renommer l'objet")!);
    const input = query<HTMLInputElement>('input.object-name-input');
    input.value = 'Objet cinq';
    scroller.place(query('.object-grid'), 200);
    scroller.scrollTo(200 + 34 + 400 * 34);
    await settle();
    expect(query('button.object-name').textContent).not.toBe('Objet 000');
    expect([input.isConnected, document.activeElement === input, input.value]).toEqual([true, true, 'Objet cinq']);
  });

  it("duplicates and removes a definition from the table's menu, the count shown before", async () => {
    const { sent } = await screen('t-livre', { definitions: [nativeDefinition('d1', 't-livre', 'Auteur')], usage: 2 });
    const pick = async (label: string) => {
      await click(query('tr[data-definition-id="d1"] .actions button'));
      await click([...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((item) => item.textContent?.trim() === label)!);
      await settle();
    };
    await pick('Dupliquer');
    const copies = sent('upsert_property_definition').map((call) => (call.payload as { definition: { id: string; name: string } }).definition);
    expect([copies.length, copies[0]?.id !== 'd1']).toEqual([1, true]);
    await pick('Supprimer');
    expect(await removeFromEditor('Rendre locale')).toBe('Retirer « Auteur » — 2 objet(s) ont une valeur pour cette propriété.');
    expect(sent('remove_property_definition').map((call) => call.payload)).toMatchObject([{ id: 'd1', mode: 'localize' }]);
  });

  it("a row's actions button opens the object menu under itself and closes it on a second press", async () => {
    await screen('t-livre', { objects: { 't-livre': [{ id: 'o1', name: 'Alpha' }, { id: 'o2', name: 'Beta' }] } });
    const [first, second] = [...document.querySelectorAll<HTMLButtonElement>('button.row-menu-button')];
    vi.spyOn(first, 'getBoundingClientRect').mockReturnValue(new DOMRect(300, 80, 20, 20));
    const expanded = () => [first, second].map((button) => button.getAttribute('aria-expanded'));
    expect(expanded()).toEqual(['false', 'false']);
    await click(first);
    expect(objectContextMenu.target).toMatchObject({ objectId: 'o1', x: 300, y: 100 });
    expect(expanded()).toEqual(['true', 'false']);
    await click(first);
    expect([objectContextMenu.target, ...expanded()]).toEqual([null, 'false', 'false']);
  });

  it("renames an object in the grid by its keys; a refused name comes back in the field, said why; the field's own menu stays the browser's", async () => {
    render(ObjectContextMenu, {});
    quietErrors();
    const { sent } = await screen('t-livre', { objects: { 't-livre': [{ id: 'o1', name: 'Dune' }] }, refuse: ['rename_object'] });
    const open = async () => {
      query('.list-row').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      await settle();
      await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.trim() === "Renommer l'objet")!);
      return query<HTMLInputElement>('input.object-name-input');
    };
    let input = await open();
    const inField = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    input.dispatchEvent(inField);
    expect([inField.defaultPrevented, objectContextMenu.target]).toEqual([false, null]);
    await press(input, 'x');
    expect(document.activeElement).toBe(input);
    await press(input, 'Escape');
    expect(document.querySelector('input.object-name-input')).toBeNull();
    input = await open();
    input.value = 'Dune, tome 2';
    await press(input, 'Enter');
    await settle();
    expect(sent('rename_object')).toHaveLength(1);
    expect(query<HTMLInputElement>('input.object-name-input').value).toBe('Dune, tome 2');
    expect(toasts()[0]).toContain('refusé : rename_object');
  });

  it('a refusal that comes once another object is being renamed leaves that field alone', async () => {
    render(ObjectContextMenu, {});
    quietErrors();
    let refuse: () => void = () => {};
    const { sent } = await screen('t-livre', {
      objects: { 't-livre': [{ id: 'o1', name: 'Alpha' }, { id: 'o2', name: 'Beta' }] },
      answers: { rename_object: () => new Promise((_, reject) => (refuse = () => reject('refusé : rename_object'))) }
    });
    const rename = async (name: string) => {
      [...document.querySelectorAll('.list-row')].find((row) => row.textContent?.includes(name))!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      await settle();
      await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.trim() === "Renommer l'objet")!);
      return query<HTMLInputElement>('input.object-name-input');
    };
    const first = await rename('Alpha');
    first.value = 'Alpha 2';
    await press(first, 'Enter');
    expect(sent('rename_object')).toHaveLength(1);
    const second = await rename('Beta');
    second.value = 'Beta en cours';
    refuse();
    await settle();
    const fields = [...document.querySelectorAll<HTMLInputElement>('input.object-name-input')];
    expect([fields.length, fields[0] === second, second.value, toasts()[0]]).toEqual([1, true, 'Beta en cours', expect.stringContaining('refusé : rename_object')]);
  });

  it("names a new view by its keys or on leaving the field, once; a refused name comes back in the field and opens nothing", async () => {
    layoutStore.closePanel();
    quietErrors();
    const world: World = {};
    const { sent } = await screen('t-livre', world);
    const field = () => document.querySelector<HTMLInputElement>('input.new-view-name');
    const names = () => sent('create_object_type_view').map((call) => (call.payload as { name: string }).name);
    await click(headerButton('+ Nouvelle vue'));
    await type(field()!, 'Par auteur');
    await press(field()!, 'a');
    expect(document.activeElement).toBe(field());
    await press(field()!, 'Escape');
    expect([field(), names()]).toEqual([null, []]);
    await click(headerButton('+ Nouvelle vue'));
    await type(field()!, 'Par titre');
    // Enter, then the focus leaves the field before it is taken away.
    field()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    field()!.blur();
    await settle();
    expect([field(), names()]).toEqual([null, ['Par titre']]);
    await click(headerButton('+ Nouvelle vue'));
    await type(field()!, 'Par année');
    field()!.blur();
    await settle();
    expect([field(), names()]).toEqual([null, ['Par titre', 'Par année']]);
    layoutStore.closePanel();
    world.refuse = ['create_object_type_view'];
    const refusing = await screen('t-livre', world);
    await click(headerButton('+ Nouvelle vue'));
    await type(field()!, ' Par genre ');
    await press(field()!, 'Enter');
    await settle();
    expect([field()?.value, refusing.sent('create_object_type_view').length, layoutStore.panelOpen]).toEqual([' Par genre ', 1, false]);
    expect(toasts()[0]).toContain('refusé : create_object_type_view');
  });

  it('makes an object at each press once the last is made; a refused one opens nothing and reads nothing again', async () => {
    const made = await screen('t-livre', { objects: { 't-livre': [] } });
    for (let i = 0; i < 2; i += 1) {
      await click(headerButton('+ Nouvel objet'));
      await settle();
    }
    expect(made.sent('create_object')).toHaveLength(2);
    cleanup();
    quietErrors();
    workspaceStore.clearPendingTitleFocus();
    const { sent } = await screen('t-livre', { objects: { 't-livre': [] }, refuse: ['create_object'] });
    const reads = sent('list_objects_by_type').length;
    const shown = workspaceStore.activeSurface;
    await click(headerButton('+ Nouvel objet'));
    await settle();
    expect([sent('create_object').length, sent('list_objects_by_type').length, workspaceStore.pendingTitleFocus || null, workspaceStore.activeSurface.kind]).toEqual([
      1,
      reads,
      null,
      shown.kind
    ]);
    expect(toasts()[0]).toContain('refusé : create_object');
  });

  it('exports from its menu, which closes, and opens the schema in the side panel', async () => {
    layoutStore.closePanel();
    const { sent } = await screen('t-livre');
    await click(query('.export-wrap > button'));
    await click(buttonByText('Exporter en CSV…'));
    await settle();
    expect(document.querySelector('.export-menu')).toBeNull();
    expect(sent('save_text_file').map((call) => (call.payload as { fileName: string }).fileName)).toEqual(['Livre.csv']);
    await click(headerButton('Modifier le schéma'));
    expect([layoutStore.panelOpen, layoutStore.panelOverride]).toEqual([true, { kind: 'type-schema', objectTypeId: 't-livre' }]);
  });

  it("the icon's picker sets the colour and closes on a press outside it", async () => {
    const { sent } = await screen('t-livre');
    await click(query('button.type-icon-button'));
    await iconPicker.load();
    await settle();
    await click(query('.appearance-popover button.random'));
    await click(buttonByText('Icônes', query('.appearance-popover')));
    await click(query('.appearance-popover button.color-button'));
    await click([...document.querySelectorAll<HTMLButtonElement>('.appearance-popover .color-menu button.swatch-button')][1]);
    await settle();
    expect(sent('update_object_type').map((call) => Object.keys((call.payload as { update: object }).update))).toEqual([['icon'], ['color']]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settle();
    expect(document.querySelector('.appearance-popover')).toBeNull();
  });
});

it('"Annuler" in a new property\'s editor takes its draft row away and creates nothing', async () => {
  const { sent } = await screen('t-livre', { definitions: [nativeDefinition('d1', 't-livre', 'Auteur')] });
  await click(query('button.add-property'));
  await settle();
  await click(buttonByText('Annuler', query('[aria-label="Définition de la propriété"]')));
  await settle();
  expect([document.querySelectorAll('tr.is-draft').length, document.querySelector('[aria-label="Définition de la propriété"]')]).toEqual([0, null]);
  cleanup();
  await settle();
  expect(sent('upsert_property_definition')).toHaveLength(0);
});

it('"+ Ajouter une propriété" shows a draft row and its editor, and creates it on close', async () => {
  const { sent } = await screen('t-livre', { definitions: [nativeDefinition('d1', 't-livre', 'Auteur')] });
  await click(query('button.add-property'));
  await settle();
  expect(document.querySelectorAll('tr.is-draft')).toHaveLength(1);
  expect(sent('upsert_property_definition')).toHaveLength(0);
  cleanup();
  await settle();
  expect(sent('upsert_property_definition')).toHaveLength(1);
});

describe('TypeSchemaPanel', () => {
  it('says when a type has nothing to lend', async () => {
    await screen(
      't-livre',
      {
        types: [nativeType('t-livre', 'Livre', 'Livres'), nativeType('t-roman', 'Roman', 'Romans')],
        definitions: [nativeDefinition('d1', 't-livre', 'Auteur'), nativeDefinition('d2', 't-roman', 'AUTEUR')]
      },
      TypeSchemaPanel
    );
    const select = query<HTMLSelectElement>('select');
    select.value = 't-roman';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(query('p.empty').textContent).toBe("« Roman » n'a aucune propriété manquante ici.");
  });

  it('copies the properties left checked: one unchecked and checked again goes, one unchecked stays', async () => {
    const { sent } = await screen(
      't-livre',
      {
        types: [nativeType('t-livre', 'Livre', 'Livres'), nativeType('t-roman', 'Roman', 'Romans')],
        definitions: [nativeDefinition('d1', 't-roman', 'Genre'), nativeDefinition('d2', 't-roman', 'Prix', 'number', 'single', 1)],
        answers: { copy_property_definitions: () => [] }
      },
      TypeSchemaPanel
    );
    const select = query<HTMLSelectElement>('select');
    select.value = 't-roman';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    const [genre, prix] = document.querySelectorAll<HTMLInputElement>('.copy-list input[type="checkbox"]');
    await click(genre);
    await click(genre);
    await click(prix);
    expect([genre.checked, prix.checked]).toEqual([true, false]);
    const copy = query<HTMLButtonElement>('button.copy-button');
    expect(copy.textContent?.trim()).toBe('Copier 1 propriété(s)');
    await click(copy);
    await settle();
    expect(sent('copy_property_definitions').map((call) => call.payload)).toEqual([{ definitionIds: ['d1'], targetTypeId: 't-livre' }]);
  });

  it.each<[string, string, boolean, boolean]>([
    ['a built-in type', 'page', false, false],
    ['a type, to a viewer', 't-livre', true, false],
    ['a type, to an editor', 't-livre', false, true]
  ])('offers the edits of %s only where the screen allows them', async (_, typeId, viewer, editable) => {
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(viewer);
    const definitions = [nativeDefinition('d1', typeId, 'Auteur', 'text', 'single', 0), nativeDefinition('d2', typeId, 'Année', 'number', 'single', 1)];
    const { sent } = await screen(typeId, { definitions: [...definitions, nativeDefinition('d3', 't-roman', 'Genre')], types: [
      nativeType('page', 'Page', 'Pages', true), nativeType('t-livre', 'Livre', 'Livres'), nativeType('t-roman', 'Roman', 'Romans')
    ] }, TypeSchemaPanel);
    for (const label of ['Nom du Type', 'Pluriel du Type']) {
      const input = query<HTMLInputElement>(`input[aria-label="${label}"]`);
      expect(input.readOnly).toBe(!editable);
    }
    expect(document.querySelector('select[aria-label="Reprendre les propriétés de…"]') !== null).toBe(editable);
    // The types to take properties from are the others, never the one shown.
    if (editable) expect([...query<HTMLSelectElement>('select[aria-label="Reprendre les propriétés de…"]').options].map((o) => o.textContent)).toEqual(['— Choisir un Type —', 'Roman']);
    expect([...document.querySelectorAll<HTMLButtonElement>('.prop-row .arrow')].map((arrow) => arrow.disabled)).toEqual(
      editable ? [true, false, false, true] : [true, true, true, true]
    );
    await click(query('.prop-row .prop-name'));
    expect(document.querySelector('[role="dialog"] button.danger') !== null).toBe(editable);
    const required = [...document.querySelectorAll<HTMLLabelElement>('[role="dialog"] label.check')].find((label) => label.textContent?.includes('Obligatoire'))!;
    expect(required.querySelector('input')!.disabled).toBe(!editable);
    if (!editable) expect(sent('rename_object_type')).toEqual([]);
  });

  it('removes a property from its editor, after the count', async () => {
    const { sent } = await screen('t-livre', { definitions: [nativeDefinition('d1', 't-livre', 'Auteur')], usage: 0 }, TypeSchemaPanel);
    await click(query('.prop-row .prop-name'));
    expect(await removeFromEditor('Supprimer')).toBe('Retirer « Auteur » — aucun objet concerné.');
    expect([sent('remove_property_definition').map((call) => call.payload), document.querySelector('[aria-label="Définition de la propriété"]')]).toMatchObject([
      [{ id: 'd1', mode: 'delete' }],
      null
    ]);
  });

  it('shows the stored name again after a refused rename, and sends nothing for blanks', async () => {
    const { sent } = await screen('t-livre', { refuseRename: true }, TypeSchemaPanel);
    const input = query<HTMLInputElement>('input[aria-label="Nom du Type"]');
    for (const typed of ['   ', 'Roman']) {
      input.focus();
      input.value = typed;
      input.blur();
      await settle();
      expect(input.value).toBe('Livre');
    }
    expect(sent('rename_object_type')).toHaveLength(1);
  });
});
