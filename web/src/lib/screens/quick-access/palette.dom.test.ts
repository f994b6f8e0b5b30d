import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { homeScreen } from '$lib/stores/home.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { systemClock } from '$lib/stores/clock';
import { CONTENT_SEARCH_DELAY_MS, quickAccessStore } from '$lib/stores/quick-access.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { mentionCandidates, rankMentionCandidates } from '$lib/editor/extensions/mention-ranking';
import { cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import { PREVIEW_STORAGE_KEY } from './keys';
import ObjectPlacementMenu from './ObjectPlacementMenu.svelte';
import { objectMenuTarget } from './placement-target.svelte';
import QuickAccessPalette from './QuickAccessPalette.svelte';

const rawObject = (id: string, type: string, name: string, updatedAt = 1) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: updatedAt, created_by: 'me', updated_by: 'me'
});
const rawEntry = (id: string, name: string, type: string) => ({
  id, name, entry_kind: 'object', parent_entry_id: null, position: 0, icon: null, object_type_id: type, is_template: false
});
const rawType = (id: string, name: string, builtIn = false) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null
});

const objects = [
  rawObject('alpha', 'page', 'Alpha projet', 30),
  rawObject('alps', 'page', 'Alpes', 20),
  rawObject('board', 'whiteboard', 'Alpha tableau', 10),
  rawObject('body', 'page', 'Notes', 5)
];

let hits: unknown[] = [];
let transport: ReturnType<typeof tableTransport>;

async function waitForSearch() {
  await new Promise((resolve) => setTimeout(resolve, 230));
  await settle();
}

/**
 * Holds the pause before the content search until `elapse`: on a loaded
 * machine, drawing the rows of a key took longer than the pause itself, and
 * the search had begun before the test could look at the keys alone.
 */
function holdSearchPauses() {
  const held = new Map<unknown, () => void>();
  const { setTimeout: set, clearTimeout: clear } = systemClock;
  const spies = [
    vi.spyOn(systemClock, 'setTimeout').mockImplementation((run, ms) => {
      if (ms !== CONTENT_SEARCH_DELAY_MS) return set(run, ms);
      const handle = {};
      held.set(handle, run);
      return handle;
    }),
    vi.spyOn(systemClock, 'clearTimeout').mockImplementation((handle) => {
      if (!held.delete(handle)) clear(handle);
    })
  ];
  return {
    async elapse() {
      const due = [...held.values()];
      held.clear();
      for (const run of due) run();
      await settle();
    },
    restore() {
      for (const spy of spies) spy.mockRestore();
    }
  };
}

