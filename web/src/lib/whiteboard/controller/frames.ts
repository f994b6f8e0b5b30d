// Frames on a live board: their boxes, names and membership read from the
// document and the nodes, a frame drawn around the selection, renaming (and
// the small name field over a frame's title), what a moved frame carries
// (nested content and the free ends of connectors lying in it), moves of
// whole units, and the restacking of elements dropped onto frames.

import { insertElement, type ElementInput, type WhiteboardElement } from '../model/document';
import {
  connectorsCarriedByFrames,
  frameRectAroundRects,
  liftIntoFrames,
  nestedFrameContent,
  nextFrameName,
  stackingForNewFrame,
  uniqueName,
  type ConnectorEnds,
  type FrameItem
} from '../model/frames';
import { FRAME_DEFAULTS } from '../render/badges';
import type { Box } from '../render/appearance';
import type { Rect } from '../geometry/outlines';
import { boardOps, finite, gestureBusy, isMindmapNode, mindmapBranchIds, num , type BranchHost } from './command-kit';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';
import type { ToolDefaults } from '../tools/defaults';

export type UnitMove = { ids: readonly string[]; dx: number; dy: number };
type FollowEnd = { x1: number; y1: number; x2: number; y2: number; from: boolean; to: boolean };
export type FollowState = { ends: Map<string, FollowEnd>; dx: number; dy: number; anchor: { id: string; x: number; y: number } };

const NAME_EDITOR_CLASS = 'wb-frame-name-editor';
const FOLLOW_EVENTS = '.wbfollow';
const EPSILON = 1e-6;
const moves = (move: UnitMove) => Math.abs(move.dx) > EPSILON || Math.abs(move.dy) > EPSILON;

/** The patch that moves a connector's free ends by (dx, dy). */
export function followPatch(end: Pick<FollowEnd, 'x1' | 'y1' | 'x2' | 'y2' | 'from' | 'to'>, dx: number, dy: number): Record<string, number> {
  const patch: Record<string, number> = {};
  if (end.from) Object.assign(patch, { x1: end.x1 + dx, y1: end.y1 + dy });
  if (end.to) Object.assign(patch, { x2: end.x2 + dx, y2: end.y2 + dy });
  return patch;
}

/** What the frame commands need of the board view; the controller passes itself. */
export interface FramesHost
  extends BranchHost, Pick<
    ControllerCore,
    'destroyed' | 'doc' | 'drawElements' | 'elementMap' | 'elements' | 'gesture' | 'history' | 'hostEl' | 'localOrigin' | 'nodes' |
    'readonly' | 'recomputeConnectors' | 'rectOf' | 'snapshot' | 'stage' | 'transact'
  > {
  readonly editorLayerEl: HTMLElement | null;
  switchTool(tool: string): void;
  readonly binding: {
    renderConnector(id: string, connector: WhiteboardElement): void;
  };
  readonly selection: {
    exitGroupFocus(): void;
    readonly ids: ReadonlySet<string>;
    selectIds(ids: Iterable<string>): void;
  };
  readonly tools: {
    readonly defaults: ToolDefaults;
  };
  readonly viewCommands: {
    frameRectOf(id: string): Box | null;
  };
}

export class BoardFrames {
  /** Free connector ends that follow the frames of the running drag or nudge. */
  followEnds: FollowState | null = null;
  private nameEditor: { id: string; input: HTMLInputElement } | null = null;

  constructor(private readonly c: FramesHost) {}

  // Boxes, names, items

  frameRectOf(id: string): Box | null {
    return this.c.viewCommands.frameRectOf(id);
  }

  bodyRectOf(id: string): Box | null {
    return this.frameRectOf(id) ?? this.c.rectOf(id);
  }

  soleSelectedFrame(): string | null {
    const ids = this.c.selection.ids;
    if (ids.size !== 1) return null;
    const [id] = ids;
    return this.c.elementMap(id)?.get('type') === 'frame' ? id : null;
  }

  frameNames(exceptId?: string | null): string[] {
    const names: string[] = [];
    for (const [id, map] of this.c.elements.entries()) {
      if (id === exceptId || map.get('type') !== 'frame') continue;
      const name = map.get('name');
      names.push(typeof name === 'string' ? name : '');
    }
    return names;
  }

  frameItems(options: { connectors?: boolean } = {}): FrameItem[] {
    const items: FrameItem[] = [];
    for (const [id, map] of this.c.elements.entries()) {
      const type = map.get('type');
      if (type === 'connector' && !options.connectors) continue;
      const rect = this.bodyRectOf(id);
      if (!rect) continue;
      const groupId = map.get('groupId');
      items.push({
        id,
        z: num(map.get('z')),
        rect,
        isFrame: type === 'frame',
        locked: map.get('locked') === true,
        groupId: typeof groupId === 'string' && groupId !== '' ? groupId : null
      });
    }
    return items;
  }

