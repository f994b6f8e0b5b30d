import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord, ObjectTypeRecord } from '$lib/api/records';
import type { PropertyDefinition } from '$lib/api/values';
import type { CollectionViewProps } from '$lib/editor/nodes/collection-view.svelte';
import { OBJECT_DRAG_TYPE } from '$lib/ui/drag';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import { WINDOW_OVERSCAN, WINDOW_SLACK } from '$lib/ui/row-window.svelte';
import { memoryDeps, reactiveBox, reactiveHost } from '../testing/host.svelte';
import type { ViewAttributes } from '../state';
import CollectionBody from './CollectionBody.svelte';
import CollectionViewBlock from './CollectionViewBlock.svelte';
import { pageLength } from './carousel';

// Ten thousand objects, as a library or a year of tasks holds, in a view 600 px high.
const COUNT = 10_000;
const ROW = 30;
const VIEW = 600;
const idOf = (i: number) => `o${String(i).padStart(5, '0')}`;
const object = (i: number): ObjectRecord => ({
  id: idOf(i), objectTypeId: 'book', name: `Livre ${i}`, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 0, updatedAt: 0, createdBy: null, updatedBy: null
});
const objects = Array.from({ length: COUNT }, (_, i) => object(i));
const shelf: PropertyDefinition = {
  id: 'shelf', objectTypeId: 'book', ownerObjectId: null, name: 'Étagère', valueKind: 'select', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: [{ id: 'haut', label: 'Haut', color: null }], allowedObjectTypeIds: null, position: 0
} as unknown as PropertyDefinition;

beforeEach(() => {
  setTransport(tableTransport({ get_profile: () => ({ id: 'me' }), list_object_types: () => [], list_all_property_definitions: () => [], list_tree_entries: () => [] }));
});
afterEach(() => {
  cleanup();
  setTransport(null);
  window.dispatchEvent(new Event('dragend'));
});

const drawnIds = (root: ParentNode) => [...root.querySelectorAll<HTMLElement>('[data-collection-item]')].map((item) => item.dataset.objectId);
const indexOfId = (id: string | undefined) => Number(id?.slice(1));

// Each layout with the element its rows are drawn in, a row's height before it is measured, and the gap between rows.
const layouts: [string, Record<string, unknown>, string, number, number][] = [
  ['table', {}, 'tbody', 30, 0],
  ['list', {}, '.list', 30, 0],
  ['gallery', { showThumbnail: false }, '.gallery', 32, 8],
  ['kanban', { singleTypeId: 'book', groupByDefinition: shelf }, '.column-cards', 30, 4]
];

function mountLayout(viewType: string, extra: Record<string, unknown>, rowsIn: string) {
  const scroller = scrollBox(VIEW, ROW);
  const { target } = render(CollectionBody, { viewType, objects, ...extra }, scroller.box);
  // A board's last column holds the objects without a shelf: all of them.
  const rows = [...target.querySelectorAll(rowsIn)].at(-1)!;
  // The rows start 40 px into the scrolled content, under the view's header.
  scroller.place(rows, 40);
  return { target, scroller, rows };
}

