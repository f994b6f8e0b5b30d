// The state one board view shares between the controller's modules: the
// scene, the document it draws, the view, the history and the host's
// callbacks. The controller owns it and builds it before any module; the
// modules read it and call its functions instead of reaching into each other.

import type Konva from 'konva';
import type { ElementsLayer } from './elements-layer';
import type * as Y from 'yjs';
import type { Box, CardInfo } from '../render/appearance';
import type { WhiteboardElement } from '../model/document';
import type { WhiteboardHistory, HistoryState } from '../model/history';
import type { Viewport, ViewSize } from '../geometry/viewport';
import type { RotationFrame } from '../geometry/outlines';
import type { Point } from '../geometry/shapes';
import type { WhiteboardImageResolver } from '../media/resolver';
import type { PictureSource } from '../render/media-layout';

/** What the controller needs of a websocket provider: its presence channel. */
export type PresenceAwareness = {
  clientID: number;
  getStates(): Map<number, Record<string, unknown>>;
  getLocalState(): Record<string, unknown> | null;
  setLocalStateField(field: string, value: unknown): void;
  on(event: 'change', handler: (...args: unknown[]) => void): void;
  off(event: 'change', handler: (...args: unknown[]) => void): void;
};
export type BoardProvider = { awareness: PresenceAwareness };

export type NotifyKind = 'info' | 'error';
export type FrameListEntry = { id: string; name: string; x: number; y: number; width: number; height: number };
export type ViewportReport = Viewport & { hasContent: boolean; contentOffscreen: boolean };
export type ConnectorDropOffer = { x: number; y: number; options: readonly unknown[]; defaultKind: string } | null;

/** The host contract: everything a screen may pass when it creates a board view. */
export type WhiteboardControllerOptions = {
  doc: Y.Doc;
  provider: BoardProvider;
  stageContainer: HTMLElement;
  cursorsLayerEl?: HTMLElement | null;
  editorLayerEl?: HTMLElement | null;
  gridLayerEl?: HTMLElement | null;
  readonly?: boolean;
  /** The workspace's media service (image source, storing, video sources). */
  images?: WhiteboardImageResolver | null;
  videoPlayback?: boolean;
  history?: WhiteboardHistory | null;
  onHistoryChange?: (state: HistoryState) => void;
  resolveObjectCard?: (objectId: string) => CardInfo | null | undefined;
  /** Decoded card icons; a load answers null for an icon that cannot be drawn. */
  cardIcons?: PictureSource<object | null> | null;
  onOpenObject?: (objectId: string) => void;
  onOpenUrl?: (url: string) => void;
  onToolChange?: (tool: string) => void;
  onSelectionChange?: (elements: WhiteboardElement[]) => void;
  onNotify?: (text: string, kind?: NotifyKind) => void;
  onViewportChange?: (report: ViewportReport) => void;
  onConnectorDrop?: (offer: ConnectorDropOffer) => void;
  onFramesChange?: (frames: FrameListEntry[]) => void;
  onToggleFramesPanel?: () => void;
  onOpenSearch?: () => void;
  onAnnounce?: (text: string) => void;
  onRichEditorChange?: (state: unknown) => void;
  onTableEditorChange?: (state: unknown) => void;
  onVideoControlsChange?: (handle: unknown) => void;
  userKey?: string | null;
  keyboardShortcuts?: boolean;
  clipboard?: boolean;
  framesAsPages?: boolean;
  framePagesTransparent?: boolean;
  boardId?: string | null;
};

/** Current gesture of the pointer, owned by input dispatch; `kind` names it ("marquee", "pen", …). */
export type GestureState = { kind: string; [field: string]: unknown } | null;

/** Listener lists the modules register on; the controller runs them. */
export type CoreHooks = {
  /** After the observer, a rebuild or a batched text rebuild re-rendered nodes (ids changed; `structural` when elements came or went). */
  nodesChanged: Set<(ids: ReadonlySet<string>, structural: boolean) => void>;
  /** A live step of this view's own drag, nudge, turn or resize moved these nodes (the observer redraws nothing for it). */
  nodesMoved: Set<(ids: ReadonlySet<string>) => void>;
  /** After a view change settled on a new scale: outlines and handles sized in view pixels rebuild here. */
  scaleChanged: Set<() => void>;
  /** After the theme refresh rebuilt every node. */
  themeRefreshed: Set<() => void>;
  /** The pointer left the stage container (hover is cleared here). */
  pointerLeft: Set<() => void>;
  /** Before destroy tears the scene down. */
  destroying: Set<() => void>;
};