  connectorEndsList(): ConnectorEnds[] {
    const list: ConnectorEnds[] = [];
    for (const [id, map] of this.c.elements.entries()) {
      if (map.get('type') !== 'connector') continue;
      const end = (key: string) => {
        const value = map.get(key);
        return typeof value === 'string' && value !== '' ? value : null;
      };
      list.push({
        id,
        from: end('from'),
        to: end('to'),
        x1: num(map.get('x1')),
        y1: num(map.get('y1')),
        x2: num(map.get('x2')),
        y2: num(map.get('y2')),
        locked: map.get('locked') === true
      });
    }
    return list;
  }

  // Creating and naming

  /** Adds a frame over `rect` (the caller opens the undo step); its id. */
  addFrame(rect: Rect, style: Record<string, unknown> = this.c.tools.defaults.frame): string {
    const record: ElementInput = { type: 'frame', name: nextFrameName(this.frameNames()), x: rect.x, y: rect.y, width: rect.width, height: rect.height };
    for (const key of ['fill', 'stroke', 'strokeWidth', 'strokeStyle']) if (style[key] !== undefined) record[key] = style[key];
    const z = stackingForNewFrame(rect, this.frameItems({ connectors: true }));
    if (z !== undefined) record.z = z;
    return insertElement(this.c.doc, record, this.c.localOrigin);
  }

  /** The name in force after the request (a taken one gets a number), or null on a viewer's board or for a non-frame. */
  renameFrame(id: string, requested: string): string | null {
    const c = this.c;
    const map = c.elementMap(id);
    if (c.readonly || c.destroyed || !map || map.get('type') !== 'frame') return null;
    const others = this.frameNames(id);
    const trimmed = typeof requested === 'string' ? requested.trim() : '';
    const name = trimmed === '' ? nextFrameName(others) : uniqueName(trimmed, others);
    if (name !== map.get('name')) {
      boardOps(c).finishNudge();
      c.history.atomic(() => c.transact(() => map.set('name', name)));
    }
    return name;
  }

  frameAroundSelection(): string | null {
    const c = this.c;
    if (c.readonly || c.destroyed) return null;
    const ops = boardOps(c);
    ops.finishNudge();
    if (gestureBusy(c)) return null;
    const rects: Rect[] = [];
    for (const id of c.selection.ids) {
      if (c.elementMap(id)?.get('type') === 'connector') continue;
      const rect = this.bodyRectOf(id);
      if (rect) rects.push(rect);
    }
    const rect = frameRectAroundRects(rects);
    if (!rect) return null;
    ops.cancelImageCrop();
    c.switchTool('select');
    c.selection.exitGroupFocus();
    let id = '';
    c.history.atomic(() => {
      c.transact(() => {
        id = this.addFrame(rect);
      });
      c.selection.selectIds([id]);
    });
    return id;
  }

  // The name field over a frame's title

  get nameEditorOpen(): boolean {
    return this.nameEditor !== null;
  }

