import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLocalServerDown } from '$lib/content/local-server.svelte';
import { editorState } from '$lib/editor/session/editor-state.svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { homeScreen } from '$lib/stores/home.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { pmState } from '$lib/stores/pm-state.svelte';
import { quickTaskDialog } from '$lib/stores/quick-access.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { scheduleTabsSave } from '$lib/stores/tabs';
import { updaterStore } from '$lib/stores/updater.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { buttonByText, cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import { createTaskDialog, homeScreenPart, keptBoard, objectContextMenuPart, projectSpace, trashScreen } from './lazy-screens';
import { objectContextMenu } from '$lib/ui/object-context-menu.svelte';
import MainPage from './MainPage.svelte';
import { setKeptObjectIds } from './sheet/kept-sheets';
import { builtBoardKeys, MAX_KEPT_BOARDS } from './whiteboard/kept-boards';
import { confirmDialog } from './dialogs/lazy-dialogs';
import { revokedAccessDialog, updateCard } from './sharing/lazy-sharing';
import { pageWorld, resetPage } from './testing/page-world';

// The home, the trash, the project space and the board's screen arrive as after the page's preload (their first fetch has tests of its own).
beforeAll(async () => {
  await Promise.all([homeScreenPart.load(), trashScreen.load(), projectSpace.load(), keptBoard.load()]);
});

// The real sheets build editors; here only what the page asks of them counts.
vi.mock(import('./sheet/kept-sheets'), async (importOriginal) => ({
  ...(await importOriginal()),
  setKeptObjectIds: vi.fn(),
  attachKeptSheet: vi.fn(() => () => {})
}));

// The board screen opens live documents and a canvas; here only its host counts, and each screen built with whether it is shown.
const boardScreens = vi.hoisted(() => ({ built: [] as { nodeId: string; props: { active?: boolean } }[] }));
vi.mock(import('./whiteboard/WhiteboardScreen.svelte'), () => ({
  default: ((_anchor: unknown, props: { nodeId: string; active?: boolean }) => void boardScreens.built.push({ nodeId: props.nodeId, props })) as never
}));

afterEach(() => {
  cleanup();
  resetPage();
  editorState.setWordCount(0);
  localStorage.clear();
  vi.clearAllMocks();
  boardScreens.built.length = 0;
});

async function page(workspaceId = 'ws-1') {
  const world = await pageWorld();
  if (workspaceId) activeWorkspace.markReady(workspaceId);
  render(MainPage, {});
  await settle();
  return world;
}

const sidebarForm = () =>
  document.querySelector('.sidebar-peek') ? 'peek' : document.querySelector('.sidebar-hotzone') ? 'hot zone' : 'in the row';

async function key(init: KeyboardEventInit, handledBy?: Element) {
  const target = handledBy ?? document.body;
  if (handledBy) handledBy.addEventListener('keydown', (event) => event.preventDefault(), { once: true });
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  await settle();
  return event;
}

