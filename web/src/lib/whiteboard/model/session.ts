// One open board: its document, the connection to the board's room, the local
// cache of a remote workspace, and the schema steps run when the document is
// synced or an older client writes old-style elements. A local board is
// loaded at once; a remote board with cached content shows it before
// connecting; one without stays unloaded until the server has synced it.
// A local board's room is on the program's own server: while that server is
// down the board is filled from what the workspace stores, as previews read
// it (the screen shows it read-only then, see read-only.ts).

import type { WebsocketProvider } from 'y-websocket';
import * as Y from 'yjs';
import { readPreviewState, type CachedContent } from '$lib/api/commands/content';
import { bindContentCache, fillFromStoredContent, type ContentCacheBinding, type Hydration } from '$lib/content/cache';
import { localServerDown, onLocalServerDown } from '$lib/content/local-server.svelte';
import { createContentProvider, onAccessRevokedClose, onClientOutdatedClose } from '$lib/content/sync';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { storeImageDataUrl } from '../media/images';
import { boardElements } from './document';
import {
  convertLegacyImages,
  convertLegacyTexts,
  latestSchemaVersion,
  migrateWhiteboard,
  needsTextConversion,
  schemaVersionOf,
  type MigrationOptions
} from './migrations';

export const READY_TIMEOUT_MS = 3_000;
export const MIGRATION_DEBOUNCE_MS = 500;
export const CONNECT_HOLD_MS = 1_000;

export type WhiteboardSession = {
  doc: Y.Doc;
  provider: WebsocketProvider;
  elements: Y.Map<Y.Map<unknown>>;
  whenReady: Promise<void>;
  whenLoaded: Promise<void>;
  readonly loaded: boolean;
  /** Once the board's room has synced the document: what is shown from then on is the room's. */
  whenLive: Promise<void>;
  readonly live: boolean;
  /**
   * The room is joined once `until` settles (at most `CONNECT_HOLD_MS`), if
   * it is not joined yet: a frame drawn from what is stored shows before a
   * large document's decoding holds the page.
   */
  holdConnection(until: Promise<unknown>): void;
  /** The workspace's server was found unreachable: a board with nothing on this device is ready, unloaded, at once. */
  foundUnreachable(): void;
  /** Ends the session; resolves once the cache has had the last edits. */
  destroy(): Promise<void>;
};

/** What a session needs of the open workspace's state. */
export type SessionHost = {
  isRemote(workspaceId: string): boolean;
  /** Whether the copy found the workspace's server unreachable. */
  unreachable(workspaceId: string): boolean;
  markOutdated(workspaceId: string, reason: string): void;
  markRevoked(workspaceId: string): void;
  storeLegacyImage(workspaceId: string, source: string): Promise<{ asset: string; variants?: { normal?: string; eco?: string } }>;
  /** Whether the program's own server failed to start; `onLocalServerDown` calls back each time it is found so. */
  localServerDown(): boolean;
  onLocalServerDown(listener: () => void): () => void;
  /** The content the open workspace stores for a target, as previews read it. */
  readStoredContent(nodeId: string): Promise<CachedContent>;
};

const defaultHost: SessionHost = {
  isRemote: (workspaceId) => remoteWorkspaceSync.isRemote(workspaceId),
  unreachable: (workspaceId) => remoteWorkspaceSync.unreachable(workspaceId),
  markOutdated: (workspaceId, reason) => remoteWorkspaceSync.markOutdated(workspaceId, reason),
  markRevoked: (workspaceId) => remoteWorkspaceSync.markRevoked(workspaceId),
  storeLegacyImage: (workspaceId, source) => storeImageDataUrl(workspaceId, source),
  localServerDown,
  onLocalServerDown,
  readStoredContent: readPreviewState
};
let host: SessionHost = defaultHost;

/** Replaces parts of the host (tests); with nothing, puts the default back. */
export function setWhiteboardSessionHost(next?: Partial<SessionHost>): void {
  host = next ? { ...host, ...next } : defaultHost;
}

function holdsLegacyImage(map: Y.Map<unknown>, skip: ReadonlySet<string>): boolean {
  if (map.get('type') !== 'image' || typeof map.get('asset') === 'string') return false;
  const src = map.get('src');
  return typeof src === 'string' && src !== '' && !skip.has(src);
}

