// Where and how a content document joins its websocket room: the base
// address, query and subprotocols of the workspace being opened, and the two
// refusals of the server that stop a provider for good. One configuration for
// the page, rewritten at each workspace opening. The token travels only as a
// subprotocol and is never logged.

import * as decoding from 'lib0/decoding';
import { WebsocketProvider } from 'y-websocket';
import * as Y from 'yjs';
import { inDesktopWindow } from '../api/bridge';
import { currentProfileId } from '../api/command';
import { appListWorkspaces, localServerStatus, localSyncSecret, type LocalServerStatus } from '../api/commands/workspaces';
import { isAccessRevokedClose, isClientOutdatedClose } from '../api/connection';
import { showToast } from '../ui/toasts.svelte';
import { localServerDownMessage, portOfAddress, setLocalServerDown } from './local-server.svelte';

/** Protocol level of this build, announced in every room's query. */
export const CONTENT_PROTOCOL_LEVEL = 12;
/** First subprotocol; the token follows it. */
export const AUTH_SUBPROTOCOL = 'ombrel-auth';
/** How long the server may still be starting (it retries a busy port for 2 s) before the page stops asking. */
const STARTING_POLL_MS = 500;
const STARTING_POLLS = 20;

const config = {
  /** The program's own server, as the program answers it ('' until read). */
  localBase: '',
  base: '',
  local: true,
  workspaceId: '',
  token: null as string | null,
  secret: null as string | null,
  profileId: null as string | null
};

/** Rebuilds the configuration for the workspace being opened (the secret and the profile id, once read, stay). */
export async function configureContentSync(workspaceId?: string): Promise<void> {
  if (config.localBase === '') {
    try {
      const status = await localServerStatus();
      config.localBase = status.url.replace(/\/+$/, '');
      void noticeLocalServerDown(status);
    } catch (error) {
      // Without the address no local page reaches its document: say so, as
      // for a server that is down; the next opening asks again.
      console.error('[sync config] adresse du serveur embarqué illisible', error);
      void noticeLocalServerDown({ url: '', state: 'down', error: String(error) });
    }
  }
  config.base = config.localBase;
  config.token = null;
  config.local = true;
  config.workspaceId = workspaceId ?? '';
  if (config.secret === null) {
    try {
      const secret = await localSyncSecret();
      config.secret = typeof secret === 'string' && secret !== '' ? secret : null;
    } catch (error) {
      console.error('[sync config] secret du serveur embarqué illisible', error);
    }
  }
  if (config.profileId === null) {
    config.profileId = await currentProfileId();
    if (config.profileId === null) console.error('[sync config] profil illisible');
  }
  if (!workspaceId) return;
  try {
    const entry = (await appListWorkspaces()).find((candidate) => candidate.id === workspaceId);
    if (!entry) return;
    if (typeof entry.server_url === 'string' && entry.server_url !== '') {
      config.base = entry.server_url.replace(/\/+$/, '');
      config.local = false;
    }
    config.token = entry.auth_token ?? null;
  } catch (error) {
    console.error('[sync config]', error);
  }
}

export const contentSyncBaseUrl = (): string => config.base;
export const contentRoomBaseUrl = (workspaceId: string): string => `${config.base}/sync/${workspaceId}`;

export function contentSyncParams(): Record<string, string> {
  const params: Record<string, string> = { pv: String(CONTENT_PROTOCOL_LEVEL) };
  if (config.profileId) params.uid = config.profileId;
  return params;
}

export function contentSyncProtocols(): string[] {
  const token = config.local ? config.secret : config.token;
  return token ? [AUTH_SUBPROTOCOL, token] : [];
}

/** Whether the configured workspace is held on a server (its content then has a local cache). */
export const isContentSyncRemote = (workspaceId: string): boolean => !config.local && config.workspaceId === workspaceId;

type CloseEvent = { code: number; reason?: string } | null;
type ProviderLike = {
  on(name: 'connection-close', handler: (event: CloseEvent) => void): void;
  off(name: 'connection-close', handler: (event: CloseEvent) => void): void;
  disconnect(): void;
};

function onClose(provider: ProviderLike, matches: (event: { code: number }) => boolean, callback: () => void): () => void {
  const handler = (event: CloseEvent) => {
    // Our own disconnect reports a close without event: not a refusal.
    if (!event || !matches(event)) return;
    provider.disconnect();
    callback();
  };
  provider.on('connection-close', handler);
  return () => provider.off('connection-close', handler);
}

