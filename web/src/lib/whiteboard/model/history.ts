// The board's undo history: the CRDT undo manager over "elements", shaped so
// that one user gesture is one step. A drag or a typing session (`begin` …
// `end`) and an `atomic` block are one step however many transactions they
// make; repeated small changes of one kind (`coalesce`) merge while they come
// within the capture window. Each step carries the selection before and
// after it, restored on undo and redo. Only the user's own origins are
// recorded: migrations, cache hydration and peers' updates never are.

import * as Y from 'yjs';
import { whiteboardLocalOrigin } from './document';

export const DEFAULT_CAPTURE_TIMEOUT_MS = 400;
export type HistoryState = { canUndo: boolean; canRedo: boolean };
export type SelectionAccessors = { getSelection(): string[]; restoreSelection(ids: string[]): void };
export type HistoryOptions = {
  elements: Y.Map<Y.Map<unknown>>;
  getSelection?: () => string[];
  restoreSelection?: (ids: string[]) => void;
  captureTimeoutMs?: number;
  extraTrackedOrigins?: readonly unknown[];
  /** Milliseconds of the capture window's clock; `Date.now` unless given. */
  now?: () => number;
};

type StackItem = { meta: Map<string, unknown> };
type StackEvent = { stackItem: StackItem; type: 'undo' | 'redo' };

const noSelection = (): string[] => [];
const noRestore = (): void => {};

export class WhiteboardHistory {
  readonly undoManager: Y.UndoManager;
  readonly elements: Y.Map<Y.Map<unknown>>;
  getSelection: () => string[];
  restoreSelection: (ids: string[]) => void;
  readonly captureTimeoutMs: number;
  private listeners = new Set<(state: HistoryState) => void>();
  private lastState: HistoryState = { canUndo: false, canRedo: false };
  private sessionOpen = false;
  private sessionItems = new Set<StackItem>();
  private atomicDepth = 0;
  private coalesceKey: string | null = null;
  private pendingSelectionBefore: string[] | null = null;
  private touchedItem: StackItem | null = null;
  private replaying = false;
  /** The merge window in force: the capture timeout, or infinity during an edit or an atomic block. */
  private mergeWindow: number;
  private lastChangeAt = 0;
  private readonly now: () => number;

  constructor(options: HistoryOptions) {
    this.elements = options.elements;
    this.getSelection = options.getSelection ?? noSelection;
    this.restoreSelection = options.restoreSelection ?? noRestore;
    this.captureTimeoutMs = options.captureTimeoutMs ?? DEFAULT_CAPTURE_TIMEOUT_MS;
    this.mergeWindow = this.captureTimeoutMs;
    this.now = options.now ?? (() => Date.now());
    const doc = options.elements.doc;
    if (!doc) throw new Error('historique sans document');
    // The window is measured here, on a clock of ours, rather than by the
    // undo manager (whose clock is fixed when the library loads): this
    // handler runs before the manager's and ends the current item when the
    // change comes too late to merge.
    this.onTransaction = (transaction: Y.Transaction) => {
      const um = this.undoManager;
      if (!um || um.undoing || um.redoing || !this.isRecorded(transaction)) return;
      const now = this.now();
      if (this.lastChangeAt > 0 && now - this.lastChangeAt >= this.mergeWindow) um.stopCapturing();
      this.lastChangeAt = now;
    };
    doc.on('afterTransaction', this.onTransaction);
    this.undoManager = new Y.UndoManager(options.elements, {
      captureTimeout: Number.POSITIVE_INFINITY,
      trackedOrigins: new Set<unknown>([whiteboardLocalOrigin, ...(options.extraTrackedOrigins ?? [])])
    });
    const um = this.undoManager;
    um.on('stack-item-added', (event: StackEvent) => this.onAdded(event.stackItem));
    um.on('stack-item-updated', (event: StackEvent) => {
      if (!um.undoing && !um.redoing) this.touchedItem = event.stackItem;
    });
    um.on('stack-item-popped', (event: StackEvent) => {
      const stored = event.stackItem.meta.get(event.type === 'undo' ? 'selectionBefore' : 'selectionAfter');
      if (Array.isArray(stored)) this.restoreSelection(stored.filter((id) => this.elements.has(id)));
      this.notify();
    });
    um.on('stack-cleared', () => this.notify());
  }

  private readonly onTransaction: (transaction: Y.Transaction) => void;

  /** Whether the undo manager records this transaction (its own rule). */
  private isRecorded(transaction: Y.Transaction): boolean {
    const origins = this.undoManager.trackedOrigins;
    const origin = transaction.origin as { constructor?: unknown } | null;
    const tracked = origins.has(origin) || (origin !== null && origin !== undefined && origins.has(origin.constructor));
    return tracked && transaction.changedParentTypes.has(this.elements as unknown as Y.AbstractType<Y.YEvent<any>>);
  }

  private stopCapturing(): void {
    this.undoManager.stopCapturing();
  }

  private selection(): string[] {
    return [...this.getSelection()];
  }

  private onAdded(item: StackItem): void {
    const um = this.undoManager as Y.UndoManager & { currStackItem: StackItem | null };
    if ((um.undoing || um.redoing) && um.currStackItem) {
      item.meta.set('selectionBefore', um.currStackItem.meta.get('selectionBefore'));
      item.meta.set('selectionAfter', um.currStackItem.meta.get('selectionAfter'));
    } else {
      item.meta.set('selectionBefore', this.pendingSelectionBefore ?? this.selection());
      item.meta.set('selectionAfter', this.selection());
      this.pendingSelectionBefore = null;
      this.touchedItem = item;
      // Items of an atomic block inside an edit session belong to that edit
      // too: cancelling the edit must take them back with the rest.
      if (this.sessionOpen) this.sessionItems.add(item);
    }
    this.notify();
  }

