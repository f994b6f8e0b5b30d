import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { OBJECT_DRAG_TYPE } from '$lib/ui/drag';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import BoardView from './BoardView.svelte';

const object = (id: string, name: string): ObjectRecord => ({
  id, objectTypeId: 'book', name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null
});
const status: PropertyDefinition = {
  id: 'status', objectTypeId: 'book', ownerObjectId: null, name: 'État', valueKind: 'single_select', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: ['À lire', 'Lu'], allowedObjectTypeIds: [], position: 0
};
const stored: Record<string, string> = { a: '"Lu"', b: '"Retiré"', c: '"À lire"' };
let transport: ReturnType<typeof tableTransport>;

beforeEach(async () => {
  workspaceStore.reset();
  transport = tableTransport({
    list_property_values: (payload) => {
      const objectId = (payload as { objectId: string }).objectId;
      return stored[objectId] ? [{ object_id: objectId, property_definition_id: 'status', value: stored[objectId] }] : [];
    },
    set_property_value: () => null,
    get_object: (payload) => ({
      id: (payload as { objectId: string }).objectId, object_type_id: 'book', name: 'x', icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
    }),
    get_profile: () => ({ id: 'me' }),
    is_object_incomplete: () => false,
    object_is_incomplete: () => false
  });
  setTransport(transport);
  for (const id of ['a', 'b', 'c', 'd']) await workspaceStore.loadValuesOf(id);
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

const objects = [object('a', 'Dune'), object('b', 'Solaris'), object('c', 'Ubik'), object('d', '')];

function drop(target: Element, data: Record<string, string>) {
  const transfer = { types: Object.keys(data), dropEffect: 'none', getData: (type: string) => data[type] ?? '', setData: () => {} };
  for (const kind of ['dragover', 'drop']) {
    const event = new MouseEvent(kind, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    target.dispatchEvent(event);
  }
  return transfer;
}
const columnNamed = (label: string) => document.querySelector(`[role="list"][aria-label="${label}"]`)!;
const names = (label: string) => [...columnNamed(label).querySelectorAll('[data-collection-item]')].map((card) => card.textContent?.trim());

describe('BoardView', () => {
  it('draws the option columns, then the uncategorized ones (removed option, no value)', async () => {
    render(BoardView, { objects, singleTypeId: 'book', groupByDefinition: status });
    await settle();
    expect([...document.querySelectorAll('[role="list"]')].map((column) => column.getAttribute('aria-label'))).toEqual(['À lire', 'Lu', 'Sans catégorie']);
    expect(names('À lire')).toEqual(['Ubik']);
    expect(names('Lu')).toEqual(['Dune']);
    expect(names('Sans catégorie')).toEqual(['Solaris', 'Sans titre']);
    expect(columnNamed('Sans catégorie').hasAttribute('data-view-drop-target')).toBe(false);
  });

  it('sets the option of the column a card is dropped on, shown as a move, and nothing for its own column or a foreign id', async () => {
    render(BoardView, { objects, singleTypeId: 'book', groupByDefinition: status });
    await settle();
    expect(drop(columnNamed('Lu'), { [OBJECT_DRAG_TYPE]: 'b' }).dropEffect).toBe('move');
    drop(columnNamed('Lu'), { [OBJECT_DRAG_TYPE]: 'a' });
    drop(columnNamed('Lu'), { [OBJECT_DRAG_TYPE]: 'from-another-window' });
    drop(columnNamed('Lu'), { 'text/plain': 'b' });
    await settle();
    const writes = transport.calls.filter((call) => call.command === 'set_property_value').map((call) => call.payload);
    expect(writes).toEqual([{ objectId: 'b', propertyDefinitionId: 'status', value: '"Lu"', changedBy: expect.anything() }]);
  });

  it('accepts no drop while read-only', async () => {
    render(BoardView, { objects, singleTypeId: 'book', groupByDefinition: status, readOnly: true });
    await settle();
    const transfer = drop(columnNamed('À lire'), { [OBJECT_DRAG_TYPE]: 'a' });
    await settle();
    expect(transfer.dropEffect).toBe('none');
    expect(transport.calls.some((call) => call.command === 'set_property_value')).toBe(false);
  });

  it('asks for a type, or for a single-choice property, and says when filters leave nothing', async () => {
    const chosen: DOMRect[] = [];
    const first = render(BoardView, { objects, onChooseType: (rect: DOMRect) => chosen.push(rect) });
    expect(first.target.textContent).toContain('Le Kanban range les objets d’un type — choisis-le');
    first.target.querySelector('button')!.click();
    expect(chosen).toHaveLength(1);
    cleanup();
    const second = render(BoardView, { objects, singleTypeId: 'book' });
    expect(second.target.textContent).toContain("Ce Type n'a pas de propriété à choix unique — impossible d'organiser en colonnes.");
    cleanup();
    const third = render(BoardView, { objects: [], singleTypeId: 'book', groupByDefinition: { ...status, selectOptions: [] } });
    expect(third.target.textContent).toContain('Aucun objet ne correspond à ces filtres.');
  });
});
