// The sheets kept alive for the objects open in tabs. Switching tabs moves a
// sheet's host element in and out of the page instead of rebuilding it, so
// its editor session and the room it joined stay open and its scroll
// position is kept. Sheets stay built while their object is in a tab, up to
// a bound; each one's position is also remembered per workspace and object,
// so a sheet built again goes back to where its reader was, patiently,
// while its text is still loading.

import { activeWorkspace } from '$lib/stores/active.svelte';
import { mountObjectSheet, type MountedSheet } from './mount-sheet.svelte';

export type { MountedSheet };

export const MAX_KEPT_SHEETS = 8;
/** A restore gives up this long after it started, even while the content still grows. */
export const SCROLL_RESTORE_MAX_MS = 3000;
/** A restore ends once the content's height has not changed for this long. */
export const SCROLL_STABLE_MS = 350;
/** What the reader does that ends a restore: from then on the position is theirs. */
export const SCROLL_RESTORE_ENDING_INPUTS = ['wheel', 'touchstart', 'pointerdown', 'keydown'] as const;

const PASSIVE: AddEventListenerOptions = { passive: true };

// ---- eviction ---------------------------------------------------------------------

export type KeptSheetState = { id: string; attached: boolean; lastUsed: number };

/**
 * The sheets to destroy: every detached one whose object left the tabs,
 * then, past the bound, the detached ones used longest ago. A sheet on
 * screen is never destroyed, so more than the bound stay when more are
 * attached.
 */
export function keptSheetsToEvict(entries: readonly KeptSheetState[], keptIds: ReadonlySet<string>, bound: number = MAX_KEPT_SHEETS): string[] {
  const evicted: string[] = [];
  const remaining: KeptSheetState[] = [];
  for (const entry of entries) {
    if (!entry.attached && !keptIds.has(entry.id)) evicted.push(entry.id);
    else remaining.push(entry);
  }
  let excess = remaining.length - bound;
  if (excess <= 0) return evicted;
  const oldestFirst = remaining.filter((entry) => !entry.attached).sort((a, b) => a.lastUsed - b.lastUsed);
  for (const entry of oldestFirst) {
    if (excess <= 0) break;
    evicted.push(entry.id);
    excess -= 1;
  }
  return evicted;
}

// ---- scroll memory ------------------------------------------------------------------

/** Remembered positions by workspace id + ":" + object id. */
export type ScrollMemory = {
  read(key: string): number;
  /** A position of 0 or less forgets the key: the top needs no restoring. */
  remember(key: string, top: number): void;
  forget(key: string): void;
  /** Keeps only the keys of this workspace's objects in `objectIds`. */
  retain(workspaceId: string, objectIds: ReadonlySet<string>): void;
  readonly size: number;
};

export const scrollKeyOf = (workspaceId: string, objectId: string): string => `${workspaceId}:${objectId}`;

export function createScrollMemory(): ScrollMemory {
  const positions = new Map<string, number>();
  return {
    read: (key) => positions.get(key) ?? 0,
    remember(key, top) {
      if (Number.isFinite(top) && top > 0) positions.set(key, top);
      else positions.delete(key);
    },
    forget: (key) => void positions.delete(key),
    retain(workspaceId, objectIds) {
      const prefix = `${workspaceId}:`;
      for (const key of [...positions.keys()]) {
        // Workspace ids hold no ":", so the prefix names exactly one workspace.
        if (!key.startsWith(prefix) || !objectIds.has(key.slice(prefix.length))) positions.delete(key);
      }
    },
    get size() {
      return positions.size;
    }
  };
}

// ---- scroll restore -------------------------------------------------------------------

/** Animation frames and a clock in milliseconds; injectable so tests can drive them. */
export type FrameClock = {
  requestFrame(step: () => void): number;
  cancelFrame(handle: number): void;
  now(): number;
};

export const browserFrames: FrameClock = {
  requestFrame: (step) => requestAnimationFrame(() => step()),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  now: () => performance.now()
};

