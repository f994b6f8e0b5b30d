import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { objectContextMenu } from '$lib/ui/object-context-menu.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, click, render, settle } from '$lib/ui/testing/dom';
import AddToViewMenu from './AddToViewMenu.svelte';
import CollectionBody from './CollectionBody.svelte';
import type { FreeView } from './free-view';
import { changingProps } from '../testing/props.svelte';

const object = (id: string, name: string, type = 'book'): ObjectRecord => ({
  id, objectTypeId: type, name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 1, updatedAt: 1_700_000_000, createdBy: null, updatedBy: null
});
const rawType = (id: string, name: string) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null
});
const rawDefinition = (id: string, name: string, kind: string, header: boolean, position: number) => ({
  id, object_type_id: 'book', owner_object_id: null, name, value_kind: kind, container_kind: 'single', is_required: false, is_shown_in_header: header,
  default_value: null, select_options: null, allowed_object_type_ids: null, position
});
const values: Record<string, Record<string, string>> = {
  a: { author: '"Herbert"', read: 'true', year: '1965' },
  b: {}
};
let transport: ReturnType<typeof tableTransport>;
let renameAnswer: () => unknown = () => null;

beforeEach(async () => {
  workspaceStore.reset();
  transport = tableTransport({
    list_object_types: () => [rawType('book', 'Livre'), rawType('film', 'Film')],
    list_all_property_definitions: () => [
      rawDefinition('author', 'Auteur', 'text', true, 0),
      rawDefinition('read', 'Lu', 'checkbox', true, 1),
      rawDefinition('year', 'Année', 'number', true, 2)
    ],
    list_property_values: (payload) => {
      const id = (payload as { objectId: string }).objectId;
      return Object.entries(values[id] ?? {}).map(([definition, value]) => ({ object_id: id, property_definition_id: definition, value }));
    },
    get_profile: () => ({ id: 'me' }),
    rename_object: () => renameAnswer(),
    set_property_value: () => null,
    list_tree_entries: () => []
  });
  setTransport(transport);
  await objectTypeStore.load();
  for (const id of ['a', 'b']) await workspaceStore.loadValuesOf(id);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const objects = [object('a', 'Dune'), object('b', ''), object('c', 'Alien', 'film')];

describe('CollectionBody', () => {
  it('shows a list row preview of the first two header properties, and nothing for empty ones', async () => {
    const { target } = render(CollectionBody, { viewType: 'list', objects });
    await settle();
    const rows = [...target.querySelectorAll('[data-collection-item]')];
    expect(rows.map((row) => row.getAttribute('data-object-id'))).toEqual(['a', 'b', 'c']);
    expect(rows[0].querySelector('.preview')?.textContent).toBe('Herbert · Oui');
    expect(rows[1].querySelector('.preview')).toBeNull();
    expect(rows[1].textContent).toContain('Sans titre');
    expect(target.querySelector('[data-reorder-layout="vertical"][data-view-scroll]')).not.toBeNull();
  });

  it('draws a gallery grid of cards, and a gallery for a board of a free view', async () => {
    const { target } = render(CollectionBody, { viewType: 'kanban', objects, source: 'manual', showThumbnail: false });
    await settle();
    expect(target.querySelector('[data-reorder-layout="grid"]')).not.toBeNull();
    expect(target.querySelectorAll('.collection-card[data-collection-item]')).toHaveLength(3);
  });

  it('shows a table with suffixed columns for two types and "—" across types', async () => {
    const { target } = render(CollectionBody, { viewType: 'table', objects });
    await settle();
    expect([...target.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['Nom', 'Auteur · Livre', 'Lu · Livre', 'Année · Livre']);
    const alien = target.querySelector('tr[data-object-id="c"]')!;
    expect([...alien.querySelectorAll('td')].slice(1).map((td) => td.textContent?.trim())).toEqual(['—', '—', '—']);
  });

  it('opens the definition editor from a property header cell', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { target } = render(CollectionBody, { viewType: 'table', objects });
    await settle();
    target.querySelector<HTMLButtonElement>('th [data-header="author"]')!.click();
    await settle();
    expect(document.querySelector('[role="dialog"][aria-label="Définition de la propriété"]')).not.toBeNull();
  });

  it('shows the common columns for a free view, and marks an automatic list table', async () => {
    const { target } = render(CollectionBody, { viewType: 'table', objects, source: 'auto', autoSource: 'recent' });
    await settle();
    expect([...target.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['Nom', 'Type', 'Modifié le', 'Modifié par']);
    expect(target.querySelector('[data-view-scroll]')!.hasAttribute('data-automatic-list')).toBe(true);
  });

  it('opens the object whose name is clicked in a table', async () => {
    const opened = vi.spyOn(workspaceStore, 'openObject').mockImplementation(() => {});
    const { target } = render(CollectionBody, { viewType: 'table', objects });
    await settle();
    await click(target.querySelector('button.name[data-object-id="b"]')!);
    expect(opened.mock.calls.map(([id]) => id)).toEqual(['b']);
  });

  it('renames inline: trims, writes once, and keeps the typed name when the rename is refused', async () => {
    const renamed: [string, string][] = [];
    const { target } = render(CollectionBody, { viewType: 'table', objects, editingObjectId: 'a', onRenamed: (id: string, name: string) => renamed.push([id, name]) });
    await settle();
    let input = target.querySelector<HTMLInputElement>('input.rename')!;
    expect(input.value).toBe('Dune');
    input.value = '  Dune  ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.blur();
    await settle();
    expect(transport.calls.some((call) => call.command === 'rename_object')).toBe(false);

    target.querySelector<HTMLButtonElement>('button[data-object-id="a"]')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await settle();
    input = target.querySelector<HTMLInputElement>('input.rename')!;
    input.value = 'Dune II';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renameAnswer = () => {
      throw 'refusé';
    };
    input.blur();
    await settle();
    await settle();
    input = target.querySelector<HTMLInputElement>('input.rename')!;
    expect(input?.value).toBe('Dune II');
    expect(renamed).toEqual([]);

    renameAnswer = () => null;
    input.blur();
    await settle();
    await settle();
    expect(renamed).toEqual([['a', 'Dune II']]);
    expect(target.querySelector('input.rename')).toBeNull();
  });

  // The first rename is refused late, while the name is being typed again:
  // the refused name does not come back over the new one, which is saved.
  it('renames twice, the first refused while the second is typed: the second stands', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    // The first rename's answer is a refusal, the next ones are saved; each waits to be let go.
    const answers: (() => void)[] = [];
    let asked = 0;
    renameAnswer = () => {
      const refused = asked++ === 0;
      return new Promise<null>((resolve, reject) => answers.push(() => (refused ? reject('refusé') : resolve(null))));
    };
    transport.calls.length = 0;
    const renamed: [string, string][] = [];
    const { target } = render(CollectionBody, { viewType: 'table', objects, editingObjectId: 'a', onRenamed: (id: string, name: string) => renamed.push([id, name]) });
    await settle();
    const rename = async (name: string) => {
      target.querySelector<HTMLButtonElement>('button[data-object-id="a"]')?.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      await settle();
      const input = target.querySelector<HTMLInputElement>('input.rename')!;
      input.value = name;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return input;
    };
    (await rename('Dune II')).blur();
    await settle();
    await rename('Dune III');
    answers.shift()!();
    for (let i = 0; i < 4; i++) await settle();
    const input = target.querySelector<HTMLInputElement>('input.rename')!;
    expect(input.value).toBe('Dune III');
    input.blur();
    for (let i = 0; i < 4; i++) await settle();
    answers.shift()?.();
    for (let i = 0; i < 4; i++) await settle();
    expect(transport.calls.filter((call) => call.command === 'rename_object').map((call) => (call.payload as { name: string }).name)).toEqual(['Dune II', 'Dune III']);
    expect(renamed).toEqual([['a', 'Dune III']]);
    expect(target.querySelector('input.rename')).toBeNull();
  });

  // A table of a page's view is given no listener of renames; a field left
  // by Escape may still be blurred by the browser on its way out.
  it.each([
    ['Enter', ['Dune II']],
    ['Escape', []]
  ])('in a table with no listener of renames, %s then the blur sends %j', async (key, sent) => {
    const { target } = render(CollectionBody, { viewType: 'table', objects, editingObjectId: 'a' });
    await settle();
    const input = target.querySelector<HTMLInputElement>('input.rename')!;
    input.value = 'Dune II';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    input.blur();
    for (let i = 0; i < 4; i++) await settle();
    expect(transport.calls.filter((call) => call.command === 'rename_object').map((call) => (call.payload as { name: string }).name)).toEqual(sent);
    expect(target.querySelector('input.rename')).toBeNull();
  });

  it('writes nothing when Escape cancels the edit', async () => {
    const { target } = render(CollectionBody, { viewType: 'table', objects, editingObjectId: 'a' });
    await settle();
    const input = target.querySelector<HTMLInputElement>('input.rename')!;
    input.value = 'Autre';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect(target.querySelector('input.rename')).toBeNull();
    expect(transport.calls.some((call) => call.command === 'rename_object')).toBe(false);
  });

  it.each<[string, string]>([
    ['cancelled with Escape', 'Escape'],
    ['finished with Enter', 'Enter']
  ])('gives the next row edited its own name once an edit was %s', async (_, key) => {
    const props = changingProps<{ viewType: string; objects: ObjectRecord[]; editingObjectId: string | null }>({ viewType: 'table', objects, editingObjectId: 'a' });
    const { target } = render(CollectionBody, props);
    await settle();
    const first = target.querySelector<HTMLInputElement>('input.rename')!;
    first.value = 'Autre';
    first.dispatchEvent(new Event('input', { bubbles: true }));
    first.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    await settle();
    expect(target.querySelector('input.rename')).toBeNull();
    transport.calls.length = 0;
    // The next row is handed to the table from outside, as a row made from the header's button is.
    props.editingObjectId = 'b';
    await settle();
    const next = target.querySelector<HTMLInputElement>('tr[data-object-id="b"] input.rename')!;
    expect(next.value).toBe('');
    next.blur();
    await settle();
    expect(transport.calls.filter((call) => call.command === 'rename_object')).toEqual([]);
  });

  it('removes the focused object of a free view with Delete, and never for a read-only view', async () => {
    const removed: string[] = [];
    const freeView: FreeView = { itemIds: () => ['a', 'b'], addExisting: () => {}, create: () => {}, remove: (o) => removed.push(o.id) };
    const { target } = render(CollectionBody, { viewType: 'list', objects, source: 'manual', freeView });
    await settle();
    const first = target.querySelector<HTMLElement>('[data-object-id="a"]')!;
    first.focus();
    first.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }));
    expect(removed).toEqual(['a']);
    expect(document.activeElement?.getAttribute('data-object-id')).toBe('b');
    cleanup();
    const readOnly = render(CollectionBody, { viewType: 'list', objects, source: 'manual', freeView, readOnly: true });
    await settle();
    const item = readOnly.target.querySelector<HTMLElement>('[data-object-id="a"]')!;
    item.focus();
    item.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }));
    expect(removed).toEqual(['a']);
    expect(readOnly.target.textContent).not.toContain('+ Nouveau');
  });

  it("a free view's item menu places the object in the tree or takes it out of the view; its add menu adds an existing object or creates one of the type chosen", async () => {
    const calls: string[] = [];
    const freeView: FreeView = {
      itemIds: () => ['a', 'b'],
      addExisting: () => calls.push('existing'),
      create: (typeId) => calls.push(`create ${typeId}`),
      remove: (o) => calls.push(`remove ${o.id}`)
    };
    const item = (label: string) => [...document.querySelectorAll('.menu-list .item')].find((held) => held.textContent?.trim() === label)!;
    const { target } = render(CollectionBody, { viewType: 'list', objects, source: 'manual', freeView });
    await settle();
    const openMenu = async () => {
      target.querySelector('[data-object-id="b"]')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 7 }));
      await settle();
    };
    await openMenu();
    // Placing it in the tree goes through the page's object menu, opened at the pointer.
    await click(item('Ranger dans l’arbre…'));
    expect(objectContextMenu.target).toEqual({ objectId: 'b', x: 5, y: 7, onRename: undefined });
    objectContextMenu.close();
    await openMenu();
    await click(item('Retirer de la vue'));
    cleanup();
    vi.spyOn(objectTypeStore, 'all', 'get').mockReturnValue([{ id: 'book', name: 'Livre' }] as never);
    render(AddToViewMenu, { anchor: { top: 0, bottom: 0, left: 0, right: 0 }, freeView, onClose: () => {} });
    await click(item('Livre'));
    await click(item('Ajouter un objet existant…'));
    expect(calls).toEqual(['remove b', 'create book', 'existing']);
  });

  it('shows the empty states with their buttons', async () => {
    const cleared = vi.fn();
    const { target } = render(CollectionBody, { viewType: 'table', objects: [], hasActiveFilters: true, onClearFilters: cleared });
    await settle();
    expect(target.textContent).toContain('Aucun objet ne correspond');
    [...target.querySelectorAll('button')].find((button) => button.textContent === 'Retirer les filtres')!.click();
    expect(cleared).toHaveBeenCalled();
    cleanup();
    const free = render(CollectionBody, { viewType: 'table', objects: [], source: 'manual', readOnly: true });
    expect(free.target.textContent).toContain('Cette vue est vide.');
    expect(free.target.querySelector('button')).toBeNull();
  });

  it('captions the recently modified list and ticks only while it is shown', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(1_700_000_000_000 + 60_000));
    const spy = vi.spyOn(globalThis, 'setInterval');
    const { target } = render(CollectionBody, {
      viewType: 'list',
      objects: [{ ...object('a', 'Dune'), updatedBy: 'p1' }],
      source: 'auto',
      autoSource: 'recentlyModified',
      authorName: () => 'Ada'
    });
    await settle();
    expect(target.querySelector('.caption')?.textContent).toMatch(/^Modifié par Ada, /);
    expect(spy).toHaveBeenCalledWith(expect.any(Function), 30_000);
    vi.useRealTimers();
  });

  it('draws a plain card with its name only, and a card with an icon or a caption with both', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(new Date(1_700_000_000_000 + 60_000));
    const { target } = render(CollectionBody, {
      viewType: 'gallery',
      objects: [{ ...object('a', 'Dune'), icon: '📘', updatedBy: 'p1' }],
      source: 'auto',
      autoSource: 'recentlyModified',
      showThumbnail: false,
      authorName: () => 'Ada'
    });
    await settle();
    const card = (id: string) => target.querySelector(`.collection-card[data-object-id="${id}"]`)!;
    expect(card('a').querySelector('.icon')?.textContent).toContain('📘');
    expect(card('a').querySelector('.caption')?.textContent).toMatch(/^Modifié par Ada, /);
    vi.useRealTimers();
    cleanup();
    const plain = render(CollectionBody, { viewType: 'gallery', objects: [object('b', '')], showThumbnail: false }).target;
    await settle();
    const bare = plain.querySelector('.collection-card[data-object-id="b"]')!;
    expect([bare.querySelector('.foot')?.textContent, bare.querySelector('.icon, .caption, .thumb')]).toEqual(['Sans titre', null]);
  });
});

