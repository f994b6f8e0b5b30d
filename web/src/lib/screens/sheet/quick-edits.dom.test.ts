// Two edits made faster than the native side answers: the second save holds
// both, through the object's sheet with its real components.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture, heldAnswers } from '$lib/api/transport-fixtures';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import PropertiesPanel from './PropertiesPanel.svelte';
import { propertiesTable } from './lazy-sheet';

const objectRow = (id: string, type: string) => ({
  id, object_type_id: type, name: id, icon: null, is_template: false, template_target_type_id: null, created_at: 0, updated_at: 0, created_by: null, updated_by: 'me'
});
const typeRow = (id: string, name: string) => ({
  id, name, plural_name: name, icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: ''
});

const fixture = commandTableFixture();
// What the native side holds: the saved values of b1 and the genre definition.
let stored: Map<string, string>;
let genre: Record<string, unknown>;
let links: { object_id: string; property_definition_id: string; target_object_id: string; position: number }[];
let valueSaves: ReturnType<typeof heldAnswers>;
let definitionSaves: ReturnType<typeof heldAnswers>;
/** The refusals of the next definition saves, in order. */
let definitionRefusals: string[];
let relationSaves: ReturnType<typeof heldAnswers>;
const authors = {
  id: 'authors', object_type_id: 'book', owner_object_id: null, name: 'Auteurs', value_kind: 'relation', container_kind: 'list', is_required: false,
  is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: [], position: 1
};

