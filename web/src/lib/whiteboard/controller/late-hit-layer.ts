// A layer whose hit canvas is sized by its first drawing of something that
// takes the pointer: the canvas library sizes it with the stage as the
// layer is added, and a board's opening would then pay for a stage-sized
// bitmap per layer that nothing is hit on yet (no node of the stored first
// frame listens; the overlay holds nothing before a selection or a gesture).

import Konva from 'konva';
import type { HitCanvas } from 'konva/lib/Canvas';

export class LateHitLayer extends Konva.Layer {
  /** Whether the hit graph was drawn yet: its canvas is sized from then on. */
  protected hitSized = false;

  /** Something in the layer takes the pointer: a node that listens and shows, a transformer holding nodes. */
  protected hitWanted(): boolean {
    return this.hitSized || this.getChildren().some((node) => node.listening() && node.visible() && !(node instanceof Konva.Transformer && node.nodes().length === 0));
  }

  /** Before the hit graph is drawn, its canvas is left unsized; after, it follows the stage as the library has it. */
  override _syncHitCanvasSize(): void {
    if (this.hitSized) super._syncHitCanvasSize();
  }

  override drawHit(canvas?: HitCanvas, top?: Konva.Node): this {
    if (!canvas && !this.hitWanted()) return this;
    if (!canvas) this.hitSized = true;
    return super.drawHit(canvas, top) as this;
  }
}
