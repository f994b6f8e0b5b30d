// The selection of one board view: the selected ids, whole groups and the
// focused group, the resize frame around them, the hover outline and the
// pointer cursor over clickable parts, and the live outline of what a
// marquee would catch. Every selection change ends in `refreshTransformer`,
// which also tells the screens.

import Konva from 'konva';
import { isFiniteBox } from '../render/appearance';
import { NODE_NAMES, drawableElement } from '../render/element-base';
import { elementBounds } from '../render/appearance';
import { freehandOutline } from '../render/element-nodes';
import { buildMindmapCurve } from '../render/connector-node';
import { connectorRoute, isMindmapCurve } from '../render/connector-style';
import { elementOutlineOf, outlinePolygon, type ElementOutline, type Rect } from '../geometry/outlines';
import { pointsBounds, unionRect } from '../geometry/viewport';
import { linkTarget } from '../render/appearance';
import { voteCount, type WhiteboardElement } from '../model/document';
import { linkAtPointer, taskBlockAtPointer } from '../render/text-hits';
import { SELECTION_COLOR, type ControllerCore } from './core';
import {
  expandGroups,
  groupIdOf,
  isMarqueeClick,
  marqueeHits,
  marqueeSelection,
  outlineKey,
  pickedSelection,
  rectFromPoints,
  selectionUnits,
  type GroupMember,
  type MarqueeCandidate,
  type SelectionUnit
} from './marquee';
import { controlOwner, liveElementId, onMindmapControl, textNodeOf } from './hits';
import { ALL_ANCHORS, ANCHOR_SIZE, edgeAnchorStyle, isSmallFrame, shortestSide, transformerSettings, type AnchorName } from './transformer';
import { VIEW_REST_MS } from './elements-layer';
import type { Point } from '../geometry/shapes';

// The anchors drawn as bars along an edge; the others are corners.
const EDGE_ANCHORS: ReadonlySet<AnchorName> = new Set(['top-center', 'bottom-center', 'middle-left', 'middle-right']);

export type OutlineStyle = { stroke: string; width: number };
const HOVER_STYLE: OutlineStyle = { stroke: SELECTION_COLOR, width: 1.5 };
const GROUP_FRAME_GAP = 8;
/** From this many nodes, a drop leaves attaching them to the frame again for later (see `releaseFrame`). */
export const ATTACH_LATER_NODES = 200;

/** Listener lists later operations hang their refreshes on. */
export type SelectionHooks = {
  /** After each transformer refresh: rotate zones, connect and endpoint handles, placeholders, video controls, announcements. */
  refreshed: Set<() => void>;
  /** Ids another tool holds out of the resize frame (an image being cropped). */
  heldOut: Set<() => Iterable<string>>;
  /** Before the frame is refitted: a crop of anything but the sole selected image ends here. */
  beforeRefresh: Set<(selected: ReadonlySet<string>) => void>;
  /** The hovered element changed (mind-map controls follow it). */
  hoverChanged: Set<(id: string | null) => void>;
  /** The element whose video shows its controls because the pointer is over it. */
  videoHover: Set<(id: string | null) => void>;
};

export type HoverContext = {
  /** No gesture, drag, transform, view drag or held pan is running. */
  idle: boolean;
  /** Pointer on the stage in view pixels, for text hits. */
  pointer: Point | null;
};

/** What the selection reads of the board view. */
export type SelectionHost = Pick<
  ControllerCore,
  'connectorPoints' | 'destroyed' | 'drawElements' | 'drawOverlay' | 'editingTableId' | 'editingTextId' | 'elements' | 'hooks' | 'mindmapHidden' |
  'nodes' | 'options' | 'overlayLayer' | 'readonly' | 'rectOf' | 'scale' | 'scheduleViewportUpdate' | 'snapshot' | 'stageContainer' | 'tool' | 'activeDragIds' |
  'transformer' | 'userKey'
>;

