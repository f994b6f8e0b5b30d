// What a creation tool makes with the pointer beyond the shape and frame
// boxes of the tool box: freehand pen and highlighter strokes with their live
// outline, notes from a click (their editor opening next), and the eraser,
// which cuts strokes under its brush and writes the kept pieces at release,
// as one undo step.

import Konva from 'konva';
import type { Point } from '../geometry/shapes';
import { deleteElement, insertElement, strokePressures, type ElementInput, type WhiteboardElement } from '../model/document';
import { buildFreehandNode, freehandOutline } from '../render/element-nodes';
import { splitKeptRuns, splitStrokeForErase, toElementLocal } from '../render/strokes';
import { finiteOr } from '../render/element-base';
import type { ControllerCore } from './core';
import { GUIDE_COLOR } from './guides';
import { inputOf } from './input';
import type { BoardOperations, GestureRecord } from './operations';
import type { EraserSettings } from './tools';
import type { ToolDefaults } from '../tools/defaults';

export type PenStyle = { stroke: unknown; strokeWidth: unknown; highlighter: boolean };

const numbers = (value: unknown): number[] => (Array.isArray(value) ? value.map((v) => finiteOr(v, 0)) : []);

/** Where a brush moving from `from` to `to` is tested: every half radius, both ends included. */
export function brushSamples(from: Point, to: Point, radius: number): Point[] {
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  const n = Math.max(1, Math.ceil(length / (radius / 2)));
  const samples: Point[] = [];
  for (let i = 0; i <= n; i++) samples.push({ x: from.x + ((to.x - from.x) * i) / n, y: from.y + ((to.y - from.y) * i) / n });
  return samples;
}

/**
 * Erases the points of one stroke within `radius` of a sample (in the
 * stroke's own frame); `mask` is true for kept points and is created on the
 * first hit. Object mode erases the whole stroke at its first hit. Returns
 * the mask when something was hit now.
 */
export function eraseStrokePoints(
  stroke: { x?: unknown; y?: unknown; rotation?: unknown; points: readonly number[] },
  samples: readonly Point[],
  radius: number,
  objectMode: boolean,
  mask: boolean[] | null
): boolean[] | null {
  const count = Math.floor(stroke.points.length / 2);
  const r2 = radius * radius;
  let kept = mask;
  let hit = false;
  for (const sample of samples) {
    const local = toElementLocal(sample, stroke);
    for (let i = 0; i < count; i++) {
      if (kept && !kept[i]) continue;
      const dx = stroke.points[2 * i] - local.x;
      const dy = stroke.points[2 * i + 1] - local.y;
      if (dx * dx + dy * dy > r2) continue;
      kept ??= new Array<boolean>(count).fill(true);
      hit = true;
      if (objectMode) {
        kept.fill(false);
        return kept;
      }
      kept[i] = false;
    }
  }
  return hit ? kept : null;
}

/** What the pen, note and eraser tools need of the board view; the controller passes itself. */
export interface CreationHost
  extends Pick<
    ControllerCore,
    'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'elementMap' | 'elements' | 'gesture' | 'history' | 'localOrigin' | 'nodes' |
    'overlayLayer' | 'readonly' | 'rectOf' | 'scale' | 'snapshot' | 'tool' | 'transact'
  > {
  spawnNoteBeside(id: string, side: 'top' | 'right' | 'bottom' | 'left'): boolean;
  readonly moves: {
    rebuildNodesFromDoc(ids: readonly string[]): void;
  };
  readonly selection: {
    readonly ids: ReadonlySet<string>;
  };
  readonly tools: {
    createNote(topLeft: Point): string;
    readonly defaults: ToolDefaults;
    getEraserSettings(): EraserSettings;
  };
}

export class BoardCreation {
  drawPoints: number[] = [];
  drawPressures: number[] | null = null;
  erasing = false;
  eraseLast: Point | null = null;
  eraseAffected = new Map<string, boolean[]>();
  eraseBrush: Konva.Circle | null = null;

  constructor(private readonly c: CreationHost) {}

  private get ops(): BoardOperations | null {
    return inputOf(this.c)?.ops ?? null;
  }

  private get unit(): number {
    const scale = this.c.scale;
    return scale > 0 && Number.isFinite(scale) ? 1 / scale : 1;
  }

