// The view of one board: the stage's position and scale under the wheel and
// animations, the page layers that follow it, culling of nodes far outside
// the view, the caches of node boxes, edge auto-scroll and container resizes.
// Deferred work is one animation frame per kind at most; every frame checks
// that the view is still alive.

import Konva from 'konva';
import { isFiniteBox, type Box } from '../render/appearance';
import {
  autoScrollVelocity,
  clampZoom,
  easeOutCubic,
  inflateRectByFraction,
  interpolateViewport,
  normalizeWheelDelta,
  rectsTouch,
  unionRect,
  visibleWorldRect,
  wheelZoomFactor,
  zoomAroundPoint,
  type Viewport,
  type ViewSize
} from '../geometry/viewport';
import { gridStepForScale } from '../geometry/snapping';
import type { Point } from '../geometry/shapes';
import type { GestureState, ViewportReport } from './core';
import type { ElementsLayer } from './elements-layer';

export const VIEW_ANIMATION_MS = 180;
export const CULL_MARGIN = 0.25;
export const AUTO_SCROLL_STEP_LIMIT_MS = 50;
export const DEFAULT_VIEW_SIZE: ViewSize = { width: 800, height: 600 };
const AUTO_SCROLL_GESTURES: ReadonlySet<string> = new Set(['marquee', 'shape', 'frame', 'connector', 'connect-handle', 'reendpoint', 'bend']);

/** What the view machinery reads of its controller. */
export type ViewHost = {
  readonly destroyed: boolean;
  readonly stage: Konva.Stage;
  readonly elementsLayer: ElementsLayer;
  readonly stageContainer: HTMLElement;
  readonly editorLayerEl: HTMLElement | null;
  readonly gridLayerEl: HTMLElement | null;
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  readonly mindmapHidden: ReadonlySet<string>;
  readonly activeDragIds: ReadonlySet<string>;
  readonly editingTextId: string | null;
  readonly gesture: GestureState;
  readonly lastPointerClient: Point | null;
  readonly pointerPressed: boolean;
  replayGestureAfterScroll: ((dx: number, dy: number) => void) | null;
  selectedIds(): ReadonlySet<string>;
  onViewportChange(): ((report: ViewportReport) => void) | undefined;
  setCursorProjection(projection: (point: Point) => Point): void;
  onScaleChanged(): void;
  /** The stored boxes of elements whose nodes are not built yet. */
  waitingBoxes?(): Iterable<Box>;
  /** Restores the drawing order after culled nodes came back. */
  restack(): void;
  /** A wheel or a press settles a pending connector drop. */
  settleConnectorDrop(): void;
  /** Pending frame fit and element focus, carried out once the container has a size. */
  clearPendingFocus(): void;
  runPendingFocus(): void;
};

const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const prefersReducedMotion = (): boolean => {
  try {
    return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
  } catch {
    return false;
  }
};
const requestFrame = (callback: (time: number) => void): number => globalThis.requestAnimationFrame(callback);
const cancelFrame = (handle: number): void => {
  if (handle) globalThis.cancelAnimationFrame(handle);
};

type Animation = { frame: number; target: Viewport };

export class ViewMechanics {
  wheelZoom = false;
  viewAnimation: Animation | null = null;
  lastScale = 1;
  readonly culledIds = new Set<string>();
  /** Boxes measured, with where their node stood then: one moved since is boxed there moved by as much (see `boundsMoved`). */
  readonly boundsCache = new Map<string, { box: Box; x: number; y: number }>();
  /** undefined: stale; null: an empty board. */
  contentBoundsCache: Box | null | undefined = undefined;
  private viewportUpdatePending = false;
  private overlaySyncFrame = 0;
  private autoScrollFrame = 0;
  private autoScrollLastTime = 0;

  constructor(private readonly host: ViewHost) {}

  get scale(): number {
    return this.host.stage.scaleX();
  }

  getViewport(): Viewport {
    const stage = this.host.stage;
    return { x: stage.x(), y: stage.y(), scale: stage.scaleX() };
  }

  viewSize(): ViewSize {
    return { width: this.host.stage.width(), height: this.host.stage.height() };
  }

  viewCenterScene(): Point {
    const view = this.viewSize();
    const v = this.getViewport();
    return { x: (view.width / 2 - v.x) / v.scale, y: (view.height / 2 - v.y) / v.scale };
  }

  /** View pixels of a client position, relative to the stage container. */
  clientToView(clientX: number, clientY: number): Point {
    const box = this.host.stageContainer.getBoundingClientRect();
    return { x: clientX - box.left, y: clientY - box.top };
  }

