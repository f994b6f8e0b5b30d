// A table view of a type under the page's refresh cycle, with the real
// stores, the real controller and the real view block over a fake native
// side that answers each read with fresh records, as the native side does:
// what reads back the same must stay the same objects and the same nodes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { metadataRefresh } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import CollectionViewBlock from './layouts/CollectionViewBlock.svelte';
import { TABLE_ROW_PX } from './layouts/table';
import type { ViewAttributes } from './state';
import { reactiveHost, viewBlockProps } from './testing/host.svelte';

const WORKSPACE = 'ws';
const definition = (id: string, name: string, valueKind: string, position: number) => ({
  id, object_type_id: 'book', owner_object_id: null, name, value_kind: valueKind, container_kind: 'single', is_required: false,
  is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position
});
const DEFINITIONS = [definition('author', 'Auteur', 'text', 0), definition('pages', 'Pages', 'number', 1), definition('read', 'Lu', 'checkbox', 2)];

/** The native side's state: books with three values each; every read answers new records. */
function nativeWorkspace(count: number) {
  const books = Array.from({ length: count }, (_, i) => ({
    id: `b${i}`, name: `Livre ${String(i).padStart(3, '0')}`, author: `Auteur ${i % 7}`, pages: (i * 37) % 500, read: i % 3 === 0
  }));
  const object = (book: (typeof books)[number]) => ({
    id: book.id, object_type_id: 'book', name: book.name, icon: null, is_template: false, template_target_type_id: null,
    created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1'
  });
  const values = () =>
    books.flatMap((book) => [
      { object_id: book.id, property_definition_id: 'author', value: JSON.stringify(book.author) },
      { object_id: book.id, property_definition_id: 'pages', value: JSON.stringify(book.pages) },
      { object_id: book.id, property_definition_id: 'read', value: JSON.stringify(book.read) }
    ]);
  const type = { id: 'book', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null };
  const table = {
    get_profile: () => ({ id: 'p-1', name: 'Camille', username: 'camille', email: '' }),
    list_tree_entries: () => [],
    list_object_types: () => [{ ...type }],
    list_all_property_definitions: () => DEFINITIONS.map((held) => ({ ...held, select_options: [] })),
    list_all_objects: () => books.map(object),
    list_objects_by_type: () => books.map(object),
    list_property_values_by_type: values,
    list_relations_resolved_by_type: () => [],
    list_property_values: (payload: unknown) => values().filter((value) => value.object_id === (payload as { objectId: string }).objectId),
    list_property_definitions_for_object: () => DEFINITIONS.map((held) => ({ ...held, select_options: [] })),
    list_relations_resolved_for_object: () => [],
    list_tags: () => [],
    list_tags_by_object: () => ({}),
    get_members: () => ({ owner: 'camille', members: [{ username: 'camille', display_name: 'Camille', email: '', role: 'owner', profile_id: 'p-1' }] }),
    pm_get_state: () => ({ workstreams: [], tasks: [], task_statuses: [], milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: [] }),
    get_workspace_setting: () => null,
    suggest_object_types: () => [],
    query_objects_for_view: () => books.filter((book) => answered(book)).map(object),
    list_local_definitions_for_objects: () => []
  };
  // What the view's query answers: the native side applies the view's filters.
  let answered = (_book: (typeof books)[number]) => true;
  const answer = (which: typeof answered) => void (answered = which);
  return { books, table, answer };
}

function viewProps(attributes: Partial<ViewAttributes>) {
  const host = reactiveHost(attributes);
  return { props: viewBlockProps(host), host };
}

/** Every change the page makes under `root` while `run` runs, once the page has settled. */
async function mutationsDuring(root: Element, run: () => Promise<unknown>): Promise<MutationRecord[]> {
  const seen: MutationRecord[] = [];
  const observer = new MutationObserver((records) => seen.push(...records));
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  await run();
  for (let i = 0; i < 4; i++) await settle();
  seen.push(...observer.takeRecords());
  observer.disconnect();
  return seen;
}

let native: ReturnType<typeof nativeWorkspace>;
let transport: ReturnType<typeof tableTransport>;