export function openWhiteboardSession(workspaceId: string, nodeId: string, options: { readonly?: boolean } = {}): WhiteboardSession {
  const readonly = options.readonly === true;
  const doc = new Y.Doc();
  const elements = boardElements(doc);
  const provider = createContentProvider(workspaceId, nodeId, doc);
  const binding: ContentCacheBinding = bindContentCache(doc, workspaceId, nodeId, provider);
  const offOutdated = onClientOutdatedClose(provider, () => host.markOutdated(workspaceId, 'client_outdated'));
  const offRevoked = onAccessRevokedClose(provider, () => host.markRevoked(workspaceId));
  if (readonly) provider.awareness.setLocalState(null);

  const migration: MigrationOptions = {
    readonly,
    imageStore: !readonly && !host.isRemote(workspaceId) ? { storeLegacyImage: (source) => host.storeLegacyImage(workspaceId, source) } : null,
    skip: new Set<string>()
  };

  let destroyed = false;
  let synced = false;
  let running = false;
  let rerun = false;
  let debounce: ReturnType<typeof setTimeout> | null = null;

  const runPass = async (): Promise<void> => {
    if (destroyed) return;
    if (running) {
      rerun = true;
      return;
    }
    running = true;
    try {
      do {
        rerun = false;
        await migrateWhiteboard(doc, migration);
        if (!destroyed) convertLegacyTexts(doc, migration);
        if (!destroyed && schemaVersionOf(doc) >= latestSchemaVersion) await convertLegacyImages(doc, migration);
      } while (rerun && !destroyed);
    } catch (error) {
      console.error('[whiteboard] migration du schéma impossible :', error);
    } finally {
      running = false;
    }
  };

  let markLoaded: () => void = () => {};
  let loaded = false;
  const whenLoaded = new Promise<void>((resolve) => {
    markLoaded = () => {
      if (loaded) return;
      loaded = true;
      resolve();
    };
  });

  let markLive: () => void = () => {};
  const whenLive = new Promise<void>((resolve) => (markLive = resolve));
  const onSync = (isSynced: boolean) => {
    if (!isSynced) return;
    synced = true;
    markLive();
    markLoaded();
    void runPass();
  };
  provider.on('sync', onSync);

  const onEntries = (event: Y.YMapEvent<Y.Map<unknown>>) => {
    if (!synced || destroyed) return;
    // The keys that came, told by the map itself (the event's list of changes would walk the history of each); one gone has no map.
    for (const key of event.keysChanged) {
      const map = elements.get(key);
      if (!map) continue;
      if (needsTextConversion(map) || (migration.imageStore && holdsLegacyImage(map, migration.skip!))) {
        if (debounce !== null) clearTimeout(debounce);
        debounce = setTimeout(() => {
          debounce = null;
          void runPass();
        }, MIGRATION_DEBOUNCE_MS);
        return;
      }
    }
  };
  if (!readonly) elements.observe(onEntries);

  const local = !host.isRemote(workspaceId);
  const fillFromStore = (): Promise<void> => fillFromStoredContent(doc, nodeId, host.readStoredContent, () => !destroyed);
  // Found down after the board opened (a frame shown in a page, a board opened while the server was starting).
  const offServerDown = local ? host.onLocalServerDown(() => void fillFromStore()) : () => {};

  // A board this device holds nothing of, in a copy that cannot reach its
  // server: nothing will come before the connection does, no wait for it.
  let nothingHeld = false;
  let markNothingToShow: () => void = () => {};
  const whenNothingToShow = new Promise<void>((resolve) => (markNothingToShow = resolve));
  const foundUnreachable = () => {
    if (nothingHeld && host.unreachable(workspaceId)) markNothingToShow();
  };

  let held: Promise<unknown> | null = null;
  void binding.hydrated.then(async (result: Hydration) => {
    if (local && host.localServerDown()) await fillFromStore();
    if (result !== 'missing') markLoaded();
    else {
      nothingHeld = true;
      foundUnreachable();
    }
    if (held) {
      let timer: ReturnType<typeof setTimeout> | null = null;
      await Promise.race([held.catch(() => {}), new Promise<void>((resolve) => (timer = setTimeout(resolve, CONNECT_HOLD_MS)))]);
      if (timer !== null) clearTimeout(timer);
    }
    held = null;
    if (!destroyed) provider.connect();
  });

  let readyTimer: ReturnType<typeof setTimeout> | null = null;
  const whenReady = Promise.race([
    whenLoaded,
    whenNothingToShow,
    new Promise<void>((resolve) => {
      readyTimer = setTimeout(resolve, READY_TIMEOUT_MS);
    })
  ]).finally(() => {
    if (readyTimer !== null) clearTimeout(readyTimer);
  });

  return {
    doc,
    provider,
    elements,
    whenReady,
    whenLoaded,
    get loaded() {
      return loaded;
    },
    whenLive,
    get live() {
      return synced;
    },
    foundUnreachable,
    holdConnection(until) {
      if (!provider.shouldConnect) held = held ? Promise.all([held, until]) : until;
    },
    destroy() {
      if (destroyed) return Promise.resolve();
      destroyed = true;
      provider.off('sync', onSync);
      if (!readonly) elements.unobserve(onEntries);
      if (debounce !== null) clearTimeout(debounce);
      if (readyTimer !== null) clearTimeout(readyTimer);
      offOutdated();
      offRevoked();
      offServerDown();
      // The binder takes its pending bytes before the document goes, so the
      // last edits of a board closed offline still reach the cache.
      const flushed = binding.detach().catch((error) => console.error('[cache de contenu]', `${nodeId}:`, error));
      try {
        provider.destroy();
      } catch {
        // Nothing left to close.
      }
      try {
        doc.destroy();
      } catch {
        // Nothing left to free.
      }
      return flushed;
    }
  };
}
