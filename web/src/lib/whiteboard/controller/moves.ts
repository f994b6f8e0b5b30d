// Moving, resizing and turning the selection: each drag step with its axis
// lock and snapping (guides drawn), the live position writes that let the
// other participants watch a move, the arrow-key nudges gathered into one
// undo step, the snapping and minimum sizes of the resize frame, the size
// label, upright notes, frames and tables, and the rotate zones at the
// frame's corners with the rotate gesture they start.

import Konva from 'konva';
import type { Box as KonvaBox } from 'konva/lib/shapes/Transformer';
import { batched } from '../render/node-batch';
import {
  alignmentLines,
  gridStepForScale,
  nextGridOffset,
  snapMove,
  snapResize,
  type AlignmentSet,
  type ResizeEdges
} from '../geometry/snapping';
import { lockToMajorAxis, rotateCursor, unionRect, type LastDuplication } from '../geometry/viewport';
import type { Rect } from '../geometry/outlines';
import type { Point } from '../geometry/shapes';
import { updateElement, type WhiteboardElement } from '../model/document';
import { DEFAULT_CARD_SIZE, MIN_CARD_SIZE, type Box } from '../render/appearance';
import { relayoutCardLive } from '../render/card-nodes';
import { sizeOr } from '../render/element-base';
import type { ControllerCore } from './core';
import { GuideLayer } from './guides';
import { HANDLE_NAMES } from './hits';
import { inputOf } from './input';
import type { BoardOperations, DragState, GestureRecord } from './operations';
import type { RenderContext } from '../render/element-nodes';
import type { SelectionHooks } from './selection';
import type { ConnectorIndex } from '../model/connector-index';

/** Live position writes of a drag or a nudge run come at most this often (ms). */
export const LIVE_WRITE_MS = 45;
/**
 * Past this many moved elements the live writes are spaced in proportion:
 * each one costs this view a frame, every peer a rebuild of as many patches,
 * and leaves two replaced coordinates per element in the board's history,
 * which every later opening of the board reads again. Nor does one write
 * hold more places than this: a round of them goes out in turns, one a
 * step, so that no frame of the drag pays for every element. The drop (the
 * end of a nudge run) still writes the final places at once.
 */
export const LIVE_WRITE_ELEMENTS = 300;
const liveWriteDue = (sinceLast: number, moved: number): boolean => sinceLast > LIVE_WRITE_MS * Math.max(1, moved / LIVE_WRITE_ELEMENTS);

/**
 * The live writes of one drag or nudge run: when a round is due, and its
 * next turn of ids. A round of many is spread over the steps until the next
 * one is due, in proportion to the time since the last step: as many places
 * a step at 60 frames a second as a frame can bear, never more than
 * LIVE_WRITE_ELEMENTS.
 */
class LiveWriteRounds {
  private started = -Infinity;
  private lastStep = -Infinity;
  private left: string[] = [];

  /** The ids whose places go out at this step (none between rounds). */
  turn(ids: Iterable<string>, count: number, time: number): string[] {
    // The first step of a run counts as a frame's.
    const sinceStep = Number.isFinite(this.lastStep) ? time - this.lastStep : 1000 / 60;
    this.lastStep = time;
    if (this.left.length === 0) {
      if (!liveWriteDue(time - this.started, count)) return [];
      this.started = time;
      this.left = [...ids];
    }
    const size = Math.min(LIVE_WRITE_ELEMENTS, Math.max(1, Math.ceil((LIVE_WRITE_ELEMENTS * sinceStep) / LIVE_WRITE_MS)));
    const turn = this.left.slice(0, size);
    this.left = this.left.slice(size);
    return turn;
  }

  reset(): void {
    this.started = -Infinity;
    this.lastStep = -Infinity;
    this.left = [];
  }
}
/** A nudge run ends, as one undo step, this long after the last arrow key (ms). */
export const NUDGE_IDLE_MS = 500;
/** Snapping reaches this far, in view pixels. */
export const SNAP_PX = 6;
export const ROTATE_ZONE_RADIUS_PX = 13;
export const ROTATE_ZONE_OFFSET_PX = 14;
const ROTATE_STEP = 5;
const ROTATE_STEP_SHIFT = 15;
const UPRIGHT: ReadonlySet<string> = new Set(['note', 'frame', 'table']);
const CORNER_NAMES = ['top-left', 'top-right', 'bottom-right', 'bottom-left'] as const;

type SnapContext = { union: Rect | null; lines: AlignmentSet; rects: Rect[] };
/** A connector both of whose ends a drag moves: its node where the drag found it, and the first piece it was drawn with then. */
type RigidConnector = { node: Konva.Group; start: Point; drawn: Konva.Node | undefined };
/**
 * What each step of a drag reads of its own nodes: the grabbed one and the
 * ends of the connectors routed again. The others (and the connectors
 * carried whole) may stay behind while the drag is drawn from pictures.
 */
type StepReads = { read: ReadonlySet<string>; behind: ReadonlySet<string> };
type RotateItem = { id: string; node: Konva.Node; x: number; y: number; rotation: number };
export type RotateGesture = {
  kind: 'rotate';
  start: Point;
  pivot: Point;
  startAngle: number;
  cursorAngle: number;
  items: RotateItem[];
};

const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const sameIds = (a: ReadonlySet<string>, b: readonly string[]): boolean => a.size === b.length && b.every((id) => a.has(id));

