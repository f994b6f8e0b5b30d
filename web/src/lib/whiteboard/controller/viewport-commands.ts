// The view commands the screens and shortcuts use: zoom steps, zoom to a
// scale, fit the content or the selection, fit a rectangle, bring a frame
// or an element into view (waiting while the board is not laid out), and
// the ordered list of frames sent to the screen when it changes.

import type Konva from 'konva';
import type * as Y from 'yjs';
import { isFiniteBox, type Box } from '../render/appearance';
import {
  clampZoom,
  fitViewportToRect,
  nextZoomStep,
  revealOrFitViewport,
  unionRect,
  zoomAroundPoint,
  type Viewport
} from '../geometry/viewport';
import { readingOrder } from '../model/reading-order';
import type { FrameListEntry, GestureState, WhiteboardControllerOptions } from './core';
import { uprightBox, type ViewMechanics } from './render-loop';

export const FOCUS_PADDING = 64;
export const FIT_CONTENT_MAX_SCALE = 1;
export const SELECTION_MAX_SCALE = 4;
export const FRAME_MAX_SCALE = 4;
export const FOCUS_MIN_SCALE = 0.5;
export const FOCUS_MAX_SCALE = 1;
export const FIT_RECT_PADDING = 16;

export type FrameFitOptions = { animate?: boolean; padding?: number; maxScale?: number };
export type AnimateOption = { animate?: boolean };

/** What the view commands read of their controller. */
export type ViewCommandsHost = {
  readonly destroyed: boolean;
  readonly readonly: boolean;
  readonly elements: Y.Map<Y.Map<unknown>>;
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  readonly stageContainer: HTMLElement;
  readonly view: ViewMechanics;
  readonly options: Readonly<WhiteboardControllerOptions>;
  readonly gesture: GestureState;
  rectOf(id: string): Box | null;
  selectedIds(): ReadonlySet<string>;
  /** Outside a gesture: select tool, no group focus, exactly this frame selected. */
  selectFrameForFocus(id: string): void;
};

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const requestFrame = (callback: () => void): number => globalThis.requestAnimationFrame(() => callback());

export class ViewportCommands {
  pendingFrameFit: { id: string; options: FrameFitOptions } | null = null;
  pendingElementFocus: string | null = null;
  lastFramesKey: string | null = null;
  private framesUpdateFrame = 0;

  constructor(private readonly host: ViewCommandsHost) {}

  private hasSize(): boolean {
    const container = this.host.stageContainer;
    return container.clientWidth > 0 && container.clientHeight > 0;
  }

  private go(target: Viewport | null, animate: boolean): void {
    if (!target) return;
    if (animate) this.host.view.animateViewport({ ...target, scale: clampZoom(target.scale) });
    else this.setViewport(target);
  }

  getViewport(): Viewport {
    return this.host.view.getViewport();
  }

  setViewport(viewport: Viewport): void {
    if (this.host.destroyed) return;
    this.clearPending();
    this.host.view.stopViewAnimation();
    this.host.view.applyViewport({ x: viewport.x, y: viewport.y, scale: clampZoom(viewport.scale) });
  }

  clearPending(): void {
    this.pendingFrameFit = null;
    this.pendingElementFocus = null;
  }

  fitToRect(rect: Box, padding = FIT_RECT_PADDING): void {
    if (!isFiniteBox(rect) || rect.width === 0 || rect.height === 0) return;
    this.go(fitViewportToRect(rect, this.host.view.viewSize(), { padding }), false);
  }

  zoomIn(): void {
    this.zoomTo(nextZoomStep(this.host.view.referenceViewport().scale, 1));
  }

  zoomOut(): void {
    this.zoomTo(nextZoomStep(this.host.view.referenceViewport().scale, -1));
  }

  zoomTo(scale: number): void {
    if (this.host.destroyed) return;
    const view = this.host.view.viewSize();
    const reference = this.host.view.referenceViewport();
    this.go(zoomAroundPoint(reference, { x: view.width / 2, y: view.height / 2 }, clampZoom(scale)), true);
  }

  zoomToFit(options: AnimateOption = {}): boolean {
    if (this.host.destroyed) return false;
    const bounds = this.host.view.getContentBounds();
    if (!bounds) return false;
    this.go(fitViewportToRect(bounds, this.host.view.viewSize(), { padding: FOCUS_PADDING, maxScale: FIT_CONTENT_MAX_SCALE }), options.animate !== false);
    return true;
  }

  zoomToSelection(): void {
    if (this.host.destroyed) return;
    const union = unionRect([...this.host.selectedIds()].map((id) => this.host.rectOf(id)));
    if (!union) return;
    this.go(fitViewportToRect(union, this.host.view.viewSize(), { padding: FOCUS_PADDING, maxScale: SELECTION_MAX_SCALE }), true);
  }

