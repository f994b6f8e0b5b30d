import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord, ObjectTypeRecord } from '$lib/api/records';
import type { CollectionViewProps } from '$lib/editor/nodes/collection-view.svelte';
import { OBJECT_DRAG_TYPE, startObjectDrag } from '$lib/ui/drag';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { memoryDeps, reactiveBox, reactiveHost, viewBlockProps } from '../testing/host.svelte';
import type { ViewAttributes } from '../state';
import CollectionViewBlock from './CollectionViewBlock.svelte';
import LayoutIcon from './LayoutIcon.svelte';
import HostedView from './testing/HostedView.svelte';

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

function blockProps(attributes: Partial<ViewAttributes>) {
  const host = reactiveHost(attributes);
  const writes: Partial<ViewAttributes>[] = [];
  const props = viewBlockProps(host, (partial: Partial<ViewAttributes>) => {
    writes.push(partial);
    host.onAttributesChange(partial);
  });
  return { props, host, writes, ...memoryDeps(world) };
}

function mountBlock(attributes: Partial<ViewAttributes>) {
  const { props, host, writes, deps, catalog } = blockProps(attributes);
  const mounted = render(CollectionViewBlock, { props, deps, catalog });
  return { ...mounted, host, writes };
}

function mountHosted(attributes: Partial<ViewAttributes>, withHeading: boolean) {
  const { props, host, deps, catalog } = blockProps(attributes);
  const shown = reactiveBox(false);
  const chips = {
    get showChips() { return shown.value; },
    set showChips(value: boolean) { shown.value = value; }
  };
  const mounted = render(HostedView, { block: { props, deps, catalog }, withHeading, chips });
  return { ...mounted, host, chips };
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
    expect(transport.calls.find((call) => call.command === 'move_tree_entry_to_trash')?.payload).toMatchObject({ entryId: 'b', deletedBy: 'me' });
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('« Ubik » mis à la corbeille');
    expect([...target.querySelectorAll('tbody tr')].map((row) => row.getAttribute('data-object-id'))).toEqual(['a', 'c']);
    table.dispatchEvent(new CustomEvent('collectionmoverow', { bubbles: true, detail: { objectId: 'c', toIndex: 0 } }));
    await settle();
    expect(writes.some((write) => write.order === '["c","a"]' || (write.order ?? '').startsWith('["c"'))).toBe(true);
    table.dispatchEvent(new CustomEvent('collectiontrashobject', { bubbles: true, detail: { objectId: 'not-shown' } }));
    await settle();
    expect(transport.calls.filter((call) => call.command === 'move_tree_entry_to_trash')).toHaveLength(1);
  });

  it('says nothing moved to the trash when the native side refuses it, and keeps the row', async () => {
    setTransport(
      tableTransport({
        get_profile: () => ({ id: 'me' }),
        move_tree_entry_to_trash: () => {
          throw new Error('refusé');
        },
        list_tree_entries: () => [],
        list_trash: () => []
      })
    );
    const { target } = mountBlock({ objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}' });
    await settle();
    await settle();
    target.querySelector('[data-view-scroll]')!.dispatchEvent(new CustomEvent('collectiontrashobject', { bubbles: true, detail: { objectId: 'b' } }));
    await settle();
    await settle();
    expect(toastStore.toasts.map((toast) => toast.message)).not.toContain('« Ubik » mis à la corbeille');
    expect([...target.querySelectorAll('tbody tr')].map((row) => row.getAttribute('data-object-id'))).toEqual(['a', 'b', 'c']);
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

  it('draws the layout icon with its label as tooltip, each layout its own drawing, an unknown layout as a table', async () => {
    const icons = ['table', 'kanban', 'gallery', 'carousel', 'list', 'timeline'].map(
      (viewType) => render(LayoutIcon, { viewType }).target.querySelector('.layout-icon')!
    );
    const drawn = icons.map((icon) => [icon.getAttribute('data-layout'), icon.getAttribute('title'), icon.querySelectorAll('svg rect, svg path').length > 0]);
    expect(drawn).toEqual([
      ['table', 'Tableau', true], ['kanban', 'Kanban', true], ['gallery', 'Galerie', true], ['carousel', 'Carrousel', true], ['list', 'Liste', true],
      ['table', 'Tableau', true]
    ]);
    const drawings = icons.map((icon) => icon.querySelector('svg')!.innerHTML);
    expect(new Set(drawings.slice(0, 5)).size).toBe(5);
    expect(drawings[5]).toBe(drawings[0]);
    const { target } = mountBlock({ objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}', viewType: 'gallery' });
    await settle();
    expect(target.querySelector('.title-line .layout-icon')?.getAttribute('data-layout')).toBe('gallery');
  });
});

describe('collection view block under a host', () => {
  const sorted = { objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}', sort: '{"by":"name","direction":"ascending"}', limit: '2' };
  const settingsOpen = () => document.querySelector('[role="dialog"][aria-label="Réglages de la vue"]') !== null;

  it("replaces the title line and the action bar with the host's heading, and shows chips only while the host says so", async () => {
    const { target, chips } = mountHosted(sorted, true);
    await settle();
    await settle();
    const header = target.querySelector('.collection-header')!;
    expect(header.hasAttribute('data-hosted')).toBe(true);
    expect([header.querySelector('.title-line'), header.querySelector('.actions')]).toEqual([null, null]);
    expect([target.querySelector('.host-source')?.textContent, target.querySelector('.host-count')?.textContent]).toEqual(['Type : Livre', '2 sur 3 livres']);
    expect(target.querySelector('[data-chip="sort"]')).toBeNull();
    chips.showChips = true;
    await settle();
    expect(target.querySelector('[data-chip="sort"]')).not.toBeNull();
  });

  it('opens the settings on their root page from the heading, and closes them from it', async () => {
    const { target } = mountHosted(sorted, true);
    await settle();
    const toggle = target.querySelector<HTMLButtonElement>('.host-settings')!;
    toggle.click();
    await settle();
    expect(settingsOpen()).toBe(true);
    toggle.click();
    await settle();
    expect(settingsOpen()).toBe(false);
  });

  it('keeps its own title line and actions under a host without a heading, chips still following the host', async () => {
    const { target, chips } = mountHosted(sorted, false);
    await settle();
    await settle();
    expect(target.querySelector('.collection-header')!.hasAttribute('data-hosted')).toBe(true);
    expect(target.querySelector('.title-line .count')?.textContent).toBe('2 sur 3 livres');
    expect(target.querySelector('.actions')).not.toBeNull();
    expect(target.querySelector('[data-chip="sort"]')).toBeNull();
    chips.showChips = true;
    await settle();
    expect(target.querySelector('[data-chip="sort"]')).not.toBeNull();
    const own = mountBlock(sorted).target;
    await settle();
    expect([own.querySelector('.collection-header')!.hasAttribute('data-hosted'), own.querySelector('[data-chip="sort"]') !== null]).toEqual([false, true]);
  });
});