  clientToScene(clientX: number, clientY: number): Point {
    const p = this.clientToView(clientX, clientY);
    const v = this.getViewport();
    return { x: (p.x - v.x) / v.scale, y: (p.y - v.y) / v.scale };
  }

  scenePointer(): Point | null {
    const p = this.host.stage.getPointerPosition();
    if (!p) return null;
    const v = this.getViewport();
    return { x: (p.x - v.x) / v.scale, y: (p.y - v.y) / v.scale };
  }

  // Wheel and motion

  handleWheel(event: WheelEvent, point?: Point | null): void {
    if (this.host.destroyed) return;
    this.stopViewAnimation();
    this.host.settleConnectorDrop();
    const delta = normalizeWheelDelta(event, this.viewSize().height);
    const at = point ?? this.host.stage.getPointerPosition();
    if (event.ctrlKey || event.metaKey) {
      this.zoomAtPointer(delta.y, at);
    } else if (this.wheelZoom) {
      if (event.shiftKey) this.panBy(delta.x !== 0 ? delta.x : delta.y, 0);
      else this.zoomAtPointer(delta.y, at);
    } else {
      this.panBy(delta.x, delta.y);
    }
  }

  wheelOverOverlay(event: WheelEvent): void {
    event.preventDefault();
    this.handleWheel(event, this.clientToView(event.clientX, event.clientY));
  }

  zoomAtPointer(deltaY: number, point?: Point | null): void {
    const at = point ?? this.host.stage.getPointerPosition();
    if (!at) return;
    const current = this.getViewport();
    this.applyViewport(zoomAroundPoint(current, at, clampZoom(current.scale * wheelZoomFactor(deltaY))));
  }

  panBy(dx: number, dy: number): void {
    if (!Number.isFinite(dx) || !Number.isFinite(dy)) return;
    const v = this.getViewport();
    this.applyViewport({ x: v.x - dx, y: v.y - dy, scale: v.scale });
  }

  /** At once, as given; a view that is not finite is refused so the board can never vanish into NaN. */
  applyViewport(viewport: Viewport): void {
    if (this.host.destroyed) return;
    if (!Number.isFinite(viewport.x) || !Number.isFinite(viewport.y) || !(viewport.scale > 0) || !Number.isFinite(viewport.scale)) return;
    const stage = this.host.stage;
    // Asked for before the stage moves and asks for its draw: culling comes first in the frame.
    this.scheduleViewportUpdate();
    // One batch: the library then forgets the transforms of the board's nodes
    // once, where a scale and a move would walk all of them three times.
    stage.setAttrs({ scaleX: viewport.scale, scaleY: viewport.scale, x: viewport.x, y: viewport.y });
    this.rebaseStageDrag();
    this.syncOverlayTransform();
  }

  /**
   * A wheel or a zoom while the view is dragged (or about to be, its press
   * held short of the drag distance): the canvas library keeps the
   * pointer's offset from the press, and its next step would put the view
   * back where the drag had it. The drag goes on from here instead.
   */
  rebaseStageDrag(): void {
    const stage = this.host.stage;
    const drag = Konva.DD._dragElements.get(stage._id);
    const pointer = (drag?.pointerId !== undefined ? stage._getPointerById(drag.pointerId) : null) ?? stage.getPointerPosition();
    if (!drag || !pointer) return;
    drag.offset = { x: pointer.x - stage.x(), y: pointer.y - stage.y() };
    drag.lastPos = { x: stage.x(), y: stage.y() };
  }

  /** The target a zoom step starts from: a running animation's, else the current view. */
  referenceViewport(): Viewport {
    return this.viewAnimation ? { ...this.viewAnimation.target } : this.getViewport();
  }

  animateViewport(target: Viewport): void {
    if (this.host.destroyed) return;
    this.host.clearPendingFocus();
    // A new target replaces a running animation: the scaled overlays wait for the end of the new one.
    if (this.viewAnimation) cancelFrame(this.viewAnimation.frame);
    this.viewAnimation = null;
    if (prefersReducedMotion()) {
      this.applyViewport(target);
      return;
    }
    const start = this.getViewport();
    const startedAt = now();
    const animation: Animation = { frame: 0, target: { ...target } };
    const step = () => {
      if (this.host.destroyed || this.viewAnimation !== animation) return;
      const progress = Math.min(1, (now() - startedAt) / VIEW_ANIMATION_MS);
      if (progress >= 1) {
        this.viewAnimation = null;
        this.applyViewport(animation.target);
        return;
      }
      this.applyViewport(interpolateViewport(start, animation.target, easeOutCubic(progress), this.viewSize()));
      animation.frame = requestFrame(step);
    };
    this.viewAnimation = animation;
    animation.frame = requestFrame(step);
  }

