// For the whiteboard screen's DOM tests: a fake board session (or the board's
// own) and the screen mounted over the page's own stores, with the board
// environment (frames, sizes) that happy-dom lacks, put back between tests.
import { afterEach, beforeEach, vi } from 'vitest';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import type { CommandHandler } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { installBoardEnvironment, setClientSize } from '$lib/whiteboard/controller/testing/board';
import { boardElements } from '$lib/whiteboard/model/document';
import type { WhiteboardSession } from '$lib/whiteboard/model/session';
import { evictWorkspaceSessions, setWhiteboardSessionOpener } from '$lib/whiteboard/model/sessions';
import { mountKeptScreen } from '../sheet/mount-sheet.svelte';
import KeptBoard from '../whiteboard/KeptBoard.svelte';
import { setKeptBoardKeys } from '../whiteboard/kept-boards';
import WhiteboardScreen from '../whiteboard/WhiteboardScreen.svelte';
import { pageWorld, resetPage } from './page-world';

export type FakeSession = WhiteboardSession & { arrive(): void; destroyed: boolean };

// A board whose content is on this device (`loaded`) or arrives when the test says.
export function fakeSession(loaded: boolean, seed?: (doc: Y.Doc) => void): FakeSession {
  const doc = new Y.Doc();
  seed?.(doc);
  let arrive = () => {};
  const whenLoaded = loaded ? Promise.resolve() : new Promise<void>((resolve) => (arrive = resolve));
  const session = {
    doc,
    provider: { awareness: new Awareness(doc) },
    elements: boardElements(doc),
    whenReady: Promise.resolve(),
    whenLoaded,
    loaded,
    whenLive: Promise.resolve(),
    live: true,
    holdConnection: () => {},
    foundUnreachable: () => {},
    destroyed: false,
    arrive: () => {
      session.loaded = true;
      arrive();
    },
    destroy: async () => {
      session.destroyed = true;
    }
  };
  return session as unknown as FakeSession;
}

// Installs the hooks of a test file; `open` mounts the screen on `session`.
export function boardScreenWorld() {
  let frames: ReturnType<typeof installBoardEnvironment>;
  beforeEach(() => {
    frames = installBoardEnvironment();
  });
  afterEach(() => {
    cleanup();
    setKeptBoardKeys(new Set());
    resetPage();
    evictWorkspaceSessions('ws-1');
    setWhiteboardSessionOpener();
    localStorage.clear();
    vi.restoreAllMocks();
  });
  return {
    frames: () => frames,
    /** With `session` null the board's own session opens, over the commands `table` adds. */
    async open(session: FakeSession | null, before: () => void | Promise<void> = () => {}, table: Record<string, CommandHandler> = {}) {
      return opened(session, before, table, () => render(WhiteboardScreen, { nodeId: 'w' }));
    },
    /** The board's tab as the page shows it: its box, whose screen is built and kept by the registry. */
    async openInTab(session: FakeSession | null, before: () => void | Promise<void> = () => {}, table: Record<string, CommandHandler> = {}) {
      return opened(session, before, table, () => render(KeptBoard, { nodeId: 'w', screenKey: 'ws-1/w' }));
    },
    /** The screen as the page keeps it for a board tab: shown and hidden through `setActive`. */
    async openKept(session: FakeSession) {
      const target = document.createElement('div');
      document.body.append(target);
      return opened(session, () => {}, {}, () => ({ target, ...mountKeptScreen(WhiteboardScreen, target, { nodeId: 'w' }) }));
    }
  };

  async function opened<M extends { target: HTMLElement }>(session: FakeSession | null, before: () => void | Promise<void>, table: Record<string, CommandHandler>, mountScreen: () => M): Promise<M> {
    await pageWorld(undefined, table);
    activeWorkspace.markReady('ws-1');
    await before();
    if (session) setWhiteboardSessionOpener(() => session);
    // happy-dom lays nothing out: the stage gets a size once the screen mounts.
    const mounted = mountScreen();
    const stage = mounted.target.querySelector<HTMLElement>('.wb-stage');
    if (stage) setClientSize(stage, 800, 600);
    for (let i = 0; i < 4; i++) await settle();
    frames.flushAll();
    return mounted;
  }
}
