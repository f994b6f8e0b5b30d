import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { changeTypeDialog, confirmDialog } from '../dialogs/lazy-dialogs';
import type { ObjectRecord } from '$lib/api/records';
import { versionsStore } from '$lib/editor/history/versions';
import { favoritesStore } from '$lib/stores/favorites.svelte';
import { homeScreen } from '$lib/stores/home.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { objectContextMenu } from '$lib/ui/object-context-menu.svelte';
import { cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import CollectionBody from '$lib/views/layouts/CollectionBody.svelte';
import ObjectContextMenu from './ObjectContextMenu.svelte';
import SurfaceToolbar from './SurfaceToolbar.svelte';
import LazyObjectActionsMenu from './LazyObjectActionsMenu.svelte';
import { objectActionsMenu } from './lazy-actions';
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

const rawObject = (id: string, type: string, name: string, over: Record<string, unknown> = {}) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: null, updated_by: null, ...over
});
const rawEntry = (id: string, name: string, parent: string | null, type: string | null, position = 0) => ({
  id, name, entry_kind: type ? 'object' : 'folder', parent_entry_id: parent, position, icon: null, object_type_id: type, is_template: false
});
const rawType = (id: string, name: string, builtIn = false) => ({
  id, name, plural_name: `${name}s`, icon: null, color: 'red', is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null
});

let transport: ReturnType<typeof tableTransport>;
let templateAnswer: () => unknown;
let planAnswer: () => unknown;
let refuseMove = false;
let entries: ReturnType<typeof rawEntry>[] = [];
const emptyPlan = { object_id: 'a', target_type_id: 'book', carried: [], convertible: [], localized: [], emptied: [], absorbed: [] };
const planEntry = (name: string, kind: string, target: string) => ({
  definition_id: `d-${name}`, name, value_kind: kind, container_kind: 'single', target_definition_id: null, target_value_kind: target, target_name: null
});
const sent = (command: string) => transport.calls.filter((call) => call.command === command).map((call) => call.payload);
const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);