describe('windowed layouts', () => {
  it.each(layouts)('a %s of 10,000 objects draws the rows in view and a margin, at the top and once scrolled', async (viewType, extra, rowsIn, row, gap) => {
    const stride = row + gap;
    const { target, scroller } = mountLayout(viewType, extra, rowsIn);
    await settle();
    const first = drawnIds(target);
    expect(first[0]).toBe(idOf(0));
    expect(first.length).toBeGreaterThanOrEqual(VIEW / stride);
    expect(first.length).toBeLessThan(80);

    scroller.scrollTo(40 + 5000 * stride);
    await settle();
    const later = drawnIds(target);
    expect(later).toContain(idOf(5000));
    expect(later).toContain(idOf(5000 + Math.floor(VIEW / stride) - 1));
    expect(later).not.toContain(idOf(0));
    expect(later.length).toBeLessThan(80);
    // The spacer above stands for the rows not drawn, so row 5000 sits where a full list would put it.
    const before = target.querySelector<HTMLElement>('[aria-hidden="true"][style*="height"], [aria-hidden="true"] > td[style*="height"]')!;
    expect(parseFloat(before.style.height)).toBeCloseTo(indexOfId(later[0]) * stride - gap, 0);
  });

  it.each(layouts)('a %s scrolled by a few rows reads only the rows scrolled in: the rows still drawn are not updated', async (viewType, extra, rowsIn, row, gap) => {
    const stride = row + gap;
    // The objects handed to the layout count the rows read from them, by index.
    let reads = 0;
    const counted = new Proxy(objects, {
      get(list, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads++;
        return Reflect.get(list, key, receiver);
      }
    });
    const scroller = scrollBox(VIEW, ROW);
    const { target } = render(CollectionBody, { viewType, objects: counted, ...extra }, scroller.box);
    scroller.place([...target.querySelectorAll(rowsIn)].at(-1)!, 40);
    scroller.scrollTo(40 + 5000 * stride);
    await settle();
    const drawn = drawnIds(target).length;
    reads = 0;
    scroller.scrollTo(40 + 5003 * stride);
    await settle();
    // Each drawn row read again would make as many reads as rows drawn.
    expect(reads, `${drawn} rows drawn`).toBeLessThan(drawn / 2);
  });

  it('arrow keys reach a row that was not drawn and bring it in view; Alt + arrow moves by its place in the whole list', async () => {
    const moves: [string, number][] = [];
    const scroller = scrollBox(VIEW, ROW);
    const { target } = render(CollectionBody, { viewType: 'list', objects, source: 'manual', onMove: (id: string, index: number) => moves.push([id, index]) }, scroller.box);
    scroller.place(target.querySelector('.list')!, 0);
    await settle();
    const item = (id: string) => target.querySelector<HTMLElement>(`[data-collection-item][data-object-id="${id}"]`);
    item(idOf(0))!.focus();
    // Scrolled far away, the focused row stays drawn (the focus is not lost) and its neighbour is not.
    scroller.scrollTo(6000 * ROW);
    await settle();
    expect(item(idOf(0))).not.toBeNull();
    expect(item(idOf(1))).toBeNull();
    expect(document.activeElement).toBe(item(idOf(0)));
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 20));
    await settle();
    expect((document.activeElement as HTMLElement).dataset.objectId).toBe(idOf(1));
    expect(scroller.box.scrollTop).toBeLessThan(VIEW);

    scroller.scrollTo(6000 * ROW);
    await settle();
    item(idOf(6005))!.focus();
    item(idOf(6005))!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, bubbles: true, cancelable: true }));
    expect(moves).toEqual([[idOf(6005), 6006]]);
  });

  it('an arrow key onto a row already drawn moves the focus at once, press after press, and a row drawn out of view is brought in view', async () => {
    const scroller = scrollBox(VIEW, ROW);
    const { target } = render(CollectionBody, { viewType: 'list', objects }, scroller.box);
    scroller.place(target.querySelector('.list')!, 0);
    await settle();
    const item = (id: string) => target.querySelector<HTMLElement>(`[data-collection-item][data-object-id="${id}"]`);
    item(idOf(0))!.focus();
    const press = () => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    // Microtasks only: no frame, no timer passes between the presses, so none waits for a scroll to settle.
    const noFrame = async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    };
    press();
    await noFrame();
    expect((document.activeElement as HTMLElement).dataset.objectId).toBe(idOf(1));
    press();
    await noFrame();
    expect((document.activeElement as HTMLElement).dataset.objectId).toBe(idOf(2));
    // The last row drawn lies in the margin below the view: reaching it scrolls it in view.
    const lastDrawn = indexOfId(drawnIds(target).at(-1));
    expect(lastDrawn * ROW).toBeGreaterThan(VIEW);
    item(idOf(lastDrawn - 1))!.focus();
    press();
    await noFrame();
    expect((document.activeElement as HTMLElement).dataset.objectId).toBe(idOf(lastDrawn));
    expect(scroller.box.scrollTop).toBe((lastDrawn + 1) * ROW - VIEW);
  });

  it('a gallery keeps the focused card and the dragged one drawn while it scrolls far from them', async () => {
    const { target, scroller } = mountLayout('gallery', { showThumbnail: false }, '.gallery');
    await settle();
    const card = (id: string) => target.querySelector<HTMLElement>(`[data-collection-card][data-object-id="${id}"]`);
    card(idOf(0))!.focus();
    card(idOf(1))!.dispatchEvent(new MouseEvent('dragstart', { bubbles: true }));
    scroller.scrollTo(40 + 5000 * 40);
    await settle();
    expect(card(idOf(5000))).not.toBeNull();
    expect(card(idOf(0))).not.toBeNull();
    expect(document.activeElement).toBe(card(idOf(0)));
    expect(card(idOf(1))).not.toBeNull();
    expect(card(idOf(2))).toBeNull();
  });

  it('a focused row taken out while the list is drawn again (Chromium then reports the focus lost, at once) is let go of', async () => {
    const shown = reactiveBox(objects);
    const scroller = scrollBox(VIEW, ROW);
    const { target } = render(CollectionBody, { viewType: 'list', get objects() { return shown.value; } }, scroller.box);
    scroller.place(target.querySelector('.list')!, 0);
    await settle();
    const item = (id: string) => target.querySelector<HTMLElement>(`[data-collection-item][data-object-id="${id}"]`);
    item(idOf(0))!.focus();
    // As in Chromium, an element holding the focus reports it lost as it is taken out of the page.
    const remove = Element.prototype.remove;
    Element.prototype.remove = function (this: Element) {
      const active = document.activeElement;
      if (active && this.contains(active)) active.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: null }));
      remove.call(this);
    };
    try {
      shown.value = objects.slice(1);
      await settle();
    } finally {
      Element.prototype.remove = remove;
    }
    expect(item(idOf(0))).toBeNull();
    expect(drawnIds(target)[0]).toBe(idOf(1));
  });

  it('a list that shrinks below its focused row, drawn far from the view, draws the rows left', async () => {
    const shown = reactiveBox(objects);
    const scroller = scrollBox(VIEW, ROW);
    const { target } = render(CollectionBody, { viewType: 'list', get objects() { return shown.value; } }, scroller.box);
    scroller.place(target.querySelector('.list')!, 0);
    await settle();
    scroller.scrollTo(6000 * ROW);
    await settle();
    target.querySelector<HTMLElement>(`[data-collection-item][data-object-id="${idOf(6000)}"]`)!.focus();
    scroller.scrollTo(0);
    await settle();
    shown.value = objects.slice(0, 100);
    await settle();
    expect(drawnIds(target)[0]).toBe(idOf(0));
    expect(drawnIds(target).every((id) => indexOfId(id) < 100)).toBe(true);
  });
});

