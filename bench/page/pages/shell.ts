// The shell measure's page (bench/page/shell_bench.mjs): the whole page over
// a fake workspace with many open tabs, for switching through them; and the
// title bar alone with a long strip, against the same strip as static markup.
import '$lib/../app.css';
import { flushSync, mount, unmount } from 'svelte';
import { setContentWebSocket } from '$lib/content/sync';
import MainPage from '$lib/screens/MainPage.svelte';
import { pageWorld } from '$lib/screens/testing/page-world';
import TitleBar from '$lib/screens/titlebar/TitleBar.svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { SilentSocket } from './rich-text-host';

// The rooms never answer: a local page is editable at once without them.
setContentWebSocket(SilentSocket as unknown as typeof WebSocket);

const params = new URLSearchParams(location.search);
const tabs = Number(params.get('tabs') ?? 20);
const mode = params.get('mode') ?? 'switch';
// Commands the page asks and this fake does not know, for the bench to print.
const unknown = new Set<string>();

const objects = Array.from({ length: tabs }, (_, i) => ({ id: `o${i}`, name: `Page numéro ${i + 1}` }));
const empty = () => [];
const world = await pageWorld(objects, {
  get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' }),
  local_sync_secret: () => 's',
  list_object_types: empty,
  list_all_property_definitions: empty,
  list_property_values: empty,
  list_favorites: empty,
  list_recent_objects: empty,
  list_tags: empty,
  list_object_tags: empty,
  get_members: () => ({ owner: 'ana', members: [] }),
  reindex_object: () => null,
  get_home_layout: () => null,
  get_object: ({ id }: { id: string }) => {
    const o = objects.find((candidate) => candidate.id === id);
    return o ? { id: o.id, object_type_id: 'page', name: o.name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1' } : null;
  },
  list_property_definitions_for_object: empty,
  list_relations_resolved_for_object: empty,
  is_object_incomplete: () => false,
  list_tags_by_object: empty
});
const call = world.fake.call.bind(world.fake);
world.fake.call = async (command, payload, headers) => {
  try {
    return await call(command, payload, headers);
  } catch (error) {
    unknown.add(command);
    throw error;
  }
};
activeWorkspace.markReady('ws-1');
for (const o of objects) workspaceStore.openObject(o.id, { inNewTab: true });

const strip = document.getElementById('strip')!;
let bar: Record<string, unknown> | null = null;
let captured = '';
const settle = () => void strip.getBoundingClientRect().height;

const bench = {
  unknown: () => [...unknown],
  tabIds: () => workspaceStore.openTabs.map((tab) => tab.id),
  /** The title bar with the open tabs, drawn and laid out; ms. */
  drawBar(): number {
    bench.clearBar();
    const start = performance.now();
    bar = mount(TitleBar, { target: strip });
    flushSync();
    settle();
    const ms = performance.now() - start;
    captured = strip.innerHTML;
    return ms;
  },
  /** The same strip as static markup (the title bar's own drawing, copied); ms. */
  drawStatic(): number {
    bench.clearBar();
    const start = performance.now();
    strip.innerHTML = captured;
    settle();
    return performance.now() - start;
  },
  clearBar() {
    if (bar) unmount(bar);
    bar = null;
    strip.replaceChildren();
    settle();
  },
  tabCount: () => strip.querySelectorAll('[role="tab"]').length
};
(window as unknown as { bench: typeof bench }).bench = bench;
if (mode === 'switch') mount(MainPage, { target: document.getElementById('page')! });
document.body.dataset.ready = 'true';
