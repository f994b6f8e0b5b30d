// The engine behind one whiteboard view: binds the board's document to a
// canvas stage in a page element, keeps one group per element in step with
// it, follows the view with the page layers and shows the other
// participants' pointers. Screens create one per displayed board and
// destroy it when the board leaves the screen; every deferred callback
// checks `destroyed` first.

import Konva from 'konva';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import type * as Y from 'yjs';
import { boardElements, whiteboardLocalOrigin, type WhiteboardElement } from '../model/document';
import { ConnectorIndex } from '../model/connector-index';
import { WhiteboardHistory } from '../model/history';
import { onThemeChange, type Box } from '../render/appearance';
import { batched } from '../render/node-batch';
import { VideoPlayerRegistry } from '../media/players';
import { pointsBounds, type Viewport, type ViewSize } from '../geometry/viewport';
import type { Rect, RotationFrame } from '../geometry/outlines';
import { isShapeKind, type Point } from '../geometry/shapes';
import { isLocalOrigin, NodeBinding, type BindingHost } from './binding';
import { SELECTION_COLOR, type ControllerCore, type CoreHooks, type GestureState, type NotifyKind, type WhiteboardControllerOptions } from './core';
import { CursorLayer } from './presence';
import { ElementsLayer } from './elements-layer';
import { OverlayLayer } from './late-hit-layer';
import { initialViewSize, ViewMechanics, type ViewHost } from './render-loop';
import { ViewportCommands, type AnimateOption, type FrameFitOptions, type ViewCommandsHost } from './viewport-commands';
import { SelectionModel } from './selection';
import { attachInput, inputOf, isGestureActive } from './input';
import { deleteSelection, notifyLocked } from './deletion';
import { creationRectFor, cursorForTool, ToolBox, type EraserSettings } from './tools';
import type { GestureRecord, PointerMods } from './operations';
import { BoardMoves, type RotateGesture } from './moves';
import { BoardCreation } from './creation';
import { ConnectorTools } from './connectors';
import { ConnectorEditing } from './connector-editing';
import { MindmapTools } from './mindmaps';
import { ReadingTools } from './reading';
import { BoardMediaSuite } from './media-suite';
import type { ExportOptions, ExportTarget } from '../export/board-export';
import type { VideoControlsHandle } from './video-bridge';
import type { MediaItem, StoredMedia } from './media';
import type { ImageQuality } from '../media/types';
import { selectionScreenRect, updateSelection, type AlignEdge } from './styling';
import { commandOperations, SelectionCommands, type Reorder } from './commands';
import { BoardFrames, frameOperations } from './frames';
import { BoardClipboard, clipboardOperations } from './clipboard';
import { BoardLinks, linkOperations, type ContextInfo } from './links';
import { BoardArrange, type ArrangeMode } from './arrange';
import type { ClipboardPayload, PastedText } from '../clipboard/format';
import { TextEditing, type OpenRichOptions, type RichEditorState } from './text-editing';
import { Tables } from './tables';
import { SearchHighlight, type MarkPolygon } from './search-highlight';
import { ShapePlaceholders } from './shape-placeholder';

export const AUTOPLAY_MUTED_NOTICE = 'La vidéo a démarré sans le son';

const blankToNull = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

export class WhiteboardController implements ControllerCore, BindingHost, ViewHost, ViewCommandsHost {
  /** Pixels the style pill keeps between itself and one selected shape, text or note (room for the connect handles). */
  static readonly CONNECT_HANDLE_CLEARANCE = 50;

  // Document and services
  readonly doc: Y.Doc;
  readonly elements: Y.Map<Y.Map<unknown>>;
  readonly localOrigin = whiteboardLocalOrigin;
  readonly options: Readonly<WhiteboardControllerOptions>;
  /** The board's own: a read-only view, whatever its document's state. */
  readonly boardReadonly: boolean;
  /** Drawn from what the workspace stores, its document not live yet: nothing is written meanwhile. */
  private awaitingLive = false;
  get readonly(): boolean {
    return this.boardReadonly || this.awaitingLive;
  }
  readonly userKey: string | null;
  readonly keyboardShortcuts: boolean;
  readonly clipboardEvents: boolean;
  readonly framesAsPages: boolean;
  readonly framePagesTransparent: boolean;
  readonly boardId: string | null;
  readonly history: WhiteboardHistory;
  readonly ownsHistory: boolean;
  private offHistoryChange: (() => void) | null = null;
  readonly videos: VideoPlayerRegistry | null = null;

  // Scene
  readonly stage: Konva.Stage;
  readonly elementsLayer: ElementsLayer;
  readonly overlayLayer: Konva.Layer;
  readonly transformer: Konva.Transformer;
  readonly stageContainer: HTMLElement;
  readonly editorLayerEl: HTMLElement | null;
  readonly gridLayerEl: HTMLElement | null;
  readonly cursors: CursorLayer;
  private resizeObs: ResizeObserver | null = null;
  readonly nodes = new Map<string, Konva.Group>();
  readonly mindmapHidden = new Set<string>();
  readonly connectorIndex = new ConnectorIndex();
  readonly cardSignatures = new Map<string, string>();

  // Modules
  readonly view: ViewMechanics;
  readonly binding: NodeBinding;
  readonly viewCommands: ViewportCommands;
  readonly selection: SelectionModel;
  readonly tools: ToolBox;
  /** Selection commands, frames, the clipboard, links and the context menu's information, arrangement. */
  readonly commands: SelectionCommands;
  readonly frames: BoardFrames;
  readonly clipboard: BoardClipboard;
  readonly links: BoardLinks;
  readonly arrange: BoardArrange;
  /** Media, cards, the image crop, videos and the PNG export. */
  readonly media: BoardMediaSuite;
  readonly moves: BoardMoves;
  readonly creation: BoardCreation;
  readonly connectors: ConnectorTools;
  readonly connectorEditing: ConnectorEditing;
  readonly mindmaps: MindmapTools;
  readonly reading: ReadingTools;
  /** Text and table overlays, and the search marks. */
  readonly textEditing: TextEditing;
  readonly tables: Tables;
  readonly searchHighlight: SearchHighlight;
  readonly shapePlaceholders: ShapePlaceholders;
  private detachInput: (() => void) | null = null;
  private shown = true;