export class SelectionModel {
  private readonly core: SelectionHost;
  private selected = new Set<string>();
  focusedGroup: string | null = null;
  private groupFocusFrame: Konva.Rect | null = null;
  hoverId: string | null = null;
  private hoverOutline: Konva.Group | null = null;
  voteHoverId: string | null = null;
  badgeHover = false;
  private marqueeOutline: Konva.Group | null = null;
  private marqueeOutlineKey = '';
  /** Whether the rotate zones may show for what the frame holds. */
  rotateAllowed = false;
  /** The frame holds an element a few pixels wide on screen: its anchors stand outside it, and it offers no turning nor connect handles. */
  holdsSmall = false;
  /** The shortest side, in board units, of what the frame holds. */
  private heldSide = Infinity;
  /** Where keyboard reading order starts: the sole selected element. */
  readingCursorId: string | null = null;
  /** The resting cursor of the current tool; the tools set it. */
  restingCursor: () => string = () => 'default';
  readonly hooks: SelectionHooks = {
    refreshed: new Set(),
    heldOut: new Set(),
    beforeRefresh: new Set(),
    hoverChanged: new Set(),
    videoHover: new Set()
  };
  private readonly offHooks: (() => void)[] = [];

  constructor(core: SelectionHost) {
    this.core = core;
    core.transformer.setAttrs({
      rotateEnabled: false,
      ignoreStroke: true,
      borderStroke: SELECTION_COLOR,
      anchorStroke: SELECTION_COLOR,
      anchorFill: '#fff',
      anchorSize: ANCHOR_SIZE
    });
    core.transformer.anchorStyleFunc((anchor) => this.styleResizeAnchor(anchor));
    // Node changes and theme rebuilds reach `refresh` from the controller itself.
    const onScale = () => {
      this.measureFrame(this.heldSide);
      this.renderHoverOutline();
      this.refreshGroupFocusFrame();
    };
    const onLeft = () => this.clearHover();
    core.hooks.scaleChanged.add(onScale);
    core.hooks.pointerLeft.add(onLeft);
    this.offHooks.push(
      () => core.hooks.scaleChanged.delete(onScale),
      () => core.hooks.pointerLeft.delete(onLeft)
    );
  }

  get ids(): ReadonlySet<string> {
    return this.selected;
  }

  // Selecting

  /** The pick widened to its group; Shift removes a wholly selected pick, else adds it. */
  select(id: string, additive = false): void {
    if (this.core.readonly || this.core.destroyed) return;
    this.selected = pickedSelection(this.selected, this.expandGroups([id]), additive);
    this.refreshTransformer();
  }

  /** Selects exactly these ids (those that exist); also how the history restores a step's selection. */
  selectIds(ids: Iterable<string>): void {
    if (this.core.destroyed) return;
    this.selected = new Set([...ids].filter((id) => this.core.elements.has(id)));
    this.refreshTransformer();
  }

  clear(): void {
    if (this.selected.size === 0) return;
    this.selected = new Set();
    this.refreshTransformer();
  }

  /** Every unlocked element not folded away, widened to whole groups; the caller switches to the select tool first. */
  selectAll(): void {
    if (this.core.readonly || this.core.destroyed) return;
    this.exitGroupFocus();
    const ids: string[] = [];
    for (const [id, map] of this.core.elements.entries()) {
      if (map.get('locked') !== true && !this.core.mindmapHidden.has(id)) ids.push(id);
    }
    this.selected = this.expandGroups(ids);
    this.refreshTransformer();
  }

  private groupMembers(): GroupMember[] {
    const members: GroupMember[] = [];
    for (const [id, map] of this.core.elements.entries()) members.push({ id, groupId: groupIdOf({ groupId: map.get('groupId') }) });
    return members;
  }

  expandGroups(ids: Iterable<string>): Set<string> {
    return expandGroups(ids, this.groupMembers(), this.focusedGroup);
  }