beforeEach(async () => {
  stored = new Map();
  genre = {
    id: 'genre', object_type_id: 'book', owner_object_id: null, name: 'Genre', value_kind: 'multi_select', container_kind: 'single', is_required: false,
    is_shown_in_header: true, default_value: null, select_options: ['Polar', 'BD', 'SF'], allowed_object_type_ids: [], position: 0
  };
  valueSaves = heldAnswers((payload) => void stored.set(payload.propertyDefinitionId, payload.value));
  definitionRefusals = [];
  definitionSaves = heldAnswers((payload) => {
    const refusal = definitionRefusals.shift();
    if (refusal) return Promise.reject(refusal);
    genre = { ...payload.definition };
  });
  links = [];
  relationSaves = heldAnswers((payload) => void (links = payload.relations));
  fixture.transport({
    list_all_objects: () => [objectRow('b1', 'book'), objectRow('Hugo', 'person'), objectRow('Sand', 'person')],
    list_object_types: () => [typeRow('book', 'Livre'), typeRow('person', 'Personne')],
    list_all_property_definitions: () => [genre, authors],
    list_property_definitions_for_object: () => [genre, authors],
    list_property_values: () => [...stored].map(([id, value]) => ({ object_id: 'b1', property_definition_id: id, value })),
    list_relation_values: () => links,
    replace_relation_values: relationSaves.handler,
    list_relations_resolved_for_object: () =>
      links.map((link) => ({ ...link, target: { name: link.target_object_id, icon: null, object_type_id: 'person', is_trashed: false } })),
    is_object_incomplete: () => false,
    list_tree_entries: () => [],
    get_object: () => objectRow('b1', 'book'),
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    list_members: () => [],
    set_property_value: valueSaves.handler,
    upsert_property_definition: definitionSaves.handler,
    check_type_suggestions: () => [],
    count_objects_of_type: () => 1,
    list_objects_by_type: () => [objectRow('b1', 'book')],
    list_property_values_by_type: () => [],
    list_relations_resolved_by_type: () => []
  });
  workspaceStore.reset();
  await workspaceStore.reloadAll();
  await objectTypeStore.load();
  await Promise.all([workspaceStore.loadDefinitionsOf('b1'), workspaceStore.loadValuesOf('b1')]);
  if (!layoutStore.propertiesOpenFor('b1')) layoutStore.toggleProperties('b1');
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

/** The sheet's properties, once its table (loaded apart) is drawn. */
async function drawSheet() {
  await propertiesTable.load();
  render(PropertiesPanel, { objectId: 'b1' });
  await settle();
}

/** Lets every held answer go, one by one, as the saves come. */
async function answerAll(saves: ReturnType<typeof heldAnswers>) {
  for (let round = 0; round < 20 && saves.waiting > 0; round++) {
    saves.releaseOne();
    for (let i = 0; i < 4; i++) await settle();
  }
}

describe('quick edits on the sheet', () => {
  it('ticks two options of a several-choice menu while the first save is in flight', async () => {
    await drawSheet();
    await click(query('[aria-label="Choisir une option"]'));
    await click(buttonByText('Polar'));
    await click(buttonByText('BD'));
    await answerAll(valueSaves);
    const sent = fixture.calls('set_property_value').map((call) => (call.payload as { value: string }).value);
    expect(sent.at(-1)).toBe('["Polar","BD"]');
    expect(stored.get('genre')).toBe('["Polar","BD"]');
    expect([...document.querySelectorAll('.property-value .pill')].map((pill) => pill.textContent)).toEqual(['Polar', 'BD']);
  });

  it('adds two options, then removes one, in the definition popover while saves are in flight', async () => {
    await drawSheet();
    await click(query('[aria-label="Modifier la propriété Genre"]'));
    await click(query('button[data-constraints]'));
    const field = query<HTMLInputElement>('input[placeholder="Ajouter une option…"]');
    await type(field, 'Roman');
    await press(field, 'Enter');
    await type(field, 'Essai');
    await press(field, 'Enter');
    await click(query('[aria-label="Retirer Polar"]'));
    await answerAll(definitionSaves);
    const sent = fixture.calls('upsert_property_definition').map((call) => (call.payload as { definition: { select_options: string[] } }).definition.select_options);
    expect(sent).toHaveLength(3);
    expect(sent.at(-1)).toEqual(['BD', 'SF', 'Roman', 'Essai']);
    expect(genre.select_options).toEqual(['BD', 'SF', 'Roman', 'Essai']);
  });

  // The second option was built on the list that held the first: refused,
  // the first was sent again with it, and saved if the second was.
  it.each<[string, { object_type_id?: null; owner_object_id?: string }]>([
    ['of its Type', {}],
    ['of its own', { object_type_id: null, owner_object_id: 'b1' }]
  ])('adds two options to a property %s, the first refused: the second goes without it', async (_, owner) => {
    genre = { ...genre, ...owner };
    definitionRefusals = ['Option refusée.'];
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    onTestFinished(() => quiet.mockRestore());
    if (owner.owner_object_id) await Promise.all([objectTypeStore.load(), workspaceStore.loadDefinitionsOf('b1')]);
    await drawSheet();
    await click(query('[aria-label="Modifier la propriété Genre"]'));
    await click(query('button[data-constraints]'));
    const field = query<HTMLInputElement>('input[placeholder="Ajouter une option…"]');
    for (const option of ['Roman', 'Essai']) {
      await type(field, option);
      await press(field, 'Enter');
    }
    await answerAll(definitionSaves);
    const sent = fixture.calls('upsert_property_definition').map((call) => (call.payload as { definition: { select_options: string[] } }).definition.select_options);
    expect([sent, genre.select_options]).toEqual([
      [
        ['Polar', 'BD', 'SF', 'Roman'],
        ['Polar', 'BD', 'SF', 'Essai']
      ],
      ['Polar', 'BD', 'SF', 'Essai']
    ]);
  });

  it('links two objects to a relation while the first save is in flight', async () => {
    await drawSheet();
    for (const name of ['Hugo', 'Sand']) {
      await click(query('[aria-label="Lier un objet"]'));
      await click(buttonByText(name));
    }
    // Both links show while the saves wait.
    expect([...document.querySelectorAll('.relation-badge')].map((badge) => badge.textContent?.trim())).toEqual(['Hugo', 'Sand']);
    await answerAll(relationSaves);
    const sent = fixture.calls('replace_relation_values').map((call) =>
      (call.payload as { relations: { target_object_id: string }[] }).relations.map((link) => link.target_object_id)
    );
    expect(sent.at(-1)).toEqual(['Hugo', 'Sand']);
    expect(links.map((link) => link.target_object_id)).toEqual(['Hugo', 'Sand']);
    expect([...document.querySelectorAll('.relation-badge')].map((badge) => badge.textContent?.trim())).toEqual(['Hugo', 'Sand']);
  });

  // The first name's save is refused late, while the second is typed: the
  // refused name does not come back over it, and the second is what is saved.
  it('renames a property twice, the first save refused while the second is typed', async () => {
    definitionRefusals = ['Nom refusé.'];
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    onTestFinished(() => quiet.mockRestore());
    await drawSheet();
    await click(query('[aria-label="Modifier la propriété Genre"]'));
    const rename = async (name: string) => {
      await click(query('button[aria-label="Renommer la propriété"]'));
      const input = query<HTMLInputElement>('input[aria-label="Renommer la propriété"]');
      input.focus();
      await type(input, name);
      return input;
    };
    (await rename('Genre littéraire')).blur();
    await settle();
    const second = await rename('Style');
    definitionSaves.releaseOne();
    for (let i = 0; i < 4; i++) await settle();
    expect(second.value).toBe('Style');
    second.blur();
    await settle();
    await answerAll(definitionSaves);
    expect(genre.name).toBe('Style');
  });

  it('Escape in the name of the definition popover closes it, drops the name and throws nothing', async () => {
    const failures: unknown[] = [];
    const onError = (event: ErrorEvent) => failures.push(event.error ?? event.message);
    const onRejection = (event: PromiseRejectionEvent) => failures.push(event.reason);
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    const logged = vi.spyOn(console, 'error');
    try {
      await drawSheet();
      await click(query('[aria-label="Modifier la propriété Genre"]'));
      await click(query('button[aria-label="Renommer la propriété"]'));
      const name = query<HTMLInputElement>('input[aria-label="Renommer la propriété"]');
      name.focus();
      await type(name, 'Genre littéraire');
      await press(name, 'Escape');
      await answerAll(definitionSaves);
      expect(document.querySelector('[role="dialog"][aria-label="Définition de la propriété"]')).toBeNull();
      expect(fixture.calls('upsert_property_definition')).toEqual([]);
      expect(genre.name).toBe('Genre');
      expect([...failures, ...logged.mock.calls]).toEqual([]);
    } finally {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
      logged.mockRestore();
    }
  });
});