  // Tool, pointer and gestures
  tool = 'select';
  gesture: GestureState = null;
  pointerInCanvas = false;
  lastPointerClient: Point | null = null;
  pointerPressed = false;
  private readonly pressedPointers = new Set<number>();
  editingTextId: string | null = null;
  editingTableId: string | null = null;
  readonly activeDragIds = new Set<string>();
  transforming = false;
  replayGestureAfterScroll: ((dx: number, dy: number) => void) | null = null;

  readonly hooks: CoreHooks = {
    nodesChanged: new Set(),
    nodesMoved: new Set(),
    scaleChanged: new Set(),
    themeRefreshed: new Set(),
    pointerLeft: new Set(),
    destroying: new Set()
  };
  destroyed = false;
  private offThemeChange: (() => void) | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(options: WhiteboardControllerOptions) {
    // Selected nodes are never culled: one culled until now comes back before the host hears of the selection.
    this.options = {
      ...options,
      onSelectionChange: (selected) => {
        if (this.destroyed) return;
        if (this.selection) this.showNodes(this.selection.ids);
        this.media?.video.refreshVideoControls();
        options.onSelectionChange?.(selected);
      }
    };
    this.doc = options.doc;
    this.elements = boardElements(options.doc);
    this.boardReadonly = options.readonly === true;
    if (options.images && options.videoPlayback !== false) {
      const images = options.images;
      this.videos = new VideoPlayerRegistry({
        source: (asset) => images.videoSource(asset),
        onFrame: (id) => {
          if (!this.destroyed && !this.view.culledIds.has(id)) this.elementsLayer.batchDraw();
        },
        onStateChange: (id) => {
          if (this.media) this.media.video.syncVideoNode(id);
          else if (!this.destroyed) this.elementsLayer.batchDraw();
        },
        onAutoplayBlocked: () => {
          if (!this.destroyed) this.notify(AUTOPLAY_MUTED_NOTICE, 'info');
        }
      });
    }
    this.userKey = blankToNull(options.userKey);
    this.keyboardShortcuts = options.keyboardShortcuts !== false;
    this.clipboardEvents = typeof options.clipboard === 'boolean' ? options.clipboard : this.keyboardShortcuts;
    this.framesAsPages = options.framesAsPages === true;
    this.framePagesTransparent = options.framePagesTransparent === true;
    this.boardId = options.boardId ?? null;
    this.editorLayerEl = options.editorLayerEl ?? null;
    this.gridLayerEl = options.gridLayerEl ?? null;
    this.stageContainer = options.stageContainer;

    // The history reads and restores the selection through these, once the selection exists.
    const accessors = {
      getSelection: () => (this.selection ? [...this.selection.ids] : []),
      restoreSelection: (ids: string[]) => this.selection?.selectIds(ids)
    };
    if (options.history) {
      this.history = options.history;
      this.ownsHistory = false;
      this.history.attach(accessors);
    } else {
      this.history = new WhiteboardHistory({ elements: this.elements, ...accessors, extraTrackedOrigins: [ySyncPluginKey] });
      this.ownsHistory = true;
    }
    if (options.onHistoryChange) this.offHistoryChange = this.history.subscribe(options.onHistoryChange);

    Konva.dragButtons = [0];
    Konva.dragDistance = 5;
    // The stage asks the library for a drawing of its layers as they are added:
    // the first culling pass is queued ahead of it, so that the first drawing
    // holds only what is near the view, wherever the view is set meanwhile.
    this.view = new ViewMechanics(this);
    this.view.scheduleViewportUpdate();
    const size = initialViewSize(this.stageContainer);
    this.stage = new Konva.Stage({ container: this.stageContainer as HTMLDivElement, width: size.width, height: size.height });
    this.elementsLayer = new ElementsLayer({ contentBox: () => this.view.getContentBounds() });
    this.overlayLayer = new OverlayLayer();
    this.stage.add(this.elementsLayer);
    this.stage.add(this.overlayLayer);
    this.transformer = new Konva.Transformer({
      rotateEnabled: false,
      ignoreStroke: true,
      borderStroke: SELECTION_COLOR,
      anchorStroke: SELECTION_COLOR,
      anchorFill: '#fff',
      anchorSize: 8,
      keepRatio: false,
      // A handle dragged past the opposite edge gives the box on that side:
      // a flip would leave negative scales, written as a half turn.
      flipEnabled: false
    });
    this.overlayLayer.add(this.transformer);

    this.cursors = new CursorLayer(options.provider.awareness, options.cursorsLayerEl ?? null, { readonly: this.readonly, pointerAreaEl: this.stageContainer });
    this.viewCommands = new ViewportCommands(this);
    this.binding = new NodeBinding(this);
    this.binding.fullRebuild();
    this.binding.start();
    this.selection = new SelectionModel(this);
    this.tools = new ToolBox({
      core: this,
      selection: this.selection,
      chainHold: () => inputOf(this)?.keys.chain ?? null,
      spacePan: () => inputOf(this)?.keys.space ?? false,
      leaving: (tool) => this.leaveTool(tool),
      addFrame: (rect) => this.frames.addFrame(rect),
      notifyTool: (tool) => this.options.onToolChange?.(tool)
    });
    const tools = this.tools;
    this.media = new BoardMediaSuite(this);
    this.moves = new BoardMoves(this);
    this.creation = new BoardCreation(this);
    this.connectors = new ConnectorTools(this);
    this.connectorEditing = new ConnectorEditing(this);
    this.mindmaps = new MindmapTools(this);
    this.reading = new ReadingTools(this);
    this.commands = new SelectionCommands(this);
    this.frames = new BoardFrames(this);
    this.clipboard = new BoardClipboard(this);
    this.links = new BoardLinks(this);
    this.arrange = new BoardArrange(this);
    this.textEditing = new TextEditing(this);
    this.tables = new Tables(this);
    this.searchHighlight = new SearchHighlight(this);
    this.shapePlaceholders = new ShapePlaceholders(this);
    this.detachInput = attachInput(this, this.selection, {
      ...this.textEditing.operations(),
      ...this.tables.operations(),
      ...commandOperations(this.commands),
      ...frameOperations(this.frames, this.readonly),
      ...clipboardOperations(this.clipboard),
      ...linkOperations(this.links),
      closeEditors: () => this.closeEditors(),
      smallEditorOpen: () => this.smallEditorOpen(),
      ...this.media.operations(),
      ...this.moves.operations(),
      ...this.creation.operations(),
      ...this.connectors.operations(),
      ...this.connectorEditing.operations(),
      ...this.mindmaps.operations(),
      ...this.reading.operations(),
      cancelGestureKind: (gesture) => this.cancelGestureKind(gesture),
      restingCursor: () => tools.restingCursor(),
      startShapeGesture: (point) => tools.startGesture('shape', point),
      startFrameGesture: (point) => tools.startGesture('frame', point),
      updateGesture: (gesture, point, mods) => this.updateGesture(gesture, point, mods),
      commitShape: (kind, start, end, mods) => {
        tools.commitShape(kind, creationRectFor('shape', start, end, mods, this.scale));
      },
      commitFrame: (start, end, mods) => {
        tools.commitFrame(creationRectFor('frame', start, end, mods, this.scale));
      },
      align: (edge) => this.alignSelection(edge),
      zoomIn: () => this.zoomIn(),
      zoomOut: () => this.zoomOut(),
      zoomTo: (scale) => this.zoomTo(scale),
      zoomToFit: () => {
        this.zoomToFit();
      },
      zoomToSelection: () => {
        this.zoomToSelection();
        return true;
      },
      settleConnectorDrop: () => this.settleConnectorDrop(),
      switchTool: (tool) => this.switchTool(tool)
    });
    this.listenToPointer();

    this.offThemeChange = onThemeChange(() => this.refreshTheme());
    // Text measured while a page font was still loading is measured and built
    // again once it has come: the fonts loading now, and any face the page
    // loads later (an extended-Latin range is fetched only when first used).
    const fonts = (globalThis.document as (Document & { fonts?: FontFaceSet }) | undefined)?.fonts;
    const fontsLoaded = () => {
      if (!this.destroyed) this.binding.fontsLoaded();
    };
    if (fonts?.status === 'loading') fonts.ready?.then(fontsLoaded, () => {});
    if (fonts && typeof fonts.addEventListener === 'function') {
      fonts.addEventListener('loadingdone', fontsLoaded);
      this.cleanups.push(() => fonts.removeEventListener('loadingdone', fontsLoaded));
    }
    if (typeof ResizeObserver === 'function') {
      this.resizeObs = new ResizeObserver(() => this.view.handleResize());
      this.resizeObs.observe(this.stageContainer);
    }
    this.view.syncOverlayTransform();
    this.viewCommands.emitFramesChange();
  }

