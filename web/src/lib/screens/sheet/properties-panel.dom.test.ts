import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { buttonByText, cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import ObjectPropertiesTab from '../panel/ObjectPropertiesTab.svelte';
import PropertiesPanel from './PropertiesPanel.svelte';

const objectRow = (id: string, type: string) => ({
  id, object_type_id: type, name: id, icon: null, is_template: false, template_target_type_id: null, created_at: 0, updated_at: 0, created_by: null, updated_by: 'me'
});
const typeRow = (id: string, name: string, builtIn: boolean) => ({
  id, name, plural_name: name, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: ''
});
const definitionRow = (id: string, name: string, fields: Record<string, unknown> = {}) => ({
  id, object_type_id: 'book', owner_object_id: null, name, value_kind: 'text', container_kind: 'single', is_required: false, is_shown_in_header: true,
  default_value: null, select_options: [], allowed_object_type_ids: [], position: 0, ...fields
});

const fixture = commandTableFixture();
beforeEach(async () => {
  fixture.transport({
    list_all_objects: () => [objectRow('b1', 'book'), objectRow('w1', 'whiteboard')],
    list_object_types: () => [typeRow('book', 'Livre', false), typeRow('whiteboard', 'Whiteboard', true)],
    list_all_property_definitions: () => [],
    list_property_definitions_for_object: () => [
      definitionRow('author', 'Auteur', { is_required: true }),
      definitionRow('secret', 'Secret', { is_shown_in_header: false }),
      definitionRow('isbn', 'ISBN', { is_shown_in_header: false })
    ],
    list_property_values: () => [],
    list_relations_resolved_for_object: () => [],
    is_object_incomplete: () => true,
    list_tree_entries: () => [],
    get_object: () => objectRow('b1', 'book'),
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    list_members: () => [],
    upsert_property_definition: () => null,
    check_type_suggestions: () => []
  });
  workspaceStore.reset();
  await workspaceStore.reloadAll();
  await objectTypeStore.load();
  await Promise.all([workspaceStore.loadDefinitionsOf('b1'), workspaceStore.refreshIncompleteFlagOf('b1')]);
  if (!layoutStore.propertiesOpenFor('b1')) layoutStore.toggleProperties('b1');
});
afterEach(() => {
  vi.unstubAllGlobals();
  cleanup();
  setTransport(null);
});

describe('the properties panel', () => {
  it('shows the incomplete badge, the stamp rows, the red dot and the hidden count as a button', async () => {
    render(PropertiesPanel, { objectId: 'b1' });
    await settle();
    await settle();
    expect(query('.incomplete-badge').textContent).toBe('Incomplet');
    expect([...document.querySelectorAll('.stamp-row .property-name')].map((cell) => cell.textContent)).toEqual(['dernière modification le', 'modifié par']);
    expect(document.querySelectorAll('.incomplete-dot')).toHaveLength(1);
    const hidden = query('button.hidden-count');
    expect(hidden.textContent?.trim()).toBe('2 propriétés masquées');
    await click(hidden);
    expect(layoutStore.activeTab('object', '')).toBe('properties');
  });

  it('folds under its toggle', async () => {
    // Without motion the table goes at once.
    vi.stubGlobal('matchMedia', () => ({ matches: true }));
    render(PropertiesPanel, { objectId: 'b1' });
    const toggle = query('.properties-toggle');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    await click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(document.querySelector('.properties-table')).toBeNull();
    await click(toggle);
  });

  it('shows a past state read-only: substitute rows, no dots, no stamps, the hidden count as text', async () => {
    const past = {
      properties: [
        { definition_id: 'author', definition_exists: true, is_local: false, name: 'Auteur', value_kind: 'text', container_kind: 'single', raw_value: null, targets: [] },
        { definition_id: 'secret', definition_exists: true, is_local: false, name: 'Secret', value_kind: 'text', container_kind: 'single', raw_value: '"x"', targets: [] },
        { definition_id: 'old', definition_exists: false, is_local: false, name: null, value_kind: 'text', container_kind: 'single', raw_value: '"ancienne valeur"', targets: [] }
      ]
    };
    render(PropertiesPanel, { objectId: 'b1', editable: false, past });
    await settle();
    expect(document.querySelector('.incomplete-badge')).toBeNull();
    expect(document.querySelector('.incomplete-dot')).toBeNull();
    expect(document.querySelector('.stamp-row')).toBeNull();
    expect([...document.querySelectorAll('.property-row .name-field')].map((cell) => cell.textContent?.trim())).toEqual(['Auteur', 'Propriété supprimée']);
    expect(query('.properties-table').textContent).toContain('ancienne valeur');
    expect(document.querySelector('button.hidden-count')).toBeNull();
    expect(query('.hidden-count.inert').textContent).toBe('1 propriété masquée');
  });

  it("the side panel's tab shows who made the object and when, then who changed it last", async () => {
    render(ObjectPropertiesTab, { surfaceId: 'b1' });
    await settle();
    await settle();
    const rows = [...document.querySelectorAll('.stamp-row')].map((row) => [row.querySelector('.property-name')?.textContent, row.textContent]);
    expect(rows.map(([label]) => label)).toEqual(['créé le', 'créé par', 'dernière modification le', 'modifié par']);
    expect(rows[1][1]).toContain('—');
    expect(rows[3][1]).toContain('Moi');
  });

  it("the side panel's tab lists the hidden ones too and shows one in the header again", async () => {
    render(ObjectPropertiesTab, { surfaceId: 'b1' });
    await settle();
    expect([...document.querySelectorAll('.property-row .name-field')].map((cell) => cell.textContent?.trim())).toEqual(['Auteur', 'Secret', 'ISBN']);
    await click(document.querySelectorAll('.kebab')[1]);
    const show = [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.includes("Afficher dans l'en-tête"));
    await click(show!);
    await settle();
    const [call] = fixture.calls('upsert_property_definition');
    expect(call.payload).toMatchObject({ definition: { id: 'secret', is_shown_in_header: true } });
  });

  it('offers a whiteboard no add row', async () => {
    if (!layoutStore.propertiesOpenFor('w1')) layoutStore.toggleProperties('w1');
    render(PropertiesPanel, { objectId: 'w1' });
    await settle();
    expect(document.querySelector('.property-add')).toBeNull();
    expect(() => buttonByText('+ Ajouter une propriété')).toThrow();
  });
});