/** What moving, resizing and turning need of the board view; the controller passes itself. */
export interface MovesHost
  extends Pick<
    ControllerCore,
    'activeDragIds' | 'clearDragging' | 'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'elementMap' | 'elements' | 'elementsLayer' |
    'beginGesture' | 'gesture' | 'getViewport' | 'history' | 'hooks' | 'invalidateBounds' | 'boundsMoved' | 'localOrigin' | 'mindmapHidden' | 'nodeBounds' | 'nodes' | 'overlayLayer' |
    'readonly' | 'recomputeConnectors' | 'rectOf' | 'scale' | 'scenePointer' | 'setDragging' | 'snapshot' | 'stage' | 'stageContainer' |
    'transact' | 'transformer'
  > {
  readonly connectorIndex: ConnectorIndex;
  cloneFromSnapshots(records: readonly WhiteboardElement[], dx: number, dy: number): string[];
  notifyLocked(count: number): void;
  restack(): void;
  readonly binding: {
    rebuildNode(id: string, draw?: boolean): void;
    renderContext(): RenderContext;
  };
  readonly commands: {
    lastDuplicate: LastDuplication | null;
  };
  readonly frames: {
    followDrag(dx: number, dy: number): void;
    writeFollowedEndsLive(): void;
  };
  readonly selection: {
    readonly hooks: SelectionHooks;
    readonly ids: ReadonlySet<string>;
    refreshGroupFocusFrame(): void;
    refreshTransformer(): void;
    moveFrame(dx: number, dy: number): void;
    heldBox(): { box: Rect } | null;
    /** The frame is a stand-in moved by the offset: it reads none of the framed nodes. */
    readonly frameHeld: boolean;
    readonly rotateAllowed: boolean;
    /** The frame holds something a few pixels wide on screen: no turning is offered. */
    readonly holdsSmall: boolean;
    select(id: string, additive?: boolean): void;
    selectIds(ids: Iterable<string>): void;
    snapshots(): WhiteboardElement[];
  };
  readonly view: {
    readonly culledIds: ReadonlySet<string>;
  };
}

export class BoardMoves {
  readonly guides: GuideLayer;
  private readonly snapContexts = new WeakMap<DragState, SnapContext>();
  /** The connectors each drag carries whole, found at its first step and put back on their routes after it. */
  private readonly rigidConnectors = new WeakMap<DragState, Map<string, RigidConnector>>();
  private readonly stepReads = new WeakMap<DragState, StepReads>();
  /** The connectors the running drag carries whole, while it runs. */
  private carriedWhole: Map<string, RigidConnector> | null = null;
  /** The drag and offset its nodes that stay behind are to be put at. */
  private behind: { drag: DragState; dx: number; dy: number } | null = null;
  private readonly dragWrites = new LiveWriteRounds();
  resizeGuideLines: AlignmentSet | null = null;
  rotateZones: Konva.Group[] = [];
  /** Where the held frame stood when the rotate zones were last placed. */
  private zonesHeldAt: Point | null = null;
  nudgeIds: Set<string> | null = null;
  private nudgeTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly nudgeWrites = new LiveWriteRounds();
  /** How far the running nudge run has moved its elements (the frames' free connector ends follow it). */
  private nudgeOffset = { x: 0, y: 0 };
  /** True while an Alt-copy hands the drag over to the copies. */
  duplicatingDrag = false;
  /** The sources and copies of the Alt-copy being dragged. */
  pendingDuplicate: { sourceIds: string[]; cloneIds: string[] } | null = null;
  private readonly offs: (() => void)[] = [];

  constructor(private readonly c: MovesHost) {
    this.guides = new GuideLayer(c);
    const refreshZones = () => this.refreshRotateZones();
    c.selection.hooks.refreshed.add(refreshZones);
    c.hooks.scaleChanged.add(refreshZones);
    const destroying = () => this.destroy();
    c.hooks.destroying.add(destroying);
    // A change under the drag may draw a connector it carries whole again: that one leaves the drag's offset at once, not at the next step.
    const changed = () => {
      if (this.carriedWhole) this.releaseRedrawn(this.carriedWhole);
    };
    c.hooks.nodesChanged.add(changed);
    this.offs.push(
      () => c.selection.hooks.refreshed.delete(refreshZones),
      () => c.hooks.scaleChanged.delete(refreshZones),
      () => c.hooks.destroying.delete(destroying),
      () => c.hooks.nodesChanged.delete(changed)
    );
    c.transformer.boundBoxFunc((oldBox, newBox) => this.limitResizeBox(oldBox, this.snapResizeBox(oldBox, newBox)));
  }

  private get ops(): BoardOperations | null {
    return inputOf(this.c)?.ops ?? null;
  }

  private get ctrlDown(): boolean {
    return inputOf(this.c)?.keys.ctrl ?? false;
  }

  private get unit(): number {
    const scale = this.c.scale;
    return scale > 0 && Number.isFinite(scale) ? 1 / scale : 1;
  }