beforeEach(async () => {
  workspaceStore.reset();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  planAnswer = () => emptyPlan;
  refuseMove = false;
  entries = [rawEntry('f', 'Dossier', null, null), rawEntry('a', 'Note', 'f', 'page'), rawEntry('g', 'Sous-dossier', 'a', null), rawEntry('w', 'Plan', null, 'whiteboard'), rawEntry('b', 'Autre', null, 'page', 1)];
  templateAnswer = () => ({ properties_added: 2, relations_added: 0, tags_added: 0, content_applied: true });
  transport = tableTransport({
    get_profile: () => ({ id: 'me' }),
    list_object_types: () => [rawType('page', 'Page', true), rawType('whiteboard', 'Whiteboard', true), rawType('task', 'Tâche', true), rawType('book', 'Livre')],
    list_all_property_definitions: () => [],
    list_all_objects: () => [
      rawObject('a', 'page', 'Note'),
      rawObject('w', 'whiteboard', 'Plan'),
      rawObject('k', 'task', 'Tâche 1'),
      rawObject('m', 'page', 'Modèle — Note', { is_template: true, template_target_type_id: 'page' })
    ],
    list_tree_entries: () => entries,
    list_favorites: () => [],
    add_favorite: () => null,
    move_tree_entry: (payload) => {
      const { id, parentEntryId } = payload as { id: string; parentEntryId: string | null };
      if (refuseMove) throw 'refusé';
      entries = entries.map((entry) => (entry.id === id ? { ...entry, parent_entry_id: parentEntryId } : entry));
    },
    place_object_in_tree: (payload) => {
      const { objectId, parentEntryId } = payload as { objectId: string; parentEntryId: string | null };
      entries = [...entries, rawEntry(objectId, objectId, parentEntryId, 'task')];
    },
    apply_template: () => templateAnswer(),
    list_property_definitions_for_object: () => [],
    list_property_values: () => [],
    list_relations_resolved_for_object: () => [],
    get_object: () => null,
    move_tree_entry_to_trash: () => null,
    list_objects_by_type: () => [],
    list_property_values_by_type: () => [],
    list_relations_resolved_by_type: () => [],
    plan_type_change: () => planAnswer(),
    set_object_type: () => ({ carried: [1, 2], converted: [1], localized: [], emptied: [], absorbed: [] })
  });
  setTransport(transport);
  await objectTypeStore.load();
  await workspaceStore.reloadTree();
  await workspaceStore.reloadAll();
  await favoritesStore.load('ws');
});
afterEach(() => {
  cleanup();
  objectContextMenu.close();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const toolbarLabels = () => [...document.querySelectorAll('.surface-toolbar button, .surface-toolbar .readonly-badge')].map((el) => el.getAttribute('aria-label') ?? el.textContent?.trim());
/** Under fake timers: let the effects and the due timers run (settle() waits on a real timer). */
async function step(ms = 0) {
  flushSync();
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
}
const menuLabels = () => [...document.querySelectorAll('.popover [role="menuitem"]')].map((el) => el.querySelector('.label')?.textContent);

describe('surface toolbar', () => {
  // The menu of ⋯ has arrived, as with the page's preload (its first press before that: below).
  beforeAll(async () => void (await objectActionsMenu.load()));

  it('a press on ⋯ before its menu has arrived opens the menu once it has, the focus on its first item', async () => {
    workspaceStore.openObject('a');
    const part = lazyPart(() => import('./ObjectActionsMenu.svelte'));
    render(LazyObjectActionsMenu, { objectId: 'a', part });
    expect(part.component).toBeNull();
    await click(query('.menu-button'));
    for (let i = 0; i < 20 && !document.querySelector('.popover'); i++) await settle();
    expect(menuLabels()).toEqual(['Ranger dans la sidebar', 'Changer de Type', 'Enregistrer comme modèle', 'Appliquer un modèle…', 'Mettre à la corbeille']);
    expect(document.activeElement?.getAttribute('role')).toBe('menuitem');
    expect(query('.menu-button').getAttribute('aria-expanded')).toBe('true');
  });

  const all = ['Masquer la barre latérale', 'Ajouter aux favoris', 'Informations sur le document', "Plus d'options", 'Partager', 'Afficher le panneau latéral'];
  it.each<[string, () => void, boolean, string[], string[] | null]>([
    ['a page', () => workspaceStore.openObject('a'), false, all, ['Ranger dans la sidebar', 'Changer de Type', 'Enregistrer comme modèle', 'Appliquer un modèle…', 'Mettre à la corbeille']],
    ['a task', () => workspaceStore.openObject('k'), false, all, ['Ranger dans la sidebar', 'Mettre à la corbeille']],
    ['a template', () => workspaceStore.openObject('m'), false, all, ['Changer de Type', 'Mettre à la corbeille']],
    ['a whiteboard', () => workspaceStore.openWhiteboard('w'), false, ['Masquer la barre latérale', 'Afficher le panneau latéral'], null],
    ['the trash', () => workspaceStore.openTrash(), false, ['Masquer la barre latérale', 'Afficher le panneau latéral'], null],
    ['a page behind the home', () => (workspaceStore.openObject('a'), homeScreen.show()), false, all, ['Ranger dans la sidebar', 'Changer de Type', 'Enregistrer comme modèle', 'Appliquer un modèle…', 'Mettre à la corbeille']],
    ['a page for a viewer', () => workspaceStore.openObject('a'), true, ['Masquer la barre latérale', 'Ajouter aux favoris', 'Informations sur le document', 'Lecture seule', 'Partager', 'Afficher le panneau latéral'], null]
  ])('over %s', async (_case, show, viewer, labels, menu) => {
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(viewer);
    show();
    render(SurfaceToolbar, {});
    await settle();
    expect(toolbarLabels()).toEqual(labels);
    if (!menu) return;
    await click(query('.menu-button'));
    expect(menuLabels()).toEqual(menu);
  });

  it('toggles the favourite, with its pressed state', async () => {
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.tool.favorite'));
    await settle();
    expect(sent('add_favorite')).toEqual([{ workspaceId: 'ws', objectId: 'a' }]);
    expect(query('.tool.favorite').getAttribute('aria-pressed')).toBe('true');
    expect(query('.tool.favorite').getAttribute('aria-label')).toBe('Retirer des favoris');
  });

  it('the information button opens the panel on the properties, the toggles follow the layout', async () => {
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    if (layoutStore.panelOpen) layoutStore.closePanel();
    await click(query('[aria-label="Informations sur le document"]'));
    expect([layoutStore.panelOpen, layoutStore.activeTab('object', '')]).toEqual([true, 'properties']);
    expect(query('[aria-label="Masquer le panneau latéral"]').classList.contains('active')).toBe(true);
    const collapsed = layoutStore.sidebarCollapsed;
    await click(query('.tool'));
    expect(layoutStore.sidebarCollapsed).toBe(!collapsed);
    expect(query('.tool').getAttribute('title')).toBe(collapsed ? 'Masquer la sidebar (Ctrl+Tab)' : 'Afficher la sidebar (Ctrl+Tab)');
    layoutStore.toggleSidebar();
    layoutStore.closePanel();
  });

  it('⋯ is disabled while the history previews this object', async () => {
    vi.spyOn(versionsStore, 'preview', 'get').mockReturnValue({ targetId: 'a' } as never);
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    expect(query<HTMLButtonElement>('.menu-button').disabled).toBe(true);
  });

  it('Escape closes the menu and gives the focus back to ⋯', async () => {
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    const button = query<HTMLButtonElement>('.menu-button');
    button.focus();
    await click(button);
    expect(document.activeElement?.getAttribute('role')).toBe('menuitem');
    await press(document.activeElement!, 'ArrowDown');
    expect(document.activeElement?.textContent).toContain('Changer de Type');
    await press(document.activeElement!, 'Escape');
    expect(document.querySelector('.popover')).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it('hovering "place" shows the destinations; another item closes them 200 ms later', async () => {
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.menu-button'));
    vi.useFakeTimers();
    const items = [...document.querySelectorAll<HTMLElement>('.popover [role="menuitem"]')];
    items[0].dispatchEvent(new PointerEvent('pointerenter'));
    await step();
    // The object's own subtree (the sub-folder under it) is not offered.
    expect([...document.querySelectorAll('.submenu [role="menuitem"]')].map((el) => el.textContent?.trim())).toEqual(['Racine', 'Dossier', 'Autre']);
    items[1].dispatchEvent(new PointerEvent('pointerenter'));
    await step(150);
    expect(document.querySelector('.submenu')).not.toBeNull();
    query('.submenu').dispatchEvent(new PointerEvent('pointerenter'));
    await step(300);
    expect(document.querySelector('.submenu')).not.toBeNull();
    query('.submenu').dispatchEvent(new PointerEvent('pointerleave'));
    await step(199);
    expect(document.querySelector('.submenu')).not.toBeNull();
    await step(1);
    expect(document.querySelector('.submenu')).toBeNull();
  });

  it.each([
    [false, ['success: Rangé dans « Autre »']],
    [true, ['error: refusé']]
  ])('placing moves the entry, closes the menu and says where (refused: %s)', async (refused, said) => {
    refuseMove = refused;
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.menu-button'));
    vi.useFakeTimers();
    document.querySelector<HTMLElement>('.popover [role="menuitem"]')!.dispatchEvent(new PointerEvent('pointerenter'));
    await step();
    vi.useRealTimers();
    const autre = [...document.querySelectorAll<HTMLElement>('.submenu [role="menuitem"]')].find((el) => el.textContent?.trim() === 'Autre')!;
    await click(autre);
    await settle();
    expect(sent('move_tree_entry')).toEqual([{ id: 'a', parentEntryId: 'b' }]);
    expect(document.querySelector('.popover')).toBeNull();
    expect(toasts()).toEqual(said);
  });

  it.each([
    [{ properties_added: 2, relations_added: 0, tags_added: 0, content_applied: true }, 'success: Modèle appliqué : 2 propriétés, le texte ajoutés.'],
    [{ properties_added: 0, relations_added: 0, tags_added: 1, content_applied: false }, 'success: Modèle appliqué : 1 tag ajouté.']
  ])('applies a template and tells what it added (%j)', async (answer, toast) => {
    templateAnswer = () => answer;
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.menu-button'));
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('Appliquer un modèle'))!);
    expect([...document.querySelectorAll('.picker [role="menuitem"]')].map((el) => el.textContent?.trim())).toEqual(['Modèle — Note']);
    await click(query('.picker [role="menuitem"]'));
    await settle();
    expect(sent('apply_template')).toMatchObject([{ templateId: 'm', targetObjectId: 'a' }]);
    expect(document.querySelector('.picker')).toBeNull();
    expect(toasts()).toEqual([toast]);
  });
});

describe('trashing an object', () => {
  it('from the ⋯ menu: the profile as author, and the toasts of the entry that moved up and of the trash', async () => {
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.menu-button'));
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('Mettre à la corbeille'))!);
    await settle();
    expect(sent('move_tree_entry_to_trash')).toEqual([{ entryId: 'a', deletedBy: 'me' }]);
    expect(toasts()).toEqual(["info: L'élément rangé dessous a remonté d'un niveau.", 'success: « Note » mis à la corbeille']);
  });

  it('from the ⋯ menu: an object with nothing under it tells only of the trash', async () => {
    entries = entries.filter((entry) => entry.id !== 'g');
    await workspaceStore.reloadTree();
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.menu-button'));
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('Mettre à la corbeille'))!);
    await settle();
    expect(toasts()).toEqual(['success: « Note » mis à la corbeille']);
  });

  it('from a row menu: the type’s objects are reloaded after', async () => {
    render(ObjectContextMenu, {});
    objectContextMenu.open('a', 10, 10);
    await settle();
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('corbeille'))!);
    await settle();
    expect(sent('move_tree_entry_to_trash')).toHaveLength(1);
    expect(sent('list_objects_by_type')).toEqual([{ objectTypeId: 'page' }]);
    expect(toasts()).toEqual(["info: L'élément rangé dessous a remonté d'un niveau.", 'success: « Note » mis à la corbeille']);
  });
});

