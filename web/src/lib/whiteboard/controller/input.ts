// Pointer, wheel, drag, transform, key and clipboard input of one board view:
// which test comes first, which tool or gesture leads to which operation,
// and what a finished resize writes. The operations themselves come through
// `BoardOperations`; the select tool, hover, selection, marquee, resize and
// the wheel are handled here.

import Konva from 'konva';
import { isShapeKind, type Point } from '../geometry/shapes';
import { normalizeWheelDelta } from '../geometry/viewport';
import { updateElement } from '../model/document';
import { NODE_NAMES, finiteOr } from '../render/element-base';
import { linkAtPointer, taskBlockAtPointer } from '../render/text-hits';
import {
  cropKeepingShortcuts,
  findShortcut,
  focusKind,
  isZoomChord,
  shortcutKeyMatches,
  whiteboardShortcuts,
  zoomCommandOf,
  type Shortcut
} from '../tools/shortcuts';
import { SELECTION_COLOR, type ControllerCore } from './core';
import { deleteSelection } from './deletion';
import { controlOwner, liveElementId, onSelectionHandle, textNodeOf } from './hits';
import { groupIdOf, rectFromPoints } from './marquee';
import { neutralOperations, type BoardOperations, type DragState, type GestureRecord, type PointerMods } from './operations';
import type { SelectionModel } from './selection';
import { resizePatch } from './transformer';

/** A press that moves this far (view pixels) on a locked element reports the lock. */
export const LOCKED_PRESS_PX = 6;
const EDIT_ON_CLICK: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'table']);
const NS = '.wbinput';

/** The page shows a modal dialog: the board's keys and clipboard stay out. */
export const isModalOpen = (): boolean => typeof document !== 'undefined' && document.querySelector('[aria-modal="true"]') !== null;

type ShortcutHandler = (event: KeyboardEvent) => boolean;

/** What the input dispatch reads and drives of the board view. */
export type InputHost = Pick<
  ControllerCore,
  'applyViewport' | 'clearDragging' | 'clipboardEvents' | 'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'editingTextId' | 'elements' |
  'gesture' | 'getViewport' | 'handleWheel' | 'history' | 'hostEl' | 'invalidateBounds' | 'isDraggable' | 'keyboardShortcuts' | 'localOrigin' |
  'nodes' | 'notify' | 'options' | 'overlayLayer' | 'readonly' | 'recomputeConnectors' | 'replayGestureAfterScroll' | 'scale' | 'scenePointer' |
  'scheduleOverlaySync' | 'setDragging' | 'setTransforming' | 'snapshot' | 'stage' | 'stageContainer' | 'stopAutoScroll' | 'stopViewAnimation' |
  'tool' | 'transact' | 'transformer' | 'transforming' | 'updateAutoScroll' | 'viewSize' | 'wheelOverOverlay'
>;
/** The selection operations the dispatch uses. */
export type InputSelection = Pick<
  SelectionModel,
  'clear' | 'clearMarqueeOutline' | 'commitMarquee' | 'enterGroupFocus' | 'exitGroupFocus' | 'focusedGroup' | 'groupMemberIds' | 'ids' |
  'previewMarqueeHits' | 'refreshTransformer' | 'restingCursor' | 'select' | 'selectAll' | 'selectIds' | 'setHover' | 'updateHover'
>;

export class InputDispatch {
  readonly core: InputHost;
  readonly selection: InputSelection;
  readonly ops: BoardOperations;
  ctrlDown = false;
  shiftDown = false;
  altDown = false;
  pointerMods: PointerMods = { shift: false, alt: false, pressure: 0.5 };
  spacePan = false;
  chainHold: { created: boolean } | null = null;
  erasing = false;
  cancellingGesture = false;
  lockedPress: Point | null = null;
  clickEditCandidate: string | null = null;
  pendingClickSelection: { id: string; additive: boolean } | null = null;
  pendingLinkPress: { id: string; url: string } | null = null;
  badgePressNode: Konva.Group | null = null;
  /** The tool in hand at the last press: a click that created something never ends a double click. */
  pressTool = 'select';
  drag: DragState | null = null;
  readonly shortcutHandlers: Record<string, ShortcutHandler>;
  private readonly detachers: (() => void)[] = [];

  constructor(core: InputHost, selection: InputSelection, operations: Partial<BoardOperations> = {}) {
    this.core = core;
    this.selection = selection;
    this.ops = {
      ...neutralOperations(),
      dragStep: (drag) => this.followGrabbed(drag),
      commitDragPositions: (drag) => this.writeDragPositions(drag),
      ...operations
    };
    selection.restingCursor = () => this.ops.restingCursor();
    this.shortcutHandlers = this.buildShortcutHandlers();
  }

  // Queries

  /** A pointer gesture, the eraser, an element drag, a resize or an open history step is under way. */
  isGestureActive(): boolean {
    return this.core.gesture !== null || this.erasing || this.drag !== null || this.core.transforming || this.core.history.isSessionOpen();
  }

  private get selectTool(): boolean {
    return this.core.tool === 'select';
  }

  private get viewing(): boolean {
    return this.core.readonly || this.selectTool;
  }

  private stagePointer(): Point | null {
    return this.core.stage.getPointerPosition();
  }

  private idle(): boolean {
    return this.core.gesture === null && this.drag === null && !this.core.transforming && !this.core.stage.isDragging() && !this.spacePan;
  }

  private clearCandidates(): void {
    this.clickEditCandidate = null;
    this.pendingClickSelection = null;
  }

