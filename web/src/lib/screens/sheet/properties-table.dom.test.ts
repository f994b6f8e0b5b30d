import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import type { PropertyDefinition } from '$lib/api/values';
import { buttonByText, cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import PropertiesTable from './PropertiesTable.svelte';

const definition = (fields: Partial<PropertyDefinition>): PropertyDefinition => ({
  id: 'd', objectTypeId: 'book', ownerObjectId: null, name: 'Auteur', valueKind: 'text', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0, ...fields
});
const fixture = commandTableFixture();
let drafts = 0;

function props(overrides: Record<string, unknown> = {}) {
  return {
    definitions: [definition({ id: 'title', name: 'Titre <i>x</i>' }), definition({ id: 'note', name: 'Note', objectTypeId: null, ownerObjectId: 'o1', isRequired: true })],
    objectId: 'o1',
    values: [{ objectId: 'o1', propertyDefinitionId: 'title', value: '"<img src=x onerror=alert(1)>"' }],
    relations: [],
    editable: true,
    isLocal: (d: PropertyDefinition) => d.ownerObjectId === 'o1',
    canPromote: true,
    canAddProperty: true,
    onCommitDefinition: vi.fn(),
    onCommitValue: vi.fn(),
    newDraft: () => definition({ id: `draft-${++drafts}`, name: '', objectTypeId: null, ownerObjectId: 'o1' }),
    onCreate: vi.fn(),
    onDuplicate: vi.fn(),
    onPromote: vi.fn(),
    onRemove: vi.fn(),
    countUsage: () => 0,
    ...overrides
  };
}

beforeEach(() => {
  fixture.transport({ get_profile: () => ({ id: 'me', name: 'Moi' }) });
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

const editorOpen = () => document.querySelector('[aria-label="Définition de la propriété"]') !== null;
const draftRow = () => document.querySelector('.is-draft');

describe('the properties table', () => {
  it('draws names and values as text, with the stamp rows first and the dot on a required empty value', () => {
    render(PropertiesTable, props({ stampRows: [{ label: 'modifié par', text: '<b>Ana</b>' }] }));
    const table = query('.properties-table');
    expect(table.querySelector('i, b, img')).toBeNull();
    expect(table.textContent).toContain('Titre <i>x</i>');
    expect(table.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(query('.stamp-row').textContent).toContain('<b>Ana</b>');
    expect(document.querySelectorAll('.incomplete-dot')).toHaveLength(1);
    expect(query('.local-badge').textContent).toBe('locale');
  });

  it('shows no dot when incompleteness is not shown, and no options nor add row read-only', () => {
    render(PropertiesTable, props({ showIncomplete: false, editable: false }));
    expect(document.querySelector('.incomplete-dot')).toBeNull();
    expect(document.querySelector('.kebab')).toBeNull();
    expect(document.querySelector('.property-add')).toBeNull();
  });

  it('drafts a property in place and creates it when its editor closes', async () => {
    const onCreate = vi.fn();
    render(PropertiesTable, props({ onCreate }));
    await click(buttonByText('+ Ajouter une propriété'));
    expect(draftRow()).not.toBeNull();
    expect(draftRow()!.querySelector('.kebab')).toBeNull();
    expect(editorOpen()).toBe(true);
    await click(buttonByText('Créer'));
    expect(onCreate).toHaveBeenCalledTimes(1);
    expect(draftRow()).toBeNull();
  });

  it('drops a cancelled draft', async () => {
    const onCreate = vi.fn();
    render(PropertiesTable, props({ onCreate }));
    await click(buttonByText('+ Ajouter une propriété'));
    await click(buttonByText('Annuler'));
    expect(onCreate).not.toHaveBeenCalled();
    expect(draftRow()).toBeNull();
    expect(editorOpen()).toBe(false);
  });

  it('creates a pending draft when another row’s editor opens, and when the table goes', async () => {
    const onCreate = vi.fn();
    const table = render(PropertiesTable, props({ onCreate }));
    await click(buttonByText('+ Ajouter une propriété'));
    await click(query('[aria-label="Modifier la propriété Note"]'));
    expect(onCreate).toHaveBeenCalledTimes(1);
    expect(editorOpen()).toBe(true);
    await click(buttonByText('+ Ajouter une propriété'));
    table.destroy();
    expect(onCreate).toHaveBeenCalledTimes(2);
  });

  it('keeps the draft editor open for a scroll made before the click and reported after it; a later scroll closes it', async () => {
    const onCreate = vi.fn();
    const { target } = render(PropertiesTable, props({ onCreate }));
    target.style.overflow = 'auto';
    const scrolled = (top: number) => {
      target.scrollTop = top;
      target.dispatchEvent(new Event('scroll'));
    };
    // A slow frame: the sheet went down and back before the click, its scroll event comes with the next frame.
    target.scrollTop = 60;
    target.scrollTop = 0;
    await click(buttonByText('+ Ajouter une propriété'));
    scrolled(0);
    await settle();
    expect(editorOpen()).toBe(true);
    expect(onCreate).not.toHaveBeenCalled();
    scrolled(40);
    await settle();
    expect(editorOpen()).toBe(false);
    expect(onCreate).toHaveBeenCalledTimes(1);
  });

  it('hides a type property through its options', async () => {
    const onCommitDefinition = vi.fn();
    render(PropertiesTable, props({ onCommitDefinition }));
    await click(document.querySelectorAll('.kebab')[0]);
    const items = [...document.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent?.trim());
    expect(items).toEqual(['Modifier la propriété…', 'Dupliquer', 'Masquer', 'Supprimer']);
    await click([...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent?.includes('Masquer'))!);
    expect(onCommitDefinition).toHaveBeenCalledWith(expect.objectContaining({ id: 'title' }), { isShownInHeader: false });
  });

  it('closes the definition editor on Escape with the focus back on the name cell', async () => {
    render(PropertiesTable, props());
    await click(query('[aria-label="Modifier la propriété Note"]'));
    expect(editorOpen()).toBe(true);
    await press(document.body, 'Escape');
    await settle();
    expect(editorOpen()).toBe(false);
    expect(document.activeElement?.classList.contains('property-name')).toBe(true);
    expect(document.activeElement?.textContent).toContain('Note');
  });
});