/**
 * Runs `step` once the page has laid `element` out, before that frame is
 * painted; answers the function that cancels it. Injectable so tests can
 * run the layout by hand.
 */
export type AfterLayout = (element: Element, step: () => void) => () => void;

// A resize observation is delivered after the frame's layout and before its
// paint: a position set then is painted at once and lays nothing out again.
export const browserAfterLayout: AfterLayout = (element, step) => {
  const observer = new ResizeObserver(() => {
    observer.disconnect();
    step();
  });
  observer.observe(element);
  return () => observer.disconnect();
};

export type ScrollRestore = {
  /** Ends the restore without tracking, and stops recording the position. */
  stop(): void;
};

/**
 * Brings a scrolling element back to the position remembered under `key`
 * and keeps it there while its content grows (a text loading in pieces),
 * until the height has been stable for a while with the position within
 * reach, a time cap passes or the reader scrolls, presses or types. From
 * then on every scroll of the element is remembered under the key; not
 * before, or the restore's own steps (and the top of a still empty sheet)
 * would overwrite the position.
 */
export function restoreScroll(element: HTMLElement, key: string, memory: ScrollMemory, frames: FrameClock): ScrollRestore {
  let tracking = false;
  let restoring = false;
  let frame: number | null = null;

  const onScroll = () => {
    if (tracking) memory.remember(key, element.scrollTop);
  };
  const onInput = () => finish(true);

  function finish(track: boolean) {
    if (restoring) {
      restoring = false;
      if (frame !== null) frames.cancelFrame(frame);
      frame = null;
      for (const type of SCROLL_RESTORE_ENDING_INPUTS) element.removeEventListener(type, onInput, PASSIVE);
    }
    tracking = track;
  }

  element.addEventListener('scroll', onScroll, PASSIVE);
  const saved = memory.read(key);
  if (saved <= 0) {
    tracking = true;
  } else {
    restoring = true;
    for (const type of SCROLL_RESTORE_ENDING_INPUTS) element.addEventListener(type, onInput, PASSIVE);
    const startedAt = frames.now();
    let lastHeight = element.scrollHeight;
    let lastChangeAt = startedAt;
    const step = () => {
      frame = null;
      if (!restoring) return;
      const now = frames.now();
      const height = element.scrollHeight;
      if (height !== lastHeight) {
        lastHeight = height;
        lastChangeAt = now;
      }
      if (Math.abs(element.scrollTop - saved) > 1) element.scrollTop = saved;
      // A text still on its way leaves a short sheet whose height stays put:
      // stability only counts once the position can be reached.
      const reachable = element.scrollHeight - element.clientHeight >= saved - 1;
      if ((reachable && now - lastChangeAt >= SCROLL_STABLE_MS) || now - startedAt >= SCROLL_RESTORE_MAX_MS) return finish(true);
      frame = frames.requestFrame(step);
    };
    frame = frames.requestFrame(step);
  }

  return {
    stop() {
      finish(false);
      element.removeEventListener('scroll', onScroll, PASSIVE);
    }
  };
}

// ---- the registry ------------------------------------------------------------------------

/** A sheet mounted in a host element. */
export type KeptSheetsDeps = {
  mountSheet(host: HTMLElement, objectId: string): MountedSheet;
  workspaceId(): string;
  memory: ScrollMemory;
  frames: FrameClock;
  afterLayout: AfterLayout;
  /** How many stay built, shown ones aside (MAX_KEPT_SHEETS unless told). */
  bound?: number;
  /** The class of each host element ("kept-sheet-host" unless told). */
  hostClass?: string;
};

type Entry = KeptSheetState & {
  host: HTMLElement;
  sheet: MountedSheet;
  scrollTop: number;
  scrollKey: string;
  restore: ScrollRestore;
  stopRecording(): void;
  /** Cancels the position's return after a reattachment, while it waits for the layout. */
  cancelReturn(): void;
  /** Which attachment is the current one: a stale detach step does nothing. */
  attachment: number;
};