  private listen(target: EventTarget, type: string, handler: (event: Event) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(type, handler, options);
    this.cleanups.push(() => target.removeEventListener(type, handler, options));
  }

  private listenToPointer(): void {
    const container = this.stageContainer;
    const remember = (event: Event) => {
      const pointer = event as PointerEvent;
      this.pointerInCanvas = true;
      this.lastPointerClient = { x: pointer.clientX, y: pointer.clientY };
      if (event.type === 'pointermove' || event.type === 'pointerdown') this.cursors.publish(this.clientToScene(pointer.clientX, pointer.clientY));
    };
    // In the capture phase, before the stage's own handlers: the edge
    // auto-scroll they start reads the position of this very event.
    this.listen(container, 'pointerenter', remember);
    this.listen(container, 'pointermove', remember, { capture: true });
    this.listen(container, 'pointerleave', () => {
      this.pointerInCanvas = false;
      this.lastPointerClient = null;
      for (const hook of [...this.hooks.pointerLeft]) hook();
    });
    this.listen(
      container,
      'pointerdown',
      (event) => {
        this.pressedPointers.add((event as PointerEvent).pointerId);
        this.pointerPressed = true;
        remember(event);
      },
      { capture: true }
    );
    // A press hits what is drawn: the view rests, and its hit graph is drawn before the stage reads it.
    // The selection frame too holds its nodes before the press reaches its handles.
    const rest = () => {
      this.selection.settleFrame();
      this.elementsLayer.rest();
    };
    for (const type of ['pointerdown', 'mousedown', 'touchstart', 'contextmenu']) this.listen(container, type, rest, { capture: true });
    // A touch or a pen lifted while the mouse still holds its button leaves the board pressed.
    const release = (event: Event) => {
      if (!this.pressedPointers.delete((event as PointerEvent).pointerId)) this.pressedPointers.clear();
      this.pointerPressed = this.pressedPointers.size > 0;
      if (!this.pointerPressed && event.type === 'pointerup') this.view.stopAutoScroll();
    };
    const win = globalThis.window;
    if (win) {
      this.listen(win, 'pointerup', release);
      this.listen(win, 'pointercancel', release);
    }
  }

  // Core: document

  transact(fn: () => void): void {
    this.doc.transact(fn, this.localOrigin);
  }

  elementMap(id: string): Y.Map<unknown> | null {
    return this.elements.get(id) ?? null;
  }

  snapshot(id: string): WhiteboardElement | null {
    return this.binding.snapshot(id);
  }

  /**
   * Draws the elements the workspace stores for the board (those in view)
   * while its document is still on its way: the board stays read-only until
   * `live` resolves, then shows the document's own state, building again only
   * what differs. False, with nothing drawn, once the document holds any element.
   */
  showStored(elements: readonly WhiteboardElement[], live: Promise<void>): boolean {
    if (this.destroyed || this.awaitingLive) return false;
    // Read-only before a node is built: none is made draggable.
    this.awaitingLive = true;
    if (!this.binding.showStored(elements)) {
      this.awaitingLive = false;
      return false;
    }
    void live.then(() => {
      if (this.destroyed) return;
      this.awaitingLive = false;
      this.binding.settleStored();
    });
    return true;
  }