describe('card thumbnails', () => {
  // The cards' observers of the page: each card's thumbnail waits to be told it is in view.
  let seen: ((entries: Partial<IntersectionObserverEntry>[]) => void)[] = [];
  beforeEach(() => {
    seen = [];
    // The preview's object, its content not on this machine.
    setTransport(
      tableTransport({
        list_all_objects: () => [
          { id: 'a', object_type_id: 'book', name: 'Dune', icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: null, updated_by: null }
        ],
        read_preview_state: () => [0]
      })
    );
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(report: (entries: Partial<IntersectionObserverEntry>[]) => void) {
          seen.push(report);
        }
        observe() {}
        disconnect() {}
      }
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { laidOut: 'laid out', width: 180, previews: true },
    // Drawn at no width, the preview would be drawn again at the card's.
    { laidOut: 'not laid out yet', width: 0, previews: false }
  ])("draw a card's preview once it comes into view, if $laidOut", async ({ width, previews }) => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('thumb') ? width : 0;
    });
    const { target } = render(CollectionBody, { viewType: 'gallery', objects: [object('a', 'Dune')] });
    await settle();
    const thumb = target.querySelector('.collection-card[data-object-id="a"] .thumb')!;
    expect(thumb.querySelector('.object-preview')).toBeNull();
    for (const report of seen) report([{ isIntersecting: true }]);
    await settle();
    expect([...thumb.querySelectorAll('.object-preview')].map((preview) => preview.getAttribute('aria-label'))).toEqual(previews ? ['Aperçu de « Dune »'] : []);
  });
});

