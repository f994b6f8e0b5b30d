// The view dragged by the canvas library: for a moment with the middle button
// or the held pan key (whatever the tool), or with the pan tool, whose stage
// drags itself. The page layers follow the stage; the end settles the view.

import { Gesture, type GestureContext, type PointerInput } from './gesture';

export class Panning extends Gesture {
  readonly name = 'panning';
  /** The view moves, not the board: commands still run (keys wait while the stage is dragged). */
  readonly busy = false;
  private ended = false;

  /** `temporary`: a pan of the middle button or the pan key, which ends with the release. */
  constructor(
    ctx: GestureContext,
    private readonly temporary: boolean
  ) {
    super(ctx);
  }

  enter(): void {
    if (!this.temporary) return;
    const stage = this.ctx.core.stage;
    stage.draggable(true);
    stage.startDrag();
  }

  /** A drag step of the stage: the page layers follow at the next frame. */
  onPointerMove(input: PointerInput): void {
    if (input.source === 'canvas') this.ctx.core.scheduleOverlaySync();
  }

  onPointerUp(input: PointerInput): void {
    if (this.ended) return;
    const core = this.ctx.core;
    if (input.source === 'pointer' && core.stage.isDragging()) {
      // The pan tool's drag ends with the canvas library's own release; a temporary one stops here, and its end comes back.
      if (!this.temporary || core.tool === 'pan') return;
      core.stage.draggable(false);
      if (this.ended) return;
    }
    this.finish();
  }

  private finish(): void {
    const core = this.ctx.core;
    this.ended = true;
    if (this.temporary && core.tool !== 'pan') core.stage.draggable(false);
    core.applyViewport(core.getViewport());
    core.stageContainer.style.cursor = this.ctx.ops.restingCursor();
    this.ctx.rest();
  }

  /** The view stays where it went; nothing else to take back, so Escape goes on to its next step. */
  onCancel(): boolean {
    const stage = this.ctx.core.stage;
    if (!this.ended && stage.isDragging()) stage.stopDrag();
    if (!this.ended) this.finish();
    return false;
  }
}