  notify(text: string, kind?: NotifyKind): void {
    if (!this.destroyed) this.options.onNotify?.(text, kind);
  }

  announce(text: string): void {
    if (!this.destroyed) this.options.onAnnounce?.(text);
  }

  // Core: scene

  get hostEl(): HTMLElement {
    return this.stageContainer.parentElement ?? this.stageContainer;
  }

  drawElements(): void {
    if (!this.destroyed) this.elementsLayer.batchDraw();
  }

  drawOverlay(): void {
    if (!this.destroyed) this.overlayLayer.batchDraw();
  }

  isDraggable(element: { type?: unknown; locked?: unknown }): boolean {
    return this.binding.isDraggable(element);
  }

  updateDraggable(): void {
    this.binding.updateDraggable();
  }

  rectOf(id: string): Box | null {
    return this.binding.rectOf(id);
  }

  nodeBounds(id: string): Box | null {
    return this.view.nodeBounds(id);
  }

  getContentBounds(): Box | null {
    return this.view.getContentBounds();
  }

  waitingBoxes(): Iterable<Box> {
    return this.binding?.waitingBoxes() ?? [];
  }

  boundsMoved(): void {
    this.view.boundsMoved();
  }

  invalidateBounds(ids: Iterable<string>): void {
    this.view.invalidateBounds(ids);
  }

  attachBoxOf(id: string): { rect: Box; frame: RotationFrame | null } | null {
    return this.binding.attachBoxOf(id);
  }

  connectorPoints(connector: Record<string, unknown>): number[] {
    return this.binding.connectorPoints(connector);
  }

  recomputeConnectors(ids?: Iterable<string>): void {
    this.binding.recomputeConnectors(ids);
  }

  /** For a connector, the box of its current route; null for other kinds and once destroyed. */
  liveReadingRect(element: Record<string, unknown>): Box | null {
    if (this.destroyed || element.type !== 'connector') return null;
    return pointsBounds(this.connectorPoints(element));
  }

  // Core: view

  get scale(): number {
    return this.view.scale;
  }

  applyViewport(viewport: Viewport): void {
    this.view.applyViewport(viewport);
  }

  rebaseStageDrag(): void {
    this.view.rebaseStageDrag();
  }

  viewSize(): ViewSize {
    return this.view.viewSize();
  }

  viewCenterScene(): Point {
    return this.view.viewCenterScene();
  }

  clientToScene(clientX: number, clientY: number): Point {
    return this.view.clientToScene(clientX, clientY);
  }

  scenePointer(): Point | null {
    return this.view.scenePointer();
  }

  handleWheel(event: WheelEvent, point?: Point | null): void {
    this.view.handleWheel(event, point);
  }

  wheelOverOverlay(event: WheelEvent): void {
    this.view.wheelOverOverlay(event);
  }

  panBy(dx: number, dy: number): void {
    this.view.panBy(dx, dy);
  }

  stopViewAnimation(): void {
    this.view.stopViewAnimation();
  }

  scheduleOverlaySync(): void {
    this.view.scheduleOverlaySync();
  }

  scheduleViewportUpdate(): void {
    this.view.scheduleViewportUpdate();
  }

  updateAutoScroll(): void {
    this.view.updateAutoScroll();
  }

  stopAutoScroll(): void {
    this.view.stopAutoScroll();
  }

  selectedIds(): ReadonlySet<string> {
    return this.selection ? this.selection.ids : new Set<string>();
  }

  // Drags and transforms

  showNodes(ids: Iterable<string>): void {
    let shown = false;
    // Each node put back on the layer tells a transformer that holds it: one refit for them all.
    batched(() => {
      for (const id of ids) if (this.view.uncull(id)) shown = true;
    });
    if (!shown) return;
    this.binding.restack();
    this.transformer.forceUpdate();
    this.elementsLayer.batchDraw();
  }

  /** A node a running gesture moves by hand (a drag's, a resize's, a rotation's): building it again would take it from under the pointer. */
  holdsNode(id: string): boolean {
    if (this.activeDragIds.has(id)) return true;
    const node = this.nodes.get(id);
    return node !== undefined && this.transforming && this.transformer.nodes().includes(node);
  }

  setDragging(ids: Iterable<string>): void {
    this.activeDragIds.clear();
    for (const id of ids) this.activeDragIds.add(id);
    this.showNodes(this.activeDragIds);
    this.selection.holdFrame();
  }

  clearDragging(): void {
    this.activeDragIds.clear();
    this.view.boundsMoved();
    this.selection.releaseFrame();
    this.runDeferredThemeRefresh();
  }

  setTransforming(on: boolean): void {
    this.transforming = on;
    if (!on) this.runDeferredThemeRefresh();
  }

  private runDeferredThemeRefresh(): void {
    if (this.activeDragIds.size > 0 || this.transforming) return;
    if (this.binding.runDeferredThemeRefresh()) this.afterThemeRefresh();
  }

  refreshTheme(): void {
    this.binding.refreshTheme();
    if (!this.binding.themeRefreshPending && !this.destroyed) this.afterThemeRefresh();
  }

  private afterThemeRefresh(): void {
    this.selection.refresh();
    for (const hook of [...this.hooks.themeRefreshed]) hook();
  }

  // Hosts of the modules

  onViewportChange() {
    return this.destroyed ? undefined : this.options.onViewportChange;
  }

  setCursorProjection(projection: (point: Point) => Point): void {
    this.cursors?.setProjection(projection);
  }

  restack(): void {
    this.binding.restack();
  }

  onScaleChanged(): void {
    for (const hook of [...this.hooks.scaleChanged]) hook();
  }

  /** A press, a wheel or Escape: a pending drop keeps its connector with a free end. */
  settleConnectorDrop(): void {
    this.connectors?.settleConnectorDrop(true);
  }

  clearPendingFocus(): void {
    this.viewCommands?.clearPending();
  }

  runPendingFocus(): void {
    this.viewCommands?.runPending();
  }