  stopViewAnimation(): void {
    if (!this.viewAnimation) return;
    cancelFrame(this.viewAnimation.frame);
    this.viewAnimation = null;
    this.syncOverlayTransform();
  }

  // Page layers

  syncOverlayTransform(): void {
    if (this.host.destroyed) return;
    const { x, y, scale } = this.getViewport();
    const editor = this.host.editorLayerEl;
    if (editor) {
      editor.style.transformOrigin = '0 0';
      editor.style.transform = `translate(${x}px, ${y}px) scale(${scale})`;
    }
    this.host.setCursorProjection((p) => ({ x: p.x * scale + x, y: p.y * scale + y }));
    const grid = this.host.gridLayerEl;
    if (grid) this.placeGrid(grid, x, y, gridStepForScale(scale) * scale);
    if (scale !== this.lastScale && !this.viewAnimation) {
      this.lastScale = scale;
      this.host.onScaleChanged();
    }
    this.scheduleViewportUpdate();
  }

  /**
   * The grid's dots are painted again only when their spacing changes (a
   * zoom); a pan moves the painted layer by the compositor, the layer
   * covering the view from one spacing before its corner and no more (a
   * larger one costs an engine that composites without a graphics card, as
   * WebKitGTK does). Painted again at every step of a pan, the dots cost a
   * page drawn without a graphics card one frame in two.
   */
  private gridSpacing = 0;
  private placeGrid(grid: HTMLElement, x: number, y: number, spacing: number): void {
    if (!(spacing > 0) || !Number.isFinite(spacing)) return;
    const style = grid.style;
    if (spacing !== this.gridSpacing) {
      this.gridSpacing = spacing;
      style.backgroundSize = `${spacing}px ${spacing}px`;
      style.inset = 'auto';
      style.left = '0';
      style.top = '0';
      style.width = `calc(100% + ${2 * spacing}px)`;
      style.height = `calc(100% + ${2 * spacing}px)`;
    }
    const phase = (value: number) => (((value % spacing) + spacing) % spacing) - spacing;
    style.transform = `translate(${phase(x)}px, ${phase(y)}px)`;
  }

  scheduleOverlaySync(): void {
    if (this.overlaySyncFrame || this.host.destroyed) return;
    this.overlaySyncFrame = requestFrame(() => {
      this.overlaySyncFrame = 0;
      if (!this.host.destroyed) this.syncOverlayTransform();
    });
  }

  /**
   * Culling and the view report wait for the next frame in the canvas
   * library's own queue: there they run before the layer draws asked for
   * after them, so that a first drawing after a build, or after a jump of the
   * view, walks only what is near the view rather than the whole board.
   */
  scheduleViewportUpdate(): void {
    if (this.viewportUpdatePending || this.host.destroyed) return;
    this.viewportUpdatePending = true;
    Konva.Util.requestAnimFrame(() => {
      this.viewportUpdatePending = false;
      if (!this.host.destroyed) this.updateViewportDerivedState();
    }, this.host.stageContainer.ownerDocument?.defaultView ?? undefined);
  }

  visibleRect(): Box {
    return visibleWorldRect(this.getViewport(), this.viewSize());
  }

  updateViewportDerivedState(): void {
    if (this.host.destroyed) return;
    const visible = this.visibleRect();
    this.applyCulling(inflateRectByFraction(visible, CULL_MARGIN));
    const report = this.host.onViewportChange();
    if (!report) return;
    const content = this.getContentBounds();
    const v = this.getViewport();
    report({ x: v.x, y: v.y, scale: v.scale, hasContent: content !== null, contentOffscreen: content !== null && !rectsTouch(content, visible) });
  }

  // Culling and boxes

  /**
   * Culled nodes also leave the elements layer (they stay in `nodes`): a view
   * change then walks and draws only what is near the view, however large
   * the board. The layer has no transform of its own, so a detached node is
   * still measured in the layer's units.
   */
  applyCulling(rect: Box): void {
    // Nodes that come and go near the edges change nothing in view: a picture of the view shown while it moves stays right.
    this.host.elementsLayer.keepingPicture(() => this.cull(rect));
  }

