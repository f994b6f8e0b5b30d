// The home and type screen measure (bench/page/home_bench.mjs): a workspace
// held behind the command table with many objects of two types, the home
// with a stored layout of four rows of four sections, and a type's screen
// with its object grid, against the baseline the grid is held to: the same
// objects sorted with the same collator and drawn as static spans.
import '../src/app.css';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import HomeScreen from '$lib/screens/home/HomeScreen.svelte';
import { homeLayoutStore } from '$lib/screens/home/home-layout.svelte';
import ObjectTypeScreen from '$lib/screens/object-type/ObjectTypeScreen.svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { viewCollator } from '$lib/views/arrange';

const WORKSPACE = 'ws-bench';
const words = ['Écrire', 'relire', 'la', 'page', 'du', 'serveur', 'échange', 'réseau', 'tableau', 'synchro', 'maquette', 'éditeur', 'index'];
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed / 2147483648);
const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];

type Row = { id: string; typeId: string; name: string };
const nativeType = (id: string, name: string) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: false, position: 0, created_at: 1, updated_at: 1, created_by: null, description: ''
});
const nativeObject = (o: Row) => ({
  id: o.id, object_type_id: o.typeId, name: o.name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: null, updated_by: null
});
const nativeDefinition = (typeId: string, i: number) => ({
  id: `${typeId}-d${i}`, object_type_id: typeId, owner_object_id: null, name: `Champ ${i}`, value_kind: i % 2 === 0 ? 'text' : 'number',
  container_kind: 'single', is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: [], position: i
});

let objects: Row[] = [];
let gridType = 't2';
const definitionCount = 10;
const valueOf = (objectId: string, i: number) => (i % 2 === 0 ? `${objectId}·${i}` : Number(objectId.slice(1)) % 1000);

function storedLayout(): string {
  const sources = [
    { source: 'type', objectTypeId: 't1', viewType: 'list', limit: '12' },
    { source: 'type', objectTypeId: 't1', viewType: 'gallery', limit: '12' },
    { source: 'auto', autoSource: 'recent', viewType: 'list', limit: '10' },
    { source: 'type', objectTypeId: 't1', viewType: 'table', limit: '12' }
  ];
  const rows = Array.from({ length: 4 }, (_, r) => ({
    id: `r${r}`,
    sections: Array.from({ length: 4 }, (_, c) => ({ id: `s${r}-${c}`, title: `Section ${r}.${c}`, ...sources[(r + c) % sources.length] }))
  }));
  return JSON.stringify({ version: 2, rows });
}

function install(home: number, grid: number): void {
  objects = [
    ...Array.from({ length: home }, (_, i) => ({ id: `h${i}`, typeId: 't1', name: Array.from({ length: 2 + (i % 4) }, () => pick(words)).join(' ') })),
    ...Array.from({ length: grid }, (_, i) => ({ id: `g${i}`, typeId: 't2', name: Array.from({ length: 2 + (i % 4) }, () => pick(words)).join(' ') }))
  ];
  const definitions = ['t1', 't2'].flatMap((typeId) => Array.from({ length: definitionCount }, (_, i) => nativeDefinition(typeId, i)));
  const ofType = (typeId: string) => objects.filter((o) => o.typeId === typeId);
  setTransport(
    tableTransport({
      get_profile: () => ({ id: 'p1', name: 'Anne' }),
      list_object_types: () => [nativeType('t1', 'Livre'), nativeType('t2', 'Fiche')],
      list_all_property_definitions: () => definitions,
      list_objects_by_type: (payload) => ofType((payload as { objectTypeId: string }).objectTypeId).map(nativeObject),
      list_all_objects: () => objects.map(nativeObject),
      list_property_values_by_type: (payload) =>
        ofType((payload as { objectTypeId: string }).objectTypeId).flatMap((o) =>
          Array.from({ length: definitionCount }, (_, i) => ({ object_id: o.id, property_definition_id: `${o.typeId}-d${i}`, value: JSON.stringify(valueOf(o.id, i)) }))
        ),
      list_relations_resolved_by_type: () => [],
      list_object_type_views: () => [],
      list_incomplete_objects_for_type: () => [],
      list_templates: () => [],
      get_home_layout: () => storedLayout(),
      save_home_layout: () => null,
      list_recent_objects: () => objects.slice(0, 20).map((o) => o.id),
      list_favorites: () => []
    })
  );
}

const host = document.getElementById('host')!;
let current: ReturnType<typeof mount> | null = null;
const clear = () => {
  if (current) unmount(current);
  current = null;
  host.replaceChildren();
};
const layoutRead = () => void host.getBoundingClientRect().height;
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

async function until(check: () => boolean, limitMs = 20000): Promise<void> {
  const end = performance.now() + limitMs;
  while (!check()) {
    if (performance.now() > end) throw new Error('délai dépassé');
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

const escape = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

const bench = {
  async prepare(home: number, grid: number) {
    install(home, grid);
    activeWorkspace.markReady(WORKSPACE);
    await objectTypeStore.load();
    await workspaceStore.loadType('t1');
    await workspaceStore.loadType('t2');
    await homeLayoutStore.load(WORKSPACE);
    gridType = 't2';
  },

  /** The home mounted until every section's view has its heading; ms. */
  async mountHome(): Promise<number> {
    clear();
    const start = performance.now();
    current = mount(HomeScreen, { target: host, props: {} });
    flushSync();
    await until(() => host.querySelectorAll('.home-section .section-heading').length === 16);
    layoutRead();
    return performance.now() - start;
  },

  /** The type screen mounted until its grid shows; ms. */
  async mountTypeScreen(): Promise<number> {
    clear();
    const count = objects.filter((o) => o.typeId === gridType).length;
    const start = performance.now();
    current = mount(ObjectTypeScreen, { target: host, props: { objectTypeId: gridType } });
    flushSync();
    // Every object counted in the heading, the rows in sight drawn.
    await until(() => (host.querySelector('.objects-head .section-title')?.textContent ?? '').endsWith(`(${count})`) && host.querySelector('.list-row') !== null);
    await nextFrame();
    return performance.now() - start;
  },

  /** The same grid as static spans: sorted with the same collator, one span a cell; ms. */
  async baseline(): Promise<number> {
    clear();
    const rows = objects.filter((o) => o.typeId === gridType);
    const start = performance.now();
    const sorted = [...rows].sort((a, b) => viewCollator.compare(a.name, b.name));
    const columns = ['fit-content(320px)', ...Array(definitionCount).fill('150px'), 'minmax(40px, 1fr)'].join(' ');
    const cells = sorted.map((o) => {
      const values = Array.from({ length: definitionCount }, (_, i) => `<span>${escape(String(valueOf(o.id, i)))}</span>`).join('');
      return `<span>${escape(o.name)}</span>${values}<span></span>`;
    });
    host.innerHTML = `<div style="display:grid;grid-template-columns:${columns};overflow:auto;height:100vh">${cells.join('')}</div>`;
    layoutRead();
    await nextFrame();
    return performance.now() - start;
  },

  clear
};

(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
