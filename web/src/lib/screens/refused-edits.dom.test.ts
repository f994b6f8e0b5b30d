import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import ToastList from '$lib/ui/ToastList.svelte';
import IconUploadPanel from '$lib/ui/icon-picker/IconUploadPanel.svelte';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import CollectionBody from '$lib/views/layouts/CollectionBody.svelte';
import ObjectTypeScreen from './object-type/ObjectTypeScreen.svelte';
import TagBar from './sheet/TagBar.svelte';
import ObjectContextMenu from './toolbar/ObjectContextMenu.svelte';

// An edit the native side refuses where the user made it: another member
// removed the object meanwhile, or the copy turned out to be a reader's. The
// refusal's own sentence is shown, and the field holds what was typed, ready
// to be sent again.

const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';

const rawType = (id: string, name: string, builtIn = false) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: ''
});
const rawDefinition = { id: 'author', object_type_id: 't-livre', owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
  is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: [], position: 0 };
const rawGenre = { ...rawDefinition, id: 'genre', name: 'Genre', value_kind: 'single_select', select_options: ['Roman'], position: 1 };
const rawObject = { id: 'o1', object_type_id: 't-livre', name: 'Dune', icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: null, updated_by: null };
const record: ObjectRecord = { id: 'o1', objectTypeId: 't-livre', name: 'Dune', icon: null, isTemplate: false, templateTargetTypeId: null,
  createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null };
const storedValue = [{ object_id: 'o1', property_definition_id: 'author', value: '"Herbert"' }];

// No refusal: the command answers as the native side does when it saves.
// `held`: the answers wait for it.
let refusal = '';
let held: Promise<void> | null = null;
const refusedOr = (answer: unknown = null) => {
  const now = () => {
    if (refusal) throw refusal;
    return answer;
  };
  return () => (held ? held.then(now) : now());
};
const rawView = { id: 'v-new', object_type_id: 't-livre', name: 'Frank Herbert', view_kind: 'table', config: '{}', position: 0 };

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  setTransport(
    tableTransport({
      get_profile: () => ({ id: 'p-1' }),
      list_object_types: () => [rawType('page', 'Page', true), rawType('t-livre', 'Livre')],
      list_all_property_definitions: () => [rawDefinition, rawGenre],
      list_objects_by_type: () => [rawObject],
      list_property_values_by_type: () => storedValue,
      list_property_values: () => storedValue,
      list_relations_resolved_by_type: () => [],
      list_object_type_views: () => [],
      list_incomplete_objects_for_type: () => [],
      list_templates: () => [],
      list_tree_entries: () => [],
      get_tree: () => [],
      list_tags: () => [],
      list_tags_by_object: () => ({}),
      set_property_value: refusedOr(),
      rename_object: refusedOr(),
      create_object_type_view: refusedOr(rawView),
      create_tag: refusedOr({ id: 'tag-new', name: 'Frank Herbert', color: null }),
      attach_tag: () => null,
      upsert_property_definition: refusedOr(),
      count_definition_usage: () => 1,
      insert_asset_from_bytes: refusedOr()
    })
  );
  workspaceStore.reset();
  activeWorkspace.markReady('ws-1');
  await objectTypeStore.load();
  await workspaceStore.loadValuesOf('o1');
  render(ToastList, {});
});
afterEach(() => {
  held = null;
  cleanup();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  activeWorkspace.markClosed();
  setTransport(null);
  vi.restoreAllMocks();
});

const shown = () => [...document.querySelectorAll('.toast-container .toast-message')].map((message) => message.textContent);

async function typeScreen() {
  render(ObjectContextMenu, {});
  render(ObjectTypeScreen, { objectTypeId: 't-livre' });
  for (let i = 0; i < 20 && !document.querySelector('.list-row'); i += 1) await settle();
}

/** Types `typed` in the author cell and leaves it with Enter; answers the field then shown. */
async function editCell(cell: HTMLElement, typed: string): Promise<HTMLInputElement | null> {
  cell.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await settle();
  const input = query<HTMLInputElement>('input', cell);
  await type(input, typed);
  await press(input, 'Enter');
  await settle();
  await settle();
  return cell.querySelector<HTMLInputElement>('input');
}

/** Opens the rename of the grid's row from its menu; answers its field. */
async function renameInGrid(): Promise<HTMLInputElement> {
  query('.list-row').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 }));
  await settle();
  await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.trim() === "Renommer l'objet")!);
  return query<HTMLInputElement>('input.object-name-input');
}