describe('the page', () => {
  it('keeps the open workspace on its root and draws the title bar', async () => {
    await page();
    expect(query('.layout').getAttribute('data-workspace-id')).toBe('ws-1');
    expect(document.querySelector('.layout > header.titlebar')).not.toBeNull();
  });

  it('without a workspace the home says how to begin; with one it shows the home', async () => {
    await page('');
    expect(query('main.editor-area .home p.welcome').textContent?.trim()).toBe('Ouvre un workspace pour commencer.');
    activeWorkspace.markReady('ws-1');
    await settle();
    expect(document.querySelector('main.editor-area .home p.welcome')).toBeNull();
  });

  it('while the start decides between the home and a restored tab, draws the sidebar and no surface', async () => {
    homeScreen.awaitStart();
    await page();
    expect(document.querySelector('aside.sidebar')).not.toBeNull();
    expect(document.querySelector('.content main')).toBeNull();
    homeScreen.startDecided();
    await settle();
    expect(document.querySelector('main.editor-area .home')).not.toBeNull();
  });

  it('shows the surface the stores point at', async () => {
    await page();
    const shown = () => {
      if (document.querySelector('.whiteboard-host')) return `board ${query('.whiteboard-host').dataset.boardKey}`;
      if (document.querySelector('.sheet-wrapper')) return `sheet ${query('.word-count').textContent}`;
      const area = query('main.editor-area');
      const empty = area.querySelector(':scope > .empty-state');
      if (empty) return empty.textContent;
      if (area.querySelector(':scope > .home')) return 'the home';
      return area.children.length === 0 ? 'an empty area' : 'a screen in the area';
    };
    const steps: [string, () => void][] = [
      ['an object', () => workspaceStore.openObject('a', { inNewTab: true })],
      ['its word count', () => editorState.setWordCount(1)],
      ['a whiteboard', () => workspaceStore.openObject('w', { inNewTab: true })],
      ['the home over the whiteboard', () => homeScreen.show()],
      ['the whiteboard again by its tab', () => workspaceStore.activateTab('w')],
      ['no tab left', () => ['a', 'w'].forEach((id) => workspaceStore.closeTab(id))],
      ['the trash', () => workspaceStore.openTrash()]
    ];
    const seen: string[] = [];
    for (const [name, step] of steps) {
      step();
      await settle();
      seen.push(`${name}: ${shown()}`);
    }
    expect(seen).toEqual([
      'an object: sheet 0 mots',
      'its word count: sheet 1 mot',
      'a whiteboard: board w:false:0',
      'the home over the whiteboard: the home',
      'the whiteboard again by its tab: board w:false:0',
      'no tab left: Sélectionne un fichier pour commencer à écrire.',
      'the trash: a screen in the area'
    ]);
  });

  it("the toolbar carries the active page's actions over the home, not over the project space that hides it", async () => {
    await page();
    const labels = () => [...document.querySelectorAll('.surface-toolbar button')].map((el) => el.getAttribute('aria-label') ?? el.textContent?.trim());
    workspaceStore.openObject('a');
    await settle();
    const pageTools = ['Masquer la barre latérale', 'Ajouter aux favoris', 'Informations sur le document', "Plus d'options", 'Partager', 'Afficher le panneau latéral'];
    expect(labels()).toEqual(pageTools);
    homeScreen.show();
    await settle();
    expect(labels()).toEqual(pageTools);
    homeScreen.hide();
    const enabled = vi.spyOn(pmState, 'enabled', 'get').mockReturnValue(true);
    try {
      pmState.setSpace('project');
      await settle();
      expect(labels()).toEqual(['Masquer la barre latérale', 'Afficher le panneau latéral']);
      pmState.setSpace('content');
      await settle();
      expect(labels()).toEqual(pageTools);
    } finally {
      pmState.setSpace('content');
      enabled.mockRestore();
    }
  });

  it('the side panel opens beside a whiteboard', async () => {
    await page();
    workspaceStore.openObject('w');
    layoutStore.toggleWhiteboardPanel();
    await settle();
    expect(document.querySelector('.whiteboard-area > .whiteboard-panel')).not.toBeNull();
  });

  it("builds an open local board again, read-only, when the program's own server is found down", async () => {
    await page();
    workspaceStore.openObject('w');
    await settle();
    expect(query('.whiteboard-host').dataset.boardKey).toBe('w:false:0');
    setLocalServerDown(true, 3001);
    try {
      await settle();
      expect(query('.whiteboard-host').dataset.boardKey).toBe('w:true:0');
    } finally {
      setLocalServerDown(false);
    }
  });

  it('keeps the sheets of the object tabs alive', async () => {
    await page();
    workspaceStore.openObject('a', { inNewTab: true });
    workspaceStore.openObject('w', { inNewTab: true });
    workspaceStore.openObject('b', { inNewTab: true });
    await settle();
    expect(vi.mocked(setKeptObjectIds).mock.lastCall?.[0]).toEqual(new Set(['a', 'b']));
  });
});