  afterNodesChanged(ids: ReadonlySet<string>, structural: boolean, framesChanged: boolean): void {
    // What follows reads the nodes where they stand: a drag's nodes left behind come to their places first.
    this.elementsLayer.placeCarried();
    this.selection?.refresh();
    for (const hook of [...this.hooks.nodesChanged]) hook(ids, structural);
    if (framesChanged) this.viewCommands.scheduleFramesUpdate();
  }

  afterNodeRemoved(_id: string): void {
    // The selection drops ids that no longer exist on its next refresh, run after every change.
  }

  /** Focusing a frame ends what the user was doing and leaves the frame alone selected. */
  selectFrameForFocus(id: string): void {
    const input = inputOf(this);
    input?.ops.finishNudge();
    if (this.isGestureActive()) return;
    input?.ops.cancelImageCrop();
    this.switchTool('select');
    this.selection.exitGroupFocus();
    this.selection.selectIds([id]);
  }

  /** A pointer gesture follows the pointer: one line per kind of gesture. */
  updateGesture(gesture: GestureRecord, point: Point, mods: PointerMods): void {
    if (this.connectors.updateGesture(gesture, point) || this.connectorEditing.updateGesture(gesture, point)) return;
    if (gesture.kind === 'shape' || gesture.kind === 'frame') this.tools.updateGesture(gesture, point, mods);
    else if (gesture.kind === 'pen') this.creation.updatePen(gesture, point, mods.pressure);
    else if (gesture.kind === 'rotate') this.moves.moveRotate(gesture as RotateGesture, point, mods.shift);
  }

  /** What a cancelled gesture showed goes back as the document has it: one line per kind of gesture. */
  cancelGestureKind(gesture: GestureRecord): void {
    if (this.connectors.cancelGesture(gesture) || this.connectorEditing.cancelGesture(gesture)) return;
    if (gesture.kind === 'rotate') this.moves.cancelRotate(gesture as RotateGesture);
    if (gesture.kind === 'pen') this.creation.drawPoints = [];
  }

  /** Before the tool changes: a nudge ends, a crop is cancelled, a connector drop is kept; the eraser's brush goes. */
  private leaveTool(next: string): void {
    const ops = inputOf(this)?.ops;
    ops?.finishNudge();
    ops?.cancelImageCrop();
    this.connectors?.settleConnectorDrop(false);
    if (next !== 'eraser') this.creation?.clearEraseBrush();
    this.selection.setHover(null);
  }

  /** Switches the tool and tells the host when it changed. */
  switchTool(tool: string): void {
    if (this.tools.apply(tool)) this.options.onToolChange?.(tool);
  }

  /** Switches the tool without telling the host (the host chose it). */
  setTool(tool: string): void {
    this.tools.apply(tool);
  }

  getTool(): string {
    return this.tool;
  }

  /** The shape a shape tool draws: the tool when it is a shape kind, else "rect". */
  get currentShapeKind(): string {
    return isShapeKind(this.tool) ? this.tool : 'rect';
  }

  cursorForTool(): string {
    return cursorForTool(this.tool);
  }

  restingCursor(): string {
    return this.tools.restingCursor();
  }

  /** Sets the board's cursor; while the view itself is dragged only "grabbing" is taken. */
  setCursor(cursor: string): void {
    if (this.destroyed || (this.stage.isDragging() && cursor !== 'grabbing')) return;
    this.stageContainer.style.cursor = cursor;
  }

  getToolDescriptor(tool: string): Record<string, unknown> | null {
    return this.tools.getToolDescriptor(tool);
  }

  setToolDefault(tool: string, patch: Record<string, unknown>): void {
    this.tools.setToolDefault(tool, patch);
  }

  getEraserSettings(): EraserSettings {
    return this.tools.getEraserSettings();
  }

  /** Creates the element of a tool dock item dropped at a client point; the new id, or "" when nothing was made. */
  createElementAtClient(kind: string, clientX: number, clientY: number): string {
    if ((kind === 'text' || kind === 'table' || kind === 'mindmap') && Number.isFinite(clientX) && Number.isFinite(clientY)) {
      const point = this.clientToScene(clientX, clientY);
      if (kind === 'text') return this.openNewText(point, true) ?? '';
      return kind === 'table' ? this.createTable(point) : this.createMindmapRoot(point);
    }
    return this.tools.createElementAtClient(kind, clientX, clientY);
  }

  // Style and layout of the selection

  updateSelected(patch: Record<string, unknown>): void {
    updateSelection(this, this.selection, this.tools, patch, (ids) => this.mindmaps.refitMindmapNodes(ids));
  }

  getSelectionSnapshots(): WhiteboardElement[] {
    return this.selection.snapshots();
  }

  getSelectionScreenRect(): Box | null {
    return selectionScreenRect(this, this.selection);
  }

  alignSelection(edge: AlignEdge): void {
    this.arrange.alignSelection(edge);
  }

  distributeSelection(axis: string): void {
    this.arrange.distributeSelection(axis);
  }

  arrangeSelection(mode: ArrangeMode | string): boolean {
    return this.arrange.arrangeSelection(mode);
  }

  arrangePlan() {
    return this.arrange.arrangePlan();
  }

  // Selection and input

  getSelection(): string[] {
    return [...this.selection.ids];
  }

  setSelection(ids: Iterable<string>): void {
    this.selection.selectIds(ids);
  }

  selectAll(): void {
    this.switchTool('select');
    this.selection.selectAll();
  }

  clearSelection(): void {
    this.selection.clear();
  }

  deleteSelection(): void {
    deleteSelection(this, this.selection);
  }

  notifyLocked(count: number): void {
    notifyLocked(this, count);
  }

  undo(): void {
    inputOf(this)?.undo();
  }

  redo(): void {
    inputOf(this)?.redo();
  }

  isGestureActive(): boolean {
    return isGestureActive(this);
  }

  beginGesture(record: GestureRecord): void {
    inputOf(this)?.beginFromHandle(record);
  }

  commitMarquee(start: Point, end: Point, additive: boolean): void {
    this.selection.commitMarquee(start, end, additive);
  }