describe('changing the type from the ⋯ menu', () => {
  // The picker and its confirmation arrive when first opened, as after the page's preload here.
  beforeAll(async () => void (await Promise.all([changeTypeDialog.load(), confirmDialog.load()])));

  async function chooseBook() {
    workspaceStore.openObject('a');
    render(SurfaceToolbar, {});
    await click(query('.menu-button'));
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('Changer de Type'))!);
    expect([...document.querySelectorAll('.picker [role="menuitem"]')].map((el) => el.textContent?.trim())).toEqual(['Livre']);
    await click(query('.picker [role="menuitem"]'));
    await settle();
  }

  it('an empty plan is applied without a dialog', async () => {
    await chooseBook();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(sent('set_object_type')).toMatchObject([{ objectId: 'a', objectTypeId: 'book', conversions: [] }]);
    expect(toasts()).toEqual(['success: Type changé pour « Livre » — 2 valeurs reprises, 1 convertie']);
  });

  it('a plan to tell is confirmed with the checked conversions, once', async () => {
    planAnswer = () => ({ ...emptyPlan, carried: [planEntry('Statut', 'text', 'text')], convertible: [planEntry('Taille', 'text', 'number')] });
    await chooseBook();
    const dialog = query('[role="alertdialog"]');
    expect(query('h2', dialog).textContent).toBe('Changer le Type pour « Livre » ?');
    expect(query('.recap', dialog).textContent).toContain('Reprises : Statut — même nom, même nature.');
    expect(query('.conversion', dialog).textContent?.trim()).toBe('Taille — Texte → Nombre');
    expect(sent('set_object_type')).toHaveLength(0);
    await click(query('.conversion input', dialog));
    const confirm = query<HTMLButtonElement>('.btn-confirm', dialog);
    expect(confirm.textContent).toBe('Changer de Type');
    expect(confirm.classList.contains('danger')).toBe(false);
    confirm.click();
    confirm.click();
    await settle();
    expect(sent('set_object_type')).toMatchObject([{ objectId: 'a', objectTypeId: 'book', conversions: ['d-Taille'] }]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(toasts()).toEqual(['success: Type changé pour « Livre » — 2 valeurs reprises, 1 convertie']);
  });
});