  private refreshMods(event: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }): void {
    this.ctrlDown = event.ctrlKey || event.metaKey;
    this.shiftDown = event.shiftKey;
    this.altDown = event.altKey;
  }

  /** The control under the press, in priority order: badge and play button, vote icon, task box. */
  private controlAt(target: Konva.Node): { id: string; kind: 'badge' | 'play' | 'vote' | 'task'; block?: number } | null {
    const nodes = this.core.nodes;
    if (this.viewing) {
      const badge = controlOwner(target, NODE_NAMES.linkBadge, nodes);
      if (badge) return { id: badge, kind: 'badge' };
      const play = controlOwner(target, NODE_NAMES.videoPlay, nodes);
      if (play) return { id: play, kind: 'play' };
    }
    if (this.selectTool && !this.core.readonly) {
      const vote = controlOwner(target, NODE_NAMES.voteIcon, nodes);
      if (vote) return { id: vote, kind: 'vote' };
    }
    const task = this.taskAt(target);
    return task ? { id: task.id, kind: 'task', block: task.block } : null;
  }

  /** Only the select tool ticks boxes: under a drawing tool the press draws. */
  private taskAt(target: Konva.Node): { id: string; block: number } | null {
    if (this.core.readonly || !this.selectTool) return null;
    const id = liveElementId(target, this.core.nodes);
    const pointer = this.stagePointer();
    const text = id ? textNodeOf(this.core.nodes.get(id)) : null;
    if (!id || !text || !pointer || id === this.core.editingTextId) return null;
    const block = taskBlockAtPointer(text, pointer);
    return block === null ? null : { id, block };
  }

  private linkAt(target: Konva.Node): { id: string; url: string } | null {
    if (!this.viewing) return null;
    const id = liveElementId(target, this.core.nodes);
    const pointer = this.stagePointer();
    const text = id ? textNodeOf(this.core.nodes.get(id)) : null;
    if (!id || !text || !pointer || id === this.core.editingTextId) return null;
    const url = linkAtPointer(text, pointer);
    return url === null ? null : { id, url };
  }

  private onTransformer(target: Konva.Node): boolean {
    for (let at: Konva.Node | null = target; at; at = at.getParent()) if (at === this.core.transformer) return true;
    return false;
  }

  // Pointer

  readonly onPointerDown = (e: Konva.KonvaEventObject<PointerEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    const evt = e.evt;
    this.pressTool = core.tool;
    this.refreshMods(evt);
    this.ops.closeEditors();
    this.ops.finishNudge();
    this.lockedPress = null;
    this.ops.settleConnectorDrop();
    core.stopViewAnimation();
    if (evt.button === 1 || this.spacePan) {
      this.beginTempPan();
      return;
    }
    if (core.tool === 'pan' || this.onTransformer(e.target)) return;
    if (this.ops.hasImageCrop()) {
      if (this.ops.cropContains(e.target)) return;
      this.ops.commitImageCrop();
    }
    if (onSelectionHandle(e.target)) return;
    const point = core.scenePointer();
    if (!point) return;
    this.ops.publishCursor(point);
    if (evt.button === 0) {
      const control = this.controlAt(e.target);
      if (!control) {
        const link = this.linkAt(e.target);
        if (link) {
          this.pendingLinkPress = link;
          this.clearCandidates();
          return;
        }
      } else {
        this.clearCandidates();
        const node = core.nodes.get(control.id);
        if (node?.draggable()) {
          node.draggable(false);
          this.badgePressNode = node;
        }
        return;
      }
    }
    if (core.readonly) return;
    const id = liveElementId(e.target, core.nodes);
    this.clearCandidates();
    this.selection.setHover(null);
    const focused = this.selection.focusedGroup;
    if (focused !== null && (!id || groupIdOf(core.snapshot(id)) !== focused)) this.selection.exitGroupFocus();
    if (evt.button === 2) {
      if (!id) this.selection.clear();
      return;
    }
    this.pressWithTool(id, point, evt);
  };

  private pressWithTool(id: string | null, point: Point, evt: PointerEvent): void {
    const core = this.core;
    const tool = core.tool;
    if (tool === 'select') {
      if (id) this.pressElement(id, point, evt.shiftKey);
      else this.startMarquee(point, evt.shiftKey);
      return;
    }
    if (tool === 'pen' || tool === 'highlighter') this.ops.startPen(point, evt);
    else if (tool === 'eraser') {
      this.erasing = true;
      this.ops.startErase(point);
    } else if (tool === 'frame' || isShapeKind(tool)) {
      this.pointerMods = { ...this.pointerMods, shift: evt.shiftKey, alt: evt.altKey };
      if (tool === 'frame') this.ops.startFrameGesture(point);
      else this.ops.startShapeGesture(point);
    } else if (tool === 'note') this.ops.createNote(point);
    else if (tool === 'text') this.ops.openNewText(point, { deferFocus: true, byTool: true });
    else if (tool === 'mindmap') this.ops.createMindmapRoot(point);
    else if (tool === 'table') this.ops.createTable(point);
    else if (tool === 'connector') this.ops.startConnectorGesture(point);
  }

  private pressElement(id: string, point: Point, shift: boolean): void {
    const selected = this.selection.ids;
    const element = this.core.snapshot(id);
    if (!shift && element && EDIT_ON_CLICK.has(element.type) && selected.size === 1 && selected.has(id)) this.clickEditCandidate = id;
    // A press on a selected element of a bigger (or Shift) selection waits for the click, so dragging keeps the selection.
    if (selected.has(id) && (shift || selected.size > 1)) this.pendingClickSelection = { id, additive: shift };
    else this.selection.select(id, shift);
    if (element?.locked === true) this.lockedPress = point;
  }

  private startMarquee(point: Point, additive: boolean): void {
    if (!additive) this.selection.clear();
    const s = this.core.scale || 1;
    const preview = new Konva.Rect({
      x: point.x,
      y: point.y,
      width: 0,
      height: 0,
      stroke: SELECTION_COLOR,
      strokeWidth: 1 / s,
      dash: [4 / s, 4 / s],
      fill: 'rgba(74,144,217,0.08)',
      listening: false
    });
    this.core.overlayLayer.add(preview);
    this.core.gesture = { kind: 'marquee', start: point, additive, preview };
    this.core.drawOverlay();
  }

  readonly onPointerMove = (e: Konva.KonvaEventObject<PointerEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    const point = core.scenePointer();
    if (!point) return;
    const evt = e.evt;
    this.ops.publishCursor(point);
    this.shiftDown = evt.shiftKey;
    this.altDown = evt.altKey;
    this.selection.updateHover(e.target, { idle: this.idle(), pointer: this.stagePointer() });
    if (this.lockedPress) {
      const moved = Math.hypot(point.x - this.lockedPress.x, point.y - this.lockedPress.y);
      if ((evt.buttons & 1) === 0) this.lockedPress = null;
      else if (moved >= LOCKED_PRESS_PX / (core.scale || 1)) {
        this.lockedPress = null;
        core.notify('Élément verrouillé');
      }
    }
    if (core.tool === 'connector' && !core.gesture) {
      this.ops.updateConnectHover(point);
      return;
    }
    if (core.tool === 'eraser') {
      this.ops.moveEraserBrush(point);
      if (this.erasing) this.ops.eraseAt(point);
      return;
    }
    if (core.gesture) {
      this.pointerMods = { shift: evt.shiftKey, alt: evt.altKey, pressure: typeof evt.pressure === 'number' ? evt.pressure : 0.5 };
      this.updateGesture(point);
      if ((evt.buttons & 1) !== 0) core.updateAutoScroll();
    }
  };

  /** Brings the running gesture to the pointer at `point`. */
  updateGesture(point: Point): void {
    const gesture = this.core.gesture;
    if (!gesture) return;
    if (gesture.kind !== 'marquee') {
      this.ops.updateGesture(gesture, point, this.pointerMods);
      return;
    }
    const rect = rectFromPoints(gesture.start as Point, point);
    (gesture.preview as Konva.Rect | undefined)?.setAttrs(rect);
    gesture.end = point;
    this.selection.previewMarqueeHits(rect);
    this.core.drawOverlay();
  }

  readonly onPointerUp = (e: Konva.KonvaEventObject<PointerEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    this.lockedPress = null;
    core.stopAutoScroll();
    if (this.endTempPan()) return;
    if (this.erasing) {
      this.erasing = false;
      this.ops.commitErase();
      return;
    }
    const gesture = core.gesture;
    if (!gesture) return;
    const end = core.scenePointer() ?? (gesture.start as Point);
    core.gesture = null;
    (gesture.preview as Konva.Node | undefined)?.destroy();
    core.drawOverlay();
    this.pointerMods = { ...this.pointerMods, shift: e.evt.shiftKey, alt: e.evt.altKey };
    this.finishGesture(gesture, end, e.evt.ctrlKey || e.evt.metaKey);
  };

  private finishGesture(gesture: GestureRecord, end: Point, ctrl: boolean): void {
    const start = gesture.start as Point;
    switch (gesture.kind) {
      case 'marquee':
        this.selection.commitMarquee(start, end, gesture.additive === true);
        break;
      case 'shape':
        this.ops.commitShape(this.core.tool, start, end, this.pointerMods);
        break;
      case 'frame':
        this.ops.commitFrame(start, end, this.pointerMods);
        break;
      case 'pen':
        this.ops.commitPen();
        break;
      case 'connector':
        this.ops.commitConnector(gesture, ctrl);
        break;
      case 'connect-handle':
        this.ops.commitConnectHandle(gesture);
        break;
      case 'reendpoint':
        this.ops.commitReendpoint(gesture, end);
        break;
      case 'bend':
        this.ops.commitBend(gesture, end);
        break;
      case 'rotate':
        this.ops.commitRotate(gesture);
        break;
    }
  }

  // Clicks

  private clientPoint(evt: MouseEvent): Point {
    return { x: evt.clientX, y: evt.clientY };
  }

  readonly onClick = (e: Konva.KonvaEventObject<MouseEvent>): void => {
    const core = this.core;
    // A creation tool's press ends in the select tool (the tool returned): its click ticks and opens nothing.
    if (core.destroyed || this.pressTool !== core.tool) return;
    const evt = e.evt;
    const primary = (evt.button ?? 0) === 0;
    const allowed = this.viewing;
    const nodes = core.nodes;
    if (primary && allowed) {
      const badge = controlOwner(e.target, NODE_NAMES.linkBadge, nodes);
      if (badge) {
        this.ops.openObjectLink(badge);
        return;
      }
      const play = controlOwner(e.target, NODE_NAMES.videoPlay, nodes);
      if (play) {
        this.ops.toggleVideo(play);
        return;
      }
    }
    const press = this.pendingLinkPress;
    this.pendingLinkPress = null;
    if (press) {
      const link = primary ? this.linkAt(e.target) : null;
      if (link && link.url === press.url) {
        this.ops.openUrl(link.url);
        return;
      }
    }
    if (primary) {
      const task = this.taskAt(e.target);
      if (task) {
        this.ops.toggleTask(task.id, task.block);
        return;
      }
      if (this.selectTool && !core.readonly) {
        const vote = controlOwner(e.target, NODE_NAMES.voteIcon, nodes);
        if (vote) {
          this.ops.toggleVote(vote);
          return;
        }
      }
    }
    const id = liveElementId(e.target, nodes);
    if ((evt.ctrlKey || evt.metaKey) && primary && allowed) {
      const link = this.linkAt(e.target);
      if (link) {
        this.ops.openUrl(link.url);
        return;
      }
      if (id && this.ops.openObjectLink(id)) return;
    }
    if (core.readonly || !this.selectTool || evt.button === 2 || !id) return;
    const deferred = this.pendingClickSelection;
    if (deferred?.id === id) {
      this.pendingClickSelection = null;
      this.selection.select(id, deferred.additive);
      return;
    }
    if (this.clickEditCandidate === id) {
      this.clickEditCandidate = null;
      if (core.snapshot(id)?.type === 'table') this.ops.openTableEditor(id, this.clientPoint(evt));
      else this.ops.openTextEditor(id, this.clientPoint(evt));
    }
  };

  readonly onDblClick = (e: Konva.KonvaEventObject<MouseEvent>): void => {
    const core = this.core;
    // The canvas library pairs any two quick clicks of the stage, wherever they fall: the second
    // may be a creation tool's click (the tool is select again by now), which opens nothing more.
    if (core.destroyed || this.pressTool !== core.tool) return;
    const evt = e.evt;
    const primary = (evt.button ?? 0) === 0;
    const nodes = core.nodes;
    const id = liveElementId(e.target, nodes);
    const element = id ? core.snapshot(id) : null;
    if (primary && this.viewing && !controlOwner(e.target, NODE_NAMES.linkBadge, nodes) && id && element?.type === 'card') {
      if (core.options.onOpenObject) this.ops.openCardObject(id);
      return;
    }
    if (primary && this.viewing && !controlOwner(e.target, NODE_NAMES.videoPlay, nodes) && id && element?.type === 'video') {
      const group = groupIdOf(element);
      const hasAsset = typeof element.asset === 'string' && element.asset !== '';
      if (hasAsset && (group === null || group === this.selection.focusedGroup) && this.ops.toggleVideo(id)) return;
    }
    if (core.readonly) return;
    if (controlOwner(e.target, NODE_NAMES.voteIcon, nodes) || this.taskAt(e.target) || this.linkAt(e.target)) return;
    if (!id || !element) {
      const point = core.scenePointer();
      if (this.selectTool && primary && e.target === (core.stage as unknown as Konva.Node) && point) {
        this.ops.openNewText(point, { deferFocus: false, byTool: false });
      }
      return;
    }
    const group = groupIdOf(element);
    if (group !== null && group !== this.selection.focusedGroup && this.selectTool) {
      this.selection.enterGroupFocus(group, id);
      return;
    }
    const client = this.clientPoint(evt);
    switch (element.type) {
      case 'connector':
        this.ops.openLabelEditor(id);
        break;
      case 'note':
      case 'shape':
      case 'text':
        this.ops.openTextEditor(id, client);
        break;
      case 'table':
        this.ops.openTableEditor(id, client);
        break;
      case 'frame':
        this.ops.openFrameNameEditor(id);
        break;
      case 'image':
        if (this.selectTool) this.ops.startImageCrop(id);
        break;
    }
  }

  // Element drags

  private isStage(node: Konva.Node): boolean {
    return node === (this.core.stage as unknown as Konva.Node);
  }

  readonly onNodeDragStart = (e: Konva.KonvaEventObject<DragEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    if (this.isStage(e.target)) {
      core.stopViewAnimation();
      core.stageContainer.style.cursor = 'grabbing';
      return;
    }
    // The drag starts on a move, whose `button` says nothing: the held buttons tell the primary one.
    const evt = e.evt as unknown as MouseEvent | undefined;
    if ((typeof evt?.buttons === 'number' && (evt.buttons & 1) === 0) || this.drag) return;
    const id = liveElementId(e.target, core.nodes);
    if (!id) return;
    const node = core.nodes.get(id) as Konva.Group;
    this.clearCandidates();
    if (evt?.altKey && !core.readonly) {
      this.ops.startCopyDrag(node, id);
      return;
    }
    if (!this.selection.ids.has(id)) this.selection.select(id);
    this.selection.setHover(null);
    const grabbed = [...this.selection.ids].filter((sid) => core.snapshot(sid) && core.snapshot(sid)?.locked !== true);
    if (!grabbed.includes(id)) grabbed.push(id);
    // The drag of an Alt-copy continues the copy's undo step and moves the copies alone.
    const continuing = core.history.isSessionOpen();
    const ids = continuing ? new Set(grabbed) : this.ops.withFrameContent(new Set(grabbed));
    const starts = new Map<string, Point>();
    for (const mid of ids) {
      const moved = core.nodes.get(mid);
      if (moved && moved.getAttr('wbType') !== 'connector') starts.set(mid, { x: moved.x(), y: moved.y() });
    }
    this.drag = { node, id, ids, grabbed, starts, raw: { x: node.x(), y: node.y() }, ctrl: !!(evt?.ctrlKey || evt?.metaKey), shift: !!evt?.shiftKey };
    if (!continuing) core.history.begin();
    core.setDragging(ids);
  };

  readonly onNodeDragMove = (e: Konva.KonvaEventObject<DragEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    if (this.isStage(e.target)) {
      core.scheduleOverlaySync();
      return;
    }
    const drag = this.drag;
    if (!drag || (e.target as unknown) !== drag.node) return;
    const evt = e.evt as unknown as MouseEvent | undefined;
    if (evt) drag.shift = evt.shiftKey;
    drag.raw = { x: drag.node.x(), y: drag.node.y() };
    this.ops.dragStep(drag);
    core.updateAutoScroll();
  };

  readonly onNodeDragEnd = (e: Konva.KonvaEventObject<DragEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    if (this.isStage(e.target)) {
      core.applyViewport(core.getViewport());
      core.stageContainer.style.cursor = this.ops.restingCursor();
      return;
    }
    const drag = this.drag;
    if (!drag) return;
    core.stopAutoScroll();
    const cancelled = this.cancellingGesture;
    if (!cancelled) {
      this.ops.commitDragPositions(drag);
      this.ops.settleMindmapNodes(drag.grabbed);
      this.ops.liftDropped(drag.ids);
      core.history.end();
    }
    this.drag = null;
    core.clearDragging();
    this.ops.afterDrag(drag, cancelled);
  };

  /** Without snapping: the rest of the moved set follows the grabbed node. */
  private followGrabbed(drag: DragState): void {
    const start = drag.starts.get(drag.id);
    if (!start) return;
    const dx = drag.raw.x - start.x;
    const dy = drag.raw.y - start.y;
    for (const [id, from] of drag.starts) {
      if (id === drag.id) continue;
      this.core.nodes.get(id)?.position({ x: from.x + dx, y: from.y + dy });
    }
    this.core.invalidateBounds(drag.ids);
    this.core.recomputeConnectors(drag.ids);
    this.core.drawElements();
  }

  /** Writes where the moved nodes now stand, in one transaction. */
  private writeDragPositions(drag: DragState): void {
    const core = this.core;
    core.transact(() => {
      for (const id of drag.starts.keys()) {
        const node = core.nodes.get(id);
        if (node) updateElement(core.doc, id, { x: node.x(), y: node.y() }, core.localOrigin);
      }
      this.ops.writeFollowedEnds();
    });
  }

  /** Auto-scroll moved the view by (dx, dy) board units: the gesture follows the pointer. */
  replayGestureAfterScroll(dx: number, dy: number): void {
    const drag = this.drag;
    if (drag) {
      drag.raw = { x: drag.raw.x + dx, y: drag.raw.y + dy };
      drag.node.position(drag.raw);
      this.ops.dragStep(drag);
      return;
    }
    const point = this.core.scenePointer();
    if (point) this.updateGesture(point);
  }

  // Resizing

  readonly onTransformStart = (e: Konva.KonvaEventObject<Event>): void => {
    if (this.core.destroyed) return;
    this.selection.setHover(null);
    this.core.setTransforming(true);
    this.ops.prepareResizeSnap();
    const evt = e.evt as unknown as MouseEvent | undefined;
    if (evt) {
      this.shiftDown = evt.shiftKey;
      this.altDown = evt.altKey;
    }
  };

  readonly onTransform = (): void => {
    const core = this.core;
    if (core.destroyed) return;
    const nodes = core.transformer.nodes();
    this.ops.transformLive(nodes);
    core.recomputeConnectors(nodes.map((node) => node.id()));
    core.drawOverlay();
  };

  readonly onTransformEnd = (): void => {
    const core = this.core;
    if (core.destroyed) return;
    this.ops.endResizeGuides();
    if (!this.cancellingGesture) this.commitResize();
    core.setTransforming(false);
  };

  /** One undo step: every resized node writes its placement and size, its scale back to 1, then its map is laid out again. */
  commitResize(): void {
    const core = this.core;
    const nodes = core.transformer.nodes();
    const ids: string[] = [];
    core.history.atomic(() => {
      core.transact(() => {
        for (const node of nodes) {
          const id = node.id();
          const element = core.snapshot(id);
          if (!element) continue;
          const placed = { x: node.x(), y: node.y(), rotation: node.rotation(), scaleX: node.scaleX(), scaleY: node.scaleY() };
          const patch = resizePatch(element, placed);
          node.scale({ x: 1, y: 1 });
          if (element.type === 'table') this.ops.resizeTable(id, node, placed.scaleX, placed.scaleY, patch);
          updateElement(core.doc, id, patch, core.localOrigin);
          ids.push(id);
        }
      });
      this.ops.layoutMindmaps(ids);
    });
  }

  // Wheel

  readonly onWheel = (e: Konva.KonvaEventObject<WheelEvent>): void => {
    if (this.core.destroyed) return;
    e.evt.preventDefault();
    this.ops.settleConnectorDrop();
    this.core.handleWheel(e.evt, this.stagePointer());
  };

  /** A wheel over an open text overlay scrolls its frame first, else goes to the board. */
  onEditorWheel(event: WheelEvent, frame: HTMLElement | null): void {
    const core = this.core;
    if (core.destroyed) return;
    const scrollable = !!frame && frame.scrollHeight - frame.clientHeight > 1;
    if (frame && scrollable && !event.ctrlKey && !event.metaKey) {
      const delta = normalizeWheelDelta(event, core.viewSize().height).y / (core.scale || 1);
      const canUp = frame.scrollTop > 0;
      const canDown = frame.scrollTop + frame.clientHeight < frame.scrollHeight - 1;
      if ((delta < 0 && canUp) || (delta > 0 && canDown)) frame.scrollTop += delta;
      event.preventDefault();
      return;
    }
    core.wheelOverOverlay(event);
  }

  // Temporary pan

  beginTempPan(): void {
    const stage = this.core.stage;
    stage.draggable(true);
    stage.startDrag();
  }

  /** True when a pan was still running: the release belonged to it. */
  endTempPan(): boolean {
    const stage = this.core.stage;
    if (!this.spacePan && !stage.isDragging()) return false;
    if (this.core.tool === 'pan') return false;
    const running = stage.isDragging();
    stage.draggable(false);
    return running;
  }

  private releaseBadgePress = (): void => {
    const node = this.badgePressNode;
    this.badgePressNode = null;
    if (!node || this.core.nodes.get(node.id()) !== node) return;
    const element = this.core.snapshot(node.id());
    node.draggable(element ? this.core.isDraggable(element) : false);
  };

  // Gesture cancel

  /** Escape's first rung: stops a drag, a resize, erasing or a gesture without writing it. */
  cancelActiveGesture(): boolean {
    const core = this.core;
    core.stopAutoScroll();
    if (this.drag) {
      const drag = this.drag;
      this.cancellingGesture = true;
      try {
        drag.node.stopDrag();
      } finally {
        this.cancellingGesture = false;
      }
      if (this.drag) {
        this.drag = null;
        core.clearDragging();
        this.ops.afterDrag(drag, true);
      }
      core.history.cancel();
      this.clearCandidates();
      this.restoreFromDocument(drag.starts.keys());
      return true;
    }
    if (core.transforming) {
      this.cancellingGesture = true;
      try {
        core.transformer.stopTransform();
      } finally {
        this.cancellingGesture = false;
      }
      this.ops.endResizeGuides();
      core.setTransforming(false);
      return true;
    }
    if (this.erasing) {
      this.erasing = false;
      this.ops.cancelErase();
      return true;
    }
    const gesture = core.gesture;
    if (!gesture) return false;
    core.gesture = null;
    (gesture.preview as Konva.Node | undefined)?.destroy();
    this.selection.clearMarqueeOutline();
    this.ops.cancelGestureKind(gesture);
    core.drawOverlay();
    return true;
  }

  /** Puts moved nodes back where the document has them. */
  private restoreFromDocument(ids: Iterable<string>): void {
    const core = this.core;
    const moved = [...ids];
    for (const id of moved) {
      const element = core.snapshot(id);
      const node = core.nodes.get(id);
      if (element && node) node.position({ x: finiteOr(element.x, 0), y: finiteOr(element.y, 0) });
    }
    core.invalidateBounds(moved);
    core.recomputeConnectors(moved);
    this.selection.refreshTransformer();
    core.drawElements();
  }

  /** Escape: the first rung that applies. */
  escapeOneLevel(): boolean {
    if (this.cancelActiveGesture()) return true;
    if (this.ops.hasImageCrop()) {
      this.ops.cancelImageCrop();
      return true;
    }
    if (this.ops.hasConnectorDrop()) {
      this.ops.settleConnectorDrop();
      return true;
    }
    const focused = this.selection.focusedGroup;
    if (focused !== null) {
      const members = this.selection.groupMemberIds(focused);
      this.selection.exitGroupFocus();
      this.selection.selectIds(members);
      return true;
    }
    if (this.selection.ids.size > 0) {
      this.selection.clear();
      return true;
    }
    if (this.core.tool !== 'select') {
      this.ops.switchTool('select');
      return true;
    }
    return false;
  }

  // Undo and redo

  undo(): void {
    this.replayHistory('undo');
  }

  redo(): void {
    this.replayHistory('redo');
  }

  private replayHistory(kind: 'undo' | 'redo'): void {
    const core = this.core;
    if (core.destroyed) return;
    this.ops.finishNudge();
    this.ops.cancelImageCrop();
    if (core.readonly || this.isGestureActive()) return;
    this.ops.discardConnectorDrop();
    if (kind === 'undo') core.history.undo();
    else core.history.redo();
  }

  // Keyboard

  private withSelection(action: () => void): boolean {
    if (this.selection.ids.size === 0) return false;
    action();
    return true;
  }

  private chooseTool(tool: string): boolean {
    this.ops.switchTool(tool);
    return true;
  }

  private buildShortcutHandlers(): Record<string, ShortcutHandler> {
    const ops = this.ops;
    const sel = (action: () => void) => () => this.withSelection(action);
    const always = (action: () => void) => () => {
      action();
      return true;
    };
    const tools: Record<string, string> = {
      'tool-select': 'select',
      'tool-pan': 'pan',
      'tool-pen': 'pen',
      'tool-eraser': 'eraser',
      'tool-note': 'note',
      'tool-rect': 'rect',
      'tool-ellipse': 'ellipse',
      'tool-text': 'text',
      'tool-frame': 'frame',
      'tool-connector': 'connector'
    };
    const handlers: Record<string, ShortcutHandler> = {};
    for (const [id, tool] of Object.entries(tools)) handlers[id] = () => this.chooseTool(tool);
    Object.assign(handlers, {
      'pan-hold': () => {
        this.spacePan = true;
        this.core.stageContainer.style.cursor = 'grab';
        return false;
      },
      'chain-hold': () => {
        this.chainHold ??= { created: false };
        return true;
      },
      'zoom-in': always(() => ops.zoomIn()),
      'zoom-out': always(() => ops.zoomOut()),
      'zoom-reset': always(() => ops.zoomTo(1)),
      'zoom-fit': always(() => ops.zoomToFit()),
      'zoom-selection': () => this.selection.ids.size > 0 && (ops.zoomToSelection(), true),
      escape: () => this.escapeOneLevel(),
      undo: always(() => this.undo()),
      redo: always(() => this.redo()),
      'select-all': always(() => {
        ops.switchTool('select');
        this.selection.selectAll();
      }),
      delete: sel(() => deleteSelection(this.core, this.selection)),
      edit: () => ops.edit(),
      'rename-frame': () => ops.renameFrame(),
      'frames-panel': () => !!this.core.options.onToggleFramesPanel && (this.core.options.onToggleFramesPanel(), true),
      search: () => !!this.core.options.onOpenSearch && (this.core.options.onOpenSearch(), true),
      'frame-around-selection': () => ops.frameAroundSelection(),
      'note-next-right': (event: KeyboardEvent) =>
        ops.spawnNoteBesideSelection('right') || ops.addMindmapChild() || this.keyboardTraversal(event, 1),
      'reading-previous-tab': (event: KeyboardEvent) => this.keyboardTraversal(event, -1),
      'note-next-below': () => ops.spawnNoteBesideSelection('below') || ops.addMindmapSibling(),
      'reading-next': () => (ops.readingStep(1, false), true),
      'reading-previous': () => (ops.readingStep(-1, false), true),
      'mindmap-toggle': () => ops.toggleMindmapBranch(),
      duplicate: always(() => ops.duplicate()),
      copy: () => false,
      cut: () => false,
      paste: () => false,
      'paste-in-place': () => {
        ops.armPasteInPlace();
        return false;
      },
      'copy-png': () => ops.copyPng(),
      'nudge-left': (event: KeyboardEvent) => ops.nudge(event, -1, 0),
      'nudge-right': (event: KeyboardEvent) => ops.nudge(event, 1, 0),
      'nudge-up': (event: KeyboardEvent) => ops.nudge(event, 0, -1),
      'nudge-down': (event: KeyboardEvent) => ops.nudge(event, 0, 1),
      'bring-forward': sel(() => ops.reorder('forward')),
      'send-backward': sel(() => ops.reorder('backward')),
      'bring-to-front': sel(() => ops.reorder('front')),
      'send-to-back': sel(() => ops.reorder('back')),
      group: always(() => ops.group()),
      ungroup: always(() => ops.ungroup()),
      lock: always(() => ops.toggleLock()),
      'flip-horizontal': sel(() => ops.flip('horizontal')),
      'flip-vertical': sel(() => ops.flip('vertical')),
      'align-left': always(() => ops.align('left')),
      'align-right': always(() => ops.align('right')),
      'align-top': always(() => ops.align('top')),
      'align-bottom': always(() => ops.align('bottom')),
      'align-hcenter': always(() => ops.align('hcenter')),
      'align-vmiddle': always(() => ops.align('vmiddle'))
    } satisfies Record<string, ShortcutHandler>);
    return handlers;
  }

  /** Tab and Shift+Tab walk the reading order while the board itself has focus; Tab on a lone note belongs to chaining. */
  private keyboardTraversal(event: KeyboardEvent, step: 1 | -1): boolean {
    if (typeof document === 'undefined' || document.activeElement !== this.core.hostEl) return false;
    if (!event.shiftKey && this.selection.ids.size === 1) {
      const only = this.core.snapshot([...this.selection.ids][0]);
      const mindmapNode = typeof only?.mindmapRoot === 'string' && only.mindmapRoot !== '';
      if (only?.type === 'note' || mindmapNode) return false;
    }
    return this.ops.readingStep(step, true);
  }

  /** The shortcut of a key press, run under the read-only, focus, repeat, crop and gesture rules. */
  dispatchShortcut(event: KeyboardEvent): void {
    const shortcut = findShortcut(whiteboardShortcuts(), event);
    if (!shortcut) return;
    if (shortcut.id === 'search' && this.core.options.onOpenSearch) event.preventDefault();
    if (!this.shortcutAllowed(shortcut, event)) return;
    if (this.ops.hasImageCrop() && !cropKeepingShortcuts.has(shortcut.id)) {
      if (shortcut.id === 'undo' || shortcut.id === 'redo') this.ops.cancelImageCrop();
      else this.ops.commitImageCrop();
    }
    const nudge = shortcut.id.startsWith('nudge-');
    if (!nudge) this.ops.finishNudge();
    const busy = (this.isGestureActive() && !(nudge && this.ops.nudging())) || this.core.stage.isDragging();
    if (busy && !shortcut.duringGesture) return;
    const handler = this.shortcutHandlers[shortcut.id];
    if (handler?.(event)) event.preventDefault();
  }

  private shortcutAllowed(shortcut: Shortcut, event: KeyboardEvent): boolean {
    if (this.core.readonly && !shortcut.allowReadonly) return false;
    const focused = typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null);
    if (shortcut.yieldsToFocusedControl && focusKind(focused) === 'control') return false;
    return !event.repeat || shortcut.repeat;
  }

  private focusInText(): boolean {
    return typeof document !== 'undefined' && focusKind(document.activeElement as HTMLElement | null) === 'text';
  }

  private focusInTextOverlay(): boolean {
    const active = typeof document === 'undefined' ? null : document.activeElement;
    const layer = this.core.options.editorLayerEl;
    return !!active && !!layer && this.core.editingTextId !== null && layer.contains(active);
  }

  /** Zoom chords before the page: the board zooms, never the page, while the focus is on the board or its text overlay. */
  readonly onKeyDownCapture = (event: KeyboardEvent): void => {
    if (this.core.destroyed || event.defaultPrevented || !isZoomChord(event)) return;
    if (this.focusInTextOverlay() && !isModalOpen()) {
      event.preventDefault();
      const command = zoomCommandOf(event);
      if (command === 'zoom-in') this.ops.zoomIn();
      else if (command === 'zoom-out') this.ops.zoomOut();
      else if (command === 'zoom-reset') this.ops.zoomTo(1);
      this.ops.placeEditors();
      return;
    }
    if (this.focusInText()) return;
    event.preventDefault();
    if (isModalOpen()) return;
    this.dispatchShortcut(event);
  };

  /** Shift or Alt during a drag or a shape or frame gesture: the move follows at once. */
  private followModifierKey(event: KeyboardEvent): boolean {
    if (event.key !== 'Shift' && event.key !== 'Alt') return false;
    if (this.drag) {
      if (event.key !== 'Shift') return false;
      this.drag.shift = this.shiftDown;
      this.ops.dragStep(this.drag);
      return true;
    }
    const gesture = this.core.gesture;
    if (!gesture || (gesture.kind !== 'shape' && gesture.kind !== 'frame')) return false;
    if (event.type === 'keydown') event.preventDefault();
    this.pointerMods = { ...this.pointerMods, shift: this.shiftDown, alt: this.altDown };
    const point = this.core.scenePointer();
    if (point) this.ops.updateGesture(gesture, point, this.pointerMods);
    return true;
  }

  readonly onKeyDown = (event: KeyboardEvent): void => {
    if (this.core.destroyed) return;
    this.refreshMods(event);
    if (this.followModifierKey(event)) return;
    if (event.defaultPrevented) return;
    if (this.chainHold && event.repeat && shortcutKeyMatches('chain-hold', event)) {
      event.preventDefault();
      return;
    }
    if (this.focusInText() || isModalOpen()) return;
    this.dispatchShortcut(event);
  };

  readonly onKeyUp = (event: KeyboardEvent): void => {
    if (this.core.destroyed) return;
    this.refreshMods(event);
    this.followModifierKey(event);
    this.ops.disarmPasteInPlace();
    if (event.code === 'Space' && this.spacePan) {
      this.spacePan = false;
      if (this.core.tool !== 'pan') {
        this.core.stage.draggable(false);
        this.core.stageContainer.style.cursor = this.ops.restingCursor();
      }
    }
    if (this.chainHold && shortcutKeyMatches('chain-hold', event)) this.releaseChainHold();
  };

  /** The held chain key went up: after a creation the tool returns to select. */
  releaseChainHold(): void {
    const hold = this.chainHold;
    this.chainHold = null;
    if (hold?.created && this.core.gesture === null) this.ops.switchTool('select');
  }

  readonly onWindowBlur = (): void => {
    this.chainHold = null;
  };

  // Clipboard

  /** The event is this board's: not handled yet, no dialog, the focus neither in a text field nor outside the board. */
  private clipboardConcernsBoard(event: ClipboardEvent): boolean {
    if (this.core.destroyed || event.defaultPrevented || isModalOpen() || this.focusInText()) return false;
    const active = typeof document === 'undefined' ? null : document.activeElement;
    return !active || active === document.body || this.core.hostEl.contains(active);
  }

  readonly onCopyEvent = (event: ClipboardEvent): void => {
    if (this.clipboardConcernsBoard(event)) this.ops.copy(event);
  };

  readonly onCutEvent = (event: ClipboardEvent): void => {
    if (this.clipboardConcernsBoard(event)) this.ops.cut(event);
  };

  readonly onPasteEvent = (event: ClipboardEvent): void => {
    const inPlace = this.ops.consumePasteInPlace();
    if (this.core.readonly || !this.clipboardConcernsBoard(event)) return;
    this.ops.finishNudge();
    if (this.isGestureActive() || this.core.stage.isDragging()) return;
    this.ops.paste(event, inPlace);
  };

  private readonly focusOnPress = (): void => {
    const host = this.core.hostEl;
    if (this.core.editingTextId !== null || this.ops.smallEditorOpen() || document.activeElement === host) return;
    host.focus({ preventScroll: true });
  };

  // Installation

  attach(): () => void {
    const core = this.core;
    const stage = core.stage;
    stage.on(`pointerdown${NS}`, this.onPointerDown);
    stage.on(`pointermove${NS}`, this.onPointerMove);
    stage.on(`pointerup${NS}`, this.onPointerUp);
    stage.on(`click${NS} tap${NS}`, this.onClick);
    stage.on(`dblclick${NS} dbltap${NS}`, this.onDblClick);
    stage.on(`dragstart${NS}`, this.onNodeDragStart);
    stage.on(`dragmove${NS}`, this.onNodeDragMove);
    stage.on(`dragend${NS}`, this.onNodeDragEnd);
    stage.on(`wheel${NS}`, this.onWheel);
    core.transformer.on(`transformstart${NS}`, this.onTransformStart);
    core.transformer.on(`transform${NS}`, this.onTransform);
    core.transformer.on(`transformend${NS}`, this.onTransformEnd);
    this.detachers.push(
      () => stage.off(NS),
      () => core.transformer.off(NS)
    );
    core.replayGestureAfterScroll = (dx, dy) => this.replayGestureAfterScroll(dx, dy);
    this.detachers.push(() => (core.replayGestureAfterScroll = null));
    const listen = (target: EventTarget, type: string, handler: EventListener, capture = false) => {
      target.addEventListener(type, handler, capture);
      this.detachers.push(() => target.removeEventListener(type, handler, capture));
    };
    if (core.clipboardEvents) {
      listen(document, 'copy', this.onCopyEvent as EventListener);
      listen(document, 'cut', this.onCutEvent as EventListener);
      listen(document, 'paste', this.onPasteEvent as EventListener);
    }
    if (core.keyboardShortcuts) {
      listen(window, 'keydown', this.onKeyDownCapture as EventListener, true);
      listen(window, 'keydown', this.onKeyDown as EventListener);
      listen(window, 'keyup', this.onKeyUp as EventListener);
      listen(window, 'blur', this.onWindowBlur);
      listen(core.stageContainer, 'pointerdown', this.focusOnPress, true);
    }
    listen(window, 'pointerup', () => {
      core.stopAutoScroll();
      this.releaseBadgePress();
    });
    listen(window, 'pointercancel', this.releaseBadgePress);
    return () => this.detach();
  }

  detach(): void {
    if (this.detachers.length === 0) return;
    this.ops.disarmPasteInPlace();
    this.core.stopAutoScroll();
    for (const off of this.detachers.splice(0)) off();
    if (inputs.get(this.core) === this) inputs.delete(this.core);
  }
}

// Keyed by the board view the dispatch was attached to: a module reaches it through its host, which is that view.
const inputs = new WeakMap<object, InputDispatch>();

/** The dispatch installed on a board view, for the controller's public operations. */
export const inputOf = (view: object): InputDispatch | null => inputs.get(view) ?? null;

/** Installs the listeners; the returned function removes them all. */
export function attachInput(core: InputHost, selection: InputSelection, operations: Partial<BoardOperations> = {}): () => void {
  inputs.get(core)?.detach();
  const input = new InputDispatch(core, selection, operations);
  inputs.set(core, input);
  input.attach();
  // Whatever dispatch the view holds when it goes (a later one replaces this one) is removed.
  return () => {
    input.detach();
    inputs.get(core)?.detach();
  };
}

/** The controller's `isGestureActive`: false before input is installed. */
export const isGestureActive = (core: Pick<ControllerCore, 'gesture'>): boolean => inputOf(core)?.isGestureActive() ?? core.gesture !== null;