// The palette opens and closes without animations for a user who asked for less motion.
const reducedMotion = (media: string) =>
  ({ matches: media.includes('reduce'), media, addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList;

const baseTable = (): Record<string, (payload: any) => unknown> => ({
  get_profile: () => ({ id: 'me', name: 'Moi' }),
  list_all_objects: () => objects,
  list_tree_entries: () => objects.map((o) => rawEntry(o.id, o.name, o.object_type_id)),
  list_object_types: () => [rawType('page', 'Page', true), rawType('whiteboard', 'Whiteboard', true), rawType('book', 'Livre')],
  list_all_property_definitions: () => [],
  list_trash_entries: () => [],
  record_recent_object: () => null,
  quick_access_search: () => hits,
  quick_access_property_matches: () => []
});

beforeEach(async () => {
  window.matchMedia = reducedMotion;
  hits = [];
  localStorage.clear();
  transport = tableTransport(baseTable());
  setTransport(transport);
  workspaceStore.reset();
  await workspaceStore.reloadTree();
  await workspaceStore.reloadAll();
  await objectTypeStore.load();
  quickAccessStore.reset();
  quickAccessStore.show();
});

afterEach(() => {
  quickAccessStore.hide();
  objectMenuTarget.close();
  cleanup();
});

const input = () => query<HTMLInputElement>('input.search-input');
const rows = () => [...document.querySelectorAll<HTMLElement>('[role="option"]')];
const selectedText = () => query('[role="option"][aria-selected="true"] .name').textContent?.trim();

async function open() {
  render(QuickAccessPalette, {});
  await settle();
}

describe('QuickAccessPalette', () => {
  it('is a named dialog around a combobox and its listbox', async () => {
    await open();
    const dialog = query('[role="dialog"][aria-label="Accès rapide"]');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(input().getAttribute('role')).toBe('combobox');
    expect(input().getAttribute('aria-expanded')).toBe('true');
    expect(input().getAttribute('aria-controls')).toBe('quick-access-results');
    expect(query('#quick-access-results').getAttribute('role')).toBe('listbox');
    // No query: the commands, then the recent objects.
    expect(rows()[0].textContent).toContain('Rechercher un objet');
    expect(query('.section-header').textContent).toBe('Récents');
  });

  it('lets the pointer through while a result is dragged out, and closes at the drop', async () => {
    await open();
    const backdrop = query('.ui-dialog-backdrop');
    const row = rows().find((candidate) => candidate.querySelector('.name')?.textContent?.trim() === 'Alpha projet')!;
    const drag = (kind: string) => {
      const event = new MouseEvent(kind, { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { setData() {}, getData: () => '', types: [] } });
      row.dispatchEvent(event);
    };
    expect(backdrop.classList.contains('dragging')).toBe(false);
    drag('dragstart');
    // Once the drag has its image.
    await new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    expect(backdrop.classList.contains('dragging')).toBe(true);
    drag('dragend');
    await settle();
    expect(quickAccessStore.open).toBe(false);
  });

  it('names the local user as the author of their own task in the recent items, as on their pages', async () => {
    const task = { ...rawObject('t1', 'task', 'Ma tâche', 40), created_by: null, updated_by: null };
    transport = tableTransport({
      ...baseTable(),
      list_all_objects: () => [...objects, task],
      get_members: () => ({ owner: 'camille_dupr', members: [{ username: 'camille_dupr', display_name: '', email: '', role: 'owner', profile_id: 'me' }] }),
      get_workspace_setting: (payload) => ((payload as { key: string }).key === 'pm.enabled' ? 'true' : null),
      pm_get_state: () => ({
        workstreams: [],
        tasks: [{ id: 't1', title: 'Ma tâche', type_id: null, status: 'todo', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: null,
          assignee: null, checklist: '[]', author: 'camille_dupr', validated_by: null, archived_at: null, position: 0, created_at: 1, status_changed_at: 1, number: 1 }],
        task_statuses: [], milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: []
      }),
      pm_take_notifications: () => []
    });
    setTransport(transport);
    activeWorkspace.markReady('ws-qa');
    await memberStore.load('ws-qa');
    await workspaceStore.reloadAll();
    pmStore.reset();
    await pmStore.load();
    await open();
    const metaOf = (name: string) => rows().find((row) => row.querySelector('.name')?.textContent?.trim() === name)?.querySelector('.meta')?.textContent ?? '';
    expect(metaOf('Ma tâche')).not.toContain('Membre inconnu');
    expect(metaOf('Alpha projet')).toContain('Vous');
    expect(metaOf('Ma tâche')).toContain('Vous');
    pmStore.reset();
    activeWorkspace.markClosed();
  });

  it('finds a task made in this session at once, by its new title once renamed, and no more once deleted', async () => {
    const stored = [...objects];
    const taskRow = (id: string, title: string) => ({
      id, title, type_id: null, status: 'todo', workstream_id: null, milestone_id: null, disciplines: '[]', deadline: null,
      assignee: null, checklist: '[]', author: 'moi', validated_by: null, archived_at: null, position: 0, created_at: 1, status_changed_at: 1, number: 1
    });
    const rename = (id: string, name: string) => {
      const at = stored.findIndex((o) => o.id === id);
      stored[at] = { ...stored[at], name };
    };
    transport = tableTransport({
      ...baseTable(),
      list_all_objects: () => stored,
      get_object: ({ id }: any) => stored.find((o) => o.id === id) ?? null,
      get_members: () => ({ owner: 'moi', members: [{ username: 'moi', display_name: 'Moi', email: '', role: 'owner', profile_id: 'me' }] }),
      get_workspace_setting: (payload) => ((payload as { key: string }).key === 'pm.enabled' ? 'true' : null),
      pm_get_state: () => ({
        workstreams: [], tasks: [], task_statuses: [], milestones: [], task_types: [], disciplines: [], test_cases: [], links: [], test_case_bugs: []
      }),
      pm_create_task: ({ new: input }: any) => {
        stored.push(rawObject('t9', 'task', input.title, 50));
        return taskRow('t9', input.title);
      },
      pm_update_task: ({ id, update }: any) => {
        rename(id, update.title);
        return taskRow(id, update.title);
      },
      pm_delete_task: ({ id }: any) => {
        stored.splice(stored.findIndex((o) => o.id === id), 1);
        return null;
      },
      pm_take_notifications: () => []
    });
    setTransport(transport);
    activeWorkspace.markReady('ws-qa-new');
    await memberStore.load('ws-qa-new');
    await workspaceStore.reloadAll();
    pmStore.reset();
    await pmStore.load();
    const names = () => rows().map((row) => row.querySelector('.name')?.textContent?.trim());
    try {
      expect(await pmStore.createTask({ title: 'Corriger le son' })).not.toBeNull();
      await open();
      await type(input(), 'corriger');
      expect(names()).toContain('Corriger le son');
      expect(await pmStore.updateTask('t9', { title: 'Régler le volume' })).toBe(true);
      await type(input(), 'régler');
      expect(names()).toContain('Régler le volume');
      expect(names()).not.toContain('Corriger le son');
      expect(await pmStore.deleteTask('t9')).toBe(true);
      await type(input(), 'régler le');
      expect(names()).not.toContain('Régler le volume');
    } finally {
      pmStore.reset();
      activeWorkspace.markClosed();
    }
  });

  it('finds by title with the typed letters in bold, drawn as text', async () => {
    await open();
    await type(input(), 'alp');
    expect(query('.section-header').textContent).toBe('Objets');
    const names = rows().map((row) => row.querySelector('.name')?.textContent?.trim());
    expect(names).toEqual(['Alpes', 'Alpha projet', 'Alpha tableau']);
    expect([...rows()[0].querySelectorAll('strong')].map((strong) => strong.textContent)).toEqual(['Alp']);
  });

  it('keeps the row elements drawn when a key turns commands into a header and objects, with their parts', async () => {
    await open();
    const list = query('#quick-access-results');
    const drawn = () => [...list.querySelectorAll<HTMLElement>(':scope > li:not(.spacer)')];
    const before = drawn();
    const kindsBefore = before.map((row) => row.getAttribute('role'));
    const added: Node[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) if (node instanceof HTMLElement && node.matches('li, .name, .meta, .detail')) added.push(node);
    });
    observer.observe(list, { childList: true, subtree: true });
    await type(input(), 'alp');
    observer.disconnect();
    const after = drawn();
    // The first places change kind: a command becomes the section's title, others its objects.
    expect(after.map((row) => row.getAttribute('role'))).not.toEqual(kindsBefore.slice(0, after.length));
    expect(query('.section-header').textContent).toBe('Objets');
    expect(after.length).toBeLessThanOrEqual(before.length);
    expect(after.every((row, place) => row === before[place])).toBe(true);
    expect(added).toEqual([]);
  });

  it('finds a title written with a ligature by its plain letters, the ligature in bold', async () => {
    objects.push(rawObject('egg', 'page', 'Œuf mollet', 4));
    try {
      await workspaceStore.reloadAll();
      await open();
      await type(input(), 'oeuf');
      const row = rows().find((candidate) => candidate.querySelector('.name')?.textContent?.trim() === 'Œuf mollet');
      expect(row).toBeDefined();
      expect([...row!.querySelectorAll('strong')].map((strong) => strong.textContent)).toEqual(['Œuf']);
    } finally {
      objects.pop();
    }
  });

  it('moves with the arrows, wrapping and skipping the headers', async () => {
    await open();
    await type(input(), 'alp');
    expect(selectedText()).toBe('Alpes');
    await press(input(), 'ArrowUp');
    expect(selectedText()).toBe('Alpha tableau');
    const down = await press(input(), 'ArrowDown');
    expect(down.defaultPrevented).toBe(true);
    expect(selectedText()).toBe('Alpes');
    // The same keys from outside a text field, then the focus comes back.
    input().blur();
    await press(document.body, 'ArrowDown');
    expect(selectedText()).toBe('Alpha projet');
    expect(document.activeElement).toBe(input());
  });

  it('draws the rows in view and a margin, also once the typing rests, and the row the arrows reach', async () => {
    const many = Array.from({ length: 40 }, (_, i) => rawObject(`c${i}`, 'page', `Carnet ${String(i).padStart(2, '0')}`, 100 + i));
    objects.push(...many);
    const names = () => rows().map((row) => row.querySelector('.name')?.textContent?.trim());
    const rest = async () => {
      await new Promise((resolve) => setTimeout(resolve, 150));
      await settle();
    };
    const activeRow = () => document.getElementById(input().getAttribute('aria-activedescendant') ?? '');
    try {
      await workspaceStore.reloadAll();
      await open();
      await type(input(), 'carnet');
      await rest();
      // Thirty names match; the page's 768 px hold some sixteen rows.
      const drawn = names();
      expect(drawn[0]).toBe('Carnet 39');
      expect(drawn.length).toBeGreaterThanOrEqual(10);
      expect(drawn.length).toBeLessThan(25);
      // The next key fills the same places.
      await type(input(), 'carnet 1');
      await rest();
      expect(names()).toEqual(Array.from({ length: 10 }, (_, i) => `Carnet ${19 - i}`));
      await type(input(), 'carnet');
      await rest();
      expect(names()).toEqual(drawn);

      // ArrowUp from the top reaches the last of the thirty, drawn and named by the field.
      await press(input(), 'ArrowUp');
      expect(selectedText()).toBe('Carnet 10');
      expect(activeRow()?.getAttribute('aria-selected')).toBe('true');
      expect(activeRow()?.textContent).toContain('Carnet 10');
      expect(rows().length).toBeLessThan(drawn.length + 2);
      await press(input(), 'ArrowDown');
      expect(selectedText()).toBe('Carnet 39');
      expect(activeRow()?.textContent).toContain('Carnet 39');
    } finally {
      objects.splice(objects.length - many.length);
    }
  });

  it('keeps the row the arrows reach in view while the browser anchors the scroll, keys coming faster than frames and sizes a frame late', async () => {
    const many = Array.from({ length: 70 }, (_, i) => rawObject(`r${i}`, 'page', `Relevé ${String(i).padStart(2, '0')}`, 200 + i));
    objects.push(...many);
    hits = many.map((o, i) => ({ object_id: o.id, excerpt: `Un <b>héron</b> cendré, le ${i}`, property: null }));
    const VIEW = 420;
    const ROW = 63;
    const sizeOf = (row: Element) => (row.classList.contains('section-header') ? 27 : ROW);
    // Sizes reported when the test says so, as a loaded machine reports them frames late.
    const observers = new Set<{ report: ResizeObserverCallback; targets: Set<Element> }>();
    class LateSizes {
      private readonly entry: { report: ResizeObserverCallback; targets: Set<Element> };
      constructor(report: ResizeObserverCallback) {
        this.entry = { report, targets: new Set() };
        observers.add(this.entry);
      }
      observe(target: Element) {
        this.entry.targets.add(target);
      }
      unobserve(target: Element) {
        this.entry.targets.delete(target);
      }
      disconnect() {
        observers.delete(this.entry);
      }
    }
    const reportSizes = () => {
      for (const { report, targets } of [...observers]) {
        const entries = [...targets].filter((target) => target.isConnected).map((target) => {
          const blockSize = target.matches('[data-index]') ? sizeOf(target) : VIEW;
          return { target, borderBoxSize: [{ blockSize, inlineSize: 600 }], contentRect: { height: blockSize, width: 600 } };
        });
        if (entries.length > 0) report(entries as unknown as ResizeObserverEntry[], null as unknown as ResizeObserver);
      }
    };
    const frames = async (count: number) => {
      for (let i = 0; i < count; i += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
      await settle();
    };
    const view = document.defaultView!;
    const original = view.ResizeObserver;
    view.ResizeObserver = LateSizes as unknown as typeof ResizeObserver;
    try {
      await workspaceStore.reloadAll();
      await open();
      const column = query('.list-column');
      const box = scrollBox(VIEW, ROW, column, false, { rows: '[data-index]', spacers: 'li.spacer', sizeOf, anchoring: true });
      box.place(query('#quick-access-results'), 0);
      // Its height bounded now, the column is found as the box the rows scroll in.
      reportSizes();
      await type(input(), 'heron');
      await waitForSearch();
      await frames(2);
      reportSizes();
      await frames(2);
      for (let step = 0; step < 30; step += 1) {
        for (let key = 0; key < 2; key += 1) input().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
        await frames(2);
        reportSizes();
        await frames(4);
        const selected = query('[role="option"][aria-selected="true"]');
        const start = box.startOf(selected) ?? NaN;
        const name = selected.querySelector('.name')?.textContent?.trim();
        expect(name).toBe(`Relevé ${String(2 * step + 2).padStart(2, '0')}`);
        expect(start >= column.scrollTop - 1 && start + ROW <= column.scrollTop + VIEW + 1, `${name} at ${start}, the view from ${column.scrollTop}`).toBe(true);
      }
    } finally {
      view.ResizeObserver = original;
      objects.splice(objects.length - many.length);
    }
  });

  // The filter bar's menus hold fields of their own: a key typed there is theirs.
  it.each([
    ['a text field', () => document.createElement('input')],
    ['a text area', () => document.createElement('textarea')],
    ['a list to choose from', () => document.createElement('select')],
    [
      'an editable element',
      () => {
        const editable = document.createElement('div');
        editable.contentEditable = 'true';
        editable.tabIndex = 0;
        return editable;
      }
    ]
  ])('leaves the arrows and Escape to %s that has the focus', async (_name, make) => {
    await open();
    await type(input(), 'alp');
    const field = make();
    query('.panel').append(field);
    field.focus();
    expect(document.activeElement).toBe(field);
    for (const key of ['ArrowDown', 'ArrowUp', 'Escape']) {
      const event = await press(field, key);
      expect(event.defaultPrevented, key).toBe(false);
    }
    expect(selectedText()).toBe('Alpes');
    expect([quickAccessStore.query, quickAccessStore.open]).toEqual(['alp', true]);
    expect(document.activeElement).toBe(field);
  });

  // A shortcut of the page or the system, or a key that writes an accent, is not the palette's.
  it.each([
    ['Ctrl', { ctrlKey: true }],
    ['Alt', { altKey: true }],
    ['Meta', { metaKey: true }],
    ['a composition under way', { isComposing: true }]
  ])('leaves the keys pressed in its input with %s alone', async (_name, held) => {
    await open();
    await type(input(), 'alp');
    for (const key of ['ArrowDown', 'ArrowUp', 'Enter', 'Escape']) {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...held });
      input().dispatchEvent(event);
      await settle();
      expect(event.defaultPrevented, key).toBe(false);
    }
    expect([selectedText(), quickAccessStore.query, quickAccessStore.open]).toEqual(['Alpes', 'alp', true]);
  });

  it.each([
    ['Ctrl', { ctrlKey: true }, false],
    ['Alt', { altKey: true }, false],
    ['Meta', { metaKey: true }, false],
    ['its default already prevented', {}, true]
  ])('leaves the keys pressed outside a field with %s alone', async (_name, held, taken) => {
    await open();
    await type(input(), 'alp');
    input().blur();
    for (const key of ['ArrowDown', 'Escape']) {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...held });
      if (taken) event.preventDefault();
      document.body.dispatchEvent(event);
      await settle();
    }
    expect([selectedText(), quickAccessStore.query, quickAccessStore.open]).toEqual(['Alpes', 'alp', true]);
    expect(document.activeElement).not.toBe(input());
  });

  it('leaves a key it has no use for to the input, which types it', async () => {
    await open();
    await type(input(), 'alp');
    for (const key of ['e', 'Backspace', 'ArrowLeft', ' ']) {
      const event = await press(input(), key);
      expect(event.defaultPrevented, key).toBe(false);
    }
    input().blur();
    const away = await press(document.body, 'e');
    expect([away.defaultPrevented, document.activeElement === input()]).toEqual([false, false]);
  });

  it('runs a command with Enter and stays open with the focus in its input when the command keeps it', async () => {
    await open();
    expect(selectedText()).toBe('Rechercher un objet');
    input().blur();
    await press(input(), 'Enter');
    expect([quickAccessStore.mode, quickAccessStore.open]).toEqual(['titles', true]);
    expect(document.activeElement).toBe(input());
  });

  it('offers to clear a query, and clearing gives the input the focus back', async () => {
    await open();
    const clear = () => document.querySelector<HTMLButtonElement>('button[aria-label="Effacer la recherche"]');
    expect(clear()).toBeNull();
    await type(input(), 'alp');
    input().blur();
    await click(clear()!);
    expect(quickAccessStore.query).toBe('');
    expect(clear()).toBeNull();
    expect(document.activeElement).toBe(input());
  });

  it('a click on the panel itself gives the input the focus, unless it ends a selection of text', async () => {
    await open();
    input().blur();
    await click(query('.footer'));
    expect(document.activeElement).toBe(input());
    input().blur();
    const selection = vi.spyOn(window, 'getSelection').mockReturnValue({ toString: () => 'Entrée' } as Selection);
    await click(query('.footer'));
    selection.mockRestore();
    expect(document.activeElement).not.toBe(input());
  });

  it('leaves a mode, then empties the query, then closes on Escape', async () => {
    await open();
    quickAccessStore.setMode('titles');
    await type(input(), 'alp');
    await press(input(), 'Escape');
    expect([quickAccessStore.mode, quickAccessStore.query, quickAccessStore.open]).toEqual(['all', '', true]);
    await type(input(), 'alp');
    await press(input(), 'Escape');
    expect([quickAccessStore.query, quickAccessStore.open]).toEqual(['', true]);
    await press(input(), 'Escape');
    expect(quickAccessStore.open).toBe(false);
  });

  it.each([
    ['a page', () => workspaceStore.openObject('alps'), 'Alpes'],
    ['a whiteboard', () => workspaceStore.openWhiteboard('board'), 'Alpha tableau'],
    ['a page under the home screen', () => (workspaceStore.openObject('alps'), homeScreen.show()), null],
    ['nothing', () => {}, null]
  ])('with %s open, marks its row as the current page', async (_name, show, current) => {
    show();
    try {
      await open();
      await type(input(), 'alp');
      const marked = rows().filter((row) => row.querySelector('.badge')?.textContent === 'Page actuelle');
      expect(marked.map((row) => row.querySelector('.name')!.textContent!.trim())).toEqual(current === null ? [] : [current]);
    } finally {
      homeScreen.show();
    }
  });

  it('opens a whiteboard with the query as its search text', async () => {
    await open();
    await type(input(), ' alpha tab ');
    await press(input(), 'Enter');
    expect(quickAccessStore.open).toBe(false);
    expect(workspaceStore.activeSurface).toEqual({ kind: 'whiteboard', id: 'board' });
    expect(workspaceStore.pendingWhiteboardFocus?.searchQuery).toBe('alpha tab');
  });

  it('shows a content excerpt as text, the matched words in bold', async () => {
    hits = [{ object_id: 'body', excerpt: '&lt;script&gt;alert(1)&lt;/script&gt; le <b>mot</b> <img src=x onerror=alert(1)>', property: null }];
    await open();
    await type(input(), 'mot');
    await waitForSearch();
    expect(query('.section-header').textContent).toBe('Dans le contenu et les propriétés');
    const detail = query('.detail:not([hidden])');
    expect(detail.textContent).toBe('<script>alert(1)</script> le mot <img src=x onerror=alert(1)>');
    expect(detail.querySelector('script, img')).toBeNull();
    expect(detail.querySelector('b')?.textContent).toBe('mot');
    expect(transport.calls.filter((call) => call.command === 'quick_access_search').map((call) => call.payload)).toEqual([{ query: 'mot', filters: {} }]);
  });

  it('shows the last key of a fast typing: its names in order, accents folded, the spinner only while the search runs, and no answer of an earlier query', async () => {
    objects.push(rawObject('ete', 'page', 'Été en équipe', 40), rawObject('etage', 'page', 'Étage', 3), rawObject('tete', 'page', 'Tête', 2));
    // Each query's hit is the object named for it; the first answer is held until the second came.
    const answers = new Map<string, (hits: unknown[]) => void>();
    transport = tableTransport({
      ...baseTable(),
      quick_access_search: (payload) => new Promise((resolve) => answers.set(String((payload as { query: string }).query), resolve))
    });
    setTransport(transport);
    const names = () => rows().map((row) => row.querySelector('.name')?.textContent?.trim());
    const pauses = holdSearchPauses();
    try {
      await workspaceStore.reloadAll();
      await open();
      // Keys one after the other, nothing drawn or waited for between them.
      for (const text of ['e', 'et', 'eta']) {
        input().value = text;
        input().dispatchEvent(new Event('input', { bubbles: true }));
      }
      await settle();
      expect(names()).toEqual(['Étage']);
      expect(selectedText()).toBe('Étage');
      expect(document.querySelector('.spinner')).toBeNull();
      await pauses.elapse();
      expect(document.querySelector('.spinner')).not.toBeNull();
      // Back to "et" before "eta" is answered: only the answer to "et" may show.
      await type(input(), 'et');
      expect(document.querySelector('.spinner')).toBeNull();
      const byTitle = ['Étage', 'Été en équipe', 'Tête', 'Alpha projet'];
      expect(names().slice(0, 4)).toEqual(byTitle);
      await pauses.elapse();
      answers.get('et')!([{ object_id: 'alps', excerpt: 'une <b>tête</b>', property: null }]);
      answers.get('eta')!([{ object_id: 'body', excerpt: 'un <b>état</b>', property: null }]);
      await settle();
      expect(document.querySelector('.spinner')).toBeNull();
      expect(names().slice(0, 4)).toEqual(byTitle);
      expect([...document.querySelectorAll('.detail:not([hidden])')].map((detail) => detail.textContent)).toEqual(['une tête']);
      expect(names()).not.toContain('Notes');
      await press(input(), 'ArrowDown');
      await press(input(), 'ArrowDown');
      expect(selectedText()).toBe('Tête');
      await press(input(), 'ArrowUp');
      expect(selectedText()).toBe('Été en équipe');
    } finally {
      pauses.restore();
      objects.splice(objects.length - 3);
    }
  });

  it('splits no name into words again that the mention autocomplete split, nor one for the mention autocomplete that it split', async () => {
    // Each reads every name of the workspace: at 100,000 objects, each split them all once more.
    const named = (prefix: string, type: string, name: (i: number) => string) =>
      Array.from({ length: 400 }, (_, i) => rawObject(`${prefix}-${i}`, type, name(i), 100 + i));
    const notebooks = named('carnet', 'page', (i) => `Carnet d'été ${i}`);
    const books = named('cahier', 'book', (i) => `Cahier numéro ${i}`);
    const split = vi.spyOn(String.prototype, 'split');
    // The names split, whichever way: each is one of the objects' names, folded.
    const namesSplit = () => split.mock.contexts.filter((text) => /^(carnet d'ete|cahier numero) \d+$/.test(String(text))).length;
    const mentions = (typed: string) =>
      rankMentionCandidates(typed, mentionCandidates({ objects: workspaceStore.mentionables(), types: [], updatedAtOf: (id) => workspaceStore.byId(id)?.updatedAt }))
        .map(({ candidate }) => candidate.name);
    const count = objects.length;
    try {
      // The mention index first, then the palette over the same names.
      objects.push(...notebooks);
      await workspaceStore.reloadAll();
      expect(mentions('carnet ete 12')[0]).toBe("Carnet d'été 12");
      await open();
      split.mockClear();
      await type(input(), 'carnet');
      expect(rows().length).toBeGreaterThan(0);
      expect(namesSplit()).toBe(0);
      // The palette first, then the mention index over its names.
      objects.push(...books);
      await workspaceStore.reloadAll();
      await type(input(), 'cahier');
      expect(rows().map((row) => row.querySelector('.name')?.textContent?.trim())).toContain('Cahier numéro 1');
      split.mockClear();
      expect(mentions('cahier 12')[0]).toBe('Cahier numéro 12');
      expect(namesSplit()).toBe(0);
    } finally {
      split.mockRestore();
      objects.splice(count);
    }
  });

  it('says when nothing is found, and gives the content hint', async () => {
    await open();
    await type(input(), 'zzz ');
    await waitForSearch();
    expect(query('.empty').textContent).toBe('Aucun résultat pour « zzz »');
    await type(input(), '');
    quickAccessStore.setMode('content');
    await settle();
    expect(query('.empty').textContent).toBe("Rechercher du texte dans le contenu d'un objet");
  });

  it('shows the preview of the first name a key brings once the typing rests, not at once', async () => {
    // The preview is drawn once its area has a width, which happy-dom never lays out.
    const clientWidth = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientWidth')!;
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains('preview-area') ? 348 : clientWidth.get!.call(this);
      }
    });
    const preview = () => document.querySelector('.preview-area .object-preview');
    transport = tableTransport({ ...baseTable(), read_preview_state: () => null });
    setTransport(transport);
    try {
      await open();
      // A command is selected: nothing to preview.
      expect(preview()).toBeNull();
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
      input().value = 'alp';
      input().dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
      expect(selectedText()).toBe('Alpes');
      // Frames and tasks after the key's paint: the keys that follow a first one come then.
      for (let i = 0; i < 10; i += 1) {
        vi.advanceTimersByTime(20);
        flushSync();
      }
      expect(preview()).toBeNull();
      vi.advanceTimersByTime(200);
      flushSync();
      expect(preview()).not.toBeNull();
    } finally {
      vi.useRealTimers();
      Object.defineProperty(HTMLElement.prototype, 'clientWidth', clientWidth);
    }
  });

  it('keeps the preview choice in storage', async () => {
    await open();
    const toggle = query('button.preview-toggle');
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    expect([toggle.getAttribute('aria-label'), toggle.title]).toEqual(["Masquer l'aperçu", "Masquer l'aperçu"]);
    await click(toggle);
    expect(query('button.preview-toggle').getAttribute('aria-label')).toBe("Afficher l'aperçu");
    expect(localStorage.getItem(PREVIEW_STORAGE_KEY)).toBe('false');
    expect(query('aside[aria-label="Aperçu"]').getAttribute('aria-hidden')).toBe('true');
  });

  it.each([
    [800, false],
    [860, false],
    [861, true]
  ])('on a window %i px wide, shows the preview toggle: %s', async (wide, shown) => {
    const width = window.innerWidth;
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: wide });
    try {
      await open();
      expect(document.querySelector('button.preview-toggle') !== null).toBe(shown);
      expect(document.querySelector('aside[aria-label="Aperçu"]') !== null).toBe(shown);
    } finally {
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    }
  });

  it('opens the placement menu on a right click; Escape closes it and keeps the palette', async () => {
    render(ObjectPlacementMenu, {});
    await open();
    await type(input(), 'alpes');
    rows()[0].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 }));
    await settle();
    expect(objectMenuTarget.target).toEqual({ objectId: 'alps', x: 40, y: 50 });
    expect(query('[role="menuitem"]').textContent).toContain('Ranger dans la sidebar');
    await press(input(), 'Escape');
    expect(objectMenuTarget.target).toBeNull();
    expect(quickAccessStore.open).toBe(true);
    expect(quickAccessStore.query).toBe('alpes');
  });
});