  groupMemberIds(groupId: string): string[] {
    return this.groupMembers()
      .filter((member) => member.groupId === groupId)
      .map((member) => member.id);
  }

  selectionUnits(): SelectionUnit[] {
    return selectionUnits(
      this.selected,
      (id) => this.core.snapshot(id),
      (id) => this.core.rectOf(id)
    );
  }

  /** The snapshots of the selected elements that exist, in selection order. */
  snapshots(): WhiteboardElement[] {
    const out: WhiteboardElement[] = [];
    for (const id of this.selected) {
      const snapshot = this.core.snapshot(id);
      if (snapshot) out.push(snapshot);
    }
    return out;
  }

  // Group focus

  enterGroupFocus(groupId: string, id: string): void {
    this.focusedGroup = groupId;
    this.selected = new Set([id]);
    this.refreshTransformer();
  }

  exitGroupFocus(): void {
    if (this.focusedGroup === null) return;
    this.focusedGroup = null;
    this.refreshGroupFocusFrame();
  }

  refreshGroupFocusFrame(): void {
    const group = this.focusedGroup;
    const rect = group === null ? null : unionRect(this.groupMemberIds(group).map((id) => this.core.rectOf(id)));
    if (group !== null && !rect) this.focusedGroup = null;
    if (!rect) {
      this.groupFocusFrame?.destroy();
      this.groupFocusFrame = null;
      this.core.drawOverlay();
      return;
    }
    const s = this.core.scale || 1;
    const gap = GROUP_FRAME_GAP / s;
    const attrs = {
      x: rect.x - gap,
      y: rect.y - gap,
      width: rect.width + 2 * gap,
      height: rect.height + 2 * gap,
      stroke: SELECTION_COLOR,
      opacity: 0.6,
      strokeWidth: 1 / s,
      dash: [4 / s, 4 / s],
      listening: false
    };
    if (this.groupFocusFrame) this.groupFocusFrame.setAttrs(attrs);
    else {
      this.groupFocusFrame = new Konva.Rect(attrs);
      this.core.overlayLayer.add(this.groupFocusFrame);
    }
    this.groupFocusFrame.moveToBottom();
    this.core.drawOverlay();
  }

  // Hover

  updateHover(target: Konva.Node | null, context: HoverContext): void {
    if (onMindmapControl(target)) return;
    const core = this.core;
    const { idle } = context;
    const selectTool = core.tool === 'select';
    const viewing = core.readonly || selectTool;
    const id = liveElementId(target, core.nodes);
    const element = id ? core.snapshot(id) : null;
    let clickable = false;
    if (idle && viewing) {
      const badgeId = controlOwner(target, NODE_NAMES.linkBadge, core.nodes);
      const badgeElement = badgeId ? core.snapshot(badgeId) : null;
      const link = badgeElement ? linkTarget(badgeElement) : null;
      if (link && (link.kind === 'url' || core.options.onOpenObject)) clickable = true;
      if (!clickable && controlOwner(target, NODE_NAMES.videoPlay, core.nodes)) clickable = true;
    }
    if (!clickable && !core.readonly && selectTool && core.userKey && controlOwner(target, NODE_NAMES.voteIcon, core.nodes)) clickable = true;
    if (!clickable && idle && id && context.pointer) {
      const text = textNodeOf(core.nodes.get(id));
      if (text && !core.readonly && selectTool && taskBlockAtPointer(text, context.pointer) !== null) clickable = true;
      else if (text && viewing && id !== core.editingTextId && linkAtPointer(text, context.pointer) !== null) clickable = true;
    }
    if (clickable !== this.badgeHover) {
      this.badgeHover = clickable;
      core.stageContainer.style.cursor = clickable ? 'pointer' : this.restingCursor();
    }
    const videoId = idle && element?.type === 'video' && typeof element.asset === 'string' && element.asset !== '' ? id : null;
    for (const listener of this.hooks.videoHover) listener(videoId);
    const voting = idle && !core.readonly && selectTool && core.userKey !== null;
    this.setVoteHover(voting && element?.type === 'note' ? id : null);
    const hover = !core.readonly && selectTool && idle && id && !this.selected.has(id) ? id : null;
    this.setHover(hover);
  }