/** Close 4002: this client is too old for the workspace; reconnecting is stopped. */
export const onClientOutdatedClose = (provider: ProviderLike, callback: () => void) => onClose(provider, isClientOutdatedClose, callback);
/** Close 4003: the access was revoked; reconnecting is stopped. */
export const onAccessRevokedClose = (provider: ProviderLike, callback: () => void) => onClose(provider, isAccessRevokedClose, callback);

/** The room's refusal of what this copy sent: message type and sub-type. */
const MESSAGE_AUTH = 2;
const PERMISSION_DENIED = 0;

type WebSocketImpl = typeof WebSocket;
let webSocketImpl: WebSocketImpl | null = null;

/** The WebSocket class providers use; Node has none of its own, so its tests hand the `ws` package here. */
export function setContentWebSocket(impl: WebSocketImpl | null): void {
  webSocketImpl = impl;
}

/** How long the local updates of a document gather before they leave as one message: about a frame. */
export const SEND_BATCH_MS = 16;

type AwarenessChanges = { added: number[]; updated: number[]; removed: number[] };

const batchingProviders = new Set<BatchingProvider>();
let sendHooksInstalled = false;

/** Sends what every open document still holds back. */
export function flushContentSends(): void {
  for (const provider of batchingProviders) provider.flushUpdates();
}

/** The page may stop or lose focus before a batch's delay runs out: what is held leaves then. */
function installSendHooks(): void {
  if (sendHooksInstalled || typeof window === 'undefined') return;
  sendHooksInstalled = true;
  window.addEventListener('blur', flushContentSends);
  window.addEventListener('pagehide', flushContentSends);
  window.addEventListener('beforeunload', flushContentSends);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushContentSends();
  });
}

/**
 * The library's provider, but the document's local updates are merged and
 * sent once per batch instead of one message per keystroke, through the
 * library's own sending (room and same-origin channel alike). The updates
 * merge in their order and none is dropped: a batch leaves when its delay
 * ends, before the provider disconnects or is destroyed, and when the page
 * hides or loses focus. Updates from the room itself are never sent back.
 *
 * Of the awareness, only this copy's own state is sent: the library sends
 * every change it hears back to the room, so each peer echoed every caret
 * move of every other one. The room already tells everyone, and each peer
 * times out those who went quiet by itself. This copy's own state still
 * leaves when a peer's message took it away (the library then raises its
 * clock to be seen again), and its removal at disconnect and destroy is
 * sent by the library apart from this listener.
 */
class BatchingProvider extends WebsocketProvider {
  private readonly sendNow: (update: Uint8Array, origin: unknown) => void;
  private pending: Uint8Array[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** True while a message of the same-origin channel is applied (see `fromSameOriginChannel`). */
  applyingChannel = false;

  constructor(...args: ConstructorParameters<typeof WebsocketProvider>) {
    super(...args);
    // Subscribed at the first connection, after this: the channel's
    // messages are applied with the provider as origin, as the room's are.
    const readChannel = this._bcSubscriber;
    this._bcSubscriber = (data: ArrayBuffer, origin: unknown) => {
      this.applyingChannel = true;
      try {
        readChannel(data, origin);
      } finally {
        this.applyingChannel = false;
      }
    };
    // The room's refusal of an edit of this copy (the library would only
    // log it): the cache must not count that edit as sent.
    this.messageHandlers[MESSAGE_AUTH] = (_encoder, decoder) => {
      if (decoding.readVarUint(decoder) !== PERMISSION_DENIED) return;
      decoding.readVarString(decoder);
      (this as unknown as { emit(name: string, args: unknown[]): void }).emit('refused', []);
    };
    this.sendNow = this._updateHandler;
    this.doc.off('update', this.sendNow);
    this._updateHandler = (update: Uint8Array, origin: unknown) => {
      if (origin === this) return;
      this.pending.push(update);
      this.timer ??= setTimeout(() => this.flushUpdates(), SEND_BATCH_MS);
    };
    this.doc.on('update', this._updateHandler);
    const sendAwareness = this._awarenessUpdateHandler;
    this.awareness.off('update', sendAwareness);
    this._awarenessUpdateHandler = (changes: AwarenessChanges, origin: unknown) => {
      const own = this.awareness.clientID;
      if (changes.added.includes(own) || changes.updated.includes(own) || changes.removed.includes(own))
        sendAwareness({ added: [], updated: [own], removed: [] }, origin);
    };
    this.awareness.on('update', this._awarenessUpdateHandler);
    batchingProviders.add(this);
    installSendHooks();
  }

  /** Sends the held updates as one, at once. */
  flushUpdates(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.pending.length === 0) return;
    const held = this.pending;
    this.pending = [];
    this.sendNow(held.length === 1 ? held[0] : Y.mergeUpdates(held), null);
  }