  private cull(rect: Box): void {
    const host = this.host;
    const restored: Konva.Group[] = [];
    host.elementsLayer.outOfView(() => this.cullOutOfView(rect, restored));
    // Nodes culled lie beyond the margin: only one brought back into view changes what the canvas shows.
    if (this.inSight(restored)) host.elementsLayer.batchDraw();
  }

  private cullOutOfView(rect: Box, restored: Konva.Group[]): void {
    const host = this.host;
    const selected = host.selectedIds();
    for (const [id, node] of host.nodes) {
      // A node a drag left behind keeps its state until it is put in place.
      if (host.mindmapHidden.has(id) || host.elementsLayer.lagsBehind(id)) continue;
      let visible = true;
      // A connector's box is that of its routed line, measured again whenever it is re-routed.
      if (!selected.has(id) && !host.activeDragIds.has(id) && host.editingTextId !== id) {
        const bounds = this.nodeBounds(id);
        visible = bounds === null || rectsTouch(bounds, rect);
      }
      const culled = this.culledIds.has(id);
      if (visible && culled) {
        this.culledIds.delete(id);
        this.attach(node);
        node.visible(true);
        restored.push(node);
      } else if (!visible && !culled) {
        this.culledIds.add(id);
        node.visible(false);
        node.remove();
      }
    }
    if (restored.length > 0) host.restack();
  }

  /** Whether one of these nodes shows in the view, its strokes and shadows included. */
  inSight(nodes: Iterable<Konva.Node>): boolean {
    const seen = this.visibleRect();
    for (const node of nodes) {
      this.host.elementsLayer.placeCarried(node.id());
      const box = node.getClientRect({ relativeTo: this.host.elementsLayer });
      if (!isFiniteBox(box) || rectsTouch(box, seen)) return true;
    }
    return false;
  }

  private attach(node: Konva.Group): void {
    if (node.getParent() !== this.host.elementsLayer) this.host.elementsLayer.add(node);
  }

  /** The node's box on the elements layer; no size, or a box that is not finite, counts as no box. */
  measureNode(node: Konva.Node): Box | null {
    this.host.elementsLayer.placeCarried(node.id());
    const box = node.getClientRect({ relativeTo: this.host.elementsLayer, skipStroke: true, skipShadow: true });
    if (!isFiniteBox(box) || (box.width === 0 && box.height === 0)) return null;
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  }

  nodeBounds(id: string): Box | null {
    const cached = this.boundsCache.get(id);
    // A node a drag left behind: its box where the drag puts it, the node left where it stands.
    const going = cached ? this.host.elementsLayer.lagPlaceOf(id) : null;
    if (cached && going) return { ...cached.box, x: cached.box.x + going.x - cached.x, y: cached.box.y + going.y - cached.y };
    this.host.elementsLayer.placeCarried(id);
    const node = this.host.nodes.get(id);
    if (cached && (!node || (node.x() === cached.x && node.y() === cached.y))) return cached.box;
    if (!node) return null;
    if (cached) {
      const box = { ...cached.box, x: cached.box.x + node.x() - cached.x, y: cached.box.y + node.y() - cached.y };
      this.boundsCache.set(id, { box, x: node.x(), y: node.y() });
      return box;
    }
    const box = this.measureNode(node);
    if (box) this.boundsCache.set(id, { box, x: node.x(), y: node.y() });
    return box;
  }

  getContentBounds(): Box | null {
    if (this.contentBoundsCache !== undefined) return this.contentBoundsCache;
    const boxes: Box[] = [];
    for (const [id, node] of this.host.nodes) {
      if (this.host.mindmapHidden.has(id)) continue;
      const box = node.getAttr('wbType') === 'connector' ? this.measureNode(node) : this.nodeBounds(id);
      if (box && (box.width > 0 || box.height > 0)) boxes.push(box);
    }
    for (const box of this.host.waitingBoxes?.() ?? []) boxes.push(box);
    this.contentBoundsCache = unionRect(boxes);
    return this.contentBoundsCache;
  }

  invalidateBounds(ids: Iterable<string>): void {
    for (const id of ids) this.boundsCache.delete(id);
    this.contentBoundsCache = undefined;
    this.scheduleViewportUpdate();
  }

  /**
   * Nodes that only moved (a drag's step, a nudge): their boxes follow
   * their places, unmeasured; any other change of a node must forget its
   * box (`invalidateBounds`). The board's content is boxed again once the
   * drag or nudge lets go (`boundsMoved` then): gathered over every node at
   * each step, it would cost a walk of the whole board per step.
   */
  boundsMoved(): void {
    if (this.host.activeDragIds.size === 0) this.contentBoundsCache = undefined;
    this.scheduleViewportUpdate();
  }