  /** The operations of this module, for the input dispatch. */
  operations(): Partial<BoardOperations> {
    return {
      // What the drag carries is known before the grabbed node first moves: the canvas may still show every node where it starts.
      dragStarted: (drag) => void this.rigidOf(drag),
      dragStep: (drag) => this.applyElementDragStep(drag),
      commitDragPositions: (drag) => {
        this.placeBehind();
        this.writePositions(drag.starts.keys());
      },
      afterDrag: (drag, cancelled) => this.afterDrag(drag, cancelled),
      startCopyDrag: (node, id) => this.startDuplicateDrag(node, id),
      prepareResizeSnap: () => this.prepareResizeSnap(),
      transformLive: (nodes) => this.transformLive(nodes),
      endResizeGuides: () => this.endResizeGuides(),
      restoreNodes: (ids) => this.rebuildNodesFromDoc(ids),
      commitRotate: (gesture) => this.commitRotate(gesture as RotateGesture),
      nudge: (event, dx, dy) => this.nudgeSelection(event, dx, dy),
      finishNudge: () => this.finishNudge(),
      nudging: () => this.nudgeIds !== null
    };
  }

  // Snap targets

  /** Rectangles of everything a move or resize may snap to: not excluded, drawn now, not a connector or a stroke. */
  alignmentRects(excluded: ReadonlySet<string>): Rect[] {
    const c = this.c;
    const rects: Rect[] = [];
    for (const [id, map] of c.elements) {
      if (excluded.has(id) || c.view.culledIds.has(id) || c.mindmapHidden.has(id)) continue;
      const type = map.get('type');
      if (type === 'connector' || type === 'draw') continue;
      const rect = c.rectOf(id);
      if (rect) rects.push(rect);
    }
    return rects;
  }

  /** The union of the moved nodes where the drag found them (the grabbed one has already left its start). */
  dragUnionRect(drag: DragState): Rect | null {
    const rects: Rect[] = [];
    for (const [id, start] of drag.starts) {
      // The boxes the view keeps: measuring each moved node again held up a large drag's first step.
      const rect = this.c.nodeBounds(id) ?? this.c.rectOf(id);
      const node = this.c.nodes.get(id);
      if (!rect || !node) continue;
      rects.push({ ...rect, x: rect.x + start.x - node.x(), y: rect.y + start.y - node.y() });
    }
    return unionRect(rects);
  }

  private snapContext(drag: DragState): SnapContext {
    let context = this.snapContexts.get(drag);
    if (!context) {
      const rects = this.alignmentRects(drag.ids);
      context = { union: this.dragUnionRect(drag), lines: alignmentLines(rects), rects };
      this.snapContexts.set(drag, context);
    }
    return context;
  }

  // Dragging

  /** Places every moved node at its start plus the pointer's offset, locked to one axis with Shift and snapped unless Ctrl is held. */
  applyElementDragStep(drag: DragState): void {
    const c = this.c;
    const start = drag.starts.get(drag.id);
    if (!start || c.destroyed) return;
    let dx = drag.raw.x - start.x;
    let dy = drag.raw.y - start.y;
    let fixedAxis: 'x' | 'y' | null = null;
    if (drag.shift) ({ dx, dy, fixedAxis } = lockToMajorAxis(dx, dy));
    const snap = this.moveSnapOffset(drag, dx, dy, fixedAxis);
    dx += snap.dx;
    dy += snap.dy;
    const rigid = this.rigidOf(drag);
    const turn = this.dragWrites.turn(drag.starts.keys(), drag.starts.size, now());
    // Drawn from its pictures, the step moves only the nodes it reads or writes; the others follow when anything needs them.
    const reads = c.elementsLayer.carriesPictures && c.selection.frameHeld ? this.readsOf(drag, rigid) : null;
    if (reads) {
      this.behind = { drag, dx, dy };
      batched(() => {
        for (const id of reads.read) this.place(drag, id, dx, dy);
        for (const id of turn) this.place(drag, id, dx, dy);
      });
      c.elementsLayer.lagBehind(
        reads.behind,
        () => this.placeBehind(),
        (id) => this.placeOf(drag, rigid, id, dx, dy)
      );
    } else {
      this.behind = null;
      c.elementsLayer.lagBehind(null);
      this.placeAll(drag, rigid, dx, dy);
    }
    c.elementsLayer.carryTo(dx, dy);
    c.selection.moveFrame(dx, dy);
    this.afterMoveStep(drag.ids, rigid, true);
    if (turn.length > 0) this.writePositions(turn);
    c.drawElements();
  }

  /** Where the drag puts a moved node or a connector it carries whole. */
  private placeOf(drag: DragState, rigid: ReadonlyMap<string, RigidConnector>, id: string, dx: number, dy: number): Point | null {
    const from = drag.starts.get(id) ?? rigid.get(id)?.start;
    return from ? { x: from.x + dx, y: from.y + dy } : null;
  }

  private place(drag: DragState, id: string, dx: number, dy: number): void {
    const from = drag.starts.get(id);
    if (from) this.c.nodes.get(id)?.position({ x: from.x + dx, y: from.y + dy });
  }

  /** Every moved node, and the connectors carried whole, at its start plus the offset. */
  private placeAll(drag: DragState, rigid: Map<string, RigidConnector>, dx: number, dy: number): void {
    const c = this.c;
    batched(() => {
      for (const [id, from] of drag.starts) c.nodes.get(id)?.position({ x: from.x + dx, y: from.y + dy });
      this.releaseRedrawn(rigid);
      for (const carried of rigid.values()) carried.node.position({ x: carried.start.x + dx, y: carried.start.y + dy });
    });
  }

