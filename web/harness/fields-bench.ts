// The field measure (bench/page/fields_bench.mjs): 100 rows of 10 value
// kinds mounted as property fields and as plain spans, and the window
// resized over them.
import { flushSync, mount, unmount } from 'svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import BenchGrid from './BenchGrid.svelte';
import { definitionFor, fakeWorkspace, kinds } from './fake-workspace';

const benchKinds = kinds.filter((kind) => kind !== 'image');
const definitions = benchKinds.map(definitionFor);

function valueOf(kind: string, row: number): unknown {
  switch (kind) {
    case 'text':
      return `Texte de la ligne ${row} un peu long pour être coupé`;
    case 'number':
      return row * 3.5;
    case 'checkbox':
      return row % 2 === 0;
    case 'date':
      return `2026-${String((row % 12) + 1).padStart(2, '0')}-15`;
    case 'time':
      return '09:30';
    case 'single_select':
      return ['Rouge', 'Vert', 'Bleu', 'Jaune'].slice(0, 1 + (row % 4));
    case 'multi_select':
      return ['Rouge', 'Vert', 'Bleu'].slice(0, 1 + (row % 3));
    case 'url':
      return `https://www.exemple.fr/page/${row}`;
    case 'person':
      return row % 2 === 0 ? 'anne' : 'paul';
    default:
      return null;
  }
}

const rows = Array.from({ length: 100 }, (_, row) => ({
  id: `o${row}`,
  values: Object.fromEntries(definitions.map((definition) => [definition.id, valueOf(definition.valueKind, row)]))
}));

fakeWorkspace([], definitions, {});
activeWorkspace.markReady('w1');
await memberStore.load('w1');

let current: ReturnType<typeof mount> | null = null;
const target = document.getElementById('fields')!;

const bench = {
  longTasks: [] as number[],
  /** Mounts the grid and lays it out; the time in ms. */
  mount(kind: 'fields' | 'spans'): number {
    const { script, layout } = bench.mountParts(kind);
    return script + layout;
  },
  /** The same, split into the script that builds the grid and the layout that follows. */
  mountParts(kind: 'fields' | 'spans'): { script: number; layout: number } {
    if (current) unmount(current);
    target.replaceChildren();
    const start = performance.now();
    current = mount(BenchGrid, { target, props: { kind, definitions, rows } });
    flushSync();
    const built = performance.now();
    void target.getBoundingClientRect();
    void document.body.offsetHeight;
    return { script: built - start, layout: performance.now() - built };
  },
  /** Wakes every field of the grid, one after the other, as the pointer would; the time in ms. */
  wakeAll(): number {
    const fields = [...target.querySelectorAll('[data-plain]')];
    const start = performance.now();
    for (const field of fields) field.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    return performance.now() - start;
  },
  count: () => target.querySelectorAll('td').length
};

new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) bench.longTasks.push(entry.duration);
}).observe({ type: 'longtask', buffered: true });

(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