describe('the board tabs', () => {
  const boards = ['k1', 'k2', 'k3', 'k4'];
  const boardPage = async () => {
    await pageWorld([{ id: 'a', name: 'Alpha' }, ...boards.map((id) => ({ id, name: id, type: 'whiteboard' }))]);
    activeWorkspace.markReady('ws-1');
    render(MainPage, {});
    await settle();
  };
  const built = (id: string) => boardScreens.built.filter((screen) => screen.nodeId === id);
  const shown = () => boardScreens.built.filter((screen) => screen.props.active !== false).map((screen) => screen.nodeId);
  const kept = () => builtBoardKeys().filter((key) => boards.some((id) => key.startsWith(`ws-1/${id}:`)));

  it('keep their screens while another tab is in front: one built per board, only the shown one active', async () => {
    await boardPage();
    workspaceStore.openObject('k1', { inNewTab: true });
    await settle();
    workspaceStore.openObject('a', { inNewTab: true });
    await settle();
    expect(built('k1')).toHaveLength(1);
    expect(shown()).not.toContain('k1');
    workspaceStore.activateTab('k1');
    await settle();
    workspaceStore.activateTab('a');
    await settle();
    workspaceStore.activateTab('k1');
    await settle();
    expect(built('k1')).toHaveLength(1);
    expect(shown()).toContain('k1');
    expect(document.querySelector('.whiteboard-host .kept-board-host')).not.toBeNull();
    // A board whose tab closes goes with it.
    workspaceStore.activateTab('a');
    workspaceStore.closeTab('k1');
    await settle();
    expect(kept()).toEqual([]);
  });

  it('keep at most a few built, those used longest ago going first, and build a board again under its new key', async () => {
    await boardPage();
    for (const id of boards) {
      workspaceStore.openObject(id, { inNewTab: true });
      await settle();
    }
    expect(MAX_KEPT_BOARDS).toBe(3);
    expect(kept().sort()).toEqual(['ws-1/k2:false:0', 'ws-1/k3:false:0', 'ws-1/k4:false:0']);
    workspaceStore.activateTab('k1');
    await settle();
    expect(built('k1')).toHaveLength(2);
    expect(kept().sort()).toEqual(['ws-1/k1:false:0', 'ws-1/k3:false:0', 'ws-1/k4:false:0']);
    // The board on screen turns read-only: its screen is built again, the old one destroyed.
    setLocalServerDown(true, 3001);
    try {
      await settle();
      expect(built('k1')).toHaveLength(3);
      expect(kept()).toContain('ws-1/k1:true:0');
      expect(kept()).not.toContain('ws-1/k1:false:0');
    } finally {
      setLocalServerDown(false);
    }
  });
});

describe('the sidebar', () => {
  it('in the row, then the hot zone once collapsed, the peek while the pointer is over it', async () => {
    await page();
    const seen = [sidebarForm()];
    layoutStore.toggleSidebar();
    await settle();
    seen.push(sidebarForm());
    query('.sidebar-hotzone').dispatchEvent(new PointerEvent('pointerenter'));
    await settle();
    seen.push(sidebarForm());
    query('.sidebar-peek').dispatchEvent(new PointerEvent('pointerleave'));
    await settle();
    seen.push(sidebarForm());
    expect(seen).toEqual(['in the row', 'hot zone', 'peek', 'hot zone']);
  });

  it('collapsing again after a peek shows the hot zone, not the peek', async () => {
    await page();
    layoutStore.toggleSidebar();
    await settle();
    query('.sidebar-hotzone').dispatchEvent(new PointerEvent('pointerenter'));
    await settle();
    await key({ ctrlKey: true, key: '\\', code: 'Backslash' });
    expect(sidebarForm()).toBe('in the row');
    await key({ ctrlKey: true, key: 'Tab', code: 'Tab' });
    expect(sidebarForm()).toBe('hot zone');
  });
});