  /** Connectors carried whole and drawn again meanwhile (a peer's change): routed as the others from now on. */
  private releaseRedrawn(rigid: Map<string, RigidConnector>): void {
    const c = this.c;
    for (const [id, carried] of rigid) {
      // Drawn again, its line is where its ends are, from its own place.
      if (c.nodes.get(id) === carried.node && carried.node.getChildren()[0] === carried.drawn) continue;
      rigid.delete(id);
      c.elementsLayer.uncarry(carried.node);
    }
  }

  /** The nodes the drag left behind go where its last step put the others. */
  placeBehind(): void {
    const behind = this.behind;
    this.behind = null;
    if (!behind) return;
    this.c.elementsLayer.lagBehind(null);
    const rigid = this.rigidConnectors.get(behind.drag);
    this.placeAll(behind.drag, rigid ?? new Map(), behind.dx, behind.dy);
  }

  private readsOf(drag: DragState, rigid: ReadonlyMap<string, RigidConnector>): StepReads {
    let reads = this.stepReads.get(drag);
    if (!reads) {
      const c = this.c;
      const read = new Set<string>([drag.id]);
      for (const id of c.connectorIndex.affectedBy(drag.starts.keys())) {
        if (rigid.has(id)) continue;
        const ends = c.connectorIndex.ends.get(id);
        for (const end of [ends?.from, ends?.to]) if (typeof end === 'string' && drag.starts.has(end)) read.add(end);
      }
      const behind = new Set<string>([...drag.starts.keys(), ...rigid.keys()].filter((id) => !read.has(id)));
      reads = { read, behind };
      this.stepReads.set(drag, reads);
    }
    return reads;
  }

  /** What snapping adds to a drag offset; draws the guides it reports. */
  moveSnapOffset(drag: DragState, dx: number, dy: number, fixedAxis: 'x' | 'y' | null): { dx: number; dy: number } {
    const context = this.snapContext(drag);
    if (this.ctrlDown || drag.ctrl || !context.union) {
      this.guides.clearGuides();
      return { dx: 0, dy: 0 };
    }
    const moved = { ...context.union, x: context.union.x + dx, y: context.union.y + dy };
    const result = snapMove(moved, context.lines, gridStepForScale(this.c.scale), SNAP_PX * this.unit, { fixedAxis, spacingRects: context.rects });
    this.guides.drawGuides(result.guidesV, result.guidesH, result.spacing);
    return { dx: result.dx, dy: result.dy };
  }

  /**
   * The connectors whose two ends this drag moves, without bends of their
   * own: moved together, their ends keep their places on each other, so the
   * route each step would find is the same one moved by the drag's offset.
   * They are moved whole, and routed again once the drag lets go.
   */
  private rigidOf(drag: DragState): Map<string, RigidConnector> {
    const c = this.c;
    let rigid = this.rigidConnectors.get(drag);
    if (rigid) return rigid;
    rigid = new Map();
    for (const id of c.connectorIndex.affectedBy(drag.starts.keys())) {
      const ends = c.connectorIndex.ends.get(id);
      const bends = c.elementMap(id)?.get('bends');
      const node = c.nodes.get(id);
      if (!ends || ends.from === null || ends.to === null || !drag.starts.has(ends.from) || !drag.starts.has(ends.to)) continue;
      if (!node || (Array.isArray(bends) && bends.length > 0)) continue;
      rigid.set(id, { node, start: { x: node.x(), y: node.y() }, drawn: node.getChildren()[0] });
    }
    this.rigidConnectors.set(drag, rigid);
    this.carriedWhole = rigid;
    // Drawn as pictures moved by the drag's offset, where drawing them is slow.
    const carried = [...drag.starts.keys()].map((id) => c.nodes.get(id)).filter((node) => node !== undefined);
    c.elementsLayer.carry([...carried, ...[...rigid.values()].map((entry) => entry.node)]);
    return rigid;
  }

  /**
   * Connectors carried whole by a drag, at its end: each one still carried
   * (one drawn again meanwhile was let go, see `releaseRedrawn`) had both
   * ends moved by the drag's offset as itself, so the route found again
   * would be the line it shows, moved; dropped, it keeps that line where
   * the drag carried it. A cancelled drag's restore from the document
   * routes them again where their ends go back.
   */
  private settleRigidConnectors(drag: DragState): void {
    const rigid = this.rigidConnectors.get(drag);
    this.rigidConnectors.delete(drag);
    if (this.carriedWhole === rigid) this.carriedWhole = null;
    this.c.elementsLayer.endCarry();
  }

  /**
   * Connectors, handles, marks and open editors follow moved nodes (those
   * carried whole are moved already); `onlyMoved`: the nodes only changed
   * place, and their boxes follow them unmeasured.
   */
  private afterMoveStep(ids: ReadonlySet<string>, carried: ReadonlyMap<string, RigidConnector> = new Map(), onlyMoved = false): void {
    const c = this.c;
    if (onlyMoved) c.boundsMoved();
    else c.invalidateBounds(ids);
    if (carried.size > 0) {
      const routed = [...c.connectorIndex.affectedBy(ids)].filter((id) => !carried.has(id));
      c.recomputeConnectors(routed);
    } else c.recomputeConnectors(ids);
    this.refreshRotateZones(onlyMoved);
    c.selection.refreshGroupFocusFrame();
    this.movedLive(ids);
    this.ops?.placeEditors();
  }

