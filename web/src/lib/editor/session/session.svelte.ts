// The one way a rich-text document is opened in the page: a CRDT document
// joined to its room, bound to the content cache when the workspace lives on
// a server, and an editor built on it. The only asynchronous gaps are the
// cache hydration and the grace timer; a generation counter, bumped by every
// teardown, fences both, and every provider callback first checks that its
// provider is still the current one. So a document closed while it loads
// never gets an editor, and a closed room changes nothing.

import type { AnyExtension, Editor } from '@tiptap/core';
import type { Transaction } from '@tiptap/pm/state';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { readPreviewState, type CachedContent } from '$lib/api/commands/content';
import { getProfile } from '$lib/api/commands/workspaces';
import { bindContentCache, fillFromStoredContent, hydrateFromContentCache, type ContentCacheBinding, type Hydration } from '$lib/content/cache';
import { localServerDown } from '$lib/content/local-server.svelte';
import { checkPageOrigin, originRefusedFor } from '$lib/content/origin-refusal.svelte';
import { createContentProvider, onAccessRevokedClose, onClientOutdatedClose } from '$lib/content/sync';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { yieldToPage } from '$lib/stores/clock';
import { collaborationCursor, DEFAULT_USER_COLOR, DEFAULT_USER_NAME, type CollaborationUser } from '../extensions/collaboration-cursor';
import { ReadOnlyGuard } from '../extensions/read-only-guard';
import { fragmentHoldsTable, loadTableEditing } from '../nodes/table';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { openRichTextEditor, unbuildableElements, type RichTextEditorHost, type RichTextViews, type UnbuildableElement } from '../schema/rich-text';
import { createWordCounter, editorState, editorWordCount, type EditorState, type WordCounter } from './editor-state.svelte';
import { typingRehearsal, type TypingRehearsal } from './typing-rehearsal';

/** How long a remote document may stay without its room before the page says so. */
export const GRACE_MS = 1500;

export type ContentState = 'loading' | 'ready' | 'unavailable';

type Handler = (...args: never[]) => void;
/** What the session uses of a websocket provider. */
export type SessionProvider = {
  on(name: string, handler: Handler): void;
  off(name: string, handler: Handler): void;
  connect(): void;
  disconnect(): void;
  destroy(): void;
  readonly synced: boolean;
  readonly awareness: unknown;
};

export type SessionAccess = {
  isRemote(workspaceId: string): boolean;
  isReadOnly(workspaceId: string): boolean;
  /** Whether the copy found its server unreachable. */
  unreachable(workspaceId: string): boolean;
  sync(workspaceId: string): unknown;
  markOutdated(workspaceId: string, reason: string): void;
  markRevoked(workspaceId: string): void;
};

export type SessionDeps = {
  /** Applies the document's cached state, before anything listens to the document. */
  hydrateCache(doc: Y.Doc, workspaceId: string, nodeId: string): Promise<Hydration>;
  createProvider(workspaceId: string, nodeId: string, doc: Y.Doc): SessionProvider;
  bindCache(doc: Y.Doc, workspaceId: string, nodeId: string, provider: SessionProvider, hydration: Hydration): ContentCacheBinding;
  access: SessionAccess;
  getProfile(): Promise<{ name?: string | null; color?: string | null } | null>;
  /** Whether the program's own server failed to start: no local document can then be saved. */
  localServerDown(): boolean;
  /** The content the open workspace stores for a target, as previews read it. */
  readStoredContent(nodeId: string): Promise<CachedContent>;
  /** Asks, once per workspace, whether its server refuses this page; `originRefused` then answers. */
  checkOrigin(workspaceId: string): void;
  originRefused(workspaceId: string): boolean;
  state: EditorState;
  words?: WordCounter;
  /** Resolves in a later task of the page: an opening is cut into steps that each leave the page free to draw. */
  nextTask(): Promise<void>;
  /** The typing road run ahead of the keys, when an editor can be typed into and when it takes the focus. */
  rehearsal: Pick<TypingRehearsal, 'start' | 'typed'>;
};