describe('a windowed list scrolled fast', () => {
  // A fast scroll moves the view by a few rows a frame; each change of the
  // drawn rows lays them all out again, so they change in steps.
  it.each([
    ['down', 17, 1],
    ['down', 90, 1],
    ['up', 17, -1],
    ['up', 90, -1]
  ])('scrolled %s by %i px at a time, always draws the rows in view, never more than the margins, and changes the drawn rows in steps', async (_, step, direction) => {
    const { target, scroller } = mountLayout('table', {}, 'tbody');
    const from = 40 + 3000 * ROW;
    scroller.scrollTo(direction > 0 ? from : from + 400 * ROW);
    await settle();
    let drawn = drawnIds(target).join();
    let changes = 0;
    const steps = Math.floor((300 * ROW) / step);
    for (let i = 1; i <= steps; i += 1) {
      const offset = (direction > 0 ? from : from + 400 * ROW) + direction * i * step;
      scroller.scrollTo(offset);
      await settle();
      const ids = drawnIds(target);
      const firstInView = Math.floor((offset - 40) / ROW);
      const lastInView = Math.floor((offset - 40 + VIEW - 1) / ROW);
      const context = `step ${i}, view ${firstInView}–${lastInView}, drawn ${ids[0]}–${ids.at(-1)}`;
      expect(indexOfId(ids[0]), context).toBeLessThanOrEqual(firstInView);
      expect(indexOfId(ids.at(-1)), context).toBeGreaterThanOrEqual(lastInView);
      expect(ids.length, context).toBeLessThanOrEqual(VIEW / ROW + 1 + 2 * WINDOW_OVERSCAN);
      // Rows ahead of the view, in the way it scrolls, are drawn already.
      if (direction > 0) expect(indexOfId(ids.at(-1)), context).toBeGreaterThanOrEqual(lastInView + WINDOW_SLACK);
      else expect(indexOfId(ids[0]), context).toBeLessThanOrEqual(firstInView - WINDOW_SLACK);
      const now = ids.join();
      if (now !== drawn) changes += 1;
      drawn = now;
    }
    // Row by row, the rows drawn would change at each step that brings a
    // row in; in steps, once per margin crossed.
    const rowsCrossed = (steps * step) / ROW;
    expect(changes).toBeLessThanOrEqual(Math.ceil(rowsCrossed / (WINDOW_OVERSCAN - WINDOW_SLACK)) + 1);
  });
});

