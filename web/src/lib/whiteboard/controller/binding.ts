// Keeps one scene group per element in step with the board document: the
// full and per-element rebuilds, in-place patches of moves and restacks,
// removal, stacking by z, connector refresh and the rectangles every other
// module asks for. One deep observer on "elements" renders every change,
// local or remote; text rebuilds wait for the next frame, together. Many
// elements arriving at once from elsewhere (a board's first load from its
// room) are built in view at once when few are (else a first slice), the
// rest a slice a frame, those in view first, then those near it, until the
// user does anything: then the rest is built before the input is handled.

import type Konva from 'konva';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import type * as Y from 'yjs';
import { elementBoxFields, elementSnapshot, whiteboardLocalOrigin, type WhiteboardElement } from '../model/document';
import { classifyElementChange, type ConnectorIndex } from '../model/connector-index';
import { sortByStacking } from '../model/frames';
import { buildElementNode, applyElementBase, type RenderContext } from '../render/element-nodes';
import { buildConnectorNode, drawConnector } from '../render/connector-node';
import { NODE_ATTRS, NODE_NAMES } from '../render/element-base';
import { elementRect, isFiniteBox, type Box, type CardInfo } from '../render/appearance';
import { cardSignature as signatureOf } from '../render/appearance';
import { routeConnector, type RouteResult } from '../connectors/routing';
import { elementOutlineOf, type ElementOutline, type RotationFrame } from '../geometry/outlines';
import { measureText } from '../render/text-layout';
import type { VideoPlayerRegistry } from '../media/players';
import type { WhiteboardControllerOptions } from './core';
import { CULL_MARGIN, uprightBox, type ViewMechanics } from './render-loop';
import { inflateRectByFraction, rectsTouch } from '../geometry/viewport';
import { batched } from '../render/node-batch';
import type { ElementsLayer } from './elements-layer';

/** What the binding reads and changes of its controller. */
export type BindingHost = {
  readonly destroyed: boolean;
  readonly elements: Y.Map<Y.Map<unknown>>;
  readonly elementsLayer: ElementsLayer;
  readonly hostEl: HTMLElement;
  readonly nodes: Map<string, Konva.Group>;
  readonly mindmapHidden: Set<string>;
  readonly connectorIndex: ConnectorIndex;
  readonly cardSignatures: Map<string, string>;
  readonly activeDragIds: ReadonlySet<string>;
  readonly transforming: boolean;
  /** A node a running gesture moves by hand: its rebuilds wait for the gesture's end. */
  holdsNode(id: string): boolean;
  readonly editingTextId: string | null;
  readonly editingTableId: string | null;
  readonly readonly: boolean;
  /** The board's own read-only state, whatever its document's: what a node is built for. */
  readonly boardReadonly: boolean;
  readonly userKey: string | null;
  readonly tool: string;
  readonly videos: VideoPlayerRegistry | null;
  readonly view: ViewMechanics;
  readonly options: Readonly<WhiteboardControllerOptions>;
  /** A card's image icon is not decoded yet: its node is drawn again later. */
  scheduleIconRetry?(elementId: string): void;
  /** The rest of the view follows re-rendered nodes: selection, hover, frames list, overlays. */
  afterNodesChanged(ids: ReadonlySet<string>, structural: boolean, framesChanged: boolean): void;
  /** A node left the board: selection and overlays forget it. */
  afterNodeRemoved(id: string): void;
  /** The note whose vote icon shows because the pointer is on it. */
  readonly voteHoverId?: string | null;
  /** Frames moved by this view's own drag or nudge: the frames list is sent again. */
  framesMoved?(): void;
  /** A change of this view's user: its own writes, typing and undo or redo of either. */
  ownsChange?(origin: unknown): boolean;
  /** A table's content changed here: its stored size is measured again. */
  scheduleTableSize?(id: string): void;
};

type Keys = Set<string> | 'all';

/** More new nodes than this at once, and those out of view wait (built a slice a frame). */
export const BUILD_AT_ONCE = 150;
/** What a frame gives to the nodes that wait (ms). */
export const BUILD_SLICE_MS = 8;
/** Input that may reach any element: the nodes that wait are built before it is handled. */
const INPUT_EVENTS = ['pointerdown', 'keydown', 'paste', 'drop', 'contextmenu'] as const;
const isRotated = (rotation: number): boolean => Math.abs(rotation % 360) > 1e-9 && Math.abs(Math.abs(rotation % 360) - 360) > 1e-9;
const requestFrame = (callback: () => void): number => globalThis.requestAnimationFrame(() => callback());
const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());

/** The points a connector's node was last drawn along. */
const routeOf = (node: Konva.Group): unknown => node.getAttr(NODE_ATTRS.route);