export type EditorSessionOptions = {
  uiExtensions?: () => AnyExtension[];
  /** The live views of the schema's nodes, given by the host that may know them. */
  views?: RichTextViews;
  onEditorChange: (editor: Editor | null) => void;
  onUpdate?: (editor: Editor) => void;
  onLocalEdit?: () => void;
  onSelectionUpdate?: (editor: Editor) => void;
  onTeardown?: () => void;
};

const defaultDeps = (): SessionDeps => ({
  hydrateCache: hydrateFromContentCache,
  createProvider: (workspaceId, nodeId, doc) => createContentProvider(workspaceId, nodeId, doc) as unknown as SessionProvider,
  bindCache: (doc, workspaceId, nodeId, provider, hydration) => bindContentCache(doc, workspaceId, nodeId, provider as never, hydration),
  access: remoteWorkspaceSync,
  getProfile: () => getProfile(),
  localServerDown,
  readStoredContent: readPreviewState,
  checkOrigin: (workspaceId) => void checkPageOrigin(workspaceId),
  originRefused: originRefusedFor,
  state: editorState,
  nextTask: yieldToPage,
  rehearsal: typingRehearsal
});

/** Whether a transaction came from the shared document (a peer, a reload) rather than from this user; an undo is the user's. */
const fromSharedDocument = (transaction: Transaction): boolean => {
  const meta = transaction.getMeta(ySyncPluginKey) as { isChangeOrigin?: boolean; isUndoRedoOperation?: boolean } | undefined;
  return meta?.isChangeOrigin === true && meta.isUndoRedoOperation !== true;
};

/**
 * The editor's attribute list, gathered once. The editor gathers it again
 * from every extension each time it is read, and mounting reads it once per
 * node with a view of its own (a pressed Enter reads it too); it depends on
 * the extensions only, which never change after the editor is built.
 */
function keepExtensionAttributes(editor: Editor): void {
  const manager = editor.extensionManager as unknown as { attributes?: unknown } | undefined;
  if (!manager || !('attributes' in manager)) return;
  const attributes = manager.attributes;
  Object.defineProperty(manager, 'attributes', { value: attributes, configurable: true });
}

export class EditorSession {
  ydoc: Y.Doc | null = null;
  provider: SessionProvider | null = null;
  cache: ContentCacheBinding | null = null;
  editor: Editor | null = null;
  scrollContainer: HTMLElement | null = null;
  element: HTMLElement | null = null;
  readonly opts: EditorSessionOptions;

  #contentState = $state<ContentState>('loading');
  #offline = $state(false);
  /** The elements that kept the open document from being bound (it is then a read-only copy). */
  #unbuildable = $state.raw<readonly UnbuildableElement[]>([]);

  private _connectedNodeId = '';
  private _connectedWsId = '';
  private _connectedEpoch = 0;
  private _generation = 0;
  private _graceTimer: ReturnType<typeof setTimeout> | null = null;
  /** True once the opened document is known to hold nothing on this device: only its room can bring it. */
  private _nothingHeld = false;
  private _wantEditable = true;
  private _wsId = '';
  private _nodeId = '';
  private _active = true;
  private _user: CollaborationUser = { name: DEFAULT_USER_NAME, color: DEFAULT_USER_COLOR };
  /** True while an editor is being mounted: only the binding may change its document then. */
  private _mounting = false;
  private readonly deps: SessionDeps;
  private readonly words: WordCounter;
  private releaseCloses: (() => void)[] = [];

  constructor(opts: EditorSessionOptions, deps: Partial<SessionDeps> = {}) {
    this.opts = opts;
    this.deps = { ...defaultDeps(), ...deps };
    this.words = this.deps.words ?? createWordCounter(this.deps.state);
  }

