// The local cache of a remote workspace's content: every live document is
// bound to it, so it opens offline and keeps edits the server has not got.
// Updates are merged and written at most once per 400 ms, one write after the
// other per binding. A write that fails is kept, not dropped: for a workspace
// edited offline the cache is the only copy, so the merged update goes back
// to the head of the pending list and is sent again at the next flush.
// The user reads a refused write's own sentence once, not at every retry.
// Only a reader's own edit is not kept: the copy or the room refuses it, the
// user reads why, the page learns the role it did not know yet, and the
// document is built anew from what the copy holds.

import * as Y from 'yjs';
import { refusalText } from '../api/command';
import { cacheContentUpdate, markContentSynced, readCachedContent, type CachedContent } from '../api/commands/content';
import { showToast } from '../ui/toasts.svelte';
import { fromSameOriginChannel, isContentSyncRemote } from './sync';

export const CACHE_FLUSH_DELAY_MS = 400;

export type Hydration = 'local' | 'content' | 'empty' | 'missing';
export type ContentCacheBinding = { hydrated: Promise<Hydration>; flush(): Promise<void>; detach(): Promise<void> };

/** The copy's refusal of any change while its user reads only. */
export const READ_ONLY_COPY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';

/** What the cache needs to know of the workspace; the remote sync state replaces the defaults. */
export type ContentCacheAccess = {
  isRemote(workspaceId: string): boolean;
  isReadOnly(workspaceId: string): boolean;
  /** The copy refused an edit as a reader's: its user reads only. */
  readerFound(workspaceId: string): void;
  /** Tells the user why an edit was not taken, once for the refusals of a moment. */
  tellReadOnly(workspaceId: string): void;
  /** Builds the workspace's open documents anew from what the copy holds. */
  rebuild(workspaceId: string): void;
};
let access: ContentCacheAccess = {
  isRemote: isContentSyncRemote,
  isReadOnly: () => false,
  readerFound: () => {},
  tellReadOnly: () => showToast(READ_ONLY_COPY, 'error'),
  rebuild: () => {}
};

export function setContentCacheAccess(next: Partial<ContentCacheAccess>): void {
  access = { ...access, ...next };
}

type ProviderLike = {
  on(name: 'sync', handler: (synced: boolean) => void): void;
  off(name: 'sync', handler: (synced: boolean) => void): void;
  on(name: 'refused', handler: () => void): void;
  off(name: 'refused', handler: () => void): void;
};

const liveBindings = new Set<ContentCacheBinding>();
let pageHooksInstalled = false;

export async function flushAllContentCaches(): Promise<void> {
  await Promise.all([...liveBindings].map((binding) => binding.flush()));
}

function installPageHooks(): void {
  if (pageHooksInstalled || typeof window === 'undefined') return;
  pageHooksInstalled = true;
  window.addEventListener('beforeunload', () => void flushAllContentCaches());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') void flushAllContentCaches();
  });
}

const inert: ContentCacheBinding = {
  hydrated: Promise.resolve('local'),
  flush: async () => {},
  detach: async () => {}
};

export const UNSAVED_EDITS_MESSAGE = 'Des modifications n\'ont pas pu être enregistrées sur ce poste.';

/** The origin of the cached state applied to a document: the cache does not write it back. */
const CACHED_STATE = Symbol('cache de contenu');

/**
 * Applies the cached state of a remote workspace's document ('local' for a
 * local one: it has no cache). Best before anything listens to the document:
 * each update listener, a provider's or the cache's, makes the document
 * encode the whole state it applies once more, for nothing.
 */
export function hydrateFromContentCache(doc: Y.Doc, workspaceId: string, targetId: string): Promise<Hydration> {
  if (!access.isRemote(workspaceId)) return Promise.resolve('local');
  return readCachedContent(workspaceId, targetId).then(
    (cached) => {
      if (cached.status === 'content') Y.applyUpdate(doc, cached.state, CACHED_STATE);
      return cached.status;
    },
    (error) => {
      console.error(`[cache de contenu] lecture de ${targetId} impossible :`, error);
      return 'missing' as const;
    }
  );
}

/** The origin of the stored content put into a local document whose room cannot be reached. */
const STORED_CONTENT = Symbol('contenu enregistré');
const storedFills = new WeakMap<Y.Doc, Promise<void>>();

/**
 * A local document's room is on the program's own server: while that server
 * is down the room never answers, so the document takes what the workspace
 * stores, as `read` (the previews' reading) answers it; once per document.
 * It is the document the room would serve, so should the room answer later
 * the two merge without anything twice. `wanted` says, once the read is
 * back, whether the document is still shown.
 */
export function fillFromStoredContent(
  doc: Y.Doc,
  targetId: string,
  read: (targetId: string) => Promise<CachedContent>,
  wanted: () => boolean
): Promise<void> {
  let fill = storedFills.get(doc);
  if (!fill) {
    fill = (async () => {
      try {
        const stored = await read(targetId);
        if (wanted() && stored.status === 'content') Y.applyUpdate(doc, stored.state, STORED_CONTENT);
      } catch (error) {
        console.error(`[contenu enregistré] lecture de ${targetId} impossible :`, error);
      }
    })();
    storedFills.set(doc, fill);
  }
  return fill;
}