  operations(): Partial<BoardOperations> {
    return {
      createNote: (point) => {
        this.createNote(point);
      },
      startPen: (point, event) => this.startPen(point, event),
      commitPen: () => {
        this.commitPen();
      },
      startErase: (point) => this.startErase(point),
      eraseAt: (point) => this.erasePass(point),
      moveEraserBrush: (point) => this.updateEraseBrush(point),
      commitErase: () => this.commitErase(),
      cancelErase: () => this.cancelErase(),
      spawnNoteBesideSelection: (side) => this.spawnNoteBesideSelection(side)
    };
  }

  // Notes

  /** A click with the note tool: a note centred on the point; its editor opens next unless the chain key holds the tool. */
  createNote(point: Point): string {
    const c = this.c;
    const hold = inputOf(c)?.keys.chain ?? null;
    const chained = hold !== null && c.tool !== 'select';
    const id = c.tools.createNote({ x: point.x - 90, y: point.y - 70 });
    if (id && !chained) {
      inputOf(c)?.keys.openEditorSoon(() => {
        if (!c.destroyed && c.elements.has(id)) this.ops?.openTextEditor(id, null);
      });
    }
    return id;
  }

  /** Tab and Ctrl+Enter on one selected note: a copy beside it, through the connectors' sibling placement. */
  spawnNoteBesideSelection(side: 'right' | 'below'): boolean {
    const c = this.c;
    if (c.selection.ids.size !== 1) return false;
    const id = [...c.selection.ids][0];
    if (c.elementMap(id)?.get('type') !== 'note') return false;
    return c.spawnNoteBeside(id, side === 'below' ? 'bottom' : 'right');
  }

  // Pen and highlighter

  penStyle(): PenStyle {
    const defaults = this.c.tools.defaults;
    if (this.c.tool === 'highlighter') return { stroke: defaults.highlighter.stroke, strokeWidth: defaults.highlighter.strokeWidth, highlighter: true };
    return { stroke: defaults.draw.stroke, strokeWidth: defaults.draw.strokeWidth, highlighter: false };
  }

  /** The record of a pen gesture from `point`, its preview built (the gesture state shows it). */
  startPen(point: Point, event: PointerEvent): GestureRecord | null {
    const c = this.c;
    if (c.readonly || c.destroyed) return null;
    this.drawPoints = [point.x, point.y];
    const stylus = c.tool === 'pen' && event.pointerType === 'pen';
    this.drawPressures = stylus ? [typeof event.pressure === 'number' ? event.pressure : 0.5] : null;
    const preview = buildFreehandNode(this.penStyle(), [0, 0], this.drawPressures, point);
    preview.listening(false);
    return { kind: 'pen', start: point, preview };
  }

  updatePen(gesture: GestureRecord, point: Point, pressure: number): void {
    const start = gesture.start as Point;
    this.drawPoints.push(point.x, point.y);
    this.drawPressures?.push(pressure);
    const style = this.penStyle();
    const local = this.drawPoints.map((value, i) => value - (i % 2 === 0 ? start.x : start.y));
    const size = Math.max(0.5, finiteOr(style.strokeWidth, 4));
    (gesture.preview as Konva.Line | undefined)?.points(freehandOutline(local, size, { pressures: this.drawPressures, highlighter: style.highlighter }));
    this.c.drawOverlay();
  }

  /** The release: a stroke of two points or more, placed at its first point; the tool stays. */
  commitPen(): string {
    const c = this.c;
    const points = this.drawPoints;
    const pressures = this.drawPressures;
    this.drawPoints = [];
    this.drawPressures = null;
    if (c.readonly || c.destroyed || points.length < 4) return '';
    const [x, y] = points;
    const style = this.penStyle();
    const element: ElementInput = {
      type: 'draw',
      x,
      y,
      points: points.map((value, i) => value - (i % 2 === 0 ? x : y)),
      stroke: style.stroke,
      strokeWidth: style.strokeWidth
    };
    if (style.highlighter) element.highlighter = true;
    if (pressures && pressures.length * 2 === points.length) element.pressures = pressures;
    let id = '';
    c.history.atomic(() => {
      id = insertElement(c.doc, element, c.localOrigin);
    });
    return id;
  }

  // Eraser

  private eraserSettings(): { radius: number; objectMode: boolean } {
    const settings = this.c.tools.getEraserSettings();
    return { radius: settings.radius > 0 ? settings.radius : 16, objectMode: settings.mode === 'object' };
  }

  updateEraseBrush(point: Point): void {
    const c = this.c;
    if (c.destroyed) return;
    const u = this.unit;
    const radius = this.eraserSettings().radius;
    if (!this.eraseBrush) {
      this.eraseBrush = new Konva.Circle({ fill: 'rgba(229,64,122,0.08)', stroke: GUIDE_COLOR, listening: false, name: 'wb-eraser-brush' });
      c.overlayLayer.add(this.eraseBrush);
    }
    this.eraseBrush.setAttrs({ x: point.x, y: point.y, radius, strokeWidth: u, dash: [4 * u, 3 * u] });
    c.drawOverlay();
  }