/** Two snapshots alike field by field, in any key order (JSON values all through). */
function sameFields(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return Number.isNaN(a) && Number.isNaN(b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a).filter((key) => (a as Record<string, unknown>)[key] !== undefined);
  const keysB = Object.keys(b).filter((key) => (b as Record<string, unknown>)[key] !== undefined);
  if (keysA.length !== keysB.length) return false;
  return keysA.every((key) => sameFields((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

export const isLocalOrigin = (origin: unknown): boolean => origin === whiteboardLocalOrigin || origin === ySyncPluginKey;

export class NodeBinding {
  accentColor: string | null = null;
  themeRefreshPending = false;
  readonly pendingTextRebuilds = new Set<string>();
  private textRebuildFrame = 0;
  private observing = false;
  /** Elements whose nodes wait to be built, with their stored boxes (null: none to tell whether it is in view). */
  private readonly waiting = new Map<string, Box | null>();
  private buildFrame = 0;
  private listening = false;
  /** Built from `waiting` since the rest of the view last heard of it. */
  private builtSinceArrival = new Set<string>();
  private readonly onInput = (): void => this.buildWaiting(Infinity);
  /** Snapshots of stored elements drawn before the live document has them, until it does. */
  private readonly stored = new Map<string, WhiteboardElement>();
  /** Nodes built from `stored` (they take no pointer until the document is live). */
  private readonly builtFromStore = new Set<string>();

  constructor(private readonly host: BindingHost) {}

  // Lookups

  snapshot(id: string): WhiteboardElement | null {
    const map = this.host.elements.get(id);
    if (!map) {
      const stored = this.stored.get(id);
      return stored ? { ...stored } : null;
    }
    const snapshot = elementSnapshot(map);
    snapshot.id = id;
    return snapshot;
  }

  // Render context

  themeAccent(): string | undefined {
    if (this.accentColor === null) {
      let value = '';
      try {
        value = getComputedStyle(this.host.hostEl).getPropertyValue('--accent').trim();
      } catch {
        value = '';
      }
      this.accentColor = value;
    }
    return this.accentColor === '' ? undefined : this.accentColor;
  }

  renderContext(): RenderContext {
    const host = this.host;
    const options = host.options;
    const context: RenderContext = {
      images: options.images ?? null,
      editingTableId: host.editingTableId,
      onImageLoad: () => {
        if (!host.destroyed) host.elementsLayer.batchDraw();
      },
      cards: {
        resolve: (objectId: string): CardInfo | null => options.resolveObjectCard?.(objectId) ?? null,
        icons: options.cardIcons ?? null,
        onIconMissing: (elementId: string) => host.scheduleIconRetry?.(elementId)
      },
      canOpenObjects: typeof options.onOpenObject === 'function',
      canOpenUrls: true,
      accentColor: this.themeAccent() ?? null
    };
    if (host.videos) {
      context.videos = host.videos;
      context.videoPlayButton = options.framesAsPages !== true;
    }
    if (host.userKey) context.userKey = host.userKey;
    context.voteHover = !host.boardReadonly && host.userKey !== null;
    if (options.framesAsPages) context.framesAsPages = true;
    if (options.framePagesTransparent) context.framePagesTransparent = true;
    return context;
  }

  cardSignature(objectId: string): string {
    return signatureOf(this.host.options.resolveObjectCard?.(objectId) ?? null);
  }

  // Nodes

  isDraggable(element: { type?: unknown; locked?: unknown }): boolean {
    return !this.host.readonly && this.host.tool === 'select' && element.type !== 'connector' && element.locked !== true;
  }

  updateDraggable(): void {
    for (const [id, node] of this.host.nodes) {
      node.draggable(this.isDraggable({ type: node.getAttr(NODE_ATTRS.type), locked: this.host.elements.get(id)?.get('locked') }));
    }
  }

  wireNode(node: Konva.Group, element: WhiteboardElement): void {
    // Set only when it differs: a new node is not draggable, and a read-only
    // board would otherwise pay the library's drag bookkeeping for every node.
    const draggable = this.isDraggable(element);
    if (node.draggable() !== draggable) node.draggable(draggable);
  }

  fullRebuild(): void {
    const host = this.host;
    for (const node of host.nodes.values()) node.destroy();
    host.nodes.clear();
    host.view.forgetAllNodes();
    host.view.invalidateBounds([]);
    host.connectorIndex.clear();
    this.waiting.clear();
    for (const id of host.elements.keys()) this.indexConnector(id);
    const now = this.deferOutOfView([...host.elements.keys()]);
    this.sliceAfterDrawing = now.length > 0;
    for (const id of now) this.rebuildNode(id, false);
    for (const id of this.stored.keys()) this.indexStored(id);
    for (const id of this.builtFromStore) this.buildStored(id);
    this.recomputeConnectors();
    this.restack();
    host.elementsLayer.batchDraw();
  }

  /** `attach`: false for a node out of view, built culled (off the layer, see the view's culling). */
  rebuildNode(id: string, draw = true, attach = true): void {
    const host = this.host;
    const element = this.snapshot(id);
    if (!element) {
      this.removeNode(id);
      return;
    }
    host.nodes.get(id)?.destroy();
    this.pendingTextRebuilds.delete(id);
    this.waiting.delete(id);
    host.view.forgetNode(id);
    let node: Konva.Group;
    if (element.type === 'connector') {
      node = buildConnectorNode(element, this.connectorPoints(element));
    } else {
      if (element.type === 'video' && host.videos && typeof element.asset === 'string' && element.asset !== '') host.videos.retarget(id, element.asset);
      node = buildElementNode(element, this.renderContext());
      if (element.type === 'card' && typeof element.objectId === 'string') host.cardSignatures.set(id, this.cardSignature(element.objectId));
      if (host.editingTextId === id) node.findOne(`.${NODE_NAMES.elementText}`)?.opacity(0);
    }
    this.wireNode(node, element);
    // The pointer is still on the note: its vote icon stays, even with no vote left to show.
    if (host.voteHoverId === id) node.findOne(`.${NODE_NAMES.voteIcon}`)?.visible(true);
    if (host.mindmapHidden.has(id)) {
      node.visible(false);
      node.listening(false);
    }
    host.nodes.set(id, node);
    if (attach || host.mindmapHidden.has(id)) host.elementsLayer.add(node);
    else host.view.builtCulled(id, node);
    host.view.invalidateBounds([id]);
    if (draw) host.elementsLayer.batchDraw();
  }

  removeNode(id: string): void {
    const host = this.host;
    host.cardSignatures.delete(id);
    host.videos?.remove(id);
    const node = host.nodes.get(id);
    node?.destroy();
    host.nodes.delete(id);
    this.pendingTextRebuilds.delete(id);
    this.waiting.delete(id);
    host.view.forgetNode(id);
    host.view.invalidateBounds([id]);
    host.afterNodeRemoved(id);
  }

  // Nodes built later

  /** The stored boxes of the elements whose nodes wait: the board's content counts them. */
  waitingBoxes(): Iterable<Box> {
    return [...this.waiting.values()].filter((box): box is Box => box !== null);
  }

  /**
   * Of these new elements, the ones to build now: all of them when they are
   * few, else those near the view (a connector with an end there, or with
   * no box); the others wait for the next frames.
   */
  private deferOutOfView(ids: string[]): string[] {
    if (ids.length <= BUILD_AT_ONCE || this.host.destroyed) return ids;
    const boxes = new Map(ids.map((id) => [id, this.storedBox(id)] as const));
    const near = this.nearView();
    const now: string[] = [];
    for (const id of ids) {
      if (this.isNear(id, boxes.get(id) ?? null, near, boxes)) now.push(id);
      else this.waiting.set(id, boxes.get(id) ?? null);
    }
    this.scheduleBuild();
    return now;
  }

  /**
   * Of many new elements from elsewhere, the ones to build now: those in
   * view when they are few, else none; all the others wait, those near the
   * view too. Built at once, a board in full view would show nothing until
   * every node stands: then the first slice is built at the end of the
   * change that brought them (`buildWaiting`), the rest in the next frames.
   * Null when they are few: they are all built at once, unless `always`
   * (the board's first frame stands already: what is out of view waits).
   */
  private deferArrivals(ids: string[], always = false): string[] | null {
    if ((ids.length <= BUILD_AT_ONCE && !always) || this.host.destroyed) return null;
    const boxes = new Map(ids.map((id) => [id, this.storedBox(id)] as const));
    const seen = this.host.view.visibleRect();
    const inView = ids.filter((id) => this.isNear(id, boxes.get(id) ?? null, seen, boxes));
    const now = inView.length <= BUILD_AT_ONCE ? new Set(inView) : new Set<string>();
    for (const id of ids) if (!now.has(id)) this.waiting.set(id, boxes.get(id) ?? null);
    this.scheduleBuild();
    return [...now];
  }

  private storedBox(id: string): Box | null {
    const map = this.host.elements.get(id);
    if (!map || map.get('type') === 'connector') return null;
    const box = elementRect(elementBoxFields(map));
    return isFiniteBox(box) ? box : null;
  }

  private nearView(): Box {
    return inflateRectByFraction(this.host.view.visibleRect(), CULL_MARGIN);
  }

  private isNear(id: string, box: Box | null, near: Box, boxes: ReadonlyMap<string, Box | null>): boolean {
    if (box) return rectsTouch(box, near);
    const ends = this.host.connectorIndex.ends.get(id);
    if (!ends || (ends.from === null && ends.to === null)) return true;
    const endNear = (end: string | null) => {
      if (end === null) return false;
      const node = this.host.nodes.get(end);
      const endBox = node ? this.host.view.nodeBounds(end) : (boxes.get(end) ?? this.waiting.get(end) ?? null);
      return endBox !== null && rectsTouch(endBox, near);
    };
    return endNear(ends.from) || endNear(ends.to);
  }

  private scheduleBuild(): void {
    if (this.waiting.size === 0 || this.buildFrame || this.host.destroyed) return;
    if (!this.listening) for (const type of INPUT_EVENTS) globalThis.addEventListener?.(type, this.onInput, { capture: true });
    this.listening = true;
    this.host.elementsLayer.holdHit(true);
    this.buildFrame = requestFrame(this.onBuildFrame);
  }

  /**
   * Nodes built at once are drawn in the next frame: there the first slice
   * of those that wait would only hold that drawing back, unless some of
   * them are in view by then; it comes in the frame after.
   */
  private sliceAfterDrawing = false;

  private readonly onBuildFrame = (): void => {
    this.buildFrame = 0;
    const afterDrawing = this.sliceAfterDrawing;
    this.sliceAfterDrawing = false;
    this.buildWaiting(BUILD_SLICE_MS, afterDrawing);
  };

  private stopBuilding(): void {
    if (this.buildFrame) globalThis.cancelAnimationFrame(this.buildFrame);
    this.buildFrame = 0;
    this.sliceAfterDrawing = false;
    if (this.listening) for (const type of INPUT_EVENTS) globalThis.removeEventListener?.(type, this.onInput, { capture: true });
    this.listening = false;
    this.host.elementsLayer.holdHit(false);
  }

  /** Builds waiting nodes, those in view first, then those near it, for up to `budgetMs`; the rest waits for the next frame. */
  buildWaiting(budgetMs: number, afterDrawing = false): void {
    const host = this.host;
    if (host.destroyed || this.waiting.size === 0) return;
    const near = this.nearView();
    const seen = host.view.visibleRect();
    const order = [...this.waiting.keys()];
    const first = order.filter((id) => this.isNear(id, this.waiting.get(id) ?? null, near, this.waiting));
    const inView = first.filter((id) => this.isNear(id, this.waiting.get(id) ?? null, seen, this.waiting));
    if (afterDrawing && inView.length === 0) {
      this.buildFrame ||= requestFrame(this.onBuildFrame);
      return;
    }
    const started = now();
    const built = new Set<string>();
    const attached: Konva.Group[] = [];
    const nearNow = new Set(first);
    // Built near the view but out of it, a node asks for no drawing (see below).
    host.elementsLayer.outOfView(() =>
      batched(() => {
        for (const list of [inView, first, order]) {
          for (const id of list) {
            if (!this.waiting.has(id)) continue;
            // Out of view, it is built culled: nothing is drawn for it until the view comes near.
            this.rebuildNode(id, false, nearNow.has(id));
            const node = host.nodes.get(id);
            if (node && nearNow.has(id)) attached.push(node);
            built.add(id);
            if (now() - started >= budgetMs) return;
          }
        }
      })
    );
    const shown = attached.length > 0;
    for (const id of built) this.builtSinceArrival.add(id);
    if (this.waiting.size === 0) this.stopBuilding();
    else if (!this.buildFrame) {
      this.buildFrame = requestFrame(this.onBuildFrame);
    }
    if (built.size === 0) return;
    host.view.invalidateBounds(built);
    // Nodes built, and connectors routed again, out of view change nothing the canvas shows: drawn later, as they stand then.
    const routed = this.routeOutOfView(host.connectorIndex.affectedBy(built));
    if (shown) host.elementsLayer.outOfView(() => this.restack());
    if (routed || (shown && host.view.inSight(attached))) host.elementsLayer.batchDraw();
    // The rest of the view hears of them once, when the last is built (at once where some came in view).
    if (!shown && this.waiting.size > 0) return;
    const told = this.builtSinceArrival;
    this.builtSinceArrival = new Set();
    host.afterNodesChanged(told, true, [...told].some((id) => host.nodes.get(id)?.getAttr(NODE_ATTRS.type) === 'frame'));
  }

  patchNode(id: string): boolean {
    const host = this.host;
    const map = host.elements.get(id);
    const node = host.nodes.get(id);
    if (!map || !node) return false;
    const element = this.snapshot(id)!;
    if (element.type === 'connector') {
      const opacity = typeof element.opacity === 'number' && Number.isFinite(element.opacity) ? Math.min(1, Math.max(0, element.opacity)) : 1;
      node.opacity(opacity);
      node.setAttr(NODE_ATTRS.z, typeof element.z === 'number' && Number.isFinite(element.z) ? element.z : 0);
    } else {
      applyElementBase(node, element);
    }
    node.draggable(this.isDraggable(element));
    host.view.invalidateBounds([id]);
    return true;
  }

  /**
   * Orders the nodes on the layer by stacking order (culled nodes are off the
   * layer). One sort and at most one re-index: moving nodes one by one costs a
   * re-index of the whole layer each, which a pan that brings many culled
   * nodes back would pay per node, every frame. Nodes brought back are
   * appended after an ordered run, which the sort merges in near-linear time.
   */
  restack(): void {
    const layer = this.host.elementsLayer;
    const children = layer.children;
    const nodes = this.host.nodes;
    const stacked: { id: string; z?: number; node: Konva.Group }[] = [];
    const others: (Konva.Group | Konva.Shape)[] = [];
    for (const child of children) {
      const id = child.id();
      const node = nodes.get(id);
      if (node === child) stacked.push({ id, z: node.getAttr(NODE_ATTRS.z), node });
      else others.push(child);
    }
    const ordered = sortByStacking(stacked);
    let inPlace = true;
    for (let i = 0; i < ordered.length && inPlace; i++) inPlace = children[i] === ordered[i].node;
    if (inPlace) return;
    children.length = 0;
    for (const entry of ordered) children.push(entry.node);
    for (const other of others) children.push(other);
    // What `zIndex()` runs after each single move, run once for the whole order.
    layer._setChildrenIndices();
  }

  // Connectors

  indexConnector(id: string): void {
    const map = this.host.elements.get(id);
    if (map && map.get('type') === 'connector') this.host.connectorIndex.set(id, map.get('from'), map.get('to'));
    else this.host.connectorIndex.remove(id);
  }

  recomputeConnectors(ids?: Iterable<string>): void {
    const index = this.host.connectorIndex;
    this.routeAgain(ids === undefined ? index.all() : index.affectedBy(ids));
  }

  private routeAgain(connectors: Iterable<string>): void {
    for (const id of connectors) {
      const element = this.snapshot(id);
      if (element) this.renderConnector(id, element);
    }
  }

  /**
   * Routes these connectors again asking for no drawing; whether one of
   * those on the layer showed in the view before or shows after (a culled
   * one is drawn once the culling brings it back).
   */
  private routeOutOfView(connectors: Iterable<string>): boolean {
    const host = this.host;
    const ids = [...connectors];
    const drawn = ids.map((id) => host.nodes.get(id)).filter((node): node is Konva.Group => node?.getParent() === host.elementsLayer);
    const was = drawn.map(routeOf);
    const before = host.view.inSight(drawn);
    host.elementsLayer.outOfView(() => this.routeAgain(ids));
    // Routed where they were (an end built where its stored box said): the canvas shows nothing new.
    const moved = drawn.filter((node, i) => was[i] === undefined || was[i] !== routeOf(node));
    return moved.length > 0 && (before || host.view.inSight(moved));
  }

  renderConnector(id: string, connector: WhiteboardElement): void {
    const node = this.host.nodes.get(id);
    if (!node) return;
    this.host.elementsLayer.redrawLive(node, () => drawConnector(node, connector, this.connectorPoints(connector)));
    this.host.view.invalidateBounds([id]);
  }

  connectorRouteOf(connector: Record<string, unknown>): RouteResult {
    const from = typeof connector.from === 'string' && connector.from !== '' ? connector.from : null;
    const to = typeof connector.to === 'string' && connector.to !== '' ? connector.to : null;
    const fromBox = from ? this.attachBoxOf(from) : null;
    const toBox = to ? this.attachBoxOf(to) : null;
    return routeConnector(connector, fromBox?.rect ?? null, toBox?.rect ?? null, from ? this.geomOf(from) : null, to ? this.geomOf(to) : null, {
      from: fromBox?.frame ?? null,
      to: toBox?.frame ?? null
    });
  }

  connectorPoints(connector: Record<string, unknown>): number[] {
    return this.connectorRouteOf(connector).points;
  }

  attachBoxOf(id: string): { rect: Box; frame: RotationFrame | null } | null {
    this.host.elementsLayer.placeCarried(id);
    const node = this.host.nodes.get(id);
    if (node && isRotated(node.rotation())) {
      const own = node.getClientRect({ skipTransform: true, skipStroke: true, skipShadow: true });
      const sx = node.scaleX();
      const sy = node.scaleY();
      const rect = uprightBox(node.x() + own.x * sx, node.y() + own.y * sy, own.width * sx, own.height * sy);
      if (isFiniteBox(rect)) return { rect, frame: { rotation: node.rotation(), pivot: { x: node.x(), y: node.y() } } };
    }
    const rect = this.rectOf(id);
    return rect ? { rect, frame: null } : null;
  }

  geomOf(id: string): ElementOutline {
    const map = this.host.elements.get(id);
    if (!map) {
      const stored = this.stored.get(id);
      return stored ? elementOutlineOf(stored) : { kind: 'rect' };
    }
    return elementOutlineOf({ type: map.get('type'), shape: map.get('shape'), cornerRadius: map.get('cornerRadius'), flipX: map.get('flipX'), flipY: map.get('flipY') });
  }

  /** The live box: the node's when drawn with a size, else the stored one; never a box that is not finite. */
  rectOf(id: string): Box | null {
    const map = this.host.elements.get(id);
    if (!map) return this.storedRect(id);
    this.host.elementsLayer.placeCarried(id);
    const node = this.host.nodes.get(id);
    if (node) {
      const box = this.host.view.measureNode(node);
      if (box) return box;
    }
    const stored = elementRect(elementBoxFields(map));
    return isFiniteBox(stored) ? stored : null;
  }

  // Drawn from what is stored

  /**
   * Builds the nodes of stored elements in view, the board's document
   * holding none yet; the others only lend their boxes to connectors (the
   * document's arrival builds them, near the view first, as it does any).
   * False, with nothing built, when more than `BUILD_AT_ONCE` are in view:
   * the arrival builds them a slice a frame, as it does today.
   */
  showStored(elements: readonly WhiteboardElement[]): boolean {
    const host = this.host;
    if (host.elements.size > 0) return false;
    for (const element of elements) this.stored.set(element.id, element);
    for (const id of this.stored.keys()) this.indexStored(id);
    const seen = host.view.visibleRect();
    const boxes = new Map([...this.stored.keys()].map((id) => [id, this.storedRect(id)] as const));
    const shown = [...this.stored.keys()].filter((id) => this.isNear(id, boxes.get(id) ?? null, seen, boxes));
    if (shown.length === 0 || shown.length > BUILD_AT_ONCE) {
      for (const id of this.stored.keys()) host.connectorIndex.remove(id);
      this.stored.clear();
      return false;
    }
    // Connectors last: each is routed once, to the boxes its ends were just drawn in.
    const connector = (id: string) => this.stored.get(id)?.type === 'connector';
    batched(() => {
      for (const id of shown) if (!connector(id)) this.buildStored(id);
      for (const id of shown) if (connector(id)) this.buildStored(id);
    });
    const built = new Set(shown);
    host.view.invalidateBounds(built);
    this.restack();
    host.afterNodesChanged(built, true, false);
    host.elementsLayer.batchDraw();
    return true;
  }

  private indexStored(id: string): void {
    const element = this.stored.get(id);
    if (element?.type === 'connector' && !this.host.elements.has(id)) this.host.connectorIndex.set(id, element.from, element.to);
  }

  private buildStored(id: string): void {
    if (this.host.elements.has(id) || !this.stored.has(id)) return;
    this.rebuildNode(id, false);
    this.host.nodes.get(id)?.listening(false);
    this.builtFromStore.add(id);
  }

  private storedRect(id: string): Box | null {
    const stored = this.stored.get(id);
    if (!stored || stored.type === 'connector') return null;
    const node = this.host.nodes.get(id);
    const drawn = node ? this.host.view.measureNode(node) : null;
    if (drawn) return drawn;
    const box = elementRect(stored);
    return isFiniteBox(box) ? box : null;
  }

  /**
   * The live document took these stored elements over: a node drawn from the
   * store that shows what the document holds stays as it is (the ids left
   * in `fresh` are built as any arrival); one that differs is built again.
   */
  private takeOverStored(ids: Iterable<string>): Set<string> {
    const kept = new Set<string>();
    for (const id of ids) {
      const stored = this.stored.get(id);
      if (!stored) continue;
      this.stored.delete(id);
      const live = this.snapshot(id);
      if (this.builtFromStore.has(id) && this.host.nodes.has(id) && live && sameFields(stored, live)) kept.add(id);
      else this.builtFromStore.delete(id);
    }
    for (const id of kept) this.indexConnector(id);
    return kept;
  }

  /**
   * The document is live: stored elements it does not hold (deleted since
   * the store was written) leave the board, and the nodes it kept take the
   * pointer and may be dragged.
   */
  settleStored(): void {
    const host = this.host;
    const gone = new Set([...this.stored.keys()].filter((id) => !host.elements.has(id)));
    // Taking the pointer changes nothing the canvas shows: only the hit graph is drawn again, when asked.
    host.elementsLayer.outOfView(() => {
      for (const id of this.builtFromStore) host.nodes.get(id)?.listening(!host.mindmapHidden.has(id));
      this.updateDraggable();
    });
    host.elementsLayer.hitChanged();
    this.stored.clear();
    this.builtFromStore.clear();
    batched(() => {
      for (const id of gone) {
        this.removeNode(id);
        host.connectorIndex.remove(id);
      }
    });
    if (gone.size === 0) return;
    this.recomputeConnectors(gone);
    this.restack();
    host.afterNodesChanged(gone, true, false);
    host.elementsLayer.batchDraw();
  }

  // The document observer

  start(): void {
    if (this.observing) return;
    this.observing = true;
    this.host.elements.observeDeep(this.onYjsChange);
  }

  stop(): void {
    if (!this.observing) return;
    this.observing = false;
    this.host.elements.unobserveDeep(this.onYjsChange);
  }

  readonly onYjsChange = (events: Y.YEvent<any>[], transaction: Y.Transaction): void => {
    const host = this.host;
    if (host.destroyed) return;
    const local = isLocalOrigin(transaction.origin);
    if (local && host.activeDragIds.size > 0 && this.ownDragMoves(events)) return;
    const toRender = new Map<string, Keys>();
    const removed = new Set<string>();
    const textChanged = new Set<string>();
    const tableChanged = new Set<string>();
    let structural = false;
    const mark = (id: string, keys: Iterable<string> | 'all') => {
      const current = toRender.get(id);
      if (current === 'all') return;
      if (keys === 'all') {
        toRender.set(id, 'all');
        return;
      }
      const set = current ?? new Set<string>();
      for (const key of keys) set.add(key);
      toRender.set(id, set);
    };
    for (const event of events) {
      if (event.target === host.elements) {
        structural = true;
        // Which keys came or went, told by the map itself: the event's list of changes would walk the history of each.
        // Nodes taken from under the selection frame: one refit for them all, as for the changes below.
        batched(() => {
          for (const key of (event as Y.YMapEvent<unknown>).keysChanged) {
            if (!host.elements.has(key)) {
              this.removeNode(key);
              removed.add(key);
              toRender.delete(key);
            } else {
              removed.delete(key);
              mark(key, 'all');
            }
          }
        });
        continue;
      }
      const path = event.path;
      const id = path[0];
      if (typeof id !== 'string') continue;
      const second = path[1];
      if (second === 'text') textChanged.add(id);
      else if (second === 'table') tableChanged.add(id);
      else if (path.length === 1) mark(id, (event as Y.YMapEvent<unknown>).keysChanged);
      else mark(id, 'all');
    }
    for (const id of textChanged) {
      if (removed.has(id)) continue;
      if (id === host.editingTextId) continue;
      if (toRender.has(id)) mark(id, 'all');
      else this.scheduleTextRebuild(id);
    }
    const own = host.ownsChange ? host.ownsChange(transaction.origin) : local;
    for (const id of tableChanged) {
      if (removed.has(id)) continue;
      // Previews, reading order and copies read the stored size: it follows this view's own edits, undo and typing.
      if (own) host.scheduleTableSize?.(id);
      if (id === host.editingTableId) this.scheduleTextRebuild(id);
      else mark(id, 'all');
    }
    for (const id of removed) host.connectorIndex.remove(id);
    // Stored elements drawn before the document came: those it holds as they were stay as they are.
    const tookOver = this.stored.size > 0 && this.takeOverStored([...toRender].filter(([, keys]) => keys === 'all').map(([id]) => id));
    if (tookOver) for (const id of tookOver) toRender.delete(id);
    // A board's content arriving from its room: what is in view at once, or a first slice below; the rest a slice a frame.
    let arrived = false;
    if (!own) {
      const fresh = [...toRender].filter(([id, keys]) => keys === 'all' && !host.nodes.has(id) && host.elements.has(id)).map(([id]) => id);
      for (const id of fresh) this.indexConnector(id);
      const now = this.deferArrivals(fresh, !!tookOver && fresh.length > 0);
      if (now !== null) {
        const built = new Set(now);
        for (const id of fresh) if (!built.has(id)) toRender.delete(id);
        arrived = built.size === 0;
        this.sliceAfterDrawing = !arrived;
      }
    }
    let patched = false;
    let framesChanged = structural;
    let heldMoves = 0;
    // One refit of the selection frame for all the nodes a peer or an undo changed.
    batched(() => {
      for (const [id, keys] of toRender) {
        this.indexConnector(id);
        const map = host.elements.get(id);
        // The frames panel lists places too: the user's own frame moves count.
        if (map?.get('type') === 'frame' || host.nodes.get(id)?.getAttr(NODE_ATTRS.type) === 'frame') framesChanged = true;
        const dragged = host.activeDragIds.has(id);
        const moveOnly = dragged && keys !== 'all' && [...keys].every((key) => key === 'x' || key === 'y');
        // A dragged node stays under the pointer, whoever moved it: the drop writes its place over a peer's.
        if (moveOnly) {
          heldMoves += 1;
          continue;
        }
        // Of this view's own changes, only one it can take as a patch (the stacking a drop lifts) reaches a dragged node at once;
        // another (an image replaced once its file is stored) is built once the gesture lets go of the node.
        if (local && dragged && (keys === 'all' || !map || classifyElementChange(map.get('type'), keys) !== 'patch')) {
          this.scheduleTextRebuild(id);
          continue;
        }
        const patch = keys !== 'all' && !!map && classifyElementChange(map.get('type'), keys) === 'patch';
        const held = dragged && !local ? host.nodes.get(id)?.position() : undefined;
        if (patch && this.patchNode(id)) {
          // A patch sets the stored place too: under a peer's change, a dragged node keeps the one the drag gave it (the drop's own layout moves it).
          if (held) host.nodes.get(id)?.position(held);
          patched = true;
          continue;
        }
        // A peer's style change to a node under this view's gesture: it is built again once the gesture lets go of it.
        if (map && !local && host.holdsNode(id)) {
          this.scheduleTextRebuild(id);
          continue;
        }
        this.rebuildNode(id, false);
      }
    });
    if (patched) host.view.scheduleViewportUpdate();
    if (toRender.size === 0 && !structural) return;
    // Places of nodes this view drags (its own live writes, a peer's move): its nodes, connectors and frame stand where the drag put them.
    if (!structural && removed.size === 0 && heldMoves === toRender.size) {
      if (framesChanged) host.framesMoved?.();
      return;
    }
    const changed = new Set<string>([...toRender.keys(), ...removed]);
    host.view.invalidateBounds(changed);
    this.recomputeConnectors(changed);
    this.restack();
    host.afterNodesChanged(changed, structural, framesChanged);
    // What the store drew and the document holds alike is not drawn again.
    if (changed.size > 0 || !tookOver) host.elementsLayer.batchDraw();
    if (arrived) this.buildWaiting(BUILD_SLICE_MS);
  };

  /**
   * Whether a change holds only places of nodes this view drags (its own
   * live writes, which they already stand at); frames among them are listed
   * again. Read from the events' own maps, without walking their paths.
   */
  private ownDragMoves(events: Y.YEvent<any>[]): boolean {
    const host = this.host;
    let frames = false;
    for (const event of events) {
      const target = event.target as Y.Map<unknown>;
      const id = (target._item as { parentSub?: string | null } | null)?.parentSub;
      if (target.parent !== host.elements || typeof id !== 'string' || !host.activeDragIds.has(id)) return false;
      for (const key of (event as Y.YMapEvent<unknown>).keysChanged) if (key !== 'x' && key !== 'y') return false;
      frames ||= target.get('type') === 'frame';
    }
    if (frames) host.framesMoved?.();
    return true;
  }

  // Batched text rebuilds

  scheduleTextRebuild(id: string): void {
    this.pendingTextRebuilds.add(id);
    if (this.textRebuildFrame || this.host.destroyed) return;
    this.textRebuildFrame = requestFrame(() => this.flushTextRebuilds());
  }

  flushTextRebuilds(): void {
    this.textRebuildFrame = 0;
    const host = this.host;
    if (host.destroyed) return;
    const rebuilt = new Set<string>();
    if (!host.transforming) {
      for (const id of [...this.pendingTextRebuilds]) {
        if (host.holdsNode(id)) continue;
        this.pendingTextRebuilds.delete(id);
        if (host.elements.has(id) && id !== host.editingTextId) rebuilt.add(id);
      }
    }
    if (this.pendingTextRebuilds.size > 0) this.textRebuildFrame = requestFrame(() => this.flushTextRebuilds());
    if (rebuilt.size === 0) return;
    for (const id of rebuilt) this.rebuildNode(id, false);
    host.view.invalidateBounds(rebuilt);
    this.recomputeConnectors(rebuilt);
    this.restack();
    host.afterNodesChanged(rebuilt, false, false);
    host.elementsLayer.batchDraw();
  }

  // Theme and fonts

  refreshTheme(): void {
    const host = this.host;
    if (host.destroyed) return;
    if (host.activeDragIds.size > 0 || host.transforming) {
      this.themeRefreshPending = true;
      return;
    }
    this.themeRefreshPending = false;
    this.accentColor = null;
    this.fullRebuild();
  }

  /** A drag or resize ended: a theme change that waited for it runs now. */
  runDeferredThemeRefresh(): boolean {
    if (!this.themeRefreshPending) return false;
    this.refreshTheme();
    return !this.themeRefreshPending;
  }

  fontsLoaded(): void {
    if (this.host.destroyed) return;
    measureText.clear();
    this.refreshTheme();
  }

  destroy(): void {
    this.stop();
    this.stopBuilding();
    this.waiting.clear();
    if (this.textRebuildFrame) globalThis.cancelAnimationFrame(this.textRebuildFrame);
    this.textRebuildFrame = 0;
    this.pendingTextRebuilds.clear();
  }
}
