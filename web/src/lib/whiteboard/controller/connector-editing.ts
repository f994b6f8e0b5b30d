// Editing one selected connector: a handle on each end (dragged to attach
// the end elsewhere or free it), a handle on each inner segment of an elbow
// route (dragged to bend it; a double click straightens it or opens the
// label), and the one-line label input over the board. Drags draw from
// provisional records and write one undo step at release.

import Konva from 'konva';
import type { Point } from '../geometry/shapes';
import { bendHandles as routeBendHandles, polylineMidpoint, type BendHandle, type RouteResult } from '../connectors/routing';
import { updateElement, type WhiteboardElement } from '../model/document';
import { drawConnector } from '../render/connector-node';
import { connectorLabelStyle } from '../render/connector-style';
import { NODE_NAMES, finiteOr } from '../render/element-base';
import { safeCssColor } from '$lib/editor/marks/css';
import { inkColor, resolveInk } from '../render/appearance';
import { ACCENT, type AttachTarget } from './connectors';
import { HANDLE_NAMES } from './hits';
import type { BoardOperations, GestureRecord } from './operations';
import { CLICK_THRESHOLD_PX } from './tools';
import type { ControllerCore } from './core';
import type { SelectionHooks } from './selection';

export type ConnectorEnd = 'from' | 'to';
export const LABEL_EDITOR_CLASS = 'wb-connector-label-edit';
export const LABEL_PLACEHOLDER = 'Étiquette';
/** Centred on the label's middle, over the board, in the page's sheet colours. */
const LABEL_EDITOR_STYLE = [
  'position:absolute',
  'transform:translate(-50%,-50%)',
  'border:1px solid var(--accent)',
  'border-radius:var(--radius-4)',
  'outline:none',
  'background:var(--surface-sheet)',
  'line-height:1.2',
  'padding:2px 4px',
  'text-align:center',
  'z-index:5',
  'pointer-events:auto'
].join(';');
type Fields = Record<string, unknown>;

const distance = (a: Point, b: Point): number => Math.hypot(a.x - b.x, a.y - b.y);
const idOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const isElbow = (connector: Fields): boolean => connector.route === undefined || connector.route === null || connector.route === 'elbow';

/** The offsets a bend drag gives: the dragged segment moves across itself; under the snap it is straight again. */
export function bendOffsets(startBends: readonly number[], segment: BendHandle, start: Point, point: Point, snap: number): number[] {
  const bends = [...startBends];
  const delta = segment.axis === 'h' ? point.y - start.y : point.x - start.x;
  const value = (bends[segment.bendIndex] ?? 0) + delta;
  bends[segment.bendIndex] = Math.abs(value) < snap ? 0 : value;
  return bends;
}

/** Where a segment handle sits: its segment's middle, pushed along the segment out of the label's way. */
export function bendHandlePlace(segment: BendHandle, labelMid: Point | null, clearance: number): Point {
  if (!labelMid) return segment.mid;
  const gap = distance(segment.mid, labelMid);
  if (gap >= clearance) return segment.mid;
  const push = Math.min(clearance, 0.35 * segment.length);
  if (segment.axis === 'h') return { x: segment.mid.x + (segment.mid.x >= labelMid.x ? push : -push), y: segment.mid.y };
  return { x: segment.mid.x, y: segment.mid.y + (segment.mid.y >= labelMid.y ? push : -push) };
}

/** What editing a drawn connector needs of the board view; the controller passes itself. */
export interface ConnectorEditingHost
  extends Pick<
    ControllerCore,
    'beginGesture' | 'connectorPoints' | 'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'elements' | 'gesture' | 'history' | 'hooks' | 'hostEl' |
    'invalidateBounds' | 'localOrigin' | 'nodes' | 'overlayLayer' | 'readonly' | 'rectOf' | 'scale' | 'scenePointer' | 'snapshot' |
    'stageContainer' | 'tool' | 'transact'
  > {
  readonly connectors: {
    resolveTarget(point: Point, excluded: string | null, reference: Point | null): AttachTarget | null;
    showTargetFx(target: AttachTarget): void;
    clearTargetFx(): void;
  };
  readonly editorLayerEl: HTMLElement | null;
  readonly binding: {
    connectorRouteOf(connector: Record<string, unknown>): RouteResult;
  };
  readonly mindmaps: {
    commitMindmapReendpoint(link: Fields, _end: 'from' | 'to', point: Point): void;
  };
  readonly selection: {
    readonly hooks: SelectionHooks;
    readonly ids: ReadonlySet<string>;
  };
  readonly tools: {
    restingCursor(): string;
  };
}

