// A layer whose hit canvas is sized by its first drawing of something that
// takes the pointer: the canvas library sizes it with the stage as the
// layer is added, and a board's opening would then pay for a stage-sized
// bitmap per layer that nothing is hit on yet (no node of the stored first
// frame listens; the overlay holds nothing before a selection or a gesture).

import Konva from 'konva';
import type { HitCanvas, SceneCanvas } from 'konva/lib/Canvas';

/** A node of the layer that draws something: shown, and no transformer holding nothing. */
const shows = (node: Konva.Node): boolean => node.visible() && !(node instanceof Konva.Transformer && node.nodes().length === 0);

export class LateHitLayer extends Konva.Layer {
  /** Whether the hit graph was drawn yet: its canvas is sized from then on. */
  protected hitSized = false;

  /** Something in the layer takes the pointer: a node that listens and shows, a transformer holding nodes. */
  protected hitWanted(): boolean {
    return this.hitSized || this.getChildren().some((node) => node.listening() && shows(node));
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

/**
 * The board's overlay: its picture canvas too is sized at its first drawing
 * of something to show (a selection's frame, a guide, a gesture's preview).
 * It holds only an empty resize frame as a board opens, and a stage-sized
 * bitmap for it would be allocated, cleared and handed to the compositor
 * with the board's first picture. Once sized, it follows the stage as the
 * library has it.
 */
export class OverlayLayer extends LateHitLayer {
  private sceneSized = false;

  override _setSize(size: { width: number; height: number }): this {
    if (this.sceneSized) return super._setSize(size) as this;
    this._syncHitCanvasSize();
    return this;
  }

  override drawScene(canvas?: SceneCanvas, top?: Konva.Node): this {
    if (!canvas && !this.sceneSized) {
      if (!this.getChildren().some(shows)) return this;
      this.sceneSized = true;
      super._setSize({ width: this.getWidth(), height: this.getHeight() });
    }
    return super.drawScene(canvas, top) as this;
  }
}