  /** Leaving the eraser: the brush goes and the pass forgets what it touched. */
  clearEraseBrush(): void {
    this.eraseBrush?.destroy();
    this.eraseBrush = null;
    if (this.eraseAffected.size > 0) this.cancelErase();
    this.erasing = false;
    this.eraseLast = null;
    this.c.drawOverlay();
  }

  startErase(point: Point): void {
    if (this.c.readonly) return;
    this.erasing = true;
    this.eraseAffected = new Map();
    this.eraseLast = null;
    this.updateEraseBrush(point);
    this.erasePass(point);
  }

  /** Erases what the brush crossed since the last pass; strokes show their kept pieces, nothing is written yet. */
  erasePass(point: Point): void {
    const c = this.c;
    if (!this.erasing || c.destroyed) return;
    const { radius, objectMode } = this.eraserSettings();
    const from = this.eraseLast ?? point;
    this.eraseLast = point;
    const samples = brushSamples(from, point, radius);
    const reach = {
      left: Math.min(from.x, point.x) - radius,
      right: Math.max(from.x, point.x) + radius,
      top: Math.min(from.y, point.y) - radius,
      bottom: Math.max(from.y, point.y) + radius
    };
    let hit = false;
    for (const [id, map] of c.elements) {
      if (map.get('type') !== 'draw' || map.get('locked') === true) continue;
      const previous = this.eraseAffected.get(id) ?? null;
      if (previous && previous.every((kept) => !kept)) continue;
      const points = numbers(map.get('points'));
      if (points.length < 4) continue;
      // Strokes whose box the brush's path cannot reach are skipped before any point is tested.
      const box = c.rectOf(id);
      if (box && (box.x > reach.right || box.x + box.width < reach.left || box.y > reach.bottom || box.y + box.height < reach.top)) continue;
      const mask = eraseStrokePoints({ x: map.get('x'), y: map.get('y'), rotation: map.get('rotation'), points }, samples, radius, objectMode, previous);
      if (!mask) continue;
      this.eraseAffected.set(id, mask);
      const element = c.snapshot(id);
      if (element) this.renderDrawPreview(id, mask, element);
      hit = true;
    }
    if (hit) c.drawElements();
  }

  /** The stroke's node shows only its kept runs while the eraser is down. */
  renderDrawPreview(id: string, mask: readonly boolean[], element: WhiteboardElement): void {
    const node = this.c.nodes.get(id);
    if (!node) return;
    node.destroyChildren();
    for (const run of splitKeptRuns(numbers(element.points), mask, strokePressures(element) ?? undefined)) {
      const piece = buildFreehandNode(element as Record<string, unknown>, run.points, run.pressures, run.offset);
      piece.listening(false);
      node.add(piece);
    }
  }

  /** The release: each touched stroke gives way to one stroke per kept run, in one undo step. */
  commitErase(): void {
    const c = this.c;
    this.erasing = false;
    this.eraseLast = null;
    const affected = this.eraseAffected;
    this.eraseAffected = new Map();
    if (affected.size === 0 || c.readonly || c.destroyed) return;
    c.history.atomic(() =>
      c.transact(() => {
        for (const [id, mask] of affected) {
          const element = c.snapshot(id);
          if (!element) continue;
          const pieces = splitStrokeForErase(element as Record<string, unknown>, numbers(element.points), mask, strokePressures(element) ?? undefined);
          deleteElement(c.doc, id, c.localOrigin);
          for (const piece of pieces) {
            const record: ElementInput = { type: 'draw', x: piece.x, y: piece.y, points: piece.points, stroke: element.stroke, strokeWidth: element.strokeWidth, z: element.z };
            if (piece.rotation !== 0) record.rotation = piece.rotation;
            if (piece.pressures) record.pressures = piece.pressures;
            for (const key of ['highlighter', 'opacity', 'groupId'] as const) if (element[key] !== undefined) record[key] = element[key];
            insertElement(c.doc, record, c.localOrigin);
          }
        }
      })
    );
  }

  /** Escape while erasing: the touched strokes are drawn whole again; nothing was written. */
  cancelErase(): void {
    const touched = [...this.eraseAffected.keys()];
    this.erasing = false;
    this.eraseLast = null;
    this.eraseAffected = new Map();
    this.c.moves.rebuildNodesFromDoc(touched);
  }
}
