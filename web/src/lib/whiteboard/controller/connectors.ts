// Connector creation: the connector tool's drag, the four connect handles
// around one selected shape, text or note (a click spawns a linked copy
// beside it, a drag links to another element or spawns the copy where it
// ends), the drop offer when a drag from an element ends on empty board, and
// the search for the element a connector end would attach to, with its
// highlight. Previews and ghosts live on the overlay only; one gesture is
// one undo step and one transaction.

import Konva from 'konva';
import { connectorDropKinds, isShapeKind, type Point, type ShapeOutline } from '../geometry/shapes';
import {
  attachmentPoint,
  dominantSide,
  oppositeSide,
  outlinePolygon,
  placeSibling,
  resolveRotatedAttachment,
  rotateAbout,
  sideDirection,
  sides,
  type Attachment,
  type ElementOutline,
  type Rect,
  type RotationFrame,
  type Side
} from '../geometry/outlines';
import { offsetPoint, sideMidpoint } from '../connectors/routing';
import { insertElement, type ElementInput, type WhiteboardElement } from '../model/document';
import { nextFrameName } from '../model/frames';
import { panToReveal, type Viewport } from '../geometry/viewport';
import { buildConnectorNode } from '../render/connector-node';
import { buildElementNode, type RenderContext } from '../render/element-nodes';
import { finiteOr } from '../render/element-base';
import type { Box } from '../render/appearance';
import { pickTextStyle, type ToolDefaults } from '../tools/defaults';
import { SELECTION_COLOR, type ControllerCore } from './core';
import { HANDLE_NAMES } from './hits';
import { inputOf } from './input';
import type { BoardOperations, GestureRecord } from './operations';
import { CLICK_THRESHOLD_PX, DEFAULT_SIZES, shapeFromToolStyle } from './tools';
import type { SelectionHooks } from './selection';

export const ACCENT = SELECTION_COLOR;
export const GHOST_LINE_COLOR = '#9aa0a6';
export const HANDLE_OFFSET_PX = 28;
export const HANDLE_HIT_PX = 14;
export const REVEAL_MARGIN_PX = 64;
export const PREVIEW_ID = '__preview__';

const ATTACHABLE: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'frame', 'card', 'table']);
const BLOCKING: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'image', 'video', 'card', 'table']);
const HANDLE_KINDS: ReadonlySet<string> = new Set(['shape', 'text', 'note']);
const SHAPE_COPY_KEYS = ['shape', 'fill', 'stroke', 'strokeWidth', 'strokeStyle', 'cornerRadius', 'flipX', 'flipY', 'sketch', 'fillStyle'] as const;
const TEXT_STYLE_KEYS = ['fontSize', 'fontFamily', 'textAlign', 'fontWeight', 'fontStyle', 'textColor'] as const;

export type AttachTarget = { id: string; rect: Rect; geom: ElementOutline; frame: RotationFrame | null; attach: Attachment; isFrame: boolean; z: number };
export type ConnectorDrop = { gesture: GestureRecord; point: Point; preview: Konva.Group };
type Fields = Record<string, unknown>;

export const isMindmapNode = (element: Fields | null | undefined): boolean => typeof element?.mindmapRoot === 'string' && element.mindmapRoot !== '';
const idOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const distance = (a: Point, b: Point): number => Math.hypot(a.x - b.x, a.y - b.y);
const centred = (point: Point, size: { width: number; height: number }): Rect => ({ x: point.x - size.width / 2, y: point.y - size.height / 2, width: size.width, height: size.height });
const centreOf = (rect: Rect): Point => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });
const pick = (source: Fields, keys: readonly string[]): Fields => {
  const out: Fields = {};
  for (const key of keys) if (source[key] !== undefined && source[key] !== null) out[key] = source[key];
  return out;
};

/** The kind the drop offer proposes first for a source element. */
export function dropKindOf(source: Fields): string {
  if (source.type === 'shape') return isShapeKind(source.shape) ? (source.shape as string) : 'rect';
  if (source.type === 'note' || source.type === 'text' || source.type === 'frame') return source.type;
  return 'rect';
}

/** The kinds the drop offer lists: the basic shapes and the note, the source's kind first when it is not among them. */
export function dropOptionsFor(defaultKind: string): string[] {
  const options = [...connectorDropKinds, 'note'];
  return options.includes(defaultKind) ? options : [defaultKind, ...options];
}

/**
 * Stacking of a new connector: just under the elements it joins, above a
 * frame that holds them; `{}` puts it on top.
 */