  marqueeHits(rect: Rect): Set<string> {
    return this.selection.marqueeHits(rect);
  }

  cancelActiveGesture(): boolean {
    return inputOf(this)?.cancelActiveGesture() ?? false;
  }

  escapeOneLevel(): boolean {
    return inputOf(this)?.escapeOneLevel() ?? false;
  }

  // Viewport operations

  getViewport(): Viewport {
    return this.viewCommands.getViewport();
  }

  setViewport(viewport: Viewport): void {
    this.viewCommands.setViewport(viewport);
  }

  fitToRect(rect: Box, padding?: number): void {
    this.viewCommands.fitToRect(rect, padding);
  }

  zoomIn(): void {
    this.viewCommands.zoomIn();
  }

  zoomOut(): void {
    this.viewCommands.zoomOut();
  }

  zoomTo(scale: number): void {
    this.viewCommands.zoomTo(scale);
  }

  zoomToFit(options?: AnimateOption): boolean {
    return this.viewCommands.zoomToFit(options);
  }

  zoomToSelection(): void {
    this.viewCommands.zoomToSelection();
  }

  setWheelZoom(enabled: boolean): void {
    this.viewCommands.setWheelZoom(enabled);
  }

  focusElement(id: string, options?: AnimateOption): boolean {
    return this.viewCommands.focusElement(id, options);
  }

  listFrames() {
    return this.viewCommands.listFrames();
  }

  frameRectOf(id: string): Box | null {
    return this.viewCommands.frameRectOf(id);
  }

  zoomToFrame(id: string, options?: FrameFitOptions): boolean {
    return this.viewCommands.zoomToFrame(id, options);
  }

  frameFitTarget(rect: Box, options?: FrameFitOptions): Viewport | null {
    return this.viewCommands.frameFitTarget(rect, options);
  }

  focusFrame(id: string): boolean {
    return this.viewCommands.focusFrame(id);
  }

  // Media, cards, crop, videos and PNG export

  insertMediaFiles(files: Iterable<Blob>, client?: Point | null): Promise<void> {
    return this.media.media.insertMediaFiles(files, client);
  }

  insertMediaFilesAt(files: Iterable<Blob>, point: Point): Promise<void> {
    return this.media.media.insertMediaFilesAt(files, point);
  }

  insertImageBlobs(blobs: readonly Blob[], point: Point): Promise<void> {
    return this.media.media.insertImageBlobs(blobs, point);
  }

  insertMediaBlobs(items: readonly MediaItem[], point: Point): Promise<void> {
    return this.media.media.insertMediaBlobs(items, point);
  }

  addStoredMedia(stored: readonly StoredMedia[], point: Point): string[] {
    return this.media.media.addStoredMedia(stored, point);
  }

  notifyTooLarge(file: Blob, kind?: 'image' | 'video'): void {
    this.media.media.notifyTooLarge(file, kind);
  }

  pasteImageFromClipboard(point?: Point | null): Promise<boolean> {
    return this.media.media.pasteImageFromClipboard(point);
  }

  singleSelectedImage(): WhiteboardElement | null {
    return this.media.media.singleSelectedImage();
  }

  singleSelectedVideo(): WhiteboardElement | null {
    return this.media.media.singleSelectedVideo();
  }

  replaceSelectedImage(file: Blob): Promise<void> {
    return this.media.media.replaceSelectedImage(file);
  }

  replaceSelectedVideo(file: Blob): Promise<void> {
    return this.media.media.replaceSelectedVideo(file);
  }

  setSelectedImagesQuality(quality: ImageQuality): void {
    this.media.media.setSelectedImagesQuality(quality);
  }

  isCroppingImage(): boolean {
    return this.media.crop.isCroppingImage();
  }

  startImageCrop(): boolean {
    return this.media.crop.startImageCrop();
  }

  commitImageCrop(): void {
    this.media.crop.commitImageCrop();
  }

  cancelImageCrop(): void {
    this.media.crop.cancelImageCrop();
  }

  toggleVideo(id: string): boolean {
    return this.media.video.toggleVideo(id);
  }

  pauseVideos(): void {
    this.media.video.pauseVideos();
  }

  frameVideoIds(frameId: string): string[] {
    return this.media.video.frameVideoIds(frameId);
  }

  playFrameVideos(frameId: string): void {
    this.media.video.playFrameVideos(frameId);
  }

  prepareFrameVideos(frameId: string): void {
    this.media.video.prepareFrameVideos(frameId);
  }

  videoAtClient(clientX: number, clientY: number): string | null {
    return this.media.video.videoAtClient(clientX, clientY);
  }

  hoverVideoAtClient(clientX: number, clientY: number): void {
    this.media.video.hoverVideoAtClient(clientX, clientY);
  }

  videoControlsFor(id: string): VideoControlsHandle | null {
    return this.media.video.videoControlsFor(id);
  }

  insertCards(objectIds: Iterable<unknown>, client?: Point | null): boolean {
    return this.media.cards.insertCards(objectIds, client);
  }

  insertCardAtClient(objectId: string, clientX: number, clientY: number): boolean {
    return this.media.cards.insertCardAtClient(objectId, clientX, clientY);
  }

  refreshCards(forced?: Iterable<string>): void {
    this.media.cards.refreshCards(forced);
  }

  framesMoved(): void {
    this.viewCommands.scheduleFramesUpdate();
  }

  get voteHoverId(): string | null {
    return this.selection?.voteHoverId ?? null;
  }

  ownsChange(origin: unknown): boolean {
    const undo = this.history.undoManager;
    return isLocalOrigin(origin) || origin === undo || undo.trackedOrigins.has(origin);
  }

  scheduleTableSize(id: string): void {
    this.tables.scheduleTableSize(id);
  }

  scheduleIconRetry(id: string): void {
    this.media.cards.scheduleIconRetry(id);
  }

  openAtClient(clientX: number, clientY: number, mode: string): boolean {
    return this.media.cards.openAtClient(clientX, clientY, mode);
  }

  clientInCanvas(clientX: number, clientY: number): boolean {
    return this.media.cards.clientInCanvas(clientX, clientY);
  }

