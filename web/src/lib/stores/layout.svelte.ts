// How the window's working area is laid out: the side panel (open, its tab
// per surface context, the full screens that replace its tabs, its width),
// the sidebar's collapse and, per object, whether its properties are
// unfolded. Only the panel width outlives a run, in local storage.

export const PANEL_WIDTH_KEY = 'ombrel-panel-width';
export const DEFAULT_PANEL_WIDTH = 258;
export const MIN_PANEL_WIDTH = 240;
export const MAX_PANEL_WIDTH = 800;

export type PanelOverride = { kind: 'type-schema'; objectTypeId: string } | { kind: 'view-editor' };
export type EditingView = { viewPath: string; dbPath: string; viewName: string };

/** The storage the store reads its width from; injectable so tests can make it throw. */
export type WidthStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** A stored width: a whole decimal number is taken as it is, anything else reads as the default. */
export function storedPanelWidth(text: string | null): number {
  if (text === null) return DEFAULT_PANEL_WIDTH;
  const trimmed = text.trim();
  if (!/^-?\d+$/.test(trimmed)) return DEFAULT_PANEL_WIDTH;
  const value = Number(trimmed);
  return Number.isSafeInteger(value) ? value : DEFAULT_PANEL_WIDTH;
}

/** The nearest whole pixel (halves up), within the panel's bounds. */
export function clampPanelWidth(width: number): number {
  if (!Number.isFinite(width)) return width > 0 ? MAX_PANEL_WIDTH : MIN_PANEL_WIDTH;
  return Math.min(MAX_PANEL_WIDTH, Math.max(MIN_PANEL_WIDTH, Math.floor(width + 0.5)));
}

function browserStorage(): WidthStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    // Reading the property itself throws where storage is denied.
    return null;
  }
}

export function createLayoutStore(storage: WidthStorage | null = browserStorage()) {
  // A storage that throws must not stop the page: the width then lives in
  // memory only, and the failure is said once.
  let storageWarned = false;
  function warnStorage(action: string, error: unknown) {
    if (storageWarned) return;
    storageWarned = true;
    console.warn(`[disposition] largeur du panneau ${action}`, error);
  }
  function readWidth(): number {
    if (!storage) return DEFAULT_PANEL_WIDTH;
    try {
      return storedPanelWidth(storage.getItem(PANEL_WIDTH_KEY));
    } catch (error) {
      warnStorage('illisible', error);
      return DEFAULT_PANEL_WIDTH;
    }
  }

  let panelOpen = $state(false);
  let panelOverride = $state<PanelOverride | null>(null);
  let panelWidth = $state(readWidth());
  let editingView = $state<EditingView | null>(null);
  let sidebarCollapsed = $state(false);
  let activeTabs = $state<ReadonlyMap<string, string>>(new Map());
  let propertiesOpen = $state<ReadonlyMap<string, boolean>>(new Map());

  function openTab(context: string, tabId: string) {
    selectTab(context, tabId);
    panelOverride = null;
    panelOpen = true;
  }
  function selectTab(context: string, tabId: string) {
    const next = new Map(activeTabs);
    next.set(context, tabId);
    activeTabs = next;
  }

  return {
    get panelOpen() {
      return panelOpen;
    },
    get panelOverride() {
      return panelOverride;
    },
    get panelWidth() {
      return panelWidth;
    },
    get editingView() {
      return editingView;
    },
    get sidebarCollapsed() {
      return sidebarCollapsed;
    },
    propertiesOpenFor(objectId: string): boolean {
      return propertiesOpen.get(objectId) ?? false;
    },
    toggleProperties(objectId: string) {
      const next = new Map(propertiesOpen);
      next.set(objectId, !(propertiesOpen.get(objectId) ?? false));
      propertiesOpen = next;
    },
    toggleSidebar() {
      sidebarCollapsed = !sidebarCollapsed;
    },
    activeTab(context: string, fallback: string): string {
      return activeTabs.get(context) ?? fallback;
    },
    selectTab,
    togglePanel() {
      if (panelOpen && panelOverride) {
        panelOverride = null;
        return;
      }
      panelOpen = !panelOpen;
      if (panelOpen) panelOverride = null;
    },
    openTab,
    openBacklinksPanel() {
      openTab('object', 'properties');
    },
    openHistory() {
      openTab('object', 'history');
    },
    openObjectTypeScreen(objectTypeId = '') {
      panelOverride = { kind: 'type-schema', objectTypeId };
      panelOpen = true;
    },
    openViewEditor(view: EditingView) {
      editingView = view;
      panelOverride = { kind: 'view-editor' };
      panelOpen = true;
    },
    /** The open workspace is left: the panel's screens of its types and views close with it. */
    leaveWorkspace() {
      panelOverride = null;
      editingView = null;
    },
    toggleWhiteboardPanel() {
      panelOpen = !panelOpen;
    },
    closePanel() {
      panelOpen = false;
    },
    setPanelWidth(width: number) {
      const next = clampPanelWidth(width);
      panelWidth = next;
      if (!storage) return;
      try {
        storage.setItem(PANEL_WIDTH_KEY, String(next));
      } catch (error) {
        warnStorage('non enregistrée', error);
      }
    }
  };
}

export type LayoutStore = ReturnType<typeof createLayoutStore>;

export const layoutStore: LayoutStore = createLayoutStore();
