// The screens of the boards open in tabs, kept alive while their tab is
// hidden: building a board's nodes again takes long on a large board, so a
// switch back only puts its screen in the page again (see kept-sheets.ts;
// the hidden screen takes no input and draws nothing meanwhile). Boards
// weigh more than sheets, so fewer stay built.

import { activeWorkspace } from '$lib/stores/active.svelte';
import { browserAfterLayout, browserFrames, createKeptSheets, createScrollMemory, type KeptSheets, type MountedSheet } from '../sheet/kept-sheets';

/** Built boards, the shown one included: the others, used longest ago first, are destroyed past it. */
export const MAX_KEPT_BOARDS = 3;

/** The key of a board's screen: its workspace, and the board's key (its id, read-only state and content epoch). */
export const keptBoardKey = (workspaceId: string, boardKey: string): string => `${workspaceId}/${boardKey}`;

let registry: KeptSheets | null = null;
/** How the screen of a key being attached is built. */
const builders = new Map<string, (host: HTMLElement) => MountedSheet>();

function keptBoards(): KeptSheets {
  registry ??= createKeptSheets({
    mountSheet: (host, key) => builders.get(key)!(host),
    workspaceId: () => activeWorkspace.id,
    memory: createScrollMemory(),
    frames: browserFrames,
    afterLayout: browserAfterLayout,
    bound: MAX_KEPT_BOARDS,
    hostClass: 'kept-board-host'
  });
  return registry;
}

/** Shows the screen kept under `key` in `container`, built by `build` when there is none; answers the step that takes it out. */
export function attachKeptBoard(container: HTMLElement, key: string, build: (host: HTMLElement) => MountedSheet): () => void {
  builders.set(key, build);
  try {
    return keptBoards().attach(container, key);
  } finally {
    builders.delete(key);
  }
}

/** The keys of the boards whose screens may stay alive (the board tabs). */
export function setKeptBoardKeys(keys: ReadonlySet<string>): void {
  keptBoards().setKeptObjectIds(keys);
}

/** The keys whose screens are built, shown or not. */
export function builtBoardKeys(): string[] {
  return keptBoards().builtIds();
}