export class ConnectorEditing {
  endpointHandlesId: string | null = null;
  readonly endpointHandles = new Map<ConnectorEnd, Konva.Group>();
  /** Segment handle groups in segment order, each with its segment in "wbSegment". */
  bendHandles: Konva.Group[] = [];
  labelEditor: HTMLInputElement | null = null;
  labelEditorId: string | null = null;
  private readonly offs: (() => void)[] = [];

  constructor(private readonly c: ConnectorEditingHost) {
    const refresh = () => this.refreshEndpointHandles();
    const changed = (ids: ReadonlySet<string>) => {
      const editing = this.labelEditorId;
      if (editing && ids.has(editing)) {
        const connector = c.snapshot(editing);
        if (!connector) this.closeLabelEditor(false);
        else {
          // A restyle or re-route keeps the drawn label hidden and the input dressed like it.
          this.hideEditedLabel(editing);
          this.syncLabelEditorStyle(editing, connector);
        }
      }
      refresh();
    };
    // Handles are drawn in screen pixels: a new scale builds them again at their new board size.
    const rescaled = () => {
      // A handle being dragged keeps its nodes until the gesture ends.
      if (c.gesture) return refresh();
      this.destroyEndpointHandles();
      this.endpointHandlesId = null;
      refresh();
    };
    c.selection.hooks.refreshed.add(refresh);
    c.hooks.scaleChanged.add(rescaled);
    c.hooks.nodesChanged.add(changed);
    const destroying = () => this.destroy();
    c.hooks.destroying.add(destroying);
    this.offs.push(
      () => c.selection.hooks.refreshed.delete(refresh),
      () => c.hooks.scaleChanged.delete(rescaled),
      () => c.hooks.nodesChanged.delete(changed),
      () => c.hooks.destroying.delete(destroying)
    );
  }

  operations(): Partial<BoardOperations> {
    return {
      commitReendpoint: (gesture, end) => this.commitReendpoint(gesture, end),
      commitBend: (gesture, end) => this.commitBend(gesture, end),
      openLabelEditor: (id) => this.openLabelEditor(id)
    };
  }

  private px(value: number): number {
    return value / (this.c.scale || 1);
  }

  private get connectors() {
    return this.c.connectors;
  }

  // Handles

  selectedConnectorId(): string | null {
    const c = this.c;
    if (c.readonly || c.destroyed || c.tool !== 'select' || c.selection.ids.size !== 1) return null;
    const id = [...c.selection.ids][0];
    return c.elements.get(id)?.get('type') === 'connector' ? id : null;
  }

  refreshEndpointHandles(): void {
    const id = this.selectedConnectorId();
    if (id !== this.endpointHandlesId) {
      this.destroyEndpointHandles();
      this.endpointHandlesId = id;
      if (id) this.buildEndpointHandles(id);
    } else if (id && !this.c.gesture) this.repositionEndpointHandles();
  }

  buildEndpointHandles(id: string): void {
    for (const end of ['from', 'to'] as const) {
      const group = new Konva.Group({ name: HANDLE_NAMES.endpoint });
      group.setAttr('wbEnd', end);
      group.add(new Konva.Circle({ radius: this.px(6), fill: '#fff', stroke: ACCENT, strokeWidth: this.px(2) }));
      group.on('mouseenter', () => (this.c.stageContainer.style.cursor = 'pointer'));
      group.on('mouseleave', () => (this.c.stageContainer.style.cursor = this.c.tools.restingCursor()));
      group.on('pointerdown', (e) => {
        if ((e.evt as PointerEvent).button !== 0) return;
        e.cancelBubble = true;
        this.startReendpoint(id, end);
      });
      this.c.overlayLayer.add(group);
      this.endpointHandles.set(end, group);
    }
    this.repositionEndpointHandles();
  }

  /** Places the handles for the stored connector, or for a provisional record during a drag. */
  repositionEndpointHandles(record?: Fields): void {
    const id = this.endpointHandlesId;
    if (!id) return;
    const connector = record ?? this.c.snapshot(id);
    if (!connector) return;
    const points = this.c.connectorPoints(connector);
    if (points.length < 4) return;
    this.endpointHandles.get('from')?.position({ x: points[0], y: points[1] });
    this.endpointHandles.get('to')?.position({ x: points[points.length - 2], y: points[points.length - 1] });
    this.syncBendHandles(id, connector, points);
    this.c.drawOverlay();
  }