async function openView(count: number, attributes: Partial<ViewAttributes> = {}) {
  native = nativeWorkspace(count);
  transport = tableTransport(native.table);
  setTransport(transport);
  workspaceStore.reset();
  activeWorkspace.markReady(WORKSPACE);
  await metadataRefresh.refresh(WORKSPACE);
  const { props, host } = viewProps({ objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}', viewType: 'table', ...attributes });
  // A box tall enough that the view draws every one of its rows.
  const scroller = scrollBox((count + 1) * TABLE_ROW_PX * 2, TABLE_ROW_PX);
  const { target } = render(CollectionViewBlock, { props }, scroller.box);
  await vi.waitFor(async () => {
    await settle();
    expect(target.querySelectorAll('tbody tr[data-object-id]')).toHaveLength(count);
  });
  const rows = () => [...target.querySelectorAll<HTMLTableRowElement>('tbody tr[data-object-id]')];
  const rowOf = (id: string) => rows().find((row) => row.dataset.objectId === id)!;
  const shownText = () => rows().map((row) => row.textContent);
  return { target, host, rows, rowOf, shownText };
}

beforeEach(() => {
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  activeWorkspace.markReady('');
  workspaceStore.reset();
  setTransport(null);
  vi.restoreAllMocks();
});

describe('a table view under the refresh cycle', () => {
  it('keeps every object and every node when a refresh reads back the same records', async () => {
    const { target, shownText } = await openView(40);
    const objects = native.books.map((book) => workspaceStore.byId(book.id));
    const values = native.books.map((book) => workspaceStore.valuesOf(book.id));
    const before = shownText();
    const changes = await mutationsDuring(target, () => metadataRefresh.refresh(WORKSPACE));
    expect(changes).toEqual([]);
    expect(shownText()).toEqual(before);
    native.books.forEach((book, i) => {
      expect(workspaceStore.byId(book.id)).toBe(objects[i]);
      expect(workspaceStore.valuesOf(book.id)).toBe(values[i]);
    });
  });

  it('redraws only the row of the one object a refresh finds changed', async () => {
    const { target, rowOf } = await openView(40);
    const changed = native.books[17];
    changed.author = 'Ursula';
    const row = rowOf(changed.id);
    const changes = await mutationsDuring(target, () => metadataRefresh.refresh(WORKSPACE));
    expect(changes.length).toBeGreaterThan(0);
    expect(changes.filter((change) => !row.contains(change.target))).toEqual([]);
    // Its other cells read the row's new values too, and show what they showed.
    const author = row.querySelector('[data-property-id="author"]')!;
    expect(changes.filter((change) => !author.contains(change.target))).toEqual([]);
    expect(rowOf(changed.id)).toBe(row);
    expect(row.textContent).toContain('Ursula');
  });

  it.each([
    ['deleted', () => void native.books.splice(36, 4)],
    ['filtered out', (host: ReturnType<typeof viewProps>['host']) => {
      native.answer((book) => Number(book.id.slice(1)) < 36);
      host.onFiltersChange('{"objectTypeIds":["book"],"nameContains":"Livre"}', 'book');
    }]
  ] as const)('stops drawing the last objects once they are %s', async (_how, change) => {
    const { host, rows } = await openView(40);
    change(host);
    await metadataRefresh.refresh(WORKSPACE);
    await vi.waitFor(async () => {
      await settle();
      expect(rows().map((row) => row.dataset.objectId)).toEqual(native.books.slice(0, 36).map((book) => book.id));
    });
  });

  it('keeps every row node of a sorted view when a refresh reads back the same records', async () => {
    const { target, host, rows } = await openView(40);
    host.onAttributesChange({ sort: JSON.stringify({ by: 'pages', direction: 'descending' }) });
    for (let i = 0; i < 4; i++) await settle();
    const before = rows();
    const changes = await mutationsDuring(target, () => metadataRefresh.refresh(WORKSPACE));
    expect(changes).toEqual([]);
    expect(rows()).toEqual(before);
    rows().forEach((row, i) => expect(row).toBe(before[i]));
  });

  it('moves the rows of a new sort and draws none of their cells again', async () => {
    const { target, host, rows } = await openView(40);
    const cellsOf = new Map(rows().map((row) => [row.dataset.objectId, [...row.cells]]));
    const byPages = [...native.books].sort((a, b) => b.pages - a.pages).map((book) => book.id);
    const changes = await mutationsDuring(target, async () => host.onAttributesChange({ sort: JSON.stringify({ by: 'pages', direction: 'descending' }) }));
    expect(rows().map((row) => row.dataset.objectId)).toEqual(byPages);
    for (const row of rows()) expect([...row.cells]).toEqual(cellsOf.get(row.dataset.objectId));
    // Rows moved in their body; inside them nothing was drawn again (the
    // roving tab stop alone follows the first row).
    const insideRows = changes.filter((change) => change.target instanceof Node && change.target.parentElement?.closest('tr[data-object-id]'));
    expect(insideRows.filter((change) => change.type !== 'attributes' || change.attributeName !== 'tabindex')).toEqual([]);
  });
});

describe('the reads of a refresh', () => {
  /** How many times each command was sent by one refresh cycle and the view's query after it, with `open` shown. */
  async function readsOfOneRefresh(count: number, open: () => void = () => {}): Promise<Record<string, number>> {
    await openView(count);
    open();
    for (let i = 0; i < 4; i++) await settle();
    const from = transport.calls.length;
    await metadataRefresh.refresh(WORKSPACE);
    for (let i = 0; i < 4; i++) await settle();
    const sent: Record<string, number> = {};
    for (const call of transport.calls.slice(from)) sent[call.command] = (sent[call.command] ?? 0) + 1;
    return sent;
  }

  it('are batched: the same commands, as many times, for 10 objects as for 200 (no command per object)', async () => {
    const few = await readsOfOneRefresh(10);
    cleanup();
    const many = await readsOfOneRefresh(200);
    expect(many).toEqual(few);
    expect(many.list_property_values ?? 0).toBe(0);
    // The view asks again after the cycle; the type the cycle just read is not read twice.
    expect(many.list_property_values_by_type).toBe(1);
    expect(many.query_objects_for_view).toBe(1);
  });

  // The step of the loaded Types reads what the surface shown holds, and
  // the surface's own step follows: nothing is read twice between them.
  it.each([
    ['a book', () => workspaceStore.openObject('b3'), { list_property_values: 1, list_property_definitions_for_object: 1, list_relations_resolved_for_object: 1 }],
    ['the Type of the books', () => workspaceStore.openObjectType('book'), { list_objects_by_type: 1, list_property_values_by_type: 1, list_relations_resolved_by_type: 1 }]
  ])('read what is held of %s shown once', async (_name, open, once) => {
    const sent = await readsOfOneRefresh(10, open);
    expect(Object.fromEntries(Object.keys(once).map((command) => [command, sent[command]]))).toEqual(once);
  });
});