// `saved`: the field once the edit is saved, closed (null) or emptied for the next entry.
const screens: { screen: string; gone: string | null; saved?: ''; edit: (typed: string) => Promise<HTMLInputElement | null> }[] = [
  {
    screen: "a value in the Type screen's grid",
    gone: 'Objet introuvable : « o1 ».',
    edit: async (typed) => {
      await typeScreen();
      return editCell(query('.list-row .object-value'), typed);
    }
  },
  {
    screen: "a value in a view's table",
    gone: 'Objet introuvable : « o1 ».',
    edit: async (typed) => {
      const { target } = render(CollectionBody, { viewType: 'table', objects: [record] });
      await settle();
      return editCell(target.querySelectorAll<HTMLElement>('tr[data-object-id="o1"] td')[1].firstElementChild as HTMLElement, typed);
    }
  },
  {
    screen: "a rename in the Type screen's grid",
    gone: 'Objet introuvable : « o1 ».',
    edit: async (typed) => {
      await typeScreen();
      const input = await renameInGrid();
      input.value = typed;
      await press(input, 'Enter');
      input.blur();
      await settle();
      await settle();
      return document.querySelector<HTMLInputElement>('input.object-name-input');
    }
  },
  {
    screen: "a new view's name in the Type screen",
    gone: 'Type introuvable : « t-livre ».',
    edit: async (typed) => {
      await typeScreen();
      await click([...document.querySelectorAll('.header-actions button')].find((button) => button.textContent?.trim() === '+ Nouvelle vue')!);
      await type(query<HTMLInputElement>('input.new-view-name'), typed);
      await press(query('input.new-view-name'), 'Enter');
      await settle();
      return document.querySelector<HTMLInputElement>('input.new-view-name');
    }
  },
  {
    screen: "a property's name in the Type screen",
    gone: 'Type introuvable : « t-livre ».',
    edit: async (typed) => {
      await typeScreen();
      const cell = query('tr[data-definition-id="author"] td.name');
      await click(query('button', cell));
      await type(query<HTMLInputElement>('input', cell), typed);
      await press(query('input', cell), 'Enter');
      await settle();
      await settle();
      return cell.querySelector<HTMLInputElement>('input');
    }
  },
  {
    screen: "an option typed for a property in the Type screen",
    gone: 'Type introuvable : « t-livre ».',
    saved: '',
    edit: async (typed) => {
      await typeScreen();
      await click(query('button[aria-label="Modifier la propriété Genre"]'));
      await click(query('button[data-constraints]'));
      await type(query<HTMLInputElement>('input.new-option'), typed);
      await press(query('input.new-option'), 'Enter');
      await settle();
      await settle();
      return document.querySelector<HTMLInputElement>('input.new-option');
    }
  },
  {
    screen: "a new tag's name on an object",
    // A tag's creation names no object: only the copy's role refuses it.
    gone: null,
    edit: async (typed) => {
      render(TagBar, { objectId: 'o1' });
      await settle();
      await click(query('.tag-add'));
      await type(query<HTMLInputElement>('.tag-search'), typed);
      await press(query('.tag-search'), 'Enter');
      await settle();
      await settle();
      return document.querySelector<HTMLInputElement>('.tag-search');
    }
  }
];

describe('an edit refused where it was made', () => {
  const cases = screens.flatMap(({ screen, gone, edit }) => [READ_ONLY, gone ?? []].flat().map((sentence) => ({ screen, edit, sentence })));
  it.each(cases)('$screen, refused « $sentence », keeps what was typed', async ({ edit, sentence }) => {
    refusal = sentence;
    const field = await edit('Frank Herbert');
    expect(shown()).toEqual([sentence]);
    expect(field?.value).toBe('Frank Herbert');
  });
});

describe('an edit refused once its field was opened again', () => {
  it("a rename in the Type screen's grid keeps what is typed there now", async () => {
    refusal = READ_ONLY;
    let answer = () => {};
    held = new Promise<void>((resolve) => (answer = resolve));
    await typeScreen();
    const input = await renameInGrid();
    input.value = 'Frank Herbert';
    await press(input, 'Enter');
    input.blur();
    await settle();
    const again = await renameInGrid();
    again.value = 'Paul Atréides';
    answer();
    await settle();
    await settle();
    expect([shown(), document.querySelector<HTMLInputElement>('input.object-name-input')?.value]).toEqual([[READ_ONLY], 'Paul Atréides']);
  });
});

describe('an edit saved where it was made', () => {
  it.each(screens)('$screen, saved, leaves nothing typed in its field', async ({ edit, saved = null }) => {
    refusal = '';
    const field = await edit('Frank Herbert');
    expect([shown(), field?.value ?? null]).toEqual([[], saved]);
  });
});

describe('a refusal told where the user acted', () => {
  it.each([READ_ONLY, 'Type MIME non supporté : « image/svg+xml » (image ou vidéo attendue).'])(
    "an icon's upload refused « %s » says so in its panel and picks nothing",
    async (sentence) => {
      refusal = sentence;
      const picked: string[] = [];
      const { target } = render(IconUploadPanel, { workspaceId: 'ws-1', onPick: (reference: string) => picked.push(reference) });
      const chooser = query<HTMLInputElement>('input[type="file"]', target);
      Object.defineProperty(chooser, 'files', { value: [new File(['<svg/>'], 'icone.svg', { type: 'image/svg+xml' })], configurable: true });
      chooser.dispatchEvent(new Event('change', { bubbles: true }));
      for (let i = 0; i < 5; i += 1) await settle();
      expect([query('[role="alert"]', target).textContent, picked]).toEqual([sentence, []]);
    }
  );
});