  destroyEndpointHandles(): void {
    for (const handle of this.endpointHandles.values()) handle.destroy();
    this.endpointHandles.clear();
    this.destroyBendHandles();
    this.endpointHandlesId = null;
    this.c.drawOverlay();
  }

  private labelClearance(id: string): number {
    const label = this.c.nodes.get(id)?.findOne(`.${NODE_NAMES.connectorLabel}`);
    const width = label ? label.width() : 0;
    return Math.max(this.px(40), width / 2 + this.px(14));
  }

  syncBendHandles(id: string, connector: Fields, points: readonly number[]): void {
    const segments = isElbow(connector) ? routeBendHandles(points) : [];
    const axes = segments.map((s) => s.axis).join('');
    const current = this.bendHandles.map((h) => (h.getAttr('wbSegment') as BendHandle).axis).join('');
    if (axes !== current || segments.length !== this.bendHandles.length) {
      this.destroyBendHandles();
      this.bendHandles = segments.map((segment) => this.buildBendHandle(id, segment));
    }
    const hasLabel = typeof connector.label === 'string' && connector.label !== '';
    const labelMid = hasLabel ? polylineMidpoint(points) : null;
    const clearance = hasLabel ? this.labelClearance(id) : 0;
    segments.forEach((segment, i) => {
      const handle = this.bendHandles[i];
      handle.setAttr('wbSegment', segment);
      handle.position(bendHandlePlace(segment, labelMid, clearance));
    });
  }

  buildBendHandle(id: string, segment: BendHandle): Konva.Group {
    const horizontal = segment.axis === 'h';
    const w = this.px(horizontal ? 18 : 7);
    const h = this.px(horizontal ? 7 : 18);
    const group = new Konva.Group({ name: HANDLE_NAMES.bend });
    group.setAttr('wbSegment', segment);
    const pad = this.px(4);
    group.add(new Konva.Rect({ x: -w / 2 - pad, y: -h / 2 - pad, width: w + 2 * pad, height: h + 2 * pad, fill: 'rgba(0,0,0,0.001)' }));
    group.add(new Konva.Rect({ x: -w / 2, y: -h / 2, width: w, height: h, cornerRadius: Math.min(w, h) / 2, fill: '#fff', stroke: ACCENT, strokeWidth: this.px(1.5) }));
    group.on('mouseenter', () => (this.c.stageContainer.style.cursor = horizontal ? 'ns-resize' : 'ew-resize'));
    group.on('mouseleave', () => (this.c.stageContainer.style.cursor = this.c.tools.restingCursor()));
    group.on('pointerdown', (e) => {
      if ((e.evt as PointerEvent).button !== 0) return;
      e.cancelBubble = true;
      this.startBend(id, group.getAttr('wbSegment') as BendHandle);
    });
    group.on('dblclick dbltap', (e) => {
      e.cancelBubble = true;
      this.bendHandleDoubleClick(id);
    });
    this.c.overlayLayer.add(group);
    return group;
  }

  destroyBendHandles(): void {
    for (const handle of this.bendHandles) handle.destroy();
    this.bendHandles = [];
  }

  bendHandleDoubleClick(id: string): void {
    const connector = this.c.snapshot(id);
    if (!connector) return;
    if (Array.isArray(connector.bends) && connector.bends.length > 0) this.resetBends(id);
    else this.openLabelEditor(id);
  }

  /** Redraws a connector node from a record (provisional or stored); a selected connector is never culled, so its box waits for the stored shape. */
  private drawRecord(id: string, record: Fields, stored = false): void {
    const node = this.c.nodes.get(id);
    if (!node) return;
    drawConnector(node, record, this.c.connectorPoints(record));
    if (id === this.labelEditorId) this.hideEditedLabel(id);
    if (stored) this.c.invalidateBounds([id]);
    this.c.drawElements();
  }

  private restoreFromDocument(id: string): void {
    const connector = this.c.snapshot(id);
    if (connector) this.drawRecord(id, connector, true);
    this.repositionEndpointHandles();
  }

  // Ends

