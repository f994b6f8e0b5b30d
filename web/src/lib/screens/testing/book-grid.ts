// For the DOM tests of a Type's grid: one book, Dune, of the Type « Livre »,
// as the native side answers its reads, and the Type's screen drawn over it.
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { tagStore } from '$lib/stores/tags.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, render, settle, type Mounted } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import ObjectTypeScreen from '../object-type/ObjectTypeScreen.svelte';
import ObjectContextMenu from '../toolbar/ObjectContextMenu.svelte';

const rawType = (id: string, name: string, builtIn = false) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: ''
});

/** The books' Type as the native side answers it, with `fields` changed. */
export const rawLivre = (fields: Record<string, unknown> = {}) => ({ ...rawType('t-livre', 'Livre'), ...fields });

export const rawBook = { id: 'o1', object_type_id: 't-livre', name: 'Dune', icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: null, updated_by: null };
export const bookRecord: ObjectRecord = { id: 'o1', objectTypeId: 't-livre', name: 'Dune', icon: null, isTemplate: false, templateTargetTypeId: null,
  createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null };

/** A property of the books as the native side lists it. */
export const bookProperty = (id: string, name: string, valueKind: string, position: number, selectOptions: string[] = []) => ({
  id, object_type_id: 't-livre', owner_object_id: null, name, value_kind: valueKind, container_kind: 'single',
  is_required: false, is_shown_in_header: true, default_value: null, select_options: selectOptions, allowed_object_type_ids: [], position
});

/** The reads of the book's world: its Type, its properties and the values `values` gives at each read. */
export const bookReads = (definitions: unknown[], values: () => unknown[]): Record<string, CommandHandler> => ({
  get_profile: () => ({ id: 'p-1' }),
  list_object_types: () => [rawType('page', 'Page', true), rawLivre()],
  list_all_property_definitions: () => definitions,
  list_objects_by_type: () => [rawBook],
  list_property_values_by_type: values,
  list_property_values: values,
  list_relations_resolved_by_type: () => [],
  list_object_type_views: () => [],
  list_incomplete_objects_for_type: () => [],
  list_templates: () => [],
  list_tree_entries: () => [],
  get_tree: () => [],
  list_tags: () => [],
  list_tags_by_object: () => ({})
});

/** The Type's screen of the books, with its menus, once its grid holds the book. */
export async function bookGrid(): Promise<Mounted> {
  render(ObjectContextMenu, {});
  const screen = render(ObjectTypeScreen, { objectTypeId: 't-livre' });
  for (let i = 0; i < 20 && !document.querySelector('.list-row'); i += 1) await settle();
  return screen;
}

/** The page's stores over `table`, the book's values read. */
export async function enterBookWorld(table: Record<string, CommandHandler>): Promise<void> {
  setTransport(tableTransport(table));
  workspaceStore.reset();
  activeWorkspace.markReady('ws-1');
  await objectTypeStore.load();
  await workspaceStore.loadValuesOf('o1');
}

/** Takes down what a test drew and said, and the workspace. */
export function leaveBookWorld(): void {
  cleanup();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  // A tag made by one test is no name taken for the next.
  tagStore.reset();
  activeWorkspace.markClosed();
  setTransport(null);
}
