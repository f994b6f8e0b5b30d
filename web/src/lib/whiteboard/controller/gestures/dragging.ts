// Elements moved by the canvas library's drag of the grabbed node: each step
// snaps it and moves the rest of the set (frame contents and the connector
// ends they carry), writing live; the drop writes the final places, settles
// mind-map nodes and lifts what landed in a frame, all in one undo step.

import type Konva from 'konva';
import { finiteOr } from '../../render/element-base';
import type { Point } from '../../geometry/shapes';
import { updateElement } from '../../model/document';
import type { BoardOperations, DragState } from '../operations';
import { Gesture, type GestureContext, type InputHost, type PointerInput } from './gesture';

/** A drag step without snapping (before the moves plug theirs in): the rest of the moved set follows the grabbed node. */
export function followGrabbed(core: InputHost, drag: DragState): void {
  const start = drag.starts.get(drag.id);
  if (!start) return;
  const dx = drag.raw.x - start.x;
  const dy = drag.raw.y - start.y;
  for (const [id, from] of drag.starts) {
    if (id !== drag.id) core.nodes.get(id)?.position({ x: from.x + dx, y: from.y + dy });
  }
  core.invalidateBounds(drag.ids);
  core.recomputeConnectors(drag.ids);
  core.drawElements();
}

/** Writes where the moved nodes now stand, in one transaction. */
export function writeDragPositions(core: InputHost, drag: DragState, ops: Pick<BoardOperations, 'writeFollowedEnds'>): void {
  core.transact(() => {
    for (const id of drag.starts.keys()) {
      const node = core.nodes.get(id);
      if (node) updateElement(core.doc, id, { x: node.x(), y: node.y() }, core.localOrigin);
    }
    ops.writeFollowedEnds();
  });
}

export class Dragging extends Gesture {
  readonly name = 'dragging';
  drag!: DragState;
  private cancelled = false;
  private ended = false;
  /** The view's scale when the element was grabbed. */
  private grabScale = 1;

  constructor(
    ctx: GestureContext,
    private readonly node: Konva.Group,
    private readonly id: string,
    private readonly evt: MouseEvent | undefined
  ) {
    super(ctx);
  }

  /** The grabbed element joins the selection; the unlocked selection moves (a plain drag with frame contents, an Alt-copy's copies alone). */
  enter(): void {
    const { core, selection, ops } = this.ctx;
    const { node, id, evt } = this;
    if (!selection.ids.has(id)) selection.select(id);
    selection.setHover(null);
    // The lock read from the element's fields: a whole snapshot (its text read
    // into blocks) of each element of a large selection held up the first step.
    const unlocked = (sid: string): boolean => {
      const map = core.elements.get(sid);
      return map !== undefined && map.get('locked') !== true;
    };
    const grabbed = [...selection.ids].filter(unlocked);
    if (!grabbed.includes(id)) grabbed.push(id);
    // The drag of an Alt-copy continues the copy's undo step and moves the copies alone.
    const continuing = core.history.isSessionOpen();
    const ids = continuing ? new Set(grabbed) : ops.withFrameContent(new Set(grabbed));
    const starts = new Map<string, Point>();
    for (const mid of ids) {
      const moved = core.nodes.get(mid);
      if (moved && moved.getAttr('wbType') !== 'connector') starts.set(mid, { x: moved.x(), y: moved.y() });
    }
    this.drag = { node, id, ids, grabbed, starts, raw: { x: node.x(), y: node.y() }, ctrl: !!(evt?.ctrlKey || evt?.metaKey), shift: !!evt?.shiftKey };
    if (!continuing) core.history.begin();
    core.setDragging(ids);
    ops.dragStarted(this.drag);
    this.grabScale = core.scale;
    node.dragBoundFunc(this.keepGrab);
  }

  /**
   * The canvas library keeps the grab as a distance on the screen: after a
   * zoom that distance is scaled with the view, so the grabbed point of the
   * element stays under the pointer.
   */
  private readonly keepGrab = (pos: Point): Point => {
    const core = this.ctx.core;
    const ratio = core.scale / this.grabScale;
    const pointer = core.stage.getPointerPosition();
    if (ratio === 1 || !pointer) return pos;
    return { x: pointer.x - (pointer.x - pos.x) * ratio, y: pointer.y - (pointer.y - pos.y) * ratio };
  };

  exit(): void {
    this.node.setAttr('dragBoundFunc', undefined);
    this.ctx.core.clearDragging();
    this.ctx.ops.afterDrag(this.drag, this.cancelled);
  }

  /** A drag step of the canvas library, or the view scrolled under the pointer. */
  onPointerMove(input: PointerInput): void {
    const { core, ops } = this.ctx;
    const drag = this.drag;
    if (input.scrolled) {
      drag.raw = { x: drag.raw.x + input.scrolled.x, y: drag.raw.y + input.scrolled.y };
      drag.node.position(drag.raw);
      ops.dragStep(drag);
      return;
    }
    if (input.source !== 'canvas' || input.target !== drag.node) return;
    if (input.evt) drag.shift = input.evt.shiftKey;
    drag.raw = { x: drag.node.x(), y: drag.node.y() };
    ops.dragStep(drag);
    core.updateAutoScroll();
  }

  /** The release: a drag the canvas library still runs is stopped, and its end comes back here. */
  onPointerUp(input: PointerInput): void {
    if (this.ended) return;
    if (input.source === 'pointer' && this.drag.node.isDragging()) {
      this.drag.node.stopDrag();
      if (this.ended) return;
    }
    this.finish();
  }

  private finish(): void {
    const { core, ops } = this.ctx;
    const drag = this.drag;
    this.ended = true;
    core.stopAutoScroll();
    if (!this.cancelled) {
      ops.commitDragPositions(drag);
      ops.settleMindmapNodes(drag.grabbed);
      ops.liftDropped(drag.ids);
      core.history.end();
    }
    this.ctx.rest();
  }

  /** Writes nothing: the nodes go back where the document has them, and the undo step is dropped. */
  onCancel(): boolean {
    const { core, press } = this.ctx;
    const drag = this.drag;
    this.cancelled = true;
    if (!this.ended && drag.node.isDragging()) drag.node.stopDrag();
    if (!this.ended) this.finish();
    core.history.cancel();
    press.clearCandidates();
    this.restoreFromDocument([...drag.starts.keys()]);
    return true;
  }

  private restoreFromDocument(ids: string[]): void {
    const { core, selection } = this.ctx;
    for (const id of ids) {
      const element = core.snapshot(id);
      const node = core.nodes.get(id);
      if (element && node) node.position({ x: finiteOr(element.x, 0), y: finiteOr(element.y, 0) });
    }
    core.invalidateBounds(ids);
    core.recomputeConnectors(ids);
    selection.refreshTransformer();
    core.drawElements();
  }

  /** Shift during the drag locks or frees the axis at once. */
  onKey(event: KeyboardEvent): void {
    if (event.key === 'Shift') {
      this.drag.shift = this.ctx.keys.shift;
      this.ctx.ops.dragStep(this.drag);
      return;
    }
    super.onKey(event);
  }
}