  startReendpoint(id: string, end: ConnectorEnd): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const start = c.scenePointer();
    if (!start) return;
    c.beginGesture({ kind: 'reendpoint', start, connectorId: id, end });
  }

  /** The reference of the moving end: the other end's element centre, or its free point. */
  otherEndPoint(connector: Fields, end: ConnectorEnd): Point {
    const other = end === 'from' ? 'to' : 'from';
    const otherId = idOrNull(connector[other]);
    const rect = otherId ? this.c.rectOf(otherId) : null;
    if (rect) return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
    return other === 'from' ? { x: finiteOr(connector.x1, 0), y: finiteOr(connector.y1, 0) } : { x: finiteOr(connector.x2, 0), y: finiteOr(connector.y2, 0) };
  }

  /** The fields the moved end gets: attached to the target, or free at the pointer. */
  endPatch(end: ConnectorEnd, point: Point, target: AttachTarget | null): Fields {
    const [x, y] = end === 'from' ? ['x1', 'y1'] : ['x2', 'y2'];
    if (target) return { [end]: target.id, [`${end}Anchor`]: target.attach.side, [`${end}T`]: target.attach.t };
    return { [end]: null, [`${end}Anchor`]: null, [x]: point.x, [y]: point.y };
  }

  private endTarget(connector: Fields, end: ConnectorEnd, point: Point): AttachTarget | null {
    const otherId = idOrNull(connector[end === 'from' ? 'to' : 'from']);
    return this.connectors.resolveTarget(point, otherId, this.otherEndPoint(connector, end));
  }

  moveReendpoint(gesture: GestureRecord, point: Point): void {
    const id = gesture.connectorId as string;
    const connector = this.c.snapshot(id);
    if (!connector) {
      this.connectors.clearTargetFx();
      return;
    }
    const end = gesture.end as ConnectorEnd;
    const target = this.endTarget(connector, end, point);
    if (target) this.connectors.showTargetFx(target);
    else this.connectors.clearTargetFx();
    const record = { ...connector, ...this.endPatch(end, point, target) };
    this.drawRecord(id, record);
    this.repositionEndpointHandles(record);
  }

  commitReendpoint(gesture: GestureRecord, point: Point): void {
    const c = this.c;
    const id = gesture.connectorId as string;
    const end = gesture.end as ConnectorEnd;
    const connector = c.snapshot(id);
    if (!connector) {
      this.connectors.clearTargetFx();
      return;
    }
    if (distance(point, gesture.start as Point) < this.px(CLICK_THRESHOLD_PX) || c.readonly) {
      this.connectors.clearTargetFx();
      this.restoreFromDocument(id);
      return;
    }
    if (connector.mindmap === true) {
      this.connectors.clearTargetFx();
      c.mindmaps.commitMindmapReendpoint(connector, end, point);
      this.restoreFromDocument(id);
      return;
    }
    const target = this.endTarget(connector, end, point);
    this.connectors.clearTargetFx();
    const patch = this.endPatch(end, point, target);
    c.history.atomic(() =>
      c.transact(() => {
        const map = c.elements.get(id);
        if (!map) return;
        for (const [key, value] of Object.entries(patch)) map.set(key, value);
      })
    );
    this.restoreFromDocument(id);
  }

  // Bends

  startBend(id: string, segment: BendHandle): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const connector = c.snapshot(id);
    const start = c.scenePointer();
    if (!connector || !start) return;
    const route = c.binding.connectorRouteOf(connector);
    const stored = Array.isArray(connector.bends) ? connector.bends : [];
    const startBends = routeBendHandles(route.points).map((_, i) => (route.bent ? finiteOr(stored[i], 0) : 0));
    c.beginGesture({ kind: 'bend', start, connectorId: id, segment, startBends, signature: route.signature });
  }

  bendsAt(gesture: GestureRecord, point: Point): number[] {
    return bendOffsets(gesture.startBends as number[], gesture.segment as BendHandle, gesture.start as Point, point, this.px(CLICK_THRESHOLD_PX));
  }

  moveBend(gesture: GestureRecord, point: Point): void {
    const id = gesture.connectorId as string;
    const connector = this.c.snapshot(id);
    if (!connector) return;
    const record = { ...connector, bends: this.bendsAt(gesture, point), bendsSig: gesture.signature };
    this.drawRecord(id, record);
    this.repositionEndpointHandles(record);
  }

  commitBend(gesture: GestureRecord, point: Point): void {
    const c = this.c;
    const id = gesture.connectorId as string;
    const connector = c.snapshot(id);
    if (!connector) return;
    const bends = this.bendsAt(gesture, point);
    const straight = bends.every((b) => b === 0);
    const moved = distance(point, gesture.start as Point) >= this.px(CLICK_THRESHOLD_PX);
    const honoured = straight || c.binding.connectorRouteOf({ ...connector, bends, bendsSig: gesture.signature }).bent;
    if (!moved || !honoured || c.readonly) {
      this.restoreFromDocument(id);
      return;
    }
    c.history.atomic(() => {
      if (straight) this.clearBends(id);
      else updateElement(c.doc, id, { bends, bendsSig: gesture.signature }, c.localOrigin);
    });
    this.restoreFromDocument(id);
  }

  resetBends(id: string): void {
    if (this.c.readonly || this.c.destroyed) return;
    this.c.history.atomic(() => this.clearBends(id));
  }

  clearBends(id: string): void {
    this.c.transact(() => {
      const map = this.c.elements.get(id);
      map?.delete('bends');
      map?.delete('bendsSig');
    });
  }

  /** Gesture updates of the editing kinds; false for other gestures. */
  updateGesture(gesture: GestureRecord, point: Point): boolean {
    if (gesture.kind === 'reendpoint') this.moveReendpoint(gesture, point);
    else if (gesture.kind === 'bend') this.moveBend(gesture, point);
    else return false;
    return true;
  }

  cancelGesture(gesture: GestureRecord): boolean {
    if (gesture.kind !== 'reendpoint' && gesture.kind !== 'bend') return false;
    this.connectors.clearTargetFx();
    this.restoreFromDocument(gesture.connectorId as string);
    return true;
  }

  // Label editor

  hideEditedLabel(id: string): void {
    this.c.nodes.get(id)?.findOne(`.${NODE_NAMES.connectorLabel}`)?.visible(false);
  }

  syncLabelEditorStyle(id: string, connector: WhiteboardElement): void {
    const input = this.labelEditor;
    if (!input || this.labelEditorId !== id) return;
    const style = connectorLabelStyle(connector);
    const s = input.style;
    s.fontSize = `${style.fontSize}px`;
    s.width = `${Math.max(140, Math.round(style.fontSize * 11))}px`;
    s.fontFamily = style.fontFamily;
    s.fontWeight = style.fontWeight === 'bold' ? '700' : '400';
    s.fontStyle = style.fontStyle;
    s.textDecoration = style.strike ? 'line-through' : 'none';
    s.color = safeCssColor(resolveInk(connector.stroke)) ?? inkColor();
  }

  openLabelEditor(id: string): void {
    const c = this.c;
    const layer = c.editorLayerEl;
    const connector = c.snapshot(id);
    if (c.readonly || c.destroyed || !layer || connector?.type !== 'connector') return;
    if (this.labelEditor) this.closeLabelEditor(true);
    const mid = polylineMidpoint(c.connectorPoints(connector));
    const input = document.createElement('input');
    input.type = 'text';
    input.className = LABEL_EDITOR_CLASS;
    input.placeholder = LABEL_PLACEHOLDER;
    input.spellcheck = false;
    input.value = typeof connector.label === 'string' ? connector.label : '';
    input.style.cssText = LABEL_EDITOR_STYLE;
    input.style.left = `${mid.x}px`;
    input.style.top = `${mid.y}px`;
    input.addEventListener('pointerdown', (event) => event.stopPropagation());
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' || event.key === 'Enter') {
        event.preventDefault();
        event.stopPropagation();
        this.closeLabelEditor(event.key === 'Enter');
      }
    });
    input.addEventListener('blur', () => {
      if (this.labelEditor === input) this.closeLabelEditor(true);
    });
    layer.appendChild(input);
    this.labelEditor = input;
    this.labelEditorId = id;
    this.syncLabelEditorStyle(id, connector);
    this.hideEditedLabel(id);
    c.drawElements();
    // At once, so keys typed right after the double click are not board shortcuts; again on
    // the next frame only if the rest of the gesture took the keyboard back, keeping what was typed.
    input.focus();
    input.select();
    globalThis.requestAnimationFrame(() => {
      if (this.labelEditor === input && document.activeElement !== input) input.focus();
    });
  }

  closeLabelEditor(save: boolean): void {
    const c = this.c;
    const input = this.labelEditor;
    const id = this.labelEditorId;
    if (!input || !id) return;
    this.labelEditor = null;
    this.labelEditorId = null;
    const value = input.value.trim();
    input.remove();
    if (!c.destroyed) c.hostEl.focus({ preventScroll: true });
    const connector = c.snapshot(id);
    const current = typeof connector?.label === 'string' ? connector.label : '';
    if (save && connector && !c.readonly && !c.destroyed && value !== current) {
      c.history.atomic(() => updateElement(c.doc, id, { label: value }, c.localOrigin));
    } else if (connector && !c.destroyed) this.drawRecord(id, connector, true);
  }

  destroy(): void {
    this.labelEditor?.remove();
    this.labelEditor = null;
    this.labelEditorId = null;
    this.destroyEndpointHandles();
    for (const off of this.offs.splice(0)) off();
  }
}