  get contentState(): ContentState {
    return this.#contentState;
  }
  get offline(): boolean {
    return this.#offline;
  }
  get unbuildable(): readonly UnbuildableElement[] {
    return this.#unbuildable;
  }
  /** True while the open document is shown as a copy that cannot be edited. */
  get readOnlyCopy(): boolean {
    return this.#unbuildable.length > 0;
  }
  /** True while the open document is local and the program's own server is down: nothing typed could be saved. */
  get localServerDown(): boolean {
    return this._wsId !== '' && !this.deps.access.isRemote(this._wsId) && this.deps.localServerDown();
  }
  /** True while the open document's server is known to refuse this page's origin. */
  get originRefused(): boolean {
    return this._wsId !== '' && this.deps.access.isRemote(this._wsId) && this.deps.originRefused(this._wsId);
  }
  get user(): CollaborationUser {
    return { ...this._user };
  }

  /**
   * Opens the document unless it is the one opened last with the same
   * epoch. The workspace id is part of that comparison: object ids repeat
   * across workspaces (an imported copy, a local workspace and its server
   * twin), and keeping the other workspace's room would send edits there.
   */
  syncActiveDocument(nodeId: string, workspaceId: string, epoch = 0): void {
    if (nodeId === this._connectedNodeId && workspaceId === this._connectedWsId && epoch === this._connectedEpoch) return;
    this._connectedNodeId = nodeId;
    this._connectedWsId = workspaceId;
    this._connectedEpoch = epoch;
    void this.connectTo(nodeId, workspaceId);
  }

  async connectTo(nodeId: string, workspaceId: string): Promise<void> {
    this.teardown();
    const scroller = this.scrollContainer ?? (typeof document !== 'undefined' ? document.documentElement : null);
    if (scroller) scroller.scrollTop = 0;
    if (!nodeId || !workspaceId) {
      if (this._active) this.deps.state.setWordCount(0);
      return;
    }
    const generation = this._generation;
    this._wsId = workspaceId;
    this._nodeId = nodeId;
    this.#contentState = 'loading';
    this.#offline = false;
    const remote = this.deps.access.isRemote(workspaceId);

    const ydoc = new Y.Doc();
    this.ydoc = ydoc;
    // The cached state goes in before the provider and the cache listen to
    // the document: each update listener would encode it whole once more.
    const hydration: Hydration = await this.deps.hydrateCache(ydoc, workspaceId, nodeId);
    if (generation !== this._generation) return;
    if (!remote && this.deps.localServerDown()) {
      await this.fillFromStore(ydoc, nodeId);
      if (generation !== this._generation) return;
    }
    const provider = this.deps.createProvider(workspaceId, nodeId, ydoc);
    this.provider = provider;
    this.cache = this.deps.bindCache(ydoc, workspaceId, nodeId, provider, hydration);
    this.listen(provider, workspaceId, remote);

    // The sheet around the editor is drawn first; building the editor and
    // mounting it are then a task each, not one long task with the sheet.
    // A document that holds a table is built with the tables' editing part,
    // fetched meanwhile: its first click in a cell is a table's.
    const tables = fragmentHoldsTable(ydoc.getXmlFragment(RICH_TEXT_ROOT)) ? loadTableEditing() : null;
    await this.deps.nextTask();
    if (tables) await tables;
    if (generation !== this._generation) return;
    // Built with the editable state it is about to get: switching it after
    // the mount would redraw the whole document and announce an update.
    const opened = this.buildEditor(ydoc, provider, hydration !== 'missing');
    await this.deps.nextTask();
    if (generation !== this._generation) {
      opened.editor.destroy();
      return;
    }
    this.mountEditor(opened);
    this.publishToEditorState();
    this.opts.onEditorChange(this.editor);

    if (hydration === 'missing') {
      this._nothingHeld = true;
      this.setContentState('loading');
      this._graceTimer = setTimeout(() => {
        this._graceTimer = null;
        if (generation !== this._generation) return;
        this.nothingToShow();
      }, GRACE_MS);
      // Nothing will come before the connection does: no grace to wait out.
      if (remote && this.deps.access.unreachable(workspaceId)) this.nothingToShow();
    } else {
      // A local document is editable before its room has answered.
      this.setContentState('ready');
      if (remote) {
        this._graceTimer = setTimeout(() => {
          this._graceTimer = null;
          if (generation !== this._generation || provider.synced) return;
          this.#offline = true;
          // A room that never opens may be a refusal of this page's origin.
          this.deps.checkOrigin(workspaceId);
        }, GRACE_MS);
      }
    }
    provider.connect();
  }

