// The quick-access measure (bench/page/quick_access_bench.mjs): the palette
// over a large workspace held in memory, typed into key by key, and the
// result builder against a plain scan of the same pre-normalised words.
import '../src/app.css';
import { flushSync, mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { searchWords } from '$lib/content/words';
import { quickAccessCommands } from '$lib/screens/quick-access/commands';
import { buildQuickAccessResults } from '$lib/screens/quick-access/results';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { emptyQuickAccessFilters, quickAccessStore } from '$lib/stores/quick-access.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import QuickAccessHost from './QuickAccessHost.svelte';

const params = new URLSearchParams(location.search);
const count = Number(params.get('objects') ?? 100000);
if (params.get('preview') === 'false') localStorage.setItem('ombrel.search.previewOpen', 'false');
const syllables = ['com', 'pte', 'ren', 'du', 'plan', 'ré', 'u', 'nion', 'pro', 'jet', 'é', 'qui', 'pe', 'ta', 'ble', 'car', 'te', 'mar', 'ché', 'lun', 'di', 'sé', 'cu', 'ri', 'té', 'no', 'tes'];
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed / 2147483648);
const word = () => Array.from({ length: 1 + Math.floor(random() * 3) }, () => syllables[Math.floor(random() * syllables.length)]).join('');
const raw = Array.from({ length: count }, (_, i) => ({
  id: `o${i}`, object_type_id: i % 50 === 0 ? 'whiteboard' : 'page', name: Array.from({ length: 1 + Math.floor(random() * 12) }, word).join(' '),
  icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1_700_000_000 + i, created_by: 'me', updated_by: 'me'
}));

setTransport(
  tableTransport({
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    list_object_types: () => [],
    list_all_property_definitions: () => [],
    list_all_objects: () => raw,
    list_tree_entries: () => [],
    list_trash_entries: () => [],
    quick_access_search: () => [],
    quick_access_property_matches: () => []
  } as never) as never
);

await objectTypeStore.load();
await workspaceStore.reloadAll();
mount(QuickAccessHost, { target: document.getElementById('host')! });

// The frame after the change has been painted once the task queued from its animation frame runs.
const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function buildFor(objects: readonly ObjectRecord[], query: string) {
  return buildQuickAccessResults({
    query, mode: 'all', filters: emptyQuickAccessFilters(), objects, contentHits: [], commands: quickAccessCommands,
    currentObjectId: null, archivedTaskIds: new Set(), includeTasks: true, propertyMatchIds: null
  });
}

/** Every query word begins some word of the name: the least a title search must do. */
function plainScan(names: readonly string[][], query: string): number {
  const typed = searchWords(query);
  let found = 0;
  for (const words of names) {
    let all = true;
    for (const t of typed) {
      let any = false;
      for (const w of words) if (w.startsWith(t)) { any = true; break; }
      if (!any) { all = false; break; }
    }
    if (all) found += 1;
  }
  return found;
}

const bestOf = (rounds: number, run: () => unknown) => {
  let min = Infinity;
  for (let r = 0; r < rounds; r += 1) {
    const start = performance.now();
    run();
    min = Math.min(min, performance.now() - start);
  }
  return min;
};

(window as unknown as { bench: unknown }).bench = {
  count,
  async open() {
    const start = performance.now();
    quickAccessStore.show();
    flushSync();
    await painted();
    return performance.now() - start;
  },
  async keystrokes(query: string) {
    const input = document.querySelector<HTMLInputElement>('input.search-input')!;
    const times: number[] = [];
    const scripts: number[] = [];
    for (let i = 1; i <= query.length; i += 1) {
      const start = performance.now();
      input.value = query.slice(0, i);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
      scripts.push(performance.now() - start);
      await painted();
      times.push(performance.now() - start);
    }
    return { times, scripts, rows: document.querySelectorAll('[role="option"]').length };
  },
  compare(query: string, rounds: number) {
    const objects = workspaceStore.allObjects();
    const names = objects.map((object) => searchWords(object.name));
    buildFor(objects, query); // the words of every name are kept from here on
    let built = 0;
    let scanned = 0;
    for (let i = 1; i <= query.length; i += 1) {
      const prefix = query.slice(0, i);
      built += bestOf(rounds, () => buildFor(objects, prefix));
      scanned += bestOf(rounds, () => plainScan(names, prefix));
    }
    return { built, scanned };
  }
};
document.body.dataset.ready = 'true';