describe('object context menu', () => {
  const objects: ObjectRecord[] = [
    { id: 'a', objectTypeId: 'page', name: 'Note', icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null }
  ];

  it('opens at a collection row’s right click, and Escape gives the focus back', async () => {
    render(ObjectContextMenu, {});
    const { target } = render(CollectionBody, { viewType: 'list', objects });
    await settle();
    const row = query<HTMLElement>('[data-object-id="a"]', target);
    row.focus();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 });
    row.dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(query('.popover').getAttribute('aria-label')).toBe('Actions sur cet objet');
    expect(menuLabels()).toEqual(["Ranger l'objet dans la sidebar", 'Changer le type', "Renommer l'objet", "Ajouter l'objet aux favoris", "Mettre l'objet à la corbeille"]);
    await press(document.activeElement!, 'Escape');
    expect(document.querySelector('.popover')).toBeNull();
    expect(objectContextMenu.target).toBeNull();
    expect(document.activeElement).toBe(row);
  });

  it('an object outside the tree is placed, not moved', async () => {
    render(ObjectContextMenu, {});
    objectContextMenu.open('k', 10, 10);
    await settle();
    expect(menuLabels()).toEqual(["Ranger l'objet dans la sidebar", "Renommer l'objet", "Ajouter l'objet aux favoris", "Mettre l'objet à la corbeille"]);
    // Chosen from the keyboard: the destinations open and take the focus.
    await press(document.activeElement!, 'Enter');
    query<HTMLElement>('.popover [role="menuitem"]').click();
    await settle();
    expect(document.activeElement?.textContent?.trim()).toBe('Racine');
    await click(document.activeElement!);
    await settle();
    expect(sent('place_object_in_tree')).toMatchObject([{ objectId: 'k', parentEntryId: null }]);
    expect(sent('move_tree_entry')).toEqual([]);
    expect(objectContextMenu.target).toBeNull();
    expect(toasts()).toEqual(['success: Rangé dans « Racine »']);
  });

  it('a viewer gets the favourite only', async () => {
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(true);
    render(ObjectContextMenu, {});
    objectContextMenu.open('a', 10, 10);
    await settle();
    expect(menuLabels()).toEqual(["Ajouter l'objet aux favoris"]);
  });

  it('renaming opens the object with its title to edit', async () => {
    render(ObjectContextMenu, {});
    objectContextMenu.open('a', 10, 10);
    await settle();
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('Renommer'))!);
    expect(objectContextMenu.target).toBeNull();
    expect(workspaceStore.activeObjectId).toBe('a');
    expect(workspaceStore.pendingTitleFocus).toBe('a');
  });

  it.each<[string, () => Promise<unknown>]>([
    ['Escape', () => press(document.activeElement ?? document.body, 'Escape')],
    ['a click outside', () => click(document.body)]
  ])('the type mode shows the changeable types but the current one, stays open at a click inside it, and %s closes it', async (_case, close) => {
    render(ObjectContextMenu, {});
    objectContextMenu.open('a', 10, 10);
    await settle();
    await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((el) => el.textContent?.includes('Changer le type'))!);
    expect(document.querySelector('.popover')).toBeNull();
    expect([...document.querySelectorAll('.type-picker-anchor [role="menuitem"]')].map((el) => el.textContent?.trim())).toEqual(['Livre']);
    await settle();
    await click(query('.type-picker-anchor'));
    expect(document.querySelector('.type-picker-anchor')).not.toBeNull();
    await close();
    expect(document.querySelector('.type-picker-anchor')).toBeNull();
    expect(objectContextMenu.target).toBeNull();
  });
});