export interface ControllerCore {
  // Document
  /** The board's Yjs document. */
  readonly doc: Y.Doc;
  /** The document's "elements" map: id → element map. */
  readonly elements: Y.Map<Y.Map<unknown>>;
  /** Origin of every write this view makes (tracked by the history, recognised as local by the observer). */
  readonly localOrigin: symbol;
  /** Runs `fn` in one document transaction with the local origin. */
  transact(fn: () => void): void;
  /** The element map of an id, or null. */
  elementMap(id: string): Y.Map<unknown> | null;
  /** Plain copy of an element (`elementSnapshot`), or null when it does not exist. */
  snapshot(id: string): WhiteboardElement | null;

  // Host options
  /** The options as given, callbacks included (each optional; call with `?.`). */
  readonly options: Readonly<WhiteboardControllerOptions>;
  /** No edits, no creation gestures: a viewer's board, or one drawn from what is stored until its document is live. */
  readonly readonly: boolean;
  /** The user's key for votes, null when blank. */
  readonly userKey: string | null;
  /** Install the window key listeners and focus the host on press. */
  readonly keyboardShortcuts: boolean;
  /** Install the document copy, cut and paste listeners. */
  readonly clipboardEvents: boolean;
  /** Shows a French message through the host (`onNotify`); no kind means "info". */
  notify(text: string, kind?: NotifyKind): void;
  /** Sends a screen-reader text through the host (`onAnnounce`). */
  announce(text: string): void;

  // Scene
  /** The Konva stage filling `stageContainer`. */
  readonly stage: Konva.Stage;
  /** One group per element, stacked by `z`. */
  readonly elementsLayer: ElementsLayer;
  /** Previews, outlines, handles, guides and the transformer, above the elements. */
  readonly overlayLayer: Konva.Layer;
  /** The selection's resize frame, already in `overlayLayer` (styling and box limits are the selection's). */
  readonly transformer: Konva.Transformer;
  /** The page element holding the stage. */
  readonly stageContainer: HTMLElement;
  /** The element that takes keyboard focus and scopes clipboard events (the container's parent, else the container). */
  readonly hostEl: HTMLElement;
  /** Element id → its scene group ("wb-element", attrs `wbType`, `wbZ`). Read-only for modules: the binding adds and removes. */
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  /** Ids hidden by collapsed mind-map branches (never shown by culling). */
  readonly mindmapHidden: ReadonlySet<string>;
  /** One batched redraw of the elements layer. */
  drawElements(): void;
  /** One batched redraw of the overlay layer. */
  drawOverlay(): void;
  /** Whether an element node may be dragged now (editable board, select tool, not a connector, not locked). */
  isDraggable(element: { type?: unknown; locked?: unknown }): boolean;
  /** Re-applies `isDraggable` to every node (after a tool or lock change). */
  updateDraggable(): void;
  /** Puts culled nodes back on the layer at once (culled nodes are off the elements layer); done for dragged and selected ids. */
  showNodes(ids: Iterable<string>): void;

  // Rectangles
  /** The element's live rectangle on the board: its node's box when drawn with a size, else its stored box (`elementRect`); null when missing. */
  rectOf(id: string): Box | null;
  /** Cached node box (culling, content bounds); null when it has no size. */
  nodeBounds(id: string): Box | null;
  /** Union of every drawn element's finite box, or null for an empty board. */
  getContentBounds(): Box | null;
  /** Forgets the cached boxes of these ids and the content union; schedules the view update. */
  invalidateBounds(ids: Iterable<string>): void;
  /** Nodes only moved: their boxes follow them, unmeasured. */
  boundsMoved(): void;
  /** The box a connector end attaches to, with the rotation frame of a rotated node. */
  attachBoxOf(id: string): { rect: Box; frame: RotationFrame | null } | null;
  /** Routed points of a connector record, from the live boxes of its ends. */
  connectorPoints(connector: Record<string, unknown>): number[];
  /** Re-draws the connectors attached to these ids (all connectors without ids). */
  recomputeConnectors(ids?: Iterable<string>): void;