export function connectorZFor(ends: readonly { z?: unknown; isFrame: boolean; rect: Rect | null }[], otherFrames: readonly { z?: unknown; rect: Rect }[]): { z?: number } {
  const plain = ends.filter((end) => !end.isFrame);
  if (plain.length === 0) return {};
  const low = Math.min(...plain.map((end) => finiteOr(end.z, 0)));
  let frame = -Infinity;
  for (const end of ends) if (end.isFrame) frame = Math.max(frame, finiteOr(end.z, 0));
  const strictlyInside = (rect: Rect, p: Point) => p.x > rect.x && p.x < rect.x + rect.width && p.y > rect.y && p.y < rect.y + rect.height;
  for (const other of otherFrames) {
    if (plain.some((end) => end.rect !== null && strictlyInside(other.rect, centreOf(end.rect)))) frame = Math.max(frame, finiteOr(other.z, 0));
  }
  if (frame === -Infinity) return { z: low - 0.5 };
  if (frame < low) return { z: (frame + low) / 2 };
  return {};
}

/** What creating connectors needs of the board view; the controller passes itself. */
export interface ConnectorsHost
  extends Pick<
    ControllerCore,
    'attachBoxOf' | 'beginGesture' | 'connectorPoints' | 'destroyed' | 'doc' | 'drawOverlay' | 'editingTextId' | 'elements' | 'gesture' | 'getViewport' |
    'history' | 'hooks' | 'localOrigin' | 'mindmapHidden' | 'nodeBounds' | 'options' | 'overlayLayer' | 'readonly' | 'rectOf' | 'scale' |
    'scenePointer' | 'snapshot' | 'stage' | 'stageContainer' | 'tool' | 'transact' | 'viewSize'
  > {
  readonly binding: {
    geomOf(id: string): ShapeOutline;
    renderContext(): RenderContext;
  };
  readonly frames: {
    bodyRectOf(id: string): Box | null;
    frameRectOf(id: string): Box | null;
  };
  readonly selection: {
    readonly hooks: SelectionHooks;
    readonly ids: ReadonlySet<string>;
    /** The frame holds something a few pixels wide on screen: its handles would lie over its neighbours. */
    readonly holdsSmall: boolean;
    selectIds(ids: Iterable<string>): void;
  };
  readonly tools: {
    backToSelect(id?: string): void;
    readonly defaults: ToolDefaults;
    restingCursor(): string;
  };
  readonly view: {
    animateViewport(target: Viewport): void;
  };
}

export class ConnectorTools {
  connectorDrop: ConnectorDrop | null = null;
  readonly connectHandles = new Map<Side, Konva.Group>();
  connectHandlesId: string | null = null;
  connectGhost: Konva.Node | null = null;
  connectGhostLine: Konva.Node | null = null;
  targetFx: Konva.Group | null = null;
  private targetFxKey = '';
  private readonly offs: (() => void)[] = [];

  constructor(private readonly c: ConnectorsHost) {
    const refresh = () => this.refreshConnectHandles();
    // Handles are drawn in screen pixels: a new scale builds them again at their new board size.
    const rescaled = () => {
      // A handle being dragged keeps its nodes until the gesture ends.
      if (c.gesture) return refresh();
      this.destroyConnectHandles();
      this.connectHandlesId = null;
      refresh();
    };
    c.selection.hooks.refreshed.add(refresh);
    c.hooks.scaleChanged.add(rescaled);
    // Moves of the element (a peer's edits, this view's own drag or resize as it goes) carry the handles along.
    c.hooks.nodesChanged.add(refresh);
    c.hooks.nodesMoved.add(refresh);
    const destroying = () => this.destroy();
    c.hooks.destroying.add(destroying);
    this.offs.push(
      () => c.selection.hooks.refreshed.delete(refresh),
      () => c.hooks.scaleChanged.delete(rescaled),
      () => c.hooks.nodesChanged.delete(refresh),
      () => c.hooks.nodesMoved.delete(refresh),
      () => c.hooks.destroying.delete(destroying)
    );
  }

  operations(): Partial<BoardOperations> {
    return {
      hasConnectorDrop: () => this.connectorDrop !== null,
      discardConnectorDrop: () => this.discardConnectorDrop(),
      startConnectorGesture: (point) => this.startConnectorGesture(point),
      updateConnectHover: (point) => this.updateConnectHover(point),
      commitConnector: (gesture, ctrl) => this.commitConnector(gesture, ctrl),
      commitConnectHandle: (gesture) => this.commitConnectHandle(gesture)
    };
  }

  private get scale(): number {
    return this.c.scale || 1;
  }

  /** The box a copy takes its size from: a frame's own rectangle, without its title above. */
  private bodyRectOf(id: string): Rect | null {
    return this.c.frames.bodyRectOf(id);
  }

  private px(value: number): number {
    return value / this.scale;
  }