  openFrameNameEditor(id: string): void {
    const c = this.c;
    const layer = c.editorLayerEl;
    const map = c.elementMap(id);
    if (c.readonly || c.destroyed || !layer || !map || map.get('type') !== 'frame') return;
    this.closeFrameNameEditor(true);
    const input = document.createElement('input');
    input.type = 'text';
    input.className = NAME_EDITOR_CLASS;
    input.setAttribute('aria-label', 'Nom de la frame');
    input.setAttribute('data-rich-editor-companion', '');
    const name = map.get('name');
    input.value = typeof name === 'string' ? name : '';
    const rect = this.frameRectOf(id);
    Object.assign(input.style, {
      position: 'absolute',
      left: `${(rect?.x ?? 0) + FRAME_DEFAULTS.titleX}px`,
      top: `${(rect?.y ?? 0) + FRAME_DEFAULTS.titleY - 4}px`,
      width: `${Math.max(120, Math.min(320, (rect?.width ?? 200) - 4))}px`,
      font: `${FRAME_DEFAULTS.titleSize}px sans-serif`,
      padding: '1px 4px',
      color: 'var(--fg)',
      background: 'var(--bg)',
      border: '1px solid var(--accent)',
      borderRadius: 'var(--radius-4)',
      outline: 'none',
      pointerEvents: 'auto'
    });
    input.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        this.closeFrameNameEditor(true);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        this.closeFrameNameEditor(false);
      }
    });
    input.addEventListener('blur', () => this.closeFrameNameEditor(true));
    this.nameEditor = { id, input };
    layer.appendChild(input);
    input.focus();
    input.select();
  }

  /** Closes the name field, renaming the frame unless `commit` is false. */
  closeFrameNameEditor(commit = true): void {
    const open = this.nameEditor;
    if (!open) return;
    this.nameEditor = null;
    if (commit) this.renameFrame(open.id, open.input.value);
    open.input.remove();
    if (!this.c.destroyed) this.c.hostEl.focus({ preventScroll: true });
  }

  // Moving what frames carry

  /** The moved set of a drag or nudge of `ids`: branches, frame content and the connectors that follow. */
  withFrameContent(ids: ReadonlySet<string>): Set<string> {
    const c = this.c;
    const set = new Set(ids);
    this.stopFollowing();
    for (const id of mindmapBranchIds(c, ids)) set.add(id);
    const frames = [...set].filter((id) => c.elementMap(id)?.get('type') === 'frame');
    if (frames.length === 0) return set;
    for (const id of nestedFrameContent(frames, this.frameItems())) set.add(id);
    const rects = [...set].map((id) => (c.elementMap(id)?.get('type') === 'frame' ? this.frameRectOf(id) : null)).filter((r): r is Box => r !== null);
    const ends = this.connectorEndsList();
    const byId = new Map(ends.map((end) => [end.id, end]));
    const carried = connectorsCarriedByFrames(ends, set, rects);
    if (carried.length > 0) {
      const anchorMap = c.elementMap(frames[0])!;
      const anchor = { id: frames[0], x: num(anchorMap.get('x')), y: num(anchorMap.get('y')) };
      const follow: FollowState = { ends: new Map(), dx: 0, dy: 0, anchor };
      for (const { id, from, to } of carried) {
        const end = byId.get(id)!;
        follow.ends.set(id, { x1: end.x1, y1: end.y1, x2: end.x2, y2: end.y2, from, to });
        set.add(id);
      }
      this.followEnds = follow;
      this.followDrags();
    }
    return set;
  }

  /**
   * While the moved frames are dragged, the followed connectors redraw from
   * where the frame now is; a drag that ends without a drop (cancelled) draws
   * them back from the document. Listening starts here, after the drag's own
   * step, so these redraws come last.
   */
  private followDrags(): void {
    const stage = this.c.stage;
    stage.on(`dragmove${FOLLOW_EVENTS}`, () => {
      const follow = this.followEnds;
      const node = follow ? this.c.nodes.get(follow.anchor.id) : null;
      if (follow && node) this.followDrag(node.x() - follow.anchor.x, node.y() - follow.anchor.y);
    });
    stage.on(`dragend${FOLLOW_EVENTS}`, () => {
      const follow = this.followEnds;
      this.stopFollowing();
      if (follow && !this.c.destroyed) this.c.recomputeConnectors(follow.ends.keys());
    });
  }

  private stopFollowing(): void {
    this.followEnds = null;
    this.c.stage.off(FOLLOW_EVENTS);
  }

  /** The drag moved by (dx, dy) from its start: the following connectors redraw with their free ends shifted. */
  followDrag(dx: number, dy: number): void {
    if (!this.followEnds) return;
    this.followEnds.dx = dx;
    this.followEnds.dy = dy;
    this.renderFollowEnds();
  }

  renderFollowEnds(): void {
    const follow = this.followEnds;
    if (!follow || this.c.destroyed) return;
    for (const [id, end] of follow.ends) {
      const snapshot = this.c.snapshot(id);
      if (snapshot?.type !== 'connector') continue;
      this.c.binding.renderConnector(id, { ...snapshot, ...followPatch(end, follow.dx, follow.dy) });
    }
    this.c.drawElements();
  }

  /**
   * Writes unit moves inside the caller's transaction and undo step: frames
   * carry their nested content and the free ends of connectors lying in
   * them; connectors follow their elements by themselves.
   */
  moveUnits(list: readonly UnitMove[]): void {
    const c = this.c;
    const moving = list.filter(moves);
    if (moving.length === 0) return;
    const moved = new Set(list.flatMap((move) => [...move.ids]));
    const all = [...moving];
    for (const move of moving) {
      const branch = mindmapBranchIds(c, move.ids).filter((id) => !moved.has(id));
      for (const id of branch) moved.add(id);
      if (branch.length > 0) all.push({ ids: branch, dx: move.dx, dy: move.dy });
    }
    const patches = new Map<string, Record<string, number>>();
    const frameMoves = moving.filter((move) => move.ids.some((id) => c.elementMap(id)?.get('type') === 'frame'));
    if (frameMoves.length > 0) {
      const items = this.frameItems();
      const extra: UnitMove[] = [];
      for (const move of frameMoves) {
        const frames = move.ids.filter((id) => c.elementMap(id)?.get('type') === 'frame');
        const carried = nestedFrameContent(frames, items).filter((id) => !moved.has(id));
        for (const id of carried) moved.add(id);
        if (carried.length > 0) extra.push({ ids: carried, dx: move.dx, dy: move.dy });
      }
      all.push(...extra);
      const ends = this.connectorEndsList();
      for (const move of frameMoves) {
        const rects = move.ids.map((id) => (c.elementMap(id)?.get('type') === 'frame' ? this.frameRectOf(id) : null)).filter((r): r is Box => r !== null);
        for (const { id, from, to } of connectorsCarriedByFrames(ends, moved, rects)) {
          if (patches.has(id)) continue;
          const end = ends.find((e) => e.id === id)!;
          patches.set(id, followPatch({ ...end, from, to }, move.dx, move.dy));
        }
      }
    }
    c.transact(() => {
      for (const { ids, dx, dy } of all) {
        for (const id of ids) {
          const map = c.elementMap(id);
          if (!map || map.get('type') === 'connector') continue;
          map.set('x', num(map.get('x')) + dx);
          map.set('y', num(map.get('y')) + dy);
        }
      }
      for (const [id, patch] of patches) {
        const map = c.elementMap(id);
        if (map) for (const [key, value] of Object.entries(patch)) map.set(key, value);
      }
    });
    const nodes = moving.flatMap((move) => move.ids.filter((id) => isMindmapNode(c.snapshot(id))));
    if (nodes.length > 0) boardOps(c).settleMindmapNodes(nodes);
  }

  /** Puts dropped elements above the frames that now hold them, and the followed connector ends where the frames went (inside the caller's undo step). */
  liftDropped(ids: ReadonlySet<string>): void {
    const c = this.c;
    this.writeFollowedEnds();
    const dropped = [...ids].filter((id) => {
      const type = c.elementMap(id)?.get('type');
      return type !== undefined && type !== 'connector';
    });
    if (dropped.length === 0) return;
    let anyFrame = false;
    for (const map of c.elements.values()) if (map.get('type') === 'frame') anyFrame = true;
    if (!anyFrame) return;
    const changes = liftIntoFrames(dropped, this.frameItems({ connectors: true }));
    if (changes.length === 0) return;
    c.transact(() => {
      for (const { id, z } of changes) if (finite(z)) c.elementMap(id)?.set('z', z);
    });
  }

  /** At the drop: the followed ends are written where the frames went, and following stops. */
  private writeFollowedEnds(): void {
    const follow = this.followEnds;
    this.stopFollowing();
    if (follow) this.writeFollowState(follow);
  }

  /**
   * With every live position write of a drag or nudge: the free ends of the
   * followed connectors are written moved by what the anchor frame moved in
   * the document, so peers see them go along with the frame.
   */
  writeFollowedEndsLive(): void {
    if (this.followEnds) this.writeFollowState(this.followEnds);
  }

  private writeFollowState(follow: FollowState): void {
    const c = this.c;
    const anchor = c.elementMap(follow.anchor.id);
    if (!anchor || c.destroyed) return;
    const dx = num(anchor.get('x')) - follow.anchor.x;
    const dy = num(anchor.get('y')) - follow.anchor.y;
    if (Math.abs(dx) <= EPSILON && Math.abs(dy) <= EPSILON) return;
    c.transact(() => {
      for (const [id, end] of follow.ends) {
        const map = c.elementMap(id);
        if (map?.get('type') !== 'connector') continue;
        for (const [key, value] of Object.entries(followPatch(end, dx, dy))) map.set(key, value);
      }
    });
  }

  destroy(): void {
    this.closeFrameNameEditor(false);
    this.followEnds = null;
  }
}

/** Drags and nudges carry frame content; the keyboard renames a frame or draws one around the selection. */
export const frameOperations = (frames: BoardFrames, readonly: boolean): Partial<BoardOperations> => ({
  withFrameContent: (ids) => frames.withFrameContent(ids),
  liftDropped: (ids) => frames.liftDropped(ids),
  writeFollowedEnds: () => frames.writeFollowedEndsLive(),
  openFrameNameEditor: (id) => frames.openFrameNameEditor(id),
  renameFrame: () => {
    const id = frames.soleSelectedFrame();
    if (!id || readonly) return false;
    frames.openFrameNameEditor(id);
    return true;
  },
  frameAroundSelection: () => frames.frameAroundSelection() !== null
});
