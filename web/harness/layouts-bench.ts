// The layouts measure's page: a list, board, table and gallery of many
// objects against static markup of the same rows, and their scrolling.
import { flushSync, mount, unmount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import BoardView from '$lib/views/layouts/BoardView.svelte';
import CollectionTable from '$lib/views/layouts/CollectionTable.svelte';
import GalleryView from '$lib/views/layouts/GalleryView.svelte';
import ListView from '$lib/views/layouts/ListView.svelte';

const options = ['À lire', 'En cours', 'Lu', 'Abandonné'];
const status: PropertyDefinition = {
  id: 'status', objectTypeId: 'book', ownerObjectId: null, name: 'État', valueKind: 'single_select', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: options, allowedObjectTypeIds: [], position: 0
};
let objects: ObjectRecord[] = [];
setTransport(
  tableTransport({
    list_property_values: (payload) => {
      const id = (payload as { objectId: string }).objectId;
      return [{ object_id: id, property_definition_id: 'status', value: JSON.stringify(options[Number(id.slice(1)) % 4]) }];
    },
    list_all_objects: () => []
  })
);

const target = document.getElementById('bench')!;
let current: Record<string, unknown> | null = null;
const clear = () => {
  if (current) unmount(current);
  current = null;
  target.replaceChildren();
};
function timed(draw: () => void): number {
  const start = performance.now();
  draw();
  flushSync();
  void target.getBoundingClientRect().height;
  return performance.now() - start;
}
const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

const layouts = {
  list: () => mount(ListView, { target, props: { objects } }),
  board: () => mount(BoardView, { target, props: { objects, singleTypeId: 'book', groupByDefinition: status } }),
  table: () => mount(CollectionTable, { target, props: { objects } }),
  gallery: () => mount(GalleryView, { target, props: { objects, showThumbnail: false } })
};
type Layout = keyof typeof layouts;

/** The same rows as plain markup: the floor any drawing of every item stands on. */
function staticMarkup(layout: Layout): string {
  const item = (o: ObjectRecord) => `<button type="button" data-collection-item data-object-id="${o.id}"><span>${escape(o.name)}</span></button>`;
  if (layout === 'table') {
    return `<div data-view-scroll style="overflow:auto"><table><tbody>${objects.map((o) => `<tr data-object-id="${o.id}"><td>${item(o)}</td></tr>`).join('')}</tbody></table></div>`;
  }
  if (layout === 'board') {
    return `<div style="display:flex">${options.map((option, i) => `<section><div data-view-scroll style="overflow:auto">${objects.filter((_o, j) => j % 4 === i).map(item).join('')}</div></section>`).join('')}</div>`;
  }
  const display = layout === 'gallery' ? 'display:grid;grid-template-columns:repeat(auto-fill,minmax(140px,1fr));gap:8px' : 'display:flex;flex-direction:column';
  return `<div data-view-scroll style="overflow:auto;${display}">${objects.map(item).join('')}</div>`;
}

(window as unknown as { bench: unknown }).bench = {
  async prepare(n: number) {
    objects = Array.from({ length: n }, (_, i) => ({
      id: `o${i}`, objectTypeId: 'book', name: `Livre ${i}`, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: i, updatedAt: i, createdBy: null, updatedBy: null
    }));
    await Promise.all(objects.map((o) => workspaceStore.loadValuesOf(o.id)));
  },
  draw(layout: Layout): number {
    clear();
    return timed(() => {
      current = layouts[layout]();
    });
  },
  drawStatic(layout: Layout): number {
    clear();
    return timed(() => {
      target.innerHTML = staticMarkup(layout);
    });
  },
  items: () => target.querySelectorAll('[data-collection-item]').length,
  clear
};
document.body.dataset.ready = 'true';