  clearHover(): void {
    this.setHover(null);
    this.setVoteHover(null);
    for (const listener of this.hooks.videoHover) listener(null);
  }

  noteHasVotes(id: string): boolean {
    const snapshot = this.core.snapshot(id);
    return snapshot !== null && voteCount(snapshot) > 0;
  }

  setVoteHover(id: string | null): void {
    if (id === this.voteHoverId) return;
    const previous = this.voteHoverId;
    this.voteHoverId = id;
    if (previous) this.voteIcon(previous)?.visible(this.noteHasVotes(previous));
    if (id) this.voteIcon(id)?.visible(true);
    this.core.drawElements();
  }

  private voteIcon(id: string): Konva.Node | null {
    return this.core.nodes.get(id)?.findOne(`.${NODE_NAMES.voteIcon}`) ?? null;
  }

  setHover(id: string | null): void {
    if (id === this.hoverId) return;
    this.hoverId = id;
    this.renderHoverOutline();
    for (const listener of this.hooks.hoverChanged) listener(id);
  }

  renderHoverOutline(): void {
    this.hoverOutline?.destroy();
    this.hoverOutline = null;
    const id = this.hoverId;
    if (id !== null && !this.core.elements.has(id)) this.hoverId = null;
    else if (id !== null) this.hoverOutline = this.addOutlines(this.expandGroups([id]), HOVER_STYLE);
    this.core.drawOverlay();
  }

  // Outlines

  /** One non-listening group at the bottom of the overlay layer holding the ids' outlines. */
  addOutlines(ids: Iterable<string>, style: OutlineStyle = HOVER_STYLE): Konva.Group {
    const group = new Konva.Group({ listening: false });
    for (const id of ids) {
      const outline = this.elementOutline(id, style);
      if (outline) group.add(outline);
    }
    this.core.overlayLayer.add(group);
    group.moveToBottom();
    return group;
  }