  private listen(provider: SessionProvider, workspaceId: string, remote: boolean): void {
    const current = () => this.provider === provider;
    const onSync = (synced: boolean) => {
      if (synced && remote) void this.deps.access.sync(workspaceId);
      if (!current()) return;
      if (synced) this.setContentState('ready');
      this.#offline = remote && !synced && this.#contentState === 'ready';
    };
    const onStatus = (event: { status?: string } | undefined) => {
      if (!current() || event?.status === 'connected') return;
      this.#offline = remote && this.#contentState === 'ready';
    };
    provider.on('sync', onSync as Handler);
    provider.on('status', onStatus as Handler);
    this.releaseCloses = [
      onClientOutdatedClose(provider as never, () => this.deps.access.markOutdated(workspaceId, 'client_outdated')),
      onAccessRevokedClose(provider as never, () => this.deps.access.markRevoked(workspaceId)),
      () => {
        provider.off('sync', onSync as Handler);
        provider.off('status', onStatus as Handler);
      }
    ];
  }

  /** The editor of the document, not mounted yet. */
  private buildEditor(ydoc: Y.Doc, provider: SessionProvider, ready: boolean): RichTextEditorHost {
    const opened = openRichTextEditor({
      document: ydoc,
      element: null,
      editable: this.editableWhen(ready),
      leading: [ReadOnlyGuard.configure({ held: () => this._mounting })],
      extensions: this.opts.uiExtensions?.() ?? [],
      views: this.opts.views,
      bound: [collaborationCursor(provider, this._user)],
      // The binding then keeps what it cannot show instead of deleting it for
      // every peer, and says so: content a newer version wrote may arrive
      // from the room after the editor was built on an empty document.
      editorOptions: { injectCSS: false, enableContentCheck: true, onContentError: ({ error }) => this.contentRefused(ydoc, error) }
    });
    keepExtensionAttributes(opened.editor);
    return opened;
  }

  /**
   * Mounts a built editor in the session's element. Nothing but the binding
   * changes the document while it mounts, as if the editor were read-only:
   * a plugin completing the document (a trailing paragraph) does not write
   * into the shared copy on the binding's first rendering.
   */
  private mountEditor(opened: RichTextEditorHost): void {
    const editor = opened.editor;
    if (this.element) {
      this._mounting = true;
      try {
        editor.mount(this.element);
      } finally {
        this._mounting = false;
      }
    }
    this.#unbuildable = opened.unbuildable;
    editor.on('update', ({ transaction }) => {
      if (this._active) this.words.schedule(editor);
      this.opts.onUpdate?.(editor);
      if (fromSharedDocument(transaction)) return;
      this.deps.rehearsal.typed();
      this.opts.onLocalEdit?.();
    });
    editor.on('selectionUpdate', () => this.opts.onSelectionUpdate?.(editor));
    editor.on('focus', () => {
      if (editor.isEditable) void this.deps.rehearsal.start();
    });
    this.editor = editor;
  }

  /** Shared content the schema cannot show arrived: the document becomes a read-only copy, nothing is deleted. */
  private contentRefused(ydoc: Y.Doc, error: Error): void {
    const generation = this._generation;
    // Out of the binding's own transaction before the editor is changed.
    queueMicrotask(() => {
      if (generation !== this._generation || this.ydoc !== ydoc) return;
      const found = unbuildableElements(ydoc.getXmlFragment(RICH_TEXT_ROOT));
      this.#unbuildable = found.length > 0 ? found : [{ path: [], name: 'document', reason: error.message }];
      this.applyEditable();
    });
  }

  /** A local page's room is on the program's own server: while that server is down the page shows what the workspace stores, read-only. */
  private fillFromStore(ydoc: Y.Doc, nodeId: string): Promise<void> {
    return fillFromStoredContent(ydoc, nodeId, this.deps.readStoredContent, () => this.ydoc === ydoc);
  }