describe('QuickAccessFilterBar', () => {
  it('toggles the modes and keeps the focus in the input', async () => {
    await open();
    input().focus();
    const toggle = [...document.querySelectorAll('button.chip-toggle')].find((button) => button.textContent === 'Titres uniquement')!;
    const pressDown = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    toggle.dispatchEvent(pressDown);
    expect(pressDown.defaultPrevented).toBe(true);
    const pressed = () => [...document.querySelectorAll('button.chip-toggle')].map((button) => button.getAttribute('aria-pressed'));
    expect(pressed()).toEqual(['false', 'false']);
    await click(toggle);
    expect(quickAccessStore.mode).toBe('titles');
    expect(pressed()).toEqual(['true', 'false']);
    const content = [...document.querySelectorAll('button.chip-toggle')].find((button) => button.textContent === 'Contenu uniquement')!;
    await click(content);
    expect([quickAccessStore.mode, pressed()]).toEqual(['content', ['false', 'true']]);
    await click(toggle);
    await click(toggle);
    expect(quickAccessStore.mode).toBe('all');
    expect(pressed()).toEqual(['false', 'false']);
    expect(document.activeElement).toBe(input());
  });

  it('filters by type and clears the chip by its named button', async () => {
    await open();
    const chip = [...document.querySelectorAll<HTMLButtonElement>('.chip-main')].find((button) => button.textContent?.includes('Type'))!;
    expect(chip.getAttribute('aria-haspopup')).toBe('dialog');
    await click(chip);
    expect(chip.getAttribute('aria-expanded')).toBe('true');
    const menu = query('[role="dialog"][aria-label="Filtre"]');
    const page = [...menu.querySelectorAll<HTMLButtonElement>('button.item')].find((button) => button.textContent?.includes('Page'))!;
    await click(page);
    expect(quickAccessStore.filters.objectTypeIds).toEqual(['page']);
    const clear = query('button[aria-label="Retirer le filtre Type : Page"]');
    await click(clear);
    expect(quickAccessStore.filters.objectTypeIds).toEqual([]);
    expect(document.querySelector('[aria-label="Filtre"]')).toBeNull();
  });

  it("a filter's menu closes at a click outside it, in the palette's field", async () => {
    await open();
    const chip = [...document.querySelectorAll<HTMLButtonElement>('.chip-main')].find((button) => button.textContent?.includes('Type'))!;
    await click(chip);
    expect(document.querySelector('[aria-label="Filtre"]')).not.toBeNull();
    await settle();
    await click(input());
    expect(document.querySelector('[aria-label="Filtre"]')).toBeNull();
    expect(chip.getAttribute('aria-expanded')).toBe('false');
    expect(quickAccessStore.open).toBe(true);
  });

  it('chooses a date preset and shows it on the chip', async () => {
    await open();
    const chip = [...document.querySelectorAll<HTMLButtonElement>('.chip-main')].find((button) => button.textContent?.includes('Date de modification'))!;
    await click(chip);
    const today = [...document.querySelectorAll<HTMLButtonElement>('[aria-label="Filtre"] button.item')].find((button) => button.textContent?.includes("Aujourd'hui"))!;
    await click(today);
    expect(quickAccessStore.filters.modifiedDate).toEqual({ kind: 'today' });
    expect(quickAccessStore.filters.updatedAfter).toBe(new Date(new Date().setHours(0, 0, 0, 0)).getTime() / 1000);
    expect(chip.textContent).toContain("Date de modification : Aujourd'hui");
  });

  // The search field keeps the focus meanwhile: the calendar opens from the menu, which stays open under it.
  it.each(['from', 'to'] as const)('opens a calendar from the %s end of a custom range and takes the day picked there', async (end) => {
    await open();
    await click([...document.querySelectorAll<HTMLButtonElement>('.chip-main')].find((button) => button.textContent?.includes('Date de modification'))!);
    await click(query(`button.date-button[data-end="${end}"]`));
    const day = query<HTMLButtonElement>('button.day[data-day]');
    await click(day);
    expect(quickAccessStore.filters.modifiedDate).toEqual({ kind: 'range', from: null, to: null, [end]: day.dataset.day });
  });

  // The menu of a number filter on "Prix", open on its literal 25; gives its field.
  async function priceFilterField() {
    const price = {
      id: 'price', object_type_id: 'book', owner_object_id: null, name: 'Prix', value_kind: 'number', container_kind: 'single', is_required: false,
      is_shown_in_header: false, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
    };
    transport = tableTransport({ ...baseTable(), list_all_property_definitions: () => [price] });
    setTransport(transport);
    await objectTypeStore.load();
    quickAccessStore.setFilters({ ...quickAccessStore.filters, property: { propertyDefinitionId: 'price', value: { kind: 'literal', value: '25' } } });
    await open();
    await click([...document.querySelectorAll<HTMLButtonElement>('.chip-main')].find((button) => button.textContent?.includes('Prix'))!);
    return query<HTMLInputElement>('[aria-label="Filtre"] input.field');
  }

  // The page's language must not read the comma: "2,5" is 2.5, never 25.
  it.each([
    ['2,5', '2.5', 'Prix : 2,5'],
    ['0,75', '0.75', 'Prix : 0,75'],
    ['1 234,5', '1234.5', 'Prix : 1234,5'],
    ['2.5', '2.5', 'Prix : 2,5'],
    ['abc', '25', 'Prix : 25']
  ])('filters on a number typed "%s" as %s, shown in French', async (typed, literal, chip) => {
    const field = await priceFilterField();
    expect([field.type, field.getAttribute('inputmode'), field.value]).toEqual(['text', 'decimal', '25']);
    field.value = typed;
    await press(field, 'Enter');
    expect(quickAccessStore.filters.property?.value).toEqual({ kind: 'literal', value: literal });
    const shown = [...document.querySelectorAll<HTMLButtonElement>('.chip-main')].find((button) => button.textContent?.includes('Prix'))!;
    expect(shown.textContent).toContain(chip);
  });

  it('keeps the menu open on a number it refuses, with the typed text and the refusal said there, until mended', async () => {
    const field = await priceFilterField();
    await type(field, 'vingt');
    await press(field, 'Enter');
    expect(quickAccessStore.filters.property?.value).toEqual({ kind: 'literal', value: '25' });
    expect(query<HTMLInputElement>('[aria-label="Filtre"] input.field').value).toBe('vingt');
    expect(query('[aria-label="Filtre"] [role="alert"]').textContent).toBe("« vingt » n'est pas un nombre : la valeur reste inchangée.");
    await type(field, '20');
    expect(document.querySelector('[aria-label="Filtre"] [role="alert"]')).toBeNull();
    await press(field, 'Enter');
    expect(quickAccessStore.filters.property?.value).toEqual({ kind: 'literal', value: '20' });
    expect(document.querySelector('[aria-label="Filtre"]')).toBeNull();
  });

  it('an emptied number field refuses nothing: Enter closes the menu and keeps the filter', async () => {
    const field = await priceFilterField();
    await type(field, '  ');
    await press(field, 'Enter');
    expect(document.querySelector('[aria-label="Filtre"]')).toBeNull();
    expect(quickAccessStore.filters.property?.value).toEqual({ kind: 'literal', value: '25' });
  });
});