describe('a windowed carousel', () => {
  // Cards 160 px wide and 8 px apart, after the row's 28 px of leading room, in a row 800 px wide.
  const CARD = 160;
  const STRIDE = CARD + 8;
  const WIDE = 800;

  it('draws the cards in view and a margin, at the start and once scrolled; ArrowRight from the last drawn card reaches the next', async () => {
    const { target } = render(CollectionBody, { viewType: 'carousel', objects, showThumbnail: false });
    const row = target.querySelector<HTMLElement>('.carousel .row')!;
    const scroller = scrollBox(WIDE, CARD, row, true);
    await settle();
    const first = drawnIds(target);
    expect(first[0]).toBe(idOf(0));
    expect(first.length).toBeGreaterThanOrEqual(WIDE / STRIDE);
    expect(first.length).toBeLessThan(40);

    scroller.scrollTo(28 + 5000 * STRIDE);
    await settle();
    const later = drawnIds(target);
    expect(later).toContain(idOf(5000));
    expect(later).toContain(idOf(5000 + Math.floor(WIDE / STRIDE) - 1));
    expect(later).not.toContain(idOf(0));
    expect(later.length).toBeLessThan(40);
    // The room before stands for the cards not drawn, so card 5000 sits where a full row would put it.
    const before = row.querySelector<HTMLElement>('.window-gap')!;
    expect(parseFloat(before.style.width)).toBeCloseTo(indexOfId(later[0]) * STRIDE - 8, 0);

    const last = later.at(-1)!;
    const card = (id: string) => target.querySelector<HTMLElement>(`[data-collection-item][data-object-id="${id}"]`);
    card(last)!.focus();
    card(last)!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 20));
    await settle();
    expect((document.activeElement as HTMLElement).dataset.objectId).toBe(idOf(indexOfId(last) + 1));
  });
  it('scrolls sideways: a short wheel turn at once, "Cartes suivantes" by a page from there', async () => {
    const { target } = render(CollectionBody, { viewType: 'carousel', objects, showThumbnail: false });
    const row = target.querySelector<HTMLElement>('.carousel .row')!;
    scrollBox(WIDE, CARD, row, true);
    await settle();
    const wheel = new WheelEvent('wheel', { deltaY: 30, bubbles: true, cancelable: true });
    row.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(row.scrollLeft).toBe(30);
    target.querySelector<HTMLButtonElement>('button[aria-label="Cartes suivantes"]')!.click();
    await settle();
    expect(row.scrollLeft).toBe(30 + pageLength(WIDE));
  });
});