export function createKeptSheets(deps: KeptSheetsDeps) {
  const entries = new Map<string, Entry>();
  let keptIds: ReadonlySet<string> = new Set();
  let useCounter = 0;
  let attachments = 0;

  function destroy(entry: Entry) {
    if (keptIds.has(entry.id)) deps.memory.remember(entry.scrollKey, entry.scrollTop);
    else deps.memory.forget(entry.scrollKey);
    entry.restore.stop();
    entry.stopRecording();
    entry.cancelReturn();
    entries.delete(entry.id);
    entry.sheet.destroy();
    entry.host.remove();
  }

  function evict() {
    for (const id of keptSheetsToEvict([...entries.values()], keptIds, deps.bound)) {
      const entry = entries.get(id);
      if (entry) destroy(entry);
    }
  }

  function build(container: HTMLElement, objectId: string): Entry {
    const host = document.createElement('div');
    host.className = deps.hostClass ?? 'kept-sheet-host';
    container.append(host);
    const scrollKey = scrollKeyOf(deps.workspaceId(), objectId);
    const entry: Entry = {
      id: objectId,
      attached: true,
      lastUsed: 0,
      host,
      sheet: deps.mountSheet(host, objectId),
      scrollTop: 0,
      scrollKey,
      restore: { stop() {} },
      stopRecording() {},
      cancelReturn() {},
      attachment: 0
    };
    entry.restore = restoreScroll(host, scrollKey, deps.memory, deps.frames);
    const record = () => {
      if (entry.attached) entry.scrollTop = host.scrollTop;
    };
    host.addEventListener('scroll', record, PASSIVE);
    entry.stopRecording = () => host.removeEventListener('scroll', record, PASSIVE);
    entries.set(objectId, entry);
    return entry;
  }

  return {
    /** Shows the object's sheet in `container`; answers the step that takes it out again. */
    attach(container: HTMLElement, objectId: string): () => void {
      const kept = entries.get(objectId);
      const held = kept ?? build(container, objectId);
      if (kept) {
        container.append(held.host);
        // A host out of the document loses its position. It is given back
        // once the frame has laid the sheet out: set at once, it would lay
        // the whole sheet out there and then, and again for what becoming
        // active changes in it.
        const top = held.scrollTop;
        held.cancelReturn = deps.afterLayout(held.host, () => {
          held.cancelReturn = () => {};
          held.host.scrollTop = top;
        });
        held.sheet.setActive(true);
      }
      const attachment = ++attachments;
      held.attachment = attachment;
      held.attached = true;
      held.lastUsed = ++useCounter;
      evict();
      return () => {
        if (held.attachment !== attachment || entries.get(held.id) !== held) return;
        held.attachment = 0;
        // The position is the one its scrolls recorded: reading it here would
        // lay out the sheet that is leaving. One still on its way back stays.
        held.cancelReturn();
        held.attached = false;
        held.sheet.setActive(false);
        held.host.remove();
        evict();
      };
    },
    setKeptObjectIds(ids: ReadonlySet<string>): void {
      keptIds = new Set(ids);
      deps.memory.retain(deps.workspaceId(), keptIds);
      evict();
    },
    /** The objects whose sheets are built, attached or not. */
    builtIds(): string[] {
      return [...entries.keys()];
    }
  };
}

export type KeptSheets = ReturnType<typeof createKeptSheets>;

let pageSheets: KeptSheets | null = null;

/** The page's one registry, made at first use (it needs the document). */
function keptSheets(): KeptSheets {
  pageSheets ??= createKeptSheets({
    mountSheet: mountObjectSheet,
    workspaceId: () => activeWorkspace.id,
    memory: createScrollMemory(),
    frames: browserFrames,
    afterLayout: browserAfterLayout
  });
  return pageSheets;
}

export function attachKeptSheet(container: HTMLElement, objectId: string): () => void {
  return keptSheets().attach(container, objectId);
}

/** The ids of the objects whose sheets stay alive (the object tabs). */
export function setKeptObjectIds(ids: ReadonlySet<string>): void {
  keptSheets().setKeptObjectIds(ids);
}