describe('keys and window', () => {
  it('Ctrl+J shows the home; a key a component already handled does nothing', async () => {
    await page();
    workspaceStore.openObject('a');
    await settle();
    const input = document.body.appendChild(document.createElement('input'));
    await key({ ctrlKey: true, key: 'j', code: 'KeyJ' }, input);
    expect(homeScreen.open).toBe(false);
    const event = await key({ ctrlKey: true, key: 'j', code: 'KeyJ' });
    expect([homeScreen.open, event.defaultPrevented]).toEqual([true, true]);
  });

  it("an object's context menu, asked for anywhere on the page, opens there", async () => {
    await page();
    expect(document.querySelector('.object-context-menu')).toBeNull();
    objectContextMenu.open('a', 10, 10);
    await settle();
    await objectContextMenuPart.load();
    await settle();
    try {
      expect(document.querySelector('.object-context-menu')).not.toBeNull();
    } finally {
      objectContextMenu.close();
    }
  });

  it('pagehide writes the tab list still waiting for its delay', async () => {
    await page();
    scheduleTabsSave('ws-1', { tabs: [{ id: 'a', kind: 'object' }], activeId: 'a' });
    expect(localStorage.getItem('ombrel.tabs.ws-1')).toBeNull();
    window.dispatchEvent(new Event('pagehide'));
    expect(JSON.parse(localStorage.getItem('ombrel.tabs.ws-1') ?? 'null')).toEqual({ tabs: [{ id: 'a', kind: 'object' }], activeId: 'a' });
  });

  it.each([
    ['a primary press on the empty strip drags the window', '.tabs-filler', 0, 1],
    ['a press on the bar itself drags it too', 'header.titlebar', 0, 1],
    ['a press on the home button does not', '.home-btn', 0, 0],
    ['a press inside a tab does not', '.tab-label', 0, 0],
    ['a secondary press does not', '.tabs-filler', 2, 0]
  ])('%s', async (_name, selector, button, drags) => {
    const { sent } = await page();
    workspaceStore.openObject('a');
    await settle();
    query(selector).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button }));
    await settle();
    expect(sent('plugin:window|start_dragging')).toHaveLength(drags);
  });
});

describe('the quick-task dialog', () => {
  // The dialog arrives as after the page's preload (its first fetch has tests of its own).
  beforeAll(async () => {
    await createTaskDialog.load();
  });

  it('is drawn while asked for, and its closing puts the flag down', async () => {
    await page();
    expect(document.querySelector('.task-dialog')).toBeNull();
    quickTaskDialog.show();
    await settle();
    expect(query('.task-dialog h2').textContent).toBe('Créer une tâche');
    await click(buttonByText('Annuler'));
    expect(quickTaskDialog.open).toBe(false);
    expect(document.querySelector('.task-dialog')).toBeNull();
  });
});

// The notices arrive when their condition first holds, whether it already
// holds when the page is drawn or arises later.
describe("the page's notices", () => {
  let newer: { rid: number; version: string } | null = null;
  const table = { 'plugin:updater|check': () => newer };
  afterEach(async () => {
    newer = null;
    await updaterStore.checkForUpdate();
    remoteWorkspaceSync.forget('ws-1');
  });

  const notices = [
    {
      name: 'the update card',
      part: updateCard,
      arise: async () => {
        newer = { rid: 1, version: '2.0.0' };
        await updaterStore.checkForUpdate();
      },
      shown: () => [...document.querySelectorAll('.body > .update-card p')].map((p) => p.textContent)
    },
    {
      name: 'the revoked-access notice',
      part: revokedAccessDialog,
      arise: async () => {
        remoteWorkspaceSync.markRevoked('ws-1');
        await confirmDialog.load();
      },
      shown: () => document.querySelector('[role="alertdialog"] h2')?.textContent
    }
  ];
  const expected: Record<string, unknown> = {
    'the update card': ['Une nouvelle version de Ombrel est disponible', 'v2.0.0'],
    'the revoked-access notice': 'Votre accès à ce workspace a été révoqué'
  };

  it.each(notices.flatMap((notice) => [{ ...notice, atStart: true }, { ...notice, atStart: false }]))(
    '$name shows (condition at start: $atStart)',
    async ({ name, part, arise, shown, atStart }) => {
      await pageWorld(undefined, table);
      activeWorkspace.markReady('ws-1');
      if (atStart) await arise();
      render(MainPage, {});
      await settle();
      if (!atStart) await arise();
      await part.load();
      await settle();
      expect(shown()).toEqual(expected[name]);
    }
  );
});
