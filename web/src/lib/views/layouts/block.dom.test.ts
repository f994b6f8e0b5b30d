import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord, ObjectTypeRecord } from '$lib/api/records';
import type { CollectionViewProps } from '$lib/editor/nodes/collection-view.svelte';
import { OBJECT_DRAG_TYPE, startObjectDrag } from '$lib/ui/drag';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { memoryDeps, reactiveHost } from '../testing/host.svelte';
import type { ViewAttributes } from '../state';
import CollectionViewBlock from './CollectionViewBlock.svelte';

const type = (id: string, name: string, pluralName: string): ObjectTypeRecord => ({
  id, name, pluralName, icon: null, color: null, isBuiltIn: false, position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: ''
});
const object = (id: string, name: string): ObjectRecord => ({
  id, objectTypeId: 'book', name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 0, updatedAt: 0, createdBy: null, updatedBy: null
});
const world = { types: [type('book', 'Livre', 'Livres')], objects: [object('a', 'Dune'), object('b', 'Ubik'), object('c', 'Solaris')], definitions: {} };
let transport: ReturnType<typeof tableTransport>;

beforeEach(() => {
  transport = tableTransport({ get_profile: () => ({ id: 'me' }), move_tree_entry_to_trash: () => null, list_tree_entries: () => [], list_trash: () => [] });
  setTransport(transport);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  for (const toast of toastStore.toasts) dismissToast(toast.id);
  window.dispatchEvent(new Event('dragend'));
});

function mountBlock(attributes: Partial<ViewAttributes>) {
  const host = reactiveHost(attributes);
  const writes: Partial<ViewAttributes>[] = [];
  const props = {
    get objectTypeId() { return host.attributes.objectTypeId ?? ''; },
    get viewType() { return host.attributes.viewType ?? 'table'; },
    get groupByPropertyId() { return host.attributes.groupByPropertyId ?? ''; },
    get filters() { return host.attributes.filters ?? ''; },
    get source() { return host.attributes.source ?? ''; },
    get items() { return host.attributes.items ?? ''; },
    get order() { return host.attributes.order ?? ''; },
    get sort() { return host.attributes.sort ?? ''; },
    get autoSource() { return host.attributes.autoSource ?? ''; },
    get limit() { return host.attributes.limit ?? ''; },
    get height() { return host.attributes.height ?? ''; },
    get cards() { return host.attributes.cards ?? ''; },
    onFiltersChange: host.onFiltersChange,
    onGroupByChange: host.onGroupByChange,
    onAttributesChange: (partial: Partial<ViewAttributes>) => {
      writes.push(partial);
      host.onAttributesChange(partial);
    }
  } as CollectionViewProps;
  const { deps, catalog } = memoryDeps(world);
  const mounted = render(CollectionViewBlock, { props, deps, catalog });
  return { ...mounted, host, writes };
}

describe('collection view block', () => {
  it('counts with the type plural in lower case and "sur" when limited', async () => {
    const { target } = mountBlock({ objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}', limit: '2' });
    await settle();
    await settle();
    expect(target.querySelector('.count')?.textContent).toBe('2 sur 3 livres');
    expect(target.querySelector('.source')?.textContent).toBe('Type : Livre');
  });

  it('removes only the chip asked, keyed by index', async () => {
    const filters = JSON.stringify({
      objectTypeIds: ['book'],
      properties: [
        { propertyDefinitionId: 'x', value: { kind: 'literal', value: '"un"' } },
        { propertyDefinitionId: 'x', value: { kind: 'literal', value: '"deux"' } }
      ]
    });
    const { target, host } = mountBlock({ objectTypeId: 'book', filters });
    await settle();
    target.querySelector<HTMLButtonElement>('[data-chip="property:x:1"] button[title="Retirer"]')!.click();
    await settle();
    expect(JSON.parse(host.attributes.filters!).properties.map((c: { value: { value: string } }) => c.value.value)).toEqual(['"un"']);
  });

  it('answers the table handles: trash a shown row, move a row, add through the create action', async () => {
    const { target, writes } = mountBlock({ objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}' });
    await settle();
    await settle();
    const table = target.querySelector('[data-view-scroll]')!;
    table.dispatchEvent(new CustomEvent('collectiontrashobject', { bubbles: true, detail: { objectId: 'b' } }));
    await settle();
    await settle();
    expect(transport.calls.find((call) => call.command === 'move_tree_entry_to_trash')?.payload).toMatchObject({ entryId: 'b' });
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('« Ubik » mis à la corbeille');
    expect([...target.querySelectorAll('tbody tr')].map((row) => row.getAttribute('data-object-id'))).toEqual(['a', 'c']);
    table.dispatchEvent(new CustomEvent('collectionmoverow', { bubbles: true, detail: { objectId: 'c', toIndex: 0 } }));
    await settle();
    expect(writes.some((write) => write.order === '["c","a"]' || (write.order ?? '').startsWith('["c"'))).toBe(true);
    table.dispatchEvent(new CustomEvent('collectiontrashobject', { bubbles: true, detail: { objectId: 'not-shown' } }));
    await settle();
    expect(transport.calls.filter((call) => call.command === 'move_tree_entry_to_trash')).toHaveLength(1);
  });

  it('accepts no drop on a view of an automatic source', async () => {
    const { target, writes } = mountBlock({ source: 'auto', autoSource: 'recent' });
    await settle();
    startObjectDrag({ dataTransfer: { setData: () => {} } } as unknown as DragEvent, 'a');
    const transfer = { types: [OBJECT_DRAG_TYPE], dropEffect: 'none', getData: () => 'a', setData: () => {} };
    for (const kind of ['dragenter', 'dragover', 'drop']) {
      const event = new MouseEvent(kind, { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: transfer });
      target.querySelector('.collection-frame')!.firstElementChild!.dispatchEvent(event);
      if (kind === 'dragover') expect(event.defaultPrevented).toBe(false);
    }
    expect(writes).toEqual([]);
    vi.restoreAllMocks();
  });
});