  // Target search

  /** The element a connector end at `point` attaches to: a non-frame beats a frame, then the higher z, then document order. */
  resolveTarget(point: Point, excluded: string | null, reference: Point | null): AttachTarget | null {
    const c = this.c;
    const band = this.px(HANDLE_HIT_PX + 14);
    let best: AttachTarget | null = null;
    for (const [id, map] of c.elements) {
      if (id === excluded || c.mindmapHidden.has(id)) continue;
      const type = map.get('type');
      if (typeof type !== 'string' || !ATTACHABLE.has(type)) continue;
      // The cached node box, widened by the attach band, rules most elements out without measuring them.
      const bounds = c.nodeBounds(id);
      if (bounds && (point.x < bounds.x - band || point.x > bounds.x + bounds.width + band || point.y < bounds.y - band || point.y > bounds.y + bounds.height + band)) continue;
      const box = c.attachBoxOf(id);
      if (!box) continue;
      const isFrame = type === 'frame';
      const geom = c.binding.geomOf(id);
      const attach = resolveRotatedAttachment(geom, box.rect, box.frame, point, reference, { scale: this.scale, allowInside: !isFrame });
      if (!attach) continue;
      const z = finiteOr(map.get('z'), 0);
      if (!best || (best.isFrame && !isFrame) || (best.isFrame === isFrame && z > best.z)) best = { id, rect: box.rect, geom, frame: box.frame, attach, isFrame, z };
    }
    return best;
  }

  /** The connector tool's hover: the target under the pointer is highlighted. */
  updateConnectHover(point: Point): AttachTarget | null {
    if (this.c.readonly) return null;
    const target = this.resolveTarget(point, null, null);
    if (target) this.showTargetFx(target);
    else this.clearTargetFx();
    return target;
  }

  showTargetFx(target: AttachTarget): void {
    const { attach } = target;
    const key = `${target.id}|${attach.mode}|${attach.side}|${attach.t.toFixed(3)}|${this.scale}`;
    if (this.targetFx && key === this.targetFxKey) return;
    this.clearTargetFx();
    const group = new Konva.Group({ listening: false, name: 'wb-target-fx' });
    const edge = attach.mode === 'edge';
    if (edge) {
      const outline = outlinePolygon(target.geom, target.rect).map((p) => rotateAbout(p, target.frame));
      group.add(new Konva.Line({ points: outline.flatMap((p) => [p.x, p.y]), closed: true, stroke: ACCENT, strokeWidth: this.px(4) }));
    }
    for (const side of sides) {
      const p = attachmentPoint(target.geom, target.rect, side, 0.5, target.frame);
      const active = !edge && side === attach.side;
      group.add(
        new Konva.Circle({
          x: p.x,
          y: p.y,
          radius: this.px(active ? 11 : 5),
          fill: active ? ACCENT : '#fff',
          stroke: active ? '#fff' : ACCENT,
          strokeWidth: this.px(active ? 2 : 1.5)
        })
      );
    }
    if (edge) group.add(new Konva.Circle({ x: attach.point.x, y: attach.point.y, radius: this.px(6), fill: ACCENT, stroke: '#fff', strokeWidth: this.px(2) }));
    this.c.overlayLayer.add(group);
    this.targetFx = group;
    this.targetFxKey = key;
    this.c.drawOverlay();
  }

  clearTargetFx(): void {
    if (!this.targetFx) return;
    this.targetFx.destroy();
    this.targetFx = null;
    this.targetFxKey = '';
    this.c.drawOverlay();
  }

  // Records

  connectorStyle(): Fields {
    const style = this.c.tools.defaults.connector;
    return pick(style as Fields, ['stroke', 'strokeWidth', 'strokeStyle', 'route', 'startCap', 'endCap']);
  }

  connectorZ(fromId: string | null, toId: string | null): { z?: number } {
    const c = this.c;
    const ids = [fromId, toId].filter((id): id is string => id !== null && c.elements.has(id));
    const ends = ids.map((id) => ({ z: c.elements.get(id)!.get('z'), isFrame: c.elements.get(id)!.get('type') === 'frame', rect: c.rectOf(id) }));
    if (ends.every((end) => end.isFrame)) return {};
    const others: { z?: unknown; rect: Rect }[] = [];
    for (const [id, map] of c.elements) {
      if (map.get('type') !== 'frame' || ids.includes(id)) continue;
      const rect = c.frames.frameRectOf(id);
      if (rect) others.push({ z: map.get('z'), rect });
    }
    return connectorZFor(ends, others);
  }

  previewConnectorEl(overrides: Fields): Fields {
    return { id: PREVIEW_ID, type: 'connector', x: 0, y: 0, from: null, to: null, fromAnchor: null, toAnchor: null, ...this.connectorStyle(), ...overrides };
  }

