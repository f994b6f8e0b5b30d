// The tree measure's page (bench/page/tree_bench.mjs): the sidebar's tree of
// many entries under expanded folders (it draws the rows in view), against
// a plain list of every shown row as static markup, and a pointer drag
// across it.
import '$lib/../app.css';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import FileTree from '$lib/screens/sidebar/FileTree.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

const params = new URLSearchParams(location.search);
const entryCount = Number(params.get('entries') ?? 10000);
const folderCount = Number(params.get('folders') ?? 200);
// No folders: every entry a page at the root, as in a first day's tree.
const perFolder = folderCount === 0 ? 0 : Math.floor((entryCount - folderCount) / folderCount);

type Entry = { id: string; name: string; parent: string | null; position: number; folder: boolean };
const entries: Entry[] = [];
for (let f = 0; f < folderCount; f++) {
  entries.push({ id: `f${f}`, name: `Dossier ${f + 1}`, parent: null, position: f, folder: true });
  for (let i = 0; i < perFolder; i++) entries.push({ id: `f${f}-${i}`, name: `Page ${f + 1}.${i + 1}`, parent: `f${f}`, position: i, folder: false });
}
if (folderCount === 0) for (let i = 0; i < entryCount; i++) entries.push({ id: `p${i}`, name: `Page ${i + 1}`, parent: null, position: i, folder: false });
const nativeEntry = (entry: Entry) => ({
  id: entry.id, name: entry.name, entry_kind: entry.folder ? 'folder' : 'object', parent_entry_id: entry.parent, position: entry.position,
  icon: null, object_type_id: entry.folder ? null : 'page', is_template: false
});
const nativeObject = (entry: Entry) => ({
  id: entry.id, object_type_id: 'page', name: entry.name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: 1, created_by: null, updated_by: null
});
setTransport(
  tableTransport({
    list_tree_entries: () => entries.map(nativeEntry),
    list_all_objects: () => entries.filter((entry) => !entry.folder).map(nativeObject),
    get_profile: () => ({ id: 'p-1' })
  })
);
await workspaceStore.reloadTree();
for (let f = 0; f < folderCount; f++) workspaceStore.expandEntry(`f${f}`);

const target = document.getElementById('tree')!;
let tree: Record<string, unknown> | null = null;
let drawnAt = 0;
// Every shown row as a plain list item set in by its level: the folders, each followed by its pages.
const plainList = `<ul style="list-style: none; margin: 0; padding: 0; font: 13px sans-serif">${entries
  .map((entry) => `<li style="height: 28px; display: flex; align-items: center; padding-left: ${entry.parent ? 30 : 4}px">${entry.name}</li>`)
  .join('')}</ul>`;
const settle = () => void target.getBoundingClientRect().height;
const clear = () => {
  if (tree) unmount(tree);
  tree = null;
  target.replaceChildren();
  target.scrollTop = 0;
  settle();
};

const bench = {
  /** The tree drawn and laid out; ms. */
  draw(): number {
    clear();
    const start = performance.now();
    tree = mount(FileTree, { target, props: { nodes: workspaceStore.tree } });
    flushSync();
    drawnAt = performance.now() - start;
    settle();
    return performance.now() - start;
  },
  /** Of the last draw, the ms before its layout. */
  drawnBeforeLayout: () => drawnAt,
  /** Every shown row as a plain list; ms. */
  drawStatic(): number {
    clear();
    const start = performance.now();
    target.innerHTML = plainList;
    settle();
    return performance.now() - start;
  },
  rows: () => target.querySelectorAll('[role="treeitem"]').length,
  shown: () => entries.length,
  dragging: () => document.body.classList.contains('ft-dragging')
};
(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
