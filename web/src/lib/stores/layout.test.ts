import { afterEach, describe, expect, it, vi } from 'vitest';
import { createLayoutStore, PANEL_WIDTH_KEY, type WidthStorage } from './layout.svelte';

function memoryStorage(initial: Record<string, string> = {}): WidthStorage & { held: Map<string, string> } {
  const held = new Map(Object.entries(initial));
  return {
    held,
    getItem: (key) => held.get(key) ?? null,
    setItem: (key, value) => void held.set(key, value)
  };
}

const throwing: WidthStorage = {
  getItem: () => {
    throw new Error('refusé');
  },
  setItem: () => {
    throw new Error('refusé');
  }
};

afterEach(() => vi.restoreAllMocks());

type Store = ReturnType<typeof createLayoutStore>;
const state = (store: Store) => ({
  open: store.panelOpen,
  override: store.panelOverride?.kind ?? null,
  editing: store.editingView?.viewName ?? null
});
const view = { viewPath: 'v-1', dbPath: 'book', viewName: 'Tous' };

describe('layout store', () => {
  it.each([
    ['100 becomes the lower bound', 100, 240, '240'],
    ['5000 becomes the upper bound', 5000, 800, '800'],
    ['300.6 is rounded to the nearest pixel', 300.6, 301, '301'],
    ['a half goes up', 300.5, 301, '301'],
    ['both bounds are kept', 240, 240, '240'],
    ['not a number takes the lower bound', Number.NaN, 240, '240'],
    ['no end to the right takes the upper bound', Infinity, 800, '800'],
    ['no end to the left takes the lower bound', -Infinity, 240, '240']
  ])('setPanelWidth: %s', (_name, given, width, stored) => {
    const storage = memoryStorage();
    const store = createLayoutStore(storage);
    store.setPanelWidth(given);
    expect(store.panelWidth).toBe(width);
    expect(storage.held.get(PANEL_WIDTH_KEY)).toBe(stored);
  });

  it.each([
    ['no stored width', undefined, 258],
    ['a whole number, taken unclamped', '1200', 1200],
    ['a whole number under the bound, unclamped too', '12', 12],
    ['a decimal', '300.5', 258],
    ['a text', 'large', 258],
    ['an empty text', '', 258],
    ['a number with a unit', '300px', 258],
    ['a whole number between spaces', ' 300 ', 300],
    ['a number with an exponent', '1e3', 258],
    ['a hexadecimal number', '0x1F0', 258]
  ])('the width read at creation: %s', (_name, stored, width) => {
    const store = createLayoutStore(memoryStorage(stored === undefined ? {} : { [PANEL_WIDTH_KEY]: stored }));
    expect(store.panelWidth).toBe(width);
  });

  type Step = (s: Store) => void;
  const openViewEditor: Step = (s) => s.openViewEditor(view);
  const openTypeSchema: Step = (s) => s.openObjectTypeScreen('book');
  const togglePanel: Step = (s) => s.togglePanel();
  const closePanel: Step = (s) => s.closePanel();
  const toggleWhiteboardPanel: Step = (s) => s.toggleWhiteboardPanel();
  const leaveWorkspace: Step = (s) => s.leaveWorkspace();
  it.each([
    [
      'the view editor shown: a first toggle returns to the tabs, a second closes',
      [openViewEditor, togglePanel, togglePanel],
      [
        { open: true, override: 'view-editor', editing: 'Tous' },
        { open: true, override: null, editing: 'Tous' },
        { open: false, override: null, editing: 'Tous' }
      ]
    ],
    [
      'closing on the type schema, then the whiteboard toggle reopens on it',
      [openTypeSchema, closePanel, toggleWhiteboardPanel],
      [
        { open: true, override: 'type-schema', editing: null },
        { open: false, override: 'type-schema', editing: null },
        { open: true, override: 'type-schema', editing: null }
      ]
    ],
    [
      'leaving the workspace closes its view editor and its type schema, the panel staying open',
      [openViewEditor, leaveWorkspace, openTypeSchema, leaveWorkspace],
      [
        { open: true, override: 'view-editor', editing: 'Tous' },
        { open: true, override: null, editing: null },
        { open: true, override: 'type-schema', editing: null },
        { open: true, override: null, editing: null }
      ]
    ],
    [
      'a closed panel opened by its button shows its tabs',
      [openTypeSchema, closePanel, togglePanel],
      [
        { open: true, override: 'type-schema', editing: null },
        { open: false, override: 'type-schema', editing: null },
        { open: true, override: null, editing: null }
      ]
    ]
  ])('%s', (_name, steps: Step[], states) => {
    const store = createLayoutStore(memoryStorage());
    const seen = steps.map((step) => {
      step(store);
      return state(store);
    });
    expect(seen).toEqual(states);
  });

  it('a tab per context, opened with the panel; selecting alone leaves the panel as it is', () => {
    const store = createLayoutStore(memoryStorage());
    expect(state(store)).toEqual({ open: false, override: null, editing: null });
    expect(store.activeTab('object', 'properties')).toBe('properties');
    store.openHistory();
    expect(store.activeTab('object', 'properties')).toBe('history');
    expect(state(store)).toEqual({ open: true, override: null, editing: null });
    store.closePanel();
    store.selectTab('whiteboard', 'frames');
    expect(store.activeTab('whiteboard', 'properties')).toBe('frames');
    expect(store.panelOpen).toBe(false);
    store.openObjectTypeScreen();
    expect(store.panelOverride).toEqual({ kind: 'type-schema', objectTypeId: '' });
    store.openBacklinksPanel();
    expect([store.activeTab('object', 'x'), store.panelOverride]).toEqual(['properties', null]);
  });

  it('properties are folded until toggled, per object; the sidebar flips', () => {
    const store = createLayoutStore(memoryStorage());
    expect(store.propertiesOpenFor('a')).toBe(false);
    store.toggleProperties('a');
    expect([store.propertiesOpenFor('a'), store.propertiesOpenFor('b')]).toEqual([true, false]);
    store.toggleProperties('a');
    expect(store.propertiesOpenFor('a')).toBe(false);
    store.toggleSidebar();
    expect(store.sidebarCollapsed).toBe(true);
  });

  it('a storage that throws: the store starts at 258, the width still changes in memory, one warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createLayoutStore(throwing);
    expect(store.panelWidth).toBe(258);
    store.setPanelWidth(400);
    store.setPanelWidth(500);
    expect(store.panelWidth).toBe(500);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('[disposition] largeur du panneau illisible');
  });

  it('a storage that reads but refuses the write: the width changes in memory, one warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createLayoutStore({ getItem: () => '300', setItem: throwing.setItem });
    store.setPanelWidth(400);
    store.setPanelWidth(500);
    expect([store.panelWidth, warn.mock.calls.map((call) => call[0])]).toEqual([500, ['[disposition] largeur du panneau non enregistrée']]);
  });

  it('no storage at all (outside the page) works in memory', () => {
    const store = createLayoutStore(null);
    store.setPanelWidth(999);
    expect(store.panelWidth).toBe(800);
  });
});
