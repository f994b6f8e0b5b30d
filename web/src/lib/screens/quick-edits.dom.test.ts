import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import CollectionBody from '$lib/views/layouts/CollectionBody.svelte';
import ObjectTypeScreen from './object-type/ObjectTypeScreen.svelte';
import ObjectContextMenu from './toolbar/ObjectContextMenu.svelte';

// Two quick edits of one book in the Type's grid: a value typed in field A,
// left at once (Tab, a click into field B, Escape, the screen closed or left
// for a view of the same Type), then a value in field B while A's save is
// still unanswered. A's answer lands while B is being typed; both values
// must end in the native side's rows and on the screen.

const definition = (id: string, name: string, valueKind: string, position: number, selectOptions: string[] = []) => ({
  id, object_type_id: 't-livre', owner_object_id: null, name, value_kind: valueKind, container_kind: 'single',
  is_required: false, is_shown_in_header: true, default_value: null, select_options: selectOptions, allowed_object_type_ids: [], position
});
const definitions = [
  definition('author', 'Auteur', 'text', 0),
  definition('pages', 'Pages', 'number', 1),
  definition('published', 'Parution', 'date', 2),
  definition('genre', 'Genre', 'single_select', 3, ['Roman', 'Essai'])
];
const rawType = (id: string, name: string, builtIn = false) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: ''
});
const rawObject = { id: 'o1', object_type_id: 't-livre', name: 'Dune', icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: null, updated_by: null };
const record: ObjectRecord = { id: 'o1', objectTypeId: 't-livre', name: 'Dune', icon: null, isTemplate: false, templateTargetTypeId: null,
  createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null };

/** The native side's rows of the book, by definition: what a save wrote. */
let rows: Map<string, string>;
/** The saves not answered yet, in order; each writes its row when let go. */
let held: (() => void)[];
const stored = () => [...rows].map(([id, value]) => ({ object_id: 'o1', property_definition_id: id, value }));

beforeEach(async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  rows = new Map([['author', '"Herbert"']]);
  held = [];
  setTransport(
    tableTransport({
      get_profile: () => ({ id: 'p-1' }),
      list_object_types: () => [rawType('page', 'Page', true), rawType('t-livre', 'Livre')],
      list_all_property_definitions: () => definitions,
      list_objects_by_type: () => [rawObject],
      get_object: () => rawObject,
      list_property_values_by_type: stored,
      list_property_values: stored,
      is_object_incomplete: () => false,
      list_relations_resolved_by_type: () => [],
      list_object_type_views: () => [],
      list_incomplete_objects_for_type: () => [],
      list_templates: () => [],
      list_tree_entries: () => [],
      get_tree: () => [],
      list_tags: () => [],
      list_tags_by_object: () => ({}),
      set_property_value: (payload) =>
        new Promise<null>((resolve) =>
          held.push(() => {
            const { propertyDefinitionId, value } = payload as { propertyDefinitionId: string; value: string };
            rows.set(propertyDefinitionId, value);
            resolve(null);
          })
        )
    })
  );
  workspaceStore.reset();
  activeWorkspace.markReady('ws-1');
  await objectTypeStore.load();
  await workspaceStore.loadValuesOf('o1');
});
afterEach(() => {
  cleanup();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  activeWorkspace.markClosed();
  setTransport(null);
  vi.restoreAllMocks();
});

type Screen = { destroy(): void };

async function typeScreen(): Promise<Screen> {
  render(ObjectContextMenu, {});
  const screen = render(ObjectTypeScreen, { objectTypeId: 't-livre' });
  for (let i = 0; i < 20 && !document.querySelector('.list-row'); i += 1) await settle();
  return screen;
}

/** The field of a definition in the screen shown: a grid's or a table's cell. */
const field = (definitionId: string) => query(`.list-row [data-property-id="${definitionId}"], tr[data-object-id="o1"] [data-property-id="${definitionId}"]`);

/** A click reaching a field, which wakes a plain cell; its button then opens the picker when the click alone did not. */
async function reach(definitionId: string, picker: string) {
  field(definitionId).dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await settle();
  if (!document.querySelector(picker)) await click(query('button', field(definitionId)));
}