  /** Draws a provisional connector into a preview group (replacing what it held). */
  drawPreview(group: Konva.Group, record: Fields): void {
    group.destroyChildren();
    const node = buildConnectorNode(record, this.c.connectorPoints(record));
    node.listening(false);
    group.add(node);
    this.c.drawOverlay();
  }

  /** Adds a connector in the running transaction; its id. */
  private addConnector(record: Fields): string {
    const from = idOrNull(record.from);
    const to = idOrNull(record.to);
    const input: ElementInput = { type: 'connector', x: 0, y: 0, ...this.connectorStyle(), ...record, ...this.connectorZ(from, to) };
    return insertElement(this.c.doc, input, this.c.localOrigin);
  }

  private atomicWrite<T>(fn: () => T): T {
    let result!: T;
    this.c.history.atomic(() => this.c.transact(() => (result = fn())));
    return result;
  }

  /** A copy of the source's kind and style in `rect` (no text), in the running transaction; "" for kinds without one. */
  spawnSiblingElement(source: WhiteboardElement, rect: Rect): string {
    const c = this.c;
    const textStyle = pick(source, TEXT_STYLE_KEYS);
    let input: ElementInput | null = null;
    if (source.type === 'shape') input = { type: 'shape', ...rect, ...pick(source, SHAPE_COPY_KEYS), ...textStyle };
    else if (source.type === 'note') input = { type: 'note', ...rect, ...pick(source, ['color']), ...textStyle };
    else if (source.type === 'text') input = { type: 'text', text: '', x: rect.x, y: rect.y, ...pick(source, ['width', 'fill']), ...textStyle };
    else if (source.type === 'frame') {
      const names: string[] = [];
      for (const map of c.elements.values()) if (map.get('type') === 'frame' && typeof map.get('name') === 'string') names.push(map.get('name') as string);
      input = { type: 'frame', ...rect, name: nextFrameName(names), ...c.tools.defaults.frame, ...pick(source, ['stroke', 'strokeWidth', 'strokeStyle', 'fill']) };
    }
    return input ? insertElement(c.doc, input, c.localOrigin) : '';
  }

  private chainHeld(): boolean {
    return inputOf(this.c)?.keys.chain != null;
  }

  private openEditorNextFrame(id: string): void {
    if (this.chainHeld()) return;
    inputOf(this.c)?.keys.openEditorSoon(() => {
      if (!this.c.destroyed && this.c.elements.has(id)) inputOf(this.c)?.ops.openTextEditor(id, null);
    });
  }

  // The connector tool

  /** The record of a connector gesture from the target under `point` (or the bare point), with its empty preview group. */
  startConnectorGesture(point: Point): GestureRecord | null {
    const c = this.c;
    if (c.readonly || c.destroyed) return null;
    const target = this.resolveTarget(point, null, null);
    const preview = new Konva.Group({ listening: false });
    return {
      kind: 'connector',
      start: target ? target.attach.point : point,
      press: point,
      fromId: target?.id ?? null,
      fromAnchor: target?.attach.side ?? null,
      fromT: target?.attach.t ?? null,
      preview
    };
  }

  /** The connector's start: its source while the source still exists (a peer may delete it mid-gesture), else a free start. */
  private gestureStart(gesture: GestureRecord): Fields {
    const start = gesture.start as Point;
    const pressed = idOrNull(gesture.fromId);
    const fromId = pressed !== null && this.c.elements.has(pressed) ? pressed : null;
    const out: Fields = { from: fromId, fromAnchor: fromId ? gesture.fromAnchor : null, x1: start.x, y1: start.y };
    if (fromId && typeof gesture.fromT === 'number') out.fromT = gesture.fromT;
    return out;
  }

  private endFields(target: AttachTarget | null, point: Point): Fields {
    if (!target) return { to: null, toAnchor: null, x2: point.x, y2: point.y };
    return { to: target.id, toAnchor: target.attach.side, toT: target.attach.t, x2: target.attach.point.x, y2: target.attach.point.y };
  }

  /** Gesture updates of the connector kinds; false for other gestures. */
  updateGesture(gesture: GestureRecord, point: Point): boolean {
    if (gesture.kind === 'connector') {
      const fromId = idOrNull(gesture.fromId);
      const target = this.resolveTarget(point, fromId, gesture.start as Point);
      if (target) this.showTargetFx(target);
      else this.clearTargetFx();
      const preview = gesture.preview as Konva.Group | undefined;
      if (preview) this.drawPreview(preview, this.previewConnectorEl({ ...this.gestureStart(gesture), ...this.endFields(target, point) }));
      return true;
    }
    if (gesture.kind === 'connect-handle') {
      this.moveConnectHandle(gesture, point);
      return true;
    }
    return false;
  }