  override disconnect(): void {
    this.flushUpdates();
    super.disconnect();
  }

  override destroy(): void {
    this.flushUpdates();
    batchingProviders.delete(this);
    super.destroy();
  }
}

/**
 * Whether the update `provider` is applying came over the same-origin
 * channel: from another document of this program's pages, whose own cache
 * binding kept it, as a local edit or as the room's. The room never sent it.
 */
export const fromSameOriginChannel = (provider: unknown): boolean => provider instanceof BatchingProvider && provider.applyingChannel;

/**
 * A provider for one target's room, not yet connected. In a browser the
 * library's same-origin channel stays on, so that tabs of one page share
 * their typing even while the room cannot be reached. The desktop window
 * has no other tab: there the channel would only post each keystroke (and a
 * whole document at each opening) for nobody.
 */
export function createContentProvider(workspaceId: string, targetId: string, doc: Y.Doc): WebsocketProvider {
  const provider = new BatchingProvider(contentRoomBaseUrl(workspaceId), targetId, doc, {
    params: contentSyncParams(),
    protocols: contentSyncProtocols(),
    connect: false,
    disableBc: inDesktopWindow(),
    ...(webSocketImpl ? { WebSocketPolyfill: webSocketImpl } : {})
  });
  skipEncodingRoomUpdates(provider);
  return provider;
}

/**
 * The CRDT library encodes every transaction once more for the document's
 * update listeners, a room's too: for a board's first state, the whole
 * document again, history included, only for the provider's listener to
 * send nothing back. That listener is off for the update of each
 * transaction the provider applied (another listener, the cache's, still
 * has it encoded), and on again before the next transaction's turn (a
 * change written while the room's state is observed is sent as usual) or
 * once all are done.
 */
function skipEncodingRoomUpdates(provider: WebsocketProvider): void {
  const doc = provider.doc;
  const handler = provider._updateHandler;
  let off = false;
  const on = () => {
    if (!off) return;
    off = false;
    doc.on('update', handler);
  };
  const offForRoom = (transaction: Y.Transaction) => {
    if (off || transaction.origin !== provider) return;
    off = true;
    doc.off('update', handler);
  };
  doc.on('afterTransactionCleanup', offForRoom);
  doc.on('beforeObserverCalls', on);
  doc.on('afterAllTransactions', on);
  const destroy = provider.destroy.bind(provider);
  provider.destroy = () => {
    doc.off('afterTransactionCleanup', offForRoom);
    doc.off('beforeObserverCalls', on);
    doc.off('afterAllTransactions', on);
    destroy();
  };
}

let downNoticed = false;
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Tells the user once when the program's own server does not serve: local
 * pages then reach no document, and typing into them would be lost, so they
 * turn read-only. A server still starting is asked again for a few seconds.
 */
export async function noticeLocalServerDown(first: LocalServerStatus): Promise<void> {
  let status = first;
  for (let poll = 0; status.state === 'starting' && poll < STARTING_POLLS; poll += 1) {
    await pause(STARTING_POLL_MS);
    try {
      status = await localServerStatus();
    } catch (error) {
      console.error('[sync config] état du serveur embarqué illisible', error);
      return;
    }
  }
  if (status.state !== 'down' || downNoticed) return;
  downNoticed = true;
  console.error('[sync config] serveur embarqué arrêté :', status.error);
  const port = portOfAddress(status.url);
  setLocalServerDown(true, port);
  showToast(localServerDownMessage(port), 'error', true);
}

/** Forgets everything, the secret and the profile id included (tests). */
export function resetContentSyncConfig(): void {
  Object.assign(config, { localBase: '', base: '', local: true, workspaceId: '', token: null, secret: null, profileId: null });
  downNoticed = false;
  setLocalServerDown(false);
}