  /** The document observer redraws nothing for this view's own live moves: what is drawn over the nodes follows here. */
  private movedLive(ids: ReadonlySet<string>): void {
    for (const hook of [...this.c.hooks.nodesMoved]) hook(ids);
  }

  /**
   * Writes where the nodes of these ids stand now, in one transaction, and
   * only what changed: a coordinate written again as it was would still go
   * to every peer and into the history (a drag along one axis, a pause).
   */
  writePositions(ids: Iterable<string>): void {
    const c = this.c;
    if (c.destroyed) return;
    c.transact(() => {
      for (const id of ids) {
        const node = c.nodes.get(id);
        const map = c.elements.get(id);
        if (!node || !map || node.getAttr('wbType') === 'connector') continue;
        const x = node.x();
        const y = node.y();
        if (map.get('x') !== x) map.set('x', x);
        if (map.get('y') !== y) map.set('y', y);
      }
      c.frames.writeFollowedEndsLive();
    });
  }

  afterDrag(drag: DragState, cancelled: boolean): void {
    this.settleRigidConnectors(drag);
    this.guides.clearGuides();
    this.dragWrites.reset();
    // A dropped Alt-copy is the last duplicate: Ctrl+D repeats its offset.
    if (this.pendingDuplicate && !cancelled) this.c.commands.lastDuplicate = this.pendingDuplicate;
    this.pendingDuplicate = null;
    this.refreshRotateZones();
  }