  // View
  /** Current view {x, y, scale}. */
  getViewport(): Viewport;
  /** Sets the stage to this view at once (no clamping), realigns the page layers and schedules culling and `onViewportChange`. */
  applyViewport(viewport: Viewport): void;
  /** A drag of the view goes on from the pointer's place as the stage last read it, the view staying where it is. */
  rebaseStageDrag(): void;
  /** The stage's horizontal scale. */
  readonly scale: number;
  /** {width, height} of the stage in view pixels. */
  viewSize(): ViewSize;
  /** Board point under a client (page) position. */
  clientToScene(clientX: number, clientY: number): Point;
  /** The pointer on the board in board units, or null when the stage has no pointer position. */
  scenePointer(): Point | null;
  /** Wheel on the stage: zoom or pan by the modifiers and `wheelZoom`; `point` in view pixels (default: stage pointer). */
  handleWheel(event: WheelEvent, point?: Point | null): void;
  /** Wheel raised over a page overlay: prevents the default and handles it at its position on the stage. */
  wheelOverOverlay(event: WheelEvent): void;
  /** Moves the view by view pixels. */
  panBy(dx: number, dy: number): void;
  /** Stops a running view animation. */
  stopViewAnimation(): void;
  /** Realigns the page layers at the next frame at most (used while the stage itself moves). */
  scheduleOverlaySync(): void;
  /** Culling and `onViewportChange` at the next frame, once. */
  scheduleViewportUpdate(): void;
  /** Starts or keeps the edge auto-scroll going from the current pointer (pointer moves with the button down, drag moves). */
  updateAutoScroll(): void;
  /** Stops the edge auto-scroll. */
  stopAutoScroll(): void;
  /** Set by input dispatch: re-applies the running gesture after auto-scroll moved the view by (dx, dy) board units. */
  replayGestureAfterScroll: ((dx: number, dy: number) => void) | null;

  // History and selection
  /** The board's undo history (shared with the session, or owned by this view). */
  readonly history: WhiteboardHistory;
  /** The selected ids (wired to the selection model by the controller). */
  selectedIds(): ReadonlySet<string>;

  // Pointer, tool and gestures
  /** Current tool name ("select" until the tool Parts set others). */
  tool: string;
  /** The record of the running pointer gesture: set and cleared by the gesture states of the input dispatch. */
  gesture: GestureState;
  /** Hands a gesture a handle of the selection began from its own press to the input dispatch, which runs it to the release. */
  beginGesture(record: NonNullable<GestureState>): void;
  /** The pointer is over the stage container. */
  readonly pointerInCanvas: boolean;
  /** Last client position of the pointer over the container, or null. */
  readonly lastPointerClient: Point | null;
  /** A pointer was pressed on the container and not yet released anywhere. */
  readonly pointerPressed: boolean;
  /** Id of the element open in the rich-text overlay, or null (culling keeps it shown; the observer leaves its text alone). */
  editingTextId: string | null;
  /** Id of the table open in the table overlay, or null. */
  editingTableId: string | null;

  // Drags and transforms
  /** Ids being dragged by this view: their local echoes are skipped, culling keeps them, theme refresh waits. */
  readonly activeDragIds: ReadonlySet<string>;
  /** Marks these ids as dragged (replaces the set). */
  setDragging(ids: Iterable<string>): void;
  /** Ends the drag marks and runs a theme refresh deferred meanwhile. */
  clearDragging(): void;
  /** The transformer is resizing: text rebuilds and theme refresh wait. */
  readonly transforming: boolean;
  /** Starts or ends a resize; ending runs a deferred theme refresh. */
  setTransforming(on: boolean): void;

  // Lifecycle
  /** True from the first line of `destroy`; every deferred callback checks it. */
  readonly destroyed: boolean;
  /** Listener lists the modules register on. */
  readonly hooks: CoreHooks;
}

export const SELECTION_COLOR = '#4a90d9';