  setWheelZoom(enabled: boolean): void {
    this.host.view.wheelZoom = enabled === true;
  }

  focusElement(id: string, options: AnimateOption = {}): boolean {
    if (this.host.destroyed) return false;
    const rect = this.host.rectOf(id);
    if (!rect) return false;
    if (!this.hasSize()) {
      this.pendingFrameFit = null;
      this.pendingElementFocus = id;
      return true;
    }
    this.pendingElementFocus = null;
    const target = revealOrFitViewport(this.host.view.referenceViewport(), this.host.view.viewSize(), rect, {
      padding: FOCUS_PADDING,
      minScale: FOCUS_MIN_SCALE,
      maxScale: FOCUS_MAX_SCALE
    });
    // Already in view: nothing moves, and a running animation keeps going.
    if (target) this.go(target, options.animate !== false);
    return true;
  }

  // Frames

  /** A frame's box as drawn now: its stored size at the node's position and scale, so a frame being resized counts as it looks. */
  frameRectOf(id: string): Box | null {
    const map = this.host.elements.get(id);
    if (!map || map.get('type') !== 'frame') return null;
    const node = this.host.nodes.get(id);
    let rect: Box;
    if (node) {
      rect = uprightBox(node.x(), node.y(), num(map.get('width')) * node.scaleX(), num(map.get('height')) * node.scaleY());
    } else {
      rect = { x: num(map.get('x')), y: num(map.get('y')), width: num(map.get('width')), height: num(map.get('height')) };
    }
    return isFiniteBox(rect) ? rect : null;
  }

  listFrames(): FrameListEntry[] {
    const frames: FrameListEntry[] = [];
    for (const [id, map] of this.host.elements) {
      if (map.get('type') !== 'frame') continue;
      const name = map.get('name');
      frames.push({ id, name: typeof name === 'string' ? name : '', x: num(map.get('x')), y: num(map.get('y')), width: num(map.get('width')), height: num(map.get('height')) });
    }
    const byId = new Map(frames.map((frame) => [frame.id, frame]));
    return readingOrder(frames.map((frame) => ({ id: frame.id, rect: frame }))).map((id) => byId.get(id)!);
  }

  frameFitTarget(rect: Box, options: FrameFitOptions = {}): Viewport | null {
    if (!this.hasSize()) return null;
    return fitViewportToRect(rect, this.host.view.viewSize(), {
      padding: options.padding ?? FOCUS_PADDING,
      maxScale: options.maxScale ?? FRAME_MAX_SCALE
    });
  }

  zoomToFrame(id: string, options: FrameFitOptions = {}): boolean {
    if (this.host.destroyed) return false;
    const rect = this.frameRectOf(id);
    this.pendingFrameFit = null;
    if (!rect) return false;
    const target = this.frameFitTarget(rect, options);
    if (!target) {
      this.pendingElementFocus = null;
      this.pendingFrameFit = { id, options: { ...options } };
      return true;
    }
    this.go(target, options.animate !== false);
    return true;
  }

  focusFrame(id: string): boolean {
    if (this.host.destroyed || this.host.elements.get(id)?.get('type') !== 'frame') return false;
    if (!this.host.readonly) this.host.selectFrameForFocus(id);
    return this.zoomToFrame(id);
  }

  /** Once the container has a size: the frame fit, else the element focus, asked for meanwhile, without animation. */
  runPending(): void {
    const fit = this.pendingFrameFit;
    const focus = this.pendingElementFocus;
    if (fit) {
      this.pendingFrameFit = null;
      this.zoomToFrame(fit.id, { ...fit.options, animate: false });
    } else if (focus !== null) {
      this.pendingElementFocus = null;
      this.focusElement(focus, { animate: false });
    }
  }

  scheduleFramesUpdate(): void {
    if (this.framesUpdateFrame || this.host.destroyed || !this.host.options.onFramesChange) return;
    this.framesUpdateFrame = requestFrame(() => {
      this.framesUpdateFrame = 0;
      this.emitFramesChange();
    });
  }

  emitFramesChange(): void {
    const send = this.host.options.onFramesChange;
    if (this.host.destroyed || !send) return;
    const frames = this.listFrames();
    const key = JSON.stringify(frames);
    if (key === this.lastFramesKey) return;
    this.lastFramesKey = key;
    send(frames);
  }

  destroy(): void {
    if (this.framesUpdateFrame) globalThis.cancelAnimationFrame(this.framesUpdateFrame);
    this.framesUpdateFrame = 0;
    this.clearPending();
  }
}