  commitConnector(gesture: GestureRecord, ctrl: boolean): void {
    const c = this.c;
    this.clearTargetFx();
    if (c.readonly || c.destroyed) return;
    const start = gesture.start as Point;
    const end = c.scenePointer() ?? start;
    if (distance((gesture.press as Point | undefined) ?? start, end) < this.px(CLICK_THRESHOLD_PX)) return;
    const fromId = idOrNull(gesture.fromId);
    const source = fromId ? c.snapshot(fromId) : null;
    const target = this.resolveTarget(end, fromId, start);
    if (source && !target && !ctrl && c.options.onConnectorDrop) {
      this.openConnectorDrop(gesture, end);
      return;
    }
    if (source && !target) {
      const body = this.bodyRectOf(source.id);
      if (!body) return;
      const made = this.atomicWrite(() => {
        const id = this.spawnSiblingElement(source, centred(end, body));
        if (!id) return '';
        this.addConnector({ ...this.gestureStart(gesture), to: id, toAnchor: null, x1: body.x, y1: body.y, x2: end.x - body.width / 2, y2: end.y - body.height / 2 });
        return id;
      });
      if (made) c.tools.backToSelect(made);
      return;
    }
    if (!source && !target) {
      c.tools.backToSelect();
      return;
    }
    const id = this.atomicWrite(() => this.addConnector({ ...this.gestureStart(gesture), ...this.endFields(target, end), x2: end.x, y2: end.y }));
    c.tools.backToSelect(id);
  }

  // The drop offer

  openConnectorDrop(gesture: GestureRecord, point: Point): void {
    const c = this.c;
    const fromId = idOrNull(gesture.fromId);
    const source = fromId ? c.snapshot(fromId) : null;
    const offer = c.options.onConnectorDrop;
    if (!source || !offer) return;
    this.discardDropPreview();
    const preview = new Konva.Group({ listening: false });
    c.overlayLayer.add(preview);
    this.connectorDrop = { gesture, point, preview };
    this.renderConnectorDropPreview();
    const defaultKind = dropKindOf(source);
    const stage = c.stage;
    offer({ x: point.x * this.scale + stage.x(), y: point.y * this.scale + stage.y(), options: dropOptionsFor(defaultKind), defaultKind });
  }

  renderConnectorDropPreview(): void {
    const drop = this.connectorDrop;
    if (!drop) return;
    this.drawPreview(drop.preview, this.previewConnectorEl({ ...this.gestureStart(drop.gesture), ...this.endFields(null, drop.point) }));
  }

  private discardDropPreview(): void {
    this.connectorDrop?.preview.destroy();
  }

  takeConnectorDrop(): ConnectorDrop | null {
    const drop = this.connectorDrop;
    if (!drop) return null;
    this.connectorDrop = null;
    drop.preview.destroy();
    this.c.drawOverlay();
    this.c.options.onConnectorDrop?.(null);
    return drop;
  }

  /** The screen's picker answered (a kind, or null for none). */
  resolveConnectorDrop(kind: string | null): void {
    this.finishConnectorDrop(kind, true);
  }

  finishConnectorDrop(kind: string | null, select: boolean): void {
    const c = this.c;
    const drop = this.takeConnectorDrop();
    if (!drop) return;
    const fromId = idOrNull(drop.gesture.fromId);
    const source = fromId && !c.destroyed ? c.snapshot(fromId) : null;
    if (!source || c.readonly) {
      if (select) c.tools.backToSelect();
      return;
    }
    const point = drop.point;
    const made = this.atomicWrite(() => {
      const spawned = kind ? this.spawnDropElement(kind, point, source) : '';
      const ends = spawned ? { to: spawned, toAnchor: null, x2: point.x, y2: point.y } : this.endFields(null, point);
      const connector = this.addConnector({ ...this.gestureStart(drop.gesture), ...ends });
      return { spawned, connector };
    });
    if (!select) return;
    c.tools.backToSelect(made.spawned || made.connector);
    if (made.spawned && c.elements.get(made.spawned)?.get('type') === 'note') this.openEditorNextFrame(made.spawned);
  }