describe('drag and drop across the window', () => {
  const type: ObjectTypeRecord = { id: 'book', name: 'Livre', pluralName: 'Livres', icon: null, color: null, isBuiltIn: false, position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: '' };

  function mountFreeList() {
    const { deps, catalog } = memoryDeps({ types: [type], objects, definitions: {} });
    const host = reactiveHost({ source: 'manual', viewType: 'list', items: JSON.stringify(objects.map((o) => o.id)) });
    const props = {
      get objectTypeId() { return ''; },
      get viewType() { return host.attributes.viewType ?? 'list'; },
      get groupByPropertyId() { return ''; },
      get filters() { return ''; },
      get source() { return host.attributes.source ?? ''; },
      get items() { return host.attributes.items ?? ''; },
      get order() { return host.attributes.order ?? ''; },
      get sort() { return ''; },
      get autoSource() { return ''; },
      get limit() { return ''; },
      get height() { return ''; },
      get cards() { return ''; },
      onFiltersChange: host.onFiltersChange,
      onGroupByChange: host.onGroupByChange,
      onAttributesChange: host.onAttributesChange
    } as CollectionViewProps;
    const scroller = scrollBox(VIEW, ROW);
    const { target } = render(CollectionViewBlock, { props, deps, catalog }, scroller.box);
    return { target, scroller, host };
  }

  function transfer(id: string) {
    return { types: [OBJECT_DRAG_TYPE], dropEffect: 'none', effectAllowed: 'all', getData: (t: string) => (t === OBJECT_DRAG_TYPE ? id : ''), setData: () => {}, setDragImage: () => {} };
  }
  function dragEvent(kind: string, data: ReturnType<typeof transfer>, y = 0): Event {
    const event = new MouseEvent(kind, { bubbles: true, cancelable: true, clientX: 20, clientY: y });
    Object.defineProperty(event, 'dataTransfer', { value: data });
    return event;
  }

  it('keeps the dragged row drawn while the view scrolls, and drops it next to a row drawn only then', async () => {
    const { target, scroller, host } = mountFreeList();
    await settle();
    const list = target.querySelector<HTMLElement>('.list')!;
    scroller.place(list, 0);
    const item = (id: string) => target.querySelector<HTMLElement>(`[data-collection-item][data-object-id="${id}"]`);
    const data = transfer(idOf(0));
    item(idOf(0))!.dispatchEvent(dragEvent('dragstart', data));
    scroller.scrollTo(6000 * ROW);
    await settle();
    expect(item(idOf(0))).not.toBeNull();
    expect(item(idOf(6000))).not.toBeNull();
    // Drawn rows lie where their index puts them.
    for (const drawn of list.querySelectorAll<HTMLElement>('[data-window-index]')) {
      const top = Number(drawn.dataset.windowIndex) * ROW - scroller.box.scrollTop;
      drawn.getBoundingClientRect = () => ({ top, bottom: top + ROW, left: 0, right: 400, width: 400, height: ROW, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;
    }
    const zone = target.querySelector<HTMLElement>('[data-view-drop-target]')!;
    const y = 6000 * ROW - scroller.box.scrollTop + 5;
    zone.dispatchEvent(dragEvent('dragover', data, y));
    zone.dispatchEvent(dragEvent('drop', data, y));
    await settle();
    const items = JSON.parse(host.attributes.items ?? '[]') as string[];
    expect(items.indexOf(idOf(0))).toBe(items.indexOf(idOf(6000)) - 1);
    // Dropped, it is drawn at its new place, among the rows in view.
    item(idOf(0))?.dispatchEvent(dragEvent('dragend', data));
    await settle();
    const drawnIndexes = [...list.querySelectorAll<HTMLElement>('[data-window-index]')].map((row) => Number(row.dataset.windowIndex));
    expect(Math.min(...drawnIndexes)).toBeGreaterThan(5000);
  });
});