  /** One export at a time: the PNG, or null when a message said why nothing was exported; throws when encoding fails. */
  exportPng(options: ExportOptions): Promise<Blob | null> {
    return this.media.exporter.exportPng(options);
  }

  exportTarget(options: ExportOptions): ExportTarget | null {
    return this.media.exporter.exportTarget(options);
  }

  get exporting(): boolean {
    return this.media.exporter.exporting;
  }

  copyAsPng(): Promise<void> {
    return this.media.exporter.copyAsPng();
  }

  copySelectionAsPng(): boolean {
    return this.media.exporter.copySelectionAsPng();
  }

  // Selection commands

  bringSelectionToFront(): void {
    this.commands.reorder('front');
  }

  sendSelectionToBack(): void {
    this.commands.reorder('back');
  }

  bringSelectionForward(): void {
    this.commands.reorder('forward');
  }

  sendSelectionBackward(): void {
    this.commands.reorder('backward');
  }

  reorderSelection(kind: Reorder): void {
    this.commands.reorder(kind);
  }

  toggleLockSelection(): void {
    this.commands.toggleLockSelection();
  }

  groupSelection(): void {
    this.commands.groupSelection();
  }

  ungroupSelection(): void {
    this.commands.ungroupSelection();
  }

  removeSelection(): void {
    this.deleteSelection();
  }

  duplicateSelection(): void {
    this.commands.duplicateSelection();
  }

  flipSelection(axis: 'horizontal' | 'vertical'): void {
    this.commands.flipSelection(axis);
  }

  selectIds(ids: Iterable<string>): void {
    this.selection.selectIds(ids);
  }

  positionOf(id: string): Point | null {
    return this.commands.positionOf(id);
  }

  localBox(id: string): Box | null {
    return this.commands.localBox(id);
  }

  /** Adds copies of element records moved by (dx, dy) in one transaction (the caller opens the undo step); their new ids. */
  cloneFromSnapshots(records: readonly WhiteboardElement[], dx: number, dy: number): string[] {
    return this.commands.cloneFromSnapshots(records, dx, dy);
  }

  // Frames

  renameFrame(id: string, name: string): string | null {
    return this.frames.renameFrame(id, name);
  }

  frameAroundSelection(): string | null {
    return this.frames.frameAroundSelection();
  }

  openFrameNameEditor(id: string): void {
    this.frames.openFrameNameEditor(id);
  }

  withFrameContent(ids: ReadonlySet<string>): Set<string> {
    return this.frames.withFrameContent(ids);
  }

  liftDropped(ids: ReadonlySet<string>): void {
    this.frames.liftDropped(ids);
  }

  // Small editors: one line per editor

  /** The connector-label or frame-name field is open. */
  smallEditorOpen(): boolean {
    return this.frames.nameEditorOpen || this.connectorEditing.labelEditor !== null;
  }

  /** A press on the board closes the open editors, keeping what they hold. */
  closeEditors(): void {
    this.frames.closeFrameNameEditor(true);
    this.connectorEditing.closeLabelEditor(true);
    this.textEditing.closeRichEditor();
    this.tables.closeTableEditor();
  }

  // Text and table editing

  /** Places the open text and table overlays again (after view, drag and layout changes). */
  placeOpenEditors(): void {
    this.textEditing.placeRichEditor();
    this.tables.placeTableEditor();
  }

  /** On the next frame the board takes the keyboard back, unless something else took it meanwhile. */
  returnFocusToCanvas(): void {
    if (!this.keyboardShortcuts || this.destroyed) return;
    requestAnimationFrame(() => {
      if (this.destroyed || (typeof document.hasFocus === 'function' && !document.hasFocus())) return;
      const active = document.activeElement;
      if (active && active !== document.body && active !== document.documentElement) return;
      this.hostEl.focus({ preventScroll: true });
    });
  }

  /** A new text at a board point, its editor open; its id, or null when nothing was made. */
  openNewText(point: Point, deferFocus = false): string | null {
    return this.textEditing.openNewText(point, deferFocus);
  }

  openRichEditor(id: string, options?: OpenRichOptions): boolean {
    return this.textEditing.openRichEditor(id, options);
  }

  closeRichEditor(): void {
    this.textEditing.closeRichEditor();
  }

  richEditorState(): RichEditorState | null {
    return this.textEditing.richEditorState();
  }

  toggleRichEditorMark(mark: string): boolean {
    return this.textEditing.toggleRichEditorMark(mark);
  }

  setRichEditorLink(url: string | null): boolean {
    return this.textEditing.setRichEditorLink(url);
  }

  focusRichEditor(): void {
    this.textEditing.focusRichEditor();
  }

  toggleTask(id: string, block: number): boolean {
    return this.textEditing.toggleTask(id, block);
  }

  toggleStrikeOnSelection(): boolean {
    return this.textEditing.toggleStrikeOnSelection();
  }

  createTable(point: Point): string {
    return this.tables.createTable(point);
  }

  openTableEditor(id: string, cellPoint: Point | null = null, options?: { editFirstCell?: boolean }): boolean {
    return this.tables.openTableEditor(id, cellPoint, options);
  }

  closeTableEditor(): void {
    this.tables.closeTableEditor();
  }

  tableStyleOf(id: string) {
    return this.tables.tableStyleOf(id);
  }

  applyTableStyle(style: Parameters<Tables['applyTableStyle']>[0]): boolean {
    return this.tables.applyTableStyle(style);
  }

  setTableBlockType(type: Parameters<Tables['setTableBlockType']>[0]): boolean {
    return this.tables.setTableBlockType(type);
  }

  addTableLine(kind: 'row' | 'column'): boolean {
    return this.tables.addTableLine(kind);
  }

  // Search highlight: the board search bar calls these

  /** Marks the hits (the current one stronger) and the query's words in them; an empty list removes every mark. */
  setSearchHighlight(ids: readonly string[], currentId: string | null, query = ''): void {
    this.searchHighlight.setSearchHighlight(ids, currentId, query);
  }