describe('table property cells', () => {
  const cellOf = (target: HTMLElement, objectId: string, column: number) =>
    target.querySelectorAll<HTMLElement>(`tr[data-object-id="${objectId}"] td`)[column].firstElementChild as HTMLElement;
  const table = async () => {
    const { target } = render(CollectionBody, { viewType: 'table', objects });
    await settle();
    return { target };
  };

  it('draws a cell plainly, read by its value, with no field behind it until the pointer reaches it', async () => {
    const { target } = await table();
    const author = cellOf(target, 'a', 1);
    expect([author.hasAttribute('data-plain'), author.getAttribute('role'), author.tabIndex, author.textContent, author.querySelector('button')]).toEqual([
      true,
      'button',
      0,
      'Herbert',
      null
    ]);
    expect([cellOf(target, 'a', 2).getAttribute('role'), cellOf(target, 'a', 2).getAttribute('aria-checked')]).toEqual(['checkbox', 'true']);
    author.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    const field = author.querySelector<HTMLElement>('.property-field')!;
    expect([author.hasAttribute('data-plain'), author.hasAttribute('role'), author.hasAttribute('tabindex'), author.classList.contains('property-field')]).toEqual([
      false,
      false,
      false,
      false
    ]);
    expect([field.getAttribute('data-property-id'), field.querySelector('.value-editor button')?.textContent?.trim()]).toEqual(['author', 'Herbert']);
  });

  it('hands what reaches a plain cell to its field: a click edits or ticks, the focus goes in', async () => {
    transport.calls.length = 0;
    const { target } = await table();
    cellOf(target, 'a', 1).dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle();
    expect(document.activeElement?.tagName).toBe('INPUT');
    expect(cellOf(target, 'a', 1).contains(document.activeElement)).toBe(true);
    cellOf(target, 'a', 2).dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle();
    expect(transport.calls.find((call) => call.command === 'set_property_value')?.payload).toMatchObject({ objectId: 'a', propertyDefinitionId: 'read', value: 'false' });
    const year = cellOf(target, 'b', 3);
    year.dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: target.querySelector('button[data-object-id="b"]') }));
    expect([year.contains(document.activeElement), document.activeElement?.tagName]).toEqual([true, 'BUTTON']);
  });

  it('takes its woken fields down with it', async () => {
    const { target } = await table();
    const author = cellOf(target, 'a', 1);
    author.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    const button = author.querySelector('.value-editor button')!;
    const shown = () => button.textContent?.trim();
    values.a.author = '"Asimov"';
    await workspaceStore.loadValuesOf('a');
    await settle();
    expect(shown()).toBe('Asimov');
    cleanup();
    expect(button.isConnected).toBe(false);
    values.a.author = '"Clarke"';
    await workspaceStore.loadValuesOf('a');
    await settle();
    // A field left mounted would still follow the store.
    expect(shown()).toBe('Asimov');
    values.a.author = '"Herbert"';
  });
});