  /** The element a drop creates, centred on the drop point, in the running transaction; "" for none. */
  spawnDropElement(kind: string, point: Point, source: WhiteboardElement): string {
    const c = this.c;
    const sameKind = (isShapeKind(kind) && source.type === 'shape') || kind === source.type;
    const body = this.bodyRectOf(source.id);
    if (sameKind && body) {
      const copy = source.type === 'shape' ? ({ ...source, shape: kind } as WhiteboardElement) : source;
      return this.spawnSiblingElement(copy, centred(point, body));
    }
    const defaults = c.tools.defaults;
    if (kind === 'note') {
      const style = defaults.note;
      return insertElement(c.doc, { type: 'note', ...centred(point, DEFAULT_SIZES.note), color: style.color, ...pickTextStyle(style) }, c.localOrigin);
    }
    if (isShapeKind(kind)) return insertElement(c.doc, shapeFromToolStyle(kind, centred(point, DEFAULT_SIZES.shape), defaults.shape), c.localOrigin);
    return '';
  }

  /** Undo or redo: the offer goes and nothing is written, so the step replayed is the user's own. */
  discardConnectorDrop(): void {
    if (this.takeConnectorDrop()) this.c.tools.backToSelect();
  }

  /** A press, a wheel, Escape or a tool change: the connector keeps its free end at the drop point. */
  settleConnectorDrop(select = true): void {
    if (this.connectorDrop) this.finishConnectorDrop(null, select);
    // Leaving the tool: its hover highlight goes too.
    if (!select) this.clearTargetFx();
  }

  // Connect handles

  connectEligibleId(): string | null {
    const c = this.c;
    if (c.readonly || c.destroyed || c.tool !== 'select') return null;
    const ids = c.selection.ids;
    if (ids.size !== 1 || c.selection.holdsSmall) return null;
    const id = [...ids][0];
    const element = c.snapshot(id);
    if (!element || !HANDLE_KINDS.has(element.type) || isMindmapNode(element)) return null;
    return id;
  }

  handleLinks(id: string): boolean {
    return this.c.elements.get(id)?.get('type') !== 'note';
  }

  refreshConnectHandles(): void {
    const id = this.connectEligibleId();
    if (id !== this.connectHandlesId) {
      this.destroyConnectHandles();
      this.hideHoverPreview();
      this.connectHandlesId = id;
      if (id) this.buildConnectHandles(id);
    } else if (id) this.repositionConnectHandles(id);
  }

  buildConnectHandles(id: string): void {
    if (!this.c.attachBoxOf(id)) return;
    for (const side of sides) this.connectHandles.set(side, this.buildConnectHandle(id, side));
    this.repositionConnectHandles(id);
  }

  buildConnectHandle(id: string, side: Side): Konva.Group {
    const px = (v: number) => this.px(v);
    const group = new Konva.Group({ name: HANDLE_NAMES.connect });
    group.setAttr('wbSide', side);
    group.add(new Konva.Circle({ radius: px(HANDLE_HIT_PX), fill: 'rgba(0,0,0,0.001)' }));
    group.add(new Konva.Circle({ name: 'rest', radius: px(5), fill: '#fff', stroke: ACCENT, strokeWidth: px(1.5) }));
    group.add(new Konva.Circle({ name: 'hov', radius: px(11), fill: ACCENT, visible: false }));
    const n = sideDirection(side);
    if (this.handleLinks(id)) {
      group.add(
        new Konva.Arrow({
          name: 'hov',
          points: [-n.x * px(5), -n.y * px(5), n.x * px(5), n.y * px(5)],
          stroke: '#fff',
          fill: '#fff',
          strokeWidth: px(1.6),
          pointerLength: px(4),
          pointerWidth: px(4),
          visible: false,
          listening: false
        })
      );
    } else {
      const plus = new Konva.Group({ name: 'hov', visible: false, listening: false });
      for (const points of [
        [-5, 0, 5, 0],
        [0, -5, 0, 5]
      ])
        plus.add(new Konva.Line({ points: points.map(px), stroke: '#fff', strokeWidth: px(1.8), lineCap: 'round' }));
      group.add(plus);
    }
    group.on('mouseenter', () => {
      this.setHandleHover(group, true);
      this.showHoverPreview(id, side);
    });
    group.on('mouseleave', () => {
      this.setHandleHover(group, false);
      this.hideHoverPreview();
    });
    group.on('pointerdown', (e) => {
      if ((e.evt as PointerEvent).button !== 0) return;
      e.cancelBubble = true;
      this.startConnectDrag(id, side);
    });
    this.c.overlayLayer.add(group);
    return group;
  }

  setHandleHover(handle: Konva.Group, on: boolean): void {
    handle.findOne('.rest')?.visible(!on);
    for (const part of handle.find('.hov')) part.visible(on);
    this.c.drawOverlay();
  }

  /** The handle's place: 28 px beyond the middle of its side, turned with the element. */
  handlePoint(id: string, side: Side): Point | null {
    const box = this.c.attachBoxOf(id);
    if (!box) return null;
    return rotateAbout(offsetPoint(sideMidpoint(box.rect, side), side, this.px(HANDLE_OFFSET_PX)), box.frame);
  }

