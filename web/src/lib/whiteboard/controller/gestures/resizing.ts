// The selection resized by the canvas library's transformer: each step keeps
// upright elements upright, lays cards and tables out and redraws the
// connectors; the release writes every node's placement and size as one undo
// step and sets its scale back to 1.

import { updateElement } from '../../model/document';
import { resizePatch } from '../transformer';
import { Gesture, type GestureContext, type PointerInput } from './gesture';

/** One undo step: every resized node writes its placement and size, its scale back to 1, then its map is laid out again. */
/**
 * Writes the transformed nodes' boxes. `drawn`: the elements as their nodes
 * were drawn when the resize began; the scale applies to that size, which a
 * peer may have changed in the store meanwhile.
 */
export function commitResize(ctx: Pick<GestureContext, 'core' | 'ops'>, drawn: ReadonlyMap<string, Record<string, unknown>> = new Map()): void {
  const { core, ops } = ctx;
  const nodes = core.transformer.nodes();
  const ids: string[] = [];
  core.history.atomic(() => {
    core.transact(() => {
      for (const node of nodes) {
        const id = node.id();
        const element = core.snapshot(id);
        if (!element) continue;
        const placed = { x: node.x(), y: node.y(), rotation: node.rotation(), scaleX: node.scaleX(), scaleY: node.scaleY() };
        const patch = resizePatch(drawn.get(id) ?? element, placed);
        node.scale({ x: 1, y: 1 });
        if (element.type === 'table') ops.resizeTable(id, node, placed.scaleX, placed.scaleY, patch);
        updateElement(core.doc, id, patch, core.localOrigin);
        ids.push(id);
      }
    });
    ops.layoutMindmaps(ids);
  });
}

export class Resizing extends Gesture {
  readonly name = 'resizing';
  private cancelled = false;
  private ended = false;
  /** The elements as the resized nodes show them: a peer's change to them waits for the end of the resize. */
  private readonly drawn = new Map<string, Record<string, unknown>>();

  constructor(
    ctx: GestureContext,
    private readonly evt: MouseEvent | undefined
  ) {
    super(ctx);
  }

  enter(): void {
    const { core, selection, ops, keys } = this.ctx;
    selection.setHover(null);
    core.setTransforming(true);
    for (const node of core.transformer.nodes()) {
      const element = core.snapshot(node.id());
      if (element) this.drawn.set(node.id(), element);
    }
    ops.prepareResizeSnap();
    if (this.evt) {
      keys.shift = this.evt.shiftKey;
      keys.alt = this.evt.altKey;
    }
  }

  exit(): void {
    this.ctx.core.setTransforming(false);
  }

  /** A resize step of the transformer. */
  onPointerMove(input: PointerInput): void {
    if (input.source !== 'canvas') return;
    const core = this.ctx.core;
    const nodes = core.transformer.nodes();
    this.ctx.ops.transformLive(nodes);
    core.recomputeConnectors(nodes.map((node) => node.id()));
    core.drawOverlay();
  }

  /** The release: a resize the transformer still runs is stopped, and its end comes back here. */
  onPointerUp(input: PointerInput): void {
    if (this.ended) return;
    const transformer = this.ctx.core.transformer;
    if (input.source === 'pointer' && transformer.isTransforming()) {
      transformer.stopTransform();
      if (this.ended) return;
    }
    this.finish();
  }

  private finish(): void {
    const { core, ops } = this.ctx;
    this.ended = true;
    ops.endResizeGuides();
    if (this.cancelled) ops.restoreNodes(core.transformer.nodes().map((node) => node.id()));
    else commitResize(this.ctx, this.drawn);
    this.ctx.rest();
  }

  /** Writes nothing: the nodes are drawn again as the document has them. */
  onCancel(): boolean {
    this.cancelled = true;
    const transformer = this.ctx.core.transformer;
    if (!this.ended && transformer.isTransforming()) transformer.stopTransform();
    if (!this.ended) this.finish();
    return true;
  }
}