  renderSearchHighlight(): void {
    this.searchHighlight.renderSearchHighlight();
  }

  searchMarks(id: string, query: string, inverse: Konva.Transform): MarkPolygon[] {
    return this.searchHighlight.searchMarks(id, query, inverse);
  }

  // Connectors, mind maps, reading and votes

  /** The screen's drop picker answered: the chosen kind, or null for a free end. */
  resolveConnectorDrop(kind: string | null): void {
    this.connectors.resolveConnectorDrop(kind);
  }

  /** A note beside a note (Tab, Ctrl+Enter, the note handles); false when refused. */
  spawnNoteBeside(id: string, side: 'top' | 'right' | 'bottom' | 'left'): boolean {
    return this.connectors.spawnNoteBeside(id, side);
  }

  openLabelEditor(id: string): void {
    this.connectorEditing.openLabelEditor(id);
  }

  /** A new map centred on a board point; the root's id, or "" when refused. */
  createMindmapRoot(point: Point): string {
    return this.mindmaps.createMindmapRoot(point);
  }

  addMindmapNode(id: string, kind: 'child' | 'sibling'): boolean {
    return this.mindmaps.addMindmapNode(id, kind);
  }

  addMindmapChild(): boolean {
    return this.mindmaps.addMindmapNodeToSelection('child');
  }

  addMindmapSibling(): boolean {
    return this.mindmaps.addMindmapNodeToSelection('sibling');
  }

  toggleMindmapCollapse(id?: string): boolean {
    return this.mindmaps.toggleMindmapCollapse(id);
  }

  reorganizeMindmap(id?: string): boolean {
    return this.mindmaps.reorganizeMindmap(id);
  }

  mindmapHiddenIds(): ReadonlySet<string> {
    return this.mindmapHidden;
  }

  /** After a node's text changed: it takes its text's size and its map is laid out again. */
  refitMindmapNodes(ids: readonly string[]): void {
    this.mindmaps.refitMindmapNodes(ids);
  }

  toggleVote(id: string): boolean {
    return this.reading.toggleVote(id);
  }

  toggleVoteOnSelection(): boolean {
    return this.reading.toggleVoteOnSelection();
  }

  moveReadingCursor(direction: 1 | -1): boolean {
    return this.reading.moveReadingCursor(direction);
  }

  describeElements(ids: readonly string[]): string {
    return this.reading.describeElements(ids);
  }

  // Clipboard

  copySelectionFromMenu(cut = false): Promise<void> {
    return this.clipboard.copySelectionFromMenu(cut);
  }

  pasteFromMenu(clientX: number, clientY: number): Promise<void> {
    return this.clipboard.pasteFromMenu(clientX, clientY);
  }

  pastePayload(payload: ClipboardPayload, point: Point, mode: 'cursor' | 'inPlace'): Promise<void> {
    return this.clipboard.pastePayload(payload, point, mode);
  }

  pasteText(text: PastedText, point: Point): void {
    this.clipboard.pasteText(text, point);
  }

  // Links and the context menu

  openObjectLink(id: string): boolean {
    return this.links.openObjectLink(id);
  }

  openUrl(url: string): void {
    this.links.openUrl(url);
  }

  openLink(url: string): Promise<void> {
    return this.links.openLink(url);
  }

  editSelection(): boolean {
    return this.links.editSelection();
  }

  elementAtClient(clientX: number, clientY: number): string | null {
    return this.links.elementAtClient(clientX, clientY);
  }

  contextInfo(): ContextInfo {
    return this.links.contextInfo();
  }

  /** The screen asks this before it shows the board's context menu at a client point. */
  prepareContextMenu(clientX: number, clientY: number): ContextInfo {
    return this.links.prepareContextMenu(clientX, clientY);
  }

  // Shown and hidden

  /** False while the board's screen is kept out of the page (its tab hidden). */
  get active(): boolean {
    return this.shown;
  }

  /**
   * A board kept alive while its tab is hidden: it ends what is under way
   * (a gesture, an open editor, its pointer on the others' screens), takes
   * no input and leaves its drawing for later, while its document goes on
   * following the room; shown again it takes input and draws what changed
   * meanwhile, with its selection and history as they were.
   */
  setActive(active: boolean): void {
    if (this.destroyed || active === this.shown) return;
    this.shown = active;
    const input = inputOf(this);
    if (active) {
      input?.attach();
      this.elementsLayer.resumeDrawing();
      return;
    }
    input?.onWindowBlur();
    input?.ops.finishNudge();
    if (this.stage.isDragging()) this.stage.stopDrag();
    // Keys held as the tab went leave no key-up behind.
    if (input?.keys.space) input.keys.releaseSpace();
    if (input) input.keys.ctrl = false;
    this.settleConnectorDrop();
    this.closeEditors();
    input?.detach();
    this.pressedPointers.clear();
    this.pointerPressed = false;
    this.pointerInCanvas = false;
    this.lastPointerClient = null;
    this.cursors.publish(null);
    this.pauseVideos();
    this.elementsLayer.pauseDrawing();
  }

  // Teardown

  destroy(): void {
    if (this.destroyed) return;
    // A gesture under way ends as cancelled while the modules are still there (its undo step closes with it).
    this.cancelActiveGesture();
    // Closing the board keeps what the open editors hold, as a press on it does.
    this.closeEditors();
    for (const hook of [...this.hooks.destroying]) hook();
    this.destroyed = true;
    this.binding.stop();
    this.detachInput?.();
    this.detachInput = null;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.resizeObs?.disconnect();
    this.resizeObs = null;
    this.view.destroy();
    this.videos?.destroy();
    this.viewCommands.destroy();
    this.offThemeChange?.();
    this.offThemeChange = null;
    this.binding.destroy();
    this.frames.destroy();
    this.clipboard.destroy();
    this.selection.destroy();
    this.offHistoryChange?.();
    this.offHistoryChange = null;
    if (this.ownsHistory) this.history.destroy();
    else this.history.detach();
    this.cursors.destroy();
    this.stage.destroy();
    this.nodes.clear();
    for (const set of Object.values(this.hooks)) set.clear();
  }
}