  /** The outline point a handle's connector leaves from. */
  private handleOutlinePoint(id: string, side: Side): Point | null {
    const box = this.c.attachBoxOf(id);
    return box ? attachmentPoint(this.c.binding.geomOf(id), box.rect, side, 0.5, box.frame) : null;
  }

  repositionConnectHandles(id: string): void {
    const box = this.c.attachBoxOf(id);
    for (const [side, handle] of this.connectHandles) {
      const point = this.handlePoint(id, side);
      if (!point) continue;
      handle.position(point);
      handle.rotation(box?.frame?.rotation ?? 0);
    }
    this.c.drawOverlay();
  }

  destroyConnectHandles(): void {
    for (const handle of this.connectHandles.values()) handle.destroy();
    this.connectHandles.clear();
    this.connectHandlesId = null;
    this.c.drawOverlay();
  }

  /** The board side a rotated element's local side faces. */
  worldSideOf(id: string, side: Side): Side {
    const frame = this.c.attachBoxOf(id)?.frame ?? null;
    return frame ? dominantSide(sideDirection(side, frame)) : side;
  }

  private handleGestureActive(): boolean {
    return this.c.gesture?.kind === 'connect-handle';
  }

  showHoverPreview(id: string, side: Side): void {
    if (this.handleGestureActive()) return;
    const body = this.bodyRectOf(id);
    if (!body) return;
    this.buildOrMovePreview(id, this.spawnRectFor(id, body, this.worldSideOf(id, side)), side, null);
    this.c.stageContainer.style.cursor = 'pointer';
  }

  hideHoverPreview(): void {
    if (this.handleGestureActive()) return;
    this.destroyPreviewNodes();
    this.c.stageContainer.style.cursor = this.c.tools.restingCursor();
  }

  destroyPreviewNodes(): void {
    this.connectGhost?.destroy();
    this.connectGhost = null;
    this.connectGhostLine?.destroy();
    this.connectGhostLine = null;
    this.clearTargetFx();
    this.c.drawOverlay();
  }

  private buildGhost(id: string, rect: Rect): Konva.Node | null {
    const source = this.c.snapshot(id);
    if (!source) return null;
    const copy: Fields = { ...source, id: '__ghost__', x: rect.x, y: rect.y, rotation: 0 };
    if (source.type === 'shape') {
      copy.text = '';
      copy.rich = [];
    } else if (source.type === 'text') {
      copy.text = 'Texte';
      copy.rich = [{ type: 'paragraph', text: 'Texte' }];
    }
    for (const key of Object.keys(copy)) if (key.startsWith('react:')) delete copy[key];
    try {
      const node = buildElementNode(copy as WhiteboardElement, this.c.binding.renderContext());
      node.opacity(0.5);
      node.listening(false);
      node.draggable(false);
      return node;
    } catch {
      return null;
    }
  }

  buildOrMovePreview(id: string, rect: Rect, side: Side, target: AttachTarget | null): void {
    const c = this.c;
    const from = this.handleOutlinePoint(id, side);
    if (target) {
      this.connectGhost?.destroy();
      this.connectGhost = null;
      this.showTargetFx(target);
      const record = this.previewConnectorEl({ from: id, fromAnchor: side, to: target.id, toAnchor: target.attach.side, toT: target.attach.t });
      this.drawGhostLine(record, null);
      return;
    }
    this.clearTargetFx();
    if (this.connectGhost) this.connectGhost.position({ x: rect.x, y: rect.y });
    else {
      this.connectGhost = this.buildGhost(id, rect);
      if (this.connectGhost) c.overlayLayer.add(this.connectGhost as Konva.Group);
    }
    if (!this.handleLinks(id) || !from) {
      this.connectGhostLine?.destroy();
      this.connectGhostLine = null;
    } else {
      const facing = oppositeSide(this.worldSideOf(id, side));
      const to = sideMidpoint(rect, facing);
      this.drawGhostLine(null, [from.x, from.y, to.x, to.y]);
    }
    c.drawOverlay();
  }

  /** The ghost connector: the tool style routed to a target, or a dashed grey line. */
  drawGhostLine(record: Fields | null, points: number[] | null): void {
    this.connectGhostLine?.destroy();
    let node: Konva.Node;
    if (record) {
      node = buildConnectorNode(record, this.c.connectorPoints(record));
    } else {
      node = new Konva.Line({ points: points ?? [], stroke: GHOST_LINE_COLOR, strokeWidth: this.px(1.5), dash: [this.px(6), this.px(4)] });
    }
    node.listening(false);
    this.c.overlayLayer.add(node as Konva.Group);
    this.connectGhostLine = node;
    this.c.drawOverlay();
  }