  /** A node was rebuilt or removed: it starts visible and unmeasured. */
  forgetNode(id: string): void {
    this.culledIds.delete(id);
    this.boundsCache.delete(id);
  }

  /** A node built out of view: culled from the start, never on the layer until the view comes near. */
  builtCulled(id: string, node: Konva.Group): void {
    this.culledIds.add(id);
    node.visible(false);
  }

  /** Shows a culled node again at once (it became selected, dragged or edited); the caller restacks. */
  uncull(id: string): boolean {
    const node = this.host.nodes.get(id);
    if (!node || !this.culledIds.delete(id)) return false;
    this.attach(node);
    node.visible(true);
    return true;
  }

  forgetAllNodes(): void {
    this.culledIds.clear();
    this.boundsCache.clear();
    this.contentBoundsCache = undefined;
  }

  // Edge auto-scroll

  autoScrollEligible(): boolean {
    if (this.host.activeDragIds.size > 0) return true;
    const kind = this.host.gesture?.kind;
    return typeof kind === 'string' && AUTO_SCROLL_GESTURES.has(kind);
  }

  private velocity(): Point {
    const client = this.host.lastPointerClient;
    if (!client) return { x: 0, y: 0 };
    return autoScrollVelocity(this.clientToView(client.x, client.y), this.viewSize());
  }

  updateAutoScroll(): void {
    if (this.autoScrollFrame || this.host.destroyed || !this.autoScrollEligible()) return;
    const v = this.velocity();
    if (v.x === 0 && v.y === 0) return;
    this.autoScrollLastTime = now();
    this.autoScrollFrame = requestFrame(() => this.autoScrollTick());
  }

  private autoScrollTick(): void {
    this.autoScrollFrame = 0;
    if (this.host.destroyed || !this.autoScrollEligible() || !this.host.pointerPressed) return;
    const v = this.velocity();
    if (v.x === 0 && v.y === 0) return;
    const time = now();
    const dt = Math.min(AUTO_SCROLL_STEP_LIMIT_MS, Math.max(0, time - this.autoScrollLastTime)) / 1000;
    this.autoScrollLastTime = time;
    const dx = v.x * dt;
    const dy = v.y * dt;
    this.panBy(dx, dy);
    const scale = this.scale;
    this.host.replayGestureAfterScroll?.(dx / scale, dy / scale);
    this.autoScrollFrame = requestFrame(() => this.autoScrollTick());
  }

  stopAutoScroll(): void {
    cancelFrame(this.autoScrollFrame);
    this.autoScrollFrame = 0;
  }

  // Container size

  handleResize(): void {
    if (this.host.destroyed) return;
    const container = this.host.stageContainer;
    const width = container.clientWidth;
    const height = container.clientHeight;
    const stage = this.host.stage;
    // The canvas library sizes and draws every layer again at each side set:
    // with both changing, the first is set without telling it.
    if (width > 0 && height > 0 && width !== stage.width() && height !== stage.height()) {
      const told = stage as unknown as { _shouldFireChangeEvents: boolean };
      told._shouldFireChangeEvents = false;
      try {
        stage.width(width);
      } finally {
        told._shouldFireChangeEvents = true;
      }
    }
    if (width > 0) stage.width(width);
    if (height > 0) stage.height(height);
    this.syncOverlayTransform();
    if (width > 0 && height > 0) this.host.runPendingFocus();
  }

  destroy(): void {
    cancelFrame(this.overlaySyncFrame);
    this.overlaySyncFrame = 0;
    if (this.viewAnimation) cancelFrame(this.viewAnimation.frame);
    this.viewAnimation = null;
    this.stopAutoScroll();
    this.viewportUpdatePending = false;
  }
}

/** A box given by a corner and signed sizes, turned so that its sizes are positive (a node flipped by a resize). */
export function uprightBox(x: number, y: number, width: number, height: number): Box {
  return { x: width < 0 ? x + width : x, y: height < 0 ? y + height : y, width: Math.abs(width), height: Math.abs(height) };
}

/** The size a stage starts with: the container's, or 800 by 600 while it has none. */
export function initialViewSize(container: HTMLElement): ViewSize {
  const width = container.clientWidth;
  const height = container.clientHeight;
  return width > 0 && height > 0 ? { width, height } : { ...DEFAULT_VIEW_SIZE };
}