  elementOutline(id: string, style: OutlineStyle = HOVER_STYLE): Konva.Shape | Konva.Group | null {
    const core = this.core;
    const element = core.snapshot(id);
    if (!element) return null;
    const strokeWidth = style.width / (core.scale || 1);
    const base = { stroke: style.stroke, strokeWidth, listening: false, lineJoin: 'round' as const, lineCap: 'round' as const };
    if (element.type === 'connector') {
      const points = core.connectorPoints(element);
      if (points.length < 4) return null;
      if (isMindmapCurve(element)) return buildMindmapCurve(points, base);
      return new Konva.Line({ ...base, points, tension: connectorRoute(element) === 'curve' ? 0.5 : 0 });
    }
    const node = core.nodes.get(id);
    const placement = { x: node?.x() ?? 0, y: node?.y() ?? 0, rotation: node?.rotation() ?? 0 };
    if (element.type === 'draw') {
      const points = Array.isArray(element.points) ? (element.points as unknown[]).map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)) : [];
      if (points.length < 2) return null;
      const size = typeof element.strokeWidth === 'number' && element.strokeWidth > 0 ? element.strokeWidth : 2;
      const outline = freehandOutline(points, size, { pressures: element.pressures, highlighter: element.highlighter === true });
      return new Konva.Line({ ...base, ...placement, points: outline, closed: true });
    }
    const box = this.localBox(element, node);
    if (!box) return null;
    const group = new Konva.Group({ ...placement, listening: false });
    group.add(outlineNode(elementOutlineOf(element), box, base));
    return group;
  }

  private localBox(element: WhiteboardElement, node: Konva.Group | undefined): Rect | null {
    const stored = element.type === 'text' ? null : elementBounds(drawableElement(element));
    if (isFiniteBox(stored) && stored.width > 0 && stored.height > 0) return { x: 0, y: 0, width: stored.width, height: stored.height };
    if (!node) return null;
    const measured = node.getClientRect({ skipTransform: true, skipShadow: true, skipStroke: true });
    return isFiniteBox(measured) && (measured.width > 0 || measured.height > 0) ? measured : null;
  }

  // Marquee

  private marqueeCandidates(): MarqueeCandidate[] {
    const core = this.core;
    const candidates: MarqueeCandidate[] = [];
    for (const [id, map] of core.elements.entries()) {
      const type = String(map.get('type') ?? '');
      let rect: Rect | null;
      if (type === 'connector') {
        const snapshot = core.snapshot(id);
        rect = snapshot ? pointsBounds(core.connectorPoints(snapshot)) : null;
      } else rect = core.rectOf(id);
      candidates.push({ id, type, locked: map.get('locked') === true, hidden: core.mindmapHidden.has(id), rect });
    }
    return candidates;
  }

  /** Unlocked, unfolded elements the rectangle catches, widened to whole groups. */
  marqueeHits(rect: Rect): Set<string> {
    return this.expandGroups(marqueeHits(rect, this.marqueeCandidates()));
  }

  previewMarqueeHits(rect: Rect): void {
    const fresh = isMarqueeClick(rect) ? [] : [...this.marqueeHits(rect)].filter((id) => !this.selected.has(id));
    const key = outlineKey(fresh);
    if (key === this.marqueeOutlineKey) return;
    this.marqueeOutlineKey = key;
    this.marqueeOutline?.destroy();
    this.marqueeOutline = fresh.length > 0 ? this.addOutlines(fresh) : null;
    this.core.drawOverlay();
  }

  clearMarqueeOutline(): void {
    this.marqueeOutline?.destroy();
    this.marqueeOutline = null;
    this.marqueeOutlineKey = '';
    this.core.drawOverlay();
  }

  /** A marquee smaller than 3 × 3 is a click: the selection stays as the press left it. */
  commitMarquee(start: Point, end: Point, additive: boolean): void {
    this.clearMarqueeOutline();
    const rect = rectFromPoints(start, end);
    const next = marqueeSelection(this.selected, rect, isMarqueeClick(rect) ? new Set() : this.marqueeHits(rect), additive);
    if (!next) return;
    this.selected = next;
    this.refreshTransformer();
  }

  // The resize frame

  /** Whether what the frame holds is small on screen now; the anchors are laid out again when that changes. */
  private measureFrame(side: number): void {
    const transformer = this.core.transformer;
    this.heldSide = side;
    const small = isSmallFrame(Infinity, Infinity, side * this.core.scale);
    if (small === this.holdsSmall) return;
    this.holdsSmall = small;
    if (transformer.nodes().length > 0) transformer.update();
  }

  styleResizeAnchor(anchor: Konva.Rect): void {
    const name = ALL_ANCHORS.find((n) => anchor.hasName(n));
    if (!name) return;
    const transformer = this.core.transformer;
    const style = edgeAnchorStyle(name, transformer.width(), transformer.height(), this.holdsSmall || isSmallFrame(transformer.width(), transformer.height()));
    if (!style) return;
    // A corner keeps the frame's look; only where it stands changes.
    if (!EDGE_ANCHORS.has(name)) return void anchor.setAttrs({ offsetX: style.offsetX, offsetY: style.offsetY });
    anchor.setAttrs({
      width: style.width,
      height: style.height,
      offsetX: style.offsetX,
      offsetY: style.offsetY,
      fill: 'rgba(0,0,0,0.001)',
      strokeEnabled: false,
      visible: anchor.visible() && style.visible
    });
  }

  /** After nodes were rebuilt or removed: drops vanished ids and refits the frame and outlines. */
  refresh(): void {
    if (this.core.destroyed) return;
    for (const id of [...this.selected]) if (!this.core.elements.has(id)) this.selected.delete(id);
    this.refreshTransformer();
    if (this.hoverId !== null) this.renderHoverOutline();
  }

  /**
   * While several nodes move by one offset (a drag, a nudge run), the frame
   * stands on one stand-in of their box moved by that offset: fitted to
   * every node at each step, it would measure them all, and the canvas
   * library's frame would drag each of them itself besides.
   */
  private held: { standIn: Konva.Rect; box: Rect; base: Point; offset: Point; framed: ReadonlySet<string> } | null = null;
  private holdingFrame = false;

  /** The frame follows `moveFrame` from now on, until `releaseFrame`. */
  holdFrame(): void {
    this.settleFrame();
    this.holdingFrame = true;
    this.standInFrame({ x: 0, y: 0 });
  }

  get frameHeld(): boolean {
    return this.held !== null;
  }

  /** The moved nodes stand at their places at the hold plus this offset (board units). */
  moveFrame(dx: number, dy: number): void {
    const held = this.held;
    if (!held) return;
    held.offset = { x: dx, y: dy };
    held.standIn.position({ x: held.box.x + dx - held.base.x, y: held.box.y + dy - held.base.y });
  }

  /**
   * While the frame is held: the box of the nodes it frames (board units),
   * where they stand now, and their ids; null otherwise.
   */
  heldBox(): { box: Rect; framed: ReadonlySet<string> } | null {
    const held = this.held;
    if (!held) return null;
    return { box: { ...held.box, x: held.box.x + held.offset.x - held.base.x, y: held.box.y + held.offset.y - held.base.y }, framed: held.framed };
  }

  /**
   * The frame fits the nodes themselves again. Dropped at once, many of
   * them would hold up the frame that shows the drop (the canvas library
   * listens to each node it frames again, and measures them all): the
   * stand-in, where they were dropped, keeps showing the same frame until
   * the view rests, or until anything else wants the frame (a press on the
   * board, a change of a node or of the selection, another drag or nudge).
   */
  releaseFrame(): void {
    if (!this.holdingFrame) return;
    this.holdingFrame = false;
    this.releasing = this.held !== null && this.held.framed.size >= ATTACH_LATER_NODES;
    try {
      this.refreshTransformer();
    } finally {
      this.releasing = false;
    }
  }

  /** Set within `releaseFrame` while the frame may stay on its stand-in. */
  private releasing = false;
  /** The nodes a frame left on its stand-in by a drop waits to hold, and when it takes them unasked. */
  private attachLater: { nodes: Konva.Group[]; timer: ReturnType<typeof setTimeout> } | null = null;

  /** A frame left on its stand-in by a drop holds its nodes now. */
  settleFrame(): void {
    const later = this.attachLater;
    if (!later) return;
    this.attachLater = null;
    clearTimeout(later.timer);
    this.dropStandIn();
    this.core.transformer.nodes(later.nodes);
    this.core.drawOverlay();
  }

  private dropStandIn(): void {
    this.held?.standIn.destroy();
    this.held = null;
  }

  /** The frame's nodes traded for a stand-in of their box; one node, or a turned frame, keeps its nodes. */
  private standInFrame(base: Point): void {
    const transformer = this.core.transformer;
    const nodes = transformer.nodes();
    const stage = transformer.getStage();
    // Held only where every framed node moves by the offset.
    if (nodes.length < 2 || transformer.rotation() !== 0 || !stage || !nodes.every((node) => this.core.activeDragIds.has(node.id()))) return;
    const scale = stage.scaleX() || 1;
    const onScreen = { x: transformer.x(), y: transformer.y(), width: transformer.width(), height: transformer.height() };
    const box = { x: (onScreen.x - stage.x()) / scale, y: (onScreen.y - stage.y()) / scale, width: onScreen.width / scale, height: onScreen.height / scale };
    if (!isFiniteBox(box)) return;
    const standIn = new Konva.Rect({ ...box, listening: false, strokeEnabled: false, name: 'wb-frame-stand-in' });
    this.core.overlayLayer.add(standIn);
    standIn.moveToBottom();
    this.held = { standIn, box, base, offset: base, framed: new Set(nodes.map((node) => node.id())) };
    transformer.nodes([standIn]);
  }

  refreshTransformer(): void {
    const core = this.core;
    if (core.destroyed) return;
    // Refitted while held (the selection changed under a drag): fitted to the nodes once, then held again where they stand.
    const heldAt = this.held?.offset ?? { x: 0, y: 0 };
    // A drop of many keeps its stand-in until its nodes are attached (see `releaseFrame`).
    const dropped = this.releasing ? this.held : null;
    if (this.attachLater) clearTimeout(this.attachLater.timer);
    this.attachLater = null;
    for (const listener of this.hooks.beforeRefresh) listener(this.selected);
    for (const id of [...this.selected]) if (core.mindmapHidden.has(id)) this.selected.delete(id);
    const heldOut = new Set<string>();
    if (core.editingTableId) heldOut.add(core.editingTableId);
    for (const source of this.hooks.heldOut) for (const id of source()) heldOut.add(id);
    const selected = this.snapshots();
    const settings = transformerSettings(selected, core.readonly, heldOut);
    const nodes = settings.nodeIds.map((id) => core.nodes.get(id)).filter((node): node is Konva.Group => node !== undefined);
    core.transformer.setAttrs({
      resizeEnabled: settings.resizeEnabled,
      rotateEnabled: false,
      keepRatio: settings.keepRatio,
      shiftBehavior: settings.shiftBehavior,
      enabledAnchors: settings.enabledAnchors
    });
    if (dropped && nodes.length === dropped.framed.size && nodes.every((node) => dropped.framed.has(node.id()))) {
      this.attachLater = { nodes, timer: setTimeout(() => this.settleFrame(), VIEW_REST_MS) };
    } else {
      this.dropStandIn();
      core.transformer.nodes(nodes);
    }
    if (this.holdingFrame) this.standInFrame(heldAt);
    this.rotateAllowed = settings.rotateAllowed;
    this.measureFrame(shortestSide(selected));
    core.drawOverlay();
    if (this.hoverId !== null && this.selected.has(this.hoverId)) this.setHover(null);
    this.refreshGroupFocusFrame();
    for (const listener of this.hooks.refreshed) listener();
    core.scheduleViewportUpdate();
    core.options.onSelectionChange?.(selected);
    if (this.selected.size === 1) this.readingCursorId = [...this.selected][0];
  }

  destroy(): void {
    if (this.attachLater) clearTimeout(this.attachLater.timer);
    this.attachLater = null;
    this.dropStandIn();
    for (const off of this.offHooks) off();
    this.offHooks.length = 0;
    this.hoverOutline?.destroy();
    this.marqueeOutline?.destroy();
    this.groupFocusFrame?.destroy();
    this.hoverOutline = this.marqueeOutline = null;
    this.groupFocusFrame = null;
    this.selected = new Set();
  }
}

/** The outline of an anchor geometry over a local box. */
export function outlineNode(outline: ElementOutline, box: Rect, attrs: Konva.ShapeConfig): Konva.Shape {
  switch (outline.kind) {
    case 'ellipse':
      return new Konva.Ellipse({ ...attrs, x: box.x + box.width / 2, y: box.y + box.height / 2, radiusX: box.width / 2, radiusY: box.height / 2 });
    case 'diamond':
    case 'polygon':
    case 'triangle':
      return new Konva.Line({ ...attrs, points: outlinePolygon(outline, box).flatMap((p) => [p.x, p.y]), closed: true });
    default: {
      const radius = Math.max(0, Math.min(outline.cornerRadius ?? 0, box.width / 2, box.height / 2));
      return new Konva.Rect({ ...attrs, x: box.x, y: box.y, width: box.width, height: box.height, cornerRadius: radius });
    }
  }
}