  startConnectDrag(id: string, side: Side): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const start = c.scenePointer() ?? this.handlePoint(id, side);
    if (!start) return;
    c.beginGesture({ kind: 'connect-handle', start, sourceId: id, anchor: side });
  }

  private moveConnectHandle(gesture: GestureRecord, point: Point): void {
    const id = gesture.sourceId as string;
    const side = gesture.anchor as Side;
    if (distance(point, gesture.start as Point) < this.px(CLICK_THRESHOLD_PX)) return;
    const body = this.bodyRectOf(id);
    if (!body) return;
    const reference = this.handleOutlinePoint(id, side);
    const target = this.handleLinks(id) ? this.resolveTarget(point, id, reference) : null;
    this.buildOrMovePreview(id, centred(point, body), side, target);
  }

  commitConnectHandle(gesture: GestureRecord): void {
    const c = this.c;
    const id = gesture.sourceId as string;
    const side = gesture.anchor as Side;
    const source = c.snapshot(id);
    const body = this.bodyRectOf(id);
    const end = c.scenePointer() ?? (gesture.start as Point);
    if (!source || !body || c.readonly) {
      this.destroyPreviewNodes();
      c.tools.backToSelect();
      return;
    }
    const click = distance(end, gesture.start as Point) < this.px(CLICK_THRESHOLD_PX);
    const worldSide = this.worldSideOf(id, side);
    const place = click ? this.spawnRectFor(id, body, worldSide) : centred(end, body);
    if (!this.handleLinks(id)) {
      this.destroyPreviewNodes();
      this.spawnNoteAt(source, place);
      return;
    }
    const target = click ? null : this.resolveTarget(end, id, this.handleOutlinePoint(id, side));
    this.destroyPreviewNodes();
    const ends = { from: id, fromAnchor: side, x1: body.x, y1: body.y, x2: body.x, y2: body.y };
    const selected = this.atomicWrite(() => {
      if (target) {
        this.addConnector({ ...ends, to: target.id, toAnchor: target.attach.side, toT: target.attach.t });
        return target.id;
      }
      const spawned = this.spawnSiblingElement(source, place);
      if (spawned) this.addConnector({ ...ends, to: spawned, toAnchor: oppositeSide(worldSide) });
      return spawned;
    });
    c.tools.backToSelect(selected || undefined);
  }

  // Spawning beside

  blockerRects(id: string): Rect[] {
    const c = this.c;
    const rects: Rect[] = [];
    for (const [other, map] of c.elements) {
      if (other === id || !BLOCKING.has(map.get('type') as string) || c.mindmapHidden.has(other)) continue;
      const rect = c.nodeBounds(other) ?? c.rectOf(other);
      if (rect) rects.push(rect);
    }
    return rects;
  }

  spawnRectFor(id: string, rect: Rect, side: Side): Rect {
    return placeSibling(rect, side, this.blockerRects(id));
  }

  /** A note beside a note, selected, brought into view, its editor opening. */
  spawnNoteAt(source: WhiteboardElement, rect: Rect): string {
    const c = this.c;
    const id = this.atomicWrite(() => this.spawnSiblingElement(source, rect));
    if (!id) return '';
    c.tools.backToSelect(id);
    c.selection.selectIds([id]);
    this.revealInView(rect);
    this.openEditorNextFrame(id);
    return id;
  }

  spawnNoteBeside(id: string, side: Side): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    const source = c.snapshot(id);
    const rect = source ? c.rectOf(id) : null;
    if (!source || !rect || source.type !== 'note') return false;
    if (c.editingTextId === id) inputOf(c)?.ops.closeEditors();
    return this.spawnNoteAt(source, this.spawnRectFor(id, rect, side)) !== '';
  }

  /** Pans so that the rectangle lies in the view with a margin, animated. */
  revealInView(rect: Box): void {
    const c = this.c;
    const target = panToReveal(c.getViewport(), c.viewSize(), rect, REVEAL_MARGIN_PX);
    if (target) c.view.animateViewport(target);
  }

  /** Escape or a cancelled gesture: ghosts, highlights and previews go. */
  cancelGesture(gesture: GestureRecord): boolean {
    if (gesture.kind !== 'connector' && gesture.kind !== 'connect-handle') return false;
    this.destroyPreviewNodes();
    return true;
  }

  destroy(): void {
    this.connectorDrop?.preview.destroy();
    this.connectorDrop = null;
    this.destroyPreviewNodes();
    this.destroyConnectHandles();
    for (const off of this.offs.splice(0)) off();
  }
}