/**
 * Keeps the document's updates in the cache. `hydration`, when given, is
 * what `hydrateFromContentCache` already answered for this document;
 * without it the cached state is read and applied here.
 */
export function bindContentCache(
  doc: Y.Doc,
  workspaceId: string,
  targetId: string,
  provider: ProviderLike,
  hydration?: Hydration
): ContentCacheBinding {
  if (!access.isRemote(workspaceId)) return inert;
  let pending: Uint8Array[] = [];
  // The server's updates among them, kept when the copy refuses the rest.
  let received: Uint8Array[] = [];
  let localEdit = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<unknown> = Promise.resolve();
  // The refusal last told: the writes retried after it are not told again.
  let told: string | null = null;

  const write = async () => {
    if (pending.length === 0) return;
    const merged = pending.length === 1 ? pending[0] : Y.mergeUpdates(pending);
    const local = localEdit;
    const fromServer = received;
    pending = [];
    received = [];
    localEdit = false;
    try {
      await cacheContentUpdate(workspaceId, targetId, merged, local);
      told = null;
    } catch (error) {
      const refusal = refusalText(error);
      if (local && refusal === READ_ONLY_COPY) {
        readerRefused(fromServer);
        return;
      }
      console.error('[cache de contenu]', `${targetId}:`, error);
      // The copy's own sentence says why (a disk full, a file moved); a
      // transport's failure stays on the log.
      if (refusal !== null && refusal !== told) showToast(refusal, 'error');
      if (refusal !== null) told = refusal;
      // Kept for the next flush, ahead of what came since, with its flag.
      pending.unshift(merged);
      received = [...fromServer, ...received];
      localEdit = localEdit || local;
    }
  };

  // An edit of a reader's was made on the page: the document, which holds
  // it, is built anew from the copy, once for the edits of a moment (a
  // drag is many), and the user is told why.
  let undoing = false;
  const undoReaderEdit = () => {
    if (undoing) return;
    undoing = true;
    access.tellReadOnly(workspaceId);
    setTimeout(() => {
      undoing = false;
      access.rebuild(workspaceId);
    }, 0);
  };

  // The server drops a reader's edits and the copy takes none: the user is
  // told, the page turns read-only, and what the server sent goes in alone.
  const readerRefused = (fromServer: Uint8Array[]) => {
    access.readerFound(workspaceId);
    undoReaderEdit();
    if (fromServer.length === 0) return;
    pending = [...fromServer, ...pending];
    received = [...fromServer, ...received];
    if (timer === null) timer = setTimeout(() => void flush(), CACHE_FLUSH_DELAY_MS);
  };

  const flush = (): Promise<void> => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    chain = chain.then(write);
    return chain.then(() => undefined);
  };

  const onUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === CACHED_STATE) return;
    // Another document's, kept by its own binding: taken here as the room's,
    // a reader's refused edit would be kept as the server's.
    if (origin === provider && fromSameOriginChannel(provider)) return;
    const local = origin !== provider;
    if (local && access.isReadOnly(workspaceId)) return undoReaderEdit();
    pending.push(update);
    if (local) localEdit = true;
    else received.push(update);
    if (timer === null) timer = setTimeout(() => void flush(), CACHE_FLUSH_DELAY_MS);
  };

  const onSync = (synced: boolean) => {
    if (!synced) return;
    void flush();
    chain = chain.then(() =>
      markContentSynced(workspaceId, targetId).catch((error) => console.error('[cache de contenu]', `${targetId}:`, error))
    );
  };

  // The room refused an edit of this copy: its user reads only. The room's
  // answer may already have marked the copy sent, so what it holds is
  // marked unsent again (a reader's copy refuses that, having kept it so),
  // and the lowering's purge then drops the refused edit and builds the
  // documents anew. Not built anew here: a copy the purge leaves alike
  // would be sent, refused and built again without end.
  const onRefused = () => {
    chain = chain
      .then(() => cacheContentUpdate(workspaceId, targetId, Y.encodeStateAsUpdate(doc), true))
      .catch((error) => {
        if (refusalText(error) !== READ_ONLY_COPY) console.error('[cache de contenu]', `${targetId}:`, error);
      })
      .then(() => {
        access.readerFound(workspaceId);
        access.tellReadOnly(workspaceId);
      });
  };

  doc.on('update', onUpdate);
  provider.on('sync', onSync);
  provider.on('refused', onRefused);

  const hydrated = hydration === undefined ? hydrateFromContentCache(doc, workspaceId, targetId) : Promise.resolve(hydration);

  const binding: ContentCacheBinding = {
    hydrated,
    flush,
    async detach() {
      doc.off('update', onUpdate);
      provider.off('sync', onSync);
      provider.off('refused', onRefused);
      liveBindings.delete(binding);
      await flush();
      // The last try failed too: the edit stays in the open document only.
      if (pending.length > 0) showToast(UNSAVED_EDITS_MESSAGE, 'error');
    }
  };
  liveBindings.add(binding);
  installPageHooks();
  return binding;
}

/** Live bindings of the page (tests). */
export const liveContentBindingCount = (): number => liveBindings.size;
