// The picker measure's page: the object picker over many objects against a
// plain list of the same visible rows, and the icon picker's library tab.
import { flushSync, mount, unmount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import IconGrid from '$lib/ui/icon-picker/IconGrid.svelte';
import IconPicker from '$lib/ui/icon-picker/IconPicker.svelte';
import { loadLibraryIcons } from '$lib/ui/icons/library.svelte';
import { isNotTask, pickerItems, type PickableObject, type PickerItem } from '$lib/ui/menu';
import ObjectPicker from '$lib/ui/ObjectPicker.svelte';
import PlainList from './PlainList.svelte';

setTransport(tableTransport({}));
const target = document.getElementById('bench')!;
let current: Record<string, unknown> | null = null;
const clear = () => {
  if (current) unmount(current);
  current = null;
  target.replaceChildren();
};

const typeNames = ['Page', 'Tableau blanc', 'Tâche', 'Contact'];
const objects = (n: number): PickerItem[] => Array.from({ length: n }, (_, i) => ({ id: `o${i}`, slug: `Objet ${i}`, db_name: typeNames[i % 4], db_path: `t${i % 4}` }));
let items: PickerItem[] = [];
/** The rows the picker drew at its last opening, with their groups (the plain list draws the same). */
let drawnRows: { label: string; group: string }[] = [];
let group = '';

/**
 * Time from the call to the end of layout. The marks let the measure read
 * the main thread's own clock for the same span from a trace.
 */
function timed(draw: () => void): number {
  performance.mark('bench-start');
  const start = performance.now();
  draw();
  flushSync();
  void target.getBoundingClientRect().height;
  const ms = performance.now() - start;
  performance.mark('bench-end');
  return ms;
}

(window as unknown as { bench: unknown }).bench = {
  prepare(n: number) {
    items = objects(n);
  },
  /** `changed`: over a new list of the same objects, as after a change, so that nothing kept with the old list serves. */
  openPicker(changed = false): number {
    clear();
    if (changed) items = items.slice();
    const ms = timed(() => {
      current = mount(ObjectPicker, { target, props: { items, onSelect: () => {}, onCreate: () => {}, onClose: () => {} } });
    });
    drawnRows = [...document.querySelectorAll<HTMLElement>('#bench [role="menu"] > *')].flatMap((el) => {
      if (el.classList.contains('group')) group = el.textContent ?? '';
      return el.matches('button') ? [{ label: el.textContent?.trim() ?? '', group }] : [];
    });
    return ms;
  },
  /** The rows the picker draws at opening, mounted as a plain list with its field. */
  plainList(): number {
    clear();
    const rows = drawnRows.map((row) => ({ ...row }));
    return timed(() => {
      current = mount(PlainList, { target, props: { items: rows } });
    });
  },
  drawnRows: () => document.querySelectorAll('#bench [role="menu"] button').length,
  /**
   * Making the picker's items from n objects as an opening does (a new list
   * of summaries each time, tasks and excluded ids left out): once with an
   * object renamed since the last opening, once with the same objects. The
   * mean of `rounds` calls of each, in ms.
   */
  buildItems(n: number, rounds: number): { changed: number; same: number } {
    const types = ['page', 'whiteboard', 'task', 'contact', 'book', 'project'];
    const names = types.map((id) => ({ id, name: id.toUpperCase() }));
    const nameOf = (typeId: string) => names.find((t) => t.id === typeId)?.name ?? '';
    const base: PickableObject[] = Array.from({ length: n }, (_, i) => ({ id: `o${i}`, name: `Objet ${i}`, objectTypeId: types[(i * 7) % types.length] }));
    const excluded = new Set(['o1', 'o2']);
    const keep = (o: PickableObject) => isNotTask(o) && !excluded.has(o.id);
    const summaries = (round: number, renamed: boolean) => base.map((o, i) => (renamed && i === n - 1 ? { ...o, name: `Objet renommé ${round}` } : { ...o }));
    const mean = (renamed: boolean) => {
      let total = 0;
      for (let round = 0; round < rounds; round++) {
        const objects = summaries(round, renamed);
        const start = performance.now();
        pickerItems(objects, nameOf, keep);
        total += performance.now() - start;
      }
      return total / rounds;
    };
    return { changed: mean(true), same: mean(false) };
  },
  async openIcons(): Promise<void> {
    clear();
    await loadLibraryIcons();
    current = mount(IconPicker, { target, props: { icon: null, onPick: () => {}, onClose: () => {} } });
    flushSync();
  },
  /** A grid of the library's full size (2,630 emoji cells in 23 sections), for the scrolling measure. */
  openGrid(n: number): void {
    clear();
    const sections = Array.from({ length: 23 }, (_, s) => ({
      title: `Section ${s + 1}`,
      items: Array.from({ length: Math.ceil(n / 23) }, (_, i) => ({ value: String.fromCodePoint(0x1f600 + ((s * 131 + i) % 80)), label: `icone ${s}-${i}` }))
    }));
    current = mount(IconGrid, { target, props: { sections, onPick: () => {} } });
    flushSync();
  },
  clear
};
document.body.dataset.ready = 'true';