/** Each kind: a value typed (or chosen) in its field, left open for the leaving, and the row it writes. */
const kinds = {
  text: {
    id: 'author',
    enter: async (typed: string) => {
      field('author').dispatchEvent(new MouseEvent('click', { bubbles: true }));
      await settle();
      await type(query<HTMLInputElement>('input', field('author')), typed);
    },
    typed: 'Asimov',
    row: '"Asimov"',
    shown: 'Asimov'
  },
  number: {
    id: 'pages',
    enter: async (typed: string) => {
      field('pages').dispatchEvent(new MouseEvent('click', { bubbles: true }));
      await settle();
      await type(query<HTMLInputElement>('input', field('pages')), typed);
    },
    typed: '412,5',
    row: '412.5',
    shown: '412,5'
  },
  date: {
    id: 'published',
    enter: async () => {
      await reach('published', '[data-day]');
      await click(query('[data-day="2027-01-14"]'));
    },
    typed: '',
    row: '"2027-01-14"',
    shown: '14 janvier 2027'
  },
  select: {
    id: 'genre',
    enter: async () => {
      await reach('genre', '[role="menuitemradio"], [role="option"], [role="menuitem"]');
      await click([...document.querySelectorAll('[role="menuitemradio"], [role="option"], [role="menuitem"]')].find((item) => item.textContent?.includes('Essai'))!);
    },
    typed: '',
    row: '"Essai"',
    shown: 'Essai'
  }
} as const;
type Kind = keyof typeof kinds;

/** The ways of leaving field A at once; each answers the screen field B is then typed in. */
const leavings: Record<string, (screen: Screen) => Promise<Screen>> = {
  // The focus goes to the next field, as the browser moves it after the key.
  Tab: async (screen) => {
    const input = document.activeElement as HTMLElement;
    await press(input, 'Tab');
    input.blur();
    await settle();
    return screen;
  },
  'a click into field B': async (screen) => {
    (document.activeElement as HTMLElement).blur();
    await settle();
    return screen;
  },
  Escape: async (screen) => {
    await press(document.activeElement as HTMLElement, 'Escape');
    return screen;
  },
  // The tab's close button takes the focus, then the screen goes; it is opened again.
  'closing the screen': async (screen) => {
    (document.activeElement as HTMLElement).blur();
    screen.destroy();
    await settle();
    return typeScreen();
  },
  "switching to a view's table": async (screen) => {
    (document.activeElement as HTMLElement).blur();
    screen.destroy();
    await settle();
    const table = render(CollectionBody, { viewType: 'table', objects: [record] });
    await settle();
    return table;
  }
};

const pairs: [Kind, Kind][] = [
  ['text', 'number'],
  ['number', 'text'],
  ['date', 'text'],
  ['text', 'date'],
  ['select', 'number'],
  ['text', 'select']
];
const cases = Object.keys(leavings).flatMap((leaving) => pairs.map(([a, b]) => ({ leaving, a, b })));

describe('two quick edits, the first one unanswered when the second is typed', () => {
  it.each(cases)('A $a left by $leaving, then B $b: both are saved and shown', async ({ leaving, a, b }) => {
    const first = kinds[a];
    const second = kinds[b];
    const screen = await typeScreen();
    await first.enter(first.typed);
    // A typed text left by Escape is given up, as Escape means; a pick is made when it is chosen.
    const firstKept = !(leaving === 'Escape' && (a === 'text' || a === 'number'));
    const next = await leavings[leaving](screen);
    await second.enter(second.typed);
    // A's save lands while B is still being typed.
    held.shift()?.();
    await settle();
    await settle();
    if (b === 'text' || b === 'number') {
      expect(query<HTMLInputElement>('input', field(second.id)).value).toBe(second.typed);
      (document.activeElement as HTMLElement).blur();
      await settle();
    }
    while (held.length > 0) {
      held.shift()!();
      await settle();
    }
    await settle();
    expect(rows.get(second.id)).toBe(second.row);
    expect(rows.get(first.id)).toBe(firstKept ? first.row : a === 'text' ? '"Herbert"' : undefined);
    expect(field(second.id).textContent).toContain(second.shown);
    if (firstKept) expect(field(first.id).textContent).toContain(first.shown);
    next.destroy();
  });
});