  /** A document still loading, with nothing of it on this device, is told unavailable (its room may yet bring it). */
  private nothingToShow(): void {
    if (!this._nothingHeld || this.#contentState !== 'loading') return;
    if (this._graceTimer !== null) clearTimeout(this._graceTimer);
    this._graceTimer = null;
    this.setContentState('unavailable');
    if (this.deps.access.isRemote(this._wsId)) this.deps.checkOrigin(this._wsId);
  }

  /** The open document's server was found unreachable while it loads: it says so at once. */
  serverFoundUnreachable(): void {
    if (this.deps.access.isRemote(this._wsId) && this.deps.access.unreachable(this._wsId)) this.nothingToShow();
  }

  /** The program's own server was found down after the page opened: the open local page turns read-only and shows what is stored. */
  localServerFoundDown(): void {
    this.applyEditable();
    const ydoc = this.ydoc;
    if (ydoc && this.localServerDown) void this.fillFromStore(ydoc, this._nodeId);
  }

  /** Tears down in an order that lets the cache take the last edits after the editor is gone. */
  teardown(): void {
    this._generation += 1;
    if (this._graceTimer !== null) clearTimeout(this._graceTimer);
    this._graceTimer = null;
    this._nothingHeld = false;
    this.withdrawFromEditorState();
    this.words.cancel();
    if (this.editor) {
      const editor = this.editor;
      this.editor = null;
      editor.destroy();
      this.opts.onEditorChange(null);
    }
    for (const release of this.releaseCloses.splice(0)) release();
    if (this.cache) void this.cache.detach();
    this.cache = null;
    this.provider?.destroy();
    this.provider = null;
    this.ydoc?.destroy();
    this.ydoc = null;
    this.#unbuildable = [];
    this.opts.onTeardown?.();
  }

  setEditable(editable: boolean): void {
    this._wantEditable = editable;
    this.applyEditable();
  }

  setActive(active: boolean): void {
    if (active === this._active) return;
    this._active = active;
    if (active) this.publishToEditorState();
    else {
      // A count still pending would overwrite the active editor's.
      this.words.cancel();
      this.withdrawFromEditorState();
    }
  }

  setContentState(state: ContentState): void {
    this.#contentState = state;
    this.applyEditable();
  }

  applyEditable(): void {
    const editor = this.editor;
    if (!editor) return;
    const editable = this.editableWhen(this.#contentState === 'ready');
    if (editor.isEditable !== editable) editor.setEditable(editable);
    if (editable) void this.deps.rehearsal.start();
  }

  /** Whether the editor may be edited once its content is (or is not) ready. */
  private editableWhen(ready: boolean): boolean {
    return this._wantEditable && !this.readOnlyCopy && !this.localServerDown && !this.deps.access.isReadOnly(this._wsId) && ready;
  }

  async loadProfile(): Promise<void> {
    try {
      const profile = await this.deps.getProfile();
      this._user = { name: profile?.name || DEFAULT_USER_NAME, color: profile?.color || DEFAULT_USER_COLOR };
      const editor = this.editor;
      if (editor && !this.readOnlyCopy) editor.commands.updateUser({ ...this._user });
    } catch {
      // The defaults stay.
    }
  }

  findScrollContainer(): HTMLElement | null {
    let node = this.element?.parentElement ?? null;
    while (node) {
      const overflow = getComputedStyle(node).overflowY;
      if (overflow === 'auto' || overflow === 'scroll') break;
      node = node.parentElement;
    }
    this.scrollContainer = node ?? (typeof document !== 'undefined' ? document.documentElement : null);
    return this.scrollContainer;
  }

  publishToEditorState(): void {
    const editor = this.editor;
    if (!this._active || !editor) return;
    this.deps.state.setEditor(editor);
    this.deps.state.setLiveEditor(editor);
    this.deps.state.setWordCount(editorWordCount(editor));
  }

  withdrawFromEditorState(): void {
    const editor = this.editor;
    if (!editor || this.deps.state.liveEditor !== editor) return;
    this.deps.state.setEditor(null);
    this.deps.state.setLiveEditor(null);
    this.deps.state.setWordCount(0);
  }
}