  private notify(): void {
    if (this.replaying) return;
    const state = { canUndo: this.undoManager.undoStack.length > 0, canRedo: this.undoManager.redoStack.length > 0 };
    if (state.canUndo === this.lastState.canUndo && state.canRedo === this.lastState.canRedo) return;
    this.lastState = state;
    for (const listener of [...this.listeners]) listener(state);
  }

  private finish(): void {
    if (!this.touchedItem) return;
    this.touchedItem.meta.set('selectionAfter', this.selection());
    this.touchedItem = null;
  }

  begin(): void {
    if (this.sessionOpen) this.end();
    this.sessionOpen = true;
    this.sessionItems.clear();
    this.coalesceKey = null;
    this.pendingSelectionBefore = this.selection();
    this.touchedItem = null;
    this.stopCapturing();
    this.mergeWindow = Number.POSITIVE_INFINITY;
  }

  end(): void {
    if (!this.sessionOpen) return;
    this.sessionOpen = false;
    this.sessionItems.clear();
    this.finish();
    this.mergeWindow = this.captureTimeoutMs;
    this.stopCapturing();
  }

  /** Ends the open edit and takes it back: it leaves no trace in either stack. */
  cancel(): void {
    if (!this.sessionOpen) return;
    const items = new Set(this.sessionItems);
    this.end();
    if (items.size === 0) return;
    const um = this.undoManager;
    while (um.undoStack.length > 0 && items.has(um.undoStack[um.undoStack.length - 1] as unknown as StackItem)) this.replayTopStep('undo');
    um.clear(false, true);
    this.notify();
  }

  atomic<T>(fn: () => T): T {
    if (this.atomicDepth > 0) return fn();
    this.atomicDepth = 1;
    if (this.sessionOpen) this.finish();
    const savedPending = this.pendingSelectionBefore;
    const savedTouched = this.touchedItem;
    this.coalesceKey = null;
    this.pendingSelectionBefore = this.selection();
    this.touchedItem = null;
    this.stopCapturing();
    this.mergeWindow = Number.POSITIVE_INFINITY;
    try {
      return fn();
    } finally {
      this.finish();
      this.mergeWindow = this.sessionOpen ? Number.POSITIVE_INFINITY : this.captureTimeoutMs;
      this.stopCapturing();
      this.atomicDepth = 0;
      this.pendingSelectionBefore = this.sessionOpen ? this.selection() : savedPending;
      this.touchedItem = this.sessionOpen ? null : savedTouched;
    }
  }

  /** Successive calls with one key merge into one step while they come within the capture window. */
  coalesce<T>(key: string, fn: () => T): T {
    if (this.sessionOpen || this.atomicDepth > 0) return this.atomic(fn);
    if (key !== this.coalesceKey) {
      this.stopCapturing();
      this.pendingSelectionBefore = this.selection();
    }
    this.coalesceKey = key;
    this.touchedItem = null;
    try {
      return fn();
    } finally {
      this.finish();
    }
  }

  undo(): boolean {
    this.coalesceKey = null;
    return this.replayTopStep('undo');
  }

  redo(): boolean {
    this.coalesceKey = null;
    return this.replayTopStep('redo');
  }

  /** Replays exactly the top item, even one that no longer changes anything, never an older one. */
  replayTopStep(kind: 'undo' | 'redo'): boolean {
    const um = this.undoManager;
    const stack = kind === 'undo' ? um.undoStack : um.redoStack;
    if (stack.length === 0) return false;
    const below = stack.splice(0, stack.length - 1);
    this.replaying = true;
    let applied: unknown = null;
    try {
      applied = kind === 'undo' ? um.undo() : um.redo();
    } finally {
      (kind === 'undo' ? um.undoStack : um.redoStack).unshift(...below);
      this.replaying = false;
      this.notify();
    }
    return applied !== null;
  }

  trackOrigin(origin: unknown): void {
    this.undoManager.addTrackedOrigin(origin);
  }

  /** The local origin is always recorded: removing it is refused. */
  untrackOrigin(origin: unknown): void {
    if (origin === whiteboardLocalOrigin) return;
    this.undoManager.removeTrackedOrigin(origin);
  }

  canUndo(): boolean {
    return this.undoManager.undoStack.length > 0;
  }

  canRedo(): boolean {
    return this.undoManager.redoStack.length > 0;
  }

  isSessionOpen(): boolean {
    return this.sessionOpen;
  }

  subscribe(listener: (state: HistoryState) => void): () => void {
    this.listeners.add(listener);
    listener(this.lastState);
    return () => this.listeners.delete(listener);
  }

  attach(accessors: Partial<SelectionAccessors>): void {
    this.getSelection = accessors.getSelection ?? noSelection;
    this.restoreSelection = accessors.restoreSelection ?? noRestore;
  }

  /** The engine closes while the history stays cached with its session. */
  detach(): void {
    this.end();
    this.coalesceKey = null;
    this.listeners.clear();
    this.getSelection = noSelection;
    this.restoreSelection = noRestore;
    this.stopCapturing();
  }

  destroy(): void {
    this.listeners.clear();
    this.elements.doc?.off('afterTransaction', this.onTransaction);
    this.undoManager.destroy();
  }
}