  /**
   * Alt at the start of a drag: the unlocked selection is copied in place in
   * a new undo step, and the pointer goes on dragging the copies, so the
   * sources stay where they were.
   */
  startDuplicateDrag(node: Konva.Group, id: string): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    if (!c.selection.ids.has(id)) c.selection.select(id);
    const picked = c.selection.snapshots().filter((element) => element.locked !== true);
    const ids = new Set(picked.map((element) => element.id));
    // A mind-map link comes along only with both of its ends.
    const records = picked.filter((element) => element.type !== 'connector' || element.mindmap !== true || (ids.has(String(element.from)) && ids.has(String(element.to))));
    const grabbedAt = records.findIndex((element) => element.id === id);
    const source = c.snapshot(id);
    c.history.begin();
    const clones = c.cloneFromSnapshots(records, 0, 0);
    this.duplicatingDrag = true;
    try {
      node.stopDrag();
      if (source) node.position({ x: Number(source.x) || 0, y: Number(source.y) || 0 });
      const cloneId = grabbedAt >= 0 ? clones[grabbedAt] : undefined;
      const cloneNode = cloneId ? c.nodes.get(cloneId) : undefined;
      if (!cloneId || !cloneNode) {
        c.history.end();
        return;
      }
      c.selection.selectIds(clones);
      this.pendingDuplicate = { sourceIds: records.map((element) => element.id), cloneIds: clones };
      cloneNode.startDrag();
    } finally {
      this.duplicatingDrag = false;
    }
  }

  // Nudging

  /** Arrow keys: the unlocked selection moves to the next grid line (by 1 with Shift); a run of presses is one undo step. */
  nudgeSelection(event: KeyboardEvent, dx: number, dy: number): boolean {
    const c = this.c;
    if (c.destroyed || c.readonly) return false;
    const selected = [...c.selection.ids].filter((id) => c.elements.has(id));
    if (selected.length === 0) return false;
    const locked = (id: string) => c.elementMap(id)?.get('locked') === true;
    const movable = selected.filter((id) => !locked(id) && c.elementMap(id)?.get('type') !== 'connector');
    if (movable.length === 0) {
      const count = selected.filter(locked).length;
      if (count > 0 && !event.repeat) c.notifyLocked(count);
      return true;
    }
    if (this.nudgeIds && !sameIds(this.nudgeIds, movable)) this.finishNudge();
    if (this.nudgeIds) {
      if (this.nudgeTimer !== null) clearTimeout(this.nudgeTimer);
    } else {
      c.history.begin();
      this.nudgeIds = new Set(movable);
      const carried = this.ops?.withFrameContent(this.nudgeIds) ?? new Set(movable);
      c.setDragging(carried);
      this.nudgeWrites.reset();
      this.nudgeOffset = { x: 0, y: 0 };
    }
    const moved = [...c.activeDragIds].filter((id) => c.nodes.get(id)?.getAttr('wbType') !== 'connector');
    const offset = { x: 0, y: 0 };
    if (event.shiftKey) {
      offset.x = dx;
      offset.y = dy;
    } else {
      const step = gridStepForScale(c.scale);
      const union = unionRect(moved.map((id) => c.rectOf(id)));
      if (dx !== 0) offset.x = union ? nextGridOffset(union.x, dx, step) : dx * step;
      if (dy !== 0) offset.y = union ? nextGridOffset(union.y, dy, step) : dy * step;
    }
    batched(() => {
      for (const id of moved) {
        const node = c.nodes.get(id);
        if (node) node.position({ x: node.x() + offset.x, y: node.y() + offset.y });
      }
    });
    this.nudgeOffset = { x: this.nudgeOffset.x + offset.x, y: this.nudgeOffset.y + offset.y };
    c.frames.followDrag(this.nudgeOffset.x, this.nudgeOffset.y);
    c.selection.moveFrame(this.nudgeOffset.x, this.nudgeOffset.y);
    this.afterMoveStep(c.activeDragIds, new Map(), true);
    c.drawElements();
    const turn = this.nudgeWrites.turn(moved, moved.length, now());
    if (turn.length > 0) this.writePositions(turn);
    this.nudgeTimer = setTimeout(() => {
      this.nudgeTimer = null;
      if (!c.destroyed) this.finishNudge();
    }, NUDGE_IDLE_MS);
    return true;
  }

  /** Ends a nudge run: the last positions, mind-map settling and frame lifting, all in the run's undo step. */
  finishNudge(): void {
    const c = this.c;
    if (this.nudgeTimer !== null) clearTimeout(this.nudgeTimer);
    this.nudgeTimer = null;
    const nudged = this.nudgeIds;
    if (!nudged) return;
    this.nudgeIds = null;
    const moved = new Set(c.activeDragIds);
    this.writePositions(moved);
    c.clearDragging();
    this.ops?.settleMindmapNodes([...nudged]);
    this.ops?.liftDropped(moved);
    c.history.end();
  }

  // Resizing

  private toScene(box: KonvaBox): Rect {
    const v = this.c.getViewport();
    const s = v.scale || 1;
    return { x: (box.x - v.x) / s, y: (box.y - v.y) / s, width: box.width / s, height: box.height / s };
  }

  private toView(rect: Rect, rotation: number): KonvaBox {
    const v = this.c.getViewport();
    const s = v.scale || 1;
    return { x: rect.x * s + v.x, y: rect.y * s + v.y, width: rect.width * s, height: rect.height * s, rotation };
  }

  private transformedIds(): Set<string> {
    const ids = new Set(this.c.selection.ids);
    for (const node of this.c.transformer.nodes()) ids.add(node.id());
    return ids;
  }

  prepareResizeSnap(): void {
    this.resizeGuideLines = alignmentLines(this.alignmentRects(this.transformedIds()));
  }

  /** The proposed resize box with its moving edges snapped to lines (or the grid); guides drawn. */
  snapResizeBox(oldBox: KonvaBox, newBox: KonvaBox): KonvaBox {
    if (this.ctrlDown || Math.abs(newBox.rotation) > 0.001) {
      this.guides.clearGuides();
      return newBox;
    }
    const input = inputOf(this.c);
    const before = this.toScene(oldBox);
    const after = this.toScene(newBox);
    const moved = 0.5 * this.unit;
    const edges: ResizeEdges = {
      left: Math.abs(after.x - before.x) > moved,
      right: Math.abs(after.x + after.width - (before.x + before.width)) > moved,
      top: Math.abs(after.y - before.y) > moved,
      bottom: Math.abs(after.y + after.height - (before.y + before.height)) > moved
    };
    const transformer = this.c.transformer;
    const shift = input?.keys.shift ?? false;
    const keepRatio = transformer.shiftBehavior() === 'inverted' ? transformer.keepRatio() && !shift : transformer.keepRatio() || shift;
    const lines = this.resizeGuideLines ?? alignmentLines(this.alignmentRects(this.transformedIds()));
    const result = snapResize(after, edges, lines, gridStepForScale(this.c.scale), SNAP_PX * this.unit, { keepRatio, centered: input?.keys.alt ?? false });
    this.guides.drawGuides(result.guidesV, result.guidesH);
    return this.toView(result.box, newBox.rotation);
  }

  /** Cards never go below 120 × 48: a box that would take one there (and is shrinking) is refused. */
  limitResizeBox(oldBox: KonvaBox, box: KonvaBox): KonvaBox {
    const nodes = this.c.transformer.nodes();
    const cards = nodes.filter((node) => node.getAttr('wbType') === 'card');
    if (cards.length === 0) return box;
    let minWidth = 0;
    let minHeight = 0;
    if (nodes.length === 1) {
      minWidth = MIN_CARD_SIZE.width * this.c.scale;
      minHeight = MIN_CARD_SIZE.height * this.c.scale;
    } else {
      for (const card of cards) {
        const turn = (card.getAbsoluteRotation() * Math.PI) / 180 - oldBox.rotation;
        if (Math.abs(Math.sin(turn)) > 0.01) continue;
        const element = this.c.snapshot(card.id());
        const width = sizeOr(element?.width, DEFAULT_CARD_SIZE.width) * Math.abs(card.scaleX());
        const height = sizeOr(element?.height, DEFAULT_CARD_SIZE.height) * Math.abs(card.scaleY());
        if (width > 0) minWidth = Math.max(minWidth, (oldBox.width * MIN_CARD_SIZE.width) / width);
        if (height > 0) minHeight = Math.max(minHeight, (oldBox.height * MIN_CARD_SIZE.height) / height);
      }
    }
    const tooNarrow = box.width < minWidth - 1e-6 && box.width < oldBox.width - 1e-6;
    const tooLow = box.height < minHeight - 1e-6 && box.height < oldBox.height - 1e-6;
    if (tooNarrow || tooLow || box.width < 0 || box.height < 0) {
      this.guides.clearGuides();
      return oldBox;
    }
    return box;
  }

  /** Each resize step: upright kinds straightened, cards laid out at their live size, the size label, the zones. */
  transformLive(nodes: readonly Konva.Node[]): void {
    this.neutralizeUprightNodes(nodes);
    this.relayoutCardsLive(nodes);
    this.showDimensionLabel(nodes);
    this.refreshRotateZones();
    this.movedLive(new Set(nodes.map((node) => node.id())));
  }

  relayoutCardsLive(nodes: readonly Konva.Node[]): void {
    for (const node of nodes) {
      if (node.getAttr('wbType') !== 'card' || !(node instanceof Konva.Group)) continue;
      if (Math.abs(node.scaleX() - 1) <= 1e-6 && Math.abs(node.scaleY() - 1) <= 1e-6) continue;
      const card = this.c.snapshot(node.id());
      if (card) relayoutCardLive(node, card, this.c.binding.renderContext());
    }
  }

  /** Notes, frames and tables never turn: one that got a rotation turns back about its own centre. */
  neutralizeUprightNodes(nodes: readonly Konva.Node[]): void {
    for (const node of nodes) {
      if (!UPRIGHT.has(String(node.getAttr('wbType')))) continue;
      const rotation = node.rotation();
      if (Math.abs(rotation) <= 1e-4) continue;
      const element = this.c.snapshot(node.id());
      const local = node.getClientRect({ skipTransform: true, skipShadow: true, skipStroke: true });
      const width = sizeOr(element?.width, local.width) * node.scaleX();
      const height = sizeOr(element?.height, local.height) * node.scaleY();
      const r = (rotation * Math.PI) / 180;
      const cx = node.x() + (width / 2) * Math.cos(r) - (height / 2) * Math.sin(r);
      const cy = node.y() + (width / 2) * Math.sin(r) + (height / 2) * Math.cos(r);
      node.rotation(0);
      node.position({ x: cx - width / 2, y: cy - height / 2 });
    }
  }

  /** The board box of a node, transforms included. */
  private boardBox(node: Konva.Node): Box {
    return node.getClientRect({ relativeTo: this.c.elementsLayer, skipShadow: true, skipStroke: true });
  }

  showDimensionLabel(nodes: readonly Konva.Node[]): void {
    const union = unionRect(nodes.map((node) => this.boardBox(node)));
    if (!union) return;
    let width = union.width;
    let height = union.height;
    if (nodes.length === 1) {
      const node = nodes[0];
      const local = node.getClientRect({ skipTransform: true, skipShadow: true, skipStroke: true });
      const element = this.c.snapshot(node.id());
      width = sizeOr(element?.width, local.width) * Math.abs(node.scaleX());
      height = (element?.type === 'text' ? local.height : sizeOr(element?.height, local.height)) * Math.abs(node.scaleY());
    }
    this.guides.showDimensionLabel(union, width, height);
  }

  endResizeGuides(): void {
    this.guides.clearGuides();
    this.guides.hideDimensionLabel();
    this.resizeGuideLines = null;
  }

  // Rotation

  /** The frame's four corners on the board and their centre, or null without a frame. */
  transformerCorners(): { corners: Point[]; center: Point } | null {
    const transformer = this.c.transformer;
    if (transformer.nodes().length === 0) return null;
    // Laid out from the box the frame keeps: any change of a node it holds drops that box, and measuring every node again would cost a large selection's drop.
    transformer.update();
    const toBoard = this.c.stage.getAbsoluteTransform().copy().invert();
    const corners: Point[] = [];
    for (const name of CORNER_NAMES) {
      const anchor = transformer.findOne(`.${name}`);
      if (!anchor) return null;
      corners.push(toBoard.point(anchor.getAbsolutePosition()));
    }
    const center = { x: corners.reduce((sum, p) => sum + p.x, 0) / 4, y: corners.reduce((sum, p) => sum + p.y, 0) / 4 };
    return { corners, center };
  }

  /**
   * The rotate zones at the frame's corners; `moved`: the selection only
   * moved since, and a held frame's zones go with it by as much, unmeasured.
   */
  refreshRotateZones(moved = false): void {
    const c = this.c;
    if (c.destroyed) return;
    const held = c.selection.heldBox()?.box ?? null;
    const from = this.zonesHeldAt;
    this.zonesHeldAt = held && { x: held.x, y: held.y };
    if (moved && held && from && this.rotateZones.length === 4) {
      for (const zone of this.rotateZones) zone.position({ x: zone.x() + held.x - from.x, y: zone.y() + held.y - from.y });
      c.drawOverlay();
      return;
    }
    const corners = c.selection.rotateAllowed && !c.selection.holdsSmall && !c.readonly ? this.transformerCorners() : null;
    if (!corners) {
      this.destroyRotateZones();
      return;
    }
    if (this.rotateZones.length !== 4) this.buildRotateZones();
    const u = this.unit;
    this.rotateZones.forEach((zone, i) => {
      const corner = corners.corners[i];
      const dx = corner.x - corners.center.x;
      const dy = corner.y - corners.center.y;
      const length = Math.hypot(dx, dy) || 1;
      zone.position({ x: corner.x + (dx / length) * ROTATE_ZONE_OFFSET_PX * u, y: corner.y + (dy / length) * ROTATE_ZONE_OFFSET_PX * u });
      zone.setAttr('wbOutward', (Math.atan2(dy, dx) * 180) / Math.PI);
      (zone.findOne('Circle') as Konva.Circle | undefined)?.radius(ROTATE_ZONE_RADIUS_PX * u);
    });
    c.drawOverlay();
  }

  buildRotateZones(): void {
    this.destroyRotateZones();
    const c = this.c;
    CORNER_NAMES.forEach((_, index) => {
      const zone = new Konva.Group({ name: HANDLE_NAMES.rotate });
      zone.add(new Konva.Circle({ radius: ROTATE_ZONE_RADIUS_PX * this.unit, fill: 'rgba(0,0,0,0.001)' }));
      zone.on('mouseenter', () => {
        if (!c.gesture) c.stageContainer.style.cursor = rotateCursor(Number(zone.getAttr('wbOutward') ?? -45));
      });
      zone.on('mouseleave', () => {
        if (!c.gesture) c.stageContainer.style.cursor = this.restingCursor();
      });
      zone.on('pointerdown', (e) => this.startRotate(index, e.evt as PointerEvent));
      c.overlayLayer.add(zone);
      // Under the frame's anchors, which win where they overlap.
      zone.moveToBottom();
      this.rotateZones.push(zone);
    });
  }

  destroyRotateZones(): void {
    if (this.rotateZones.length === 0) return;
    for (const zone of this.rotateZones) zone.destroy();
    this.rotateZones = [];
    this.c.drawOverlay();
  }

  private restingCursor(): string {
    return this.ops?.restingCursor() ?? 'default';
  }

  /** A press on a rotate zone: the frame's nodes turn about its centre while the pointer moves. */
  startRotate(index: number, event: PointerEvent | MouseEvent): void {
    const c = this.c;
    if ((event.button ?? 0) !== 0 || c.readonly || c.destroyed) return;
    const corners = this.transformerCorners();
    const pointer = c.scenePointer();
    if (!corners || !pointer) return;
    const pivot = corners.center;
    const outward = this.rotateZones[index]?.getAttr('wbOutward');
    const gesture: RotateGesture = {
      kind: 'rotate',
      start: pointer,
      pivot,
      startAngle: Math.atan2(pointer.y - pivot.y, pointer.x - pivot.x),
      cursorAngle: typeof outward === 'number' ? outward : -45,
      items: c.transformer.nodes().map((node) => ({ id: node.id(), node, x: node.x(), y: node.y(), rotation: node.rotation() }))
    };
    c.beginGesture(gesture);
  }

  /** Turns the items by the pointer's angle, in steps of 5° (15° with Shift): one item to a round angle, several by a round delta. */
  moveRotate(gesture: RotateGesture, point: Point, shift: boolean): void {
    const c = this.c;
    const { pivot } = gesture;
    const raw = ((Math.atan2(point.y - pivot.y, point.x - pivot.x) - gesture.startAngle) * 180) / Math.PI;
    const step = shift ? ROTATE_STEP_SHIFT : ROTATE_STEP;
    const single = gesture.items.length === 1 ? gesture.items[0] : null;
    const delta = single ? Math.round((single.rotation + raw) / step) * step - single.rotation : Math.round(raw / step) * step;
    const r = (delta * Math.PI) / 180;
    const cos = Math.cos(r);
    const sin = Math.sin(r);
    const nodes = gesture.items.map((item) => item.node);
    batched(() => {
      for (const item of gesture.items) {
        const dx = item.x - pivot.x;
        const dy = item.y - pivot.y;
        item.node.position({ x: pivot.x + dx * cos - dy * sin, y: pivot.y + dx * sin + dy * cos });
        item.node.rotation(item.rotation + delta);
      }
      this.neutralizeUprightNodes(nodes);
    });
    this.afterMoveStep(new Set(gesture.items.map((item) => item.id)));
    c.stageContainer.style.cursor = rotateCursor(gesture.cursorAngle + delta);
    c.drawElements();
  }

  /** The release: one undo step writes where each item went and how far it turned. */
  commitRotate(gesture: RotateGesture): void {
    const c = this.c;
    c.stageContainer.style.cursor = this.restingCursor();
    if (c.readonly || c.destroyed || !Array.isArray(gesture.items)) return;
    this.neutralizeUprightNodes(gesture.items.map((item) => item.node));
    c.history.atomic(() =>
      c.transact(() => {
        for (const { id, node } of gesture.items) {
          if (c.elements.has(id)) updateElement(c.doc, id, { x: node.x(), y: node.y(), rotation: node.rotation() }, c.localOrigin);
        }
      })
    );
    this.refreshRotateZones();
  }

  cancelRotate(gesture: RotateGesture): void {
    this.rebuildNodesFromDoc(gesture.items.map((item) => item.id));
    this.c.stageContainer.style.cursor = this.restingCursor();
  }

  /** Draws these elements again as the document has them (after a cancelled gesture). */
  rebuildNodesFromDoc(ids: readonly string[]): void {
    const c = this.c;
    if (c.destroyed || ids.length === 0) return;
    for (const id of ids) c.binding.rebuildNode(id, false);
    c.recomputeConnectors(ids);
    c.restack();
    this.ops?.placeEditors();
    this.guides.clearGuides();
    c.selection.refreshTransformer();
    c.drawElements();
  }

  destroy(): void {
    // A board closed within the live-write interval still keeps the last keys' moves.
    this.finishNudge();
    for (const off of this.offs.splice(0)) off();
    this.guides.destroy();
    for (const zone of this.rotateZones) zone.destroy();
    this.rotateZones = [];
  }
}
